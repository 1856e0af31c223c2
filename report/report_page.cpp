#include "report/report_page.h"

#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "foundation/user_dialogs.h"
#include "report/result_grid.h"
#include "report/tavro_report.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <set>

namespace tavro {

namespace {

const QString WindowSection = QStringLiteral("Window");
const QString ColumnWidthsKey = QStringLiteral("ColumnWidths");
constexpr int MaxKeptColumnWidth = 2000;

TMeasureFlags measureFlags(const TTavroReport &r) {
  TMeasureFlags flags{};
  for (int i = 0; i < MeasureCount; ++i)
    flags[size_t(i)] = r.MeasureFlag(i);
  return flags;
}

} // namespace

TReportPage::TReportPage(IUserDialogs &dialogs, QTableView &grid, QStatusBar &statusBar,
                         QList<QWidget *> locked, std::function<TTavroReport &()> report,
                         std::function<TReportRun()> orderRun, QObject *parent)
    : QObject(parent), m_dialogs(dialogs), m_grid(grid), m_locked(std::move(locked)),
      m_report(std::move(report)), m_orderRun(std::move(orderRun)) {
  createStatusParts(statusBar);

  // The grid: cells in a model, value cells drawn right-aligned, headings
  // word-wrapped.
  m_model = new TResultGridModel(this);
  m_grid.setHorizontalHeader(new TResultHeaderView(&m_grid));
  m_grid.setModel(m_model);
  m_grid.setItemDelegate(new TResultCellDelegate(&m_grid));
  m_grid.verticalHeader()->setVisible(false);
  // Tab leaves the grid for the next control; the arrows move inside it.
  m_grid.setTabKeyNavigation(false);
  m_grid.verticalHeader()->setDefaultSectionSize(24);
  m_grid.setContextMenuPolicy(Qt::CustomContextMenu);
  m_grid.setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Ctrl+C copies the selected cells, as text and as a table.
  auto *copy = new QAction(QStringLiteral("Copy"), &m_grid);
  copy->setObjectName(QStringLiteral("CopyCells"));
  copy->setShortcut(QKeySequence::Copy);
  copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  m_grid.addAction(copy);
  connect(copy, &QAction::triggered, this, [this] { RunCommand(m_dialogs, [&] { CopyCells(); }); });

  m_glyphs = {QPixmap(QStringLiteral(":/report/SORTNONE.png")),
              QPixmap(QStringLiteral(":/report/SORTUP.png")),
              QPixmap(QStringLiteral(":/report/SORTDOWN.png"))};
  createSortButtons();
  QHeaderView *header = m_grid.horizontalHeader();
  // A click on a heading sorts as the heading's sort button does.
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
    if (column >= 0 && column < SortButtonCount && !m_sortButtons[size_t(column)]->isHidden())
      RunCommand(m_dialogs, [&] { SortBy(column); });
  });
  // The sort buttons follow their columns; a width the user drags is kept.
  connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
    layoutSortButtons();
    if (!m_sizingColumns && column < m_model->columnCount())
      m_columnWidths.Set(m_model->Table().Cell(0, column), width);
  });
  connect(m_grid.horizontalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { layoutSortButtons(); });
  try {
    m_columnWidths = TColumnWidths::FromText(
        TMyIniFile(AnalyserSettingsStore).ReadString(WindowSection, ColumnWidthsKey, QString()));
  } catch (const std::exception &e) {
    qWarning().noquote() << "The column widths could not be read:" << e.what();
  }

  // The report is asked for and ordered in the background; the page
  // carries on when it is answered.
  m_runner = new TReportRunner(this);
  connect(m_runner, &TReportRunner::Answered, this,
          [this] { RunCommand(m_dialogs, [&] { answered(); }); });
  connect(m_runner, &TReportRunner::Cancelled, this,
          [this] { RunCommand(m_dialogs, [&] { cancelled(); }); });
  connect(m_runner, &TReportRunner::Progress, this, &TReportPage::seriesProgressed);
}

