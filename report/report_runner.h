#pragma once
// Running a Standard Report: asking the service (one call, or a series of
// calls for a second Down breakdown), then ordering and formatting the
// answer into the table the grid shows. RunReport is the whole run as one
// blocking function (the batch program's path); TReportRunner runs the same
// steps on a background job for the main window and reports by signal.
//
// Quirks of TReportRunner:
//   - A run's calls are composed from the choices (ComposeCalls) on the
//     window's thread before it starts: the job's thread reads nothing of
//     the cube, which may change or go while an abandoned call still waits.
//     A cancelled run stops at its next call boundary.
//   - A service proxy that cannot be copied (test doubles) is asked on
//     the caller's thread, and Answered comes before Request returns.
//   - Re-ordering an answer already at hand (a sort) is done at once when
//     the answer is small, on the job when it is at least BackgroundFrom()
//     characters; either way Answered follows.

#include "foundation/background_job.h"
#include "report/data_request.h"
#include "report/result_table.h"
#include "report/result_text.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <optional>

namespace tavro {

class IQELTavroWS;

/// One report, composed from the choices on the window's thread.
struct TReportRun {
  /// The one call, unless a second Down asks for a series.
  TGetDataV5Params single;
  std::optional<TSeriesPlan> series;
  TMeasureFlags measures{};
  TSortState sort;
  QString preferredOrder;
  TGridOptions gridOptions;
};

/// What the run produced.
struct TReportResult {
  /// The answer as the service sent it (empty when the request failed).
  QString answer;
  /// The answer ordered and formatted as the grid shows it, each value
  /// cell with its figure as the service sent it.
  TResultTable table;
  /// Why the service could not answer; empty when it did.
  QString failure;
  /// Why the answer could not be ordered; empty when it was.
  QString fillFailure;
  qint64 requestNanoseconds = 0;
  qint64 fillNanoseconds = 0;
};

/// Composes `run`'s calls from `selection`: the series over the first Down
/// question `seriesDown`, or one call when that is null.
void ComposeCalls(TReportRun &run, const TReportSelection &selection,
                  const TLocalTAVROQuestion *seriesDown);

/// The answer of `run`'s request: one call of `call`, or the series.
/// `progress` hears of the calls of a series.
QString RequestReport(const TReportRun &run, const TRequestCall &call,
                      const TSeriesProgress &progress = {});

/// `answer` ordered by `run`'s sort and preferred order and formatted.
TResultTable OrderedTable(const QString &answer, const TReportRun &run);

/// The whole run, blocking: the batch program's way.
TResultTable RunReport(const TReportRun &run, const TRequestCall &call);

class TReportRunner : public QObject {
  Q_OBJECT
public:
  explicit TReportRunner(QObject *parent = nullptr);

  /// Asks `service` (copied for the run) and orders the answer. A run
  /// under way is abandoned.
  void Request(TReportRun run, IQELTavroWS &service);
  /// Orders `answer` again for `run` (its sort changed).
  void Reorder(const QString &answer, TReportRun run);
  /// Abandons the run under way; Cancelled follows at once.
  void Cancel() { m_job.Cancel(); }
  bool Running() const { return m_job.Running(); }
  /// Whether the run under way is a re-ordering, not a request.
  bool Reordering() const { return m_reordering; }
  /// The last run's result, complete once Answered has come.
  const TReportResult &Result() const { return m_result; }
  /// Service calls started, a series counting each of its calls.
  int CallsStarted() const { return *m_calls; }

  qsizetype BackgroundFrom() const { return m_backgroundFrom; }
  void SetBackgroundFrom(qsizetype characters) { m_backgroundFrom = characters; }

signals:
  /// A call of a series is done: `position` of `maximum`.
  void Progress(int position, int maximum);
  void Answered();
  void Cancelled();

private:
  void start(TBackgroundJob::TWork work);

  TBackgroundJob m_job;
  TReportResult m_result;
  std::shared_ptr<TReportResult> m_pending;
  std::shared_ptr<std::atomic<int>> m_calls = std::make_shared<std::atomic<int>>(0);
  qsizetype m_backgroundFrom = 400000;
  bool m_reordering = false;
};

} // namespace tavro
