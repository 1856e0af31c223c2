/*
 * Turns a request's selections into counting filters: CompilePart reads one or-part and yields a
 * TPart, whose per-respondent flags start set for every respondent of the surveys in scope and are
 * only ever cleared by respondent conditions, and whose event filter is narrowed by day, time
 * band, day part, place and platform conditions. AudienceParts compiles every or-part of an
 * audience, shrinks them through MergeAlternatives (two MergePass runs) and then prepares them.
 * CombineFields merges each field the same way and crosses the fields with EveryPair, refusing
 * more than a bound of parts. Stations and day parts are looked up through the TContext, so only
 * items its viewer may see are found.
 */
#include "server/engine/filters.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace tavro::engine {

/// Clock minute (0 = midnight) at which segment s starts.
int SegmentStartMinute(int s) {
  // Segments below 4 are half-hours from 04:00, those up to 75 quarter-hours from 06:00 (segment
  // 75 starts at 23:45), later ones half-hours from midnight: segment 10 starts at 360 + 15 * 6 =
  // 450, that is 07:30.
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
  // The distance from the band's start is taken modulo a day, with 1440 added so C++'s negative
  // remainder cannot occur: a band from 23:00 (1380) lasting 120 minutes gives segment 76 (minute
  // 0) a distance of 60, so it is set.
  for (int s = 0; s < kSegments; ++s)
    if (((SegmentStartMinute(s) - t.start) % 1440 + 1440) % 1440 < t.duration)
      b.set(static_cast<std::size_t>(s));
  return b;
}

/// Platform codes counted as "Any Digital" (7): DAB, digital TV, internet and
/// digital not stated.
bool IsDigitalPlatform(int p) { return p == 2 || p == 3 || p == 4 || p == 6; }

// Place codes are bit masks, so an event answers a value when they share a bit.
bool PlaceMatches(int eventPlace, long code) { return (eventPlace & code) != 0; }
bool PlatformMatches(int eventPlatform, long code) {
  return code == 7 ? IsDigitalPlatform(eventPlatform) : eventPlatform == code;
}

namespace {

/// Clears every place or platform code of a diary record that the condition
/// does not let through; `matches` says whether a code answers a value.
void limitEventCodes(std::array<bool, 256> &allowed, const TCondition &c,
                     bool (*matches)(int, long)) {
  // Equal and In go through `matches` (a bit test or the digital group); any other operator is
  // tested on the raw code. Codes are only ever cleared, so several conditions on one field keep
  // the codes all of them pass.
  for (int v = 0; v < 256; ++v) {
    const bool passes = c.op == TOperator::Equal ? matches(v, c.low)
                        : c.op == TOperator::In  ? std::any_of(c.values.begin(), c.values.end(),
                                                               [&](long x) { return matches(v, x); })
                                                 : c.Holds(v);
    if (!passes)
      allowed[static_cast<std::size_t>(v)] = false;
  }
}

} // namespace

/// The segments (day, segment) of a day part, with wrapping ranges running
/// into the next broadcast day (Sunday into Monday).
std::array<std::bitset<kSegments>, kDays> DayPartSegments(const std::array<int, 14> &seg) {
  std::array<std::bitset<kSegments>, kDays> out;
  for (int d = 0; d < kDays; ++d) {
    // Each day takes a start and end pair in the order of DayPartElementSegments' names; a
    // negative or out-of-range value leaves that day with no segments.
    int a = seg[2 * static_cast<std::size_t>(d)], b = seg[2 * static_cast<std::size_t>(d) + 1];
    if (a < 0 || b < 0 || a >= kSegments || b >= kSegments)
      continue;
    // A range with start after end wraps: a start of 80 and an end of 3 on one day sets 80 onwards
    // there and 0 to 3 on the next, with the last day wrapping into the first.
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
    std::string v = e.Attr(names[k]);
    char *end = nullptr;
    long x = std::strtol(v.c_str(), &end, 10);
    // Empty text, trailing characters and values outside -1 up to kSegments - 1 are refused; -1
    // passes and gives the day no segments in DayPartSegments.
    if (v.empty() || *end != '\0' || x < -1 || x >= kSegments)
      throw ERequestError("the day part \"" + e.Attr("NAME") + "\" has an invalid " + names[k] +
                          " value \"" + v + "\"");
    s[k] = static_cast<int>(x);
  }
  return s;
}

