/*
 * Counts respondents' listening into a TFigures grid: cells of rows by columns, all-radio sums and
 * population sums, each kept per survey. Count finds the respondent range of the surveys used. It
 * then hands the request to the station passes, to the audience-by-audience split, or to the
 * general pass CountRange. The general pass is split across worker threads, each filling its own
 * TFigures, and the results are summed with AddFigures. CountRange walks each respondent's
 * listening records segment by segment. It gathers quarter-hours in per-respondent scratch arrays
 * and folds them once per respondent into reach, quarter-hours, unique reach, day counts and age
 * sums.
 */
#include "server/engine/count.h"

#include "server/engine/report.h"
#include "server/engine/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <bit>

namespace tavro::engine {

namespace {

// Read once per Count call; a value of 0 is treated as 1.
std::atomic<std::size_t> g_respondentsPerWorker{60000};
// When false, Count always takes the general pass.
std::atomic<bool> g_stationPasses{true};

/// Counts the respondents from..to-1 into `f` (sized by EmptyFigures).
// NOLINTNEXTLINE(readability-function-size): the engine's hot loop, kept whole (bench-engine)
void CountRange(const TSurveyModel &m, const TReportSpec &sp, TFigures &f, std::size_t from,
                std::size_t to) {
  // Row value indices run from 0 to Rv-1; index Rv is the totals row when hasTotal is set.
  const std::size_t Rv = sp.rows.size();
  const bool rowTotal = sp.hasTotal;

  const TAnswerColumn *age = m.Answers(kAgeQuestion);
  // Any breakdown that depends on the segment or limits the listening needs every segment
  // examined, which rules out the whole-record shortcut below.
  const bool segmentDims = sp.rows.kind == TDimKind::Segment ||
                           sp.across.kind == TDimKind::Segment || sp.rows.LimitsListening() ||
                           sp.across.LimitsListening();

  // What each station number is to this request, looked up once per record.
  enum : std::uint8_t { kCommercial = 1, kTarget = 2, kInSet = 4 };
  // Covering every 16-bit station number lets stationFlags[st] be read without a bounds check;
  // numbers at or above kMaxStation get kTarget or kInSet only through the All flags.
  std::vector<std::uint8_t> stationFlags(65536, 0);
  for (std::size_t st = 0; st < stationFlags.size(); ++st) {
    const bool known = st < kMaxStation;
    stationFlags[st] = static_cast<std::uint8_t>(
        (known && sp.commercial.test(st) ? kCommercial : 0) |
        (sp.targetAll || (known && sp.target.test(st)) ? kTarget : 0) |
        (sp.reportSetAll || (known && sp.reportSet.test(st)) ? kInSet : 0));
  }

  // The cells that measure a group of stations (a combination, the totals
  // row of station rows, several reporting stations or all radio): like all
  // radio, they count a segment of a respondent once however many records
  // share it. A single station counts every record as written.
  const TStationLayout &L = m.byStation;
  // Counts the ids that are in range and have a dense slot in the station layout.
  auto heardStations = [&](const std::vector<int> &ids) {
    std::size_t n = 0;
    for (int id : ids)
      n += id >= 0 && id < 65536 && L.denseOf[static_cast<std::size_t>(id)] >= 0;
    return n;
  };
  // The target is a group when it is all radio or spans more than one laid-out station.
  bool targetGroup = sp.targetAll;
  if (!targetGroup) {
    std::size_t n = 0;
    for (std::size_t st = 0; st < kMaxStation && st < L.denseOf.size(); ++st)
      n += sp.target.test(st) && L.denseOf[st] >= 0;
    targetGroup = n > 1;
  }
  std::vector<std::uint8_t> cellGroup(f.R * f.A, 0);
  for (std::size_t r = 0; r < f.R; ++r)
    for (std::size_t a = 0; a < f.A; ++a) {
      bool group = targetGroup;
      // On station rows, the totals row (r >= Rv) is always a group; a row or column station is a
      // group when it includes more than one laid-out station.
      if (f.rowsStation)
        group = r >= Rv || heardStations(sp.rows.values[r].station->includes) > 1;
      else if (f.acrossStation)
        group = heardStations(sp.across.values[a].station->includes) > 1;
      cellGroup[r * f.A + a] = group;
    }
  // Per respondent who shares a segment: the (day, segment)s each group
  // cell, all radio and commercial have counted.
  using TSeen = std::bitset<static_cast<std::size_t>(kDays) * kSegments>;
  std::vector<TSeen> seenCell(f.R * f.A), seenAll(f.allRows * f.allCols),
      seenCom(f.allRows * f.allCols);
  bool shares = false;
  std::size_t seenBit = 0;
  // Returns true only the first time the current (day, segment) is marked in that set.
  auto once = [&](TSeen &seen) {
    if (seen.test(seenBit))
      return false;
    seen.set(seenBit);
    return true;
  };

  // Per-respondent scratch.
  std::vector<std::int32_t> tq(f.R * f.A, 0), oq(f.R * f.A, 0), dup(f.R * f.A, 0);
  std::vector<std::uint8_t> days(f.R * f.A, 0);
  std::vector<std::int32_t> aq(f.allRows * f.allCols, 0), cq(f.allRows * f.allCols, 0),
      setq(f.allRows * f.allCols, 0);
  std::vector<std::uint8_t> cellTouched(f.R * f.A, 0), allTouched(f.allRows * f.allCols, 0);
  std::vector<std::size_t> cells, alls;
  std::vector<std::uint16_t> rowResp, acrossResp, rowHit, acrossHit;
  std::vector<std::size_t> active;
  // The single value 0 stands for an axis with no respondent-level breakdown.
  static const std::vector<std::uint16_t> zero = {0};

  // For a group cell of a respondent who shares segments, each (day, segment) adds to tq only
  // once; repeats go to dup, so the unique-reach test can still compare totals as written.
  auto addT = [&](std::size_t c, int q) {
    if (!shares || !cellGroup[c] || once(seenCell[c]))
      tq[c] += q;
    else
      dup[c] += q; // counted once already; unique reach still sees it
  };
  // setq is never deduplicated, so it stays comparable with tq + dup.
  auto addAll = [&](std::size_t ai, int q, bool isCom, bool inSet) {
    if (!shares || once(seenAll[ai]))
      aq[ai] += q;
    if (isCom && (!shares || once(seenCom[ai])))
      cq[ai] += q;
    if (inSet)
      setq[ai] += q; // unique reach compares it with a station's own sum
  };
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
    if (r >= Rv)
      return sp.totalsMask;
    // No row values means the base mask; the totals row uses totalsMask.
    return sp.rows.values.empty() ? sp.baseMask : sp.rows.values[r].surveys;
  };
  auto acrossMask = [&](std::size_t a) -> TMask {
    return sp.across.values.empty() ? ~TMask(0) : sp.across.values[a].surveys;
  };
  // A respondent adds to a cell only if the bit of their survey is set here.
  std::vector<TMask> cellMask(f.R * f.A);
  for (std::size_t r = 0; r < f.R; ++r)
    for (std::size_t a = 0; a < f.A; ++a)
      cellMask[r * f.A + a] = rowMask(r) & acrossMask(a);

