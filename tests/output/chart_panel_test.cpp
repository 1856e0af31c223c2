// The chart panel as it draws the table: bar sets and lines in the
// table's colours, pies side by side with their headings and one legend
// entry per row (and their layout for many columns and rows), the legend rule and its command,
// titles and footnotes kept across rebuilds, and the command bar's copy, save and print.

#include "looking.h"
#include "output/chart_panel.h"
#include "output/pie_grid.h"
#include "output/report_printer.h"
#include "output_test_support.h"
#include "qt_gtest_printers.h"
#include "report/measures.h"
#include "scoped_config_dir.h"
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
#include <QLineSeries>
#include <QListWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// Station | Reach | Reach % | Hours, two stations and a totals row.
TChartData stationChart(TChartKind kind) { return BuildChartData(StationTable(), kind); }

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
  void keep(const char *name) const { KeepForLooking(file(name)); }

  ScopedConfigDir m_config; // the print files remembered between runs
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
  QSignalSpy clicked(&panel, &TChartPanel::AddToPresentation);
  add->click();
  EXPECT_EQ(clicked.count(), 1);
  for (const char *name : {"CopyChartAction", "SaveChartAction", "PrintChartAction", "LegendAction",
                           "ChartTitleAction", "FootnoteAction"})
    EXPECT_NE(command(name), nullptr) << name;
  // Every control a keyboard user reaches says what it is.
  EXPECT_FALSE(panel.View()->accessibleName().isEmpty());
  for (QAction *action : panel.CommandBar()->actions())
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
  const QList<QAbstractSeries *> series = panel.Chart()->series();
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
  auto *categories = qobject_cast<QBarCategoryAxis *>(panel.Chart()->axes(Qt::Horizontal).value(0));
  ASSERT_NE(categories, nullptr);
  // Qt Charts reads its texts as HTML: the station's name is escaped.
  EXPECT_EQ(categories->categories(),
            (QStringList{"Capital FM", QString::fromUtf8("Radio &lt;Ä&amp;B&gt;")}));
  EXPECT_TRUE(panel.LegendVisible());
  EXPECT_EQ(panel.Chart()->title(), QStringLiteral("Reach, Reach %, Hours by Station"));
}

TEST_F(ChartPanelTest, UprightNamesAreShortenedForTheChartsHeight) {
  // Twelve stations with long names: upright and shortened to the room the
  // chart's height gives, shortened again when the chart grows or shrinks.
  TChartData data;
  data.kind = TChartKind::Bar;
  data.title = QStringLiteral("Reach by Station");
  data.series.append(TChartSeries{QStringLiteral("Reach"), 1, 0, {}});
  for (int i = 0; i < 12; ++i)
    data.series[0].points.append(TChartPoint{
        i, double(i + 1),
        QStringLiteral("Station %1 of the long names that never fit under a bar").arg(i), 0});
  auto names = [&] {
    auto *axis = qobject_cast<QBarCategoryAxis *>(panel.Chart()->axes(Qt::Horizontal).value(0));
    return axis ? axis->categories() : QStringList();
  };
  for (TChartKind kind : {TChartKind::Bar, TChartKind::Line}) {
    SCOPED_TRACE(int(kind));
    data.kind = kind;
    panel.resize(1000, 300);
    QCoreApplication::sendPostedEvents();
    panel.ShowChart(data);
    const QStringList low = names();
    ASSERT_EQ(low.size(), 12);
    EXPECT_TRUE(low[0].endsWith(QChar(0x2026))) << low[0].toStdString();
    panel.resize(1000, 700);
    QCoreApplication::sendPostedEvents();
    const QStringList high = names();
    ASSERT_EQ(high.size(), 12);
    EXPECT_GT(high[0].size(), low[0].size()) << high[0].toStdString();
    EXPECT_TRUE(data.series[0].points[0].label.startsWith(high[0].chopped(1)));
    panel.resize(1000, 300);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(names(), low);
  }
}

