/*
 * Keeps the limits in process-wide atomics and each thread's running count of figures in a
 * thread-local counter. StartRequestAccount must open every request on its thread; without it the
 * count carries over from that thread's previous request. ChargeCells adds to the count or
 * refuses, and CheckAnswerSize tests one finished answer against the byte limit.
 */
#include "server/engine/budget.h"

#include "server/engine/selection.h"

#include <atomic>
#include <string>

namespace tavro::engine {

namespace {

std::atomic<std::size_t> g_maxCells{TBudget{}.maxCells};
std::atomic<std::size_t> g_maxAnswerBytes{TBudget{}.maxAnswerBytes};
thread_local std::size_t t_cells = 0;

} // namespace

void SetBudget(const TBudget &budget) {
  g_maxCells = budget.maxCells;
  g_maxAnswerBytes = budget.maxAnswerBytes;
}

TBudget Budget() { return {g_maxCells.load(), g_maxAnswerBytes.load()}; }

void StartRequestAccount() { t_cells = 0; }

void ChargeCells(std::size_t cells, const char *what) {
  const std::size_t most = g_maxCells.load();
  // Comparing cells with most first keeps most - cells from wrapping below zero. With most
  // 2,000,000, t_cells 1,500,000 and cells 600,000: 1,500,000 > 1,400,000, so the charge is
  // refused and the count stays unchanged.
  if (cells > most || t_cells > most - cells)
    throw ERequestError(std::string(what) + " would compute " + std::to_string(t_cells + cells) +
                        " figures, more than the " + std::to_string(most) +
                        " one request may; ask for fewer stations, audiences or breakdowns");
  t_cells += cells;
}

void CheckAnswerSize(std::size_t bytes) {
  const std::size_t most = g_maxAnswerBytes.load();
  if (bytes > most)
    throw ERequestError("the answer would be " + std::to_string(bytes) + " bytes, more than the " +
                        std::to_string(most / 1024) + " KiB one answer may be; ask for less");
}

} // namespace tavro::engine
