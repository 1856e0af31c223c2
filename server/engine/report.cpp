#include "server/engine/report.h"

#include "server/engine/budget.h"
#include "server/engine/compiled_audiences.h"
#include "server/engine/count.h"
#include "server/engine/number_text.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <set>

namespace tavro::engine {

const std::array<const char *, kMeasureCount> kMeasureTitles = {"Reach",
                                                                "Reach %",
                                                                "Hours",
                                                                "Share",
                                                                "Commercial Share",
                                                                "Commercial Hours",
                                                                "Sample Size",
                                                                "TSA Reach",
                                                                "TSA Hours",
                                                                "Impacts",
                                                                "TSA Population",
                                                                "Average Hours",
                                                                "TSA Average Hours",
                                                                "Unique Reach",
                                                                "Unique Reach %",
                                                                "TSA Profile",
                                                                "Index TSA",
                                                                "Reach Profile",
                                                                "Index Reach",
                                                                "Index Hours",
                                                                "Index Impacts",
                                                                "Extended Reach",
                                                                "Average Age",
                                                                "Average Age Hours",
                                                                "Cost Efficiency",
                                                                "AQH Audience",
                                                                "AQH Rating %",
                                                                "Hours per Head"};

namespace {

/// Adds a value of a place or platform breakdown: every diary code that
/// `matches` lets through counts for it.
template <class Code>
void addCodeValue(TDim &dim, std::string label, Code code, bool (*matches)(int, long)) {
  const auto k = static_cast<std::uint16_t>(dim.values.size());
  dim.values.push_back({std::move(label), 0, nullptr, code});
  for (int v = 0; v < 256; ++v)
    if (matches(v, static_cast<long>(code)))
      dim.byCode[static_cast<std::size_t>(v)].push_back(k);
}

std::string CleanLabel(std::string s) {
  for (char &c : s)
    if (c == '~' || c == '\\' || c == '\r' || c == '\n')
      c = c == '~' ? '-' : (c == '\\' ? '/' : ' ');
  return s;
}

std::string QuestionName(const TCatalog &cat, int q, const char *fallback) {
  auto it = cat.questions.find(q);
  return it != cat.questions.end() && !it->second.name.empty() ? it->second.name : fallback;
}

std::vector<std::pair<long, std::string>>
AnswersOr(const TCatalog &cat, int q, std::vector<std::pair<long, std::string>> dflt) {
  auto it = cat.questions.find(q);
  if (it == cat.questions.end() || it->second.answers.empty())
    return dflt;
  std::vector<std::pair<long, std::string>> out;
  for (const auto &[code, name] : it->second.answers)
    out.emplace_back(code, name);
  return out;
}

// ---------------------------------------------------------------------------
// Reading the request

// The surveys a selection names. Conditions on the survey within one part
// narrow each other (a part that lists surveys 8, 7 and 6 and then says
// survey 8 is about survey 8 only); the parts add up. Raises ERequestError
// for a survey that does not exist, and when the conditions of every part
// that names surveys exclude each other.
std::vector<int> SurveyListFrom(const TSelection &sel, const TContext &cx) {
  auto valuesOf = [&](const TCondition &c) {
    std::vector<int> values;
    auto add = [&](long v) {
      if (cx.m.SurveyIndexOf(static_cast<int>(v)) < 0 &&
          cx.cat.SurveyName(static_cast<int>(v)).empty())
        throw ERequestError("the survey " + std::to_string(v) + " does not exist");
      if (std::find(values.begin(), values.end(), v) == values.end())
        values.push_back(static_cast<int>(v));
    };
    if (c.op == TOperator::Equal)
      add(c.low);
    else if (c.op == TOperator::In)
      for (long v : c.values)
        add(v);
    else
      for (int id : cx.m.surveyIds)
        if (c.Holds(id))
          add(id);
    return values;
  };
  std::vector<int> ids;
  bool named = false;
  for (const auto &p : sel.parts) {
    std::optional<std::vector<int>> partIds;
    for (const auto &c : p.conditions) {
      // An empty list (no survey ticked) names no survey: the newest
      // survey is reported, as without any survey condition.
      if (c.question != kQSurvey || (c.op == TOperator::In && c.values.empty()))
        continue;
      std::vector<int> values = valuesOf(c);
      if (partIds)
        std::erase_if(*partIds, [&](int id) {
          return std::find(values.begin(), values.end(), id) == values.end();
        });
      else
        partIds = std::move(values);
    }
    if (!partIds)
      continue;
    named = true;
    for (int id : *partIds)
      if (std::find(ids.begin(), ids.end(), id) == ids.end())
        ids.push_back(id);
  }
  if (named && ids.empty())
    throw ERequestError("the survey conditions of searchString exclude each other: no survey "
                        "is left to report on");
  return ids;
}

struct TBreak {
  int down = -99, across = -99;
};

TBreak ParseBreak(const std::string &text) {
  TBreak b;
  std::string t = text;
  t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c == ' '; }), t.end());
  if (t.empty())
    return b;
  std::size_t comma = t.find(',');
  b.down = ParseInt(t.substr(0, comma), "the breakdown");
  if (comma != std::string::npos && comma + 1 < t.size())
    b.across = ParseInt(t.substr(comma + 1), "the across breakdown");
  return b;
}

/// The figures of one request for every cell, rows by across values, in
/// thousands per average week.
struct TCellValues {
  double reach = 0, hours = 0, impacts = 0, population = 0, sample = 0, tsaReach = 0, tsaHours = 0,
         comHours = 0, unique = 0, avgAge = 0, avgAgeHours = 0;
  double days1 = 0, days2 = 0; // per-person means of listening days (of 7) and their squares
  double windowQh = 0;         // quarter-hours of the week the cell counts
  double ownComHours = -1; // its hours of commercial stations; < 0: the station sells no airtime
  const TStation *station = nullptr; // the measured station; nullptr for all radio
};

struct TEvaluation {
  std::string rowsTitle;
  std::vector<std::string> rowLabels; // data rows, without the totals row
  std::vector<std::string> acrossLabels;
  std::vector<const TStation *> rowStations; // when the rows are stations
  int period = 1;
  bool rowsOfOwnPeriods = false; // station rows each over its own period
  std::size_t R = 0, A = 0;
  std::vector<TCellValues> cells; // R * A, totals row last
};

