/*
 * Drives an HAProxy child process for tests. Start() writes a configuration into a fresh temporary
 * folder, combining fixed global and default settings with the health-check and X-Forwarded-For
 * lines copied from the shipped example file. It then launches the program with its output logged
 * in that folder and polls the admin socket until it answers. The port, folder and pid that
 * Start() sets are what BaseAddress(), Http(), Proxy(), AdminCommand() and Stop() use afterwards,
 * so those only mean something after a successful Start(). Replica control and state queries all
 * go through AdminCommand(), naming a server as backend/rN by its index.
 */
#include "haproxy_process.h"

#include "service/soap/soap_service_proxy.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace tavro::test {

namespace {

namespace fs = std::filesystem;

// The backend's name: configText() writes it, and every admin command and stat lookup addresses
// servers under it, so all of them must agree.
const char *const kBackend = "tavro";

// A file that is missing or cannot be read gives an empty string, since the stream then has
// nothing to copy.
std::string ReadFile(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Splits on every comma with no quoting. A trailing comma adds no empty field, so "a,b," gives two
// fields, while "a,,b" gives three with an empty middle one.
std::vector<std::string> SplitCsv(const std::string &line) {
  std::vector<std::string> fields;
  std::stringstream s(line);
  for (std::string field; std::getline(s, field, ',');)
    fields.push_back(field);
  return fields;
}

// The lines of the shipped configuration that decide which replicas get
// calls and what they are told: the health check, and the client's
// address. The harness runs with them as they are, so the tests check the
// shipped lines themselves.
struct TShippedLines {
  std::string frontend, backend, error;
};

// Reads the shipped example line by line, skipping blank lines and comments, and sorts lines by
// their leading words. The header removal goes to the frontend block; forwardfor, httpchk and
// http-check lines go to the backend block. Each is re-indented by four spaces so it sits under
// the section headers that configText() writes.
TShippedLines ShippedLines() {
  TShippedLines lines;
  std::ifstream file(TAVRO_HAPROXY_EXAMPLE);
  if (!file) {
    lines.error = std::string("cannot read ") + TAVRO_HAPROXY_EXAMPLE;
    return lines;
  }
  for (std::string line; std::getline(file, line);) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string::npos || line[start] == '#')
      continue;
    const std::string text = line.substr(start);
    // rfind(prefix, 0) == 0 is a starts-with test: it only looks for the prefix at position 0.
    if (text.rfind("http-request del-header X-Forwarded-For", 0) == 0)
      lines.frontend += "    " + text + "\n";
    else if (text.rfind("option forwardfor", 0) == 0 || text.rfind("option httpchk", 0) == 0 ||
             text.rfind("http-check ", 0) == 0)
      lines.backend += "    " + text + "\n";
  }
  // A backend block without an "http-check send" line counts as an error, so Start() fails instead
  // of running replicas without the shipped check.
  if (lines.backend.find("http-check send") == std::string::npos)
    lines.error = std::string("no health check in ") + TAVRO_HAPROXY_EXAMPLE;
  return lines;
}

} // namespace

HaproxyProcess::HaproxyProcess() : HaproxyProcess(Options()) {}

HaproxyProcess::HaproxyProcess(Options options) : m_options(std::move(options)) {}

// Stop() runs before the folder is removed, since HAProxy's admin socket and log live inside it.
// Errors from the removal are swallowed through the error_code overload.
HaproxyProcess::~HaproxyProcess() {
  Stop();
  if (!m_folder.empty()) {
    std::error_code ec;
    fs::remove_all(m_folder, ec);
  }
}

