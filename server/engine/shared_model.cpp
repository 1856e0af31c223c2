#include "server/engine/shared_model.h"

#include "server/engine/model_file.h"
#include "server/engine/store_read.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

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

// Writes model files on a thread of its own, so that a start (and a change
// of the waves) does not wait for hundreds of megabytes to reach the disk.
// Only the newest model asked for is written; one asked for while another
// is being written waits for it. Finish() (and the process's end, through
// the destructor) writes what is pending and waits for it: WriteModelFile
// writes a file of another name and renames it, so a file is never seen
// half-written, and the program's own end does not leave one behind.
class TModelFileWriter {
public:
  struct TJob {
    std::string file;
    TModelStamp stamp;
    std::shared_ptr<const TSurveyModel> model;
    std::string unused; // why the file there was not used, if it was not
    std::function<void(const std::string &)> log;
  };

  ~TModelFileWriter() { Finish(); }

  void Write(TJob job) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending = std::move(job);
    if (!m_thread.joinable())
      m_thread = std::thread([this] { run(); });
    m_wake.notify_all();
  }

  void Finish() {
    std::thread thread;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_finishing = true;
      m_wake.notify_all();
      thread = std::move(m_thread);
    }
    if (thread.joinable())
      thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finishing = false;
  }

private:
  void run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_pending || m_finishing; });
      if (!m_pending)
        return;
      TJob job = std::move(*m_pending);
      m_pending.reset();
      lock.unlock();
      write(job);
      lock.lock();
    }
  }

  static void write(const TJob &job) {
    std::string line;
    try {
      WriteModelFile(job.file, job.stamp, *job.model);
      line = "survey model written to " + job.file + " for the next start" +
             (job.unused.empty() ? std::string()
                                 : " (the one there was not used: " + job.unused + ")");
    } catch (const EDataError &e) {
      line = std::string("survey model not written for the next start: ") + e.what();
    }
    if (job.log)
      job.log(line);
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::optional<TJob> m_pending;
  bool m_finishing = false;
  std::thread m_thread;
};

TModelFileWriter &Writer() {
  static TModelFileWriter writer;
  return writer;
}

} // namespace

std::string SurveyTokenOf(TDb *db) {
  try {
    TQuery q(db, "SELECT value FROM meta WHERE key = 'survey_token'");
    return q.Step() ? q.Text(0) : std::string();
  } catch (const EDataError &) {
    return {};
  }
}

std::string ModelFilePath(const std::string &dbPath) {
  // A PostgreSQL store is shared by replicas on other machines: each
  // reads its model from the store.
  if (dbPath.empty() || dbPath == ":memory:" || dbPath.rfind("file:", 0) == 0 ||
      server::TDb::IsServerAddress(dbPath))
    return {};
  return dbPath + ".model";
}

std::int64_t SurveyGenerationOf(TDb *db) {
  try {
    TQuery q(db, "SELECT value FROM meta WHERE key = 'survey_generation'");
    return q.Step() ? std::atoll(q.Text(0).c_str()) : 0;
  } catch (const EDataError &) {
    return 0; // a store without its meta table yet
  }
}

std::int64_t SharedModelGeneration() {
  TShared &s = Shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.model ? s.generation : -1;
}

void FinishModelFile() { Writer().Finish(); }

void SetModelLog(std::function<void(const std::string &)> log) {
  TShared &s = Shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.log = std::move(log);
}

std::shared_ptr<const TSurveyModel> SharedModel(const std::string &dbPath, TDb *db) {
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
  Reading([&] { read.Handle()->Begin(false); });
  const std::int64_t generation = SurveyGenerationOf(read.Handle());
  const TModelStamp stamp{generation, SurveyTokenOf(read.Handle())};
  const std::string file = ModelFilePath(dbPath);
  std::shared_ptr<const TSurveyModel> fresh;
  std::string source = "the store";
  std::string why;
  try {
    if (!stamp.token.empty() && !file.empty())
      fresh = ReadModelFile(file, stamp, &why);
    if (fresh)
      source = file;
    else
      fresh = TSurveyModel::Load(read.Handle());
  } catch (...) {
    try {
      read.Handle()->ExecScript("ROLLBACK");
    } catch (const server::EStoreError &) { // the error being thrown says more
    }
    throw;
  }
  Reading([&] { read.Handle()->ExecScript("COMMIT"); });
  const double readSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::function<void(const std::string &)> log;
  bool replaced = false;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    replaced = s.model != nullptr;
    s.model = fresh;
    s.generation = generation;
    log = s.log;
  }
  if (log) {
    char line[200];
    std::snprintf(line, sizeof line, "survey model of %zu respondents in %d surveys read from ",
                  fresh->RespondentCount(), fresh->SurveyCount());
    char took[64];
    std::snprintf(took, sizeof took, " in %.2f s", readSeconds);
    log(replaced ? "the survey waves changed (generation " + std::to_string(generation) +
                       "): new " + line + source + took + " and put in place of the old one"
                 : std::string(line) + source + took);
  }
  if (source != file && !stamp.token.empty() && !file.empty() && fresh->RespondentCount() > 0) {
    // Written once per set of waves, after the model is in place and on
    // the writer's thread, so that neither the start nor a request waits
    // for the file; the next start reads it instead.
    Writer().Write({file, stamp, fresh, why, log});
  }
  return fresh;
}

} // namespace tavro::engine
