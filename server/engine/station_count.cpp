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
//     and the breakdown values it belongs to (an audience breakdown's
//     values as one bit per audience, worked out a block at a time);
//  2. one pass per station the request needs: the counted quarter-hours of
//     each of its listeners (from the week's sums without any listening
//     condition, else from the records of the days asked for, through the
//     running totals of the part), added to the respondent's commercial,
//     station-set, reporting-station and totals sums, each in a loop of its
//     own, and summed at once into the cells of a station that is a row or
//     column of its own (else kept as (respondent, quarter-hours, days));
//     A group of stations (all radio, commercial, a combination, the totals
//     row, several reporting stations) counts a segment of a respondent
//     once however many records share it, so the few respondents the
//     layout lists as sharing one have those sums worked out again from
//     their own diary (SharedSegmentsOnce, GroupQh);
//  3. the cells: from those triples for the other station values, else
//     from the respondent's sums; population and all radio per respondent.
// All radio needs no station pass when all listening counts: each
// respondent's week sums come with the layout. Every figure is the same
// sum over respondents as in the general pass; only the order of the
// additions differs, which the exact sums (TSum, count.h) make no
// difference to the last bit. Respondents outside the base have weight 0, so the
// hot loops add their (zero) share instead of testing for them.
//
// A request with a reporting station and no station breakdown (the data
// pump's, once per station) keeps its population, sample and all-radio
// figures, and each respondent's listening to the station set, in the
// model's kept counts (kept_counts.h); the next request that differs only
// in its reporting station takes them from there and counts only that
// station's listeners into the cells (ListenerCells).

#include "server/engine/count.h"
#include "server/engine/kept_counts.h"
#include "server/engine/station_layout.h"
#include "server/engine/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <bitset>
#include <cstring>
#include <functional>
#include <memory>

namespace tavro::engine {

namespace {

enum : std::uint8_t {
  kCommercial = 1,
  kTarget = 2,  // the reporting station(s), unless every station is
  kInSet = 4,   // the report's station set (unique reach)
  kInUnion = 8, // some station row measures it (the totals row), unless every station is
  kOnAxis = 16, // some station row or column measures it
};

/// A listener's counted quarter-hours of one station (or one station value).
struct TListen {
  std::uint16_t respondent;
  std::uint8_t days;
  std::int32_t qh;
};

/// The listeners of one station in a block, each once and with some counted
/// listening: respondent within the block, quarter-hours, days (bit d).
struct TSpan {
  const std::uint16_t *respondent = nullptr;
  const std::uint16_t *qh = nullptr;
  const std::uint8_t *days = nullptr;
  std::size_t n = 0;
};

/// The breakdown values a block's respondents belong to along a respondent
/// dimension, ready for one block.
struct TBlockHits {
  std::vector<std::uint16_t> survey; // a survey breakdown: the same for all
  std::vector<std::uint64_t> bits;   // an audience breakdown: words per respondent
  std::size_t words = 0;
};

/// The breakdown values a respondent belongs to along a respondent
/// dimension (one value 0 without a dimension).
class THits {
public:
  enum class TKind : std::uint8_t { None, Survey, Audience, Answers, Empty };

  THits(const TDim &dim) : m_dim(dim) {
    if (dim.kind != TDimKind::Respondent)
      return;
    if (dim.surveyDim) {
      m_kind = TKind::Survey;
    } else if (!dim.audienceOk.empty()) {
      m_kind = TKind::Audience;
    } else if (dim.answers) {
      m_kind = TKind::Answers;
      m_valueOfCode.assign(65536, -1);
      for (const auto &[code, k] : dim.valueOfCode)
        if (code >= INT16_MIN && code <= INT16_MAX)
          m_valueOfCode[static_cast<std::size_t>(code - INT16_MIN)] = k;
    } else {
      m_kind = TKind::Empty;
    }
  }
  bool None() const { return m_kind == TKind::None; }

  /// Readies the values of block `blk`: a survey breakdown's values of its
  /// survey, an audience breakdown's bits for each of its respondents.
  void StartBlock(const TStationLayout::TBlock &blk, TBlockHits &h) const {
    if (m_kind == TKind::Survey) {
      h.survey.clear();
      for (std::size_t k = 0; k < m_dim.values.size(); ++k)
        if ((m_dim.values[k].surveys >> blk.survey) & 1)
          h.survey.push_back(static_cast<std::uint16_t>(k));
    } else if (m_kind == TKind::Audience) {
      const std::size_t n = blk.count, values = m_dim.audienceOk.size();
      h.words = (values + 63) / 64;
      h.bits.assign(n * h.words, 0);
      for (std::size_t k = 0; k < values; ++k) {
        const std::uint8_t *ok = m_dim.audienceOk[k]->data() + blk.first;
        std::uint64_t *word = h.bits.data() + k / 64;
        const std::size_t shift = k % 64, words = h.words;
        for (std::size_t i = 0; i < n; ++i)
          word[i * words] |= static_cast<std::uint64_t>(ok[i] != 0) << shift;
      }
    }
  }

  /// Appends the values of respondent i of the block (r in the model) to
  /// `out`, each once.
  [[gnu::always_inline]] void Append(std::size_t i, std::size_t r, const TBlockHits &h,
                                     std::vector<std::uint16_t> &out) const {
    switch (m_kind) {
    case TKind::None:
      out.push_back(0);
      break;
    case TKind::Survey:
      out.insert(out.end(), h.survey.begin(), h.survey.end());
      break;
    case TKind::Audience:
      for (std::size_t w = 0; w < h.words; ++w)
        for (std::uint64_t bits = h.bits[i * h.words + w]; bits != 0; bits &= bits - 1)
          out.push_back(static_cast<std::uint16_t>(w * 64 + std::countr_zero(bits)));
      break;
    case TKind::Answers:
      appendAnswers(r, out);
      break;
    case TKind::Empty:
      break;
    }
  }

  /// Appends the values of respondent r (of survey index `survey`) to
  /// `out` without a block readied: for the few respondents of a block
  /// that listened to a station.
  void AppendOne(std::size_t r, int survey, std::vector<std::uint16_t> &out) const {
    switch (m_kind) {
    case TKind::None:
      out.push_back(0);
      break;
    case TKind::Survey:
      for (std::size_t k = 0; k < m_dim.values.size(); ++k)
        if ((m_dim.values[k].surveys >> survey) & 1)
          out.push_back(static_cast<std::uint16_t>(k));
      break;
    case TKind::Audience:
      for (std::size_t k = 0; k < m_dim.audienceOk.size(); ++k)
        if ((*m_dim.audienceOk[k])[r])
          out.push_back(static_cast<std::uint16_t>(k));
      break;
    case TKind::Answers:
      appendAnswers(r, out);
      break;
    case TKind::Empty:
      break;
    }
  }

private:
  void appendAnswers(std::size_t r, std::vector<std::uint16_t> &out) const {
    const TAnswerColumn &c = *m_dim.answers;
    if (!c.IsMulti()) {
      if (c.single[r] != TAnswerColumn::kNone) {
        const int k = m_valueOfCode[static_cast<std::size_t>(c.single[r] - INT16_MIN)];
        if (k >= 0)
          out.push_back(static_cast<std::uint16_t>(k));
      }
      return;
    }
    const std::size_t from = out.size();
    for (std::uint32_t i = c.multiStart[r]; i < c.multiStart[r + 1]; ++i) {
      const int k = m_valueOfCode[static_cast<std::size_t>(c.multi[i] - INT16_MIN)];
      if (k >= 0 &&
          std::find(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), k) == out.end())
        out.push_back(static_cast<std::uint16_t>(k));
    }
  }

