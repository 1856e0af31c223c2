// The harness of the tests with several replicas: a private PostgreSQL
// cluster keeps what was committed across a restart and a hard kill and
// hands out databases the "tavro" role owns; HAProxy in front of two demo
// services forwards calls, takes a stopped replica out by its health
// check, retries a refused connection on the other replica, drops a
// forged X-Forwarded-For, and drains and restores a replica on command.
// Skipped where PostgreSQL or HAProxy is not installed.

#include "haproxy_process.h"
#include "postgres_cluster.h"
#include "raw_connection.h"
#include "service_process.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <filesystem>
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

namespace {

// Two demo replicas that take the client's address from HAProxy, and
// HAProxy in front of them with both servers up.
class HaproxyHarness : public testing::Test {
protected:
  void SetUp() override {
    SKIP_WITHOUT(HaproxyProcess);
    for (auto &r : m_replicas) {
      r = std::make_unique<ServiceProcess>(
          ServiceProcess::Options::WithArguments({"--trusted-proxy", "127.0.0.1"}));
      ASSERT_TRUE(r->Started()) << r->StartError().toStdString();
    }
    ASSERT_TRUE(m_proxy.Start({HaproxyProcess::ReplicaAddress(*m_replicas[0]),
                               HaproxyProcess::ReplicaAddress(*m_replicas[1])}))
        << m_proxy.Error();
    for (std::size_t i = 0; i < 2; ++i)
      ASSERT_TRUE(m_proxy.WaitUntilUp(i)) << m_proxy.ServerState(i) << "\n" << m_proxy.Log();
  }

  // isReady through HAProxy on a new connection each time.
  bool readyThroughProxy() const {
    const THttpAnswer a = m_proxy.Http(
        "POST", "/webservices/qeltavws.dll/soap/IQELTavroWS", SoapEnvelope("<ns:isReady/>"),
        "Content-Type: text/xml; charset=utf-8\r\n"
        "SOAPAction: \"urn:qeltavrowsIntf-IQELTavroWS#isReady\"\r\n");
    return a.status == 200 && a.body.find(">true</return>") != std::string::npos;
  }

  // The requests HAProxy gave replica `i` so far.
  int served(std::size_t i) const { return std::atoi(m_proxy.ServerStat(i, "stot").c_str()); }

  std::unique_ptr<ServiceProcess> m_replicas[2];
  HaproxyProcess m_proxy;
};

// login2 with an X-Forwarded-For of the caller's choosing, sent to `port`:
// the answer's return text.
std::string LogInClaiming(int port, const std::string &address, const std::string &user) {
  return LogInForwarded(port, address, user, user);
}

} // namespace

// Calls go to both replicas in turn; a replica that stops is out of the
// round robin at once for the requests HAProxy retries elsewhere, and
// marked down by the health check soon after.
TEST_F(HaproxyHarness, CallsReachBothReplicasAndAStoppedOneIsTakenOut) {
  auto ws = m_proxy.Proxy();
  EXPECT_TRUE(ws->isReady());
  for (int i = 0; i < 6; ++i)
    EXPECT_TRUE(readyThroughProxy());
  EXPECT_GE(served(0), 3);
  EXPECT_GE(served(1), 3);

  EXPECT_EQ(m_replicas[1]->Stop(), 0);
  for (int i = 0; i < 6; ++i)
    EXPECT_TRUE(readyThroughProxy()) << "call " << i << " after the stop\n" << m_proxy.Log();
  EXPECT_TRUE(m_proxy.WaitForState(1, "DOWN", 5)) << m_proxy.ServerState(1);
  EXPECT_EQ(m_proxy.ServerState(0), "UP");
  const int before = served(0);
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(readyThroughProxy());
  EXPECT_EQ(served(0), before + 4);
}

// The shipped check asks GET /health: a replica whose database is gone
// answers 503 and is taken out while the other serves, and comes back
// once its database is there again. The replicas log none of the checks.
TEST_F(HaproxyHarness, AReplicaThatCannotReadItsDatabaseIsTakenOut) {
  if (OnPostgres())
    GTEST_SKIP() << "SQLite only: the file of a replica's database";
  EXPECT_NE(m_proxy.Config().find("uri /health"), std::string::npos) << m_proxy.Config();
  const std::string db = m_replicas[1]->DatabasePath().toStdString();
  std::filesystem::rename(db, db + ".away");
  EXPECT_TRUE(m_proxy.WaitForState(1, "DOWN", 10)) << m_proxy.ServerState(1);
  const int before = served(0);
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(readyThroughProxy());
  EXPECT_EQ(served(0), before + 4);
  std::filesystem::rename(db + ".away", db);
  EXPECT_TRUE(m_proxy.WaitUntilUp(1, 10)) << m_proxy.ServerState(1);
  for (const auto &r : m_replicas) {
    const std::string log = r->Log();
    EXPECT_EQ(log.find("op=GET /health"), std::string::npos) << log;
    EXPECT_EQ(log.find("op=isReady"), std::string::npos) << log;
  }
  EXPECT_NE(m_replicas[1]->Log().find("warning: the health check answers 503"), std::string::npos)
      << m_replicas[1]->Log();
}

