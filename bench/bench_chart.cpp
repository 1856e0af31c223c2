// Rebuilding the chart of a Standard Report (what the main window does
// after every grid fill and tab change): the chart data from the result
// table, then the Qt Charts chart with its axes, legend and layout; and the
// same followed by painting it, as the screen does. A station report:
// 160 stations x 4 measures and a totals row.

#include "foundation/user_dialogs.h"
#include "output/chart_data.h"
#include "output/chart_panel.h"
#include "output/report_printer.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace tavro;

namespace {

TResultTable stationTable(int stations, int measures) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> value(0, 5000);
  const QLocale locale;
  QList<QStringList> rows;
  QStringList heading{QStringLiteral("         Station")};
  for (int m = 0; m < measures; ++m)
    heading << QStringLiteral("         Measure %1").arg(m + 1);
  rows << heading;
  std::vector<double> figures;
  for (int s = 0; s < stations; ++s) {
    QStringList row{QStringLiteral("Station %1 FM").arg(s + 1)};
    for (int m = 0; m < measures; ++m) {
      figures.push_back(value(rng));
      row << locale.toString(figures.back(), 'f', 1); // with thousands separators
    }
    rows << row;
  }
  QStringList total{QStringLiteral("Total (Y)")};
  for (int m = 0; m < measures; ++m)
    total << QStringLiteral("999,999.0");
  rows << total;
  TResultTable table(rows, 1, true);
  // Each value cell with its figure, as a report's table has them.
  for (int s = 0; s < stations; ++s)
    for (int m = 0; m < measures; ++m)
      table.SetFigure(s + 1, m + 1, {figures[size_t(s) * size_t(measures) + size_t(m)], 1});
  for (int m = 0; m < measures; ++m)
    table.SetFigure(stations + 1, m + 1, {999999.0, 1});
  return table;
}

void label(benchmark::State &state) {
  static const char *kinds[] = {"", "bar", "line", "pie"};
  state.SetLabel(QStringLiteral("%1, %2 stations x %3 measures")
                     .arg(QLatin1String(kinds[state.range(0)]))
                     .arg(state.range(1))
                     .arg(state.range(2))
                     .toStdString());
}

void BM_ChartData(benchmark::State &state) {
  const TResultTable table = stationTable(int(state.range(1)), int(state.range(2)));
  for (auto _ : state)
    benchmark::DoNotOptimize(BuildChartData(table, TChartKind(state.range(0))));
  label(state);
}

// The rebuild: data, chart, axes, legend, layout done.
void BM_RebuildChart(benchmark::State &state) {
  const TResultTable table = stationTable(int(state.range(1)), int(state.range(2)));
  TSilentDialogs dialogs; // the benchmark runs no command
  TReportPrinter printer;
  TChartPanel panel(dialogs, printer);
  panel.resize(1360, 330); // the chart tab of a 1366 x 768 window
  panel.show();
  for (auto _ : state) {
    panel.ShowChart(BuildChartData(table, TChartKind(state.range(0))));
    QCoreApplication::sendPostedEvents(); // the chart's layout
    state.PauseTiming();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  label(state);
}

// The rebuild and the first paint of the chart.
void BM_RebuildAndPaint(benchmark::State &state) {
  const TResultTable table = stationTable(int(state.range(1)), int(state.range(2)));
  TSilentDialogs dialogs; // the benchmark runs no command
  TReportPrinter printer;
  TChartPanel panel(dialogs, printer);
  panel.resize(1360, 330);
  panel.show();
  QImage target(panel.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    panel.ShowChart(BuildChartData(table, TChartKind(state.range(0))));
    QCoreApplication::sendPostedEvents();
    QPainter painter(&target);
    panel.render(&painter);
    painter.end();
    state.PauseTiming();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  label(state);
}

} // namespace

BENCHMARK(BM_ChartData)->Args({1, 160, 4})->Args({3, 160, 4})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildChart)
    ->Args({1, 160, 4})
    ->Args({2, 160, 4})
    ->Args({3, 160, 4})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildAndPaint)
    ->Args({1, 160, 4})
    ->Args({2, 160, 4})
    ->Args({3, 160, 4})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