// One request evaluated phase by phase: each phase reads the request's
// fields it is about and what the phases before it settled, and fills in
// its part of the report's layout (TReportSpec). Evaluate runs them in order;
// that order is also the order in which a request's mistakes are reported,
// so it is kept.
class TEvaluator {
public:
  TEvaluator(const TContext &cx, const TDataRequest &rq,
             const std::vector<const TStation *> *forcedRowStations)
      : m_cx(cx), m_rq(rq), m_model(cx.m), m_cat(cx.cat), m_forcedRowStations(forcedRowStations) {}

  void CheckSurveyCount();
  void ReadCommercialStations();
  void ReadTsaStation();
  void ReadReportingStation();
  void ReadPeriod();
  TSelection ReadSurveys();
  std::vector<TSelection> Narrowed(TSelection sel) const;
  void CompileParts(const std::vector<TSelection> &fields);
  void ReadListeners();
  void ReadStationList();
  void BuildBreakdowns();
  void ReadMeasures();
  TFigures CountFigures() const;
  TEvaluation Evaluation(const TFigures &f) const;

private:
  std::vector<const TStation *> defaultStations() const;
  TMask poolOf(int surveyId, int period) const { return PoolMask(m_model, surveyId, period); }
  TDim buildDim(int q, bool isRow) const;
  void fillStationDim(TDim &dim, int q, bool isRow) const;
  void fillSurveyDim(TDim &dim, int q) const;
  void fillDayDim(TDim &dim, int q) const;
  void fillTimeBandDim(TDim &dim, int q) const;
  void fillDayPartDim(TDim &dim, int q) const;
  void fillPlaceDim(TDim &dim, int q) const;
  void fillPlatformDim(TDim &dim, int q) const;
  void fillAudienceDim(TDim &dim, int q) const;
  void fillQuestionDim(TDim &dim, int q) const;
  void finishDim(TDim &dim) const;
  bool isCommercial(const TStation &st) const;
  std::string stationLabel(const TStation &s) const;
  void fillCommercialHours(TEvaluation &ev) const;
  void fillCell(TCellValues &out, const TFigures &f, std::size_t r, std::size_t a,
                const std::array<std::bitset<kSegments>, kDays> &window) const;
  TMask cellMaskOf(std::size_t r, std::size_t a) const;

  const TContext &m_cx;
  const TDataRequest &m_rq;
  const TSurveyModel &m_model;
  const TCatalog &m_cat;
  const std::vector<const TStation *> *m_forcedRowStations;

  TReportSpec m_sp;
  const TStation *m_tsa = nullptr;
  std::vector<std::int32_t> m_tsaArea;
  const TStation *m_reporting = nullptr;
  int m_period = 1;
  bool m_ownPeriods = false; // each station's figures over its own periodicity
  std::vector<int> m_surveys;
  TMask m_scope = 0; // the surveys any figure of this request can draw on
  std::vector<TElement> m_groupParts;
  std::vector<const TStation *> m_ticked;
};

void TEvaluator::CheckSurveyCount() {
  if (m_model.SurveyCount() == 0)
    throw ERequestError("the service holds no survey data");
  if (m_model.SurveyCount() > 64)
    throw ERequestError("more than 64 surveys are not supported");
}

void TEvaluator::ReadCommercialStations() {
  for (const auto &s : m_cat.stations)
    if (s.commercial && s.id < kMaxStation)
      m_sp.commercial.set(static_cast<std::size_t>(s.id));
}

// The TSA station and its area.
void TEvaluator::ReadTsaStation() {
  m_tsa = m_cx.OptionalStation(m_rq.fTSAStation, "the TSA station");
  if (!m_tsa)
    return;
  m_tsaArea = m_cat.StationArea(m_cx.db, m_tsa->id);
  if (m_tsaArea.empty() && m_tsa->isCombination) {
    for (int id : m_tsa->includes) {
      auto a = m_cat.StationArea(m_cx.db, id);
      m_tsaArea.insert(m_tsaArea.end(), a.begin(), a.end());
    }
    std::sort(m_tsaArea.begin(), m_tsaArea.end());
    m_tsaArea.erase(std::unique(m_tsaArea.begin(), m_tsaArea.end()), m_tsaArea.end());
  }
  std::int32_t maxPc = 0;
  for (auto p : m_tsaArea)
    maxPc = std::max(maxPc, p);
  m_sp.areaOk.assign(static_cast<std::size_t>(maxPc) + 1, 0);
  for (auto p : m_tsaArea)
    m_sp.areaOk[static_cast<std::size_t>(p)] = 1;
}

void TEvaluator::ReadReportingStation() {
  m_reporting = m_cx.OptionalStation(m_rq.sSelectStation, "the reporting station");
}

void TEvaluator::ReadPeriod() {
  m_period = m_rq.numSurveys;
  if (m_period == -1)
    m_period = m_tsa && m_tsa->periodicity > 0 ? m_tsa->periodicity : 1;
  else if (m_period == -2) {
    m_ownPeriods = true;
    const TStation *ref = m_reporting ? m_reporting : m_tsa;
    m_period = ref && ref->periodicity > 0 ? ref->periodicity : 1;
  } else if (m_period != 1 && m_period != 2 && m_period != 4)
    throw ERequestError("the periodicity " + std::to_string(m_rq.numSurveys) +
                        " is not one of 1, 2, 4, -1 (Auto) or -2 (stations' own)");
}

// The surveys searchString names (the newest without any), in the order
// asked for, and the surveys any figure can draw on; the searchString's
// selection for the phases after.
TSelection TEvaluator::ReadSurveys() {
  TSelection search = ParseSelection(m_rq.searchString, "searchString");
  m_surveys = SurveyListFrom(search, m_cx);
  if (m_surveys.empty())
    m_surveys.push_back(m_model.surveyIds.back());
  if (m_rq.iSurveySortOrder == 1)
    std::sort(m_surveys.begin(), m_surveys.end());
  else if (m_surveys.size() > 1)
    std::sort(m_surveys.begin(), m_surveys.end(), std::greater<>());
  for (int id : m_surveys)
    m_scope |= PoolMask(m_model, id, m_ownPeriods ? 4 : m_period);
  return search;
}

