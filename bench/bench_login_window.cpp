// The wait after pressing OK in the log-in dialog until the main window is
// on the screen, with the metadata of a large survey: 5,000 stations, 3,000
// questions with 100,000 answers and 3,000 standard audiences (the demo
// enlarged by its --demo-* options). The real window, started as the
// program starts it (its log-in dialog answered at once), shown and painted
// once offscreen; the clock starts when the dialog returns OK.
//
//   bench-login-window [WINDOWS] [STATIONS QUESTIONS ANSWERS AUDIENCES]
//
// Prints each window's wait and their median, the load average beside.

#include "bench/bench_figures.h"
#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "report/frm_main.h"
#include "scoped_config_dir.h"
#include "scripted_dialogs.h"
#include "service_process.h"
#include "startup/frm_login.h"
#include "wait_for.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace tavro;

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (qEnvironmentVariableIsEmpty("TAVRO_BIN_DIR"))
    qputenv("TAVRO_BIN_DIR", QCoreApplication::applicationDirPath().toUtf8());
  const int windows = argc > 1 ? std::atoi(argv[1]) : 5;
  const QString stations = argc > 5 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("5000");
  const QString questions = argc > 5 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("3000");
  const QString answers = argc > 5 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("100000");
  const QString audiences = argc > 5 ? QString::fromLocal8Bit(argv[5]) : QStringLiteral("3000");

  test::ScopedConfigDir config;
  test::ServiceProcess::Options options = test::ServiceProcess::Options::WithArguments(
      {QStringLiteral("--demo-stations"), stations, QStringLiteral("--demo-questions"), questions,
       QStringLiteral("--demo-answers"), answers, QStringLiteral("--demo-audiences"), audiences});
  test::ServiceProcess service(options);
  if (!service.Started() || !service.WaitUntilReady()) {
    std::fprintf(stderr, "the large demo service did not start: %s\n",
                 qPrintable(service.StartError()));
    return 1;
  }
  {
    TMyIniFile store{StandaloneStore};
    store.WriteString(ConfigurationSection, PrimaryAddressKey, service.BaseAddress());
  }
  std::printf("log-in to the main window: %s stations, %s questions, %s answers, %s audiences\n",
              qPrintable(stations), qPrintable(questions), qPrintable(answers),
              qPrintable(audiences));
  std::vector<double> waits;
  for (int w = 0; w < windows; ++w) {
    test::ScriptedDialogs dialogs;
    QElapsedTimer clock;
    dialogs.OnModal(QStringLiteral("tavro::TfrmLogin"), [&](QDialog &d) {
      auto &login = static_cast<TfrmLogin &>(d);
      login.SetUserName(QStringLiteral("demo"));
      login.SetPassword(QStringLiteral("demo"));
      clock.start(); // OK
      return int(QDialog::Accepted);
    });
    TfrmMain window(dialogs);
    std::optional<bool> ended;
    QObject::connect(&window, &TfrmMain::StartupEnded, &window, [&](bool started) {
      if (started) {
        window.resize(1366, 768);
        window.show();
        window.grab(); // painted once
      }
      ended = started;
    });
    window.FormCreate();
    test::WaitFor([&] { return ended.has_value(); }, 120000);
    if (!ended.value_or(false)) {
      std::fprintf(stderr, "the window did not start: %s\n",
                   qPrintable(dialogs.MessageTexts().join(QLatin1Char('\n'))));
      return 1;
    }
    waits.push_back(double(clock.nsecsElapsed()) / 1e9);
    std::printf("  window %d: %.3f s\n", w + 1, waits.back());
  }
  std::sort(waits.begin(), waits.end());
  std::printf("  median %.3f s of %d windows (load average %.2f)\n", waits[waits.size() / 2],
              windows, tavro::bench::LoadAverage());
  return 0;
}
