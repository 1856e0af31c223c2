// Who may do what on tavro-service: every operation without a session and
// with one that has ended, each kind of change by the owner, a colleague, a
// user of another company and an administrator, the lists each of them
// reads, and the end of sessions.

#include "raw_connection.h"
#include "service_process.h"
#include "wait_for.h"

#include "service/soap/operation_invoker.h"
#include "service/soap/service_error.h"
#include "service/soap/service_operations.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <functional>
#include <set>
#include <sys/wait.h>
#include <thread>

using namespace tavro;
using namespace tavro::test;

namespace {

std::string Query(const QString &db, const std::string &sql) {
  return StoreQuery(db.toStdString(), sql);
}

void Exec(const QString &db, const std::string &sql) { StoreQuery(db.toStdString(), sql, true); }

// The fault text of a call, or "answered" when it went through.
std::string Outcome(const std::function<void()> &call) {
  try {
    call();
  } catch (const EServiceError &e) {
    EXPECT_EQ(e.ErrorKind(), EServiceError::Kind::Fault) << e.what();
    return e.Message().toStdString();
  }
  return "answered";
}

bool Contains(const std::string &text, const char *part) {
  return text.find(part) != std::string::npos;
}

const QString kSelection = QStringLiteral("6,25,25,44,5,~");

TDayPartSegments Mornings() {
  TDayPartSegments s;
  s.start = {4, 4, 4, 4, 4, -1, -1};
  s.end = {19, 19, 19, 19, 19, -1, -1};
  return s;
}

// The values of one attribute of every element of a list text.
std::vector<QString> Attributes(const QString &list, const QString &attribute) {
  std::vector<QString> out;
  const QRegularExpression rx(QStringLiteral(" %1=\"([^\"]*)\"").arg(attribute));
  for (auto it = rx.globalMatch(list); it.hasNext();)
    out.push_back(it.next().captured(1));
  return out;
}

// A one-figure report, and the data pump's request, of the demo's newest
// survey.
TGetDataV5Params ReportRequest() { return ReportOfSurvey(8, "-99"); }
TGetDataV1Params PumpRequest() { return PumpRequestOfSurvey(8); }

QString StationElement(const QString &guid) { return "<STATION GUID=\"" + guid + "\" NAME=\"\"/>"; }

// One service for the suite: demo and colleague share a company; outsider
// has none; admin is an administrator.
class Access : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    s_service = new ServiceProcess;
    if (s_service->Started())
      s_service->Command({"adduser", "outsider"}, "outsider\n");
  }
  static void TearDownTestSuite() {
    delete s_service;
    s_service = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(s_service->Started()) << s_service->StartError().toStdString();
    for (const char *user : {"demo", "colleague", "outsider", "admin"})
      m_sessions[user] = s_service->Session(user);
  }

  IQELTavroWS &as(const std::string &user) { return *m_sessions.at(user); }
  QString token(const std::string &user) { return m_sessions.at(user)->SessionToken(); }
  static ServiceProcess &service() { return *s_service; }
  static QString db() { return s_service->DatabasePath(); }

  // A fresh item of demo's of each kind; `published` for the company.
  struct TItems {
    QString audience, station, group, dayPart, set;
    QString tag; // in each name, as names must differ
    int stationId = 0, groupId = 0, dayPartId = 0, audienceId = 0;
  };
  TItems makeItems(bool published, const QString &tag) {
    IQELTavroWS &ws = as("demo");
    const QString me = token("demo");
    TItems it;
    it.tag = tag;
    ws.addDemographic2(me, kSelection, "Audience " + tag, published, true);
    it.audience = QString::fromStdString(Query(
        db(), "SELECT guid FROM audiences WHERE name = 'Audience " + tag.toStdString() + "'"));
    it.audienceId = std::stoi(
        Query(db(), "SELECT id FROM audiences WHERE guid = '" + it.audience.toStdString() + "'"));
    ws.addStation2(me, "1,2,", "Station " + tag, published, true, 1);
    it.station = QString::fromStdString(Query(
        db(), "SELECT guid FROM stations WHERE name = 'Station " + tag.toStdString() + " (Q)'"));
    it.stationId = std::stoi(
        Query(db(), "SELECT id FROM stations WHERE guid = '" + it.station.toStdString() + "'"));
    it.group = ws.addDayPartGroup2(me, "Group " + tag, published, true);
    it.groupId = std::stoi(
        Query(db(), "SELECT id FROM daypart_groups WHERE guid = '" + it.group.toStdString() + "'"));
    it.dayPart = ws.addDayPart2(it.group, "Part " + tag, Mornings());
    it.dayPartId = std::stoi(
        Query(db(), "SELECT id FROM dayparts WHERE guid = '" + it.dayPart.toStdString() + "'"));
    ws.saveUserGroup(me, "STATIONSET", "Set " + tag, it.station + ",");
    it.set = QString::fromStdString(
        Query(db(), "SELECT guid FROM user_groups WHERE name = 'Set " + tag.toStdString() + "'"));
    EXPECT_FALSE(it.audience.isEmpty() || it.station.isEmpty() || it.set.isEmpty());
    return it;
  }

  std::map<std::string, std::unique_ptr<IQELTavroWS>> m_sessions;
  static ServiceProcess *s_service;
};

ServiceProcess *Access::s_service = nullptr;

// Operations the analyser calls before its log-in, and those that carry
// nothing of any user's.
const std::set<QString> kOpen = {
    "isReady",         "login2",           "serverList",     "Get_QuestionGroupListA",
    "Get_StationList", "Get_TimeBandList", "Get_surveyList", "Get_QuestionListCompressed"};

} // namespace

