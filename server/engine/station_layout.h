#pragma once
// The diary records a second time, laid out for counting by station: what
// the Standard Report's station passes (station_count.cpp) read.
//
// Respondents are cut into blocks of at most kBlockRespondents consecutive
// respondents of one survey. Within a block the records are grouped by
// station and then by day, and each group is in respondent order; a
// record keeps only what counting needs (its respondent within the block,
// first segment, last segment + 1), its place and platform sit in a
// column of their own. So a report touches only the stations and days it
// asks for, and a block's per-respondent scratch stays in the cache.
//
// Each (block, station) also lists its listeners once each, with their
// quarter-hours of the whole week and the days they listened on: a report
// that counts all listening needs no record at all.
//
// Each respondent also has the quarter-hours and days of their whole week
// of listening to any station, so the all-radio figures of a report that
// counts all listening need no station pass either. All radio counts each
// (day, segment) of a respondent once, however many records share it (a
// switch of station inside a quarter-hour, overlapping records of a wave
// that allows them); a station's own sums count every record as written.
// The respondents with two records in one segment are listed (`sharing`):
// the counts that add up stations' sums put theirs right (station_count.cpp).
//
// Quarter-hours are held in 16 bits (a week has 672); a diary whose
// overlapping records add up to more for one station is refused when the
// layout is built.
//
// Stations are numbered densely here (`stationOf` gives the station
// number); stations nobody listened to have no number.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tavro::engine {

class TSurveyModel;

struct TStationRecord {
  std::uint16_t respondent; // within its block
  std::uint8_t first;       // first segment
  std::uint8_t end;         // last segment + 1
};

struct TStationLayout {
  static constexpr std::uint32_t kBlockRespondents = 8192;
  static constexpr int kGroupsPerStation = 7; // one per day

  struct TBlock {
    std::uint32_t first = 0; // first respondent (model index)
    std::uint32_t count = 0;
    int survey = 0; // survey index
  };

  std::vector<std::uint16_t> stationOf; // dense index -> station number
  std::vector<std::int32_t> denseOf;    // station number -> dense index, -1 none (65536)
  std::vector<TBlock> blocks;

  /// Records of group g = (block b, station k, day d), g = (b * S + k) * 7 + d
  /// with S = stationOf.size(): records[groupStart[g] .. groupStart[g + 1]).
  std::vector<std::uint32_t> groupStart;
  std::vector<TStationRecord> records;
  std::vector<std::uint8_t> place, platform; // per record

  /// Listeners of (block b, station k), i = b * S + k:
  /// listener[listenerStart[i] .. listenerStart[i + 1]), in respondent order.
  std::vector<std::uint32_t> listenerStart;
  std::vector<std::uint16_t> listener;    // respondent within the block
  std::vector<std::uint16_t> listenerQh;  // quarter-hours of the week
  std::vector<std::uint8_t> listenerDays; // bit d: listened on day d

  /// Per respondent of the model: quarter-hours of the week and days
  /// (bit d) of listening to any station.
  std::vector<std::uint16_t> weekQh;
  std::vector<std::uint8_t> weekDays;
  /// The respondents (model indices, ascending) with two records of any
  /// stations in one segment of a day, and the days (bit d) they do on.
  std::vector<std::uint32_t> sharing;
  std::vector<std::uint8_t> sharingDays;

  /// Whether respondent r has two records in one segment.
  bool Shares(std::uint32_t r) const {
    return !sharing.empty() && std::binary_search(sharing.begin(), sharing.end(), r);
  }

  /// Calls `f` with every array in a fixed order (see
  /// TSurveyModel::VisitArrays).
  template <class Self, class F>
  static void VisitArrays(Self &L, F &&f) {
    f(L.stationOf);
    f(L.denseOf);
    f(L.blocks);
    f(L.groupStart);
    f(L.records);
    f(L.place);
    f(L.platform);
    f(L.listenerStart);
    f(L.listener);
    f(L.listenerQh);
    f(L.listenerDays);
    f(L.weekQh);
    f(L.weekDays);
    f(L.sharing);
    f(L.sharingDays);
  }

  std::size_t StationCount() const { return stationOf.size(); }
  std::size_t GroupIndex(std::size_t block, std::size_t station, int day) const {
    return (block * StationCount() + station) * kGroupsPerStation + static_cast<std::size_t>(day);
  }
  std::size_t MemoryBytes() const;

  /// Builds the layout from the model's respondent-ordered diaries, in
  /// blocks of `blockRespondents` (at most kBlockRespondents).
  static TStationLayout Build(const TSurveyModel &m,
                              std::uint32_t blockRespondents = kBlockRespondents);
};

} // namespace tavro::engine
