// getData_V5 through the running service and the analyser's own proxy:
// each wire flag reaches its measure, the answer equals the engine's own,
// and bad requests come back as faults while the service keeps serving.

#include "server/engine/analyses.h"
#include "server/engine/report.h"
#include "server/engine/store_read.h"
#include "server/engine/survey_model.h"
#include "service/soap/service_error.h"
#include "tests/engine/fixture_survey.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <unistd.h>

using namespace tavro;
using namespace tavro::engine;
using namespace tavro::test;

namespace {

// Each test writes a fresh fixture survey into a directory named after this process. TearDown
// deletes the directory, so no test sees the previous test's file.
class ServiceReportTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = (std::filesystem::temp_directory_path() /
             ("tavro-engine-svc-" + std::to_string(::getpid())))
                .string();
    std::filesystem::create_directories(m_dir);
    m_path = m_dir + "/survey.db";
    TFixtureOptions o;
    o.respondentsPerSurvey = 120;
    o.markAsDemo = true;
    WriteFixtureSurvey(m_path, o);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // This is the baseline request with no measure flag set. Each test sets the flags it needs.
  static TGetDataV5Params params() {
    TGetDataV5Params p;
    p.searchString = "-6,44,0,0,0,~";
    p.breakString = "-99";
    p.numSurveys = 1;
    p.headerDelimiter = " - ";
    p.extendedReachWeeks = 4;
    return p;
  }

  // The fixture survey has no user who can log in: one is added.
  static std::unique_ptr<IQELTavroWS> analyst(const ServiceProcess &service) {
    // The command must exit with 0 before a session under that user name is opened.
    EXPECT_EQ(service.Command({"adduser", "analyst"}, "analyst\n"), 0);
    return service.Session("analyst");
  }

  std::string m_dir, m_path;
};

// Each measure flag is set alone. The wire answer's heading must name that measure after "Monday -
// ", and the whole text must equal what GetDataV5 returns when called in-process on the same
// database.
TEST_F(ServiceReportTest, FlagsReachTheirMeasuresAndFiguresMatchTheEngine) {
  ServiceProcess service(ServiceProcess::Options::OnDatabase(QString::fromStdString(m_path)));
  auto ws = analyst(service);
  // One flag at a time: the heading names exactly that measure.
  struct TFlag {
    // A pointer to a bool member lets one loop set each flag through p.*f.flag.
    bool TGetDataV5Params::*flag;
    TMeasure measure;
  };
  const TFlag flags[] = {
      {&TGetDataV5Params::bGetReach, mReach},
      {&TGetDataV5Params::bGetHours, mHours},
      {&TGetDataV5Params::bGetTSAReach, mTSAReach},
      {&TGetDataV5Params::bGetTSAHours, mTSAHours},
      {&TGetDataV5Params::bGetImpacts, mImpacts},
      {&TGetDataV5Params::bGetTSAPopulation, mPopulation},
      {&TGetDataV5Params::bGetAverageHours, mAverageHours},
      {&TGetDataV5Params::bGetSampleSize, mSampleSize},
      {&TGetDataV5Params::bGetTSAAverageHours, mTSAAverageHours},
      {&TGetDataV5Params::bGetReachPct, mReachPct},
      {&TGetDataV5Params::bGetMarketShare, mMarketShare},
      {&TGetDataV5Params::bGetCommercialShare, mCommercialShare},
      {&TGetDataV5Params::bGetCommercialHours, mCommercialHours},
      {&TGetDataV5Params::bGetUniqueReach, mUniqueReach},
      {&TGetDataV5Params::bGetUniqueReachPct, mUniqueReachPct},
      {&TGetDataV5Params::bGetAverageAge, mAverageAge},
      {&TGetDataV5Params::bGetAverageAgeHours, mAverageAgeHours},
      {&TGetDataV5Params::bGetAQHAudience, mAqhAudience},
      {&TGetDataV5Params::bGetAQHRating, mAqhRating},
      {&TGetDataV5Params::bGetHoursPerHead, mHoursPerHead},
  };
  // The expected text comes from a model loaded from the same file and read as TViewer::Bureau().
  TReadDb db(m_path);
  auto model = TSurveyModel::Load(db.Handle());
  for (const TFlag &f : flags) {
    SCOPED_TRACE(kMeasureTitles[f.measure]);
    // A fresh copy each time keeps flags from earlier iterations from carrying over.
    TGetDataV5Params p = params();
    p.*f.flag = true;
    p.sSelectStation = "<STATION GUID=\"{S-2}\" NAME=\"Radio 2\"/>";
    p.breakString = "8,-7";
    std::string got = ws->getData_V5(p).toStdString();
    EXPECT_NE(got.find(std::string("Monday - ") + kMeasureTitles[f.measure] + "~"),
              std::string::npos)
        << got.substr(0, 200);
    // Only the search, break and station strings and the one measure are copied. Equality
    // therefore relies on TDataRequest's defaults matching the other fields params() sets.
    TDataRequest rq;
    rq.searchString = p.searchString.toStdString();
    rq.breakString = p.breakString.toStdString();
    rq.sSelectStation = p.sSelectStation.toStdString();
    rq.measures[f.measure] = true;
    EXPECT_EQ(got, GetDataV5(*model, db.Handle(), TViewer::Bureau(), rq));
  }
}

