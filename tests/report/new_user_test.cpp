// The Standard Report as a new user meets it: controls enabled as the
// choices allow from the first paint, a saved report given back whole,
// sort buttons that show the order of the rows, honest execution times,
// empty reports explained, a stalled service that can be left, help
// without a browser, the filters in force, and the clipboard left alone.

#include "audiences/frm_audiences_selector.h"
#include "audiences/frm_stations_selector.h"
#include "audiences/frm_surveys_selector.h"
#include "foundation/background_job.h"
#include "main_window_fixture.h"
#include "report/tavro_report.h"
#include "service/soap/soap_service_proxy.h"
#include "start_window.h"
#include "widgets/qt_user_dialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace tavro;
using namespace tavro::test;

namespace {

class NewUserTest : public MainWindowTest {
protected:
  QToolButton *sortButton(int column) { return main->Page().SortButton(column); }
  int glyphState(int column) { return sortButton(column)->property("tag").toInt(); }
  // The rows of the grid as label -> shown cells.
  QMap<QString, QStringList> gridRows(int labelColumns = 1) {
    QMap<QString, QStringList> rows;
    const TResultTable &t = resultTable();
    for (int r = 1; r < t.RowCount(); ++r) {
      QStringList key, cells;
      for (int c = 0; c < t.ColumnCount(); ++c)
        (c < labelColumns ? key : cells) << t.Cell(r, c);
      rows.insert(key.join(QLatin1Char('|')), cells);
    }
    return rows;
  }
};

TEST_F(NewUserTest, ControlsAreEnabledAsTheChoicesAllowFromTheFirstPaint) {
  // At start: no first Down, so no "Then down"; each station's own period,
  // so no "Reporting Period".
  EXPECT_FALSE(list("CBBreakDown1")->isEnabled());
  EXPECT_TRUE(box("CKUseOwnPeriod")->isChecked());
  EXPECT_FALSE(list("CBPeriodicity")->isEnabled());

  chooseText("CBBreakDown", QStringLiteral("Sex"));
  EXPECT_TRUE(list("CBBreakDown1")->isEnabled());
  chooseText("CBBreakDown", QStringLiteral("Day of Week"));
  EXPECT_FALSE(list("CBBreakDown1")->isEnabled());
  chooseText("CBBreakDown", QStringLiteral("Sex"));
  box("CKUseOwnPeriod")->setChecked(false);
  settle();
  EXPECT_TRUE(list("CBPeriodicity")->isEnabled());

  main->BrandNewReportACtionExecute();
  EXPECT_FALSE(list("CBBreakDown1")->isEnabled());
  EXPECT_EQ(list("CBBreakDown1")->currentIndex(), 0);
  EXPECT_TRUE(dialogs.MessageTexts().isEmpty()) << dialogs.MessageTexts().join('\n').toStdString();
}

TEST_F(NewUserTest, SaveThenLoadGivesEveryChoiceBack) {
  tickMeasures({0, 2, 21, 24}); // Reach, Hours, Extended Reach, Cost Efficiency
  chooseText("CBBreakDown", QStringLiteral("Sex"));
  choose("CBSurvey", 2);
  choose("CBAudience", list("CBAudience")->count() - 1);
  choose("CBIndexAudience", 2);
  choose("CBAwareStation", 4); // refills the station lists, as the TSA station does
  choose("CBIndexStation", 3);
  choose("CBPlatform", 2);
  choose("CBExtendedReachWeeks", 9);
  struct Shown {
    QString name;
    int index;
    QString text;
  };
  std::vector<Shown> before;
  for (const char *name :
       {"CBBreakDown", "CBSurvey", "CBAudience", "CBIndexAudience", "CBIndexStation",
        "CBAwareStation", "CBPlatform", "CBExtendedReachWeeks", "CBDayOfWeek", "CBTimeBand"})
    before.push_back({QLatin1String(name), list(name)->currentIndex(), list(name)->currentText()});
  const QMap<QString, QStringList> rows = gridRows();
  ASSERT_FALSE(rows.isEmpty());

  QTemporaryDir files;
  const QString path = files.filePath(QStringLiteral("all.rep"));
  dialogs.AnswerFileNames({path});
  main->SaveReportActionExecute();
  main->BrandNewReportACtionExecute();
  dialogs.AnswerFileNames({path});
  main->LoadReportActionExecute();

  for (const Shown &b : before) {
    SCOPED_TRACE(b.name.toStdString());
    EXPECT_EQ(list(b.name.toLatin1().constData())->currentIndex(), b.index);
    EXPECT_EQ(list(b.name.toLatin1().constData())->currentText(), b.text);
  }
  auto *measures = main->findChild<QListWidget *>(QStringLiteral("CKMeasures"));
  for (int i : {0, 2, 21, 24})
    EXPECT_EQ(measures->item(i)->checkState(), Qt::Checked) << i;
  EXPECT_EQ(gridRows(), rows);
  EXPECT_TRUE(dialogs.MessageTexts().isEmpty()) << dialogs.MessageTexts().join('\n').toStdString();
}

TEST_F(NewUserTest, SortButtonsAlwaysShowTheOrderOfTheRows) {
  tickMeasures({0});
  chooseText("CBBreakDown", QStringLiteral("Social Grade"));
  // A new report is ordered by its labels, and the label button says so.
  EXPECT_EQ(glyphState(0), 1);
  EXPECT_EQ(glyphState(1), 0);
  sortButton(1)->click(); // Reach ascending
  sortButton(1)->click(); // Reach descending
  EXPECT_EQ(glyphState(0), 0);
  EXPECT_EQ(glyphState(1), 2);
  QStringList reach = column(1);
  reach.removeLast(); // the totals row stays last
  QStringList sorted = reach;
  std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
    return QLocale().toDouble(a) > QLocale().toDouble(b);
  });
  EXPECT_EQ(reach, sorted);

  // A new breakdown keeps the order, and the buttons keep showing it.
  chooseText("CBBreakDown", QStringLiteral("Sex"));
  EXPECT_EQ(glyphState(1), 2);
  // With an Across breakdown only the labels can be sorted: the rows go
  // back to the label order, which the one button left shows.
  chooseText("CBBreakAcross", QStringLiteral("Social Grade"));
  EXPECT_EQ(main->Report().sortColumn, 0);
  EXPECT_FALSE(sortButton(1)->isVisible() && sortButton(1)->isVisibleTo(main.get()));
  EXPECT_EQ(glyphState(0), 1);
  EXPECT_EQ(column(0).mid(0, 2), (QStringList{"Female", "Male"}));

  // New Report: label order again.
  main->BrandNewReportACtionExecute();
  EXPECT_EQ(glyphState(0), 1);
  for (int c = 1; c < TReportPage::SortButtonCount; ++c)
    EXPECT_EQ(glyphState(c), 0) << c;
}

