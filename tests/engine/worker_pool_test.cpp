// The engine's helper threads: every part runs exactly once, errors come
// back to the caller after all parts have ended, and requests running at
// the same time share the pool without waiting for each other's parts.

#include "server/engine/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace tavro::engine;

namespace {

TEST(WorkerPool, EveryPartRunsOnceAndHasEndedOnReturn) {
  for (std::size_t parts : {1u, 2u, 3u, 4u, 9u}) {
    std::vector<std::atomic<int>> runs(parts);
    std::atomic<int> ended{0};
    RunParts(parts, [&](std::size_t k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(k % 2));
      ++runs[k];
      ++ended;
    });
    EXPECT_EQ(ended.load(), int(parts));
    for (std::size_t k = 0; k < parts; ++k)
      EXPECT_EQ(runs[k].load(), 1) << parts << " parts, part " << k;
  }
}

TEST(WorkerPool, TheFirstErrorInPartOrderComesBackAfterEveryPart) {
  std::atomic<int> ended{0};
  try {
    RunParts(4, [&](std::size_t k) {
      if (k == 1 || k == 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(k == 1 ? 20 : 0));
        ++ended;
        throw std::runtime_error("part " + std::to_string(k));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ++ended;
    });
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "part 1");
  }
  EXPECT_EQ(ended.load(), 4);
}

TEST(WorkerPool, ManyCallersAtOnce) {
  // As the service's request threads do: each caller's sums are its own.
  std::vector<std::thread> callers;
  std::vector<long> sums(8, 0);
  for (std::size_t c = 0; c < sums.size(); ++c)
    callers.emplace_back([&, c] {
      for (int round = 0; round < 50; ++round) {
        std::vector<long> part(4, 0);
        RunParts(part.size(), [&](std::size_t k) { part[k] = long(c * 100 + k); });
        for (long v : part)
          sums[c] += v;
      }
    });
  for (auto &t : callers)
    t.join();
  for (std::size_t c = 0; c < sums.size(); ++c)
    EXPECT_EQ(sums[c], 50 * (4 * long(c) * 100 + 6)) << c;
}

} // namespace