// Few categories with long names (day parts, surveys): never cut down to
// "Week…"; a legend of twenty series shows them all, whole and readable
// (not at 6 points).
TEST_F(ChartPanelTest, FewLongNamesAreSlantedWholeAndManySeriesFitTheLegend) {
  TChartData data;
  data.kind = TChartKind::Bar;
  data.legendVisible = true;
  for (int s = 0; s < 20; ++s) {
    data.series.append(TChartSeries{QStringLiteral("Series %1").arg(s), s + 1, 0, {}});
    for (const char *name : {"Weekday Breakfast 06:00-10:00", "Weekday Drive 16:00-19:00",
                             "Weekend Daytime 10:00-16:00", "All Week Evenings 19:00-24:00",
                             "All Week Overnight 00:00-06:00", "Weekend Breakfast 06:00-10:00"})
      data.series.last().points.append(TChartPoint{0, 1, QLatin1String(name), 0});
  }
  panel.resize(1000, 400);
  QCoreApplication::sendPostedEvents();
  panel.ShowChart(data);
  auto *axis = qobject_cast<QBarCategoryAxis *>(panel.Chart()->axes(Qt::Horizontal).value(0));
  ASSERT_NE(axis, nullptr);
  EXPECT_EQ(axis->categories().value(0), QStringLiteral("Weekday Breakfast 06:00-10:00"));
  EXPECT_FALSE(axis->truncateLabels());
  EXPECT_EQ(axis->labelsAngle(), -45);
  ASSERT_TRUE(panel.Legend()->isVisible());
  EXPECT_EQ(panel.Legend()->Layout().entries.size(), 20);
  EXPECT_GE(panel.Legend()->Layout().pointSize, 8);
  EXPECT_TRUE(panel.Legend()->Layout().whole);
  // A light series (yellow) has a dark outline.
  auto *bars = qobject_cast<QBarSeries *>(panel.Chart()->series().value(0));
  ASSERT_NE(bars, nullptr);
  for (QBarSet *set : bars->barSets()) {
    if (set->color().lightness() > 150) {
      EXPECT_LT(set->borderColor().lightness(), 100) << set->label().toStdString();
    }
  }
}

// More series than a legend in the chart can name whole even at 8 points:
// the list beside the chart names every one, and goes with the legend
// command; a picture keeps its legend in the chart.
TEST_F(ChartPanelTest, ALegendTooLongForTheChartIsAListBesideIt) {
  TChartData data;
  data.kind = TChartKind::Line;
  data.legendVisible = true;
  for (int s = 0; s < 80; ++s) {
    data.series.append(
        TChartSeries{QStringLiteral("Station %1 of the long names").arg(s), s, 0, {}});
    for (int p = 0; p < 3; ++p)
      data.series.last().points.append(
          TChartPoint{p, double(s + p), QStringLiteral("Day %1").arg(p), 0});
  }
  panel.resize(1000, 400);
  QCoreApplication::sendPostedEvents();
  panel.ShowChart(data);
  auto *list = panel.findChild<QListWidget *>(QStringLiteral("lstChartLegend"));
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isVisible());
  EXPECT_FALSE(panel.Legend()->isVisible());
  EXPECT_TRUE(panel.LegendVisible());
  ASSERT_EQ(list->count(), 80);
  EXPECT_EQ(list->item(79)->text(), QStringLiteral("Station 79 of the long names"));
  EXPECT_EQ(list->accessibleName(), QStringLiteral("Legend"));
  EXPECT_GT(list->verticalScrollBar()->maximum(), 0) << "it scrolls";

  // The drawing's texts show the legend drawn into it.
  // (every entry, its name shortened to the room)
  EXPECT_GE(panel.RenderSvg().count(">Sta"), 80);
  EXPECT_FALSE(panel.RenderImage(QSize(1600, 1200)).isNull());
  EXPECT_TRUE(list->isVisible()) << "back beside the chart after the picture";
  EXPECT_FALSE(panel.Legend()->isVisible());

  command("LegendAction")->trigger();
  EXPECT_FALSE(list->isVisible());
  EXPECT_FALSE(panel.LegendVisible());

  // Few series: the legend stays in the chart.
  data.series.resize(5);
  panel.ShowChart(data);
  EXPECT_FALSE(list->isVisible());
  EXPECT_TRUE(panel.Legend()->isVisible());
}

