#include "foundation/desktop_handlers.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace tavro {

namespace {

// The desktop file xdg-mime names for a type; empty when none. `known` is
// false when xdg-mime could not be asked at all.
QString defaultFor(const QString &type, bool &known) {
  const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  known = !xdgMime.isEmpty();
  if (!known)
    return {};
  QProcess query;
  query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), type});
  if (!query.waitForFinished(3000)) {
    query.kill();
    query.waitForFinished(1000);
    known = false;
    return {};
  }
  return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
}

bool hasBrowser() {
  if (!qEnvironmentVariable("BROWSER").trimmed().isEmpty())
    return true;
  // The programs xdg-open tries on a desktop it does not know.
  for (const char *name : {"x-www-browser", "www-browser", "firefox", "chromium",
                           "chromium-browser", "google-chrome", "epiphany", "konqueror"})
    if (!QStandardPaths::findExecutable(QLatin1String(name)).isEmpty())
      return true;
  return false;
}

} // namespace

bool HasDesktopHandler(const QString &address) {
  const QUrl url = QUrl::fromUserInput(address);
  const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
  QString type;
  if (url.isLocalFile()) {
    const QFileInfo file(url.toLocalFile());
    type = file.isDir() ? QStringLiteral("inode/directory")
                        : QMimeDatabase().mimeTypeForFile(file).name();
  } else {
    type = QStringLiteral("x-scheme-handler/") + url.scheme();
  }
  bool known = false;
  if (!defaultFor(type, known).isEmpty())
    return true;
  if (!known)
    return true;
  // A local page, like a web address, opens in a browser.
  if (web || type == QLatin1String("text/html"))
    return hasBrowser();
  return false;
}

} // namespace tavro
