// The result table as displayed: building it from an ordered answer,
// transposing it for "Invert Output", and the values a chart plots.

#include "qt_gtest_printers.h"
#include "report/result_table.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tavro;

namespace {

// Same answer as the grid test: heading, rows A and B, then the "zz(2)" totals line.
const QString FourLines =
    QStringLiteral("Station~Reach~Hours\\nA~10~20\\nB~5~7\\nzz(2)Total~15~27\\n");

// Defaults give totals on and no second Down; places are two except one for Hours.
TGridOptions options(bool totals = true, bool secondDown = false) {
  TGridOptions o;
  o.decimals.fill(2);
  o.decimals[2] = 1; // Hours
  o.totalsEnabled = totals;
  o.secondDownInUse = secondDown;
  return o;
}

// Unlike the model, TResultTable keeps the heading as row 0, so each column starts with its
// heading.
QStringList column(const TResultTable &t, int c) {
  QStringList cells;
  for (int r = 0; r < t.RowCount(); ++r)
    cells << t.Cell(r, c);
  return cells;
}

} // namespace

// With the C locale there is no grouping, so 10 shows as "10.00" and Hours as "20.0"; the heading
// row pads even the label heading with nine spaces.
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
  // A cell outside the table reads as an empty string rather than failing.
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

  // Empty text gives an empty table.
  EXPECT_TRUE(BuildResultTable(QString(), options()).IsEmpty());
}

// The constructor takes the rows, the number of label columns and whether totals are shown; the
// column count follows the widest row.
TEST(ResultTable, ShortRowsArePaddedAndTransposingSwapsRowsAndColumns) {
  // 3 rows x 5 columns, the last row short.
  const TResultTable t({{"h0", "h1", "h2", "h3", "h4"}, {"a", "1", "2", "3", "4"}, {"t", "9"}}, 1,
                       true);
  ASSERT_EQ(t.ColumnCount(), 5);
  // The short third row is padded, so its missing cells read empty.
  EXPECT_EQ(t.Cell(2, 4), QString());

  // Transposing 3x5 gives 5x3 with cell (c, r) equal to the original (r, c); the totals flag is
  // carried over, and transposing twice restores the rows.
  const TResultTable inverted = t.Transposed();
  ASSERT_EQ(inverted.RowCount(), 5);
  ASSERT_EQ(inverted.ColumnCount(), 3);
  for (int r = 0; r < t.RowCount(); ++r)
    for (int c = 0; c < t.ColumnCount(); ++c)
      EXPECT_EQ(inverted.Cell(c, r), t.Cell(r, c)) << r << "," << c;
  EXPECT_TRUE(inverted.TotalsShown());
  EXPECT_EQ(inverted.Transposed().Rows(), t.Rows());
}

// What a value of the answer becomes in the table: the text shown (the
// column's places, the locale's separators) and the figure behind it, as
// exact as the service sent it; a text that is no number has no figure.
struct FigureCase {
  // Printed by PrintTo in place of the struct's bytes when a case fails.
  const char *name;
  QLocale::Language language;
  QLocale::Territory territory;
  const char *title; // the column's title
  bool dailyAverages;
  const char *field; // as the service sends it
  // The text the cell must show in the case's locale.
  const char *shown;
  // The value and places behind the text; empty when the field is not a number.
  std::optional<TFigure> figure;
};

void PrintTo(const FigureCase &c, std::ostream *os) { *os << c.name; }

class FigureTest : public testing::TestWithParam<FigureCase> {};

// Builds a one-row answer whose second column has the case's title and field, formats it with the
// case's locale, and checks text, figure and chart value, which is 0 when there is no figure.
TEST_P(FigureTest, TheCellShowsItsTextAndCarriesItsWholeFigure) {
  const FigureCase &c = GetParam();
  TGridOptions o = options();
  o.format.dailyAverages = c.dailyAverages;
  const TResultTable t =
      BuildResultTable(QStringLiteral("Station~%1\\nA~%2\\n")
                           .arg(QLatin1String(c.title), QString::fromUtf8(c.field)),
                       o, QLocale(c.language, c.territory));
  ASSERT_EQ(t.RowCount(), 2);
  EXPECT_EQ(t.Cell(1, 1), QString::fromUtf8(c.shown));
  EXPECT_EQ(t.Figure(1, 1), c.figure);
  EXPECT_DOUBLE_EQ(t.ChartValue(1, 1), c.figure ? c.figure->value : 0.0);
  EXPECT_EQ(t.Figure(1, 0), std::nullopt); // the label
  EXPECT_EQ(t.Figure(0, 1), std::nullopt); // the heading
}