bool Listened(const TSurveyModel &m, std::size_t r, const std::bitset<kMaxStation> &stations,
              const std::array<std::bitset<kSegments>, kDays> *within) {
  // A respondent's diary records are the contiguous range from eventStart[r] up to eventStart[r +
  // 1].
  for (std::uint32_t e = m.eventStart[r]; e < m.eventStart[r + 1]; ++e) {
    if (!stations.test(m.evStation[e]))
      continue;
    // Without a window the first record of a listed station is enough.
    if (!within)
      return true;
    const auto &day = (*within)[m.evDay[e]];
    // A record spans segments evFirst to evLast of its day; touching any set segment counts.
    for (int s = m.evFirst[e]; s <= m.evLast[e]; ++s)
      if (day.test(static_cast<std::size_t>(s)))
        return true;
  }
  return false;
}

std::bitset<kMaxStation> StationSet(const TStation &s) {
  std::bitset<kMaxStation> b;
  // IDs outside the bitset's range are dropped rather than set.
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
  p.respondentOk.assign(m.RespondentCount(), 0);
  for (int s = 0; s < m.SurveyCount(); ++s)
    if ((scope >> s) & 1)
      std::fill(p.respondentOk.begin() + m.surveyFirst[static_cast<std::size_t>(s)],
                p.respondentOk.begin() + m.surveyFirst[static_cast<std::size_t>(s) + 1], 1);
  // Only clears flags, so the respondent conditions of one part all have to hold.
  auto narrow = [&](auto &&pred) {
    for (int s = 0; s < m.SurveyCount(); ++s) {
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
      const TStation *st = cx.StationByGuid(c.guid);
      if (!st)
        throw ERequestError(what + " names the station GUID \"" + c.guid +
                            "\" which this service does not know");
      auto set = StationSet(*st);
      bool want = c.question == kQStation;
      // Listener markers test all of the respondent's diary, not the listening this part's event
      // filter counts.
      narrow([&](std::size_t r) { return Listened(m, r, set, nullptr) == want; });
      break;
    }
    case kQDayPartMarker: {
      const TDayPart *dp = cx.DayPartByGuid(c.guid);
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
      // Day codes are taken as 1-based: day index d is tested as d + 1.
      for (int d = 0; d < kDays; ++d)
        if (!c.Holds(d + 1))
          p.events.segments[static_cast<std::size_t>(d)].reset();
      break;
    case kQTimeBand: {
      std::bitset<kSegments> allowed;
      bool any = false;
      // Every time band whose ID the condition holds for adds its segments; the union limits each
      // day.
      for (const TTimeBand &t : cx.cat.timeBands)
        if (c.Holds(t.id)) {
          any = true;
          allowed |= TimeBandSegments(t);
        }
      // Only Equal on an unknown band fails; another operator that matches no band clears every
      // segment.
      if (!any && c.op == TOperator::Equal)
        throw ERequestError(what + " names the time band " + std::to_string(c.low) +
                            ", which does not exist");
      for (auto &d : p.events.segments)
        d &= allowed;
      break;
    }
    default: {
      // Negative question codes not handled above are refused.
      if (c.question < 0)
        throw ERequestError(what + " has a condition on question " + std::to_string(c.question) +
                            ", which cannot be used in a selection");
      if (!cx.cat.questions.count(c.question))
        throw ERequestError(what + " has a condition on question " + std::to_string(c.question) +
                            ", which the survey does not have");
      const TAnswerColumn *col = m.Answers(c.question);
      // A question the catalog has but with no answer column in the model admits nobody.
      if (!col) {
        narrow([](std::size_t) { return false; });
        break;
      }
      narrow([&](std::size_t r) {
        return m.AnyAnswer(*col, r, [&](std::int16_t v) { return c.Holds(v); });
      });
    }
    }
  }
  return p;
}

