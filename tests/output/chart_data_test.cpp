// The chart as data: series, colours, legend, plotted rows, labels and
// values from small result tables; where the pies go.

#include "output/chart_data.h"
#include "output_test_support.h"
#include "qt_gtest_printers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tavro;
using namespace tavro::test;

namespace {

// A grid as displayed: headings with their nine blanks, then the rows.
TResultTable grid(std::initializer_list<std::initializer_list<const char *>> rows,
                  bool totals = false, int labelColumns = 1) {
  // Only the first row is padded, because `heading` is cleared after the first pass. For example
  // {"Station", "Reach"} becomes the nine blanks followed by "Station" and "Reach". The cases
  // below still expect titles such as "Reach" with no blanks.
  QList<QStringList> cells;
  bool heading = true;
  for (const auto &row : rows) {
    QStringList line;
    for (const char *cell : row)
      line << (heading ? QStringLiteral("         ") : QString()) + QString::fromUtf8(cell);
    cells << line;
    heading = false;
  }
  // `totals` and `labelColumns` pass straight through to TResultTable. The cases rely on them to
  // leave out a totals row and to join two label columns.
  return ShownFigures(TResultTable(cells, labelColumns, totals));
}

// A grid of `columns` value columns and two rows.
TResultTable wideGrid(int columns) {
  // Unlike grid(), these headings get no padding. Row 0 holds the headings, row 1 is station A and
  // row 2 is station B.
  QList<QStringList> cells{
      {QStringLiteral("Station")}, {QStringLiteral("A")}, {QStringLiteral("B")}};
  // Column c holds c for A and 10*c for B. So wideGrid(13) has M1 = {1, 10} up to M13 = {13, 130},
  // and the first series expects values {1, 10}.
  for (int c = 1; c <= columns; ++c) {
    cells[0] << QStringLiteral("M%1").arg(c);
    cells[1] << QString::number(c);
    cells[2] << QString::number(10 * c);
  }
  return ShownFigures(TResultTable(cells, 1, false));
}

// These are 0xRRGGBB values, compared with what ChartColour returns for a palette index.
constexpr std::uint32_t Lime = 0x00FF00, Red = 0xFF0000, Yellow = 0xFFFF00, Blue = 0x0000FF,
                        Fuchsia = 0xFF00FF, Aqua = 0x00FFFF, Teal = 0x008080;

// Each case lists the expected fields in the order the test checks them. `values` and
// `pointColours` are only checked when the chart has at least one series.
struct ChartCase {
  const char *name;
  TChartKind kind;
  TResultTable table;
  // Expected:
  std::vector<std::uint32_t> seriesColours;
  bool legend;
  QStringList titles;
  QStringList labels;                      // of every series
  std::vector<double> values;              // of the first series
  std::vector<std::uint32_t> pointColours; // of the first series
};

// Google Test calls this to print a parameter. Printing only the name keeps a failure's output
// short and readable.
void PrintTo(const ChartCase &c, std::ostream *os) { *os << c.name; }

// Series and points carry palette indexes as ints. Mapping them through ChartColour lets the
// expectations be written as colours.
std::vector<std::uint32_t> rgb(const QList<int> &indexes) {
  std::vector<std::uint32_t> colours;
  for (int i : indexes)
    colours.push_back(ChartColour(i));
  return colours;
}

} // namespace

class ChartDataTest : public testing::TestWithParam<ChartCase> {};