void TReportPage::createStatusParts(QStatusBar &statusBar) {
  // The execution time of the last report, the step under way, the
  // progress bar.
  m_executionTime = new QLabel(QStringLiteral("Execution Time"), &statusBar);
  m_executionTime->setObjectName(QStringLiteral("lblExecutionTime"));
  statusBar.addWidget(m_executionTime, 1);
  m_progressLabel = new QLabel(&statusBar);
  m_progressLabel->setObjectName(QStringLiteral("progresslabel"));
  statusBar.addWidget(m_progressLabel);
  m_progressBar = new QProgressBar(&statusBar);
  m_progressBar->setObjectName(QStringLiteral("ProgressBar1"));
  m_progressBar->setAccessibleName(QStringLiteral("Progress"));
  m_progressBar->setMaximumWidth(240);
  m_progressBar->setValue(0);
  statusBar.addPermanentWidget(m_progressBar);
  // While a report waits for the service: how long, and a way out.
  m_waitingLabel = new QLabel(&statusBar);
  m_waitingLabel->setObjectName(QStringLiteral("lblWaiting"));
  m_waitingLabel->setAccessibleName(QStringLiteral("Waiting for the service"));
  statusBar.addPermanentWidget(m_waitingLabel);
  m_cancelButton = new QPushButton(QStringLiteral("Cancel"), &statusBar);
  m_cancelButton->setObjectName(QStringLiteral("PBCancelReport"));
  m_cancelButton->setAccessibleName(QStringLiteral("Cancel the report"));
  m_cancelButton->setToolTip(QStringLiteral("Stop waiting for this report"));
  connect(m_cancelButton, &QPushButton::clicked, this, &TReportPage::Cancel);
  statusBar.addPermanentWidget(m_cancelButton);
  m_waitingLabel->hide();
  m_cancelButton->hide();
  m_waitTick = new QTimer(this);
  m_waitTick->setInterval(200); // the label counts whole seconds
  connect(m_waitTick, &QTimer::timeout, this, &TReportPage::showWaitedTime);
}

void TReportPage::createSortButtons() {
  for (int i = 0; i < SortButtonCount; ++i) {
    // The buttons sit on the heading row, at the top left of their column.
    auto *button = new QToolButton(m_grid.horizontalHeader());
    button->setObjectName(QStringLiteral("SortButton%1").arg(i));
    button->setIcon(m_glyphs[0]);
    button->setProperty("tag", 0);
    button->setGeometry(0, 0, 24, 24);
    button->setAutoRaise(true);
    button->setAccessibleName(QStringLiteral("Sort column %1").arg(i + 1));
    button->hide();
    connect(button, &QToolButton::clicked, this,
            [this, i] { RunCommand(m_dialogs, [&] { SortBy(i); }); });
    m_sortButtons[size_t(i)] = button;
  }
}

const TResultTable &TReportPage::Table() const { return m_model->Table(); }

void TReportPage::Clear() {
  for (QToolButton *button : m_sortButtons)
    button->hide();
  m_model->clear();
  m_lastAnswer.clear();
  emit TableShown(); // nothing shown that the grid no longer holds
}

void TReportPage::NothingAsked() {
  m_executionTime->setText(QStringLiteral("Execution Time: nothing asked"));
}

void TReportPage::Ask(TReportRun run, IQELTavroWS &service, bool series) {
  if (m_busy)
    return;
  m_series = series;
  m_seriesProgress.clear();
  if (series)
    m_progressBar->setValue(0);
  startWaiting(QStringLiteral("Waiting for the service"));
  m_runner->Request(std::move(run), service);
}

