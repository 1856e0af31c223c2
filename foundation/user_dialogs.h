#pragma once
// Every message box, input box, file dialog and modal dialog of the program
// goes through this interface, which the main window holds. The program
// uses TQtUserDialogs (widgets/qt_user_dialogs.h); tests supply their own
// answers without a screen; work without a window uses TSilentDialogs.
// Nothing here needs a widget: the interface names QDialog only by
// reference.

#include <QString>
#include <QStringList>

class QDialog;

namespace tavro {

enum class TMsgDlgType { Information, Warning, Error, Confirmation };

/// mbOpenFolder: an "Open Folder" button beside a message about a written
/// file, answered with mrOpenFolder.
enum TMsgDlgButton : unsigned { mbOK = 1, mbCancel = 2, mbYes = 4, mbNo = 8, mbOpenFolder = 16 };
using TMsgDlgButtons = unsigned;

/// Results of modal dialogs, as QDialog::exec answers them, plus the
/// message box answers.
enum TModalResult : int { mrCancel = 0, mrOk = 1, mrYes = 6, mrNo = 7, mrOpenFolder = 20 };

class IUserDialogs {
public:
  virtual ~IUserDialogs() = default;

  /// A plain message with an OK button.
  virtual void ShowMessage(const QString &text) = 0;

  /// A message box of the given type with the given buttons; answers the
  /// button pressed (mrCancel when the box is closed otherwise).
  virtual int MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons) = 0;

  /// Asks for one line of text; false when cancelled. `value` holds the
  /// initial text and receives the answer.
  virtual bool InputQuery(const QString &caption, const QString &prompt, QString &value) = 0;
  /// The same for text of several lines (notes): a box that shows a
  /// paragraph, where Enter starts a new line. Where no such box exists it
  /// is InputQuery.
  virtual bool InputLines(const QString &caption, const QString &prompt, QString &value) {
    return InputQuery(caption, prompt, value);
  }

  /// Asks for a file to open or to save; empty when cancelled. Without a
  /// `directory` the desktop's dialogs open in the folder last used for
  /// the filter's kind of file (see foundation/file_history.h).
  virtual QString OpenFileName(const QString &caption, const QString &directory,
                               const QString &filter) = 0;
  virtual QString SaveFileName(const QString &caption, const QString &directory,
                               const QString &filter, const QString &defaultSuffix) = 0;
  /// The same for a file the program adds to rather than replaces (the data
  /// pump's workbook): an existing file is not met with "replace it?".
  virtual QString UpdateFileName(const QString &caption, const QString &directory,
                                 const QString &filter, const QString &defaultSuffix) {
    return SaveFileName(caption, directory, filter, defaultSuffix);
  }

  /// Runs a dialog modally and answers its result (mrOk, mrCancel, ...).
  virtual int ExecModal(QDialog &dialog) = 0;

  /// Opens a document or address with the desktop's default handler.
  virtual bool OpenDocument(const QString &address) = 0;
};

/// Asks before something of the user's is deleted, naming it:
/// 'Are you sure you wish to delete the <kind> "<name>" ?' (Yes/No).
/// True only for Yes.
bool ConfirmDeletion(IUserDialogs &dialogs, const QString &kind, const QString &name);

/// The message of the error being handled: call it inside a catch block.
/// std::exception's what() as UTF-8; a generic text for anything else.
QString CurrentErrorMessage();

/// Shows the error being handled in an error box (inside a catch block).
/// Never raises: an error of the box itself is only logged.
void ShowCurrentError(IUserDialogs &dialogs) noexcept;

/// Runs one user command: an error it raises ends the command and is shown
/// with its own message, so no exception leaves a slot. Answers false when
/// the command ended with an error.
template <class F>
bool RunCommand(IUserDialogs &dialogs, F &&command) noexcept {
  try {
    command();
    return true;
  } catch (...) {
    ShowCurrentError(dialogs);
    return false;
  }
}

/// Dialogs nobody answers, for work without a window (tavro-report's
/// charts, benchmarks): nothing is shown, every question is cancelled and
/// no file is chosen.
class TSilentDialogs final : public IUserDialogs {
public:
  void ShowMessage(const QString &) override {}
  int MessageDlg(const QString &, TMsgDlgType, TMsgDlgButtons) override { return mrCancel; }
  bool InputQuery(const QString &, const QString &, QString &) override { return false; }
  QString OpenFileName(const QString &, const QString &, const QString &) override { return {}; }
  QString SaveFileName(const QString &, const QString &, const QString &,
                       const QString &) override {
    return {};
  }
  int ExecModal(QDialog &) override { return mrCancel; }
  bool OpenDocument(const QString &) override { return false; }
};

} // namespace tavro