// A legend of 19 series (a report of 19 measures) names every one at a
// readable size, in columns when one is not tall enough, beside the plot
// and inside the chart, on the screen and in the drawing. (Before, the
// legend was fitted to the whole view's height rather than its own room
// and showed 13 entries at about 6 points.)
TEST_F(ChartPanelTest, NineteenSeriesShowEveryLegendEntryReadably) {
  TChartData data;
  data.kind = TChartKind::Bar;
  data.legendVisible = true;
  QStringList names;
  for (int m = 0; m < 19; ++m) {
    names << QString(Measures[size_t(m)].caption);
    data.series.append(TChartSeries{names.last(), m + 1, m + 1, {}});
    for (const char *station : {"Capital FM", "Heart", "Smooth"})
      data.series.last().points.append(TChartPoint{0, double(m + 1), QLatin1String(station), 0});
  }
  for (const QSize size : {QSize(1000, 520), QSize(1000, 330), QSize(1366, 700)}) {
    SCOPED_TRACE(size.height());
    panel.resize(size);
    QCoreApplication::sendPostedEvents();
    panel.ShowChart(data);
    QCoreApplication::sendPostedEvents();
    const TLegendItem *legend = panel.Legend();
    ASSERT_TRUE(legend->isVisible());
    const TLegendLayout &layout = legend->Layout();
    EXPECT_GE(layout.pointSize, 8);
    ASSERT_EQ(layout.entries.size(), 19);
    const QRectF chart = panel.Chart()->rect();
    const QRectF plot = panel.Chart()->plotArea();
    for (int i = 0; i < 19; ++i) {
      const TPieLegendEntry &entry = layout.entries[i];
      EXPECT_EQ(entry.text, names[i]);
      const QRectF at = entry.textRect.translated(legend->pos());
      EXPECT_TRUE(chart.contains(at)) << i;
      EXPECT_FALSE(at.intersects(plot)) << i;
    }
    // The drawing names every series.
    const QByteArray svg = panel.RenderSvg();
    for (const QString &name : names)
      EXPECT_TRUE(svg.contains(">" + name.toHtmlEscaped().toUtf8() + "<")) << name.toStdString();
  }
  SaveChartImage(panel, file("legend-19.png"));
  keep("legend-19.png");
}