TEST_F(Access, EveryOtherOperationNeedsAnOpenSession) {
  auto nobody = service().Proxy();
  auto stale = service().Proxy();
  stale->SetSessionToken(QString(64, QLatin1Char('a')));
  auto ended = service().Session("colleague");
  ASSERT_EQ(service().Command({"passwd", "colleague"}, "colleague\n"), 0); // ends its sessions
  int checked = 0;
  for (const TOperationSpec &op : ServiceOperations()) {
    SCOPED_TRACE(op.name.toStdString());
    // Arguments as an attacker would send them: the old administrator GUID
    // for userGUID, defaults for the rest.
    QMap<QString, QString> args;
    for (const TParamSpec &p : op.params)
      if (p.name == QLatin1String("userGUID"))
        args.insert(p.name, QStringLiteral("1"));
    if (kOpen.count(op.name)) {
      if (op.name != QLatin1String("login2")) { // a refused log-in would end the sessions
        EXPECT_FALSE(Contains(Outcome([&] { InvokeOperation(*nobody, op, args); }), "session"));
      }
      continue;
    }
    ++checked;
    const std::string without = Outcome([&] { InvokeOperation(*nobody, op, args); });
    const std::string withStale = Outcome([&] { InvokeOperation(*stale, op, args); });
    const std::string withEnded = Outcome([&] { InvokeOperation(*ended, op, args); });
    EXPECT_TRUE(Contains(without, "needs a session")) << without;
    EXPECT_TRUE(Contains(withStale, "log in again")) << withStale;
    EXPECT_TRUE(Contains(withEnded, "log in again")) << withEnded;
  }
  EXPECT_EQ(checked, int(ServiceOperations().size() - kOpen.size()));
  // None of it changed anything.
  EXPECT_EQ(Query(db(), "SELECT count(*) FROM audiences WHERE owner_id IS NOT NULL AND name = ''"),
            "0");
}

TEST_F(Access, UserGuidMustBeTheCallersOwnSession) {
  IQELTavroWS &ws = as("outsider");
  const QString demo = token("demo");
  const std::function<void()> calls[] = {
      [&] { ws.Get_UserStationList2(demo); },
      [&] { ws.Get_DemographicList2(demo); },
      [&] { ws.Get_planningDayPartGroupList2(demo); },
      [&] { ws.addDemographic2(demo, kSelection, "Planted", false, true); },
      [&] { ws.addStation2(demo, "1,", "Planted", false, true, 1); },
      [&] { ws.addDayPartGroup2(demo, "Planted", false, true); },
      [&] { ws.getUserGroups(demo, "STATIONSET"); },
      [&] { ws.getCompanyGroups(demo, "STATIONSET"); },
      [&] { ws.saveUserGroup(demo, "STATIONSET", "Planted", ""); },
      [&] { ws.deleteUserGroup(demo, "STATIONSET", "Planted"); },
  };
  for (const auto &call : calls)
    EXPECT_TRUE(Contains(Outcome(call), "not the session")) << Outcome(call);
  EXPECT_EQ(Query(db(), "SELECT count(*) FROM audiences WHERE name = 'Planted'"), "0");
}

TEST_F(Access, ItemsAreChangedOnlyByTheirOwnerOrAnAdministrator) {
  struct TChange {
    const char *operation;
    const char *table; // where the item is
    std::function<void(IQELTavroWS &, const TItems &)> call;
    std::function<std::string(const TItems &)> key; // SQL condition naming the item
    bool deletes;
    const char *column = "name"; // what a change writes
    // The refusal to a caller who cannot even read the item (by number,
    // not by GUID); none: the same as to one who can.
    const char *unseen = nullptr;
  };
  const auto byGuid = [](QString TItems::*field) {
    return [field](const TItems &it) { return "guid = '" + (it.*field).toStdString() + "'"; };
  };
  const TChange changes[] = {
      {"updateDemographic2", "audiences",
       [](IQELTavroWS &ws, const TItems &it) {
         ws.updateDemographic2(it.audience, kSelection, "Changed " + it.tag);
       },
       byGuid(&TItems::audience), false},
      {"deleteDemographic2", "audiences",
       [](IQELTavroWS &ws, const TItems &it) { ws.deleteDemographic2(it.audience); },
       byGuid(&TItems::audience), true},
      {"updateStation2", "stations",
       [](IQELTavroWS &ws, const TItems &it) {
         ws.updateStation2(it.station, "1,3,", "Changed " + it.tag, true, 1);
       },
       byGuid(&TItems::station), false},
      {"deleteStation2", "stations",
       [](IQELTavroWS &ws, const TItems &it) { ws.deleteStation2(it.station); },
       byGuid(&TItems::station), true},
      // Notes of a combination follow its owner's rights, like its name.
      {"setStationNotes", "station_notes",
       [](IQELTavroWS &ws, const TItems &it) { ws.setStationNotes(it.stationId, -1, "Changed"); },
       [](const TItems &it) { return "station_id = " + std::to_string(it.stationId); }, false,
       "notes", "there is no station"},
      {"updateDayPartGroup2", "daypart_groups",
       [](IQELTavroWS &ws, const TItems &it) {
         ws.updateDayPartGroup2(it.group, "Changed " + it.tag);
       },
       byGuid(&TItems::group), false},
      {"deleteDayPartGroup2", "daypart_groups",
       [](IQELTavroWS &ws, const TItems &it) { ws.deleteDayPartGroup2(it.group); },
       byGuid(&TItems::group), true},
      {"addDayPart2", "dayparts",
       [](IQELTavroWS &ws, const TItems &it) { ws.addDayPart2(it.group, "Changed", Mornings()); },
       [](const TItems &it) {
         return "group_id = " + std::to_string(it.groupId) + " AND name = 'Changed'";
       },
       false},
      {"updateDayPart", "dayparts",
       [](IQELTavroWS &ws, const TItems &it) {
         ws.updateDayPart(it.groupId, it.dayPartId, "Changed", Mornings());
       },
       [](const TItems &it) { return "id = " + std::to_string(it.dayPartId); }, false},
      {"deleteDayPart", "dayparts",
       [](IQELTavroWS &ws, const TItems &it) { ws.deleteDayPart(it.dayPartId); },
       [](const TItems &it) { return "id = " + std::to_string(it.dayPartId); }, true},
  };
  struct TCaller {
    const char *user;
    bool published; // the item is shared with demo's company
    bool allowed;
  } callers[] = {
      {"outsider", true, false},  {"colleague", false, false},
      {"colleague", true, false}, // a published item is shared for reading only
      {"admin", false, true},     {"demo", false, true},
  };
  int n = 0;
  for (const auto &change : changes)
    for (const auto &caller : callers) {
      SCOPED_TRACE(std::string(change.operation) + " by " + caller.user +
                   (caller.published ? " (published)" : " (private)"));
      const TItems it = makeItems(caller.published, QString::number(++n));
      const std::string where = std::string(" FROM ") + change.table + " WHERE " + change.key(it);
      const std::string select =
          std::string("SELECT count(*), group_concat(") + change.column + ")";
      const std::string before = Query(db(), select + where);
      const std::string outcome = Outcome([&] { change.call(as(caller.user), it); });
      const std::string after = Query(db(), select + where);
      if (caller.allowed) {
        EXPECT_EQ(outcome, "answered");
        if (change.deletes)
          EXPECT_EQ(after, "0|");
        else
          EXPECT_TRUE(Contains(after, "Changed")) << after;
      } else {
        const bool reads = std::string(caller.user) == "colleague" && caller.published;
        EXPECT_TRUE(Contains(outcome, change.unseen && !reads ? change.unseen : "another user's"))
            << outcome;
        EXPECT_EQ(after, before);
      }
    }
}

