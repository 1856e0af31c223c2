// The user's own items, the station queries and the saved sets of
// tavro-service, driven through the analyser's cube and client proxy.

#include "scoped_config_dir.h"
#include "service_process.h"

#include "cube/local_radio_cube.h"
#include "foundation/text_utils.h"
#include "service/soap/service_error.h"

#include <QDomDocument>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using namespace tavro;
using namespace tavro::test;

namespace {

// Odd characters a user may type: all must survive a save and a reload.
const QString kOddName = QStringLiteral("Tom's <Best> & \"Only\" Zoë 100%");

// Each test gets its own service process and a scoped configuration directory, so items saved by
// one test are never seen by another. The members `demo`, `colleague` and `admin` used by the
// tests must already exist in that service, while `outsider` is added here.
class ServiceItems : public ::testing::Test {
protected:
  void SetUp() override {
    // A configuration directory that could not be set up stops the test before any command reaches
    // the service.
    ASSERT_TRUE(m_config.IsValid());
    // A user of no company, to see what other companies see.
    ASSERT_EQ(service.Command({"adduser", "outsider"}, "outsider\n"), 0);
  }

  // Builds a cube with its own proxy from `service.Proxy()`, loads it and logs in with the user
  // name as password. A failed login is only an EXPECT, so the cube is still returned and the
  // test's later checks fail instead of crashing here.
  std::unique_ptr<TLocalRadioCube> loggedIn(const std::string &user) {
    TCubeConnection c;
    c.service = service.Proxy();
    c.baseAddress = service.BaseAddress();
    c.webRoot = CubeWebRoot(c.baseAddress);
    auto cube = std::make_unique<TLocalRadioCube>(std::move(c));
    cube->Load();
    EXPECT_TRUE(cube->Login(QString::fromStdString(user), QString::fromStdString(user)));
    return cube;
  }

  // Runs `call`, which must throw an `EServiceError` of kind Fault, and returns its text. If the
  // call is accepted, it records a failure and returns an empty string, so callers that check for
  // non-empty text fail a second time. Exceptions of any other type leave the test.
  template <class F>
  static std::string faultOf(F &&call) {
    try {
      call();
    } catch (const EServiceError &e) {
      EXPECT_EQ(e.ErrorKind(), EServiceError::Kind::Fault) << e.what();
      return e.what();
    }
    ADD_FAILURE() << "the call was accepted";
    return {};
  }

  ServiceProcess service;

private:
  ScopedConfigDir m_config;
};

// Returns the first audience whose name matches exactly, or nullptr if none does; callers assert
// on the result before using it.
TLocalDemographic *AudienceNamed(TLocalRadioCube &c, const QString &name) {
  for (auto *a : c.audiences)
    if (a->name == name)
      return a;
  return nullptr;
}

// Returns the first station whose name matches exactly, or nullptr if none does.
TLocalStation *StationNamed(TLocalRadioCube &c, const QString &name) {
  for (auto *s : c.stations)
    if (s->name == name)
      return s;
  return nullptr;
}

// Parses the service's comma-terminated number lists, for example "3,17,200," becomes {3, 17,
// 200}. `SkipEmptyParts` drops the empty piece after the final comma, and an empty answer gives an
// empty set.
std::set<int> Numbers(const QString &list) {
  std::set<int> out;
  // A non-empty list that does not end in a comma is flagged but still parsed.
  EXPECT_TRUE(list.isEmpty() || list.endsWith(',')) << list.toStdString();
  for (const QString &item : list.split(',', Qt::SkipEmptyParts))
    out.insert(item.toInt());
  return out;
}

// The set lists as the analyser reads them: an XML document, each child of
// the root one entry.
std::vector<std::pair<QString, QString>> Sets(const QString &answer) {
  QDomDocument doc;
  // If the answer does not parse, only a failure is recorded; the empty document then yields an
  // empty vector.
  EXPECT_TRUE(bool(doc.setContent(answer))) << answer.toStdString();
  std::vector<std::pair<QString, QString>> out;
  for (auto e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
    out.emplace_back(DecodeServiceText(e.attribute("description")), e.attribute("guid"));
  return out;
}

} // namespace

TEST_F(ServiceItems, AudiencesRoundTripThroughTheCube) {
  auto demo = loggedIn("demo");
  const QString name = QStringLiteral("Tom's <Best> & Zoë 100%");
  ASSERT_FALSE(demo->AudienceNameExists(name));
  // The third argument is the publish flag: false here keeps the audience from the colleague
  // below, and true for "Shared men" lets the colleague see it.
  demo->AddAudience("6,25,25,44,5,~1,2,2,2,0,~", name, false, true);
  TLocalDemographic *mine = AudienceNamed(*demo, name);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->selectionString, "6,25,25,44,5,~1,2,2,2,0,~");
  EXPECT_EQ(mine->creator, demo->userGUID);
  EXPECT_GT(mine->owner, 0);
  // Question -9 lists it as an answer.
  bool answered = false;
  // The new audience must appear among the answers of question -9 under the same name, with its ID
  // as the answer code.
  for (const auto *a : demo->questions.LastWithID(-9)->answers)
    answered |= a->name == name && a->code == mine->ID;
  EXPECT_TRUE(answered);