// Each case spoils one field of a valid reach request. The call must throw a Fault whose message
// contains the given text, and a valid request sent right after must still return the "zz(1)Total"
// row.
TEST_F(ServiceReportTest, BadRequestsAreFaultsAndServingGoesOn) {
  ServiceProcess service(ServiceProcess::Options::OnDatabase(QString::fromStdString(m_path)));
  auto ws = analyst(service);
  struct TCase {
    const char *name;
    // The lambdas capture nothing, so they convert to this plain function pointer.
    void (*change)(TGetDataV5Params &);
    const char *mentions;
  };
  const TCase cases[] = {
      {"unknown TSA station",
       [](TGetDataV5Params &p) { p.fTSAStation = "<STATION GUID=\"{gone}\" NAME=\"Gone FM\"/>"; },
       "Gone FM"},
      {"malformed audience",
       [](TGetDataV5Params &p) {
         p.sSelectDemographic = "<DEMOGRAPHIC GUID=\"x\" NAME=\"a\" SELSTRING=\"7,1,1\"/>";
       },
       "7,1,1"},
      {"broken XML", [](TGetDataV5Params &p) { p.sStations = "<STATIONLIST><STATION GUID="; },
       "station list"},
      {"breakdown both ways", [](TGetDataV5Params &p) { p.breakString = "8,8"; }, "both"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    TGetDataV5Params p = params();
    p.bGetReach = true;
    c.change(p);
    try {
      ws->getData_V5(p);
      // ADD_FAILURE records the failure without returning, so the follow-up request still runs.
      // Exceptions other than EServiceError escape and end the test.
      ADD_FAILURE() << "accepted";
    } catch (const EServiceError &e) {
      EXPECT_EQ(e.ErrorKind(), EServiceError::Kind::Fault);
      EXPECT_TRUE(e.Message().contains(c.mentions)) << e.what();
    }
    TGetDataV5Params ok = params();
    ok.bGetReach = true;
    EXPECT_TRUE(ws->getData_V5(ok).contains("zz(1)Total"));
  }
}

TEST_F(ServiceReportTest, AnalysesAnswerAsTheEngineDoes) {
  ServiceProcess service(ServiceProcess::Options::OnDatabase(QString::fromStdString(m_path)));
  auto ws = analyst(service);
  TReadDb db(m_path);
  auto model = TSurveyModel::Load(db.Handle());

  // Every analysis sent through the service must give the same text as the engine function called
  // with the same arguments.
  EXPECT_EQ(ws->preferenceReport1(5, 44, 2, 2, 1, -1, 1).toStdString(),
            PreferenceReport(*model, db.Handle(), TViewer::Bureau(), 5, 44, 2, 2, 1, -1, 1));
  EXPECT_EQ(ws->switchingReport1(44, 2, 3, 6, "1,5,").toStdString(),
            SwitchingReport(*model, db.Handle(), TViewer::Bureau(), 44, 2, 3, 6, "1,5,"));

  const std::string women =
      "<DEMOGRAPHIC GUID=\"{A-2}\" NAME=\"Women\" SELSTRING=\"7,2,2,2,0,~\"/>";
  // The aggregate's fields follow getDiaries' arguments, so both calls see the same request.
  TDiaryRequest d{43, "<STATION GUID=\"{S-2}\" NAME=\"Radio 2\"/>", women, "", 2, 1, 0, -1, 4, 60};
  EXPECT_EQ(ws->getDiaries(43, QString::fromStdString(d.sSelectStation),
                           QString::fromStdString(women), "", 2, 1, 0, -1, 4, 60)
                .toStdString(),
            Diaries(*model, db.Handle(), TViewer::Bureau(), d));

  // The data pump's form, flags in its own wire order.
  TGetDataV1Params p;
  p.searchString = "-6,0,0,0,7,44,43,~";
  p.breakString = "-9,-6";
  p.sSelectStation = "3";
  p.sSelectNotStation = "-1";
  p.fTSAStation = -1;
  p.bGetReach = p.bGetTSAPopulation = p.bGetPopulationProfile = true;
  p.sDemographics = "1,2,3";
  p.selectedDayPartGroup = -1;
  p.numSurveys = -1;
  p.fSelectListenToStation = -1;
  p.indexAudience = 1;
  TDataRequestV1 v1;
  v1.searchString = "-6,0,0,0,7,44,43,~";
  v1.breakString = "-9,-6";
  v1.sSelectStation = "3";
  v1.sSelectNotStation = "-1";
  v1.sDemographics = "1,2,3";
  v1.indexAudience = 1;
  v1.measures[mReach] = v1.measures[mPopulation] = v1.measures[mTSAProfile] = true;
  std::string got = ws->getData_V1(p).toStdString();
  EXPECT_EQ(got, GetDataV5(*model, db.Handle(), TViewer::Bureau(),
                           FromV1(*model, db.Handle(), TViewer::Bureau(), v1)));
  // The three measure titles must appear in this order under the "Survey 4" heading.
  EXPECT_NE(got.find("Survey 4 - Reach~Survey 4 - TSA Population~Survey 4 - TSA Profile"),
            std::string::npos)
      << got.substr(0, 200);

  // Refusals are faults with the reason; the service keeps serving.
  for (const auto &call : std::vector<std::function<void()>>{
           [&] { ws->preferenceReport1(5, 99, 2, 2, -1, -1, 0); },
           [&] { ws->switchingReport1(44, 2, 3, 9, ""); },
           [&] { ws->getDiaries(44, "", "", "", 3, 0, 0, -2, 0, 83); },
           [&] {
             TGetDataV1Params q = p;
             q.sDemographics = "1,x";
             ws->getData_V1(q);
           }}) {
    try {
      call();
      ADD_FAILURE() << "accepted";
    } catch (const EServiceError &e) {
      EXPECT_EQ(e.ErrorKind(), EServiceError::Kind::Fault) << e.what();
    }
  }
  // The service must still answer after all four refusals.
  EXPECT_FALSE(ws->preferenceReport1(1, 44, 1, 1, -1, -1, 0).isEmpty());
}

TEST_F(ServiceReportTest, ConcurrentReportsGetTheirOwnAnswers) {
  // Several clients at once, each with its own request, several times over:
  // every answer equals the one the engine gives alone.
  ServiceProcess service(ServiceProcess::Options::OnDatabase(QString::fromStdString(m_path)));
  // This call only creates the user. Its session is dropped, and each thread opens its own.
  analyst(service);
  TReadDb db(m_path);
  auto model = TSurveyModel::Load(db.Handle());
  // Client c sends breaks[c], and its answer is compared with expected[c], which is computed once
  // beforehand on this thread.
  const char *breaks[] = {"-99", "8,-7", "-8", "7,-5"};
  std::vector<std::string> expected;
  for (const char *b : breaks) {
    TDataRequest rq;
    rq.searchString = "-6,0,0,0,7,43,44,~";
    rq.breakString = b;
    rq.numSurveys = 2;
    rq.measures[mReach] = rq.measures[mHours] = rq.measures[mUniqueReach] = true;
    expected.push_back(GetDataV5(*model, db.Handle(), TViewer::Bureau(), rq));
  }
  // All four threads update these counters, and they are read only after every thread has been
  // joined.
  std::atomic<int> mismatches{0}, faults{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c)
    clients.emplace_back([&, c] {
      auto ws = service.Session("analyst");
      for (int round = 0; round < 5; ++round) {
        TGetDataV5Params p = params();
        p.searchString = "-6,0,0,0,7,43,44,~";
        p.breakString = breaks[c];
        p.numSurveys = 2;
        p.bGetReach = p.bGetHours = p.bGetUniqueReach = true;
        try {
          if (ws->getData_V5(p).toStdString() != expected[static_cast<std::size_t>(c)])
            ++mismatches;
        } catch (const std::exception &) {
          // Any std::exception counts as a fault, so one failed round does not stop the thread's
          // other rounds.
          ++faults;
        }
      }
    });
  for (auto &t : clients)
    t.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(ServiceDemoReports, EveryBreakdownAndStandardAudienceOfTheDemoAnswers) {
  // The real demo survey: every question as a Down breakdown and every
  // standard audience as the report's audience gives a table, never a fault.
  ServiceProcess service;
  // A default ServiceProcess serves the demo survey, and its DatabasePath lets the test read the
  // same store.
  auto ws = service.Session("demo");
  TReadDb db(service.DatabasePath().toStdString());
  std::vector<std::pair<int, std::string>> questions;
  {
    TQuery q(db.Handle(), "SELECT id, name FROM questions ORDER BY position");
    while (q.Step())
      questions.emplace_back(static_cast<int>(q.Integer(0)), q.Text(1));
  }
  std::vector<std::string> audiences;
  {
    // Audiences with no owner are the standard ones. Each is wrapped as a DEMOGRAPHIC element
    // straight from its stored guid, name and selstring.
    TQuery q(db.Handle(), "SELECT guid, name, selstring FROM audiences WHERE owner_id IS NULL");
    while (q.Step())
      audiences.push_back("<DEMOGRAPHIC GUID=\"" + q.Text(0) + "\" NAME=\"" + q.Text(1) +
                          "\" SELSTRING=\"" + q.Text(2) + "\"/>");
  }
  std::string group = "<DAYPARTGROUP>";
  {
    TQuery q(db.Handle(), "SELECT d.id, d.name, d.segments, d.guid FROM dayparts d JOIN "
                          "daypart_groups g ON g.id = d.group_id WHERE g.name = 'Std dayparts'");
    const char *names[14] = {"MONDAYSTART",    "MONDAYEND",    "TUESDAYSTART",  "TUESDAYEND",
                             "WEDNESDAYSTART", "WEDNESDAYEND", "THURSDAYSTART", "THURSDAYEND",
                             "FRIDAYSTART",    "FRIDAYEND",    "SATURDAYSTART", "SATURDAYEND",
                             "SUNDAYSTART",    "SUNDAYEND"};
    // The comma-separated segments fill the fourteen day attributes in order. Once the values run
    // out, segs becomes "" and the remaining attributes are empty: "1,2" gives MONDAYSTART="1",
    // MONDAYEND="2", and TUESDAYSTART onward "".
    while (q.Step()) {
      group += "<DAYPART ID=\"" + q.Text(0) + "\" NAME=\"" + q.Text(1) + "\"";
      std::string segs = q.Text(2);
      for (int k = 0; k < 14; ++k) {
        std::size_t comma = segs.find(',');
        group += std::string(" ") + names[k] + "=\"" + segs.substr(0, comma) + "\"";
        segs = comma == std::string::npos ? "" : segs.substr(comma + 1);
      }
      group += " GUID=\"" + q.Text(3) + "\"/>";
    }
    group += "</DAYPARTGROUP>";
  }
  ASSERT_FALSE(questions.empty());
  ASSERT_FALSE(audiences.empty());
  // Rows are separated by the two characters backslash and n, not by a newline. The answer must
  // start with the title followed by ~ and contain a zz( row. A fault is recorded and the loop
  // goes on to the next case.
  auto check = [&](TGetDataV5Params p, const std::string &what, const std::string &title) {
    SCOPED_TRACE(what);
    p.bGetReach = p.bGetHours = p.bGetMarketShare = true;
    try {
      std::string got = ws->getData_V5(p).toStdString();
      EXPECT_EQ(got.rfind(title + "~", 0), 0u) << got.substr(0, 120);
      EXPECT_NE(got.find("\\nzz("), std::string::npos);
    } catch (const EServiceError &e) {
      ADD_FAILURE() << e.what();
    }
  };
  // With a question as the break, the answer's title must be that question's name. The first and
  // last audiences form the audience list.
  for (const auto &[id, name] : questions) {
    TGetDataV5Params p;
    p.searchString = "-6,0,0,0,7,~";
    p.breakString = QString::number(id);
    p.numSurveys = 1;
    p.headerDelimiter = " - ";
    p.extendedReachWeeks = 4;
    p.selectedDayPartGroup = QString::fromStdString(group);
    p.sDemographics = QString::fromStdString("<DEMOGRAPHICLIST>" + audiences[0] + audiences.back() +
                                             "</DEMOGRAPHICLIST>");
    check(p, "breakdown " + name, name);
  }
  // With break -99 and four surveys, every standard audience must give a table titled "Station".
  for (const std::string &a : audiences) {
    TGetDataV5Params p;
    p.breakString = "-99";
    p.numSurveys = 4;
    p.headerDelimiter = " - ";
    p.extendedReachWeeks = 4;
    p.sSelectDemographic = QString::fromStdString(a);
    check(p, a, "Station");
  }
}

} // namespace

TEST(ServiceDemoReports, AudiencesAreTakenBackAsTheServiceListsThem) {
  // Get_DemographicList2 writes CREATOR after SELSTRING. An element sent
  // back as listed, as the report's audience, in an audience breakdown, as
  // the index audience and to getDiaries, gives the plain form's figures.
  ServiceProcess service;
  auto ws = service.Session("demo");
  TReadDb db(service.DatabasePath().toStdString());
  std::map<std::string, std::string> plain; // by GUID
  {
    TQuery q(db.Handle(), "SELECT guid, name, selstring FROM audiences WHERE owner_id IS NULL");
    while (q.Step())
      plain[q.Text(0)] = "<DEMOGRAPHIC GUID=\"" + q.Text(0) + "\" NAME=\"" + q.Text(1) +
                         "\" SELSTRING=\"" + q.Text(2) + "\"/>";
  }
  int survey = 0;
  {
    TQuery q(db.Handle(), "SELECT max(id) FROM surveys");
    ASSERT_TRUE(q.Step());
    survey = static_cast<int>(q.Integer(0));
  }
  // Standard audiences are picked out of the service's own list by GUID, at most four. Each is
  // paired with the plain form built from the store.
  const std::string list = ws->Get_DemographicList2(ws->SessionToken()).toStdString();
  std::vector<std::pair<std::string, std::string>> listed; // as listed, plain
  for (std::size_t at = list.find("<DEMOGRAPHIC "); at != std::string::npos;
       at = list.find("<DEMOGRAPHIC ", at + 1)) {
    const std::string element = list.substr(at, list.find("/>", at) + 2 - at);
    // Six is the length of GUID=" so the index lands on the value's first character.
    const std::size_t guid = element.find("GUID=\"") + 6;
    const auto it = plain.find(element.substr(guid, element.find('"', guid) - guid));
    if (it != plain.end() && listed.size() < 4)
      listed.emplace_back(element, it->second);
  }
  ASSERT_EQ(listed.size(), 4u);
  // These checks confirm the list really uses the form with CREATOR after SELSTRING. Without that,
  // the comparisons below would prove nothing.
  ASSERT_NE(listed[0].first.find("\" CREATOR=\""), std::string::npos) << listed[0].first;
  ASSERT_GT(listed[0].first.find("CREATOR"), listed[0].first.find("SELSTRING")) << "as listed";

  TGetDataV5Params base;
  base.searchString = "-6,0,0,0,7,~";
  base.breakString = "-99";
  base.numSurveys = 1;
  base.headerDelimiter = " - ";
  base.extendedReachWeeks = 4;
  base.bGetReach = base.bGetHours = base.bGetTSAPopulation = base.bGetPopulationProfile = true;
  // The callback fills one copy of base with the listed form (true) and another with the plain
  // form (false), and both answers are returned for comparison.
  auto both = [&](const std::function<void(TGetDataV5Params &, bool)> &use) {
    TGetDataV5Params asListed = base, asPlain = base;
    use(asListed, true);
    use(asPlain, false);
    return std::make_pair(ws->getData_V5(asListed), ws->getData_V5(asPlain));
  };
  for (const auto &forms : listed) {
    SCOPED_TRACE(forms.first);
    const auto pick = [&](bool l) {
      return QString::fromStdString(l ? forms.first : forms.second);
    };
    auto [a, b] = both([&](TGetDataV5Params &p, bool l) { p.sSelectDemographic = pick(l); });
    EXPECT_EQ(a, b) << "the report's audience";
    std::tie(a, b) = both([&](TGetDataV5Params &p, bool l) { p.indexAudience = pick(l); });
    EXPECT_EQ(a, b) << "the index audience";
    EXPECT_EQ(ws->getDiaries(survey, "", pick(true), "", 1, 0, 0, -1, 0, 0),
              ws->getDiaries(survey, "", pick(false), "", 1, 0, 0, -1, 0, 0))
        << "getDiaries";
  }
  // All four audiences are sent as one list with an audience break. Both forms must give the same
  // text, with exactly six backslash-n separators.
  auto [a, b] = both([&](TGetDataV5Params &p, bool l) {
    std::string text = "<DEMOGRAPHICLIST>";
    for (const auto &[element, plainForm] : listed)
      text += l ? element : plainForm;
    p.sDemographics = QString::fromStdString(text + "</DEMOGRAPHICLIST>");
    p.breakString = "-9";
  });
  EXPECT_EQ(a, b) << "an audience breakdown";
  EXPECT_EQ(a.count(QStringLiteral("\\n")), 6) << a.left(300).toStdString();
}

TEST(ServiceDemoReports, TheSameRequestGetsTheSameAnswerTextEveryTime) {
  // The demo's weights have long binary fractions. Several kinds of request
  // asked again and again, in one order and the other, from one session and
  // from several at once, of a service that counts each report on one
  // thread and of one that splits it over threads: every answer text is
  // the first one's, byte for byte.
  ServiceProcess one;
  // The second service splits each report into batches of 50 respondents per thread. It must have
  // started before any comparison means anything.
  ServiceProcess split(ServiceProcess::Options::WithArguments(
      {QStringLiteral("--respondents-per-thread"), QStringLiteral("50")}));
  ASSERT_TRUE(split.Started()) << split.StartError().toStdString();
  using TAsk = std::function<QString(IQELTavroWS &)>;
  using TRequests = std::vector<std::pair<std::string, TAsk>>;
  // The same requests for either service: each has its own store, where
  // the combination station is made first.
  auto requestsOf = [](ServiceProcess &service, IQELTavroWS &ws) {
    TReadDb db(service.DatabasePath().toStdString());
    auto text = [&](const std::string &sql) {
      TQuery q(db.Handle(), sql);
      EXPECT_TRUE(q.Step()) << sql;
      return q.Text(0);
    };
    const std::string plain = " FROM stations WHERE makeup = '' AND owner_id IS NULL ORDER BY id";
    // These skip two and five rows among the plain stations ordered by id, so both services pick
    // the same pair.
    const std::string stationId = text("SELECT id" + plain + " LIMIT 1 OFFSET 2");
    const std::string otherId = text("SELECT id" + plain + " LIMIT 1 OFFSET 5");
    const std::string station =
        text("SELECT '<STATION GUID=\"' || guid || '\" NAME=\"' || name || '\"/>'" + plain +
             " LIMIT 1 OFFSET 2");
    // The makeup string lists the two station ids, each followed by a comma.
    ws.addStation2(ws.SessionToken(), QString::fromStdString(stationId + "," + otherId + ","),
                   QStringLiteral("Both of them"), false, true, 1);
    std::string combination;
    {
      TReadDb after(service.DatabasePath().toStdString()); // sees the new station
      TQuery q(after.Handle(), "SELECT '<STATION GUID=\"' || guid || '\" NAME=\"' || name || "
                               "'\"/>' FROM stations WHERE name LIKE 'Both of them%'");
      EXPECT_TRUE(q.Step());
      combination = q.Text(0);
    }
    const std::string question =
        text("SELECT id FROM questions WHERE id > 0 ORDER BY position LIMIT 1");
    std::string audiences = "<DEMOGRAPHICLIST>";
    {
      TQuery q(db.Handle(), "SELECT guid, name, selstring FROM audiences WHERE owner_id IS NULL "
                            "ORDER BY id LIMIT 3");
      while (q.Step())
        audiences += "<DEMOGRAPHIC GUID=\"" + q.Text(0) + "\" NAME=\"" + q.Text(1) +
                     "\" SELSTRING=\"" + q.Text(2) + "\"/>";
    }
    audiences += "</DEMOGRAPHICLIST>";

    // All 22 measure flags are set first, then the change is applied, so every request asks for
    // every measure.
    auto v5 = [](const std::function<void(TGetDataV5Params &)> &change) {
      TGetDataV5Params p;
      p.searchString = "-6,0,0,0,7,~";
      p.breakString = "-99";
      p.numSurveys = 1;
      p.headerDelimiter = " - ";
      p.extendedReachWeeks = 4;
      for (bool *flag : {&p.bGetReach,           &p.bGetReachPct,        &p.bGetHours,
                         &p.bGetMarketShare,     &p.bGetCommercialShare, &p.bGetCommercialHours,
                         &p.bGetTSAReach,        &p.bGetTSAHours,        &p.bGetImpacts,
                         &p.bGetTSAPopulation,   &p.bGetAverageHours,    &p.bGetTSAAverageHours,
                         &p.bGetUniqueReach,     &p.bGetUniqueReachPct,  &p.bGetPopulationProfile,
                         &p.bGetIndexReach,      &p.bGetExtendedReach,   &p.bGetAverageAge,
                         &p.bGetAverageAgeHours, &p.bGetAQHAudience,     &p.bGetAQHRating,
                         &p.bGetHoursPerHead})
        *flag = true;
      change(p);
      return p;
    };
    TRequests requests;
    auto addV5 = [&](const std::string &name, const TGetDataV5Params &p) {
      // p is captured by value, so the request can be replayed after v5's result is gone.
      requests.emplace_back(name, [p](IQELTavroWS &w) { return w.getData_V5(p); });
    };
    addV5("a question breakdown and a reporting station", v5([&](TGetDataV5Params &p) {
            p.breakString = QString::fromStdString(question);
            p.sSelectStation = QString::fromStdString(station);
          }));
    addV5("stations by a question, pooled waves", v5([&](TGetDataV5Params &p) {
            p.breakString = QStringLiteral("-1,") + QString::fromStdString(question);
            p.numSurveys = 4;
          }));
    addV5("the combination reporting, days", v5([&](TGetDataV5Params &p) {
            p.breakString = QStringLiteral("-7");
            p.sSelectStation = QString::fromStdString(combination);
          }));
    addV5("audiences by surveys, reporting station", v5([&](TGetDataV5Params &p) {
            p.breakString = QStringLiteral("-9,-6");
            p.sDemographics = QString::fromStdString(audiences);
            p.sSelectStation = QString::fromStdString(station);
            p.numSurveys = 2;
          }));
    // The data pump's form, as the figures were first seen to differ.
    TGetDataV1Params p;
    p.searchString = "-6,0,0,0,7,~";
    p.breakString = QString::fromStdString(question);
    p.sSelectStation = QString::fromStdString(stationId);
    p.sSelectNotStation = "-1";
    p.fTSAStation = -1;
    p.bGetReach = p.bGetHours = p.bGetTSAPopulation = p.bGetMarketShare = p.bGetReachPct =
        p.bGetAverageHours = p.bGetTSAHours = true;
    p.selectedDayPartGroup = -1;
    p.numSurveys = 1;
    p.fSelectListenToStation = -1;
    p.indexStation = -1;
    p.indexAudience = -1;
    p.extendedReachWeeks = 4;
    requests.emplace_back("getData_V1", [p](IQELTavroWS &w) { return w.getData_V1(p); });
    return requests;
  };

  auto ws = one.Session("demo");
  // The first answers from the one-thread service become the reference for every later comparison.
  const TRequests requests = requestsOf(one, *ws);
  std::vector<QString> first;
  for (const auto &[name, ask] : requests)
    first.push_back(ask(*ws));
  auto expectFirst = [&](std::size_t k, const QString &got, const std::string &how) {
    SCOPED_TRACE(requests[k].first + ", " + how);
    EXPECT_EQ(got.toStdString(), first[k].toStdString());
  };
  for (int round = 0; round < 2; ++round)
    for (std::size_t k = requests.size(); k-- > 0;)
      expectFirst(k, requests[k].second(*ws), "again, backwards");
  auto wsSplit = split.Session("demo");
  const TRequests splitRequests = requestsOf(split, *wsSplit);
  // The split service answers from its own store, so its answers must match the reference texts
  // exactly even though its combination station was added separately.
  for (std::size_t k = requests.size(); k-- > 0;)
    expectFirst(k, splitRequests[k].second(*wsSplit), "split over threads");
  for (std::size_t k = 0; k < requests.size(); ++k)
    expectFirst(k, splitRequests[k].second(*wsSplit), "split over threads, again");
  // Several sessions at once, each in its own order.
  std::vector<std::thread> clients;
  std::vector<std::vector<QString>> answers(4);
  // Odd-numbered clients use the split service. Client c starts at request c and wraps round, so
  // answers[c][i] belongs to request (i + c) mod size. Each thread writes only its own
  // preallocated vector.
  for (std::size_t c = 0; c < answers.size(); ++c)
    clients.emplace_back([&, c] {
      auto session = (c % 2 ? split : one).Session("demo");
      const TRequests &mine = c % 2 ? splitRequests : requests;
      for (std::size_t i = 0; i < mine.size(); ++i)
        answers[c].push_back(mine[(i + c) % mine.size()].second(*session));
    });
  for (auto &t : clients)
    t.join();
  for (std::size_t c = 0; c < answers.size(); ++c)
    for (std::size_t i = 0; i < requests.size(); ++i)
      expectFirst((i + c) % requests.size(), answers[c][i], "at once");
}

TEST(ServiceDemoReports, AnAnalyserThatSendsNoLaterMeasureFlagsIsAnsweredAsBefore) {
  // An analyser from before AQH Audience, AQH Rating % and Hours per Head
  // sends the 53 parameters without their flags: the service answers it,
  // asking for none of them; a request with them gets their columns.
  ServiceProcess service;
  const std::string token = service.Session("demo")->SessionToken().toStdString();
  // The body is built by hand in wire order, with empty strings for text fields and only bGetReach
  // true. Any later elements are appended after iWhere.
  auto post = [&](const std::string &later) {
    std::string body = "<ns:getData_V5>";
    auto add = [&](const std::string &name, const std::string &value) {
      body += "<" + name + ">" + value + "</" + name + ">";
    };
    add("searchString", "-6,0,0,0,7,~");
    add("breakString", "-99");
    for (const char *name : {"sSelectDay", "sSelectStation", "sSelectDemographic",
                             "sSelectTimeBand", "sSelectNotStation", "fTSAStation"})
      add(name, "");
    for (const char *name :
         {"bGetReach",           "bGetHours",         "bGetTSAReach",       "bGetTSAHours",
          "bGetImpacts",         "bGetTSAPopulation", "bGetAverageHours",   "bGetSampleSize",
          "bGetTSAAverageHours", "bGetReachPct",      "bGetMarketShare",    "bGetCommercialShare",
          "bGetCommercialHours", "bGetUniqueReach",   "bGetUniqueReachPct", "bGetPopulationProfile",
          "bGetIndexPopulation", "bGetReachProfile",  "bGetIndexReach",     "bGetIndexHours",
          "bGetIndexImpacts",    "bGetExtendedReach", "bGetAverageAge",     "bGetAverageAgeHours",
          "bGetCostEfficiency"})
      add(name, std::string(name) == "bGetReach" ? "true" : "false");
    for (const char *name :
         {"sStations", "sDemographics", "selectedDayPartGroup", "selectedDayParts"})
      add(name, "");
    add("numSurveys", "1");
    for (const char *name : {"acrossIndex", "downIndex", "fSelectListenToStation", "fCombiTSA",
                             "indexStation", "indexAudience"})
      add(name, "");
    add("extendedReachWeeks", "4");
    add("iSurveySortOrder", "0");
    add("headerDelimiter", " - ");
    for (const char *name :
         {"crossoverDP", "sAwareStation", "sFirstPrefStation", "sSecondPrefStation"})
      add(name, "");
    add("iPlatform", "0");
    add("iWhere", "0");
    body += later + "</ns:getData_V5>";
    // Posting raw SOAP with a session's bearer token means the body carries exactly the elements
    // listed above.
    return service
        .Http("POST", "/webservices/qeltavws.dll/soap/IQELTavroWS", SoapEnvelope(body),
              "Content-Type: text/xml; charset=utf-8\r\n"
              "SOAPAction: \"urn:qeltavrowsIntf-IQELTavroWS#getData_V5\"\r\n"
              "Authorization: Bearer " +
                  token + "\r\n")
        .body;
  };
  const std::string before = post("");
  EXPECT_EQ(before.find("Fault"), std::string::npos) << before;
  // Without the later flags there must be no Fault, and the title line must be just Station and
  // Reach.
  EXPECT_NE(before.find("Station~Reach\\n"), std::string::npos) << before.substr(0, 600);
  // AQH Rating is sent as false, so only AQH Audience and Hours per Head must join the titles.
  const std::string now = post("<bGetAQHAudience>true</bGetAQHAudience><bGetAQHRating>false"
                               "</bGetAQHRating><bGetHoursPerHead>true</bGetHoursPerHead>");
  EXPECT_NE(now.find("Station~Reach~AQH Audience~Hours per Head\\n"), std::string::npos)
      << now.substr(0, 600);
}

TEST(ServiceDemoReports, ExtendedReachStartsAtReachAndGrowsWithTheWeeksForEveryStation) {
  // Every station of the demo, one survey: the model's one-week figure is
  // the observed weekly reach, and each longer run of weeks reaches at
  // least as many people as a shorter one.
  ServiceProcess service;
  auto ws = service.Session("demo");
  TReadDb db(service.DatabasePath().toStdString());
  std::string list = "<STATIONLIST>";
  std::size_t count = 0;
  {
    // Only plain, unowned stations are listed, each with an empty makeup and PERIODICITY 1.
    TQuery q(db.Handle(), "SELECT guid, name, industry_code FROM stations "
                          "WHERE makeup = '' AND owner_id IS NULL ORDER BY id");
    while (q.Step()) {
      list += "<STATION INDUSTRYCODE=\"" + q.Text(2) + "\" GUID=\"" + q.Text(0) +
              "\" COMBIMAKEUPSTRING=\"\" NAME=\"" + q.Text(1) + "\" PERIODICITY=\"1\"/>";
      ++count;
    }
  }
  list += "</STATIONLIST>";
  int survey = 0;
  {
    TQuery q(db.Handle(), "SELECT max(id) FROM surveys");
    ASSERT_TRUE(q.Step());
    survey = static_cast<int>(q.Integer(0));
  }
  ASSERT_GT(count, 100u);
  // Rows of the answer by their label, the totals line left out.
  using TRows = std::map<std::string, std::vector<std::string>>;
  // Parsing starts after the first backslash-n, so the titles line is skipped. Each later line is
  // split on ~ and keyed by its first field, and empty and zz( lines are dropped. For example,
  // "T~A\nX~1~2\nzz(1)~3" gives X → ["1","2"].
  auto rowsOf = [](const std::string &text) {
    TRows rows;
    std::size_t at = text.find("\\n"); // the titles line
    while (at != std::string::npos) {
      std::size_t end = text.find("\\n", at + 2);
      std::string line = text.substr(at + 2, end == std::string::npos ? end : end - at - 2);
      std::vector<std::string> fields;
      for (std::size_t from = 0;;) {
        std::size_t tilde = line.find('~', from);
        fields.push_back(line.substr(from, tilde - from));
        if (tilde == std::string::npos)
          break;
        from = tilde + 1;
      }
      if (!line.empty() && line.rfind("zz(", 0) != 0)
        rows[fields[0]] = {fields.begin() + 1, fields.end()};
      at = end;
    }
    return rows;
  };
  std::map<int, TRows> byWeeks;
  // Each run asks for reach and extended reach, so column 0 is reach and column 1 is extended
  // reach.
  for (int weeks : {1, 2, 4, 13, 52}) {
    TGetDataV5Params p;
    p.searchString = QString("-6,%1,0,0,0,~").arg(survey);
    p.breakString = "-99";
    p.numSurveys = 1;
    p.headerDelimiter = " - ";
    p.extendedReachWeeks = weeks;
    p.sStations = QString::fromStdString(list);
    p.bGetReach = p.bGetExtendedReach = true;
    byWeeks.emplace(weeks, rowsOf(ws->getData_V5(p).toStdString()));
  }
  std::size_t rows = 0, heard = 0, grown = 0;
  for (const auto &[label, one] : byWeeks.at(1)) {
    SCOPED_TRACE(label);
    const double reach = std::stod(one[0]);
    // The tolerance is relative, at 1e-9 of reach, and becomes absolute 1e-9 when reach is below
    // 1.
    EXPECT_NEAR(std::stod(one[1]), reach, 1e-9 * std::max(1.0, reach));
    double previous = reach;
    for (int weeks : {2, 4, 13, 52}) {
      const double ext = std::stod(byWeeks.at(weeks).at(label)[1]);
      // The extended figure must not fall as the weeks grow, allowing 1e-9 for rounding.
      EXPECT_GE(ext + 1e-9, previous) << weeks << " weeks";
      // A station counts as grown when its 52-week figure exceeds its one-week reach by more than
      // 1%.
      if (weeks == 52 && ext > reach * 1.01)
        ++grown;
      previous = ext;
    }
    ++rows;
    heard += reach > 0 ? 1 : 0;
  }
  EXPECT_GE(rows, count) << "every station has its row";
  // More than half of the stations with any reach must have grown.
  EXPECT_GT(grown, heard / 2) << "most stations with listeners gain more over a year";
}
