// The cube against a real tavro-service with a small demo survey: loading
// on a worker thread, login, the shape of what was loaded, and every
// maintenance and query operation round-tripping through the service.

#include "cube/local_radio_cube.h"

#include "cube_test_support.h"
#include "foundation/settings_store.h"
#include "service_process.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace tavro {
namespace {

using test::CubeTest;
using test::ServiceProcess;

// Renders each answer as "code=name" in list order, the same form the tests build from a cube
// entity's ID and name, so a question's answers and a cube list can be compared as one ordered
// QStringList.
QStringList answerTexts(const TLocalTAVROQuestion *q) {
  QStringList out;
  for (const TLocalQuestionAnswer *a : q->answers)
    out << QStringLiteral("%1=%2").arg(a->code).arg(a->name);
  return out;
}

// One service runs for the whole suite; each test's SetUp stops early if it failed to start, then
// writes the standalone settings that point the cube at it.
class CubeServiceTest : public CubeTest {
protected:
  // The start error is kept rather than asserted here, so every test reports it through its own
  // SetUp.
  static void SetUpTestSuite() {
    s_service = new ServiceProcess;
    s_startError = s_service->StartError();
  }
  static void TearDownTestSuite() {
    delete s_service;
    s_service = nullptr;
  }
  void SetUp() override {
    CubeTest::SetUp();
    // ASSERT in SetUp ends the test before any cube is created against a service that is not
    // there.
    ASSERT_TRUE(s_startError.isEmpty()) << qPrintable(s_startError);
    TMyIniFile store(QStringLiteral("standalone.ini"));
    // Written after CubeTest::SetUp, so the settings go to that test's fresh folder and no test
    // sees another's file.
    store.WriteString(QStringLiteral("Configuration"), QStringLiteral("WSAddress"),
                      s_service->BaseAddress());
    store.WriteString(QStringLiteral("Configuration"), QStringLiteral("WSAddress1"),
                      QStringLiteral("http://127.0.0.1:1/webservices/qeltavws.dll"));
  }

  // 1200 polls 100 ms apart allow the cube up to 120 seconds of polling.
  static TCubeConnectOptions options() {
    TCubeConnectOptions o;
    o.pollInterval = std::chrono::milliseconds(100);
    o.maxReadyPolls = 1200;
    return o;
  }

  // A cube created and loaded as at start-up, then logged in.
  std::unique_ptr<TLocalRadioCube> loggedIn(const char *user = "demo") {
    // Loads with no progress or status callbacks and logs in with the user name as the password;
    // EXPECT rather than ASSERT lets the cube be returned even when login fails, so later
    // assertions show the failure.
    auto cube = std::make_unique<TLocalRadioCube>(options());
    cube->Load();
    EXPECT_TRUE(cube->Login(QString::fromUtf8(user), QString::fromUtf8(user)));
    return cube;
  }

