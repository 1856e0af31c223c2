// The chart tabs and the presentation through the main window against the
// demo service: every tab shows the grid as displayed, "Report" empties
// the chart, a new report rebuilds it; "Add to Presentation" gathers bar,
// line and pie slides in both embed types, "Close Presentation" saves
// them, cancelling leaves no presentation, and the program does not end
// with slides unsaved unless the user says so.

#include "audiences/frm_stations_selector.h"
#include "looking.h"
#include "output/chart_panel.h"
#include "output/frm_presentation_pack.h"
#include "output/pie_grid.h"
#include "output/presentation.h"
#include "output_test_support.h"
#include "tests/report/main_window_fixture.h"

#include <QAction>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineSeries>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

using namespace tavro;
using namespace tavro::test;

namespace {

class ChartWorkflowTest : public MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(m_files.isValid());
    m_oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_files.filePath(QStringLiteral("data")).toUtf8());
    // Reach, Reach % and Hours of listening at home, down by sex.
    tickMeasures({0, 1, 2});
    chooseText("CBWhereListened", QStringLiteral("At home"));
    chooseText("CBBreakDown", QStringLiteral("Sex"));
    ASSERT_GT(resultTable().RowCount(), 2)
        << dialogs.MessageTexts().join(QLatin1Char('\n')).toStdString();
    main->show();
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    qputenv("XDG_DATA_HOME", m_oldData);
  }

  QTabWidget *tabs() { return main->findChild<QTabWidget *>(QStringLiteral("TabOutput")); }
  // A tab chosen as the user does, laid out as the screen shows it.
  void showTab(int index) {
    settle();
    tabs()->setCurrentIndex(index);
    QCoreApplication::processEvents();
  }
  QChart *chart() { return main->ChartPanel().Chart(); }
  QAction *action(const char *name) { return main->findChild<QAction *>(QLatin1String(name)); }
  void addToPresentation() {
    auto *button = main->findChild<QPushButton *>(QStringLiteral("btnAddChart"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisibleTo(main.get()));
    button->click();
  }
  // The details dialog confirmed with the given embed type.
  void answerDetails(int embed) {
    dialogs.OnModal(QStringLiteral("tavro::TFormPresentationPack"), [embed](QDialog &d) {
      auto &details = static_cast<TFormPresentationPack &>(d);
      EXPECT_EQ(details.EmbedType(), TFormPresentationPack::EmbedCharts);
      details.SetEmbedType(embed);
      return int(QDialog::Accepted);
    });
  }
  QString file(const char *name) const { return m_files.filePath(QLatin1String(name)); }
  // The plotted rows of the grid: all but the heading and the totals row.
  QStringList plottedLabels() {
    QStringList labels;
    const TResultTable &t = resultTable();
    for (int r = 1; r < t.RowCount() - (t.TotalsShown() ? 1 : 0); ++r)
      labels << t.Cell(r, 0).trimmed();
    return labels;
  }
  // The slides of a bar, a line and a pie chart, in one presentation.
  void addThreeSlides() {
    for (int tab : {1, 2, 3}) {
      showTab(tab);
      addToPresentation();
    }
  }
  void keepForLooking(const QString &path) { KeepForLooking(path); }

  QTemporaryDir m_files;
  QByteArray m_oldData;
};

} // namespace

