#pragma once
// TBackgroundCall: one blocking call (a service request) run on a thread of
// its own, so that the user-interface thread stays responsive while it
// waits: the main window shows how long the wait has lasted and offers to
// cancel it.
//
// Cancelling cannot interrupt a call that is blocked in the network; the
// call is abandoned instead: its thread finishes on its own when the
// service answers or the connection ends, and its answer is thrown away.
// Everything the thread touches is owned by the call's shared state, so an
// abandoned call outlives the window that started it safely.

#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace tavro {

class TBackgroundCall {
public:
  /// Starts `call` on a new thread.
  explicit TBackgroundCall(std::function<QString()> call);
  /// Abandons the call when it is still running.
  ~TBackgroundCall();
  TBackgroundCall(const TBackgroundCall &) = delete;
  TBackgroundCall &operator=(const TBackgroundCall &) = delete;

  bool Finished() const;
  /// Waits at most `timeout` for the call to finish; answers Finished().
  bool Wait(std::chrono::milliseconds timeout) const;
  /// The call's answer once it has finished; raises the call's error.
  QString Result() const;

  /// Calls started and not yet finished, abandoned ones included.
  static int Running();

private:
  struct State;
  std::shared_ptr<State> m_state;
};

} // namespace tavro
