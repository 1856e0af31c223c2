#pragma once
// The rules of the day part editor and the day-part group dialog that need
// no window: which cells of the 7 x 84 segment grid a day part covers,
// the rectangle being dragged, how a finished drag merges into the day
// part, the day texts of the group dialog's columns, the time labels, and
// the check of a new group name.
//
// A day part's times are 14 segment numbers, Monday start and end to
// Sunday start and end (-1/-1: no time that day). A range whose end is
// below its start wraps past 04:00 into the next broadcast day (Sunday
// into Monday).

#include "cube/day_part_segments.h"

#include <QString>
#include <QStringList>

#include <array>
#include <bitset>

namespace tavro {

using TDayPartTimes = std::array<int, 14>;
/// Per day (Monday first), the segments covered.
using TDayPartCells = std::array<std::bitset<DayPartSegmentCount>, 7>;

/// Why `name` cannot name a day-part group, for the user; empty when it
/// can. A name is needed (blanks alone are none) and none of `otherNames`
/// (the other groups' names) may be it, letter case and surrounding
/// blanks ignored.
QString DayPartGroupNameProblem(const QString &name, const QStringList &otherNames);

/// Times with no time on any day (all -1).
TDayPartTimes NoTimes();

/// The cells a day part covers: a day's own range on its row; a wrapping
/// range from its start to 83 on its row and from 0 to its end on the
/// next day's row (Sunday's on Monday's).
TDayPartCells CellsOf(const TDayPartTimes &times);

/// The rectangle of a drag from (anchor row, anchor column) to (row,
/// column): every row between the two gets the columns between the two;
/// other days -1. Rows are days 0..6, columns segments 0..83.
TDayPartTimes DragRectangle(int anchorRow, int anchorColumn, int row, int column);

/// Merges a finished drag into the working times, Monday to Sunday. For a
/// day the drag reaches (pending start >= 0): a drag starting at segment 0
/// right after a day that runs to 83 (or wraps), when that day is not
/// itself inside the drag, extends that previous day instead; a drag to
/// 83 on a day that already wraps moves only the start; otherwise the
/// drag's range replaces the day's.
void MergeDrag(TDayPartTimes &working, const TDayPartTimes &pending);

/// The column of the group dialog for calendar day `day` (0 = Monday):
/// the times between midnight and midnight of that day, e.g. "22:00-24:00"
/// for a Monday 68..77 and "24:00-01:00" for the Tuesday after; "-" when
/// there are none.
QString DayText(const TDayPartTimes &times, int day);

/// The editor's label for a day: the clock times of its start and of the
/// end of its end segment, in the user's long time format cut to five
/// characters, joined by " - "; "-" when the day has none (a time of
/// "00:00 - 00:00" would read as one).
QString DayTimesLabel(const TDayPartTimes &times, int day);

/// Whether a column is the last segment of a clock hour (the grid draws a
/// blue line after it): 1, 3, then every fourth from 7 to 75, and 77, 79,
/// 81, 83.
bool EndsClockHour(int column);

/// The hour captions above the grid: for each column where an hour begins,
/// "04", "05", ... "24", "01", "02", "03".
QString HourCaptionAt(int column);

} // namespace tavro