TEST_F(NewUserTest, ClearSetForgetsTheStationsTickedBefore) {
  TCheckListModel &stations = main->StationsSelector().Stations();
  ASSERT_GT(stations.Count(), 3);
  stations.setData(stations.index(2), Qt::Checked, Qt::CheckStateRole);
  main->StationsSelector().CKDisplayStationsClick();
  main->StationsSelector().PBClearStationSetClick();
  main->CBTSAStationClick(); // refills the station lists
  EXPECT_TRUE(main->StationsSelector().TickedStations().empty());
  EXPECT_TRUE(main->StationsSelector().OrderText().isEmpty());
}

TEST_F(NewUserTest, ExecutionTimeCountsTheRequestAndTheFillOnly) {
  QLabel *time = label("lblExecutionTime");
  tickMeasures({0});
  const QString shown = time->text();
  ASSERT_TRUE(shown.startsWith(QStringLiteral("Execution Time ")));
  // Nothing sent: the time shown stays.
  box("CKSupressRefresh")->setChecked(true);
  chooseText("CBBreakDown", QStringLiteral("Sex"));
  EXPECT_EQ(time->text(), shown);
  box("CKSupressRefresh")->setChecked(false);

  // A refused request whose message the user reads for a second and a
  // half: the time shown is the request's and the fill's, not the reading.
  auto ghost = std::make_unique<TLocalSurvey>();
  ghost->ID = 4242;
  ghost->name = QStringLiteral("Ghost survey");
  TLocalSurvey *survey = main->Cube()->surveys.Add(std::move(ghost));
  AddEntry(list("CBSurvey"), survey->name, survey);
  dialogs.onMessage = [](const ScriptedDialogs::Message &) { QThread::msleep(1500); };
  QElapsedTimer whole;
  whole.start();
  choose("CBSurvey", list("CBSurvey")->count() - 1);
  const double wholeSeconds = double(whole.elapsed()) / 1000;
  dialogs.onMessage = nullptr;
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.messages.back().type, TMsgDlgType::Error);
  bool ok = false;
  const double seconds =
      QLocale().toDouble(time->text().mid(15).chopped(1), &ok); // "Execution Time 0.0123""
  ASSERT_TRUE(ok) << time->text().toStdString();
  // However slow the machine, the second and a half of reading is not in it.
  EXPECT_LT(seconds, wholeSeconds - 1.4) << wholeSeconds;
}

