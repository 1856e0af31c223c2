/*
 * Runs a private PostgreSQL server for tests. The newest installed version is found under
 * /usr/lib/postgresql, initdb creates a cluster in a temporary folder, and the postmaster is
 * started on a free loopback port, all as the postgres user when the tests run as root. Start()
 * must succeed before Sql(), Uri(), TerminateConnections() and CreateDatabase() are useful. The
 * first successful Start() also creates the owner role, and later restarts keep the same port.
 * Stop() tries a fast shutdown, then an immediate one, while KillHard() kills every process at
 * once. SharedPostgresCluster() keeps one cluster per test program, from which
 * FreshPostgresDatabase() gives each caller its own database.
 */
#include "postgres_cluster.h"

#include "service_process.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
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

// setpriv is used to drop from root to the postgres user, since the server refuses to run as root.
const char *const kSetpriv = "/usr/bin/setpriv";
const char *const kSuperuser = "postgres";
const char *const kOwner = "tavro";

bool Executable(const fs::path &file) { return ::access(file.c_str(), X_OK) == 0; }

// "15" < "16", "9.6" < "10": the leading number decides.
int MajorVersion(const std::string &name) { return std::atoi(name.c_str()); }

// Runs `argv` with its standard input from /dev/null and its output
// appended to `logFile`, in `folder`, as the postgres user when we are
// root. Answers the child's pid, or -1.
pid_t Spawn(std::vector<std::string> argv, const std::string &folder, const std::string &logFile) {
  // Under root the command is prefixed, so {initdb, -D, ...} becomes {/usr/bin/setpriv,
  // --reuid=postgres, --regid=postgres, --init-groups, --, initdb, -D, ...}. --init-groups also
  // gives the child the postgres user's supplementary groups.
  if (::geteuid() == 0)
    argv.insert(argv.begin(),
                {kSetpriv, "--reuid=postgres", "--regid=postgres", "--init-groups", "--"});
  return SpawnLogged(argv, logFile, folder);
}

// Waits up to `seconds` for the child to end; its status in `status`.
bool WaitExit(pid_t pid, int &status, int seconds) {
  // Polls with WNOHANG every 10 ms rather than blocking, so a hung child cannot hold the caller
  // past the deadline. At least one check is made even when seconds is 0.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  do {
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

std::string ReadFile(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The state letter and parent of a process from /proc/PID/stat ('\0' when
// it is gone).
char ProcessState(pid_t pid, pid_t *parent = nullptr) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name in parentheses may itself hold spaces or ')', so fields are read after the
  // last ')': the state letter first, then the parent pid. For example, "123 (post gres) S 1 ..."
  // gives 'S' and 1.
  const auto close = stat.rfind(')');
  // An empty or cut-short read, as for a pid that no longer exists, gives '\0'.
  if (close == std::string::npos || close + 2 >= stat.size())
    return '\0';
  std::istringstream rest(stat.substr(close + 2));
  char state = '\0';
  long ppid = 0;
  rest >> state >> ppid;
  if (parent)
    *parent = static_cast<pid_t>(ppid);
  return state;
}

// Scans every numeric /proc entry and keeps those whose parent is `parent`. A process that ends
// during the scan reads as gone and is left out. Only direct children are found.
std::vector<pid_t> ChildProcesses(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
      continue;
    pid_t ppid = 0;
    const auto pid = static_cast<pid_t>(std::atol(name.c_str()));
    if (ProcessState(pid, &ppid) != '\0' && ppid == parent)
      children.push_back(pid);
  }
  return children;
}

// Allows only lowercase letters, digits and underscores, at most 63 of them (PostgreSQL's
// identifier length limit). Such a name can be written unquoted into SQL, or inside a quoted
// literal, without its case or meaning changing.
bool ValidName(const std::string &name) {
  return !name.empty() && name.size() <= 63 &&
         std::all_of(name.begin(), name.end(), [](unsigned char c) {
           return std::islower(c) || std::isdigit(c) || c == '_';
         });
}

} // namespace

// Picks the highest major version whose bin folder has both initdb and postgres; with 15 and 16
// both complete, 16's bin is chosen. A missing /usr/lib/postgresql gives "" through the
// error_code.
std::string PostgresCluster::ProgramFolder() {
  std::string best;
  int bestVersion = -1;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const fs::path bin = entry.path() / "bin";
    const int version = MajorVersion(entry.path().filename().string());
    if (version > bestVersion && Executable(bin / "initdb") && Executable(bin / "postgres")) {
      best = bin.string();
      bestVersion = version;
    }
  }
  return best;
}