TEST_P(ChartDataTest, FollowsTheGridAsDisplayed) {
  const ChartCase &c = GetParam();
  // The chart is built from the grid as displayed, so the padded headings, the totals flag and the
  // label columns all reach BuildChartData.
  const TChartData chart = BuildChartData(c.table, c.kind);
  EXPECT_EQ(chart.kind, c.kind);
  QList<int> colours;
  QStringList titles;
  for (const TChartSeries &s : chart.series) {
    colours << s.colour;
    titles << s.title;
  }
  EXPECT_EQ(rgb(colours), c.seriesColours);
  EXPECT_EQ(titles, c.titles);
  EXPECT_EQ(chart.legendVisible, c.legend);
  // Every series must have the same point labels in the same order, one per plotted row. The
  // series title is printed when they differ.
  for (const TChartSeries &s : chart.series) {
    QStringList labels;
    for (const TChartPoint &p : s.points)
      labels << p.label;
    EXPECT_EQ(labels, c.labels) << s.title.toStdString();
  }
  // With no series there is nothing more to compare, so the cases that expect nothing leave
  // `values` and `pointColours` empty.
  if (chart.series.isEmpty())
    return;
  std::vector<double> values;
  QList<int> pointColours;
  for (const TChartPoint &p : chart.series.first().points) {
    values.push_back(p.value);
    pointColours << p.colour;
  }
  EXPECT_EQ(values, c.values);
  EXPECT_EQ(rgb(pointColours), c.pointColours);
}

