#include "server/engine/report.h"

#include "server/engine/analyses.h"

#include "server/engine/catalog.h"
#include "server/engine/number_text.h"
#include "server/engine/sqlite_read.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <bitset>
#include <cmath>
#include <map>
#include <sstream>
#include <thread>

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
                                                                "Cost Efficiency"};

namespace {

std::atomic<std::size_t> g_respondentsPerWorker{60000};

constexpr int kAgeQuestion = 6;
// Questions whose answer codes are station numbers (see server/demo_extras.h).
constexpr int kQFirstPreferenceAnswers = 901;
constexpr int kQSecondPreferenceAnswers = 902;
constexpr int kQAwarenessAnswers = 904;
constexpr int kMaxStation = 9999;
using TMask = std::uint64_t; // one bit per survey index

// ---------------------------------------------------------------------------
// Filters on listening events

/// Which listening counts: segments of the week, places and platforms.
struct TEventFilter {
  std::array<std::bitset<kSegments>, kDays> segments;
  std::array<bool, 256> place;
  std::array<bool, 256> platform;

  TEventFilter() {
    for (auto &d : segments)
      d.set();
    place.fill(true);
    platform.fill(true);
  }
  bool allowsEvent(std::uint8_t pl, std::uint8_t pf) const { return place[pl] && platform[pf]; }
};

/// Clock minute (0 = midnight) at which segment s starts.
int SegmentStartMinute(int s) {
  if (s < 4)
    return 240 + 30 * s;
  if (s < 76)
    return 360 + 15 * (s - 4);
  return 30 * (s - 76);
}

/// The segments a time band covers: those starting within its clock time
/// window (start minute, duration in minutes), which may run past midnight.
std::bitset<kSegments> TimeBandSegments(const TTimeBand &t) {
  std::bitset<kSegments> b;
  for (int s = 0; s < kSegments; ++s)
    if (((SegmentStartMinute(s) - t.start) % 1440 + 1440) % 1440 < t.duration)
      b.set(static_cast<std::size_t>(s));
  return b;
}

/// Platform codes counted as "Any Digital" (7): DAB, digital TV, internet and
/// digital not stated.
bool IsDigitalPlatform(int p) { return p == 2 || p == 3 || p == 4 || p == 6; }

bool PlaceMatches(int eventPlace, long code) { return (eventPlace & code) != 0; }
bool PlatformMatches(int eventPlatform, long code) {
  return code == 7 ? IsDigitalPlatform(eventPlatform) : eventPlatform == code;
}

/// Clears every place or platform code of a diary record that the condition
/// does not let through; `matches` says whether a code answers a value.
void limitEventCodes(std::array<bool, 256> &allowed, const TCondition &c,
                     bool (*matches)(int, long)) {
  for (int v = 0; v < 256; ++v) {
    const bool passes = c.op == TOperator::Equal ? matches(v, c.low)
                        : c.op == TOperator::In  ? std::any_of(c.values.begin(), c.values.end(),
                                                               [&](long x) { return matches(v, x); })
                                                 : c.holds(v);
    if (!passes)
      allowed[static_cast<std::size_t>(v)] = false;
  }
}

/// The segments (day, segment) of a day part, with wrapping ranges running
/// into the next broadcast day (Sunday into Monday).
std::array<std::bitset<kSegments>, kDays> DayPartSegments(const std::array<int, 14> &seg) {
  std::array<std::bitset<kSegments>, kDays> out;
  for (int d = 0; d < kDays; ++d) {
    int a = seg[static_cast<std::size_t>(2 * d)], b = seg[static_cast<std::size_t>(2 * d + 1)];
    if (a < 0 || b < 0 || a >= kSegments || b >= kSegments)
      continue;
    if (a <= b) {
      for (int s = a; s <= b; ++s)
        out[static_cast<std::size_t>(d)].set(static_cast<std::size_t>(s));
    } else {
      for (int s = a; s < kSegments; ++s)
        out[static_cast<std::size_t>(d)].set(static_cast<std::size_t>(s));
      for (int s = 0; s <= b; ++s)
        out[static_cast<std::size_t>((d + 1) % kDays)].set(static_cast<std::size_t>(s));
    }
  }
  return out;
}

std::array<int, 14> DayPartElementSegments(const TElement &e) {
  static const char *names[14] = {"MONDAYSTART",    "MONDAYEND",    "TUESDAYSTART",  "TUESDAYEND",
                                  "WEDNESDAYSTART", "WEDNESDAYEND", "THURSDAYSTART", "THURSDAYEND",
                                  "FRIDAYSTART",    "FRIDAYEND",    "SATURDAYSTART", "SATURDAYEND",
                                  "SUNDAYSTART",    "SUNDAYEND"};
  std::array<int, 14> s{};
  for (std::size_t k = 0; k < 14; ++k) {
    std::string v = e.attr(names[k]);
    char *end = nullptr;
    long x = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || x < -1 || x >= kSegments)
      throw ERequestError("the day part \"" + e.attr("NAME") + "\" has an invalid " + names[k] +
                          " value \"" + v + "\"");
    s[k] = static_cast<int>(x);
  }
  return s;
}

// ---------------------------------------------------------------------------
// Request context

struct TContext {
  const TSurveyModel &m;
  sqlite3 *db;
  TCatalog cat;
  TContext(const TSurveyModel &model, sqlite3 *d) : m(model), db(d), cat(TCatalog::Load(d)) {}

  const TStation &station(const TElement &e, const std::string &what) const {
    std::string guid = e.attr("GUID");
    const TStation *s = cat.stationByGuid(guid);
    if (!s)
      throw ERequestError(what + " names the station \"" + e.attr("NAME") + "\" whose GUID \"" +
                          guid + "\" this service does not know");
    return *s;
  }
  const TStation *optionalStation(const std::string &fragment, const std::string &what) const {
    auto el = ReadElements(fragment, "STATION", what);
    if (el.empty())
      return nullptr;
    return &station(el.front(), what);
  }
};

/// One or-part made ready for counting: which respondents it admits and
/// which of their listening it counts.
struct TPart {
  std::vector<std::uint8_t> respondentOk; // per respondent of the model
  TEventFilter events;
  // Running totals of counted quarter-hours per day: the quarter-hours of
  // segments first..last are runningQh[d][last + 1] - runningQh[d][first].
  std::array<std::array<std::int16_t, kSegments + 1>, kDays> runningQh{};

  void prepare() {
    for (int d = 0; d < kDays; ++d) {
      auto &run = runningQh[static_cast<std::size_t>(d)];
      run[0] = 0;
      for (int s = 0; s < kSegments; ++s)
        run[static_cast<std::size_t>(s) + 1] = static_cast<std::int16_t>(
            run[static_cast<std::size_t>(s)] +
            (events.segments[static_cast<std::size_t>(d)].test(static_cast<std::size_t>(s))
                 ? SegmentQuarterHours(s)
                 : 0));
    }
  }
};

bool Listened(const TSurveyModel &m, std::size_t r, const std::bitset<kMaxStation> &stations,
              const std::array<std::bitset<kSegments>, kDays> *within) {
  for (std::uint32_t e = m.eventStart[r]; e < m.eventStart[r + 1]; ++e) {
    if (!stations.test(m.evStation[e]))
      continue;
    if (!within)
      return true;
    const auto &day = (*within)[m.evDay[e]];
    for (int s = m.evFirst[e]; s <= m.evLast[e]; ++s)
      if (day.test(static_cast<std::size_t>(s)))
        return true;
  }
  return false;
}

std::bitset<kMaxStation> StationSet(const TStation &s) {
  std::bitset<kMaxStation> b;
  for (int id : s.includes)
    if (id >= 0 && id < kMaxStation)
      b.set(static_cast<std::size_t>(id));
  return b;
}

/// Compiles one or-part: respondent conditions into a per-respondent flag,
/// listening conditions into an event filter.
TPart CompilePart(const TContext &cx, const TOrPart &part, const std::string &what, TMask scope) {
  const TSurveyModel &m = cx.m;
  TPart p;
  // Only the respondents of the surveys in scope are ever counted.
  p.respondentOk.assign(m.respondentCount(), 0);
  for (int s = 0; s < m.surveyCount(); ++s)
    if ((scope >> s) & 1)
      std::fill(p.respondentOk.begin() + m.surveyFirst[static_cast<std::size_t>(s)],
                p.respondentOk.begin() + m.surveyFirst[static_cast<std::size_t>(s) + 1], 1);
  auto narrow = [&](auto &&pred) {
    for (int s = 0; s < m.surveyCount(); ++s) {
      if (!((scope >> s) & 1))
        continue;
      for (std::size_t r = m.surveyFirst[static_cast<std::size_t>(s)];
           r < m.surveyFirst[static_cast<std::size_t>(s) + 1]; ++r)
        if (p.respondentOk[r] && !pred(r))
          p.respondentOk[r] = 0;
    }
  };
  for (const TCondition &c : part.conditions) {
    switch (c.question) {
    case kQSurvey:
      break; // the surveys of the report, taken out beforehand
    case kQStation:
    case kQNotStation: {
      const TStation *st = cx.cat.stationByGuid(c.guid);
      if (!st)
        throw ERequestError(what + " names the station GUID \"" + c.guid +
                            "\" which this service does not know");
      auto set = StationSet(*st);
      bool want = c.question == kQStation;
      narrow([&](std::size_t r) { return Listened(m, r, set, nullptr) == want; });
      break;
    }
    case kQDayPartMarker: {
      const TDayPart *dp = cx.cat.dayPartByGuid(c.guid);
      if (!dp)
        throw ERequestError(what + " names the day part GUID \"" + c.guid +
                            "\" which this service does not know");
      auto segs = DayPartSegments(dp->segments);
      for (int d = 0; d < kDays; ++d)
        p.events.segments[static_cast<std::size_t>(d)] &= segs[static_cast<std::size_t>(d)];
      break;
    }
    case kQPlace:
      limitEventCodes(p.events.place, c, PlaceMatches);
      break;
    case kQPlatform:
      limitEventCodes(p.events.platform, c, PlatformMatches);
      break;
    case kQDay:
      for (int d = 0; d < kDays; ++d)
        if (!c.holds(d + 1))
          p.events.segments[static_cast<std::size_t>(d)].reset();
      break;
    case kQTimeBand: {
      std::bitset<kSegments> allowed;
      bool any = false;
      for (const TTimeBand &t : cx.cat.timeBands)
        if (c.holds(t.id)) {
          any = true;
          allowed |= TimeBandSegments(t);
        }
      if (!any && c.op == TOperator::Equal)
        throw ERequestError(what + " names the time band " + std::to_string(c.low) +
                            ", which does not exist");
      for (auto &d : p.events.segments)
        d &= allowed;
      break;
    }
    default: {
      if (c.question < 0)
        throw ERequestError(what + " has a condition on question " + std::to_string(c.question) +
                            ", which cannot be used in a selection");
      if (!cx.cat.questions.count(c.question))
        throw ERequestError(what + " has a condition on question " + std::to_string(c.question) +
                            ", which the survey does not have");
      const TAnswerColumn *col = m.answers(c.question);
      if (!col) {
        narrow([](std::size_t) { return false; });
        break;
      }
      narrow([&](std::size_t r) {
        return m.anyAnswer(*col, r, [&](std::int16_t v) { return c.holds(v); });
      });
    }
    }
  }
  return p;
}