void TReportPage::answered() {
  stopWaiting();
  if (std::exchange(m_stale, false)) {
    emit RebuildWanted();
    return;
  }
  const TReportResult &result = m_runner->Result();
  if (!result.fillFailure.isEmpty()) // the grid stays empty; the log says why
    qWarning().noquote() << "Filling the grid failed:" << result.fillFailure;
  if (m_runner->Reordering()) {
    showTable(result.table);
    return;
  }
  if (!result.failure.isEmpty()) {
    qWarning().noquote() << "Report request failed:" << result.failure;
    m_dialogs.MessageDlg(result.failure, TMsgDlgType::Error, mbOK);
  }
  if (result.answer.isEmpty())
    Clear(); // the last result no longer stands for what was asked
  m_lastAnswer = result.answer;
  if (!result.answer.isEmpty())
    showTable(result.table);
  m_progressBar->setValue(m_progressBar->maximum());
  const double seconds = double(result.requestNanoseconds + result.fillNanoseconds) / 1e9;
  m_executionTime->setText(QStringLiteral("Execution Time ") +
                           QLocale().toString(seconds, 'g', 15) + QLatin1Char('"'));
  const TTavroReport &r = m_report();
  if (result.failure.isEmpty() && m_series && r.downQuestion && m_model->rowCount() == 0)
    m_dialogs.MessageDlg(SeriesWithoutRowsMessage(*r.downQuestion), TMsgDlgType::Information, mbOK);
}

void TReportPage::cancelled() {
  stopWaiting();
  m_stale = false;
  if (m_runner->Reordering()) {
    // The grid stays in its last order, and so does the report.
    m_report().sortColumn = std::uint8_t(m_shownSort.sortColumn);
    m_report().sortDirection = std::uint8_t(m_shownSort.sortDirection);
    return;
  }
  // The grid still holds the last result; the bar no longer counts.
  m_progressBar->setValue(0);
  m_executionTime->setText(QStringLiteral("Execution Time: cancelled"));
}

void TReportPage::seriesProgressed(int position, int maximum) {
  m_progressBar->setMaximum(std::max(1, maximum));
  m_progressBar->setValue(position);
  m_seriesProgress = QStringLiteral(" (%1 of %2)").arg(position + 1).arg(maximum);
  showWaitedTime();
}

void TReportPage::Cancel() { m_runner->Cancel(); }

void TReportPage::ReturnFocusTo(QWidget *widget) {
  if (m_busy)
    m_focusBefore = widget;
  else
    widget->setFocus(Qt::OtherFocusReason);
}

void TReportPage::startWaiting(const QString &what) {
  m_busy = true;
  m_focusBefore = QApplication::focusWidget();
  m_waitingFor = what;
  m_waited.start();
  // Everything but the status bar waits; Cancel stays within reach.
  for (QWidget *part : m_locked)
    part->setEnabled(false);
  m_waitingLabel->setText(what);
  m_waitingLabel->show();
  m_cancelButton->show();
  m_cancelButton->setFocus();
  QApplication::setOverrideCursor(Qt::BusyCursor);
  m_waitTick->start();
}

void TReportPage::showWaitedTime() {
  m_waitingLabel->setText(
      QStringLiteral("%1: %2 s%3")
          .arg(m_waitingFor, QLocale().toString(int(m_waited.elapsed() / 1000)), m_seriesProgress));
}

void TReportPage::stopWaiting() {
  if (!m_busy)
    return;
  m_busy = false;
  m_waitTick->stop();
  QApplication::restoreOverrideCursor();
  m_waitingLabel->hide();
  m_cancelButton->hide();
  for (QWidget *part : m_locked)
    part->setEnabled(true);
  // Back where the user was (the measure just ticked, say), not wherever
  // enabling the window put the focus.
  if (m_focusBefore && m_focusBefore->isVisible() && m_focusBefore->isEnabled())
    m_focusBefore->setFocus(Qt::OtherFocusReason);
  m_focusBefore = nullptr;
}

void TReportPage::showTable(TResultTable table) {
  {
    const QScopedValueRollback sizing(m_sizingColumns, true);
    ShowTable(m_grid, *m_model, std::move(table));
  }
  ApplyColumnWidths();
  emit TableShown();

  // Sort buttons: the label column always; value columns only without an
  // Across breakdown, as far as there are buttons.
  for (QToolButton *button : m_sortButtons)
    button->hide();
  m_sortButtons[0]->show();
  const TTavroReport &r = m_report();
  if (r.acrossQuestionId == TTavroReport::NoQuestion)
    for (int c = 1; c < m_model->columnCount() && c < SortButtonCount; ++c)
      m_sortButtons[size_t(c)]->show();
  showSortState();
  layoutSortButtons();
  m_shownSort = {r.sortColumn, r.sortDirection};
}