// The fields that all hold: `sel`, the audience, day and time band
// conditions, the place, the platform and the awareness and preference
// stations; each an or-list of parts, empty ones left out.
std::vector<TSelection> TEvaluator::Narrowed(TSelection sel) const {
  std::vector<TSelection> fields;
  std::size_t orParts = 0;
  const auto add = [&](TSelection field) {
    orParts += field.parts.size();
    if (orParts > kMaxOrParts)
      throw ERequestError("the request's selections have more than " + std::to_string(kMaxOrParts) +
                          " alternatives in all");
    if (!field.empty())
      fields.push_back(std::move(field));
  };
  add(std::move(sel));
  {
    auto aud = ReadElements(m_rq.sSelectDemographic, "DEMOGRAPHIC", "the audience");
    if (!aud.empty())
      add(ParseSelection(aud.front().LastAttr("SELSTRING"),
                         "the audience \"" + aud.front().AudienceName() + "\""));
  }
  add(ParseSelection(m_rq.sSelectDay, "the day of week"));
  add(ParseSelection(m_rq.sSelectTimeBand, "the time band"));
  if (m_rq.iWhere < 0 || m_rq.iWhere > 4)
    throw ERequestError("iWhere " + std::to_string(m_rq.iWhere) +
                        " is not a listening place (0 to 4)");
  if (m_rq.iPlatform < 0 || m_rq.iPlatform > 7)
    throw ERequestError("iPlatform " + std::to_string(m_rq.iPlatform) +
                        " is not a platform (0 to 7)");
  if (m_rq.iWhere > 0) {
    static const int placeCode[5] = {0, 1, 2, 4, 8};
    add(ParseSelection("-5," + std::to_string(placeCode[m_rq.iWhere]) + ",0,0,0,~", "iWhere"));
  }
  if (m_rq.iPlatform > 0)
    add(ParseSelection("-11," + std::to_string(m_rq.iPlatform) + ",0,0,0,~", "iPlatform"));
  // Awareness and preferences are answers whose codes are station numbers.
  const std::pair<const std::string *, int> stationAnswers[] = {
      {&m_rq.sAwareStation, kQAwarenessAnswers},
      {&m_rq.sFirstPrefStation, kQFirstPreferenceAnswers},
      {&m_rq.sSecondPrefStation, kQSecondPreferenceAnswers}};
  for (const auto &[fragment, question] : stationAnswers) {
    const TStation *st = m_cx.OptionalStation(
        *fragment, question == kQAwarenessAnswers ? "\"Aware Of\"" : "the preference station");
    if (!st)
      continue;
    if (!m_cat.questions.count(question))
      throw ERequestError("this survey has no " +
                          std::string(question == kQAwarenessAnswers ? "awareness" : "preference") +
                          " answers to filter by");
    std::string cond = std::to_string(question) + ",0,0,0,7,";
    for (int id : st->includes)
      cond += std::to_string(id) + ",";
    add(ParseSelection(cond + "~", "the station filter"));
  }
  return fields;
}

// The parts of the selection made ready for counting, limited to the
// selected day part of the chosen group when there is one.
void TEvaluator::CompileParts(const std::vector<TSelection> &fields) {
  m_groupParts = ReadElements(m_rq.selectedDayPartGroup, "DAYPART", "the day part group");
  // Each field's alternatives are compiled on their own and merged before
  // the fields meet (CombineFields): "or" within a field never multiplies.
  std::vector<std::vector<TPart>> compiled;
  for (const TSelection &field : fields) {
    compiled.emplace_back();
    for (const auto &p : field.parts)
      compiled.back().push_back(CompilePart(m_cx, p, "the selection", m_scope));
  }
  m_sp.parts = CombineFields(std::move(compiled));
  if (m_sp.parts.empty())
    m_sp.parts.push_back(CompilePart(m_cx, TOrPart{}, "the selection", m_scope));
  if (!m_rq.selectedDayParts.empty()) {
    int pos = ParseInt(m_rq.selectedDayParts, "selectedDayParts");
    if (pos < 0 || static_cast<std::size_t>(pos) >= m_groupParts.size())
      throw ERequestError("selectedDayParts " + m_rq.selectedDayParts +
                          " is not a position in the day part group");
    auto segs =
        DayPartSegments(DayPartElementSegments(m_groupParts[static_cast<std::size_t>(pos)]));
    for (TPart &c : m_sp.parts)
      for (int d = 0; d < kDays; ++d)
        c.events.segments[static_cast<std::size_t>(d)] &= segs[static_cast<std::size_t>(d)];
  }

  for (TPart &p : m_sp.parts)
    p.Prepare();
}

// Listeners and non-listeners.
void TEvaluator::ReadListeners() {
  if (const TStation *ns = m_cx.OptionalStation(m_rq.sSelectNotStation, "\"Not listeners to\"")) {
    m_sp.hasNotListen = true;
    m_sp.notListen = StationSet(*ns);
  }
  if (const TStation *ls = m_cx.OptionalStation(m_rq.fSelectListenToStation, "\"Listeners to\"")) {
    m_sp.hasListen = true;
    m_sp.listen = StationSet(*ls);
    auto cross = ReadElements(m_rq.crossoverDP, "DAYPART", "the crossover day part");
    if (!cross.empty()) {
      m_sp.listenWithinSet = true;
      m_sp.listenWithin = DayPartSegments(DayPartElementSegments(cross.front()));
    }
  }
}

// The stations ticked, which make the report's station set.
void TEvaluator::ReadStationList() {
  std::set<const TStation *> tickedOnce;
  for (const auto &e : ReadElements(m_rq.sStations, "STATION", "the station list")) {
    m_ticked.push_back(&m_cx.Station(e, "the station list"));
    if (!tickedOnce.insert(m_ticked.back()).second)
      throw ERequestError("the station list names \"" + m_ticked.back()->name +
                          "\" more than once");
  }
  if (!m_ticked.empty()) {
    m_sp.reportSetAll = false;
    for (const TStation *s : m_ticked)
      m_sp.reportSet |= StationSet(*s);
  }
}

// The stations of a station breakdown: those ticked; without any, every
// single station, or the TSA station and those overlapping its area.
std::vector<const TStation *> TEvaluator::defaultStations() const {
  if (!m_ticked.empty())
    return m_ticked;
  std::vector<const TStation *> out;
  if (!m_tsa) {
    for (const auto &s : m_cat.stations)
      if (!s.isCombination)
        out.push_back(&s);
  } else {
    out.push_back(m_tsa);
    for (int id : m_cat.StationsOverlapping(m_cx.db, m_tsaArea))
      if (id != m_tsa->id)
        out.push_back(m_cat.StationById(id));
  }
  return out;
}

