#include "server/demo_survey.h"

#include "server/schema.h"
#include "server/users.h"

namespace tavro::server {

bool HasDemo(TDb &db) { return MetaValue(db, "demo_seed") != ""; }

bool CreateDemo(TDb &db, const TDemoOptions &options, const std::atomic<bool> &cancel) {
  if (cancel)
    return false;
  // The users of the demo: a user and a colleague of the same company, the
  // administrator, a user bound to certain computers and a disabled one.
  AddUser(db, {"demo", "demo", "Demo Media", "", false, false});
  AddUser(db, {"colleague", "colleague", "Demo Media", "", false, false});
  AddUser(db, {"admin", "admin", "TAVRO", "", false, true});
  AddUser(db, {"office", "office", "Other Media", "studio-pc,office-pc", false, false});
  AddUser(db, {"former", "former", "Other Media", "", true, false});
  TTransaction tx(db);
  SetMetaValue(db, "demo_seed", std::to_string(options.seed));
  SetMetaValue(db, "demo_respondents", std::to_string(options.respondentsPerSurvey));
  tx.commit();
  return true;
}

} // namespace tavro::server
