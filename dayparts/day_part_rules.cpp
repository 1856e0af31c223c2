/*
 * Pure functions over TDayPartTimes, where index 2d is day d's start segment and 2d + 1 is its
 * end. CellsOf, DragRectangle and MergeDrag serve the grid's painting and drawing, DayText and
 * DayTimesLabel serve the dialogs' texts, EndsClockHour and HourCaptionAt lay out the grid's hour
 * lines and captions, and DayPartGroupNameProblem checks group names.
 */
#include "dayparts/day_part_rules.h"

#include "foundation/text_utils.h"

#include <algorithm>

namespace tavro {

namespace {
constexpr int LastSegment = DayPartSegmentCount - 1; // 83
// Column 0 is 04:00. Hours 04 and 05 take two columns each and 06..23 take four each: 4 + 18 * 4 =
// 76, the column HourCaptionAt labels "24".
constexpr int Midnight = 76;
int startOf(const TDayPartTimes &t, int day) { return t[2 * size_t(day)]; }
int endOf(const TDayPartTimes &t, int day) { return t[2 * size_t(day) + 1]; }
} // namespace

TDayPartTimes NoTimes() {
  TDayPartTimes t;
  t.fill(-1);
  return t;
}

TDayPartCells CellsOf(const TDayPartTimes &times) {
  TDayPartCells cells{};
  auto mark = [&](int day, int from, int to) {
    // A -1/-1 day marks nothing: from clamps to 0, but to stays -1, so the loop is empty.
    for (int c = std::max(0, from); c <= std::min(to, LastSegment); ++c)
      cells[size_t(day)].set(size_t(c));
  };
  for (int d = 0; d < 7; ++d) {
    const int a = startOf(times, d);
    const int b = endOf(times, d);
    // End below start wraps. For example, Sunday 80..2 marks Sunday 80..83 and Monday 0..2.
    if (b < a) {
      mark(d, a, LastSegment);
      mark((d + 1) % 7, 0, b);
    } else {
      mark(d, a, b);
    }
  }
  return cells;
}

TDayPartTimes DragRectangle(int anchorRow, int anchorColumn, int row, int column) {
  TDayPartTimes pending = NoTimes();
  // Min, max and clamping accept the anchor at any corner. For example, anchor (4, 20) to (2, 12)
  // gives Wednesday to Friday, 12..20.
  const int first = std::clamp(std::min(anchorRow, row), 0, 6);
  const int last = std::clamp(std::max(anchorRow, row), 0, 6);
  const int from = std::clamp(std::min(anchorColumn, column), 0, LastSegment);
  const int to = std::clamp(std::max(anchorColumn, column), 0, LastSegment);
  for (int d = first; d <= last; ++d) {
    pending[2 * size_t(d)] = from;
    pending[2 * size_t(d) + 1] = to;
  }
  return pending;
}

void MergeDrag(TDayPartTimes &working, const TDayPartTimes &pending) {
  for (int d = 0; d < 7; ++d) {
    const int ps = startOf(pending, d);
    const int pe = endOf(pending, d);
    if (ps < 0)
      continue;
    // The previous day; Monday's is Sunday.
    const int p = (d + 6) % 7;
    int &qs = working[2 * size_t(p)];
    int &qe = working[2 * size_t(p) + 1];
    int &ws = working[2 * size_t(d)];
    int &we = working[2 * size_t(d) + 1];
    // A drag from 04:00 on a day after one that runs to 04:00 continues
    // that day into the morning; not when the previous day is being drawn
    // by the same drag (a rectangle over whole days covers every day).
    const bool previousDrawn = startOf(pending, p) >= 0;
    // For example, with Monday at 68..83 and a drag of Tuesday 0..5 alone, Monday becomes 68..5,
    // wrapping, and Tuesday is untouched.
    if (ps == 0 && !previousDrawn && (qe == LastSegment || qe < qs)) {
      qe = pe;
    } else if (pe == LastSegment && we < ws) {
      ws = ps; // the day wraps already: only its start moves
    } else {
      ws = ps;
      we = pe;
    }
  }
}

QString DayText(const TDayPartTimes &times, int day) {
  const int s = startOf(times, day);
  const int e = endOf(times, day);
  const int p = (day + 6) % 7;
  int qs = startOf(times, p);
  const int qe = endOf(times, p);
  // Only the previous day's segments from midnight on fall in this calendar day; its earlier part
  // shows in its own column.
  if (qe >= Midnight && qs < Midnight)
    qs = Midnight; // the part of the previous day's range after midnight
  auto own = [&] {
    // Segment e ends where e + 1 begins, capped at Midnight. For example, Monday 68..77 shows 68
    // to 76 here, and its rest shows under Tuesday.
    return SegmentText(s) + QLatin1Char('-') + SegmentText(e < Midnight ? e + 1 : Midnight);
  };
  QString text;
  if (qs >= Midnight) {
    text = SegmentText(qs) + QLatin1Char('-') + SegmentText(qe + 1);
    // A day's own range is shown only if it starts before midnight; one starting at or after 76
    // falls in the next calendar day's column.
    if (s >= 0 && s < Midnight)
      text += QStringLiteral(" & ") + own();
  } else if (s >= 0 && s < Midnight) {
    text = own();
  }
  return text.isEmpty() ? QStringLiteral("-") : text;
}

QString DayTimesLabel(const TDayPartTimes &times, int day) {
  const int s = startOf(times, day);
  const int e = endOf(times, day);
  if (s < 0 || e < 0)
    return QStringLiteral("-");
  return ShortClockText(SegmentClockTime(s)) + QStringLiteral(" - ") +
         ShortClockText(SegmentEndClockTime(e));
}

bool EndsClockHour(int column) {
  // These columns match the caption layout: two columns per hour for 04 and 05, four per hour up
  // to 24:00, then two per hour.
  if (column == 1)
    return true;
  if (column >= 3 && column <= 75)
    return (column - 3) % 4 == 0;
  return column >= 77 && column <= LastSegment && column % 2 == 1;
}

QString HourCaptionAt(int column) {
  int hour = -1;
  // For example, column 8 gives 6 + 1 = 07, and column 80 gives (80 - 76) / 2 = 02.
  if (column >= 0 && column < 4 && column % 2 == 0)
    hour = 4 + column / 2; // 04, 05
  else if (column >= 4 && column < Midnight && (column - 4) % 4 == 0)
    hour = 6 + (column - 4) / 4; // 06 ... 23
  else if (column >= Midnight && column <= LastSegment && column % 2 == 0)
    hour = column == Midnight ? 24 : (column - Midnight) / 2; // 24, 01, 02, 03
  return hour < 0 ? QString() : QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0'));
}

QString DayPartGroupNameProblem(const QString &name, const QStringList &otherNames) {
  // The name is checked trimmed; the message quotes the clashing group's name as the user knows
  // it.
  const QString wanted = name.trimmed();
  if (wanted.isEmpty())
    return QStringLiteral("A day part group needs a name.");
  for (const QString &other : otherNames)
    if (SameItemName(other, wanted))
      return QStringLiteral("There is a day part group called \"%1\" already. Choose another "
                            "name.")
          .arg(other.trimmed());
  return {};
}

} // namespace tavro
