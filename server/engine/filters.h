#pragma once
// Compiling a request into filters: which respondents a selection admits
// and which of their listening it counts. Shared by the Standard Report
// (report.cpp) and the further analyses (analyses.cpp); not part of the
// engine's public face.
//
// A selection's or-part becomes a TPart: a flag per respondent of the model
// for its respondent conditions (answers, listener markers), and a
// TEventFilter for its listening conditions (days, segments, places,
// platforms). Only the respondents of the surveys in scope are ever flagged.

#include "server/engine/catalog.h"
#include "server/engine/selection.h"
#include "server/engine/store_read.h"
#include "server/engine/survey_model.h"
#include "server/engine/viewer.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavro::server {
class TDb;
} // namespace tavro::server

namespace tavro::engine {

using server::TDb;

constexpr int kAgeQuestion = 6;
// Questions whose answer codes are station numbers (see server/surveys/demo_extras.h).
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
  bool AllowsEvent(std::uint8_t pl, std::uint8_t pf) const { return place[pl] && platform[pf]; }
  /// Whether every listening counts (no day, time, place or platform
  /// condition).
  bool CountsAll() const {
    for (const auto &d : segments)
      if (!d.all())
        return false;
    for (std::size_t v = 0; v < 256; ++v)
      if (!place[v] || !platform[v])
        return false;
    return true;
  }
  bool operator==(const TEventFilter &) const = default;
};

/// Clock minute (0 = midnight) at which segment s starts.
int SegmentStartMinute(int s);

/// The segments a time band covers: those starting within its clock time
/// window (start minute, duration in minutes), which may run past midnight.
std::bitset<kSegments> TimeBandSegments(const TTimeBand &t);

/// Platform codes counted as "Any Digital" (7): DAB, digital TV, internet and
/// digital not stated.
bool IsDigitalPlatform(int p);
/// Whether a diary record's place code answers a place value (bit test).
bool PlaceMatches(int eventPlace, long code);
/// Whether a diary record's platform answers a platform value (7: any digital).
bool PlatformMatches(int eventPlatform, long code);

/// The segments (day, segment) of a day part, with wrapping ranges running
/// into the next broadcast day (Sunday into Monday).
std::array<std::bitset<kSegments>, kDays> DayPartSegments(const std::array<int, 14> &seg);
/// The fourteen segment attributes of a DAYPART element; throws
/// ERequestError for a missing or impossible value.
std::array<int, 14> DayPartElementSegments(const TElement &e);

// ---------------------------------------------------------------------------
// Request context

/// What one request reads: the model, the store, the catalog as it is now,
/// and the user it is answered for. Every station and day part a request
/// names is looked up through it, so that another user's private item is
/// answered as one this service does not know (visibility.h).
struct TContext {
  const TSurveyModel &m;
  TDb *db;
  std::shared_ptr<const TCatalog> catalog;
  const TCatalog &cat;
  TViewer viewer;
  TContext(const TSurveyModel &model, TDb *d, const TViewer &v)
      : m(model), db(d), catalog(TCatalog::Current(d)), cat(*catalog), viewer(v) {}

  /// The station or day part, when it exists and the viewer may see it.
  const TStation *StationByGuid(const std::string &guid) const {
    return seen(cat.StationByGuid(guid), TItemKind::Station);
  }
  const TStation *StationById(int id) const {
    return seen(cat.StationById(id), TItemKind::Station);
  }
  const TDayPart *DayPartByGuid(const std::string &guid) const {
    return seen(cat.DayPartByGuid(guid), TItemKind::DayPart);
  }

