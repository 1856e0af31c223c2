// Ordering, joining and formatting answers of the Standard Report.

#include "qt_gtest_printers.h"
#include "report/result_text.h"

#include <gtest/gtest.h>

using namespace tavro;

namespace {

// The line separator is the two characters backslash and "n", not a newline.
const QString N = QStringLiteral("\\n");

// Ends every line, the last included, with the separator, as the service's answers do.
QString answer(std::initializer_list<const char *> lines) {
  QString text;
  for (const char *line : lines)
    text += QString::fromUtf8(line) + N;
  return text;
}

// Ticks the measures at the given indices; the rest stay unticked.
TMeasureFlags flags(std::initializer_list<int> ticked) {
  TMeasureFlags f{};
  for (int i : ticked)
    f[size_t(i)] = true;
  return f;
}

// Reach is the first value column and Hours the second, as in the AB answer.
const TMeasureFlags ReachAndHours = flags({0, 2});

} // namespace

// sort holds the sort code and the direction, which the case names read as 0 ascending, 1
// descending and 2 no sort; preferred lists labels, separated by "~", to place first.
struct SortCase {
  const char *name;
  TSortState sort;
  const char *preferred;
  QString input;
  QString expected;
};

void PrintTo(const SortCase &c, std::ostream *os) { *os << c.name; }

class SortResultTest : public testing::TestWithParam<SortCase> {};

// SortResult returns the answer text with only the data rows reordered; heading and totals line
// keep their places.
TEST_P(SortResultTest, OrdersTheDataRows) {
  const SortCase &c = GetParam();
  EXPECT_EQ(SortResult(c.input, c.sort, ReachAndHours, QString::fromUtf8(c.preferred)), c.expected);
}

// Rows already stand in label order and in descending Reach, so those two sorts leave the text
// unchanged.
const QString AB = answer({"Station~Reach~Hours", "A~10~20", "B~5~7", "zz(2)Total~15~27"});

