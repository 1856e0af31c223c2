// tavro-service replicas on one PostgreSQL store, with and without HAProxy
// in front: what the proxy and the extra replicas cost, and what a request
// costs in CPU, so that a capacity plan per replica can be written.
//
// One private PostgreSQL cluster, one fresh database with the demo survey
// (the first replica writes it, --demo; the other two find it), three
// replicas started once and kept for the whole run, and one HAProxy per
// configuration (its backend lists the first one, two or three replicas).
// The same clients, each logged in once as a demo user (sessions live in
// the store, so one token serves every replica), send the same mix of
// calls to
//   (1) the first replica directly, (2) HAProxy with one replica,
//   (3) HAProxy with two, (4) HAProxy with three,
// in interleaved rounds: each round runs every configuration once, in an
// order that rotates from round to round, for a fixed number of requests.
// The mix per client, in turn: the typical Standard Report of
// bench-service-load (getData_V5), the user's saved station sets
// (getUserGroups), the report again, and a save of one of the client's
// station sets (saveUserGroup, replacing it with other members), so
// writes to the store are part of every round.
//
// Printed: per configuration, requests/s (median over rounds), p50/p99
// latency over all rounds, the median of the per-round ratios of its
// throughput to (1)'s, and the CPU each request cost the replicas, the
// PostgreSQL server (every process of the cluster, from /proc), HAProxy
// and this program (the clients); then, on the first replica directly, the
// CPU of each kind of call, from which the capacity of a replica core
// follows, and the mix with and without its saves: a committed change
// moves the store version, and every connection of every replica then
// reads its catalog again (server/engine/catalog.cpp), so what a report
// costs depends on how often anything is written. The load average is
// printed before, after every round and at the end.
//
//   bench-replicas [ROUNDS] [REQUESTS_PER_ROUND]
//
// Defaults: 5 rounds of 2000 requests per configuration, 8 clients.
//
// Quirks:
// - Client, HAProxy, replicas and PostgreSQL share this machine's cores:
//   on a small machine the figures say what the proxy and extra replicas
//   cost, not how far replicas on machines of their own would scale.
// - Each call opens a connection of its own, as the analyser's report calls
//   do (only the data pump keeps its connection).
// - The harness's HAProxy balances round robin (the shipped configuration
//   says leastconn; with equal calls the two spread alike); its health
//   check runs every 2 s here, as shipped.
// - Skips (exit status 0) where PostgreSQL or HAProxy is not installed.

#include "bench/bench_figures.h"
#include "bench/bench_service_env.h"
#include "bench/bench_typical_report.h"
#include "cube/local_radio_cube.h"
#include "haproxy_process.h"
#include "postgres_cluster.h"
#include "report/data_request.h"
#include "service/soap/soap_service_proxy.h"
#include "service_process.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tavro;
using Clock = std::chrono::steady_clock;
using tavro::bench::LoadAverage;

namespace {

constexpr int kClients = 8;
constexpr int kReplicas = 3;
constexpr int kRespondents = 2000;

enum class TCall { Report, List, Save };
constexpr int kCallKinds = 3;
const char *const kCallNames[kCallKinds] = {"getData_V5 (typical report)", "getUserGroups (list)",
                                            "saveUserGroup (write)"};
const std::vector<TCall> kMix = {TCall::Report, TCall::List, TCall::Report, TCall::Save};

// ---------------------------------------------------------------------------
// CPU time from /proc

struct TStat {
  pid_t parent = 0;
  double own = 0;    // utime + stime
  double reaped = 0; // cutime + cstime: children that ended and were waited for
};

bool ReadStat(pid_t pid, TStat &out) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(file, text))
    return false;
  // The fields after the command name, which is in parentheses.
  const auto close = text.rfind(')');
  if (close == std::string::npos)
    return false;
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> f;
  for (std::string s; fields >> s && f.size() < 15;)
    f.push_back(s);
  if (f.size() < 15)
    return false;
  const double tick = double(sysconf(_SC_CLK_TCK));
  out.parent = pid_t(std::atol(f[1].c_str()));
  out.own = double(std::atoll(f[11].c_str()) + std::atoll(f[12].c_str())) / tick;
  out.reaped = double(std::atoll(f[13].c_str()) + std::atoll(f[14].c_str())) / tick;
  return true;
}