// A replica trusts HAProxy's X-Forwarded-For; HAProxy replaces the one a
// client sends, so a client cannot claim an address a user is bound to.
TEST_F(HaproxyHarness, AForgedForwardedAddressDoesNotReachTheReplicas) {
  // "office" may log in from 192.0.2.0/24 only.
  EXPECT_EQ(LogInClaiming(m_replicas[0]->Port(), "192.0.2.7", "office").size(), 64u)
      << "the replica does not take the address from its trusted proxy";
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(LogInClaiming(m_proxy.Port(), "192.0.2.7", "office"), "-798");
  EXPECT_EQ(LogInClaiming(m_proxy.Port(), "192.0.2.7", "demo").size(), 64u);
}

// HAProxy sends the requests of many clients on the connections it keeps
// open to a replica. Each request's own X-Forwarded-For names its client:
// the first client's address once stuck to the connection, so that a
// stranger whose request came on it later logged in as a user bound to
// that client's address.
TEST_F(HaproxyHarness, OnAConnectionHAProxyReusesEachClientIsItself) {
  // Three users bound to 127.0.0.7; a stranger at 127.0.0.9 tries each
  // three times, fewer than the failures after which its attempts are
  // spaced out.
  const std::string users[] = {"office", "colleague", "admin"};
  for (const auto &replica : m_replicas)
    for (const std::string &user : users)
      ASSERT_EQ(replica->Command({"allow", user, "127.0.0.7"}), 0);
  auto call = [](const std::string &element, const std::string &action) {
    const std::string body = SoapEnvelope(element);
    return "POST /webservices/qeltavws.dll/soap/IQELTavroWS HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Content-Type: text/xml; charset=utf-8\r\nSOAPAction: "
           "\"urn:qeltavrowsIntf-IQELTavroWS#" +
           action + "\"\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const std::string ready = call("<ns:isReady/>", "isReady");
  // A client's log-in as the second request of its connection to HAProxy
  // (the first of a connection never goes on another client's).
  auto logIn = [&](const char *from, const std::string &user) {
    TRawConnection c(m_proxy.Port(), 0, from);
    c.Send(ready);
    c.Receive(10000);
    c.Send(call("<ns:login2><username>" + user + "</username><password>" + user +
                    "</password><credentials>pc</credentials></ns:login2>",
                "login2"));
    const std::string answer = c.Receive(10000);
    const auto start = answer.find('>', answer.find("<return")) + 1;
    return answer.substr(start, answer.find("</return>") - start);
  };
  for (int round = 0; round < 9; ++round) {
    const std::string &user = users[round % 3];
    SCOPED_TRACE(user + ", round " + std::to_string(round));
    EXPECT_EQ(logIn("127.0.0.7", user).size(), 64u);
    EXPECT_EQ(logIn("127.0.0.9", user), "-798");
  }
}

// Draining takes a replica out of the round robin until it is made ready
// again; maintenance likewise, and the health check does not undo either.
TEST_F(HaproxyHarness, DrainAndMaintenanceHoldAReplicaOutUntilItIsReady) {
  const struct {
    const char *what;
    bool (HaproxyProcess::*command)(std::size_t) const;
    const char *state;
  } cases[] = {{"drain", &HaproxyProcess::Drain, "DRAIN"},
               {"maintenance", &HaproxyProcess::Maintenance, "MAINT"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE((m_proxy.*c.command)(0));
    EXPECT_EQ(m_proxy.ServerState(0), c.state);
    const int kept = served(0);
    for (int i = 0; i < 4; ++i)
      EXPECT_TRUE(readyThroughProxy());
    EXPECT_EQ(served(0), kept);
    // Several check intervals later it is still out.
    EXPECT_FALSE(m_proxy.WaitForState(0, "UP", 1));
    ASSERT_TRUE(m_proxy.Ready(0));
    EXPECT_TRUE(m_proxy.WaitUntilUp(0, 5)) << m_proxy.ServerState(0);
    for (int i = 0; i < 4; ++i)
      EXPECT_TRUE(readyThroughProxy());
    EXPECT_GE(served(0), kept + 2);
  }
  EXPECT_FALSE(m_proxy.Drain(7)) << "a server that does not exist";
}
