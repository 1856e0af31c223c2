// Composition of the Standard Report request, the series of calls for a
// second Down breakdown, and the clipboard record.

#include "qt_gtest_printers.h"
#include "report/data_request.h"

#include <gtest/gtest.h>

using namespace tavro;

namespace {

// The base selection has one survey, periodicity value 4 and measures 0 and 2 set. The tests read
// 4 back as numSurveys and extendedReachWeeks.
TReportSelection reachAndHours(TLocalSurvey &survey) {
  TReportSelection s;
  s.survey = &survey;
  s.periodicityValue = 4;
  s.measures[0] = true; // Reach
  s.measures[2] = true; // Hours
  return s;
}

} // namespace

// With nothing else chosen, the search string holds only the survey's ID, 41, and the break string
// is "-99".
TEST(ComposeRequest, NothingChosenButReachAndHours) {
  TLocalSurvey survey;
  survey.ID = 41;
  const TGetDataV5Params p = ComposeRequest(reachAndHours(survey));
  EXPECT_EQ(p.searchString, QStringLiteral("-6,41,0,0,0,~"));
  EXPECT_EQ(p.breakString, QStringLiteral("-99"));
  EXPECT_EQ(p.numSurveys, 4);
  EXPECT_TRUE(p.bGetReach);
  EXPECT_TRUE(p.bGetHours);
  int ticked = 0;
  TGetDataV5Params copy = p;
  // Visit hands each field by non-const reference, so it runs on a copy of the const p. Counting
  // only the bool fields proves exactly two flags are set, so no other measure is switched on by
  // default.
  copy.Visit([&](const char *, auto &v) {
    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, bool>)
      ticked += v ? 1 : 0;
  });
  EXPECT_EQ(ticked, 2);
  EXPECT_EQ(p.headerDelimiter, QStringLiteral(" - "));
  EXPECT_EQ(p.extendedReachWeeks, 4);
  EXPECT_TRUE(p.sSelectDay.isEmpty());
  EXPECT_TRUE(p.fTSAStation.isEmpty());
  EXPECT_TRUE(p.sStations.isEmpty());
  EXPECT_EQ(p.iWhere, 0);
}

// Where-listened value 8 is appended to the search string as a "-5" clause. Day 7 goes to
// sSelectDay as "-7", band ID 3 goes to sSelectTimeBand as "-8", and position 4 goes to iWhere.
TEST(ComposeRequest, PlaceDayAndTimeBandConditions) {
  TLocalSurvey survey;
  survey.ID = 7;
  TLocalTimeBand band;
  band.ID = 3;
  TReportSelection s = reachAndHours(survey);
  s.whereListenedPosition = 4;
  s.whereListenedValue = 8;
  s.dayOfWeek = 7;
  s.timeBand = &band;
  const TGetDataV5Params p = ComposeRequest(s);
  EXPECT_EQ(p.searchString, QStringLiteral("-6,7,0,0,0,~-5,8,0,0,0,~"));
  EXPECT_EQ(p.sSelectDay, QStringLiteral("-7,7,0,0,0,~"));
  EXPECT_EQ(p.sSelectTimeBand, QStringLiteral("-8,3,0,0,0,~"));
  EXPECT_EQ(p.iWhere, 4);
}

// With surveyListInUse false, the clause is "-6,0,0,0,7," followed by the ticked IDs (12, 15), or
// by nothing when none is ticked. Periodicity value 0 becomes -1, 1 to 4 pass through, and
// useOwnPeriod gives -2 whatever the value.
TEST(ComposeRequest, SurveysFromTheSelectorAndPeriodicityCodes) {
  TLocalSurvey a, b;
  a.ID = 12;
  b.ID = 15;
  TReportSelection s;
  s.surveyListInUse = false;
  s.tickedSurveys = {&a, &b};
  EXPECT_TRUE(ComposeRequest(s).searchString.startsWith(QStringLiteral("-6,0,0,0,7,12,15,~")));
  s.tickedSurveys.clear();
  EXPECT_EQ(ComposeRequest(s).searchString, QStringLiteral("-6,0,0,0,7,~"));

  const std::pair<int, int> codes[] = {{0, -1}, {1, 1}, {2, 2}, {4, 4}};
  for (auto [value, code] : codes) {
    s.periodicityValue = value;
    EXPECT_EQ(PeriodicityCode(s), code) << value;
  }
  s.useOwnPeriod = true;
  EXPECT_EQ(PeriodicityCode(s), -2);
}

