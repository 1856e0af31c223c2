// The segments of a broadcast day, as day parts store them.
//
// A broadcast day runs from 04:00 to 04:00 the next morning in 84
// segments: 0-3 are half-hours from 04:00, 4-75 quarter-hours from 06:00,
// 76-83 half-hours from midnight. A day part holds a start and an end
// segment per weekday, -1/-1 for a day it does not cover.
#pragma once

#include <QString>

namespace tavro {

inline constexpr int DayPartSegmentCount = 84;

// Start of segment s as hours after midnight: 4.0, 4.5, ..., 23.75; 24.0
// for segment 76 (midnight, written as 24:00), then 0.5 ... 3.5 for 77-83
// and 4.0 for 84 (the end of segment 83). Negative for a negative segment.
double SegmentStartHours(int segment);

// Clock time of the start of segment s as a fraction of a day (hours / 24);
// segment 76 gives 1.0, which as a clock time is midnight. A negative
// segment gives -1.
double SegmentClockTime(int segment);

// Clock time of the end of segment s: the start of s + 1, where the
// segment after 83 is segment 0 (04:00). A negative segment gives -1.
double SegmentEndClockTime(int segment);

// Start of segment s as "HH:MM"; segment 76 gives "24:00", 84 "04:00",
// a negative segment "00:00".
QString SegmentText(int segment);

// A clock time (fraction of a day, whole days ignored) in the user's long
// time format, cut to its first five characters ("06:15" for 06:15:00 in
// a 24-hour format). -1 and 1.0 both show midnight.
QString ShortClockText(double clockTime);

} // namespace tavro
