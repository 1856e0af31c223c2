// Several tavro-service replicas on one PostgreSQL store: what one replica
// is told, every other knows at once (sessions, items, failed log-ins, new
// survey waves), and faults cost no acknowledged write and give no wrong
// answer: a replica killed under load behind HAProxy, PostgreSQL restarted
// under load, PostgreSQL not there yet when a replica starts. Everything is
// real: a private PostgreSQL cluster, the service programs, HAProxy with
// the shipped configuration's health check. Skipped (saying why) only where
// PostgreSQL or HAProxy is not installed.

#include "haproxy_process.h"
#include "postgres_cluster.h"
#include "service_process.h"

#include <gtest/gtest.h>

#include <QString>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace tavro;
using namespace tavro::test;
using namespace std::chrono_literals;

namespace {

// A Standard Report of one survey by station.
TGetDataV5Params ReportOfSurvey(int survey) { return test::ReportOfSurvey(survey, "1"); }

// `ws` logged in as `user` (whose password is the name); throws when refused.
std::unique_ptr<IQELTavroWS> LoggedIn(std::unique_ptr<IQELTavroWS> ws, const QString &user) {
  const QString token = ws->login2(user, user, "pc");
  if (token.size() != 64)
    throw std::runtime_error("log-in refused: " + token.toStdString());
  ws->SetSessionToken(token);
  return ws;
}

bool Succeeded(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// `count` replicas on one fresh database; the first creates the demo.
std::vector<std::unique_ptr<ServiceProcess>> StartReplicas(const std::string &store, int count,
                                                           const QStringList &extra = {}) {
  std::vector<std::unique_ptr<ServiceProcess>> out;
  for (int i = 0; i < count; ++i) {
    auto o = ServiceProcess::Options::OnDatabase(QString::fromStdString(store), i == 0);
    o.extraArguments = extra;
    out.push_back(std::make_unique<ServiceProcess>(o));
    EXPECT_TRUE(out.back()->Started()) << out.back()->StartError().toStdString();
  }
  return out;
}

// ---------------------------------------------------------------------------
// What one replica is told, the other knows

class AcrossReplicas : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!PostgresCluster::SkipReason().empty())
      return;
    s_store = new std::string(FreshPostgresDatabase());
    s_replicas = new std::vector<std::unique_ptr<ServiceProcess>>(
        StartReplicas(*s_store, 2, {"--login-failures", "5", "--trusted-proxy", "127.0.0.1"}));
  }
  static void TearDownTestSuite() {
    delete s_replicas;
    delete s_store;
    s_replicas = nullptr;
    s_store = nullptr;
  }
  void SetUp() override {
    SKIP_WITHOUT_POSTGRES();
    ASSERT_TRUE(s_replicas && s_replicas->size() == 2 && (*s_replicas)[1]->Started());
  }
  static ServiceProcess &replica(int i) { return *(*s_replicas)[static_cast<std::size_t>(i)]; }
  // A proxy of replica `i` that carries the session `token`.
  static std::unique_ptr<IQELTavroWS> withSession(int i, const QString &token) {
    auto ws = replica(i).Proxy();
    ws->SetSessionToken(token);
    return ws;
  }

  static inline std::string *s_store = nullptr;
  static inline std::vector<std::unique_ptr<ServiceProcess>> *s_replicas = nullptr;
};