  // The GUID is kept because `ReloadAudiences` replaces the objects, leaving `mine` pointing at an
  // object that no longer belongs to the list; it is looked up again by GUID afterwards.
  const QString guid = mine->GUID;
  demo->UpdateAudience(guid, "6,45,45,99,5,~", name + " (older)");
  demo->ReloadAudiences();
  mine = demo->audiences.FindByGUID(guid);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->name, name + " (older)");
  EXPECT_EQ(mine->selectionString, "6,45,45,99,5,~");

  // Unpublished: the colleague does not see it; published ones they do.
  auto colleague = loggedIn("colleague");
  EXPECT_EQ(colleague->audiences.FindByGUID(guid), nullptr);
  demo->AddAudience("1,1,1,1,0,~", "Shared men", true, true);
  colleague->ReloadAudiences();
  EXPECT_NE(AudienceNamed(*colleague, "Shared men"), nullptr);
  // Even a published audience stays within the company: the outsider, who belongs to no company,
  // must not see it.
  auto other = loggedIn("outsider");
  EXPECT_EQ(AudienceNamed(*other, "Shared men"), nullptr);

  demo->DeleteAudience(guid);
  // The cube removes the audience from its own list at once, without a reload.
  EXPECT_EQ(demo->audiences.FindByGUID(guid), nullptr);

  // Refusals: values the analyser could not read back, standard audiences,
  // unknown GUIDs. Nothing is written by a refused call.
  int before = demo->audiences.Count();
  // The refused calls go through the raw proxy, so nothing in the cube can screen the values
  // before the service judges them.
  auto &ws = demo->Service();
  TLocalDemographic *adults = AudienceNamed(*demo, "Adults 15+");
  ASSERT_NE(adults, nullptr);
  struct TCase {
    const char *what;
    std::function<void()> call;
  } refused[] = {
      {"double quote",
       [&] { ws.addDemographic2(demo->userGUID, "6,15,15,99,5,~", "A \"B\"", false, true); }},
      {"element end in name",
       [&] { ws.addDemographic2(demo->userGUID, "6,15,15,99,5,~", "x/>y", false, true); }},
      {"empty selection", [&] { ws.addDemographic2(demo->userGUID, "", "Empty", false, true); }},
      {"unknown user", [&] { ws.addDemographic2("{nobody}", "6,15,15,99,5,~", "X", false, true); }},
      {"standard update",
       [&] { ws.updateDemographic2(adults->GUID, "6,15,15,30,5,~", "Adults 15+"); }},
      {"standard delete", [&] { ws.deleteDemographic2(adults->GUID); }},
      {"unknown delete", [&] { ws.deleteDemographic2("{00000000-0000-0000-0000-000000000000}"); }},
  };
  // Every case must end in a fault. The reload below then shows that the count and the standard
  // audience's selection are unchanged, proving that nothing was written.
  for (auto &c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(faultOf(c.call).empty());
  }
  demo->ReloadAudiences();
  EXPECT_EQ(demo->audiences.Count(), before);
  EXPECT_EQ(AudienceNamed(*demo, "Adults 15+")->selectionString, "6,15,15,99,5,~");
}