// Worked orders: the preferred "B~A~" puts B then A before the rest, with the totals line still
// last; a plain "Total" row sorts after the other labels, and "Alpha" precedes "beta" whatever the
// case; 9.5 sorts before 12.25 by value; equal values fall back to the label, so A~5 precedes B~5,
// and "-" and "n/a" come after every figure; descending reverses the whole order, ties and texts
// included.
INSTANTIATE_TEST_SUITE_P(
    Cases, SortResultTest,
    testing::Values(
        SortCase{"ByLabel", {0, 0}, "", AB, AB}, SortCase{"ByReachDescending", {1, 1}, "", AB, AB},
        SortCase{"ByReachAscending",
                 {1, 0},
                 "",
                 AB,
                 answer({"Station~Reach~Hours", "B~5~7", "A~10~20", "zz(2)Total~15~27"})},
        // Hours has code 3 but is the second ticked measure: field 2.
        SortCase{"ByHoursAscending",
                 {3, 0},
                 "",
                 AB,
                 answer({"Station~Reach~Hours", "B~5~7", "A~10~20", "zz(2)Total~15~27"})},
        SortCase{"PreferredOrderFirst",
                 {0, 0},
                 "B~A~",
                 answer({"Station~Reach~Hours", "C~1~1", "A~10~20", "B~5~7", "zz(1)Total~16~28"}),
                 answer({"Station~Reach~Hours", "B~5~7", "A~10~20", "C~1~1", "zz(1)Total~16~28"})},
        SortCase{"NoSortKeepsTheServiceOrder",
                 {0, 2},
                 "",
                 answer({"Station~Reach~Hours", "B~5~7", "A~10~20"}),
                 answer({"Station~Reach~Hours", "B~5~7", "A~10~20"})},
        SortCase{"DaysInCalendarOrder",
                 {0, 2},
                 "Monday~~~~Tuesday~~~Wednesday~Thursday~~Friday~~~~Saturday~~Sunday~~~~",
                 answer({"Day~Reach", "Friday~1", "Monday~2", "Sunday~3", "Tuesday~4"}),
                 answer({"Day~Reach", "Monday~2", "Tuesday~4", "Friday~1", "Sunday~3"})},
        SortCase{"TotalLabelInTheDataSortsLast",
                 {0, 0},
                 "",
                 answer({"Q~Reach", "Total~9", "beta~1", "Alpha~2"}),
                 answer({"Q~Reach", "Alpha~2", "beta~1", "Total~9"})},
        // Padding to 19 characters puts 9.5 before 12.25.
        SortCase{"NumbersArePadded",
                 {1, 0},
                 "",
                 answer({"S~Reach~Hours", "X~12.25~1", "Y~9.5~1"}),
                 answer({"S~Reach~Hours", "Y~9.5~1", "X~12.25~1"})},
        // Values of different precision sort by their number.
        SortCase{"FullPrecisionValues",
                 {1, 0},
                 "",
                 answer({"S~Reach~Hours", "X~1234.5~1", "Y~999.123456~1", "Z~-3~1"}),
                 answer({"S~Reach~Hours", "Z~-3~1", "Y~999.123456~1", "X~1234.5~1"})},
        // Figures the grid shows alike ("1.00") sort by the service's
        // figure; equal figures by their label; "-" and "n/a" after every
        // figure.
        SortCase{"ShownAlikeSortByTheWholeFigure",
                 {1, 0},
                 "",
                 answer({"S~Reach", "X~1.004", "Y~1.001", "Z~0.996"}),
                 answer({"S~Reach", "Z~0.996", "Y~1.001", "X~1.004"})},
        SortCase{"TiesByLabelDashAndNotAvailableLast",
                 {1, 0},
                 "",
                 answer({"S~Reach", "D~-", "B~5", "N~n/a", "A~5", "C~2"}),
                 answer({"S~Reach", "C~2", "A~5", "B~5", "D~-", "N~n/a"})},
        SortCase{"DescendingReversesTiesAndTexts",
                 {1, 1},
                 "",
                 answer({"S~Reach", "D~-", "B~5", "N~n/a", "A~5", "C~2"}),
                 answer({"S~Reach", "N~n/a", "D~-", "B~5", "A~5", "C~2"})},
        // The last column has no "~" after its value.
        SortCase{"LastColumnValues",
                 {3, 0},
                 "",
                 answer({"S~Reach~Hours", "X~1~1234.5", "Y~2~999.123456"}),
                 answer({"S~Reach~Hours", "Y~2~999.123456", "X~1~1234.5"})},
        // A label with "#" stays whole.
        SortCase{"HashInLabelKeepsTheRow",
                 {1, 0},
                 "",
                 answer({"S~Reach~Hours", "No #1~8~1", "No #2~3~1"}),
                 answer({"S~Reach~Hours", "No #2~3~1", "No #1~8~1"})},
        SortCase{"EmptyAnswer", {1, 0}, "", QString(), QString()}),
    [](const testing::TestParamInfo<SortCase> &info) { return std::string(info.param.name); });

// Text before the first "zz" of the totals line is cut, so "xxzz(4)Total~3" ends up as
// "zz(4)Total~3", still last after sorting A before B.
TEST(SortResult, TotalsLineIsCutFromItsFirstMarker) {
  const QString joined = answer({"S~Reach", "B~2", "A~1", "xxzz(4)Total~3"});
  EXPECT_EQ(SortResult(joined, {0, 0}, flags({0})),
            answer({"S~Reach", "A~1", "B~2", "zz(4)Total~3"}));
}