// ---------------------------------------------------------------------------
// Breakdown dimensions

enum class TDimKind { None, Station, Respondent, Segment, Place, Platform };

struct TDimValue {
  std::string label;
  TMask surveys = 0; // surveys whose respondents count for this value
  const TStation *station = nullptr;
  long code = 0; // answer code, place, platform or day
};

struct TDim {
  int question = -99;
  TDimKind kind = TDimKind::None;
  std::string title;
  std::vector<TDimValue> values;
  bool stationDim() const { return kind == TDimKind::Station; }
  bool respondentDim() const { return kind == TDimKind::Respondent; }

  // Station: the values each station's listening counts for.
  std::vector<std::vector<std::uint16_t>> byStation;
  // Segment: the values each (day, segment) belongs to.
  std::vector<std::vector<std::uint16_t>> bySegment;
  // Place / platform: values per event code.
  std::array<std::vector<std::uint16_t>, 256> byCode;
  // Respondent dimensions: question answers, audiences or surveys.
  const TAnswerColumn *answers = nullptr;
  std::map<long, std::uint16_t> valueOfCode;
  std::vector<std::vector<std::uint8_t>> audienceOk; // per value, per respondent
  // Audiences that also limit the listening (a place, platform, day part):
  // per value its or-parts; empty when no value limits the listening.
  std::vector<std::vector<TPart>> audienceParts;
  bool limitsListening() const { return !audienceParts.empty(); }
  /// Whether value k counts this segment of respondent r's listening.
  bool countsListening(std::size_t k, std::size_t r, std::uint8_t day, int sg, std::uint8_t place,
                       std::uint8_t platform) const {
    for (const TPart &p : audienceParts[k])
      if (p.respondentOk[r] && p.events.allowsEvent(place, platform) &&
          p.events.segments[day].test(static_cast<std::size_t>(sg)))
        return true;
    return false;
  }
  bool surveyDim = false;

  std::size_t size() const { return values.empty() ? 1 : values.size(); }

  void respondentHits(const TSurveyModel &m, std::size_t r, std::vector<std::uint16_t> &out) const {
    out.clear();
    if (surveyDim) {
      for (std::size_t k = 0; k < values.size(); ++k)
        if ((values[k].surveys >> m.surveyIndex[r]) & 1)
          out.push_back(static_cast<std::uint16_t>(k));
    } else if (!audienceOk.empty()) {
      for (std::size_t k = 0; k < values.size(); ++k)
        if (audienceOk[k][r])
          out.push_back(static_cast<std::uint16_t>(k));
    } else if (answers) {
      auto add = [&](std::int16_t v) {
        auto it = valueOfCode.find(v);
        if (it != valueOfCode.end() && std::find(out.begin(), out.end(), it->second) == out.end())
          out.push_back(it->second);
        return false;
      };
      m.anyAnswer(*answers, r, add);
    }
  }
};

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
// Accumulators

struct TCellAcc {
  double reach = 0, qh = 0, unique = 0;
  double ageW = 0, ageSum = 0, ageQhW = 0, ageQhSum = 0;
  double days1 = 0, days2 = 0; // weighted sums of listening days and their squares
};
struct TAllAcc {
  double reach = 0, qh = 0, comQh = 0;
};
struct TPopAcc {
  double pop = 0, sample = 0;
};

int Popcount(TMask m) { return std::popcount(m); }

struct TReportSpec {
  TDim rows, across;
  bool hasTotal = true;
  std::vector<TPart> parts;
  std::vector<std::uint8_t> areaOk;   // by postcode ID; empty = everyone
  std::bitset<kMaxStation> target;    // when no station breakdown: the reporting station(s)
  bool targetAll = true;              // no reporting station: all radio
  std::bitset<kMaxStation> reportSet; // the report's station set (unique reach)
  bool reportSetAll = true;
  std::bitset<kMaxStation> commercial;
  std::bitset<kMaxStation> notListen, listen;
  bool hasNotListen = false, hasListen = false;
  std::array<std::bitset<kSegments>, kDays> listenWithin;
  bool listenWithinSet = false;
  TMask surveysUsed = 0;
  TMask baseMask = 0;
};

/// The figures of every cell: rows (with the totals row last) by across
/// values.
struct TFigures {
  std::size_t R = 0, A = 0, S = 0; // rows incl. total, across values, surveys
  std::vector<TCellAcc> cell;      // R * A
  std::vector<TAllAcc> all;        // allRows * allCols * S
  std::vector<TPopAcc> pop;        // popRows * popCols * S
  std::size_t allRows = 1, allCols = 1, popRows = 1, popCols = 1;
  bool rowsStation = false, acrossStation = false;
  std::size_t allIndex(std::size_t r, std::size_t a) const {
    return (rowsStation ? 0 : r) * allCols + (acrossStation ? 0 : a);
  }
  std::size_t popIndex(std::size_t r, std::size_t a) const {
    return (popRows == 1 ? 0 : r) * popCols + (popCols == 1 ? 0 : a);
  }
};