  {
    for (std::size_t r = from; r < to; ++r) {
      const int s = m.surveyIndex[r];
      // The range can contain surveys between the used ones that are not themselves used; they are
      // skipped here.
      if (!((sp.surveysUsed >> s) & 1))
        continue;
      // An empty areaOk means no area limit; a negative or out-of-range postcode excludes the
      // respondent.
      if (!sp.areaOk.empty()) {
        auto pc = m.postcode[r];
        if (pc < 0 || static_cast<std::size_t>(pc) >= sp.areaOk.size() ||
            !sp.areaOk[static_cast<std::size_t>(pc)])
          continue;
      }
      // Only or-parts that admit this respondent are considered for their records.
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

      const TSum w = TSum::Weight(m.weight[r]);
      const std::size_t sb = static_cast<std::size_t>(s);

      // Which respondent-level breakdown values the respondent belongs to.
      const std::vector<std::uint16_t> *rr = &zero, *ra = &zero;
      // A respondent in no row value is skipped entirely, population included.
      if (sp.rows.RespondentDim()) {
        sp.rows.RespondentHits(m, r, rowResp);
        if (rowResp.empty())
          continue; // in no row, so in no total either
        rr = &rowResp;
      }
      if (sp.across.RespondentDim()) {
        sp.across.RespondentHits(m, r, acrossResp);
        if (acrossResp.empty())
          continue;
        ra = &acrossResp;
      }
      // Population and sample.
      {
        // Index layout: ((row * popCols + col) * S + survey).
        auto addPop = [&](std::size_t prow, std::size_t pcol) {
          TPopAcc &p = f.pop[(prow * f.popCols + pcol) * f.S + sb];
          p.pop += w;
          p.sample += 1;
        };
        // When across is not respondent-level, ra holds just 0, so the loop runs once.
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

      // kNone when the model has no age question or the respondent gave no answer.
      std::int16_t respondentAge = age ? m.FirstAnswer(*age, r) : TAnswerColumn::kNone;
      // Set per respondent and read by addT and addAll through their captures.
      shares = L.Shares(static_cast<std::uint32_t>(r));

      for (std::uint32_t e = m.eventStart[r]; e < m.eventStart[r + 1]; ++e) {
        const std::uint16_t st = m.evStation[e];
        const std::uint8_t d = m.evDay[e], pl = m.evPlace[e], pf = m.evPlatform[e];
        // A record counts only if some active part allows its place and platform.
        bool anyPart = false;
        for (std::size_t p : active)
          if (sp.parts[p].events.AllowsEvent(pl, pf)) {
            anyPart = true;
            break;
          }
        if (!anyPart)
          continue;
        // With one or-part in force and no breakdown by segment, the record's
        // counted quarter-hours come at once from the part's running totals.
        const bool whole = active.size() == 1 && !segmentDims && !shares;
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
            // With several parts, a segment counts if any active part allows both the record and
            // that segment.
            bool ok = false;
            if (active.size() == 1) {
              ok = sp.parts[active[0]].events.segments[d].test(static_cast<std::size_t>(sg));
            } else {
              for (std::size_t p : active) {
                const TEventFilter &ef = sp.parts[p].events;
                if (ef.AllowsEvent(pl, pf) && ef.segments[d].test(static_cast<std::size_t>(sg))) {
                  ok = true;
                  break;
                }
              }
            }
            if (!ok)
              continue;
            q = SegmentQuarterHours(sg);
          }
          seenBit = static_cast<std::size_t>(d) * kSegments + static_cast<std::size_t>(sg);
          // Returns the value indices of an axis that this record counts in. A station axis uses
          // the station's list, which is null for stations beyond byStation. A listening-limited
          // respondent axis keeps only the values whose listening includes this segment, in rowHit
          // or acrossHit chosen by the axis's address.
          auto hitsOf =
              [&](const TDim &dim, const std::vector<std::uint16_t> *resp,
                  const std::vector<std::uint16_t> *stHits) -> const std::vector<std::uint16_t> * {
            switch (dim.kind) {
            case TDimKind::None:
              return &zero;
            case TDimKind::Station:
              return stHits;
            case TDimKind::Respondent: {
              if (!dim.LimitsListening())
                return resp;
              auto &kept = &dim == &sp.rows ? rowHit : acrossHit;
              kept.clear();
              for (std::uint16_t k : *resp)
                if (dim.CountsListening(k, r, d, sg, pl, pf))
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
          // A null list becomes empty: the record then counts in no value of that axis.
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
              // The station axis collapses to one index in the all-radio arrays, so only the other
              // axis picks the slot.
              std::size_t ai = f.rowsStation ? f.AllIndex(0, o) : f.AllIndex(o, 0);
              touchAll(ai);
              addAll(ai, q, isCom, inSet);
              for (std::uint16_t sv : stationHits) {
                std::size_t c = f.rowsStation ? sv * f.A + o : o * f.A + sv;
                touchCell(c);
                addT(c, q);
                days[c] |= static_cast<std::uint8_t>(1u << d);
              }
              // The totals row of station rows takes a record once if any row station matched; for
              // a group it is also deduplicated by segment.
              if (f.rowsStation && rowTotal && !stationHits.empty()) {
                std::size_t c = Rv * f.A + o;
                touchCell(c);
                addT(c, q);
                days[c] |= static_cast<std::uint8_t>(1u << d);
              }
            }
            if (f.acrossStation && rowTotal && !f.rowsStation && !other.empty()) {
              // totals row of a station across: union of the rows
              for (std::uint16_t sv : stationHits) {
                std::size_t c = Rv * f.A + sv;
                touchCell(c);
                addT(c, q);
                days[c] |= static_cast<std::uint8_t>(1u << d);
              }
              std::size_t ai = f.AllIndex(Rv, 0);
              touchAll(ai);
              addAll(ai, q, isCom, inSet);
            }
          } else {
            // Without a station axis, a record counts only when both axes have a value for it.
            if (hr->empty() || ha->empty())
              continue;
            auto add = [&](std::size_t row, std::uint16_t a) {
              std::size_t ai = f.AllIndex(row, a);
              touchAll(ai);
              addAll(ai, q, isCom, false);
              std::size_t c = row * f.A + a;
              // Target stations add to the cell; other reporting stations add only to oq, which
              // the unique-reach test reads; every record adds to all radio.
              if (isTarget) {
                touchCell(c);
                addT(c, q);
                days[c] |= static_cast<std::uint8_t>(1u << d);
              } else if (inSet) {
                touchCell(c);
                oq[c] += q;
              }
            };
            for (std::uint16_t a : *ha) {
              for (std::uint16_t x : *hr)
                add(x, a);
              // The totals row repeats each column's record, provided rows are an actual
              // breakdown.
              if (rowTotal && sp.rows.kind != TDimKind::None)
                add(Rv, a);
            }
          }
        }
      }

      // Fold the respondent into the cells.
      for (std::size_t c : cells) {
        // Cells whose mask lacks this survey get no figures, but their scratch is still cleared
        // below.
        if ((cellMask[c] >> sb) & 1) {
          TCellAcc &acc = f.cell[c];
          if (tq[c] > 0) {
            acc.reach += w;
            acc.qh += w * tq[c];
            bool unique;
            if (f.rowsStation || f.acrossStation) {
              std::size_t row = c / f.A, a = c % f.A;
              std::size_t ai = f.rowsStation ? f.AllIndex(0, a) : f.AllIndex(row, 0);
              // For example, tq 4 and dup 2 with setq 6 means the respondent heard nothing else in
              // the set, so they are unique; another in-set station adding 2 would make setq 8,
              // and they would not be.
              unique = setq[ai] == tq[c] + dup[c]; // both as written
            } else {
              unique = oq[c] == 0;
            }
            if (unique)
              acc.unique += w;
            // k is the number of distinct days with listening in the cell; days1 and days2 sum k
            // and k squared, weighted.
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
        // Only touched cells are reset; the seen sets and dup only change when the respondent
        // shares segments.
        tq[c] = oq[c] = 0;
        days[c] = 0;
        cellTouched[c] = 0;
        if (shares) {
          seenCell[c].reset();
          dup[c] = 0;
        }
      }
      cells.clear();
      for (std::size_t ai : alls) {
        if (aq[ai] > 0) {
          // All-radio sums are per survey at ai * S + sb and take no cell mask.
          TAllAcc &acc = f.all[ai * f.S + sb];
          acc.reach += w;
          acc.qh += w * aq[ai];
          acc.comQh += w * cq[ai];
        }
        aq[ai] = cq[ai] = setq[ai] = 0;
        allTouched[ai] = 0;
        if (shares) {
          seenAll[ai].reset();
          seenCom[ai].reset();
        }
      }
      alls.clear();
    }
  }
}

/// The or-parts of "request and audience": every pair of their parts,
/// prepared.
std::vector<TPart> PartsOfBoth(const std::vector<TPart> &request,
                               const std::vector<TPart> &audience) {
  // Each pair of a request part and an audience part becomes one part, prepared before counting.
  std::vector<TPart> both = EveryPair(request, audience);
  for (TPart &p : both)
    p.Prepare();
  return both;
}

/// Whether the request is best counted audience by audience: one axis
/// holds audiences some of which limit the listening (which keeps the
/// whole request from the station passes), while everything else suits
/// them.
bool AudienceSplitApplies(const TReportSpec &sp) {
  // Exactly one axis must be a respondent axis that limits the listening, and the request's parts
  // must all count the same listening.
  const bool rows = sp.rows.RespondentDim() && sp.rows.LimitsListening();
  const bool across = sp.across.RespondentDim() && sp.across.LimitsListening();
  if (rows == across || sp.parts.empty() || !SameListening(sp.parts))
    return false;
  const TDim &other = rows ? sp.across : sp.rows;
  return other.kind == TDimKind::None || other.kind == TDimKind::Station ||
         (other.kind == TDimKind::Respondent && !other.LimitsListening());
}

/// Counts a request whose rows or columns are audiences that limit the
/// listening as several requests the station passes can count: the
/// audiences without a listening condition together, each of the others
/// on its own with its or-parts joined to the request's, and the totals
/// row (the listening any row counts) as one more. Each sub-request's
/// figures are the same sums as the general pass's for those cells.
TFigures CountAudienceByAudience(const TSurveyModel &m, const TReportSpec &sp) {
  const bool onRows = sp.rows.LimitsListening();
  const TDim &dim = onRows ? sp.rows : sp.across;
  TFigures f = EmptyFigures(m, sp);

  // The request without the audience axis, copied once.
  TReportSpec shell = sp;
  (onRows ? shell.rows : shell.across) = TDim{};
  if (onRows)
    shell.hasTotal = false;
  using TFlags = std::shared_ptr<const std::vector<std::uint8_t>>;
  auto axisOf = [&](std::vector<TDimValue> values, std::vector<TFlags> ok) {
    TDim d;
    d.question = dim.question;
    d.kind = dim.kind;
    d.title = dim.title;
    d.values = std::move(values);
    d.audienceOk = std::move(ok);
    return d;
  };
  // Puts the figures of a sub-request's axis values at `to` (value indices
  // of f).
  auto put = [&](const TFigures &g, const std::vector<std::size_t> &to) {
    const std::size_t S = f.S;
    if (onRows) {
      for (std::size_t k = 0; k < to.size(); ++k) {
        for (std::size_t a = 0; a < f.A; ++a)
          f.cell[to[k] * f.A + a] = g.cell[k * g.A + a];
        for (std::size_t c = 0; c < f.allCols * S; ++c)
          f.all[to[k] * f.allCols * S + c] = g.all[k * g.allCols * S + c];
        for (std::size_t c = 0; c < f.popCols * S; ++c)
          f.pop[to[k] * f.popCols * S + c] = g.pop[k * g.popCols * S + c];
      }
    } else {
      for (std::size_t k = 0; k < to.size(); ++k) {
        for (std::size_t r = 0; r < f.R; ++r)
          f.cell[r * f.A + to[k]] = g.cell[r * g.A + k];
        for (std::size_t r = 0; r < f.allRows; ++r)
          for (std::size_t s = 0; s < S; ++s)
            f.all[(r * f.allCols + to[k]) * S + s] = g.all[(r * g.allCols + k) * S + s];
        for (std::size_t r = 0; r < f.popRows; ++r)
          for (std::size_t s = 0; s < S; ++s)
            f.pop[(r * f.popCols + to[k]) * S + s] = g.pop[(r * g.popCols + k) * S + s];
      }
    }
  };
  auto place = [&](const TReportSpec &sub, const std::vector<std::size_t> &to) {
    put(Count(m, sub), to);
  };

  std::vector<std::size_t> plain;
  std::vector<TDimValue> plainValues;
  std::vector<TFlags> plainOk;
  // Audiences whose every part counts all listening share one sub-request; each of the others gets
  // its own sub-request, with its parts paired with the request's.
  for (std::size_t k = 0; k < dim.values.size(); ++k) {
    const auto &parts = *dim.audienceParts[k];
    if (std::all_of(parts.begin(), parts.end(),
                    [](const TPart &p) { return p.events.CountsAll(); })) {
      plain.push_back(k);
      plainValues.push_back(dim.values[k]);
      plainOk.push_back(dim.audienceOk[k]);
    } else {
      TReportSpec sub = shell;
      (onRows ? sub.rows : sub.across) = axisOf({dim.values[k]}, {dim.audienceOk[k]});
      sub.parts = PartsOfBoth(sp.parts, parts);
      place(sub, {k});
    }
  }
  // Everyone in a plain audience has all their listening in the totals
  // row; the others what their audiences' parts count.
  // (The loops over respondents go through raw pointers, as in BothParts.)
  std::vector<std::uint8_t> inPlain(m.RespondentCount(), 0);
  for (const TFlags &ok : plainOk) {
    const std::uint8_t *in = ok->data();
    std::uint8_t *out = inPlain.data();
    for (std::size_t r = 0, n = std::min(ok->size(), inPlain.size()); r < n; ++r)
      out[r] |= in[r];
  }
  if (!plain.empty()) {
    TReportSpec sub = shell;
    (onRows ? sub.rows : sub.across) = axisOf(std::move(plainValues), std::move(plainOk));
    place(sub, plain);
  }
  if (onRows && sp.hasTotal) {
    // Two sets of respondents, added up: those in a plain audience (the
    // station passes count them) and the others, whose or-parts count
    // different listening (the general pass, over those few only).
    TDimValue total{"Total", 0, nullptr, 0};
    for (const TDimValue &v : dim.values)
      total.surveys |= v.surveys;
    std::vector<std::uint8_t> inLimiting(m.RespondentCount(), 0);
    std::vector<TPart> limitingParts;
    std::uint8_t anyLimiting = 0;
    for (std::size_t k = 0; k < dim.values.size(); ++k) {
      if (std::find(plain.begin(), plain.end(), k) != plain.end())
        continue;
      for (const TPart &p : *dim.audienceParts[k]) {
        // Each limiting part is narrowed to respondents in no plain audience, so the two sets
        // added below never count a respondent twice.
        TPart only = p;
        std::uint8_t *ok = only.respondentOk.data(), *limiting = inLimiting.data();
        const std::uint8_t *plainOnes = inPlain.data();
        for (std::size_t r = 0, n = std::min(only.respondentOk.size(), inPlain.size()); r < n;
             ++r) {
          ok[r] &= static_cast<std::uint8_t>(plainOnes[r] == 0);
          limiting[r] |= ok[r];
          anyLimiting |= ok[r];
        }
        limitingParts.push_back(std::move(only));
      }
    }
    TReportSpec others = shell;
    others.rows =
        axisOf({total}, {std::make_shared<const std::vector<std::uint8_t>>(std::move(inLimiting))});
    // Often everyone in a limiting audience is in a plain one too (one of
    // them is everyone): then the others count nothing.
    TFigures g = EmptyFigures(m, others);
    // Without such respondents, g stays empty and no count is run.
    if (anyLimiting) {
      others.parts = PartsOfBoth(sp.parts, limitingParts);
      g = Count(m, others);
    }
    if (!plain.empty()) {
      // A part admitting just the plain audiences' respondents, so the station passes can count
      // their full listening in the totals row.
      TPart everything;
      everything.respondentOk = inPlain;
      everything.Prepare();
      TReportSpec inPlainRows = shell;
      inPlainRows.rows =
          axisOf({total}, {std::make_shared<const std::vector<std::uint8_t>>(std::move(inPlain))});
      inPlainRows.parts = PartsOfBoth(sp.parts, {everything});
      AddFigures(g, Count(m, inPlainRows));
    }
    // The totals row sits at the index after the last audience value.
    put(g, {sp.rows.values.size()});
  }
  return f;
}

} // namespace

// A station axis collapses the all-radio arrays to one along it, and population is kept only along
// respondent axes. For example, 3 station rows plus a total, 2 respondent columns and 4 surveys
// give R 4, A 2, allRows 1, allCols 2, popRows 1 and popCols 2.
TFigures EmptyFigures(const TSurveyModel &m, const TReportSpec &sp) {
  TFigures f;
  f.R = sp.rows.size() + (sp.hasTotal ? 1 : 0);
  f.A = sp.across.size();
  f.S = static_cast<std::size_t>(m.SurveyCount());
  f.rowsStation = sp.rows.StationDim();
  f.acrossStation = sp.across.StationDim();
  f.allRows = f.rowsStation ? 1 : f.R;
  f.allCols = f.acrossStation ? 1 : f.A;
  f.popRows = sp.rows.RespondentDim() ? f.R : 1;
  f.popCols = sp.across.RespondentDim() ? f.A : 1;
  f.cell.assign(f.R * f.A, {});
  f.all.assign(f.allRows * f.allCols * f.S, {});
  f.pop.assign(f.popRows * f.popCols * f.S, {});
  return f;
}

// Both figures must have the same shape; all-radio and population sums are added field by field.
void AddFigures(TFigures &into, const TFigures &from) {
  for (std::size_t i = 0; i < into.cell.size(); ++i)
    into.cell[i] += from.cell[i];
  for (std::size_t i = 0; i < into.all.size(); ++i) {
    into.all[i].reach += from.all[i].reach;
    into.all[i].qh += from.all[i].qh;
    into.all[i].comQh += from.all[i].comQh;
  }
  for (std::size_t i = 0; i < into.pop.size(); ++i) {
    into.pop[i].pop += from.pop[i].pop;
    into.pop[i].sample += from.pop[i].sample;
  }
}

TFigures Count(const TSurveyModel &m, const TReportSpec &sp) {
  // The range runs from the earliest start of a used survey to the latest end.
  std::size_t from = m.RespondentCount(), to = 0;
  for (int s = 0; s < m.SurveyCount(); ++s)
    if ((sp.surveysUsed >> s) & 1) {
      from = std::min<std::size_t>(from, m.surveyFirst[static_cast<std::size_t>(s)]);
      to = std::max<std::size_t>(to, m.surveyFirst[static_cast<std::size_t>(s) + 1]);
    }
  if (from >= to)
    return EmptyFigures(m, sp);
  const std::size_t perWorker = std::max<std::size_t>(1, g_respondentsPerWorker.load());
  // For example, 150,000 respondents at 60,000 each give 3 workers, capped at the helper threads
  // plus this one.
  const std::size_t workers =
      std::min<std::size_t>({HelperThreads() + 1, (to - from) / perWorker + 1});
  if (g_stationPasses && StationPassesApply(sp))
    return CountByStation(m, sp, workers);
  if (g_stationPasses && AudienceSplitApplies(sp))
    return CountAudienceByAudience(m, sp);

  TFigures f = EmptyFigures(m, sp);
  if (workers <= 1) {
    CountRange(m, sp, f, from, to);
    return f;
  }
  // Workers other than worker 0 fill empty copies of f; worker 0 writes to f itself.
  std::vector<TFigures> parts(workers - 1, f);
  // Ceiling division; for example, 150,000 over 3 workers gives steps of 50,000, and the min keeps
  // the last range within `to`.
  const std::size_t step = (to - from + workers - 1) / workers;
  RunParts(workers, [&](std::size_t w) {
    CountRange(m, sp, w == 0 ? f : parts[w - 1], std::min(to, from + w * step),
               std::min(to, from + (w + 1) * step));
  });
  for (const TFigures &p : parts)
    AddFigures(f, p);
  return f;
}

void SetRespondentsPerWorker(std::size_t n) { g_respondentsPerWorker = n; }

void UseStationPasses(bool on) { g_stationPasses = on; }

} // namespace tavro::engine
