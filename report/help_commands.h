#pragma once
// The main window's Help menu: the help pages in the desktop's browser,
// "About" (the version, and the log file support asks for first), the
// address of the service in use and the program's folder. Each takes the
// dialogs and what it shows; the window's slots call them inside RunCommand.

#include <QString>

namespace tavro {

class IUserDialogs;

/// The help pages under `webRoot`; their address in a message when no
/// browser can be started.
void ShowHelpPagesCommand(IUserDialogs &dialogs, const QString &webRoot);
void AboutCommand(IUserDialogs &dialogs);
void ShowServerCommand(IUserDialogs &dialogs, const QString &webRoot);
void ShowApplicationPathCommand(IUserDialogs &dialogs);

} // namespace tavro
