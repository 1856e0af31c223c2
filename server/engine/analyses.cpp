/*
 * Builds the analyser's text reports from the survey model: a station preference table, a per-hour
 * switching table, a diary extract, and the conversion of a version 1 data request into
 * TDataRequest's XML element strings. Each entry makes a TContext for the viewer and throws
 * ERequestError at the first bad argument. Stations resolve through the context and stored
 * audiences through AudienceById, so items the viewer may not see are answered as missing.
 * Respondents are walked survey by survey, with surveyFirst[s] and surveyFirst[s + 1] bounding
 * survey s's rows.
 */
#include "server/engine/analyses.h"

#include "server/engine/budget.h"
#include "server/engine/compiled_audiences.h"
#include "server/engine/filters.h"
#include "server/engine/number_text.h"
#include "server/engine/store_read.h"

#include <algorithm>
#include <map>
#include <set>

namespace tavro::engine {

namespace {

struct TAudienceRecord {
  std::string guid, name, selstring;
};

/// A stored audience by number, when the viewer may see it; 0 or less
/// means all respondents.
TAudienceRecord AudienceById(TDb *db, const TViewer &viewer, int id) {
  // An id of zero or less means all respondents: an empty selection string under a fixed name.
  if (id <= 0)
    return {"", "All Respondents", ""};
  // The visibility refusal reads the same as a missing row's, so a hidden audience cannot be told
  // from one that does not exist.
  if (!ItemSeen(db, TItemKind::Audience, id, viewer))
    throw ERequestError("the audience " + std::to_string(id) + " does not exist");
  TQuery q(db, "SELECT guid, name, selstring FROM audiences WHERE id = ?");
  q.Bind(1, id);
  if (!q.Step())
    throw ERequestError("the audience " + std::to_string(id) + " does not exist");
  return {q.Text(0), q.Text(1), q.Text(2)};
}

// The lookup goes through the context, and what names the argument in the error.
const TStation &StationById(const TContext &cx, int id, const std::string &what) {
  const TStation *s = cx.StationById(id);
  if (!s)
    throw ERequestError(what + " " + std::to_string(id) + " does not exist");
  return *s;
}

// Commas and tildes separate fields and records in the preference answer, and tabs and line breaks
// separate those of the switching table. Replacing them keeps a station name from adding any.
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
  // hour is a clock hour and may reach 27, and both ends wrap at 24, so 24 prints 00:00-01:00 and
  // 27 prints 03:00-04:00.
  std::snprintf(b, sizeof b, "%02d:00-%02d:00", hour % 24, (hour + 1) % 24);
  return b;
}

} // namespace

