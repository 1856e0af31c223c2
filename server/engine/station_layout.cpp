/*
 * Builds the by-station copy of the diary records from a loaded survey model, and estimates its
 * size for the log. Build makes two passes over the same respondent-ordered events. The first
 * counts records per (block, station, day) group and listeners per (block, station), and prefix
 * sums turn those counts into start offsets. The second places each record at its group's next
 * free slot while summing quarter-hours per listener and per respondent. Both passes must visit
 * events in the same order, because placement fills exactly the sizes the first pass counted.
 */
#include "server/engine/station_layout.h"

#include "server/engine/store_read.h"
#include "server/engine/survey_model.h"

#include <algorithm>
#include <array>
#include <string>

namespace tavro::engine {

// Estimates bytes from element sizes. Records add two bytes for the place and platform columns,
// listeners add two for listenerQh and one for listenerDays, and each sharing entry adds one byte
// for sharingDays.
std::size_t TStationLayout::MemoryBytes() const {
  return stationOf.size() * 2 + denseOf.size() * 4 + blocks.size() * sizeof(TBlock) +
         groupStart.size() * 4 + records.size() * (sizeof(TStationRecord) + 2) +
         listenerStart.size() * 4 + listener.size() * (2 + 2 + 1) + weekQh.size() * 2 +
         weekDays.size() + sharing.size() * 5;
}

TStationLayout TStationLayout::Build(const TSurveyModel &m, std::uint32_t blockRespondents) {
  // A block size of 0 would make the block loop below never advance, so clamping keeps it in 1 ..
  // kBlockRespondents and keeps a respondent's index within its block inside 16 bits.
  blockRespondents = std::clamp<std::uint32_t>(blockRespondents, 1, kBlockRespondents);
  TStationLayout L;
  // Marks every station number that appears in any event. Walking 0 .. 65535 in order then gives
  // dense indices in ascending station-number order; for example, stations 5 and 900 become 0 and
  // 1.
  std::vector<std::uint8_t> used(65536, 0);
  for (std::uint16_t st : m.evStation)
    used[st] = 1;
  L.denseOf.assign(65536, -1);
  for (std::size_t s = 0; s < used.size(); ++s)
    if (used[s]) {
      L.denseOf[s] = static_cast<std::int32_t>(L.stationOf.size());
      L.stationOf.push_back(static_cast<std::uint16_t>(s));
    }
  const std::size_t S = L.stationOf.size();

  // Each survey's respondent range is cut on its own, so no block spans two surveys. For example,
  // 20000 respondents in blocks of 8192 give blocks of 8192, 8192 and 3616, and a survey with no
  // respondents gives no block.
  for (int s = 0; s < m.SurveyCount(); ++s) {
    const std::uint32_t end = m.surveyFirst[static_cast<std::size_t>(s) + 1];
    for (std::uint32_t first = m.surveyFirst[static_cast<std::size_t>(s)]; first < end;
         first += blockRespondents)
      L.blocks.push_back({first, std::min(blockRespondents, end - first), s});
  }

  // Quarter-hours of segments 0 .. s-1 of a whole day.
  std::array<std::int32_t, kSegments + 1> dayQh{};
  // dayQh is a running sum of segment lengths, so segments first..last cover dayQh[last+1] -
  // dayQh[first] quarter-hours; for example, segments 0..4 give 2+2+2+2+1 = 9.
  for (int s = 0; s < kSegments; ++s)
    dayQh[static_cast<std::size_t>(s) + 1] =
        dayQh[static_cast<std::size_t>(s)] + SegmentQuarterHours(s);

  // Records: counted per group, then placed in respondent order.
  L.groupStart.assign(L.blocks.size() * S * kGroupsPerStation + 1, 0);
  // Counts go into index i+1 so that the running sums below turn them straight into start offsets,
  // with the last entry holding the total.
  L.listenerStart.assign(L.blocks.size() * S + 1, 0);
  std::vector<std::uint32_t> seenBy(S, UINT32_MAX); // last respondent listening to a station
  for (std::size_t b = 0; b < L.blocks.size(); ++b) {
    const TBlock &blk = L.blocks[b];
    for (std::uint32_t r = blk.first; r < blk.first + blk.count; ++r)
      for (std::uint32_t e = m.eventStart[r]; e < m.eventStart[r + 1]; ++e) {
        const auto k = static_cast<std::size_t>(L.denseOf[m.evStation[e]]);
        ++L.groupStart[L.GroupIndex(b, k, m.evDay[e]) + 1];
        // A respondent's events are consecutive, so remembering the last respondent per station
        // counts each listener once per station, however many records they have.
        if (seenBy[k] != r) {
          seenBy[k] = r;
          ++L.listenerStart[b * S + k + 1];
        }
      }
  }
  for (std::size_t g = 1; g < L.groupStart.size(); ++g)
    L.groupStart[g] += L.groupStart[g - 1];
  for (std::size_t i = 1; i < L.listenerStart.size(); ++i)
    L.listenerStart[i] += L.listenerStart[i - 1];

  // The arrays are sized from the prefix-sum totals; place and platform share positions with
  // records.
  L.records.resize(L.groupStart.back());
  L.place.resize(L.records.size());
  L.platform.resize(L.records.size());
  L.listener.resize(L.listenerStart.back());
  L.listenerQh.assign(L.listener.size(), 0);
  L.listenerDays.assign(L.listener.size(), 0);
  L.weekQh.assign(m.RespondentCount(), 0);
  L.weekDays.assign(m.RespondentCount(), 0);

  // These are cursors at each group's and each (block, station)'s first slot. Advancing them on
  // each placement keeps every group in respondent order.
  std::vector<std::uint32_t> next(L.groupStart.begin(), L.groupStart.end() - 1);
  std::vector<std::uint32_t> nextListener(L.listenerStart.begin(), L.listenerStart.end() - 1);
  std::vector<std::uint32_t> slot(S, 0); // the listener entry of a station for this respondent
  // seenBy is reset so that the second pass meets each listener's first record exactly where the
  // first pass counted it.
  std::fill(seenBy.begin(), seenBy.end(), UINT32_MAX);
  for (std::size_t b = 0; b < L.blocks.size(); ++b) {
    const TBlock &blk = L.blocks[b];
    for (std::uint32_t r = blk.first; r < blk.first + blk.count; ++r) {
      const auto local = static_cast<std::uint16_t>(r - blk.first);
      std::uint32_t week = 0;
      std::uint8_t sharesOn = 0; // days with a segment two records share
      // 588 bits, one per (day, segment), rounded up to 10 words; the set starts empty for each
      // respondent.
      std::array<std::uint64_t, (kDays * kSegments + 63) / 64> heard{}; // (day, segment) bits
      for (std::uint32_t e = m.eventStart[r]; e < m.eventStart[r + 1]; ++e) {
        const auto k = static_cast<std::size_t>(L.denseOf[m.evStation[e]]);
        const std::uint32_t at = next[L.GroupIndex(b, k, m.evDay[e])]++;
        L.records[at] = {local, m.evFirst[e], static_cast<std::uint8_t>(m.evLast[e] + 1)};
        L.place[at] = m.evPlace[e];
        L.platform[at] = m.evPlatform[e];
        if (seenBy[k] != r) {
          seenBy[k] = r;
          // slot[k] remembers this respondent's listener entry, so that their later records for
          // station k add their quarter-hours and days to it.
          slot[k] = nextListener[b * S + k]++;
          L.listener[slot[k]] = local;
        }
        const std::uint32_t qh = dayQh[m.evLast[e] + 1u] - dayQh[m.evFirst[e]];
        // The check comes before the addition so the 16-bit sum never wraps. A station's sum
        // counts overlapping records in full, so it can exceed a week's 672.
        if (L.listenerQh[slot[k]] + qh > UINT16_MAX)
          throw EDataError("respondent " + std::to_string(m.respondentId[r]) +
                           " has more quarter-hours of listening in one week than the engine "
                           "holds (65535)");
        L.listenerQh[slot[k]] = static_cast<std::uint16_t>(L.listenerQh[slot[k]] + qh);
        L.listenerDays[slot[k]] |= static_cast<std::uint8_t>(1u << m.evDay[e]);
        // All radio: each (day, segment) once.
        for (int sg = m.evFirst[e]; sg <= m.evLast[e]; ++sg) {
          const std::size_t bit =
              static_cast<std::size_t>(m.evDay[e]) * kSegments + static_cast<std::size_t>(sg);
          const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
          // A bit that is already set means another record of this respondent covered the same
          // (day, segment). The day is then marked as shared, and the segment adds nothing more to
          // the all-radio week.
          if (heard[bit / 64] & mask) {
            sharesOn |= static_cast<std::uint8_t>(1u << m.evDay[e]);
          } else {
            heard[bit / 64] |= mask;
            week += static_cast<std::uint32_t>(SegmentQuarterHours(sg));
          }
        }
        L.weekDays[r] |= static_cast<std::uint8_t>(1u << m.evDay[e]);
      }
      // week counts only distinct (day, segment) pairs, at most 7 × 96 = 672, so the narrowing
      // loses nothing.
      L.weekQh[r] = static_cast<std::uint16_t>(week);
      if (sharesOn) {
        // Respondents are visited in ascending model order, so sharing stays sorted, as the binary
        // search in Shares requires.
        L.sharing.push_back(r);
        L.sharingDays.push_back(sharesOn);
      }
    }
  }
  return L;
}

} // namespace tavro::engine
