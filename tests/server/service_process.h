#pragma once
// A tavro-service process for one test: started from $TAVRO_BIN_DIR with a
// fresh database in a temporary folder, on a free loopback port, and
// stopped with SIGTERM when the object goes away, when it must end cleanly.

#include "service/soap/qeltavrows.h"

#include <memory>
#include <string>
#include <vector>

namespace tavro::test {

struct THttpAnswer {
  int status = 0; // 0: no answer (connection closed or reset)
  std::string headers;
  std::string body;
};

class TServiceProcess {
public:
  /// Starts the service with `--demo --respondents 300` and the extra
  /// arguments, waits for its "listening on" line and, unless told not to,
  /// until isReady answers true.
  explicit TServiceProcess(std::vector<std::string> extraArgs = {}, bool waitReady = true,
                           std::string dbPath = {});
  ~TServiceProcess();
  TServiceProcess(const TServiceProcess &) = delete;
  TServiceProcess &operator=(const TServiceProcess &) = delete;

  int port() const { return m_port; }
  /// "http://127.0.0.1:PORT/webservices/qeltavws.dll"
  std::string baseAddress() const;
  const std::string &dbPath() const { return m_dbPath; }
  const std::string &folder() const { return m_folder; }
  /// What the service wrote to stderr so far.
  std::string log() const;

  /// A new client proxy for this service.
  std::unique_ptr<IQELTavroWS> proxy(int receiveTimeoutSeconds = 60) const;

  /// Sends SIGTERM and waits; answers the exit status as waitpid gives it.
  int stop();

  /// One raw HTTP request on a new connection; the answer read until the
  /// service closes the connection.
  THttpAnswer http(const std::string &method, const std::string &path, const std::string &body = {},
                   const std::string &extraHeaders = {}) const;

private:
  std::string m_folder;
  bool m_ownFolder = true;
  std::string m_dbPath;
  int m_pid = -1;
  int m_port = 0;
};

/// A full SOAP envelope around `body` (the operation element).
std::string SoapEnvelope(const std::string &body);

/// The binary folder tavro_add_test names, or the build's bin folder.
std::string BinDir();

/// Runs a program and waits for it: its exit status as waitpid gives it.
int RunProgram(const std::vector<std::string> &argv, const std::string &stdinText,
               std::string *stdoutText = nullptr);

} // namespace tavro::test