  static ServiceProcess *s_service;
  static QString s_startError;
};

ServiceProcess *CubeServiceTest::s_service = nullptr;
QString CubeServiceTest::s_startError;

TEST_F(CubeServiceTest, LoadOnAWorkerThreadThenLogin) {
  // As at start-up: the loader thread creates and loads the cube and
  // reports progress; the cube then passes to this thread for the login.
  std::unique_ptr<TLocalRadioCube> cube;
  std::vector<std::pair<int, int>> reports;
  QStringList statuses;
  std::string error;
  // Everything is captured by reference; join comes before any read, so this thread never touches
  // the vectors while the loader writes them.
  std::thread loader([&] {
    try {
      TCubeProgress progress([&](int p, int m) { reports.emplace_back(p, m); }, 0, 10);
      auto built = std::make_unique<TLocalRadioCube>(options());
      built->Load(&progress, [&](const QString &s) { statuses << s; });
      cube = std::move(built);
    } catch (const std::exception &e) {
      error = e.what();
    }
  });
  loader.join();
  ASSERT_TRUE(cube) << error;
  EXPECT_EQ(statuses, QStringList({"Loading Daypart Groups", "Loading Question Groups",
                                   "Loading Questions", "Getting Stations", "Getting Demos"}));
  ASSERT_FALSE(reports.empty());
  for (const auto &[position, maximum] : reports)
    EXPECT_LE(position, maximum);
  // The final report has position equal to maximum, so the bar ends full.
  EXPECT_EQ(reports.back().first, reports.back().second);
  // The bar's scale: the caller's 10, then 50 for the questions (a status
  // is shown) and 100 for the audiences; stations need a user.
  std::vector<int> maxima;
  // Keeps only changes of maximum, e.g. maxima 10, 10, 50, 50, 100 collapse to {10, 50, 100}.
  for (const auto &report : reports)
    if (maxima.empty() || maxima.back() != report.second)
      maxima.push_back(report.second);
  EXPECT_EQ(maxima, std::vector<int>({10, 50, 100}));

  // Before login: the lists that belong to no user.
  EXPECT_TRUE(cube->userGUID.isEmpty());
  EXPECT_EQ(cube->stations.Count(), 0);
  EXPECT_EQ(cube->dayPartGroups.Count(), 0);
  ASSERT_GT(cube->questions.Count(), 0);
  EXPECT_GT(cube->questionGroups.Count(), 0);
  EXPECT_EQ(cube->timeBands.Count(), 84);
  ASSERT_GT(cube->surveys.Count(), 1);
  // Surveys must come in strictly descending ID order.
  for (int i = 1; i < cube->surveys.Count(); ++i)
    EXPECT_GT(cube->surveys.Items(i - 1)->ID, cube->surveys.Items(i)->ID);
  for (int id : {52, 53, 64})
    EXPECT_EQ(cube->questions.FindByID(id), nullptr) << id;
  const TLocalTAVROQuestion *platform = cube->questions.LastWithID(DimPlatform);
  ASSERT_NE(platform, nullptr);
  ASSERT_GE(platform->answers.Count(), 1);
  EXPECT_EQ(platform->answers.Last()->code, 7);
  EXPECT_EQ(platform->answers.Last()->name, QStringLiteral("Any Digital"));

  ASSERT_TRUE(cube->Login(QStringLiteral("demo"), QStringLiteral("demo")));
  // The user GUID is the session the log-in started; the proxy sends it.
  EXPECT_EQ(cube->userGUID.size(), 64);
  // The session token the service proxy sends is the same text as userGUID.
  EXPECT_EQ(cube->Service().SessionToken(), cube->userGUID);

  // Stations: each findable by its number.
  ASSERT_GT(cube->stations.Count(), 0);
  std::set<int> ids;
  // insert().second is false on a repeated ID, catching duplicates; StationByID must give back
  // this very object, not an equal one.
  for (const TLocalStation *s : cube->stations) {
    EXPECT_TRUE(ids.insert(s->ID).second) << s->ID;
    EXPECT_EQ(cube->stations.StationByID(s->ID), s);
    EXPECT_FALSE(s->name.isEmpty());
    EXPECT_FALSE(s->GUID.isEmpty());
  }

  // Audiences are the answers of question -9, day-part groups those of -4.
  ASSERT_GT(cube->audiences.Count(), 0);
  QStringList audienceAnswers;
  for (const TLocalDemographic *a : cube->audiences) {
    EXPECT_FALSE(a->selectionString.isEmpty());
    audienceAnswers << QStringLiteral("%1=%2").arg(a->ID).arg(a->name);
  }
  const TLocalTAVROQuestion *audienceQuestion = cube->questions.LastWithID(DimAudiences);
  ASSERT_NE(audienceQuestion, nullptr);
  // QStringList equality is ordered, so the audiences must match the question's answers one by one
  // in the same order.
  EXPECT_EQ(answerTexts(audienceQuestion), audienceAnswers);

  ASSERT_GT(cube->dayPartGroups.Count(), 0);
  QStringList groupAnswers;
  for (const TLocalDayPartGroup *g : cube->dayPartGroups) {
    groupAnswers << QStringLiteral("%1=%2").arg(g->ID).arg(g->name);
    // Day parts come ordered by their start segments, Monday first.
    for (int i = 1; i < g->dayParts.Count(); ++i) {
      const TLocalDayPart *a = g->dayParts.Items(i - 1);
      const TLocalDayPart *b = g->dayParts.Items(i);
      // Adding 100 makes every start band three digits: -1, a day with no times, becomes "99" and
      // bands 0 to 83 become "100" to "183", so string order follows numeric order; the name
      // breaks ties.
      const auto key = [](const TLocalDayPart *dp) {
        QString k;
        for (int day = 0; day < 7; ++day)
          k += QString::number(dp->StartBand(day) + 100) + QLatin1Char(',');
        return k + dp->name;
      };
      // Compared case-insensitively; the streamed keys show both sides on failure.
      EXPECT_LE(key(a).compare(key(b), Qt::CaseInsensitive), 0)
          << qPrintable(key(a)) << " / " << qPrintable(key(b));
    }
  }
  const TLocalTAVROQuestion *dayPartQuestion = cube->questions.LastWithID(DimDayParts);
  ASSERT_NE(dayPartQuestion, nullptr);
  EXPECT_EQ(answerTexts(dayPartQuestion), groupAnswers);
}

TEST_F(CubeServiceTest, TheAdministratorSeesEveryStationButCodeZero) {
  auto demo = loggedIn("demo");
  auto admin = loggedIn("admin");
  // A session like everyone's; the service leaves out the stations of code
  // "0" the analyser once left out for the GUID "1".
  EXPECT_NE(admin->userGUID, QStringLiteral("1"));
  // Any station demo sees, admin sees too, at least by count.
  EXPECT_GE(admin->stations.Count(), demo->stations.Count());
  for (const TLocalStation *s : admin->stations)
    EXPECT_NE(s->industryCode, QStringLiteral("0"));
}

TEST_F(CubeServiceTest, AudienceRoundTrip) {
  auto cube = loggedIn();
  ASSERT_GT(cube->audiences.Count(), 0);
  const QString selection = cube->audiences.Items(0)->selectionString;
  const QString name = QStringLiteral("Cube test audience");
  // The name must be absent first so the scan below can only find the audience this test adds.
  ASSERT_FALSE(cube->AudienceNameExists(name));

  cube->AddAudience(selection, name, false, false);
  // Checked in upper case, so the name lookup must ignore case.
  ASSERT_TRUE(cube->AudienceNameExists(name.toUpper()));
  TLocalDemographic *added = nullptr;
  // The scan keeps the last audience with that name.
  for (TLocalDemographic *a : cube->audiences)
    if (a->name == name)
      added = a;
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->selectionString, selection);
  EXPECT_EQ(added->creator, cube->userGUID);
  // Adding an audience also adds its "ID=name" answer to the audience question without a reload.
  EXPECT_TRUE(answerTexts(cube->questions.LastWithID(DimAudiences))
                  .contains(QStringLiteral("%1=%2").arg(added->ID).arg(name)));
  const QString guid = added->GUID;

