#include "server/access/visibility.h"

#include <string>

namespace tavro::engine {

bool Sees(const TViewer &viewer, std::int64_t owner, bool published, std::int64_t ownerCompany) {
  if (owner == 0 || viewer.admin)
    return true;
  if (owner == viewer.userId)
    return true;
  return published && ownerCompany != 0 && ownerCompany == viewer.companyId;
}

TSight Sight(TDb *db, TItemKind kind, std::int64_t id, const TViewer &viewer) {
  // The owner, published flag and owner's company of one row; a day part
  // has those of its group.
  static const std::string kColumns =
      "SELECT COALESCE(x.owner_id, 0), x.published, COALESCE(u.company_id, 0) FROM ";
  static const std::string kOwner = " LEFT JOIN users u ON u.id = x.owner_id";
  static const std::string kSql[] = {kColumns + "stations x" + kOwner + " WHERE x.id = ?",
                                     kColumns + "audiences x" + kOwner + " WHERE x.id = ?",
                                     kColumns + "daypart_groups x" + kOwner + " WHERE x.id = ?",
                                     kColumns +
                                         "dayparts d JOIN daypart_groups x ON x.id = d.group_id" +
                                         kOwner + " WHERE d.id = ?"};
  const std::string &sql = kSql[static_cast<std::size_t>(kind)];
  server::TStmt q = db->Prepare(sql);
  q.Bind(1, id);
  if (!q.Step())
    return TSight::Missing;
  return Sees(viewer, q.Integer(0), q.Integer(1) != 0, q.Integer(2)) ? TSight::Seen
                                                                     : TSight::Hidden;
}

} // namespace tavro::engine
