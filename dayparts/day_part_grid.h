#pragma once
// TDayPartGrid: the week as 7 rows (Monday first) of 84 segment cells,
// with the hour captions above, on which a day part's times are drawn.
// Cream cells are free, lime cells belong to the day part, yellow cells
// are inside the rectangle being drawn; a blue line ends each clock hour.
//
// A rectangle is drawn with the mouse (press, drag, release) or with the
// keys: the arrow keys move the cursor cell, Shift with an arrow stretches
// a rectangle from where Shift was first held, Space applies it, Escape
// drops it. Enter is left to the dialog (its OK), so finishing with Enter
// never draws one more cell. Applying merges the rectangle into the times by the
// rules of MergeDrag (dayparts/day_part_rules.h) and announces changed().
// Used by the day part editor (TfrmDayParts).

#include "dayparts/day_part_rules.h"

#include <QPoint>
#include <QWidget>

namespace tavro {

class TDayPartGrid : public QWidget {
  Q_OBJECT
public:
  static constexpr int CellWidth = 8;
  static constexpr int RowHeight = 20;
  static constexpr int CaptionHeight = 16;
  static constexpr int DayColumnWidth = 34;

  explicit TDayPartGrid(QWidget *parent = nullptr);

  const TDayPartTimes &Times() const { return m_times; }
  void SetTimes(const TDayPartTimes &times);
  /// Every day without time; the rectangle being drawn is dropped.
  void Clear();
  /// The rectangle being drawn (all -1 when none).
  const TDayPartTimes &Pending() const { return m_pending; }
  /// The cell the keys work on (day, segment).
  QPoint Cursor() const { return m_cursor; }

  /// Where a cell is drawn, in the widget's coordinates.
  QRect CellRect(int day, int segment) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

signals:
  void Changed();

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

private:
  // The cell at a point; the hour captions count as the first row's
  // columns (pressing a caption acts on the grid). Outside: (-1, -1).
  QPoint cellAt(const QPoint &point, bool clampToGrid) const;
  void stretchTo(const QPoint &cell);
  void apply();

  TDayPartTimes m_times;
  TDayPartTimes m_pending;
  QPoint m_anchor{-1, -1};
  QPoint m_cursor{0, 0};
  bool m_dragging = false;
  bool m_keyRectangle = false;
};

} // namespace tavro