// Category names show whole wherever the chart has room for them: a
// saved picture lays its names out for its own size, not for the smaller
// window it was saved from (before, "Smooth Ke…" even in a 2422 x 1362
// picture), and is shortened only when truly without room; the window's
// names follow its size again after the picture.
TEST_F(ChartPanelTest, CategoryNamesAreWholeInAPictureWithRoomForThem) {
  const QStringList stations = {QStringLiteral("Smooth Kent and Sussex"),
                                QStringLiteral("Heart of Capital Region"),
                                QStringLiteral("NBK The Islands"),
                                QStringLiteral("Radio Caroline North"),
                                QStringLiteral("Capital Yorkshire"),
                                QStringLiteral("Greatest Hits Radio"),
                                QStringLiteral("Absolute Classic Rock"),
                                QStringLiteral("Kiss Fresh"),
                                QStringLiteral("Magic Soul"),
                                QStringLiteral("Jazz FM Scotland"),
                                QStringLiteral("Times Radio"),
                                QStringLiteral("Boom Radio UK")};
  for (const int count : {12, 4}) { // upright names, level or slanted names
    SCOPED_TRACE(count);
    TChartData data;
    data.kind = TChartKind::Bar;
    data.series.append(TChartSeries{QStringLiteral("Reach"), 1, 1, {}});
    for (int i = 0; i < count; ++i)
      data.series[0].points.append(TChartPoint{i + 1, double(i + 1), stations[i], 0});
    // A low window; a narrow one.
    panel.resize(count == 12 ? QSize(1366, 260) : QSize(520, 300));
    QCoreApplication::sendPostedEvents();
    panel.ShowChart(data);
    QCoreApplication::sendPostedEvents();
    const QString name = QStringLiteral("chart-%1.svg").arg(count);
    SaveChartImage(panel, file(name.toUtf8().constData()));
    KeepForLooking(file(name.toUtf8().constData()));
    const QString png = QStringLiteral("chart-%1.png").arg(count);
    SaveChartImage(panel, file(png.toUtf8().constData()));
    KeepForLooking(file(png.toUtf8().constData()));
    QFile svg(file(name.toUtf8().constData()));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(svg.readAll());
    for (int i = 0; i < count; ++i)
      EXPECT_TRUE(text.contains(stations[i])) << stations[i].toStdString();
    EXPECT_FALSE(text.contains(QChar(0x2026))) << "no name shortened";
    auto *axis = qobject_cast<QBarCategoryAxis *>(panel.Chart()->axes(Qt::Horizontal).value(0));
    ASSERT_NE(axis, nullptr);
    EXPECT_FALSE(axis->truncateLabels()) << "the axis never cuts a name";
  }
  // Without room (a low window), upright names are shortened, and only
  // there.
  auto *axis = qobject_cast<QBarCategoryAxis *>(panel.Chart()->axes(Qt::Horizontal).value(0));
  TChartData data;
  data.kind = TChartKind::Bar;
  data.series.append(TChartSeries{QStringLiteral("Reach"), 1, 1, {}});
  for (int i = 0; i < 12; ++i)
    data.series[0].points.append(TChartPoint{i + 1, double(i + 1), stations[i], 0});
  panel.resize(1000, 260);
  QCoreApplication::sendPostedEvents();
  panel.ShowChart(data);
  QCoreApplication::sendPostedEvents();
  axis = qobject_cast<QBarCategoryAxis *>(panel.Chart()->axes(Qt::Horizontal).value(0));
  ASSERT_NE(axis, nullptr);
  EXPECT_TRUE(axis->categories().join(QString()).contains(QChar(0x2026)));
  EXPECT_FALSE(panel.RenderSvg(QSize(1211, 681)).contains("\xE2\x80\xA6"))
      << "whole in a picture of 2422 x 1362 pixels";
  EXPECT_TRUE(axis->categories().join(QString()).contains(QChar(0x2026)))
      << "and shortened again in the window";
}

TEST(PictureSize, NeitherAStripNorATower) {
  EXPECT_EQ(PictureSize(QSizeF(1125, 227)), QSize(1125, 633)); // the 2250x454 strip, at 2x
  EXPECT_EQ(PictureSize(QSizeF(1000, 600)), QSize(1000, 600));
  EXPECT_EQ(PictureSize(QSizeF(400, 900)), QSize(800, 600));
  EXPECT_EQ(PictureSize(QSizeF()), QSize(800, 450));
}