TEST_F(Access, StandardItemsAreProtectedFromEveryone) {
  const QString audience = QString::fromStdString(
      Query(db(), "SELECT guid FROM audiences WHERE owner_id IS NULL ORDER BY id LIMIT 1"));
  const QString station = QString::fromStdString(
      Query(db(), "SELECT guid FROM stations WHERE owner_id IS NULL ORDER BY id LIMIT 1"));
  const QString group = QString::fromStdString(
      Query(db(), "SELECT guid FROM daypart_groups WHERE owner_id IS NULL ORDER BY id LIMIT 1"));
  const int groupId = std::stoi(
      Query(db(), "SELECT id FROM daypart_groups WHERE guid = '" + group.toStdString() + "'"));
  const int dayPart = std::stoi(
      Query(db(), "SELECT min(id) FROM dayparts WHERE group_id = " + std::to_string(groupId)));
  const std::string fingerprint =
      Query(db(), "SELECT (SELECT group_concat(name) FROM audiences WHERE owner_id IS NULL) || "
                  "(SELECT group_concat(name) FROM stations) || (SELECT group_concat(name || "
                  "segments) FROM dayparts)");
  const std::function<void(IQELTavroWS &)> calls[] = {
      [&](IQELTavroWS &ws) { ws.updateDemographic2(audience, kSelection, "Mine now"); },
      [&](IQELTavroWS &ws) { ws.deleteDemographic2(audience); },
      [&](IQELTavroWS &ws) { ws.updateStation2(station, "2,", "Mine now", true, 1); },
      [&](IQELTavroWS &ws) { ws.deleteStation2(station); },
      [&](IQELTavroWS &ws) { ws.updateDayPartGroup2(group, "Mine now"); },
      [&](IQELTavroWS &ws) { ws.deleteDayPartGroup2(group); },
      [&](IQELTavroWS &ws) { ws.addDayPart2(group, "Mine now", Mornings()); },
      [&](IQELTavroWS &ws) { ws.updateDayPart(groupId, dayPart, "Mine now", Mornings()); },
      [&](IQELTavroWS &ws) { ws.deleteDayPart(dayPart); },
  };
  for (const char *user : {"demo", "admin"})
    for (const auto &call : calls) {
      SCOPED_TRACE(user);
      const std::string outcome = Outcome([&] { call(as(user)); });
      EXPECT_TRUE(Contains(outcome, "standard")) << outcome;
    }
  EXPECT_EQ(fingerprint,
            Query(db(), "SELECT (SELECT group_concat(name) FROM audiences WHERE owner_id IS NULL) "
                        "|| (SELECT group_concat(name) FROM stations) || (SELECT "
                        "group_concat(name || segments) FROM dayparts)"));
}

TEST_F(Access, ListsHoldWhatTheirReaderMaySee) {
  const TItems priv = makeItems(false, "private list");
  const TItems pub = makeItems(true, "published list");
  struct TReader {
    const char *user; // "" : before the log-in
    bool seesPrivate, seesPublished;
  } readers[] = {
      {"", false, false},    {"outsider", false, false}, {"colleague", false, true},
      {"admin", true, true}, {"demo", true, true},
  };
  auto nobody = service().Proxy();
  for (const auto &r : readers) {
    SCOPED_TRACE(*r.user ? r.user : "before the log-in");
    IQELTavroWS &ws = *r.user ? as(r.user) : *nobody;
    const QString me = *r.user ? token(r.user) : QString();
    const QString audiences = ws.Get_DemographicList2(me);
    const QString stations = r.user == std::string("admin") ? ws.Get_StationList()
                             : *r.user                      ? ws.Get_UserStationList2(me)
                                                            : ws.Get_StationList();
    const QString groups = ws.Get_planningDayPartGroupList2(me);
    const QString sets = *r.user ? ws.getCompanyGroups(me, "STATIONSET") : QString();
    for (const auto &[items, visible] :
         {std::pair{&priv, r.seesPrivate}, {&pub, r.seesPublished}}) {
      EXPECT_EQ(audiences.contains(items->audience), visible);
      EXPECT_EQ(stations.contains(items->station), visible);
      EXPECT_EQ(groups.contains(items->group), visible);
      EXPECT_EQ(groups.contains(items->dayPart), visible);
    }
    // A company sees its members' sets, published or not; the set lists
    // are the company's even for an administrator.
    if (*r.user) {
      const std::string u = r.user;
      EXPECT_EQ(sets.contains(priv.set), u == "demo" || u == "colleague");
    }
    // CREATOR: the reader's own session for their own items, "0" for the
    // standard ones, and for other users' items an identifier that opens
    // nothing.
    for (const QString &list : {audiences, stations}) {
      for (const QString &creator : Attributes(list, "CREATOR")) {
        if (creator == me || creator == QLatin1String("0"))
          continue;
        EXPECT_NE(creator, token("demo"));
        auto forged = service().Proxy();
        forged->SetSessionToken(creator);
        EXPECT_TRUE(
            Contains(Outcome([&] { forged->Get_UserStationList2(creator); }), "log in again"));
        break;
      }
    }
    if (r.user == std::string("demo")) {
      const auto creators = Attributes(audiences, "CREATOR");
      EXPECT_NE(std::find(creators.begin(), creators.end(), me), creators.end());
    }
  }
}

