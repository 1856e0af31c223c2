/*
 * Asks the service for a report and turns its answer into the ordered table the grid shows, either
 * in one blocking call (RunReport) or through TReportRunner. requestAndOrder times the request,
 * then hands the answer to order, which times the ordering; both keep a failure as message text
 * instead of raising it. TReportRunner keeps the last finished result in m_result and shares
 * m_pending with the background job, which writes into it; the job's Finished, Failed or Cancelled
 * handler then moves or drops it. Reorder orders an answer already at hand, inline when it is
 * small.
 */
#include "report/report_runner.h"

#include "foundation/user_dialogs.h"
#include "service/soap/qeltavrows.h"

#include <QElapsedTimer>

namespace tavro {

namespace {

// Fills `result.table` from `result.answer`; a failure is kept, not raised.
void order(const TReportRun &run, TReportResult &result) {
  QElapsedTimer time;
  time.start();
  if (!result.answer.isEmpty()) {
    try {
      result.table = OrderedTable(result.answer, run);
    } catch (...) {
      result.fillFailure = CurrentErrorMessage();
    }
  }
  result.fillNanoseconds = time.nsecsElapsed();
}

// The request, then the ordering; a refused request is kept in `failure`.
void requestAndOrder(const TReportRun &run, TReportResult &result, const TRequestCall &call,
                     const TSeriesProgress &progress) {
  QElapsedTimer time;
  time.start();
  try {
    result.answer = RequestReport(run, call, progress);
  } catch (const EJobCancelled &) {
    throw;
  } catch (...) {
    // With the answer emptied, order skips the table and the page treats the result as having no
    // answer.
    result.answer.clear();
    result.failure = CurrentErrorMessage();
  }
  result.requestNanoseconds = time.nsecsElapsed();
  order(run, result);
}

} // namespace

void ComposeCalls(TReportRun &run, const TReportSelection &selection,
                  const TLocalTAVROQuestion *seriesDown) {
  run.measures = selection.measures;
  // RequestReport tries series before single, so a plan left from an earlier run would override
  // the new single call.
  run.series.reset();
  if (seriesDown)
    run.series = PlanSeries(selection, *seriesDown);
  else
    run.single = ComposeRequest(selection);
}

QString RequestReport(const TReportRun &run, const TRequestCall &call,
                      const TSeriesProgress &progress) {
  if (run.series)
    return RunSeries(*run.series, call, progress);
  return call(run.single);
}

TResultTable OrderedTable(const QString &answer, const TReportRun &run) {
  return BuildResultTable(SortResult(answer, run.sort, run.measures, run.preferredOrder),
                          run.gridOptions);
}

TResultTable RunReport(const TReportRun &run, const TRequestCall &call) {
  return OrderedTable(RequestReport(run, call), run);
}

TReportRunner::TReportRunner(QObject *parent) : QObject(parent) {
  connect(&m_job, &TBackgroundJob::Progress, this, &TReportRunner::Progress);
  connect(&m_job, &TBackgroundJob::Finished, this, [this] {
    // The job's work filled the shared m_pending, so its contents become the result only now, on
    // the runner's thread.
    m_result = std::move(*m_pending);
    m_pending.reset();
    emit Answered();
  });
  // The work keeps its own failures; this is one it could not keep.
  connect(&m_job, &TBackgroundJob::Failed, this, [this](const QString &message) {
    m_result = {};
    m_result.failure = message;
    m_pending.reset();
    emit Answered();
  });
  connect(&m_job, &TBackgroundJob::Cancelled, this, [this] {
    m_pending.reset();
    emit Cancelled();
  });
}

void TReportRunner::start(TBackgroundJob::TWork work) {
  // Until Answered, Result() must not still show the previous run's answer.
  m_result = {};
  m_job.Start(std::move(work));
}

void TReportRunner::Request(TReportRun run, IQELTavroWS &service) {
  m_reordering = false;
  const std::shared_ptr<IQELTavroWS> proxy = service.Clone();
  // Without a copy for another thread, the request runs right here and Answered is emitted before
  // Request returns.
  if (!proxy) {
    TReportResult result;
    requestAndOrder(
        run, result,
        [this, &service](const TGetDataV5Params &p) {
          ++*m_calls;
          return service.getData_V5(p);
        },
        [this](int position, int maximum) { emit Progress(position, maximum); });
    m_result = std::move(result);
    emit Answered();
    return;
  }
  // The job captures this shared pointer, so the object it writes to stays alive even after Failed
  // or Cancelled reset m_pending.
  m_pending = std::make_shared<TReportResult>();
  start([run = std::move(run), result = m_pending, proxy, calls = m_calls](TJobControl &control) {
    // Every call checks for cancelling on both sides of its wait.
    const TRequestCall call = [&](const TGetDataV5Params &p) {
      control.ThrowIfCancelled();
      ++*calls;
      QString answer = proxy->getData_V5(p);
      control.ThrowIfCancelled();
      return answer;
    };
    const TSeriesProgress progress = [&](int position, int maximum) {
      control.ThrowIfCancelled();
      control.Progress(position, maximum);
    };
    requestAndOrder(run, *result, call, progress);
  });
}

void TReportRunner::Reorder(const QString &answer, TReportRun run) {
  m_reordering = true;
  auto result = std::make_shared<TReportResult>();
  result->answer = answer;
  // With the default of 400000, an answer of 399999 characters is ordered inline and Answered
  // comes before Reorder returns.
  if (answer.size() < m_backgroundFrom) {
    order(run, *result);
    m_result = std::move(*result);
    emit Answered();
    return;
  }
  m_pending = result;
  start([run = std::move(run), result](TJobControl &) { order(run, *result); });
}

} // namespace tavro