TMask PoolMask(const TSurveyModel &m, int surveyId, int period) {
  int k = m.SurveyIndexOf(surveyId);
  TMask mask = 0;
  // Sets the bits from index k down through k - period + 1, stopping at 0: k = 5 with period 3
  // gives bits 5, 4 and 3. An unknown survey (index -1) or a period of 0 gives an empty mask.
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

std::vector<std::uint8_t> AreaFlags(const TContext &cx, const TStation *station) {
  if (!station)
    return {};
  auto area = cx.cat.StationArea(cx.db, station->id);
  // A combination with no area of its own takes the union of its stations' areas; repeated
  // postcodes just set the same flag again.
  if (area.empty() && station->isCombination)
    for (int id : station->includes) {
      auto a = cx.cat.StationArea(cx.db, id);
      area.insert(area.end(), a.begin(), a.end());
    }
  std::int32_t maxPc = 0;
  for (auto p : area)
    maxPc = std::max(maxPc, p);
  // Sized by the largest postcode ID; an empty area gives a single cleared flag, so InArea admits
  // nobody rather than everyone.
  std::vector<std::uint8_t> ok(static_cast<std::size_t>(maxPc) + 1, 0);
  for (auto p : area)
    ok[static_cast<std::size_t>(p)] = 1;
  return ok;
}

bool InArea(const TSurveyModel &m, const std::vector<std::uint8_t> &area, std::size_t r) {
  if (area.empty())
    return true;
  auto pc = m.postcode[r];
  // A negative postcode or one beyond the flags is outside the area.
  return pc >= 0 && static_cast<std::size_t>(pc) < area.size() &&
         area[static_cast<std::size_t>(pc)];
}

/// The or-parts of an audience's selection string, compiled for the
/// surveys in scope.
namespace {

// A digest of bytes for grouping parts; equal parts have equal digests, and
// parts with equal digests are compared whole before they are merged.
std::size_t Digest(const void *data, std::size_t size, std::size_t seed) {
  // The seed is mixed in so the place, platform and respondent digests of a part stay distinct
  // inputs to the combined key.
  return std::hash<std::string_view>{}(std::string_view(static_cast<const char *>(data), size)) ^
         (seed * 0x9E3779B97F4A7C15ull);
}

std::size_t EventsDigest(const TEventFilter &e, bool withSegments) {
  std::size_t h =
      Digest(e.place.data(), e.place.size(), 1) ^ Digest(e.platform.data(), e.platform.size(), 2);
  // The second merge pass leaves segments out of the key, since parts differing only there are to
  // be joined.
  if (withSegments)
    for (const auto &d : e.segments)
      h = h * 31 + std::hash<std::bitset<kSegments>>{}(d);
  return h;
}

// One pass: parts that `same` finds alike (within their digest's group)
// are joined into the first of them by `join`.
template <class Key, class Same, class Join>
std::vector<TPart> MergePass(std::vector<TPart> parts, Key key, Same same, Join join) {
  // Parts keep their first-seen order; a later part is joined into the earliest kept part that
  // `same` accepts, and a digest collision between unequal parts only costs a comparison.
  std::vector<TPart> out;
  std::unordered_multimap<std::size_t, std::size_t> byDigest;
  for (TPart &p : parts) {
    const std::size_t d = key(p);
    bool joined = false;
    for (auto [it, end] = byDigest.equal_range(d); it != end && !joined; ++it)
      if (same(out[it->second], p)) {
        join(out[it->second], p);
        joined = true;
      }
    if (!joined) {
      byDigest.emplace(d, out.size());
      out.push_back(std::move(p));
    }
  }
  return out;
}

} // namespace

std::vector<TPart> MergeAlternatives(std::vector<TPart> parts) {
  // First, parts with identical event filters become one admitting either's respondents (a hundred
  // age groups with no listening condition become one part); the second pass can then find
  // respondent flags made equal by the first and join those parts' segments.
  if (parts.size() < 2)
    return parts;
  // The same listening: admit the respondents of either.
  parts = MergePass(
      std::move(parts), [](const TPart &p) { return EventsDigest(p.events, true); },
      [](const TPart &a, const TPart &b) { return a.events == b.events; },
      [](TPart &into, const TPart &p) {
        // Assumes both parts have flags sized to the same model.
        for (std::size_t r = 0; r < into.respondentOk.size(); ++r)
          into.respondentOk[r] |= p.respondentOk[r];
      });
  // The same respondents, places and platforms: count the segments of either.
  return MergePass(
      std::move(parts),
      [](const TPart &p) {
        return EventsDigest(p.events, false) ^
               Digest(p.respondentOk.data(), p.respondentOk.size(), 3);
      },
      [](const TPart &a, const TPart &b) {
        return a.events.place == b.events.place && a.events.platform == b.events.platform &&
               a.respondentOk == b.respondentOk;
      },
      [](TPart &into, const TPart &p) {
        for (int d = 0; d < kDays; ++d)
          into.events.segments[static_cast<std::size_t>(d)] |=
              p.events.segments[static_cast<std::size_t>(d)];
      });
}

TPart BothParts(const TPart &a, const TPart &b) {
  TPart c;
  // The intersection of respondents, segments, places and platforms; runningQh stays zero.
  c.respondentOk.resize(a.respondentOk.size());
  // Through raw pointers: a byte stored through the vector's own may alias
  // its size, which keeps the compiler from vector instructions.
  const std::uint8_t *x = a.respondentOk.data(), *y = b.respondentOk.data();
  std::uint8_t *both = c.respondentOk.data();
  for (std::size_t r = 0, n = c.respondentOk.size(); r < n; ++r)
    both[r] = x[r] & y[r];
  for (std::size_t d = 0; d < kDays; ++d)
    c.events.segments[d] = a.events.segments[d] & b.events.segments[d];
  for (std::size_t v = 0; v < 256; ++v) {
    c.events.place[v] = a.events.place[v] && b.events.place[v];
    c.events.platform[v] = a.events.platform[v] && b.events.platform[v];
  }
  return c;
}

std::vector<TPart> EveryPair(const std::vector<TPart> &a, const std::vector<TPart> &b,
                             std::size_t maxParts) {
  // Checked before anything is built, so an oversized product allocates nothing.
  if (a.size() * b.size() > maxParts)
    throw ERequestError("the selection's alternatives combine into more than " +
                        std::to_string(maxParts) +
                        " parts; ask for fewer alternatives (\"or\") in the audience, days "
                        "and time bands together");
  std::vector<TPart> both;
  both.reserve(a.size() * b.size());
  for (const TPart &p : a)
    for (const TPart &q : b)
      both.push_back(BothParts(p, q));
  return both;
}

std::vector<TPart> CombineFields(std::vector<std::vector<TPart>> fields, std::size_t maxParts) {
  std::vector<TPart> acc;
  for (auto &f : fields) {
    f = MergeAlternatives(std::move(f));
    // A field with no parts adds no restriction; the first non-empty field is taken as it is and
    // each later one is crossed with what has built up.
    if (f.empty())
      continue;
    acc = acc.empty() ? std::move(f) : EveryPair(acc, f, maxParts);
  }
  return acc;
}

std::vector<TPart> AudienceParts(const TContext &cx, TSelection sel, const std::string &what,
                                 TMask scope) {
  // An empty selection becomes one default part: every in-scope respondent and all listening.
  if (sel.empty())
    sel.parts.emplace_back();
  // The bound applies to the parts as written, before merging.
  if (sel.parts.size() > kMaxOrParts)
    throw ERequestError(what + " has " + std::to_string(sel.parts.size()) +
                        " alternatives; at most " + std::to_string(kMaxOrParts) + " are counted");
  std::vector<TPart> parts;
  for (const auto &p : sel.parts)
    parts.push_back(CompilePart(cx, p, what, scope));
  parts = MergeAlternatives(std::move(parts));
  // Preparing comes after merging because the second merge pass changes the segments the running
  // quarter-hour totals are built from.
  for (TPart &p : parts)
    p.Prepare();
  return parts;
}

bool SameListening(const std::vector<TPart> &parts) {
  // An empty list counts as the same listening; front() is not reached then.
  return std::all_of(parts.begin(), parts.end(),
                     [&](const TPart &p) { return p.events == parts.front().events; });
}

bool AnyPart(const std::vector<TPart> &parts, std::size_t r) {
  for (const auto &p : parts)
    if (p.respondentOk[r])
      return true;
  return false;
}

int SurveyIndexOrFail(const TSurveyModel &m, int surveyId) {
  int k = m.SurveyIndexOf(surveyId);
  // SurveyIndexOf returns a negative index for an unknown ID.
  if (k < 0)
    throw ERequestError("the survey " + std::to_string(surveyId) + " does not exist");
  return k;
}

} // namespace tavro::engine