// A measure's sort code is its index plus one for the first fifteen, so with measures 1, 3 and 6
// ticked codes 2, 4 and 7 map to columns 1, 2 and 3; column 4 belongs to measure 20, which has no
// code.
TEST(SortKeys, ColumnsAndCodesFollowTheTickedMeasures) {
  const TMeasureFlags f = flags({1, 3, 6, 20}); // Reach %, Market Share, Sample Size, Index Impacts
  EXPECT_EQ(SortKeyColumn(0, f), 0);
  EXPECT_EQ(SortKeyColumn(2, f), 1);
  EXPECT_EQ(SortKeyColumn(4, f), 2);
  EXPECT_EQ(SortKeyColumn(7, f), 3);
  EXPECT_EQ(SortCodeOfColumn(0, f), 0);
  EXPECT_EQ(SortCodeOfColumn(1, f), 2);
  EXPECT_EQ(SortCodeOfColumn(3, f), 7);
  EXPECT_EQ(SortCodeOfColumn(4, f), std::nullopt); // Index Impacts has no code

  // The later measures come after every other column and have codes of
  // their own (16 to 18), so a measure without a code ticked before them
  // still counts as a column.
  const TMeasureFlags later = flags({0, 21, 25, 27}); // Reach, Extended Reach, AQH, Hours per Head
  // With measures 0, 21, 25 and 27 ticked, Extended Reach takes column 2 without a code, so codes
  // 16 and 18 fall on columns 3 and 4.
  EXPECT_EQ(SortKeyColumn(1, later), 1);
  EXPECT_EQ(SortKeyColumn(16, later), 3);
  EXPECT_EQ(SortKeyColumn(18, later), 4);
  EXPECT_EQ(SortCodeOfColumn(1, later), 1);
  EXPECT_EQ(SortCodeOfColumn(2, later), std::nullopt); // Extended Reach has no code
  EXPECT_EQ(SortCodeOfColumn(3, later), 16);
  EXPECT_EQ(SortCodeOfColumn(4, later), 18);
  // Report files keep the sort code: the first 15 stay as they were.
  for (int i = 0; i < 15; ++i)
    EXPECT_EQ(Measures[size_t(i)].sortCode, i + 1) << Measures[size_t(i)].caption.data();
}

// Each data row is prefixed with the label and "~"; the heading line, the totals line and any text
// after the last separator, here "tail", are dropped.
TEST(AppendSubRows, LabelsRowsAndDropsHeadingTotalsAndFragments) {
  QString acc = QStringLiteral("prior\\n");
  AppendSubRows(acc, QStringLiteral("15-24"),
                answer({"Q~Reach", "Male~1", "Female~2", "zz(1)Total~3"}) + QStringLiteral("tail"));
  EXPECT_EQ(acc, QStringLiteral("prior\\n15-24~Male~1\\n15-24~Female~2\\n"));
  // Text without a separator adds nothing.
  AppendSubRows(acc, QStringLiteral("x"), QStringLiteral("no separator at all"));
  EXPECT_EQ(acc, QStringLiteral("prior\\n15-24~Male~1\\n15-24~Female~2\\n"));
  // "H~R" is the heading and "last~1" has no separator after it, so nothing is added.
  AppendSubRows(acc, QStringLiteral("y"), QStringLiteral("H~R\\nlast~1"));
  EXPECT_EQ(acc, QStringLiteral("prior\\n15-24~Male~1\\n15-24~Female~2\\n"));
}

TEST(HeaderLine, UpToAndIncludingTheFirstSeparator) {
  EXPECT_EQ(HeaderLine(answer({"A~B", "c~d"})), QStringLiteral("A~B\\n"));
  // Without a separator the whole text is returned.
  EXPECT_EQ(HeaderLine(QStringLiteral("only")), QStringLiteral("only"));
}

// across marks a title of the form "15-24 - Hours", whose measure follows the " - "; daily asks
// for per-day figures.
struct FormatCase {
  const char *name;
  const char *text;
  const char *title;
  bool across;
  bool daily;
  const char *expected;
};

void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.name; }

class FormatCellTest : public testing::TestWithParam<FormatCase> {};

