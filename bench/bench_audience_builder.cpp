// Opening the audience builder on a large survey: 500 questions, 8,000
// answers, on ten tabs, as a large survey's question settings lay them out.
// Builds the dialog (every tab and box) and shows it once, the time a user
// waits between "Add Audience" and the first look at the dialog; the
// question settings arrive from the service beforehand (that call is timed
// with the cube's loading in bench-cube-load).

#include "audiences/frm_audience_definition.h"
#include "cube/local_radio_cube.h"
#include "widgets/qt_user_dialogs.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace tavro;

namespace {

struct TLargeSurvey {
  QTemporaryDir config;
  std::unique_ptr<TLocalRadioCube> cube;
  QString settings;

  TLargeSurvey() {
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    cube = std::make_unique<TLocalRadioCube>(TCubeConnection{});
    QStringList tabs(10);
    for (int id = 0; id < 500; ++id) {
      auto *q = cube->questions.Add();
      q->ID = id;
      q->name = id == 6 ? QStringLiteral("AGE") : QStringLiteral("Question %1").arg(id);
      // 16 answers each (8,000 in all), a few questions with none.
      const int answers = id % 50 == 7 ? 0 : 16;
      for (int c = 1; c <= answers; ++c)
        q->answers.Add(std::make_unique<TLocalQuestionAnswer>(
            QStringLiteral("Answer %1 of %2").arg(c).arg(id), c));
      tabs[id % 10] += QString::number(id) + QLatin1Char(',');
    }
    settings = QStringLiteral("[QuestionTabs]%0D%0A");
    for (int t = 0; t < 10; ++t)
      settings += QStringLiteral("Tab %1=%2%0D%0A").arg(t).arg(tabs[t]);
  }
};

void BM_OpenAudienceBuilder(benchmark::State &state) {
  static TLargeSurvey survey;
  TQtUserDialogs dialogs;
  for (auto _ : state) {
    TfrmAudienceDefinition builder(*survey.cube, dialogs, survey.settings);
    builder.show();
    QApplication::processEvents();
    builder.hide();
  }
  state.SetLabel("500 questions, 8,000 answers, 10 tabs");
}

} // namespace

BENCHMARK(BM_OpenAudienceBuilder)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
