/*
 * Puts the one rule on seeing and changing items into code. Sees and MayChange judge a single
 * owner. Sight reads an item's owner, published flag and owner's company from the store and passes
 * them to Sees. Scope and BindViewer state the same rule as an SQL condition and the values it
 * binds, for lists and name checks.
 */
#include "server/access/visibility.h"

#include <string>

namespace tavro::server {

// The checks go from widest to narrowest: a standard item or an administrator sees everything,
// then the owner sees their own. A colleague needs the item published and both sides in the same
// nonzero company, so two users without a company never share items.
bool Sees(const TViewer &viewer, std::int64_t owner, bool published, std::int64_t ownerCompany) {
  if (owner == 0 || viewer.admin)
    return true;
  if (owner == viewer.userId)
    return true;
  return published && ownerCompany != 0 && ownerCompany == viewer.companyId;
}

TChange MayChange(const TViewer &viewer, std::int64_t owner) {
  // This is tested before the administrator check, so not even an administrator may change a
  // standard item.
  if (owner == 0)
    return TChange::Standard;
  if (owner != viewer.userId && !viewer.admin)
    return TChange::OthersItem;
  return TChange::Allowed;
}

TSight Sight(TDb *db, TItemKind kind, std::int64_t id, const TViewer &viewer) {
  // The owner, published flag and owner's company of one row; a day part
  // has those of its group.
  static const std::string kColumns =
      "SELECT COALESCE(x.owner_id, 0), x.published, COALESCE(u.company_id, 0) FROM ";
  static const std::string kOwner = " LEFT JOIN users u ON u.id = x.owner_id";
  // The array is indexed by TItemKind's value, so its order must follow the enum's. The day part
  // query joins the part's group and judges the group's row.
  static const std::string kSql[] = {kColumns + "stations x" + kOwner + " WHERE x.id = ?",
                                     kColumns + "audiences x" + kOwner + " WHERE x.id = ?",
                                     kColumns + "daypart_groups x" + kOwner + " WHERE x.id = ?",
                                     kColumns +
                                         "dayparts d JOIN daypart_groups x ON x.id = d.group_id" +
                                         kOwner + " WHERE d.id = ?"};
  const std::string &sql = kSql[static_cast<std::size_t>(kind)];
  TStmt q = db->Prepare(sql);
  q.Bind(1, id);
  // No row means the id names no item, which callers can tell apart from Hidden.
  if (!q.Step())
    return TSight::Missing;
  return Sees(viewer, q.Integer(0), q.Integer(1) != 0, q.Integer(2)) ? TSight::Seen
                                                                     : TSight::Hidden;
}

std::string Scope(const TUser *viewer) {
  if (!viewer)
    return "x.owner_id IS NULL";
  if (viewer->admin)
    return "1 = 1";
  return "(x.owner_id IS NULL OR x.owner_id = ?1 OR (x.published = 1 AND ?2 != 0 AND "
         "x.owner_id IN (SELECT id FROM users WHERE company_id = ?2)))";
}

// Only the parameters the statement holds are bound, up to three, so one call serves statements
// with or without the session token. With no viewer, ?1 is -1 and ?2 is 0, which makes the company
// branch of Scope false.
void BindViewer(TStmt &st, const TUser *viewer) {
  const int n = st.ParameterCount();
  if (n >= 1)
    st.Bind(1, viewer ? viewer->id : std::int64_t{-1});
  if (n >= 2)
    st.Bind(2, viewer ? viewer->companyId : std::int64_t{0});
  if (n >= 3)
    st.Bind(3, viewer ? viewer->session : std::string());
}

} // namespace tavro::server
