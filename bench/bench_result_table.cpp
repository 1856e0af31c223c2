// Client-side cost of showing a Standard Report: ordering the answer text
// and filling the grid, for a station report (160 stations x 25 measures)
// and for a long question breakdown (1,000 rows).

#include "report/result_grid.h"
#include "report/result_text.h"

#include <QApplication>
#include <QTableView>
#include <benchmark/benchmark.h>

#include <random>

using namespace tavro;

namespace {

// Builds a station report's answer text with a heading row, `rows` station rows and a closing
// total row; each cell is split by '~' and each row ends with RowSeparator, so 160 rows of 25
// measures give 162 rows of 26 cells.
QString makeAnswer(int rows, int measures) {
  // A fixed seed gives every run and every benchmark the same figures.
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> value(0, 5000);
  QString text = QStringLiteral("Station");
  for (int m = 0; m < measures; ++m)
    text += QLatin1Char('~') + QString(Measures[size_t(m)].caption);
  text += RowSeparator;
  for (int r = 0; r < rows; ++r) {
    // The row number is padded to four digits, so r = 7 gives "Station 0007 FM".
    text += QStringLiteral("Station %1 FM").arg(r, 4, 10, QLatin1Char('0'));
    for (int m = 0; m < measures; ++m)
      text += QLatin1Char('~') + QString::number(value(rng), 'f', 6);
    text += RowSeparator;
  }
  // The last row carries the value 1 in each measure column.
  text += QStringLiteral("zz(4)Total");
  for (int m = 0; m < measures; ++m)
    text += QStringLiteral("~1");
  return text + RowSeparator;
}

// A wide answer as an Across breakdown gives it: `rows` rows of `columns`
// figures under headings of station names.
QString makeWideAnswer(int rows, int columns) {
  // A different fixed seed from makeAnswer's, still the same on each run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> value(0, 5000);
  QString text = QStringLiteral("Postcode");
  for (int c = 0; c < columns; ++c)
    text += QStringLiteral("~Station %1 FM").arg(c, 4, 10, QLatin1Char('0'));
  text += RowSeparator;
  for (int r = 0; r < rows; ++r) {
    // Row headings carry the bare number, so row 12 is "AB12"; unlike makeAnswer's answer, this
    // one has no total row.
    text += QStringLiteral("AB%1").arg(r);
    for (int c = 0; c < columns; ++c)
      text += QLatin1Char('~') + QString::number(value(rng), 'f', 6);
    text += RowSeparator;
  }
  return text;
}

// Turns every measure flag on, so sorting sees every column.
TMeasureFlags allMeasures() {
  TMeasureFlags f;
  f.fill(true);
  return f;
}

void BM_SortResult(benchmark::State &state) {
  // The answer is built once, outside the timed loop, so only the sorting is measured.
  const QString answer = makeAnswer(int(state.range(0)), int(state.range(1)));
  const TMeasureFlags flags = allMeasures();
  for (auto _ : state)
    benchmark::DoNotOptimize(SortResult(answer, {1, 1}, flags));
  state.SetLabel(QStringLiteral("%1 rows x %2 measures")
                     .arg(state.range(0))
                     .arg(state.range(1))
                     .toStdString());
}

void BM_PopulateGrid(benchmark::State &state) {
  const QString answer = makeAnswer(int(state.range(0)), int(state.range(1)));
  // The view and model are reused across iterations, so each round refills a model that already
  // holds the previous round's rows.
  QTableView view;
  TResultGridModel model;
  view.setModel(&model);
  TGridOptions options;
  // Every measure is shown with two decimals.
  options.decimals.fill(2);
  for (auto _ : state)
    PopulateGrid(view, model, answer, options);
  state.SetLabel(QStringLiteral("%1 rows x %2 measures")
                     .arg(state.range(0))
                     .arg(state.range(1))
                     .toStdString());
}

// Fills and draws the grid from `answer` once per round, as the user sees
// it.
void showGridRounds(benchmark::State &state, const QString &answer) {
  QTableView view;
  // The header view and the delegate are created with the view as their Qt parent, which deletes
  // them.
  view.setHorizontalHeader(new TResultHeaderView(&view));
  TResultGridModel model;
  view.setModel(&model);
  view.setItemDelegate(new TResultCellDelegate(&view));
  // A fixed size, so every round draws the same visible area whatever the answer's size.
  view.resize(1366, 500);
  TGridOptions options;
  options.decimals.fill(2);
  for (auto _ : state) {
    PopulateGrid(view, model, answer, options);
    // grab() paints the view into a pixmap, so the drawing cost is timed along with the filling.
    benchmark::DoNotOptimize(view.grab());
  }
}

// A long answer, and an answer with one enormous cell (range 2: characters
// in it).
void BM_ShowGrid(benchmark::State &state) {
  QString answer = makeAnswer(int(state.range(0)), int(state.range(1)));
  // The run of 'x' goes right after the first separator, at the start of the first data row, so
  // its first cell becomes 400000 characters longer.
  if (state.range(2) > 0)
    answer.insert(answer.indexOf(RowSeparator) + RowSeparator.size(),
                  QString(int(state.range(2)), QLatin1Char('x')));
  showGridRounds(state, answer);
  state.SetLabel(QStringLiteral("%1 rows x %2 measures, a cell of %3 characters")
                     .arg(state.range(0))
                     .arg(state.range(1))
                     .arg(state.range(2))
                     .toStdString());
}

void BM_BuildWideTable(benchmark::State &state) {
  const QString answer = makeWideAnswer(int(state.range(0)), int(state.range(1)));
  TGridOptions options;
  options.decimals.fill(2);
  for (auto _ : state)
    benchmark::DoNotOptimize(BuildResultTable(answer, options));
}

// Filling and drawing a very wide grid (an Across breakdown of thousands
// of stations).
void BM_ShowWideGrid(benchmark::State &state) {
  showGridRounds(state, makeWideAnswer(int(state.range(0)), int(state.range(1))));
  state.SetLabel(
      QStringLiteral("%1 rows x %2 columns").arg(state.range(0)).arg(state.range(1)).toStdString());
}

} // namespace

// Each Args pair is rows then measures; the unit reports times in milliseconds.
BENCHMARK(BM_SortResult)
    ->Args({160, 25})
    ->Args({1000, 4})
    ->Args({20000, 4})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopulateGrid)
    ->Args({160, 25})
    ->Args({1000, 4})
    ->Args({20000, 4})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowGrid)->Args({20000, 4, 0})->Args({160, 4, 400000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildWideTable)->Args({50, 4800})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowWideGrid)->Args({50, 4800})->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  // The offscreen platform is set before QApplication exists, so the grid can be drawn without a
  // display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Initialize removes the benchmark's own flags from argc and argv.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
