// The harness of the tests with several replicas: a private PostgreSQL
// cluster keeps what was committed across a restart and a hard kill and
// hands out databases the "tavro" role owns. Skipped where PostgreSQL is
// not installed.

#include "postgres_cluster.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <string>

using namespace tavro::test;

namespace {

using TConnection = std::unique_ptr<PGconn, decltype(&PQfinish)>;

// A connection as the service makes it: from the URI alone.
TConnection Connect(const std::string &uri) {
  return TConnection(PQconnectdb(uri.c_str()), &PQfinish);
}

// The first value of a query's answer, or "error: ..." when it fails.
std::string Ask(PGconn *conn, const std::string &sql) {
  PGresult *r = PQexec(conn, sql.c_str());
  std::string out;
  const ExecStatusType status = PQresultStatus(r);
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
    out = std::string("error: ") + PQresultErrorMessage(r);
  else if (PQntuples(r) > 0)
    out = PQgetvalue(r, 0, 0);
  PQclear(r);
  return out;
}

bool Fails(PGconn *conn) { return Ask(conn, "SELECT 1").rfind("error: ", 0) == 0; }

#define SKIP_WITHOUT(Harness)                                                                      \
  if (const std::string why = Harness::SkipReason(); !why.empty())                                 \
  GTEST_SKIP() << why

} // namespace

// What the store relies on: a database the tavro role owns and fills, a
// URI that stays valid, committed rows that survive a fast restart and a
// crash, and sessions that break (rather than hang) when the server goes.
TEST(PostgresHarness, CommittedRowsSurviveARestartAndAHardKill) {
  SKIP_WITHOUT(PostgresCluster);
  PostgresCluster cluster;
  ASSERT_TRUE(cluster.Start()) << cluster.Error();
  const std::string uri = cluster.CreateDatabase("harness");
  ASSERT_EQ(uri, "postgresql://tavro@127.0.0.1:" + std::to_string(cluster.Port()) + "/harness")
      << cluster.Error();
  EXPECT_EQ(cluster
                .Sql("postgres", "SELECT pg_get_userbyid(datdba) FROM pg_database "
                                 "WHERE datname = 'harness'")
                .Value(),
            "tavro");

  auto conn = Connect(uri);
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
  EXPECT_EQ(Ask(conn.get(), "SELECT current_user"), "tavro");
  EXPECT_EQ(Ask(conn.get(), "SELECT rolsuper::text FROM pg_roles WHERE rolname = current_user"),
            "false");
  ASSERT_EQ(Ask(conn.get(), "CREATE TABLE kept (n int)"), "");
  ASSERT_EQ(Ask(conn.get(), "INSERT INTO kept VALUES (1)"), "");

  ASSERT_TRUE(cluster.Restart()) << cluster.Error();
  EXPECT_TRUE(Fails(conn.get())) << "a session outlived a restart";
  conn = Connect(uri);
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
  EXPECT_EQ(Ask(conn.get(), "SELECT count(*) FROM kept"), "1");
  ASSERT_EQ(Ask(conn.get(), "INSERT INTO kept VALUES (2)"), "");

  const pid_t before = cluster.Pid();
  cluster.KillHard();
  EXPECT_FALSE(cluster.Running());
  EXPECT_NE(::kill(before, 0), 0) << "the postmaster outlived KillHard()";
  EXPECT_TRUE(Fails(conn.get()));
  EXPECT_NE(PQstatus(Connect(uri).get()), CONNECTION_OK);
  ASSERT_TRUE(cluster.Start()) << cluster.Error();
  conn = Connect(uri);
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
  EXPECT_EQ(Ask(conn.get(), "SELECT count(*) FROM kept"), "2");
  EXPECT_NE(cluster.Log().find("not properly shut down"), std::string::npos) << cluster.Log();

  // An administrator ending the sessions: the client's session breaks.
  EXPECT_EQ(cluster.TerminateConnections("harness"), 1);
  EXPECT_TRUE(Fails(conn.get()));
}

// Each test gets its own database on the shared cluster; what one creates
// the other does not see.
TEST(PostgresHarness, FreshDatabasesAreSeparate) {
  SKIP_WITHOUT(PostgresCluster);
  const std::string first = FreshPostgresDatabase();
  const std::string second = FreshPostgresDatabase();
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_NE(first.find("freshdatabasesareseparate"), std::string::npos) << first;
  auto a = Connect(first);
  auto b = Connect(second);
  ASSERT_EQ(PQstatus(a.get()), CONNECTION_OK) << PQerrorMessage(a.get());
  ASSERT_EQ(PQstatus(b.get()), CONNECTION_OK) << PQerrorMessage(b.get());
  ASSERT_EQ(Ask(a.get(), "CREATE TABLE only_here (n int)"), "");
  EXPECT_EQ(Ask(b.get(), "SELECT to_regclass('only_here') IS NULL"), "t");
}
