#pragma once
// What one request may cost the engine: the figures (cells) it computes and
// the bytes of its answer. The operations check the lists they are given;
// the budget stops whatever slips past them (or a future operation) with a
// clear refusal instead of holding workers and memory.

#include <cstddef>

namespace tavro::engine {

struct TBudget {
  std::size_t maxCells = 2'000'000;       // figures one request computes, in all
  std::size_t maxAnswerBytes = 64u << 20; // bytes of one answer
};

/// The limits of every request from now on (the service's options).
void SetBudget(const TBudget &budget);
TBudget Budget();

/// Starts the account of a request on this thread.
void StartRequestAccount();
/// Charges `cells` figures to this thread's request; ERequestError naming
/// `what` when they would pass the budget.
void ChargeCells(std::size_t cells, const char *what);
/// ERequestError when an answer of `bytes` would pass the budget.
void CheckAnswerSize(std::size_t bytes);

} // namespace tavro::engine
