#pragma once
// The demo survey at a bench's size, written once into the temporary
// folder by the service's own demo writer and reused by every bench run
// (bench-engine, bench-model-start). TAVRO_BENCH_RESPONDENTS sets the
// respondents per survey (100,000 by default, eight surveys).

#include "server/store/schema.h"
#include "server/surveys/demo_survey.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tavro::bench {

inline int BenchRespondents() {
  const char *v = std::getenv("TAVRO_BENCH_RESPONDENTS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 100000;
}

/// The path of the demo store of `respondents` per survey, written first
/// when it is not there yet.
inline std::string BenchDemoStore(int respondents) {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("tavro-bench-demo-" + std::to_string(respondents) + ".db"))
                         .string();
  if (std::filesystem::exists(path))
    return path;
  const auto t0 = std::chrono::steady_clock::now();
  const std::string tmp = path + ".part";
  std::filesystem::remove(tmp);
  {
    tavro::server::TDb db(tmp, true);
    tavro::server::Migrate(db);
    tavro::server::TDemoOptions o;
    o.respondentsPerSurvey = respondents;
    std::atomic<bool> cancel{false};
    tavro::server::CreateDemo(db, o, cancel);
    db.ExecScript("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  std::filesystem::rename(tmp, path);
  std::filesystem::remove(tmp + "-wal");
  std::filesystem::remove(tmp + "-shm");
  std::fprintf(stderr, "wrote the demo survey to %s in %.1f s\n", path.c_str(),
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  return path;
}

} // namespace tavro::bench