TEST(ComposeRequest, BreakStringsAndElements) {
  // A first number of -99 gives "-99" alone. Otherwise both numbers are joined by a comma,
  // negative ones too.
  EXPECT_EQ(BreakString(-99, -99), QStringLiteral("-99"));
  EXPECT_EQ(BreakString(6, -98), QStringLiteral("6,-98"));
  EXPECT_EQ(BreakString(-1, -7), QStringLiteral("-1,-7"));

  TLocalSurvey survey;
  TLocalStation tsa, one, two;
  tsa.name = QStringLiteral("Capital Sound");
  one.name = QStringLiteral("One");
  two.name = QStringLiteral("Two");
  TLocalDemographic audience;
  audience.name = QStringLiteral("Adults \"15+\"");
  audience.selectionString = QStringLiteral("6,15,99,0,0,~");
  // The audience's name contains quotes, yet sSelectDemographic equals its XmlFragment and still
  // holds the name as written.
  TReportSelection s = reachAndHours(survey);
  s.tsaStation = &tsa;
  s.audience = &audience;
  s.collectedStations = {&one, &two};
  const TGetDataV5Params p = ComposeRequest(s);
  EXPECT_EQ(p.fTSAStation, tsa.XmlFragment());
  EXPECT_EQ(p.sStations, QStringLiteral("<STATIONLIST>") + one.XmlFragment() + two.XmlFragment() +
                             QStringLiteral("</STATIONLIST>"));
  // The audience goes unchanged inside its element.
  EXPECT_EQ(p.sSelectDemographic, audience.XmlFragment());
  EXPECT_TRUE(p.sSelectDemographic.contains(QStringLiteral("Adults \"15+\"")));
}

namespace {

// Records the parameters of each call and answers like the service does:
// a heading, one row per given label, a totals line.
struct RecordingCall {
  std::vector<TGetDataV5Params> calls;
  // preliminaryAnswer, when not empty, is returned for the first call only. Every later call gets
  // the standard answer.
  QString preliminaryAnswer;
  // Rows are separated by the two characters backslash and n, not a newline. The Male row carries
  // the call count, so each joined row shows which call produced it.
  QString operator()(const TGetDataV5Params &p) {
    calls.push_back(p);
    if (calls.size() == 1 && !preliminaryAnswer.isEmpty())
      return preliminaryAnswer;
    const QString n = QStringLiteral("\\n");
    return QStringLiteral("Sex~Reach") + n + QStringLiteral("Male~%1").arg(calls.size()) + n +
           QStringLiteral("zz(4)Total~9") + n;
  }
};

} // namespace

// Three answers with codes 1 to 3 give three calls. Each adds "9,<code>,0,0,0,~" to the base and
// breaks by the second Down, "2". The joined text puts "Social Grade~" before the heading and the
// answer name before each row, and drops the totals lines. Progress is reported as 0, 1 and 2 of
// 3.
TEST(RequestSeries, OneCallPerAnswerOfTheFirstDown) {
  TLocalSurvey survey;
  survey.ID = 5;
  TLocalTAVROQuestion down;
  down.name = QStringLiteral("Social Grade");
  down.ID = 9;
  for (auto [name, code] : {std::pair{"AB", 1}, {"C1", 2}, {"C2DE", 3}})
    down.answers.Add(std::make_unique<TLocalQuestionAnswer>(QString::fromLatin1(name), code));
  TReportSelection s = reachAndHours(survey);
  s.downQuestionId = 9;
  s.down2QuestionId = 2;

  RecordingCall recorder;
  std::vector<std::pair<int, int>> progress;
  const QString joined = RequestSeries(
      s, down, [&](const TGetDataV5Params &p) { return recorder(p); },
      [&](int pos, int max) {
        progress.push_back({pos, max});
      });
  ASSERT_EQ(recorder.calls.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(recorder.calls[size_t(i)].breakString, QStringLiteral("2"));
    EXPECT_EQ(recorder.calls[size_t(i)].searchString,
              QStringLiteral("-6,5,0,0,0,~9,%1,0,0,0,~").arg(i + 1));
  }
  EXPECT_EQ(joined,
            QStringLiteral("Social Grade~Sex~Reach\\nAB~Male~1\\nC1~Male~2\\nC2DE~Male~3\\n"));
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
}

