/*
 * Turns a snapshot of the selection controls into export text: a one-line summary of the filters
 * in force, and the reporting period's condition.
 */
#include "report/report_conditions.h"

#include <QStringList>

namespace tavro {

QString FilterSummary(const TReportConditions &c) {
  const std::pair<const char *, const TConditionControl *> filters[] = {
      {"Day Part", &c.dayPart},
      {"Where Listened", &c.whereListened},
      {"Day", &c.dayOfWeek},
      {"Time band", &c.timeBand},
      {"Platform", &c.platform},
      {"Listeners to", &c.listenersTo},
      {"Not listeners to", &c.notListenersTo},
      {"Cross over day part", &c.crossoverDayPart},
      {"Aware of", &c.awareStation},
      {"First preference", &c.firstPrefStation},
      {"Second preference", &c.secondPrefStation},
  };
  QStringList shown;
  // Only the filters marked chosen appear, in the table's fixed order, joined by "; ". For
  // example, only the time band chosen, with text T, gives "Filters: Time band = T".
  for (const auto &[label, control] : filters)
    if (control->chosen)
      shown << QStringLiteral("%1 = %2").arg(QLatin1String(label), control->text);
  return QStringLiteral("Filters: ") +
         (shown.isEmpty() ? QStringLiteral("none") : shown.join(QStringLiteral("; ")));
}

TConditionControl ReportingPeriodCondition(const QString &periodicityText, bool chosen,
                                           bool useOwnPeriod) {
  // The stations' own period overrides the list. It is always reported as chosen, whatever the
  // list's own state.
  if (useOwnPeriod)
    return {QStringLiteral("Each station's own"), true};
  return {periodicityText, chosen};
}

} // namespace tavro
