#include "report/frm_main.h"

#include "app/combo_lists.h"
#include "app/cube_load_thread.h"
#include "app/frm_connect_server.h"
#include "app/frm_login.h"
#include "app/frm_servers.h"
#include "audiences/frm_audiences_selector.h"
#include "audiences/frm_stations_selector.h"
#include "cube/cube_support.h"
#include "foundation/log_file.h"
#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "foundation/text_utils.h"
#include "foundation/user_dialogs.h"
#include "report/result_grid.h"
#include "report/selection_panel.h"
#include "report/tavro_report.h"
#include "service/soap/service_address.h"
#include "tavro_build_info.h"
#include "ui_frm_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolButton>

namespace tavro {

namespace {

void fillCarried(QComboBox *box, const std::vector<std::pair<const char *, int>> &entries,
                 int selected) {
  box->clear();
  for (const auto &[text, value] : entries)
    box->addItem(QString::fromLatin1(text), value);
  box->setCurrentIndex(selected);
}

// Lays the measure list out in `columns` columns, each as wide as the
// longest caption, with no scrolling.
void sizeMeasureList(QListWidget *list, int columns) {
  int widest = 0;
  for (int i = 0; i < list->count(); ++i)
    widest = std::max(widest, list->fontMetrics().horizontalAdvance(list->item(i)->text()));
  const int cellWidth = widest + list->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 20;
  const int rowHeight = std::max(list->fontMetrics().height() + 4,
                                 list->style()->pixelMetric(QStyle::PM_IndicatorHeight) + 4);
  const int rows = (list->count() + columns - 1) / columns;
  const int frame = 2 * list->frameWidth() + 6;
  list->setGridSize(QSize(cellWidth, rowHeight));
  list->setFixedSize(columns * cellWidth + frame, rows * rowHeight + frame);
}

} // namespace

TfrmMain::TfrmMain(IUserDialogs &dialogs, TCubeConnectOptions connectOptions, QWidget *parent)
    : QMainWindow(parent), m_dialogs(dialogs), ui(std::make_unique<Ui::TfrmMain>()),
      m_connectOptions(std::move(connectOptions)) {
  ui->setupUi(this);

  ui->ConnecttoServer1->setVisible(false);
  ui->DataPumpAction->setVisible(false);
  // The status strip: execution time of the last report, the loading
  // step, and the progress bar.
  m_executionTime = new QLabel(QStringLiteral("Execution Time"), this);
  m_executionTime->setObjectName(QStringLiteral("lblExecutionTime"));
  ui->StatusBar1->addWidget(m_executionTime, 1);
  m_progressLabel = new QLabel(this);
  m_progressLabel->setObjectName(QStringLiteral("progresslabel"));
  ui->StatusBar1->addWidget(m_progressLabel);
  m_progressBar = new QProgressBar(this);
  m_progressBar->setObjectName(QStringLiteral("ProgressBar1"));
  m_progressBar->setAccessibleName(QStringLiteral("Progress"));
  m_progressBar->setMaximumWidth(240);
  m_progressBar->setValue(0);
  ui->StatusBar1->addPermanentWidget(m_progressBar);
  // While a report waits for the service: how long, and a way out.
  m_waitingLabel = new QLabel(this);
  m_waitingLabel->setObjectName(QStringLiteral("lblWaiting"));
  m_waitingLabel->setAccessibleName(QStringLiteral("Waiting for the service"));
  ui->StatusBar1->addPermanentWidget(m_waitingLabel);
  m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  m_cancelButton->setObjectName(QStringLiteral("PBCancelReport"));
  m_cancelButton->setAccessibleName(QStringLiteral("Cancel the report"));
  m_cancelButton->setToolTip(QStringLiteral("Stop waiting for this report"));
  connect(m_cancelButton, &QPushButton::clicked, this, &TfrmMain::CancelReportClick);
  ui->StatusBar1->addPermanentWidget(m_cancelButton);
  m_waitingLabel->hide();
  m_cancelButton->hide();

  // The banner strip changes every minute.
  m_network = new QNetworkAccessManager(this);
  m_bannerTimer = new QTimer(this);
  m_bannerTimer->setInterval(60000);
  connect(m_bannerTimer, &QTimer::timeout, this, &TfrmMain::bannerTimerTimer);
  m_bannerTimer->start();

  // The result grid: cells in a model, value cells drawn right-aligned,
  // headings word-wrapped.
  m_gridModel = new TResultGridModel(this);
  ui->StringGrid1->setHorizontalHeader(new TResultHeaderView(ui->StringGrid1));
  ui->StringGrid1->setModel(m_gridModel);
  ui->StringGrid1->setItemDelegate(new TResultCellDelegate(ui->StringGrid1));
  ui->StringGrid1->verticalHeader()->setVisible(false);
  ui->StringGrid1->verticalHeader()->setDefaultSectionSize(24);
  ui->StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  ui->StringGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Ctrl+C copies the selected cells, as text and as a table.
  auto *copy = new QAction(QStringLiteral("Copy"), ui->StringGrid1);
  copy->setObjectName(QStringLiteral("CopyCells"));
  copy->setShortcut(QKeySequence::Copy);
  copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  ui->StringGrid1->addAction(copy);
  connect(copy, &QAction::triggered, this, &TfrmMain::CopyCellsClick);
  m_report = std::make_unique<TTavroReport>();
  // A click on a heading sorts as the heading's sort button does.
  connect(
      ui->StringGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (column >= 0 && column < SortButtonCount && !m_sortButtons[size_t(column)]->isHidden())
          SortButtonClick(m_sortButtons[size_t(column)]);
      });
  // The sort buttons follow their columns.
  connect(ui->StringGrid1->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this] { layoutSortButtons(); });
  connect(ui->StringGrid1->horizontalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { layoutSortButtons(); });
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
  saveSplitter();
  saveWindowLayout();
  // Releasing the cube writes the stations' categories back to the settings.
  m_cube.reset();
  SetCubeMessageHandler({});
}

