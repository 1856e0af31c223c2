/*
 * Starts tavro-service as a child process for tests and talks to it. The constructor runs start(),
 * which picks or creates a database and folder, spawns the program with standard output on a pipe
 * and standard error in a log file, and reads the first output line to learn the base address and
 * port. Proxy, Session, Http and Command all reuse the address, port and database that start()
 * stored, so a caller checks Started() first. The destructor stops the process with SIGTERM, then
 * SIGKILL after 30 seconds. Only after that does it remove the folder it made and drop the
 * PostgreSQL database it made. The free functions around it spawn programs, send raw loopback HTTP
 * and SOAP requests, and create, query and drop test stores on SQLite or PostgreSQL.
 */
#include "service_process.h"

#include "service/soap/soap_service_proxy.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// The parent's environment, handed unchanged to posix_spawn by RunProgram and SpawnLogged, and
// copied by start().
extern char **environ;

namespace tavro::test {

namespace {

// argv for posix_spawn, built before the child exists.
struct TArgv {
  std::vector<std::string> args;
  std::vector<char *> ptrs;
  // Each entry of ptrs points into a string of args, and the list ends with the null entry
  // posix_spawn needs. args is never resized after this, so the pointers stay valid for the
  // object's life, which must cover the spawn call.
  explicit TArgv(std::vector<std::string> a) : args(std::move(a)) {
    for (auto &s : args)
      ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
};

// Polls without blocking every 50 ms, seconds*20 times, so 30 seconds means 600 polls. It answers
// true once the child is reaped, with status filled in.
bool WaitExit(pid_t pid, int &status, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Uses the test program's own pid, so start() and Log() rebuild the same name from the same
// folder.
std::string LogPath(const QString &folder) {
  return folder.toStdString() + "/service-" + std::to_string(getpid()) + ".log";
}

} // namespace

// An environment value wins. Otherwise it takes the running program's folder, one level up when
// that folder is named "tests": /build/bin/tests/x gives /build/bin.
std::string BinDir() {
  const char *dir = std::getenv("TAVRO_BIN_DIR");
  if (dir && *dir)
    return dir;
  auto here = std::filesystem::canonical("/proc/self/exe").parent_path();
  if (here.filename() == "tests")
    here = here.parent_path();
  return here.string();
}

std::string SoapEnvelope(const std::string &body) {
  // The operation element in body must use the "ns" prefix declared here, as LogInForwarded does
  // with ns:login2.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:ns=\"urn:qeltavrowsIntf-IQELTavroWS\"><SOAP-ENV:Body>" +
         body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

int RunProgram(const std::vector<std::string> &argvIn, const std::string &stdinText,
               std::string *stdoutText) {
  int in[2], out[2];
  // O_CLOEXEC keeps the child from inheriting the pipe ends. The dup2 actions below give it fresh
  // descriptors 0 and 1 that stay open across exec.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  TArgv argv(argvIn);
  pid_t pid = -1;
  // argv[0] is used as a path, not searched on PATH, so callers pass a full path such as
  // /usr/bin/psql.
  int rc = posix_spawn(&pid, argv.ptrs[0], &actions, nullptr, argv.ptrs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its copies of the child's ends. Without this, the read loop below would never
  // see end of file, because the parent itself would still hold a writer.
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    // This encodes exit code 127 in waitpid's form, so WEXITSTATUS reports 127 for a program that
    // could not start.
    return 127 << 8;
  }
  // Small inputs only: the whole input fits the pipe before the program reads.
  (void)!write(in[1], stdinText.data(), stdinText.size());
  close(in[1]);
  std::string text;
  char buf[4096];
  // Reads until the child closes its output, normally when it exits. Only then does the blocking
  // waitpid below reap it.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (stdoutText)
    *stdoutText = text;
  return status;
}

ServiceProcess::ServiceProcess() : ServiceProcess(Options()) {}

ServiceProcess::ServiceProcess(const Options &options) { start(options); }

// The check runs only inside a running test. The shared service is destroyed at program exit, when
// current_test_info() is null, so no failure is added there.
ServiceProcess::~ServiceProcess() {
  if (m_pid > 0) {
    const int status = Stop();
    // Inside a test, a service that does not end cleanly fails it.
    if ((!WIFEXITED(status) || WEXITSTATUS(status) != 0) &&
        testing::UnitTest::GetInstance()->current_test_info())
      ADD_FAILURE() << "tavro-service ended with status " << status << "\n" << Log();
  }
  // This follows Stop() and the failure message, because Log() reads the log file from this
  // folder.
  if (m_ownFolder && !m_folder.isEmpty()) {
    std::error_code ec;
    std::filesystem::remove_all(m_folder.toStdString(), ec);
  }
  if (m_ownDatabase)
    DropTestDatabase(m_database.toStdString());
}

void ServiceProcess::start(const Options &options) {
  const std::string server = TestStoreServer();
  // A database on a server (given, or made afresh on the PostgreSQL the
  // tests were given) leaves the log to a temporary folder of its own.
  const bool onServer = options.database.startsWith(QStringLiteral("postgresql://"));
  // Both the fresh SQLite case and the server case need a temporary folder to hold the log.
  if (options.database.isEmpty() || onServer) {
    // mkdtemp rewrites the XXXXXX in place, which is why the string's own buffer is passed.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavro-service-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
      m_error = QStringLiteral("no temporary folder");
      return;
    }
    m_folder = QString::fromStdString(tmpl);
  }
  // Four cases: a new database on the tests' PostgreSQL (owned and dropped later); a new SQLite
  // file in the temporary folder; a given server address; or a given file, whose folder holds the
  // log and is left in place.
  if (options.database.isEmpty() && !server.empty()) {
    std::string error;
    const std::string address = CreateTestDatabase(server, &error);
    if (address.empty()) {
      m_error = QString::fromStdString(error);
      return;
    }
    m_database = QString::fromStdString(address);
    m_ownDatabase = true;
  } else if (options.database.isEmpty()) {
    m_database = m_folder + QStringLiteral("/tavro.db");
  } else if (onServer) {
    m_database = options.database;
  } else {
    m_ownFolder = false;
    m_database = options.database;
    m_folder = QString::fromStdString(
        std::filesystem::path(options.database.toStdString()).parent_path().string());
  }

  // With port 0 the service picks a free port and reports it in its first output line.
  std::vector<std::string> args = {BinDir() + "/tavro-service",
                                   "--db",
                                   m_database.toStdString(),
                                   "--port",
                                   "0",
                                   "--respondents",
                                   std::to_string(options.respondents),
                                   "--workers",
                                   std::to_string(options.workers)};
  if (options.demo)
    args.push_back("--demo");
  for (const QString &a : options.extraArguments)
    args.push_back(a.toStdString());

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    m_error = QStringLiteral("pipe failed");
    return;
  }
  const std::string logPath = LogPath(m_folder);
  // The environment of the service: this program's, and for a journal log
  // the device and inode of its log file as systemd gives those of the
  // journal's stream.
  std::vector<std::string> environment;
  // Any JOURNAL_STREAM of the test program is dropped, so the service sees one only when
  // journalLog asks for it.
  for (char **e = environ; *e; ++e)
    if (std::string(*e).rfind("JOURNAL_STREAM=", 0) != 0)
      environment.emplace_back(*e);
  if (options.journalLog) {
    struct stat st {};
    // The log file is created here so that its device and inode exist before the child reopens the
    // same path as its standard error.
    const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || fstat(fd, &st) != 0) {
      if (fd >= 0)
        ::close(fd);
      close(out[0]);
      close(out[1]);
      m_error = QStringLiteral("cannot make the log file");
      return;
    }
    ::close(fd);
    environment.push_back("JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" +
                          std::to_string(st.st_ino));
  }
  TArgv envp(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Standard error is appended to the log file, and standard output goes to the pipe that carries
  // the address line.
  posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  TArgv argv(args);
  int rc = posix_spawn(&m_pid, argv.ptrs[0], &actions, nullptr, argv.ptrs.data(), envp.ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    m_pid = -1;
    m_error = QStringLiteral("cannot start %1: %2")
                  .arg(QString::fromStdString(args[0]), QString::fromUtf8(std::strerror(rc)));
    return;
  }

  // The first line of its standard output names the address.
  std::string line;
  // Reads in 200 ms polls for up to 300 seconds until a newline arrives. End of file or a read
  // error (the service exited) ends the wait early.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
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
  const std::string prefix = "listening on ";
  const auto colon = line.rfind(':', line.find("/webservices"));
  if (line.rfind(prefix, 0) != 0 || colon == std::string::npos) {
    m_error = QStringLiteral("tavro-service did not report its address; it said \"%1\"\n%2")
                  .arg(QString::fromStdString(line), QString::fromStdString(Log()));
    // The process is stopped so it does not outlive a failed start. m_error makes Started() false.
    Stop();
    return;
  }
  // The base address is the text between the prefix and the newline, without the line end.
  m_baseAddress =
      QString::fromStdString(line.substr(prefix.size(), line.find('\n') - prefix.size()));
  m_port = std::atoi(line.c_str() + colon + 1);
  // A service that never gets ready keeps its pid, so the destructor still stops it.
  if (options.waitUntilReady && !WaitUntilReady(300))
    m_error = QStringLiteral("tavro-service never became ready\n") + QString::fromStdString(Log());
}

QString ServiceProcess::WebRoot() const {
  return m_baseAddress.left(m_baseAddress.indexOf(QLatin1String("/webservices")));
}

std::string ServiceProcess::Log() const {
  // Rereads the whole file on each call. It gives an empty string when there is no log file.
  std::ifstream f(LogPath(m_folder));
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool ServiceProcess::WaitUntilReady(int seconds) const {
  if (m_baseAddress.isEmpty())
    return false;
  // One proxy is reused for every try. Its 10-second timeout bounds a single call.
  auto p = Proxy(10);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    // Refused connections while the service starts up throw. They are ignored and retried after
    // 100 ms until the deadline.
    try {
      if (p->isReady())
        return true;
    } catch (const std::exception &) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::unique_ptr<IQELTavroWS> ServiceProcess::Proxy(int receiveTimeoutSeconds) const {
  THTTPRIO t;
  t.receiveTimeoutSeconds = receiveTimeoutSeconds;
  // The same limit applies to sending and receiving.
  t.sendTimeoutSeconds = receiveTimeoutSeconds;
  return CreateServiceProxy(false, m_baseAddress, t);
}

std::unique_ptr<IQELTavroWS> ServiceProcess::Session(const QString &user, QString password) const {
  auto p = Proxy();
  // A null password means the user's name. An empty but non-null password is sent as given.
  if (password.isNull())
    password = user;
  const QString answer = p->login2(user, password, QStringLiteral("test-pc"));
  // Refusal is judged by the missing session token. The answer text only goes into the failure
  // message, and the proxy is returned either way.
  if (p->SessionToken().isEmpty())
    ADD_FAILURE() << "the log-in of " << user.toStdString() << " was refused with "
                  << answer.toStdString();
  return p;
}

int ServiceProcess::Command(const std::vector<std::string> &args, const std::string &input,
                            std::string *output) const {
  // Runs the same program on this service's database, while the service keeps running.
  std::vector<std::string> argv = {BinDir() + "/tavro-service", "--db", m_database.toStdString()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, input, output);
}

int ServiceProcess::Stop() {
  if (m_pid <= 0)
    return -1;
  int status = -1;
  // Waits up to 30 seconds for a clean exit before it forces one.
  kill(m_pid, SIGTERM);
  if (!WaitExit(m_pid, status, 30)) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
  }
  // Reset, so a second Stop(), or the destructor after one, answers -1 without signalling.
  m_pid = -1;
  return status;
}

THttpAnswer ServiceProcess::Http(const std::string &method, const std::string &path,
                                 const std::string &body, const std::string &extraHeaders,
                                 const std::function<void()> &sent) const {
  return LoopbackHttp(m_port, method, path, body, extraHeaders, sent);
}

THttpAnswer LoopbackHttp(int port, const std::string &method, const std::string &path,
                         const std::string &body, const std::string &extraHeaders,
                         const std::function<void()> &sent) {
  THttpAnswer answer;
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A 60-second limit on each send and recv keeps a silent peer from blocking the test forever.
  timeval tv{60, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // A refused connection answers status 0, the "no answer" value.
  if (connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    close(s);
    return answer;
  }
  // "Connection: close" makes the service close after answering, which ends the recv loop below.
  // Each header in extraHeaders must end with CRLF.
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                        "Connection: close\r\n" + extraHeaders;
  // Only POST gets a Content-Length; a body sent with any other method carries no length.
  if (method == "POST")
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  std::size_t done = 0;
  while (done < request.size()) {
    // MSG_NOSIGNAL turns a peer that closed early into an error return instead of SIGPIPE.
    ssize_t n = send(s, request.data() + done, request.size() - done, MSG_NOSIGNAL);
    if (n <= 0)
      break; // the service may refuse to read the rest
    done += static_cast<std::size_t>(n);
  }
  // Called even when sending stopped short, once the sending is over.
  if (sent)
    sent();
  std::string raw;
  char buf[65536];
  for (ssize_t n; (n = recv(s, buf, sizeof buf, 0)) > 0;)
    raw.append(buf, static_cast<std::size_t>(n));
  close(s);
  auto end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.", 0) != 0 || end == std::string::npos)
    return answer;
  // The status digits start after "HTTP/1.1 ", which is 9 characters, so "HTTP/1.1 200 OK" gives
  // 200. The headers keep the status line.
  answer.status = std::atoi(raw.c_str() + 9);
  answer.headers = raw.substr(0, end);
  answer.body = raw.substr(end + 4);
  return answer;
}

ServiceProcess &SharedDemoService() {
  // A function-local static, so it is built on the first call and destroyed at program exit.
  static ServiceProcess service;
  return service;
}

std::string LogInForwarded(int port, const std::string &forwardedFor, const std::string &user,
                           const std::string &password, const std::function<void()> &sent) {
  const THttpAnswer a =
      LoopbackHttp(port, "POST", "/webservices/qeltavws.dll/soap/IQELTavroWS",
                   SoapEnvelope("<ns:login2><username>" + user + "</username><password>" +
                                password + "</password><credentials>pc</credentials></ns:login2>"),
                   "Content-Type: text/xml; charset=utf-8\r\n"
                   "SOAPAction: \"urn:qeltavrowsIntf-IQELTavroWS#login2\"\r\n"
                   "X-Forwarded-For: " +
                       forwardedFor + "\r\n",
                   sent);
  // "<return" also matches a tag with attributes, so the text starts after its '>'.
  // "<return>abc</return>" gives "abc". A missing tag leaves open at npos, and the later finds
  // then answer npos too.
  const auto open = a.body.find("<return");
  const auto start = a.body.find('>', open);
  const auto end = a.body.find("</return>", start);
  if (open == std::string::npos || end == std::string::npos)
    return "no answer: " + a.body;
  return a.body.substr(start + 1, end - start - 1);
}

TGetDataV5Params ReportOfSurvey(int survey, const char *breakdown) {
  TGetDataV5Params p;
  // The survey number is the second field: survey 12 gives "-6,12,0,0,0,~".
  p.searchString = QString::fromStdString("-6," + std::to_string(survey) + ",0,0,0,~");
  p.breakString = breakdown;
  p.numSurveys = 1;
  p.headerDelimiter = " - ";
  p.extendedReachWeeks = 4;
  p.bGetReach = p.bGetHours = p.bGetMarketShare = true;
  return p;
}

TGetDataV1Params PumpRequestOfSurvey(int survey) {
  TGetDataV1Params p;
  p.searchString = QString::fromStdString("-6," + std::to_string(survey) + ",0,0,0,~");
  p.breakString = "-99";
  p.bGetReach = true;
  p.numSurveys = 1;
  // Each of the three is -1, the header's "no station, TSA station or index item".
  p.fTSAStation = p.indexStation = p.fSelectListenToStation = -1;
  p.extendedReachWeeks = 4;
  return p;
}

pid_t SpawnLogged(const std::vector<std::string> &argv, const std::string &logFile,
                  const std::string &folder) {
  TArgv args(argv);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in order. Descriptor 1 is opened on the log first, then copied to 2, so output
  // and errors share one appending file. The chdir comes last, so a relative logFile is resolved
  // in the test's working folder.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!folder.empty())
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args.ptrs[0], &actions, nullptr, args.ptrs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child is not reaped here; the caller owns the pid.
  return rc == 0 ? pid : -1;
}

std::string TestStoreServer() {
  const char *server = std::getenv("TAVRO_TEST_STORE");
  // An unset variable gives an empty string, meaning SQLite files.
  return server ? server : "";
}

namespace {

// The SQLite functions the tests' own queries use, for a PostgreSQL
// database: the same query text reads either store.
constexpr const char *kSqliteFunctions = R"SQL(
CREATE FUNCTION tavro_concat_step(acc text, v text, sep text) RETURNS text LANGUAGE sql
  IMMUTABLE AS $$ SELECT CASE WHEN v IS NULL THEN acc WHEN acc IS NULL THEN v
                              ELSE acc || sep || v END $$;
CREATE FUNCTION tavro_concat_step(acc text, v text) RETURNS text LANGUAGE sql
  IMMUTABLE AS $$ SELECT tavro_concat_step(acc, v, ',') $$;
CREATE FUNCTION tavro_concat_step(acc text, v bigint) RETURNS text LANGUAGE sql
  IMMUTABLE AS $$ SELECT tavro_concat_step(acc, v::text, ',') $$;
CREATE AGGREGATE group_concat(text, text) (SFUNC = tavro_concat_step, STYPE = text);
CREATE AGGREGATE group_concat(text) (SFUNC = tavro_concat_step, STYPE = text);
CREATE AGGREGATE group_concat(bigint) (SFUNC = tavro_concat_step, STYPE = text);
CREATE FUNCTION hex(v bytea) RETURNS text LANGUAGE sql IMMUTABLE
  AS $$ SELECT upper(encode(v, 'hex')) $$;
)SQL";

// Runs SQL on a database of the server; empty when it went well, else why
// not.
std::string AdminStatement(const std::string &server, const std::string &sql,
                           const std::string &database = "postgres") {
  PGconn *conn = PQconnectdb((server + database).c_str());
  std::string error;
  if (PQstatus(conn) != CONNECTION_OK) {
    error = PQerrorMessage(conn);
  } else {
    PGresult *r = PQexec(conn, sql.c_str());
    // Only PGRES_COMMAND_OK counts as success. For the multi-statement function script, PQexec
    // reports the last statement's result.
    if (PQresultStatus(r) != PGRES_COMMAND_OK)
      error = PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(conn);
  return error;
}

} // namespace

std::string CreateTestDatabase(const std::string &server, std::string *error) {
  static std::atomic<int> counter{0};
  // The pid separates test programs, and the counter separates calls within one program. The clock
  // suffix varies the name across runs, as in tavro_test_4321_1_57812.
  const std::string name =
      "tavro_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 100000);
  std::string why = AdminStatement(server, "CREATE DATABASE " + name);
  if (why.empty())
    why = AdminStatement(server, kSqliteFunctions, name);
  if (!why.empty()) {
    if (error)
      *error = "cannot create a test database on " + server + ": " + why;
    return {};
  }
  return server + name;
}

std::string StoreQuery(const std::string &database, const std::string &sql, bool write) {
  std::string out;
  int status = 0;
  // psql runs with -X (no startup file), unaligned output and rows only, like sqlite3's "|"
  // columns. ON_ERROR_STOP makes a failing statement exit nonzero.
  if (database.rfind("postgresql://", 0) == 0)
    status = RunProgram({"/usr/bin/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d",
                         database, "-c", sql},
                        "", &out);
  else if (write)
    status = RunProgram({"/usr/bin/sqlite3", database, sql}, "", &out);
  else
    status = RunProgram({"/usr/bin/sqlite3", "-readonly", database, sql}, "", &out);
  // A failure is recorded without stopping the test, with the SQL as message. The output is still
  // returned.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sql;
  // "1|a\n2|b\n" becomes "1|a\n2|b".
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

void DropTestDatabase(const std::string &address) {
  const auto slash = address.rfind('/');
  AdminStatement(address.substr(0, slash + 1),
                 "DROP DATABASE IF EXISTS " + address.substr(slash + 1) + " WITH (FORCE)");
}

int UnusedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 lets the kernel choose, and getsockname reads the choice back. If bind fails, the port
  // stays 0 and 0 is returned.
  if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

SilentListener::SilentListener(Kind kind) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Answerless queues up to 16 connections that are never accepted, so clients connect and then
  // wait for an answer.
  const int backlog = kind == Kind::Unreachable ? 0 : 16;
  if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
      ::listen(m_fd, backlog) == 0 &&
      ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
    m_port = ntohs(addr.sin_port);
  // m_port is set only when bind, listen and getsockname all succeeded. It drops back to 0 if the
  // filler cannot connect, and Listening() then answers false.
  if (kind == Kind::Unreachable && m_port > 0) {
    // A backlog of none holds one connection; with it taken, Linux drops
    // every further SYN and the connecting side waits.
    m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_filler < 0 || ::connect(m_filler, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
      m_port = 0;
  }
}

SilentListener::~SilentListener() {
  if (m_filler >= 0)
    ::close(m_filler);
  if (m_fd >= 0)
    ::close(m_fd);
}

QString SilentListener::BaseAddress() const {
  // The same path shape the service prints, so clients built from it address this socket.
  return QStringLiteral("http://127.0.0.1:%1/webservices/qeltavws.dll").arg(m_port);
}

} // namespace tavro::test
