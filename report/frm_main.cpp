#include "report/frm_main.h"

#include "audiences/frm_audiences_selector.h"
#include "audiences/frm_stations_selector.h"
#include "cube/cube_support.h"
#include "foundation/log_file.h"
#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "foundation/text_utils.h"
#include "foundation/user_dialogs.h"
#include "output/presentation_commands.h"
#include "report/banner_strip.h"
#include "report/help_commands.h"
#include "report/result_grid.h"
#include "report/selection_panel.h"
#include "report/tavro_report.h"
#include "service/soap/service_address.h"
#include "startup/cube_load_thread.h"
#include "startup/frm_connect_server.h"
#include "startup/frm_login.h"
#include "startup/frm_servers.h"
#include "ui_frm_main.h"
#include "widgets/combo_lists.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolButton>

namespace tavro {

namespace {} // namespace

TfrmMain::TfrmMain(IUserDialogs &dialogs, TCubeConnectOptions connectOptions, QWidget *parent)
    : QMainWindow(parent), m_dialogs(dialogs), ui(std::make_unique<Ui::TfrmMain>()),
      m_connectOptions(std::move(connectOptions)) {
  ui->setupUi(this);

  ui->ConnecttoServer1->setVisible(false);
  ui->DataPumpAction->setVisible(false);
  // The banner strip changes every minute.
  m_banner = new TBannerStrip(
      *ui->WebBrowser2,
      [this] { return m_cube && !m_cube->userGUID.isEmpty() ? m_cube->webRoot : QString(); }, this);

  // The result side: the grid, its sort buttons, the report's part of the
  // status strip and the wait for the service.
  m_report = std::make_unique<TTavroReport>();
  m_page = new TReportPage(
      m_dialogs, *ui->StringGrid1, *ui->StatusBar1, workParts(),
      [this]() -> TTavroReport & { return *m_report; }, [this] { return reportRun(); }, this);
  connect(m_page, &TReportPage::TableShown, this, &TfrmMain::BuildChart);
  connect(m_page, &TReportPage::RebuildWanted, this, &TfrmMain::BuildReport);
  connectOutputCommands();
  connectChartCommands();
  connectDesktopHabits();
  for (QComboBox *list : findChildren<QComboBox *>())
    ShowEntriesWhole(list);
  createSelectors();
  connectHandlers();

  connect(ui->ConnecttoServer1, &QAction::triggered, this, &TfrmMain::ConnecttoServer1Click);
  connect(ui->Exit1, &QAction::triggered, this, &TfrmMain::Exit1Click);
  connect(ui->Servers1, &QAction::triggered, this, &TfrmMain::Servers1Click);
  connect(ui->HelpAction1, &QAction::triggered, this, &TfrmMain::HelpAction1Execute);
  connect(ui->About2, &QAction::triggered, this, &TfrmMain::About2Click);
  connect(ui->Server1, &QAction::triggered, this, &TfrmMain::Server1Click);
  connect(ui->ApplicationPath1, &QAction::triggered, this, &TfrmMain::ApplicationPath1Click);

  // Messages the cube has for the user (from the loader thread too) reach
  // the user-interface thread through its event queue.
  SetCubeMessageHandler([this](const QString &message) {
    if (QThread::currentThread() == thread())
      m_dialogs.ShowMessage(message);
    else
      QMetaObject::invokeMethod(
          this, [this, message] { m_dialogs.ShowMessage(message); }, Qt::QueuedConnection);
  });
}

TfrmMain::~TfrmMain() {
  m_page->Cancel();
  if (m_loader)
    m_loader->Cancel();
  saveSplitter();
  saveWindowLayout();
  // Releasing the cube writes the stations' categories back to the settings.
  m_cube.reset();
  SetCubeMessageHandler({});
}

void TfrmMain::FormCreate() {
  m_firstShow = true;
  enableBuiltCommands();
  readSettings();
  m_report = std::make_unique<TTavroReport>();
  m_panel->FillFixedLists();

  if (!showLogin()) {
    endStartup(false);
    return;
  }
  startLoading(TLoadPurpose::StartUp);
}

void TfrmMain::startLoading(TLoadPurpose purpose) {
  m_loadPurpose = purpose;
  // Connecting and loading run on a worker thread while the progress
  // window shows that something is happening; the window carries on when
  // the thread has finished.
  m_connectWindow = std::make_unique<TFrmConnectServer>(this);
  m_connectWindow->show();
  m_connectWindow->ProgressBar()->setMaximum(10);
  m_connectWindow->ProgressBar()->setValue(0);
  m_loader = std::make_unique<TCubeLoadThread>(m_connectWindow->ProgressBar(), m_connectOptions);
  connect(m_connectWindow.get(), &TFrmConnectServer::CancelClicked, m_loader.get(),
          &TCubeLoadThread::Cancel, Qt::DirectConnection);
  // Messages the loader left for the user come through the event queue
  // before this does.
  connect(m_loader.get(), &QThread::finished, this, &TfrmMain::cubeLoaded, Qt::QueuedConnection);
  m_loader->start();
}

void TfrmMain::cubeLoaded() {
  const std::unique_ptr<TCubeLoadThread> loader = std::move(m_loader);
  loader->wait();
  m_connectWindow->hide();
  m_connectWindow.reset();
  bool started = false;
  const bool ran = RunCommand(m_dialogs, [&] {
    started = m_loadPurpose == TLoadPurpose::StartUp ? finishStartUp(*loader)
                                                     : finishReconnecting(*loader);
  });
  if (m_loadPurpose == TLoadPurpose::StartUp)
    endStartup(ran && started);
}

bool TfrmMain::finishStartUp(TCubeLoadThread &loader) {
  if (loader.Cancelled()) {
    qInfo().noquote() << "Start-up cancelled by the user";
    return false;
  }
  if (!loader.ErrorText().isEmpty()) {
    qWarning().noquote() << "Start-up failed:" << loader.ErrorText();
    m_dialogs.ShowMessage(
        QStringLiteral("An error has occured. Please check your servers and restart"));
    showServersDialog();
    return false;
  }
  m_cube = loader.TakeCube();
  m_stationsSelector->SetCube(m_cube.get());
  m_audiencesSelector->SetCube(m_cube.get());
  if (!m_cube->Login(m_userName, m_password)) {
    // A locked account has been told why; the servers are not at fault.
    if (m_cube->loginLockedMinutes > 0)
      return false;
    m_dialogs.ShowMessage(QStringLiteral("Invalid login. Please check your servers and restart"));
    showServersDialog();
    return false;
  }
  StartSession();
  // Said once the window is up: a message closed before any window shows
  // would be the program's last window, and closing it would end it.
  m_afterShow.push_back([this] { showIgnoredSettings(); });
  if (m_cube->surveys.IsEmpty())
    m_afterShow.push_back([this, address = m_cube->baseAddress] {
      m_dialogs.MessageDlg(
          QStringLiteral("The service at %1 holds no survey data yet, so there is nothing to "
                         "report on. An administrator of the service loads a survey wave with "
                         "\"tavro-service import-survey\" (see \"Loading your survey data\" in "
                         "the administrator's guide); start the analyser again after that.")
              .arg(address),
          TMsgDlgType::Information, mbOK);
    });
  if (isVisible())
    sayWhatWaited();
  return true;
}

void TfrmMain::sayWhatWaited() {
  QTimer::singleShot(0, this, [this] {
    for (const auto &say : std::exchange(m_afterShow, {}))
      RunCommand(m_dialogs, say);
  });
}

void TfrmMain::endStartup(bool started) {
  // Always through the event queue, so that whoever started the window
  // hears of it once FormCreate has returned.
  QMetaObject::invokeMethod(
      this, [this, started] { emit StartupEnded(started); }, Qt::QueuedConnection);
}

void TfrmMain::showIgnoredSettings() {
  const QStringList ignored = TakeIgnoredSettingsLines();
  if (ignored.isEmpty())
    return;
  // Out of the files once said, so that they are not said at every start.
  const QStringList keptIn = SetAsideIgnoredSettingsLines();
  m_dialogs.MessageDlg(
      QStringLiteral(
          "Some lines of your settings could not be read and were ignored; every "
          "other setting was read. The lines were moved out of the settings to %1:\n\n%2")
          .arg(keptIn.join(QStringLiteral(", ")), ignored.join(QLatin1Char('\n'))),
      TMsgDlgType::Warning, mbOK);
}

void TfrmMain::enableBuiltCommands() {
  // Commands whose windows are not part of the program yet stay visible
  // but disabled, so that the menus already show the whole program.
  // "New Report" lists the two analyses without offering them.
  const QList<QAction *> notYetBuilt = {ui->PreferenceAnalysisAction, ui->SwitchingAnalysisAction};
  for (QAction *action : findChildren<QAction *>())
    if (!action->menu())
      action->setEnabled(!notYetBuilt.contains(action));
  // Nothing to copy before the first request.
  ui->CopyRequestRecordAction->setEnabled(false);
  m_presentations->UpdateActions();
}

void TfrmMain::readSettings() {
  m_decimals = ReadDecimalsTable();
  TMyIniFile store{AnalyserSettingsStore};
  m_exportComboAreasVisible = store.ReadBool(DefaultsSection, QStringLiteral("IAmZenbo"), false);
  m_panel->ReadDefaults(store);
}

bool TfrmMain::showLogin() {
  TfrmLogin login(this);
  if (m_dialogs.ExecModal(login) != QDialog::Accepted)
    return false;
  m_userName = login.UserName();
  m_password = login.Password();
  return true;
}

void TfrmMain::showServersDialog() {
  TfrmServers servers(m_dialogs, this);
  m_dialogs.ExecModal(servers);
}

QString TfrmMain::BannerAddress() const { return m_banner->Address(); }

int TfrmMain::BannerCounter() const { return m_banner->Counter(); }

void TfrmMain::bannerTimerTimer() {
  // The strip is decoration: a failing tick is not worth a message.
  try {
    m_banner->Next();
  } catch (...) {
  }
}

void TfrmMain::ConnecttoServer1Click() {
  RunCommand(m_dialogs, [&] {
    if (m_loader || m_page->Busy())
      return;
    // The window waits for the new cube; the old one serves until then.
    for (QWidget *part : workParts())
      part->setEnabled(false);
    startLoading(TLoadPurpose::Reconnect);
  });
}

bool TfrmMain::finishReconnecting(TCubeLoadThread &loader) {
  const auto enable = qScopeGuard([this] {
    for (QWidget *part : workParts())
      part->setEnabled(true);
  });
  if (loader.Cancelled())
    return false;
  if (!loader.ErrorText().isEmpty()) {
    m_dialogs.MessageDlg(loader.ErrorText(), TMsgDlgType::Error, mbOK);
    return false;
  }
  std::unique_ptr<TLocalRadioCube> cube = loader.TakeCube();
  m_dialogs.ShowMessage(cube->Service().serverList());
  if (!showLogin())
    return false;
  if (!cube->Login(m_userName, m_password)) {
    if (cube->loginLockedMinutes == 0)
      m_dialogs.MessageDlg(
          QStringLiteral(
              "You are not authorised to access the QEL TAVRO data on the selected server"),
          TMsgDlgType::Error, mbOK);
    QApplication::exit(1);
    return false;
  }
  m_cube = std::move(cube);
  m_stationsSelector->SetCube(m_cube.get());
  m_audiencesSelector->SetCube(m_cube.get());
  FillSelectionLists();
  return true;
}

QList<QWidget *> TfrmMain::workParts() const { return {centralWidget(), menuBar(), ui->ToolBar1}; }

void TfrmMain::Exit1Click() {
  RunCommand(m_dialogs, [&] {
    // Only a window that agreed to close ends the program: a Cancel to the
    // question about unsaved slides means stay, and is asked once.
    if (close())
      QApplication::quit();
  });
}

void TfrmMain::Servers1Click() {
  RunCommand(m_dialogs, [&] {
    try {
      showServersDialog();
    } catch (const std::exception &) {
      // Nothing to do: the addresses stay as they were.
    }
  });
}

// The service's web root; none before login.
static QString currentWebRoot() {
  return TLocalRadioCube::CurrentCube() ? TLocalRadioCube::CurrentCube()->webRoot : QString();
}

void TfrmMain::HelpAction1Execute() {
  RunCommand(m_dialogs, [&] { ShowHelpPagesCommand(m_dialogs, currentWebRoot()); });
}

void TfrmMain::About2Click() {
  RunCommand(m_dialogs, [&] { AboutCommand(m_dialogs); });
}

void TfrmMain::Server1Click() {
  RunCommand(m_dialogs, [&] { ShowServerCommand(m_dialogs, currentWebRoot()); });
}

void TfrmMain::ApplicationPath1Click() {
  RunCommand(m_dialogs, [&] { ShowApplicationPathCommand(m_dialogs); });
}

void TfrmMain::closeEvent(QCloseEvent *event) {
  if (!m_presentations->CloseOnExit()) {
    event->ignore();
    return;
  }
  if (m_page->Busy()) {
    const int answer = m_dialogs.MessageDlg(
        QStringLiteral("A report is still waiting for the service. Stop waiting and close?"),
        TMsgDlgType::Confirmation, mbYes | mbNo);
    if (answer != mrYes) {
      event->ignore();
      return;
    }
    m_page->Cancel();
  }
  QMainWindow::closeEvent(event);
}

void TfrmMain::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  if (m_firstShow) {
    m_firstShow = false;
    restoreWindowGeometry();
    // Once the window has its size: the split between the choices and the
    // table as the user left it, or the table getting what the choices
    // do not need.
    QTimer::singleShot(0, this, [this] {
      restoreSplitter();
      // The keyboard starts at the first choice of a report.
      m_page->ReturnFocusTo(ui->CBBreakDown);
    });
    sayWhatWaited();
  }
}

