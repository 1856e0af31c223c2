// Helpers of the cube tests: a private settings folder and a record of the
// messages the cube shows.
#pragma once

#include "cube/cube_support.h"
#include "qt_gtest_printers.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace tavro::test {

// Points the settings stores at a fresh folder and records the cube's
// messages for the length of a test.
class CubeTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_savedXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    m_messages =
        std::make_unique<TScopedCubeMessageHandler>([this](const QString &m) { messages << m; });
  }
  void TearDown() override {
    m_messages.reset();
    if (m_hadXdg)
      qputenv("XDG_CONFIG_HOME", m_savedXdg);
    else
      qunsetenv("XDG_CONFIG_HOME");
  }

  QString configFolder() const { return m_dir.path(); }

  QStringList messages;

private:
  QTemporaryDir m_dir;
  bool m_hadXdg = false;
  QByteArray m_savedXdg;
  std::unique_ptr<TScopedCubeMessageHandler> m_messages;
};

} // namespace tavro::test
