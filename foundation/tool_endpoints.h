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

/// The base addresses to try, each once, in order. A configuration file
/// that is there but cannot be read (its mode is 0640, for root and the
/// service's group) is said in `problem`, one line, when given.
QStringList ToolEndpoints(const QString &serviceConfig = QString::fromLatin1(kServiceConfigFile),
                          QString *problem = nullptr);

/// The base address of the service a configuration file describes; empty
/// when the file cannot be read, and why in `problem` when it is there.
QString ServiceConfigEndpoint(const QString &serviceConfig, QString *problem = nullptr);

} // namespace tavro
