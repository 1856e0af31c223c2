/*
 * Starts a tavro-service child process for one test and talks to it, and also runs other programs
 * to completion. The constructor forks the service with stderr going to a log file and stdout to a
 * pipe. It reads the first stdout line to learn the port, then may poll isReady through a proxy.
 * log(), proxy(), baseAddress() and http() share the folder, the pid-named log file and the port.
 * stop() may be called early; the destructor then skips its exit-status check, which otherwise
 * fails the test unless the service exited with status 0.
 */
#include "service_process.h"

#include "service/soap/soap_service_proxy.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tavro::test {

namespace {

// The pointers point into the strings' own buffers, so `args` must outlive the result; the
// trailing null ends the list as execv requires.
std::vector<char *> Argv(std::vector<std::string> &args) {
  std::vector<char *> out;
  for (auto &a : args)
    out.push_back(a.data());
  out.push_back(nullptr);
  return out;
}

// Polls every 50 ms, seconds*20 times, so 30 seconds gives 600 checks; a process still running
// after that is not reaped here.
bool WaitExit(int pid, int &status, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

} // namespace

// A set, non-empty TAVRO_BIN_DIR wins; otherwise the grandparent of the running binary, e.g.
// /build/tests/x gives /build.
std::string BinDir() {
  const char *dir = std::getenv("TAVRO_BIN_DIR");
  if (dir && *dir)
    return dir;
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().string();
}

std::string SoapEnvelope(const std::string &body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:ns=\"urn:qeltavrowsIntf-IQELTavroWS\"><SOAP-ENV:Body>" +
         body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// argv[0] must be a path, since execv does not search PATH; a program that cannot be started makes
// the child exit with 127.
int RunProgram(const std::vector<std::string> &argvIn, const std::string &stdinText,
               std::string *stdoutText) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0)
    throw std::runtime_error("pipe failed");
  int pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    auto args = argvIn;
    auto argv = Argv(args);
    execv(argv[0], argv.data());
    // _exit skips atexit handlers and the stdio buffers the child inherited from the test process.
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  (void)!write(in[1], stdinText.data(), stdinText.size());
  // Closing the write end lets the child see end of input.
  close(in[1]);
  std::string text;
  char buf[4096];
  // Reads until end of file, which comes once every holder of the pipe's write end has closed it.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (stdoutText)
    *stdoutText = text;
  return status;
}

TServiceProcess::TServiceProcess(std::vector<std::string> extraArgs, bool waitReady,
                                 std::string dbPath) {
  // Without dbPath a fresh folder is made and owned, and the destructor removes it; with one, the
  // log goes beside the given file and the folder is kept.
  if (dbPath.empty()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavro-service-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
      throw std::runtime_error("mkdtemp failed");
    m_folder = tmpl;
    m_dbPath = m_folder + "/tavro.db";
  } else {
    m_ownFolder = false;
    m_dbPath = dbPath;
    m_folder = std::filesystem::path(dbPath).parent_path().string();
  }

  // Port 0 lets the service pick a free port, which it names on its first stdout line.
  std::vector<std::string> args = {BinDir() + "/tavro-service",
                                   "--db",
                                   m_dbPath,
                                   "--port",
                                   "0",
                                   "--demo",
                                   "--respondents",
                                   "300",
                                   "--workers",
                                   "4"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());

  int out[2];
  if (pipe(out) != 0)
    throw std::runtime_error("pipe failed");
  // The test process's pid is in the name so that log() can rebuild the same path.
  std::string logPath = m_folder + "/service-" + std::to_string(getpid()) + ".log";
  m_pid = fork();
  if (m_pid == 0) {
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(out[1], 1);
    // If the log cannot be opened, the child keeps the test's own stderr.
    if (log >= 0)
      dup2(log, 2);
    close(out[0]);
    auto argv = Argv(args);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);

  // The first line of stdout names the address.
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Stops at a newline, after 60 s, or on end of file; a service that died leaves a short line,
  // and the check below throws with the log.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 200) > 0) {
      char c[256];
      ssize_t n = read(out[0], c, sizeof c);
      if (n <= 0)
        break;
      line.append(c, static_cast<std::size_t>(n));
    }
  }
  close(out[0]);
  auto colon = line.rfind(':', line.find("/webservices"));
  if (line.rfind("listening on http://", 0) != 0 || colon == std::string::npos) {
    stop();
    throw std::runtime_error("tavro-service did not start: \"" + line + "\"\n" + log());
  }
  m_port = std::atoi(line.c_str() + colon + 1);

  if (waitReady) {
    auto p = proxy(10);
    // Up to 600 tries 100 ms apart, about a minute plus the calls' own time.
    for (int i = 0; i < 600; ++i) {
      if (p->isReady())
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error("tavro-service never became ready\n" + log());
  }
}

TServiceProcess::~TServiceProcess() {
  if (m_pid > 0) {
    // Every test also checks that the service ended cleanly: a crash, a
    // sanitizer report or a leak shows up here with the service's log.
    int status = stop();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      ADD_FAILURE() << "tavro-service ended with status " << status << "\n" << log();
  }
  // Only a folder made here is removed; the error_code keeps a failed removal from throwing out of
  // the destructor.
  if (m_ownFolder && !m_folder.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
  }
}

int TServiceProcess::stop() {
  if (m_pid <= 0)
    return -1;
  int status = -1;
  // SIGTERM first, with 30 s to exit, then SIGKILL and a wait with no limit; -1 means it was
  // already stopped.
  kill(m_pid, SIGTERM);
  if (!WaitExit(m_pid, status, 30)) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
  }
  m_pid = -1;
  return status;
}

std::string TServiceProcess::baseAddress() const {
  return "http://127.0.0.1:" + std::to_string(m_port) + "/webservices/qeltavws.dll";
}

std::string TServiceProcess::log() const {
  std::ifstream f(m_folder + "/service-" + std::to_string(getpid()) + ".log");
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::unique_ptr<IQELTavroWS> TServiceProcess::proxy(int receiveTimeoutSeconds) const {
  THTTPRIO t;
  // The one argument sets both the send and receive time-outs.
  t.receiveTimeoutSeconds = receiveTimeoutSeconds;
  t.sendTimeoutSeconds = receiveTimeoutSeconds;
  return CreateServiceProxy(false, QString::fromStdString(baseAddress()), t);
}

THttpAnswer TServiceProcess::http(const std::string &method, const std::string &path,
                                  const std::string &body, const std::string &extraHeaders) const {
  THttpAnswer answer;
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(m_port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{60, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // A refused connection answers status 0 with empty headers and body.
  if (connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    close(s);
    return answer;
  }
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                        "Connection: close\r\n" + extraHeaders;
  // Only POST gets a Content-Length; extraHeaders must end each field with CRLF itself.
  if (method == "POST")
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  std::size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      break; // the service may refuse to read the rest
    sent += static_cast<std::size_t>(n);
  }
  std::string raw;
  char buf[65536];
  // Reading to the end relies on "Connection: close"; a service that keeps the connection open
  // ends the read only at the 60 s receive time-out.
  for (ssize_t n; (n = recv(s, buf, sizeof buf, 0)) > 0;)
    raw.append(buf, static_cast<std::size_t>(n));
  close(s);
  auto end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.", 0) != 0 || end == std::string::npos)
    return answer;
  // The code sits at offset 9, after "HTTP/1.x ", e.g. "HTTP/1.1 413 Payload Too Large" gives 413.
  answer.status = std::atoi(raw.c_str() + 9);
  answer.headers = raw.substr(0, end);
  answer.body = raw.substr(end + 4);
  return answer;
}

} // namespace tavro::test