TEST_F(ServiceItems, CombinationStationsRoundTripThroughTheCube) {
  auto demo = loggedIn("demo");
  TLocalStation *regional = StationNamed(*demo, "Capital Region FM");
  TLocalStation *publicRegional = StationNamed(*demo, "NBK Capital Region");
  ASSERT_NE(regional, nullptr);
  ASSERT_NE(publicRegional, nullptr);
  // A local station of the same region, to be set apart.
  std::set<int> regionalArea =
      Numbers(demo->Service().stationCompetitorsV1(regional->ID, false, true));
  // The station set apart is the first one in cube order with an ID of 200 or more that competes
  // with `regional`.
  TLocalStation *local = nullptr;
  for (auto *s : demo->stations)
    if (s->ID >= 200 && regionalArea.count(s->ID) && !local)
      local = s;
  ASSERT_NE(local, nullptr);

  TCombiStation combi;
  combi.name = kOddName;
  combi.AddIncludedStation(regional);
  combi.AddIncludedStation(publicRegional);
  combi.AddExcludedStation(local);
  int before = demo->stations.Count();
  // The last argument is the periodicity, which the service shows as a suffix on the name: 1 gives
  // " (Q)", 2 gives " (H)" and 4 gives " (Y)", as the names checked below show.
  demo->AddCombiStation(combi, true, true, 1);
  ASSERT_EQ(demo->stations.Count(), before + 1);
  // The new station is appended to the list, so it sits at the old count.
  TLocalStation *mine = demo->stations.Items(before);
  EXPECT_EQ(mine->name, kOddName + " (Q)");
  EXPECT_EQ(mine->makeUpString, combi.StationString());
  EXPECT_EQ(mine->industryCode, "0");
  EXPECT_EQ(mine->creator, demo->userGUID);
  EXPECT_EQ(mine->periodicity, 1);
  // The service gives combinations IDs from 1 to 9998, and the cube must be able to find this one
  // by that ID.
  EXPECT_GE(mine->ID, 1);
  EXPECT_LE(mine->ID, 9998);
  EXPECT_EQ(demo->stations.StationByID(mine->ID), mine);
  // Its area is that of its parts: it competes with what they compete with.
  std::set<int> competitors = Numbers(demo->Service().stationCompetitorsV1(mine->ID, true, true));
  EXPECT_TRUE(competitors.count(regional->ID));
  EXPECT_TRUE(competitors.count(publicRegional->ID));
  // A combination of one station has that station's area; one that sets
  // apart a national station (heard everywhere) has none.
  auto &service = demo->Service();
  // Station 1 is taken to be a national station; the assertion stops the test if the data says
  // otherwise.
  const TLocalStation *national = demo->stations.StationByID(1);
  ASSERT_TRUE(national && national->national);
  // In a make-up string each included station is followed by a comma and an excluded one has a
  // leading minus. So "<local>," holds only the local station, and "<local>,-1" sets station 1
  // apart.
  service.addStation2(demo->userGUID, QString::number(local->ID) + ",", "Just local", false, true,
                      2);
  service.addStation2(demo->userGUID,
                      QString::number(local->ID) + ",-" + QString::number(national->ID),
                      "Nothing left", false, true, 2);
  demo->ReloadStations();
  TLocalStation *just = StationNamed(*demo, "Just local (H)");
  TLocalStation *nothing = StationNamed(*demo, "Nothing left (H)");
  ASSERT_NE(just, nullptr);
  ASSERT_NE(nothing, nullptr);
  EXPECT_EQ(service.stationCompetitorsV1(just->ID, true, true),
            service.stationCompetitorsV1(local->ID, true, true));
  EXPECT_EQ(service.stationCompetitorsV1(nothing->ID, true, true), "");
  // The combination's industry codes for survey 8 must include those of its parts.
  QString codes = demo->Service().industryCodesFromStationIDandSurvey(mine->ID, 8);
  EXPECT_TRUE(codes.contains(regional->industryCode)) << codes.toStdString();

  // The administrator's full list leaves out users' combinations.
  auto admin = loggedIn("admin");
  // The administrator's full list must not contain the combination, even though it was published.
  EXPECT_EQ(StationNamed(*admin, kOddName + " (Q)"), nullptr);
  // A colleague sees a published combination, another company does not.
  auto colleague = loggedIn("colleague");
  EXPECT_NE(StationNamed(*colleague, kOddName + " (Q)"), nullptr);
  auto office = loggedIn("outsider");
  EXPECT_EQ(StationNamed(*office, kOddName + " (Q)"), nullptr);

  // Edit: another make-up and a yearly period; then delete.
  TCombiStation edit;
  edit.name = "North";
  edit.GUID = mine->GUID;
  edit.stationID = mine->ID;
  edit.AddIncludedStation(regional);
  demo->UpdateCombiStation(edit, true, 4);
  // The raw user station list is read here, so the stored name and make-up are checked directly
  // rather than through the cube.
  QString list = demo->Service().Get_UserStationList2(demo->userGUID);
  EXPECT_TRUE(list.contains("NAME=\"North (Y)\"")) << list.toStdString().substr(0, 200);
  EXPECT_TRUE(list.contains("COMBIMAKEUPSTRING=\"" + QString::number(regional->ID) + ",\""));
  demo->DeleteStation(mine->GUID);
  EXPECT_FALSE(demo->Service().Get_UserStationList2(demo->userGUID).contains(mine->GUID));

  auto &ws = demo->Service();
  struct TCase {
    const char *what;
    std::function<void()> call;
  } refused[] = {
      {"no included station",
       [&] { ws.addStation2(demo->userGUID, "-7", "Only out", true, true, 1); }},
      {"unknown station", [&] { ws.addStation2(demo->userGUID, "9997,", "Ghost", true, true, 1); }},
      {"station named twice",
       [&] { ws.addStation2(demo->userGUID, "1,2,1,", "Twice", true, true, 1); }},
      {"included and excluded",
       [&] { ws.addStation2(demo->userGUID, "1,2,-2", "Both ways", true, true, 1); }},
      {"not numbers", [&] { ws.addStation2(demo->userGUID, "a,b,", "Letters", true, true, 1); }},
      {"bad periodicity", [&] { ws.addStation2(demo->userGUID, "1,", "Odd", true, true, 3); }},
      {"closed-station marker in name",
       [&] { ws.addStation2(demo->userGUID, "1,", "x NoLongerReporting", true, true, 1); }},
      {"survey station update",
       [&] { ws.updateStation2(regional->GUID, "1,", "Mine now", true, 1); }},
      {"survey station delete", [&] { ws.deleteStation2(regional->GUID); }},
      {"deleted station", [&] { ws.deleteStation2(mine->GUID); }},
  };
  for (auto &c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(faultOf(c.call).empty());
  }
}