TEST_F(Access, ReadsOfOneItemFollowTheListRules) {
  const TItems priv = makeItems(false, "private read");
  const TItems pub = makeItems(true, "published read");
  struct TRead {
    const char *what;
    std::function<void(IQELTavroWS &, const TItems &)> call;
  } reads[] = {
      {"set members", [](IQELTavroWS &ws, const TItems &it) { ws.getUserGroupMembers(it.set); }},
      {"notes", [](IQELTavroWS &ws, const TItems &it) { ws.getStationNotes(it.stationId); }},
      {"industry codes",
       [](IQELTavroWS &ws, const TItems &it) {
         ws.industryCodesFromStationIDandSurvey(it.stationId, 8);
       }},
      {"competitors", [](IQELTavroWS &ws,
                         const TItems &it) { ws.stationCompetitorsV1(it.stationId, true, true); }},
      // Analyses that name stations and audiences by number, which can be
      // counted through.
      {"switching report",
       [](IQELTavroWS &ws, const TItems &it) {
         ws.switchingReport1(8, 2, it.audienceId, 1, "1,5,");
       }},
      {"preference report",
       [](IQELTavroWS &ws, const TItems &it) {
         ws.preferenceReport1(1, 8, it.audienceId, 1, -1, -1, 0);
       }},
      {"data pump",
       [](IQELTavroWS &ws, const TItems &it) {
         TGetDataV1Params p = PumpRequest();
         p.sStations = QString::number(it.stationId) + ",";
         p.sDemographics = QString::number(it.audienceId) + ",";
         ws.getData_V1(p);
       }},
      {"data pump, the audience asked for",
       [](IQELTavroWS &ws, const TItems &it) {
         TGetDataV1Params p = PumpRequest();
         p.sSelectDemographic = QString::number(it.audienceId);
         ws.getData_V1(p);
       }},
      {"data pump, the day-part group",
       [](IQELTavroWS &ws, const TItems &it) {
         TGetDataV1Params p = PumpRequest();
         p.selectedDayPartGroup = it.groupId;
         p.selectedDayParts = "0";
         ws.getData_V1(p);
       }},
      // Reports name stations and day parts by GUID, which saved report
      // files carry: a GUID is no secret.
      {"report, a station of the list",
       [](IQELTavroWS &ws, const TItems &it) {
         TGetDataV5Params p = ReportRequest();
         p.breakString = "-1";
         p.sStations = "<STATIONLIST>" + StationElement(it.station) + "</STATIONLIST>";
         ws.getData_V5(p);
       }},
      {"report, the TSA station",
       [](IQELTavroWS &ws, const TItems &it) {
         TGetDataV5Params p = ReportRequest();
         p.fTSAStation = StationElement(it.station);
         ws.getData_V5(p);
       }},
      {"report, listeners to the station",
       [](IQELTavroWS &ws, const TItems &it) {
         TGetDataV5Params p = ReportRequest();
         p.fSelectListenToStation = StationElement(it.station);
         ws.getData_V5(p);
       }},
      {"report, the station in the selection",
       [](IQELTavroWS &ws, const TItems &it) {
         TGetDataV5Params p = ReportRequest();
         p.searchString = "-6,8,0,0,0,~-1," + it.station + ",~";
         ws.getData_V5(p);
       }},
      {"report, the day part in the audience",
       [](IQELTavroWS &ws, const TItems &it) {
         TGetDataV5Params p = ReportRequest();
         p.sSelectDemographic =
             "<DEMOGRAPHIC GUID=\"\" NAME=\"Mornings\" SELSTRING=\"-102," + it.dayPart + ",~\"/>";
         ws.getData_V5(p);
       }},
      {"diaries, listeners to the station",
       [](IQELTavroWS &ws, const TItems &it) {
         ws.getDiaries(8, StationElement(it.station), "", "", 1, 0, 0, -2, 0, 83);
       }},
  };
  for (const auto &read : reads) {
    SCOPED_TRACE(read.what);
    // Sets are shared within the company whether published or not.
    const bool set = read.what == std::string("set members");
    EXPECT_NE(Outcome([&] { read.call(as("outsider"), pub); }), "answered");
    EXPECT_EQ(Outcome([&] { read.call(as("colleague"), pub); }), "answered");
    EXPECT_EQ(Outcome([&] { read.call(as("colleague"), priv); }) == "answered", set);
    EXPECT_EQ(Outcome([&] { read.call(as("admin"), priv); }), "answered");
    EXPECT_EQ(Outcome([&] { read.call(as("demo"), priv); }), "answered");
    // Once the owner's request has been answered (and whatever it compiled
    // is kept), a rival's is refused all the same.
    const std::string rival = Outcome([&] { read.call(as("outsider"), priv); });
    EXPECT_NE(rival, "answered");
    EXPECT_EQ(rival.find("Station private read"), std::string::npos) << rival;
  }
}

TEST_F(Access, SessionsEndWhenTheUserGoesOrLeavesThemUnusedForADay) {
  ASSERT_EQ(service().Command({"adduser", "temp"}, "temp\n"), 0);
  auto temp = service().Session("temp");
  const QString mine = temp->SessionToken();
  EXPECT_NO_THROW(temp->Get_DemographicList2(mine));

  // A day without use ends a session; one used within the day goes on.
  const std::string tempSessions = " WHERE user_id = (SELECT id FROM users WHERE name = 'temp')";
  Exec(db(), "UPDATE sessions SET last_used = last_used - 86400 - 5" + tempSessions);
  EXPECT_TRUE(Contains(Outcome([&] { temp->Get_DemographicList2(mine); }), "expired"));
  auto fresh = service().Session("temp");
  Exec(db(), "UPDATE sessions SET last_used = last_used - 86400 + 600" + tempSessions);
  EXPECT_EQ(Outcome([&] { fresh->Get_DemographicList2(fresh->SessionToken()); }), "answered");

  auto again = service().Session("temp");
  ASSERT_EQ(service().Command({"disableuser", "temp"}), 0);
  EXPECT_TRUE(Contains(Outcome([&] { again->Get_DemographicList2(again->SessionToken()); }),
                       "log in again"));
  EXPECT_EQ(service().Proxy()->login2("temp", "temp", "pc"), "-799"); // as a wrong password
  ASSERT_EQ(service().Command({"enableuser", "temp"}), 0);
  auto last = service().Session("temp");
  ASSERT_EQ(service().Command({"deleteuser", "temp"}), 0);
  EXPECT_TRUE(
      Contains(Outcome([&] { last->Get_DemographicList2(last->SessionToken()); }), "log in again"));
  EXPECT_EQ(
      Query(db(), "SELECT count(*) FROM sessions WHERE user_id NOT IN (SELECT id FROM users)"),
      "0");
}