TEST_F(NewUserTest, BreakdownsThatGiveNoRowsSaySo) {
  tickMeasures({0});
  chooseText("CBBreakDown", QStringLiteral("AGE"));
  ASSERT_EQ(grid().rowCount() > 0, true) << "AGE alone has rows";
  chooseText("CBBreakDown1", QStringLiteral("Sex"));
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_TRUE(dialogs.messages.back().text.contains(QStringLiteral("AGE has no listed answers")))
      << dialogs.messages.back().text.toStdString();

  chooseText("CBDaypartGroup", QStringLiteral("- None -"));
  chooseText("CBBreakDown", QStringLiteral("Day Part"));
  chooseText("CBBreakDown1", QStringLiteral("Sex"));
  EXPECT_TRUE(dialogs.messages.back().text.contains(QStringLiteral("Choose a Day Part Group")))
      << dialogs.messages.back().text.toStdString();
  EXPECT_EQ(grid().rowCount(), 0);
}

// Accepts connections and never answers, like a stalled service.
class StalledService {
public:
  StalledService() {
    m_server.listen(QHostAddress::LocalHost);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket *s = m_server.nextPendingConnection())
        m_sockets.push_back(s);
    });
  }
  ~StalledService() {
    for (QTcpSocket *s : m_sockets)
      s->abort();
    m_server.close();
    // The abandoned calls end once their connections are gone.
    WaitFor([] { return TBackgroundJob::Threads() == 0; }, 20000);
  }
  QString Base() const {
    return QStringLiteral("http://127.0.0.1:%1/webservices/qeltavws.dll")
        .arg(m_server.serverPort());
  }

private:
  QTcpServer m_server;
  std::vector<QTcpSocket *> m_sockets;
};

TEST_F(NewUserTest, AStalledServiceCanBeCancelledAndTheWindowClosed) {
  StalledService stalled;
  tickMeasures({0});
  main->show();
  main->Cube()->SetService(CreateServiceProxy(false, stalled.Base()));
  auto *cancel = main->findChild<QPushButton *>(QStringLiteral("PBCancelReport"));
  ASSERT_NE(cancel, nullptr);
  QString waited;
  QTimer::singleShot(1300, main.get(), [&] {
    waited = label("lblWaiting")->text();
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_FALSE(main->centralWidget()->isEnabled());
    cancel->click();
  });
  chooseText("CBBreakDown", QStringLiteral("Sex"));
  EXPECT_EQ(waited, QStringLiteral("Waiting for the service: 1 s"));
  EXPECT_FALSE(main->Page().Busy());
  EXPECT_TRUE(main->centralWidget()->isEnabled());
  EXPECT_FALSE(cancel->isVisible());
  EXPECT_GT(grid().rowCount(), 0) << "the last result stays";
  EXPECT_TRUE(dialogs.messages.empty()) << "cancelling is not an error";

  // Closing while a report waits asks, and then closes.
  dialogs.AnswerMessages({mrYes});
  QTimer::singleShot(300, main.get(), [&] { main->close(); });
  chooseText("CBBreakDown", QStringLiteral("Social Grade"));
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.messages.back().type, TMsgDlgType::Confirmation);
  EXPECT_FALSE(main->isVisible());
}

