// The service addresses a command-line tool (tavro-call, tavro-report)
// tries when it is given none, in order: the analyser's first and second
// server of this user (standalone.ini, as the Servers dialog keeps them),
// then the service configured on this machine (its configuration file:
// listen address, port and TLS); the built-in default only when none of
// them names one.
#pragma once

#include <QString>
#include <QStringList>

namespace tavro {

/// The installed service's configuration file.
inline constexpr const char *kServiceConfigFile = "/etc/tavro/tavro-service.conf";

/// The base addresses to try, each once, in order.
QStringList ToolEndpoints(const QString &serviceConfig = QString::fromLatin1(kServiceConfigFile));

/// The base address of the service a configuration file describes; empty
/// when the file cannot be read.
QString ServiceConfigEndpoint(const QString &serviceConfig);

} // namespace tavro
