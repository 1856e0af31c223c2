#pragma once
// A private PostgreSQL cluster for tests and benchmarks of the PostgreSQL
// store: initdb into a temporary folder, one postmaster listening on
// 127.0.0.1 at a free port and on a unix socket in that folder, trust
// authentication (a throw-away cluster), fsync off. The system's own
// cluster is never used. A role "tavro" (no superuser, may create
// databases) owns the databases CreateDatabase() makes; the harness itself
// connects as the superuser "postgres".
//
// Quirks:
// - PostgreSQL's programs refuse to run as root. When the test runs as
//   root (as in CI) they run as the "postgres" system user (made by the
//   postgresql package) through setpriv, and the folder is given to that
//   user.
// - The postmaster is a child of the test program (not daemonised by
//   pg_ctl), so Stop() and KillHard() reap it; its output goes to a file
//   (Log()), never to the test's own output, so a program that dies
//   without its destructor leaves a server behind but never a pipe that
//   CTest would wait on.
// - The port is chosen at the first Start() and kept: URIs handed out stay
//   valid across Restart() and KillHard() + Start().
// - KillHard() kills the postmaster and its server processes with SIGKILL,
//   as a crash of the database machine would; the next Start() runs
//   PostgreSQL's crash recovery.
// - libpq is linked only into the test programs that use this (the
//   tavro_test_cluster library).

#include <sys/types.h>

#include <string>
#include <vector>

namespace tavro::test {

/// The answer of one SQL statement run by the harness.
struct TSqlResult {
  bool ok = false;
  std::string error;
  std::vector<std::vector<std::string>> rows;

  /// The first column of the first row, or "" when there is none.
  std::string Value() const { return rows.empty() || rows[0].empty() ? "" : rows[0][0]; }
};

class PostgresCluster {
public:
  PostgresCluster();
  ~PostgresCluster();
  PostgresCluster(const PostgresCluster &) = delete;
  PostgresCluster &operator=(const PostgresCluster &) = delete;

  /// Empty when a cluster can be run here; otherwise why not, for
  /// GTEST_SKIP().
  static std::string SkipReason();
  /// The folder of the newest installed PostgreSQL's programs (initdb,
  /// postgres, psql), or "" when there is none.
  static std::string ProgramFolder();

  /// Creates the cluster on first use, then starts the postmaster and waits
  /// until it accepts connections. False with Error() on failure.
  bool Start();
  /// Fast shutdown (sessions are ended, the server checkpoints); true when
  /// the postmaster ended cleanly or was not running.
  bool Stop();
  /// Stop() then Start().
  bool Restart();
  /// SIGKILL to the postmaster and its server processes; Start() brings
  /// the cluster back after crash recovery.
  void KillHard();
  bool Running() const { return m_pid > 0; }

  /// A new database owned by "tavro": its URI, or "" with Error(). Names
  /// are lower case letters, digits and underscores.
  std::string CreateDatabase(const std::string &name);
  /// "postgresql://tavro@127.0.0.1:PORT/NAME".
  std::string Uri(const std::string &database) const;
  /// One statement in `database`, as the superuser.
  TSqlResult Sql(const std::string &database, const std::string &statement) const;
  /// Ends every session on `database` but the harness's own
  /// (pg_terminate_backend): what clients see when an administrator or a
  /// fail-over drops their connections. Answers how many were ended, -1 on
  /// failure.
  int TerminateConnections(const std::string &database) const;

  int Port() const { return m_port; }
  /// The postmaster's process id, or -1 while it is not running.
  pid_t Pid() const { return m_pid; }
  /// The temporary folder: data/ (the cluster), the unix socket, the logs.
  std::string Folder() const { return m_folder; }
  /// What the server wrote so far (initdb's output first).
  std::string Log() const;
  /// Why the last Start(), Stop() or CreateDatabase() failed.
  std::string Error() const { return m_error; }

private:
  bool prepareFolder();
  bool initialise();
  bool launch();
  bool waitUntilReady(int seconds);
  bool fail(const std::string &what);

  std::string m_folder;
  std::string m_error;
  int m_port = 0;
  pid_t m_pid = -1;
  bool m_initialised = false;
  bool m_everStarted = false;
};

/// One cluster shared by all tests of a test program, started on first use
/// and removed when the program ends. Test cases run as separate
/// processes under CTest, so this is usually one cluster per case. Check
/// PostgresCluster::SkipReason() before using it.
PostgresCluster &SharedPostgresCluster();

/// A fresh database on the shared cluster, named after the running test
/// (and made unique): its URI. Fails the test and answers "" when the
/// cluster cannot be started or the database made.
std::string FreshPostgresDatabase();

} // namespace tavro::test

/// Skips the test, saying why, where PostgreSQL's programs are not
/// installed.
#define SKIP_WITHOUT_POSTGRES()                                                                    \
  if (const std::string why = ::tavro::test::PostgresCluster::SkipReason(); !why.empty())          \
  GTEST_SKIP() << why