// Worked cases: 12345.6789 with two places shows "12,345.68" but keeps 12345.6789; per-day Hours
// divide 700.7 by 7 to 100.1 with one place; "12%", "-", "n/a" and empty stay as text and carry no
// figure; German formatting turns 1234.5 into "1.234,50".
INSTANTIATE_TEST_SUITE_P(
    Cases, FigureTest,
    testing::Values(FigureCase{"Grouped", QLocale::English, QLocale::UnitedKingdom, "Reach", false,
                               "12345.6789", "12,345.68", TFigure{12345.6789, 2}},
                    FigureCase{"HoursOnePlace", QLocale::English, QLocale::UnitedKingdom, "Hours",
                               false, "612.8137", "612.8", TFigure{612.8137, 1}},
                    FigureCase{"Negative", QLocale::English, QLocale::UnitedKingdom, "Reach", false,
                               "-3.5", "-3.50", TFigure{-3.5, 2}},
                    FigureCase{"PerDay", QLocale::English, QLocale::UnitedKingdom, "Hours", true,
                               "700.7", "100.1", TFigure{700.7 / 7.0, 1}},
                    FigureCase{"NoMeasureKeepsTheFallback", QLocale::English,
                               QLocale::UnitedKingdom, "Something", false, "1.23456", "1.23",
                               TFigure{1.23456, 2}},
                    FigureCase{"NotAvailable", QLocale::English, QLocale::UnitedKingdom, "Reach",
                               false, "n/a", "n/a", std::nullopt},
                    FigureCase{"Dash", QLocale::English, QLocale::UnitedKingdom, "Reach", false,
                               "-", "-", std::nullopt},
                    FigureCase{"Empty", QLocale::English, QLocale::UnitedKingdom, "Reach", false,
                               "", "", std::nullopt},
                    FigureCase{"PercentLeftIn", QLocale::English, QLocale::UnitedKingdom, "Reach",
                               false, "12%", "12%", std::nullopt},
                    // Where "," is the decimal separator the text shows it so; the
                    // figure is the service's.
                    FigureCase{"CommaDecimalLocale", QLocale::German, QLocale::Germany, "Reach",
                               false, "1234.5", "1.234,50", TFigure{1234.5, 2}}));

// The figure keeps the service's full value, 10.004 even though the cell shows two places; the "-"
// cell and cells outside the table have none.
TEST(ResultTable, FiguresFollowTheirCellsTransposedAndGoWithADroppedTotalsRow) {
  const TResultTable t = BuildResultTable(
      QStringLiteral("Station~Reach~Hours\\nA~10.004~20.06\\nB~-~7\\nzz(2)Total~15~27\\n"),
      options(), QLocale::c());
  EXPECT_EQ(t.Figure(1, 1), (TFigure{10.004, 2}));
  EXPECT_EQ(t.Figure(1, 2), (TFigure{20.06, 1}));
  EXPECT_EQ(t.Figure(2, 1), std::nullopt);
  EXPECT_EQ(t.Figure(3, 2), (TFigure{27, 1}));
  EXPECT_EQ(t.Figure(9, 9), std::nullopt);
  // Figures move with their cells when the table is transposed.
  const TResultTable inverted = t.Transposed();
  for (int r = 0; r < t.RowCount(); ++r)
    for (int c = 0; c < t.ColumnCount(); ++c)
      EXPECT_EQ(inverted.Figure(c, r), t.Figure(r, c)) << r << "," << c;

  // With totals off, the totals line's figure is dropped along with its row, so (2, 1) has none.
  const TResultTable off = BuildResultTable(
      QStringLiteral("Station~Reach\\nA~1\\nzz(2)Total~15\\n"), options(false), QLocale::c());
  ASSERT_EQ(off.RowCount(), 2);
  EXPECT_EQ(off.Figure(1, 1), (TFigure{1, 2}));
  EXPECT_EQ(off.Figure(2, 1), std::nullopt);

  // A table made by hand has figures only where it is given them; one
  // that is not finite is none.
  TResultTable hand({{"h0", "h1"}, {"a", "1"}}, 1, false);
  EXPECT_EQ(hand.Figure(1, 1), std::nullopt);
  EXPECT_DOUBLE_EQ(hand.ChartValue(1, 1), 0.0);
  hand.SetFigure(1, 1, {1.25, 3});
  EXPECT_EQ(hand.Figure(1, 1), (TFigure{1.25, 3}));
  hand.SetFigure(1, 1, {std::numeric_limits<double>::infinity(), 3});
  EXPECT_EQ(hand.Figure(1, 1), std::nullopt);
}

// CellsAsText takes the rows then the columns to copy: headings and cells are trimmed, a tab
// inside a cell becomes a space, fields are tab-separated and each row ends with a newline; the
// HTML form escapes "&", "<" and ">".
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