TEST_F(ChartPanelTest, LinesHaveTwoPixelPensWithoutMarks) {
  panel.ShowChart(stationChart(TChartKind::Line));
  const QList<QAbstractSeries *> series = panel.Chart()->series();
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
  QCoreApplication::sendPostedEvents();
  ASSERT_NE(panel.Pies(), nullptr);
  EXPECT_TRUE(panel.Chart()->series().isEmpty());
  const QRectF area = panel.Chart()->plotArea();
  const TPieLayout &layout = panel.Pies()->Layout();
  ASSERT_EQ(layout.pies.size(), 3);
  qreal previousRight = area.left() - 1;
  QStringList titles;
  for (const TPieShape &pie : layout.pies) {
    titles << pie.title;
    // Side by side, each on a spot of its own, all in the plot area.
    EXPECT_GT(pie.circle.left(), previousRight) << pie.title.toStdString();
    EXPECT_TRUE(area.contains(pie.circle)) << pie.title.toStdString();
    EXPECT_GT(pie.circle.width(), 60) << "a pie large enough to read";
    previousRight = pie.circle.right();
    // Slices by row: the same row has the same colour in every pie.
    ASSERT_EQ(pie.slices.size(), 2);
    EXPECT_EQ(pie.slices[0].colour.rgb(), qRgb(255, 0, 0));
    EXPECT_EQ(pie.slices[1].colour.rgb(), qRgb(255, 255, 0));
    // Shares on the slices; the legend names the rows.
    EXPECT_TRUE(pie.slices[0].label.endsWith(QLatin1Char('%')));
  }
  EXPECT_EQ(titles, (QStringList{"Reach", "Reach %", "Hours"}));
  // Hours: 10,500 and 12.5 share the pie.
  EXPECT_NEAR(layout.pies[2].slices[0].share, 10500 / 10512.5, 1e-9);
  QStringList legend;
  for (const TPieLegendEntry &entry : layout.legend)
    legend << entry.text;
  EXPECT_EQ(legend, (QStringList{"Capital FM", QString::fromUtf8("Radio <Ä&B>")}))
      << "one legend entry per row";
  EXPECT_TRUE(panel.LegendVisible());
  command("LegendAction")->trigger();
  EXPECT_FALSE(panel.LegendVisible());
  EXPECT_TRUE(panel.Pies()->Layout().legend.isEmpty());

  // One column: one pie, no heading over it, no legend, its slices named.
  const TResultTable one =
      ShownFigures(TResultTable({{QStringLiteral("Station"), QStringLiteral("Reach")},
                                 {QStringLiteral("A"), QStringLiteral("3")},
                                 {QStringLiteral("B"), QStringLiteral("1")}},
                                1, false));
  panel.ShowChart(BuildChartData(one, TChartKind::Pie));
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(panel.Pies()->Layout().pies.size(), 1);
  const TPieShape &single = panel.Pies()->Layout().pies[0];
  EXPECT_NEAR(single.circle.center().x(), panel.Chart()->plotArea().center().x(), 1);
  EXPECT_TRUE(single.title.isEmpty());
  EXPECT_FALSE(panel.LegendVisible());
  EXPECT_EQ(single.slices[0].label, QStringLiteral("A 75%"))
      << "its slices name their rows and shares";
  EXPECT_NEAR(single.slices[0].spanDegrees, -270, 1e-9) << "clockwise from twelve o'clock";
  EXPECT_NEAR(single.slices[0].startDegrees, 90, 1e-9);
}

struct PieLayoutCase {
  int columns;
  int rows;
  QSizeF area;
};

class PieLayoutTest : public testing::TestWithParam<PieLayoutCase> {};

