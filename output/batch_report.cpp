/*
 * Turns a saved report definition, plus any names given on the command line, into a ready
 * selection, then runs it through a request call and writes the result in one of six file formats.
 * PrepareBatchReport fills one TReportSelection in a fixed order. Breakdowns come first, because
 * the station, audience, survey, tick and day-part steps test breaksBy. Next comes the TSA
 * station, whose offered list limits both the single stations and the station ticks. Listening,
 * periods, sort and grid options follow, and the heading lines come last because they read what
 * every earlier step chose. RunBatchReport composes the calls and the table from that selection,
 * and WriteBatchOutput chooses a writer by format, leaving PDF and PNG to renderers the caller
 * supplies.
 */
#include "output/batch_report.h"

#include "cube/local_radio_cube.h"
#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "foundation/text_utils.h"
#include "output/html_page.h"
#include "output/output_files.h"
#include "output/text_export.h"
#include "output/workbook_export.h"
#include "preferences/preferred_sort.h"
#include "report/report_runner.h"

#include <QCollator>
#include <QDir>
#include <QSet>

#include <algorithm>

namespace tavro {

namespace {

// Placeholder texts the heading lines show when a list holds no choice; NationalTSA also names the
// TSA in the error raised for a station that is not offered.
const QString None = QStringLiteral("- None -");
const QString NationalTSA = QStringLiteral("- National TSA -");
const QString AllRespondents = QStringLiteral("- All Respondents -");

// Linear search by case-insensitive name where the first match wins. No match throws EBatchError
// naming the kind, so a mistyped name on the command line stops the run instead of quietly keeping
// the file's choice.
template <class T>
T *byName(const QString &kind, const QString &name, const std::vector<T *> &items) {
  for (T *item : items)
    if (item->name.compare(name, Qt::CaseInsensitive) == 0)
      return item;
  throw EBatchError(QStringLiteral("There is no %1 named \"%2\".").arg(kind, name));
}

// Copies any iterable of pointers into a vector, so that byName and the lookup steps can work on
// cube lists of whatever container type; the element type comes from dereferencing begin().
template <class List>
auto itemsOf(const List &list) {
  using T = std::remove_pointer_t<decltype(*list.begin())>;
  return std::vector<T *>(list.begin(), list.end());
}

// Pairs a heading text with whether the list holds a real choice (true) or only its placeholder
// (false).
TConditionControl control(const QString &text, bool chosen) { return {text, chosen}; }

// Whether one of the breakdowns is by `id` (a question, or a dimension such
// as DimStations).
bool breaksBy(const TReportSelection &s, int id) {
  return s.downQuestionId == id || s.down2QuestionId == id || s.acrossQuestionId == id;
}

// The breakdowns; a second Down needs a first one, as in the window.
void chooseBreakdowns(TBatchReport &b, const TTavroReport &r) {
  TReportSelection &s = b.selection;
  s.downQuestionId = r.downQuestion ? r.downQuestionId : TTavroReport::NoQuestion;
  // The second Down is kept only together with the first: a file with down2Question set but no
  // downQuestion reports no Down at all.
  s.down2QuestionId =
      r.downQuestion && r.down2Question ? r.down2QuestionId : TTavroReport::NoQuestion;
  s.acrossQuestionId = r.acrossQuestion ? r.acrossQuestionId : TTavroReport::NoQuestion;
  // Kept beside the ids because the preferred-order key, the totals flag and the series run all
  // need the question object itself.
  b.downQuestion = r.downQuestion;
}

// The stations the lists offer with the TSA station chosen: the TSA station
// and its competitors, or every station with the national TSA; in the order
// of their names, as the selector and the lists show them.
std::vector<TLocalStation *> offeredStations(TLocalRadioCube &cube, TLocalStation *tsa,
                                             const std::vector<TLocalStation *> &stations) {
  std::vector<TLocalStation *> offered;
  // With a TSA station, membership is decided by name, so any cube station whose name matches the
  // TSA station or one of its competitors is offered.
  if (tsa) {
    QSet<QString> names{tsa->name};
    for (const TLocalStation *competitor : cube.Competitors(*tsa))
      names.insert(competitor->name);
    for (TLocalStation *station : stations)
      if (names.contains(station->name))
        offered.push_back(station);
  } else {
    // With the national TSA every cube station is offered.
    offered = stations;
  }
  // The stable sort keeps the cube's order among stations whose display names compare equal under
  // TextOrder.
  std::stable_sort(offered.begin(), offered.end(), [](const auto *a, const auto *b) {
    return TextOrder().compare(a->DisplayName(), b->DisplayName()) < 0;
  });
  return offered;
}

// The single stations: the file's where the lists offer them, or the ones
// named on the command line, which must be offered.
void chooseStations(TReportSelection &s, const TTavroReport &r, const TBatchChoices &choices,
                    const std::vector<TLocalStation *> &stations,
                    const std::vector<TLocalStation *> &offered) {
  // Offered means present in the offered list by pointer. A stored station outside that list, or
  // null, becomes null here rather than raising an error, so that choice is simply dropped.
  auto offeredOne = [&](TLocalStation *station) -> TLocalStation * {
    return station && std::find(offered.begin(), offered.end(), station) != offered.end() ? station
                                                                                          : nullptr;
  };
  // A command-line text wins over the stored station. Empty keeps the stored one if it is offered,
  // and "none" clears it. Any other name must exist in the cube and also be offered, otherwise
  // EBatchError is raised; for example, naming a station that is not a competitor of the chosen
  // TSA fails here.
  auto chosenStation = [&](TLocalStation *stored, const QString &given) -> TLocalStation * {
    if (given.isEmpty())
      return offeredOne(stored);
    if (given.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
      return nullptr;
    TLocalStation *station = byName(QStringLiteral("station"), given, stations);
    if (!offeredOne(station))
      throw EBatchError(QStringLiteral("The station \"%1\" is not reported with the TSA station "
                                       "\"%2\".")
                            .arg(given, s.tsaStation ? s.tsaStation->name : NationalTSA));
    return station;
  };
  // When stations are a breakdown, the reporting station is cleared and a name given for it is not
  // even looked up.
  s.reportingStation = breaksBy(s, DimStations)
                           ? nullptr
                           : chosenStation(r.reportingStation, choices.reportingStation);
  s.indexStation = chosenStation(r.indexStation, choices.indexStation);
  // Listener stations take no command-line choice and only pass the offered check; the aware and
  // preference stations are copied unchecked.
  s.listenedStation = offeredOne(r.listenedStation);
  s.notListenedStation = offeredOne(r.notListenedStation);
  s.awareStation = r.awareStation;
  s.firstPrefStation = r.firstPrefStation;
  s.secondPrefStation = r.secondPrefStation;
}

// Follows the same precedence as the stations but without an offered filter: empty keeps the
// stored audience, "all" means all respondents (null), and any other name must exist or
// EBatchError is raised. The audience is cleared when audiences are a breakdown; the index
// audience never is.
void chooseAudiences(TReportSelection &s, const TTavroReport &r, const TBatchChoices &choices,
                     const std::vector<TLocalDemographic *> &audiences) {
  auto chosenAudience = [&](TLocalDemographic *stored,
                            const QString &given) -> TLocalDemographic * {
    if (given.isEmpty())
      return stored;
    if (given.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0)
      return nullptr;
    return byName(QStringLiteral("audience"), given, audiences);
  };
  s.audience = breaksBy(s, DimAudiences) ? nullptr : chosenAudience(r.audience, choices.audience);
  s.indexAudience = chosenAudience(r.indexAudience, choices.indexAudience);
}

// Surveys: the file's, the one named, or the newest (the cube lists the
// newest first); the ticked ones when the surveys are a breakdown.
void chooseSurveys(TReportSelection &s, const TTavroReport &r, const TBatchChoices &choices,
                   TLocalRadioCube &cube) {
  s.surveyListInUse = !breaksBy(s, DimSurveys);
  // Checked first, so that the fallback to Items(0) below, and the heading line that reads it,
  // always find a survey.
  if (cube.surveys.Count() == 0)
    throw EBatchError(QStringLiteral("The service has no survey."));
  // A stored id counts only when no survey is given on the command line, and "latest" skips both
  // lookups. Either way, and also when FindByID gives null, the fallback below picks item 0.
  if (choices.survey.isEmpty() && r.surveyId != 0)
    s.survey = cube.surveys.FindByID(r.surveyId);
  else if (!choices.survey.isEmpty() &&
           choices.survey.compare(QLatin1String("latest"), Qt::CaseInsensitive) != 0)
    s.survey = byName(QStringLiteral("survey"), choices.survey, itemsOf(cube.surveys));
  if (!s.survey)
    s.survey = cube.surveys.Items(0);
  // As a breakdown, the single survey is discarded and the ticked ids are matched in the cube's
  // order, not the file's; ids the cube lacks are skipped.
  if (!s.surveyListInUse) {
    s.survey = nullptr;
    for (TLocalSurvey *survey : cube.surveys)
      if (std::find(r.tickedSurveyIds.begin(), r.tickedSurveyIds.end(), survey->ID) !=
          r.tickedSurveyIds.end())
        s.tickedSurveys.push_back(survey);
  }
}

// The selectors' ticks, in the selectors' order.
void collectTicks(TReportSelection &s, const TTavroReport &r,
                  const std::vector<TLocalStation *> &offered,
                  const std::vector<TLocalDemographic *> &audiences) {
  // Ticks are gathered only for a dimension that is a breakdown, in the offered list's
  // display-name order, so a ticked station that is not offered is left out.
  if (breaksBy(s, DimStations))
    for (TLocalStation *station : offered)
      if (r.ListsStation(station->GUID))
        s.collectedStations.push_back(station);
  if (breaksBy(s, DimAudiences)) {
    // The audiences are sorted on a copy, by case-insensitive name.
    std::vector<TLocalDemographic *> sorted = audiences;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto *a, const auto *b) {
      return QString::compare(a->name, b->name, Qt::CaseInsensitive) < 0;
    });
    for (TLocalDemographic *audience : sorted)
      if (r.ListsAudience(audience->GUID))
        s.collectedAudiences.push_back(audience);
  }
}

// Listening: place, day, time band, day part, platform.
void chooseListening(TReportSelection &s, const TTavroReport &r, TLocalRadioCube &cube) {
  // The stored index is clamped to 0..4 and then mapped through the table: an index of 3 gives
  // value 4, and an out-of-range 9 is treated as position 4, value 8.
  static constexpr int placeValues[] = {0, 1, 2, 4, 8};
  s.whereListenedPosition = std::clamp(r.whereListenedIndex, 0, 4);
  s.whereListenedValue = placeValues[s.whereListenedPosition];
  // Days 1..7 are kept; anything else becomes 0, which the heading line shows as "All Week".
  s.dayOfWeek = r.dayOfWeek >= 1 && r.dayOfWeek <= 7 ? r.dayOfWeek : 0;
  // timeBandIndex counts from 1. Index 1 picks Items(0), while 0 or an index past the cube's count
  // leaves timeBand unset.
  if (r.timeBandIndex >= 1 && r.timeBandIndex <= cube.timeBands.Count())
    s.timeBand = cube.timeBands.Items(r.timeBandIndex - 1);
  s.dayPartGroup = r.dayPartGroup;
  if (s.dayPartGroup && !breaksBy(s, DimDayParts) && r.dayPartId != 0) {
    int position = 0; // in "Day Part": the placeholder, then the named day parts
    // Positions count only named day parts. With parts [A, unnamed, B], B gets position 2, and an
    // unnamed part is never matched. If the id is not found, neither dayPart nor its position is
    // assigned.
    for (TLocalDayPart *dayPart : s.dayPartGroup->dayParts)
      if (!dayPart->name.isEmpty()) {
        ++position;
        if (dayPart->ID == r.dayPartId) {
          s.dayPart = dayPart;
          s.dayPartListPosition = position;
          break;
        }
      }
  }
  // Clamped to 0..7, the range of the heading's eight platform names.
  s.platformPosition = std::clamp(r.platformIndex, 0, 7);
}

// Periods and measures; each station's own period as the file says, or for
// a file that predates keeping it, as the program's setting says.
void choosePeriodsAndMeasures(TReportSelection &s, const TTavroReport &r) {
  // The index is clamped to 0..3 and mapped, so index 3 gives 4; the same clamped index picks the
  // period's name in the heading lines.
  static constexpr int periodValues[] = {0, 1, 2, 4};
  s.periodicityValue = periodValues[std::clamp(r.periodicityIndex, 0, 3)];
  // An empty optional falls back to the Use Own Period setting, which itself reads as true when it
  // is absent.
  s.useOwnPeriod = r.useOwnPeriod.value_or(
      TMyIniFile(AnalyserSettingsStore)
          .ReadBool(DefaultsSection, QStringLiteral("Use Own Period"), true));
  for (int i = 0; i < MeasureCount; ++i)
    s.measures[size_t(i)] = r.MeasureFlag(i);
  // Any week count outside 1..52, 0 included, becomes 4.
  s.extendedReachWeeks =
      r.extendedReachWeeks >= 1 && r.extendedReachWeeks <= 52 ? r.extendedReachWeeks : 4;
}

// Order: the file's sort, label order only with an Across breakdown;
// preferred orders as the window applies them (no set loaded). Then the
// grid.
void chooseOrderAndGrid(TBatchReport &b, const TTavroReport &r) {
  const TReportSelection &s = b.selection;
  b.sort = {r.sortColumn, r.sortDirection};
  // With an Across breakdown, any column sort is reset to column 0, direction 0, which is label
  // order.
  if (s.acrossQuestionId != TTavroReport::NoQuestion && b.sort.sortColumn != 0)
    b.sort = {0, 0};
  // A preferred order is looked up only for label order with a Down question. Its key is the
  // question's name and id, plus the day-part group's name when a group is chosen.
  if (b.sort.sortColumn == 0 && b.downQuestion) {
    TSortOrderKeyParts parts;
    parts.questionName = b.downQuestion->name;
    parts.questionId = b.downQuestion->ID;
    if (s.dayPartGroup)
      parts.dayPartGroupName = s.dayPartGroup->name;
    b.preferredOrder = PreferredOrderFor(parts);
  }

  b.gridOptions.decimals = ReadDecimalsTable();
  b.gridOptions.format.acrossChosen = s.acrossQuestionId != TTavroReport::NoQuestion;
  b.gridOptions.secondDownInUse = s.down2QuestionId != TTavroReport::NoQuestion;
  // Totals are enabled without a Down question; with one, the question decides.
  b.gridOptions.totalsEnabled = !b.downQuestion || b.downQuestion->TotalsEnabled();
}

// The heading lines: the lists' texts as the window would show them.
TReportConditions headingLines(const TReportSelection &s, const TTavroReport &r,
                               const TBatchChoices &choices, TLocalRadioCube &cube) {
  TReportConditions c;
  // A null station shows the given placeholder and is marked not chosen. The display flag selects
  // DisplayName over the plain name, and only the TSA, aware and preference lines set it.
  auto station = [](const TLocalStation *st, const QString &none, bool display = false) {
    return control(st ? (display ? st->DisplayName() : st->name) : none, st != nullptr);
  };
  c.tsaStation = station(s.tsaStation, NationalTSA, true);
  c.awareStation = station(s.awareStation, None, true);
  c.firstPrefStation = station(s.firstPrefStation, None, true);
  c.secondPrefStation = station(s.secondPrefStation, None, true);
  c.reportingStation = station(s.reportingStation, None);
  static const char *const periods[] = {"Auto", "Quarterly", "Half Yearly", "Yearly"};
  // Chosen for any index above 0; an index above 3 still shows "Yearly" because of the clamp.
  c.reportingPeriod =
      ReportingPeriodCondition(QLatin1String(periods[std::clamp(r.periodicityIndex, 0, 3)]),
                               r.periodicityIndex > 0, s.useOwnPeriod);
  static const char *const places[] = {"Anywhere", "At home", "In the Car", "Elsewhere", "At Work"};
  // The position was already clamped to 0..4 in chooseListening, which matches the five place
  // names.
  c.whereListened =
      control(QLatin1String(places[s.whereListenedPosition]), s.whereListenedPosition > 0);
  c.dayPartGroup = control(s.dayPartGroup ? s.dayPartGroup->name : None, s.dayPartGroup);
  c.dayPart = control(s.dayPart ? s.dayPart->name : None, s.dayPart);
  c.listenersTo = station(s.listenedStation, None);
  c.notListenersTo = station(s.notListenedStation, None);
  c.audience = control(s.audience ? s.audience->name : AllRespondents, s.audience);
  c.indexStation = station(s.indexStation, None);
  c.indexAudience =
      control(s.indexAudience ? s.indexAudience->name : AllRespondents, s.indexAudience);
  // The survey line is never marked chosen. Without a single survey (surveys as a breakdown) it
  // shows the cube's first survey, which exists because chooseSurveys has already thrown on an
  // empty list.
  c.survey = control(s.survey ? s.survey->name : cube.surveys.Items(0)->name, false);
  c.surveyEnabled = s.surveyListInUse;
  static const char *const days[] = {"All Week", "Monday", "Tuesday",  "Wednesday",
                                     "Thursday", "Friday", "Saturday", "Sunday"};
  // After chooseListening dayOfWeek is 0..7, which indexes the eight day names.
  c.dayOfWeek = control(QLatin1String(days[s.dayOfWeek]), s.dayOfWeek > 0);
  c.timeBand = control(s.timeBand ? s.timeBand->name : None, s.timeBand);
  static const char *const platforms[] = {"Any",
                                          "AM/FM",
                                          "DAB",
                                          "Digital TV",
                                          "Internet",
                                          "Analogue Not Stated",
                                          "Digital Not Stated",
                                          "Any Digital"};
  c.platform = control(QLatin1String(platforms[s.platformPosition]), s.platformPosition > 0);
  // The crossover day part has no counterpart in the selection and always shows as not chosen.
  c.crossoverDayPart = control(QStringLiteral("- Any -"), false);
  c.measures = s.measures;
  c.invertOutput = choices.invertOutput;
  return c;
}

} // namespace

