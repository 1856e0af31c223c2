#pragma once
// The pie chart of the chart panel: one pie per value column side by side
// (PieGridCell), each titled by its column, slices coloured by row so that
// a row has the same colour in every pie, and a legend naming the rows
// once. TChartPanel puts a TPieGridItem into its chart in place of series.
// The legend of bars and lines (TLegendItem) is drawn here too.
//
// Texts are drawn in ChartTextFont, a font fixed in the chart's pixels:
// a printer's painter would draw a point-sized font at its own resolution,
// far larger than the layout measured it.
//
// Drawn here rather than with Qt Charts' pie series: that series gives
// every slice a text document and a legend marker, and its legend removes
// markers in quadratic time, so a pie of 160 stations x 4 measures took
// a quarter of a second to rebuild; this item lays out and paints the same
// in a few milliseconds.
//
// LayOutPies is the whole geometry, free of painting, for tests:
// - one pie: its slices name their rows and shares outside the pie
//   (slices of at least 2 % of the pie; smaller ones would only overprint
//   each other);
// - several pies: the slices show their shares inside (from 5 %) and the
//   legend names the rows;
// - slices run clockwise from twelve o'clock in row order; negative values
//   count as 0 (a slice cannot be smaller than nothing);
// - the legend stands at the right, one entry per row, as many as fit,
//   then "and N more".

#include "output/chart_data.h"

#include <QColor>
#include <QFont>
#include <QGraphicsItem>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace tavro {

struct TPieSliceShape {
  int row = 0;
  QColor colour;
  /// Degrees as QPainter::drawPie counts them (0 at three o'clock,
  /// counter-clockwise); the span is negative: slices run clockwise.
  double startDegrees = 0;
  double spanDegrees = 0;
  double share = 0;
  /// Empty when the slice shows no label.
  QString label;
  QRectF labelRect;
  Qt::Alignment labelAlignment = Qt::AlignCenter;
  QColor labelColour;
  /// The line from the slice to an outside label; empty inside.
  QPointF armFrom, armTo;
};

struct TPieShape {
  QString title;
  QRectF titleRect;
  QRectF circle;
  QList<TPieSliceShape> slices;
};

struct TPieLegendEntry {
  QColor colour;
  QString text;
  QRectF swatch;
  QRectF textRect;
};

struct TPieLayout {
  QList<TPieShape> pies;
  QList<TPieLegendEntry> legend;
};

/// The outside label of one pie's slice: its row's name and its share
/// ("Capital FM 45%").
QString PieOutsideLabel(const QString &name, double share);

/// The pies of `data` in `area` (chart coordinates), with the legend when
/// `legend` is set, for texts in `font`.
TPieLayout LayOutPies(const TChartData &data, const QRectF &area, bool legend, const QFont &font);

/// The chart's text font of `points` size, fixed in the chart's pixels so
/// that a print draws it as the screen does.
QFont ChartTextFont(qreal points);

/// The legend of bars and lines: one entry per series, in columns
/// beside the plot. The entries are placed from the box's top left (0, 0).
struct TLegendLayout {
  QList<TPieLegendEntry> entries;
  QSizeF size;
  qreal pointSize = 0;
  /// Every name whole; false when even the smallest readable size needed
  /// them shortened (the panel then lists them beside the chart).
  bool whole = true;
};
/// The legend of `items` in a column (or as many columns as needed) at
/// most `height` high and `maxWidth` wide: at 9 points when that fits,
/// down to 8 points (never smaller: 6 points cannot be read on a slide or
/// paper), the names shortened only when even 8 points does not fit.
TLegendLayout LayOutLegend(const QList<QPair<QColor, QString>> &items, double height,
                           double maxWidth);

/// Draws a TLegendLayout in the chart.
class TLegendItem : public QGraphicsItem {
public:
  explicit TLegendItem(QGraphicsItem *parent) : QGraphicsItem(parent) {}
  void SetLayout(const TLegendLayout &layout);
  const TLegendLayout &Layout() const { return m_layout; }
  QRectF boundingRect() const override;
  void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
             QWidget *widget = nullptr) override;

private:
  TLegendLayout m_layout;
};

class TPieGridItem : public QGraphicsItem {
public:
  TPieGridItem(TChartData data, QGraphicsItem *parent);

  void SetArea(const QRectF &area);
  bool LegendVisible() const { return m_legend; }
  void SetLegendVisible(bool visible);
  const TPieLayout &Layout() const { return m_layout; }

  QRectF boundingRect() const override;
  void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
             QWidget *widget = nullptr) override;

private:
  void relayout();

  TChartData m_data;
  QRectF m_area;
  bool m_legend = false;
  QFont m_font;
  TPieLayout m_layout;
};

} // namespace tavro