// For Town, a first call breaks by "30" on the bare base. Only towns in its answer, Ashby and
// Corfe, get a call, so Brill (code 2) is never asked for. The later calls break by the second
// Down and Across, "-7,-5".
TEST(RequestSeries, TownCallsOnlyForTownsInThePreliminaryAnswer) {
  TLocalSurvey survey;
  survey.ID = 5;
  TLocalTAVROQuestion down;
  down.name = QStringLiteral("Town");
  down.ID = 30;
  for (auto [name, code] : {std::pair{"Ashby", 1}, {"Brill", 2}, {"Corfe", 3}})
    down.answers.Add(std::make_unique<TLocalQuestionAnswer>(QString::fromLatin1(name), code));
  TReportSelection s = reachAndHours(survey);
  s.downQuestionId = 30;
  s.down2QuestionId = -7;
  s.acrossQuestionId = -5;

  RecordingCall recorder;
  recorder.preliminaryAnswer = QStringLiteral("Town~Reach\\nAshby~1\\nCorfe~2\\n");
  RequestSeries(s, down, [&](const TGetDataV5Params &p) { return recorder(p); });
  ASSERT_EQ(recorder.calls.size(), 3u);
  EXPECT_EQ(recorder.calls[0].breakString, QStringLiteral("30"));
  EXPECT_EQ(recorder.calls[0].searchString, QStringLiteral("-6,5,0,0,0,~"));
  EXPECT_EQ(recorder.calls[1].searchString, QStringLiteral("-6,5,0,0,0,~30,1,0,0,0,~"));
  EXPECT_EQ(recorder.calls[2].searchString, QStringLiteral("-6,5,0,0,0,~30,3,0,0,0,~"));
  EXPECT_EQ(recorder.calls[2].breakString, QStringLiteral("-7,-5"));
}

// For the Survey dimension the base keeps the selector's list, and each call appends
// "-6,<id>,0,0,0,~". Rows are named by survey. With nothing ticked only "Survey~" comes back, and
// Day Part gives an empty string. The recorder is reused, so its calls keep adding up.
TEST(RequestSeries, SelectorDimensionsAndEmptySeries) {
  TLocalSurvey s1, s2;
  s1.ID = 1;
  s1.name = QStringLiteral("Q1");
  s2.ID = 2;
  s2.name = QStringLiteral("Q2");
  TLocalTAVROQuestion surveys;
  surveys.ID = DimSurveys;
  surveys.name = QStringLiteral("Survey");
  TReportSelection s;
  s.surveyListInUse = false;
  s.tickedSurveys = {&s1, &s2};
  s.downQuestionId = DimSurveys;
  s.down2QuestionId = 6;

  RecordingCall recorder;
  const QString joined =
      RequestSeries(s, surveys, [&](const TGetDataV5Params &p) { return recorder(p); });
  ASSERT_EQ(recorder.calls.size(), 2u);
  // The base keeps the selector's survey list; each call narrows it to one.
  EXPECT_EQ(recorder.calls[1].searchString, QStringLiteral("-6,0,0,0,7,1,2,~-6,2,0,0,0,~"));
  EXPECT_TRUE(joined.startsWith(QStringLiteral("Survey~Sex~Reach\\nQ1~Male~1\\nQ2~")));

  s.tickedSurveys.clear();
  EXPECT_EQ(RequestSeries(s, surveys, [&](const TGetDataV5Params &p) { return recorder(p); }),
            QStringLiteral("Survey~"));

  TLocalTAVROQuestion dayParts;
  dayParts.ID = DimDayParts;
  dayParts.name = QStringLiteral("Day Part");
  EXPECT_EQ(RequestSeries(s, dayParts, [&](const TGetDataV5Params &p) { return recorder(p); }),
            QString());
}

