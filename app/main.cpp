// tavro-analyser: the TAVRO Analyser desktop program.

#include "app/analyser_application.h"
#include "app/user_dialogs.h"
#include "report/frm_main.h"

int main(int argc, char **argv) {
  tavro::TAnalyserApplication app(argc, argv);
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