std::string PostgresCluster::SkipReason() {
  if (ProgramFolder().empty())
    return "PostgreSQL is not installed here (no /usr/lib/postgresql/*/bin/initdb; "
           "scripts/setup installs the postgresql package)";
  // Under root, both the postgres user and setpriv are needed to step down before running the
  // server.
  if (::geteuid() == 0) {
    if (!::getpwnam("postgres"))
      return "PostgreSQL refuses to run as root and there is no postgres user to run it as "
             "(the postgresql package makes one)";
    if (!Executable(kSetpriv))
      return std::string("PostgreSQL refuses to run as root and ") + kSetpriv +
             " (util-linux) is missing to run it as the postgres user";
  }
  return {};
}

PostgresCluster::PostgresCluster() = default;

// If Stop() reports failure while a pid remains, KillHard() is the fallback. The folder, with data
// and log, is removed afterwards.
PostgresCluster::~PostgresCluster() {
  if (m_pid > 0 && !Stop())
    KillHard();
  if (!m_folder.empty()) {
    std::error_code ec;
    fs::remove_all(m_folder, ec);
  }
}

// Always answers false, so callers can write return fail(...). The log is appended because initdb
// and the server write their reasons there.
bool PostgresCluster::fail(const std::string &what) {
  m_error = what + "\n--- PostgreSQL's log:\n" + Log();
  return false;
}

std::string PostgresCluster::Log() const {
  return m_folder.empty() ? std::string() : ReadFile(m_folder + "/postgres.log");
}