// TotalsRowShown and NoTotalsRow differ only in the totals flag. With it set, the last row "Total
// (Y)" is dropped and four points remain. ThirteenColumns shows series index 13 wrapping back to
// red. CellValues shows thousands separators removed while text, "-", "12%" and empty cells plot
// as 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChartDataTest,
    testing::Values(
        ChartCase{"OneColumnOnTheBarTab: one red series, no legend",
                  TChartKind::Bar,
                  grid({{"Station", "Reach"}, {"A", "10"}, {"B", "5"}}),
                  {Red},
                  false,
                  {"Reach"},
                  {"A", "B"},
                  {10, 5},
                  {Red, Red}},
        ChartCase{"ThreeColumnsOnTheLineTab: red, yellow, blue, legend",
                  TChartKind::Line,
                  grid({{"Sex", "Reach", "Reach %", "Hours"}, {"Male", "1", "2", "3"}}),
                  {Red, Yellow, Blue},
                  true,
                  {"Reach", "Reach %", "Hours"},
                  {"Male"},
                  {1},
                  {Red}},
        ChartCase{
            "ThirteenColumns: the 12th lime, the 13th red again",
            TChartKind::Bar,
            wideGrid(13),
            {Red, Yellow, Blue, Fuchsia, Aqua, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
             Teal, Lime, Red},
            true,
            {"M1", "M2", "M3", "M4", "M5", "M6", "M7", "M8", "M9", "M10", "M11", "M12", "M13"},
            {"A", "B"},
            {1, 10},
            {Red, Red}},
        ChartCase{
            "PieOfFiveRows: slices by row, no legend for one column",
            TChartKind::Pie,
            grid(
                {{"Station", "Reach"}, {"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}}),
            {Red},
            false,
            {"Reach"},
            {"A", "B", "C", "D", "E"},
            {1, 2, 3, 4, 5},
            {Red, Yellow, Blue, Fuchsia, Aqua}},
        ChartCase{"TotalsRowShown: four points of four data rows and a total",
                  TChartKind::Bar,
                  grid({{"Sex", "Reach"},
                        {"A", "1"},
                        {"B", "2"},
                        {"C", "3"},
                        {"D", "4"},
                        {"Total (Y)", "10"}},
                       true),
                  {Red},
                  false,
                  {"Reach"},
                  {"A", "B", "C", "D"},
                  {1, 2, 3, 4},
                  {Red, Red, Red, Red}},
        ChartCase{
            "NoTotalsRow: five points of five data rows",
            TChartKind::Bar,
            grid({{"Sex", "Reach"}, {"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "10"}},
                 false),
            {Red},
            false,
            {"Reach"},
            {"A", "B", "C", "D", "E"},
            {1, 2, 3, 4, 10},
            {Red, Red, Red, Red, Red}},
        ChartCase{"CellValues: separators removed, texts plot as 0",
                  TChartKind::Line,
                  grid({{"Station", "Reach"},
                        {"A", "12,345"},
                        {"B", "n/a"},
                        {"C", "1,234.5"},
                        {"D", "-"},
                        {"E", "12%"},
                        {"F", ""}}),
                  {Red},
                  false,
                  {"Reach"},
                  {"A", "B", "C", "D", "E", "F"},
                  {12345, 0, 1234.5, 0, 0, 0},
                  {Red, Red, Red, Red, Red, Red}},
        ChartCase{"SecondDown: both label columns name the point, values from column 2",
                  TChartKind::Bar,
                  grid({{"Sex", "Age", "Reach"}, {"Male", "15-24", "7"}, {"Male", "25-34", "8"}},
                       false, 2),
                  {Red},
                  false,
                  {"Reach"},
                  {"Male - 15-24", "Male - 25-34"},
                  {7, 8},
                  {Red, Red}},
        ChartCase{"ReportTab: nothing",
                  TChartKind::None,
                  grid({{"Station", "Reach"}, {"A", "1"}}),
                  {},
                  false,
                  {},
                  {},
                  {},
                  {}},
        ChartCase{"LabelsOnly: nothing",
                  TChartKind::Bar,
                  grid({{"Station"}, {"A"}}),
                  {},
                  false,
                  {},
                  {},
                  {},
                  {}},
        ChartCase{"HeadingsOnly: series without points",
                  TChartKind::Pie,
                  grid({{"Station", "Reach", "Hours"}}),
                  {Red, Yellow},
                  true,
                  {"Reach", "Hours"},
                  {},
                  {},
                  {}}),
    [](const testing::TestParamInfo<ChartCase> &info) {
      // The part of the name before ':' becomes the test's name, for example
      // "OneColumnOnTheBarTab". Google Test only accepts letters, digits and underscores there. If
      // a name had no ':', find would return npos and the whole name would be kept.
      const std::string name = info.param.name;
      return name.substr(0, name.find(':'));
    });

// Two value columns make two pies. In each pie, slice colours follow the row: A is red and B is
// yellow. This keeps one legend entry per row valid across pies.
TEST(ChartDataTest, PieSlicesOfEveryColumnKeepTheirRowsColour) {
  const TResultTable table = grid(
      {{"Station", "Reach", "Hours"}, {"A", "1", "9"}, {"B", "2", "8"}, {"Total (Q)", "3", "17"}},
      true);
  const TChartData chart = BuildChartData(table, TChartKind::Pie);
  ASSERT_EQ(chart.series.size(), 2);
  for (const TChartSeries &s : chart.series) {
    ASSERT_EQ(s.points.size(), 2) << "the totals row is no slice";
    EXPECT_EQ(ChartColour(s.points[0].colour), Red);
    EXPECT_EQ(ChartColour(s.points[1].colour), Yellow);
  }
  EXPECT_TRUE(chart.legendVisible);
  // Series 1 is "Hours" and point 1 is row B, whose figure is 8.
  EXPECT_EQ(chart.series[1].points[1].value, 8);
}

// Only the part after " - " names a measure, and each measure is listed once, in first-seen order.
// "15-24 - Reach", "25-34 - Reach" and "15-24 - Hours" give "Reach, Hours". An empty label heading
// drops " by …". A grid with no value columns gives an empty title.
TEST(ChartDataTest, TitleNamesTheMeasuresOnceAndTheBreakdown) {
  EXPECT_EQ(DefaultChartTitle(grid({{"Station", "Reach", "Hours"}})),
            QStringLiteral("Reach, Hours by Station"));
  EXPECT_EQ(
      DefaultChartTitle(grid({{"Station", "15-24 - Reach", "25-34 - Reach", "15-24 - Hours"}})),
      QStringLiteral("Reach, Hours by Station"));
  EXPECT_EQ(DefaultChartTitle(grid({{"", "Reach"}})), QStringLiteral("Reach"));
  EXPECT_EQ(DefaultChartTitle(grid({{"Station"}})), QString());
}

// Indexes are taken modulo twelve, with a multiple of twelve meaning lime. So 0, 12 and -1 give
// Lime, 13 gives Red like index 1, and 23 gives Teal like index 11. Series numbered from 1
// therefore start at red.
TEST(ChartDataTest, ColoursWrapEveryTwelve) {
  EXPECT_EQ(ChartColour(0), Lime);
  EXPECT_EQ(ChartColour(12), Lime);
  EXPECT_EQ(ChartColour(13), Red);
  EXPECT_EQ(ChartColour(23), Teal);
  EXPECT_EQ(ChartColour(-1), Lime);
}

// `count` pies are laid out in a `width` by `height` area. `cells` are the expected rectangles as
// fractions of that area, from 0 to 1.
struct PieGridCase {
  int count;
  double width, height;
  std::vector<QRectF> cells;
};

class PieGridTest : public testing::TestWithParam<PieGridCase> {};

TEST_P(PieGridTest, LaysPiesOutAsLargeAsTheyFit) {
  const PieGridCase &c = GetParam();
  // Each edge is compared within 1e-9, because fractions such as 1/3 have no exact double value.
  for (int i = 0; i < c.count; ++i) {
    const QRectF cell = PieGridCell(i, c.count, c.width, c.height);
    EXPECT_NEAR(cell.left(), c.cells[size_t(i)].left(), 1e-9) << i;
    EXPECT_NEAR(cell.top(), c.cells[size_t(i)].top(), 1e-9) << i;
    EXPECT_NEAR(cell.width(), c.cells[size_t(i)].width(), 1e-9) << i;
    EXPECT_NEAR(cell.height(), c.cells[size_t(i)].height(), 1e-9) << i;
  }
}

// These expectations follow from making the pie as large as possible. Three pies in 900x300 side
// by side give 300x300 cells, while two rows would give 450x150. Three in 400x400 in one row give
// cells 133 wide, while two rows give 200x200. The lone third cell is then centred at left (1 -
// 0.5) / 2 = 0.25. Two in 400x400 give 200 either way, and the tie keeps columns.
INSTANTIATE_TEST_SUITE_P(Layouts, PieGridTest,
                         testing::Values(
                             // One pie takes the whole area.
                             PieGridCase{1, 800, 400, {QRectF(0, 0, 1, 1)}},
                             // Three in a wide area: side by side.
                             PieGridCase{3,
                                         900,
                                         300,
                                         {QRectF(0, 0, 1. / 3, 1), QRectF(1. / 3, 0, 1. / 3, 1),
                                          QRectF(2. / 3, 0, 1. / 3, 1)}},
                             // Two in a square: still side by side (a tie goes to columns).
                             PieGridCase{
                                 2, 400, 400, {QRectF(0, 0, 0.5, 1), QRectF(0.5, 0, 0.5, 1)}},
                             // Three in a square: two above, the third centred below.
                             PieGridCase{3,
                                         400,
                                         400,
                                         {QRectF(0, 0, 0.5, 0.5), QRectF(0.5, 0, 0.5, 0.5),
                                          QRectF(0.25, 0.5, 0.5, 0.5)}}));

// A chart plots the service's figure, not the grid's rounded text.
TEST(ChartData, PlotsTheWholeFigure) {
  const TResultTable table = ServiceTable();
  // The grid shows the figure rounded to two places, which is what the plotted value must differ
  // from.
  ASSERT_EQ(table.Cell(1, 1), QStringLiteral("612.81"));
  const TChartData chart = BuildChartData(table, TChartKind::Bar);
  // Three series come from three value columns, and there are two points per series because the
  // table has no totals row.
  ASSERT_EQ(chart.series.size(), 3);
  ASSERT_EQ(chart.series[0].points.size(), 2); // no totals row
  // The unrounded figure from the service, compared within EXPECT_DOUBLE_EQ's four units in the
  // last place.
  EXPECT_DOUBLE_EQ(chart.series[0].points[0].value, 612.8137450);
  // Text cells plot as 0 here too, as in the CellValues case.
  EXPECT_DOUBLE_EQ(chart.series[0].points[1].value, 0); // "n/a"
  EXPECT_DOUBLE_EQ(chart.series[1].points[0].value, 10543.21875);
  EXPECT_DOUBLE_EQ(chart.series[1].points[1].value, 0); // "-"
  EXPECT_DOUBLE_EQ(chart.series[2].points[1].value, 7.0049);
}
