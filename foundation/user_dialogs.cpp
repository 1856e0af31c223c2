/*
 * Turns the exception being handled into a message, shows it through IUserDialogs, and asks for
 * confirmation of deletions.
 */
#include "foundation/user_dialogs.h"

#include <QDebug>

#include <exception>

namespace tavro {

QString CurrentErrorMessage() {
  try {
    // Rethrowing lets the catch clauses sort the current exception by type.
    throw;
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("An unexpected error has occurred.");
  }
}

void ShowCurrentError(IUserDialogs &dialogs) noexcept {
  try {
    const QString message = CurrentErrorMessage();
    qWarning().noquote() << "Command failed:" << message;
    dialogs.MessageDlg(message, TMsgDlgType::Error, mbOK);
  } catch (...) {
    qWarning() << "Command failed, and its message could not be shown";
  }
}

bool ConfirmDeletion(IUserDialogs &dialogs, const QString &kind, const QString &name) {
  // Closing the box answers mrCancel, which counts as No.
  return dialogs.MessageDlg(
             QStringLiteral("Are you sure you wish to delete the %1 \"%2\" ?").arg(kind, name),
             TMsgDlgType::Confirmation, mbYes | mbNo) == mrYes;
}

} // namespace tavro