double OwnCpu(pid_t pid) {
  TStat s;
  return pid > 0 && ReadStat(pid, s) ? s.own : 0;
}

// Every process of the cluster: the postmaster with the children it has
// reaped, and the children still running (server processes of the
// replicas' connections, the checkpointer, the WAL writer...).
double ClusterCpu(pid_t postmaster) {
  TStat root;
  if (!ReadStat(postmaster, root))
    return 0;
  double total = root.own + root.reaped;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    TStat s;
    if (ReadStat(pid_t(std::atol(name.c_str())), s) && s.parent == postmaster)
      total += s.own + s.reaped;
  }
  return total;
}

struct TCpu {
  double replicas = 0, postgres = 0, haproxy = 0, client = 0;

  TCpu operator-(const TCpu &o) const {
    return {replicas - o.replicas, postgres - o.postgres, haproxy - o.haproxy, client - o.client};
  }
  TCpu &operator+=(const TCpu &o) {
    replicas += o.replicas;
    postgres += o.postgres;
    haproxy += o.haproxy;
    client += o.client;
    return *this;
  }
  double Total() const { return replicas + postgres + haproxy + client; }
};

// The processes whose CPU a run is charged with.
struct TPids {
  std::vector<pid_t> replicas;
  pid_t postmaster = -1;

  TCpu Read(pid_t haproxy) const {
    TCpu c;
    for (pid_t r : replicas)
      c.replicas += OwnCpu(r);
    c.postgres = ClusterCpu(postmaster);
    c.haproxy = OwnCpu(haproxy);
    c.client = OwnCpu(getpid());
    return c;
  }
};

// ---------------------------------------------------------------------------
// The load

struct TClient {
  QString token; // the session, also the userGUID of the calls that take one
  QString setName;
};

// What the calls send.
struct TWork {
  TGetDataV5Params report;
  std::vector<QString> memberLists; // station sets the saves alternate between
};

void Call(IQELTavroWS &ws, TCall call, const TClient &client, const TWork &work, int n) {
  switch (call) {
  case TCall::Report:
    if (ws.getData_V5(work.report).isEmpty())
      throw std::runtime_error("an empty report");
    break;
  case TCall::List:
    if (!ws.getUserGroups(client.token, QStringLiteral("STATIONSET")).contains(client.setName))
      throw std::runtime_error("the client's own set is not listed");
    break;
  case TCall::Save:
    ws.saveUserGroup(client.token, QStringLiteral("STATIONSET"), client.setName,
                     work.memberLists[std::size_t(n) % work.memberLists.size()]);
    break;
  }
}

struct TSample {
  std::array<std::vector<double>, kCallKinds> ms; // latency of each call, by kind
  int failures = 0;
  std::string firstError;
  double seconds = 0;
  TCpu cpu;

  std::size_t Calls() const { return ms[0].size() + ms[1].size() + ms[2].size(); }
  std::vector<double> All() const {
    std::vector<double> all;
    for (const auto &v : ms)
      all.insert(all.end(), v.begin(), v.end());
    return all;
  }
  void Add(const TSample &o) {
    for (int k = 0; k < kCallKinds; ++k)
      ms[k].insert(ms[k].end(), o.ms[k].begin(), o.ms[k].end());
    failures += o.failures;
    if (firstError.empty())
      firstError = o.firstError;
    seconds += o.seconds;
    cpu += o.cpu;
  }
};