TEST_F(AcrossReplicas, ASessionAndItsItemsAreSeenByEveryReplicaAtOnce) {
  auto first = replica(0).Session("demo");
  const QString token = first->SessionToken();
  auto second = withSession(1, token);
  // The session made at the first replica opens the second's lists.
  EXPECT_NO_THROW(second->Get_UserStationList2(token));
  const struct {
    const char *what;
    std::function<void(IQELTavroWS &, const QString &)> write;
    std::function<QString(IQELTavroWS &)> list;
  } cases[] = {
      {"audience",
       [&](IQELTavroWS &ws, const QString &name) {
         ws.addDemographic2(token, "6,15,15,99,5,~1,2,2,2,0,~", name, false, true);
       },
       [&](IQELTavroWS &ws) { return ws.Get_DemographicList2(token); }},
      {"combination station",
       [&](IQELTavroWS &ws, const QString &name) {
         ws.addStation2(token, "1,2,", name, false, true, 1);
       },
       [&](IQELTavroWS &ws) { return ws.Get_UserStationList2(token); }},
      {"station set",
       [&](IQELTavroWS &ws, const QString &name) {
         ws.saveUserGroup(token, "STATIONSET", name, "");
       },
       [&](IQELTavroWS &ws) { return ws.getUserGroups(token, "STATIONSET"); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    for (int writer = 0; writer < 2; ++writer) {
      const QString name = QStringLiteral("Across %1 %2").arg(c.what).arg(writer);
      IQELTavroWS &from = writer == 0 ? *first : *second;
      IQELTavroWS &to = writer == 0 ? *second : *first;
      EXPECT_EQ(c.list(to).indexOf(name), -1);
      ASSERT_NO_THROW(c.write(from, name));
      EXPECT_NE(c.list(to).indexOf(name), -1) << "written at one replica, listed at the other";
    }
  }
}

TEST_F(AcrossReplicas, FailedLogInsCountTogether) {
  // Five failures in all, spread over both replicas, lock the name at both.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(replica(i % 2).Proxy()->login2("admin", "guess", "pc").toStdString(), "-799");
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(replica(i).Proxy()->login2("admin", "admin", "pc").left(5).toStdString(), "-797:")
        << "replica " << i;
  // The administrator's unlock, through either replica's store, lifts it at both.
  ASSERT_TRUE(Succeeded(replica(1).Command({"unlock", "admin"})));
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(replica(i).Proxy()->login2("admin", "admin", "pc").size(), 64) << "replica " << i;
}

TEST_F(AcrossReplicas, ANewSurveyWaveImportedAnywhereIsTakenByAll) {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("tavro-wave-" + std::to_string(getpid())))
          .string();
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(Succeeded(replica(0).Command({"export-survey", "2023-Q1", dir})));
  {
    std::ifstream in(dir + "/survey.ini");
    std::stringstream text;
    text << in.rdbuf();
    std::string ini = text.str();
    ini.replace(ini.find("ident = 2023-Q1"), 15, "ident = 2026-Q4");
    ini.replace(ini.find("name = Q1 2023 (Jan-Mar)"), 24, "name = Q4 2026 (again)");
    std::ofstream(dir + "/survey.ini", std::ios::trunc) << ini;
  }
  auto watchers = std::vector<std::unique_ptr<IQELTavroWS>>();
  for (int i = 0; i < 2; ++i)
    watchers.push_back(replica(i).Session("colleague"));
  const QString first = watchers[1]->getData_V5(ReportOfSurvey(1));
  EXPECT_ANY_THROW(watchers[1]->getData_V5(ReportOfSurvey(9))) << "no ninth wave yet";
  // Imported through the first replica's command line, read by the
  // second between two of its requests, without a restart.
  std::string out;
  ASSERT_TRUE(Succeeded(replica(0).Command({"import-survey", dir}, {}, &out))) << out;
  std::filesystem::remove_all(dir);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(watchers[static_cast<std::size_t>(i)]->Get_surveyList().indexOf("Q4 2026"), -1);
    const std::string ninth =
        watchers[static_cast<std::size_t>(i)]->getData_V5(ReportOfSurvey(9)).toStdString();
    // The new wave holds the first one's people: the same figures.
    EXPECT_EQ(ninth.substr(ninth.find("\\n")),
              first.toStdString().substr(first.toStdString().find("\\n")));
  }
}

// ---------------------------------------------------------------------------
// Faults

// Clients that save sets with names of their own and read one report
// again and again, through `proxy`: every save answered without an error is
// counted as acknowledged, every answer compared with the reference.
class TLoad {
public:
  TLoad(const std::function<std::unique_ptr<IQELTavroWS>(const QString &)> &connect,
        const QString &reference)
      : m_reference(reference) {
    const char *users[] = {"demo", "colleague"};
    for (int t = 0; t < 4; ++t)
      m_threads.emplace_back([this, connect, user = QString(users[t % 2]), t] {
        std::unique_ptr<IQELTavroWS> ws;
        for (int i = 0; !m_stop; ++i) {
          try {
            if (!ws)
              ws = connect(user);
            const QString name = QStringLiteral("load %1 %2").arg(t).arg(i);
            ws->saveUserGroup(ws->SessionToken(), t < 2 ? "STATIONSET" : "AUDIENCESET", name, "");
            {
              std::lock_guard<std::mutex> lock(m_mutex);
              m_acknowledged[user].insert(name);
            }
            if (ws->getData_V5(ReportOfSurvey(1)) == m_reference)
              ++m_right;
            else
              ++m_wrong;
          } catch (const std::exception &) {
            ++m_errors;
            ws.reset(); // a session may have been refused: log in again
            std::this_thread::sleep_for(50ms);
          }
        }
      });
  }
  ~TLoad() { Stop(); }
  TLoad(const TLoad &) = delete;
  TLoad &operator=(const TLoad &) = delete;

