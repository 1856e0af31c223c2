#pragma once
// Plain SQL over the store: decodes the answer and diary blobs with SQL
// alone into temporary tables, then computes report figures with ordinary
// aggregate queries. The engine's figures are checked against these.

#include <sqlite3.h>
#include <string>
#include <vector>

namespace tavro::test {

/// One cell of a report, described as SQL conditions: on respondents
/// (alias r: rid, survey_id, postcode_id, weight) and on listened segments
/// (alias e: rid, station, day, first, last, place, platform, s, qh).
struct TOracleCell {
  std::string respondents = "1"; // base and breakdown conditions
  std::string segments = "1";    // which listening counts
  // The measured station(s); "1" = all radio. Listening to one station
  // counts every record as written; to a group of stations (all radio, or
  // a condition that more than one heard station meets), each segment of
  // a respondent once.
  std::string target = "1";
  std::string others = "0"; // listening that makes a listener not unique
  int surveys = 1;          // surveys pooled (divisor for an average week)
};

struct TOracleFigures {
  // comShare: the commercial stations' part of the measured listening, as
  // a share of all commercial listening.
  double reach = 0, reachPct = 0, hours = 0, share = 0, comShare = 0, comHours = 0, sample = 0,
         tsaReach = 0, tsaHours = 0, impacts = 0, population = 0, avgHours = 0, tsaAvgHours = 0,
         unique = 0, uniquePct = 0, avgAge = 0, avgAgeHours = 0;
};

class TSqlOracle {
public:
  explicit TSqlOracle(const std::string &path);
  ~TSqlOracle();
  TOracleFigures Figures(const TOracleCell &c);
  double Scalar(const std::string &sql);

private:
  sqlite3 *m_db = nullptr;
};

} // namespace tavro::test
