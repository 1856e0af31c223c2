#pragma once
// TCubeLoadThread: connects to the service and loads the cube on a worker
// thread while the user-interface thread shows the progress window. The
// cube is handed over only when everything succeeded; otherwise the error
// text says why.

#include "cube/local_radio_cube.h"

#include <QPointer>
#include <QProgressBar>
#include <QThread>
#include <atomic>
#include <memory>

namespace tavro {

class TCubeLoadThread : public QThread {
  Q_OBJECT
public:
  /// `progressBar` receives the loading progress (safely, through the
  /// user-interface thread's event queue); it may be null.
  explicit TCubeLoadThread(QProgressBar *progressBar,
                           TCubeConnectOptions options = TCubeConnectOptions(),
                           QObject *parent = nullptr);
  ~TCubeLoadThread() override;

  /// Empty when the build succeeded, else the message of the error that
  /// stopped it.
  QString ErrorText() const { return m_errorText; }

  /// The loaded cube (once, after the thread has finished); null on error.
  std::unique_ptr<TLocalRadioCube> TakeCube();

  /// Asks the work to stop: between isReady calls at once, during loading
  /// after the step under way. Any thread may call it.
  void Cancel() { m_cancelled = true; }
  bool Cancelled() const { return m_cancelled; }

protected:
  void run() override;

private:
  QPointer<QProgressBar> m_progressBar;
  TCubeConnectOptions m_options;
  std::unique_ptr<TLocalRadioCube> m_cube;
  QString m_errorText;
  std::atomic_bool m_cancelled{false};
};

} // namespace tavro
