/*
 * Decides whether a viewer may see an owned item: Sees applies the rule to an owner, a published
 * flag and the owner's company, and Sight reads those three from the store for one item and
 * reports it missing, seen or hidden.
 */
#include "server/engine/visibility.h"

#include "server/engine/store_read.h"

namespace tavro::engine {

// An item with no owner (a null owner reads as 0) is seen by all, and any item is seen by an
// admin; another user's item is seen only when it is published and its owner's company, never 0,
// is the viewer's.
bool Sees(const TViewer &viewer, std::int64_t owner, bool published, std::int64_t ownerCompany) {
  if (owner == 0 || viewer.admin)
    return true;
  if (owner == viewer.userId)
    return true;
  return published && ownerCompany != 0 && ownerCompany == viewer.companyId;
}

TSight Sight(TDb *db, TItemKind kind, std::int64_t id, const TViewer &viewer) {
  // Each reads the owner, published flag and owner's company of one row.
  static constexpr const char *kStation =
      "SELECT COALESCE(x.owner_id, 0), x.published, COALESCE(u.company_id, 0) FROM stations x "
      "LEFT JOIN users u ON u.id = x.owner_id WHERE x.id = ?";
  static constexpr const char *kAudience =
      "SELECT COALESCE(x.owner_id, 0), x.published, COALESCE(u.company_id, 0) FROM audiences x "
      "LEFT JOIN users u ON u.id = x.owner_id WHERE x.id = ?";
  static constexpr const char *kGroup =
      "SELECT COALESCE(x.owner_id, 0), x.published, COALESCE(u.company_id, 0) "
      "FROM daypart_groups x LEFT JOIN users u ON u.id = x.owner_id WHERE x.id = ?";
  static constexpr const char *kDayPart =
      "SELECT COALESCE(x.owner_id, 0), x.published, COALESCE(u.company_id, 0) FROM dayparts d "
      "JOIN daypart_groups x ON x.id = d.group_id LEFT JOIN users u ON u.id = x.owner_id "
      "WHERE d.id = ?";
  // Any kind other than the three named reads a day part, whose owner and flag are those of its
  // group.
  const char *sql = kind == TItemKind::Station        ? kStation
                    : kind == TItemKind::Audience     ? kAudience
                    : kind == TItemKind::DayPartGroup ? kGroup
                                                      : kDayPart;
  TQuery q(db, sql);
  q.Bind(1, id);
  // No row means the item does not exist.
  if (!Reading([&] { return q.Step(); }))
    return TSight::Missing;
  return Sees(viewer, q.Integer(0), q.Integer(1) != 0, q.Integer(2)) ? TSight::Seen
                                                                     : TSight::Hidden;
}

} // namespace tavro::engine