TEST_F(ChartWorkflowTest, EveryTabShowsTheGridAsDisplayed) {
  ASSERT_NE(tabs(), nullptr);
  QStringList titles;
  for (int i = 0; i < tabs()->count(); ++i)
    titles << tabs()->tabText(i);
  EXPECT_EQ(titles, (QStringList{"Report", "Bar Chart", "Line Chart", "Pie Chart"}));
  EXPECT_EQ(tabs()->currentIndex(), 0);
  EXPECT_TRUE(chart()->series().isEmpty());
  const TResultTable &grid = resultTable();
  ASSERT_TRUE(grid.TotalsShown());

  showTab(1);
  screenshot(QStringLiteral("chart-bar"));
  EXPECT_TRUE(main->ChartPanel().isVisibleTo(main.get()));
  EXPECT_FALSE(main->findChild<QWidget *>(QStringLiteral("StringGrid1"))->isVisibleTo(main.get()));
  ASSERT_EQ(chart()->series().size(), 1);
  auto *bars = qobject_cast<QBarSeries *>(chart()->series()[0]);
  ASSERT_NE(bars, nullptr);
  ASSERT_EQ(bars->count(), grid.ColumnCount() - 1);
  for (int c = 1; c < grid.ColumnCount(); ++c) {
    QBarSet *set = bars->barSets()[c - 1];
    EXPECT_EQ(set->label(), grid.Cell(0, c).trimmed().toHtmlEscaped());
    ASSERT_EQ(set->count(), plottedLabels().size());
    for (int i = 0; i < set->count(); ++i)
      EXPECT_DOUBLE_EQ(set->at(i), grid.ChartValue(i + 1, c)) << c << "," << i;
  }

  showTab(2);
  screenshot(QStringLiteral("chart-line"));
  ASSERT_EQ(chart()->series().size(), grid.ColumnCount() - 1);
  EXPECT_NE(qobject_cast<QLineSeries *>(chart()->series()[0]), nullptr);

  showTab(3);
  screenshot(QStringLiteral("chart-pie"));
  ASSERT_NE(main->ChartPanel().Pies(), nullptr);
  const TPieLayout &pies = main->ChartPanel().Pies()->Layout();
  ASSERT_EQ(pies.pies.size(), grid.ColumnCount() - 1);
  EXPECT_EQ(pies.pies[0].slices.size(), plottedLabels().size());
  for (qsizetype i = 1; i < pies.pies.size(); ++i)
    EXPECT_GT(pies.pies[i].circle.left(), pies.pies[i - 1].circle.right()) << "side by side";

  // "Report": the grid, and no chart behind it.
  showTab(0);
  EXPECT_TRUE(chart()->series().isEmpty());
  EXPECT_EQ(main->ChartPanel().Pies(), nullptr);
  EXPECT_FALSE(main->ChartPanel().isVisibleTo(main.get()));
  EXPECT_TRUE(main->findChild<QWidget *>(QStringLiteral("StringGrid1"))->isVisibleTo(main.get()));

  // A new report on a chart tab: the chart follows the new grid.
  showTab(1);
  chooseText("CBBreakDown", QStringLiteral("- None -"));
  ASSERT_GT(resultTable().RowCount(), 1);
  bars = qobject_cast<QBarSeries *>(chart()->series().value(0));
  ASSERT_NE(bars, nullptr);
  EXPECT_EQ(bars->barSets()[0]->count(), plottedLabels().size());
}

