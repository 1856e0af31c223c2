// The analyser's log file: messages with their category, rotation, and the
// backtrace written when the program crashes.

#include "foundation/log_file.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString contents(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

Q_LOGGING_CATEGORY(requestsLog, "tavro.requests")

TEST(LogFile, TakesMessagesWithTheirCategoryAndRotatesABigFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("state/tavro/analyser.log"));
  {
    // Left from earlier runs: over the limit, so it is set aside.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("state/tavro"))));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(1024 * 1024 + 1, 'x'));
  }
  ASSERT_TRUE(StartLogFile(path));
  EXPECT_EQ(CurrentLogFile(), path);
  qWarning("The window's layout could not be kept");
  qCWarning(requestsLog) << "request 42";
  const QString text = contents(path);
  EXPECT_TRUE(
      text.contains(QStringLiteral("warning default: The window's layout could not be kept")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("warning tavro.requests: request 42")));
  EXPECT_FALSE(text.contains(QLatin1Char('x')));
  EXPECT_EQ(QFile(path + QStringLiteral(".1")).size(), 1024 * 1024 + 1);
  EXPECT_EQ(QFile(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST(LogFile, ACrashLeavesItsBacktrace) {
  // Forked, so the child writes where this test reads.
  GTEST_FLAG_SET(death_test_style, "fast");
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("analyser.log"));
  EXPECT_DEATH(
      {
        StartLogFile(path);
        std::raise(SIGSEGV);
      },
      "");
  const QString text = contents(path);
  EXPECT_TRUE(text.contains(QStringLiteral("The program crashed (SIGSEGV). Backtrace:")))
      << text.toStdString();
  // backtrace_symbols_fd writes one line per frame, naming the program.
  EXPECT_GE(text.count(QLatin1Char('\n')), 3);
}

TEST(LogFile, AnUnwritableFolderIsRefused) {
  EXPECT_FALSE(StartLogFile(QStringLiteral("/proc/no-such/analyser.log")));
}

} // namespace
} // namespace tavro
