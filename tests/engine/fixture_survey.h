#pragma once
// A small survey written into a fresh store for the engine's tests and
// benchmarks: a handful of stations with overlapping areas (one of them a
// combination), four quarterly surveys, a few questions (one answered
// more than once by some respondents), day parts including one that wraps
// past 04:00, and seven-day diaries over the 84 segments.

#include <cstdint>
#include <string>

namespace tavro::test {

struct TFixtureOptions {
  int respondentsPerSurvey = 300;
  int surveys = 4;
  int stations = 10; // survey stations, besides the combination
  std::uint32_t seed = 7;
  /// Marks the store as holding the demo, so that `tavro-service --demo`
  /// serves it as it is.
  bool markAsDemo = false;
};

/// Creates (overwriting) the database at `path` with the schema and the
/// fixture survey.
void WriteFixtureSurvey(const std::string &path, const TFixtureOptions &options);

} // namespace tavro::test