// The host name in login2's credentials is the caller's own claim; a user
// bound to addresses is checked against the address the connection comes
// from.
TEST(Login, HostBoundUsersAreCheckedByTheirPeerAddress) {
  ServiceProcess service;
  auto ws = service.Proxy();
  struct TCase {
    const char *allowed; // the office user's list
    const char *claimedHost;
    const char *expected;
  } cases[] = {
      {"192.0.2.0/24", "office-pc", "-798"},
      {"192.0.2.0/24", "192.0.2.7", "-798"}, // claiming an allowed address does not help
      {"10.0.0.0/8, 127.0.0.1", "anything", "session"},
      {"127.0.0.0/8", "", "session"},
      {"::1, 127.0.0.2", "127.0.0.1", "-798"},
      {"", "anything", "session"}, // bound to nothing: any address
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.allowed);
    ASSERT_EQ(service.Command({"allow", "office", c.allowed}), 0);
    const QString got = ws->login2("office", "office", c.claimedHost);
    if (c.expected == std::string("session"))
      EXPECT_EQ(got.size(), 64) << got.toStdString();
    else
      EXPECT_EQ(got.toStdString(), c.expected);
  }
}

// login2 through a trusted reverse proxy that reports `address` as the
// analyser's: the answer's return text.
std::string LogInFrom(const ServiceProcess &service, const std::string &address,
                      const std::string &user, const std::string &password,
                      const std::function<void()> &sent = {}) {
  return LogInForwarded(service.Port(), address, user, password, sent);
}

// Behind a trusted proxy the caller's address is the last one of the
// last X-Forwarded-For line: a proxy adds a line of its own after any the
// client sent, so an address claimed in an earlier line gets nothing.
TEST(Login, ThroughATrustedProxyTheLastForwardedAddressCounts) {
  ServiceProcess service(ServiceProcess::Options::WithArguments({"--trusted-proxy", "127.0.0.1"}));
  ASSERT_EQ(service.Command({"allow", "office", "192.0.2.0/24"}), 0);
  const struct {
    const char *forwarded; // the header lines' values, the proxy's own last
    bool admitted;
  } cases[] = {
      {"192.0.2.7", true},
      {"198.51.100.9, 192.0.2.7", true},
      {"192.0.2.7, 198.51.100.9", false},
      {"192.0.2.7\r\nX-Forwarded-For: 198.51.100.9", false}, // claimed in a line of its own
      {"198.51.100.9\r\nX-Forwarded-For: 192.0.2.7", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.forwarded);
    const std::string answer = LogInFrom(service, c.forwarded, "office", "office");
    if (c.admitted)
      EXPECT_EQ(answer.size(), 64u) << answer;
    else
      EXPECT_EQ(answer, "-798");
  }
}

