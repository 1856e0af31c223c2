#pragma once
// Runs tavro-service for end-to-end tests and benchmarks: the program from
// $TAVRO_BIN_DIR (or next to the test program), a fresh database with a
// small demo survey in a temporary folder, a free loopback port. The
// service's log goes to a file in that folder (log()). The service is
// stopped with SIGTERM when the object goes; inside a test, a service that
// then does not end cleanly (a crash, a sanitizer report, a leak) fails
// the test with its log.
//
// Calls after the log-in need a session: session() logs a demo user in and
// answers a proxy that sends it. The demo's users are "demo" and
// "colleague" (company "Demo Media"), "admin" (an administrator), "office"
// (bound to addresses no test runs from) and "former" (disabled); each
// one's password is its name.

#include "service/soap/qeltavrows.h"

// Whether the programs of this build (the tests and the service they start)
// run under AddressSanitizer: GCC says so with __SANITIZE_ADDRESS__, clang
// through __has_feature. Tests that weigh memory or limit the address space
// allow for its shadow and quarantine.
#if defined(__SANITIZE_ADDRESS__)
#define TAVRO_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRO_TEST_ASAN 1
#endif
#endif

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tavro::test {

struct THttpAnswer {
  int status = 0; // 0: no answer (connection closed or reset)
  std::string headers;
  std::string body;
};

class ServiceProcess {
public:
  struct Options {
    int respondents = 300;
    int workers = 4;
    bool demo = true;
    /// Wait until isReady answers true before the constructor returns.
    bool waitUntilReady = true;
    QStringList extraArguments;
    /// An existing database to serve instead of a fresh one.
    QString database;
    /// The log file is announced to the service as systemd's journal
    /// stream ($JOURNAL_STREAM), so that it marks each line's priority
    /// ("<4>" for a warning) as it does under its unit.
    bool journalLog = false;

    /// The demo service with more arguments.
    static Options WithArguments(QStringList arguments) {
      Options o;
      o.extraArguments = std::move(arguments);
      return o;
    }
    /// An existing database (with the demo added unless `demo` is false).
    static Options OnDatabase(QString path, bool demo = true) {
      Options o;
      o.database = std::move(path);
      o.demo = demo;
      return o;
    }
  };

  ServiceProcess();
  explicit ServiceProcess(const Options &options);
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess &) = delete;
  ServiceProcess &operator=(const ServiceProcess &) = delete;

  /// Empty when the service did not start; startError() says why.
  QString StartError() const { return m_error; }
  bool Started() const { return m_error.isEmpty(); }

  /// The base address the service printed, such as
  /// "http://127.0.0.1:PORT/webservices/qeltavws.dll".
  QString BaseAddress() const { return m_baseAddress; }
  QString WebRoot() const;
  int Port() const { return m_port; }
  pid_t Pid() const { return m_pid; }
  QString DatabasePath() const { return m_database; }
  /// The temporary folder of the database and the log.
  QString Folder() const { return m_folder; }
  /// Everything the service wrote to its log so far.
  std::string Log() const;

  /// Waits until isReady answers true (at most `seconds`).
  bool WaitUntilReady(int seconds = 120) const;

  /// A new client proxy for this service, without a session.
  std::unique_ptr<IQELTavroWS> Proxy(int receiveTimeoutSeconds = 60) const;
  /// A proxy logged in as `user` (password: the user's name unless given);
  /// the test fails when the log-in is refused.
  std::unique_ptr<IQELTavroWS> Session(const QString &user, QString password = {}) const;

  /// Runs `tavro-service --db <this database> ARGS` (user administration)
  /// with `input` on its standard input: its exit status as waitpid gives it.
  int Command(const std::vector<std::string> &args, const std::string &input = {},
              std::string *output = nullptr) const;

  /// Sends SIGTERM and waits; answers the exit status as waitpid gives it.
  int Stop();

  /// One raw HTTP request on a new connection; the answer read until the
  /// service closes the connection. `sent`, when given, is called once the
  /// whole request is on the connection, before the answer is waited for.
  THttpAnswer Http(const std::string &method, const std::string &path, const std::string &body = {},
                   const std::string &extraHeaders = {},
                   const std::function<void()> &sent = {}) const;

private:
  void start(const Options &options);

  QString m_folder;
  bool m_ownFolder = true;
  bool m_ownDatabase = false; // made on the tests' PostgreSQL, dropped at the end
  QString m_database;
  QString m_baseAddress;
  QString m_error;
  int m_port = 0;
  pid_t m_pid = -1;
};

