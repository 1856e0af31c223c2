// Building the Standard Report: reading the controls into the report
// definition and the request, asking the service, and showing the answer
// in the grid; the sort buttons; "Save Report" and "Load Report".

#include "audiences/frm_audiences_selector.h"
#include "audiences/frm_stations_selector.h"
#include "audiences/frm_surveys_selector.h"
#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "foundation/user_dialogs.h"
#include "preferences/decimal_places.h"
#include "preferences/frm_decimal_places.h"
#include "preferences/frm_preferred_sort.h"
#include "preferences/preferred_sort.h"
#include "report/data_request.h"
#include "report/frm_main.h"
#include "report/result_grid.h"
#include "report/selection_panel.h"
#include "report/station_commands.h"
#include "report/tavro_report.h"
#include "ui_frm_main.h"
#include "widgets/combo_lists.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <set>

namespace tavro {

// The request records, for support staff: off unless switched on (the
// analyser switches them on for its log).
Q_LOGGING_CATEGORY(lcRequests, "tavro.requests", QtWarningMsg)

namespace {} // namespace

const TResultTable &TfrmMain::ResultTable() const { return m_page->Table(); }

TReportConditions TfrmMain::ReadConditions() const { return m_panel->ReadConditions(m_userName); }

void TfrmMain::BuildReport() {
  if (m_loading || !m_cube)
    return;
  if (m_page->Busy()) { // once the report under way is answered, it is built again
    m_page->MarkStale();
    return;
  }
  RunCommand(m_dialogs, [&] { buildReport(); });
}

void TfrmMain::buildReport() {
  // The grid keeps the last result until an answer replaces it (a report
  // cancelled on the way leaves it as it was); it empties only where
  // nothing is asked.
  // The breakdowns into the definition.
  TTavroReport &r = *m_report;
  r.downQuestionId = r.down2QuestionId = r.acrossQuestionId = TTavroReport::NoQuestion;
  if (auto *q = ChosenLive<TLocalTAVROQuestion>(ui->CBBreakDown)) {
    r.downQuestionId = q->ID;
    r.downQuestion = q;
  }
  if (auto *q = ChosenLive<TLocalTAVROQuestion>(ui->CBBreakDown1)) {
    r.down2QuestionId = q->ID;
    r.down2Question = q;
  }
  if (auto *q = ChosenLive<TLocalTAVROQuestion>(ui->CBBreakAcross)) {
    r.acrossQuestionId = q->ID;
    r.acrossQuestion = q;
  }

  m_panel->ShowBreakdownControls(r);

  TReportSelection selection = m_panel->ReadSelection(*m_report);
  // A combination a colleague deleted is never sent: the lists lose it
  // first, and the user hears which choice went.
  if (NamesCombination(selection) && m_stationCommands->DropVanishedStations())
    selection = m_panel->ReadSelection(*m_report);
  m_panel->WriteDefinition(*m_report, selection);
  // With an Across breakdown only the label column can be sorted on: a
  // value column's order would be hidden.
  if (r.acrossQuestionId != TTavroReport::NoQuestion && r.sortColumn != 0) {
    r.sortColumn = 0;
    r.sortDirection = 0;
  }
  showFilterSummary();
  if (ui->CKSupressRefresh->isChecked()) {
    m_page->Clear();
    return; // nothing asked, nothing timed
  }
  // A service without survey data has nothing to answer; the start said so.
  if (m_cube && m_cube->surveys.IsEmpty()) {
    m_page->Clear();
    m_page->NothingAsked();
    return;
  }

  // A report that cannot be asked for is explained before anything is
  // sent, once: the rebuilds that follow while it stands say nothing more.
  const bool series = ui->CBBreakDown1->currentIndex() > 0;
  // The breakdowns as read into the definition above.
  const auto chosen = [](int id, const TLocalTAVROQuestion *q) {
    return id != TTavroReport::NoQuestion ? q : nullptr;
  };
  const QString obstacle = ReportObstacle(selection, chosen(r.downQuestionId, r.downQuestion),
                                          chosen(r.down2QuestionId, r.down2Question),
                                          chosen(r.acrossQuestionId, r.acrossQuestion));
  if (!obstacle.isEmpty()) {
    if (obstacle != m_shownObstacle) {
      m_shownObstacle = obstacle;
      m_dialogs.MessageDlg(obstacle, TMsgDlgType::Information, mbOK);
    }
    m_page->Clear();
    m_page->NothingAsked();
    return;
  }
  m_shownObstacle.clear();

  TReportRun run = reportRun();
  ComposeCalls(run, selection, series ? r.downQuestion : nullptr);
  if (!series) {
    // The record lets support staff replay the request: it goes to the log
    // and, on request, to the clipboard ("Copy Request Record").
    m_requestRecord = ClipboardRecord(run.single);
    qCInfo(lcRequests).noquote() << "Report request:" << m_requestRecord;
    ui->CopyRequestRecordAction->setEnabled(true);
  }
  m_page->Ask(std::move(run), m_cube->Service(), series);
}

TReportRun TfrmMain::reportRun() const {
  const TTavroReport &r = *m_report;
  TReportRun run;
  run.sort = {r.sortColumn, r.sortDirection};
  run.preferredOrder = preferredOrder();
  TGridOptions &options = run.gridOptions;
  options.decimals = m_decimals;
  options.format.acrossChosen = ui->CBBreakAcross->currentIndex() > 0;
  options.format.dailyAverages =
      ui->CKDailyAverages->isVisibleTo(this) && ui->CKDailyAverages->isChecked();
  options.secondDownInUse = ui->CBBreakDown1->currentIndex() > 0;
  options.totalsEnabled = r.downQuestionId == TTavroReport::NoQuestion || !r.downQuestion ||
                          r.downQuestion->TotalsEnabled();
  return run;
}

void TfrmMain::showFilterSummary() {
  QString summary = FilterSummary(ReadConditions());
  if (const QString note = m_panel->AutomaticChoiceNote(); !note.isEmpty())
    summary += QStringLiteral(". ") + note;
  ui->lblFilterSummary->setText(summary);
  ui->lblFilterSummary->setToolTip(summary);
}

void TfrmMain::CancelReportClick() { m_page->Cancel(); }

void TfrmMain::CopyCellsClick() {
  RunCommand(m_dialogs, [&] { m_page->CopyCells(); });
}

void TfrmMain::CopyRequestRecordActionExecute() {
  RunCommand(m_dialogs, [&] { QGuiApplication::clipboard()->setText(m_requestRecord); });
}

TSortOrderKeyParts TfrmMain::sortOrderKeyParts() const {
  const TTavroReport &r = *m_report;
  TSortOrderKeyParts parts;
  if (const TLocalTAVROQuestion *down = r.downQuestion) {
    parts.questionName = down->name;
    parts.questionId = down->ID;
  }
  if (ui->CBDaypartGroup->currentIndex() > 0)
    parts.dayPartGroupName = ui->CBDaypartGroup->currentText();
  parts.stationSetName = m_stationsSelector->CurrentSetName();
  parts.audienceSetName = m_audiencesSelector->CurrentSetName();
  return parts;
}

QString TfrmMain::preferredOrder() const {
  const TTavroReport &r = *m_report;
  if (r.sortColumn != 0 || r.downQuestionId == TTavroReport::NoQuestion || !r.downQuestion)
    return {};
  return PreferredOrderFor(sortOrderKeyParts());
}

void TfrmMain::PreferedSortOrder1Click() {
  RunCommand(m_dialogs, [&] {
    TTavroReport &r = *m_report;
    if (r.downQuestionId == TTavroReport::NoQuestion || !r.downQuestion)
      return;
    const QStringList labels = RowLabels(ResultTable());
    TfrmPreferredSort::EditSortOrder(m_dialogs, SortOrderKey(sortOrderKeyParts()), labels, this);
    r.preferredOrder = labels;
    BuildReport();
  });
}

void TfrmMain::Decimals1Click() {
  RunCommand(m_dialogs, [&] {
    TfrmDecimalPlaces::EditDecimalPlaces(m_dialogs, this);
    // Whatever the answer: the table as stored and the report drawn with it.
    m_decimals = ReadDecimalsTable();
    RefreshReportActionExecute();
  });
}

void TfrmMain::SortButtonClick(QToolButton *clicked) {
  RunCommand(m_dialogs, [&] {
    for (int c = 0; c < TReportPage::SortButtonCount; ++c)
      if (m_page->SortButton(c) == clicked)
        m_page->SortBy(c);
  });
}

void TfrmMain::SaveReportActionExecute() {
  RunCommand(m_dialogs, [&] {
    QString path;
    if (SaveReportCommand(m_dialogs, *m_report, &path))
      noteRecentReport(path);
  });
}

void TfrmMain::LoadReportActionExecute() {
  RunCommand(m_dialogs, [&] {
    if (!m_cube)
      return;
    QString path;
    std::unique_ptr<TTavroReport> loaded = LoadReportCommand(m_dialogs, *m_cube, &path);
    if (!loaded)
      return; // cancelled, or refused with a message: the current report stays
    m_report = std::move(loaded);
    noteRecentReport(path);
    setControlsFromReport();
    BuildReport();
  });
}

void TfrmMain::setControlsFromReport() {
  const QStringList notRestored = m_panel->SetChoicesFromReport(*m_report);
  if (!notRestored.isEmpty())
    m_dialogs.MessageDlg(
        QStringLiteral("These choices of the report could not be restored, and their lists show "
                       "their first entries instead:\n\n%1\n\nThe report was saved in an "
                       "earlier session of the program by a version that kept them only for "
                       "that session, or their items are no longer available.")
            .arg(notRestored.join(QLatin1Char('\n'))),
        TMsgDlgType::Information, mbOK);
}

} // namespace tavro