// A series of calls (a second Down breakdown over every postcode) is one
// wait with Cancel: before, its calls went by with no way to stop them.
TEST_F(NewUserTest, ASeriesOfCallsCanBeCancelled) {
  tickMeasures({0});
  main->show();
  chooseText("CBBreakDown", QStringLiteral("Postcode"));
  const QList<QStringList> shownBefore = resultTable().Rows();
  ASSERT_GT(shownBefore.size(), 10);
  const int before = requestsSent();
  auto *cancel = main->findChild<QPushButton *>(QStringLiteral("PBCancelReport"));
  ASSERT_NE(cancel, nullptr);
  QString waited;
  QTimer clicker;
  clicker.setInterval(20);
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    // A few calls made, and the label counting them.
    if (!cancel->isVisible() || main->Page().Runner().CallsStarted() - before < 3 ||
        !label("lblWaiting")->text().contains(QStringLiteral(" of ")))
      return;
    waited = label("lblWaiting")->text();
    EXPECT_FALSE(main->centralWidget()->isEnabled());
    cancel->click();
  });
  clicker.start();
  dialogs.messages.clear();
  chooseText("CBBreakDown1", QStringLiteral("Sex"));
  clicker.stop();
  EXPECT_TRUE(waited.startsWith(QStringLiteral("Waiting for the service: ")))
      << waited.toStdString();
  EXPECT_TRUE(waited.contains(QStringLiteral(" of "))) << waited.toStdString();
  // Stopped early: far fewer calls than postcodes.
  EXPECT_LT(requestsSent() - before, 100);
  // The grid keeps the last result until an answer replaces it; the bar
  // no longer counts.
  EXPECT_EQ(resultTable().Rows(), shownBefore);
  EXPECT_EQ(main->Page().ProgressBar()->value(), 0);
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('\n').toStdString();
  EXPECT_TRUE(main->centralWidget()->isEnabled());
  EXPECT_FALSE(cancel->isVisible());
  EXPECT_FALSE(main->Page().Busy());
}

// A re-sort of a large answer is ordered and formatted on a thread of its
// own while the window keeps answering: the grid it fills is the same as
// when the window does the work itself.
TEST_F(NewUserTest, ALargeAnswerFillsTheGridFromAThreadAsItWouldHere) {
  // The same steps in two runs of the window: the work done here, then
  // on a thread.
  std::vector<QList<QStringList>> shown;
  for (const bool onThread : {false, true}) {
    SCOPED_TRACE(onThread ? "on a thread" : "here");
    if (onThread) {
      restart();
      main->Page().Runner().SetBackgroundFrom(1);
    }
    tickMeasures({0, 1, 2});
    main->show();
    chooseText("CBBreakDown", QStringLiteral("Postcode"));
    shown.push_back(resultTable().Rows());
    sortButton(1)->click();
    shown.push_back(resultTable().Rows());
    EXPECT_TRUE(label("lblExecutionTime")->text().startsWith(QStringLiteral("Execution Time ")));
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('\n').toStdString();
    EXPECT_TRUE(main->centralWidget()->isEnabled());
  }
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_GT(shown[0].size(), 10);
  EXPECT_NE(shown[0], shown[1]) << "the sort changed the order";
  EXPECT_EQ(shown[2], shown[0]);
  EXPECT_EQ(shown[3], shown[1]);
}