TEST_F(ServiceItems, DayPartGroupsAndDayPartsRoundTripThroughTheCube) {
  auto demo = loggedIn("demo");
  // The group is found by its name as the service lists it.
  TLocalDayPartGroup *std = nullptr;
  for (auto *g : demo->dayPartGroups)
    if (g->name == "Std dayparts")
      std = g;
  ASSERT_NE(std, nullptr);
  const QString name = QStringLiteral("Tom's dayparts & more < 5");
  const int stdParts = std->dayParts.Count();
  QString guid = demo->CopyDayPartGroup(*std, name);
  ASSERT_FALSE(guid.isEmpty());
  // `copy` must be looked up again after every `LoadDayPartGroups` below for the same reason.
  demo->LoadDayPartGroups(); // the groups are new objects from here on
  TLocalDayPartGroup *copy = demo->dayPartGroups.FindByGUID(guid);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name, name);
  // The copy must hold as many day parts as its source, and each must have been given its own GUID
  // and positive ID.
  ASSERT_EQ(copy->dayParts.Count(), stdParts);
  for (int i = 0; i < copy->dayParts.Count(); ++i) {
    const TLocalDayPart *d = copy->dayParts.Items(i);
    EXPECT_NE(d->GUID, "");
    EXPECT_GT(d->ID, 0);
  }

  // Rename the group, change and delete a day part.
  demo->UpdateDayPartGroup(guid, name + " renamed");
  copy = demo->dayPartGroups.FindByGUID(guid);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name, name + " renamed");
  const int groupID = copy->ID;
  const int partID = copy->dayParts.Items(0)->ID;
  // Each day has its own entry in `start` and `end`, with -1 meaning no segment that day. Here
  // five days run from 8 to 19 and two have none.
  TDayPartSegments segs;
  segs.start = {8, 8, 8, 8, 8, -1, -1};
  segs.end = {19, 19, 19, 19, 19, -1, -1};
  demo->UpdateDayPart(groupID, partID, "Mornings 'n' more", segs);
  demo->LoadDayPartGroups();
  copy = demo->dayPartGroups.FindByGUID(guid);
  const TLocalDayPart *changed = nullptr;
  for (const auto *d : copy->dayParts)
    if (d->ID == partID)
      changed = d;
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->name, "Mornings 'n' more");
  // The day part stores the segments interleaved as start and end per day, so {8,8,8,8,8,-1,-1}
  // and {19,19,19,19,19,-1,-1} become 8,19 five times followed by four -1 values.
  EXPECT_EQ(changed->segments,
            (std::array<int, 14>{8, 19, 8, 19, 8, 19, 8, 19, 8, 19, -1, -1, -1, -1}));
  int parts = copy->dayParts.Count();
  demo->DeleteDayPart(partID);
  demo->LoadDayPartGroups();
  EXPECT_EQ(demo->dayPartGroups.FindByGUID(guid)->dayParts.Count(), parts - 1);

  // A new day part on a group of one's own answers its GUID.
  QString dp = demo->Service().addDayPart2(guid, "Late", segs);
  // A new day part is answered with its GUID, which begins with a brace.
  EXPECT_TRUE(dp.startsWith('{'));

  // Refusals.
  auto &ws = demo->Service();
  // The standard group is looked up again because the earlier `std` pointer belongs to objects
  // replaced by the reloads since then.
  TLocalDayPartGroup *standard = nullptr;
  for (auto *g : demo->dayPartGroups)
    if (g->name == "Std dayparts")
      standard = g;
  ASSERT_NE(standard, nullptr);
  // A segment ending at 84 is refused, as is `half`, which sets a start without setting an end.
  TDayPartSegments bad;
  bad.start = {0, -1, -1, -1, -1, -1, -1};
  bad.end = {84, -1, -1, -1, -1, -1, -1};
  TDayPartSegments half;
  half.start = {5, -1, -1, -1, -1, -1, -1};
  struct TCase {
    const char *what;
    std::function<void()> call;
  } refused[] = {
      {"segment 84", [&] { ws.addDayPart2(guid, "Bad", bad); }},
      {"start without end", [&] { ws.addDayPart2(guid, "Half", half); }},
      {"quote in name", [&] { ws.addDayPartGroup2(demo->userGUID, "My \"group\"", true, true); }},
      {"day part tag in name", [&] { ws.addDayPart2(guid, "a <DAYPART b", segs); }},
      {"standard group rename", [&] { ws.updateDayPartGroup2(standard->GUID, "Mine"); }},
      {"standard group delete", [&] { ws.deleteDayPartGroup2(standard->GUID); }},
      {"standard day part", [&] { ws.deleteDayPart(standard->dayParts.Items(0)->ID); }},
      {"day part of another group",
       [&] {
         // The day part belongs to the user's own copy but is named together with the standard
         // group's ID, so the pair does not match.
         ws.updateDayPart(standard->ID, demo->dayPartGroups.FindByGUID(guid)->dayParts.Items(0)->ID,
                          "X", segs);
       }},
  };
  for (auto &c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(faultOf(c.call).empty());
  }

  demo->DeleteDayPartGroup(guid);
  demo->LoadDayPartGroups();
  EXPECT_EQ(demo->dayPartGroups.FindByGUID(guid), nullptr);
}

