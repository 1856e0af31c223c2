/*
 * Runs one presentation's life from the main window's menu. StartPresentation builds a
 * TQELPresentation and keeps it only when ConfigurePresentation succeeds. AddChart starts one when
 * needed and reports through the status bar whether a slide or picture was made. ClosePresentation
 * and CloseOnExit finish it after asking. The shared m_busy flag, set by scoped rollbacks, allows
 * one question about the presentation at a time, and UpdateActions follows each change of
 * m_presentation so the menu matches it.
 */
#include "output/presentation_commands.h"

#include "foundation/user_dialogs.h"
#include "output/chart_data.h"
#include "output/chart_panel.h"
#include "output/presentation.h"

#include <QAction>
#include <QMenu>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QStatusBar>

#include <memory>

namespace tavro {

TPresentationCommands::TPresentationCommands(IUserDialogs &dialogs, QMenu &menu,
                                             QStatusBar &statusBar, QWidget &window)
    : QObject(&window), m_dialogs(dialogs), m_statusBar(statusBar), m_window(window) {
  // The presentation can be started and closed from the menu too, so its
  // slides can always be saved.
  menu.addSeparator();
  m_start = menu.addAction(QStringLiteral("&Start Presentation"));
  m_start->setObjectName(QStringLiteral("actionStartPresentation"));
  m_start->setToolTip(QStringLiteral("Start a presentation of your charts"));
  m_close = menu.addAction(QStringLiteral("&Close Presentation"));
  m_close->setObjectName(QStringLiteral("actionClosePresentation"));
  m_close->setToolTip(QStringLiteral("Save your presentation and close it"));
  connect(m_start, &QAction::triggered, this, &TPresentationCommands::StartPresentation);
  connect(m_close, &QAction::triggered, this, &TPresentationCommands::ClosePresentation);
  // With m_presentation still null, Start begins enabled and Close disabled.
  UpdateActions();
}

void TPresentationCommands::UpdateActions() {
  m_start->setEnabled(!m_presentation);
  m_close->setEnabled(m_presentation != nullptr);
}

void TPresentationCommands::AddChart(TChartKind kind, const TChartPanel &chart,
                                     const TResultTable *grid) {
  RunCommand(m_dialogs, [&] {
    // An add made while m_busy is set is dropped, not queued; this includes one made during the
    // start that an earlier AddChart triggered.
    if (m_busy)
      return;
    // A chart without figures makes no slide.
    if (chart.data().IsEmpty()) {
      m_dialogs.MessageDlg(QStringLiteral("There is no chart to add: build a report with figures "
                                          "first, then add its chart."),
                           TMsgDlgType::Information, mbOK);
      return;
    }
    // Set before StartPresentation so its configuration dialog counts as an open question; the
    // rollback clears the flag on every exit, thrown ones included.
    const QScopedValueRollback busy(m_busy, true);
    if (!m_presentation)
      StartPresentation();
    // Still null when configuration was refused, so nothing is added.
    if (!m_presentation)
      return;
    // Slides and saved pictures are summed because one of the two counts grows, whichever style is
    // in use. For example, 2 slides and 0 pictures before and 3 after means a slide was added, and
    // the message shows 3.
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
    // None adds nothing and leaves the status bar untouched.
    case TChartKind::None:
      return;
    }
    const int added = m_presentation->SlideCount() + m_presentation->pictureCounter;
    // When nothing grew, a presentation whose program has started shows no message.
    if (added > before)
      m_statusBar.showMessage(
          m_presentation->ProgramStarted()
              ? QStringLiteral("Slide %1 added to your presentation.").arg(added)
              : QStringLiteral("Chart picture %1 saved for your presentation.").arg(added),
          8000);
    else if (!m_presentation->ProgramStarted())
      m_statusBar.showMessage(QStringLiteral("No picture saved: the HTML style saves pictures "
                                             "once \"Preview\" has chosen their folder."),
                              8000);
  });
}

void TPresentationCommands::StartPresentation() {
  RunCommand(m_dialogs, [&] {
    if (m_presentation)
      return;
    // Owned here until it has started; then the window (its parent) owns it.
    auto presentation = std::make_unique<TQELPresentation>(m_dialogs, &m_window, &m_window);
    // Each new presentation gets EmbedMSGraph before ConfigurePresentation runs.
    presentation->embedType = TQELPresentation::EmbedMSGraph;
    // The guard refreshes the actions however the lambda ends: configured, refused or thrown.
    const auto update = qScopeGuard([this] { UpdateActions(); });
    // On false the unique_ptr deletes the unconfigured presentation at scope end; only success
    // hands it to m_presentation.
    if (presentation->ConfigurePresentation())
      m_presentation = presentation.release();
  });
}

void TPresentationCommands::ClosePresentation() {
  RunCommand(m_dialogs, [&] {
    // While another question about the presentation is open, this one
    // waits: the two would finish the same presentation twice.
    if (!m_presentation || m_busy)
      return;
    const QScopedValueRollback busy(m_busy, true);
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
    // Reached after a save, or after the user agreed to drop unsaved slides; UpdateActions then
    // enables Start again.
    delete m_presentation;
    m_presentation = nullptr;
    UpdateActions();
  });
}

bool TPresentationCommands::CloseOnExit() {
  // With no presentation, or nothing unsaved, no question is needed and the window may close.
  if (!m_presentation || !m_presentation->HasUnsavedSlides())
    return true;
  // A question about the presentation is open (Close Presentation): the
  // window stays until it is answered.
  if (m_busy)
    return false;
  const QScopedValueRollback busy(m_busy, true);
  const int answer = m_dialogs.MessageDlg(
      QStringLiteral("Your presentation has %1 slide(s) that are not saved. Save them before "
                     "closing?")
          .arg(m_presentation->SlideCount()),
      TMsgDlgType::Confirmation, mbYes | mbNo | mbCancel);
  // No drops the slides and lets the window close; Cancel or any other answer keeps it open.
  if (answer == mrNo)
    return true;
  if (answer != mrYes)
    return false;
  bool saved = false;
  // saved becomes true only when FinishPresentation returns true, so a failed save keeps the
  // window open.
  RunCommand(m_dialogs, [&] { saved = m_presentation->FinishPresentation(); });
  return saved;
}

} // namespace tavro