// A Postcode breakdown needs an area: the TSA station it chooses is said
// above the grid and goes back when the breakdown does; the postcodes
// read in their natural order.
TEST_F(NewUserTest, ThePostcodeBreakdownsTsaStationIsSaidAndUndone) {
  tickMeasures({0});
  main->show();
  ASSERT_EQ(list("CBTSAStation")->currentIndex(), 0);
  chooseText("CBBreakDown", QStringLiteral("Postcode"));
  const QString chosen = list("CBTSAStation")->currentText();
  EXPECT_EQ(list("CBTSAStation")->currentIndex(), 1);
  EXPECT_TRUE(label("lblFilterSummary")->text().contains(chosen))
      << label("lblFilterSummary")->text().toStdString();
  // Rows in natural order: the digits after the letters as a number.
  const TResultTable &t = resultTable();
  ASSERT_GT(t.RowCount(), 3);
  QStringList labels;
  for (int row = 1; row < t.RowCount() - (t.TotalsShown() ? 1 : 0); ++row)
    labels << t.Cell(row, 0);
  const qsizetype aa1 = labels.indexOf(QStringLiteral("AA1")),
                  aa2 = labels.indexOf(QStringLiteral("AA2")),
                  aa10 = labels.indexOf(QStringLiteral("AA10"));
  ASSERT_GE(aa1, 0);
  EXPECT_EQ(aa2, aa1 + 1) << labels.join(' ').left(200).toStdString();
  EXPECT_GT(aa10, aa2);
  // Another breakdown: the national TSA again, and nothing said.
  chooseText("CBBreakDown", QStringLiteral("Sex"));
  EXPECT_EQ(list("CBTSAStation")->currentIndex(), 0);
  EXPECT_FALSE(label("lblFilterSummary")->text().contains(chosen));
  // A station the user chose stays when the breakdown goes.
  chooseText("CBBreakDown", QStringLiteral("Postcode"));
  choose("CBTSAStation", 3);
  const QString mine = list("CBTSAStation")->currentText();
  EXPECT_FALSE(label("lblFilterSummary")->text().contains(QStringLiteral("TSA Station set")));
  chooseText("CBBreakDown", QStringLiteral("Sex"));
  EXPECT_EQ(list("CBTSAStation")->currentText(), mine);
}

TEST_F(NewUserTest, HelpWithoutABrowserShowsItsAddress) {
  dialogs.documentsOpen = false;
  main->HelpAction1Execute();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(dialogs.messages[0].text.contains(main->Cube()->webRoot +
                                                QStringLiteral("/analyserhelp/index.htm")));
}

TEST_F(NewUserTest, SelectAllIsOfferedAndSurveysShowOneALine) {
  auto *selectAll = main->findChild<QAction *>(QStringLiteral("SelectAll1"));
  ASSERT_NE(selectAll, nullptr);
  EXPECT_TRUE(selectAll->isEnabled());
  selectAll->trigger();
  EXPECT_EQ(int(main->StationsSelector().TickedStations().size()),
            main->StationsSelector().Stations().Count());

  TfrmSurveysSelector &surveys = main->SurveysSelector();
  ASSERT_GE(surveys.Surveys().Count(), 6);
  surveys.show();
  QApplication::processEvents();
  auto *view = surveys.findChild<QListView *>(QStringLiteral("CKLBSurveys"));
  // Each entry below the one before, all of them in view.
  for (int row = 1; row < surveys.Surveys().Count(); ++row) {
    const QRect above = view->visualRect(view->model()->index(row - 1, 0));
    const QRect here = view->visualRect(view->model()->index(row, 0));
    EXPECT_EQ(here.left(), above.left());
    EXPECT_GT(here.top(), above.top());
    EXPECT_TRUE(view->viewport()->rect().contains(here)) << row;
  }
  surveys.hide();
}