TEST_F(ServiceItems, StationQueriesAgreeWithEachOther) {
  auto demo = loggedIn("demo");
  auto &ws = demo->Service();
  const TLocalTAVROQuestion *postcodes = nullptr;
  for (const auto *q : demo->questions)
    if (q->name.toUpper() == "POSTCODE")
      postcodes = q;
  ASSERT_NE(postcodes, nullptr);
  // The test relies on the postcode question having at least 18 answers and takes the one at index
  // 17.
  const TLocalQuestionAnswer *pc = postcodes->answers.Items(17);

  // Stations heard in a postcode district, and the districts of a station:
  // each way round the same relation.
  std::set<int> here = Numbers(ws.postCodeStations(pc->code));
  ASSERT_FALSE(here.empty());
  for (auto *s : demo->stations) {
    // Each station's districts must contain the chosen district exactly when `postCodeStations`
    // listed that station, so both queries describe the same relation.
    QStringList districts = ws.stationPostCodes(s->industryCode).split(',', Qt::SkipEmptyParts);
    EXPECT_EQ(districts.contains(pc->name), here.count(s->ID) == 1) << s->name.toStdString();
    EXPECT_NE(demo->stations.StationByID(s->ID), nullptr);
  }
  // National stations are heard everywhere.
  for (auto *s : demo->stations) {
    if (s->national) {
      EXPECT_TRUE(here.count(s->ID)) << s->name.toStdString();
    }
  }
  // The postcode area holds at least the district's stations.
  QString major = pc->name.left(4);
  std::set<int> area = Numbers(ws.majorPostCodeStations(major));
  for (int id : here)
    EXPECT_TRUE(area.count(id)) << id;
  EXPECT_TRUE(Numbers(ws.stationPostCodes("no such code")).empty());

  // Competitors: stations whose areas overlap, the flags leaving out
  // national and commercial ones; every number is one the cube knows.
  TLocalStation *local = demo->stations.StationByID(200);
  ASSERT_NE(local, nullptr);
  // The two flags choose whether national and commercial stations are listed. Clearing one drops
  // that kind of station, but the station asked about is always listed.
  std::set<int> all = Numbers(ws.stationCompetitorsV1(local->ID, true, true));
  std::set<int> noNational = Numbers(ws.stationCompetitorsV1(local->ID, false, true));
  std::set<int> noCommercial = Numbers(ws.stationCompetitorsV1(local->ID, true, false));
  EXPECT_TRUE(all.count(local->ID));
  for (int id : all) {
    TLocalStation *s = demo->stations.StationByID(id);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(noNational.count(id) == 1, !s->national || id == local->ID) << id;
    EXPECT_EQ(noCommercial.count(id) == 1, !s->commercial || id == local->ID) << id;
  }
  auto competitors = demo->Competitors(*local);
  // The cube's own competitor list must agree in size with the service's full list.
  EXPECT_EQ(competitors.size(), all.size());

  // Notes are shared by every user and replaced whole.
  const QString note = QStringLiteral("Frequency change on 1 May; \"Breakfast\" & <drive> — 50%");
  // The -1 argument is also passed in the refused call below. Notes are set to the text and then
  // back to empty, and each user sees the result.
  EXPECT_TRUE(demo->SetStationNotes(local->ID, -1, note));
  auto colleague = loggedIn("colleague");
  EXPECT_EQ(colleague->GetStationNotes(local->ID), note);
  EXPECT_TRUE(demo->SetStationNotes(local->ID, -1, ""));
  EXPECT_EQ(demo->GetStationNotes(local->ID), "");
  // Station 9997 is unknown to the service, and survey 99 is refused for a known station.
  EXPECT_FALSE(faultOf([&] { ws.getStationNotes(9997); }).empty());
  EXPECT_FALSE(faultOf([&] { ws.setStationNotes(9997, -1, "x"); }).empty());
  EXPECT_FALSE(faultOf([&] { ws.industryCodesFromStationIDandSurvey(local->ID, 99); }).empty());
}

