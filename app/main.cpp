// tavro-analyser: the TAVRO Analyser desktop program.

#include "app/analyser_application.h"
#include "app/log_file.h"
#include "app/user_dialogs.h"
#include "report/frm_main.h"

#include <QLoggingCategory>

int main(int argc, char **argv) {
  tavro::TAnalyserApplication app(argc, argv);
  tavro::StartLogFile(tavro::AnalyserLogFilePath());
  // The record of every report request goes to the log, for support.
  QLoggingCategory::setFilterRules(QStringLiteral("tavro.requests.info=true"));
  tavro::TQtUserDialogs dialogs;
  app.setDialogs(&dialogs);

  tavro::TfrmMain mainWindow(dialogs);
  bool started = false;
  try {
    started = mainWindow.FormCreate();
  } catch (const std::exception &e) {
    app.ShowUnhandledError(QString::fromUtf8(e.what()));
  }
  if (!started)
    return 1;
  mainWindow.show();
  return app.exec();
}
