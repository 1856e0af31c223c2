// A tavro-service of its own for a test: started on a free loopback port
// with a fresh database in a temporary folder, stopped when the object
// goes.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tavro::test {

class TServiceProcess {
public:
  TServiceProcess();
  ~TServiceProcess();
  TServiceProcess(const TServiceProcess &) = delete;
  TServiceProcess &operator=(const TServiceProcess &) = delete;

  // Starts `tavro-service --demo --db <fresh> --port 0 <extra>` and waits
  // for its "listening on <base address>" line. Answers an empty text on
  // success, otherwise what went wrong.
  QString Start(const QStringList &extra = {"--respondents", "300"});
  void Stop();

  // The base address printed by the service
  // (http://127.0.0.1:PORT/webservices/qeltavws.dll).
  const QString &BaseAddress() const { return m_base; }
  QString DatabasePath() const { return m_dir.filePath(QStringLiteral("tavro.db")); }

  static QString ProgramPath();

private:
  QTemporaryDir m_dir;
  QProcess m_process;
  QString m_base;
};

} // namespace tavro::test
