// Whether a document can be opened is asked of xdg-mime before xdg-open
// is started; here a stand-in xdg-mime on PATH answers as a desktop with
// or without programs would.

#include "foundation/desktop_handlers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

class DesktopHandlersTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_bin.isValid());
    m_savedPath = qgetenv("PATH");
    m_savedBrowser = qgetenv("BROWSER");
    qunsetenv("BROWSER");
    // Only the stand-ins: no real browser of this machine may answer.
    qputenv("PATH", m_bin.path().toUtf8());
  }
  void TearDown() override {
    qputenv("PATH", m_savedPath);
    if (!m_savedBrowser.isNull())
      qputenv("BROWSER", m_savedBrowser);
  }
  // xdg-mime that names `desktopFile` for `type` and nothing for others.
  void xdgMime(const QString &type, const QString &desktopFile) {
    QFile script(m_bin.filePath(QStringLiteral("xdg-mime")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\n[ \"$3\" = \"%1\" ] && echo %2\nexit 0\n")
                     .arg(type, desktopFile)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QString file(const char *name) {
    QString path = m_bin.filePath(QLatin1String(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    return path;
  }

  QTemporaryDir m_bin;
  QByteArray m_savedPath;
  QByteArray m_savedBrowser;
};

TEST_F(DesktopHandlersTest, AskedOfTheDesktopBeforeOpening) {
  const QString workbook = file("report.xlsx");
  const QString page = file("page.html");
  const QString help = QStringLiteral("http://tavro.example.com/analyserhelp/index.htm");

  xdgMime(QStringLiteral("nothing/at-all"), QStringLiteral("none.desktop"));
  EXPECT_FALSE(HasDesktopHandler(workbook));
  EXPECT_FALSE(HasDesktopHandler(QStringLiteral("file://") + workbook));
  EXPECT_FALSE(HasDesktopHandler(page));
  EXPECT_FALSE(HasDesktopHandler(help));
  EXPECT_FALSE(HasDesktopHandler(m_bin.path())); // no file manager

  xdgMime(QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
          QStringLiteral("libreoffice-calc.desktop"));
  EXPECT_TRUE(HasDesktopHandler(workbook));
  EXPECT_FALSE(HasDesktopHandler(help));

  xdgMime(QStringLiteral("x-scheme-handler/http"), QStringLiteral("firefox.desktop"));
  EXPECT_TRUE(HasDesktopHandler(help));

  // Without a default, a browser named by $BROWSER opens pages.
  xdgMime(QStringLiteral("nothing/at-all"), QStringLiteral("none.desktop"));
  qputenv("BROWSER", "lynx");
  EXPECT_TRUE(HasDesktopHandler(help));
  EXPECT_TRUE(HasDesktopHandler(page));
  EXPECT_FALSE(HasDesktopHandler(workbook));
  qunsetenv("BROWSER");
}

TEST_F(DesktopHandlersTest, WithoutXdgMimeTheDesktopIsLeftToTry) {
  EXPECT_TRUE(HasDesktopHandler(file("report.xlsx")));
}

} // namespace
} // namespace tavro
