#include "server/engine/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tavro::engine {

namespace {

/// One RunParts call: its parts are claimed one by one, by pool threads
/// and by the caller alike.
struct TJob {
  const std::function<void(std::size_t)> *part = nullptr;
  std::size_t parts = 0;
  std::atomic<std::size_t> next{1}; // part 0 is the caller's
  std::vector<std::exception_ptr> errors;
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t finished = 0; // parts 1.. that have ended (guarded by mutex)

  /// Claims and runs one part; false when none is left.
  bool RunOne() {
    const std::size_t k = next.fetch_add(1);
    if (k >= parts)
      return false;
    try {
      (*part)(k);
    } catch (...) {
      errors[k] = std::current_exception();
    }
    std::lock_guard lock(mutex);
    if (++finished == parts - 1)
      ended.notify_all();
    return true;
  }
};

class TPool {
public:
  explicit TPool(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i)
      std::thread([this] { work(); }).detach();
  }

  /// Offers the job's parts to the pool threads.
  void Offer(const std::shared_ptr<TJob> &job, std::size_t tickets) {
    {
      std::lock_guard lock(m_mutex);
      for (std::size_t i = 0; i < tickets; ++i)
        m_tickets.push_back(job);
    }
    m_wake.notify_all();
  }

private:
  void work() {
    for (;;) {
      std::shared_ptr<TJob> job;
      {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return !m_tickets.empty(); });
        job = std::move(m_tickets.front());
        m_tickets.pop_front();
      }
      // A ticket of a job whose parts were all taken (by the caller, or by
      // another thread) finds nothing left to run.
      job->RunOne();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::shared_ptr<TJob>> m_tickets;
};

TPool &pool() {
  // Made on first use and never destroyed: its threads wait for work until
  // the process ends.
  static TPool *p = new TPool(HelperThreads());
  return *p;
}

} // namespace

std::size_t HelperThreads() {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min<std::size_t>(cores - 1, 3);
}

void RunParts(std::size_t parts, const std::function<void(std::size_t)> &part) {
  if (parts == 0)
    return;
  auto job = std::make_shared<TJob>();
  job->part = &part;
  job->parts = parts;
  job->errors.resize(parts);
  if (parts > 1 && HelperThreads() > 0)
    pool().Offer(job, std::min(parts - 1, HelperThreads()));
  try {
    part(0);
  } catch (...) {
    job->errors[0] = std::current_exception();
  }
  // The parts no pool thread has taken yet are run here.
  while (job->RunOne()) {
  }
  {
    std::unique_lock lock(job->mutex);
    job->ended.wait(lock, [&] { return job->finished == job->parts - 1; });
  }
  for (const std::exception_ptr &e : job->errors)
    if (e)
      std::rethrow_exception(e);
}

} // namespace tavro::engine
