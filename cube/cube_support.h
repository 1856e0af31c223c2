// What the cube needs from its surroundings without knowing about windows:
// the error it raises, a way to show a message to the user, and the
// progress and status reports of loading.
//
// Loading runs on the loader thread at start-up, so every callback here
// may be called from a thread other than the user-interface thread. The
// windows install callbacks that forward to their widgets through queued
// signals; the cube never touches a widget.
#pragma once

#include <QString>

#include <functional>
#include <stdexcept>

namespace tavro {

// Errors the cube raises itself (service calls raise EServiceError, the
// settings stores EStoreError, the payload codec ECodecError).
class ECubeError : public std::runtime_error {
public:
  explicit ECubeError(const QString &message)
      : std::runtime_error(message.toStdString()), m_message(message) {}
  const QString &Message() const { return m_message; }

private:
  QString m_message;
};

// The program-wide sink of the cube's messages to the user ("bad id",
// "Invalid username/Password", ...). Without a handler the messages go to
// the Qt warning log. The handler may be called from any thread.
using TCubeMessageHandler = std::function<void(const QString &message)>;

// Installs `handler` (empty: back to the warning log) and answers the one
// it replaces.
TCubeMessageHandler SetCubeMessageHandler(TCubeMessageHandler handler);
void CubeShowMessage(const QString &message);

// Installs a handler for the lifetime of the object and restores the
// previous one afterwards.
class TScopedCubeMessageHandler {
public:
  explicit TScopedCubeMessageHandler(TCubeMessageHandler handler)
      : m_previous(SetCubeMessageHandler(std::move(handler))) {}
  ~TScopedCubeMessageHandler() { SetCubeMessageHandler(std::move(m_previous)); }
  TScopedCubeMessageHandler(const TScopedCubeMessageHandler &) = delete;
  TScopedCubeMessageHandler &operator=(const TScopedCubeMessageHandler &) = delete;

private:
  TCubeMessageHandler m_previous;
};

// A progress bar as the loaders see it: a position and a maximum, both
// kept here, and a callback told of every change. The position reported
// never exceeds the maximum (a loader may read more items than its
// maximum; the bar then stays full), and the callback is called only when
// what it would show changes, so a long list costs few reports.
class TCubeProgress {
public:
  using Callback = std::function<void(int position, int maximum)>;

  explicit TCubeProgress(Callback callback, int position = 0, int maximum = 100);

  int Position() const { return m_position; }
  int Maximum() const { return m_maximum; }

  void SetMaximum(int maximum);
  void SetPosition(int position);
  void StepBy(int delta = 1);
  // Position := maximum.
  void Fill();

private:
  void report();

  Callback m_callback;
  int m_position;
  int m_maximum;
  int m_shownPosition = -1;
  int m_shownMaximum = -1;
};

// The status label of loading: a short text per step ("Getting Stations").
using TCubeStatus = std::function<void(const QString &text)>;

} // namespace tavro