TEST_F(NewUserTest, TheFiltersInForceAndTheUnitsOfTheMeasuresAreShown) {
  tickMeasures({0, 1});
  EXPECT_EQ(label("lblFilterSummary")->text(), QStringLiteral("Filters: none"));
  chooseText("CBWhereListened", QStringLiteral("At Work"));
  choose("CBListenTo", 1);
  const QString summary = label("lblFilterSummary")->text();
  EXPECT_TRUE(summary.contains(QStringLiteral("Where Listened = At Work")))
      << summary.toStdString();
  EXPECT_TRUE(
      summary.contains(QStringLiteral("Listeners to = ") + list("CBListenTo")->currentText()));
  const QString tip = grid().headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString();
  EXPECT_TRUE(tip.contains(QStringLiteral("000s"))) << tip.toStdString();
  EXPECT_TRUE(grid().headerData(2, Qt::Horizontal, Qt::ToolTipRole).toString().contains('%'));
}

TEST_F(NewUserTest, BuildsLeaveTheClipboardAloneAndCopyIsOnRequest) {
  QClipboard *clipboard = QGuiApplication::clipboard();
  clipboard->setText(QStringLiteral("what the user copied"));
  tickMeasures({0, 2});
  chooseText("CBBreakDown", QStringLiteral("Sex"));
  EXPECT_EQ(clipboard->text(), QStringLiteral("what the user copied"));

  auto *copyRecord = main->findChild<QAction *>(QStringLiteral("CopyRequestRecordAction"));
  ASSERT_TRUE(copyRecord->isEnabled());
  copyRecord->trigger();
  EXPECT_TRUE(clipboard->text().startsWith(QStringLiteral("\"-6,")))
      << clipboard->text().toStdString();

  // Ctrl+C in the grid: the selected cells with their headings.
  auto *grid = main->findChild<QTableView *>(QStringLiteral("StringGrid1"));
  grid->setCurrentIndex(grid->model()->index(0, 0));
  grid->selectionModel()->select(
      QItemSelection(grid->model()->index(0, 0), grid->model()->index(1, 1)),
      QItemSelectionModel::ClearAndSelect);
  main->CopyCellsClick();
  const QStringList lines = clipboard->text().split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], QStringLiteral("Sex\tReach"));
  EXPECT_EQ(lines[1], column(0)[0] + '\t' + column(1)[0]);
  EXPECT_TRUE(clipboard->mimeData()->hasHtml());
}

// Each first Down with a "Then down": every block of the joined report has
// the figures of the same report made for that block's value alone.
TEST_F(NewUserTest, EveryFirstDownWithAThenDownAgreesWithTheSingleReports) {
  tickMeasures({0, 2});
  struct Dimension {
    const char *down;
    const char *list; // the list that makes the single report for one value
  };
  // Surveys: three ticked in the selector.
  TCheckListModel &surveys = main->SurveysSelector().Surveys();
  for (int row = 0; row < 3; ++row)
    surveys.SetTicked(row, true);
  chooseText("CBBreakDown", QStringLiteral("Survey"));
  chooseText("CBBreakDown1", QStringLiteral("Sex"));
  const QMap<QString, QStringList> joined = gridRows(2);
  ASSERT_EQ(joined.size(), 6) << "three surveys by two sexes";
  QStringList blocks;
  for (int row = 0; row < 3; ++row)
    blocks << surveys.Text(row);
  chooseText("CBBreakDown1", QStringLiteral("- None -"));
  chooseText("CBBreakDown", QStringLiteral("Sex"));
  for (const QString &survey : blocks) {
    SCOPED_TRACE(survey.toStdString());
    chooseText("CBSurvey", survey);
    const QMap<QString, QStringList> single = gridRows();
    for (const QString &sex : {QStringLiteral("Female"), QStringLiteral("Male")})
      EXPECT_EQ(joined.value(survey + '|' + sex), single.value(sex)) << sex.toStdString();
  }

  // Audiences and stations: each block equals the report for that one.
  for (const Dimension &d :
       {Dimension{"Audience", "CBAudience"}, Dimension{"Station", "CBStation"}}) {
    SCOPED_TRACE(d.down);
    main->BrandNewReportACtionExecute();
    tickMeasures({0, 2});
    TCheckListModel &items = QLatin1String(d.down) == QLatin1String("Audience")
                                 ? main->AudiencesSelector().Audiences()
                                 : main->StationsSelector().Stations();
    items.SetAllTicked(false);
    for (int row = 1; row <= 2; ++row)
      items.SetTicked(row, true);
    QStringList names{items.Text(1), items.Text(2)};
    chooseText("CBBreakDown", QLatin1String(d.down));
    chooseText("CBBreakDown1", QStringLiteral("Sex"));
    const QMap<QString, QStringList> byItem = gridRows(2);
    chooseText("CBBreakDown1", QStringLiteral("- None -"));
    chooseText("CBBreakDown", QStringLiteral("Sex"));
    for (const QString &name : names) {
      chooseText(d.list, name);
      const QMap<QString, QStringList> single = gridRows();
      for (const QString &sex : {QStringLiteral("Female"), QStringLiteral("Male")})
        EXPECT_EQ(byItem.value(name + '|' + sex), single.value(sex))
            << name.toStdString() << " " << sex.toStdString();
    }
  }
}

} // namespace