  const TStation &Station(const TElement &e, const std::string &what) const {
    std::string guid = e.Attr("GUID");
    const TStation *s = StationByGuid(guid);
    if (!s)
      throw ERequestError(what + " names the station \"" + e.Attr("NAME") + "\" whose GUID \"" +
                          guid + "\" this service does not know");
    return *s;
  }
  const TStation *OptionalStation(const std::string &fragment, const std::string &what) const {
    auto el = ReadElements(fragment, "STATION", what);
    if (el.empty())
      return nullptr;
    return &Station(el.front(), what);
  }

private:
  template <class T>
  const T *seen(const T *item, TItemKind kind) const {
    if (!item || !item->owned || viewer.admin)
      return item;
    return ItemSeen(db, kind, item->id, viewer) ? item : nullptr;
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

  void Prepare() {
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

/// Whether respondent r has a diary record of one of `stations`; with
/// `within`, one that touches a segment of it.
bool Listened(const TSurveyModel &m, std::size_t r, const std::bitset<kMaxStation> &stations,
              const std::array<std::bitset<kSegments>, kDays> *within);

/// The stations whose listening a station counts (a combination's make-up).
std::bitset<kMaxStation> StationSet(const TStation &s);

/// Compiles one or-part: respondent conditions into a per-respondent flag,
/// listening conditions into an event filter. `scope` holds the surveys
/// whose respondents can be flagged.
TPart CompilePart(const TContext &cx, const TOrPart &part, const std::string &what, TMask scope);

/// The surveys pooled with `surveyId` for a periodicity of `period` (it and
/// the surveys before it, by ID).
TMask PoolMask(const TSurveyModel &m, int surveyId, int period);

/// A decimal number of the request; ERequestError naming `what` otherwise.
int ParseInt(const std::string &s, const std::string &what);

/// Per postcode ID, whether it lies in the station's total survey area (a
/// combination without its own area: the union of its stations' areas).
/// Empty for no station (everyone).
std::vector<std::uint8_t> AreaFlags(const TContext &cx, const TStation *station);
bool InArea(const TSurveyModel &m, const std::vector<std::uint8_t> &area, std::size_t r);

/// Bounds of a request's selections: the or-parts it names in all its
/// fields, and the parts its fields may combine into (see CombineFields).
constexpr std::size_t kMaxOrParts = 2000;
constexpr std::size_t kMaxCombinedParts = 256;

/// One field's or-parts as fewer parts counting the same: parts with the
/// same listening filter become one admitting the respondents of each, and
/// parts admitting the same respondents whose filters differ only in their
/// segments become one counting the segments of each. An audience of a
/// hundred age groups is one part.
std::vector<TPart> MergeAlternatives(std::vector<TPart> parts);

/// The part counting what both parts count: respondents both admit,
/// listening both count (not prepared).
TPart BothParts(const TPart &a, const TPart &b);
/// Every part of `a` meeting every part of `b` (BothParts); ERequestError
/// when there would be more than `maxParts`.
std::vector<TPart> EveryPair(const std::vector<TPart> &a, const std::vector<TPart> &b,
                             std::size_t maxParts = kMaxCombinedParts);

/// The parts of several fields, each an or-list of compiled parts, that all
/// hold (an audience, and days, and time bands ...): each field's parts are
/// merged (MergeAlternatives), then every field's parts meet every other's,
/// so "or" within a field costs as many parts as it has, and only fields
/// whose alternatives differ in both respondents and listening multiply.
/// ERequestError when that would pass `maxParts`. The parts are not
/// prepared.
std::vector<TPart> CombineFields(std::vector<std::vector<TPart>> fields,
                                 std::size_t maxParts = kMaxCombinedParts);

/// The or-parts of an audience's selection, compiled for the surveys in
/// scope (one part admitting everyone for an empty selection), its
/// alternatives merged (MergeAlternatives).
std::vector<TPart> AudienceParts(const TContext &cx, TSelection selection, const std::string &what,
                                 TMask scope);
/// Whether every part counts the same listening (they may differ in whom
/// they admit).
bool SameListening(const std::vector<TPart> &parts);

/// Whether some part admits respondent r.
bool AnyPart(const std::vector<TPart> &parts, std::size_t r);

/// The index of a survey ID; ERequestError when unknown.
int SurveyIndexOrFail(const TSurveyModel &m, int surveyId);

} // namespace tavro::engine
