// Counting a Standard Report by station passes over the station layout
// (station_layout.h): the way most requests are counted.
//
// A request qualifies when every or-part counts the same listening (parts
// that differ only in their respondent conditions are merged into one) and
// neither breakdown splits the listening itself (days, time bands, day
// parts, places, platforms, audiences with listening conditions); the
// others go through the general pass over respondents (count.cpp).
//
// Each block of respondents is counted on its own:
//  1. the base: each respondent's weight when it is counted, 0 otherwise,
//     and the breakdown values it belongs to;
//  2. one pass per station the request needs: the counted quarter-hours of
//     each of its listeners (from the week's sums without any listening
//     condition, else from the records of the days asked for, through the
//     running totals of the part), added to the respondent's all-radio,
//     commercial, station-set, reporting-station and totals sums and kept
//     as (respondent, quarter-hours, days) for the stations the rows or
//     columns measure;
//  3. the cells: from those triples for a station breakdown, else from the
//     respondent's sums; population and all radio per respondent.
// Every figure is the same sum over respondents as in the general pass;
// only the order of the additions differs.

#include "server/engine/count.h"
#include "server/engine/station_layout.h"
#include "server/engine/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>

namespace tavro::engine {

namespace {

enum : std::uint8_t {
  kCommercial = 1,
  kTarget = 2,  // the reporting station(s), or every station for all radio
  kInSet = 4,   // the report's station set (unique reach)
  kInUnion = 8, // some station row measures it (the totals row)
  kOnAxis = 16, // some station row or column measures it
};

/// A listener's counted quarter-hours of one station on one day.
struct TDayListen {
  std::uint16_t respondent;
  std::int32_t qh;
};

/// A listener's counted quarter-hours of one station (or one station value).
struct TListen {
  std::uint16_t respondent;
  std::uint8_t days;
  std::int32_t qh;
};

/// The breakdown values a respondent belongs to along a respondent
/// dimension (one value 0 without a dimension).
class THits {
public:
  THits(const TSurveyModel &m, const TDim &dim) : m_m(m), m_dim(dim) {
    if (dim.kind != TDimKind::Respondent || dim.surveyDim || !dim.audienceOk.empty() ||
        !dim.answers)
      return;
    m_valueOfCode.assign(65536, -1);
    for (const auto &[code, k] : dim.valueOfCode)
      if (code >= INT16_MIN && code <= INT16_MAX)
        m_valueOfCode[static_cast<std::size_t>(code - INT16_MIN)] = k;
  }
  bool None() const { return m_dim.kind != TDimKind::Respondent; }

  /// Fills `out` with respondent r's values (of survey s).
  void Of(std::size_t r, int s, std::vector<std::uint16_t> &out) const {
    out.clear();
    if (None()) {
      out.push_back(0);
    } else if (m_dim.surveyDim) {
      for (std::size_t k = 0; k < m_dim.values.size(); ++k)
        if ((m_dim.values[k].surveys >> s) & 1)
          out.push_back(static_cast<std::uint16_t>(k));
    } else if (!m_dim.audienceOk.empty()) {
      for (std::size_t k = 0; k < m_dim.values.size(); ++k)
        if (m_dim.audienceOk[k][r])
          out.push_back(static_cast<std::uint16_t>(k));
    } else if (m_dim.answers) {
      const TAnswerColumn &c = *m_dim.answers;
      if (!c.IsMulti()) {
        if (c.single[r] != TAnswerColumn::kNone) {
          const int k = m_valueOfCode[static_cast<std::size_t>(c.single[r] - INT16_MIN)];
          if (k >= 0)
            out.push_back(static_cast<std::uint16_t>(k));
        }
      } else {
        for (std::uint32_t i = c.multiStart[r]; i < c.multiStart[r + 1]; ++i) {
          const int k = m_valueOfCode[static_cast<std::size_t>(c.multi[i] - INT16_MIN)];
          if (k >= 0 && std::find(out.begin(), out.end(), k) == out.end())
            out.push_back(static_cast<std::uint16_t>(k));
        }
      }
    }
  }

private:
  const TSurveyModel &m_m;
  const TDim &m_dim;
  std::vector<std::int32_t> m_valueOfCode; // by code - INT16_MIN
};

/// What a request asks of the station passes, shared by the workers.
struct TPlan {
  const TSurveyModel &m;
  const TStationLayout &L;
  const TReportSpec &sp;
  std::size_t R = 0, A = 0, Rv = 0, S = 0;
  bool rowsStation = false, acrossStation = false, stationAxis = false;