// Searches each PATH folder in order, then /usr/sbin and /usr/local/sbin, which are appended so
// that a system install is found even when PATH lacks them. The first executable haproxy wins.
// Empty entries, as from "::" or an unset PATH, are skipped.
std::string HaproxyProcess::Program() {
  const char *path = std::getenv("PATH");
  std::stringstream folders(std::string(path ? path : "") + ":/usr/sbin:/usr/local/sbin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty())
      continue;
    std::string candidate = folder + "/haproxy";
    if (::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

std::string HaproxyProcess::SkipReason() {
  if (Program().empty())
    return "HAProxy is not installed here (scripts/setup installs the haproxy package)";
  return {};
}

std::string HaproxyProcess::ReplicaAddress(const ServiceProcess &replica) {
  return "127.0.0.1:" + std::to_string(replica.Port());
}

// Index 0 gives "r1" and index 2 gives "r3". configText() numbers servers in the order of the
// addresses, so an index is a position in the vector given to Start().
std::string HaproxyProcess::ServerName(std::size_t index) {
  return "r" + std::to_string(index + 1);
}

QString HaproxyProcess::BaseAddress() const {
  return QStringLiteral("http://127.0.0.1:%1/webservices/qeltavws.dll").arg(m_port);
}

std::string HaproxyProcess::Config() const { return ReadFile(m_folder + "/haproxy.cfg"); }

std::string HaproxyProcess::Log() const { return ReadFile(m_folder + "/haproxy.log"); }

// Every server gets the same interval for inter, fastinter and downinter. With the default 200 ms
// and fall 2, a replica that stops answering is marked down after two failed checks, about 400 ms;
// rise 1 brings it back after one good check.
std::string HaproxyProcess::configText(const std::vector<std::string> &replicaAddresses,
                                       const std::string &frontendLines,
                                       const std::string &backendLines) const {
  // With checkIntervalMs 200 this gives "200ms", using HAProxy's unit suffix.
  const std::string interval = std::to_string(m_options.checkIntervalMs) + "ms";
  std::string text = "# Written by the tests' HaproxyProcess; the health check and the\n"
                     "# X-Forwarded-For lines are those of packaging/haproxy/tavro-service.cfg.\n"
                     "global\n"
                     "    log stderr format raw local0 info\n"
                     "    stats socket " +
                     m_folder +
                     "/admin.sock mode 600 level admin\n"
                     "    maxconn 4096\n"
                     "\n"
                     "defaults\n"
                     "    mode http\n"
                     "    log global\n"
                     "    option httplog\n"
                     "    timeout connect 2s\n"
                     "    timeout client 60s\n"
                     "    timeout server 60s\n"
                     "    timeout http-request 30s\n"
                     "    timeout http-keep-alive 15s\n"
                     "    timeout check 2s\n"
                     "    retries 2\n"
                     "    option redispatch 1\n"
                     "    retry-on " +
                     m_options.retryOn +
                     "\n"
                     "\n"
                     "frontend tavro_in\n"
                     "    bind 127.0.0.1:" +
                     std::to_string(m_port) + "\n" + frontendLines + "    default_backend " +
                     kBackend +
                     "\n"
                     "\n"
                     "backend " +
                     kBackend +
                     "\n"
                     "    balance roundrobin\n" +
                     backendLines + "    default-server inter " + interval + " fastinter " +
                     interval + " downinter " + interval + " fall 2 rise 1\n";
  // Servers are named by their position through ServerName(), which is how Drain(), ServerStat()
  // and the others find them again.
  for (std::size_t i = 0; i < replicaAddresses.size(); ++i)
    text += "    server " + ServerName(i) + " " + replicaAddresses[i] + " check\n";
  return text;
}

// -db keeps HAProxy in the foreground, so the stored pid is HAProxy itself, and Stop() can signal
// and reap it.
bool HaproxyProcess::launch() {
  m_pid =
      SpawnLogged({Program(), "-f", m_folder + "/haproxy.cfg", "-db"}, m_folder + "/haproxy.log");
  return m_pid > 0;
}

bool HaproxyProcess::Start(const std::vector<std::string> &replicaAddresses) {
  m_error.clear();
  // A second Start() while one runs would overwrite m_pid, and the first process could then no
  // longer be stopped, so it is refused.
  if (m_pid > 0) {
    m_error = "HAProxy runs already";
    return false;
  }
  if (const std::string why = SkipReason(); !why.empty()) {
    m_error = why;
    return false;
  }
  // The folder is made once and kept across restarts; the destructor removes it.
  if (m_folder.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "tavro-haproxy-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
      m_error = std::string("no temporary folder: ") + std::strerror(errno);
      return false;
    }
    m_folder = tmpl;
  }
  const TShippedLines shipped = ShippedLines();
  if (!shipped.error.empty()) {
    m_error = shipped.error;
    return false;
  }
  // Another program may take the free port before HAProxy binds it.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Each attempt picks a new port and rewrites the configuration, because the port is written
    // into the bind line.
    m_port = UnusedLoopbackPort();
    std::ofstream(m_folder + "/haproxy.cfg")
        << configText(replicaAddresses, shipped.frontend, shipped.backend);
    // Searching from this offset later considers only what this attempt added to the log.
    const std::size_t logBefore = Log().size();
    if (!launch()) {
      m_error = "cannot run " + Program();
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      // A "Pid: " line in the answer to "show info" means the configuration loaded and the socket
      // listens, which counts as started.
      if (AdminCommand("show info").find("Pid: ") != std::string::npos)
        return true;
      int status = 0;
      // HAProxy ended on its own, for instance on a configuration or bind error. It is reaped here
      // so the pid is cleared and the log can be inspected.
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Still running after 30 seconds but the socket is silent: the process is stopped rather than
    // left behind.
    if (m_pid > 0) {
      Stop();
      m_error = "HAProxy's admin socket did not answer within 30 seconds\n" + Log();
      return false;
    }
    // Only a bind failure is worth another port. Any other early exit leaves the loop and is
    // reported with the log and configuration.
    if (Log().find("cannot bind socket", logBefore) == std::string::npos)
      break;
  }
  // Also reached when all five attempts failed to bind.
  m_error = "HAProxy did not start:\n" + Log() + "\n--- its configuration:\n" + Config();
  return false;
}

// Returns -1 without signalling when nothing runs, so a second call, or the destructor after an
// explicit Stop(), does nothing. Otherwise it returns the raw waitpid status, to be read with
// WIFEXITED and the like.
int HaproxyProcess::Stop() {
  if (m_pid <= 0)
    return -1;
  int status = -1;
  ::kill(m_pid, SIGTERM);
  ::waitpid(m_pid, &status, 0);
  m_pid = -1;
  return status;
}

// Opens a new connection for each command; reading until recv() returns 0 collects the whole
// answer once HAProxy closes its side. No folder, no socket or a failed connect gives an empty
// answer.
std::string HaproxyProcess::AdminCommand(const std::string &command) const {
  if (m_folder.empty())
    return {};
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return {};
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = m_folder + "/admin.sock";
  // The copy leaves the last byte of sun_path as the zero that the value-initialised sockaddr_un
  // already holds.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  // A five-second receive timeout bounds the read loop: a socket that accepts but never answers
  // makes recv() fail, and what was read so far is returned.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
    const std::string line = command + "\n";
    // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE in the test process. A short
    // send skips reading and yields an empty answer.
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
      char buf[8192];
      for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        answer.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return answer;
}

namespace {

// HAProxy answers a state change it accepts with an empty line.
bool Accepted(const std::string &answer) {
  // An answer made only of spaces, CR and LF counts as accepted; any text, such as an error
  // message, does not.
  return answer.find_first_not_of(" \r\n") == std::string::npos;
}

} // namespace

bool HaproxyProcess::Drain(std::size_t index) const {
  return Accepted(AdminCommand("set server " + std::string(kBackend) + "/" + ServerName(index) +
                               " state drain"));
}

bool HaproxyProcess::Ready(std::size_t index) const {
  return Accepted(AdminCommand("set server " + std::string(kBackend) + "/" + ServerName(index) +
                               " state ready"));
}

bool HaproxyProcess::Maintenance(std::size_t index) const {
  return Accepted(AdminCommand("set server " + std::string(kBackend) + "/" + ServerName(index) +
                               " state maint"));
}

// "show stat" answers CSV whose header line starts with "# " and names the columns. The first two
// fields of a row are the proxy and server names, so a row is matched by backend and ServerName().
// The value comes from the column whose header equals `column`. An unknown server, unknown column
// or empty answer gives "".
std::string HaproxyProcess::ServerStat(std::size_t index, const std::string &column) const {
  std::stringstream lines(AdminCommand("show stat"));
  std::vector<std::string> header;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("# ", 0) == 0) {
      header = SplitCsv(line.substr(2));
      continue;
    }
    const auto fields = SplitCsv(line);
    if (fields.size() < 2 || fields[0] != kBackend || fields[1] != ServerName(index))
      continue;
    // Bounding by both sizes keeps a short row, or a row read before any header, from being
    // indexed past its end.
    for (std::size_t c = 0; c < header.size() && c < fields.size(); ++c)
      if (header[c] == column)
        return fields[c];
  }
  return {};
}

std::string HaproxyProcess::ServerState(std::size_t index) const {
  return ServerStat(index, "status");
}

// The do-while checks at least once, so seconds = 0 still reports whether the state holds now;
// after that it polls every 20 ms. The match is exact, so "UP" is not met by a transition such as
// "UP 1/2".
bool HaproxyProcess::WaitForState(std::size_t index, const std::string &state, int seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  do {
    if (ServerState(index) == state)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

std::unique_ptr<IQELTavroWS> HaproxyProcess::Proxy(int receiveTimeoutSeconds) const {
  THTTPRIO t;
  // Send and receive timeouts both take receiveTimeoutSeconds.
  t.receiveTimeoutSeconds = receiveTimeoutSeconds;
  t.sendTimeoutSeconds = receiveTimeoutSeconds;
  return CreateServiceProxy(false, BaseAddress(), t);
}

THttpAnswer HaproxyProcess::Http(const std::string &method, const std::string &path,
                                 const std::string &body, const std::string &extraHeaders) const {
  // Goes to HAProxy's frontend port, so the request passes through the X-Forwarded-For handling
  // and the round robin like any client's.
  return LoopbackHttp(m_port, method, path, body, extraHeaders);
}

} // namespace tavro::test
