#include "server/http/health.h"

#include "server/http/call_log.h"
#include "server/http/metrics.h"
#include "server/http/service_state.h"
#include "server/store/store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace tavro::server {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFresh = std::chrono::seconds(1);

struct TLast {
  std::mutex mutex;    // guards the rest
  std::mutex checking; // held by the one worker asking the store
  THealth health;
  Clock::time_point at{};
  bool known = false;
  bool storeFailed = false; // the last answer was 503 for the store
};

TLast &Last() {
  static TLast last;
  return last;
}

// The store's health: empty when it answers, else the answer's reason,
// with the details for the log in `detail`.
std::string StoreProblem(std::string &detail) {
  const std::string &path = State().dbPath;
  if (!TDb::IsServerAddress(path)) {
    // A SQLite file removed or replaced under the service would take
    // every later change with it.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || access(path.c_str(), R_OK) != 0) {
      detail = path + ": " + std::strerror(errno);
      return "the database cannot be read";
    }
  }
  CountHealthStoreCheck();
  try {
    auto st = ThreadDb().Prepare("SELECT 1");
    if (!st.Step() || st.Integer(0) != 1) {
      detail = "SELECT 1 gave no 1";
      return "the store does not answer as it should";
    }
  } catch (const EStoreError &e) {
    detail = e.what();
    return e.ErrorKind() == EStoreError::Kind::Unavailable ? "the store cannot be reached"
                                                           : "the store answers with an error";
  }
  return {};
}

} // namespace

THealth Health() {
  TLast &last = Last();
  {
    std::lock_guard lock(last.mutex);
    if (last.known && Clock::now() - last.at < kFresh)
      return last.health;
  }
  // One worker asks; the others answer what was known meanwhile.
  std::unique_lock checking(last.checking, std::try_to_lock);
  if (!checking.owns_lock()) {
    std::lock_guard lock(last.mutex);
    if (last.known)
      return last.health;
  }
  if (!checking.owns_lock()) {
    // The first answer: wait for the worker working it out.
    checking.lock();
    std::lock_guard lock(last.mutex);
    if (last.known && Clock::now() - last.at < kFresh)
      return last.health;
  }

  THealth health;
  std::string detail;
  bool storeFailed = false;
  if (!State().ready) {
    health.reason = "not ready: the service is still reading its data";
  } else if (std::string problem = StoreProblem(detail); !problem.empty()) {
    health.reason = std::move(problem);
    storeFailed = true;
  } else {
    health.ok = true;
    health.reason = "ok";
  }
  bool turnedBad = false, turnedGood = false;
  {
    std::lock_guard lock(last.mutex);
    turnedBad = storeFailed && !last.storeFailed;
    turnedGood = health.ok && last.storeFailed;
    last.health = health;
    last.at = Clock::now();
    last.known = true;
    last.storeFailed = storeFailed;
  }
  if (turnedBad)
    LogLine("warning: the health check answers 503 (" + health.reason + "): " + detail);
  if (turnedGood)
    LogLine("the health check answers 200 again: the store answers");
  return health;
}

} // namespace tavro::server
