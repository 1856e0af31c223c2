#pragma once
// The analyser's log file: every message the program logs (warnings, the
// record of each report request, failed commands) is appended to
//     <state>/tavro/analyser.log
// where <state> is $XDG_STATE_HOME when that is an absolute path and
// ~/.local/state otherwise, with the time and the message's category, and
// still goes to standard error as before. A file over 1 MiB at start-up is
// renamed "analyser.log.1" (the one before that is dropped), so the log
// never grows without end.
//
// When the program crashes (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) the
// signal and a backtrace are appended before the program ends with the
// signal's usual effect; the handler uses only async-signal-safe calls on a
// descriptor opened at start-up.
//
// Used by the analyser's main(); the About box names the file. Nothing
// here needs widgets.

#include <QString>

namespace tavro {

/// Where the analyser's log is kept.
QString AnalyserLogFilePath();

/// Starts logging to `path` (its folder is created, user-only) and installs
/// the crash handler. Answers false, with a warning on standard error,
/// when the file cannot be opened; the program then logs as before.
bool StartLogFile(const QString &path);

/// The file StartLogFile opened; empty before.
QString CurrentLogFile();

} // namespace tavro
