/*
 * Builds the ordered list of service base addresses a tool tries, without duplicates: the user's
 * first and second stored server addresses, then the address worked out from the service's
 * configuration file, and the built-in default only when the list is still empty.
 * ServiceConfigEndpoint reads the file's "name = value" lines and turns listen, port and tls-cert
 * into a URL.
 */
#include "foundation/tool_endpoints.h"

#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "tavro_build_info.h"

#include <QFile>

namespace tavro {

QString ServiceConfigEndpoint(const QString &serviceConfig, QString *problem) {
  QFile file(serviceConfig);
  if (!file.open(QIODevice::ReadOnly)) {
    // A missing file is not a problem and leaves `problem` untouched; only a file that exists but
    // cannot be opened is reported.
    if (problem && file.exists())
      *problem = QStringLiteral("cannot read %1 (%2), so the service it configures is not "
                                "tried: run as root or in the service's group, or give --endpoint")
                     .arg(serviceConfig, file.errorString());
    return {};
  }
  // These defaults stand when the file names no listen or port. A key given more than once takes
  // its last value.
  QString listen = QStringLiteral("127.0.0.1"), port = QStringLiteral("8080");
  bool tls = false;
  for (const QString &raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
    // Text after the first "#" is dropped.
    const QString line = raw.section(QLatin1Char('#'), 0, 0).trimmed();
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Skips lines without "=" and lines starting with "=", which have no name.
    if (eq <= 0)
      continue;
    const QString name = line.left(eq).trimmed();
    QString value = line.mid(eq + 1).trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
      value = value.mid(1, value.size() - 2);
    if (name == QLatin1String("listen"))
      listen = value;
    else if (name == QLatin1String("port"))
      port = value;
    else if (name == QLatin1String("tls-cert"))
      tls = !value.isEmpty();
  }
  // A service listening everywhere is reached on this machine by loopback.
  if (listen == QLatin1String("0.0.0.0") || listen.isEmpty())
    listen = QStringLiteral("127.0.0.1");
  else if (listen == QLatin1String("::"))
    listen = QStringLiteral("::1");
  if (listen.contains(QLatin1Char(':')))
    listen = QLatin1Char('[') + listen + QLatin1Char(']');
  return (tls ? QStringLiteral("https://") : QStringLiteral("http://")) + listen +
         QLatin1Char(':') + port + QStringLiteral("/webservices/qeltavws.dll");
}

QStringList ToolEndpoints(const QString &serviceConfig, QString *problem) {
  QStringList out;
  auto add = [&](const QString &address) {
    const QString a = address.trimmed();
    // The same address stored twice, even with blanks around it, is added once.
    if (!a.isEmpty() && !out.contains(a))
      out << a;
  };
  try {
    TMyIniFile store(StandaloneStore);
    add(store.ReadString(ConfigurationSection, PrimaryAddressKey, {}));
    add(store.ReadString(ConfigurationSection, SecondaryAddressKey, {}));
  } catch (const EStoreError &) {
    // No settings of the analyser: the other places still count.
  }
  add(ServiceConfigEndpoint(serviceConfig, problem));
  if (out.isEmpty())
    add(QString::fromUtf8(build::DefaultLiveEndpoint));
  return out;
}

} // namespace tavro
