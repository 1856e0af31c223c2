/*
 * Loads the cube on the worker thread. run() widens the caller's cancel test so that Cancel() also
 * stops connecting, passes progress to the bar through queued calls, and either stores the loaded
 * cube for TakeCube or records an error text. The destructor waits for run to end.
 */
#include "startup/cube_load_thread.h"

#include "cube/cube_support.h"

namespace tavro {

TCubeLoadThread::TCubeLoadThread(QProgressBar *progressBar, TCubeConnectOptions options,
                                 QObject *parent)
    : QThread(parent), m_progressBar(progressBar), m_options(std::move(options)) {}

// Waiting keeps this object alive until run() has returned, since run and its callbacks use this.
TCubeLoadThread::~TCubeLoadThread() { wait(); }

std::unique_ptr<TLocalRadioCube> TCubeLoadThread::TakeCube() { return std::move(m_cube); }

void TCubeLoadThread::run() {
  const QPointer<QProgressBar> bar = m_progressBar;
  const int initialMaximum = bar ? bar->maximum() : 10;
  TCubeConnectOptions options = m_options;
  const auto outer = options.cancelled;
  // The connect code sees a cancel from Cancel() or from the caller's own test; outer may be
  // empty, so it is checked before it is called.
  options.cancelled = [this, outer] { return m_cancelled.load() || (outer && outer()); };
  try {
    // Made inside: it reports at once, and a cancel that came before the
    // thread started ends the work here.
    TCubeProgress progress(
        [bar, this](int position, int maximum) {
          // Throwing here stops Load between steps.
          if (m_cancelled)
            throw ECubeCancelled();
          // Only the user-interface thread may touch the bar.
          if (bar)
            QMetaObject::invokeMethod(
                bar.data(),
                [bar, position, maximum] {
                  // The bar may be destroyed before the queued call runs; the QPointer is null
                  // then.
                  if (bar) {
                    bar->setMaximum(maximum);
                    bar->setValue(position);
                  }
                },
                Qt::QueuedConnection);
        },
        0, initialMaximum);
    auto cube = std::make_unique<TLocalRadioCube>(options);
    cube->Load(&progress);
    // The cube is stored only after Load returned, so TakeCube yields null on any failure.
    m_cube = std::move(cube);
  } catch (const std::exception &e) {
    m_errorText = QString::fromUtf8(e.what());
    // ErrorText stays empty only on success, even when the exception's message is empty.
    if (m_errorText.isEmpty())
      m_errorText = QStringLiteral("The cube could not be loaded.");
  } catch (...) {
    m_errorText = QStringLiteral("The cube could not be loaded.");
  }
}

} // namespace tavro
