#pragma once
// The desktop's own dialogs behind IUserDialogs: Qt's message boxes, input
// boxes and file dialogs, and the desktop's handler for documents (found
// out first, since xdg-open reports no failure).

#include "foundation/user_dialogs.h"

#include <QString>

class QWidget;

namespace tavro {

/// Makes a window at least wide enough for its whole title.
void KeepTitleVisible(QWidget &window);

/// Where a file dialog opens when its caller names no folder: the folder
/// last used for that kind of file (by `filter`), else Documents, else the
/// home folder; a remembered folder that is gone counts as none (a file
/// dialog given a missing folder offers its name as the file name).
QString FileDialogStartFolder(const QString &directory, const QString &filter);

/// The real dialogs of the desktop.
class TQtUserDialogs final : public IUserDialogs {
public:
  void ShowMessage(const QString &text) override;
  int MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons) override;
  bool InputQuery(const QString &caption, const QString &prompt, QString &value) override;
  bool InputLines(const QString &caption, const QString &prompt, QString &value) override;
  QString OpenFileName(const QString &caption, const QString &directory,
                       const QString &filter) override;
  QString SaveFileName(const QString &caption, const QString &directory, const QString &filter,
                       const QString &defaultSuffix) override;
  QString UpdateFileName(const QString &caption, const QString &directory, const QString &filter,
                         const QString &defaultSuffix) override;
  int ExecModal(QDialog &dialog) override;
  bool OpenDocument(const QString &address) override;
};

} // namespace tavro
