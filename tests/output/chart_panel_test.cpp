// The chart panel as Qt Charts draws it: bar sets, lines and pies in the
// table's colours, pies side by side with their headings and one legend
// entry per row, the legend rule and its command, titles and footnotes
// kept across rebuilds, and the command bar's copy, save and print.

#include "output/chart_panel.h"
#include "output/report_printer.h"
#include "output_test_support.h"
#include "qt_gtest_printers.h"
#include "scripted_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPieSeries>
#include <QPieSlice>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

const QLocale English(QLocale::English, QLocale::UnitedKingdom);

// Station | Reach | Reach % | Hours, two stations and a totals row.
TChartData stationChart(TChartKind kind) { return BuildChartData(StationTable(), kind, English); }

QList<QString> pieTitles(const QChart &chart) {
  QList<QString> titles;
  for (QGraphicsItem *item : chart.childItems())
    if (auto *text = dynamic_cast<QGraphicsSimpleTextItem *>(item); text && text->isVisible())
      titles << text->text();
  return titles;
}

class ChartPanelTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_files.isValid());
    panel.resize(1000, 520);
    panel.show();
  }
  QAction *command(const char *name) { return panel.findChild<QAction *>(QLatin1String(name)); }
  QString file(const char *name) const { return m_files.filePath(QLatin1String(name)); }
  // With TAVRO_SCREENSHOT_DIR set, a copy of a written file to look at.
  void keep(const char *name) const {
    const QString dir = qEnvironmentVariable("TAVRO_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
      QFile::remove(QDir(dir).filePath(QLatin1String(name)));
      QFile::copy(file(name), QDir(dir).filePath(QLatin1String(name)));
    }
  }

  QTemporaryDir m_files;
  ScriptedDialogs dialogs;
  TReportPrinter printer;
  TChartPanel panel{dialogs, printer};
};

} // namespace

TEST_F(ChartPanelTest, ControlsAreNamedAndAccessible) {
  ASSERT_NE(panel.findChild<QChartView *>(QStringLiteral("Chart1")), nullptr);
  auto *add = panel.findChild<QPushButton *>(QStringLiteral("btnAddChart"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->text(), QStringLiteral("Add to Presentation"));
  QSignalSpy clicked(&panel, &TChartPanel::addToPresentation);
  add->click();
  EXPECT_EQ(clicked.count(), 1);
  for (const char *name : {"CopyChartAction", "SaveChartAction", "PrintChartAction", "LegendAction",
                           "ChartTitleAction", "FootnoteAction"})
    EXPECT_NE(command(name), nullptr) << name;
  // Every control a keyboard user reaches says what it is.
  EXPECT_FALSE(panel.view()->accessibleName().isEmpty());
  for (QAction *action : panel.commandBar()->actions())
    EXPECT_TRUE(action->isSeparator() || !action->text().isEmpty());
  for (QAbstractButton *button : panel.findChildren<QAbstractButton *>()) {
    const auto *tool = qobject_cast<QToolButton *>(button);
    const QString name =
        tool && tool->defaultAction() ? tool->defaultAction()->text() : button->accessibleName();
    EXPECT_TRUE(!button->isVisibleTo(&panel) || !name.isEmpty())
        << button->objectName().toStdString();
  }
}

TEST_F(ChartPanelTest, BarsAreOneSetPerColumnInTheTablesColours) {
  panel.ShowChart(stationChart(TChartKind::Bar));
  const QList<QAbstractSeries *> series = panel.chart()->series();
  ASSERT_EQ(series.size(), 1);
  auto *bars = qobject_cast<QBarSeries *>(series.first());
  ASSERT_NE(bars, nullptr);
  ASSERT_EQ(bars->count(), 3);
  QStringList labels;
  QList<QRgb> colours;
  for (QBarSet *set : bars->barSets()) {
    labels << set->label();
    colours << set->color().rgb();
    EXPECT_EQ(set->count(), 2) << "the totals row is left out";
  }
  EXPECT_EQ(labels, (QStringList{"Reach", "Reach %", "Hours"}));
  EXPECT_EQ(colours, (QList<QRgb>{qRgb(255, 0, 0), qRgb(255, 255, 0), qRgb(0, 0, 255)}));
  EXPECT_DOUBLE_EQ(bars->barSets()[0]->at(0), 1234.5);
  EXPECT_DOUBLE_EQ(bars->barSets()[0]->at(1), 0) << "n/a plots as 0";
  EXPECT_DOUBLE_EQ(bars->barSets()[2]->at(0), 10500);
  auto *categories = qobject_cast<QBarCategoryAxis *>(panel.chart()->axes(Qt::Horizontal).value(0));
  ASSERT_NE(categories, nullptr);
  // Qt Charts reads its texts as HTML: the station's name is escaped.
  EXPECT_EQ(categories->categories(),
            (QStringList{"Capital FM", QString::fromUtf8("Radio &lt;Ä&amp;B&gt;")}));
  EXPECT_TRUE(panel.legendVisible());
  EXPECT_EQ(panel.chart()->title(), QStringLiteral("Reach, Reach %, Hours by Station"));
}

TEST_F(ChartPanelTest, LinesHaveTwoPixelPensWithoutMarks) {
  panel.ShowChart(stationChart(TChartKind::Line));
  const QList<QAbstractSeries *> series = panel.chart()->series();
  ASSERT_EQ(series.size(), 3);
  auto *first = qobject_cast<QLineSeries *>(series.first());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name(), QStringLiteral("Reach"));
  EXPECT_EQ(first->pen().width(), 2);
  EXPECT_EQ(first->color().rgb(), qRgb(255, 0, 0));
  EXPECT_FALSE(first->pointsVisible());
  EXPECT_EQ(first->points(), (QList<QPointF>{{0, 1234.5}, {1, 0}}));
}