  cube->UpdateAudience(guid, selection, QStringLiteral("Cube test renamed"));
  // The rename shows in the list only after ReloadAudiences.
  cube->ReloadAudiences();
  const TLocalDemographic *renamed = cube->audiences.FindByGUID(guid);
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(renamed->name, QStringLiteral("Cube test renamed"));

  // Delete takes the audience out of the cube at once, with no reload.
  cube->DeleteAudience(guid);
  EXPECT_EQ(cube->audiences.FindByGUID(guid), nullptr);
  EXPECT_FALSE(cube->AudienceNameExists(QStringLiteral("Cube test renamed")));
}

TEST_F(CubeServiceTest, CombinationStationRoundTrip) {
  auto cube = loggedIn();
  ASSERT_GE(cube->stations.Count(), 3);
  TLocalStation *a = cube->stations.Items(0);
  TLocalStation *b = cube->stations.Items(1);
  TLocalStation *c = cube->stations.Items(2);
  const int before = cube->stations.Count();

  TCombiStation combi;
  combi.name = QStringLiteral("Cube test combination");
  combi.AddIncludedStation(a);
  combi.AddIncludedStation(b);
  cube->AddCombiStation(combi, false, false, 4);
  // The new station is appended, so Last() is the one just added.
  ASSERT_EQ(cube->stations.Count(), before + 1);
  TLocalStation *added = cube->stations.Last();
  // The service marks the name with the reporting period, "(Y)" here.
  EXPECT_TRUE(added->name.startsWith(combi.name)) << qPrintable(added->name);
  // Each included ID is followed by a comma, e.g. stations 5 and 9 give "5,9,".
  EXPECT_EQ(added->makeUpString, QStringLiteral("%1,%2,").arg(a->ID).arg(b->ID));
  EXPECT_EQ(added->periodicity, 4);
  EXPECT_EQ(cube->stations.StationByID(added->ID), added);
  const QString guid = added->GUID;
  const int id = added->ID;

  // An update is not mirrored by a reload (loads only append); a new
  // cube sees it.
  TCombiStation edit;
  edit.GUID = guid;
  edit.stationID = id;
  edit.name = QStringLiteral("Cube test combination 2");
  edit.AddIncludedStation(a);
  edit.AddExcludedStation(c);
  cube->UpdateCombiStation(edit, false, 2);
  {
    // The fresh cube sits in its own scope so it is gone before the delete below.
    auto fresh = loggedIn();
    const TLocalStation *updated = fresh->stations.StationByID(id);
    ASSERT_NE(updated, nullptr);
    EXPECT_TRUE(updated->name.startsWith(edit.name)) << qPrintable(updated->name);
    // Included 5 and excluded 12 would read "5,-12": the excluded ID carries a minus sign and
    // there is no trailing comma.
    EXPECT_EQ(updated->makeUpString, QStringLiteral("%1,-%2").arg(a->ID).arg(c->ID));
    EXPECT_EQ(updated->periodicity, 2);
  }

  // A deleted station stays in this cube; a new cube no longer has it.
  cube->DeleteStation(guid);
  // The same object is still returned from this cube after the service deleted the station.
  EXPECT_EQ(cube->stations.StationByID(id), added);
  auto fresh = loggedIn();
  EXPECT_EQ(fresh->stations.StationByID(id), nullptr);
}