bool TfrmMain::FormCreate() {
  createSelectors();
  m_busy = false;
  m_bannerCounter = 0;
  m_firstShow = true;
  enableBuiltCommands();
  readSettings();
  m_glyphs = {QPixmap(QStringLiteral(":/report/SORTNONE.png")),
              QPixmap(QStringLiteral(":/report/SORTUP.png")),
              QPixmap(QStringLiteral(":/report/SORTDOWN.png"))};
  createSortButtons();
  m_report = std::make_unique<TTavroReport>();
  fillFixedLists();

  if (!showLogin())
    return false;

  // Connect and load on a worker thread while the progress window shows
  // that something is happening; the window's own timer keeps ticking
  // because this thread runs an event loop while it waits.
  TFrmConnectServer progressWindow(this);
  progressWindow.show();
  QApplication::processEvents();
  progressWindow.ProgressBar()->setMaximum(10);
  progressWindow.ProgressBar()->setValue(0);
  TCubeLoadThread loader(progressWindow.ProgressBar(), m_connectOptions);
  connect(&progressWindow, &TFrmConnectServer::CancelClicked, &loader, &TCubeLoadThread::Cancel,
          Qt::DirectConnection);
  QEventLoop wait;
  connect(&loader, &QThread::finished, &wait, &QEventLoop::quit);
  loader.start();
  if (!loader.isFinished())
    wait.exec();
  loader.wait();
  progressWindow.hide();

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
  QApplication::processEvents(); // messages the loader left for the user
  if (!m_cube->Login(m_userName, m_password)) {
    // A locked account has been told why; the servers are not at fault.
    if (m_cube->loginLockedMinutes > 0)
      return false;
    m_dialogs.ShowMessage(QStringLiteral("Invalid login. Please check your servers and restart"));
    showServersDialog();
    return false;
  }
  StartSession();
  showIgnoredSettings();
  if (m_cube->surveys.IsEmpty())
    m_dialogs.MessageDlg(
        QStringLiteral("The service at %1 holds no survey data yet, so there is nothing to "
                       "report on. An administrator of the service loads a survey wave with "
                       "\"tavro-service import-survey\" (see \"Loading your survey data\" in "
                       "the administrator's guide); start the analyser again after that.")
            .arg(m_cube->baseAddress),
        TMsgDlgType::Information, mbOK);
  return true;
}

