/*
 * Turns broadcast-day segment numbers into hours, fractions of a day and "HH:MM" texts, and turns
 * clock fractions back into locale time texts. The segment conversions all go through
 * SegmentStartHours, whose ranges follow the 84-segment layout.
 */
#include "cube/day_part_segments.h"

#include <QLocale>
#include <QTime>

#include <cmath>

namespace tavro {

double SegmentStartHours(int segment) {
  if (segment < 0)
    return -1;
  if (segment <= 3)
    return 4.0 + 0.5 * segment;
  if (segment <= 75)
    return 6.0 + 0.25 * (segment - 4);
  if (segment == 76)
    return 24.0;
  if (segment <= 83)
    return 0.5 * (segment - 76);
  return 4.0 + 0.5 * (segment - 84); // 84 is the end of the broadcast day
}

double SegmentClockTime(int segment) {
  if (segment < 0)
    return -1;
  return SegmentStartHours(segment) / 24.0;
}

double SegmentEndClockTime(int segment) {
  if (segment < 0)
    return -1;
  return SegmentClockTime(segment >= DayPartSegmentCount - 1 ? 0 : segment + 1);
}

QString SegmentText(int segment) {
  if (segment < 0)
    return QStringLiteral("00:00");
  // Rounding to whole minutes keeps quarter-hour steps exact: segment 5 is 6.25 hours, 375
  // minutes, "06:15".
  const int minutes = int(std::lround(SegmentStartHours(segment) * 60));
  return QStringLiteral("%1:%2")
      .arg(minutes / 60, 2, 10, QLatin1Char('0'))
      .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString ShortClockText(double clockTime) {
  double whole = 0;
  const double fraction = std::fabs(std::modf(clockTime, &whole));
  // The modulo folds a fraction that rounds up to a full day back to 00:00.
  const int ms = int(std::lround(fraction * 86400000.0)) % 86400000;
  const QTime time = QTime::fromMSecsSinceStartOfDay(ms);
  return QLocale().toString(time, QLocale::LongFormat).left(5);
}

} // namespace tavro
