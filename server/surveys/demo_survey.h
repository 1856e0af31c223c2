#pragma once
// The demo survey: a fictional country's national radio survey, generated
// deterministically from a seed, so that the analyser has something worth
// reporting on without real data.

#include "server/store/store.h"

#include <atomic>
#include <cstdint>

namespace tavro::server {

struct TDemoOptions {
  std::uint32_t seed = 20240101;
  int respondentsPerSurvey = 12000;
  // Totals of the metadata. Where one is larger than what the demo holds,
  // generated stations, questions (sharing the added answers) and standard
  // audiences make up the difference; respondents answer only the demo's own
  // questions. Zero, or a value the demo already reaches, adds nothing.
  int stations = 0;
  int questions = 0;
  int answers = 0;
  int audiences = 0;
};

/// Whether the database already holds the demo survey.
bool HasDemo(TDb &db);

/// Writes the demo survey and its users into an empty, migrated database,
/// in one transaction. Stops early (writing nothing) when `cancel` is set.
/// Returns false when cancelled.
bool CreateDemo(TDb &db, const TDemoOptions &options, const std::atomic<bool> &cancel);

} // namespace tavro::server