TBatchReport PrepareBatchReport(const TTavroReport &r, TLocalRadioCube &cube,
                                const TBatchChoices &choices) {
  TBatchReport b;
  TReportSelection &s = b.selection;
  const std::vector<TLocalStation *> stations = itemsOf(cube.stations);
  const std::vector<TLocalDemographic *> audiences = itemsOf(cube.audiences);

  chooseBreakdowns(b, r);
  // The TSA station and the stations its lists then offer.
  s.tsaStation = r.tsaStation;
  // A command-line TSA overrides the file's: "national" in any case means no TSA, and any other
  // text must name a cube station or EBatchError is raised. It has to be settled before
  // offeredStations, which depends on it.
  if (!choices.tsaStation.isEmpty())
    s.tsaStation = choices.tsaStation.compare(QLatin1String("national"), Qt::CaseInsensitive) == 0
                       ? nullptr
                       : byName(QStringLiteral("station"), choices.tsaStation, stations);
  const std::vector<TLocalStation *> offered = offeredStations(cube, s.tsaStation, stations);
  // chooseBreakdowns has already run, since these steps test breaksBy; collectTicks filters by the
  // same offered list that chooseStations used.
  chooseStations(s, r, choices, stations, offered);
  chooseAudiences(s, r, choices, audiences);
  chooseSurveys(s, r, choices, cube);
  collectTicks(s, r, offered, audiences);
  chooseListening(s, r, cube);
  choosePeriodsAndMeasures(s, r);
  chooseOrderAndGrid(b, r);
  // Heading lines come last because they read the stations, survey, day part and listening
  // positions chosen above.
  b.conditions = headingLines(s, r, choices, cube);
  return b;
}