// The breakdowns down and across, over the surveys of the period.
void TEvaluator::BuildBreakdowns() {
  TBreak br = ParseBreak(m_rq.breakString);
  for (int id : m_surveys)
    m_sp.baseMask |= poolOf(id, m_period);
  m_sp.rows = buildDim(br.down, true);
  m_sp.across = buildDim(br.across, false);
  if (m_sp.rows.StationDim() && m_sp.across.StationDim())
    throw ERequestError("stations cannot be the breakdown both down and across");
  if (m_sp.rows.question == m_sp.across.question && br.across > -98)
    throw ERequestError("the same question cannot be the breakdown both down and across");
  if (!m_sp.rows.StationDim() && !m_sp.across.StationDim() && m_reporting) {
    m_sp.targetAll = false;
    m_sp.target = StationSet(*m_reporting);
  }
  m_sp.totalsMask = 0;
  if (m_sp.rows.values.empty() || (m_ownPeriods && !m_sp.rows.surveyDim))
    m_sp.totalsMask = m_sp.baseMask;
  else
    for (const auto &v : m_sp.rows.values)
      m_sp.totalsMask |= v.surveys;
}

TDim TEvaluator::buildDim(int q, bool isRow) const {
  TDim dim;
  dim.question = q;
  if (q <= -98 || q == kQStation)
    fillStationDim(dim, q, isRow);
  else if (q == kQSurvey)
    fillSurveyDim(dim, q);
  else if (q == kQDay)
    fillDayDim(dim, q);
  else if (q == kQTimeBand)
    fillTimeBandDim(dim, q);
  else if (q == kQDayPart)
    fillDayPartDim(dim, q);
  else if (q == kQPlace)
    fillPlaceDim(dim, q);
  else if (q == kQPlatform)
    fillPlatformDim(dim, q);
  else if (q == kQAudience)
    fillAudienceDim(dim, q);
  else if (q > 0)
    fillQuestionDim(dim, q);
  else
    throw ERequestError("the breakdown question " + std::to_string(q) + " is not known");
  finishDim(dim);
  return dim;
}

// No breakdown question (-99 and the like) or the station question. Without
// a Down question the stations are the rows: those forced by the caller,
// else the reporting station, else the default ones; without an across
// question there is no across breakdown.
void TEvaluator::fillStationDim(TDim &dim, int q, bool isRow) const {
  if (q == kQStation) {
    dim.kind = TDimKind::Station;
    dim.title = QuestionName(m_cat, q, "Station");
    for (const TStation *s : m_forcedRowStations ? *m_forcedRowStations : defaultStations())
      dim.values.push_back({stationLabel(*s), 0, s, s->id});
    return;
  }
  if (!isRow) {
    dim.kind = TDimKind::None;
    return;
  }
  dim.kind = TDimKind::Station;
  dim.title = QuestionName(m_cat, kQStation, "Station");
  std::vector<const TStation *> list;
  if (m_forcedRowStations)
    list = *m_forcedRowStations;
  else if (m_reporting)
    list.push_back(m_reporting);
  else
    list = defaultStations();
  for (const TStation *s : list)
    dim.values.push_back({stationLabel(*s), 0, s, s->id});
}

// A station's row or column label: its name, and with each station over
// its own period the period it is of, " (Q)", " (H)" or " (Y)" (a
// combination's name carries it already).
std::string TEvaluator::stationLabel(const TStation &s) const {
  std::string label = CleanLabel(s.name);
  if (!m_ownPeriods)
    return label;
  const int p = s.periodicity > 0 ? s.periodicity : 1;
  const std::string mark = p == 4 ? " (Y)" : p == 2 ? " (H)" : " (Q)";
  if (label.size() < 4 || label.compare(label.size() - 4, 4, mark) != 0)
    label += mark;
  return label;
}

void TEvaluator::fillSurveyDim(TDim &dim, int q) const {
  dim.kind = TDimKind::Respondent;
  dim.surveyDim = true;
  dim.title = QuestionName(m_cat, q, "Survey");
  for (int id : m_surveys)
    dim.values.push_back({CleanLabel(m_cat.SurveyName(id)), poolOf(id, m_period), nullptr, id});
}

void TEvaluator::fillDayDim(TDim &dim, int q) const {
  dim.kind = TDimKind::Segment;
  dim.title = QuestionName(m_cat, q, "Day of Week");
  auto days = AnswersOr(m_cat, q,
                        {{1, "Monday"},
                         {2, "Tuesday"},
                         {3, "Wednesday"},
                         {4, "Thursday"},
                         {5, "Friday"},
                         {6, "Saturday"},
                         {7, "Sunday"}});
  dim.bySegment.resize(static_cast<std::size_t>(kDays) * kSegments);
  for (const auto &[code, name] : days) {
    if (code < 1 || code > 7)
      continue;
    auto k = static_cast<std::uint16_t>(dim.values.size());
    dim.values.push_back({CleanLabel(name), 0, nullptr, code});
    for (int s = 0; s < kSegments; ++s)
      dim.bySegment[static_cast<std::size_t>(code - 1) * kSegments + static_cast<std::size_t>(s)]
          .push_back(k);
  }
}

void TEvaluator::fillTimeBandDim(TDim &dim, int q) const {
  dim.kind = TDimKind::Segment;
  dim.title = QuestionName(m_cat, q, "Time Band");
  dim.bySegment.resize(static_cast<std::size_t>(kDays) * kSegments);
  for (const TTimeBand &t : m_cat.timeBands) {
    auto k = static_cast<std::uint16_t>(dim.values.size());
    dim.values.push_back({CleanLabel(t.name), 0, nullptr, t.id});
    auto covered = TimeBandSegments(t);
    for (int s = 0; s < kSegments; ++s)
      if (covered.test(static_cast<std::size_t>(s)))
        for (int d = 0; d < kDays; ++d)
          dim.bySegment[static_cast<std::size_t>(d) * kSegments + static_cast<std::size_t>(s)]
              .push_back(k);
  }
}

void TEvaluator::fillDayPartDim(TDim &dim, int q) const {
  dim.kind = TDimKind::Segment;
  dim.title = QuestionName(m_cat, q, "Day Part");
  if (m_groupParts.empty())
    throw ERequestError("a Day Part breakdown needs a day part group");
  dim.bySegment.resize(static_cast<std::size_t>(kDays) * kSegments);
  for (const TElement &e : m_groupParts) {
    auto k = static_cast<std::uint16_t>(dim.values.size());
    dim.values.push_back({CleanLabel(e.Attr("NAME")), 0, nullptr, k});
    auto segs = DayPartSegments(DayPartElementSegments(e));
    for (int d = 0; d < kDays; ++d)
      for (int s = 0; s < kSegments; ++s)
        if (segs[static_cast<std::size_t>(d)].test(static_cast<std::size_t>(s)))
          dim.bySegment[static_cast<std::size_t>(d) * kSegments + static_cast<std::size_t>(s)]
              .push_back(k);
  }
}

