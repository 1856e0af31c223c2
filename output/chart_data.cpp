/*
 * Turns a result table into chart data and supplies helpers for laying out and colouring pies.
 * BuildChartData takes row 0 as headings: PlottedRows picks the rows, RowLabel names them from the
 * label columns, each value column becomes a series, and DefaultChartTitle names the chart from
 * the same headings. PieGridCell, PieShares and IsDarkFill work on plain numbers and never read a
 * table.
 */
#include "output/chart_data.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace tavro {

// A negative k is clamped to 0 before the modulo, so ChartColour(-3) and ChartColour(12) both give
// entry 0.
std::uint32_t ChartColour(int k) { return ChartColours[size_t(std::max(k, 0)) % 12]; }

QList<int> PlottedRows(const TResultTable &table) {
  QList<int> rows;
  // Row 0 holds headings, and with totals shown the last row is dropped too: 6 rows with totals
  // plot rows 1..4, and too few rows give an empty list.
  const int last = table.RowCount() - (table.TotalsShown() ? 2 : 1);
  for (int r = 1; r <= last; ++r)
    rows << r;
  return rows;
}

QString RowLabel(const TResultTable &table, int row) {
  QStringList parts;
  // Empty label cells are skipped so no stray " - " appears, and the loop also stops at the column
  // count.
  for (int c = 0; c < table.LabelColumns() && c < table.ColumnCount(); ++c) {
    const QString part = table.Cell(row, c).trimmed();
    if (!part.isEmpty())
      parts << part;
  }
  return parts.join(QStringLiteral(" - "));
}

TChartData BuildChartData(const TResultTable &table, TChartKind kind) {
  TChartData chart;
  chart.kind = kind;
  if (kind == TChartKind::None || table.ColumnCount() < 2)
    return chart;
  // Values begin after the label columns, at least at column 1 and at most at the column count, so
  // a table whose every column is a label gives no series.
  const int firstValue = std::clamp(table.LabelColumns(), 1, table.ColumnCount());
  const QList<int> rows = PlottedRows(table);
  QStringList labels;
  for (int r : rows)
    labels << RowLabel(table, r);

  for (int c = firstValue; c < table.ColumnCount(); ++c) {
    TChartSeries series;
    series.title = table.Cell(0, c).trimmed();
    series.column = c;
    // Series colours start at 1: the series' position plus one.
    series.colour = int(chart.series.size()) + 1;
    series.points.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
      TChartPoint point;
      point.row = rows[i];
      point.value = table.ChartValue(rows[i], c);
      point.label = labels[i];
      // Bars and lines take the series' colour; slices their row's, so a
      // row looks the same in every pie.
      point.colour = kind == TChartKind::Pie ? rows[i] : series.colour;
      series.points << point;
    }
    chart.series << series;
  }
  chart.legendVisible = chart.series.size() >= 2;
  chart.title = DefaultChartTitle(table);
  chart.categoryTitle = table.Cell(0, 0).trimmed();
  return chart;
}

QString DefaultChartTitle(const TResultTable &table) {
  const int firstValue = std::max(table.LabelColumns(), 1);
  QStringList measures;
  for (int c = firstValue; c < table.ColumnCount(); ++c) {
    QString heading = table.Cell(0, c).trimmed();
    const qsizetype dash = heading.lastIndexOf(QStringLiteral(" - "));
    if (dash >= 0)
      heading = heading.mid(dash + 3).trimmed();
    if (!heading.isEmpty() && !measures.contains(heading))
      measures << heading;
  }
  if (measures.isEmpty())
    return {};
  QString title = measures.join(QStringLiteral(", "));
  const QString by = table.Cell(0, 0).trimmed();
  if (!by.isEmpty())
    title += QStringLiteral(" by ") + by;
  return title;
}

QRectF PieGridCell(int index, int count, double width, double height) {
  if (count <= 0 || width <= 0 || height <= 0)
    return QRectF(0, 0, 1, 1);
  // The grid whose cells hold the largest circle; on a tie the one with
  // more columns, so pies stand side by side while they can.
  int bestColumns = 1;
  double bestSide = -1;
  for (int columns = 1; columns <= count; ++columns) {
    const int rows = (count + columns - 1) / columns;
    const double side = std::min(width / columns, height / rows);
    // The tolerance sends a tie to the larger column count: 2 pies in 100 x 100 give side 50 with
    // one or two columns, so two columns win.
    if (side >= bestSide - 1e-9) {
      bestSide = side;
      bestColumns = columns;
    }
  }
  const int columns = bestColumns;
  const int rows = (count + columns - 1) / columns;
  const int row = std::clamp(index, 0, count - 1) / columns;
  const int column = std::clamp(index, 0, count - 1) % columns;
  // A last row that is not full is centred.
  const int inRow = row == rows - 1 ? count - row * columns : columns;
  const double offset = (columns - inRow) / 2.0;
  return QRectF((column + offset) / columns, double(row) / rows, 1.0 / columns, 1.0 / rows);
}

bool IsDarkFill(quint32 rgb) {
  const double luminance =
      (0.299 * ((rgb >> 16) & 0xFF) + 0.587 * ((rgb >> 8) & 0xFF) + 0.114 * (rgb & 0xFF)) / 255.0;
  return luminance <= 0.5;
}

QList<double> PieShares(const QList<double> &values) {
  double sum = 0;
  // For example, [3, -1, 1] sums to 4 and gives [0.75, 0, 0.25].
  for (double v : values)
    sum += std::max(v, 0.0);
  QList<double> shares;
  shares.reserve(values.size());
  for (double v : values)
    shares << (sum > 0 ? std::max(v, 0.0) / sum : 0.0);
  return shares;
}

} // namespace tavro