TResultTable RunBatchReport(const TBatchReport &b, const TRequestCall &call) {
  const TLocalTAVROQuestion *seriesDown = nullptr;
  // A second Down breakdown runs as a series on the first Down question, and any non-empty
  // obstacle message stops the run. Dereferencing downQuestion holds because chooseBreakdowns sets
  // down2 only when a Down question is present.
  if (b.selection.down2QuestionId != TTavroReport::NoQuestion) {
    const QString obstacle = SeriesObstacle(b.selection, *b.downQuestion);
    if (!obstacle.isEmpty())
      throw EBatchError(obstacle);
    seriesDown = b.downQuestion;
  }
  TReportRun run;
  ComposeCalls(run, b.selection, seriesDown);
  run.sort = b.sort;
  run.preferredOrder = b.preferredOrder;
  run.gridOptions = b.gridOptions;
  return RunReport(run, call);
}

// Matching ignores case, so "PDF" and "pdf" both give Pdf, while BatchFormatSuffix gives back the
// lower-case name.
std::optional<TBatchFormat> BatchFormatOf(const QString &name) {
  const QString n = name.toLower();
  if (n == QLatin1String("xlsx"))
    return TBatchFormat::Xlsx;
  if (n == QLatin1String("csv"))
    return TBatchFormat::Csv;
  if (n == QLatin1String("txt"))
    return TBatchFormat::Txt;
  if (n == QLatin1String("html"))
    return TBatchFormat::Html;
  if (n == QLatin1String("pdf"))
    return TBatchFormat::Pdf;
  if (n == QLatin1String("png"))
    return TBatchFormat::Png;
  return std::nullopt;
}

