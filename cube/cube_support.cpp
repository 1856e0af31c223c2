/*
 * Holds one program-wide message handler behind a mutex, and a progress counter that tells its
 * callback only of changes it would show. Setting the handler swaps it under the lock and answers
 * the old one; showing a message copies the handler under the lock, then calls it outside the lock
 * or, with none set, logs a Qt warning.
 */
#include "cube/cube_support.h"

#include <QtGlobal>

#include <algorithm>
#include <mutex>

namespace tavro {

namespace {

std::mutex &handlerMutex() {
  static std::mutex m;
  return m;
}

TCubeMessageHandler &handlerSlot() {
  static TCubeMessageHandler h;
  return h;
}

} // namespace

TCubeMessageHandler SetCubeMessageHandler(TCubeMessageHandler handler) {
  std::lock_guard lock(handlerMutex());
  TCubeMessageHandler previous = std::move(handlerSlot());
  handlerSlot() = std::move(handler);
  return previous;
}

void CubeShowMessage(const QString &message) {
  TCubeMessageHandler handler;
  {
    std::lock_guard lock(handlerMutex());
    handler = handlerSlot();
  }
  // Called outside the lock: a handler may show a modal box for a while.
  if (handler)
    handler(message);
  else
    qWarning("%s", qUtf8Printable(message));
}

TCubeProgress::TCubeProgress(Callback callback, int position, int maximum)
    : m_callback(std::move(callback)), m_position(position), m_maximum(maximum) {
  report();
}

void TCubeProgress::SetMaximum(int maximum) {
  m_maximum = maximum;
  report();
}

void TCubeProgress::SetPosition(int position) {
  m_position = position;
  report();
}

void TCubeProgress::StepBy(int delta) {
  m_position += delta;
  report();
}

void TCubeProgress::Fill() {
  m_position = m_maximum;
  report();
}

void TCubeProgress::report() {
  // The position is clamped to 0..maximum, a negative maximum counting as 0: position 120 of 100
  // shows 100, so more steps past the end report nothing. The shown values start at -1, so the
  // constructor's call always reports.
  const int shown = std::clamp(m_position, 0, std::max(m_maximum, 0));
  if (shown == m_shownPosition && m_maximum == m_shownMaximum)
    return;
  m_shownPosition = shown;
  m_shownMaximum = m_maximum;
  if (m_callback)
    m_callback(shown, m_maximum);
}

} // namespace tavro
