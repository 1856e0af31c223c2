/*
 * Turns the further analyses' dialog choices into service arguments, and the service's answers
 * into chart bars, HTML rows, file bytes and sheet rows, without touching any widget. Each
 * function is a standalone conversion. They share the CR LF constant and TextLines, which splits
 * answers at any kind of line end. They also share the comma-list helpers withCommas and idsOf,
 * which write and read the ID lists that PumpParametersText and ParsePumpParameters round-trip.
 * The pump dialog calls PumpRequest once per station, and PumpHeaderLines and PumpColumnPlaces
 * once per export, so all three must agree on the measure index order of PumpMeasureNames.
 */
#include "analyses/analysis_rules.h"

#include "foundation/cp1252.h"
#include "report/result_text.h"

#include <QCollator>

#include <algorithm>

namespace tavro {

namespace {

// The line end written by every text this file builds, whatever line ends the input used.
const QString CrLf = QStringLiteral("\r\n");

// Each ID is followed by a comma, the last one too: {12, 40} gives "12,40,", and an empty list
// gives an empty string; idsOf reads this back.
QString withCommas(const QList<int> &ids) {
  QString out;
  for (int id : ids)
    out += QString::number(id) + QLatin1Char(',');
  return out;
}

// Reads a comma list back into IDs: empty items (such as the one after the trailing comma) are
// skipped, each item is trimmed, and items that are not whole numbers are dropped, so "5, x,7,"
// gives {5, 7}.
QList<int> idsOf(const QString &part) {
  QList<int> ids;
  for (const QString &item : part.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    bool ok = false;
    const int id = item.trimmed().toInt(&ok);
    if (ok)
      ids << id;
  }
  return ids;
}

} // namespace

// ------------------------------------------------------------ preference

int PreferenceFilterID(int selectedIndex, int stationID) {
  // Entries 0 and 1 both map to -1, as does a negative index for no selection; from entry 2 on,
  // the caller's station ID is passed through unchanged.
  return selectedIndex >= 2 ? stationID : -1;
}

TPreferenceChart PreferenceBars(const QString &answer, bool reachPct, int position,
                                const QLocale &locale) {
  TPreferenceChart chart;
  // at is the read position in answer; each record ends at the next "~", and at moves past that
  // "~".
  qsizetype at = 0;
  // Counts records for the error text, starting at 1 for the base record.
  int record = 0;
  // Reads the next record into label and value; false (with the error
  // set) when it cannot be read.
  auto next = [&](QString &label, double &value) {
    ++record;
    const qsizetype end = answer.indexOf(QLatin1Char('~'), at);
    if (end < 0) {
      chart.error = QStringLiteral("The answer could not be read: record %1 (\"%2\") has no "
                                   "closing \"~\".")
                        .arg(record)
                        .arg(answer.mid(at, 40));
      return false;
    }
    const QString text = answer.mid(at, end - at);
    at = end + 1;
    // The label runs up to the first comma; without a comma ok stays false and the record is
    // refused.
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    bool ok = false;
    if (comma >= 0)
      value = locale.toDouble(text.mid(comma + 1).trimmed(), &ok);
    if (!ok) {
      chart.error =
          QStringLiteral("The answer could not be read: record %1 (\"%2\") has no number after "
                         "its \",\".")
              .arg(record)
              .arg(text.left(40));
      return false;
    }
    label = text.left(comma);
    return true;
  };
  QString label;
  double value = 0;
  // The first record is the base; if it cannot be read, the chart has no base and no bars, only
  // the error.
  if (!next(label, value))
    return chart;
  chart.base = value;
  // With Reach % a zero base would divide by zero, but this is only refused when records follow
  // the base, so an answer holding just the base still succeeds with no bars.
  if (reachPct && chart.base == 0 && at < answer.size()) {
    chart.error = QStringLiteral("The base of this analysis is 0, so \"Reach %\" cannot be "
                                 "shown. Choose \"Reach\" or another audience or survey.");
    return chart;
  }
  while (at < answer.size()) {
    if (!next(label, value))
      return chart;
    // Example: base 200 and value 50 give 25 with reachPct; without reachPct the 50 is kept as it
    // is.
    chart.bars.append({label, reachPct ? value / chart.base * 100 : value});
    // The check runs after appending, so position 2 stops after the third bar; later records are
    // never read, even if they are malformed.
    if (chart.bars.size() > position)
      break;
  }
  return chart;
}

// ------------------------------------------------------------- switching

QString ReportingStationsText(const QList<int> &stationIDs) { return withCommas(stationIDs); }

QString SwitchingRows(const QString &answer, int places, const QLocale &locale) {
  // Every figure with the same places, so a column reads alike; cells that
  // are no numbers (the hours, the headings) stay as they are.
  const TColumnFormat figures{places, false};
  // Rebuilds the answer cell by cell, with its separators in place, before any HTML is added.
  QString formatted;
  formatted.reserve(answer.size());
  qsizetype start = 0;
  // Cells end at a TAB or a line end; the separators are kept as they are.
  for (qsizetype i = 0; i <= answer.size(); ++i) {
    if (i < answer.size() && answer[i] != QLatin1Char('\t') && answer[i] != QLatin1Char('\n') &&
        answer[i] != QLatin1Char('\r'))
      continue;
    // A CR LF pair counts as two separators, so the empty text between CR and LF also goes through
    // FormatCell.
    formatted += FormatCell(answer.mid(start, i - start), figures, locale);
    if (i < answer.size())
      formatted += answer[i];
    start = i + 1;
  }
  // Escaping comes before the tags are inserted, so only cell text is escaped, never the markup
  // added below.
  QString text = formatted.toHtmlEscaped();
  // All line ends are folded to LF first, so a CR LF pair makes one row break, not two.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  text.replace(QLatin1Char('\n'), QStringLiteral("</td></tr><tr><td>"));
  text.replace(QLatin1Char('\t'), QStringLiteral("</td><td>"));
  // Example: "a\tb\nc" becomes "<tr><td>a</td><td>b</td></tr><tr><td>c</tr>".
  return QStringLiteral("<tr><td>") + text + QStringLiteral("</tr>");
}

QStringList TextLines(const QString &text) {
  QString t = text;
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // Only one final line end is dropped: "a\n\n" gives {"a", ""}.
  if (t.endsWith(QLatin1Char('\n')))
    t.chop(1);
  // The empty text gives no lines, but a text of just a line end gives one empty line, because
  // splitting an empty string returns one empty item.
  if (t.isEmpty() && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
    return {};
  return t.split(QLatin1Char('\n'));
}

QString SwitchingPage(const QString &templateText, const QString &rows) {
  QString page;
  // line is taken by value so that replace can edit it in place; an empty template gives a page
  // holding only one CR LF.
  for (QString line : TextLines(templateText))
    page += line.replace(QStringLiteral("<%tablecontents%>"), rows) + CrLf;
  return page + CrLf;
}

// -------------------------------------------------------- diary extract

TDiaryArguments DiaryArguments(const TDiaryChoices &c) {
  TDiaryArguments a;
  a.surveyID = c.surveyID;
  a.sSelectStation = c.listensToElement;
  a.sSelectDemographic = c.audienceElement;
  a.sTSAStation = c.tsaElement;
  // Period indices 0, 1 and 2 send 1, 2 and 4 surveys; an index outside 0 to 2 is clamped, so 5
  // sends 4.
  static constexpr int SurveysOfPeriod[] = {1, 2, 4};
  a.numSurveys = SurveysOfPeriod[std::clamp(c.periodIndex, 0, 2)];
  a.fWhere = c.whereIndex;
  a.fPlatform = c.platformIndex;
  // The day list starts with All Week, so index 0 sends -2, Weekend -1, Weekday 0 and Monday 1.
  a.fDays = c.dayIndex - 2;
  a.fStartBand = c.startBand;
  a.fEndBand = c.endBand;
  return a;
}

QByteArray DiaryCsvBytes(const QString &answer) {
  QString text;
  // Line ends of any kind become CR LF and the last line is ended too; an empty answer gives an
  // empty text before conversion.
  for (const QString &line : TextLines(answer))
    text += line + CrLf;
  return ToCp1252(text);
}

// ------------------------------------------------------------ data pump

const QStringList &PumpMeasureNames() {
  // This order is the index space of the measure list, the header names, the decimals lookup and
  // the flag array in PumpRequest; inserting a name shifts all of them.
  static const QStringList names = {QStringLiteral("Reach"),
                                    QStringLiteral("Reach %"),
                                    QStringLiteral("Hours"),
                                    QStringLiteral("Market Share"),
                                    QStringLiteral("Commercial Share"),
                                    QStringLiteral("Commercial Hours"),
                                    QStringLiteral("Sample Size"),
                                    QStringLiteral("TSA Reach"),
                                    QStringLiteral("TSA Hours"),
                                    QStringLiteral("Impacts"),
                                    QStringLiteral("Population"),
                                    QStringLiteral("Average Hours"),
                                    QStringLiteral("TSA Average Hours"),
                                    QStringLiteral("Unique Reach"),
                                    QStringLiteral("Unique Reach %"),
                                    QStringLiteral("TSA Profile"),
                                    QStringLiteral("Index TSA"),
                                    QStringLiteral("Reach Profile"),
                                    QStringLiteral("Index Reach"),
                                    QStringLiteral("Index Hours"),
                                    QStringLiteral("Index Impacts")};
  return names;
}

TGetDataV1Params PumpRequest(int stationID, const QList<int> &surveyIDs,
                             const QList<int> &audienceIDs, const QList<int> &measures,
                             int indexStationID, int indexAudienceID) {
  TGetDataV1Params p;
  // With surveys {200, 201} the search string becomes "-6,0,0,0,7,200,201,~".
  p.searchString = QStringLiteral("-6,0,0,0,7");
  for (int id : surveyIDs)
    p.searchString += QLatin1Char(',') + QString::number(id);
  p.searchString += QStringLiteral(",~");
  p.breakString = QStringLiteral("-9,-6");
  p.sSelectStation = QString::number(stationID);
  p.sSelectNotStation = QStringLiteral("-1");
  p.fTSAStation = -1;
  // Position m here is the flag for measure m of PumpMeasureNames, and both hold 21 entries;
  // reordering either one sends the wrong measures.
  bool *flags[] = {&p.bGetReach,           &p.bGetReachPct,
                   &p.bGetHours,           &p.bGetMarketShare,
                   &p.bGetCommercialShare, &p.bGetCommercialHours,
                   &p.bGetSampleSize,      &p.bGetTSAReach,
                   &p.bGetTSAHours,        &p.bGetImpacts,
                   &p.bGetTSAPopulation,   &p.bGetAverageHours,
                   &p.bGetTSAAverageHours, &p.bGetUniqueReach,
                   &p.bGetUniqueReachPct,  &p.bGetPopulationProfile,
                   &p.bGetIndexPopulation, &p.bGetReachProfile,
                   &p.bGetIndexReach,      &p.bGetIndexHours,
                   &p.bGetIndexImpacts};
  // Indices outside the array are ignored, and duplicates only set the same flag again.
  for (int m : measures)
    if (m >= 0 && m < int(std::size(flags)))
      *flags[m] = true;
  QStringList audiences;
  for (int id : audienceIDs)
    audiences << QString::number(id);
  // Audiences are joined without a trailing comma, unlike withCommas: {3, 9} gives "3,9".
  p.sDemographics = audiences.join(QLatin1Char(','));
  p.selectedDayPartGroup = -1;
  p.numSurveys = -1;
  p.fSelectListenToStation = -1;
  p.indexStation = indexStationID;
  p.indexAudience = indexAudienceID;
  p.extendedReachWeeks = 0;
  return p;
}

QString PumpHeaderLines(const QStringList &surveyNames, const QList<int> &measures) {
  QString first = QStringLiteral("Station\tAudience\t");
  QString second = QStringLiteral("\t\t");
  for (const QString &survey : surveyNames) {
    // Each survey name is followed by one TAB per measure, so it sits over its first measure
    // column.
    first += survey + QString(measures.size(), QLatin1Char('\t'));
    for (int m : measures)
      second += PumpMeasureNames().value(m) + QLatin1Char('\t');
  }
  // Example: surveys Q1 and Q2 with measures {0, 2} give "Station\tAudience\tQ1\t\tQ2\t\t" and
  // "\t\tReach\tHours\tReach\tHours\t"; an unknown measure index gives an empty name.
  return first + CrLf + second + CrLf;
}

QString PumpStationBlock(const QString &listText, const QString &answer) {
  // A list text shorter than three characters gives an empty label instead of a negative length.
  const QString label = listText.left(std::max<qsizetype>(0, listText.size() - 3)).trimmed();
  // These are the two characters backslash and n in the answer text, not a line end.
  const QString rowBreak = QStringLiteral("\\n");
  const qsizetype heading = answer.indexOf(rowBreak);
  // Without that marker the block is empty; otherwise everything up to and including the first
  // marker, the heading row, is dropped.
  QString rest = heading < 0 ? QString() : answer.mid(heading + rowBreak.size());
  rest.replace(QLatin1Char('~'), QLatin1Char('\t'));
  rest.replace(rowBreak, CrLf);
  QStringList lines = TextLines(rest);
  if (!lines.isEmpty())
    lines.removeLast(); // the answer's last row is never part of the block
  // The label is prepended before sorting and is the same on every line, so the order is decided
  // by the row contents.
  for (QString &line : lines)
    line = label + QLatin1Char('\t') + line;
  // The collator follows the default locale, and stable_sort keeps rows that compare equal in
  // their answer order.
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(lines.begin(), lines.end(),
                   [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
  // No CR LF follows the last line; an answer with no rows gives an empty string.
  return lines.join(CrLf);
}

QString PumpParametersText(const TPumpSelections &s) {
  // Example: stations {1, 2}, audiences {5}, measures {0, 3} and surveys {200} give
  // "1,2,~5,~0,3,~200,".
  return withCommas(s.stations) + QLatin1Char('~') + withCommas(s.audiences) + QLatin1Char('~') +
         withCommas(s.measures) + QLatin1Char('~') + withCommas(s.surveys);
}

TPumpSelections ParsePumpParameters(const QString &text) {
  // Missing parts read as empty through value(), so a text with fewer than four parts yields empty
  // lists for the rest instead of failing.
  const QStringList parts = text.split(QLatin1Char('~'));
  TPumpSelections s;
  s.stations = idsOf(parts.value(0));
  s.audiences = idsOf(parts.value(1));
  s.measures = idsOf(parts.value(2));
  s.surveys = idsOf(parts.value(3));
  return s;
}

QString PumpEmptyCategoryMessages(const TPumpSelections &s) {
  QString text;
  if (s.measures.isEmpty())
    text += QStringLiteral("You must select at least one measure.\r\n");
  if (s.stations.isEmpty())
    text += QStringLiteral("You must select at least one station.\r\n");
  if (s.surveys.isEmpty())
    text += QStringLiteral("You must select at least one survey.\r\n");
  if (s.audiences.isEmpty())
    text += QStringLiteral("You must select at least one demo.\r\n");
  return text;
}

QMap<int, int> PumpColumnPlaces(int surveyCount, const QList<int> &measures,
                                const TDecimalsTable &decimals) {
  QMap<int, int> places;
  // Columns 0 and 1 are Station and Audience, matching PumpHeaderLines.
  int column = 2; // after "Station" and "Audience"
  for (int survey = 0; survey < surveyCount; ++survey)
    for (int m : measures) {
      // An index without a decimals entry gets no map entry but still takes its column, so the
      // columns after it stay aligned; two surveys with measures {0, 2} map columns 2, 3, 4 and 5
      // to the places of measures 0, 2, 0 and 2.
      if (m >= 0 && m < int(decimals.size()))
        places.insert(column, decimals[std::size_t(m)]);
      ++column;
    }
  return places;
}

QList<QStringList> PumpParametersSheet(const QString &parametersText,
                                       const QList<QStringList> &names) {
  QList<QStringList> rows = {
      {parametersText,
       QStringLiteral("A1 holds this export's selections (station, audience and survey numbers "
                      "and measure positions, each list ended by \"~\"). Choose this workbook "
                      "again as the data pump's target to tick them; keep A1 as it is.")}};
  if (names.isEmpty())
    return rows;
  // The empty row puts the headings on row 3 of the sheet.
  rows.append(QStringList());
  rows.append({QStringLiteral("Stations"), QStringLiteral("Audiences"), QStringLiteral("Measures"),
               QStringLiteral("Surveys")});
  qsizetype longest = 0;
  for (const QStringList &list : names)
    longest = std::max(longest, list.size());
  // The name lists are laid out as columns; shorter lists are padded with empty cells through
  // value(i).
  for (qsizetype i = 0; i < longest; ++i) {
    QStringList row;
    for (const QStringList &list : names)
      row << list.value(i);
    rows.append(row);
  }
  return rows;
}

bool IsWorkbookTarget(const QString &fileName) {
  // Any name holding ".xls" counts, so ".xlsx", ".xlsm" and also "a.xls.txt" are treated as
  // workbooks.
  return fileName.toLower().contains(QStringLiteral(".xls"));
}

QString IdListText(const QList<int> &ids) { return withCommas(ids); }

} // namespace tavro