  std::vector<std::uint8_t> mergedOk; // when several parts are merged
  const std::uint8_t *respondentOk = nullptr;
  std::array<std::array<std::int32_t, kSegments + 1>, kDays> run{};
  unsigned activeDays = 0;
  bool wholeWeek = false; // every segment, place and platform counts
  bool fewDays = false;   // so few days count that their records are read twice
  int oneDay = -1;        // the one day whose listening counts, if only one
  bool allCodes = true;   // every place and platform counts
  std::array<std::uint8_t, 256> placeOk{}, platformOk{};

  std::vector<std::uint8_t> role;                      // per dense station
  std::vector<std::vector<std::size_t>> valueStations; // per station-axis value
  // Per dense station: the one station-axis value that is this station
  // alone and that no other value includes it in; -1 otherwise.
  std::vector<std::int32_t> directValue;
  bool needAll = true, needUnique = true, needAge = true, needDays = true, needUnion = false;
  bool needTarget = false;
  const TAnswerColumn *age = nullptr;
  std::vector<TMask> cellMask; // R * A
  THits rowHits, acrossHits;

  TPlan(const TSurveyModel &model, const TReportSpec &spec, const TFigures &f)
      : m(model), L(model.byStation), sp(spec), R(f.R), A(f.A), Rv(spec.rows.size()), S(f.S),
        rowsStation(f.rowsStation), acrossStation(f.acrossStation),
        stationAxis(f.rowsStation || f.acrossStation), rowHits(model, spec.rows),
        acrossHits(model, spec.across) {
    // One part, or parts that differ only in whom they admit.
    respondentOk = sp.parts.front().respondentOk.data();
    if (sp.parts.size() > 1) {
      mergedOk = sp.parts.front().respondentOk;
      for (std::size_t p = 1; p < sp.parts.size(); ++p)
        for (std::size_t r = 0; r < mergedOk.size(); ++r)
          mergedOk[r] |= sp.parts[p].respondentOk[r];
      respondentOk = mergedOk.data();
    }
    const TPart &part = sp.parts.front();
    wholeWeek = true;
    for (int d = 0; d < kDays; ++d) {
      const auto &seg = part.events.segments[static_cast<std::size_t>(d)];
      if (seg.any())
        activeDays |= 1u << d;
      wholeWeek = wholeWeek && seg.all();
      for (int s = 0; s <= kSegments; ++s)
        run[static_cast<std::size_t>(d)][static_cast<std::size_t>(s)] =
            part.runningQh[static_cast<std::size_t>(d)][static_cast<std::size_t>(s)];
    }
    for (std::size_t v = 0; v < 256; ++v) {
      placeOk[v] = part.events.place[v];
      platformOk[v] = part.events.platform[v];
      allCodes = allCodes && placeOk[v] && platformOk[v];
    }
    // A code nobody's diary holds does not matter.
    if (!allCodes) {
      allCodes = true;
      for (std::size_t i = 0; i < L.place.size() && allCodes; ++i)
        allCodes = placeOk[L.place[i]] && platformOk[L.platform[i]];
    }
    wholeWeek = wholeWeek && allCodes;
    fewDays = std::popcount(activeDays) <= 2;
    if (std::popcount(activeDays) == 1)
      oneDay = std::countr_zero(activeDays);

    needAll = sp.wantAll;
    needUnique = sp.wantUnique;
    needAge = sp.wantAge;
    needDays = sp.wantDays;
    age = needAge ? m.Answers(kAgeQuestion) : nullptr;
    needAge = age != nullptr;

    // What each station is to the request.
    const std::size_t stations = L.StationCount();
    role.assign(stations, 0);
    for (std::size_t k = 0; k < stations; ++k) {
      const std::size_t st = L.stationOf[k];
      const bool known = st < static_cast<std::size_t>(kMaxStation);
      role[k] = static_cast<std::uint8_t>(
          (known && sp.commercial.test(st) ? kCommercial : 0) |
          (!stationAxis && (sp.targetAll || (known && sp.target.test(st))) ? kTarget : 0) |
          (sp.reportSetAll || (known && sp.reportSet.test(st)) ? kInSet : 0));
    }
    needTarget = !stationAxis;
    if (stationAxis) {
      const TDim &dim = rowsStation ? sp.rows : sp.across;
      valueStations.resize(dim.values.size());
      for (std::size_t v = 0; v < dim.values.size(); ++v)
        for (int id : dim.values[v].station->includes)
          if (id >= 0 && id < 65536 && L.denseOf[static_cast<std::size_t>(id)] >= 0) {
            const auto k = static_cast<std::size_t>(L.denseOf[static_cast<std::size_t>(id)]);
            valueStations[v].push_back(k);
            role[k] |= kOnAxis;
            if (rowsStation && sp.hasTotal)
              role[k] |= kInUnion;
          }
      needUnion = rowsStation && sp.hasTotal;
    }
    directValue.assign(stations, -1);
    {
      std::vector<int> values(stations, 0);
      for (const auto &ks : valueStations)
        for (std::size_t k : ks)
          ++values[k];
      for (std::size_t v = 0; v < valueStations.size(); ++v)
        if (valueStations[v].size() == 1 && values[valueStations[v][0]] == 1)
          directValue[valueStations[v][0]] = static_cast<std::int32_t>(v);
    }

    cellMask.resize(R * A);
    for (std::size_t r = 0; r < R; ++r)
      for (std::size_t a = 0; a < A; ++a) {
        TMask rm = 0;
        if (r < sp.rows.values.size())
          rm = sp.rows.values[r].surveys;
        else if (sp.rows.values.empty())
          rm = sp.baseMask;
        else
          for (const auto &v : sp.rows.values)
            rm |= v.surveys;
        const TMask am = sp.across.values.empty() ? ~TMask(0) : sp.across.values[a].surveys;
        cellMask[r * A + a] = rm & am;
      }
  }

