/*
 * Shows Qt's message, input and file dialogs over the active window and opens documents with the
 * desktop's handler. Every file dialog starts where FileDialogStartFolder says. Its answer then
 * passes through remembered, which records the chosen file's folder under the kind taken from the
 * filter. The next dialog for that kind starts in that folder. Failures of the folder store are
 * logged and never reach the caller.
 */
#include "widgets/qt_user_dialogs.h"

#include "foundation/desktop_handlers.h"
#include "foundation/file_history.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

namespace tavro {

namespace {

QWidget *activeWindow() { return QApplication::activeWindow(); }

QString startFolder(const QString &directory, const QString &filter) {
  return FileDialogStartFolder(directory, filter);
}

QString remembered(const QString &chosen, const QString &filter) {
  // A cancelled dialog answers an empty name, which is passed back without touching the store.
  if (chosen.isEmpty())
    return chosen;
  try {
    TFileHistory::RememberFolder(FileKindOfFilter(filter), chosen);
  } catch (const std::exception &e) {
    qWarning().noquote() << "The folder could not be remembered:" << e.what();
  }
  return chosen;
}

} // namespace

// The memory is a convenience: a store that cannot be read or written
// never stops the dialog.
QString FileDialogStartFolder(const QString &directory, const QString &filter) {
  // A folder given by the caller is used as given, without checking that it exists.
  if (!directory.isEmpty())
    return directory;
  try {
    QString last = TFileHistory::LastFolder(FileKindOfFilter(filter));
    if (!last.isEmpty() && QDir(last).exists())
      return last;
  } catch (const std::exception &e) {
    qWarning().noquote() << "The last folder could not be read:" << e.what();
  }
  // Documents may be missing in a fresh home folder; the home folder is the last resort.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return QDir(documents).exists() ? documents : QDir::homePath();
}

void TQtUserDialogs::ShowMessage(const QString &text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text,
                  QMessageBox::Ok, activeWindow());
  box.exec();
}

int TQtUserDialogs::MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons) {
  QMessageBox::Icon icon = QMessageBox::Information;
  QString title = QStringLiteral("Information");
  switch (type) {
  case TMsgDlgType::Information:
    break;
  case TMsgDlgType::Warning:
    icon = QMessageBox::Warning;
    title = QStringLiteral("Warning");
    break;
  case TMsgDlgType::Error:
    icon = QMessageBox::Critical;
    title = QStringLiteral("Error");
    break;
  case TMsgDlgType::Confirmation:
    icon = QMessageBox::Question;
    title = QStringLiteral("Confirm");
    break;
  }
  QMessageBox::StandardButtons qtButtons;
  if (buttons & mbOK)
    qtButtons |= QMessageBox::Ok;
  if (buttons & mbCancel)
    qtButtons |= QMessageBox::Cancel;
  if (buttons & mbYes)
    qtButtons |= QMessageBox::Yes;
  if (buttons & mbNo)
    qtButtons |= QMessageBox::No;
  // A button set with none of the four standard flags, such as mbOpenFolder alone, still shows OK.
  if (!qtButtons)
    qtButtons = QMessageBox::Ok;
  QMessageBox box(icon, title, text, qtButtons, activeWindow());
  // Addresses and names in messages can be selected and copied.
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QPushButton *openFolder = nullptr;
  if (buttons & mbOpenFolder) {
    // exec answers no standard button for an added button, so its click is recognised through
    // clickedButton before the switch.
    openFolder = box.addButton(QStringLiteral("Open &Folder"), QMessageBox::ActionRole);
    openFolder->setObjectName(QStringLiteral("OpenFolderButton"));
    openFolder->setAccessibleName(QStringLiteral("Open Folder"));
  }
  const int answer = box.exec();
  if (openFolder && box.clickedButton() == openFolder)
    return mrOpenFolder;
  switch (answer) {
  case QMessageBox::Ok:
    return mrOk;
  case QMessageBox::Yes:
    return mrYes;
  case QMessageBox::No:
    return mrNo;
  // Cancel and any other answer become mrCancel.
  default:
    return mrCancel;
  }
}

bool TQtUserDialogs::InputQuery(const QString &caption, const QString &prompt, QString &value) {
  bool ok = false;
  const QString answer =
      QInputDialog::getText(activeWindow(), caption, prompt, QLineEdit::Normal, value, &ok);
  // On cancel, value is left as it was.
  if (ok)
    value = answer;
  return ok;
}

bool TQtUserDialogs::InputLines(const QString &caption, const QString &prompt, QString &value) {
  QInputDialog dialog(activeWindow());
  dialog.setWindowTitle(caption);
  dialog.setLabelText(prompt);
  dialog.setOption(QInputDialog::UsePlainTextEditForTextInput);
  dialog.setTextValue(value);
  // Enter starts a new line; Tab goes on to OK, as elsewhere.
  if (auto *edit = dialog.findChild<QPlainTextEdit *>())
    edit->setTabChangesFocus(true);
  // Room for a paragraph; the text box grows with the window.
  dialog.resize(520, 300);
  // On cancel, value is left as it was.
  if (dialog.exec() != QDialog::Accepted)
    return false;
  value = dialog.textValue();
  return true;
}

QString TQtUserDialogs::OpenFileName(const QString &caption, const QString &directory,
                                     const QString &filter) {
  return remembered(
      QFileDialog::getOpenFileName(activeWindow(), caption, startFolder(directory, filter), filter),
      filter);
}

namespace {

QString askSave(QWidget *parent, const QString &caption, const QString &folder,
                const QString &filter, const QString &defaultSuffix, bool confirmReplace) {
  QFileDialog dialog(parent, caption, folder, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(defaultSuffix);
  // SaveFileName asks before replacing an existing file; UpdateFileName, whose file is added to,
  // does not.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmReplace);
  // Only an accepted dialog with a selection gives a name. Anything else gives an empty string,
  // which remembered then ignores.
  return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
             ? dialog.selectedFiles().first()
             : QString();
}

} // namespace

QString TQtUserDialogs::SaveFileName(const QString &caption, const QString &directory,
                                     const QString &filter, const QString &defaultSuffix) {
  return remembered(
      askSave(activeWindow(), caption, startFolder(directory, filter), filter, defaultSuffix, true),
      filter);
}

QString TQtUserDialogs::UpdateFileName(const QString &caption, const QString &directory,
                                       const QString &filter, const QString &defaultSuffix) {
  return remembered(askSave(activeWindow(), caption, startFolder(directory, filter), filter,
                            defaultSuffix, false),
                    filter);
}

int TQtUserDialogs::ExecModal(QDialog &dialog) {
  // Widened before exec, so the dialog first appears at its full title width.
  KeepTitleVisible(dialog);
  return dialog.exec();
}

void KeepTitleVisible(QWidget &window) {
  // The title bar's font is the desktop's; the application font is a fair
  // stand-in. Room is left for the window's buttons.
  const int needed = window.fontMetrics().horizontalAdvance(window.windowTitle()) + 160;
  if (window.minimumWidth() < needed)
    window.setMinimumWidth(needed);
  if (window.width() < needed)
    window.resize(needed, window.height());
}

bool TQtUserDialogs::OpenDocument(const QString &address) {
  // An absolute local path becomes a file URL. Because of the &&, openUrl is not tried when
  // HasDesktopHandler finds no handler.
  const QUrl url = QUrl::fromUserInput(address);
  // xdg-open reports no failure: a missing program is found out first.
  return HasDesktopHandler(address) && QDesktopServices::openUrl(url);
}

} // namespace tavro
