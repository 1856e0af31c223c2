// The main window's chart tabs and its presentation: the chart panel moves
// into whichever chart tab is shown and is rebuilt from the grid as
// displayed; "Add to Presentation", "Start Presentation" and "Close
// Presentation" run the presentation (output/presentation.h).

#include "report/frm_main.h"

#include "foundation/user_dialogs.h"
#include "output/chart_data.h"
#include "output/chart_panel.h"
#include "output/output_commands.h"
#include "output/presentation.h"
#include "ui_frm_main.h"

#include <QAction>
#include <QLayout>
#include <QMenu>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QStatusBar>

#include <memory>

namespace tavro {

void TfrmMain::connectChartCommands() {
  m_chartPanel = new TChartPanel(m_dialogs, m_outputs->printer, this);
  m_chartPanel->hide();
  connect(ui->TabOutput, &QTabWidget::currentChanged, this, &TfrmMain::RGOutputTypeClick);
  connect(m_chartPanel, &TChartPanel::AddToPresentation, this, &TfrmMain::btnAddChartClick);

  // The presentation can be started and closed from the menu too, so its
  // slides can always be saved.
  ui->Export1->addSeparator();
  m_startPresentation = ui->Export1->addAction(QStringLiteral("&Start Presentation"));
  m_startPresentation->setObjectName(QStringLiteral("actionStartPresentation"));
  m_startPresentation->setToolTip(QStringLiteral("Start a presentation of your charts"));
  m_closePresentation = ui->Export1->addAction(QStringLiteral("&Close Presentation"));
  m_closePresentation->setObjectName(QStringLiteral("actionClosePresentation"));
  m_closePresentation->setToolTip(QStringLiteral("Save your presentation and close it"));
  connect(m_startPresentation, &QAction::triggered, this,
          &TfrmMain::actionStartPresentationExecute);
  connect(m_closePresentation, &QAction::triggered, this,
          &TfrmMain::actionClosePresentationExecute);
  updatePresentationActions();
}

void TfrmMain::updatePresentationActions() {
  if (!m_startPresentation)
    return;
  m_startPresentation->setEnabled(!m_presentation);
  m_closePresentation->setEnabled(m_presentation != nullptr);
}

void TfrmMain::RGOutputTypeClick() {
  const int tab = ui->TabOutput->currentIndex();
  if (tab >= 1) {
    QWidget *page = ui->TabOutput->widget(tab);
    if (m_chartPanel->parentWidget() != page)
      page->layout()->addWidget(m_chartPanel);
    m_chartPanel->show();
  } else {
    m_chartPanel->hide();
  }
  BuildChart();
}

void TfrmMain::BuildChart() {
  if (!m_chartPanel)
    return;
  const int tab = ui->TabOutput->currentIndex();
  m_chartPanel->ShowChart(
      BuildChartData(ResultTable(), tab >= 1 && tab <= 3 ? TChartKind(tab) : TChartKind::None));
}

void TfrmMain::btnAddChartClick() {
  const int tab = ui->TabOutput->currentIndex();
  if (tab >= 1 && tab <= 3)
    AddChartToPresentation(TChartKind(tab), *m_chartPanel, &ResultTable());
}

void TfrmMain::AddChartToPresentation(TChartKind kind, const TChartPanel &chart,
                                      const TResultTable *grid) {
  RunCommand(m_dialogs, [&] {
    if (m_presentationBusy)
      return;
    // A chart without figures makes no slide.
    if (chart.data().IsEmpty()) {
      m_dialogs.MessageDlg(QStringLiteral("There is no chart to add: build a report with figures "
                                          "first, then add its chart."),
                           TMsgDlgType::Information, mbOK);
      return;
    }
    const QScopedValueRollback busy(m_presentationBusy, true);
    if (!m_presentation)
      actionStartPresentationExecute();
    if (!m_presentation)
      return;
    const int before = m_presentation->SlideCount() + m_presentation->pictureCounter;
    switch (kind) {
    case TChartKind::Bar:
      m_presentation->AddBarChartSlide(chart, grid);
      break;
    case TChartKind::Line:
      m_presentation->AddLineChartSlide(chart, grid);
      break;
    case TChartKind::Pie:
      m_presentation->AddPieChartSlide(chart, grid);
      break;
    case TChartKind::None:
      return;
    }
    const int added = m_presentation->SlideCount() + m_presentation->pictureCounter;
    if (added > before)
      statusBar()->showMessage(
          m_presentation->ProgramStarted()
              ? QStringLiteral("Slide %1 added to your presentation.").arg(added)
              : QStringLiteral("Chart picture %1 saved for your presentation.").arg(added),
          8000);
    else if (!m_presentation->ProgramStarted())
      statusBar()->showMessage(QStringLiteral("No picture saved: the HTML style saves pictures "
                                              "once \"Preview\" has chosen their folder."),
                               8000);
  });
}

void TfrmMain::actionStartPresentationExecute() {
  RunCommand(m_dialogs, [&] {
    if (m_presentation)
      return;
    // Owned here until it has started; then the window (its parent) owns it.
    auto presentation = std::make_unique<TQELPresentation>(m_dialogs, this, this);
    presentation->embedType = TQELPresentation::EmbedMSGraph;
    const auto updateActions = qScopeGuard([this] { updatePresentationActions(); });
    if (presentation->ConfigurePresentation())
      m_presentation = presentation.release();
  });
}

void TfrmMain::actionClosePresentationExecute() {
  RunCommand(m_dialogs, [&] {
    // While another question about the presentation is open, this one
    // waits: the two would finish the same presentation twice.
    if (!m_presentation || m_presentationBusy)
      return;
    const QScopedValueRollback busy(m_presentationBusy, true);
    if (m_dialogs.MessageDlg(QStringLiteral("Close your presentation?"), TMsgDlgType::Confirmation,
                             mbYes | mbNo | mbCancel) != mrYes)
      return;
    // A failed save raises and leaves the presentation as it was.
    if (!m_presentation->FinishPresentation() && m_presentation->HasUnsavedSlides() &&
        m_dialogs.MessageDlg(QStringLiteral("Your presentation has %1 slide(s) that are not "
                                            "saved. Close it without saving them?")
                                 .arg(m_presentation->SlideCount()),
                             TMsgDlgType::Warning, mbYes | mbNo) != mrYes)
      return;
    delete m_presentation;
    m_presentation = nullptr;
    updatePresentationActions();
  });
}

bool TfrmMain::closePresentationOnExit() {
  if (!m_presentation || !m_presentation->HasUnsavedSlides())
    return true;
  // A question about the presentation is open (Close Presentation): the
  // window stays until it is answered.
  if (m_presentationBusy)
    return false;
  const QScopedValueRollback busy(m_presentationBusy, true);
  const int answer = m_dialogs.MessageDlg(
      QStringLiteral("Your presentation has %1 slide(s) that are not saved. Save them before "
                     "closing?")
          .arg(m_presentation->SlideCount()),
      TMsgDlgType::Confirmation, mbYes | mbNo | mbCancel);
  if (answer == mrNo)
    return true;
  if (answer != mrYes)
    return false;
  bool saved = false;
  RunCommand(m_dialogs, [&] { saved = m_presentation->FinishPresentation(); });
  return saved;
}

} // namespace tavro
