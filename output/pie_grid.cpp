/*
 * Lays out and paints the chart panel's pies and the legend of bars and lines. LayOutPies turns
 * chart data, an area and a font into a TPieLayout: the legend column at the right, one cell and
 * circle per series, and each slice's angles, label and label box. TPieGridItem keeps the data,
 * area, legend switch and font, reruns LayOutPies whenever the area or the legend switch changes,
 * and its paint only replays the stored layout. LayOutLegend chooses a text size and column count
 * for the bars-and-lines legend, and TLegendItem paints the chosen layout. Both painters draw in
 * the same ChartTextFont the layout measured with.
 */
#include "output/pie_grid.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavro {

namespace {

// The alpha byte is forced to opaque because ChartColour is used as a plain 24-bit RGB value.
QColor colourOf(int index) { return QColor::fromRgb(QRgb(0xFF000000u | ChartColour(index))); }

QColor textOn(const QColor &fill) {
  // The alpha is masked off so IsDarkFill sees the same 24-bit value as other callers pass it.
  return IsDarkFill(fill.rgb() & 0xFFFFFFu) ? QColor(Qt::white) : QColor(Qt::black);
}

QPointF onCircle(const QPointF &centre, double radius, double degrees) {
  const double a = degrees * std::numbers::pi / 180.0;
  // y is negated because the painter's y grows downward while angles count counter-clockwise; 90
  // degrees gives the point straight above the centre.
  return centre + QPointF(radius * std::cos(a), -radius * std::sin(a));
}

// Length in chart pixels of the line from a slice's edge to its outside label.
constexpr double ArmLength = 10;

} // namespace

QString PieOutsideLabel(const QString &name, double share) {
  // Shares are fractions; 0.456 gives "name 46%", rounded half away from zero.
  return QStringLiteral("%1 %2%").arg(name).arg(std::lround(share * 100));
}