// Two proxies, or the network they sit in, are trusted alike; a list that
// names one twice is refused in one line before anything starts.
TEST(Login, SeveralTrustedProxiesAndNetworksAreTrusted) {
  for (const char *proxies : {"192.0.2.99, 127.0.0.1", "127.0.0.0/8"}) {
    SCOPED_TRACE(proxies);
    ServiceProcess service(ServiceProcess::Options::WithArguments({"--trusted-proxy", proxies}));
    ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
    ASSERT_EQ(service.Command({"allow", "office", "192.0.2.0/24"}), 0);
    EXPECT_EQ(LogInFrom(service, "192.0.2.7", "office", "office").size(), 64u);
    EXPECT_EQ(LogInFrom(service, "198.51.100.9", "office", "office"), "-798");
  }
  std::string out;
  EXPECT_NE(RunProgram({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", BinDir() + "/tavro-service",
                        "--trusted-proxy", "127.0.0.1,127.0.0.1", "--port", "0"},
                       "", &out),
            0);
  EXPECT_NE(out.find("--trusted-proxy: 127.0.0.1 is given twice"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "one line: " << out;
}

// "-797:<minutes>" with the whole minutes the lock has left, rounded up.
int LockedMinutes(const std::string &answer) {
  const QRegularExpression rx(QStringLiteral("^-797:(\\d+)$"));
  auto m = rx.match(QString::fromStdString(answer));
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Repeated failures of a name from one address slow down its attempts
// there, then lock the name there for a while: even the right password is
// answered "-797:<minutes left>". From elsewhere the right password still
// logs in, and "unlock" lifts the lock at once.
TEST(Login, RepeatedFailuresLockTheNameWhereTheyCameFromUntilUnlocked) {
  ServiceProcess service(ServiceProcess::Options::WithArguments(
      {"--login-failures", "5", "--login-workers", "1", "--trusted-proxy", "127.0.0.1"}));
  std::vector<qint64> took;
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(LogInFrom(service, "192.0.2.7", "colleague", "guess"), "-799");
    took.push_back(clock.elapsed());
  }
  // Three free failures, then a second, then two, before the answer.
  EXPECT_GE(took[3], 900);
  EXPECT_GE(took[4], 1900);
  const std::string locked = LogInFrom(service, "192.0.2.7", "colleague", "colleague");
  EXPECT_GE(LockedMinutes(locked), 1) << locked;
  EXPECT_LE(LockedMinutes(locked), 15) << locked;
  EXPECT_EQ(LockedMinutes(LogInFrom(service, "192.0.2.7", "COLLEAGUE", "guess")),
            LockedMinutes(locked));
  EXPECT_NE(service.Log().find("too many failed log-ins"), std::string::npos);
  // Other addresses, and other names from the same address, go on.
  EXPECT_EQ(LogInFrom(service, "198.51.100.1", "colleague", "colleague").size(), 64u);
  EXPECT_EQ(LogInFrom(service, "192.0.2.7", "demo", "demo").size(), 64u);

  std::string out;
  EXPECT_EQ(service.Command({"unlock", "Colleague"}, {}, &out), 0) << out;
  EXPECT_NE(out.find("colleague"), std::string::npos) << out;
  EXPECT_EQ(LogInFrom(service, "192.0.2.7", "colleague", "colleague").size(), 64u);
  EXPECT_NE(service.Command({"unlock", "nobody"}, {}, &out), 0);
}

// An office behind one address: failures from it (of names that do not
// exist, too) neither slow down nor refuse a colleague's right password.
// An address lock (here one left in the store from before a restart)
// holds only the names that failed there, and "unlock --address" lifts it.
TEST(Login, AnAddresssFailuresHoldUpOnlyTheNamesThatFailedThere) {
  ServiceProcess service(ServiceProcess::Options::WithArguments({"--trusted-proxy", "127.0.0.1"}));
  EXPECT_EQ(LogInFrom(service, "192.0.2.7", "demo", "typo"), "-799");
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(LogInFrom(service, "192.0.2.7", "nobody" + std::to_string(i), "guess"), "-799");
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(LogInFrom(service, "192.0.2.7", "colleague", "colleague").size(), 64u);
  EXPECT_LT(clock.elapsed(), 1000);

  const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  Exec(service.DatabasePath(),
       "UPDATE login_failures SET failures = 40, last_failure = " + std::to_string(nowMs) +
           ", blocked_until = " + std::to_string(nowMs + 15LL * 60 * 1000) +
           " WHERE key = '192.0.2.7'");
  EXPECT_EQ(LogInFrom(service, "192.0.2.7", "colleague", "colleague").size(), 64u);
  EXPECT_EQ(LogInFrom(service, "192.0.2.7", "admin", "admin").size(), 64u);
  EXPECT_EQ(LockedMinutes(LogInFrom(service, "192.0.2.7", "demo", "demo")), 15);
  EXPECT_EQ(LogInFrom(service, "198.51.100.1", "demo", "demo").size(), 64u);
  // Unlocking the name does not lift the address's lock; unlocking the
  // address does.
  std::string out;
  ASSERT_EQ(service.Command({"unlock", "demo"}, {}, &out), 0) << out;
  EXPECT_EQ(LockedMinutes(LogInFrom(service, "192.0.2.7", "demo", "demo")), 15);
  EXPECT_NE(service.Command({"unlock", "--address", "not-an-address"}, {}, &out), 0);
  ASSERT_EQ(service.Command({"unlock", "--address", "192.0.2.7"}, {}, &out), 0) << out;
  EXPECT_NE(out.find("unlocked 192.0.2.7"), std::string::npos) << out;
  EXPECT_EQ(LogInFrom(service, "192.0.2.7", "demo", "demo").size(), 64u);
  ASSERT_EQ(service.Command({"unlock", "--address", "192.0.2.7"}, {}, &out), 0) << out;
  EXPECT_NE(out.find("no failed log-ins"), std::string::npos) << out;
}

// A disabled user's log-in is answered as a wrong password, right password
// or not, and counts as a failure as a wrong one does: neither the answer
// nor the throttle tells that the password was right.
TEST(Login, ADisabledUsersRightPasswordIsAnsweredAsAWrongOne) {
  ServiceProcess service(ServiceProcess::Options::WithArguments(
      {"--login-failures", "5", "--trusted-proxy", "127.0.0.1"}));
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(LogInFrom(service, "192.0.2.7", "former", i % 2 ? "former" : "guess"), "-799");
  }
  EXPECT_GE(LockedMinutes(LogInFrom(service, "192.0.2.7", "former", "former")), 1);
  ASSERT_EQ(service.Command({"enable", "former"}), 0);
  ASSERT_EQ(service.Command({"allow", "former", "203.0.113.0/24"}), 0);
  ASSERT_EQ(service.Command({"disable", "former"}), 0);
  // Bound to other addresses and disabled: still only a wrong password.
  EXPECT_EQ(LogInFrom(service, "198.51.100.1", "former", "former"), "-799");
}

// Names no user could have are refused before anything of them is
// recorded: however many fail, the store does not grow by them. A user
// stored before names were checked still logs in.
TEST(Login, NamesNoUserCouldHaveAreRefusedWithoutARecord) {
  ServiceProcess service(ServiceProcess::Options::WithArguments({"--trusted-proxy", "127.0.0.1"}));
  const std::string db = service.DatabasePath().toStdString();
  const std::string before = StoreQuery(db, "SELECT count(*) FROM login_failures");
  for (const std::string &name :
       {std::string(100000, 'x'), std::string(65, 'y'), std::string("ad\xe2\x80\x8bmin")}) {
    SCOPED_TRACE(name.substr(0, 20));
    EXPECT_EQ(LogInFrom(service, "192.0.2.7", name, "guess"), "-799");
  }
  EXPECT_EQ(StoreQuery(db, "SELECT count(*) FROM login_failures"), before)
      << StoreQuery(db, "SELECT key FROM login_failures");
  EXPECT_EQ(StoreQuery(db, "SELECT count(*) FROM login_failures WHERE length(key) > 300"), "0");
  // An odd name stored before the check.
  ASSERT_EQ(service.Command({"adduser", "Odd"}, "odd\n"), 0);
  Exec(service.DatabasePath(), "UPDATE users SET name = 'Od\xe2\x80\x8b"
                               "d' WHERE name = 'Odd'");
  EXPECT_EQ(LogInFrom(service, "192.0.2.7",
                      "Od\xe2\x80\x8b"
                      "d",
                      "odd")
                .size(),
            64u);
}

// Services sharing one store (replicas; two on one SQLite file here) count
// the failed log-ins together: guesses alternated between them lock the
// name at both after the count one service allows.
TEST(Login, GuessesSpreadOverServicesOfOneStoreCountTogether) {
  const QStringList arguments = {"--login-failures", "5", "--trusted-proxy", "127.0.0.1"};
  ServiceProcess first(ServiceProcess::Options::WithArguments(arguments));
  ASSERT_TRUE(first.Started()) << first.StartError().toStdString();
  auto options = ServiceProcess::Options::OnDatabase(first.DatabasePath(), false);
  options.extraArguments = arguments;
  ServiceProcess second(options);
  ASSERT_TRUE(second.Started()) << second.StartError().toStdString();
  const ServiceProcess *services[] = {&first, &second};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(LogInFrom(*services[i % 2], "192.0.2.7", "colleague", "guess"), "-799") << i;
  for (const ServiceProcess *service : services) {
    const std::string answer = LogInFrom(*service, "192.0.2.7", "colleague", "colleague");
    EXPECT_GE(LockedMinutes(answer), 1) << answer;
  }
  EXPECT_EQ(LogInFrom(second, "198.51.100.1", "colleague", "colleague").size(), 64u);
}

// One typo and one mistyped name from an office's address do not hold up
// a burst of right log-ins from it: every one gets its session.
TEST(Login, ATypoDoesNotRefuseTheRightPasswordSentAtOnce) {
  ServiceProcess service;
  auto ws = service.Proxy();
  EXPECT_EQ(ws->login2("demo", "typo", "pc"), "-799");
  EXPECT_EQ(ws->login2("dmeo", "demo", "pc"), "-799");
  std::vector<std::unique_ptr<IQELTavroWS>> proxies;
  for (int i = 0; i < 48; ++i)
    proxies.push_back(service.Proxy(120));
  std::vector<std::string> answers(proxies.size());
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < answers.size(); ++i)
    threads.emplace_back([&, i] {
      while (!go)
        std::this_thread::yield();
      answers[i] = proxies[i]->login2("demo", "demo", "pc").toStdString();
    });
  go = true;
  for (auto &t : threads)
    t.join();
  for (const auto &a : answers)
    EXPECT_EQ(a.size(), 64u) << a;
}