// Sample Size shows no places and Hours one; every other known measure shows two.
TEST_P(FormatCellTest, FormatsWithTheMeasuresDecimals) {
  const FormatCase &c = GetParam();
  TDecimalsTable decimals;
  decimals.fill(2);
  decimals[6] = 0; // Sample Size
  decimals[2] = 1; // Hours
  const QLocale english(QLocale::English, QLocale::UnitedKingdom);
  EXPECT_EQ(FormatCell(QString::fromUtf8(c.text), QString::fromUtf8(c.title), decimals,
                       {c.across, c.daily, 3}, english),
            QString::fromUtf8(c.expected));
}

// Daily figures divide by 7 only for some measures: Hours 70 shows "10.0", Impacts 14 shows
// "2.00", Hours per Head 0.7 shows "0.10", while Reach and AQH stay 14.00; an unknown title shows
// three places, 1.23456 becoming "1.235"; text that is not a plain number, such as "1-2", "-" or
// "1.2.3", is returned unchanged, while blanks, a leading point and an exponent still parse.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatCellTest,
    testing::Values(FormatCase{"Reach", "12345.678", "Reach", false, false, "12,345.68"},
                    FormatCase{"SampleSize", "812", "Sample Size", false, false, "812"},
                    FormatCase{"ShareAlias", "3.14159", "Share", false, false, "3.14"},
                    FormatCase{"PopulationAlias", "1000", "TSA Population", false, false,
                               "1,000.00"},
                    FormatCase{"AcrossTitle", "7", "15-24 - Hours", true, false, "7.0"},
                    FormatCase{"DailyHours", "70", "Hours", false, true, "10.0"},
                    FormatCase{"DailyImpacts", "14", "Impacts", false, true, "2.00"},
                    FormatCase{"DailyLeavesReach", "14", "Reach", false, true, "14.00"},
                    FormatCase{"DailyHoursPerHead", "0.7", "Hours per Head", false, true, "0.10"},
                    FormatCase{"DailyLeavesAqh", "14", "AQH Audience", false, true, "14.00"},
                    FormatCase{"UnknownTitle", "1.23456", "Something else", false, false, "1.235"},
                    FormatCase{"NotANumber", "n/a", "Cost Efficiency", false, false, "n/a"},
                    // The user's own decimal comma is understood too.
                    FormatCase{"AlreadyGrouped", "1,234.5", "Reach", false, false, "1,234.50"},
                    // The service's plain numbers and what only looks like one.
                    FormatCase{"Negative", "-1234.5", "Reach", false, false, "-1,234.50"},
                    FormatCase{"LeadingPoint", ".5", "Reach", false, false, "0.50"},
                    FormatCase{"Exponent", "1.5e3", "Reach", false, false, "1,500.00"},
                    FormatCase{"Blanks", " 42 ", "Reach", false, false, "42.00"},
                    FormatCase{"Range", "1-2", "Reach", false, false, "1-2"},
                    FormatCase{"LoneMinus", "-", "Reach", false, false, "-"},
                    FormatCase{"TwoPoints", "1.2.3", "Reach", false, false, "1.2.3"}),
    [](const testing::TestParamInfo<FormatCase> &info) { return std::string(info.param.name); });

// The digit inside "zz(...)" picks the period letter: 1 gives Q, 2 gives H and 4 gives Y; a label
// without the marker also gets "Total (Y)".
TEST(TotalsLabel, FollowsThePeriodicityDigit) {
  EXPECT_EQ(TotalsLabel(QStringLiteral("zz(1)Total")), QStringLiteral("Total (Q)"));
  EXPECT_EQ(TotalsLabel(QStringLiteral("zz(2)Total")), QStringLiteral("Total (H)"));
  EXPECT_EQ(TotalsLabel(QStringLiteral("zz(4)Total")), QStringLiteral("Total (Y)"));
  EXPECT_EQ(TotalsLabel(QStringLiteral("Leeds")), QStringLiteral("Total (Y)"));
}
