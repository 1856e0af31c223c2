/*
 * Runs the Help menu's four commands, each a free function that shows its result through the
 * dialogs it is given. The help pages' address is the web root followed by a fixed page path. When
 * the document cannot be opened, that address is shown in a message instead. About builds the
 * version from four build constants and adds the log file's path only when one is set.
 */
#include "report/help_commands.h"

#include "foundation/log_file.h"
#include "foundation/text_utils.h"
#include "foundation/user_dialogs.h"
#include "tavro_build_info.h"

#include <QCoreApplication>
#include <QDir>

namespace tavro {

void ShowHelpPagesCommand(IUserDialogs &dialogs, const QString &webRoot) {
  const QString address = webRoot + QStringLiteral("/analyserhelp/index.htm");
  if (!dialogs.OpenDocument(address))
    dialogs.MessageDlg(QStringLiteral("No web browser could be started to show the help "
                                      "pages. Open this address in one:\n\n%1")
                           .arg(address),
                       TMsgDlgType::Information, mbOK);
}

void AboutCommand(IUserDialogs &dialogs) {
  QString text = QStringLiteral("TAVRO Analyser v.%1.%2.%3.%4")
                     .arg(build::VersionMajor)
                     .arg(build::VersionMinor)
                     .arg(build::VersionRelease)
                     .arg(build::VersionBuild);
  // Support asks for the log first.
  if (!CurrentLogFile().isEmpty())
    text += QStringLiteral("\n\nLog file: %1").arg(QDir::toNativeSeparators(CurrentLogFile()));
  dialogs.MessageDlg(text, TMsgDlgType::Information, mbOK);
}

void ShowServerCommand(IUserDialogs &dialogs, const QString &webRoot) {
  dialogs.ShowMessage(webRoot);
}

void ShowApplicationPathCommand(IUserDialogs &dialogs) {
  // The program's folder is shown with a trailing backslash added.
  dialogs.ShowMessage(WithTrailingBackslash(QCoreApplication::applicationDirPath()));
}

} // namespace tavro