/// Counts the respondents from..to-1 into `f` (sized by EmptyFigures).
void CountRange(const TSurveyModel &m, const TReportSpec &sp, TFigures &f, std::size_t from,
                std::size_t to) {
  const std::size_t Rv = sp.rows.size();
  const bool rowTotal = sp.hasTotal;

  const TAnswerColumn *age = m.answers(kAgeQuestion);
  const bool segmentDims = sp.rows.kind == TDimKind::Segment ||
                           sp.across.kind == TDimKind::Segment || sp.rows.limitsListening() ||
                           sp.across.limitsListening();

  // What each station number is to this request, looked up once per record.
  enum : std::uint8_t { kCommercial = 1, kTarget = 2, kInSet = 4 };
  std::vector<std::uint8_t> stationFlags(65536, 0);
  for (std::size_t st = 0; st < stationFlags.size(); ++st) {
    const bool known = st < kMaxStation;
    stationFlags[st] = static_cast<std::uint8_t>(
        (known && sp.commercial.test(st) ? kCommercial : 0) |
        (sp.targetAll || (known && sp.target.test(st)) ? kTarget : 0) |
        (sp.reportSetAll || (known && sp.reportSet.test(st)) ? kInSet : 0));
  }

  // Per-respondent scratch.
  std::vector<std::int32_t> tq(f.R * f.A, 0), oq(f.R * f.A, 0);
  std::vector<std::uint8_t> days(f.R * f.A, 0);
  std::vector<std::int32_t> aq(f.allRows * f.allCols, 0), cq(f.allRows * f.allCols, 0),
      setq(f.allRows * f.allCols, 0);
  std::vector<std::uint8_t> cellTouched(f.R * f.A, 0), allTouched(f.allRows * f.allCols, 0);
  std::vector<std::size_t> cells, alls;
  std::vector<std::uint16_t> rowResp, acrossResp, rowHit, acrossHit;
  std::vector<std::size_t> active;
  static const std::vector<std::uint16_t> zero = {0};

  auto touchCell = [&](std::size_t c) {
    if (!cellTouched[c]) {
      cellTouched[c] = 1;
      cells.push_back(c);
    }
  };
  auto touchAll = [&](std::size_t c) {
    if (!allTouched[c]) {
      allTouched[c] = 1;
      alls.push_back(c);
    }
  };
  auto rowMask = [&](std::size_t r) -> TMask {
    if (r >= Rv) {
      TMask u = 0;
      for (const auto &v : sp.rows.values)
        u |= v.surveys;
      return sp.rows.values.empty() ? sp.baseMask : u;
    }
    return sp.rows.values.empty() ? sp.baseMask : sp.rows.values[r].surveys;
  };
  auto acrossMask = [&](std::size_t a) -> TMask {
    return sp.across.values.empty() ? ~TMask(0) : sp.across.values[a].surveys;
  };
  std::vector<TMask> cellMask(f.R * f.A);
  for (std::size_t r = 0; r < f.R; ++r)
    for (std::size_t a = 0; a < f.A; ++a)
      cellMask[r * f.A + a] = rowMask(r) & acrossMask(a);

  {
    for (std::size_t r = from; r < to; ++r) {
      const int s = m.surveyIndex[r];
      if (!((sp.surveysUsed >> s) & 1))
        continue;
      if (!sp.areaOk.empty()) {
        auto pc = m.postcode[r];
        if (pc < 0 || static_cast<std::size_t>(pc) >= sp.areaOk.size() ||
            !sp.areaOk[static_cast<std::size_t>(pc)])
          continue;
      }
      active.clear();
      for (std::size_t p = 0; p < sp.parts.size(); ++p)
        if (sp.parts[p].respondentOk[r])
          active.push_back(p);
      if (active.empty())
        continue;
      if (sp.hasNotListen && Listened(m, r, sp.notListen, nullptr))
        continue;
      if (sp.hasListen &&
          !Listened(m, r, sp.listen, sp.listenWithinSet ? &sp.listenWithin : nullptr))
        continue;

      const double w = m.weight[r];
      const std::size_t sb = static_cast<std::size_t>(s);

      // Which respondent-level breakdown values the respondent belongs to.
      const std::vector<std::uint16_t> *rr = &zero, *ra = &zero;
      if (sp.rows.respondentDim()) {
        sp.rows.respondentHits(m, r, rowResp);
        if (rowResp.empty())
          continue; // in no row, so in no total either
        rr = &rowResp;
      }
      if (sp.across.respondentDim()) {
        sp.across.respondentHits(m, r, acrossResp);
        if (acrossResp.empty())
          continue;
        ra = &acrossResp;
      }
      // Population and sample.
      {
        auto addPop = [&](std::size_t prow, std::size_t pcol) {
          TPopAcc &p = f.pop[(prow * f.popCols + pcol) * f.S + sb];
          p.pop += w;
          p.sample += 1;
        };
        for (std::uint16_t a : *ra) {
          std::size_t pc = f.popCols == 1 ? 0 : a;
          if (f.popRows == 1)
            addPop(0, pc);
          else {
            for (std::uint16_t x : *rr)
              addPop(x, pc);
            if (rowTotal)
              addPop(Rv, pc);
          }
        }
      }

      std::int16_t respondentAge = age ? m.firstAnswer(*age, r) : TAnswerColumn::kNone;

      for (std::uint32_t e = m.eventStart[r]; e < m.eventStart[r + 1]; ++e) {
        const std::uint16_t st = m.evStation[e];
        const std::uint8_t d = m.evDay[e], pl = m.evPlace[e], pf = m.evPlatform[e];
        bool anyPart = false;
        for (std::size_t p : active)
          if (sp.parts[p].events.allowsEvent(pl, pf)) {
            anyPart = true;
            break;
          }
        if (!anyPart)
          continue;
        // With one or-part in force and no breakdown by segment, the record's
        // counted quarter-hours come at once from the part's running totals.
        const bool whole = active.size() == 1 && !segmentDims;
        int wholeQh = 0;
        if (whole) {
          const auto &run = sp.parts[active[0]].runningQh[d];
          wholeQh = run[static_cast<std::size_t>(m.evLast[e]) + 1] - run[m.evFirst[e]];
          if (wholeQh == 0)
            continue;
        }
        const std::uint8_t flags = stationFlags[st];
        const bool isCom = flags & kCommercial, isTarget = flags & kTarget, inSet = flags & kInSet;
        const std::vector<std::uint16_t> *stRows = nullptr, *stAcross = nullptr;
        if (f.rowsStation) {
          stRows = st < sp.rows.byStation.size() ? &sp.rows.byStation[st] : nullptr;
        }
        if (f.acrossStation) {
          stAcross = st < sp.across.byStation.size() ? &sp.across.byStation[st] : nullptr;
        }
        const int sgTo = whole ? m.evFirst[e] : m.evLast[e];
        for (int sg = m.evFirst[e]; sg <= sgTo; ++sg) {
          int q;
          if (whole) {
            q = wholeQh;
          } else {
            bool ok = false;
            if (active.size() == 1) {
              ok = sp.parts[active[0]].events.segments[d].test(static_cast<std::size_t>(sg));
            } else {
              for (std::size_t p : active) {
                const TEventFilter &ef = sp.parts[p].events;
                if (ef.allowsEvent(pl, pf) && ef.segments[d].test(static_cast<std::size_t>(sg))) {
                  ok = true;
                  break;
                }
              }
            }
            if (!ok)
              continue;
            q = SegmentQuarterHours(sg);
          }
          auto hitsOf =
              [&](const TDim &dim, const std::vector<std::uint16_t> *resp,
                  const std::vector<std::uint16_t> *stHits) -> const std::vector<std::uint16_t> * {
            switch (dim.kind) {
            case TDimKind::None:
              return &zero;
            case TDimKind::Station:
              return stHits;
            case TDimKind::Respondent: {
              if (!dim.limitsListening())
                return resp;
              auto &kept = &dim == &sp.rows ? rowHit : acrossHit;
              kept.clear();
              for (std::uint16_t k : *resp)
                if (dim.countsListening(k, r, d, sg, pl, pf))
                  kept.push_back(k);
              return &kept;
            }
            case TDimKind::Segment:
              return &dim.bySegment[static_cast<std::size_t>(d) * kSegments +
                                    static_cast<std::size_t>(sg)];
            case TDimKind::Place:
              return &dim.byCode[pl];
            case TDimKind::Platform:
              return &dim.byCode[pf];
            }
            return &zero;
          };
          static const std::vector<std::uint16_t> none;
          const auto *hr = hitsOf(sp.rows, rr, stRows);
          const auto *ha = hitsOf(sp.across, ra, stAcross);
          if (!hr)
            hr = &none;
          if (!ha)
            ha = &none;
          if (f.rowsStation || f.acrossStation) {
            // The station axis is the measured station; all radio is per
            // value of the other axis, whichever station was heard.
            const auto &stationHits = f.rowsStation ? *hr : *ha;
            const auto &other = f.rowsStation ? *ha : *hr;
            for (std::uint16_t o : other) {
              std::size_t ai = f.rowsStation ? f.allIndex(0, o) : f.allIndex(o, 0);
              touchAll(ai);
              aq[ai] += q;
              if (isCom)
                cq[ai] += q;
              if (inSet)
                setq[ai] += q;
              for (std::uint16_t sv : stationHits) {
                std::size_t c = f.rowsStation ? sv * f.A + o : o * f.A + sv;
                touchCell(c);
                tq[c] += q;
                days[c] |= static_cast<std::uint8_t>(1u << d);
              }
              if (f.rowsStation && rowTotal && !stationHits.empty()) {
                std::size_t c = Rv * f.A + o;
                touchCell(c);
                tq[c] += q;
                days[c] |= static_cast<std::uint8_t>(1u << d);
              }
            }
            if (f.acrossStation && rowTotal && !f.rowsStation && !other.empty()) {
              // totals row of a station across: union of the rows
              for (std::uint16_t sv : stationHits) {
                std::size_t c = Rv * f.A + sv;
                touchCell(c);
                tq[c] += q;
                days[c] |= static_cast<std::uint8_t>(1u << d);
              }
              std::size_t ai = f.allIndex(Rv, 0);
              touchAll(ai);
              aq[ai] += q;
              if (isCom)
                cq[ai] += q;
              if (inSet)
                setq[ai] += q;
            }
          } else {
            if (hr->empty() || ha->empty())
              continue;
            auto add = [&](std::size_t row, std::uint16_t a) {
              std::size_t ai = f.allIndex(row, a);
              touchAll(ai);
              aq[ai] += q;
              if (isCom)
                cq[ai] += q;
              std::size_t c = row * f.A + a;
              if (isTarget) {
                touchCell(c);
                tq[c] += q;
                days[c] |= static_cast<std::uint8_t>(1u << d);
              } else if (inSet) {
                touchCell(c);
                oq[c] += q;
              }
            };
            for (std::uint16_t a : *ha) {
              for (std::uint16_t x : *hr)
                add(x, a);
              if (rowTotal && sp.rows.kind != TDimKind::None)
                add(Rv, a);
            }
          }
        }
      }

      // Fold the respondent into the cells.
      for (std::size_t c : cells) {
        if ((cellMask[c] >> sb) & 1) {
          TCellAcc &acc = f.cell[c];
          if (tq[c] > 0) {
            acc.reach += w;
            acc.qh += w * tq[c];
            bool unique;
            if (f.rowsStation || f.acrossStation) {
              std::size_t row = c / f.A, a = c % f.A;
              std::size_t ai = f.rowsStation ? f.allIndex(0, a) : f.allIndex(row, 0);
              unique = setq[ai] == tq[c];
            } else {
              unique = oq[c] == 0;
            }
            if (unique)
              acc.unique += w;
            const int k = std::popcount(static_cast<unsigned>(days[c]));
            acc.days1 += w * k;
            acc.days2 += w * k * k;
            if (respondentAge != TAnswerColumn::kNone) {
              acc.ageW += w;
              acc.ageSum += w * respondentAge;
              acc.ageQhW += w * tq[c];
              acc.ageQhSum += w * tq[c] * respondentAge;
            }
          }
        }
        tq[c] = oq[c] = 0;
        days[c] = 0;
        cellTouched[c] = 0;
      }
      cells.clear();
      for (std::size_t ai : alls) {
        if (aq[ai] > 0) {
          TAllAcc &acc = f.all[ai * f.S + sb];
          acc.reach += w;
          acc.qh += w * aq[ai];
          acc.comQh += w * cq[ai];
        }
        aq[ai] = cq[ai] = setq[ai] = 0;
        allTouched[ai] = 0;
      }
      alls.clear();
    }
  }
}

TFigures EmptyFigures(const TSurveyModel &m, const TReportSpec &sp) {
  TFigures f;
  f.R = sp.rows.size() + (sp.hasTotal ? 1 : 0);
  f.A = sp.across.size();
  f.S = static_cast<std::size_t>(m.surveyCount());
  f.rowsStation = sp.rows.stationDim();
  f.acrossStation = sp.across.stationDim();
  f.allRows = f.rowsStation ? 1 : f.R;
  f.allCols = f.acrossStation ? 1 : f.A;
  f.popRows = sp.rows.respondentDim() ? f.R : 1;
  f.popCols = sp.across.respondentDim() ? f.A : 1;
  f.cell.assign(f.R * f.A, {});
  f.all.assign(f.allRows * f.allCols * f.S, {});
  f.pop.assign(f.popRows * f.popCols * f.S, {});
  return f;
}