// `requests` calls of `mix` from every client's proxy at once (each takes
// the next call number until there are none left): their latencies, the
// wall time and the CPU the processes spent meanwhile.
TSample RunLoad(const std::vector<std::unique_ptr<IQELTavroWS>> &proxies,
                const std::vector<TClient> &clients, const TWork &work,
                const std::vector<TCall> &mix, int requests, const TPids &pids, pid_t haproxy) {
  std::vector<TSample> perThread(proxies.size());
  std::atomic<int> next{0};
  const TCpu before = pids.Read(haproxy);
  const auto t0 = Clock::now();
  std::vector<std::thread> threads;
  threads.reserve(proxies.size());
  for (std::size_t i = 0; i < proxies.size(); ++i)
    threads.emplace_back([&, i] {
      TSample &mine = perThread[i];
      for (int n; (n = next++) < requests;) {
        const TCall call = mix[std::size_t(n) % mix.size()];
        const auto c0 = Clock::now();
        try {
          Call(*proxies[i], call, clients[i], work, n);
          mine.ms[int(call)].push_back(
              std::chrono::duration<double, std::milli>(Clock::now() - c0).count());
        } catch (const std::exception &e) {
          if (mine.failures++ == 0)
            mine.firstError = std::string(kCallNames[int(call)]) + ": " + e.what();
        }
      }
    });
  for (auto &t : threads)
    t.join();
  TSample out;
  out.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  out.cpu = pids.Read(haproxy) - before;
  for (const TSample &s : perThread)
    out.Add(s); // latencies and failures; a thread's own time and CPU are not kept
  return out;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

double Median(std::vector<double> v) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// ---------------------------------------------------------------------------
// The set-up

struct TSetup {
  test::PostgresCluster cluster;
  std::string database;
  std::vector<std::unique_ptr<test::ServiceProcess>> replicas;
  std::vector<std::unique_ptr<test::HaproxyProcess>> proxies; // backends of 1, 2, 3 replicas
  std::vector<TClient> clients;
  TWork work;
  TPids pids;
};

std::string FirstLine(const std::string &text) { return text.substr(0, text.find('\n')); }

bool StartReplicas(TSetup &s) {
  for (int i = 0; i < kReplicas; ++i) {
    // The first writes the demo into the empty database; the others find it.
    test::ServiceProcess::Options o =
        test::ServiceProcess::Options::OnDatabase(QString::fromStdString(s.database), i == 0);
    o.respondents = kRespondents;
    o.extraArguments = {QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1")};
    s.replicas.push_back(std::make_unique<test::ServiceProcess>(o));
    if (!s.replicas.back()->Started()) {
      std::fprintf(stderr, "replica %d did not start: %s\n", i + 1,
                   qPrintable(s.replicas.back()->StartError()));
      return false;
    }
    s.pids.replicas.push_back(s.replicas.back()->Pid());
  }
  for (int n = 1; n <= kReplicas; ++n) {
    test::HaproxyProcess::Options o;
    o.checkIntervalMs = 2000;
    s.proxies.push_back(std::make_unique<test::HaproxyProcess>(o));
    std::vector<std::string> addresses;
    addresses.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
      addresses.push_back(test::HaproxyProcess::ReplicaAddress(*s.replicas[std::size_t(i)]));
    if (!s.proxies.back()->Start(addresses)) {
      std::fprintf(stderr, "HAProxy with %d replicas did not start: %s\n", n,
                   s.proxies.back()->Error().c_str());
      return false;
    }
    for (int i = 0; i < n; ++i)
      if (!s.proxies.back()->WaitUntilUp(std::size_t(i), 30)) {
        std::fprintf(stderr, "replica %d is not up behind HAProxy: %s\n%s\n", i + 1,
                     s.proxies.back()->ServerState(std::size_t(i)).c_str(),
                     s.proxies.back()->Log().c_str());
        return false;
      }
  }
  return true;
}

// The report and the station sets from the demo as the analyser loads it,
// and the clients' sessions: every client logs in once, as "demo" or
// "colleague" in turn, and saves its set, which the list calls then find.
bool PrepareClients(TSetup &s) {
  const test::ServiceProcess &first = *s.replicas[0];
  TCubeConnection c;
  c.service = first.Proxy(120);
  c.baseAddress = first.BaseAddress();
  TLocalRadioCube cube(std::move(c));
  cube.Load();
  if (!cube.Login(QStringLiteral("demo"), QStringLiteral("demo"))) {
    std::fprintf(stderr, "the demo user cannot log in\n");
    return false;
  }
  s.work.report = bench::TypicalReport(cube);
  // Sets of ten stations, each starting one station further on.
  for (int start = 0; start < 10; ++start) {
    QString members;
    for (int i = start; i < start + 10 && i < cube.stations.Count(); ++i)
      members += cube.stations.Items(i)->GUID + QLatin1Char(',');
    s.work.memberLists.push_back(members);
  }
  for (int i = 0; i < kClients; ++i) {
    auto ws = first.Proxy(120);
    const QString user = i % 2 ? QStringLiteral("colleague") : QStringLiteral("demo");
    TClient client;
    client.token = ws->login2(user, user, QStringLiteral("bench"));
    client.setName = QStringLiteral("Bench set %1").arg(i + 1);
    if (client.token.size() != 64) {
      std::fprintf(stderr, "%s cannot log in: %s\n", qPrintable(user), qPrintable(client.token));
      return false;
    }
    ws->saveUserGroup(client.token, QStringLiteral("STATIONSET"), client.setName,
                      s.work.memberLists[0]);
    s.clients.push_back(client);
  }
  return true;
}

// One session, one store: a set saved through the first replica is listed
// by the last, and a report through HAProxy answers as one directly.
bool CheckSharedStore(const TSetup &s) {
  auto last = s.replicas.back()->Proxy(120);
  last->SetSessionToken(s.clients[0].token);
  if (!last->getUserGroups(s.clients[0].token, QStringLiteral("STATIONSET"))
           .contains(s.clients[0].setName)) {
    std::fprintf(stderr, "the last replica does not list the set saved through the first\n");
    return false;
  }
  auto direct = s.replicas[0]->Proxy(120);
  auto proxied = s.proxies.back()->Proxy(120);
  direct->SetSessionToken(s.clients[0].token);
  proxied->SetSessionToken(s.clients[0].token);
  const QString a = direct->getData_V5(s.work.report);
  const QString b = proxied->getData_V5(s.work.report);
  if (a.isEmpty() || a != b) {
    std::fprintf(stderr, "the report through HAProxy differs from the one asked directly\n");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The configurations and their rounds

struct TConfiguration {
  std::string name;
  const test::HaproxyProcess *haproxy = nullptr;     // none: the first replica directly
  std::vector<std::unique_ptr<IQELTavroWS>> proxies; // one a client, with its session
  std::vector<double> rates, ratios;                 // a value a round
  TSample pooled;
};

std::vector<TConfiguration> Configurations(const TSetup &s) {
  std::vector<TConfiguration> out(1 + s.proxies.size());
  out[0].name = "(1) one replica, directly";
  for (std::size_t n = 0; n < s.proxies.size(); ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "(%zu) HAProxy, %zu replica%s", n + 2, n + 1,
                  n == 0 ? "" : "s");
    out[n + 1].name = name;
    out[n + 1].haproxy = s.proxies[n].get();
  }
  for (TConfiguration &c : out)
    for (const TClient &client : s.clients) {
      c.proxies.push_back(c.haproxy ? c.haproxy->Proxy(120) : s.replicas[0]->Proxy(120));
      c.proxies.back()->SetSessionToken(client.token);
    }
  return out;
}

pid_t HaproxyPid(const TConfiguration &c) { return c.haproxy ? c.haproxy->Pid() : -1; }

void RunRounds(const TSetup &s, std::vector<TConfiguration> &configs, int rounds, int requests) {
  // A warm-up of every configuration, not counted: connections to the
  // store opened, caches filled.
  for (TConfiguration &c : configs)
    RunLoad(c.proxies, s.clients, s.work, kMix, std::max(requests / 4, 1), s.pids, HaproxyPid(c));
  const std::size_t n = configs.size();
  for (int round = 0; round < rounds; ++round) {
    std::vector<double> rate(n);
    std::string order;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = (std::size_t(round) + k) % n;
      TConfiguration &c = configs[i];
      const TSample sample =
          RunLoad(c.proxies, s.clients, s.work, kMix, requests, s.pids, HaproxyPid(c));
      rate[i] = double(sample.Calls()) / sample.seconds;
      c.rates.push_back(rate[i]);
      c.pooled.Add(sample);
      order += " (" + std::to_string(i + 1) + ")";
    }
    for (std::size_t i = 0; i < n; ++i)
      configs[i].ratios.push_back(rate[i] / rate[0]);
    std::printf("  round %d, in the order%s:", round + 1, order.c_str());
    for (std::size_t i = 0; i < n; ++i)
      std::printf(" %7.0f", rate[i]);
    std::printf(" requests/s, load %.2f\n", LoadAverage());
    std::fflush(stdout);
  }
}

void PrintConfigurations(const std::vector<TConfiguration> &configs) {
  std::printf("\n  %-28s %9s %8s %8s %8s %8s %7s | %8s %8s %8s %8s %6s\n", "", "req/s", "p50",
              "p99", "report", "report", "vs (1)", "replicas", "postgres", "haproxy", "clients",
              "cores");
  std::printf("  %-28s %9s %8s %8s %8s %8s %7s | %8s %8s %8s %8s %6s\n", "", "(median)", "ms", "ms",
              "p50 ms", "p99 ms", "median", "CPU ms", "CPU ms", "CPU ms", "CPU ms", "busy");
  for (const TConfiguration &c : configs) {
    const double calls = double(c.pooled.Calls());
    const TCpu &cpu = c.pooled.cpu;
    const auto perCall = [&](double seconds) { return calls > 0 ? 1000 * seconds / calls : 0; };
    std::printf("  %-28s %9.0f %8.2f %8.2f %8.2f %8.2f %6.3fx | %8.3f %8.3f %8.3f %8.3f %6.2f\n",
                c.name.c_str(), Median(c.rates), Percentile(c.pooled.All(), 0.5),
                Percentile(c.pooled.All(), 0.99), Percentile(c.pooled.ms[0], 0.5),
                Percentile(c.pooled.ms[0], 0.99), Median(c.ratios), perCall(cpu.replicas),
                perCall(cpu.postgres), perCall(cpu.haproxy), perCall(cpu.client),
                cpu.Total() / c.pooled.seconds);
    if (c.pooled.failures > 0)
      std::printf("  %-28s %d calls failed; the first: %s\n", "", c.pooled.failures,
                  c.pooled.firstError.c_str());
  }
}

// Each kind of call alone, then the mix with and without its saves, on
// the first replica directly, in interleaved rounds as the configurations
// are: the CPU a call costs the replica and PostgreSQL, and what one core
// of each serves.
void CostPerCall(const TSetup &s, const TConfiguration &direct, int rounds, int requests) {
  struct TRow {
    const char *name;
    std::vector<TCall> mix;
    TSample pooled;
  };
  std::vector<TRow> rows = {
      {kCallNames[0], {TCall::Report}, {}},
      {kCallNames[1], {TCall::List}, {}},
      {kCallNames[2], {TCall::Save}, {}},
      {"reads: report, list, rep., list",
       {TCall::Report, TCall::List, TCall::Report, TCall::List},
       {}},
      {"the mix: report, list, rep., save", kMix, {}},
  };
  for (int round = 0; round < rounds; ++round)
    for (std::size_t k = 0; k < rows.size(); ++k) {
      TRow &row = rows[(std::size_t(round) + k) % rows.size()];
      row.pooled.Add(RunLoad(direct.proxies, s.clients, s.work, row.mix, requests, s.pids,
                             HaproxyPid(direct)));
    }
  std::printf("\nOn the first replica directly, %d rounds of %d calls from %d clients per row "
              "(CPU per call)\n",
              rounds, requests, kClients);
  std::printf("  %-33s %8s %7s %7s | %8s %8s %8s %5s | %14s %14s\n", "", "calls/s", "p50 ms",
              "p99 ms", "replica", "postgres", "clients", "cores", "a replica core",
              "a postgres core");
  for (const TRow &row : rows) {
    const TSample &p = row.pooled;
    const double calls = double(p.Calls());
    const double replicaMs = calls > 0 ? 1000 * p.cpu.replicas / calls : 0;
    const double postgresMs = calls > 0 ? 1000 * p.cpu.postgres / calls : 0;
    std::printf("  %-33s %8.0f %7.2f %7.2f | %8.3f %8.3f %8.3f %5.2f | %12.0f/s %13.0f/s\n",
                row.name, calls / p.seconds, Percentile(p.All(), 0.5), Percentile(p.All(), 0.99),
                replicaMs, postgresMs, calls > 0 ? 1000 * p.cpu.client / calls : 0,
                p.cpu.Total() / p.seconds, replicaMs > 0 ? 1000 / replicaMs : 0,
                postgresMs > 0 ? 1000 / postgresMs : 0);
    if (p.failures > 0)
      std::printf("  %-33s %d calls failed; the first: %s\n", "", p.failures, p.firstError.c_str());
  }
  const auto perCall = [](const TSample &p, double TCpu::*part) {
    return 1000 * (p.cpu.*part) / double(std::max<std::size_t>(1, p.Calls()));
  };
  const TSample &report = rows[0].pooled, &mix = rows.back().pooled;
  const double reportMs = perCall(report, &TCpu::replicas);
  const double mixMs = perCall(mix, &TCpu::replicas);
  if (reportMs > 0 && mixMs > 0)
    std::printf("\nOne replica core serves about %.0f typical report requests/s while nothing is "
                "written (%.3f ms each),\nand about %.0f requests/s of the mix (%.3f ms each, "
                "half of them reports); PostgreSQL spends\n%.3f ms on a report and %.3f ms on a "
                "request of the mix.\n",
                1000 / reportMs, reportMs, 1000 / mixMs, mixMs, perCall(report, &TCpu::postgres),
                perCall(mix, &TCpu::postgres));
}

bool SetUp(TSetup &s) {
  if (!s.cluster.Start()) {
    std::fprintf(stderr, "PostgreSQL did not start: %s\n", s.cluster.Error().c_str());
    return false;
  }
  s.pids.postmaster = s.cluster.Pid();
  s.database = s.cluster.CreateDatabase("bench_replicas");
  if (s.database.empty()) {
    std::fprintf(stderr, "no database: %s\n", s.cluster.Error().c_str());
    return false;
  }
  return StartReplicas(s) && PrepareClients(s) && CheckSharedStore(s);
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir config;
  tavro::bench::UseOwnSettingsAndPrograms(config);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int requests = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;

  for (const std::string &why :
       {test::PostgresCluster::SkipReason(), test::HaproxyProcess::SkipReason()})
    if (!why.empty()) {
      std::printf("bench-replicas skipped: %s\n", why.c_str());
      return 0;
    }

  const double loadBefore = LoadAverage();
  const auto started = Clock::now();
  TSetup s;
  if (!SetUp(s))
    return 1;
  std::string haproxyVersion;
  test::RunProgram({test::HaproxyProcess::Program(), "-v"}, "", &haproxyVersion);
  std::printf("Replicas on one PostgreSQL store: PostgreSQL %s, %s\n",
              s.cluster.Sql("postgres", "SHOW server_version").Value().c_str(),
              FirstLine(haproxyVersion).c_str());
  std::printf("demo survey with %d respondents per survey; %d clients, each logged in once; "
              "per client in turn:\n  report, list, report, save (a new connection per call); "
              "replicas with 4 workers each\n",
              kRespondents, kClients);
  std::printf("set-up took %.1f s; load average before %.2f, now %.2f; %ld cores\n\n",
              std::chrono::duration<double>(Clock::now() - started).count(), loadBefore,
              LoadAverage(), sysconf(_SC_NPROCESSORS_ONLN));

  std::vector<TConfiguration> configs = Configurations(s);
  std::printf("%d rounds of %d requests per configuration, requests/s of (1) (2) (3) (4):\n",
              rounds, requests);
  RunRounds(s, configs, rounds, requests);
  PrintConfigurations(configs);
  std::printf("  (CPU ms: per request, summed over rounds; the replicas' column sums all three; "
              "cores busy: the CPU\n  of all of them over the wall time)\n");
  CostPerCall(s, configs[0], rounds, requests);
  std::printf("\nload average before %.2f, after %.2f\n", loadBefore, LoadAverage());
  return 0;
}
