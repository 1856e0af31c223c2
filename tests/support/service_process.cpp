#include "service_process.h"

#include "service/soap/soap_service_proxy.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavro::test {

ServiceProcess::ServiceProcess() : ServiceProcess(Options()) {}

ServiceProcess::ServiceProcess(Options options) { start(options); }

ServiceProcess::~ServiceProcess() { stop(); }

void ServiceProcess::start(const Options &options) {
  m_database =
      options.database.isEmpty() ? m_dir.filePath(QStringLiteral("tavro.db")) : options.database;
  QStringList args = {QStringLiteral("--demo"),
                      QStringLiteral("--db"),
                      m_database,
                      QStringLiteral("--port"),
                      QStringLiteral("0"),
                      QStringLiteral("--respondents"),
                      QString::number(options.respondents)};
  args += options.extraArguments;
  m_process = std::make_unique<QProcess>();
  m_process->setProcessChannelMode(QProcess::SeparateChannels);
  m_process->start(qEnvironmentVariable("TAVRO_BIN_DIR") + QStringLiteral("/tavro-service"), args);
  if (!m_process->waitForStarted(10000)) {
    m_error = QStringLiteral("tavro-service did not start: ") + m_process->errorString();
    return;
  }
  static const QRegularExpression listening(QStringLiteral("listening on (\\S+)"));
  QByteArray out;
  QDeadlineTimer deadline(180000);
  while (!deadline.hasExpired()) {
    if (m_process->canReadLine() || m_process->waitForReadyRead(200)) {
      out += m_process->readLine();
      const auto match = listening.match(QString::fromUtf8(out));
      if (match.hasMatch()) {
        m_baseAddress = match.captured(1);
        m_port = QStringView(m_baseAddress)
                     .mid(m_baseAddress.lastIndexOf(QLatin1Char(':')) + 1)
                     .toString()
                     .section(QLatin1Char('/'), 0, 0)
                     .toInt();
        return;
      }
    }
    if (m_process->state() == QProcess::NotRunning)
      break;
  }
  m_error = QStringLiteral("tavro-service did not report its address; it said: ") +
            QString::fromUtf8(out) + log();
}

QString ServiceProcess::webRoot() const {
  return m_baseAddress.left(m_baseAddress.indexOf(QLatin1String("/webservices")));
}

QString ServiceProcess::log() {
  if (m_process)
    m_log += QString::fromUtf8(m_process->readAllStandardError());
  return m_log;
}

bool ServiceProcess::waitUntilReady(int seconds) {
  if (m_baseAddress.isEmpty())
    return false;
  auto proxy = CreateServiceProxy(false, m_baseAddress);
  QDeadlineTimer deadline(seconds * 1000);
  while (!deadline.hasExpired()) {
    try {
      if (proxy->isReady())
        return true;
    } catch (const std::exception &) {
    }
    QThread::msleep(100);
  }
  return false;
}

void ServiceProcess::stop() {
  if (!m_process || m_process->state() == QProcess::NotRunning)
    return;
  m_process->terminate();
  if (!m_process->waitForFinished(10000)) {
    m_process->kill();
    m_process->waitForFinished(5000);
  }
  log();
}

ServiceProcess &SharedDemoService() {
  static ServiceProcess service;
  return service;
}

int UnusedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

} // namespace tavro::test