TEST_F(CubeServiceTest, DayPartGroupRoundTrip) {
  auto cube = loggedIn();
  const TLocalDayPartGroup *source = nullptr;
  // Takes the last group with at least two day parts.
  for (const TLocalDayPartGroup *g : cube->dayPartGroups)
    if (g->dayParts.Count() >= 2)
      source = g;
  ASSERT_NE(source, nullptr);
  const int groupsBefore = cube->dayPartGroups.Count();
  QStringList sourceParts;
  for (const TLocalDayPart *dp : source->dayParts)
    sourceParts << dp->name + QLatin1Char('@') + dp->Key();

  // Copying returns the new GUID, but the cube's list changes only after LoadDayPartGroups.
  const QString newGUID = cube->CopyDayPartGroup(*source, QStringLiteral("Cube copy"));
  EXPECT_EQ(cube->dayPartGroups.Count(), groupsBefore); // no reload
  cube->LoadDayPartGroups();
  TLocalDayPartGroup *copy = cube->dayPartGroups.FindByGUID(newGUID);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name, QStringLiteral("Cube copy"));
  QStringList copiedParts;
  for (const TLocalDayPart *dp : copy->dayParts)
    copiedParts << dp->name + QLatin1Char('@') + dp->Key();
  EXPECT_EQ(copiedParts, sourceParts);
  EXPECT_TRUE(answerTexts(cube->questions.LastWithID(DimDayParts))
                  .contains(QStringLiteral("%1=Cube copy").arg(copy->ID)));

  // Unlike the copy, the rename is visible at once without a reload.
  cube->UpdateDayPartGroup(newGUID, QStringLiteral("Cube copy renamed"));
  copy = cube->dayPartGroups.FindByGUID(newGUID);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name, QStringLiteral("Cube copy renamed"));

  // Change one day part: Monday only, segments 8 to 19.
  TLocalDayPart *part = copy->dayParts.Items(0);
  const int partID = part->ID;
  TDayPartSegments segments;
  // Only Monday is set; the test expects Tuesday to read -1, a day with no times.
  segments.start[0] = 8;
  segments.end[0] = 19;
  cube->UpdateDayPart(copy->ID, partID, QStringLiteral("Monday morning"), segments);
  cube->LoadDayPartGroups();
  copy = cube->dayPartGroups.FindByGUID(newGUID);
  ASSERT_NE(copy, nullptr);
  const TLocalDayPart *changed = nullptr;
  for (const TLocalDayPart *dp : copy->dayParts)
    if (dp->ID == partID)
      changed = dp;
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->name, QStringLiteral("Monday morning"));
  EXPECT_EQ(changed->StartBand(0), 8);
  EXPECT_EQ(changed->EndBand(0), 19);
  EXPECT_EQ(changed->StartBand(1), -1);

  // Deleting a day part takes it out of the cube at once.
  const int partsBefore = copy->dayParts.Count();
  // The group object found before the delete stays usable and loses the part at once; the reload
  // confirms the service agrees.
  cube->DeleteDayPart(partID);
  EXPECT_EQ(copy->dayParts.Count(), partsBefore - 1);
  cube->LoadDayPartGroups();
  copy = cube->dayPartGroups.FindByGUID(newGUID);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->dayParts.Count(), partsBefore - 1);

  cube->DeleteDayPartGroup(newGUID);
  EXPECT_EQ(cube->dayPartGroups.FindByGUID(newGUID), nullptr);
  cube->LoadDayPartGroups();
  EXPECT_EQ(cube->dayPartGroups.FindByGUID(newGUID), nullptr);
  // After the delete and reload the count is back to what it was before the copy.
  EXPECT_EQ(cube->dayPartGroups.Count(), groupsBefore);
}

