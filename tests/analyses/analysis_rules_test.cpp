// The further analyses' rules as tables: what each dialog sends and what
// it makes of the service's answers.

#include "analyses/analysis_rules.h"
#include "qt_gtest_printers.h"

#include <gtest/gtest.h>

using namespace tavro;

namespace {

// ------------------------------------------------------------ preference

struct PreferenceCase {
  const char *name;
  QString answer;
  bool reachPct;
  int position;
  QList<TPreferenceBar> bars;
  QString errorPart; // empty: read whole
};

class PreferenceBarsTest : public testing::TestWithParam<PreferenceCase> {};

// Bars are compared exactly, and the error is only checked for the given part, so a case can
// expect both the bars read before a bad record and the message about that record.
TEST_P(PreferenceBarsTest, ReadsTheRecords) {
  const PreferenceCase &c = GetParam();
  const TPreferenceChart chart =
      PreferenceBars(c.answer, c.reachPct, c.position, QLocale(QLocale::English));
  EXPECT_EQ(chart.bars, c.bars);
  if (c.errorPart.isEmpty())
    EXPECT_TRUE(chart.error.isEmpty()) << chart.error.toStdString();
  else
    EXPECT_TRUE(chart.error.contains(c.errorPart)) << chart.error.toStdString();
}

// The first record is the base that the other records are measured against, and each record ends
// with "~". With position 20, all three records give two bars.
const QString ThreeRecords = QStringLiteral("Base,1000~Station A,300~Station B,200~");

// With reachPct, each value is a share of the base: 300 of 1000 gives 30. The position allows
// position + 1 bars, so 0 gives one bar. A record missing its "~" or its number stops the reading,
// and the bars already read are kept. A zero base fails only when a percentage is asked for and a
// bar needs it: OnlyBase, with no station record, has no error.
INSTANTIATE_TEST_SUITE_P(
    Answers, PreferenceBarsTest,
    testing::Values(
        PreferenceCase{
            "Reach", ThreeRecords, false, 20, {{"Station A", 300}, {"Station B", 200}}, {}},
        PreferenceCase{
            "ReachPct", ThreeRecords, true, 20, {{"Station A", 30}, {"Station B", 20}}, {}},
        // Position + 1 bars: with the up-down at 1, two bars.
        PreferenceCase{"PositionPlusOne",
                       QStringLiteral("B,10~a,1~b,2~c,3~d,4~"),
                       false,
                       1,
                       {{"a", 1}, {"b", 2}},
                       {}},
        PreferenceCase{"PositionZeroOneBar", ThreeRecords, false, 0, {{"Station A", 300}}, {}},
        // The label ends at the first ","; the value is all after it.
        PreferenceCase{
            "CommaInName", QStringLiteral("x,50~Kiss, FM,12.5~"), false, 20, {}, "no number"},
        PreferenceCase{"DecimalValue",
                       QStringLiteral("x,50~Kiss FM,12.5~"),
                       false,
                       20,
                       {{"Kiss FM", 12.5}},
                       {}},
        PreferenceCase{"MissingTilde",
                       QStringLiteral("Base,1000~Station A,300~Station B,200"),
                       false,
                       20,
                       {{"Station A", 300}},
                       "no closing \"~\""},
        PreferenceCase{"NoNumber",
                       QStringLiteral("Base,1000~Station A,300~Station B,~"),
                       false,
                       20,
                       {{"Station A", 300}},
                       "no number"},
        PreferenceCase{
            "NoComma", QStringLiteral("Base,1000~Station A 300~"), false, 20, {}, "no number"},
        PreferenceCase{"BaseUnreadable", QStringLiteral("garbage"), false, 20, {}, "record 1"},
        PreferenceCase{"ZeroBaseReachPct",
                       QStringLiteral("Base,0~Station A,300~"),
                       true,
                       20,
                       {},
                       "base of this analysis is 0"},
        PreferenceCase{"ZeroBaseReach",
                       QStringLiteral("Base,0~Station A,300~"),
                       false,
                       20,
                       {{"Station A", 300}},
                       {}},
        PreferenceCase{"OnlyBase", QStringLiteral("Base,0~"), true, 20, {}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// The label still ends at the first ",", so the value "12,5" is read with the German decimal comma
// as 12.5.
TEST(PreferenceBars, ReadsValuesWithTheUsersDecimalSeparator) {
  const TPreferenceChart chart =
      PreferenceBars(QStringLiteral("B,1000~Eins,12,5~"), false, 20, QLocale(QLocale::German));
  ASSERT_EQ(chart.bars.size(), 1);
  EXPECT_DOUBLE_EQ(chart.bars[0].value, 12.5);
}

// Entry indexes -1, 0 and 1 all send -1. Any index from 2 up sends the ID it is given, here 77.
TEST(PreferenceFilter, EntriesZeroAndOneSendMinusOne) {
  const std::pair<int, int> cases[] = {{-1, -1}, {0, -1}, {1, -1}, {2, 77}, {9, 77}};
  for (auto [index, sent] : cases)
    EXPECT_EQ(PreferenceFilterID(index, 77), sent) << "index " << index;
}

// ------------------------------------------------------------- switching

struct RowsCase {
  const char *name;
  QString answer;
  QString rows;
  // Figures are rounded to this many places, and half rounds away from zero: -0.125 at 2 places
  // gives -0.13.
  int places = 2; // the user's decimal places for Reach
  QLocale locale = QLocale::c();
};

class SwitchingRowsTest : public testing::TestWithParam<RowsCase> {};

TEST_P(SwitchingRowsTest, TurnsTheAnswerIntoRows) {
  EXPECT_EQ(SwitchingRows(GetParam().answer, GetParam().places, GetParam().locale),
            GetParam().rows);
}

// Tabs split cells, and CRLF, LF and a bare CR each start a row. The last cell of the last row has
// no closing </td>, and an empty answer or a trailing line end still gives one empty row. A cell
// is formatted as a figure only when all of it reads as a number, so "NBK 1.5", "04:00-05:00" and
// "1.2.3" pass through.
INSTANTIATE_TEST_SUITE_P(
    Answers, SwitchingRowsTest,
    testing::Values(
        RowsCase{"TwoLines", QStringLiteral("A\tB\r\n1\t2"),
                 QStringLiteral("<tr><td>A</td><td>B</td></tr><tr><td>1.00</td><td>2.00</tr>")},
        RowsCase{"TrailingLineEnd", QStringLiteral("A\tB\n"),
                 QStringLiteral("<tr><td>A</td><td>B</td></tr><tr><td></tr>")},
        RowsCase{"BareCr", QStringLiteral("A\rB"),
                 QStringLiteral("<tr><td>A</td></tr><tr><td>B</tr>")},
        RowsCase{"Empty", QString(), QStringLiteral("<tr><td></tr>")},
        // A station name holding markup stays text.
        RowsCase{"Escaped", QStringLiteral("Kiss <FM> & \"Co\"\t5"),
                 QStringLiteral("<tr><td>Kiss &lt;FM&gt; &amp; &quot;Co&quot;</td><td>5.00</tr>")},
        // Every figure of a column alike, with the user's places; names and
        // hours stay as they are.
        RowsCase{"Rounded",
                 QStringLiteral("NBK 1.5\t56.05689130006061\t872.8\t-0.125\r\n04:00-05:00\t0"),
                 QStringLiteral("<tr><td>NBK 1.5</td><td>56.06</td><td>872.80</td><td>-0.13</td>"
                                "</tr><tr><td>04:00-05:00</td><td>0.00</tr>")},
        RowsCase{"NoPlaces", QStringLiteral("134.99\t0\t2.5"),
                 QStringLiteral("<tr><td>135</td><td>0</td><td>3</tr>"), 0},
        RowsCase{"OnePlace", QStringLiteral("0\t12.8\t2.8412"),
                 QStringLiteral("<tr><td>0.0</td><td>12.8</td><td>2.8</tr>"), 1},
        // Thousands and the decimal point as the user's locale writes them.
        RowsCase{"Locale", QStringLiteral("1234.5"), QStringLiteral("<tr><td>1.234,50</tr>"), 2,
                 QLocale(QLocale::German)},
        RowsCase{"NotAFigure", QStringLiteral("v1.2.345\t1.2.3"),
                 QStringLiteral("<tr><td>v1.2.345</td><td>1.2.3</tr>")}),
    [](const auto &info) { return std::string(info.param.name); });

// Each line of the template has every "<%tablecontents%>" replaced and is ended by CRLF, and one
// more CRLF closes the page, so an empty template gives a lone CRLF.
TEST(SwitchingPage, FillsEveryPlaceholderOfEveryLine) {
  const QString rows = QStringLiteral("<tr><td>x</tr>");
  EXPECT_EQ(SwitchingPage(QString::fromLatin1(SwitchingTemplateDefault), rows),
            QStringLiteral("<table border=1>\r\n<tr><td>x</tr>\r\n</table>\r\n\r\n"));
  EXPECT_EQ(SwitchingPage(QStringLiteral("<%tablecontents%>|<%tablecontents%>\nend"), rows),
            QStringLiteral("<tr><td>x</tr>|<tr><td>x</tr>\r\nend\r\n\r\n"));
  EXPECT_EQ(SwitchingPage(QString(), rows), QStringLiteral("\r\n"));
}

// An empty list gives an empty string, not a lone comma.
TEST(ReportingStations, EachIdFollowedByAComma) {
  EXPECT_EQ(ReportingStationsText({}), QString());
  EXPECT_EQ(ReportingStationsText({12, 40}), QStringLiteral("12,40,"));
}

// -------------------------------------------------------- diary extract

struct DiaryCase {
  const char *name;
  TDiaryChoices choices;
  TDiaryArguments sent;
};

class DiaryArgumentsTest : public testing::TestWithParam<DiaryCase> {};

TEST_P(DiaryArgumentsTest, SendsTheChoices) {
  EXPECT_EQ(DiaryArguments(GetParam().choices), GetParam().sent);
}

// Builds choices with a fixed survey, audience, place, platform and band range, so that only the
// period, the day and the two station elements vary between cases.
TDiaryChoices choices(int period, int day, QString listens = {}, QString tsa = {}) {
  TDiaryChoices c;
  c.surveyID = 203;
  c.audienceElement =
      QStringLiteral("<DEMOGRAPHIC GUID=\"g\" NAME=\"Adults 15+\" SELSTRING=\"s\"/>");
  c.listensToElement = std::move(listens);
  c.tsaElement = std::move(tsa);
  c.periodIndex = period;
  c.dayIndex = day;
  c.whereIndex = 2;
  c.platformIndex = 6;
  c.startBand = 3;
  c.endBand = 20;
  return c;
}

// The arguments the service should receive for the choices above: the same fixed values under the
// service's field names.
TDiaryArguments sent(int numSurveys, int fDays, QString station = {}, QString tsa = {}) {
  TDiaryArguments a;
  a.surveyID = 203;
  a.sSelectDemographic =
      QStringLiteral("<DEMOGRAPHIC GUID=\"g\" NAME=\"Adults 15+\" SELSTRING=\"s\"/>");
  a.sSelectStation = std::move(station);
  a.sTSAStation = std::move(tsa);
  a.numSurveys = numSurveys;
  a.fWhere = 2;
  a.fPlatform = 6;
  a.fDays = fDays;
  a.fStartBand = 3;
  a.fEndBand = 20;
  return a;
}

// Period index 0, 1 and 2 send 1, 2 and 4 surveys. Day index 0 and 1 send -2 and -1. From index 2
// up the day index minus 2 is sent, so 3 gives 1 and 9 gives 7. The station elements pass through
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Choices, DiaryArgumentsTest,
    testing::Values(DiaryCase{"QuarterlyAllWeek", choices(0, 0), sent(1, -2)},
                    DiaryCase{"HalfYearlyWeekend", choices(1, 1), sent(2, -1)},
                    DiaryCase{"YearlyIsFourWeekday", choices(2, 2), sent(4, 0)},
                    DiaryCase{"SundayIsSeven", choices(0, 9), sent(1, 7)},
                    DiaryCase{"StationsAsElements",
                              choices(0, 3, QStringLiteral("<STATION A=\"1\"/>"),
                                      QStringLiteral("<STATION B=\"2\"/>")),
                              sent(1, 1, QStringLiteral("<STATION A=\"1\"/>"),
                                   QStringLiteral("<STATION B=\"2\"/>"))}),
    [](const auto &info) { return std::string(info.param.name); });

// LF, CRLF and a bare CR all become CRLF, and a missing last line end is added. Blank lines are
// kept, and an empty answer stays empty. Text is encoded as Windows-1252, where the pound sign is
// 0xA3 and the euro sign 0x80.
TEST(DiaryCsv, EveryLineEndedByCrLfInWindows1252) {
  const std::pair<QString, QByteArray> cases[] = {
      {QStringLiteral("a,b\nc,d"), QByteArray("a,b\r\nc,d\r\n")},
      {QStringLiteral("a,b\r\nc,d\r\n"), QByteArray("a,b\r\nc,d\r\n")},
      {QStringLiteral("a\rb\n\nc"), QByteArray("a\r\nb\r\n\r\nc\r\n")},
      {QString(), QByteArray()},
      {QStringLiteral("\u00A3 5,\u20AC"), QByteArray("\xA3 5,\x80\r\n")},
  };
  for (const auto &[answer, bytes] : cases)
    EXPECT_EQ(DiaryCsvBytes(answer), bytes) << answer.toStdString();
}

// ------------------------------------------------------------ data pump

TEST(PumpHeader, SurveysWithOneTabPerMeasureThenTheMeasureNames) {
  // The first line leaves one tab-ended cell for each measure under each survey's name. The second
  // line starts with two empty cells and then repeats the measure names for every survey. Measures
  // 0, 1, 2 and 20 are named Reach, Reach %, Hours and Index Impacts.
  EXPECT_EQ(PumpHeaderLines({QStringLiteral("Q1 2024"), QStringLiteral("Q2 2024")}, {0, 1, 2}),
            QStringLiteral("Station\tAudience\tQ1 2024\t\t\tQ2 2024\t\t\t\r\n"
                           "\t\tReach\tReach %\tHours\tReach\tReach %\tHours\t\r\n"));
  EXPECT_EQ(PumpHeaderLines({QStringLiteral("S")}, {20}),
            QStringLiteral("Station\tAudience\tS\t\r\n\t\tIndex Impacts\t\r\n"));
}

struct BlockCase {
  // The station as listed, for example "Alpha (Q)". The block uses it without the trailing part in
  // parentheses.
  const char *name;
  QString listText;
  // Rows are split at the two characters backslash and n, not at a line break, and cells are split
  // at "~". The first row is a heading and is skipped.
  QString answer;
  QString block;
};

class PumpBlockTest : public testing::TestWithParam<BlockCase> {};

TEST_P(PumpBlockTest, FormatsOneStation) {
  EXPECT_EQ(PumpStationBlock(GetParam().listText, GetParam().answer), GetParam().block);
}

// The last row after the heading is always dropped, whether or not the answer ends with a break,
// so "zz(Total)" never shows. The other rows are sorted ignoring case and joined by CRLF without a
// final one. An answer with no break, such as "-1", gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Answers, PumpBlockTest,
    testing::Values(
        // The last row is dropped.
        BlockCase{"LastRowDropped", QStringLiteral("Alpha (Q)"),
                  QStringLiteral("h1~h2\\nA~1\\nB~2\\n"), QStringLiteral("Alpha\tA\t1")},
        BlockCase{"NoFinalBreak", QStringLiteral("Alpha (Q)"), QStringLiteral("h\\nA~1\\nB~2"),
                  QStringLiteral("Alpha\tA\t1")},
        // Sorted without regard to case.
        BlockCase{"Sorted", QStringLiteral("Kiss 100 (Y)"),
                  QStringLiteral("h\\nmen~5\\nAdults~7\\nwomen~3\\nzz(Total)~15\\n"),
                  QStringLiteral("Kiss 100\tAdults\t7\r\nKiss 100\tmen\t5\r\n"
                                 "Kiss 100\twomen\t3")},
        BlockCase{"OnlyHeading", QStringLiteral("Alpha (Q)"), QStringLiteral("h1~h2\\n"),
                  QString()},
        BlockCase{"NoHeadingBreak", QStringLiteral("Alpha (Q)"), QStringLiteral("-1"), QString()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PumpRequest, SendsTheTickedChoices) {
  // Each survey ID is followed by a comma, and the search string closes with "~". The demographics
  // are joined without a trailing comma, and the station ID is sent as text.
  const TGetDataV1Params p = PumpRequest(42, {203, 199}, {1, 7}, {0, 10, 15, 16}, 0, 5);
  EXPECT_EQ(p.searchString, QStringLiteral("-6,0,0,0,7,203,199,~"));
  EXPECT_EQ(p.breakString, QStringLiteral("-9,-6"));
  EXPECT_EQ(p.sSelectStation, QStringLiteral("42"));
  EXPECT_EQ(p.sSelectNotStation, QStringLiteral("-1"));
  EXPECT_EQ(p.sDemographics, QStringLiteral("1,7"));
  EXPECT_EQ(p.fTSAStation, -1);
  EXPECT_EQ(p.selectedDayPartGroup, -1);
  EXPECT_EQ(p.numSurveys, -1);
  EXPECT_EQ(p.fSelectListenToStation, -1);
  EXPECT_EQ(p.indexStation, 0);
  EXPECT_EQ(p.indexAudience, 5);
  // Exactly the ticked measures' flags, by name.
  TGetDataV1Params copy = p;
  QStringList set;
  // Visit calls the lambda with every field's name. Collecting all true flags, not just the
  // expected ones, also catches any flag that should not be set.
  copy.Visit([&](const char *name, auto &field) {
    // if constexpr keeps the truth test from being compiled for the non-bool fields.
    if constexpr (std::is_same_v<std::decay_t<decltype(field)>, bool>)
      if (field)
        set << QString::fromLatin1(name);
  });
  EXPECT_EQ(set, QStringList({"bGetReach", "bGetTSAPopulation", "bGetPopulationProfile",
                              "bGetIndexPopulation"}));
}

// The text holds stations, audiences, measures and surveys in that order. Each ID is followed by a
// comma, and the categories are separated by "~" with none after the last. Empty categories must
// come back empty.
TEST(PumpParameters, RoundTrip) {
  const TPumpSelections cases[] = {
      {{12, 40}, {1}, {0, 20}, {203, 199}},
      {{}, {}, {}, {}},
      {{5}, {}, {3}, {}},
  };
  for (const TPumpSelections &s : cases)
    EXPECT_EQ(ParsePumpParameters(PumpParametersText(s)), s);
  EXPECT_EQ(PumpParametersText({{12, 40}, {1}, {0, 20}, {203}}),
            QStringLiteral("12,40,~1,~0,20,~203,"));
  // What a user typed into the cell is read as far as it makes sense.
  EXPECT_EQ(ParsePumpParameters(QStringLiteral("1, x,2~~3")),
            (TPumpSelections{{1, 2}, {}, {3}, {}}));
}

// Messages come in the order measure, station, survey, demo. This is not the order of the fields:
// the second field, the audiences, gives the demo message. Each message ends with CRLF, and none
// is written when every category has a choice.
TEST(PumpEmptyCategories, OneMessagePerEmptyCategoryMeasuresFirst) {
  EXPECT_EQ(PumpEmptyCategoryMessages({}),
            QStringLiteral("You must select at least one measure.\r\n"
                           "You must select at least one station.\r\n"
                           "You must select at least one survey.\r\n"
                           "You must select at least one demo.\r\n"));
  EXPECT_EQ(PumpEmptyCategoryMessages({{1}, {}, {0}, {2}}),
            QStringLiteral("You must select at least one demo.\r\n"));
  EXPECT_EQ(PumpEmptyCategoryMessages({{1}, {2}, {0}, {3}}), QString());
}

// Columns start at 2, after Station and Audience. Each survey takes one column per measure, in the
// order given, with that measure's places. Two surveys of measures 6, 0 and 20 give columns 2 to 4
// as 0, 1 and 4, and columns 5 to 7 the same. No surveys or no measures give no columns.
TEST(PumpColumnPlaces, EachSurveysColumnsTakeTheirMeasuresPlaces) {
  TDecimalsTable decimals{};
  // Every measure not set below keeps 2 places, so a wrong index would show up as 2.
  decimals.fill(2);
  decimals[0] = 1;  // Reach
  decimals[6] = 0;  // Sample Size
  decimals[20] = 4; // Index Impacts, the pump's last measure
  struct Case {
    int surveys;
    QList<int> measures;
    QMap<int, int> places;
  };
  const Case cases[] = {
      {1, {0}, {{2, 1}}},
      {2, {6, 0, 20}, {{2, 0}, {3, 1}, {4, 4}, {5, 0}, {6, 1}, {7, 4}}},
      {0, {0, 1}, {}},
      {2, {}, {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PumpColumnPlaces(c.surveys, c.measures, decimals), c.places)
        << c.surveys << " surveys, " << c.measures.size() << " measures";
}

// A1 holds the parameter text as given, and B1 explains it. Row 2 is empty and row 3 names the
// categories. From row 4 down, each category's names fill its column, and empty cells pad the
// shorter ones, so three surveys make six rows. With no names, only the first row is written.
TEST(PumpParametersSheet, A1AsReadBackThenTheSelectionsByName) {
  const QList<QStringList> rows =
      PumpParametersSheet(QStringLiteral("1,~2,~0,~9,"),
                          {{"Kiss", "Gold"}, {"Adults 15+"}, {"Reach"}, {"Q1", "Q2", "Q3"}});
  ASSERT_EQ(rows.size(), 6);
  EXPECT_EQ(rows[0].value(0), QStringLiteral("1,~2,~0,~9,"));
  EXPECT_FALSE(rows[0].value(1).isEmpty()) << "B1 says what A1 is";
  EXPECT_TRUE(rows[1].isEmpty());
  EXPECT_EQ(rows[2], QStringList({"Stations", "Audiences", "Measures", "Surveys"}));
  EXPECT_EQ(rows[3], QStringList({"Kiss", "Adults 15+", "Reach", "Q1"}));
  EXPECT_EQ(rows[5], QStringList({"", "", "", "Q3"}));
  EXPECT_EQ(PumpParametersSheet(QStringLiteral("x"), {}).size(), 1);
}

// Any name holding "xls", in any case and anywhere, counts as a workbook, even when followed by
// ".txt".
TEST(PumpTarget, ANameHoldingXlsIsAWorkbook) {
  EXPECT_TRUE(IsWorkbookTarget(QStringLiteral("/tmp/Out.XLSX")));
  EXPECT_TRUE(IsWorkbookTarget(QStringLiteral("/tmp/a.xls.txt")));
  EXPECT_FALSE(IsWorkbookTarget(QStringLiteral("/tmp/out.txt")));
}

} // namespace
