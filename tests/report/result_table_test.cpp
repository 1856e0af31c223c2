// The result table as displayed: building it from an ordered answer,
// transposing it for "Invert Output", and the values a chart plots.

#include "qt_gtest_printers.h"
#include "report/result_table.h"

#include <gtest/gtest.h>

using namespace tavro;

namespace {

const QString FourLines =
    QStringLiteral("Station~Reach~Hours\\nA~10~20\\nB~5~7\\nzz(2)Total~15~27\\n");

TGridOptions options(bool totals = true, bool secondDown = false) {
  TGridOptions o;
  o.decimals.fill(2);
  o.decimals[2] = 1; // Hours
  o.totalsEnabled = totals;
  o.secondDownInUse = secondDown;
  return o;
}

QStringList column(const TResultTable &t, int c) {
  QStringList cells;
  for (int r = 0; r < t.RowCount(); ++r)
    cells << t.Cell(r, c);
  return cells;
}

} // namespace

TEST(BuildResultTable, HeadingsLabelsFormattedValuesAndTotals) {
  const QLocale c = QLocale::c();
  const TResultTable t = BuildResultTable(FourLines, options(), c);
  ASSERT_EQ(t.RowCount(), 4);
  ASSERT_EQ(t.ColumnCount(), 3);
  EXPECT_EQ(t.Headings(), (QStringList{"         Station", "         Reach", "         Hours"}));
  EXPECT_EQ(column(t, 0), (QStringList{"         Station", "A", "B", "Total (H)"}));
  EXPECT_EQ(column(t, 1), (QStringList{"         Reach", "10.00", "5.00", "15.00"}));
  EXPECT_EQ(column(t, 2), (QStringList{"         Hours", "20.0", "7.0", "27.0"}));
  EXPECT_TRUE(t.TotalsShown());
  EXPECT_EQ(t.LabelColumns(), 1);
  EXPECT_EQ(t.Cell(9, 9), QString());
}

TEST(BuildResultTable, TotalsSwitchedOffJoinedAnswersAndEmptyText) {
  const TResultTable off = BuildResultTable(FourLines, options(false), QLocale::c());
  EXPECT_EQ(column(off, 0), (QStringList{"         Station", "A", "B"}));
  EXPECT_FALSE(off.TotalsShown());

  // A joined answer has no totals line: its last row keeps its label, and
  // the second Down's column counts as a label column.
  const TResultTable joined = BuildResultTable(
      QStringLiteral("Sex~Age~Reach\\nMale~15-24~3\\nFemale~15-24~4\\n"), options(false, true));
  EXPECT_EQ(column(joined, 0), (QStringList{"         Sex", "Male", "Female"}));
  EXPECT_EQ(joined.LabelColumns(), 2);
  EXPECT_FALSE(joined.TotalsShown());

  EXPECT_TRUE(BuildResultTable(QString(), options()).IsEmpty());
}

TEST(ResultTable, ShortRowsArePaddedAndTransposingSwapsRowsAndColumns) {
  // 3 rows x 5 columns, the last row short.
  const TResultTable t({{"h0", "h1", "h2", "h3", "h4"}, {"a", "1", "2", "3", "4"}, {"t", "9"}}, 1,
                       true);
  ASSERT_EQ(t.ColumnCount(), 5);
  EXPECT_EQ(t.Cell(2, 4), QString());

  const TResultTable inverted = t.Transposed();
  ASSERT_EQ(inverted.RowCount(), 5);
  ASSERT_EQ(inverted.ColumnCount(), 3);
  for (int r = 0; r < t.RowCount(); ++r)
    for (int c = 0; c < t.ColumnCount(); ++c)
      EXPECT_EQ(inverted.Cell(c, r), t.Cell(r, c)) << r << "," << c;
  EXPECT_TRUE(inverted.TotalsShown());
  EXPECT_EQ(inverted.Transposed().Rows(), t.Rows());
}

struct ChartValueCase {
  const char *name;
  QLocale::Language language;
  QLocale::Territory territory;
  const char *text;
  double expected;
};

void PrintTo(const ChartValueCase &c, std::ostream *os) { *os << c.name; }

class ChartValueTest : public testing::TestWithParam<ChartValueCase> {};

TEST_P(ChartValueTest, ReadsTheCellAsTheGridShowsIt) {
  const ChartValueCase &c = GetParam();
  const QLocale locale(c.language, c.territory);
  EXPECT_DOUBLE_EQ(ChartValueOf(QString::fromUtf8(c.text), locale), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChartValueTest,
    testing::Values(
        ChartValueCase{"Grouped", QLocale::English, QLocale::UnitedKingdom, "12,345", 12345},
        ChartValueCase{"GroupedDecimal", QLocale::English, QLocale::UnitedKingdom, "1,234,567.25",
                       1234567.25},
        ChartValueCase{"Blanks", QLocale::English, QLocale::UnitedKingdom, " 7.5 ", 7.5},
        ChartValueCase{"NotAvailable", QLocale::English, QLocale::UnitedKingdom, "n/a", 0},
        ChartValueCase{"Dash", QLocale::English, QLocale::UnitedKingdom, "-", 0},
        ChartValueCase{"Empty", QLocale::English, QLocale::UnitedKingdom, "", 0},
        ChartValueCase{"PercentLeftIn", QLocale::English, QLocale::UnitedKingdom, "12%", 0},
        ChartValueCase{"Negative", QLocale::English, QLocale::UnitedKingdom, "-3.5", -3.5},
        // Where "," is the decimal separator it stays one: "1.234,5" is
        // 1234.5, not 12345.
        ChartValueCase{"CommaDecimalLocale", QLocale::German, QLocale::Germany, "1.234,5", 1234.5},
        ChartValueCase{"CommaDecimalSmall", QLocale::German, QLocale::Germany, "12,25", 12.25}));

TEST(ResultTable, ChartValueOfACell) {
  const TResultTable t = BuildResultTable(FourLines, options(), QLocale::c());
  EXPECT_DOUBLE_EQ(t.ChartValue(1, 1, QLocale::c()), 10.0);
  EXPECT_DOUBLE_EQ(t.ChartValue(0, 1, QLocale::c()), 0.0); // a heading
}

TEST(ResultTable, CellsAsTextAndHtml) {
  const TResultTable t({{"         Station", "         Reach", "         Hours"},
                        {"A & <B>", " 10.00", "20.0"},
                        {"C\tD", "5.00", "7.0"}},
                       1, false);
  EXPECT_EQ(CellsAsText(t, {0, 1, 2}, {0, 2}), "Station\tHours\nA & <B>\t20.0\nC D\t7.0\n");
  EXPECT_EQ(CellsAsText(t, {2}, {1}), "5.00\n");
  EXPECT_EQ(CellsAsHtml(t, {0, 1}, {0, 1}),
            "<table>\n<tr><th>Station</th><th>Reach</th></tr>\n"
            "<tr><td>A &amp; &lt;B&gt;</td><td>10.00</td></tr>\n</table>\n");
}