// Passwords are checked one at a time here (one log-in worker). A log-in
// from an address that logged in before, or at least has no failures, goes
// ahead of a flood of guesses: from addresses that have failed already, or
// from fresh ones (the first wave of an attack from many addresses).
TEST(Login, KnownAndCleanAddressesGoAheadOfAFlood) {
  const struct {
    const char *what;
    bool floodFailedBefore, userLoggedInBefore;
  } cases[] = {
      {"a flood from addresses that failed, a new user address", true, false},
      {"a flood from fresh addresses, the user's known address", false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ServiceProcess service(ServiceProcess::Options::WithArguments(
        {"--login-workers", "1", "--trusted-proxy", "127.0.0.1"}));
    const int flood = 12;
    auto address = [](int i) { return "192.0.2." + std::to_string(10 + i); };
    const std::string user = "198.51.100.9";
    if (c.floodFailedBefore) {
      for (int i = 0; i < flood; ++i)
        ASSERT_EQ(LogInFrom(service, address(i), "demo", "guess"), "-799");
    }
    if (c.userLoggedInBefore) {
      ASSERT_EQ(LogInFrom(service, user, "colleague", "colleague").size(), 64u);
    }
    std::atomic<int> sent{0}, answered{0};
    std::vector<int> order(flood + 1, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < flood; ++i)
      threads.emplace_back([&, i] {
        LogInFrom(service, address(i), "demo", "guess again", [&] { ++sent; });
        order[static_cast<std::size_t>(i)] = answered++;
      });
    // The user's log-in goes once the whole flood is on its connections, so
    // the service has every attempt of the flood before the user's (only the
    // order counts, not the time).
    EXPECT_TRUE(WaitFor([&] { return sent == flood; }));
    std::string mine;
    threads.emplace_back([&] {
      mine = LogInFrom(service, user, "colleague", "colleague");
      order[flood] = answered++;
    });
    for (auto &t : threads)
      t.join();
    EXPECT_EQ(mine.size(), 64u) << mine;
    EXPECT_LT(order[flood], flood / 2) << "answered after " << order[flood] << " of " << flood;
  }
}

// From one address, ten wrong passwords and then 256 log-ins left
// waiting their turn once filled the whole log-in backlog: a colleague
// elsewhere was answered "503 too many log-ins at once" every time. Once
// half the backlog is taken, an address holds only its share (8), and a
// log-in waits at most 30 seconds for its turn.
TEST(Login, WaitingLogInsOfOneAddressLeaveOthersTheirTurn) {
  ServiceProcess service(ServiceProcess::Options::WithArguments({"--trusted-proxy", "127.0.0.1"}));
  const std::string attacker = "192.0.2.66";
  // Ten names, so that the address is spaced and no name is locked.
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(LogInFrom(service, attacker, "nobody" + std::to_string(i), "guess"), "-799");
  const std::string body =
      SoapEnvelope("<ns:login2><username>demo</username><password>guess</password><credentials>pc"
                   "</credentials></ns:login2>");
  const std::string call =
      "POST /webservices/qeltavws.dll/soap/IQELTavroWS HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: text/xml; charset=utf-8\r\n"
      "SOAPAction: \"urn:qeltavrowsIntf-IQELTavroWS#login2\"\r\nX-Forwarded-For: " +
      attacker + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::vector<std::unique_ptr<TRawConnection>> parked;
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < 256; ++i) {
    parked.push_back(std::make_unique<TRawConnection>(service.Port()));
    ASSERT_TRUE(parked.back()->Send(call));
  }
  // The service has read them all (they wait their turns of 1 to 16
  // seconds); then the colleague's log-ins go through meanwhile.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  int refusedAtOnce = 0;
  for (const auto &c : parked)
    refusedAtOnce += c->PeekStatus() == 503;
  EXPECT_GE(refusedAtOnce, 256 / 2 - 8);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(LogInFrom(service, "198.51.100.20", "colleague", "colleague").size(), 64u) << i;
  // Those waiting are answered within their time.
  for (const auto &c : parked)
    ASSERT_TRUE(c->HasData(static_cast<int>(std::max<qint64>(0, 45000 - clock.elapsed()))));
  EXPECT_LT(clock.elapsed(), 45000);
}

TEST(Login, AnAttemptWaitingForItsTurnHoldsUpNoOtherLogIn) {
  // One log-in worker: were it held by the waiting attempt, demo would wait.
  ServiceProcess service(ServiceProcess::Options::WithArguments({"--login-workers", "1"}));
  auto ws = service.Proxy();
  for (int i = 0; i < 4; ++i)
    ws->login2("colleague", "guess", "pc");
  std::atomic<bool> sent{false}, answered{false};
  std::thread waiting([&] {
    // Waits two seconds for its turn.
    LogInFrom(service, "127.0.0.1", "colleague", "guess", [&] { sent = true; });
    answered = true;
  });
  // Demo logs in once the waiting attempt is with the service.
  EXPECT_TRUE(WaitFor([&] { return sent.load(); }));
  auto demo = service.Session("demo");
  EXPECT_FALSE(answered.load());
  EXPECT_EQ(demo->SessionToken().size(), 64);
  waiting.join();
}