QString BatchFormatSuffix(TBatchFormat format) {
  switch (format) {
  case TBatchFormat::Xlsx:
    return QStringLiteral("xlsx");
  case TBatchFormat::Csv:
    return QStringLiteral("csv");
  case TBatchFormat::Txt:
    return QStringLiteral("txt");
  case TBatchFormat::Html:
    return QStringLiteral("html");
  case TBatchFormat::Pdf:
    return QStringLiteral("pdf");
  case TBatchFormat::Png:
    return QStringLiteral("png");
  }
  // Reached only for a value outside the enumeration, and gives an empty suffix.
  return {};
}

void WriteBatchOutput(TBatchFormat format, const TBatchReport &report, const TResultTable &table,
                      int outputTab, const QString &path, const QString &today,
                      const QString &title, const TBatchRenderers &renderers) {
  const TReportConditions &c = report.conditions;
  // Renders a named template from the template folder as HTML. Only the HTML case uses it; PDF
  // builds a print source from the print template instead.
  auto page = [&](QLatin1String templateName) {
    return ReportAsHtml(QDir(TemplateFolder()).filePath(templateName), c, table, today);
  };
  switch (format) {
  case TBatchFormat::Xlsx: {
    TWorkbookSheet sheet = BuildWorkbookSheet(c, table, today);
    // The single sheet is named by the title.
    sheet.name = title;
    WriteWorkbook(path, {sheet});
    return;
  }
  case TBatchFormat::Txt:
    WriteFileWhole(path, TextFileBytes(ReportAsText(c, table, today, true)));
    return;
  case TBatchFormat::Csv:
    // CSV holds the grid alone; invertOutput comes from the conditions, where headingLines copied
    // it from the choices.
    WriteFileWhole(path, GridAsCsv(table, c.invertOutput));
    return;
  case TBatchFormat::Html:
    WriteFileWhole(path, page(ExportTemplateName));
    return;
  case TBatchFormat::Pdf:
    // PDF and PNG need drawing code the caller supplies, and an empty function raises EOutputError
    // instead of writing nothing.
    if (!renderers.pdf)
      throw EOutputError(QStringLiteral("PDF files cannot be written here."));
    renderers.pdf(
        PrintSourceOf(QDir(TemplateFolder()).filePath(PrintTemplateName), c, table, today), path);
    return;
  case TBatchFormat::Png:
    if (!renderers.png)
      throw EOutputError(QStringLiteral("Charts cannot be drawn here."));
    renderers.png(table, outputTab, path);
    return;
  }
}

} // namespace tavro