/// One demo service shared by all tests of a test program, started on
/// first use and stopped when the program ends.
ServiceProcess &SharedDemoService();

/// The PostgreSQL server the service tests run on instead of SQLite files:
/// $TAVRO_TEST_STORE, a "postgresql://USER@HOST:PORT/" address without a
/// database name; empty when the tests use SQLite files.
std::string TestStoreServer();

/// Creates a database of a new name on `server` (an address as
/// TestStoreServer() gives it) and answers its address; empty with
/// `error` set when that fails.
std::string CreateTestDatabase(const std::string &server, std::string *error);

/// Runs SQL on a store from outside the service (the sqlite3 or psql
/// command): its rows, one a line with "|" between columns, without the
/// last line end. `write`: may change it; otherwise a file is opened read-only.
std::string StoreQuery(const std::string &database, const std::string &sql, bool write = false);

/// Drops a database CreateTestDatabase() made.
void DropTestDatabase(const std::string &address);

/// Whether the tests run on PostgreSQL (the database is not a file).
inline bool OnPostgres() { return !TestStoreServer().empty(); }

/// A loopback port that nothing listens on (it was free a moment ago).
int UnusedLoopbackPort();

/// A loopback address that takes connections and never answers (they wait
/// in the listening socket's backlog): a service stalled before its first
/// word. Closed with the object. Unreachable: its backlog is full, so a
/// connection is never made (the address of a machine that is down).
class SilentListener {
public:
  enum class Kind { Answerless, Unreachable };
  explicit SilentListener(Kind kind = Kind::Answerless);
  ~SilentListener();
  SilentListener(const SilentListener &) = delete;
  SilentListener &operator=(const SilentListener &) = delete;
  bool Listening() const { return m_port > 0; }
  /// The service base address on it.
  QString BaseAddress() const;

private:
  int m_fd = -1;
  int m_port = 0;
  int m_filler = -1; // the one connection an unreachable listener holds
};

/// One raw HTTP request to 127.0.0.1:`port` on a new connection (see
/// ServiceProcess::Http).
THttpAnswer LoopbackHttp(int port, const std::string &method, const std::string &path,
                         const std::string &body = {}, const std::string &extraHeaders = {},
                         const std::function<void()> &sent = {});

/// login2 sent to 127.0.0.1:`port` as a reverse proxy would send it, with
/// `forwardedFor` as its X-Forwarded-For: the answer's return text, or
/// "no answer: ..." with the body when there is none. `sent` as for
/// ServiceProcess::Http.
std::string LogInForwarded(int port, const std::string &forwardedFor, const std::string &user,
                           const std::string &password, const std::function<void()> &sent = {});

/// A Standard Report of one survey broken down by `breakdown` (as the
/// analyser sends its break string): reach, hours and market share.
TGetDataV5Params ReportOfSurvey(int survey, const char *breakdown);

/// The data pump's request of one survey's reach, with no station, TSA
/// station or index item.
TGetDataV1Params PumpRequestOfSurvey(int survey);

/// A full SOAP envelope around `body` (the operation element).
std::string SoapEnvelope(const std::string &body);

/// The folder of the project's programs: $TAVRO_BIN_DIR, or the build's
/// bin folder found from the running program.
std::string BinDir();

/// Starts a program in the background with its standard input from
/// /dev/null and its output and errors appended to `logFile`, in `folder`
/// when one is given: the child's pid, or -1.
pid_t SpawnLogged(const std::vector<std::string> &argv, const std::string &logFile,
                  const std::string &folder = {});

/// Runs a program and waits for it: its exit status as waitpid gives it.
int RunProgram(const std::vector<std::string> &argv, const std::string &stdinText,
               std::string *stdoutText = nullptr);

} // namespace tavro::test