TPieLayout LayOutPies(const TChartData &data, const QRectF &area, bool legend, const QFont &font) {
  TPieLayout layout;
  // Empty data or an area of at most one pixel yields an empty layout, which paint draws as
  // nothing.
  if (data.series.isEmpty() || area.width() <= 1 || area.height() <= 1)
    return layout;
  const QFontMetricsF metrics(font);
  QFont boldFont = font;
  boldFont.setBold(true);
  const QFontMetricsF bold(boldFont);
  const double line = metrics.height();
  const bool several = data.series.size() > 1;
  // The legend and the lone pie's label widths come from the first series' points; each series is
  // taken to list the same rows in the same order.
  const QList<TChartPoint> &rows = data.series.first().points;

  // The legend at the right, as many rows as fit.
  QRectF pies = area;
  if (legend && !rows.isEmpty()) {
    double textWidth = 0;
    for (const TChartPoint &p : rows)
      textWidth = std::max(textWidth, metrics.horizontalAdvance(p.label));
    // The text column is the widest label but at most the larger of 60 and a quarter of the area;
    // an 800-wide area caps it at 200.
    textWidth = std::min(textWidth, std::max(60.0, area.width() * 0.25));
    const double swatch = std::round(line * 0.7);
    // Swatch, a 6-pixel gap, the text and a 4-pixel margin make the legend box's width.
    const double width = swatch + 6 + textWidth + 4;
    const QRectF box(area.right() - width, area.top(), width, area.height());
    pies.setRight(box.left() - 12);
    const double step = line + 2;
    // At least one row is allowed even when the box is shorter than one step.
    const int fit = std::max(1, int(box.height() / step));
    const int count = int(rows.size());
    // On overflow the last slot holds "and N more": 30 rows with 20 fitting list 19 names and "and
    // 11 more".
    const int listed = count <= fit ? count : fit - 1;
    // The list is centred on the box's middle but never starts above its top.
    double top = std::max(box.top(), box.center().y() - std::min(count, fit) * step / 2);
    for (int i = 0; i < listed; ++i, top += step) {
      TPieLegendEntry entry;
      entry.colour = colourOf(rows[i].colour);
      entry.text = rows[i].label;
      entry.swatch = QRectF(box.left(), top + (step - swatch) / 2, swatch, swatch);
      entry.textRect = QRectF(box.left() + swatch + 6, top, textWidth, step);
      layout.legend << entry;
    }
    if (listed < count) {
      // This entry keeps an invalid colour, which tells paint to draw no swatch for it.
      TPieLegendEntry more;
      more.text = QStringLiteral("and %1 more").arg(count - listed);
      more.textRect = QRectF(box.left() + swatch + 6, top, textWidth, step);
      layout.legend << more;
    }
  }

  // Room for the names of one pie's slices beside it.
  double labelWidth = 0;
  // Only a lone pie labels slices outside, so only then is room measured; labels below
  // PieOutsideShare are not shown and not measured.
  if (!several) {
    QList<double> values;
    for (const TChartPoint &p : rows)
      values << p.value;
    const QList<double> shares = PieShares(values);
    for (qsizetype i = 0; i < rows.size(); ++i)
      if (shares[i] >= PieOutsideShare)
        labelWidth = std::max(labelWidth,
                              metrics.horizontalAdvance(PieOutsideLabel(rows[i].label, shares[i])));
    // The outside label column is capped at 30 % of the pies' width; longer labels are elided when
    // painted.
    labelWidth = std::min(labelWidth, pies.width() * 0.3);
  }
  const double titleRoom = several ? bold.height() + 4 : 0;

  const int count = int(data.series.size());
  for (int i = 0; i < count; ++i) {
    const TChartSeries &series = data.series[i];
    // The cell is used as fractions of the pies' area and scaled by its width and height to chart
    // coordinates.
    const QRectF cell = PieGridCell(i, count, pies.width(), pies.height());
    const QRectF c(pies.left() + cell.left() * pies.width(),
                   pies.top() + cell.top() * pies.height(), cell.width() * pies.width(),
                   cell.height() * pies.height());
    TPieShape shape;
    shape.title = several ? series.title : QString();
    shape.titleRect = QRectF(c.left(), c.top(), c.width(), titleRoom);
    // A lone pie keeps room on both sides for an arm, a 6-pixel gap and the widest label; several
    // pies keep only 8 pixels.
    const double across = c.width() - (several ? 8 : 2 * (labelWidth + ArmLength + 6));
    // A lone pie also keeps one text line above and below, for labels of slices near twelve and
    // six o'clock.
    const double down = c.height() - titleRoom - (several ? 4 : 2 * line);
    // Several pies shrink to 92 % for a margin, never below 8 pixels: a 300 x 200 cell with 20 of
    // title room gives min(292, 176) x 0.92, about 162.
    const double diameter = std::max(8.0, std::min(across, down) * (several ? 0.92 : 1.0));
    shape.circle =
        QRectF(c.center().x() - diameter / 2,
               c.top() + titleRoom + (c.height() - titleRoom - diameter) / 2, diameter, diameter);
    const QPointF centre = shape.circle.center();
    const double radius = diameter / 2;

    QList<double> values;
    for (const TChartPoint &p : series.points)
      values << p.value;
    const QList<double> shares = PieShares(values);
    // 90 degrees is twelve o'clock in the painter's angle convention, where the first slice
    // starts.
    double angle = 90;
    for (qsizetype k = 0; k < series.points.size(); ++k) {
      const TChartPoint &p = series.points[k];
      TPieSliceShape slice;
      slice.row = p.row;
      slice.colour = colourOf(p.colour);
      slice.share = shares[k];
      slice.startDegrees = angle;
      // A negative span runs clockwise: a share of 0.25 spans -90 degrees, from twelve o'clock to
      // three.
      slice.spanDegrees = -slice.share * 360.0;
      const double middle = angle + slice.spanDegrees / 2;
      if (several && slice.share >= PieInsideShare) {
        slice.label = QStringLiteral("%1%").arg(std::lround(slice.share * 100));
        // Inside labels sit at 62 % of the radius on the slice's middle angle.
        const QPointF at = onCircle(centre, radius * 0.62, middle);
        const double w = metrics.horizontalAdvance(slice.label) + 2;
        slice.labelRect = QRectF(at.x() - w / 2, at.y() - line / 2, w, line);
        slice.labelAlignment = Qt::AlignCenter;
        slice.labelColour = textOn(slice.colour);
      } else if (!several && slice.share >= PieOutsideShare) {
        slice.label = PieOutsideLabel(p.label, slice.share);
        slice.armFrom = onCircle(centre, radius, middle);
        slice.armTo = onCircle(centre, radius + ArmLength, middle);
        // A label whose arm ends right of the centre is left-aligned after the arm; otherwise it
        // is right-aligned before it, so text grows away from the pie.
        const bool right = slice.armTo.x() >= centre.x();
        slice.labelRect =
            right ? QRectF(slice.armTo.x() + 3, slice.armTo.y() - line / 2, labelWidth + 2, line)
                  : QRectF(slice.armTo.x() - 3 - labelWidth - 2, slice.armTo.y() - line / 2,
                           labelWidth + 2, line);
        slice.labelAlignment = (right ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
        slice.labelColour = QColor(Qt::black);
      }
      // Each slice starts where the previous one ended, so the shares laid end to end go once
      // round the circle.
      angle += slice.spanDegrees;
      shape.slices << slice;
    }
    layout.pies << shape;
  }
  return layout;
}

QFont ChartTextFont(qreal points) {
  // In pixels of the chart, not points of the device: a printer's
  // painter would otherwise draw the texts at its own resolution, many
  // times larger than the layout measured them.
  QFont font;
  // The point size is resolved to pixels on the default device and then fixed as a pixel size;
  // pixelSize is kept at least 1 so a tiny size stays valid.
  font.setPointSizeF(points);
  font.setPixelSize(std::max(1, QFontInfo(font).pixelSize()));
  return font;
}

TPieGridItem::TPieGridItem(TChartData data, QGraphicsItem *parent)
    : QGraphicsItem(parent), m_data(std::move(data)), m_legend(m_data.legendVisible),
      m_font(ChartTextFont(QFont().pointSizeF())) {}

void TPieGridItem::SetArea(const QRectF &area) {
  // An unchanged area skips the relayout, which is the costly step.
  if (area == m_area)
    return;
  // Called before m_area changes because boundingRect derives from it.
  prepareGeometryChange();
  m_area = area;
  relayout();
}

void TPieGridItem::SetLegendVisible(bool visible) {
  if (visible == m_legend)
    return;
  m_legend = visible;
  relayout();
  update();
}

void TPieGridItem::relayout() { m_layout = LayOutPies(m_data, m_area, m_legend, m_font); }

QRectF TPieGridItem::boundingRect() const {
  // Outside labels and the legend stay within the chart's plot area.
  return m_area.adjusted(-2, -2, 2, 2);
}

void TPieGridItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // The layout's own font, on every device.
  const QFont plain = m_font;
  painter->setFont(plain);
  QFont boldFont = plain;
  boldFont.setBold(true);
  for (const TPieShape &pie : m_layout.pies) {
    if (!pie.title.isEmpty()) {
      painter->setFont(boldFont);
      painter->setPen(Qt::black);
      const QFontMetricsF bold(boldFont);
      painter->drawText(pie.titleRect, Qt::AlignHCenter | Qt::AlignTop,
                        bold.elidedText(pie.title, Qt::ElideRight, pie.titleRect.width()));
      painter->setFont(plain);
    }
    bool anything = false;
    for (const TPieSliceShape &slice : pie.slices)
      anything = anything || slice.share > 0;
    if (!anything) {
      // Nothing to share out: the outline of the pie.
      painter->setPen(QPen(Qt::gray, 1));
      painter->setBrush(Qt::NoBrush);
      painter->drawEllipse(pie.circle);
      continue;
    }
    // A thin white pen separates adjacent slices.
    painter->setPen(QPen(Qt::white, 1));
    for (const TPieSliceShape &slice : pie.slices) {
      if (slice.share <= 0)
        continue;
      painter->setBrush(slice.colour);
      // A share within rounding of 1 is drawn as the whole circle instead of a pie segment.
      if (slice.share >= 0.999999)
        painter->drawEllipse(pie.circle);
      else
        painter->drawPie(pie.circle, int(std::lround(slice.startDegrees * 16)),
                         int(std::lround(slice.spanDegrees * 16)));
    }
    const QFontMetricsF metrics(plain);
    for (const TPieSliceShape &slice : pie.slices) {
      if (slice.label.isEmpty())
        continue;
      // Inside labels leave both arm points at their default, so only outside labels draw an arm.
      if (slice.armFrom != slice.armTo) {
        painter->setPen(QPen(Qt::darkGray, 1));
        painter->drawLine(slice.armFrom, slice.armTo);
      }
      painter->setPen(slice.labelColour);
      painter->drawText(slice.labelRect, int(slice.labelAlignment),
                        metrics.elidedText(slice.label, Qt::ElideRight, slice.labelRect.width()));
    }
  }
  const QFontMetricsF metrics(plain);
  for (const TPieLegendEntry &entry : m_layout.legend) {
    // The "and N more" entry has no valid colour and gets no swatch.
    if (entry.colour.isValid()) {
      painter->setPen(entry.colour.darker(140));
      painter->setBrush(entry.colour);
      painter->drawRect(entry.swatch);
    }
    painter->setPen(Qt::black);
    painter->drawText(entry.textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(entry.text, Qt::ElideRight, entry.textRect.width()));
  }
  painter->restore();
}

} // namespace tavro

