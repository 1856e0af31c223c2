#pragma once
// Points the settings stores at a fresh temporary folder for the life of
// the object ($XDG_CONFIG_HOME), and restores the previous folder after.

#include <QTemporaryDir>

namespace tavro::test {

class ScopedConfigDir {
public:
  ScopedConfigDir() : m_old(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
  }
  ~ScopedConfigDir() { qputenv("XDG_CONFIG_HOME", m_old); }
  ScopedConfigDir(const ScopedConfigDir &) = delete;
  ScopedConfigDir &operator=(const ScopedConfigDir &) = delete;

  bool IsValid() const { return m_dir.isValid(); }
  QString Path() const { return m_dir.path(); }

private:
  QTemporaryDir m_dir;
  QByteArray m_old;
};

} // namespace tavro::test