// The folder is made once and reused by restarts. Under root it is given to the postgres user,
// because initdb and the server run as that user and write the data folder, log and socket into
// it.
bool PostgresCluster::prepareFolder() {
  if (!m_folder.empty())
    return true;
  std::string tmpl = (fs::temp_directory_path() / "tavro-postgres-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    m_error = std::string("no temporary folder: ") + std::strerror(errno);
    return false;
  }
  m_folder = tmpl;
  if (::geteuid() == 0) {
    const passwd *pw = ::getpwnam("postgres");
    if (!pw || ::chown(m_folder.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
      m_error = "cannot give " + m_folder + " to the postgres user";
      return false;
    }
  }
  return true;
}

bool PostgresCluster::initialise() {
  const std::string bin = ProgramFolder();
  // Trust authentication lets Sql() connect as the superuser and Uri() users connect as the owner
  // without passwords. --no-sync skips flushing the new files to disk.
  const pid_t pid = Spawn({bin + "/initdb", "-D", m_folder + "/data", "--no-locale", "-E", "UTF8",
                           "-A", "trust", "-U", kSuperuser, "--no-sync", "--no-instructions"},
                          m_folder, m_folder + "/postgres.log");
  int status = 0;
  if (pid < 0)
    return fail("cannot run " + bin + "/initdb");
  // A stuck initdb is killed and reaped after two minutes, so Start() fails instead of hanging.
  if (!WaitExit(pid, status, 120)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return fail("initdb did not end");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return fail("initdb failed");
  // Once set, Start() skips initdb, so restarts keep the data and roles.
  m_initialised = true;
  return true;
}

bool PostgresCluster::launch() {
  // The settings are given on the command line, so a new port after a
  // failed bind needs no change of the cluster's files. fsync is off (only
  // a crash of the machine would lose data), but commits stay synchronous:
  // what was committed survives KillHard(), as on a real server.
  m_pid = Spawn({ProgramFolder() + "/postgres", "-D", m_folder + "/data", "-c",
                 "listen_addresses=127.0.0.1", "-c", "port=" + std::to_string(m_port), "-c",
                 "unix_socket_directories=" + m_folder, "-c", "fsync=off", "-c",
                 "full_page_writes=off", "-c", "shared_buffers=32MB", "-c", "max_connections=200",
                 "-c", "log_line_prefix=%m [%p] %q%u@%d "},
                m_folder, m_folder + "/postgres.log");
  return m_pid > 0;
}

bool PostgresCluster::waitUntilReady(int seconds) {
  // postmaster.pid's eighth line says "ready" once connections are
  // accepted; a file left by a killed postmaster names another pid.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  const std::string pidFile = m_folder + "/data/postmaster.pid";
  while (std::chrono::steady_clock::now() < deadline) {
    std::istringstream lines(ReadFile(pidFile));
    std::vector<std::string> fields;
    for (std::string line; std::getline(lines, line);)
      fields.push_back(line);
    // Comparing the first line with m_pid ignores a file left by an earlier postmaster. A file
    // still short, from a write in progress, is simply read again on the next pass.
    if (fields.size() >= 8 && std::atol(fields[0].c_str()) == m_pid &&
        fields[7].rfind("ready", 0) == 0)
      return true;
    int status = 0;
    // The postmaster ended, for instance on a failed bind. m_pid is cleared so Start() can tell
    // this case from a timeout.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool PostgresCluster::Start() {
  m_error.clear();
  // Starting a cluster that already runs succeeds without doing anything.
  if (m_pid > 0)
    return true;
  if (const std::string why = SkipReason(); !why.empty()) {
    m_error = why;
    return false;
  }
  if (!prepareFolder() || (!m_initialised && !initialise()))
    return false;
  // Until the first start the port may change: another program may take
  // the free port we picked before the postmaster binds it.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // After the first start the port is kept, so URIs handed out earlier still reach the restarted
    // server; a bind failure then ends Start().
    if (!m_everStarted)
      m_port = UnusedLoopbackPort();
    const std::size_t logBefore = Log().size();
    if (!launch())
      return fail("cannot run " + ProgramFolder() + "/postgres");
    if (waitUntilReady(60))
      break;
    // Still running but not ready after a minute: it is killed so it does not linger, and the
    // failure is reported.
    if (m_pid > 0) {
      KillHard();
      return fail("PostgreSQL did not become ready within a minute");
    }
    const bool portTaken = Log().find("could not bind", logBefore) != std::string::npos;
    // A new port is tried only on the first start, and only when the log since this attempt shows
    // a bind failure.
    if (m_everStarted || !portTaken)
      return fail("PostgreSQL ended at its start");
  }
  // Reached when all five attempts failed to bind.
  if (m_pid <= 0)
    return fail("PostgreSQL found no free port");
  // The role is created once; it lives in the cluster's data, so it survives restarts.
  if (!m_everStarted) {
    const TSqlResult role =
        Sql("postgres", std::string("CREATE ROLE ") + kOwner + " LOGIN CREATEDB NOSUPERUSER");
    if (!role.ok)
      return fail("cannot create the role " + std::string(kOwner) + ": " + role.error);
    m_everStarted = true;
  }
  return true;
}

// SIGINT asks for a fast shutdown and gets 60 seconds. SIGQUIT then asks for an immediate one and
// gets 10 more. After that, KillHard() is used. Any exit other than a normal one with status 0 is
// reported through fail().
bool PostgresCluster::Stop() {
  if (m_pid <= 0)
    return true;
  int status = 0;
  ::kill(m_pid, SIGINT); // fast shutdown
  if (!WaitExit(m_pid, status, 60)) {
    ::kill(m_pid, SIGQUIT); // immediate shutdown
    if (!WaitExit(m_pid, status, 10)) {
      KillHard();
      return fail("PostgreSQL did not stop; it was killed");
    }
  }
  m_pid = -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return fail("PostgreSQL ended with status " + std::to_string(status));
  return true;
}

bool PostgresCluster::Restart() { return Stop() && Start(); }

void PostgresCluster::KillHard() {
  if (m_pid <= 0)
    return;
  // The postmaster first, so that it does not start its crash handling
  // when it sees the others die.
  const std::vector<pid_t> children = ChildProcesses(m_pid);
  ::kill(m_pid, SIGKILL);
  for (pid_t c : children)
    ::kill(c, SIGKILL);
  int status = 0;
  ::waitpid(m_pid, &status, 0);
  m_pid = -1;
  // A new postmaster refuses to start while the old processes still hold
  // the shared memory. Dead orphans may stay zombies (not every init reaps
  // them), which hold nothing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (pid_t c : children) {
    // Waits until each child is gone, a zombie ('Z') or dead ('X'), checking every 5 ms. Past the
    // 10-second deadline it returns without waiting for the rest.
    for (char s = ProcessState(c); s != '\0' && s != 'Z' && s != 'X'; s = ProcessState(c)) {
      if (std::chrono::steady_clock::now() > deadline)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

std::string PostgresCluster::Uri(const std::string &database) const {
  return std::string("postgresql://") + kOwner + "@127.0.0.1:" + std::to_string(m_port) + "/" +
         database;
}

// Opens a new connection as the superuser for each statement and closes it afterwards. Connection
// and statement errors both leave ok false and a message in error. Rows are copied as text, and a
// NULL value reads as an empty string, as PQgetvalue gives it.
TSqlResult PostgresCluster::Sql(const std::string &database, const std::string &statement) const {
  TSqlResult result;
  const std::string port = std::to_string(m_port);
  const char *keys[] = {"host", "port", "user", "dbname", "connect_timeout", nullptr};
  const char *values[] = {"127.0.0.1", port.c_str(), kSuperuser, database.c_str(), "10", nullptr};
  PGconn *conn = PQconnectdbParams(keys, values, 0);
  // PQconnectdbParams returns an object even when the connection fails, which is why PQfinish runs
  // on this path too.
  if (PQstatus(conn) != CONNECTION_OK) {
    result.error = PQerrorMessage(conn);
    PQfinish(conn);
    return result;
  }
  PGresult *r = PQexec(conn, statement.c_str());
  const ExecStatusType status = PQresultStatus(r);
  result.ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!result.ok)
    result.error = PQresultErrorMessage(r);
  for (int row = 0; row < PQntuples(r); ++row) {
    result.rows.emplace_back();
    for (int col = 0; col < PQnfields(r); ++col)
      result.rows.back().emplace_back(PQgetvalue(r, row, col));
  }
  PQclear(r);
  PQfinish(conn);
  return result;
}

// Ends every session on `database` except this query's own, and returns how many were signalled;
// it returns -1 on an invalid name or a failed query. The ValidName() check is what lets the name
// go straight into the quoted literal.
int PostgresCluster::TerminateConnections(const std::string &database) const {
  if (!ValidName(database))
    return -1;
  const TSqlResult r = Sql("postgres", "SELECT count(pg_terminate_backend(pid)) FROM "
                                       "pg_stat_activity WHERE datname = '" +
                                           database + "' AND pid <> pg_backend_pid()");
  return r.ok ? std::atoi(r.Value().c_str()) : -1;
}

// Returns the owner's URI for the new database, or "" with Error() set. Copying template0 gives a
// database without anything that was added to template1.
std::string PostgresCluster::CreateDatabase(const std::string &name) {
  m_error.clear();
  if (!ValidName(name)) {
    m_error = "not a database name for the harness: \"" + name + "\"";
    return {};
  }
  if (m_pid <= 0) {
    m_error = "the cluster is not running";
    return {};
  }
  const TSqlResult r =
      Sql("postgres", "CREATE DATABASE " + name + " OWNER " + kOwner + " TEMPLATE template0");
  if (!r.ok) {
    m_error = "cannot create the database " + name + ": " + r.error;
    return {};
  }
  return Uri(name);
}

// A function-local static: the first caller starts the cluster, and it is destroyed, which stops
// it and removes its folder, at program exit. When SkipReason() names a problem, the cluster is
// never started.
PostgresCluster &SharedPostgresCluster() {
  struct TShared {
    PostgresCluster cluster;
    TShared() {
      if (PostgresCluster::SkipReason().empty())
        cluster.Start();
    }
  };
  static TShared shared;
  return shared.cluster;
}

std::string FreshPostgresDatabase() {
  // Atomic, so concurrent callers still get distinct suffixes.
  static std::atomic<int> counter{0};
  PostgresCluster &cluster = SharedPostgresCluster();
  if (!cluster.Running()) {
    ADD_FAILURE() << "no PostgreSQL cluster: " << cluster.Error();
    return {};
  }
  // For suite "Audit" and test "WritesRows", the name becomes "t_Audit_WritesRows", then
  // "t_audit_writesrows" after the loop below; any character other than a letter or digit turns
  // into '_'.
  std::string name = "t";
  if (const auto *test = testing::UnitTest::GetInstance()->current_test_info())
    name += std::string("_") + test->test_suite_name() + "_" + test->name();
  for (char &c : name)
    c = std::isalnum(static_cast<unsigned char>(c))
            ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
            : '_';
  // Cutting at 50 characters before the suffix keeps even a ten-digit counter within ValidName()'s
  // 63. The counter keeps apart two tests whose names share their first 50 characters; the first
  // call gives "_1".
  name = name.substr(0, 50) + "_" + std::to_string(++counter);
  std::string uri = cluster.CreateDatabase(name);
  if (uri.empty())
    ADD_FAILURE() << cluster.Error();
  return uri;
}

} // namespace tavro::test