void TfrmMain::restoreSplitter() {
  const QByteArray saved = QByteArray::fromBase64(
      TMyIniFile(AnalyserSettingsStore)
          .ReadString(QStringLiteral("Window"), QStringLiteral("Splitter"), QString())
          .toLatin1());
  if (!saved.isEmpty() && ui->splitterMain->restoreState(saved))
    return;
  // The choices take what they need, so every measure can be seen and
  // clicked, as long as the result area keeps room for its tabs and some
  // ten rows; on a screen smaller still they take 45% and scroll.
  const int total = ui->splitterMain->height();
  const int resultRoom = 300;
  const int choices = std::min(ui->selectionArea->sizeHint().height() + 2,
                               std::max(total * 9 / 20, total - resultRoom));
  ui->splitterMain->setSizes({choices, std::max(0, total - choices)});
}

void TfrmMain::saveSplitter() {
  if (m_firstShow)
    return; // never shown: nothing the user arranged
  try {
    TMyIniFile(AnalyserSettingsStore)
        .WriteString(QStringLiteral("Window"), QStringLiteral("Splitter"),
                     QString::fromLatin1(ui->splitterMain->saveState().toBase64()));
  } catch (const std::exception &e) {
    qWarning().noquote() << "The window's layout could not be kept:" << e.what();
  }
}

} // namespace tavro