namespace tavro {

TLegendLayout LayOutLegend(const QList<QPair<QColor, QString>> &items, double height,
                           double maxWidth) {
  TLegendLayout layout;
  const int count = int(items.size());
  // No items or a degenerate box gives an empty layout, which TLegendItem paints as nothing.
  if (count == 0 || height <= 1 || maxWidth <= 1)
    return layout;
  // Tries 9, 8.5 and 8 points; at 8 the loop returns whether the names fit or not, so it never
  // runs lower.
  for (qreal size = 9;; size -= 0.5) {
    const QFont font = ChartTextFont(size);
    const QFontMetricsF metrics(font);
    const double line = metrics.height();
    const double step = line + 3;
    const double swatch = std::round(line * 0.75);
    // Rows per column come from the height, at least 1; columns is the rounded-up quotient, and
    // rows is re-spread evenly: 10 items at 4 per column give 3 columns of 4, 4 and 2.
    const int perColumn = std::max(1, int(height / step));
    const int columns = (count + perColumn - 1) / perColumn;
    const int rows = (count + columns - 1) / columns; // columns of even length
    double widest = 0;
    for (const auto &item : items)
      widest = std::max(widest, metrics.horizontalAdvance(item.second) + 1);
    const double gap = 14;
    double textWidth = widest;
    const double width = columns * (swatch + 5 + textWidth + gap) - gap;
    const bool fits = width <= maxWidth;
    // Too wide at 9 or 8.5 points: the next, smaller size is tried.
    if (!fits && size > 8)
      continue;
    if (!fits) // 8 points and still too wide: the names are shortened
      textWidth = std::max(20.0, (maxWidth + gap) / columns - swatch - 5 - gap);
    layout.pointSize = size;
    layout.whole = fits;
    // The size is recomputed from the possibly narrowed text width, so it matches the entries
    // placed below.
    layout.size = QSizeF(columns * (swatch + 5 + textWidth + gap) - gap, rows * step);
    for (int i = 0; i < count; ++i) {
      // Entries fill column by column: with 4 rows, item 5 is column 1, row 1.
      const int column = i / rows;
      const int row = i % rows;
      const double x = column * (swatch + 5 + textWidth + gap);
      const double y = row * step;
      TPieLegendEntry entry;
      entry.colour = items[i].first;
      entry.text =
          fits ? items[i].second : metrics.elidedText(items[i].second, Qt::ElideRight, textWidth);
      entry.swatch = QRectF(x, y + (step - swatch) / 2, swatch, swatch);
      entry.textRect = QRectF(x + swatch + 5, y, textWidth, step);
      layout.entries << entry;
    }
    return layout;
  }
}

void TLegendItem::SetLayout(const TLegendLayout &layout) {
  // Called before the layout changes because boundingRect derives from the layout's size.
  prepareGeometryChange();
  m_layout = layout;
  update();
}

QRectF TLegendItem::boundingRect() const {
  return QRectF(QPointF(0, 0), m_layout.size).adjusted(-2, -2, 2, 2);
}

void TLegendItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
  if (m_layout.entries.isEmpty())
    return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // The same point size the layout measured with, through ChartTextFont so a printer draws it at
  // the measured size.
  painter->setFont(ChartTextFont(m_layout.pointSize));
  for (const TPieLegendEntry &entry : m_layout.entries) {
    painter->setPen(entry.colour.darker(140));
    painter->setBrush(entry.colour);
    painter->drawRect(entry.swatch);
    painter->setPen(Qt::black);
    painter->drawText(entry.textRect, Qt::AlignLeft | Qt::AlignVCenter, entry.text);
  }
  painter->restore();
}

} // namespace tavro
