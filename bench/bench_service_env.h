#pragma once
// What a bench that starts tavro-service sets up before anything else:
// settings of its own (XDG_CONFIG_HOME in a temporary folder the caller
// keeps for the run) and the folder of the programs it starts (its own,
// unless TAVRO_BIN_DIR names another).

#include <QCoreApplication>
#include <QTemporaryDir>

namespace tavro::bench {

inline void UseOwnSettingsAndPrograms(const QTemporaryDir &config) {
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  if (qEnvironmentVariableIsEmpty("TAVRO_BIN_DIR"))
    qputenv("TAVRO_BIN_DIR", QCoreApplication::applicationDirPath().toUtf8());
}

} // namespace tavro::bench