std::string PreferenceReport(const TSurveyModel &model, TDb *db, const TViewer &viewer,
                             int tsaStation, int surveyId, int audienceId, int which,
                             int firstPreference, int secondPreference, int showType) {
  TContext cx(model, db, viewer);
  if (which < 1 || which > 3)
    throw ERequestError("the preference " + std::to_string(which) + " is not 1, 2 or 3");
  if (showType < 0 || showType > 2)
    throw ERequestError("showType " + std::to_string(showType) + " is not 0, 1 or 2");
  // These are the three answer columns one of which is counted; which picks cols[which - 1].
  const int prefQ[3] = {kQFirstPreferenceAnswers, kQSecondPreferenceAnswers, 903};
  const TAnswerColumn *cols[3];
  for (int k = 0; k < 3; ++k)
    if (!(cols[k] = model.Answers(prefQ[k])))
      throw ERequestError("this survey has no preference answers");
  const int survey = SurveyIndexOrFail(model, surveyId);
  // A negative station number means none: no TSA, or no filter on that preference.
  const TStation *tsa = tsaStation >= 0 ? &StationById(cx, tsaStation, "the TSA station") : nullptr;
  if (firstPreference >= 0)
    StationById(cx, firstPreference, "the first preference station");
  if (secondPreference >= 0)
    StationById(cx, secondPreference, "the second preference station");
  // Only a TSA station that is not national restricts the area; otherwise area stays empty.
  auto area = (tsa && !tsa->national) ? AreaFlags(cx, tsa) : std::vector<std::uint8_t>{};
  TAudienceRecord aud = AudienceById(db, viewer, audienceId);
  TMask scope = TMask(1) << survey;
  const auto audience =
      CachedAudience(cx, aud.selstring, "the audience \"" + aud.name + "\"", scope);
  const std::vector<TPart> &parts = audience->parts;

  double base = 0;
  std::map<int, double> named;
  // Only this survey's rows are walked: surveyFirst[s] up to surveyFirst[s + 1].
  for (std::size_t r = model.surveyFirst[static_cast<std::size_t>(survey)];
       r < model.surveyFirst[static_cast<std::size_t>(survey) + 1]; ++r) {
    if (!InArea(model, area, r) || !AnyPart(parts, r))
      continue;
    // The two station filters always read the first and second columns, whichever column is
    // counted.
    if (firstPreference >= 0 && model.FirstAnswer(*cols[0], r) != firstPreference)
      continue;
    if (secondPreference >= 0 && model.FirstAnswer(*cols[1], r) != secondPreference)
      continue;
    const double w = model.weight[r];
    // Every respondent left counts in the base, including those whose counted column is empty or
    // names a station dropped below, so the rows may sum to less than the base.
    base += w;
    std::int16_t st = model.FirstAnswer(*cols[which - 1], r);
    if (st != TAnswerColumn::kNone)
      named[st] += w;
  }
  std::vector<std::pair<const TStation *, double>> rows;
  for (const auto &[id, w] : named) {
    const TStation *st = cx.cat.StationById(id);
    if (!st || (showType == 1 && !st->commercial) || (showType == 2 && st->commercial))
      continue;
    // Shares are scaled down by 1000 like the base: respondents of weight 1500 and 500 both naming
    // station 7 give 2.
    rows.emplace_back(st, w / 1000);
  }
  // Largest share comes first, with ties broken by name so equal shares keep a fixed order.
  std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
    return a.second != b.second ? a.second > b.second : a.first->name < b.first->name;
  });
  // The answer takes the form "Base,<n>~" followed by "<name>,<value>~" for each station.
  std::string out = "Base," + NumberText(base / 1000) + "~";
  for (const auto &[st, v] : rows)
    out += CleanRecordName(st->name) + "," + NumberText(v) + "~";
  return out;
}