void TEvaluator::fillPlaceDim(TDim &dim, int q) const {
  dim.kind = TDimKind::Place;
  dim.title = QuestionName(m_cat, q, "Where Listened");
  for (const auto &[code, name] :
       AnswersOr(m_cat, q, {{1, "At Home"}, {2, "In the Car"}, {4, "Elsewhere"}, {8, "At Work"}})) {
    addCodeValue(dim, CleanLabel(name), code, PlaceMatches);
  }
}

void TEvaluator::fillPlatformDim(TDim &dim, int q) const {
  dim.kind = TDimKind::Platform;
  dim.title = QuestionName(m_cat, q, "Platform");
  for (const auto &[code, name] : AnswersOr(m_cat, q,
                                            {{1, "AM/FM"},
                                             {2, "DAB"},
                                             {3, "Digital TV"},
                                             {4, "Internet"},
                                             {5, "Analogue Not Stated"},
                                             {6, "Digital Not Stated"}})) {
    addCodeValue(dim, CleanLabel(name), code, PlatformMatches);
  }
}

// One value per audience of sDemographics, each named once. An audience
// that also limits the listening (a place, platform or day part) keeps its
// compiled parts for the count.
void TEvaluator::fillAudienceDim(TDim &dim, int q) const {
  dim.kind = TDimKind::Respondent;
  dim.title = QuestionName(m_cat, q, "Audience");
  auto auds = ReadElements(m_rq.sDemographics, "DEMOGRAPHIC", "the audience list");
  if (auds.empty())
    throw ERequestError("an Audience breakdown needs the audiences in sDemographics");
  {
    std::set<std::string> seen;
    for (const TElement &e : auds)
      if (!seen.insert(e.Attr("GUID") + '\n' + e.AudienceName() + '\n' + e.LastAttr("SELSTRING"))
               .second)
        throw ERequestError("the audience list names \"" + e.AudienceName() + "\" more than once");
  }
  std::vector<std::shared_ptr<const TCompiledAudience>> compiled;
  bool anyLimits = false;
  for (const TElement &e : auds) {
    std::string name = e.AudienceName();
    compiled.push_back(
        CachedAudience(m_cx, e.LastAttr("SELSTRING"), "the audience \"" + name + "\"", m_scope));
    anyLimits |= compiled.back()->limitsListening;
    dim.values.push_back({CleanLabel(name), 0, nullptr, 0});
    // Held through the compiled audience, which the cache may drop.
    dim.audienceOk.emplace_back(compiled.back(), &compiled.back()->anyOk);
  }
  if (anyLimits)
    for (const auto &c : compiled)
      dim.audienceParts.emplace_back(c, &c->parts);
}

// A question of the survey: one value per answer, or for a range question
// (such as age) one per value given.
void TEvaluator::fillQuestionDim(TDim &dim, int q) const {
  auto it = m_cat.questions.find(q);
  if (it == m_cat.questions.end())
    throw ERequestError("the breakdown names question " + std::to_string(q) +
                        ", which the survey does not have");
  dim.kind = TDimKind::Respondent;
  dim.title = it->second.name;
  dim.answers = m_model.Answers(q);
  std::vector<std::pair<long, std::string>> answers;
  for (const auto &[code, name] : it->second.answers)
    answers.emplace_back(code, name);
  if (answers.empty() && dim.answers) {
    std::vector<long> seen;
    for (std::size_t r = 0; r < m_model.RespondentCount(); ++r)
      m_model.AnyAnswer(*dim.answers, r, [&](std::int16_t v) {
        seen.push_back(v);
        return false;
      });
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    for (long v : seen)
      answers.emplace_back(v, std::to_string(v));
  }
  for (const auto &[code, name] : answers) {
    dim.valueOfCode[code] = static_cast<std::uint16_t>(dim.values.size());
    dim.values.push_back({CleanLabel(name), 0, nullptr, code});
  }
  if (!dim.answers) {
    // Nobody answered: every row is empty, but the rows are shown.
    dim.audienceOk.assign(dim.values.size(), std::make_shared<const std::vector<std::uint8_t>>(
                                                 m_model.RespondentCount(), 0));
  }
}

// The surveys each value counts and the station lookups of a breakdown.
void TEvaluator::finishDim(TDim &dim) const {
  if (dim.values.size() > 60000)
    throw ERequestError("the breakdown has too many values");
  for (auto &v : dim.values) {
    if (dim.surveyDim)
      continue;
    if (m_ownPeriods && v.station) {
      int p = v.station->periodicity > 0 ? v.station->periodicity : 1;
      v.surveys = 0;
      for (int id : m_surveys)
        v.surveys |= poolOf(id, p);
    } else {
      v.surveys = m_sp.baseMask;
    }
  }
  if (dim.kind == TDimKind::Station) {
    // Up to the largest station a value includes (the general pass takes a
    // station past the end as in no value), built in place rather than by
    // assign(n, {}), which copies an empty list into each entry where the
    // compiler does not see that it is empty.
    int largest = -1;
    for (const auto &v : dim.values)
      for (int id : v.station->includes)
        if (id < kMaxStation)
          largest = std::max(largest, id);
    dim.byStation = std::vector<std::vector<std::uint16_t>>(static_cast<std::size_t>(largest + 1));
    for (std::size_t k = 0; k < dim.values.size(); ++k)
      for (int id : dim.values[k].station->includes)
        if (id >= 0 && id < kMaxStation)
          dim.byStation[static_cast<std::size_t>(id)].push_back(static_cast<std::uint16_t>(k));
  }
  if (dim.kind == TDimKind::Respondent && !dim.surveyDim && dim.audienceOk.empty() && !dim.answers)
    dim.audienceOk.assign(dim.values.size(), std::make_shared<const std::vector<std::uint8_t>>(
                                                 m_model.RespondentCount(), 0));
}

