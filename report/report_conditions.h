#pragma once
// TReportConditions: the texts and states of the main window's selection
// controls that the exports print above the result (the HTML page and
// printing, the text and spreadsheet exports, the presentation's
// footnotes). The main window fills it next to the report selection it
// reads for a build; outputs read only this snapshot and the result table,
// never the widgets.

#include "report/measures.h"
#include "report/result_text.h"

#include <QString>

namespace tavro {

/// One drop-down list as the exports see it: the text it shows and
/// whether an entry after the first is chosen (the first entry is the
/// placeholder or the default, and hides optional heading rows).
struct TConditionControl {
  QString text;
  bool chosen = false;
};

struct TReportConditions {
  TConditionControl tsaStation;        // "TSA Station"
  TConditionControl awareStation;      // "Aware Of"
  TConditionControl firstPrefStation;  // "First Preference"
  TConditionControl secondPrefStation; // "Second Preference"
  TConditionControl reportingStation;  // "Reporting Station"
  TConditionControl reportingPeriod;   // "Reporting Period"
  TConditionControl whereListened;     // "Where Listened"
  TConditionControl dayPartGroup;      // "Day Part Group"
  TConditionControl dayPart;           // "Day Part"
  TConditionControl listenersTo;       // "Listeners to"
  TConditionControl notListenersTo;    // "Not listeners to"
  TConditionControl audience;          // "Audience"
  TConditionControl indexStation;      // "Index Station"
  TConditionControl indexAudience;     // "Index Audience"
  TConditionControl survey;            // "Survey"
  bool surveyEnabled = true;           // "Survey" is in use (no survey breakdown)
  TConditionControl dayOfWeek;         // "Day"
  TConditionControl timeBand;          // "Time band"
  TConditionControl platform;          // "Platform"
  TConditionControl crossoverDayPart;  // "Day Part" of "Cross Over Listening"
  TMeasureFlags measures{};            // the ticked measures
  bool invertOutput = false;           // "Invert Output"
  /// The producer named at the top of every export: the name of the user
  /// logged in (the main window, tavro-report).
  QString producer;

  /// Whether one of the seven index measures ("TSA Profile" to "Extended
  /// Reach") is ticked.
  bool AnyIndexMeasure() const {
    for (int i = FirstIndexMeasure; i <= LastIndexMeasure; ++i)
      if (measures[size_t(i)])
        return true;
    return false;
  }
};

/// One line for above the grid naming the filters in force that narrow the
/// listening or the people counted, so that a choice on a tab out of sight
/// is never forgotten: "Filters: Where Listened = At Work; Day = Sunday".
/// "Filters: none" when every such list is at its first entry.
QString FilterSummary(const TReportConditions &c);

/// "Reporting Period" as the exports print it: the periodicity list's text
/// ("Auto", "Quarterly", ...), or with "Use Stations Own Reporting Period"
/// ticked "Each station's own", the list then being out of use.
TConditionControl ReportingPeriodCondition(const QString &periodicityText, bool chosen,
                                           bool useOwnPeriod);

} // namespace tavro