void TfrmMain::showIgnoredSettings() {
  const QStringList ignored = TakeIgnoredSettingsLines();
  if (ignored.isEmpty())
    return;
  m_dialogs.MessageDlg(
      QStringLiteral("Some lines of your settings could not be read and were ignored; they are "
                     "kept in their files as they stand, and every other setting was read:\n\n%1")
          .arg(ignored.join(QLatin1Char('\n'))),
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
  updatePresentationActions();
}

void TfrmMain::readSettings() {
  m_decimals = ReadDecimalsTable();
  TMyIniFile store{AnalyserSettingsStore};
  m_exportComboAreasVisible = store.ReadBool(DefaultsSection, QStringLiteral("IAmZenbo"), false);
  {
    // The two boxes' handlers must not start a report now.
    const auto hold = m_panel->HoldReports();
    ui->CKUseOwnPeriod->setChecked(
        store.ReadBool(DefaultsSection, QStringLiteral("Use Own Period"), true));
    ui->CKSupressRefresh->setChecked(
        store.ReadBool(DefaultsSection, QStringLiteral("Supress Refresh"), false));
  }
  m_excludedDown.clear();
  m_excludedAcross.clear();
  store.ReadSection(ExcludedDownSection, m_excludedDown);
  store.ReadSection(ExcludedAcrossSection, m_excludedAcross);
  if (m_excludedAcross.isEmpty()) {
    m_excludedAcross = {QStringLiteral("Town"), QStringLiteral("Postcode"), QStringLiteral("Age"),
                        QStringLiteral("Area")};
    for (const QString &name : m_excludedAcross)
      store.WriteString(ExcludedAcrossSection, name, QString());
  }
}

void TfrmMain::createSortButtons() {
  for (int i = 0; i < SortButtonCount; ++i) {
    // The buttons sit on the heading row, at the top left of their column.
    auto *button = new QToolButton(ui->StringGrid1->horizontalHeader());
    button->setObjectName(QStringLiteral("SortButton%1").arg(i));
    button->setIcon(m_glyphs[0]);
    button->setProperty("tag", 0);
    button->setGeometry(0, 0, 24, 24);
    button->setAutoRaise(true);
    button->setAccessibleName(QStringLiteral("Sort column %1").arg(i + 1));
    button->hide();
    connect(button, &QToolButton::clicked, this, [this, button] { SortButtonClick(button); });
    m_sortButtons[size_t(i)] = button;
  }
}

void TfrmMain::fillFixedLists() {
  fillCarried(ui->CBPeriodicity, {{"Auto", 0}, {"Quarterly", 1}, {"Half Yearly", 2}, {"Yearly", 4}},
              3);
  fillCarried(
      ui->CBWhereListened,
      {{"Anywhere", 0}, {"At home", 1}, {"In the Car", 2}, {"Elsewhere", 4}, {"At Work", 8}}, 0);
  fillCarried(ui->CBDayOfWeek,
              {{"All Week", 0},
               {"Monday", 1},
               {"Tuesday", 2},
               {"Wednesday", 3},
               {"Thursday", 4},
               {"Friday", 5},
               {"Saturday", 6},
               {"Sunday", 7}},
              0);
  ui->CBPlatform->clear();
  ui->CBPlatform->addItems({QStringLiteral("Any"), QStringLiteral("AM/FM"), QStringLiteral("DAB"),
                            QStringLiteral("Digital TV"), QStringLiteral("Internet"),
                            QStringLiteral("Analogue Not Stated"),
                            QStringLiteral("Digital Not Stated"), QStringLiteral("Any Digital")});
  ui->CBExtendedReachWeeks->clear();
  for (int week = 1; week <= 52; ++week)
    ui->CBExtendedReachWeeks->addItem(QStringLiteral("%1").arg(week, 2, 10, QLatin1Char('0')));
  ui->CBExtendedReachWeeks->setCurrentIndex(3);
  ui->CKMeasures->clear();
  for (const TMeasure &measure : Measures) {
    auto *item = new QListWidgetItem(QString(measure.caption), ui->CKMeasures);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  sizeMeasureList(ui->CKMeasures, 5);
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

QString TfrmMain::BannerAddress() const {
  return (m_cube ? m_cube->webRoot : QString()) +
         QStringLiteral("/analyserclientpage.asp?bannerid=%1&userid=%2")
             .arg(m_bannerCounter)
             .arg(m_cube ? m_cube->userGUID : QString());
}

void TfrmMain::showBanner() {
  if (!m_cube)
    return;
  // Fetched in the background; a page that cannot be had leaves the strip
  // as it was, without a word to the user.
  QNetworkRequest request{QUrl(BannerAddress())};
  request.setTransferTimeout(20000);
  QNetworkReply *reply = m_network->get(request);
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    reply->deleteLater();
    if (reply->error() == QNetworkReply::NoError)
      ui->WebBrowser2->setHtml(QString::fromUtf8(reply->readAll()));
  });
}

void TfrmMain::bannerTimerTimer() {
  // The strip is decoration: a failing tick is not worth a message.
  try {
    ++m_bannerCounter;
    showBanner();
  } catch (...) {
  }
}

void TfrmMain::ConnecttoServer1Click() {
  RunCommand(m_dialogs, [&] {
    m_cube.reset();
    TCubeConnectOptions options = m_connectOptions;
    // On this thread the readiness wait keeps the window responsive.
    options.wait = [](std::chrono::milliseconds interval) {
      QEventLoop loop;
      QTimer::singleShot(interval, &loop, &QEventLoop::quit);
      loop.exec();
    };
    m_cube = std::make_unique<TLocalRadioCube>(options);
    m_dialogs.ShowMessage(m_cube->Service().serverList());
    QProgressBar *bar = m_progressBar;
    TCubeProgress progress(
        [bar](int position, int maximum) {
          bar->setMaximum(maximum);
          bar->setValue(position);
          QApplication::processEvents();
        },
        0, 10);
    m_cube->Load(&progress, [this](const QString &text) {
      m_progressLabel->setText(text);
      QApplication::processEvents();
    });
    if (!showLogin())
      return;
    if (!m_cube->Login(m_userName, m_password)) {
      if (m_cube->loginLockedMinutes > 0) {
        QApplication::exit(1);
        return;
      }
      m_dialogs.MessageDlg(
          QStringLiteral(
              "You are not authorised to access the QEL TAVRO data on the selected server"),
          TMsgDlgType::Error, mbOK);
      QApplication::exit(1);
      return;
    }
    m_stationsSelector->SetCube(m_cube.get());
    m_audiencesSelector->SetCube(m_cube.get());
    FillSelectionLists();
  });
}

void TfrmMain::Exit1Click() {
  RunCommand(m_dialogs, [&] {
    close();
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

void TfrmMain::HelpAction1Execute() {
  RunCommand(m_dialogs, [&] {
    const QString root =
        TLocalRadioCube::CurrentCube() ? TLocalRadioCube::CurrentCube()->webRoot : QString();
    const QString address = root + QStringLiteral("/analyserhelp/index.htm");
    if (!m_dialogs.OpenDocument(address))
      m_dialogs.MessageDlg(QStringLiteral("No web browser could be started to show the help "
                                          "pages. Open this address in one:\n\n%1")
                               .arg(address),
                           TMsgDlgType::Information, mbOK);
  });
}

void TfrmMain::About2Click() {
  RunCommand(m_dialogs, [&] {
    QString text = QStringLiteral("TAVRO Analyser v.%1.%2.%3.%4")
                       .arg(build::VersionMajor)
                       .arg(build::VersionMinor)
                       .arg(build::VersionRelease)
                       .arg(build::VersionBuild);
    // Support asks for the log first.
    if (!CurrentLogFile().isEmpty())
      text += QStringLiteral("\n\nLog file: %1").arg(QDir::toNativeSeparators(CurrentLogFile()));
    m_dialogs.MessageDlg(text, TMsgDlgType::Information, mbOK);
  });
}

void TfrmMain::Server1Click() {
  RunCommand(m_dialogs, [&] {
    m_dialogs.ShowMessage(TLocalRadioCube::CurrentCube() ? TLocalRadioCube::CurrentCube()->webRoot
                                                         : QString());
  });
}

void TfrmMain::ApplicationPath1Click() {
  RunCommand(m_dialogs, [&] {
    m_dialogs.ShowMessage(WithTrailingBackslash(QCoreApplication::applicationDirPath()));
  });
}

void TfrmMain::closeEvent(QCloseEvent *event) {
  if (!closePresentationOnExit()) {
    event->ignore();
    return;
  }
  if (m_busy && m_cancelButton->isVisible()) {
    const int answer = m_dialogs.MessageDlg(
        QStringLiteral("A report is still waiting for the service. Stop waiting and close?"),
        TMsgDlgType::Confirmation, mbYes | mbNo);
    if (answer != mrYes) {
      event->ignore();
      return;
    }
    m_cancelRequested = true;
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
    QTimer::singleShot(0, this, [this] { restoreSplitter(); });
  }
}

void TfrmMain::restoreSplitter() {
  const QByteArray saved = QByteArray::fromBase64(
      TMyIniFile(AnalyserSettingsStore)
          .ReadString(QStringLiteral("Window"), QStringLiteral("Splitter"), QString())
          .toLatin1());
  if (!saved.isEmpty() && ui->splitterMain->restoreState(saved))
    return;
  // The result area gets most of the height: the choices take what they
  // need up to 45% of it (beyond that they scroll).
  const int total = ui->splitterMain->height();
  const int choices = std::min(ui->selectionArea->sizeHint().height() + 2, total * 9 / 20);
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
