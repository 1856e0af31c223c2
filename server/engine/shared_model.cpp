#include "server/engine/shared_model.h"

#include "server/engine/sqlite_read.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tavro::engine {

namespace {

struct TShared {
  std::mutex loading; // one reader of a new model at a time
  std::mutex mutex;   // guards the rest
  std::shared_ptr<const TSurveyModel> model;
  std::int64_t generation = 0;
  std::function<void(const std::string &)> log;
};

TShared &Shared() {
  static TShared shared;
  return shared;
}

} // namespace

std::int64_t SurveyGenerationOf(sqlite3 *db) {
  try {
    TQuery q(db, "SELECT value FROM meta WHERE key = 'survey_generation'");
    return q.Step() ? std::atoll(q.Text(0).c_str()) : 0;
  } catch (const EDataError &) {
    return 0; // a store without its meta table yet
  }
}

void SetModelLog(std::function<void(const std::string &)> log) {
  TShared &s = Shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.log = std::move(log);
}

std::shared_ptr<const TSurveyModel> SharedModel(const std::string &dbPath, sqlite3 *db) {
  TShared &s = Shared();
  const std::int64_t wanted = db ? SurveyGenerationOf(db) : -1;
  auto current = [&]() -> std::shared_ptr<const TSurveyModel> {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.model && wanted <= s.generation)
      return s.model;
    return nullptr;
  };
  if (auto m = current())
    return m;
  std::lock_guard<std::mutex> loading(s.loading);
  if (auto m = current()) // read by another request meanwhile
    return m;
  const auto t0 = std::chrono::steady_clock::now();
  TReadDb read(dbPath);
  // The generation and the respondents from one snapshot of the store.
  TQuery(read.Handle(), "BEGIN").Step();
  const std::int64_t generation = SurveyGenerationOf(read.Handle());
  std::shared_ptr<const TSurveyModel> fresh;
  try {
    fresh = TSurveyModel::Load(read.Handle());
  } catch (...) {
    TQuery(read.Handle(), "ROLLBACK").Step();
    throw;
  }
  TQuery(read.Handle(), "COMMIT").Step();
  std::function<void(const std::string &)> log;
  bool replaced = false;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    replaced = s.model != nullptr;
    s.model = fresh;
    s.generation = generation;
    log = s.log;
  }
  if (replaced && log) {
    char line[200];
    std::snprintf(
        line, sizeof line,
        "the survey waves changed (generation %lld): new survey model of %zu respondents in %d "
        "surveys read in %.2f s and put in place of the old one",
        static_cast<long long>(generation), fresh->RespondentCount(), fresh->SurveyCount(),
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    log(line);
  }
  return fresh;
}

} // namespace tavro::engine
