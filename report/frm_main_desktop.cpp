// The main window's desktop habits: the standard shortcuts, the list of
// recently used report files in "Reports", and the window's size and
// position and the grid's column widths kept between runs.
//
// Choices:
//   - the first run (nothing kept yet) shows the window maximised; later
//     runs show it as it was left, maximised or not;
//   - a width the user drags is kept for the column's heading, so the next
//     report with that column shows it as wide; widths the program sets
//     itself are not kept;
//   - a recent report that cannot be read any more is named in a message
//     and leaves the list; one refused for its contents stays, so the user
//     can see it again after mending the cube or the file;
//   - Ctrl+A selects every cell of the grid when the grid has the focus
//     (everywhere else it keeps its meaning in text boxes).

#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "foundation/user_dialogs.h"
#include "report/frm_main.h"
#include "report/recent_reports_menu.h"
#include "report/result_grid.h"
#include "report/tavro_report.h"
#include "ui_frm_main.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QScopedValueRollback>

namespace tavro {

namespace {

const QString WindowSection = QStringLiteral("Window");
const QString GeometryKey = QStringLiteral("Geometry");

} // namespace

void TfrmMain::connectDesktopHabits() {
  ui->LoadReportAction->setShortcut(QKeySequence::Open);
  ui->SaveReportAction->setShortcut(QKeySequence::Save);
  ui->RefreshReportAction->setShortcut(QKeySequence(Qt::Key_F5));
  ui->HelpAction1->setShortcut(QKeySequence(Qt::Key_F1));
  ui->Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

  auto *selectAll = new QAction(QStringLiteral("Select All"), ui->StringGrid1);
  selectAll->setObjectName(QStringLiteral("SelectAllCells"));
  selectAll->setShortcut(QKeySequence::SelectAll);
  selectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  ui->StringGrid1->addAction(selectAll);
  connect(selectAll, &QAction::triggered, ui->StringGrid1, &QAbstractItemView::selectAll);

  m_recentReports = new TRecentReportsMenu(*ui->Reports1, this);
  connect(m_recentReports, &TRecentReportsMenu::Chosen, this, &TfrmMain::openRecentReport);
}

void TfrmMain::noteRecentReport(const QString &path) { m_recentReports->Note(path); }

void TfrmMain::openRecentReport(const QString &path) {
  RunCommand(m_dialogs, [&] {
    if (!m_cube)
      return;
    if (!QFileInfo(path).isFile()) {
      m_dialogs.MessageDlg(
          QStringLiteral("The report file \"%1\" is no longer there; it is taken off the list.")
              .arg(QDir::toNativeSeparators(path)),
          TMsgDlgType::Error, mbOK);
      m_recentReports->Forget(path);
      return;
    }
    std::unique_ptr<TTavroReport> loaded = LoadReportFileCommand(m_dialogs, *m_cube, path);
    if (!loaded)
      return; // refused with a message: the current report stays
    m_report = std::move(loaded);
    noteRecentReport(path);
    setControlsFromReport();
    BuildReport();
  });
}

void TfrmMain::restoreWindowGeometry() {
  QByteArray saved;
  try {
    saved = QByteArray::fromBase64(TMyIniFile(AnalyserSettingsStore)
                                       .ReadString(WindowSection, GeometryKey, QString())
                                       .toLatin1());
  } catch (const std::exception &e) {
    qWarning().noquote() << "The window's place could not be read:" << e.what();
  }
  if (saved.isEmpty() || !restoreGeometry(saved))
    setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmMain::saveWindowLayout() {
  if (m_firstShow)
    return; // never shown: nothing the user arranged
  try {
    TMyIniFile store(AnalyserSettingsStore);
    store.WriteString(WindowSection, GeometryKey, QString::fromLatin1(saveGeometry().toBase64()));
    m_page->SaveColumnWidths();
  } catch (const std::exception &e) {
    qWarning().noquote() << "The window's layout could not be kept:" << e.what();
  }
}

} // namespace tavro