TEST_F(ServiceItems, SavedSetsRoundTripAndReplaceByName) {
  auto demo = loggedIn("demo");
  auto &ws = demo->Service();
  // Set members are saved as comma-terminated GUIDs, the same form that the join below rebuilds.
  const QString members = demo->stations.Items(0)->GUID + "," + demo->stations.Items(3)->GUID + ",";
  ws.saveUserGroup(demo->userGUID, "STATIONSET", kOddName, members);
  ws.saveUserGroup(demo->userGUID, "STATIONSET", "Second", demo->stations.Items(5)->GUID + ",");
  ws.saveUserGroup(demo->userGUID, "AUDIENCESET", "Audiences",
                   demo->audiences.Items(0)->GUID + ",");

  // Only the two STATIONSET sets are listed here; the AUDIENCESET set is kept apart by its kind.
  auto sets = Sets(ws.getUserGroups(demo->userGUID, "STATIONSET"));
  ASSERT_EQ(sets.size(), 2u);
  auto odd = std::find_if(sets.begin(), sets.end(), [](auto &s) { return s.first == kOddName; });
  ASSERT_NE(odd, sets.end());
  QDomDocument doc;
  ASSERT_TRUE(bool(doc.setContent(ws.getUserGroupMembers(odd->second))));
  QStringList got;
  for (auto e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
    got << e.attribute("guid");
  // Joining the returned GUIDs and adding the final comma must give back the saved string, which
  // shows that member order is kept.
  EXPECT_EQ(got.join(',') + ",", members);

  // Saving under the same name replaces the members, not the set.
  ws.saveUserGroup(demo->userGUID, "STATIONSET", kOddName, demo->stations.Items(1)->GUID + ",");
  auto again = Sets(ws.getUserGroups(demo->userGUID, "STATIONSET"));
  EXPECT_EQ(again.size(), 2u);
  // `odd->second`, the GUID from before the second save, still names the set, now holding only the
  // one new member.
  ASSERT_TRUE(bool(doc.setContent(ws.getUserGroupMembers(odd->second))));
  EXPECT_EQ(doc.documentElement().firstChildElement().attribute("guid"),
            demo->stations.Items(1)->GUID);
  EXPECT_TRUE(doc.documentElement().firstChildElement().nextSiblingElement().isNull());

  // Company sets: the colleague sees demo's, another company does not.
  auto colleague = loggedIn("colleague");
  auto office = loggedIn("outsider");
  // The colleague sees demo's two station sets as company sets but has no sets of their own. The
  // outsider, in no company, sees none.
  EXPECT_EQ(Sets(colleague->Service().getCompanyGroups(colleague->userGUID, "STATIONSET")).size(),
            2u);
  EXPECT_TRUE(Sets(colleague->Service().getUserGroups(colleague->userGUID, "STATIONSET")).empty());
  EXPECT_TRUE(Sets(office->Service().getCompanyGroups(office->userGUID, "STATIONSET")).empty());
  EXPECT_EQ(Sets(ws.getUserGroups(demo->userGUID, "AUDIENCESET")).size(), 1u);

  ws.deleteUserGroup(demo->userGUID, "STATIONSET", kOddName);
  auto left = Sets(ws.getUserGroups(demo->userGUID, "STATIONSET"));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].first, "Second");
  // Deleting a set that is already gone faults. So do an unknown set kind, the members of the
  // deleted set and an unknown user.
  EXPECT_FALSE(
      faultOf([&] { ws.deleteUserGroup(demo->userGUID, "STATIONSET", kOddName); }).empty());
  EXPECT_FALSE(faultOf([&] { ws.getUserGroups(demo->userGUID, "OTHERSET"); }).empty());
  EXPECT_FALSE(faultOf([&] { ws.getUserGroupMembers(odd->second); }).empty());
  EXPECT_FALSE(faultOf([&] { ws.saveUserGroup("{nobody}", "STATIONSET", "x", ""); }).empty());
}

