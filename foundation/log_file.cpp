/*
 * Sends every Qt log message, stamped with time, level and category, to an append-only file
 * descriptor, then passes it on to the handler that was installed before. StartLogFile must run
 * first: it makes the folder, rotates a file over 1 MiB to ".1", opens the descriptor, and on its
 * first success installs both the message handler and the crash handler. The descriptor, the path
 * and the previous handler are shared file-scope state. The crash handler reads only the
 * descriptor, so that it can run inside a signal.
 */
#include "foundation/log_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace tavro {

namespace {

// 1 MiB: a log at or below this size at start-up is appended to, and a larger one is rotated.
constexpr qint64 RotateAbove = qint64{1024} * 1024;

// Stays -1 until StartLogFile succeeds; toLog and OnCrash test it, so they write nothing before
// then.
int logDescriptor = -1;
QString logPath;
// Also marks that the handlers are in place: StartLogFile installs them only while this is null.
QtMessageHandler previousHandler = nullptr;
// Keeps lines from several threads from interleaving in the file; the line is formatted before the
// lock is taken.
QMutex writing;

const char *levelName(QtMsgType type) {
  switch (type) {
  case QtDebugMsg:
    return "debug";
  case QtInfoMsg:
    return "info";
  case QtWarningMsg:
    return "warning";
  case QtCriticalMsg:
    return "critical";
  case QtFatalMsg:
    return "fatal";
  }
  return "?";
}

// A write may take fewer bytes than asked, so the loop writes the rest; on an error or a zero-byte
// write it stops without a report.
void writeAll(int fd, const char *data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written <= 0)
      return;
    data += written;
    size -= size_t(written);
  }
}

// Example: a warning without a category becomes "<ISO time with ms> warning default: text"
// followed by a line feed.
void toLog(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (logDescriptor >= 0) {
    const QByteArray line =
        QStringLiteral("%1 %2 %3: %4\n")
            .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs),
                 QLatin1String(levelName(type)),
                 QLatin1String(context.category ? context.category : "default"), message)
            .toUtf8();
    const QMutexLocker lock(&writing);
    writeAll(logDescriptor, line.constData(), size_t(line.size()));
  }
  // Forwarded even when no file is open, so messages still reach the earlier handler.
  if (previousHandler)
    previousHandler(type, context, message);
}

// Async-signal-safe: write(), backtrace_symbols_fd() (backtrace() itself
// is called once at start-up so its library is loaded before a crash).
extern "C" void OnCrash(int signal) {
  if (logDescriptor >= 0) {
    char text[96];
    const char *name = signal == SIGSEGV   ? "SIGSEGV"
                       : signal == SIGBUS  ? "SIGBUS"
                       : signal == SIGFPE  ? "SIGFPE"
                       : signal == SIGILL  ? "SIGILL"
                       : signal == SIGABRT ? "SIGABRT"
                                           : "signal";
    // snprintf is not on the safe list; the text is put together by hand.
    const char head[] = "The program crashed (";
    // Each copy stops one byte short of the buffer; the longest text, with "SIGSEGV", is 21 + 7 +
    // 14 = 42 characters, well under 96.
    size_t at = 0;
    for (const char *p = head; *p && at < sizeof text - 1; ++p)
      text[at++] = *p;
    for (const char *p = name; *p && at < sizeof text - 1; ++p)
      text[at++] = *p;
    for (const char *p = "). Backtrace:\n"; *p && at < sizeof text - 1; ++p)
      text[at++] = *p;
    writeAll(logDescriptor, text, at);
    void *frames[64];
    // Takes at most 64 frames; backtrace_symbols_fd writes one line per frame straight to the
    // descriptor.
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, logDescriptor);
    writeAll(logDescriptor, "\n", 1);
  }
  // Restoring the default action and raising the signal again ends the process with the signal's
  // own effect, instead of returning to the faulting instruction.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void installCrashHandler() {
  void *warmUp[2];
  ::backtrace(warmUp, 2);
  struct sigaction action {};
  action.sa_handler = OnCrash;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND restores the default action on entry, so a fault inside the handler itself ends
  // the process rather than re-entering it.
  action.sa_flags = SA_RESETHAND;
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    ::sigaction(signal, &action, nullptr);
}

} // namespace

QString AnalyserLogFilePath() {
  // An empty or relative XDG_STATE_HOME is ignored.
  QString state = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME"));
  if (!QDir::isAbsolutePath(state))
    state = QDir::homePath() + QStringLiteral("/.local/state");
  return state + QStringLiteral("/tavro/analyser.log");
}

bool StartLogFile(const QString &path) {
  const QFileInfo info(path);
  if (!QDir().mkpath(info.absolutePath())) {
    std::fprintf(stderr, "The log folder %s cannot be made\n",
                 qPrintable(QDir::toNativeSeparators(info.absolutePath())));
    return false;
  }
  // Only the owner may enter the folder, matching the 0600 mode the file is opened with.
  QFile::setPermissions(info.absolutePath(),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Rotation happens only here, at start-up, and only one earlier generation is kept.
  if (info.exists() && info.size() > RotateAbove) {
    QFile::remove(path + QStringLiteral(".1"));
    QFile::rename(path, path + QStringLiteral(".1"));
  }
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "The log file %s cannot be opened: %s\n",
                 qPrintable(QDir::toNativeSeparators(path)), std::strerror(errno));
    return false;
  }
  // The new file is opened before the old descriptor is closed, so a failed reopen leaves logging
  // to the old file running.
  if (logDescriptor >= 0)
    ::close(logDescriptor);
  logDescriptor = fd;
  logPath = path;
  if (!previousHandler) {
    previousHandler = qInstallMessageHandler(toLog);
    installCrashHandler();
  }
  return true;
}

QString CurrentLogFile() { return logPath; }

} // namespace tavro
