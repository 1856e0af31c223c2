#pragma once
// The application object of the analyser. It is the handler of last resort
// for errors: an exception that escapes a command is shown in a message box
// and the program goes on.

#include <QApplication>

namespace tavro {

class IUserDialogs;

class TAnalyserApplication : public QApplication {
  Q_OBJECT
public:
  TAnalyserApplication(int &argc, char **argv);

  /// Where unhandled errors are shown; the real dialogs unless a test
  /// supplies its own.
  void SetDialogs(IUserDialogs *dialogs) { m_dialogs = dialogs; }

  bool notify(QObject *receiver, QEvent *event) override;

  /// Shows the message of an error that no command caught.
  void ShowUnhandledError(const QString &message);

private:
  IUserDialogs *m_dialogs = nullptr;
};

} // namespace tavro
