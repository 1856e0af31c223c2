// The access rule on users' items in its three forms, which must agree:
// Sees on an owner, Sight on a row of the store, and Scope, the SQL
// condition every list reads through. Users of two companies, one of none
// and an administrator look at standard, private and published audiences
// and day-part groups; MayChange is checked on the same owners. Runs on
// PostgreSQL too when the tests are given one.

#include "server/access/users.h"
#include "server/access/visibility.h"
#include "server/store/schema.h"
#include "server/store/store.h"

#include "scratch_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace tavro::server;

namespace {

using AccessRule = tavro::test::ScratchStoreTest;

struct TRow {
  std::string name;
  std::int64_t owner; // 0: standard
  bool published;
};

TEST_F(AccessRule, SeesSightAndScopeAgreeAndChangesAreTheOwnersAndTheAdministrators) {
  TDb db(m_path, false);
  const TUser ann = AddUser(db, {"ann", "pw-ann-1234", "Red Radio", "", false, false});
  const TUser bob = AddUser(db, {"bob", "pw-bob-1234", "Red Radio", "", false, false});
  const TUser cid = AddUser(db, {"cid", "pw-cid-1234", "Blue Radio", "", false, false});
  const TUser dan = AddUser(db, {"dan", "pw-dan-1234", "", "", false, false});
  const TUser eve = AddUser(db, {"eve", "pw-eve-1234", "Blue Radio", "", false, true});

  const std::vector<TRow> rows = {
      {"standard", 0, false},          {"ann private", ann.id, false},
      {"ann published", ann.id, true}, {"cid published", cid.id, true},
      {"dan published", dan.id, true}, {"dan private", dan.id, false},
  };
  // Who sees what, by the rule: the owner and the administrator always, the
  // owner's company when published, everybody the standard item. A user of
  // no company shares with nobody.
  const std::map<std::string, std::set<std::string>> expected = {
      {"nobody", {"standard"}},
      {"ann", {"standard", "ann private", "ann published"}},
      {"bob", {"standard", "ann published"}},
      {"cid", {"standard", "cid published"}},
      {"dan", {"standard", "dan published", "dan private"}},
      {"eve",
       {"standard", "ann private", "ann published", "cid published", "dan published",
        "dan private"}},
  };
  const std::map<std::string, const TUser *> viewers = {{"nobody", nullptr}, {"ann", &ann},
                                                        {"bob", &bob},       {"cid", &cid},
                                                        {"dan", &dan},       {"eve", &eve}};

  struct TTable {
    const char *table;
    TItemKind kind;
    const char *extra; // further columns a row needs
  };
  for (const TTable &t : {TTable{"audiences", TItemKind::Audience, ", selstring"},
                          TTable{"daypart_groups", TItemKind::DayPartGroup, ""}}) {
    SCOPED_TRACE(t.table);
    std::map<std::string, std::int64_t> ids;
    for (const TRow &r : rows) {
      auto st = db.Prepare(std::string("INSERT INTO ") + t.table +
                           "(guid, owner_id, name, published" + t.extra + ") VALUES(?, ?, ?, ?" +
                           (*t.extra ? ", 'Q1=1'" : "") + ") RETURNING id");
      st.Bind(1, NewGuid());
      if (r.owner != 0)
        st.Bind(2, r.owner);
      st.Bind(3, r.name);
      st.Bind(4, std::int64_t{r.published ? 1 : 0});
      ASSERT_TRUE(st.Step());
      ids[r.name] = st.Integer(0);
    }
    for (const auto &[who, user] : viewers) {
      SCOPED_TRACE(who);
      const TViewer viewer = user ? ViewerOf(*user) : TViewer{};
      std::set<std::string> listed;
      auto st = db.Prepare(std::string("SELECT name FROM ") + t.table + " x WHERE " + Scope(user));
      BindViewer(st, user);
      while (st.Step())
        listed.insert(st.Text(0));
      EXPECT_EQ(listed, expected.at(who)) << "the SQL form";
      for (const TRow &r : rows) {
        const bool seen = expected.at(who).contains(r.name);
        EXPECT_EQ(Sight(&db, t.kind, ids[r.name], viewer), seen ? TSight::Seen : TSight::Hidden)
            << r.name;
        // Changing: never a standard item; an owned one by its owner or an
        // administrator, published or not.
        const TChange change = MayChange(viewer, r.owner);
        const TChange wanted = r.owner == 0 ? TChange::Standard
                               : (user && (user->id == r.owner || user->admin))
                                   ? TChange::Allowed
                                   : TChange::OthersItem;
        EXPECT_EQ(change, wanted) << r.name;
        EXPECT_FALSE(change == TChange::Allowed && !seen) << r.name << ": changed unseen";
      }
      EXPECT_EQ(Sight(&db, t.kind, 999999, viewer), TSight::Missing);
    }
  }
}

} // namespace
