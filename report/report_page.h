#pragma once
// TReportPage: the result side of the main window. It owns the grid's
// model, the sort buttons on the grid's heading, the column widths the user
// dragged, the status strip's parts that belong to a report (execution
// time, progress, the wait's label and Cancel) and the report runner. The
// window composes a run (ComposeCalls) and hands it to Ask; the page waits
// for the runner without blocking, shows the answer and tells the window by
// TableShown. Used by TfrmMain only.
//
// Quirks:
//   - While a run is under way the window's parts named at construction are
//     disabled; only Cancel answers. Ask while busy is refused: the window
//     asks again on RebuildWanted, which follows the answer of a run whose
//     choices changed meanwhile (MarkStale).
//   - A sort orders the answer as the service sent it again, so values are
//     never formatted twice; a large answer is ordered on the runner's
//     thread, and Cancel keeps the grid and the report's sort state as
//     they were.
//   - The column widths are kept by the heading's text and are read from
//     and written to "AnalyserSettings.ini" by the page itself.

#include "report/column_widths.h"
#include "report/report_runner.h"
#include "report/result_table.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPixmap>
#include <QPointer>

#include <array>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTableView;
class QTimer;
class QToolButton;
class QWidget;

namespace tavro {

class IQELTavroWS;
class IUserDialogs;
class TResultGridModel;
class TTavroReport;

class TReportPage : public QObject {
  Q_OBJECT
public:
  static constexpr int SortButtonCount = 33;

  /// `report` answers the report definition in force (the window replaces
  /// it when a file is loaded); `orderRun` answers how an answer is ordered
  /// and shown as the choices stand. `locked` are disabled while waiting.
  TReportPage(IUserDialogs &dialogs, QTableView &grid, QStatusBar &statusBar,
              QList<QWidget *> locked, std::function<TTavroReport &()> report,
              std::function<TReportRun()> orderRun, QObject *parent);

  /// Empties the grid and hides the sort buttons before a new build.
  void Clear();
  /// Asks for `run` through `service`; `series` when it is a series of calls.
  void Ask(TReportRun run, IQELTavroWS &service, bool series);
  /// Says that nothing was asked for this build.
  void NothingAsked();
  /// The choices changed while a run is under way: its answer is stale.
  void MarkStale() { m_stale = true; }
  bool Busy() const { return m_busy; }
  /// Puts the focus on `widget`, or once the wait for an answer is over.
  void ReturnFocusTo(QWidget *widget);
  /// Stops waiting for the run under way; its answer is dropped.
  void Cancel();

  /// A click on the sort button of `column` (or on its heading).
  void SortBy(int column);
  /// The selected cells on the clipboard, as text and as an HTML table.
  void CopyCells();
  /// The widths the user dragged, for the columns of the table shown.
  void ApplyColumnWidths();
  /// Writes the dragged widths to the settings.
  void SaveColumnWidths() const;

  const TResultGridModel &Grid() const { return *m_model; }
  const TResultTable &Table() const;
  /// The answer text the grid shows, as the service sent it.
  const QString &LastAnswer() const { return m_lastAnswer; }
  TReportRunner &Runner() const { return *m_runner; }
  QToolButton *SortButton(int index) const { return m_sortButtons.at(size_t(index)); }
  const QPixmap &SortGlyph(int state) const { return m_glyphs.at(size_t(state)); }
  QProgressBar *ProgressBar() const { return m_progressBar; }
  QLabel *ProgressLabel() const { return m_progressLabel; }

signals:
  /// A table is in the grid (or the grid was emptied): the chart follows.
  void TableShown();
  /// A run answered whose choices had changed meanwhile: build again.
  void RebuildWanted();

private:
  void createStatusParts(QStatusBar &statusBar);
  void createSortButtons();
  void answered();
  void cancelled();
  void seriesProgressed(int position, int maximum);
  void startWaiting(const QString &what);
  void showWaitedTime();
  void stopWaiting();
  void showTable(TResultTable table);
  void layoutSortButtons();
  /// The sort buttons' glyphs from the definition's sort state.
  void showSortState();

  IUserDialogs &m_dialogs;
  QTableView &m_grid;
  QList<QWidget *> m_locked;
  std::function<TTavroReport &()> m_report;
  std::function<TReportRun()> m_orderRun;
  TResultGridModel *m_model = nullptr;
  TReportRunner *m_runner = nullptr;
  QLabel *m_executionTime = nullptr;
  QLabel *m_progressLabel = nullptr;
  QProgressBar *m_progressBar = nullptr;
  QLabel *m_waitingLabel = nullptr;
  QPushButton *m_cancelButton = nullptr;
  QTimer *m_waitTick = nullptr;    // the waiting label's seconds
  QPointer<QWidget> m_focusBefore; // where the user was when the wait began
  QElapsedTimer m_waited;          // since the wait began
  QString m_waitingFor;            // what the waiting label says is awaited
  QString m_seriesProgress;        // " (3 of 40)" while a series runs
  std::array<QPixmap, 3> m_glyphs; // SORTNONE, SORTUP, SORTDOWN (the button states)
  std::array<QToolButton *, SortButtonCount> m_sortButtons{};
  TSortState m_shownSort; // the order the grid shows
  TColumnWidths m_columnWidths;
  QString m_lastAnswer;
  bool m_busy = false;
  bool m_stale = false;
  bool m_series = false;
  bool m_sizingColumns = false; // the program, not the user, sets widths
};

} // namespace tavro