// Log-ins are picked for their workers by the SOAPAction: a request whose
// SOAPAction and body disagree is refused either way, so that no other
// call takes a log-in worker and no log-in a general one.
TEST(Login, TheSoapActionAndTheOperationMustAgree) {
  ServiceProcess service;
  const std::string path = "/webservices/qeltavws.dll/soap/IQELTavroWS";
  const std::string login = SoapEnvelope("<ns:login2><username>demo</username><password>demo"
                                         "</password><credentials>pc</credentials></ns:login2>");
  const std::string ready = SoapEnvelope("<ns:isReady/>");
  const std::string xml = "Content-Type: text/xml; charset=utf-8\r\n";
  const std::string asLogin = xml + "SOAPAction: \"urn:qeltavrowsIntf-IQELTavroWS#login2\"\r\n";
  const std::string asReady = xml + "SOAPAction: \"urn:qeltavrowsIntf-IQELTavroWS#isReady\"\r\n";
  const struct {
    const std::string *body, *headers;
    const char *answer; // in the body of the answer
  } cases[] = {
      {&login, &asLogin, "<return"},
      {&ready, &asReady, "<return"},
      {&ready, &asLogin, "the SOAPAction names login2"},
      {&login, &asReady, "login2 must be sent with its own SOAPAction"},
      {&login, &xml, "login2 must be sent with its own SOAPAction"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(*c.headers + *c.body);
    auto a = service.Http("POST", path, *c.body, *c.headers);
    EXPECT_NE(a.body.find(c.answer), std::string::npos) << a.body;
  }
}

// Station notes are each company's own: a rival neither reads nor wipes
// them, colleagues share them, and a user of no company keeps their own.
TEST_F(Access, StationNotesAreKeptPerCompany) {
  const int station = 3; // a survey's station every user sees
  const QString plan = QStringLiteral("our Q3 plan for this station (confidential)");
  as("demo").setStationNotes(station, 0, plan);
  EXPECT_EQ(as("colleague").getStationNotes(station), plan);
  EXPECT_EQ(as("outsider").getStationNotes(station), QString());
  EXPECT_EQ(as("admin").getStationNotes(station), QString());

  as("outsider").setStationNotes(station, 0, QStringLiteral("theirs"));
  EXPECT_EQ(as("outsider").getStationNotes(station), QStringLiteral("theirs"));
  EXPECT_EQ(as("demo").getStationNotes(station), plan);
  // Emptying one's note leaves the others' alone.
  as("outsider").setStationNotes(station, 0, QString());
  EXPECT_EQ(as("outsider").getStationNotes(station), QString());
  EXPECT_EQ(as("colleague").getStationNotes(station), plan);
  as("colleague").setStationNotes(station, 0, QStringLiteral("revised"));
  EXPECT_EQ(as("demo").getStationNotes(station), QStringLiteral("revised"));
}

// Text that is not UTF-8, or names a character no XML text may hold, is
// refused before it is stored: stored, it made the colleagues' lists
// unreadable.
TEST_F(Access, TextThatNoListCouldCarryIsRefusedOnTheWayIn) {
  const std::string path = "/webservices/qeltavws.dll/soap/IQELTavroWS";
  const std::string headers = "Content-Type: text/xml; charset=utf-8\r\n"
                              "SOAPAction: \"urn:qeltavrowsIntf-IQELTavroWS#addDemographic2\"\r\n"
                              "Authorization: Bearer " +
                              token("demo").toStdString() + "\r\n";
  const auto add = [&](const std::string &name) {
    return service()
        .Http("POST", path,
              SoapEnvelope("<ns:addDemographic2><userGUID>" + token("demo").toStdString() +
                           "</userGUID><searchString>6,25,25,44,5,~</searchString><description>" +
                           name +
                           "</description><fpublished>true</fpublished><permanent>true</permanent>"
                           "</ns:addDemographic2>"),
              headers)
        .body;
  };
  const struct {
    const char *what, *name, *fault;
  } cases[] = {
      {"a surrogate by reference", "Bad &#xD800; one", "#xD800;"},
      {"a decimal surrogate", "Bad &#57343; two", "#57343;"},
      {"a control character by reference", "Bad &#x1; three", "#x1;"},
      {"beyond the last character", "Bad &#x110000; four", "#x110000;"},
      {"an encoded surrogate", "Bad \xED\xA0\x80 five", "not UTF-8"},
      {"an overlong slash", "Bad \xC0\xAF six", "not UTF-8"},
      {"a stray continuation byte", "Bad \x80 seven", "not UTF-8"},
      {"a raw control character", "Bad \x01 eight", "control character"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string answer = add(c.name);
    EXPECT_NE(answer.find("Fault"), std::string::npos) << answer;
    EXPECT_NE(answer.find(c.fault), std::string::npos) << answer;
  }
  EXPECT_EQ(Query(db(), "SELECT count(*) FROM audiences WHERE name LIKE 'Bad %'"), "0");
  // Good text of any script goes through, and the lists stay readable.
  const std::string good = add("Hörer &#x263A; \xE2\x82\xAC \xF0\x9F\x8E\xB5");
  EXPECT_EQ(good.find("Fault"), std::string::npos) << good;
  const QString list = as("colleague").Get_DemographicList2(token("colleague"));
  EXPECT_TRUE(list.contains(QString::fromUtf8("Hörer \u263A \u20AC \U0001F3B5")))
      << list.toStdString();

  // A name an earlier release let in is mended in the lists, which stay
  // readable to every colleague (PostgreSQL never stored such bytes).
  if (OnPostgres())
    return;
  Exec(db(), "UPDATE audiences SET name = CAST(X'4F6C64EDA080206E616D65' AS TEXT) WHERE name "
             "LIKE 'H%rer %'");
  Exec(db(), "INSERT INTO user_groups(guid, owner_id, group_type, name, members) SELECT "
             "'{G-OLD}', id, 'STATIONSET', CAST(X'536574C0AF' AS TEXT), '' FROM users "
             "WHERE name = 'demo'");
  const QString mended = as("colleague").Get_DemographicList2(token("colleague"));
  EXPECT_TRUE(mended.contains(QString::fromUtf8("Old\uFFFD\uFFFD\uFFFD name")))
      << mended.toStdString();
  const QString sets = as("colleague").getCompanyGroups(token("colleague"), "STATIONSET");
  EXPECT_TRUE(sets.contains(QString::fromUtf8("Set\uFFFD\uFFFD"))) << sets.toStdString();
}