/// Counts every respondent of the surveys in use. Large requests are split
/// into consecutive runs of respondents counted side by side and added up
/// in a fixed order, so the figures do not depend on the timing.
TFigures Count(const TSurveyModel &m, const TReportSpec &sp) {
  TFigures f = EmptyFigures(m, sp);
  std::size_t from = m.respondentCount(), to = 0;
  for (int s = 0; s < m.surveyCount(); ++s)
    if ((sp.surveysUsed >> s) & 1) {
      from = std::min<std::size_t>(from, m.surveyFirst[static_cast<std::size_t>(s)]);
      to = std::max<std::size_t>(to, m.surveyFirst[static_cast<std::size_t>(s) + 1]);
    }
  if (from >= to)
    return f;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t perWorker = std::max<std::size_t>(1, g_respondentsPerWorker.load());
  const std::size_t workers = std::min<std::size_t>({cores, 4, (to - from) / perWorker + 1});
  if (workers <= 1) {
    CountRange(m, sp, f, from, to);
    return f;
  }
  std::vector<TFigures> parts(workers - 1, f);
  std::vector<std::thread> threads;
  const std::size_t step = (to - from + workers - 1) / workers;
  for (std::size_t w = 1; w < workers; ++w)
    threads.emplace_back([&, w] {
      CountRange(m, sp, parts[w - 1], std::min(to, from + w * step),
                 std::min(to, from + (w + 1) * step));
    });
  CountRange(m, sp, f, from, std::min(to, from + step));
  for (auto &t : threads)
    t.join();
  for (const TFigures &p : parts) {
    for (std::size_t i = 0; i < f.cell.size(); ++i) {
      TCellAcc &a = f.cell[i];
      const TCellAcc &b = p.cell[i];
      a.reach += b.reach;
      a.qh += b.qh;
      a.unique += b.unique;
      a.ageW += b.ageW;
      a.ageSum += b.ageSum;
      a.ageQhW += b.ageQhW;
      a.ageQhSum += b.ageQhSum;
      a.days1 += b.days1;
      a.days2 += b.days2;
    }
    for (std::size_t i = 0; i < f.all.size(); ++i) {
      f.all[i].reach += p.all[i].reach;
      f.all[i].qh += p.all[i].qh;
      f.all[i].comQh += p.all[i].comQh;
    }
    for (std::size_t i = 0; i < f.pop.size(); ++i) {
      f.pop[i].pop += p.pop[i].pop;
      f.pop[i].sample += p.pop[i].sample;
    }
  }
  return f;
}

// ---------------------------------------------------------------------------
// Reading the request

std::vector<int> SurveyListFrom(const TSelection &sel, const TContext &cx) {
  std::vector<int> ids;
  auto add = [&](long v) {
    if (cx.m.surveyIndexOf(static_cast<int>(v)) < 0 &&
        cx.cat.surveyName(static_cast<int>(v)).empty())
      throw ERequestError("the survey " + std::to_string(v) + " does not exist");
    if (std::find(ids.begin(), ids.end(), v) == ids.end())
      ids.push_back(static_cast<int>(v));
  };
  for (const auto &p : sel.parts)
    for (const auto &c : p.conditions) {
      if (c.question != kQSurvey)
        continue;
      if (c.op == TOperator::Equal)
        add(c.low);
      else if (c.op == TOperator::In)
        for (long v : c.values)
          add(v);
      else
        for (int id : cx.m.surveyIds)
          if (c.holds(id))
            add(id);
    }
  return ids;
}

TMask PoolMask(const TSurveyModel &m, int surveyId, int period) {
  int k = m.surveyIndexOf(surveyId);
  TMask mask = 0;
  for (int i = k; i >= 0 && i > k - period; --i)
    mask |= TMask(1) << i;
  return mask;
}

int ParseInt(const std::string &s, const std::string &what) {
  char *end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0')
    throw ERequestError(what + " \"" + s + "\" is not a number");
  return static_cast<int>(v);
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
  double days1 = 0, days2 = 0;       // per-person means of listening days (of 7) and their squares
  double windowQh = 0;               // quarter-hours of the week the cell counts
  const TStation *station = nullptr; // the measured station; nullptr for all radio
};

struct TEvaluation {
  std::string rowsTitle;
  std::vector<std::string> rowLabels; // data rows, without the totals row
  std::vector<std::string> acrossLabels;
  std::vector<const TStation *> rowStations; // when the rows are stations
  int period = 1;
  std::size_t R = 0, A = 0;
  std::vector<TCellValues> cells; // R * A, totals row last
};

