#pragma once
// TBackgroundJob: long work a window starts (a report's service calls, the
// ordering of a large answer, the data pump, connecting and loading the
// cube) run on a thread of its own and reported back by signal on the
// window's thread: Progress while it runs, then exactly one of Finished,
// Failed or Cancelled. The window stays responsive because it never waits:
// it disables what must not be used meanwhile and carries on when the
// signal arrives.
//
// Quirks:
//   - Cancel cannot interrupt work blocked in the network; the work is
//     abandoned instead. Cancelled is emitted at once, the work's thread
//     ends on its own when its call returns, and whatever it produces is
//     dropped. Work that reads shared data (the cube) checks Cancelled()
//     (or calls ThrowIfCancelled) after every blocking call, so an
//     abandoned thread touches nothing the window may change by then.
//   - Everything the thread touches is the work's own (captured by value)
//     or the job's shared state, so an abandoned thread safely outlives
//     the job and the window.
//   - Starting again while a run is under way abandons that run silently:
//     only the newest run ever signals.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tavro {

/// Raised inside a job's work to end it once it has been cancelled.
struct EJobCancelled {};

/// What a job's work sees of its job. Safe to use from the work's thread.
class TJobControl {
public:
  bool Cancelled() const;
  /// Raises EJobCancelled when the job has been cancelled.
  void ThrowIfCancelled() const;
  /// Progress of the work so far: reaches the window by the job's Progress
  /// signal (later reports overtake none of the earlier ones).
  void Progress(int position, int maximum) const;

private:
  friend class TBackgroundJob;
  struct TRun;
  explicit TJobControl(std::shared_ptr<TRun> run) : m_run(std::move(run)) {}
  std::shared_ptr<TRun> m_run;
};

class TBackgroundJob : public QObject {
  Q_OBJECT
public:
  using TWork = std::function<void(TJobControl &)>;

  explicit TBackgroundJob(QObject *parent = nullptr);
  /// A run still under way is abandoned.
  ~TBackgroundJob() override;
  TBackgroundJob(const TBackgroundJob &) = delete;
  TBackgroundJob &operator=(const TBackgroundJob &) = delete;

  /// Runs `work` on a new thread. Its result goes where the work puts it
  /// (state it shares with the caller); Finished says it is there.
  void Start(TWork work);
  /// Whether a run has started and not yet signalled its end.
  bool Running() const { return m_run != nullptr; }
  /// Abandons the run under way, if any, and emits Cancelled.
  void Cancel();

  /// Threads of jobs still running, abandoned ones included.
  static int Threads();

signals:
  void Progress(int position, int maximum);
  void Finished();
  void Failed(const QString &message);
  void Cancelled();

private:
  /// The end of `run` as its thread reported it (the user-interface side).
  void ended(const std::shared_ptr<TJobControl::TRun> &run);

  std::shared_ptr<TJobControl::TRun> m_run;
};

} // namespace tavro