TEST_F(CubeServiceTest, CompetitorsAndQueries) {
  auto cube = loggedIn();
  TLocalStation *national = nullptr;
  TLocalStation *local = nullptr;
  for (TLocalStation *s : cube->stations) {
    // The first national station, and the first non-national one with an empty make-up string,
    // i.e. not a combination.
    if (s->national && !national)
      national = s;
    if (!s->national && s->makeUpString.isEmpty() && !local)
      local = s;
  }
  // A national station's competitors are every station in the cube and leave its competitors text
  // empty; the check runs only if there is one.
  if (national) {
    const auto all = cube->Competitors(*national);
    EXPECT_EQ(int(all.size()), cube->stations.Count());
    EXPECT_TRUE(national->competitorsText.isEmpty());
  }
  ASSERT_NE(local, nullptr);
  const auto competitors = cube->Competitors(*local);
  EXPECT_FALSE(local->competitorsText.isEmpty());
  for (const TLocalStation *s : competitors)
    EXPECT_EQ(cube->stations.StationByID(s->ID), s);
  // A second call must give the same list, so repeated calls are stable.
  EXPECT_EQ(cube->Competitors(*local), competitors);

  // The station's post codes, and the stations of the first one's area.
  const QString postCodes = cube->StationPostCodes(local->industryCode);
  // The list ends with a comma; section 0 takes the first code, e.g. "AB1,AB2," gives "AB1".
  ASSERT_TRUE(postCodes.endsWith(QLatin1Char(','))) << qPrintable(postCodes);
  const QString firstCode = postCodes.section(QLatin1Char(','), 0, 0);
  EXPECT_TRUE(cube->MajorPostCodeStations(firstCode)
                  .split(QLatin1Char(','))
                  .contains(QString::number(local->ID)));
  // Only checks that the call does not throw.
  EXPECT_NO_THROW(cube->PostCodeStations(1));

  const QString note = QStringLiteral("Cube test note");
  EXPECT_TRUE(cube->SetStationNotes(local->ID, 0, note));
  EXPECT_TRUE(cube->GetStationNotes(local->ID).contains(note));
}

TEST_F(CubeServiceTest, DataPumpRequestAndSwitchingReport) {
  auto cube = loggedIn();
  TLocalStation *local = nullptr;
  for (TLocalStation *s : cube->stations)
    if (!s->national && s->makeUpString.isEmpty() && !local)
      local = s;
  ASSERT_NE(local, nullptr);
  ASSERT_GT(cube->surveys.Count(), 0);
  ASSERT_GT(cube->audiences.Count(), 0);
  const TLocalSurvey *survey = cube->surveys.Items(0);

  // Records each call of the busy callback, so the order of show and hide can be checked.
  std::vector<bool> busy;
  TGetDataV1Params params;
  params.bGetReach = true;
  params.bGetHours = true;
  params.searchString = QStringLiteral("-6,%1,0,0,0,~").arg(survey->ID);
  params.breakString = QStringLiteral("-99");
  params.numSurveys = 4;
  // -1: no station for the TSA, "listeners to" and index roles.
  params.fTSAStation = -1;
  params.fSelectListenToStation = -1;
  params.indexStation = -1;
  params.indexAudience = -1;
  const QString answer = cube->DataPumpRequest(params, {QString::number(local->ID)}, {},
                                               [&busy](bool shown) { busy.push_back(shown); });
  // The busy indicator is shown once and hidden once, in that order.
  EXPECT_EQ(busy, std::vector<bool>({true, false}));
  EXPECT_FALSE(answer.isEmpty());

  const QString switching = cube->SwitchingReport(
      survey->ID, local->ID, cube->audiences.Items(0)->ID, 1, QString::number(local->ID) + ",");
  EXPECT_FALSE(switching.isEmpty());
}

} // namespace
} // namespace tavro