  void Stop() {
    m_stop = true;
    for (auto &t : m_threads)
      if (t.joinable())
        t.join();
  }
  /// Waits until `more` right answers came after now (at most `limit`).
  bool WaitForRightAnswers(int more, std::chrono::seconds limit = 60s) {
    const int until = m_right + more;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (m_right < until && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    return m_right >= until;
  }
  int Right() const { return m_right; }
  int Wrong() const { return m_wrong; }
  int Errors() const { return m_errors; }
  /// The names whose save was answered, by user.
  std::map<QString, std::set<QString>> Acknowledged() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_acknowledged;
  }

private:
  QString m_reference;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_right{0}, m_wrong{0}, m_errors{0};
  mutable std::mutex m_mutex;
  std::map<QString, std::set<QString>> m_acknowledged;
  std::vector<std::thread> m_threads;
};

// Every acknowledged save is in the store, read through `service`.
void ExpectEveryAcknowledgedWriteKept(const ServiceProcess &service, const TLoad &load) {
  std::size_t checked = 0;
  for (const auto &[user, names] : load.Acknowledged()) {
    auto ws = service.Session(user);
    const QString sets = ws->getUserGroups(ws->SessionToken(), "STATIONSET") +
                         ws->getUserGroups(ws->SessionToken(), "AUDIENCESET");
    for (const QString &name : names) {
      EXPECT_NE(sets.indexOf(name), -1) << "acknowledged, then lost: " << name.toStdString();
      ++checked;
    }
  }
  EXPECT_GT(checked, 20u) << "too few writes to tell anything";
}

TEST(ReplicaFaults, AReplicaKilledUnderLoadLosesNoAcknowledgedWrite) {
  SKIP_WITHOUT_POSTGRES();
  if (const std::string why = HaproxyProcess::SkipReason(); !why.empty())
    GTEST_SKIP() << why;
  const std::string store = FreshPostgresDatabase();
  auto replicas = StartReplicas(store, 3, {"--trusted-proxy", "127.0.0.1"});
  HaproxyProcess proxy;
  std::vector<std::string> addresses;
  for (const auto &r : replicas)
    addresses.push_back(HaproxyProcess::ReplicaAddress(*r));
  ASSERT_TRUE(proxy.Start(addresses)) << proxy.Error();
  for (std::size_t i = 0; i < replicas.size(); ++i)
    ASSERT_TRUE(proxy.WaitUntilUp(i)) << proxy.ServerState(i);
  const QString reference = replicas[0]->Session("demo")->getData_V5(ReportOfSurvey(1));

  TLoad load([&](const QString &user) { return LoggedIn(proxy.Proxy(20), user); }, reference);
  ASSERT_TRUE(load.WaitForRightAnswers(20));
  ::kill(replicas[1]->Pid(), SIGKILL);
  ASSERT_TRUE(proxy.WaitForState(1, "DOWN", 10)) << proxy.ServerState(1);
  EXPECT_TRUE(load.WaitForRightAnswers(40)) << "the other replicas go on serving";
  load.Stop();
  EXPECT_EQ(load.Wrong(), 0) << "an answer differed from the reference";
  ExpectEveryAcknowledgedWriteKept(*replicas[0], load);
  // The killed replica leaves a stopped process for the harness to reap.
  replicas[1]->Stop();
  replicas.erase(replicas.begin() + 1);
}

TEST(ReplicaFaults, PostgresRestartedUnderLoadIsReconnectedAndLosesNothing) {
  SKIP_WITHOUT_POSTGRES();
  const std::string store = FreshPostgresDatabase();
  auto replicas = StartReplicas(store, 2);
  const QString reference = replicas[0]->Session("demo")->getData_V5(ReportOfSurvey(1));
  std::atomic<int> next{0};
  TLoad load(
      [&](const QString &user) {
        // Each client on one of the replicas, in turn.
        return LoggedIn(replicas[static_cast<std::size_t>(next++ % 2)]->Proxy(20), user);
      },
      reference);
  ASSERT_TRUE(load.WaitForRightAnswers(20));
  ASSERT_TRUE(SharedPostgresCluster().Restart()) << SharedPostgresCluster().Error();
  EXPECT_TRUE(load.WaitForRightAnswers(40)) << "the replicas serve again after the restart";
  load.Stop();
  EXPECT_EQ(load.Wrong(), 0) << "an answer differed from the reference";
  ExpectEveryAcknowledgedWriteKept(*replicas[1], load);
  for (const auto &r : replicas)
    EXPECT_NE(r->Log().find("reconnected to the store"), std::string::npos) << r->Log();
}