  const TDim &m_dim;
  TKind m_kind = TKind::None;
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
  bool allCodes = true;   // every place and platform counts
  std::array<std::uint8_t, 256> placeOk{}, platformOk{};

  std::vector<std::uint8_t> role;                      // per dense station
  std::vector<std::vector<std::size_t>> valueStations; // per station-axis value
  // Per dense station: the one station-axis value that is this station
  // alone and that no other value includes it in; -1 otherwise.
  std::vector<std::int32_t> directValue;
  bool needAll = true, needCom = true, needUnique = true, needAge = true, needDays = true;
  bool needUnion = false, needTarget = false;
  // Every station is in the totals row / is the reporting station: their
  // sums are the all-radio sums.
  bool unionIsAll = false, targetIsAll = false;
  // The all-radio sums (and days), when some figure needs them: from the
  // layout's week sums, or added up over every station.
  bool allFromWeek = false, scatterAll = false, allDays = false;
  bool allInScratch = false; // the all-radio sums are in the scratch (else read from the layout)
  bool targetGroup = false;  // several reporting stations: their sum counts a segment once
  // Some sum of a group of stations is added up from the stations' own sums
  // (not the layout's week sums): respondents who share a segment need
  // theirs put right.
  bool fixShared = false;
  const TAnswerColumn *age = nullptr;
  std::vector<TMask> cellMask; // R * A
  THits rowHits, acrossHits;

  TPlan(const TSurveyModel &model, const TReportSpec &request, const TFigures &f)
      : m(model), L(model.byStation), sp(request), R(f.R), A(f.A), Rv(request.rows.size()), S(f.S),
        rowsStation(f.rowsStation), acrossStation(f.acrossStation),
        stationAxis(f.rowsStation || f.acrossStation), rowHits(request.rows),
        acrossHits(request.across) {
    readListening();
    needAll = sp.wantAll;
    needCom = sp.wantAll && sp.wantCommercial;
    needUnique = sp.wantUnique;
    needAge = sp.wantAge;
    needDays = sp.wantDays;
    age = needAge ? m.Answers(kAgeQuestion) : nullptr;
    needAge = age != nullptr;
    readStations();
    cellMask.resize(R * A);
    for (std::size_t r = 0; r < R; ++r)
      for (std::size_t a = 0; a < A; ++a) {
        const TMask rm = r < sp.rows.values.size() ? sp.rows.values[r].surveys : sp.totalsMask;
        const TMask am = sp.across.values.empty() ? ~TMask(0) : sp.across.values[a].surveys;
        cellMask[r * A + a] = rm & am;
      }
  }

  /// Whether a station is read at all: for a figure it measures, or for
  /// the all-radio, commercial or station-set sums.
  bool Visits(std::size_t k) const {
    return scatterAll || (role[k] & (kOnAxis | kTarget | kInUnion)) ||
           (needCom && (role[k] & kCommercial)) ||
           (needUnique && (role[k] & kInSet) && (stationAxis || !targetIsAll));
  }

private:
  /// The listening the request counts: the part's running totals, days,
  /// places and platforms.
  void readListening() {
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
  }

