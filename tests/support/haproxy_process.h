#pragma once
// Runs HAProxy in front of several tavro-service replicas for tests and
// benchmarks: a configuration written to a temporary folder, one HTTP
// frontend on a free loopback port, one backend "tavro" with the replicas
// as servers r1, r2, ... (index 0 is r1), balanced round robin. Each
// replica is checked with the health check of the shipped
// packaging/haproxy/tavro-service.cfg (its lines are read from that file:
// GET /health, which must answer 200), but every
// 200 ms (fall 2, rise 1), so a test sees a replica go down or come back
// within a second.
//
// Quirks:
// - A request whose connection to a replica fails (and, unless Options
//   say otherwise, one a replica closed without answering) is sent once
//   more to another replica (retries 2, option redispatch 1). The shipped
//   configuration retries connection failures only.
// - As in the shipped file (these lines are read from it too), the
//   X-Forwarded-For a client sends is removed and HAProxy's own put in its
//   place, so replicas run with --trusted-proxy 127.0.0.1 see the client's
//   address and no forged one.
// - HAProxy's log (its start-up messages and one line per request, naming
//   the server that answered) goes to Log(); its admin socket is in
//   Folder() and AdminCommand() speaks to it. HAProxy is stopped with
//   SIGTERM when the object goes.

#include "service_process.h"

#include <QString>

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace tavro::test {

class HaproxyProcess {
public:
  struct Options {
    /// HAProxy's retry-on list.
    std::string retryOn = "conn-failure empty-response";
    /// Milliseconds between health checks of a replica.
    int checkIntervalMs = 200;
  };

  HaproxyProcess();
  explicit HaproxyProcess(Options options);
  ~HaproxyProcess();
  HaproxyProcess(const HaproxyProcess &) = delete;
  HaproxyProcess &operator=(const HaproxyProcess &) = delete;

  /// Empty when HAProxy is installed; otherwise why the test is skipped.
  static std::string SkipReason();
  /// haproxy from PATH or /usr/sbin, or "" when there is none.
  static std::string Program();
  /// "127.0.0.1:PORT" of a running replica, for Start().
  static std::string ReplicaAddress(const ServiceProcess &replica);
  /// The backend's name of replica `index`: "r1" for 0.
  static std::string ServerName(std::size_t index);

  /// Writes the configuration for `replicaAddresses` ("host:port" each)
  /// and starts HAProxy; true once its admin socket answers. False with
  /// Error() on failure. Replicas start as up; the health check takes them
  /// out when they do not answer.
  bool Start(const std::vector<std::string> &replicaAddresses);
  /// SIGTERM and wait; answers the exit status as waitpid gives it.
  int Stop();
  bool Running() const { return m_pid > 0; }
  std::string Error() const { return m_error; }

  /// "http://127.0.0.1:PORT/webservices/qeltavws.dll" of the frontend.
  QString BaseAddress() const;
  int Port() const { return m_port; }
  pid_t Pid() const { return m_pid; }
  std::string Folder() const { return m_folder; }
  /// The configuration HAProxy runs with.
  std::string Config() const;
  std::string Log() const;

  /// One command on the admin socket ("show stat", "set server ...") and
  /// its whole answer; "" when the socket does not answer.
  std::string AdminCommand(const std::string &command) const;
  /// Takes a replica out of the round robin for new requests while its
  /// open connections finish (state drain), puts it back (state ready), or
  /// out altogether (state maint). True when HAProxy accepted the command.
  bool Drain(std::size_t index) const;
  bool Ready(std::size_t index) const;
  bool Maintenance(std::size_t index) const;
  /// The status column of "show stat" for the replica: "UP", "DOWN",
  /// "DRAIN", "MAINT", or a change under way such as "UP 1/2".
  std::string ServerState(std::size_t index) const;
  /// Any column of "show stat" for the replica, by its name ("stot": the
  /// requests it was given, "chkfail", "lastchg"...); "" when unknown.
  std::string ServerStat(std::size_t index, const std::string &column) const;
  /// Waits up to `seconds` until ServerState() is `state`.
  bool WaitForState(std::size_t index, const std::string &state, int seconds = 10) const;
  bool WaitUntilUp(std::size_t index, int seconds = 10) const {
    return WaitForState(index, "UP", seconds);
  }

  /// A client proxy of the analyser through HAProxy, without a session.
  std::unique_ptr<IQELTavroWS> Proxy(int receiveTimeoutSeconds = 60) const;
  /// One raw HTTP request through HAProxy (see ServiceProcess::Http).
  THttpAnswer Http(const std::string &method, const std::string &path, const std::string &body = {},
                   const std::string &extraHeaders = {}) const;

private:
  std::string configText(const std::vector<std::string> &replicaAddresses,
                         const std::string &frontendLines, const std::string &backendLines) const;
  bool launch();

  Options m_options;
  std::string m_folder;
  std::string m_error;
  int m_port = 0;
  pid_t m_pid = -1;
};

} // namespace tavro::test