// Once PostgreSQL is back from a restart, no call fails: every pooled
// connection that lay idle through the restart is found closed before
// anything is sent on it and is opened again. Only calls made while it was
// down may fail.
TEST(ReplicaFaults, NoCallFailsOncePostgresIsBackFromARestart) {
  SKIP_WITHOUT_POSTGRES();
  const std::string store = FreshPostgresDatabase();
  auto replicas = StartReplicas(store, 2);
  std::vector<std::unique_ptr<IQELTavroWS>> sessions;
  for (const auto &r : replicas)
    sessions.push_back(r->Session("demo"));
  // Calls enough to leave several connections idle in each replica's pool.
  for (int i = 0; i < 20; ++i)
    for (const auto &ws : sessions)
      ASSERT_FALSE(ws->Get_DemographicList2(ws->SessionToken()).isEmpty());
  ASSERT_TRUE(SharedPostgresCluster().Restart()) << SharedPostgresCluster().Error();
  int failed = 0;
  std::string first;
  for (int i = 0; i < 30; ++i)
    for (const auto &ws : sessions) {
      try {
        ws->Get_DemographicList2(ws->SessionToken());
        ws->getUserGroups(ws->SessionToken(), "STATIONSET");
      } catch (const std::exception &e) {
        if (failed++ == 0)
          first = e.what();
      }
    }
  EXPECT_EQ(failed, 0) << "first failure: " << first;
  for (const auto &r : replicas)
    EXPECT_NE(r->Log().find("reconnected to the store"), std::string::npos) << r->Log();
}

// A single service's SQLite database moves into PostgreSQL whole: users
// log in with their passwords, their sessions and items are there, and the
// waves give the same figures. A store that holds data already is refused.
TEST(StoreCopy, ASingleServicesDatabaseMovesIntoPostgresWhole) {
  SKIP_WITHOUT_POSTGRES();
  ServiceProcess single;
  ASSERT_TRUE(single.Started()) << single.StartError().toStdString();
  ASSERT_FALSE(single.DatabasePath().startsWith(QStringLiteral("postgresql://")));
  auto ws = single.Session("demo");
  const QString token = ws->SessionToken();
  ws->addDemographic2(token, "6,15,15,99,5,~1,2,2,2,0,~", "Moved audience", false, true);
  ws->saveUserGroup(token, "STATIONSET", "Moved set", "");
  const QString reference = ws->getData_V5(ReportOfSurvey(1));
  ASSERT_TRUE(Succeeded(single.Stop()));

  const std::string store = FreshPostgresDatabase();
  const std::vector<std::string> copy = {BinDir() + "/tavro-service", "--store", store,
                                         "import-store", single.DatabasePath().toStdString()};
  std::string out;
  ASSERT_TRUE(Succeeded(RunProgram(copy, "", &out))) << out;
  EXPECT_NE(out.find("respondents"), std::string::npos) << out;

  ServiceProcess moved(ServiceProcess::Options::OnDatabase(QString::fromStdString(store), false));
  ASSERT_TRUE(moved.Started()) << moved.StartError().toStdString();
  auto kept = moved.Proxy();
  kept->SetSessionToken(token);
  EXPECT_NE(kept->Get_DemographicList2(token).indexOf("Moved audience"), -1);
  EXPECT_NE(kept->getUserGroups(token, "STATIONSET").indexOf("Moved set"), -1);
  EXPECT_EQ(kept->getData_V5(ReportOfSurvey(1)), reference);
  EXPECT_EQ(moved.Proxy()->login2("colleague", "colleague", "pc").size(), 64);
  // Once there, a second copy would mix two stores: refused.
  EXPECT_FALSE(Succeeded(RunProgram(copy, "", &out)));
  EXPECT_EQ(out.find("copied"), std::string::npos) << out;
}

TEST(ReplicaFaults, AStoreNotThereAtStartIsWaitedFor) {
  SKIP_WITHOUT_POSTGRES();
  PostgresCluster cluster;
  ASSERT_TRUE(cluster.Start()) << cluster.Error();
  const std::string store = cluster.CreateDatabase("late");
  ASSERT_FALSE(store.empty()) << cluster.Error();
  ASSERT_TRUE(cluster.Stop());
  // PostgreSQL comes up a few seconds after the replica.
  std::thread later([&] {
    std::this_thread::sleep_for(3s);
    cluster.Start();
  });
  ServiceProcess replica(ServiceProcess::Options::OnDatabase(QString::fromStdString(store)));
  later.join();
  ASSERT_TRUE(replica.Started()) << replica.StartError().toStdString();
  const std::string log = replica.Log();
  EXPECT_NE(log.find("cannot connect to the store"), std::string::npos) << log;
  EXPECT_NE(log.find("trying again"), std::string::npos) << log;
  EXPECT_NE(log.find("reached the store"), std::string::npos) << log;
  EXPECT_TRUE(replica.Proxy()->isReady());
}

} // namespace
