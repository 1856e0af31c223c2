/*
 * Turns a snapshot of the main window's choices into getData_V5 parameters, plans and runs the
 * calls for a second Down breakdown, words the obstacles for the user and writes the clipboard
 * record. ComposeRequest builds one call from SearchStringBase, BreakString and the selection.
 * PlanSeries copies that call for each value of the first Down question, changing only the part
 * for that value and the breakString. RunSeries then makes the planned calls through a
 * caller-given function, joining their answers without reading the cube. SeriesObstacle gives the
 * message for the cases in which PlanSeries adds no call.
 */
#include "report/data_request.h"

#include "report/tavro_report.h"

namespace tavro {

namespace {

// A null station, a list at its placeholder, is sent as an empty element rather than left out.
QString stationElement(const TLocalStation *s) { return s ? s->XmlFragment() : QString(); }
QString audienceElement(const TLocalDemographic *a) { return a ? a->XmlFragment() : QString(); }

// Wraps the text in double quotes without escaping anything inside it; only the audience fields go
// through quotedAudience.
QString flagsAndQuoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// Inside audience texts of the record, '"' and '@' are written as '""'.
QString quotedAudience(QString text) {
  text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  text.replace(QLatin1Char('@'), QStringLiteral("\"\""));
  return QLatin1Char('"') + text + QLatin1Char('"');
}

// Whether a request flag is of a measure added after the first 25.
bool isLaterFlag(const char *name) {
  // Scans only the measures from FirstLaterMeasure up to MeasureCount, matching by the flag name
  // that Visit reports for each member.
  for (int i = FirstLaterMeasure; i < MeasureCount; ++i)
    if (Measures[size_t(i)].flag == QLatin1String(name))
      return true;
  return false;
}

} // namespace

// For example, question 3 and value 2 give "3,2,0,0,0,~".
QString SingleValueCondition(int question, int value) {
  return QStringLiteral("%1,%2,0,0,0,~").arg(question).arg(value);
}

// For example, values {5, 7} give "Q,0,0,0,7,5,7,~"; an empty list still gives "Q,0,0,0,7,~" with
// no values.
QString ValueListCondition(int question, const std::vector<int> &values) {
  QString text = QStringLiteral("%1,0,0,0,7,").arg(question);
  for (int v : values)
    text += QString::number(v) + QLatin1Char(',');
  return text + QLatin1Char('~');
}

// Checks the eight single-station choices and every collected station; a station counts when its
// makeUpString is not empty. Audiences are not looked at.
bool NamesCombination(const TReportSelection &s) {
  const TLocalStation *const chosen[] = {
      s.tsaStation,   s.reportingStation, s.notListenedStation, s.listenedStation,
      s.indexStation, s.awareStation,     s.firstPrefStation,   s.secondPrefStation};
  auto combination = [](const TLocalStation *st) { return st && !st->makeUpString.isEmpty(); };
  return std::any_of(std::begin(chosen), std::end(chosen), combination) ||
         std::any_of(s.collectedStations.begin(), s.collectedStations.end(), combination);
}

// useOwnPeriod wins whatever periodicityValue holds. Otherwise 0 becomes -1 and any other value
// passes through, so 4 stays 4.
int PeriodicityCode(const TReportSelection &s) {
  if (s.useOwnPeriod)
    return -2;
  return s.periodicityValue == 0 ? -1 : s.periodicityValue;
}

// With the Survey list in use but no survey chosen, the text starts empty. Otherwise the ticked
// surveys become one value list, even when none is ticked.
QString SearchStringBase(const TReportSelection &s) {
  QString text;
  if (s.surveyListInUse) {
    if (s.survey)
      text = SingleValueCondition(DimSurveys, s.survey->ID);
  } else {
    std::vector<int> ids;
    for (const TLocalSurvey *survey : s.tickedSurveys)
      ids.push_back(survey->ID);
    text = ValueListCondition(DimSurveys, ids);
  }
  // The place is sent only above position 0, and as whereListenedValue rather than the position.
  if (s.whereListenedPosition > 0)
    text += SingleValueCondition(DimWhereListened, s.whereListenedValue);
  return text;
}

// An Across ID below -98, such as NoQuestion (-99), leaves only the Down ID: BreakString(12, -99)
// is "12" and BreakString(12, 5) is "12,5".
QString BreakString(int downId, int acrossId) {
  QString text = QString::number(downId);
  if (acrossId >= -98)
    text += QLatin1Char(',') + QString::number(acrossId);
  return text;
}

TGetDataV5Params ComposeRequest(const TReportSelection &s) {
  TGetDataV5Params p;
  p.searchString = SearchStringBase(s);
  p.breakString = BreakString(s.downQuestionId, s.acrossQuestionId);
  // Day 0, "All Week", sends no day condition.
  if (s.dayOfWeek > 0)
    p.sSelectDay = SingleValueCondition(DimDayOfWeek, s.dayOfWeek);
  p.sSelectStation = stationElement(s.reportingStation);
  p.sSelectDemographic = audienceElement(s.audience);
  if (s.timeBand)
    p.sSelectTimeBand = SingleValueCondition(DimTimeBands, s.timeBand->ID);
  p.sSelectNotStation = stationElement(s.notListenedStation);
  p.fTSAStation = stationElement(s.tsaStation);

  // Measures maps each index to a member pointer of TGetDataV5Params, so flag i is set from
  // s.measures[i] in table order.
  for (int i = 0; i < MeasureCount; ++i)
    p.*Measures[size_t(i)].requestFlag = s.measures[size_t(i)];
  p.sStations = TTavroReport::StationListText(s.collectedStations);
  p.sDemographics = TTavroReport::AudienceListText(s.collectedAudiences);
  // The day part is sent as its position in the group. A day part the group does not hold
  // (PositionOf below 0) sends no day part but keeps the group.
  if (s.dayPartGroup) {
    p.selectedDayPartGroup = s.dayPartGroup->XmlFragment(s.dayPartListPosition);
    if (s.dayPart) {
      const int position = s.dayPartGroup->PositionOf(s.dayPart);
      if (position >= 0)
        p.selectedDayParts = QString::number(position);
    }
  }
  // numSurveys carries the periodicity code, not a count of surveys.
  p.numSurveys = PeriodicityCode(s);
  p.fSelectListenToStation = stationElement(s.listenedStation);
  p.indexStation = stationElement(s.indexStation);
  p.indexAudience = audienceElement(s.indexAudience);
  p.extendedReachWeeks = s.extendedReachWeeks;
  p.iSurveySortOrder = s.sortAscending ? 1 : 0;
  p.headerDelimiter = QStringLiteral(" - ");
  if (s.crossoverDayPart)
    p.crossoverDP = s.crossoverDayPart->XmlFragment();
  p.sAwareStation = stationElement(s.awareStation);
  p.sFirstPrefStation = stationElement(s.firstPrefStation);
  p.sSecondPrefStation = stationElement(s.secondPrefStation);
  p.iPlatform = s.platformPosition;
  p.iWhere = s.whereListenedPosition;
  return p;
}

TSeriesPlan PlanSeries(const TReportSelection &s, const TLocalTAVROQuestion &down) {
  TSeriesPlan plan;
  plan.downName = down.name;
  const TGetDataV5Params single = ComposeRequest(s);
  const QString base = SearchStringBase(s);
  const QString nestedBreak = BreakString(s.down2QuestionId, s.acrossQuestionId);
  // Every call of the series breaks by the second Down and the Across question; the first Down's
  // value is fixed by the call's own condition instead.
  auto add = [&](TGetDataV5Params p, const QString &label, int position, int maximum,
                 bool progressAfter = false) {
    p.breakString = nestedBreak;
    plan.calls.push_back({std::move(p), label, position, maximum, progressAfter});
  };

  // Surveys, audiences and stations take their values from the selectors;
  // an empty selector gives no call.
  if (down.ID == DimSurveys) {
    // Survey calls number from 1 and report after their answer, so three surveys report 1/3, 2/3
    // and 3/3. The other breakdowns number from 0 and report before each call, so three stations
    // report 0/3, 1/3 and 2/3.
    const int count = int(s.tickedSurveys.size());
    for (int i = 0; i < count; ++i) {
      TGetDataV5Params p = single;
      // The single survey's condition is appended to base, which already holds the condition of
      // the survey list in use and the listening place.
      p.searchString = base + SingleValueCondition(DimSurveys, s.tickedSurveys[size_t(i)]->ID);
      add(p, s.tickedSurveys[size_t(i)]->name, i + 1, count, true);
    }
  } else if (down.ID == DimAudiences) {
    const int count = int(s.collectedAudiences.size());
    for (int i = 0; i < count; ++i) {
      TGetDataV5Params p = single;
      p.sSelectDemographic = s.collectedAudiences[size_t(i)]->XmlFragment();
      // Clearing the collected list leaves this audience as the only one the call carries.
      p.sDemographics.clear();
      add(p, s.collectedAudiences[size_t(i)]->name, i, count);
    }
  } else if (down.ID == DimStations) {
    const int count = int(s.collectedStations.size());
    for (int i = 0; i < count; ++i) {
      TGetDataV5Params p = single;
      p.sSelectStation = s.collectedStations[size_t(i)]->XmlFragment();
      // Clearing the collected list leaves this station as the only one the call carries.
      p.sStations.clear();
      add(p, s.collectedStations[size_t(i)]->name, i, count);
    }
  } else if (down.ID == DimDayParts) {
    // Without a day-part group there is nothing to break down.
    if (!s.dayPartGroup) {
      plan.nothing = true;
      return plan;
    }
    const int count = s.dayPartGroup->dayParts.Count();
    for (int i = 0; i < count; ++i) {
      TGetDataV5Params p = single;
      // The day part is sent by its index in the group, as ComposeRequest sends the position from
      // PositionOf.
      p.selectedDayParts = QString::number(i);
      add(p, s.dayPartGroup->dayParts.Items(i)->name, i, count);
    }
  } else {
    // Town and Postcode have many answers: a first call finds those the
    // report can have rows for, and only they get a call of their own.
    if (down.name == QLatin1String("Town") || down.name == QLatin1String("Postcode")) {
      TGetDataV5Params p = single;
      p.breakString = QString::number(s.downQuestionId);
      p.searchString = base;
      plan.preliminary = p;
    }
    const int count = down.answers.Count();
    for (int i = 0; i < count; ++i) {
      const TLocalQuestionAnswer *answer = down.answers.Items(i);
      TGetDataV5Params p = single;
      // The condition uses s.downQuestionId and the answer's code, not its list index.
      p.searchString = base + SingleValueCondition(s.downQuestionId, answer->code);
      add(p, answer->name, i, count);
    }
  }
  return plan;
}

QString RunSeries(const TSeriesPlan &plan, const TRequestCall &call,
                  const TSeriesProgress &progress) {
  // Only a plan marked nothing gives an empty string. A plan with no calls still gives downName
  // followed by "~".
  if (plan.nothing)
    return {};
  QString accumulator;
  QString header;
  // The first call is made once, before any call of the series.
  const QString preliminary = plan.preliminary ? call(*plan.preliminary) : QString();
  for (const TSeriesCall &c : plan.calls) {
    // A call is kept when its label occurs anywhere in the first call's answer text. Skipped calls
    // report no progress, so the count can stop short of the maximum.
    if (plan.preliminary && !preliminary.contains(c.label))
      continue;
    if (progress && !c.progressAfter)
      progress(c.position, c.maximum);
    const QString answer = call(c.params);
    // Each answer overwrites header, so the result carries the last answer's header; with no call
    // made it stays empty.
    header = HeaderLine(answer);
    AppendSubRows(accumulator, c.label, answer);
    if (progress && c.progressAfter)
      progress(c.position, c.maximum);
  }
  // For example, a Town plan with every call skipped gives "Town~".
  return plan.downName + QLatin1Char('~') + header + accumulator;
}

QString RequestSeries(const TReportSelection &s, const TLocalTAVROQuestion &down,
                      const TRequestCall &call, const TSeriesProgress &progress) {
  return RunSeries(PlanSeries(s, down), call, progress);
}

// Each case matches a branch of PlanSeries that adds no call.
QString SeriesObstacle(const TReportSelection &s, const TLocalTAVROQuestion &down) {
  switch (down.ID) {
  case DimSurveys:
    return s.tickedSurveys.empty()
               ? QStringLiteral("Tick at least one survey in \"Select Surveys\" to break the "
                                "report down by survey.")
               : QString();
  case DimAudiences:
    return s.collectedAudiences.empty()
               ? QStringLiteral("Tick at least one audience in \"Select Audiences\" to break "
                                "the report down by audience.")
               : QString();
  case DimStations:
    return s.collectedStations.empty()
               ? QStringLiteral("Tick at least one station in \"Select Stations\" to break the "
                                "report down by station.")
               : QString();
  case DimDayParts:
    if (!s.dayPartGroup)
      return QStringLiteral("Choose a Day Part Group to break the report down by its day parts.");
    return s.dayPartGroup->dayParts.Count() == 0
               ? QStringLiteral("The day part group \"%1\" has no day parts to break the report "
                                "down by.")
                     .arg(s.dayPartGroup->name)
               : QString();
  default:
    return down.answers.Count() == 0
               ? QStringLiteral("%1 has no listed answers, so a second Down breakdown cannot be "
                                "made for each of them. Choose %1 as the only Down breakdown, or "
                                "another question as the first.")
                     .arg(down.name)
               : QString();
  }
}

QString ReportObstacle(const TReportSelection &s, const TLocalTAVROQuestion *down,
                       const TLocalTAVROQuestion *down2, const TLocalTAVROQuestion *across) {
  const bool audiencesDown = down && down->ID == DimAudiences;
  const bool audiencesAcross = across && across->ID == DimAudiences;
  // This check comes first, so with no audience ticked its message wins over any station or
  // second-Down message.
  if ((audiencesDown || audiencesAcross) && s.collectedAudiences.empty())
    return QStringLiteral("Tick at least one audience in \"Select Audiences\" to break the "
                          "report %1 by audience.")
        .arg(audiencesDown ? QStringLiteral("down") : QStringLiteral("across"));
  if (across && across->ID == DimStations) {
    if (!down)
      return QStringLiteral("Without a Down breakdown the report's rows are the stations, so "
                            "they cannot also go across. Choose a Down breakdown, or Across "
                            "\"- None -\".");
    if (down->ID == DimStations)
      return QStringLiteral("Stations cannot be the breakdown both down and across. Choose "
                            "another Down or Across breakdown.");
  }
  // The second Down is checked last; without a first Down the message is
  // SecondDownWithoutFirstMessage.
  if (down2)
    return down ? SeriesObstacle(s, *down) : SecondDownWithoutFirstMessage();
  return {};
}

QString SecondDownWithoutFirstMessage() {
  return QStringLiteral(
      "Choose a first Down breakdown to break the report down by a second question.");
}

QString SeriesWithoutRowsMessage(const TLocalTAVROQuestion &down) {
  return QStringLiteral("None of the answers of %1 has figures for this report.").arg(down.name);
}

// Takes the parameters by value, so clearing the group here leaves the caller's request unchanged.
QString ClipboardRecord(TGetDataV5Params p) {
  // A day-part group without a chosen day part is left out of the record.
  if (p.selectedDayParts.isEmpty())
    p.selectedDayPartGroup.clear();
  const QString comma = QStringLiteral(",");
  QStringList f;
  f << flagsAndQuoted(p.searchString) << flagsAndQuoted(p.breakString)
    << flagsAndQuoted(p.sSelectDay) << flagsAndQuoted(p.sSelectStation)
    << quotedAudience(p.sSelectDemographic) << flagsAndQuoted(p.sSelectTimeBand)
    << flagsAndQuoted(p.sSelectNotStation) << flagsAndQuoted(p.fTSAStation);
  // The first 25 flags in their place; the three measures added later
  // (last on the wire) go at the end of the record, and only when asked,
  // so that a record without them reads as it always has.
  QStringList later;
  // Visit's order sets the order of the flags. Only bool members are written here as "1" or "0";
  // the other members are placed by hand around them.
  p.Visit([&](const char *name, auto &value) {
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, bool>)
      (isLaterFlag(name) ? later : f) << (value ? QStringLiteral("1") : QStringLiteral("0"));
  });
  // The literal "\"\"" writes an empty quoted field after fSelectListenToStation.
  f << flagsAndQuoted(p.sStations) << quotedAudience(p.sDemographics)
    << flagsAndQuoted(p.selectedDayPartGroup) << flagsAndQuoted(p.selectedDayParts)
    << QString::number(p.numSurveys) << flagsAndQuoted(p.acrossIndex) << flagsAndQuoted(p.downIndex)
    << flagsAndQuoted(p.fSelectListenToStation) << QStringLiteral("\"\"")
    << flagsAndQuoted(p.indexStation) << quotedAudience(p.indexAudience)
    << QString::number(p.extendedReachWeeks) << QString::number(p.iSurveySortOrder)
    << flagsAndQuoted(p.headerDelimiter);
  // The later flags are added only when at least one is set, and then all of them are added in
  // Visit order.
  if (later.contains(QStringLiteral("1")))
    f << later;
  // Fields are joined with commas, with none after the last.
  return f.join(comma);
}

} // namespace tavro