void TReportPage::layoutSortButtons() {
  QHeaderView *header = m_grid.horizontalHeader();
  for (int c = 0; c < SortButtonCount; ++c) {
    QToolButton *button = m_sortButtons[size_t(c)];
    if (button->isHidden())
      continue;
    button->setGeometry(header->sectionViewportPosition(c), 0, 24, 24);
    button->raise();
  }
}

void TReportPage::showSortState() {
  // The button of the column the rows are ordered by shows the direction;
  // every other button shows none. The rows and the buttons always agree.
  const TTavroReport &r = m_report();
  const TMeasureFlags flags = measureFlags(r);
  const int column = SortKeyColumn(r.sortColumn, flags);
  const int state = r.sortDirection == 0 ? 1 : r.sortDirection == 1 ? 2 : 0;
  for (int c = 0; c < SortButtonCount; ++c) {
    QToolButton *button = m_sortButtons[size_t(c)];
    const int shown = c == column ? state : 0;
    button->setProperty("tag", shown);
    button->setIcon(m_glyphs[size_t(shown)]);
    // A measure without a sort code cannot order the rows.
    button->setEnabled(SortCodeOfColumn(c, flags).has_value());
    static const char *const words[] = {"not sorted", "sorted ascending", "sorted descending"};
    button->setAccessibleDescription(QLatin1String(words[shown]));
  }
}

void TReportPage::SortBy(int column) {
  if (m_busy || column < 0 || column >= SortButtonCount)
    return;
  TTavroReport &r = m_report();
  const TMeasureFlags flags = measureFlags(r);
  const std::optional<int> code = SortCodeOfColumn(column, flags);
  if (!code)
    return; // a measure the rows cannot be ordered by
  const int state = (m_sortButtons[size_t(column)]->property("tag").toInt() + 1) % 3;
  r.sortDirection = std::uint8_t(state == 1 ? 0 : state == 2 ? 1 : 2);
  r.sortColumn = std::uint8_t(*code);
  if (m_lastAnswer.isEmpty())
    return;
  // The answer as the service sent it is ordered again, so values are
  // never formatted twice and hidden totals stay hidden.
  TReportRun run = m_orderRun();
  run.measures = flags;
  if (m_lastAnswer.size() >= m_runner->BackgroundFrom())
    startWaiting(QStringLiteral("Filling the grid"));
  m_runner->Reorder(m_lastAnswer, std::move(run));
}

void TReportPage::CopyCells() {
  const QModelIndexList selected = m_grid.selectionModel()->selectedIndexes();
  if (selected.isEmpty())
    return;
  std::set<int> rowSet, columnSet;
  for (const QModelIndex &index : selected) {
    rowSet.insert(index.row() + 1); // the model's rows are the table's rows from 1
    columnSet.insert(index.column());
  }
  std::vector<int> rows(rowSet.begin(), rowSet.end());
  const std::vector<int> columns(columnSet.begin(), columnSet.end());
  if (selected.size() > 1)
    rows.insert(rows.begin(), 0);
  auto *data = new QMimeData;
  data->setText(CellsAsText(Table(), rows, columns));
  data->setHtml(CellsAsHtml(Table(), rows, columns));
  QGuiApplication::clipboard()->setMimeData(data);
}

void TReportPage::ApplyColumnWidths() {
  if (m_columnWidths.IsEmpty())
    return;
  const QScopedValueRollback sizing(m_sizingColumns, true);
  for (int c = 0; c < m_model->columnCount(); ++c)
    if (const std::optional<int> width = m_columnWidths.Find(m_model->Table().Cell(0, c)))
      m_grid.setColumnWidth(c, std::min(*width, MaxKeptColumnWidth));
}

void TReportPage::SaveColumnWidths() const {
  TMyIniFile(AnalyserSettingsStore)
      .WriteString(WindowSection, ColumnWidthsKey, m_columnWidths.ToText());
}

} // namespace tavro
