#pragma once
// The survey metadata a report needs: stations with their areas, surveys,
// questions and answers, time bands and day parts. Users change some of it
// (combination stations, day parts) while the service runs, so a request
// takes it as the store holds it then: Current() keeps the last reading per
// connection and reads again whenever anything was committed since.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavro::server {
class TDb;
} // namespace tavro::server

namespace tavro::engine {

using server::TDb;

struct TStation {
  int id = 0;
  std::string guid;
  std::string name;
  std::string industryCode;
  bool commercial = false;
  bool national = false;
  bool airtime = false;
  int periodicity = 1;
  bool noLongerReporting = false;
  bool isCombination = false; // a user's combination station
  bool owned = false;         // a user's item: seen only as visibility.h allows
  std::vector<int> includes;  // stations whose listening it counts
  std::vector<int> excludes;  // listeners to these are not counted
  double spotRate = 0;        // price of a 30-second spot; 0 when none is sold
};

struct TTimeBand {
  int id = 0;
  std::string name;
  int start = 0;     // clock minute of its start, 0 = midnight
  int duration = 15; // minutes
};

struct TDayPart {
  int id = 0;
  std::string guid;
  std::string name;
  int groupId = 0;
  bool owned = false;             // of a user's group: seen only as visibility.h allows
  std::array<int, 14> segments{}; // start, end per day, Monday first; -1 none
};

struct TQuestion {
  int id = 0;
  std::string name;
  std::vector<std::pair<int, std::string>> answers; // code, name in code order
};

class TCatalog {
public:
  static TCatalog Load(TDb *db);
  /// The catalog as the connection sees it now: read once and kept until
  /// the store changes (a commit by any connection), then read afresh.
  static std::shared_ptr<const TCatalog> Current(TDb *db);

  std::vector<TStation> stations; // in ID order
  std::vector<TTimeBand> timeBands;
  std::vector<std::pair<int, std::string>> surveys; // ID, name in ID order
  std::map<int, TQuestion> questions;

  const TStation *StationById(int id) const;
  const TStation *StationByGuid(const std::string &guid) const;
  const TDayPart *DayPartByGuid(const std::string &guid) const;
  const TTimeBand *TimeBandById(int id) const;
  const std::string &SurveyName(int id) const;

  /// Postcode IDs of a station's total survey area, sorted.
  std::vector<std::int32_t> StationArea(TDb *db, int stationId) const;
  /// Stations of the survey (not combinations) whose areas share a postcode
  /// with `area` (sorted postcode IDs), in ID order.
  std::vector<int> StationsOverlapping(TDb *db, const std::vector<std::int32_t> &area) const;

  std::vector<TDayPart> dayParts;

  /// Fingerprint of what compiling a selection reads (stations' make-ups,
  /// day parts' segments, time bands, question numbers): equal keys compile
  /// every selection alike (see compiled_audiences.h).
  std::uint64_t compileKey = 0;

private:
  std::map<int, std::size_t> m_byId;
  std::map<std::string, std::size_t> m_byGuid;
};

/// Parses a combination station's make-up: included station numbers each
/// followed by ",", then excluded ones each preceded by "-".
void ParseMakeup(const std::string &text, std::vector<int> &includes, std::vector<int> &excludes);

} // namespace tavro::engine