// A name that differs from one the user already sees only in blanks around
// it or in letter case is refused for every kind of item, so no program
// talking to the service can make twins; an item keeping its own name is
// no clash.
TEST_F(ServiceItems, NearTwinNamesAreRefused) {
  auto demo = loggedIn("demo");
  auto colleague = loggedIn("colleague");
  auto outsider = loggedIn("outsider");
  auto &ws = demo->Service();
  const QString user = demo->userGUID;
  const QString selection = QStringLiteral("6,15,15,99,5,~");
  TCombiStation combi;
  combi.name = QStringLiteral("Planner Combi");
  combi.AddIncludedStation(demo->stations.Items(0));
  combi.AddIncludedStation(demo->stations.Items(1));
  const QString makeUp = combi.StationString();

  // These items give each kind one name to clash with: a published audience, an unpublished one, a
  // combination, a day-part group and a set.
  ws.addDemographic2(user, selection, "Night Students", true, true);
  ws.addDemographic2(user, selection, "Pupils", false, true);
  ws.addStation2(user, makeUp, "Planner Combi", true, true, 1);
  const QString group = ws.addDayPartGroup2(user, "Mornings", true, true);
  ws.saveUserGroup(user, "STATIONSET", "Mine", "");

  struct TCase {
    const char *what;
    std::function<void()> call;
  } refused[] = {
      {"audience, trailing blank",
       [&] { ws.addDemographic2(user, selection, "night students ", 0, 1); }},
      {"audience of a colleague's name",
       [&] {
         // The colleague's new audience clashes because demo's published "Night Students" is
         // visible to them, with the case differing.
         colleague->Service().addDemographic2(colleague->userGUID, selection, "NIGHT STUDENTS", 0,
                                              1);
       }},
      {"audience, standard name", [&] { ws.addDemographic2(user, selection, "adults 15+", 0, 1); }},
      {"audience renamed to a twin",
       [&] {
         // The cube is reloaded inside the case so that "Pupils", added through the raw proxy, can
         // be found. Its rename to " Night Students" differs only by the leading blank.
         demo->ReloadAudiences();
         ws.updateDemographic2(AudienceNamed(*demo, "Pupils")->GUID, selection, " Night Students");
       }},
      {"combination, letter case",
       [&] { ws.addStation2(user, makeUp, "planner combi", true, true, 1); }},
      {"day-part group", [&] { ws.addDayPartGroup2(user, "mornings ", true, true); }},
      {"set", [&] { ws.saveUserGroup(user, "STATIONSET", "MINE", ""); }},
  };
  for (auto &c : refused) {
    SCOPED_TRACE(c.what);
    // Every refusal's fault text must contain "already", which tells these refusals apart from
    // faults for other reasons.
    EXPECT_NE(faultOf(c.call).find("already"), std::string::npos);
  }

  // Accepted: an item keeping its own name however spelt, the same name
  // in another company, another periodicity's combination, a set saved
  // again under its own name.
  demo->ReloadAudiences();
  EXPECT_NO_THROW(ws.updateDemographic2(AudienceNamed(*demo, "Night Students")->GUID, selection,
                                        "Night Students"));
  EXPECT_NO_THROW(ws.updateDayPartGroup2(group, "MORNINGS"));
  EXPECT_NO_THROW(
      outsider->Service().addDemographic2(outsider->userGUID, selection, "night students", 0, 1));
  // The same name with periodicity 2 is accepted, because its stored name gets another suffix.
  EXPECT_NO_THROW(ws.addStation2(user, makeUp, "Planner Combi", true, true, 2));
  EXPECT_NO_THROW(ws.saveUserGroup(user, "STATIONSET", "Mine", ""));
  demo->ReloadAudiences();
  int students = 0;
  for (const auto *a : demo->audiences)
    students += SameItemName(a->name, QStringLiteral("Night Students"));
  EXPECT_EQ(students, 1);
}

