#include "foundation/background_job.h"

#include "foundation/user_dialogs.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace tavro {

namespace {
std::atomic<int> threads{0};
} // namespace

struct TJobControl::TRun {
  std::atomic_bool cancelled{false};
  std::mutex mutex;
  // The job to report to; null once the run is abandoned or the job gone.
  // Held under `mutex` while an event for it is posted, so the job cannot
  // be destroyed half-way through.
  TBackgroundJob *owner = nullptr;
  // How the work ended, written by its thread before the end is reported.
  bool stoppedItself = false;
  bool failed = false;
  QString error;
};

bool TJobControl::Cancelled() const { return m_run->cancelled; }

void TJobControl::ThrowIfCancelled() const {
  if (m_run->cancelled)
    throw EJobCancelled();
}

void TJobControl::Progress(int position, int maximum) const {
  std::lock_guard lock(m_run->mutex);
  if (TBackgroundJob *owner = m_run->owner)
    QMetaObject::invokeMethod(
        owner,
        [owner, run = m_run, position, maximum] {
          if (owner->Running() && !run->cancelled)
            emit owner->Progress(position, maximum);
        },
        Qt::QueuedConnection);
}

TBackgroundJob::TBackgroundJob(QObject *parent) : QObject(parent) {}

TBackgroundJob::~TBackgroundJob() {
  if (m_run) {
    m_run->cancelled = true;
    std::lock_guard lock(m_run->mutex);
    m_run->owner = nullptr;
  }
}

void TBackgroundJob::Start(TWork work) {
  if (m_run) { // the newest run is the only one that signals
    m_run->cancelled = true;
    std::lock_guard lock(m_run->mutex);
    m_run->owner = nullptr;
  }
  auto run = std::make_shared<TJobControl::TRun>();
  run->owner = this;
  m_run = run;
  ++threads;
  std::thread([run, work = std::move(work)] {
    TJobControl control(run);
    bool stoppedItself = false;
    bool failed = false;
    QString error;
    try {
      work(control);
    } catch (const EJobCancelled &) {
      stoppedItself = true;
    } catch (...) {
      failed = true;
      error = CurrentErrorMessage();
    }
    {
      std::lock_guard lock(run->mutex);
      run->stoppedItself = stoppedItself;
      run->failed = failed;
      run->error = error;
      if (TBackgroundJob *owner = run->owner)
        QMetaObject::invokeMethod(
            owner, [owner, run] { owner->ended(run); }, Qt::QueuedConnection);
    }
    --threads;
  }).detach();
}

void TBackgroundJob::Cancel() {
  if (!m_run)
    return;
  m_run->cancelled = true;
  {
    std::lock_guard lock(m_run->mutex);
    m_run->owner = nullptr;
  }
  m_run.reset();
  emit Cancelled();
}

void TBackgroundJob::ended(const std::shared_ptr<TJobControl::TRun> &run) {
  if (run != m_run)
    return; // an abandoned run
  m_run.reset();
  if (run->stoppedItself)
    emit Cancelled();
  else if (run->failed)
    emit Failed(run->error);
  else
    emit Finished();
}

int TBackgroundJob::Threads() { return threads; }

} // namespace tavro
