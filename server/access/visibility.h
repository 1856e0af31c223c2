#pragma once
// Who may see and who may change a user's item: the one rule of
// tavro-service on stations, audiences, day-part groups, day parts and
// saved sets, whether a request names them by number, by GUID or reads
// them in a list.
//
// Seeing: standard items (of no user) are everyone's; a user's item is its
// owner's, and also their company's when it is published (a saved set is
// always its company's); an administrator sees every item. An item the
// caller may not see is answered as if it did not exist: a GUID in a saved
// report file is no secret, and numbers are counted through easily.
// Changing: a standard item by nobody; a user's item by its owner and by an
// administrator.
//
// The rule comes in three forms that must agree, and this file is the only
// place that states it: Sees/MayChange on one item's owner, Sight on a row
// of the store, and Scope, the SQL condition every list and name check
// reads through. Used by the engine's request context and number lookups
// (server/engine: through viewer.h), the item operations
// (server/items/user_items.cpp) and the lists (server/items/list_texts.cpp).
//
// Quirk: Sight reads the store on every call (owners move companies, items
// are published and withdrawn by other connections), so callers ask it only
// for items that have an owner; the engine's catalog tells them which.

#include "server/access/users.h"
#include "server/store/store.h"

#include <cstdint>
#include <string>

namespace tavro::server {

/// The user a request is answered for.
struct TViewer {
  std::int64_t userId = -1;   // -1: nobody (sees standard items only)
  std::int64_t companyId = 0; // 0: no company
  bool admin = false;

  /// Everything: for the bureau's own tools (exports, benches, tests of the
  /// figures), never for a user's request.
  static TViewer Bureau() { return {-1, 0, true}; }
};

/// The caller as the rule sees them.
inline TViewer ViewerOf(const TUser &caller) { return {caller.id, caller.companyId, caller.admin}; }

/// In this order: Sight() looks its query up by it.
enum class TItemKind { Station, Audience, DayPartGroup, DayPart };

/// The rule on one item's owner (0: a standard item), its published flag
/// and its owner's company (0: none).
bool Sees(const TViewer &viewer, std::int64_t owner, bool published, std::int64_t ownerCompany);

/// Whether the viewer may change (edit, delete, annotate) an item of this
/// owner (0: a standard item), and if not, why.
enum class TChange { Allowed, Standard, OthersItem };
TChange MayChange(const TViewer &viewer, std::int64_t owner);

/// Whether an item exists, and if so whether the viewer may see it.
enum class TSight { Missing, Hidden, Seen };

/// The item of this kind and row number as the viewer sees it (a day part
/// as its group). Store failures throw the store's EStoreError.
TSight Sight(TDb *db, TItemKind kind, std::int64_t id, const TViewer &viewer);

/// Whether the item exists and the viewer may see it.
inline bool ItemVisible(TDb *db, TItemKind kind, std::int64_t id, const TViewer &viewer) {
  return Sight(db, kind, id, viewer) == TSight::Seen;
}

/// The SQL condition on the rows of a users' item table aliased x (its
/// owner_id and published columns) that `viewer` may see (nullptr: nobody,
/// before a log-in); BindViewer binds its parameters (?1 the viewer's user
/// id, -1 for none; ?2 the viewer's company, 0 for none; ?3 the session
/// token, where a statement has it).
std::string Scope(const TUser *viewer);
void BindViewer(TStmt &st, const TUser *viewer);

} // namespace tavro::server