TEST_F(ChartWorkflowTest, SlidesOfBothEmbedTypesSavedThroughTheMenu) {
  QAction *start = action("actionStartPresentation");
  QAction *close = action("actionClosePresentation");
  ASSERT_NE(start, nullptr);
  ASSERT_NE(close, nullptr);
  EXPECT_TRUE(start->isEnabled());
  EXPECT_FALSE(close->isEnabled());

  // Native charts: the first "Add to Presentation" starts the presentation.
  answerDetails(TFormPresentationPack::EmbedCharts);
  dialogs.AnswerInput({QStringLiteral("Source: TAVRO demo survey")});
  showTab(1);
  main->ChartPanel().FootnoteClick();
  addThreeSlides();
  ASSERT_NE(main->Presentation(), nullptr);
  EXPECT_EQ(main->Presentation()->SlideCount(), 3);
  // A chart with no grid behind it (the further analyses' charts): a
  // picture, even with "Use MSGraph".
  main->AddChartToPresentation(TChartKind::Bar, main->ChartPanel(), nullptr);
  EXPECT_EQ(main->Presentation()->SlideCount(), 4);
  EXPECT_FALSE(start->isEnabled());
  EXPECT_TRUE(close->isEnabled());

  const QString charts = file("TAVRO charts.pptx");
  dialogs.AnswerMessages({mrYes});
  dialogs.AnswerFileNames({charts});
  close->trigger();
  EXPECT_EQ(main->Presentation(), nullptr);
  EXPECT_TRUE(start->isEnabled());
  EXPECT_FALSE(close->isEnabled());
  EXPECT_TRUE(dialogs.MessageTexts().contains(QStringLiteral("Close your presentation?")));

  // Pictures: "Start Presentation" from the menu.
  answerDetails(TFormPresentationPack::EmbedBitmaps);
  start->trigger();
  ASSERT_NE(main->Presentation(), nullptr);
  addThreeSlides();
  const QString pictures = file("TAVRO pictures.pptx");
  dialogs.AnswerMessages({mrYes});
  dialogs.AnswerFileNames({pictures});
  close->trigger();
  EXPECT_EQ(main->Presentation(), nullptr);

  QString error;
  const QJsonObject native = ReadPptx(charts, &error);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_TRUE(native.value(QStringLiteral("problems")).toArray().isEmpty());
  QJsonArray nativeSlides = native.value(QStringLiteral("slides")).toArray();
  ASSERT_EQ(nativeSlides.size(), 4);
  EXPECT_EQ(nativeSlides.last().toObject().value(QStringLiteral("pictures")).toArray().size(), 1);
  EXPECT_TRUE(nativeSlides.last().toObject().value(QStringLiteral("charts")).toArray().isEmpty());
  nativeSlides.removeLast();
  QStringList types;
  for (const QJsonValue s : nativeSlides) {
    const QJsonObject slide = s.toObject();
    types << slide.value(QStringLiteral("charts"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("type"))
                 .toString();
    EXPECT_EQ(slide.value(QStringLiteral("footnote")).toObject().value(QStringLiteral("text")),
              QStringLiteral("Source: TAVRO demo survey"));
  }
  EXPECT_EQ(types, (QStringList{"bar3DChart", "line3DChart", "pie3DChart"}));
  // The bar chart's categories and first series are the grid's.
  const QJsonObject reach = nativeSlides.at(0)
                                .toObject()
                                .value(QStringLiteral("charts"))
                                .toArray()
                                .at(0)
                                .toObject()
                                .value(QStringLiteral("series"))
                                .toArray()
                                .at(0)
                                .toObject();
  QStringList categories;
  for (const QJsonValue v : reach.value(QStringLiteral("categories")).toArray())
    categories << v.toString();
  EXPECT_EQ(categories, plottedLabels());
  const QJsonArray values = reach.value(QStringLiteral("values")).toArray();
  for (int i = 0; i < values.size(); ++i)
    EXPECT_DOUBLE_EQ(values.at(i).toDouble(), resultTable().ChartValue(i + 1, 1));

  const QJsonObject bitmaps = ReadPptx(pictures, &error);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_TRUE(bitmaps.value(QStringLiteral("problems")).toArray().isEmpty());
  const QJsonArray pictureSlides = bitmaps.value(QStringLiteral("slides")).toArray();
  ASSERT_EQ(pictureSlides.size(), 3);
  for (const QJsonValue s : pictureSlides)
    EXPECT_EQ(s.toObject().value(QStringLiteral("pictures")).toArray().size(), 1);
  keepForLooking(charts);
  keepForLooking(pictures);
}

TEST_F(ChartWorkflowTest, CancellingTheDetailsLeavesNoPresentation) {
  showTab(1);
  addToPresentation(); // no answer: the details dialog is cancelled
  EXPECT_EQ(main->Presentation(), nullptr);
  EXPECT_TRUE(action("actionStartPresentation")->isEnabled());
  addToPresentation();
  EXPECT_EQ(std::count(dialogs.modalShown.begin(), dialogs.modalShown.end(),
                       QStringLiteral("tavro::TFormPresentationPack")),
            2)
      << "asked again";
  // On "Report" there is no chart to add: nothing is asked.
  showTab(0);
  EXPECT_FALSE(
      main->findChild<QPushButton *>(QStringLiteral("btnAddChart"))->isVisibleTo(main.get()));
}

TEST_F(ChartWorkflowTest, UnsavedSlidesAreNeverLostSilently) {
  answerDetails(TFormPresentationPack::EmbedCharts);
  showTab(3);
  addToPresentation();
  ASSERT_NE(main->Presentation(), nullptr);

  // "Close Presentation", the save dialog cancelled, then "keep it".
  dialogs.AnswerMessages({mrYes, mrNo});
  action("actionClosePresentation")->trigger();
  ASSERT_NE(main->Presentation(), nullptr);
  EXPECT_TRUE(dialogs.MessageTexts().last().contains(QLatin1String("not saved")));

  // Ending the program: Cancel stays, a cancelled save stays.
  dialogs.AnswerMessages({mrCancel});
  EXPECT_FALSE(main->close());
  dialogs.AnswerMessages({mrYes});
  EXPECT_FALSE(main->close());
  EXPECT_TRUE(main->isVisible());
  // Saved: the program ends.
  const QString path = file("on exit.pptx");
  dialogs.AnswerMessages({mrYes});
  dialogs.AnswerFileNames({path});
  EXPECT_TRUE(main->close());
  EXPECT_TRUE(QFileInfo::exists(path));
}

// Close Presentation used while the exit question about unsaved slides is
// open (a shortcut reaches the window): it waits for that question instead
// of deleting the presentation the question is about.
TEST_F(ChartWorkflowTest, ClosePresentationDuringTheExitQuestion) {
  answerDetails(TFormPresentationPack::EmbedCharts);
  showTab(3);
  addToPresentation();
  ASSERT_NE(main->Presentation(), nullptr);

  bool triedClose = false;
  dialogs.onMessage = [&](const ScriptedDialogs::Message &m) {
    if (triedClose || !m.text.contains(QLatin1String("Save them before closing")))
      return;
    triedClose = true;
    action("actionClosePresentation")->trigger();
    EXPECT_NE(main->Presentation(), nullptr);
  };
  const QString path = file("exit.pptx");
  // Every question is answered "Yes" as it comes; the save goes to `path`.
  dialogs.AnswerMessages({mrYes, mrYes, mrYes});
  dialogs.AnswerFileNames({path});
  EXPECT_TRUE(main->close());
  EXPECT_TRUE(triedClose);
  EXPECT_TRUE(QFileInfo::exists(path));
  dialogs.onMessage = nullptr;
}

TEST_F(ChartWorkflowTest, AChartWithoutFiguresMakesNoSlide) {
  // No measure ticked: the table has no value column, the chart no series.
  auto *measures = main->findChild<QListWidget *>(QStringLiteral("CKMeasures"));
  for (int i = 0; i < measures->count(); ++i)
    measures->item(i)->setCheckState(Qt::Unchecked);
  main->RefreshReportActionExecute();
  showTab(1);
  ASSERT_TRUE(main->ChartPanel().data().IsEmpty());
  dialogs.messages.clear();
  addToPresentation();
  EXPECT_EQ(main->Presentation(), nullptr) << "no presentation started for nothing";
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(dialogs.messages[0].text.startsWith(QStringLiteral("There is no chart to add")));
}

TEST_F(ChartWorkflowTest, EndingWithoutSavingWhenTheUserSaysSo) {
  answerDetails(TFormPresentationPack::EmbedBitmaps);
  showTab(2);
  addToPresentation();
  dialogs.AnswerMessages({mrNo});
  EXPECT_TRUE(main->close());
}

TEST_F(ChartWorkflowTest, StationReportOfManyRows) {
  // Forty stations by four measures: every row a point, the totals left out.
  const int ticked = std::min(40, main->StationsSelector().Stations().rowCount());
  for (int row = 0; row < ticked; ++row)
    main->StationsSelector().Stations().SetTicked(row, true);
  tickMeasures({0, 1, 2, 5});
  chooseText("CBBreakDown", QStringLiteral("Station"));
  const int rows = int(plottedLabels().size());
  ASSERT_GT(rows, 10) << dialogs.MessageTexts().join(QLatin1Char('\n')).toStdString();
  showTab(1);
  auto *bars = qobject_cast<QBarSeries *>(chart()->series().value(0));
  ASSERT_NE(bars, nullptr);
  EXPECT_EQ(bars->count(), resultTable().ColumnCount() - 1);
  EXPECT_EQ(bars->barSets()[0]->count(), rows);
  screenshot(QStringLiteral("chart-bar-stations"));
  showTab(2);
  screenshot(QStringLiteral("chart-line-stations"));
  showTab(3);
  ASSERT_NE(main->ChartPanel().Pies(), nullptr);
  ASSERT_EQ(main->ChartPanel().Pies()->Layout().pies.size(), 4);
  EXPECT_EQ(main->ChartPanel().Pies()->Layout().pies[0].slices.size(), rows);
  screenshot(QStringLiteral("chart-pie-stations"));
}