namespace {

TEST_F(NewUserTest, TheLayoutIsKeptAndNothingIsShownCut) {
  main->show();
  WaitFor([] { return false; }, 300);
  auto *splitter = main->findChild<QSplitter *>(QStringLiteral("splitterMain"));
  ASSERT_NE(splitter, nullptr);
  // By default the table gets what the choices do not need, and room for
  // its tabs and some ten rows.
  const QList<int> first = splitter->sizes();
  ASSERT_EQ(first.size(), 2);
  EXPECT_LE(first[0],
            main->findChild<QWidget *>(QStringLiteral("selectionArea"))->sizeHint().height() + 20);
  EXPECT_GE(first[1], 290);
  splitter->setSizes({first[0] + 60, first[1] - 60});
  const int chosen = splitter->sizes()[0];

  // Entries of the drop-downs are never cut: the drop-down is as wide as
  // the widest entry.
  QComboBox *dayParts = list("CBDayPart");
  ASSERT_GT(dayParts->count(), 1);
  WaitFor([] { return false; }, 100);
  int widest = 0;
  for (int i = 0; i < dayParts->count(); ++i)
    widest =
        std::max(widest, dayParts->view()->fontMetrics().horizontalAdvance(dayParts->itemText(i)));
  EXPECT_GE(dayParts->view()->minimumWidth(), widest);

  // A dialog is at least as wide as its title.
  QDialog dialog;
  dialog.setWindowTitle(QStringLiteral("Audience Set Selector - choose a set of audiences"));
  dialog.resize(100, 100);
  KeepTitleVisible(dialog);
  EXPECT_GT(dialog.width(), dialog.fontMetrics().horizontalAdvance(dialog.windowTitle()));

  // The next run finds the split as the user left it.
  main.reset();
  dialogs.OnModal(QStringLiteral("tavro::TfrmLogin"), [](QDialog &d) {
    auto &login = static_cast<TfrmLogin &>(d);
    login.SetUserName(QStringLiteral("demo"));
    login.SetPassword(QStringLiteral("demo"));
    return int(QDialog::Accepted);
  });
  main = std::make_unique<TfrmMain>(dialogs);
  ASSERT_TRUE(StartWindow(*main));
  main->resize(1366, 768);
  main->show();
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(main->findChild<QSplitter *>(QStringLiteral("splitterMain"))->sizes()[0], chosen);
}

} // namespace

