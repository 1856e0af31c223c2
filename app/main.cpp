// tavro-analyser: the TAVRO Analyser desktop program.
//
//   tavro-analyser [--help | --version] [Qt options such as -platform NAME]
//
// --help and --version print and end before Qt starts, so they need no
// display.

#include "app/analyser_application.h"
#include "app/analyser_walk.h"
#include "app/day_walk.h"
#include "app/smoke_walk.h"
#include "foundation/log_file.h"
#include "report/frm_main.h"
#include "widgets/qt_user_dialogs.h"

#include "tavro_build_info.h"

#include <QIcon>
#include <QLoggingCategory>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const char *const Help =
    "usage: tavro-analyser [--help | --version] [-platform NAME] [Qt options]\n"
    "\n"
    "TAVRO Analyser: radio audience survey analysis. Log in to the analysis service,\n"
    "compose a Standard Report of stations, audiences, surveys and day parts, then\n"
    "read, sort, chart, print and export it.\n"
    "\n"
    "  --help, -h    show this help\n"
    "  --version     show the version\n"
    "  -platform X   Qt's window system plug-in (xcb, wayland, offscreen)\n"
    "\n"
    "Settings and your own templates are kept in $XDG_CONFIG_HOME/qel/\n"
    "(~/.config/qel/ by default). See tavro-analyser(1).\n";

} // namespace

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(Help, stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("tavro-analyser %s\n", tavro::build::VersionLine);
      return 0;
    }
  }
  // The desktop entry's name ties the windows to its icon and menu entry
  // (on Wayland, the application id).
  QGuiApplication::setDesktopFileName(QStringLiteral("org.tavro.Analyser"));
  tavro::TAnalyserApplication app(argc, argv);
  tavro::StartLogFile(tavro::AnalyserLogFilePath());
  app.setWindowIcon(QIcon(QStringLiteral(":/app/org.tavro.Analyser.svg")));
  // The record of every report request goes to the log, for support.
  QLoggingCategory::setFilterRules(QStringLiteral("tavro.requests.info=true"));
  tavro::TQtUserDialogs dialogs;
  app.SetDialogs(&dialogs);

  tavro::TfrmMain mainWindow(dialogs);
  // The smoke walk drives this very program (see app/smoke_walk.h).
  std::unique_ptr<tavro::TSmokeWalk> walk;
  if (const QString folder = qEnvironmentVariable("TAVRO_SMOKE_WALK"); !folder.isEmpty()) {
    walk = std::make_unique<tavro::TSmokeWalk>(mainWindow, folder);
    tavro::AddAnalyserWalkSteps(*walk, mainWindow);
    walk->Start();
  }
  // The walk of a planner's day (see app/day_walk.h).
  std::unique_ptr<tavro::TDayWalk> day;
  if (qEnvironmentVariableIsSet("TAVRO_DAY_WALK")) {
    day = std::make_unique<tavro::TDayWalk>(mainWindow);
    day->Start();
  }
  // The start-up goes on in the event loop; the window shows once it is
  // ready, and the program ends when it cannot be.
  QObject::connect(&mainWindow, &tavro::TfrmMain::StartupEnded, &mainWindow,
                   [&mainWindow, walk = walk.get(), day = day.get()](bool started) {
                     if (!started) {
                       QCoreApplication::exit(1);
                       return;
                     }
                     if (walk || day)
                       mainWindow.resize(1366, 768);
                     mainWindow.show();
                   });
  try {
    mainWindow.FormCreate();
  } catch (const std::exception &e) {
    app.ShowUnhandledError(QString::fromUtf8(e.what()));
    return 1;
  }
  const int code = app.exec();
  if (walk && !walk->Finished()) {
    std::fputs("walk: the program ended before the walk did\n", stderr);
    return code ? code : 3;
  }
  if (walk && code == 0)
    return walk->Verdict();
  if (day) {
    if (day->Verdict() == 3)
      std::fputs("day: the program ended before the walk did\n", stderr);
    return code ? code : day->Verdict();
  }
  return code;
}
