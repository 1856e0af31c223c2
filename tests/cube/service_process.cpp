/*
 * Runs the service program as a child process for a test, with a demo database in the object's own
 * temporary folder and port 0, then learns the base address from the first line it prints. Start
 * must succeed before BaseAddress is useful; Stop, also run by the destructor, ends the process.
 */
#include "service_process.h"

#include <QFileInfo>

namespace tavro::test {

TServiceProcess::TServiceProcess() = default;

TServiceProcess::~TServiceProcess() { Stop(); }

QString TServiceProcess::ProgramPath() { return QStringLiteral(TAVRO_SERVICE_PROGRAM); }

QString TServiceProcess::Start(const QStringList &extra) {
  const QString program = ProgramPath();
  if (!QFileInfo(program).isExecutable())
    return QStringLiteral("no service program at ") + program;
  if (!m_dir.isValid())
    return QStringLiteral("no temporary folder");
  QStringList args = {QStringLiteral("--demo"), QStringLiteral("--db"), DatabasePath(),
                      QStringLiteral("--port"), QStringLiteral("0")};
  args += extra;
  m_process.setProcessChannelMode(QProcess::SeparateChannels);
  // The service's log goes to its standard error; the test has no use
  // for it beyond a failure.
  m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("service.log")));
  m_process.start(program, args);
  if (!m_process.waitForStarted(10000))
    return QStringLiteral("cannot start ") + program;
  // A whole line must be buffered before reading it; each wait allows up to 30 seconds for more
  // output.
  while (!m_process.canReadLine()) {
    if (!m_process.waitForReadyRead(30000))
      return QStringLiteral("the service printed no address");
  }
  const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
  const QString prefix = QStringLiteral("listening on ");
  if (!line.startsWith(prefix))
    return QStringLiteral("unexpected first line: ") + line;
  m_base = line.mid(prefix.size());
  return {};
}

void TServiceProcess::Stop() {
  if (m_process.state() == QProcess::NotRunning)
    return;
  // Asks the process to end first, and kills it only if it has not finished within 10 seconds.
  m_process.terminate();
  if (!m_process.waitForFinished(10000)) {
    m_process.kill();
    m_process.waitForFinished(5000);
  }
}

} // namespace tavro::test