// Six clients each add five audiences and save their own set five times, all at once on one
// session.
TEST_F(ServiceItems, ConcurrentChangesAreAllKept) {
  auto demo = loggedIn("demo");
  const QString guid = demo->userGUID;
  std::atomic<int> failures{0};
  // The cube's list is not reloaded while the threads run, so `Items(k)` refers to the same
  // audience in every thread, and the last save of each set uses `Items(4)`.
  const QString lastMember = demo->audiences.Items(4)->GUID; // saved by each client last
  std::vector<std::thread> clients;
  for (int t = 0; t < 6; ++t)
    clients.emplace_back([&, t] {
      try {
        // Several connections of one session.
        auto ws = service.Proxy();
        ws->SetSessionToken(guid);
        for (int k = 0; k < 5; ++k) {
          ws->addDemographic2(guid, "6,15,15,99,5,~", QString("Parallel %1-%2").arg(t).arg(k),
                              false, true);
          ws->saveUserGroup(guid, "AUDIENCESET", QString("Set %1").arg(t),
                            demo->audiences.Items(k)->GUID + ",");
        }
      } catch (const std::exception &e) {
        // A failure is counted instead of letting an exception leave the thread, so every thread
        // can still be joined.
        ++failures;
        ADD_FAILURE() << e.what();
      }
    });
  for (auto &c : clients)
    c.join();
  EXPECT_EQ(failures.load(), 0);
  demo->ReloadAudiences();
  int parallel = 0;
  for (const auto *a : demo->audiences)
    parallel += a->name.startsWith("Parallel ");
  // The service must keep all 6 × 5 = 30 additions.
  EXPECT_EQ(parallel, 30);
  auto sets = Sets(demo->Service().getUserGroups(guid, "AUDIENCESET"));
  // Each client wrote only its own set, so there are six sets, each holding that client's final
  // member.
  EXPECT_EQ(sets.size(), 6u);
  // Each set holds what its client saved last.
  for (const auto &s : sets) {
    QDomDocument doc;
    ASSERT_TRUE(bool(doc.setContent(demo->Service().getUserGroupMembers(s.second))));
    EXPECT_EQ(doc.documentElement().firstChildElement().attribute("guid"), lastMember);
  }
}