// Each text field is wrapped in quotes with inner quotes doubled. Numbers are written bare, and
// the measure flags come as 0 or 1.
TEST(ClipboardRecord, QuotesTextsAndDoublesQuotesInAudiences) {
  TGetDataV5Params p;
  p.searchString = QStringLiteral("-6,41,0,0,0,~");
  p.breakString = QStringLiteral("-99");
  p.sSelectDemographic = QStringLiteral("<DEMOGRAPHIC NAME=\"a@b\"/>");
  p.bGetReach = true;
  p.selectedDayPartGroup = QStringLiteral("<DAYPARTGROUP>...</DAYPARTGROUP>");
  p.numSurveys = 4;
  p.extendedReachWeeks = 4;
  p.headerDelimiter = QStringLiteral(" - ");
  const QString record = ClipboardRecord(p);
  // The flags are "1," followed by 24 "0,": 25 flags, with only bGetReach set.
  const QString flags = QStringLiteral("1,") + QStringLiteral("0,").repeated(24);
  EXPECT_EQ(
      record,
      QStringLiteral("\"-6,41,0,0,0,~\",\"-99\",\"\",\"\",\"<DEMOGRAPHIC NAME=\"\"a\"\"b\"\"/>\","
                     "\"\",\"\",\"\",") +
          flags +
          QStringLiteral("\"\",\"\",\"\",\"\",4,\"\",\"\",\"\",\"\",\"\",\"\",4,0,\" - \""));

  // The measures added after the first 25 leave the 25 flags as they were
  // and, when asked, come last: AQH Audience, AQH Rating %, Hours per Head.
  p.bGetHoursPerHead = true;
  const QString later = ClipboardRecord(p);
  // Setting bGetHoursPerHead adds three flags at the end and leaves the first record's text
  // unchanged in front of them.
  EXPECT_EQ(later, record + QStringLiteral(",0,0,1"));
}

namespace {

struct ObstacleCase {
  const char *name;
  int down, down2, across; // question IDs, 0 for "- None -"
  bool audienceTicked, stationTicked;
  // The test requires no message when says is empty. Otherwise the message must contain this text.
  const char *says; // part of the message; empty when the report can be asked
};

class ReportObstacleTest : public testing::TestWithParam<ObstacleCase> {};

TEST_P(ReportObstacleTest, SaysWhatToDoInTheWindowsWords) {
  const ObstacleCase &c = GetParam();
  // An ID of 0 yields nullptr for "- None -". Otherwise the slot is filled with that ID and the
  // name "Q<id>". Down and Across use separate slots, so the same ID gives two distinct questions.
  TLocalTAVROQuestion questions[4];
  const auto question = [&](int slot, int id) -> const TLocalTAVROQuestion * {
    if (id == 0)
      return nullptr;
    questions[slot].ID = id;
    questions[slot].name = QStringLiteral("Q%1").arg(id);
    return &questions[slot];
  };
  TLocalDemographic audience;
  TLocalStation station;
  TLocalSurvey survey;
  TReportSelection s = reachAndHours(survey);
  if (c.audienceTicked)
    s.collectedAudiences = {&audience};
  if (c.stationTicked)
    s.collectedStations = {&station};
  const QString message =
      ReportObstacle(s, question(0, c.down), question(1, c.down2), question(2, c.across));
  if (QString::fromUtf8(c.says).isEmpty()) {
    EXPECT_TRUE(message.isEmpty()) << message.toStdString();
  } else {
    EXPECT_TRUE(message.contains(QString::fromUtf8(c.says))) << message.toStdString();
    // Never the service's parameter names.
    EXPECT_FALSE(message.contains(QLatin1String("sDemographics")));
  }
}

// The cases check that an Audience breakdown, Down or Across, needs a ticked audience. Station
// Across needs some other Down and may not also be the Down, but is allowed under Sex even with no
// station ticked. A second Down needs a first, and a Station series needs a ticked station.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportObstacleTest,
    testing::Values(ObstacleCase{"Plain", 0, 0, 0, false, false, ""},
                    ObstacleCase{
                        "AudienceDownUnticked", DimAudiences, 0, 0, false, false,
                        "Tick at least one audience in \"Select Audiences\" to break the report "
                        "down"},
                    ObstacleCase{"AudienceAcrossUnticked", DimStations, 0, DimAudiences, false,
                                 true, "break the report across by audience"},
                    ObstacleCase{"AudienceTicked", DimAudiences, 0, 0, true, false, ""},
                    ObstacleCase{"StationAcrossWithoutDown", 0, 0, DimStations, false, true,
                                 "Without a Down breakdown the report's rows are the stations"},
                    ObstacleCase{"StationBothWays", DimStations, 0, DimStations, false, true,
                                 "both down and across"},
                    ObstacleCase{"StationAcrossUnderSex", 6, 0, DimStations, false, false, ""},
                    ObstacleCase{"SeriesOverUntickedStations", DimStations, DimSurveys, 0, false,
                                 false, "Tick at least one station"},
                    ObstacleCase{"SeriesWithoutFirstDown", 0, 6, 0, false, false,
                                 "Choose a first Down breakdown"}),
    [](const testing::TestParamInfo<ObstacleCase> &info) { return std::string(info.param.name); });

} // namespace