TEST_F(ChartPanelTest, PiesStandSideBySideEachTitledWithOneLegendEntryPerRow) {
  panel.ShowChart(stationChart(TChartKind::Pie));
  QCoreApplication::processEvents();
  const QList<QAbstractSeries *> series = panel.chart()->series();
  ASSERT_EQ(series.size(), 3);
  const QRectF area = panel.chart()->plotArea();
  const qreal shorter = std::min(area.width(), area.height());
  qreal previousRight = -1;
  for (QAbstractSeries *s : series) {
    auto *pie = qobject_cast<QPieSeries *>(s);
    ASSERT_NE(pie, nullptr);
    // Where the pie is drawn, in the plot area's pixels: never on another.
    const qreal radius = pie->pieSize() * shorter / 2;
    const qreal centre = area.left() + pie->horizontalPosition() * area.width();
    EXPECT_GT(centre - radius, previousRight) << pie->name().toStdString();
    EXPECT_GT(radius, 30) << "a pie large enough to read";
    previousRight = centre + radius;
    // Slices by row: the same row has the same colour in every pie.
    ASSERT_EQ(pie->count(), 2);
    EXPECT_EQ(pie->slices()[0]->color().rgb(), qRgb(255, 0, 0));
    EXPECT_EQ(pie->slices()[1]->color().rgb(), qRgb(255, 255, 0));
    // Shares on the slices; the legend names the rows.
    EXPECT_TRUE(pie->slices()[0]->label().endsWith(QLatin1Char('%')));
  }
  EXPECT_EQ(pieTitles(*panel.chart()), (QList<QString>{"Reach", "Reach %", "Hours"}));
  QStringList legend;
  for (QLegendMarker *marker : panel.chart()->legend()->markers())
    if (marker->isVisible())
      legend << marker->label();
  EXPECT_EQ(legend, (QStringList{"Capital FM", QString::fromUtf8("Radio &lt;Ä&amp;B&gt;")}))
      << "one legend entry per row";
  EXPECT_TRUE(panel.legendVisible());

  // One column: one pie in the middle, no heading over it, no legend.
  const TResultTable one({{QStringLiteral("Station"), QStringLiteral("Reach")},
                          {QStringLiteral("A"), QStringLiteral("3")},
                          {QStringLiteral("B"), QStringLiteral("1")}},
                         1, false);
  panel.ShowChart(BuildChartData(one, TChartKind::Pie, English));
  ASSERT_EQ(panel.chart()->series().size(), 1);
  EXPECT_NEAR(static_cast<QPieSeries *>(panel.chart()->series()[0])->horizontalPosition(), 0.5,
              1e-9);
  EXPECT_TRUE(pieTitles(*panel.chart()).isEmpty());
  EXPECT_FALSE(panel.legendVisible());
  auto *single = static_cast<QPieSeries *>(panel.chart()->series()[0]);
  EXPECT_EQ(single->slices()[0]->label(), QStringLiteral("A")) << "its slices name their rows";
  EXPECT_TRUE(single->slices()[0]->isLabelVisible());
}

TEST_F(ChartPanelTest, LegendCommandLastsUntilTheNextRebuild) {
  panel.ShowChart(stationChart(TChartKind::Bar));
  ASSERT_TRUE(panel.legendVisible());
  command("LegendAction")->trigger();
  EXPECT_FALSE(panel.legendVisible());
  EXPECT_FALSE(command("LegendAction")->isChecked());
  panel.ShowChart(stationChart(TChartKind::Line));
  EXPECT_TRUE(panel.legendVisible());
  EXPECT_TRUE(command("LegendAction")->isChecked());
  panel.Clear();
  EXPECT_TRUE(panel.chart()->series().isEmpty());
  EXPECT_FALSE(panel.legendVisible());
}

