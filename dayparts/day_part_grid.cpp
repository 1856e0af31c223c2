/*
 * Draws the week grid and turns mouse drags and key presses into day-part times. The committed
 * times (m_times) and the rectangle being drawn (m_pending) are both kept as TDayPartTimes, and
 * painting turns each into cells with CellsOf, so the pending rectangle shows over the committed
 * cells. A press anchors a rectangle, and each move or the release calls stretchTo, which rebuilds
 * m_pending from m_anchor to the new cell. The release or Space calls apply, which merges the
 * rectangle with MergeDrag, clears it and emits Changed. The arrow keys move m_cursor, and the
 * first Shift-arrow anchors a key rectangle there.
 */
#include "dayparts/day_part_grid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tavro {

namespace {
const QColor Cream(0xFF, 0xFB, 0xF0);
const QColor Lime(0x00, 0xFF, 0x00);
const QColor Yellow(0xFF, 0xFF, 0x00);
const QColor HourLine(0x00, 0x00, 0xFF);
// Indexed by row, Monday first, in the same day order as TDayPartTimes.
const char *const DayNames[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
} // namespace

TDayPartGrid::TDayPartGrid(QWidget *parent)
    : QWidget(parent), m_times(NoTimes()), m_pending(NoTimes()) {
  setObjectName(QStringLiteral("SGDayParts"));
  setAccessibleName(QStringLiteral("Day part times"));
  setAccessibleDescription(QStringLiteral(
      "Seven rows, Monday to Sunday, of 84 segments from 04:00 to 04:00 the next morning. "
      "Drag a rectangle with the mouse, or move with the arrow keys, hold Shift with an "
      "arrow to stretch a rectangle and press Space to add its times."));
  // StrongFocus lets Tab and clicks give the grid focus; without it the arrow keys and Space never
  // reach keyPressEvent.
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
}

QSize TDayPartGrid::sizeHint() const {
  // With 84 segments: 34 + 84 * 8 + 1 = 707 wide and 16 + 7 * 20 + 1 = 157 high, leaving one spare
  // pixel past the last cell on each axis.
  return QSize(DayColumnWidth + DayPartSegmentCount * CellWidth + 1,
               CaptionHeight + 7 * RowHeight + 1);
}

QRect TDayPartGrid::CellRect(int day, int segment) const {
  // Day 2, segment 10 gives x = 34 + 80 = 114, y = 16 + 40 = 56, 8 by 20.
  return QRect(DayColumnWidth + segment * CellWidth, CaptionHeight + day * RowHeight, CellWidth,
               RowHeight);
}

QPoint TDayPartGrid::cellAt(const QPoint &point, bool clampToGrid) const {
  // Division truncates toward zero, so x = 30 gives (30 - 34) / 8 = 0, not -1; the next test
  // corrects this for the whole day-name column.
  int column = (point.x() - DayColumnWidth) / CellWidth;
  // Points on the caption strip count as Monday's row.
  int row = point.y() < CaptionHeight ? 0 : (point.y() - CaptionHeight) / RowHeight;
  if (point.x() < DayColumnWidth)
    column = -1;
  // Drags clamp to the nearest edge cell, so pointing past Sunday or past the last segment keeps
  // stretching along the border.
  if (clampToGrid)
    return QPoint(std::clamp(column, 0, DayPartSegmentCount - 1), std::clamp(row, 0, 6));
  // Row is never negative here, so every miss returns -1 in x; callers test only x.
  if (column < 0 || column >= DayPartSegmentCount || row < 0 || row > 6)
    return QPoint(-1, -1);
  return QPoint(column, row);
}

void TDayPartGrid::SetTimes(const TDayPartTimes &times) {
  m_times = times;
  m_pending = NoTimes();
  update();
}

void TDayPartGrid::Clear() { SetTimes(NoTimes()); }

void TDayPartGrid::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  const TDayPartCells mine = CellsOf(m_times);
  const TDayPartCells drawing = CellsOf(m_pending);
  // Hour captions.
  p.setPen(palette().color(QPalette::WindowText));
  QFont small = font();
  // Captions use 80% of the widget font, but never less than 6 points.
  small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.8));
  p.setFont(small);
  for (int c = 0; c < DayPartSegmentCount; ++c) {
    const QString caption = HourCaptionAt(c);
    if (!caption.isEmpty())
      p.drawText(QRect(DayColumnWidth + c * CellWidth, 0, 4 * CellWidth, CaptionHeight),
                 Qt::AlignLeft | Qt::AlignVCenter, caption);
  }
  p.setFont(font());
  for (int d = 0; d < 7; ++d) {
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(0, CaptionHeight + d * RowHeight, DayColumnWidth - 4, RowHeight),
               Qt::AlignRight | Qt::AlignVCenter, QLatin1String(DayNames[d]));
    for (int c = 0; c < DayPartSegmentCount; ++c) {
      const QRect cell = CellRect(d, c);
      // Pending (yellow) wins over committed (lime); cream marks a free cell.
      const QColor colour = drawing[size_t(d)][size_t(c)] ? Yellow
                            : mine[size_t(d)][size_t(c)]  ? Lime
                                                          : Cream;
      p.fillRect(cell, colour);
      p.setPen(Qt::black);
      p.drawRect(cell.adjusted(0, 0, -1, -1));
      // Drawn after the black outline so the blue hour line covers the cell's right edge.
      if (EndsClockHour(c)) {
        p.setPen(HourLine);
        p.drawLine(cell.topRight(), cell.bottomRight());
      }
    }
  }
  // Shown only while focused; focusOutEvent repaints so it disappears.
  if (hasFocus()) {
    // The cell the keys work on.
    p.setPen(QPen(palette().color(QPalette::Highlight), 2));
    p.drawRect(CellRect(m_cursor.y(), m_cursor.x()).adjusted(1, 1, -1, -1));
  }
}

