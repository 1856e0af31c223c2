/*
 * Runs one function that returns a QString on a detached thread, and lets the caller poll, wait
 * for or collect its answer. The thread and the object share a State through shared_ptr. The
 * thread writes answer, error and finished under the mutex, then notifies; Finished, Wait and
 * Result read under the same mutex.
 */
#include "foundation/background_call.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tavro {

namespace {
// Goes up before each thread starts and down as the thread's very last step, after its answer is
// stored.
std::atomic<int> running{0};
} // namespace

struct TBackgroundCall::State {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  QString answer;
  std::exception_ptr error;
};

TBackgroundCall::TBackgroundCall(std::function<QString()> call)
    : m_state(std::make_shared<State>()) {
  ++running;
  // The lambda holds its own reference to the state, so destroying this object leaves the thread's
  // state alive.
  std::thread([state = m_state, call = std::move(call)] {
    QString answer;
    std::exception_ptr error;
    try {
      answer = call();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(state->mutex);
      state->answer = std::move(answer);
      state->error = error;
      state->finished = true;
    }
    state->done.notify_all();
    --running;
  }).detach();
}

TBackgroundCall::~TBackgroundCall() = default;

bool TBackgroundCall::Finished() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->finished;
}

bool TBackgroundCall::Wait(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_state->mutex);
  return m_state->done.wait_for(lock, timeout, [this] { return m_state->finished; });
}

QString TBackgroundCall::Result() const {
  std::lock_guard lock(m_state->mutex);
  if (!m_state->finished)
    throw std::logic_error("the background call has not finished");
  if (m_state->error)
    std::rethrow_exception(m_state->error);
  return m_state->answer;
}

int TBackgroundCall::Running() { return running; }

} // namespace tavro
