#pragma once
// The chart of the Standard Report as data: what the main window's "Bar
// Chart", "Line Chart" and "Pie Chart" tabs draw and what a presentation
// slide is made from. It is a plain view of the result table as displayed:
// every value column becomes one series titled by its heading, every row
// one point labelled by its row label, the totals row is left out, and a
// cell's value is its figure at the precision the service sent it
// (TResultTable::ChartValue; a cell without one, "n/a" or "-", plots as 0).
//
// Used by TChartPanel (output/chart_panel.h), which draws it with Qt
// Charts, and by the presentation writer (output/pptx_document.h), which
// writes the same colours into its native chart parts.
//
// Quirks:
// - Colours come from a fixed table of 12; colour k means entry k mod 12.
//   Series n (from 1) of a bar or line chart has colour n, so the first is
//   red and the 13th red again. Pie slices are coloured by their grid row,
//   so a row has the same colour in every pie.
// - With a second Down breakdown the grid has two label columns; they are
//   joined ("Male - 15-24") into the point label instead of being plotted.
// - A pie chart draws one pie per value column side by side (PieGrid lays
//   them out), each titled by its column heading.

#include "report/result_table.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <array>
#include <cstdint>

namespace tavro {

/// The chart kinds by the index of their output tab.
enum class TChartKind { None = 0, Bar = 1, Line = 2, Pie = 3 };

/// The colour table, 0xRRGGBB: lime, red, yellow, blue, fuchsia, aqua,
/// maroon, green, olive, navy, purple, teal.
inline constexpr std::array<std::uint32_t, 12> ChartColours = {
    0x00FF00, 0xFF0000, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080};

/// Colour k of the table (k mod 12) as 0xRRGGBB; a negative k gives entry 0.
std::uint32_t ChartColour(int k);

struct TChartPoint {
  /// The grid row the point comes from (the x value of bars and lines).
  int row = 0;
  double value = 0;
  QString label;
  /// Index into the colour table.
  int colour = 0;
};

struct TChartSeries {
  QString title;
  /// The grid column the series comes from.
  int column = 0;
  int colour = 0;
  QList<TChartPoint> points;
};

struct TChartData {
  TChartKind kind = TChartKind::None;
  QList<TChartSeries> series;
  bool legendVisible = false;
  /// What the chart is about ("Reach, Hours by Station"); empty without
  /// series.
  QString title;
  /// The heading of the label column ("Station"), the bottom axis title.
  QString categoryTitle;

  bool IsEmpty() const { return series.isEmpty(); }
};

/// The grid rows a chart plots: row 1 to the last, without the totals row
/// when the table shows one.
QList<int> PlottedRows(const TResultTable &table);

/// The label of a grid row as the chart shows it: its label cells, trimmed
/// and joined by " - ".
QString RowLabel(const TResultTable &table, int row);

/// The chart of `kind` for the table as displayed. Nothing (no series) for
/// TChartKind::None or a table without a value column.
TChartData BuildChartData(const TResultTable &table, TChartKind kind);

/// The title a chart gets from its table: the measures of its value
/// columns (an Across heading "15-24 - Reach" names "Reach"), each once,
/// joined by ", ", then " by " and the label column's heading.
QString DefaultChartTitle(const TResultTable &table);

/// Where pie `index` of `count` goes in an area `width` x `height`: the
/// cell of a grid of rows and columns chosen so that the pies are as large
/// as they can be (side by side while they fit). The answer is the cell as
/// fractions of the area (0..1).
QRectF PieGridCell(int index, int count, double width, double height);

/// Which slices of a pie carry a label, on the screen and on a slide: one
/// pie names its rows beside slices of at least PieOutsideShare; several
/// pies show the shares inside slices of at least PieInsideShare (and a
/// legend names the rows). Smaller slices would only overprint each other.
inline constexpr double PieOutsideShare = 0.02;
inline constexpr double PieInsideShare = 0.05;
/// Each value's share of the pie; negative values count as nothing, and
/// every share is 0 when nothing is left.
QList<double> PieShares(const QList<double> &values);
/// Whether text on a fill of `rgb` reads better white than black.
bool IsDarkFill(quint32 rgb);

} // namespace tavro