  /// What each station is to the request.
  void readStations() {
    const std::size_t stations = L.StationCount();
    role.assign(stations, 0);
    needTarget = !stationAxis;
    for (std::size_t k = 0; k < stations; ++k) {
      const std::size_t st = L.stationOf[k];
      const bool known = st < static_cast<std::size_t>(kMaxStation);
      role[k] = static_cast<std::uint8_t>(
          (known && sp.commercial.test(st) ? kCommercial : 0) |
          (needTarget && (sp.targetAll || (known && sp.target.test(st))) ? kTarget : 0) |
          (sp.reportSetAll || (known && sp.reportSet.test(st)) ? kInSet : 0));
    }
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
    // The totals row of every station, or every station reporting, is all
    // radio: no sums of their own.
    auto every = [&](std::uint8_t bit) {
      return std::all_of(role.begin(), role.end(), [&](std::uint8_t r) { return (r & bit) != 0; });
    };
    unionIsAll = needUnion && every(kInUnion);
    targetIsAll = needTarget && every(kTarget);
    targetGroup = needTarget && std::count_if(role.begin(), role.end(), [](std::uint8_t r) {
                                  return (r & kTarget) != 0;
                                }) > 1;
    for (std::uint8_t &r : role)
      r = static_cast<std::uint8_t>(r &
                                    ~((unionIsAll ? kInUnion : 0) | (targetIsAll ? kTarget : 0)));
    const bool useAll = needAll || unionIsAll || targetIsAll;
    allFromWeek = useAll && wholeWeek;
    scatterAll = useAll && !wholeWeek;
    allDays = needDays && (unionIsAll || targetIsAll);
    allInScratch = scatterAll || (allFromWeek && !(rowsStation && acrossHits.None()));
    fixShared = scatterAll || needCom || (targetGroup && !targetIsAll) ||
                (needUnion && !unionIsAll) ||
                std::any_of(valueStations.begin(), valueStations.end(),
                            [](const std::vector<std::size_t> &ks) { return ks.size() > 1; });
  }
};

/// One worker's scratch, sized for a block. The per-respondent sums are
/// left at 0 by every block.
struct TScratch {
  static constexpr std::size_t B = TStationLayout::kBlockRespondents;
  std::vector<std::int32_t> stq = std::vector<std::int32_t>(B, 0);
  std::vector<std::uint8_t> sdays = std::vector<std::uint8_t>(B, 0);
  std::vector<std::int32_t> allQ = std::vector<std::int32_t>(B, 0), comQ = allQ, setQ = allQ,
                            tQ = allQ, oQ = allQ, unionQ = allQ, vq = allQ;
  std::vector<std::uint8_t> allDays = std::vector<std::uint8_t>(B, 0), tDays = allDays,
                            unionDays = allDays, vdays = allDays;
  std::vector<TSum> w = std::vector<TSum>(B);
  std::vector<std::uint8_t> inBase = std::vector<std::uint8_t>(B, 0);
  std::vector<std::int16_t> age = std::vector<std::int16_t>(B, TAnswerColumn::kNone);
  // Breakdown values per respondent: hits[hitStart[i] .. hitStart[i + 1]).
  std::vector<std::uint32_t> rowStart = std::vector<std::uint32_t>(B + 1, 0),
                             acrossStart = rowStart;
  std::vector<std::uint16_t> rowHit, acrossHit;
  TBlockHits rowBlock, acrossBlock;
  // A station's listeners counted from its records.
  std::vector<std::uint16_t> spanRespondent, spanQh;
  std::vector<std::uint8_t> spanDays;
  // The listens of the stations on the axis: of dense station k,
  // listens[listenStart[k] .. listenEnd[k]).
  std::vector<TListen> listens;
  std::vector<std::uint32_t> listenStart, listenEnd;
  std::vector<std::uint16_t> touched;
  std::vector<std::uint8_t> mark = std::vector<std::uint8_t>(B, 0); // respondents in `touched`
  std::vector<TSum> valueSums; // per cell of a block (ValueCells)
  // The block's respondents with two records in one segment (the layout's
  // `sharing`), and a flag per respondent of the block.
  std::vector<std::uint16_t> sharing;
  std::vector<std::uint8_t> shares = std::vector<std::uint8_t>(B, 0);
};

/// Respondent r's counted quarter-hours of the stations `in` takes (by
/// dense index), each (day, segment) once however many records share it:
/// what a group of stations counts of a respondent in `sharing`.
template <class In>
std::int32_t GroupQh(const TPlan &p, std::size_t r, In &&in) {
  const TSurveyModel &m = p.m;
  std::array<std::bitset<kSegments>, kDays> seen{};
  std::int32_t q = 0;
  for (std::uint32_t e = m.eventStart[r]; e < m.eventStart[r + 1]; ++e) {
    if (!in(static_cast<std::size_t>(p.L.denseOf[m.evStation[e]])) ||
        !(p.placeOk[m.evPlace[e]] && p.platformOk[m.evPlatform[e]]))
      continue;
    const std::size_t d = m.evDay[e];
    if (!((p.activeDays >> d) & 1))
      continue;
    const auto &run = p.run[d];
    for (std::size_t sg = m.evFirst[e]; sg <= m.evLast[e]; ++sg) {
      const std::int32_t c = run[sg + 1] - run[sg];
      if (c != 0 && !seen[d].test(sg)) {
        seen[d].set(sg);
        q += c;
      }
    }
  }
  return q;
}

/// The block's respondents in the base who share a segment between
/// records on a day the request counts, flagged.
void FindSharing(const TPlan &p, const TStationLayout::TBlock &blk, TScratch &x) {
  x.sharing.clear();
  const auto &all = p.L.sharing;
  for (auto it = std::lower_bound(all.begin(), all.end(), blk.first);
       it != all.end() && *it < blk.first + blk.count; ++it) {
    const auto i = static_cast<std::uint16_t>(*it - blk.first);
    if (x.inBase[i] &&
        (p.L.sharingDays[static_cast<std::size_t>(it - all.begin())] & p.activeDays)) {
      x.sharing.push_back(i);
      x.shares[i] = 1;
    }
  }
}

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

/// The listeners of station k in block b with their counted listening: the
/// week's sums when all listening counts, else from the records of the
/// days asked for, each listener taken once (and stq, sdays cleared again)
/// and those without counted listening dropped, without a branch.
TSpan StationListening(const TPlan &p, std::size_t b, std::size_t k, TScratch &x) {
  const TStationLayout &L = p.L;
  const std::size_t i = b * L.StationCount() + k;
  const std::uint32_t from = L.listenerStart[i], to = L.listenerStart[i + 1];
  if (p.wholeWeek)
    return {L.listener.data() + from, L.listenerQh.data() + from, L.listenerDays.data() + from,
            to - from};
  if (p.allCodes)
    p.needDays ? StationRecords<true, true>(p, b, k, x) : StationRecords<true, false>(p, b, k, x);
  else
    p.needDays ? StationRecords<false, true>(p, b, k, x) : StationRecords<false, false>(p, b, k, x);
  std::size_t most = to - from;
  if (p.fewDays) {
    most = 0;
    for (int d = 0; d < kDays; ++d)
      if ((p.activeDays >> d) & 1) {
        const std::size_t g = L.GroupIndex(b, k, d);
        most += L.groupStart[g + 1] - L.groupStart[g];
      }
  }
  if (x.spanRespondent.size() < most + 1) {
    x.spanRespondent.resize(most + 1);
    x.spanQh.resize(most + 1);
    x.spanDays.resize(most + 1);
  }
  std::uint16_t *resp = x.spanRespondent.data(), *qh = x.spanQh.data();
  std::uint8_t *days = x.spanDays.data();
  std::int32_t *stq = x.stq.data();
  std::uint8_t *sdays = x.sdays.data();
  std::size_t n = 0;
  auto collect = [&](std::uint16_t r) {
    const std::int32_t q = stq[r];
    resp[n] = r;
    qh[n] = static_cast<std::uint16_t>(q);
    days[n] = sdays[r];
    n += q != 0;
    stq[r] = 0;
    sdays[r] = 0;
  };
  if (p.fewDays) {
    // Only the respondents of the records just read can have listened.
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
  return {resp, qh, days, n};
}

/// Adds each listener's quarter-hours to its respondent's `sums`.
void AddQh(std::int32_t *sums, const TSpan &s) {
  for (std::size_t j = 0; j < s.n; ++j)
    sums[s.respondent[j]] += s.qh[j];
}
/// Adds each listener's days to its respondent's `days`.
void AddDays(std::uint8_t *days, const TSpan &s) {
  for (std::size_t j = 0; j < s.n; ++j)
    days[s.respondent[j]] |= s.days[j];
}

/// The sums a cell takes from its listeners, for adding into the cell in
/// one go.
struct TListenSums {
  TSum reach, qh, days1, days2, ageW, ageSum, ageQhW, ageQhSum;

  /// One listener of weight w with q counted quarter-hours (none: nothing
  /// counts) on `days`, of age `age`.
  template <bool kDays, bool kAge>
  void Add(TSum w, std::int32_t q, std::uint8_t days, std::int16_t age) {
    const TSum wr = q > 0 ? w : TSum();
    reach += wr;
    qh += wr * q;
    if constexpr (kDays) {
      const int k = std::popcount(static_cast<unsigned>(days));
      days1 += wr * k;
      days2 += wr * k * k;
    }
    if constexpr (kAge) {
      const TSum wa = age != TAnswerColumn::kNone ? wr : TSum();
      ageW += wa;
      ageSum += wa * age;
      ageQhW += wa * q;
      ageQhSum += wa * q * age;
    }
  }
  void Add(const TListenSums &o) {
    reach += o.reach;
    qh += o.qh;
    days1 += o.days1;
    days2 += o.days2;
    ageW += o.ageW;
    ageSum += o.ageSum;
    ageQhW += o.ageQhW;
    ageQhSum += o.ageQhSum;
  }
  void AddTo(TCellAcc &c) const {
    c.reach += reach;
    c.qh += qh;
    c.days1 += days1;
    c.days2 += days2;
    c.ageW += ageW;
    c.ageSum += ageSum;
    c.ageQhW += ageQhW;
    c.ageQhSum += ageQhSum;
  }
};

/// The sums of n listeners, listener j given by at(j) as (respondent of the
/// block, quarter-hours, days), in four interleaved sums so that the
/// additions need not wait for each other.
/// Listener j of a run of listeners: respondent of the block, counted
/// quarter-hours, days.
struct TAt {
  std::size_t i;
  std::int32_t q;
  std::uint8_t days;
};

template <bool kDays, bool kAge, class At>
TListenSums SumListens(const TScratch &x, std::size_t n, At at) {
  const TSum *w = x.w.data();
  const std::int16_t *age = x.age.data();
  TListenSums s[4];
  std::size_t j = 0;
  for (; j + 4 <= n; j += 4)
    for (std::size_t u = 0; u < 4; ++u) {
      const TAt l = at(j + u);
      s[u].Add<kDays, kAge>(w[l.i], l.q, l.days, age[l.i]);
    }
  for (; j < n; ++j) {
    const TAt l = at(j);
    s[0].Add<kDays, kAge>(w[l.i], l.q, l.days, age[l.i]);
  }
  s[0].Add(s[1]);
  s[2].Add(s[3]);
  s[0].Add(s[2]);
  return s[0];
}

template <class At>
TListenSums SumListens(const TPlan &p, const TScratch &x, std::size_t n, At at) {
  if (p.needDays)
    return p.needAge ? SumListens<true, true>(x, n, at) : SumListens<true, false>(x, n, at);
  return p.needAge ? SumListens<false, true>(x, n, at) : SumListens<false, false>(x, n, at);
}

/// Adds one listen to cell `acc`.
inline void AddListen(const TPlan &p, const TScratch &x, TCellAcc &acc, std::uint16_t i,
                      std::int32_t q, std::uint8_t days, bool unique) {
  const TSum w = x.w[i];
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

/// Calls fn with each row value of respondent i (0 without a row breakdown).
template <class Fn>
void ForRows(const TPlan &p, const TScratch &x, std::uint16_t i, Fn &&fn) {
  if (p.rowHits.None())
    fn(std::size_t{0});
  else
    for (std::uint32_t h = x.rowStart[i]; h < x.rowStart[i + 1u]; ++h)
      fn(std::size_t{x.rowHit[h]});
}
/// Calls fn with each across value of respondent i (0 without one).
template <class Fn>
void ForAcross(const TPlan &p, const TScratch &x, std::uint16_t i, Fn &&fn) {
  if (p.acrossHits.None())
    fn(std::size_t{0});
  else
    for (std::uint32_t h = x.acrossStart[i]; h < x.acrossStart[i + 1u]; ++h)
      fn(std::size_t{x.acrossHit[h]});
}

/// A block as the steps of its counting see it.
struct TBlockView {
  const TStationLayout::TBlock &blk;
  std::size_t b, sb; // block, survey index
  bool CellOn(const TPlan &p, std::size_t c) const { return (p.cellMask[c] >> sb) & 1; }
};

/// The cells one listen of station value v goes to.
void ListenToValue(const TPlan &p, const TBlockView &bv, TScratch &x, TFigures &f, std::size_t v,
                   std::uint16_t i, std::int32_t q, std::uint8_t days, bool unique) {
  if (p.rowsStation) {
    ForAcross(p, x, i, [&](std::size_t a) {
      const std::size_t c = v * p.A + a;
      if (bv.CellOn(p, c))
        AddListen(p, x, f.cell[c], i, q, days, unique);
    });
    return;
  }
  ForRows(p, x, i, [&](std::size_t row) {
    const std::size_t c = row * p.A + v;
    if (bv.CellOn(p, c))
      AddListen(p, x, f.cell[c], i, q, days, unique);
  });
  if (p.sp.hasTotal) {
    const std::size_t c = p.Rv * p.A + v;
    if (bv.CellOn(p, c))
      AddListen(p, x, f.cell[c], i, q, days, unique);
  }
}

/// Whether the request admits respondent r (before its breakdowns): its
/// or-parts, area and listener filters.
bool Admitted(const TPlan &p, std::size_t r) {
  const TSurveyModel &m = p.m;
  const TReportSpec &sp = p.sp;
  if (!p.respondentOk[r])
    return false;
  if (!sp.areaOk.empty()) {
    const auto pc = m.postcode[r];
    if (pc < 0 || static_cast<std::size_t>(pc) >= sp.areaOk.size() ||
        !sp.areaOk[static_cast<std::size_t>(pc)])
      return false;
  }
  if (sp.hasNotListen && Listened(m, r, sp.notListen, nullptr))
    return false;
  return !sp.hasListen ||
         Listened(m, r, sp.listen, sp.listenWithinSet ? &sp.listenWithin : nullptr);
}

/// 1. The base: each respondent's weight (0 outside it), age and
/// breakdown values; the all-radio week sums when they come from the
/// layout.
void FillBase(const TPlan &p, const TBlockView &bv, TScratch &x) {
  const TSurveyModel &m = p.m;
  const TReportSpec &sp = p.sp;
  const TStationLayout::TBlock &blk = bv.blk;
  const std::size_t n = blk.count;
  x.rowHit.clear();
  x.acrossHit.clear();
  if (p.allFromWeek && p.allInScratch) {
    const std::uint16_t *qh = p.L.weekQh.data() + blk.first;
    std::int32_t *allQ = x.allQ.data();
    for (std::size_t i = 0; i < n; ++i)
      allQ[i] = qh[i];
  }
  if (p.allFromWeek && p.allDays)
    std::copy_n(p.L.weekDays.data() + blk.first, n, x.allDays.data());
  const bool rowsNone = p.rowHits.None(), acrossNone = p.acrossHits.None();
  if (rowsNone && acrossNone && sp.areaOk.empty() && !sp.hasNotListen && !sp.hasListen &&
      !p.needAge) {
    // Raw pointers: stores through the vectors' own would make the
    // compiler reload them on every turn (a byte may alias them).
    const std::uint8_t *ok = p.respondentOk + blk.first;
    const double *weight = m.weight.data() + blk.first;
    std::uint8_t *inBase = x.inBase.data();
    TSum *w = x.w.data();
    for (std::size_t i = 0; i < n; ++i) {
      inBase[i] = ok[i] != 0;
      w[i] = ok[i] != 0 ? TSum::Weight(weight[i]) : TSum();
    }
    return;
  }
  p.rowHits.StartBlock(blk, x.rowBlock);
  p.acrossHits.StartBlock(blk, x.acrossBlock);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t r = blk.first + i;
    bool ok = Admitted(p, r);
    const auto rows = static_cast<std::uint32_t>(x.rowHit.size());
    const auto acrosses = static_cast<std::uint32_t>(x.acrossHit.size());
    x.rowStart[i] = rows;
    x.acrossStart[i] = acrosses;
    if (ok && !rowsNone) {
      p.rowHits.Append(i, r, x.rowBlock, x.rowHit);
      ok = x.rowHit.size() > rows;
    }
    if (ok && !acrossNone) {
      p.acrossHits.Append(i, r, x.acrossBlock, x.acrossHit);
      ok = x.acrossHit.size() > acrosses;
    }
    if (!ok) { // in no row or column: counted nowhere
      x.rowHit.resize(rows);
      x.acrossHit.resize(acrosses);
    }
    x.inBase[i] = ok;
    x.w[i] = ok ? TSum::Weight(m.weight[r]) : TSum();
    if (p.needAge)
      x.age[i] = ok ? m.FirstAnswer(*p.age, r) : TAnswerColumn::kNone;
  }
  x.rowStart[n] = static_cast<std::uint32_t>(x.rowHit.size());
  x.acrossStart[n] = static_cast<std::uint32_t>(x.acrossHit.size());
}

/// The listens of a station that is one station value alone, straight into
/// that value's cells: summed over the listeners first when the other axis
/// has no breakdown.
void DirectCells(const TPlan &p, const TBlockView &bv, TScratch &x, TFigures &f, std::size_t v,
                 const TSpan &s) {
  const bool otherNone = p.rowsStation ? p.acrossHits.None() : p.rowHits.None();
  if (!otherNone) {
    for (std::size_t j = 0; j < s.n; ++j)
      if (x.inBase[s.respondent[j]])
        ListenToValue(p, bv, x, f, v, s.respondent[j], s.qh[j], s.days[j], false);
    return;
  }
  const TListenSums sums = SumListens(p, x, s.n, [&](std::size_t j) {
    return TAt{s.respondent[j], s.qh[j], s.days[j]};
  });
  auto put = [&](std::size_t c) {
    if (bv.CellOn(p, c))
      sums.AddTo(f.cell[c]);
  };
  if (p.rowsStation) {
    put(v * p.A);
  } else {
    put(v);
    if (p.sp.hasTotal)
      put(p.Rv * p.A + v);
  }
}

/// 2. The station passes: each station's listening into the respondents'
/// sums it counts for, and into its cells.
void StationPasses(const TPlan &p, const TBlockView &bv, TScratch &x, TFigures &f) {
  const std::size_t stations = p.L.StationCount();
  x.listens.clear();
  x.listenStart.assign(stations, 0);
  x.listenEnd.assign(stations, 0);
  for (std::size_t k = 0; k < stations; ++k) {
    if (!p.Visits(k))
      continue;
    const std::uint8_t role = p.role[k];
    const TSpan s = StationListening(p, bv.b, k, x);
    if (p.scatterAll) {
      AddQh(x.allQ.data(), s);
      if (p.allDays)
        AddDays(x.allDays.data(), s);
    }
    if (p.needCom && (role & kCommercial))
      AddQh(x.comQ.data(), s);
    if (p.needUnique && (role & kInSet)) {
      if (p.stationAxis)
        AddQh(x.setQ.data(), s);
      else if (!p.targetIsAll && !(role & kTarget))
        AddQh(x.oQ.data(), s);
    }
    if (role & kTarget) {
      AddQh(x.tQ.data(), s);
      if (p.needDays)
        AddDays(x.tDays.data(), s);
    }
    if (role & kInUnion) {
      AddQh(x.unionQ.data(), s);
      if (p.needDays)
        AddDays(x.unionDays.data(), s);
    }
    // Its own value's cells at once, unless unique reach needs the
    // respondent's whole listening first.
    const std::int32_t direct = p.needUnique ? -1 : p.directValue[k];
    x.listenStart[k] = static_cast<std::uint32_t>(x.listens.size());
    if (direct >= 0) {
      DirectCells(p, bv, x, f, static_cast<std::size_t>(direct), s);
    } else if (role & kOnAxis) {
      for (std::size_t j = 0; j < s.n; ++j)
        if (x.inBase[s.respondent[j]])
          x.listens.push_back({s.respondent[j], s.days[j], s.qh[j]});
    }
    x.listenEnd[k] = static_cast<std::uint32_t>(x.listens.size());
  }
}

/// The sums of groups of stations (all radio, commercial, several
/// reporting stations, the totals row) of the block's respondents who
/// share a segment between records: the station passes added up the
/// stations' own sums, a group counts each segment once.
void SharedSegmentsOnce(const TPlan &p, const TBlockView &bv, TScratch &x) {
  auto with = [&](std::uint8_t bit) {
    return [&p, bit](std::size_t k) { return (p.role[k] & bit) != 0; };
  };
  for (std::uint16_t i : x.sharing) {
    const std::size_t r = bv.blk.first + i;
    if (p.scatterAll)
      x.allQ[i] = GroupQh(p, r, [](std::size_t) { return true; });
    if (p.needCom)
      x.comQ[i] = GroupQh(p, r, with(kCommercial));
    if (p.targetGroup && !p.targetIsAll)
      x.tQ[i] = GroupQh(p, r, with(kTarget));
    if (p.needUnion && !p.unionIsAll)
      x.unionQ[i] = GroupQh(p, r, with(kInUnion));
  }
}

/// 3. The cells of the station values not yet counted.
void AxisCells(const TPlan &p, const TBlockView &bv, TScratch &x, TFigures &f) {
  for (std::size_t v = 0; v < p.valueStations.size(); ++v) {
    const auto &ks = p.valueStations[v];
    if (ks.size() == 1) {
      if (!p.needUnique && p.directValue[ks[0]] == static_cast<std::int32_t>(v))
        continue;
      for (std::uint32_t j = x.listenStart[ks[0]]; j < x.listenEnd[ks[0]]; ++j) {
        const TListen &l = x.listens[j];
        ListenToValue(p, bv, x, f, v, l.respondent, l.qh, l.days, x.setQ[l.respondent] == l.qh);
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
      // Unique reach compares the sums as written; the combination counts
      // a segment its stations share once.
      const bool unique = x.setQ[i] == x.vq[i];
      const std::int32_t q = x.shares[i]
                                 ? GroupQh(p, bv.blk.first + i,
                                           [&](std::size_t k) {
                                             return std::find(ks.begin(), ks.end(), k) != ks.end();
                                           })
                                 : x.vq[i];
      ListenToValue(p, bv, x, f, v, i, q, x.vdays[i], unique);
      x.vq[i] = 0;
      x.vdays[i] = 0;
    }
  }
}

/// The sums over a block's respondents that station rows without columns
/// need: population, sample, all radio.
struct TRowSums {
  TSum people, reach, qh, comQh;
  double sample = 0;
};

/// One pass over the block's respondents (allQ: each one's all-radio
/// quarter-hours, from the layout's week sums or the station passes),
/// in a loop the compiler turns into vector instructions.
template <class Q>
TRowSums RowSums(std::size_t n, const TSum *w, const std::uint8_t *inBase, const Q *allQ,
                 const std::int32_t *comQ, bool commercial) {
  TSum people, reach, qh, comQh;
  double sample = 0;
  if (commercial) {
    for (std::size_t i = 0; i < n; ++i) {
      const TSum wr = allQ[i] > 0 ? w[i] : TSum();
      people += w[i];
      sample += inBase[i];
      reach += wr;
      qh += wr * allQ[i];
      comQh += wr * comQ[i];
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const TSum wr = allQ[i] > 0 ? w[i] : TSum();
      people += w[i];
      sample += inBase[i];
      reach += wr;
      qh += wr * allQ[i];
    }
  }
  return {people, reach, qh, comQh, sample};
}

/// 4. Station rows without columns: population, all radio and the totals
/// row, each summed over the block's respondents at once. A totals row of
/// every station is all radio: its reach and hours are those sums.
void StationRowCells(const TPlan &p, const TBlockView &bv, TScratch &x, TFigures &f) {
  const std::size_t n = bv.blk.count;
  const std::int32_t *allQ = x.allQ.data();
  const TRowSums sums =
      p.allFromWeek ? RowSums(n, x.w.data(), x.inBase.data(), p.L.weekQh.data() + bv.blk.first,
                              x.comQ.data(), p.needCom)
                    : RowSums(n, x.w.data(), x.inBase.data(), allQ, x.comQ.data(), p.needCom);
  TPopAcc &pop = f.pop[f.PopIndex(0, 0) * f.S + bv.sb];
  pop.pop += sums.people;
  pop.sample += sums.sample;
  if (p.needAll) {
    TAllAcc &all = f.all[f.AllIndex(0, 0) * f.S + bv.sb];
    all.reach += sums.reach;
    all.qh += sums.qh;
    all.comQh += sums.comQh;
  }
  const std::size_t totalCell = p.Rv * p.A;
  if (!p.needUnion || !bv.CellOn(p, totalCell))
    return;
  if (p.unionIsAll && !p.needDays && !p.needAge) {
    f.cell[totalCell].reach += sums.reach;
    f.cell[totalCell].qh += sums.qh;
    return;
  }
  if (p.unionIsAll && p.allFromWeek) {
    const std::uint16_t *week = p.L.weekQh.data() + bv.blk.first;
    const std::uint8_t *days = x.allDays.data();
    SumListens(p, x, n, [&](std::size_t j) {
      return TAt{j, week[j], days[j]};
    }).AddTo(f.cell[totalCell]);
    return;
  }
  const std::int32_t *unionQ = p.unionIsAll ? allQ : x.unionQ.data();
  const std::uint8_t *unionDays = p.unionIsAll ? x.allDays.data() : x.unionDays.data();
  SumListens(p, x, n, [&](std::size_t j) {
    return TAt{j, unionQ[j], unionDays[j]};
  }).AddTo(f.cell[totalCell]);
}

/// 4. Any other shape: population, all radio and the reporting station's
/// cells per respondent and value.
void RespondentCells(const TPlan &p, const TBlockView &bv, TScratch &x, TFigures &f) {
  const std::size_t n = bv.blk.count;
  const std::int32_t *allQ = x.allQ.data(), *comQ = x.comQ.data(), *oQ = x.oQ.data();
  const std::int32_t *tQ = p.targetIsAll ? allQ : x.tQ.data();
  const std::uint8_t *tDays = p.targetIsAll ? x.allDays.data() : x.tDays.data();
  const std::int32_t *unionQ = p.unionIsAll ? allQ : x.unionQ.data();
  const std::uint8_t *unionDays = p.unionIsAll ? x.allDays.data() : x.unionDays.data();
  for (std::size_t ii = 0; ii < n; ++ii) {
    const auto i = static_cast<std::uint16_t>(ii);
    if (!x.inBase[i])
      continue;
    const TSum w = x.w[i];
    auto addAll = [&](std::size_t ai) {
      if (p.needAll && allQ[i] > 0) {
        TAllAcc &acc = f.all[ai * f.S + bv.sb];
        acc.reach += w;
        acc.qh += w * allQ[i];
        acc.comQh += w * comQ[i];
      }
    };
    auto addPop = [&](std::size_t row, std::size_t a) {
      TPopAcc &acc = f.pop[f.PopIndex(row, a) * f.S + bv.sb];
      acc.pop += w;
      acc.sample += 1;
    };
    ForAcross(p, x, i, [&](std::size_t a) {
      if (p.rowsStation) {
        addPop(0, a);
        addAll(f.AllIndex(0, a));
        if (p.needUnion && unionQ[i] > 0) {
          const std::size_t c = p.Rv * p.A + a;
          if (bv.CellOn(p, c))
            AddListen(p, x, f.cell[c], i, unionQ[i], unionDays[i], false);
        }
        return;
      }
      // All radio and population per row (and column unless the columns
      // are stations); the reporting station's cells.
      auto addRow = [&](std::size_t row) {
        addPop(row, a);
        addAll(f.AllIndex(row, a));
        if (!p.acrossStation && tQ[i] > 0) {
          const std::size_t c = row * p.A + a;
          if (bv.CellOn(p, c))
            AddListen(p, x, f.cell[c], i, tQ[i], tDays[i], oQ[i] == 0);
        }
      };
      ForRows(p, x, i, addRow);
      if (p.sp.hasTotal)
        addRow(p.Rv);
    });
  }
}

/// The most sums ValueCells keeps in four copies.
constexpr std::size_t kValueSumsAtMost = 32768;
// The sample's term of one respondent, in the units of the other sums.
const TSum kOne = TSum::Weight(1.0);

/// What a respondent adds to each of its cells in ValueCells.
enum TValueSum : std::uint8_t {
  vPop,
  vSample,
  vAllReach,
  vAllQh,
  vAllComQh,
  vReach,
  vQh,
  vUnique, // always
  vDays1,
  vDays2,
  vAgeW,
  vAgeSum,
  vAgeQhW,
  vAgeQhSum, // listening days and age
};

/// 4. Respondent breakdowns on both axes (or none), no station breakdown:
/// what each respondent adds to its cells worked out once, without a
/// branch, and added to the block's sums of each of its cells, which go
/// into the figures at the end of the block. kMore: days and age too.
template <bool kMore>
void ValueCells(const TPlan &p, const TBlockView &bv, TScratch &x, TFigures &f) {
  constexpr std::size_t W = kMore ? 16 : 8;
  const std::size_t n = bv.blk.count, cells = p.R * p.A;
  // Four copies of the sums, taken in turn, so that respondents of the
  // same cell (the totals row: all of them) need not wait for each
  // other's additions.
  const std::size_t copies = cells * W * 4 <= kValueSumsAtMost ? 4 : 1;
  x.valueSums.assign(copies * cells * W, TSum());
  const std::int32_t *allQ = x.allQ.data(), *comQ = x.comQ.data(), *oQ = x.oQ.data();
  const std::int32_t *tQ = p.targetIsAll ? allQ : x.tQ.data();
  const std::uint8_t *tDays = p.targetIsAll ? x.allDays.data() : x.tDays.data();
  const TSum *weight = x.w.data();
  const std::int16_t *age = x.age.data();
  const std::uint8_t *inBase = x.inBase.data();
  const bool all = p.needAll;
  for (std::size_t ii = 0; ii < n; ++ii) {
    if (!inBase[ii])
      continue;
    const auto i = static_cast<std::uint16_t>(ii);
    const TSum w = weight[i];
    const TSum wa = all && allQ[i] > 0 ? w : TSum(), wt = tQ[i] > 0 ? w : TSum();
    TSum v[W] = {w, kOne, wa, wa * allQ[i], wa * comQ[i], wt, wt * tQ[i], oQ[i] == 0 ? wt : TSum()};
    if constexpr (kMore) {
      const int k = std::popcount(static_cast<unsigned>(tDays[i]));
      const TSum wg = p.needAge && age[i] != TAnswerColumn::kNone ? wt : TSum();
      v[vDays1] = wt * k;
      v[vDays2] = wt * k * k;
      v[vAgeW] = wg;
      v[vAgeSum] = wg * age[i];
      v[vAgeQhW] = wg * tQ[i];
      v[vAgeQhSum] = wg * tQ[i] * age[i];
    }
    TSum *sums = x.valueSums.data() + (ii % copies) * cells * W;
    auto add = [&](std::size_t c) {
      TSum *s = sums + c * W;
      for (std::size_t k = 0; k < W; ++k)
        s[k] += v[k];
    };
    ForAcross(p, x, i, [&](std::size_t a) {
      ForRows(p, x, i, [&](std::size_t row) { add(row * p.A + a); });
      if (p.sp.hasTotal)
        add(p.Rv * p.A + a);
    });
  }
  TSum *sums = x.valueSums.data();
  for (std::size_t k = 1; k < copies; ++k)
    for (std::size_t j = 0; j < cells * W; ++j)
      sums[j] += sums[k * cells * W + j];
  for (std::size_t row = 0; row < p.R; ++row)
    for (std::size_t a = 0; a < p.A; ++a) {
      const std::size_t c = row * p.A + a;
      const TSum *s = sums + c * W;
      if (!s[vSample].Positive())
        continue;
      TPopAcc &pop = f.pop[f.PopIndex(row, a) * f.S + bv.sb];
      pop.pop += s[vPop];
      pop.sample += s[vSample].Value();
      if (all) {
        TAllAcc &acc = f.all[f.AllIndex(row, a) * f.S + bv.sb];
        acc.reach += s[vAllReach];
        acc.qh += s[vAllQh];
        acc.comQh += s[vAllComQh];
      }
      if (!bv.CellOn(p, c))
        continue;
      TCellAcc &cell = f.cell[c];
      cell.reach += s[vReach];
      cell.qh += s[vQh];
      cell.unique += s[vUnique];
      if constexpr (kMore) {
        cell.days1 += s[vDays1];
        cell.days2 += s[vDays2];
        cell.ageW += s[vAgeW];
        cell.ageSum += s[vAgeSum];
        cell.ageQhW += s[vAgeQhW];
        cell.ageQhSum += s[vAgeQhSum];
      }
    }
}

/// Leaves the per-respondent sums of the block at 0 for the next.
void ClearSums(const TPlan &p, std::size_t n, TScratch &x) {
  auto clear = [n](auto &v) { std::fill_n(v.begin(), n, 0); };
  if (p.allInScratch)
    clear(x.allQ);
  if (p.allDays)
    clear(x.allDays);
  if (p.needCom)
    clear(x.comQ);
  if (p.needUnique) {
    clear(x.setQ);
    clear(x.oQ);
  }
  if (p.needTarget && !p.targetIsAll) {
    clear(x.tQ);
    clear(x.tDays);
  }
  if (p.needUnion && !p.unionIsAll) {
    clear(x.unionQ);
    clear(x.unionDays);
  }
  for (std::uint16_t i : x.sharing)
    x.shares[i] = 0;
  x.sharing.clear();
}

/// The most cells whose sums ValueCells keeps for a block.
constexpr std::size_t kValueCellsAtMost = 4096;

void CountBlock(const TPlan &p, std::size_t b, TScratch &x, TFigures &f) {
  const TStationLayout::TBlock &blk = p.L.blocks[b];
  const TBlockView bv{blk, b, static_cast<std::size_t>(blk.survey)};
  FillBase(p, bv, x);
  if (p.fixShared)
    FindSharing(p, blk, x);
  StationPasses(p, bv, x, f);
  SharedSegmentsOnce(p, bv, x);
  if (p.stationAxis)
    AxisCells(p, bv, x, f);
  if (p.rowsStation && p.acrossHits.None())
    StationRowCells(p, bv, x, f);
  else if (p.stationAxis || p.R * p.A > kValueCellsAtMost)
    RespondentCells(p, bv, x, f);
  else if (p.needDays || p.needAge)
    ValueCells<true>(p, bv, x, f);
  else
    ValueCells<false>(p, bv, x, f);
  ClearSums(p, blk.count, x);
}

/// Runs `fn` with this thread's scratch. The scratch is left cleared by
/// every block, so each thread (the caller's and the pool's) keeps its own
/// for the next request; one that was left midway by an error is dropped.
void WithScratch(const std::function<void(TScratch &)> &fn) {
  thread_local std::unique_ptr<TScratch> kept;
  std::unique_ptr<TScratch> x = kept ? std::move(kept) : std::make_unique<TScratch>();
  fn(*x);
  kept = std::move(x);
}

/// Counts the blocks `work` (of `records` records in all) with at most
/// `workers` threads into `f`.
void CountBlocks(const TPlan &plan, const std::vector<std::size_t> &work, std::size_t records,
                 std::size_t workers, TFigures &f) {
  const TSurveyModel &m = plan.m;
  const TStationLayout &L = plan.L;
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
    WithScratch([&](TScratch &x) {
      for (std::size_t i = cut[c]; i < cut[c + 1]; ++i)
        CountBlock(plan, work[i], x, into);
    });
  };
  if (chunks == 1) {
    run(0, f);
    return;
  }
  std::vector<TFigures> parts(chunks - 1, f);
  std::atomic<std::size_t> next{0};
  RunParts(workers, [&](std::size_t) {
    for (std::size_t c = next++; c < chunks; c = next++)
      run(c, c == 0 ? f : parts[c - 1]);
  });
  for (const TFigures &part : parts)
    AddFigures(f, part);
}

// ---------------------------------------------------------------------------
// Requests with a reporting station and no station breakdown: their
// population, sample and all-radio figures are the same whichever station
// reports, so they are kept (kept_counts.h) after the first such request and
// only the reporting station's listeners are counted from then on.

/// Whether the request's base figures can be kept and its cells counted
/// from the reporting station's listeners alone.
bool KeepsBase(const TPlan &p) {
  return !p.stationAxis && p.needTarget && !p.sp.targetAll && !p.targetIsAll;
}

/// Appends the listening counted: days and segments, places, platforms.
void PutListening(const TPlan &p, TBaseKey &key) {
  const TEventFilter &ev = p.sp.parts.front().events;
  key.Put(ev.segments);
  key.Put(ev.place);
  key.Put(ev.platform);
}

/// Everything the base figures are counted from (FillBase, the all-radio
/// and commercial sums, the population and all-radio sums of the cells).
TBaseKey BaseKeyOf(const TPlan &p) {
  const TReportSpec &sp = p.sp;
  TBaseKey key;
  key.Put(sp.surveysUsed);
  key.Put(sp.totalsMask);
  key.Put(sp.hasTotal);
  key.Put(p.needAll);
  key.Put(p.needCom);
  key.Put(sp.commercial);
  PutListening(p, key);
  key.Put(sp.areaOk.size());
  key.settings.append(sp.areaOk.begin(), sp.areaOk.end());
  key.Put(sp.hasNotListen);
  if (sp.hasNotListen)
    key.Put(sp.notListen);
  key.Put(sp.hasListen);
  if (sp.hasListen) {
    key.Put(sp.listen);
    key.Put(sp.listenWithinSet);
    if (sp.listenWithinSet)
      key.Put(sp.listenWithin);
  }
  for (const TDim *dim : {&sp.rows, &sp.across}) {
    key.Put(dim->kind);
    key.Put(dim->surveyDim);
    key.Put(std::bit_cast<std::uintptr_t>(
        dim->answers)); // a column of the model, which owns this cache
    key.Put(dim->values.size());
    for (const TDimValue &v : dim->values)
      key.Put(v.surveys);
    key.Put(dim->valueOfCode.size());
    for (const auto &[code, k] : dim->valueOfCode) {
      key.Put(code);
      key.Put(k);
    }
    key.Put(dim->audienceOk.size());
    for (const auto &ok : dim->audienceOk)
      key.flags.push_back({ok, ok->data(), ok->size()});
  }
  key.flags.push_back({nullptr, p.respondentOk, sp.parts.front().respondentOk.size()});
  return key;
}

/// Each respondent's counted quarter-hours of the report's station set.
std::vector<std::int32_t> SetListening(const TPlan &p) {
  std::vector<std::int32_t> q(p.m.RespondentCount(), 0);
  WithScratch([&](TScratch &x) {
    for (std::size_t b = 0; b < p.L.blocks.size(); ++b)
      for (std::size_t k = 0; k < p.L.StationCount(); ++k)
        if (p.role[k] & kInSet) {
          const TSpan s = StationListening(p, b, k, x);
          std::int32_t *out = q.data() + p.L.blocks[b].first;
          for (std::size_t j = 0; j < s.n; ++j)
            out[s.respondent[j]] += s.qh[j];
        }
  });
  return q;
}

/// The key of SetListening: the listening and the station set.
std::string SetListeningKey(const TPlan &p) {
  TBaseKey key;
  PutListening(p, key);
  key.Put(p.sp.reportSetAll);
  key.Put(p.sp.reportSet);
  return key.settings;
}

/// The cells of a request whose base figures are kept: what ValueCells
/// adds, from the reporting station's listeners alone (everyone else adds
/// nothing to a cell). `setQ`: each respondent's listening to the station
/// set (for unique reach), nullptr when unique reach is not wanted.
void ListenerCells(const TPlan &p, const std::vector<std::size_t> &work, const std::int32_t *setQ,
                   TScratch &x, TFigures &f) {
  std::vector<std::size_t> targets;
  for (std::size_t k = 0; k < p.L.StationCount(); ++k)
    if (p.role[k] & kTarget)
      targets.push_back(k);
  for (std::size_t b : work) {
    const TStationLayout::TBlock &blk = p.L.blocks[b];
    const TBlockView bv{blk, b, static_cast<std::size_t>(blk.survey)};
    // The reporting station's listening per listener, and its part in the
    // station set (x.setQ).
    x.touched.clear();
    for (std::size_t k : targets) {
      const TSpan s = StationListening(p, b, k, x);
      const bool inSet = p.role[k] & kInSet;
      for (std::size_t j = 0; j < s.n; ++j) {
        const std::uint16_t i = s.respondent[j];
        if (!x.mark[i]) {
          x.mark[i] = 1;
          x.touched.push_back(i);
        }
        x.tQ[i] += s.qh[j];
        x.tDays[i] |= s.days[j];
        if (inSet)
          x.setQ[i] += s.qh[j];
      }
    }
    for (std::uint16_t i : x.touched) {
      std::int32_t q = x.tQ[i];
      const std::int32_t inSetQ = x.setQ[i];
      const std::uint8_t days = x.tDays[i];
      x.tQ[i] = x.setQ[i] = 0;
      x.tDays[i] = x.mark[i] = 0;
      const std::size_t r = blk.first + i;
      if (q <= 0 || !Admitted(p, r))
        continue;
      if (p.targetGroup && p.L.Shares(static_cast<std::uint32_t>(r)))
        q = GroupQh(p, r, [&p](std::size_t k) { return (p.role[k] & kTarget) != 0; });
      x.rowHit.clear();
      x.acrossHit.clear();
      p.rowHits.AppendOne(r, blk.survey, x.rowHit);
      p.acrossHits.AppendOne(r, blk.survey, x.acrossHit);
      if (x.rowHit.empty() || x.acrossHit.empty())
        continue;
      const TSum w = TSum::Weight(p.m.weight[r]);
      TCellAcc add;
      add.reach = w;
      add.qh = w * q;
      add.unique = !setQ || setQ[r] == inSetQ ? w : TSum();
      const int k = std::popcount(static_cast<unsigned>(days));
      add.days1 = w * k;
      add.days2 = w * k * k;
      const std::int16_t age = p.needAge ? p.m.FirstAnswer(*p.age, r) : TAnswerColumn::kNone;
      if (age != TAnswerColumn::kNone) {
        add.ageW = w;
        add.ageSum = w * age;
        add.ageQhW = w * q;
        add.ageQhSum = w * q * age;
      }
      auto put = [&](std::size_t c) {
        if (!bv.CellOn(p, c))
          return;
        f.cell[c] += add;
      };
      for (std::uint16_t a : x.acrossHit) {
        for (std::uint16_t row : x.rowHit)
          put(row * p.A + a);
        if (p.sp.hasTotal)
          put(p.Rv * p.A + a);
      }
    }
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
  if (!KeepsBase(plan)) {
    CountBlocks(plan, work, records, workers, f);
    return f;
  }
  TKeptCounts &kept = m.KeptCounts();
  TBaseKey key = BaseKeyOf(plan);
  if (auto base = kept.Base(key)) {
    f.pop = base->pop;
    f.all = base->all;
    std::shared_ptr<const std::vector<std::int32_t>> set;
    if (plan.needUnique)
      set = kept.SetListening(SetListeningKey(plan), [&] { return SetListening(plan); });
    WithScratch([&](TScratch &x) { ListenerCells(plan, work, set ? set->data() : nullptr, x, f); });
    return f;
  }
  CountBlocks(plan, work, records, workers, f);
  kept.KeepBase(std::move(key), std::make_shared<const TBaseFigures>(TBaseFigures{f.pop, f.all}));
  return f;
}

} // namespace tavro::engine