  /// Whether a station is read at all: for a figure it measures, or for
  /// the all-radio sums.
  bool Visits(std::size_t k) const {
    return (role[k] & (kOnAxis | kTarget)) || needAll || (needUnique && (role[k] & kInSet));
  }
};

/// One worker's scratch, sized for a block.
struct TScratch {
  static constexpr std::size_t B = TStationLayout::kBlockRespondents;
  std::vector<std::int32_t> stq = std::vector<std::int32_t>(B, 0);
  std::vector<std::uint8_t> sdays = std::vector<std::uint8_t>(B, 0);
  std::vector<std::int32_t> allQ = std::vector<std::int32_t>(B, 0), comQ = allQ, setQ = allQ,
                            tQ = allQ, oQ = allQ, unionQ = allQ, vq = allQ;
  std::vector<std::uint8_t> tDays = std::vector<std::uint8_t>(B, 0), unionDays = tDays,
                            vdays = tDays;
  std::vector<double> w = std::vector<double>(B, 0);
  std::vector<std::uint8_t> inBase = std::vector<std::uint8_t>(B, 0);
  std::vector<std::int16_t> age = std::vector<std::int16_t>(B, TAnswerColumn::kNone);
  // Breakdown values per respondent: hits[hitStart[i] .. hitStart[i + 1]).
  std::vector<std::uint32_t> rowStart = std::vector<std::uint32_t>(B + 1, 0),
                             acrossStart = rowStart;
  std::vector<std::uint16_t> rowHit, acrossHit, hits;
  // The listens of the stations on the axis: of dense station k,
  // listens[listenStart[k] .. listenEnd[k]).
  std::vector<TListen> listens;
  std::vector<std::uint32_t> listenStart, listenEnd;
  std::vector<std::uint16_t> touched;
  std::vector<TDayListen> dayListens;
};

/// Adds the counted quarter-hours of station k's records in block b to
/// stq (and the days with counted listening to sdays).
template <bool kAllCodes, bool kTrackDays>
void StationRecords(const TPlan &p, std::size_t b, std::size_t k, TScratch &x) {
  const TStationLayout &L = p.L;
  std::int32_t *stq = x.stq.data();
  std::uint8_t *sdays = x.sdays.data();
  for (int d = 0; d < kDays; ++d) {
    if (!((p.activeDays >> d) & 1))
      continue;
    const std::int32_t *run = p.run[static_cast<std::size_t>(d)].data();
    const std::size_t g = L.GroupIndex(b, k, d);
    const std::uint32_t end = L.groupStart[g + 1];
    for (std::uint32_t i = L.groupStart[g]; i < end; ++i) {
      const TStationRecord rec = L.records[i];
      std::int32_t q = run[rec.end] - run[rec.first];
      if constexpr (!kAllCodes)
        q &= -static_cast<std::int32_t>(p.placeOk[L.place[i]] & p.platformOk[L.platform[i]]);
      stq[rec.respondent] += q;
      if constexpr (kTrackDays)
        sdays[rec.respondent] |= static_cast<std::uint8_t>((q != 0) << d);
    }
  }
}

/// The listeners of station k in block b on day d whose records count, with
/// their counted quarter-hours, in respondent order: the records are read
/// once, those that count nothing dropped without a branch, and a
/// listener's records (next to each other) added up. Returns their number.
template <bool kAllCodes>
std::size_t DayListeners(const TPlan &p, std::size_t b, std::size_t k, int d, TScratch &x) {
  const TStationLayout &L = p.L;
  const std::int32_t *run = p.run[static_cast<std::size_t>(d)].data();
  const std::size_t g = L.GroupIndex(b, k, d);
  const std::uint32_t from = L.groupStart[g], end = L.groupStart[g + 1];
  if (x.dayListens.size() < end - from)
    x.dayListens.resize(end - from);
  TDayListen *out = x.dayListens.data();
  std::size_t n = 0;
  for (std::uint32_t i = from; i < end; ++i) {
    const TStationRecord rec = L.records[i];
    std::int32_t q = run[rec.end] - run[rec.first];
    if constexpr (!kAllCodes)
      q &= -static_cast<std::int32_t>(p.placeOk[L.place[i]] & p.platformOk[L.platform[i]]);
    out[n] = {rec.respondent, q};
    n += q != 0;
  }
  std::size_t kept = 0;
  for (std::size_t t = 0; t < n; ++t) {
    if (kept > 0 && out[kept - 1].respondent == out[t].respondent)
      out[kept - 1].qh += out[t].qh;
    else
      out[kept++] = out[t];
  }
  return kept;
}

/// Adds one listen to cell `acc`.
inline void AddListen(const TPlan &p, const TScratch &x, TCellAcc &acc, std::uint16_t i,
                      std::int32_t q, std::uint8_t days, bool unique) {
  const double w = x.w[i];
  acc.reach += w;
  acc.qh += w * q;
  if (unique)
    acc.unique += w;
  if (p.needDays) {
    const int k = std::popcount(static_cast<unsigned>(days));
    acc.days1 += w * k;
    acc.days2 += w * k * k;
  }
  if (p.needAge && x.age[i] != TAnswerColumn::kNone) {
    acc.ageW += w;
    acc.ageSum += w * x.age[i];
    acc.ageQhW += w * q;
    acc.ageQhSum += w * q * x.age[i];
  }
}

// NOLINTNEXTLINE(readability-function-size): the engine's hot loop, kept whole (bench-engine)
void CountBlock(const TPlan &p, std::size_t b, TScratch &x, TFigures &f) {
  const TSurveyModel &m = p.m;
  const TStationLayout &L = p.L;
  const TStationLayout::TBlock &blk = L.blocks[b];
  const TReportSpec &sp = p.sp;
  const std::size_t n = blk.count, sb = static_cast<std::size_t>(blk.survey);
  const bool rowsNone = p.rowHits.None(), acrossNone = p.acrossHits.None();

  // 1. The base and the breakdown values.
  x.rowHit.clear();
  x.acrossHit.clear();
  const bool plainBase = rowsNone && acrossNone && sp.areaOk.empty() && !sp.hasNotListen &&
                         !sp.hasListen && !p.needAge;
  if (plainBase) {
    const std::uint8_t *ok = p.respondentOk + blk.first;
    const double *weight = m.weight.data() + blk.first;
    for (std::size_t i = 0; i < n; ++i) {
      x.inBase[i] = ok[i] != 0;
      x.w[i] = ok[i] != 0 ? weight[i] : 0.0;
    }
  }
  for (std::size_t i = 0; i < n && !plainBase; ++i) {
    const std::size_t r = blk.first + i;
    bool ok = p.respondentOk[r] != 0;
    if (ok && !sp.areaOk.empty()) {
      const auto pc = m.postcode[r];
      ok = pc >= 0 && static_cast<std::size_t>(pc) < sp.areaOk.size() &&
           sp.areaOk[static_cast<std::size_t>(pc)];
    }
    if (ok && sp.hasNotListen && Listened(m, r, sp.notListen, nullptr))
      ok = false;
    if (ok && sp.hasListen &&
        !Listened(m, r, sp.listen, sp.listenWithinSet ? &sp.listenWithin : nullptr))
      ok = false;
    const auto rows = static_cast<std::uint32_t>(x.rowHit.size());
    const auto acrosses = static_cast<std::uint32_t>(x.acrossHit.size());
    x.rowStart[i] = rows;
    x.acrossStart[i] = acrosses;
    if (ok && !rowsNone) {
      p.rowHits.Of(r, blk.survey, x.hits);
      for (std::uint16_t h : x.hits)
        x.rowHit.push_back(h);
      ok = !x.hits.empty();
    }
    if (ok && !acrossNone) {
      p.acrossHits.Of(r, blk.survey, x.hits);
      for (std::uint16_t h : x.hits)
        x.acrossHit.push_back(h);
      ok = !x.hits.empty();
    }
    if (!ok) { // in no row or column: counted nowhere
      x.rowHit.resize(rows);
      x.acrossHit.resize(acrosses);
    }
    x.inBase[i] = ok;
    x.w[i] = ok ? m.weight[r] : 0;
    if (p.needAge)
      x.age[i] = ok ? m.FirstAnswer(*p.age, r) : TAnswerColumn::kNone;
  }
  x.rowStart[n] = static_cast<std::uint32_t>(x.rowHit.size());
  x.acrossStart[n] = static_cast<std::uint32_t>(x.acrossHit.size());
  auto forRows = [&](std::uint16_t i, auto &&fn) {
    if (rowsNone)
      fn(std::size_t{0});
    else
      for (std::uint32_t h = x.rowStart[i]; h < x.rowStart[i + 1]; ++h)
        fn(std::size_t{x.rowHit[h]});
  };
  auto forAcross = [&](std::uint16_t i, auto &&fn) {
    if (acrossNone)
      fn(std::size_t{0});
    else
      for (std::uint32_t h = x.acrossStart[i]; h < x.acrossStart[i + 1]; ++h)
        fn(std::size_t{x.acrossHit[h]});
  };
  auto cellOn = [&](std::size_t c) { return (p.cellMask[c] >> sb) & 1; };

  // The cells a listen of station value v goes to.
  auto listenToValue = [&](std::size_t v, std::uint16_t i, std::int32_t q, std::uint8_t days,
                           bool unique) {
    if (p.rowsStation) {
      forAcross(i, [&](std::size_t a) {
        const std::size_t c = v * p.A + a;
        if (cellOn(c))
          AddListen(p, x, f.cell[c], i, q, days, unique);
      });
    } else {
      forRows(i, [&](std::size_t row) {
        const std::size_t c = row * p.A + v;
        if (cellOn(c))
          AddListen(p, x, f.cell[c], i, q, days, unique);
      });
      if (sp.hasTotal) {
        const std::size_t c = p.Rv * p.A + v;
        if (cellOn(c))
          AddListen(p, x, f.cell[c], i, q, days, unique);
      }
    }
  };

  // 2. The station passes.
  const std::size_t stations = L.StationCount();
  x.listens.clear();
  x.listenStart.assign(stations, 0);
  x.listenEnd.assign(stations, 0);
  for (std::size_t k = 0; k < stations; ++k) {
    if (!p.Visits(k))
      continue;
    const std::uint8_t role = p.role[k];
    // Its own value's cells at once, unless unique reach needs the
    // respondent's whole listening first.
    const std::int32_t direct = p.needUnique ? -1 : p.directValue[k];
    x.listenStart[k] = static_cast<std::uint32_t>(x.listens.size());
    auto take = [&](std::uint16_t i, std::int32_t q, std::uint8_t days) {
      if (!x.inBase[i])
        return;
      if (p.needAll) {
        x.allQ[i] += q;
        if (role & kCommercial)
          x.comQ[i] += q;
      }
      if (p.needUnique && (role & kInSet))
        x.setQ[i] += q;
      if (p.needTarget) {
        if (role & kTarget) {
          x.tQ[i] += q;
          x.tDays[i] |= days;
        } else if (role & kInSet) {
          x.oQ[i] += q;
        }
      }
      if (role & kInUnion) {
        x.unionQ[i] += q;
        x.unionDays[i] |= days;
      }
      if (direct >= 0)
        listenToValue(static_cast<std::size_t>(direct), i, q, days, false);
      else if (role & kOnAxis)
        x.listens.push_back({i, days, q});
    };
    const std::uint32_t from = L.listenerStart[b * stations + k],
                        to = L.listenerStart[b * stations + k + 1];
    if (p.wholeWeek) {
      for (std::uint32_t j = from; j < to; ++j)
        take(L.listener[j], L.listenerQh[j], L.listenerDays[j]);
    } else if (p.oneDay >= 0) {
      const std::size_t listeners = p.allCodes ? DayListeners<true>(p, b, k, p.oneDay, x)
                                               : DayListeners<false>(p, b, k, p.oneDay, x);
      const auto day = static_cast<std::uint8_t>(1u << p.oneDay);
      for (std::size_t j = 0; j < listeners; ++j)
        take(x.dayListens[j].respondent, x.dayListens[j].qh, day);
    } else {
      if (p.allCodes)
        p.needDays ? StationRecords<true, true>(p, b, k, x)
                   : StationRecords<true, false>(p, b, k, x);
      else
        p.needDays ? StationRecords<false, true>(p, b, k, x)
                   : StationRecords<false, false>(p, b, k, x);
      auto collect = [&](std::uint16_t i) {
        const std::int32_t q = x.stq[i];
        if (q == 0)
          return;
        const std::uint8_t days = x.sdays[i];
        x.stq[i] = 0;
        x.sdays[i] = 0;
        take(i, q, days);
      };
      if (p.fewDays) {
        // Only the records just read can have counted anything.
        for (int d = 0; d < kDays; ++d)
          if ((p.activeDays >> d) & 1) {
            const std::size_t g = L.GroupIndex(b, k, d);
            for (std::uint32_t j = L.groupStart[g]; j < L.groupStart[g + 1]; ++j)
              collect(L.records[j].respondent);
          }
      } else {
        for (std::uint32_t j = from; j < to; ++j)
          collect(L.listener[j]);
      }
    }
    x.listenEnd[k] = static_cast<std::uint32_t>(x.listens.size());
  }

  // 3. The cells of the station values not yet counted.
  if (p.stationAxis) {
    for (std::size_t v = 0; v < p.valueStations.size(); ++v) {
      const auto &ks = p.valueStations[v];
      if (ks.size() == 1) {
        if (!p.needUnique && p.directValue[ks[0]] == static_cast<std::int32_t>(v))
          continue;
        for (std::uint32_t j = x.listenStart[ks[0]]; j < x.listenEnd[ks[0]]; ++j) {
          const TListen &l = x.listens[j];
          listenToValue(v, l.respondent, l.qh, l.days, x.setQ[l.respondent] == l.qh);
        }
        continue;
      }
      // A combination: its stations' listening added up per listener.
      x.touched.clear();
      for (std::size_t k : ks)
        for (std::uint32_t j = x.listenStart[k]; j < x.listenEnd[k]; ++j) {
          const TListen &l = x.listens[j];
          if (x.vq[l.respondent] == 0)
            x.touched.push_back(l.respondent);
          x.vq[l.respondent] += l.qh;
          x.vdays[l.respondent] |= l.days;
        }
      for (std::uint16_t i : x.touched) {
        listenToValue(v, i, x.vq[i], x.vdays[i], x.setQ[i] == x.vq[i]);
        x.vq[i] = 0;
        x.vdays[i] = 0;
      }
    }
  }

  // Per respondent: population, all radio, the totals row of station rows
  // and the cells of the reporting station.
  if (p.rowsStation && acrossNone) {
    TPopAcc &pop = f.pop[f.PopIndex(0, 0) * f.S + sb];
    TAllAcc &all = f.all[f.AllIndex(0, 0) * f.S + sb];
    const std::size_t totalCell = p.Rv * p.A;
    const bool total = p.needUnion && cellOn(totalCell);
    double people = 0, sample = 0;
    for (std::size_t i = 0; i < n; ++i) {
      people += x.w[i];
      sample += x.inBase[i];
    }
    pop.pop += people;
    pop.sample += sample;
    // Raw pointers: the vectors' own would be reloaded on every turn.
    std::int32_t *allQ = x.allQ.data(), *comQ = x.comQ.data(), *setQ = x.setQ.data(),
                 *unionQ = x.unionQ.data();
    std::uint8_t *unionDays = x.unionDays.data();
    const double *weight = x.w.data();
    double reach = 0, qh = 0, comQh = 0;
    for (std::size_t ii = 0; ii < n; ++ii) {
      if ((allQ[ii] | unionQ[ii] | setQ[ii]) == 0)
        continue;
      const double w = weight[ii];
      if (allQ[ii] > 0) {
        reach += w;
        qh += w * allQ[ii];
        comQh += w * comQ[ii];
      }
      if (total && unionQ[ii] > 0)
        AddListen(p, x, f.cell[totalCell], static_cast<std::uint16_t>(ii), unionQ[ii],
                  unionDays[ii], false);
      allQ[ii] = comQ[ii] = setQ[ii] = unionQ[ii] = 0;
      unionDays[ii] = 0;
    }
    all.reach += reach;
    all.qh += qh;
    all.comQh += comQh;
    return;
  }
  for (std::size_t ii = 0; ii < n; ++ii) {
    const auto i = static_cast<std::uint16_t>(ii);
    if (x.inBase[i]) {
      const double w = x.w[i];
      const std::int32_t allQ = x.allQ[i], comQ = x.comQ[i];
      auto addAll = [&](std::size_t ai) {
        if (allQ > 0) {
          TAllAcc &acc = f.all[ai * f.S + sb];
          acc.reach += w;
          acc.qh += w * allQ;
          acc.comQh += w * comQ;
        }
      };
      auto addPop = [&](std::size_t row, std::size_t a) {
        TPopAcc &acc = f.pop[f.PopIndex(row, a) * f.S + sb];
        acc.pop += w;
        acc.sample += 1;
      };
      forAcross(i, [&](std::size_t a) {
        if (p.rowsStation) {
          addPop(0, a);
          addAll(f.AllIndex(0, a));
          if (p.needUnion && x.unionQ[i] > 0) {
            const std::size_t c = p.Rv * p.A + a;
            if (cellOn(c))
              AddListen(p, x, f.cell[c], i, x.unionQ[i], x.unionDays[i], false);
          }
          return;
        }
        // All radio and population per row (and column unless the columns
        // are stations); the reporting station's cells.
        auto addRow = [&](std::size_t row) {
          addPop(row, a);
          addAll(f.AllIndex(row, a));
          if (!p.acrossStation && x.tQ[i] > 0) {
            const std::size_t c = row * p.A + a;
            if (cellOn(c))
              AddListen(p, x, f.cell[c], i, x.tQ[i], x.tDays[i], x.oQ[i] == 0);
          }
        };
        forRows(i, addRow);
        if (sp.hasTotal)
          addRow(p.Rv);
      });
    }
    x.allQ[i] = x.comQ[i] = x.setQ[i] = x.tQ[i] = x.oQ[i] = x.unionQ[i] = 0;
    x.tDays[i] = x.unionDays[i] = 0;
  }
}

} // namespace

bool StationPassesApply(const TReportSpec &sp) {
  auto dimOk = [](const TDim &d) {
    return d.kind == TDimKind::None || d.kind == TDimKind::Station ||
           (d.kind == TDimKind::Respondent && !d.LimitsListening());
  };
  return dimOk(sp.rows) && dimOk(sp.across) && !sp.parts.empty() && SameListening(sp.parts);
}

TFigures CountByStation(const TSurveyModel &m, const TReportSpec &sp, std::size_t workers) {
  TFigures f = EmptyFigures(m, sp);
  const TStationLayout &L = m.byStation;
  std::vector<std::size_t> work;
  std::size_t records = 0;
  for (std::size_t b = 0; b < L.blocks.size(); ++b)
    if ((sp.surveysUsed >> L.blocks[b].survey) & 1) {
      work.push_back(b);
      records +=
          m.eventStart[L.blocks[b].first + L.blocks[b].count] - m.eventStart[L.blocks[b].first];
    }
  if (work.empty())
    return f;
  const TPlan plan(m, sp, f);
  workers = std::max<std::size_t>(1, std::min(workers, work.size()));

  // Several threads take runs of consecutive blocks of about equal records
  // ("chunks") one after the other, each chunk counted into figures of its
  // own and the chunks added up in their order, so the figures do not
  // depend on which thread took what. More chunks than threads even out
  // blocks that cost more than their records say; figures too large to
  // keep several copies of are cut once per thread.
  std::size_t chunks = workers;
  if (workers > 1) {
    const std::size_t cellsPerCopy = f.cell.size() + f.all.size() + f.pop.size();
    chunks = std::min(work.size(), workers * 4);
    while (chunks > workers && cellsPerCopy * chunks > (std::size_t{1} << 20))
      --chunks;
  }
  std::vector<std::size_t> cut{0};
  {
    std::size_t acc = 0, c = 1;
    for (std::size_t i = 0; i < work.size() && c < chunks; ++i) {
      const auto &blk = L.blocks[work[i]];
      acc += m.eventStart[blk.first + blk.count] - m.eventStart[blk.first];
      if (acc * chunks >= records * c) {
        cut.push_back(i + 1);
        ++c;
      }
    }
    while (cut.size() <= chunks)
      cut.push_back(work.size());
    cut.back() = work.size();
  }
  auto run = [&](std::size_t c, TFigures &into) {
    // The scratch is left cleared by every block, so each thread (the
    // caller's and the pool's) keeps its own for the next request; one that
    // was left midway by an error is dropped.
    thread_local std::unique_ptr<TScratch> kept;
    std::unique_ptr<TScratch> x = kept ? std::move(kept) : std::make_unique<TScratch>();
    for (std::size_t i = cut[c]; i < cut[c + 1]; ++i)
      CountBlock(plan, work[i], *x, into);
    kept = std::move(x);
  };
  if (chunks == 1) {
    run(0, f);
    return f;
  }
  std::vector<TFigures> parts(chunks - 1, f);
  std::atomic<std::size_t> next{0};
  RunParts(workers, [&](std::size_t) {
    for (std::size_t c = next++; c < chunks; c = next++)
      run(c, c == 0 ? f : parts[c - 1]);
  });
  for (const TFigures &part : parts)
    AddFigures(f, part);
  return f;
}

} // namespace tavro::engine