// The figures the measures asked for need, and every survey in use.
void TEvaluator::ReadMeasures() {
  m_sp.surveysUsed = m_sp.baseMask;
  auto asks = [&](std::initializer_list<TMeasure> any) {
    return std::any_of(any.begin(), any.end(),
                       [&](TMeasure k) { return m_rq.measures[static_cast<std::size_t>(k)]; });
  };
  m_sp.wantAll = asks(
      {mMarketShare, mCommercialShare, mCommercialHours, mTSAReach, mTSAHours, mTSAAverageHours});
  m_sp.wantCommercial = asks({mCommercialShare, mCommercialHours});
  m_sp.wantUnique = asks({mUniqueReach, mUniqueReachPct});
  m_sp.wantAge = asks({mAverageAge, mAverageAgeHours});
  m_sp.wantDays = asks({mExtendedReach});
  for (const auto *dim : {&m_sp.rows, &m_sp.across})
    for (const auto &v : dim->values)
      m_sp.surveysUsed |= v.surveys;
}

TFigures TEvaluator::CountFigures() const {
  ChargeCells((m_sp.rows.values.size() + 1) * std::max<std::size_t>(1, m_sp.across.values.size()),
              "the report");
  return Count(m_model, m_sp);
}

// The labels and the values of every cell.
TEvaluation TEvaluator::Evaluation(const TFigures &f) const {
  TEvaluation ev;
  ev.rowsTitle = m_sp.rows.title;
  ev.period = m_period;
  ev.rowsOfOwnPeriods = m_ownPeriods && m_sp.rows.StationDim();
  ev.R = f.R;
  ev.A = f.A;
  for (const auto &v : m_sp.rows.values) {
    ev.rowLabels.push_back(v.label);
    if (v.station)
      ev.rowStations.push_back(v.station);
  }
  if (m_sp.across.kind != TDimKind::None)
    for (const auto &v : m_sp.across.values)
      ev.acrossLabels.push_back(v.label);

  // The quarter-hours of the week each cell counts (for average audiences).
  std::array<std::bitset<kSegments>, kDays> window;
  for (const TPart &p : m_sp.parts)
    for (int d = 0; d < kDays; ++d)
      window[static_cast<std::size_t>(d)] |= p.events.segments[static_cast<std::size_t>(d)];

  ev.cells.resize(f.R * f.A);
  for (std::size_t r = 0; r < f.R; ++r)
    for (std::size_t a = 0; a < f.A; ++a)
      fillCell(ev.cells[r * f.A + a], f, r, a, window);
  fillCommercialHours(ev);
  return ev;
}

// Whether all of a station's listening is to commercial stations: a
// combination's when every station it includes is commercial.
bool TEvaluator::isCommercial(const TStation &st) const {
  if (!st.isCombination)
    return st.commercial;
  return !st.includes.empty() && std::all_of(st.includes.begin(), st.includes.end(), [&](int id) {
    return id >= 0 && id < kMaxStation && m_sp.commercial.test(static_cast<std::size_t>(id));
  });
}

// The hours of each cell that are commercial listening, for the Commercial
// Share: all of a commercial station's, none of another's; all radio's
// commercial hours; on the totals line of station rows, the hours of the
// commercial rows, each station's listening taken once. Commercial
// listening counts a segment several stations share once, so when the
// commercial rows hold every commercial station these are the totals
// line's Commercial Hours, and when every row is commercial the totals
// line's own hours (which count such a segment once too); otherwise the
// rows' hours are added up.
void TEvaluator::fillCommercialHours(TEvaluation &ev) const {
  const std::size_t rows = m_sp.rows.values.size();
  bool everyRowCommercial = m_sp.rows.StationDim() && rows > 0;
  std::bitset<kMaxStation> inCommercialRows;
  for (std::size_t k = 0; k < rows && m_sp.rows.StationDim(); ++k) {
    const TStation &st = *m_sp.rows.values[k].station;
    if (!isCommercial(st)) {
      everyRowCommercial = false;
      continue;
    }
    for (int id : st.isCombination ? st.includes : std::vector<int>{st.id})
      if (id >= 0 && id < kMaxStation)
        inCommercialRows.set(static_cast<std::size_t>(id));
  }
  const bool everyCommercialStation =
      m_sp.rows.StationDim() && (m_sp.commercial & ~inCommercialRows).none();
  for (std::size_t r = 0; r < ev.R; ++r)
    for (std::size_t a = 0; a < ev.A; ++a) {
      TCellValues &c = ev.cells[r * ev.A + a];
      const bool rowsTotal = r == rows && m_sp.rows.StationDim() && !everyCommercialStation;
      if (rowsTotal && everyRowCommercial) {
        c.ownComHours = c.hours;
      } else if (rowsTotal) {
        std::bitset<kMaxStation> taken;
        c.ownComHours = 0;
        for (std::size_t k = 0; k < rows; ++k) {
          const TStation &st = *m_sp.rows.values[k].station;
          if (!isCommercial(st))
            continue;
          std::bitset<kMaxStation> mine;
          for (int id : st.isCombination ? st.includes : std::vector<int>{st.id})
            if (id >= 0 && id < kMaxStation)
              mine.set(static_cast<std::size_t>(id));
          if ((mine & taken).any())
            continue; // a combination of stations already counted, or one of them
          taken |= mine;
          c.ownComHours += ev.cells[k * ev.A + a].hours;
        }
      } else if (c.station) {
        c.ownComHours = isCommercial(*c.station) ? c.hours : -1;
      } else { // all radio, or a totals line whose rows hold every commercial station
        c.ownComHours = c.comHours;
      }
    }
}

// The surveys a cell counts: those of its row (of every row for the
// totals) and of its across value.
TMask TEvaluator::cellMaskOf(std::size_t r, std::size_t a) const {
  const TMask rm = r < m_sp.rows.values.size() ? m_sp.rows.values[r].surveys : m_sp.totalsMask;
  TMask am = m_sp.across.values.empty() ? ~TMask(0) : m_sp.across.values[a].surveys;
  return rm & am;
}

// Whether a value of a day, time band or day part breakdown counts the
// segment `sg` of day `d`; for the totals row, whether any value does.
bool InSegmentDim(const TDim &dim, std::size_t value, bool total, int d, int sg) {
  if (dim.kind != TDimKind::Segment)
    return true;
  const auto &hits =
      dim.bySegment[static_cast<std::size_t>(d) * kSegments + static_cast<std::size_t>(sg)];
  return total ? !hits.empty() : std::find(hits.begin(), hits.end(), value) != hits.end();
}