TEST_P(PieLayoutTest, PiesNeverOverlapAndStayInTheirArea) {
  const PieLayoutCase &c = GetParam();
  QList<QStringList> cells{{QStringLiteral("Station")}};
  for (int column = 0; column < c.columns; ++column)
    cells[0] << QStringLiteral("Measure %1").arg(column + 1);
  for (int row = 0; row < c.rows; ++row) {
    QStringList line{QStringLiteral("Station %1").arg(row + 1)};
    for (int column = 0; column < c.columns; ++column)
      line << QString::number((row + 1) * (column + 2) % 17 + 1);
    cells << line;
  }
  const TChartData data =
      BuildChartData(ShownFigures(TResultTable(cells, 1, false)), TChartKind::Pie);
  const QRectF area(QPointF(10, 20), c.area);
  const TPieLayout layout = LayOutPies(data, area, data.legendVisible, QFont());
  ASSERT_EQ(layout.pies.size(), c.columns);
  for (int i = 0; i < c.columns; ++i) {
    const QRectF a = layout.pies[i].circle;
    EXPECT_TRUE(area.contains(a)) << i;
    for (int j = i + 1; j < c.columns; ++j) {
      const QRectF b = layout.pies[j].circle;
      const double apart = QLineF(a.center(), b.center()).length();
      EXPECT_GE(apart, a.width() / 2 + b.width() / 2) << i << " and " << j;
    }
    double shares = 0;
    for (const TPieSliceShape &slice : layout.pies[i].slices)
      shares += slice.share;
    EXPECT_NEAR(shares, 1, 1e-9);
    for (const TPieLegendEntry &entry : layout.legend)
      EXPECT_FALSE(entry.textRect.intersects(a)) << "the legend beside the pies";
  }
  // The legend lists the rows that fit, then how many more there are.
  if (c.columns > 1 && !layout.legend.isEmpty() && layout.legend.size() < c.rows) {
    EXPECT_TRUE(layout.legend.last().text.startsWith(QLatin1String("and ")));
    EXPECT_EQ(layout.legend.last().text,
              QStringLiteral("and %1 more").arg(c.rows - layout.legend.size() + 1));
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PieLayoutTest,
                         testing::Values(PieLayoutCase{1, 5, {600, 300}},
                                         PieLayoutCase{3, 2, {900, 250}},
                                         PieLayoutCase{4, 160, {1100, 260}},
                                         PieLayoutCase{13, 6, {800, 600}},
                                         PieLayoutCase{2, 40, {300, 300}}));

TEST(PieLayout, NothingToShareOutAndNegativeFigures) {
  const TResultTable table = ShownFigures(
      TResultTable({{QStringLiteral("Station"), QStringLiteral("Reach"), QStringLiteral("Hours")},
                    {QStringLiteral("A"), QStringLiteral("0"), QStringLiteral("-5")},
                    {QStringLiteral("B"), QStringLiteral("n/a"), QStringLiteral("5")}},
                   1, false));
  const TPieLayout layout =
      LayOutPies(BuildChartData(table, TChartKind::Pie), QRectF(0, 0, 600, 300), true, QFont());
  ASSERT_EQ(layout.pies.size(), 2);
  for (const TPieSliceShape &slice : layout.pies[0].slices) {
    EXPECT_EQ(slice.share, 0);
    EXPECT_TRUE(slice.label.isEmpty());
  }
  EXPECT_EQ(layout.pies[1].slices[0].share, 0) << "a negative figure has no slice";
  EXPECT_EQ(layout.pies[1].slices[1].share, 1);
}

TEST_F(ChartPanelTest, LegendCommandLastsUntilTheNextRebuild) {
  panel.ShowChart(stationChart(TChartKind::Bar));
  ASSERT_TRUE(panel.LegendVisible());
  command("LegendAction")->trigger();
  EXPECT_FALSE(panel.LegendVisible());
  EXPECT_FALSE(command("LegendAction")->isChecked());
  panel.ShowChart(stationChart(TChartKind::Line));
  EXPECT_TRUE(panel.LegendVisible());
  EXPECT_TRUE(command("LegendAction")->isChecked());
  panel.Clear();
  EXPECT_TRUE(panel.Chart()->series().isEmpty());
  EXPECT_FALSE(panel.LegendVisible());
}

TEST_F(ChartPanelTest, TitleAndFootnoteOfTheUserStayAcrossRebuilds) {
  panel.ShowChart(stationChart(TChartKind::Bar));
  dialogs.AnswerInput({QStringLiteral("Listening in London"), QStringLiteral("Source: TAVRO")});
  command("ChartTitleAction")->trigger();
  command("FootnoteAction")->trigger();
  panel.ShowChart(stationChart(TChartKind::Pie));
  EXPECT_EQ(panel.Title(), QStringLiteral("Listening in London"));
  EXPECT_EQ(panel.Chart()->title(), QStringLiteral("Listening in London"));
  EXPECT_EQ(panel.Footnote(), QStringLiteral("Source: TAVRO"));
  // An empty title goes back to the table's; a cancelled question changes
  // nothing.
  dialogs.AnswerInput({QString(), std::nullopt});
  command("ChartTitleAction")->trigger();
  EXPECT_EQ(panel.Title(), QStringLiteral("Reach, Reach %, Hours by Station"));
  command("FootnoteAction")->trigger();
  EXPECT_EQ(panel.Footnote(), QStringLiteral("Source: TAVRO"));
}

TEST_F(ChartPanelTest, SavesCopiesAndPrintsTheChart) {
  panel.ShowChart(stationChart(TChartKind::Bar));
  dialogs.AnswerFileNames({file("chart.png"), file("chart.svg"), QString()});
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
  dialogs.AnswerFileNames({m_files.path()});
  EXPECT_EQ(panel.SaveChartClick(), QString());
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(dialogs.messages[0].text.contains(QLatin1String("a folder has that name")));

  QApplication::clipboard()->clear();
  command("CopyChartAction")->trigger();
  EXPECT_FALSE(QApplication::clipboard()->image().isNull());

  dialogs.OnModal(QStringLiteral("QPrintDialog"), [this](QDialog &d) {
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

// "Print Chart" of pies: the legend names its rows, the pies' headings
// stand whole and the slices show their shares, as on the screen. (The
// printer's resolution once drew the texts many times larger than they
// were measured: a legend of colours without names, headings cut to
// "Re…", no shares.) One pie names its slices with their shares.
TEST_F(ChartPanelTest, PrintedPiesKeepTheirNamesHeadingsAndShares) {
  struct Case {
    const char *name;
    TResultTable table;
    QStringList texts;
  };
  const TResultTable one =
      ShownFigures(TResultTable({{QStringLiteral("Station"), QStringLiteral("Reach")},
                                 {QStringLiteral("Capital FM"), QStringLiteral("3")},
                                 {QStringLiteral("Heart"), QStringLiteral("1")}},
                                1, false));
  const std::vector<Case> cases = {
      {"pies.pdf",
       StationTable(),
       {QStringLiteral("Capital FM"), QString::fromUtf8("Radio <\xC3\x84&B>"),
        QStringLiteral("Reach %"), QStringLiteral("Hours"), QStringLiteral("64%"),
        QStringLiteral("36%")}},
      {"pie.pdf", one, {QStringLiteral("Capital FM 75%"), QStringLiteral("Heart 25%")}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    panel.ShowChart(BuildChartData(c.table, TChartKind::Pie));
    dialogs.OnModal(QStringLiteral("QPrintDialog"), [&](QDialog &d) {
      QPrinter *p = static_cast<QPrintDialog &>(d).printer();
      p->setOutputFormat(QPrinter::PdfFormat);
      p->setOutputFileName(file(c.name));
      return int(QDialog::Accepted);
    });
    command("PrintChartAction")->trigger();
    ASSERT_GT(QFileInfo(file(c.name)).size(), 0);
    keep(c.name);
    const std::optional<QString> text = PdfText(file(c.name));
    if (!text)
      GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    for (const QString &t : c.texts)
      EXPECT_TRUE(text->contains(t)) << t.toStdString() << "\n" << text->toStdString();
    EXPECT_FALSE(text->contains(QChar(0x2026))) << "nothing cut short: " << text->toStdString();
  }
}

struct OfferedFileCase {
  const char *name;
  const char *remembered;
  const char *current;
  const char *offered;
};

class OfferedPrintFileTest : public testing::TestWithParam<OfferedFileCase> {};

TEST_P(OfferedPrintFileTest, EachKindOfPrintOffersItsOwnFile) {
  const OfferedFileCase &c = GetParam();
  EXPECT_EQ(OfferedPrintFile(QString::fromUtf8(c.remembered), QString::fromUtf8(c.current),
                             QStringLiteral("TAVRO Chart.pdf")),
            QString::fromUtf8(c.offered));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OfferedPrintFileTest,
    testing::Values(
        // Its own file wins over whatever the printer last wrote.
        OfferedFileCase{"Remembered", "/d/charts/week.pdf", "/d/report.pdf", "/d/charts/week.pdf"},
        // The report's PDF is never offered for a chart: a file beside it.
        OfferedFileCase{"BesideAnotherKindsFile", "", "/d/report.pdf", "/d/TAVRO Chart.pdf"},
        OfferedFileCase{"AlreadyItsOwnName", "", "/d/TAVRO Chart.pdf", "/d/TAVRO Chart.pdf"},
        // Last to a printer, nothing remembered: the printer is left alone.
        OfferedFileCase{"ToAPrinter", "", "", ""}),
    [](const testing::TestParamInfo<OfferedFileCase> &info) {
      return std::string(info.param.name);
    });

TEST_F(ChartPanelTest, PrintChartOffersThePreviousChartFileNotTheReports) {
  panel.ShowChart(stationChart(TChartKind::Bar));
  // Each print dialog: what it offered, then confirmed as offered, or
  // into `chosen`.
  QStringList offered;
  auto answer = [&](const QString &chosen = {}) {
    dialogs.OnModal(QStringLiteral("QPrintDialog"), [&offered, chosen](QDialog &d) {
      QPrinter *p = static_cast<QPrintDialog &>(d).printer();
      offered << (p->outputFormat() == QPrinter::PdfFormat ? p->outputFileName() : QString());
      if (!chosen.isEmpty()) {
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(chosen);
      }
      return int(QDialog::Accepted);
    });
  };
  answer(file("week 12.pdf"));
  ASSERT_TRUE(printer.Print(dialogs, &panel, QStringLiteral("<p>Report</p>"), QUrl()));
  const QByteArray report = [&] {
    QFile f(file("week 12.pdf"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  ASSERT_FALSE(report.isEmpty());

  answer();
  command("PrintChartAction")->trigger();
  EXPECT_TRUE(dialogs.messages.empty());
  ASSERT_EQ(offered.size(), 2);
  EXPECT_EQ(offered[1], file("TAVRO Chart.pdf")) << "a file beside the report's, not the report's";
  EXPECT_GT(QFileInfo(file("TAVRO Chart.pdf")).size(), 0);
  QFile again(file("week 12.pdf"));
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readAll(), report) << "the report's PDF is untouched";

  // Each kind offers its own last file, also to the next run's printer.
  TReportPrinter nextRun;
  answer();
  ASSERT_TRUE(nextRun.Print(dialogs, &panel, QStringLiteral("<p>Report</p>"), QUrl()));
  EXPECT_EQ(offered.value(2), file("week 12.pdf"));
  answer();
  command("PrintChartAction")->trigger();
  EXPECT_EQ(offered.value(3), file("TAVRO Chart.pdf"));
}

TEST_F(ChartPanelTest, ARebuildLeavesNothingOfTheLastChart) {
  panel.ShowChart(stationChart(TChartKind::Bar));
  QCoreApplication::processEvents();
  panel.ShowChart(stationChart(TChartKind::Pie));
  EXPECT_TRUE(panel.Chart()->axes().isEmpty());
  // What the view shows: no axis title of the bars is left in its scene.
  for (QGraphicsItem *item : panel.View()->scene()->items()) {
    if (auto *text = dynamic_cast<QGraphicsTextItem *>(item)) {
      EXPECT_NE(text->toPlainText(), QStringLiteral("Station"));
    }
  }
}

TEST_F(ChartPanelTest, PictureForProgramsWithoutAWindow) {
  // Drawn by a panel of its own that was never shown: the whole chart.
  WriteChartPicture(StationTable(), TChartKind::Bar, file("batch.png"), QSize(900, 500));
  keep("batch.png");
  const QImage picture(file("batch.png"));
  ASSERT_EQ(picture.size(), QSize(900, 500));
  QSet<QRgb> colours;
  for (int y = 0; y < picture.height(); y += 2)
    for (int x = 0; x < picture.width(); x += 2)
      colours.insert(picture.pixel(x, y) | 0xFF000000u);
  for (QRgb series : {qRgb(255, 0, 0), qRgb(0, 0, 255)})
    EXPECT_TRUE(colours.contains(series)) << std::hex << series;
  EXPECT_GT(colours.size(), 20) << "axes, texts and legend drawn too";
}