std::string SwitchingReport(const TSurveyModel &model, TDb *db, const TViewer &viewer, int surveyId,
                            int stationId, int audienceId, int weekday,
                            const std::string &reportingStations) {
  TContext cx(model, db, viewer);
  if (weekday < 1 || weekday > 7)
    throw ERequestError("the weekday " + std::to_string(weekday) +
                        " is not 1 (Monday) to 7 (Sunday)");
  const int survey = SurveyIndexOrFail(model, surveyId);
  const TStation &station = StationById(cx, stationId, "the station");
  std::vector<const TStation *> others;
  {
    std::vector<int> inc, exc;
    ParseMakeup(reportingStations, inc, exc);
    // The list may hold only digits, commas and spaces, and ParseMakeup must find no excluded
    // station.
    if (!exc.empty() || reportingStations.find_first_not_of("0123456789, ") != std::string::npos)
      throw ERequestError("sReportingStations \"" + reportingStations +
                          "\" is not a list of station numbers each followed by \",\"");
    std::set<int> seen;
    for (int id : inc) {
      if (!seen.insert(id).second)
        throw ERequestError("sReportingStations names station " + std::to_string(id) +
                            " more than once");
      others.push_back(&StationById(cx, id, "the reporting station"));
    }
  }
  // The charge is one cell per hour for listeners, gained and lost, plus two per reporting
  // station: two stations give 24 × (3 + 2·2) = 168.
  ChargeCells(24 * (3 + 2 * others.size()), "the switching report");
  TAudienceRecord aud = AudienceById(db, viewer, audienceId);
  const auto audience =
      CachedAudience(cx, aud.selstring, "the audience \"" + aud.name + "\"", TMask(1) << survey);
  const std::vector<TPart> &parts = audience->parts;
  const int day = weekday - 1;
  const std::size_t X = others.size();
  auto main = StationSet(station);
  std::vector<std::bitset<kMaxStation>> sets;
  sets.reserve(others.size());
  for (const TStation *o : others)
    sets.push_back(StationSet(*o));

  // Per clock hour of the broadcast day (0 = 04:00).
  const std::size_t H = 24;
  std::vector<double> listeners(H), gained(H), lost(H), from(H * X), to(H * X);
  auto hourOf = [](int s) {
    // This puts the broadcast day's start at 0. A segment starting at 05:30 (330 minutes) gives 5,
    // (5 + 20) % 24 = 1, which HourLabel(1 + 4) prints as 05:00-06:00.
    return static_cast<std::size_t>((SegmentStartMinute(s) / 60 + 20) % 24);
  };
  for (std::size_t r = model.surveyFirst[static_cast<std::size_t>(survey)];
       r < model.surveyFirst[static_cast<std::size_t>(survey) + 1]; ++r) {
    if (!AnyPart(parts, r))
      continue;
    std::bitset<kSegments> onMain;
    std::vector<std::bitset<kSegments>> onOther(X);
    bool any = false;
    // eventStart[r] up to eventStart[r + 1] are respondent r's events. Only those on the chosen
    // weekday are marked, segment by segment from evFirst to evLast.
    for (std::uint32_t e = model.eventStart[r]; e < model.eventStart[r + 1]; ++e) {
      if (model.evDay[e] != day)
        continue;
      const auto st = model.evStation[e];
      // Station numbers beyond the bitsets cannot be tested and are passed over.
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
    // A respondent without an event that day would add nothing, so the segment walk is skipped.
    if (!any)
      continue;
    const double w = model.weight[r] / 1000;
    std::vector<std::uint8_t> heard(H, 0);
    // A switch is read between neighbouring segments. Off the main station in sg - 1 and on in sg
    // is a gain, counted as from each reporting station heard in sg - 1. On then off is a loss,
    // counted as to each station heard in sg. Both go to sg's hour, and segment 0 has no segment
    // before it.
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
    // A respondent counts as a listener once per hour, however many of that hour's segments they
    // heard.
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

std::string Diaries(const TSurveyModel &model, TDb *db, const TViewer &viewer,
                    const TDiaryRequest &rq) {
  TContext cx(model, db, viewer);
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
  // Band positions index cx.cat.timeBands, so the end must lie below its size and not before the
  // start.
  if (rq.fStartBand < 0 || rq.fEndBand < rq.fStartBand || rq.fEndBand >= bands)
    throw ERequestError("the time bands " + std::to_string(rq.fStartBand) + " to " +
                        std::to_string(rq.fEndBand) + " are not positions in the time band list");
  const TStation *listen = cx.OptionalStation(rq.sSelectStation, "\"Who Listen To\"");
  const TStation *tsa = cx.OptionalStation(rq.sTSAStation, "\"In the TSA of\"");
  auto aud = ReadElements(rq.sSelectDemographic, "DEMOGRAPHIC", "the audience");
  // Only the first DEMOGRAPHIC element counts; with none, the extract covers all respondents.
  std::string selstring = aud.empty() ? "" : aud.front().LastAttr("SELSTRING");
  std::string audName = aud.empty() ? "All Respondents" : aud.front().AudienceName();
  // Unlike the two tables, the extract may span several surveys: bit s of scope marks survey index
  // s, tested per survey below.
  TMask scope = PoolMask(model, rq.surveyId, rq.numSurveys);
  const auto audience = CachedAudience(cx, selstring, "the audience \"" + audName + "\"", scope);
  const std::vector<TPart> &parts = audience->parts;
  auto area = AreaFlags(cx, tsa);
  auto listenSet = listen ? StationSet(*listen) : std::bitset<kMaxStation>();

  // The time window: from the start band's first segment to the end band's.
  std::bitset<kSegments> window;
  // The window is the union of the segments of the bands listed from fStartBand to fEndBand.
  for (int b = rq.fStartBand; b <= rq.fEndBand; ++b)
    window |= TimeBandSegments(cx.cat.timeBands[static_cast<std::size_t>(b)]);
  // fWhere 1 to 4 selects place codes 1, 2, 4 and 8, matched through PlaceMatches, and 0 means any
  // place.
  static const int placeCode[5] = {0, 1, 2, 4, 8};
  // Days run from 0 (Monday) to 6 (Sunday). -2 keeps every day, -1 keeps 5 and 6, 0 keeps 0 to 4,
  // and 1 to 7 keep day fDays - 1.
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
  // A field holding a comma, quote or line break is quoted and its quotes doubled: a"b becomes
  // "a""b".
  auto csv = [](const std::string &t) {
    if (t.find_first_of(",\"\r\n") == std::string::npos)
      return t;
    std::string q = "\"";
    for (char c : t)
      q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  };
  // Respondents carry their postcode's number in the store; the extract
  // names it as the survey does.
  std::map<std::int32_t, std::string> postcodes;
  // Postcodes are read and quoted once per call, so each row only looks its number up, and an
  // unknown number prints empty.
  for (TQuery q(db, "SELECT id, code FROM postcodes"); q.Step();)
    postcodes.emplace(static_cast<std::int32_t>(q.Integer(0)), csv(q.Text(1)));
  auto postcodeText = [&](std::int32_t id) {
    auto it = postcodes.find(id);
    return it != postcodes.end() ? it->second : std::string();
  };
  const std::string crlf = "\r\n";
  std::string out = "Respondent,Survey,Weight,Postcode,Station,Station Name,Day,Start,End,"
                    "First Segment,Last Segment,Quarter Hours,Place,Platform" +
                    crlf;
  for (int sv = 0; sv < model.SurveyCount(); ++sv) {
    if (!((scope >> sv) & 1))
      continue;
    for (std::size_t r = model.surveyFirst[static_cast<std::size_t>(sv)];
         r < model.surveyFirst[static_cast<std::size_t>(sv) + 1]; ++r) {
      if (!InArea(model, area, r))
        continue;
      for (std::uint32_t e = model.eventStart[r]; e < model.eventStart[r + 1]; ++e) {
        const auto st = model.evStation[e];
        const int d = model.evDay[e], pl = model.evPlace[e], pf = model.evPlatform[e];
        // With a "Who Listen To" station set, events of other stations, and of numbers beyond the
        // bitset, are left out.
        if (listen && (st >= kMaxStation || !listenSet.test(st)))
          continue;
        if (!dayOk(d) || (rq.fWhere > 0 && !PlaceMatches(pl, placeCode[rq.fWhere])) ||
            (rq.fPlatform > 0 && pf != rq.fPlatform))
          continue;
        // The part of the record inside the window, and allowed by the audience.
        int first = -1, last = -1, qh = 0;
        // Segments are kept when they are inside the window and some audience part allows them for
        // this respondent, place, platform and day. first and last span the kept segments with
        // gaps included, while qh counts only kept ones: keeping 3, 4 and 7 gives first 3 and last
        // 7. An event with nothing kept writes no row.
        for (int sg = model.evFirst[e]; sg <= model.evLast[e]; ++sg) {
          if (!window.test(static_cast<std::size_t>(sg)))
            continue;
          bool ok = false;
          for (const TPart &p : parts)
            if (p.respondentOk[r] &&
                p.events.AllowsEvent(static_cast<std::uint8_t>(pl),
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
        const TStation *s = cx.cat.StationById(st);
        // The end time is the start of the segment after last, and the final segment ends at
        // 04:00, the broadcast day's start.
        out += std::to_string(model.respondentId[r]) + "," +
               std::to_string(model.surveyIds[static_cast<std::size_t>(sv)]) + "," +
               NumberText(model.weight[r]) + "," + postcodeText(model.postcode[r]) + "," +
               std::to_string(st) + "," + csv(s ? s->name : "") + "," + dayNames[d] + "," +
               segText(first) + "," + (last + 1 < kSegments ? segText(last + 1) : "04:00") + "," +
               std::to_string(first) + "," + std::to_string(last) + "," + std::to_string(qh) + "," +
               std::to_string(pl) + "," + std::to_string(pf) + crlf;
      }
    }
  }
  return out;
}

// Each v1 number becomes the element the newer request carries, filled from the catalog or store.
// An id the viewer cannot see fails as not existing.
TDataRequest FromV1(const TSurveyModel &model, TDb *db, const TViewer &viewer,
                    const TDataRequestV1 &v1) {
  const TContext cx(model, db, viewer);
  const TCatalog &cat = cx.cat;
  auto stationElement = [&](int id, const std::string &what) -> std::string {
    const TStation *s = cx.StationById(id);
    if (!s)
      throw ERequestError(what + " " + std::to_string(id) + " does not exist");
    return "<STATION INDUSTRYCODE=\"" + s->industryCode + "\" GUID=\"" + s->guid +
           "\" COMBIMAKEUPSTRING=\"\" NAME=\"" + s->name + "\" PERIODICITY=\"" +
           std::to_string(s->periodicity) + "\"/>";
  };
  // Spaces are dropped before parsing, and an empty text or a negative number means no station,
  // leaving the field empty.
  auto stationText = [&](const std::string &text, const std::string &what) -> std::string {
    std::string t = text;
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    if (t.empty())
      return {};
    int id = ParseInt(t, what);
    return id < 0 ? std::string() : stationElement(id, what);
  };
  auto audienceElement = [&](int id) {
    TAudienceRecord a = AudienceById(db, viewer, id);
    return "<DEMOGRAPHIC GUID=\"" + a.guid + "\" NAME=\"" + a.name + "\" SELSTRING=\"" +
           a.selstring + "\"/>";
  };
  TDataRequest rq;
  rq.searchString = v1.searchString;
  rq.breakString = v1.breakString;
  rq.sSelectDay = v1.sSelectDay;
  rq.sSelectStation = stationText(v1.sSelectStation, "the station");
  // An audience of 0 or less leaves the field empty, meaning all respondents.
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
    // Excluded stations in the list are ignored; each included one becomes a STATION element, at
    // most once.
    ParseMakeup(v1.sStations, inc, exc);
    std::set<int> seen;
    for (int id : inc) {
      if (!seen.insert(id).second)
        throw ERequestError("sStations names station " + std::to_string(id) + " more than once");
      rq.sStations += stationElement(id, "the station");
    }
    rq.sStations += "</STATIONLIST>";
  }
  if (!v1.sDemographics.empty()) {
    std::string list = v1.sDemographics;
    // Only digits, commas and spaces may appear, so nothing can be read as an exclusion.
    if (list.find_first_not_of("0123456789, ") != std::string::npos)
      throw ERequestError("sDemographics \"" + list + "\" is not a list of audience numbers");
    std::vector<int> ids, none;
    ParseMakeup(list, ids, none);
    if (std::set<int>(ids.begin(), ids.end()).size() != ids.size())
      throw ERequestError("sDemographics names an audience more than once");
    rq.sDemographics = "<DEMOGRAPHICLIST>";
    for (int id : ids)
      rq.sDemographics += audienceElement(id);
    rq.sDemographics += "</DEMOGRAPHICLIST>";
  }
  // The group is checked in the store before its parts are read from the catalog, and a visible
  // group with no parts there also fails.
  if (v1.selectedDayPartGroup > 0 &&
      !ItemSeen(db, TItemKind::DayPartGroup, v1.selectedDayPartGroup, viewer))
    throw ERequestError("the day part group " + std::to_string(v1.selectedDayPartGroup) +
                        " does not exist");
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
        // There are fourteen attributes, a start and an end for each weekday from Monday, taken in
        // order from d.segments.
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
  // A value of 0 or less asks for the default of 4 weeks.
  rq.extendedReachWeeks = v1.extendedReachWeeks > 0 ? v1.extendedReachWeeks : 4;
  return rq;
}

} // namespace tavro::engine