namespace {

// At 1366x768 with the layout a first start gives, a click on any measure
// reaches the measure: none lies under the splitter or the result tabs.
TEST_F(NewUserTest, EveryMeasureCanBeClickedAt1366x768) {
  main->resize(1366, 768);
  main->show();
  WaitFor([] { return false; }, 300);
  auto *measures = main->findChild<QListWidget *>(QStringLiteral("CKMeasures"));
  ASSERT_NE(measures, nullptr);
  ASSERT_EQ(measures->count(), MeasureCount);
  for (int i = 0; i < measures->count(); ++i) {
    SCOPED_TRACE(measures->item(i)->text().toStdString());
    const QPoint centre = measures->visualItemRect(measures->item(i)).center();
    const QPoint inWindow = measures->viewport()->mapTo(main.get(), centre);
    EXPECT_EQ(main->childAt(inWindow), measures->viewport()) << "something else is on top";
    const QWidget *scroll = main->findChild<QWidget *>(QStringLiteral("selectionScroll"));
    const QRect shown(scroll->mapTo(main.get(), QPoint(0, 0)), scroll->size());
    EXPECT_TRUE(shown.contains(inWindow)) << "scrolled out of sight";
  }
}

// The keyboard: the menus' Alt letters open the menus (no label shown
// beside them takes one), the focus starts on Down and stays where the
// user was across a report, and Tab leaves the grid.
TEST_F(NewUserTest, TheKeyboardReachesMenusAndKeepsItsPlace) {
  main->resize(1366, 768);
  main->show();
  WaitFor([&] { return QApplication::focusWidget() == list("CBBreakDown"); }, 3000);
  EXPECT_EQ(QApplication::focusWidget(), list("CBBreakDown")) << "the first choice of a report";

  QMap<int, QString> taken; // Alt letter -> who has it
  for (QAction *menu : main->menuBar()->actions())
    taken.insert(QKeySequence::mnemonic(menu->text())[0].toCombined(), menu->text());
  ASSERT_GE(taken.size(), 7);
  for (QLabel *l : main->findChildren<QLabel *>()) {
    if (!l->buddy() || !l->isVisibleTo(main.get()))
      continue;
    const QKeySequence key = QKeySequence::mnemonic(l->text());
    if (key.isEmpty())
      continue;
    const auto clash = taken.constFind(key[0].toCombined());
    EXPECT_TRUE(clash == taken.cend())
        << l->text().toStdString() << " takes the letter of "
        << (clash == taken.cend() ? "" : clash.value().toStdString());
    taken.insert(key[0].toCombined(), l->text());
  }

  // A measure ticked with Space: the report runs, the focus stays.
  auto *measures = main->findChild<QListWidget *>(QStringLiteral("CKMeasures"));
  measures->setFocus();
  measures->setCurrentRow(0);
  QTest::keyClick(measures->viewport(), Qt::Key_Space);
  settle();
  EXPECT_EQ(measures->item(0)->checkState(), Qt::Checked);
  EXPECT_GT(grid().rowCount(), 0);
  EXPECT_EQ(QApplication::focusWidget(), measures) << "still on the measures after the report";

  auto *table = main->findChild<QTableView *>();
  ASSERT_NE(table, nullptr);
  table->setFocus();
  QTest::keyClick(table, Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), table) << "Tab leaves the grid";
}

TEST_F(NewUserTest, AChoiceTakenBackIsNotSavedWithTheReport) {
  tickMeasures({0});
  choose("CBTSAStation", 3);
  choose("CBTSAStation", 0); // back to the national TSA
  choose("CBAudience", 0);   // and to all respondents
  QTemporaryDir files;
  const QString path = files.filePath(QStringLiteral("national.rep"));
  dialogs.AnswerFileNames({path});
  main->SaveReportActionExecute();
  choose("CBAudience", 2);
  dialogs.AnswerFileNames({path});
  main->LoadReportActionExecute();
  EXPECT_EQ(list("CBTSAStation")->currentIndex(), 0);
  EXPECT_EQ(list("CBAudience")->currentIndex(), 0);
}

} // namespace
