/*
 * Catches any exception that escapes event delivery in notify, logs its message, and shows it in
 * an error box. The box comes from the dialogs set by SetDialogs, or from fresh Qt dialogs when
 * none were set.
 */
#include "app/analyser_application.h"

#include "widgets/qt_user_dialogs.h"

#include <QDebug>
#include <exception>

namespace tavro {

TAnalyserApplication::TAnalyserApplication(int &argc, char **argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("TAVRO Analyser"));
  setApplicationDisplayName(QStringLiteral("TAVRO Analyser"));
  setOrganizationName(QStringLiteral("qel"));
}

bool TAnalyserApplication::notify(QObject *receiver, QEvent *event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    // Commands catch their own errors; this is the last resort.
    ShowUnhandledError(CurrentErrorMessage());
  }
  // Reached only after an exception: the event counts as not handled and the program goes on.
  return false;
}

void TAnalyserApplication::ShowUnhandledError(const QString &message) {
  qWarning().noquote() << "Unhandled error:" << message;
  if (m_dialogs) {
    m_dialogs->MessageDlg(message, TMsgDlgType::Error, mbOK);
  } else {
    TQtUserDialogs dialogs;
    dialogs.MessageDlg(message, TMsgDlgType::Error, mbOK);
  }
}

} // namespace tavro
