#pragma once
// Runs build/bin/tavro-service for a test: a fresh database in a temporary
// folder, a demo survey, a free loopback port. The service is stopped when
// the object goes.

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace tavro::test {

class ServiceProcess {
public:
  struct Options {
    int respondents = 300;
    QStringList extraArguments;
    /// An existing database to serve instead of a fresh demo one.
    QString database;
  };

  ServiceProcess();
  explicit ServiceProcess(Options options);
  ~ServiceProcess();

  ServiceProcess(const ServiceProcess &) = delete;
  ServiceProcess &operator=(const ServiceProcess &) = delete;

  /// "http://127.0.0.1:PORT/webservices/qeltavws.dll"; empty when the
  /// service did not start (startError() says why).
  QString baseAddress() const { return m_baseAddress; }
  QString webRoot() const;
  int port() const { return m_port; }
  QString databasePath() const { return m_database; }
  QString startError() const { return m_error; }
  /// Everything the service wrote to its standard error so far.
  QString log();

  /// Waits until isReady answers true (at most `seconds`).
  bool waitUntilReady(int seconds = 120);

  void stop();

private:
  void start(const Options &options);

  QTemporaryDir m_dir;
  std::unique_ptr<QProcess> m_process;
  QString m_database;
  QString m_baseAddress;
  QString m_error;
  QString m_log;
  int m_port = 0;
};

/// One demo service shared by all tests of a test program, started on
/// first use and stopped when the program ends.
ServiceProcess &SharedDemoService();

/// A loopback port that nothing listens on (it was free a moment ago).
int UnusedLoopbackPort();

} // namespace tavro::test