// One cell's figures, averaged over the surveys it counts.
void TEvaluator::fillCell(TCellValues &out, const TFigures &f, std::size_t r, std::size_t a,
                          const std::array<std::bitset<kSegments>, kDays> &window) const {
  const bool total = r == m_sp.rows.values.size();
  TMask mask = cellMaskOf(r, a);
  double div = std::max(1, std::popcount(mask));
  const TCellAcc &c = f.cell[r * f.A + a];
  TSum pop;
  double sample = 0;
  TAllAcc all;
  for (std::size_t s = 0; s < f.S; ++s) {
    if (!((mask >> s) & 1))
      continue;
    const TPopAcc &p = f.pop[f.PopIndex(r, a) * f.S + s];
    pop += p.pop;
    sample += p.sample;
    const TAllAcc &x = f.all[f.AllIndex(r, a) * f.S + s];
    all.reach += x.reach;
    all.qh += x.qh;
    all.comQh += x.comQh;
  }
  TSum unique = c.unique;
  if (total && f.rowsStation) {
    unique = TSum();
    for (std::size_t k = 0; k < m_sp.rows.values.size(); ++k)
      unique += f.cell[k * f.A + a].unique;
  }
  auto ratio = [](double a_, double b_) { return b_ > 0 ? a_ / b_ : 0.0; };
  out.reach = c.reach.Value() / div / 1000;
  out.hours = c.qh.Value() / 4 / div / 1000;
  out.impacts = c.qh.Value() / div / 1000;
  out.population = pop.Value() / div / 1000;
  out.sample = sample;
  out.tsaReach = all.reach.Value() / div / 1000;
  out.tsaHours = all.qh.Value() / 4 / div / 1000;
  out.comHours = all.comQh.Value() / 4 / div / 1000;
  out.unique = unique.Value() / div / 1000;
  out.avgAge = ratio(c.ageSum.Value(), c.ageW.Value());
  out.avgAgeHours = ratio(c.ageQhSum.Value(), c.ageQhW.Value());
  out.days1 = ratio(c.days1.Value(), pop.Value());
  out.days2 = ratio(c.days2.Value(), pop.Value());
  const bool wantWindow =
      m_rq.measures[mCostEfficiency] || m_rq.measures[mAqhAudience] || m_rq.measures[mAqhRating];
  for (int d = 0; d < kDays && wantWindow; ++d)
    for (int sg = 0; sg < kSegments; ++sg)
      if (window[static_cast<std::size_t>(d)].test(static_cast<std::size_t>(sg)) &&
          InSegmentDim(m_sp.rows, r, total, d, sg) && InSegmentDim(m_sp.across, a, false, d, sg))
        out.windowQh += SegmentQuarterHours(sg);
  if (f.rowsStation)
    out.station = total ? nullptr : m_sp.rows.values[r].station;
  else if (f.acrossStation)
    out.station = m_sp.across.values[a].station;
  else
    out.station = m_sp.targetAll ? nullptr : m_reporting;
}

TEvaluation Evaluate(const TContext &cx, const TDataRequest &rq,
                     const std::vector<const TStation *> *forcedRowStations) {
  TEvaluator e(cx, rq, forcedRowStations);
  e.CheckSurveyCount();
  e.ReadCommercialStations();
  e.ReadTsaStation();
  e.ReadReportingStation();
  e.ReadPeriod();
  const TSelection search = e.ReadSurveys();
  e.CompileParts(e.Narrowed(search));
  e.ReadListeners();
  e.ReadStationList();
  e.BuildBreakdowns();
  e.ReadMeasures();
  return e.Evaluation(e.CountFigures());
}

/// Chance that a person of the beta-binomial with mean share `p` and
/// concentration `s` (alpha + beta) listens on none of `days` days.
double NoneOfDays(double p, double s, int days) {
  const double beta = (1 - p) * s;
  double none = 1;
  for (int j = 0; j < days; ++j)
    none *= (beta + j) / (s + j);
  return none;
}

/// Reach over `weeks` weeks from the beta-binomial model of the number of
/// days (of 7) people listen in a week. The model keeps the observed mean
/// number of days and the observed share who listen on no day of the week
/// (1 - Reach / Population), so one week gives back the observed Reach and
/// more weeks never give less. The chance of no day falls as the
/// concentration alpha + beta grows (from 1 - p, everyone listening every
/// day or never, down to the binomial's (1 - p)^7), so one value fits and
/// bisection finds it. Listening spread more evenly than chance allows
/// (fewer non-listeners than the binomial) is carried on with weeks as
/// independent trials of the observed week.
double ExtendedReach(const TCellValues &c, int weeks) {
  const double n = 7;
  if (c.population <= 0 || c.reach <= 0 || c.days1 <= 0)
    return 0;
  weeks = std::max(1, weeks);
  const double p = c.days1 / n;
  const double zero = std::clamp(1 - c.reach / c.population, 0.0, 1.0);
  if (p >= 1 || zero <= 0)
    return c.population;
  if (zero >= 1 - p)
    return c.reach; // the listeners listen every day: no one new comes
  if (zero <= std::pow(1 - p, n))
    return c.population * (1 - std::pow(zero, weeks));
  double lo = std::log(1e-12), hi = std::log(1e12); // log of the concentration
  for (int i = 0; i < 200 && hi - lo > 1e-14; ++i) {
    const double mid = (lo + hi) / 2;
    (NoneOfDays(p, std::exp(mid), 7) > zero ? lo : hi) = mid;
  }
  if (weeks == 1)
    return c.reach;
  const double s = std::exp((lo + hi) / 2);
  return std::max(c.reach, c.population * (1 - NoneOfDays(p, s, 7 * weeks)));
}

} // namespace

