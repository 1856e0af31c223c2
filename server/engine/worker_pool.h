#pragma once
// The audience engine's helper threads: a request counted in several parts
// (count.cpp, station_count.cpp) runs its first part on the calling thread
// and offers the others to a few threads that live as long as the process.
// Starting threads for every request cost more than a small report takes,
// and a thread that stays keeps its scratch memory for the next request.
//
// The pool is shared by every request of the service: when its threads
// are busy with other requests, the caller runs its own remaining parts
// itself rather than wait, so a request never waits for another's work.
// Parts write only their own results; the caller adds them up in a fixed
// order, so the figures never depend on which thread ran what.

#include <cstddef>
#include <functional>

namespace tavro::engine {

/// Runs part(0) .. part(parts - 1), part 0 on this thread, and returns
/// when all have ended. The first exception a part threw (by part order)
/// is thrown again here after every part has ended.
void RunParts(std::size_t parts, const std::function<void(std::size_t)> &part);

/// How many threads the pool may run beside the caller (one less than the
/// cores, at most three).
std::size_t HelperThreads();

} // namespace tavro::engine
