#pragma once
// Who may see which user item: the one rule every operation of tavro-service
// applies when a request names a station, an audience, a day-part group or a
// day part, whether by number or by GUID. Standard items (of no user) are
// everyone's; a user's item is its owner's, and also their company's when it
// is published; an administrator sees every item. The list operations apply
// the same rule in SQL (server/items/list_texts.cpp); everything that resolves a
// reference one item at a time comes through ItemVisible.
//
// Used by the engine's request context (filters.h: TContext), its number
// lookups (analyses.cpp, for getData_V1 and the further analyses) and the
// item operations of server/items/user_items.cpp. An item the caller may not see
// is answered as if it did not exist: a GUID in a saved report file is no
// secret, and numbers are counted through easily.
//
// Quirk: ItemVisible reads the store on every call (owners move companies,
// items are published and withdrawn by other connections), so callers ask
// it only for items that have an owner; the catalog tells them which.

#include "server/store/store.h"

#include <cstdint>

namespace tavro::engine {

using server::TDb;

/// The user a request is answered for.
struct TViewer {
  std::int64_t userId = -1;   // -1: nobody (sees standard items only)
  std::int64_t companyId = 0; // 0: no company
  bool admin = false;

  /// Everything: for the bureau's own tools (exports, benches, tests of the
  /// figures), never for a user's request.
  static TViewer Bureau() { return {-1, 0, true}; }
};

/// In this order: Sight() looks its query up by it.
enum class TItemKind { Station, Audience, DayPartGroup, DayPart };

/// The rule on one item's owner (0: a standard item), its published flag
/// and its owner's company (0: none).
bool Sees(const TViewer &viewer, std::int64_t owner, bool published, std::int64_t ownerCompany);

/// Whether an item exists, and if so whether the viewer may see it.
enum class TSight { Missing, Hidden, Seen };

/// The item of this kind and row number as the viewer sees it (a day part
/// as its group). Store failures throw the store's EStoreError.
TSight Sight(TDb *db, TItemKind kind, std::int64_t id, const TViewer &viewer);

/// Whether the item exists and the viewer may see it.
inline bool ItemVisible(TDb *db, TItemKind kind, std::int64_t id, const TViewer &viewer) {
  return Sight(db, kind, id, viewer) == TSight::Seen;
}

} // namespace tavro::engine