std::string GetDataV5(const TSurveyModel &model, TDb *db, const TViewer &viewer,
                      const TDataRequest &rq) {
  TContext cx(model, db, viewer);
  std::vector<int> wanted;
  for (int k = 0; k < kMeasureCount; ++k)
    if (rq.measures[static_cast<std::size_t>(k)])
      wanted.push_back(k);
  auto wants = [&](std::initializer_list<int> any) {
    for (int k : any)
      if (rq.measures[static_cast<std::size_t>(k)])
        return true;
    return false;
  };
  if (rq.extendedReachWeeks < 1 || rq.extendedReachWeeks > 520)
    throw ERequestError("extendedReachWeeks " + std::to_string(rq.extendedReachWeeks) +
                        " is not a number of weeks from 1 to 520");

  // The request, the index audience in the same area, and both audiences
  // in the index station's area (the nation without one), for the profiles
  // and indices. Often some of them are the same request (no index
  // audience: all respondents, as the request itself when it names no
  // audience; no index station: the request's own area), counted once:
  // the data pump asks for all four with neither, once per station.
  std::deque<std::pair<TDataRequest, TEvaluation>> evaluated;
  const std::vector<const TStation *> *rows = nullptr;
  auto evaluate = [&](const TDataRequest &r) -> const TEvaluation & {
    for (const auto &[done, ev] : evaluated)
      if (done == r)
        return ev;
    // The rows of the others are the request's own stations, which the
    // same request would list again.
    evaluated.emplace_back(r, Evaluate(cx, r, rows));
    return evaluated.back().second;
  };
  TEvaluation &main = evaluated.emplace_back(rq, Evaluate(cx, rq, rows)).second;
  if (!main.rowStations.empty())
    rows = &main.rowStations;
  if (main.rowsOfOwnPeriods && main.R > main.rowLabels.size() &&
      wants({mUniqueReach, mUniqueReachPct, mCommercialShare})) {
    // The totals line's unique reach and commercial hours add up the rows,
    // which rows of other periods cannot give: they are taken from the
    // same rows all in the totals line's period.
    TDataRequest samePeriod = rq;
    samePeriod.numSurveys = main.period;
    const TEvaluation &same = evaluate(samePeriod);
    for (std::size_t a = 0; a < main.A; ++a) {
      TCellValues &total = main.cells[main.rowLabels.size() * main.A + a];
      const TCellValues &there = same.cells[same.rowLabels.size() * same.A + a];
      total.unique = there.unique;
      total.ownComHours = there.ownComHours;
    }
  }

  TDataRequest indexRq = rq;
  indexRq.sSelectDemographic = rq.indexAudience;
  const TEvaluation none;
  const TEvaluation *index = &none, *areaMain = &none, *areaIndex = &none;
  if (wants({mTSAProfile, mIndexTSA, mReachProfile, mIndexReach, mIndexHours, mIndexImpacts}))
    index = &evaluate(indexRq);
  if (wants({mIndexTSA})) {
    TDataRequest a = rq, b = indexRq;
    a.fTSAStation = b.fTSAStation = rq.indexStation;
    areaMain = &evaluate(a);
    areaIndex = &evaluate(b);
  }

  const std::string nl = "\\n";
  std::string out = CleanLabel(main.rowsTitle);
  for (std::size_t a = 0; a < main.A; ++a)
    for (int k : wanted) {
      out += '~';
      if (!main.acrossLabels.empty())
        out += main.acrossLabels[a] + rq.headerDelimiter;
      out += kMeasureTitles[static_cast<std::size_t>(k)];
    }
  out += nl;

  auto ratio = [](double a_, double b_) { return b_ > 0 ? a_ / b_ : 0.0; };
  for (std::size_t r = 0; r < main.R; ++r) {
    const bool total = r == main.rowLabels.size();
    std::string line = total ? "zz(" + std::to_string(main.period) + ")Total" : main.rowLabels[r];
    for (std::size_t a = 0; a < main.A; ++a) {
      const std::size_t i = r * main.A + a;
      const TCellValues &c = main.cells[i];
      const TCellValues *x = index->cells.empty() ? nullptr : &index->cells[i];
      const double profile = x ? ratio(c.population, x->population) * 100 : 0;
      for (int k : wanted) {
        double v = 0;
        std::string text;
        switch (k) {
        case mReach:
          v = c.reach;
          break;
        case mReachPct:
          v = ratio(c.reach, c.population) * 100;
          break;
        case mHours:
          v = c.hours;
          break;
        case mMarketShare:
          v = ratio(c.hours, c.tsaHours) * 100;
          break;
        case mCommercialShare:
          if (c.ownComHours < 0)
            text = "n/a";
          else
            v = ratio(c.ownComHours, c.comHours) * 100;
          break;
        case mCommercialHours:
          v = c.comHours;
          break;
        case mSampleSize:
          v = c.sample;
          break;
        case mTSAReach:
          v = c.tsaReach;
          break;
        case mTSAHours:
          v = c.tsaHours;
          break;
        case mImpacts:
          v = c.impacts;
          break;
        case mPopulation:
          v = c.population;
          break;
        case mAverageHours:
          v = ratio(c.hours, c.reach);
          break;
        case mTSAAverageHours:
          v = ratio(c.tsaHours, c.tsaReach);
          break;
        case mUniqueReach:
          v = c.unique;
          break;
        case mUniqueReachPct:
          v = ratio(c.unique, c.population) * 100;
          break;
        case mTSAProfile:
          v = profile;
          break;
        case mIndexTSA: {
          const TCellValues &am = areaMain->cells[i], &ai = areaIndex->cells[i];
          v = ratio(profile, ratio(am.population, ai.population) * 100) * 100;
          break;
        }
        case mReachProfile:
          v = ratio(c.reach, x->reach) * 100;
          break;
        case mIndexReach:
          v = ratio(ratio(c.reach, x->reach) * 100, profile) * 100;
          break;
        case mIndexHours:
          v = ratio(ratio(c.hours, x->hours) * 100, profile) * 100;
          break;
        case mIndexImpacts:
          v = ratio(ratio(c.impacts, x->impacts) * 100, profile) * 100;
          break;
        case mExtendedReach:
          v = ExtendedReach(c, rq.extendedReachWeeks);
          break;
        case mAverageAge:
          v = c.avgAge;
          break;
        case mAverageAgeHours:
          v = c.avgAgeHours;
          break;
        case mCostEfficiency: {
          const TStation *st = c.station;
          const double avgQh = ratio(c.impacts, c.windowQh); // thousands per quarter-hour
          if (!st || !st->airtime || st->spotRate <= 0 || avgQh <= 0)
            text = "n/a";
          else
            v = st->spotRate / avgQh;
          break;
        }
        case mAqhAudience:
          v = ratio(c.impacts, c.windowQh);
          break;
        case mAqhRating:
          v = ratio(ratio(c.impacts, c.windowQh), c.population) * 100;
          break;
        case mHoursPerHead:
          v = ratio(c.hours, c.population);
          break;
        default:
          break;
        }
        line += '~';
        line += text.empty() ? NumberText(v) : text;
      }
    }
    out += line + nl;
  }
  return out;
}

} // namespace tavro::engine