void TDayPartGrid::stretchTo(const QPoint &cell) {
  m_cursor = cell;
  // DragRectangle takes rows (days) before columns, hence y before x.
  m_pending = DragRectangle(m_anchor.y(), m_anchor.x(), cell.y(), cell.x());
  update();
}

void TDayPartGrid::apply() {
  // MergeDrag reads m_pending, so the merge must come before the rectangle is cleared.
  MergeDrag(m_times, m_pending);
  m_pending = NoTimes();
  m_anchor = QPoint(-1, -1);
  update();
  emit Changed();
}

void TDayPartGrid::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton)
    return;
  // Unclamped, so presses on the day names or outside the cells start nothing.
  const QPoint cell = cellAt(event->position().toPoint(), false);
  if (cell.x() < 0)
    return;
  setFocus(Qt::MouseFocusReason);
  m_dragging = true;
  // A mouse drag replaces any rectangle started with Shift and the arrows.
  m_keyRectangle = false;
  m_anchor = cell;
  stretchTo(cell);
}

void TDayPartGrid::mouseMoveEvent(QMouseEvent *event) {
  if (!m_dragging)
    return;
  const QPoint point = event->position().toPoint();
  // Moves on or beyond the widget border leave the rectangle at its last cell.
  if (point.x() <= 0 || point.y() <= 0 || point.x() >= width() || point.y() >= height())
    return;
  stretchTo(cellAt(point, true));
}

void TDayPartGrid::mouseReleaseEvent(QMouseEvent *event) {
  if (!m_dragging || event->button() != Qt::LeftButton)
    return;
  m_dragging = false;
  const QPoint point = event->position().toPoint();
  // A release outside the widget still applies the rectangle as last stretched.
  if (rect().contains(point))
    stretchTo(cellAt(point, true)); // the rectangle ends where the button goes up
  apply();
}

void TDayPartGrid::keyPressEvent(QKeyEvent *event) {
  QPoint next = m_cursor;
  switch (event->key()) {
  case Qt::Key_Left:
    next.rx() = std::max(0, next.x() - 1);
    break;
  case Qt::Key_Right:
    next.rx() = std::min(DayPartSegmentCount - 1, next.x() + 1);
    break;
  case Qt::Key_Up:
    next.ry() = std::max(0, next.y() - 1);
    break;
  case Qt::Key_Down:
    next.ry() = std::min(6, next.y() + 1);
    break;
  case Qt::Key_Home:
    next.rx() = 0;
    break;
  case Qt::Key_End:
    next.rx() = DayPartSegmentCount - 1;
    break;
  case Qt::Key_Space:
    // Without a Shift rectangle, Space applies just the cursor cell; with one, it applies
    // m_pending as stretched.
    if (!m_keyRectangle) { // a single cell
      m_anchor = m_cursor;
      m_pending = DragRectangle(m_cursor.y(), m_cursor.x(), m_cursor.y(), m_cursor.x());
    }
    m_keyRectangle = false;
    apply();
    return;
  case Qt::Key_Escape:
    if (m_keyRectangle || m_dragging) {
      // Clearing m_dragging during a held mouse drag makes the coming moves and the release do
      // nothing.
      m_keyRectangle = m_dragging = false;
      m_pending = NoTimes();
      update();
      return;
    }
    // With nothing to drop, Escape goes to the base class, so the dialog can react to it.
    QWidget::keyPressEvent(event);
    return;
  default:
    QWidget::keyPressEvent(event);
    return;
  }
  if (event->modifiers() & Qt::ShiftModifier) {
    // The anchor is the cursor before this key's move. For example, with the cursor at (10, 2),
    // Shift+Right gives Wednesday 10..11.
    if (!m_keyRectangle) {
      m_keyRectangle = true;
      m_anchor = m_cursor;
    }
    stretchTo(next);
  } else {
    // A plain arrow drops an unfinished Shift rectangle and only moves the cursor.
    if (m_keyRectangle) {
      m_keyRectangle = false;
      m_pending = NoTimes();
    }
    m_cursor = next;
    update();
  }
}

void TDayPartGrid::focusOutEvent(QFocusEvent *event) {
  QWidget::focusOutEvent(event);
  // Repaints so the cursor outline, drawn only with focus, is removed.
  update();
}

} // namespace tavro