TEvaluation Evaluate(const TContext &cx, const TDataRequest &rq,
                     const std::vector<const TStation *> *forcedRowStations) {
  const TSurveyModel &model = cx.m;
  sqlite3 *db = cx.db;
  const TCatalog &cat = cx.cat;
  if (model.surveyCount() == 0)
    throw ERequestError("the service holds no survey data");
  if (model.surveyCount() > 64)
    throw ERequestError("more than 64 surveys are not supported");

  TReportSpec sp;
  for (const auto &s : cat.stations)
    if (s.commercial && s.id < kMaxStation)
      sp.commercial.set(static_cast<std::size_t>(s.id));

  // TSA station and its area.
  const TStation *tsa = cx.optionalStation(rq.fTSAStation, "the TSA station");
  std::vector<std::int32_t> tsaArea;
  if (tsa) {
    tsaArea = cat.stationArea(db, tsa->id);
    if (tsaArea.empty() && tsa->isCombination) {
      for (int id : tsa->includes) {
        auto a = cat.stationArea(db, id);
        tsaArea.insert(tsaArea.end(), a.begin(), a.end());
      }
      std::sort(tsaArea.begin(), tsaArea.end());
      tsaArea.erase(std::unique(tsaArea.begin(), tsaArea.end()), tsaArea.end());
    }
    std::int32_t maxPc = 0;
    for (auto p : tsaArea)
      maxPc = std::max(maxPc, p);
    sp.areaOk.assign(static_cast<std::size_t>(maxPc) + 1, 0);
    for (auto p : tsaArea)
      sp.areaOk[static_cast<std::size_t>(p)] = 1;
  }

  // Reporting station.
  const TStation *reporting = cx.optionalStation(rq.sSelectStation, "the reporting station");

  // Periodicity.
  int period = rq.numSurveys;
  bool ownPeriods = false;
  if (period == -1)
    period = tsa && tsa->periodicity > 0 ? tsa->periodicity : 1;
  else if (period == -2) {
    ownPeriods = true;
    const TStation *ref = reporting ? reporting : tsa;
    period = ref && ref->periodicity > 0 ? ref->periodicity : 1;
  } else if (period != 1 && period != 2 && period != 4)
    throw ERequestError("the periodicity " + std::to_string(rq.numSurveys) +
                        " is not one of 1, 2, 4, -1 (Auto) or -2 (stations' own)");

  // Selection: searchString, audience, day and time band conditions.
  TSelection search = ParseSelection(rq.searchString, "searchString");
  std::vector<int> surveys = SurveyListFrom(search, cx);
  if (surveys.empty())
    surveys.push_back(model.surveyIds.back());
  if (rq.iSurveySortOrder == 1)
    std::sort(surveys.begin(), surveys.end());
  else if (surveys.size() > 1)
    std::sort(surveys.begin(), surveys.end(), std::greater<>());

  // The surveys any figure of this request can draw on.
  TMask scope = 0;
  for (int id : surveys)
    scope |= PoolMask(model, id, ownPeriods ? 4 : period);

  TSelection sel = search;
  {
    auto aud = ReadElements(rq.sSelectDemographic, "DEMOGRAPHIC", "the audience");
    if (!aud.empty())
      sel = Conjoin(sel, ParseSelection(aud.front().lastAttr("SELSTRING"),
                                        "the audience \"" + aud.front().audienceName() + "\""));
  }
  sel = Conjoin(sel, ParseSelection(rq.sSelectDay, "the day of week"));
  sel = Conjoin(sel, ParseSelection(rq.sSelectTimeBand, "the time band"));
  if (rq.iWhere < 0 || rq.iWhere > 4)
    throw ERequestError("iWhere " + std::to_string(rq.iWhere) +
                        " is not a listening place (0 to 4)");
  if (rq.iPlatform < 0 || rq.iPlatform > 7)
    throw ERequestError("iPlatform " + std::to_string(rq.iPlatform) +
                        " is not a platform (0 to 7)");
  if (rq.iWhere > 0) {
    static const int placeCode[5] = {0, 1, 2, 4, 8};
    sel = Conjoin(
        sel, ParseSelection("-5," + std::to_string(placeCode[rq.iWhere]) + ",0,0,0,~", "iWhere"));
  }
  if (rq.iPlatform > 0)
    sel = Conjoin(sel,
                  ParseSelection("-11," + std::to_string(rq.iPlatform) + ",0,0,0,~", "iPlatform"));
  // Awareness and preferences are answers whose codes are station numbers.
  const std::pair<const std::string *, int> stationAnswers[] = {
      {&rq.sAwareStation, kQAwarenessAnswers},
      {&rq.sFirstPrefStation, kQFirstPreferenceAnswers},
      {&rq.sSecondPrefStation, kQSecondPreferenceAnswers}};
  for (const auto &[fragment, question] : stationAnswers) {
    const TStation *st = cx.optionalStation(
        *fragment, question == kQAwarenessAnswers ? "\"Aware Of\"" : "the preference station");
    if (!st)
      continue;
    if (!cat.questions.count(question))
      throw ERequestError("this survey has no " +
                          std::string(question == kQAwarenessAnswers ? "awareness" : "preference") +
                          " answers to filter by");
    std::string cond = std::to_string(question) + ",0,0,0,7,";
    for (int id : st->includes)
      cond += std::to_string(id) + ",";
    sel = Conjoin(sel, ParseSelection(cond + "~", "the station filter"));
  }
  if (sel.empty())
    sel.parts.emplace_back();

  // The selected day part of the chosen group.
  std::vector<TElement> groupParts =
      ReadElements(rq.selectedDayPartGroup, "DAYPART", "the day part group");
  if (!rq.selectedDayParts.empty()) {
    int pos = ParseInt(rq.selectedDayParts, "selectedDayParts");
    if (pos < 0 || static_cast<std::size_t>(pos) >= groupParts.size())
      throw ERequestError("selectedDayParts " + rq.selectedDayParts +
                          " is not a position in the day part group");
    auto segs = DayPartSegments(DayPartElementSegments(groupParts[static_cast<std::size_t>(pos)]));
    for (const auto &p : sel.parts) {
      TPart c = CompilePart(cx, p, "the selection", scope);
      for (int d = 0; d < kDays; ++d)
        c.events.segments[static_cast<std::size_t>(d)] &= segs[static_cast<std::size_t>(d)];
      sp.parts.push_back(std::move(c));
    }
  } else {
    for (const auto &p : sel.parts)
      sp.parts.push_back(CompilePart(cx, p, "the selection", scope));
  }

  for (TPart &p : sp.parts)
    p.prepare();

  // Listeners and non-listeners.
  if (const TStation *ns = cx.optionalStation(rq.sSelectNotStation, "\"Not listeners to\"")) {
    sp.hasNotListen = true;
    sp.notListen = StationSet(*ns);
  }
  if (const TStation *ls = cx.optionalStation(rq.fSelectListenToStation, "\"Listeners to\"")) {
    sp.hasListen = true;
    sp.listen = StationSet(*ls);
    auto cross = ReadElements(rq.crossoverDP, "DAYPART", "the crossover day part");
    if (!cross.empty()) {
      sp.listenWithinSet = true;
      sp.listenWithin = DayPartSegments(DayPartElementSegments(cross.front()));
    }
  }

  // Station lists.
  std::vector<const TStation *> ticked;
  for (const auto &e : ReadElements(rq.sStations, "STATION", "the station list"))
    ticked.push_back(&cx.station(e, "the station list"));
  auto defaultStations = [&]() {
    if (!ticked.empty())
      return ticked;
    std::vector<const TStation *> out;
    if (!tsa) {
      for (const auto &s : cat.stations)
        if (!s.isCombination)
          out.push_back(&s);
    } else {
      out.push_back(tsa);
      for (int id : cat.stationsOverlapping(db, tsaArea))
        if (id != tsa->id)
          out.push_back(cat.stationById(id));
    }
    return out;
  };
  if (!ticked.empty()) {
    sp.reportSetAll = false;
    for (const TStation *s : ticked)
      sp.reportSet |= StationSet(*s);
  }

  TBreak br = ParseBreak(rq.breakString);

  // Survey masks.
  auto poolOf = [&](int surveyId, int p) { return PoolMask(model, surveyId, p); };
  for (int id : surveys)
    sp.baseMask |= poolOf(id, period);

  auto buildDim = [&](int q, bool isRow) {
    TDim dim;
    dim.question = q;
    if (q <= -98) {
      if (isRow) {
        // No Down question: the stations are the rows.
        dim.kind = TDimKind::Station;
        dim.title = QuestionName(cat, kQStation, "Station");
        std::vector<const TStation *> list;
        if (forcedRowStations)
          list = *forcedRowStations;
        else if (reporting)
          list.push_back(reporting);
        else
          list = defaultStations();
        for (const TStation *s : list)
          dim.values.push_back({CleanLabel(s->name), 0, s, s->id});
      } else {
        dim.kind = TDimKind::None;
      }
    } else if (q == kQStation) {
      dim.kind = TDimKind::Station;
      dim.title = QuestionName(cat, q, "Station");
      for (const TStation *s : forcedRowStations ? *forcedRowStations : defaultStations())
        dim.values.push_back({CleanLabel(s->name), 0, s, s->id});
    } else if (q == kQSurvey) {
      dim.kind = TDimKind::Respondent;
      dim.surveyDim = true;
      dim.title = QuestionName(cat, q, "Survey");
      for (int id : surveys)
        dim.values.push_back({CleanLabel(cat.surveyName(id)), poolOf(id, period), nullptr, id});
    } else if (q == kQDay) {
      dim.kind = TDimKind::Segment;
      dim.title = QuestionName(cat, q, "Day of Week");
      auto days = AnswersOr(cat, q,
                            {{1, "Monday"},
                             {2, "Tuesday"},
                             {3, "Wednesday"},
                             {4, "Thursday"},
                             {5, "Friday"},
                             {6, "Saturday"},
                             {7, "Sunday"}});
      dim.bySegment.resize(kDays * kSegments);
      for (const auto &[code, name] : days) {
        if (code < 1 || code > 7)
          continue;
        auto k = static_cast<std::uint16_t>(dim.values.size());
        dim.values.push_back({CleanLabel(name), 0, nullptr, code});
        for (int s = 0; s < kSegments; ++s)
          dim.bySegment[static_cast<std::size_t>(code - 1) * kSegments +
                        static_cast<std::size_t>(s)]
              .push_back(k);
      }
    } else if (q == kQTimeBand) {
      dim.kind = TDimKind::Segment;
      dim.title = QuestionName(cat, q, "Time Band");
      dim.bySegment.resize(kDays * kSegments);
      for (const TTimeBand &t : cat.timeBands) {
        auto k = static_cast<std::uint16_t>(dim.values.size());
        dim.values.push_back({CleanLabel(t.name), 0, nullptr, t.id});
        auto covered = TimeBandSegments(t);
        for (int s = 0; s < kSegments; ++s)
          if (covered.test(static_cast<std::size_t>(s)))
            for (int d = 0; d < kDays; ++d)
              dim.bySegment[static_cast<std::size_t>(d) * kSegments + static_cast<std::size_t>(s)]
                  .push_back(k);
      }
    } else if (q == kQDayPart) {
      dim.kind = TDimKind::Segment;
      dim.title = QuestionName(cat, q, "Day Part");
      if (groupParts.empty())
        throw ERequestError("a Day Part breakdown needs a day part group");
      dim.bySegment.resize(kDays * kSegments);
      for (const TElement &e : groupParts) {
        auto k = static_cast<std::uint16_t>(dim.values.size());
        dim.values.push_back({CleanLabel(e.attr("NAME")), 0, nullptr, k});
        auto segs = DayPartSegments(DayPartElementSegments(e));
        for (int d = 0; d < kDays; ++d)
          for (int s = 0; s < kSegments; ++s)
            if (segs[static_cast<std::size_t>(d)].test(static_cast<std::size_t>(s)))
              dim.bySegment[static_cast<std::size_t>(d) * kSegments + static_cast<std::size_t>(s)]
                  .push_back(k);
      }
    } else if (q == kQPlace) {
      dim.kind = TDimKind::Place;
      dim.title = QuestionName(cat, q, "Where Listened");
      for (const auto &[code, name] : AnswersOr(
               cat, q, {{1, "At Home"}, {2, "In the Car"}, {4, "Elsewhere"}, {8, "At Work"}})) {
        addCodeValue(dim, CleanLabel(name), code, PlaceMatches);
      }
    } else if (q == kQPlatform) {
      dim.kind = TDimKind::Platform;
      dim.title = QuestionName(cat, q, "Platform");
      for (const auto &[code, name] : AnswersOr(cat, q,
                                                {{1, "AM/FM"},
                                                 {2, "DAB"},
                                                 {3, "Digital TV"},
                                                 {4, "Internet"},
                                                 {5, "Analogue Not Stated"},
                                                 {6, "Digital Not Stated"}})) {
        addCodeValue(dim, CleanLabel(name), code, PlatformMatches);
      }
    } else if (q == kQAudience) {
      dim.kind = TDimKind::Respondent;
      dim.title = QuestionName(cat, q, "Audience");
      auto auds = ReadElements(rq.sDemographics, "DEMOGRAPHIC", "the audience list");
      if (auds.empty())
        throw ERequestError("an Audience breakdown needs the audiences in sDemographics");
      bool anyLimits = false;
      std::vector<std::vector<TPart>> valueParts;
      for (const TElement &e : auds) {
        std::string name = e.audienceName();
        TSelection s = ParseSelection(e.lastAttr("SELSTRING"), "the audience \"" + name + "\"");
        if (s.empty())
          s.parts.emplace_back();
        std::vector<std::uint8_t> ok(model.respondentCount(), 0);
        std::vector<TPart> parts;
        for (const auto &p : s.parts) {
          TPart c = CompilePart(cx, p, "the audience \"" + name + "\"", scope);
          for (const auto &d : c.events.segments)
            anyLimits |= !d.all();
          for (int v = 0; v < 256; ++v)
            anyLimits |= !c.events.place[static_cast<std::size_t>(v)] ||
                         !c.events.platform[static_cast<std::size_t>(v)];
          for (std::size_t r = 0; r < ok.size(); ++r)
            ok[r] |= c.respondentOk[r];
          parts.push_back(std::move(c));
        }
        valueParts.push_back(std::move(parts));
        dim.values.push_back({CleanLabel(name), 0, nullptr, 0});
        dim.audienceOk.push_back(std::move(ok));
      }
      if (anyLimits)
        dim.audienceParts = std::move(valueParts);
    } else if (q > 0) {
      auto it = cat.questions.find(q);
      if (it == cat.questions.end())
        throw ERequestError("the breakdown names question " + std::to_string(q) +
                            ", which the survey does not have");
      dim.kind = TDimKind::Respondent;
      dim.title = it->second.name;
      dim.answers = model.answers(q);
      std::vector<std::pair<long, std::string>> answers;
      for (const auto &[code, name] : it->second.answers)
        answers.emplace_back(code, name);
      if (answers.empty() && dim.answers) {
        // A range question (such as age): one row per value given.
        std::vector<long> seen;
        for (std::size_t r = 0; r < model.respondentCount(); ++r)
          model.anyAnswer(*dim.answers, r, [&](std::int16_t v) {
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
        dim.audienceOk.assign(dim.values.size(),
                              std::vector<std::uint8_t>(model.respondentCount(), 0));
      }
    } else {
      throw ERequestError("the breakdown question " + std::to_string(q) + " is not known");
    }
    if (dim.values.size() > 60000)
      throw ERequestError("the breakdown has too many values");
    // Survey masks and station lookups.
    for (auto &v : dim.values) {
      if (dim.surveyDim)
        continue;
      if (ownPeriods && v.station) {
        int p = v.station->periodicity > 0 ? v.station->periodicity : 1;
        v.surveys = 0;
        for (int id : surveys)
          v.surveys |= poolOf(id, p);
      } else {
        v.surveys = sp.baseMask;
      }
    }
    if (dim.kind == TDimKind::Station) {
      dim.byStation.assign(kMaxStation, {});
      for (std::size_t k = 0; k < dim.values.size(); ++k)
        for (int id : dim.values[k].station->includes)
          if (id >= 0 && id < kMaxStation)
            dim.byStation[static_cast<std::size_t>(id)].push_back(static_cast<std::uint16_t>(k));
    }
    if (dim.kind == TDimKind::Respondent && !dim.surveyDim && dim.audienceOk.empty() &&
        !dim.answers)
      dim.audienceOk.assign(dim.values.size(),
                            std::vector<std::uint8_t>(model.respondentCount(), 0));
    return dim;
  };

  sp.rows = buildDim(br.down, true);
  sp.across = buildDim(br.across, false);
  if (sp.rows.stationDim() && sp.across.stationDim())
    throw ERequestError("stations cannot be the breakdown both down and across");
  if (sp.rows.question == sp.across.question && br.across > -98)
    throw ERequestError("the same question cannot be the breakdown both down and across");
  if (!sp.rows.stationDim() && !sp.across.stationDim() && reporting) {
    sp.targetAll = false;
    sp.target = StationSet(*reporting);
  }
  sp.surveysUsed = sp.baseMask;
  for (const auto *dim : {&sp.rows, &sp.across})
    for (const auto &v : dim->values)
      sp.surveysUsed |= v.surveys;

  TFigures f = Count(model, sp);

  TEvaluation ev;
  ev.rowsTitle = sp.rows.title;
  ev.period = period;
  ev.R = f.R;
  ev.A = f.A;
  for (const auto &v : sp.rows.values) {
    ev.rowLabels.push_back(v.label);
    if (v.station)
      ev.rowStations.push_back(v.station);
  }
  if (sp.across.kind != TDimKind::None)
    for (const auto &v : sp.across.values)
      ev.acrossLabels.push_back(v.label);

  // The quarter-hours of the week each cell counts (for average audiences).
  std::array<std::bitset<kSegments>, kDays> window;
  for (const TPart &p : sp.parts)
    for (int d = 0; d < kDays; ++d)
      window[static_cast<std::size_t>(d)] |= p.events.segments[static_cast<std::size_t>(d)];
  auto inSegmentDim = [](const TDim &dim, std::size_t value, bool total, int d, int sg) {
    if (dim.kind != TDimKind::Segment)
      return true;
    const auto &hits =
        dim.bySegment[static_cast<std::size_t>(d) * kSegments + static_cast<std::size_t>(sg)];
    return total ? !hits.empty() : std::find(hits.begin(), hits.end(), value) != hits.end();
  };

  auto cellMaskOf = [&](std::size_t r, std::size_t a) {
    TMask rm;
    if (r < sp.rows.values.size())
      rm = sp.rows.values[r].surveys;
    else {
      rm = 0;
      for (const auto &v : sp.rows.values)
        rm |= v.surveys;
    }
    TMask am = sp.across.values.empty() ? ~TMask(0) : sp.across.values[a].surveys;
    return rm & am;
  };

  ev.cells.resize(f.R * f.A);
  for (std::size_t r = 0; r < f.R; ++r) {
    const bool total = r == sp.rows.values.size();
    for (std::size_t a = 0; a < f.A; ++a) {
      TCellValues &out = ev.cells[r * f.A + a];
      TMask mask = cellMaskOf(r, a);
      double div = std::max(1, Popcount(mask));
      const TCellAcc &c = f.cell[r * f.A + a];
      double pop = 0, sample = 0;
      TAllAcc all;
      for (std::size_t s = 0; s < f.S; ++s) {
        if (!((mask >> s) & 1))
          continue;
        const TPopAcc &p = f.pop[f.popIndex(r, a) * f.S + s];
        pop += p.pop;
        sample += p.sample;
        const TAllAcc &x = f.all[f.allIndex(r, a) * f.S + s];
        all.reach += x.reach;
        all.qh += x.qh;
        all.comQh += x.comQh;
      }
      double unique = c.unique;
      if (total && f.rowsStation) {
        unique = 0;
        for (std::size_t k = 0; k < sp.rows.values.size(); ++k)
          unique += f.cell[k * f.A + a].unique;
      }
      auto ratio = [](double a_, double b_) { return b_ > 0 ? a_ / b_ : 0.0; };
      out.reach = c.reach / div / 1000;
      out.hours = c.qh / 4 / div / 1000;
      out.impacts = c.qh / div / 1000;
      out.population = pop / div / 1000;
      out.sample = sample;
      out.tsaReach = all.reach / div / 1000;
      out.tsaHours = all.qh / 4 / div / 1000;
      out.comHours = all.comQh / 4 / div / 1000;
      out.unique = unique / div / 1000;
      out.avgAge = ratio(c.ageSum, c.ageW);
      out.avgAgeHours = ratio(c.ageQhSum, c.ageQhW);
      out.days1 = ratio(c.days1, pop);
      out.days2 = ratio(c.days2, pop);
      for (int d = 0; d < kDays; ++d)
        for (int sg = 0; sg < kSegments; ++sg)
          if (window[static_cast<std::size_t>(d)].test(static_cast<std::size_t>(sg)) &&
              inSegmentDim(sp.rows, r, total, d, sg) && inSegmentDim(sp.across, a, false, d, sg))
            out.windowQh += SegmentQuarterHours(sg);
      if (f.rowsStation)
        out.station = total ? nullptr : sp.rows.values[r].station;
      else if (f.acrossStation)
        out.station = sp.across.values[a].station;
      else
        out.station = sp.targetAll ? nullptr : reporting;
    }
  }
  return ev;
}

/// Reach over `weeks` weeks from the beta-binomial model of the number of
/// days (of 7) people listen in a week, fitted by its first two moments.
double ExtendedReach(const TCellValues &c, int weeks) {
  const double n = 7;
  const double mean = c.days1, m2 = c.days2;
  if (c.population <= 0 || mean <= 0)
    return 0;
  const double p = mean / n;
  if (p >= 1)
    return c.population;
  const double var = m2 - mean * mean;
  const double rho = (var / (n * p * (1 - p)) - 1) / (n - 1);
  const int days = 7 * std::max(1, weeks);
  double none;
  if (rho <= 1e-12) {
    none = std::pow(1 - p, days); // no more spread than chance: binomial
  } else if (rho >= 1 - 1e-12) {
    none = 1 - p; // everyone listens every day or never
  } else {
    const double alpha = p * (1 / rho - 1), beta = (1 - p) * (1 / rho - 1);
    none = 1;
    for (int j = 0; j < days; ++j)
      none *= (beta + j) / (alpha + beta + j);
  }
  return c.population * (1 - none);
}

} // namespace

void SetRespondentsPerWorker(std::size_t n) { g_respondentsPerWorker = n; }

std::string GetDataV5(const TSurveyModel &model, sqlite3 *db, const TDataRequest &rq) {
  TContext cx(model, db);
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

  TEvaluation main = Evaluate(cx, rq, nullptr);
  const std::vector<const TStation *> *rows =
      main.rowStations.empty() ? nullptr : &main.rowStations;

  // The index audience in the same area, and both audiences in the index
  // station's area (the nation without one), for the profiles and indices.
  TDataRequest indexRq = rq;
  indexRq.sSelectDemographic = rq.indexAudience;
  TEvaluation index, areaMain, areaIndex;
  if (wants({mTSAProfile, mIndexTSA, mReachProfile, mIndexReach, mIndexHours, mIndexImpacts}))
    index = Evaluate(cx, indexRq, rows);
  if (wants({mIndexTSA})) {
    TDataRequest a = rq, b = indexRq;
    a.fTSAStation = b.fTSAStation = rq.indexStation;
    areaMain = Evaluate(cx, a, rows);
    areaIndex = Evaluate(cx, b, rows);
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
      const TCellValues *x = index.cells.empty() ? nullptr : &index.cells[i];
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
          v = ratio(c.hours, c.comHours) * 100;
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
          const TCellValues &am = areaMain.cells[i], &ai = areaIndex.cells[i];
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

// ---------------------------------------------------------------------------
// Further analyses

namespace {

struct TAudienceRecord {
  std::string guid, name, selstring;
};

/// A stored audience by number; 0 or less means all respondents.
TAudienceRecord AudienceById(sqlite3 *db, int id) {
  if (id <= 0)
    return {"", "All Respondents", ""};
  TQuery q(db, "SELECT guid, name, selstring FROM audiences WHERE id = ?");
  q.bind(1, id);
  if (!q.step())
    throw ERequestError("the audience " + std::to_string(id) + " does not exist");
  return {q.text(0), q.text(1), q.text(2)};
}

const TStation &StationById(const TContext &cx, int id, const std::string &what) {
  const TStation *s = cx.cat.stationById(id);
  if (!s)
    throw ERequestError(what + " " + std::to_string(id) + " does not exist");
  return *s;
}

std::vector<std::uint8_t> AreaFlags(const TContext &cx, const TStation *station) {
  if (!station)
    return {};
  auto area = cx.cat.stationArea(cx.db, station->id);
  if (area.empty() && station->isCombination)
    for (int id : station->includes) {
      auto a = cx.cat.stationArea(cx.db, id);
      area.insert(area.end(), a.begin(), a.end());
    }
  std::int32_t maxPc = 0;
  for (auto p : area)
    maxPc = std::max(maxPc, p);
  std::vector<std::uint8_t> ok(static_cast<std::size_t>(maxPc) + 1, 0);
  for (auto p : area)
    ok[static_cast<std::size_t>(p)] = 1;
  return ok;
}

bool InArea(const TSurveyModel &m, const std::vector<std::uint8_t> &area, std::size_t r) {
  if (area.empty())
    return true;
  auto pc = m.postcode[r];
  return pc >= 0 && static_cast<std::size_t>(pc) < area.size() &&
         area[static_cast<std::size_t>(pc)];
}

/// The or-parts of an audience's selection string, compiled for the
/// surveys in scope.
std::vector<TPart> AudienceParts(const TContext &cx, const std::string &selstring,
                                 const std::string &what, TMask scope) {
  TSelection sel = ParseSelection(selstring, what);
  if (sel.empty())
    sel.parts.emplace_back();
  std::vector<TPart> parts;
  for (const auto &p : sel.parts) {
    parts.push_back(CompilePart(cx, p, what, scope));
    parts.back().prepare();
  }
  return parts;
}

bool AnyPart(const std::vector<TPart> &parts, std::size_t r) {
  for (const auto &p : parts)
    if (p.respondentOk[r])
      return true;
  return false;
}

int SurveyIndexOrFail(const TSurveyModel &m, int surveyId) {
  int k = m.surveyIndexOf(surveyId);
  if (k < 0)
    throw ERequestError("the survey " + std::to_string(surveyId) + " does not exist");
  return k;
}

std::string CleanRecordName(std::string s) {
  for (char &c : s)
    if (c == ',')
      c = ';';
    else if (c == '~')
      c = '-';
    else if (c == '\r' || c == '\n' || c == '\t')
      c = ' ';
  return s;
}

std::string HourLabel(int hour) {
  char b[32];
  std::snprintf(b, sizeof b, "%02d:00-%02d:00", hour % 24, (hour + 1) % 24);
  return b;
}

} // namespace

std::string PreferenceReport(const TSurveyModel &model, sqlite3 *db, int tsaStation, int surveyId,
                             int audienceId, int which, int firstPreference, int secondPreference,
                             int showType) {
  TContext cx(model, db);
  if (which < 1 || which > 3)
    throw ERequestError("the preference " + std::to_string(which) + " is not 1, 2 or 3");
  if (showType < 0 || showType > 2)
    throw ERequestError("showType " + std::to_string(showType) + " is not 0, 1 or 2");
  const int prefQ[3] = {kQFirstPreferenceAnswers, kQSecondPreferenceAnswers, 903};
  const TAnswerColumn *cols[3];
  for (int k = 0; k < 3; ++k)
    if (!(cols[k] = model.answers(prefQ[k])))
      throw ERequestError("this survey has no preference answers");
  const int survey = SurveyIndexOrFail(model, surveyId);
  const TStation *tsa = tsaStation >= 0 ? &StationById(cx, tsaStation, "the TSA station") : nullptr;
  if (firstPreference >= 0)
    StationById(cx, firstPreference, "the first preference station");
  if (secondPreference >= 0)
    StationById(cx, secondPreference, "the second preference station");
  auto area = (tsa && !tsa->national) ? AreaFlags(cx, tsa) : std::vector<std::uint8_t>{};
  TAudienceRecord aud = AudienceById(db, audienceId);
  TMask scope = TMask(1) << survey;
  auto parts = AudienceParts(cx, aud.selstring, "the audience \"" + aud.name + "\"", scope);

  double base = 0;
  std::map<int, double> named;
  for (std::size_t r = model.surveyFirst[static_cast<std::size_t>(survey)];
       r < model.surveyFirst[static_cast<std::size_t>(survey) + 1]; ++r) {
    if (!InArea(model, area, r) || !AnyPart(parts, r))
      continue;
    if (firstPreference >= 0 && model.firstAnswer(*cols[0], r) != firstPreference)
      continue;
    if (secondPreference >= 0 && model.firstAnswer(*cols[1], r) != secondPreference)
      continue;
    const double w = model.weight[r];
    base += w;
    std::int16_t st = model.firstAnswer(*cols[which - 1], r);
    if (st != TAnswerColumn::kNone)
      named[st] += w;
  }
  std::vector<std::pair<const TStation *, double>> rows;
  for (const auto &[id, w] : named) {
    const TStation *st = cx.cat.stationById(id);
    if (!st || (showType == 1 && !st->commercial) || (showType == 2 && st->commercial))
      continue;
    rows.emplace_back(st, w / 1000);
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
    return a.second != b.second ? a.second > b.second : a.first->name < b.first->name;
  });
  std::string out = "Base," + NumberText(base / 1000) + "~";
  for (const auto &[st, v] : rows)
    out += CleanRecordName(st->name) + "," + NumberText(v) + "~";
  return out;
}

std::string SwitchingReport(const TSurveyModel &model, sqlite3 *db, int surveyId, int stationId,
                            int audienceId, int weekday, const std::string &reportingStations) {
  TContext cx(model, db);
  if (weekday < 1 || weekday > 7)
    throw ERequestError("the weekday " + std::to_string(weekday) +
                        " is not 1 (Monday) to 7 (Sunday)");
  const int survey = SurveyIndexOrFail(model, surveyId);
  const TStation &station = StationById(cx, stationId, "the station");
  std::vector<const TStation *> others;
  {
    std::vector<int> inc, exc;
    ParseMakeup(reportingStations, inc, exc);
    if (!exc.empty() || reportingStations.find_first_not_of("0123456789, ") != std::string::npos)
      throw ERequestError("sReportingStations \"" + reportingStations +
                          "\" is not a list of station numbers each followed by \",\"");
    for (int id : inc)
      others.push_back(&StationById(cx, id, "the reporting station"));
  }
  TAudienceRecord aud = AudienceById(db, audienceId);
  auto parts =
      AudienceParts(cx, aud.selstring, "the audience \"" + aud.name + "\"", TMask(1) << survey);
  const int day = weekday - 1;
  const std::size_t X = others.size();
  auto main = StationSet(station);
  std::vector<std::bitset<kMaxStation>> sets;
  for (const TStation *o : others)
    sets.push_back(StationSet(*o));

  // Per clock hour of the broadcast day (0 = 04:00).
  const std::size_t H = 24;
  std::vector<double> listeners(H), gained(H), lost(H), from(H * X), to(H * X);
  auto hourOf = [](int s) {
    return static_cast<std::size_t>((SegmentStartMinute(s) / 60 + 20) % 24);
  };
  for (std::size_t r = model.surveyFirst[static_cast<std::size_t>(survey)];
       r < model.surveyFirst[static_cast<std::size_t>(survey) + 1]; ++r) {
    if (!AnyPart(parts, r))
      continue;
    std::bitset<kSegments> onMain;
    std::vector<std::bitset<kSegments>> onOther(X);
    bool any = false;
    for (std::uint32_t e = model.eventStart[r]; e < model.eventStart[r + 1]; ++e) {
      if (model.evDay[e] != day)
        continue;
      const auto st = model.evStation[e];
      if (st >= kMaxStation)
        continue;
      bool isMain = main.test(st);
      for (int sg = model.evFirst[e]; sg <= model.evLast[e]; ++sg) {
        if (isMain)
          onMain.set(static_cast<std::size_t>(sg));
        for (std::size_t k = 0; k < X; ++k)
          if (sets[k].test(st))
            onOther[k].set(static_cast<std::size_t>(sg));
      }
      any = true;
    }
    if (!any)
      continue;
    const double w = model.weight[r] / 1000;
    std::vector<std::uint8_t> heard(H, 0);
    for (int sg = 0; sg < kSegments; ++sg) {
      const std::size_t h = hourOf(sg);
      const bool now = onMain.test(static_cast<std::size_t>(sg));
      if (now)
        heard[h] = 1;
      if (sg == 0)
        continue;
      const bool before = onMain.test(static_cast<std::size_t>(sg - 1));
      if (!before && now) {
        gained[h] += w;
        for (std::size_t k = 0; k < X; ++k)
          if (onOther[k].test(static_cast<std::size_t>(sg - 1)))
            from[h * X + k] += w;
      } else if (before && !now) {
        lost[h] += w;
        for (std::size_t k = 0; k < X; ++k)
          if (onOther[k].test(static_cast<std::size_t>(sg)))
            to[h * X + k] += w;
      }
    }
    for (std::size_t h = 0; h < H; ++h)
      if (heard[h])
        listeners[h] += w;
  }
  const std::string crlf = "\r\n";
  std::string out = "Hour\t" + CleanRecordName(station.name) + " Listeners\tGained\tLost";
  for (const TStation *o : others)
    out += "\tGained from " + CleanRecordName(o->name) + "\tLost to " + CleanRecordName(o->name);
  out += crlf;
  for (std::size_t h = 0; h < H; ++h) {
    out += HourLabel(static_cast<int>(h) + 4) + "\t" + NumberText(listeners[h]) + "\t" +
           NumberText(gained[h]) + "\t" + NumberText(lost[h]);
    for (std::size_t k = 0; k < X; ++k) {
      out += '\t';
      out += NumberText(from[h * X + k]);
      out += '\t';
      out += NumberText(to[h * X + k]);
    }
    out += crlf;
  }
  return out;
}

std::string Diaries(const TSurveyModel &model, sqlite3 *db, const TDiaryRequest &rq) {
  TContext cx(model, db);
  SurveyIndexOrFail(model, rq.surveyId);
  if (rq.numSurveys != 1 && rq.numSurveys != 2 && rq.numSurveys != 4)
    throw ERequestError("numSurveys " + std::to_string(rq.numSurveys) + " is not 1, 2 or 4");
  if (rq.fWhere < 0 || rq.fWhere > 4)
    throw ERequestError("fWhere " + std::to_string(rq.fWhere) +
                        " is not a listening place (0 to 4)");
  if (rq.fPlatform < 0 || rq.fPlatform > 6)
    throw ERequestError("fPlatform " + std::to_string(rq.fPlatform) +
                        " is not a platform (0 to 6)");
  if (rq.fDays < -2 || rq.fDays > 7)
    throw ERequestError("fDays " + std::to_string(rq.fDays) + " is not -2 to 7");
  const int bands = static_cast<int>(cx.cat.timeBands.size());
  if (rq.fStartBand < 0 || rq.fEndBand < rq.fStartBand || rq.fEndBand >= bands)
    throw ERequestError("the time bands " + std::to_string(rq.fStartBand) + " to " +
                        std::to_string(rq.fEndBand) + " are not positions in the time band list");
  const TStation *listen = cx.optionalStation(rq.sSelectStation, "\"Who Listen To\"");
  const TStation *tsa = cx.optionalStation(rq.sTSAStation, "\"In the TSA of\"");
  auto aud = ReadElements(rq.sSelectDemographic, "DEMOGRAPHIC", "the audience");
  std::string selstring = aud.empty() ? "" : aud.front().lastAttr("SELSTRING");
  std::string audName = aud.empty() ? "All Respondents" : aud.front().audienceName();
  TMask scope = PoolMask(model, rq.surveyId, rq.numSurveys);
  auto parts = AudienceParts(cx, selstring, "the audience \"" + audName + "\"", scope);
  auto area = AreaFlags(cx, tsa);
  auto listenSet = listen ? StationSet(*listen) : std::bitset<kMaxStation>();

  // The time window: from the start band's first segment to the end band's.
  std::bitset<kSegments> window;
  for (int b = rq.fStartBand; b <= rq.fEndBand; ++b)
    window |= TimeBandSegments(cx.cat.timeBands[static_cast<std::size_t>(b)]);
  static const int placeCode[5] = {0, 1, 2, 4, 8};
  auto dayOk = [&](int d) {
    switch (rq.fDays) {
    case -2:
      return true;
    case -1:
      return d >= 5;
    case 0:
      return d < 5;
    default:
      return d == rq.fDays - 1;
    }
  };
  static const char *dayNames[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                    "Friday", "Saturday", "Sunday"};
  auto segText = [](int s) {
    int m = SegmentStartMinute(s);
    char b[32];
    std::snprintf(b, sizeof b, "%02d:%02d", m / 60, m % 60);
    return std::string(b);
  };
  auto csv = [](const std::string &t) {
    if (t.find_first_of(",\"\r\n") == std::string::npos)
      return t;
    std::string q = "\"";
    for (char c : t)
      q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  };
  const std::string crlf = "\r\n";
  std::string out = "Respondent,Survey,Weight,Postcode,Station,Station Name,Day,Start,End,"
                    "First Segment,Last Segment,Quarter Hours,Place,Platform" +
                    crlf;
  for (int sv = 0; sv < model.surveyCount(); ++sv) {
    if (!((scope >> sv) & 1))
      continue;
    for (std::size_t r = model.surveyFirst[static_cast<std::size_t>(sv)];
         r < model.surveyFirst[static_cast<std::size_t>(sv) + 1]; ++r) {
      if (!InArea(model, area, r))
        continue;
      for (std::uint32_t e = model.eventStart[r]; e < model.eventStart[r + 1]; ++e) {
        const auto st = model.evStation[e];
        const int d = model.evDay[e], pl = model.evPlace[e], pf = model.evPlatform[e];
        if (listen && (st >= kMaxStation || !listenSet.test(st)))
          continue;
        if (!dayOk(d) || (rq.fWhere > 0 && !PlaceMatches(pl, placeCode[rq.fWhere])) ||
            (rq.fPlatform > 0 && pf != rq.fPlatform))
          continue;
        // The part of the record inside the window, and allowed by the audience.
        int first = -1, last = -1, qh = 0;
        for (int sg = model.evFirst[e]; sg <= model.evLast[e]; ++sg) {
          if (!window.test(static_cast<std::size_t>(sg)))
            continue;
          bool ok = false;
          for (const TPart &p : parts)
            if (p.respondentOk[r] &&
                p.events.allowsEvent(static_cast<std::uint8_t>(pl),
                                     static_cast<std::uint8_t>(pf)) &&
                p.events.segments[static_cast<std::size_t>(d)].test(static_cast<std::size_t>(sg))) {
              ok = true;
              break;
            }
          if (!ok)
            continue;
          if (first < 0)
            first = sg;
          last = sg;
          qh += SegmentQuarterHours(sg);
        }
        if (first < 0)
          continue;
        const TStation *s = cx.cat.stationById(st);
        out += std::to_string(model.respondentId[r]) + "," +
               std::to_string(model.surveyIds[static_cast<std::size_t>(sv)]) + "," +
               NumberText(model.weight[r]) + "," + std::to_string(model.postcode[r]) + "," +
               std::to_string(st) + "," + csv(s ? s->name : "") + "," + dayNames[d] + "," +
               segText(first) + "," + (last + 1 < kSegments ? segText(last + 1) : "04:00") + "," +
               std::to_string(first) + "," + std::to_string(last) + "," + std::to_string(qh) + "," +
               std::to_string(pl) + "," + std::to_string(pf) + crlf;
      }
    }
  }
  return out;
}

TDataRequest FromV1(sqlite3 *db, const TDataRequestV1 &v1) {
  TCatalog cat = TCatalog::Load(db);
  auto stationElement = [&](int id, const std::string &what) -> std::string {
    const TStation *s = cat.stationById(id);
    if (!s)
      throw ERequestError(what + " " + std::to_string(id) + " does not exist");
    return "<STATION INDUSTRYCODE=\"" + s->industryCode + "\" GUID=\"" + s->guid +
           "\" COMBIMAKEUPSTRING=\"\" NAME=\"" + s->name + "\" PERIODICITY=\"" +
           std::to_string(s->periodicity) + "\"/>";
  };
  auto stationText = [&](const std::string &text, const std::string &what) -> std::string {
    std::string t = text;
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    if (t.empty())
      return {};
    int id = ParseInt(t, what);
    return id < 0 ? std::string() : stationElement(id, what);
  };
  auto audienceElement = [&](int id) {
    TAudienceRecord a = AudienceById(db, id);
    return "<DEMOGRAPHIC GUID=\"" + a.guid + "\" NAME=\"" + a.name + "\" SELSTRING=\"" +
           a.selstring + "\"/>";
  };
  TDataRequest rq;
  rq.searchString = v1.searchString;
  rq.breakString = v1.breakString;
  rq.sSelectDay = v1.sSelectDay;
  rq.sSelectStation = stationText(v1.sSelectStation, "the station");
  if (!v1.sSelectDemographic.empty()) {
    int id = ParseInt(v1.sSelectDemographic, "the audience");
    if (id > 0)
      rq.sSelectDemographic = audienceElement(id);
  }
  rq.sSelectTimeBand = v1.sSelectTimeBand;
  rq.sSelectNotStation = stationText(v1.sSelectNotStation, "the \"Not listeners to\" station");
  if (v1.fTSAStation >= 0)
    rq.fTSAStation = stationElement(v1.fTSAStation, "the TSA station");
  rq.measures = v1.measures;
  if (!v1.sStations.empty()) {
    rq.sStations = "<STATIONLIST>";
    std::vector<int> inc, exc;
    ParseMakeup(v1.sStations, inc, exc);
    for (int id : inc)
      rq.sStations += stationElement(id, "the station");
    rq.sStations += "</STATIONLIST>";
  }
  if (!v1.sDemographics.empty()) {
    std::string list = v1.sDemographics;
    if (list.find_first_not_of("0123456789, ") != std::string::npos)
      throw ERequestError("sDemographics \"" + list + "\" is not a list of audience numbers");
    std::vector<int> ids, none;
    ParseMakeup(list, ids, none);
    rq.sDemographics = "<DEMOGRAPHICLIST>";
    for (int id : ids)
      rq.sDemographics += audienceElement(id);
    rq.sDemographics += "</DEMOGRAPHICLIST>";
  }
  if (v1.selectedDayPartGroup > 0) {
    static const char *names[14] = {
        "MONDAYSTART",   "MONDAYEND",     "TUESDAYSTART", "TUESDAYEND",  "WEDNESDAYSTART",
        "WEDNESDAYEND",  "THURSDAYSTART", "THURSDAYEND",  "FRIDAYSTART", "FRIDAYEND",
        "SATURDAYSTART", "SATURDAYEND",   "SUNDAYSTART",  "SUNDAYEND"};
    std::string g = "<DAYPARTGROUP>";
    bool found = false;
    for (const TDayPart &d : cat.dayParts)
      if (d.groupId == v1.selectedDayPartGroup) {
        found = true;
        g += "<DAYPART ID=\"" + std::to_string(d.id) + "\" NAME=\"" + d.name + "\"";
        for (std::size_t k = 0; k < 14; ++k)
          g += std::string(" ") + names[k] + "=\"" + std::to_string(d.segments[k]) + "\"";
        g += " GUID=\"" + d.guid + "\"/>";
      }
    if (!found)
      throw ERequestError("the day part group " + std::to_string(v1.selectedDayPartGroup) +
                          " does not exist");
    rq.selectedDayPartGroup = g + "</DAYPARTGROUP>";
  }
  rq.selectedDayParts = v1.selectedDayParts;
  rq.numSurveys = v1.numSurveys;
  if (v1.fSelectListenToStation >= 0)
    rq.fSelectListenToStation =
        stationElement(v1.fSelectListenToStation, "the \"Listeners to\" station");
  if (v1.indexStation > 0)
    rq.indexStation = stationElement(v1.indexStation, "the index station");
  if (v1.indexAudience > 0)
    rq.indexAudience = audienceElement(v1.indexAudience);
  rq.extendedReachWeeks = v1.extendedReachWeeks > 0 ? v1.extendedReachWeeks : 4;
  return rq;
}

} // namespace tavro::engine