TEST_F(ChartPanelTest, TitleAndFootnoteOfTheUserStayAcrossRebuilds) {
  panel.ShowChart(stationChart(TChartKind::Bar));
  dialogs.answerInput({QStringLiteral("Listening in London"), QStringLiteral("Source: TAVRO")});
  command("ChartTitleAction")->trigger();
  command("FootnoteAction")->trigger();
  panel.ShowChart(stationChart(TChartKind::Pie));
  EXPECT_EQ(panel.title(), QStringLiteral("Listening in London"));
  EXPECT_EQ(panel.chart()->title(), QStringLiteral("Listening in London"));
  EXPECT_EQ(panel.footnote(), QStringLiteral("Source: TAVRO"));
  // An empty title goes back to the table's; a cancelled question changes
  // nothing.
  dialogs.answerInput({QString(), std::nullopt});
  command("ChartTitleAction")->trigger();
  EXPECT_EQ(panel.title(), QStringLiteral("Reach, Reach %, Hours by Station"));
  command("FootnoteAction")->trigger();
  EXPECT_EQ(panel.footnote(), QStringLiteral("Source: TAVRO"));
}

TEST_F(ChartPanelTest, SavesCopiesAndPrintsTheChart) {
  panel.ShowChart(stationChart(TChartKind::Bar));
  dialogs.answerFileNames({file("chart.png"), file("chart.svg"), QString()});
  EXPECT_EQ(panel.SaveChartClick(), file("chart.png"));
  keep("chart.png");
  const QImage png(file("chart.png"));
  ASSERT_FALSE(png.isNull());
  EXPECT_GE(png.width(), 800) << "drawn at twice the size on screen";
  EXPECT_EQ(png.pixelColor(2, 2).rgb(), qRgb(255, 255, 255));

  EXPECT_EQ(panel.SaveChartClick(), file("chart.svg"));
  keep("chart.svg");
  QSvgRenderer svg(file("chart.svg"));
  EXPECT_TRUE(svg.isValid());
  QFile svgFile(file("chart.svg"));
  ASSERT_TRUE(svgFile.open(QIODevice::ReadOnly));
  const QByteArray svgText = svgFile.readAll();
  EXPECT_TRUE(svgText.contains("Capital FM")) << "texts stay texts";

  EXPECT_EQ(panel.SaveChartClick(), QString()) << "cancelled";
  EXPECT_TRUE(dialogs.messages.empty());

  // A folder where the file should go: the failure is named.
  dialogs.answerFileNames({m_files.path()});
  EXPECT_EQ(panel.SaveChartClick(), QString());
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(dialogs.messages[0].text.contains(QLatin1String("a folder has that name")));

  QApplication::clipboard()->clear();
  command("CopyChartAction")->trigger();
  EXPECT_FALSE(QApplication::clipboard()->image().isNull());

  dialogs.onModal(QStringLiteral("QPrintDialog"), [this](QDialog &d) {
    QPrinter *p = static_cast<QPrintDialog &>(d).printer();
    p->setOutputFormat(QPrinter::PdfFormat);
    p->setOutputFileName(file("chart.pdf"));
    return int(QDialog::Accepted);
  });
  command("PrintChartAction")->trigger();
  ASSERT_GT(QFileInfo(file("chart.pdf")).size(), 0);
  keep("chart.pdf");
  const std::optional<QString> text = PdfText(file("chart.pdf"));
  if (!text)
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  EXPECT_TRUE(text->contains(QLatin1String("Reach, Reach %, Hours by Station")))
      << text->toStdString();
  EXPECT_TRUE(text->contains(QLatin1String("Capital FM")));
}

TEST_F(ChartPanelTest, ARebuildLeavesNothingOfTheLastChart) {
  panel.ShowChart(stationChart(TChartKind::Bar));
  QCoreApplication::processEvents();
  panel.ShowChart(stationChart(TChartKind::Pie));
  EXPECT_TRUE(panel.chart()->axes().isEmpty());
  // What the view shows: no axis title of the bars is left in its scene.
  for (QGraphicsItem *item : panel.view()->scene()->items()) {
    if (auto *text = dynamic_cast<QGraphicsTextItem *>(item)) {
      EXPECT_NE(text->toPlainText(), QStringLiteral("Station"));
    }
  }
}
