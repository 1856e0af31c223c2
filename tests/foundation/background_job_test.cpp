// The background job: every run ends in exactly one signal on the starting
// thread, an abandoned run never signals, and nothing it holds outlives it
// unsafely.

#include "foundation/background_job.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <memory>
#include <semaphore>
#include <stdexcept>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::WaitFor;

// Shared fixture. SetUpTestSuite makes one QCoreApplication for the whole process if none exists
// yet. argc, argv and the application are static because QCoreApplication keeps references to argc
// and argv, so they must outlive it.
class BackgroundJobTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "background_job_test";
      static char *argv[] = {name, nullptr};
      static QCoreApplication app(argc, argv);
    }
  }
  // Every thread of the test's jobs has ended.
  static bool allThreadsEnded() {
    // Waits until no thread started by any TBackgroundJob remains, giving up after 5000 ms. Each
    // case calls it so that no work thread outlives the case.
    return WaitFor([] { return TBackgroundJob::Threads() == 0; }, 5000);
  }
};

// The record of one run's signals, in order.
struct Recorder {
  // Each lambda appends one line per signal, so events lists the run's signals in the order they
  // arrived. The lambdas capture this, so the Recorder must stay alive while its job can still
  // emit.
  explicit Recorder(TBackgroundJob &job) {
    QObject::connect(&job, &TBackgroundJob::Progress, [this](int p, int m) {
      events << QStringLiteral("progress %1/%2").arg(p).arg(m);
    });
    QObject::connect(&job, &TBackgroundJob::Finished,
                     [this] { events << QStringLiteral("finished"); });
    QObject::connect(&job, &TBackgroundJob::Failed,
                     [this](const QString &m) { events << QStringLiteral("failed: ") + m; });
    QObject::connect(&job, &TBackgroundJob::Cancelled,
                     [this] { events << QStringLiteral("cancelled"); });
  }
  // False when there are no events or only progress has arrived. True once the last event is
  // finished, failed or cancelled.
  bool Ended() const {
    return !events.isEmpty() && !events.last().startsWith(QStringLiteral("progress"));
  }
  QStringList events;
};

// Covers the three ways a run ends. Returning gives finished. Throwing any other exception gives
// failed, with its message. Throwing EJobCancelled gives cancelled, not failed.
TEST_F(BackgroundJobTest, ARunReportsItsProgressThenOneEndOnTheStartingThread) {
  struct Case {
    const char *name;
    TBackgroundJob::TWork work;
    QStringList expected;
  };
  const std::vector<Case> cases = {
      {"finishes",
       [](TJobControl &c) {
         c.Progress(1, 2);
         c.Progress(2, 2);
       },
       {"progress 1/2", "progress 2/2", "finished"}},
      {"fails",
       [](TJobControl &) { throw std::runtime_error("the service went away"); },
       {"failed: the service went away"}},
      {"stops itself",
       [](TJobControl &c) {
         c.Progress(0, 3);
         throw EJobCancelled();
       },
       {"progress 0/3", "cancelled"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TBackgroundJob job;
    Recorder recorder(job);
    std::atomic<QThread *> workThread{nullptr};
    // The wrapper copies the case's work and records which thread runs it, so the test can check
    // that the work left the starting thread.
    job.Start([&, work = c.work](TJobControl &control) {
      workThread = QThread::currentThread();
      work(control);
    });
    EXPECT_TRUE(job.Running());
    ASSERT_TRUE(WaitFor([&] { return recorder.Ended(); }));
    EXPECT_EQ(recorder.events, c.expected);
    EXPECT_FALSE(job.Running());
    EXPECT_NE(workThread.load(), QThread::currentThread()) << "the work ran on the window's thread";
    ASSERT_TRUE(allThreadsEnded());
    // Nothing more arrives after the end.
    WaitFor([] { return false; }, 50);
    EXPECT_EQ(recorder.events, c.expected);
  }
}

// The events are checked straight after Cancel with no wait, so the cancelled signal must come
// from within Cancel while the work is still blocked. After the release, the work sees Cancelled()
// true and its Progress reaches no one.
TEST_F(BackgroundJobTest, CancelEndsTheWaitAtOnceAndTheAbandonedWorkNeverSignals) {
  TBackgroundJob job;
  Recorder recorder(job);
  std::binary_semaphore release{0};
  std::atomic_bool sawCancel{false};
  job.Start([&](TJobControl &control) {
    release.acquire(); // a call blocked in the network
    sawCancel = control.Cancelled();
    control.Progress(1, 1);
  });
  job.Cancel();
  EXPECT_EQ(recorder.events, QStringList{QStringLiteral("cancelled")}) << "not at once";
  EXPECT_FALSE(job.Running());
  release.release();
  ASSERT_TRUE(allThreadsEnded());
  WaitFor([] { return false; }, 50);
  EXPECT_TRUE(sawCancel);
  EXPECT_EQ(recorder.events, QStringList{QStringLiteral("cancelled")});
}

// The second Start replaces a run that is still blocked. That run's progress and exception never
// reach the recorder.
TEST_F(BackgroundJobTest, ANewStartAbandonsTheRunUnderWaySilently) {
  TBackgroundJob job;
  Recorder recorder(job);
  std::binary_semaphore release{0};
  job.Start([&](TJobControl &control) {
    release.acquire();
    control.Progress(9, 9);
    throw std::runtime_error("the old run");
  });
  job.Start([](TJobControl &control) { control.Progress(1, 1); });
  ASSERT_TRUE(WaitFor([&] { return recorder.Ended(); }));
  release.release();
  ASSERT_TRUE(allThreadsEnded());
  WaitFor([] { return false; }, 50);
  EXPECT_EQ(recorder.events,
            (QStringList{QStringLiteral("progress 1/1"), QStringLiteral("finished")}));
}

// The work holds its own copy of the shared pointer, so the int stays alive after the job is gone.
// seen reaching 7 shows the work still ran to its end.
TEST_F(BackgroundJobTest, AJobDestroyedMidRunLeavesItsThreadToEndAlone) {
  std::binary_semaphore release{0};
  auto shared = std::make_shared<int>(7);
  std::atomic<int> seen{0};
  {
    TBackgroundJob job;
    job.Start([&release, &seen, shared](TJobControl &control) {
      release.acquire();
      seen = *shared;
      control.Progress(1, 1); // reports to no one
    });
  }
  release.release();
  ASSERT_TRUE(allThreadsEnded());
  WaitFor([] { return false; }, 50);
  EXPECT_EQ(seen, 7);
}

} // namespace
} // namespace tavro
