// tavro-service on loopback under load, bounded in time:
//
// 1. The largest requests the analyser sends, against the limit on request
//    bodies: the report over every station and every audience of a demo
//    enlarged to a large survey's metadata, and the saved sets of all of
//    them, measured as the analyser's own proxy puts them on the wire.
// 2. Report latency while log-ins keep coming: report clients ask for a
//    typical Standard Report in a loop, alone, then with many clients
//    logging in at the same time (checking a password is slow on purpose;
//    log-ins have workers of their own, so reports should not queue behind
//    them). The figures are percentiles of the report calls' latency.
//
// 3. An office behind one address: 16, 128 and 200 clients on loopback
//    against a service with its default limits, each asking for the
//    typical report in a loop; the latencies, the calls refused, and the
//    service's CPU time per report.
//
// 4. The abuse mix: four normal clients ask for their reports and a user
//    logs in every half second, while attackers send switching reports that
//    name one station 60,000 times (120 KB each; once 6 s and 7.7 MB of
//    answer, now refused) and flood log-ins with wrong passwords from 200
//    addresses (named in the X-Forwarded-For header of a trusted proxy; all
//    traffic stays on loopback). The figures are the normal client's
//    report and log-in latencies during it.
//
//   bench-service-load [SECONDS_PER_PHASE] [REPORT_CLIENTS] [LOGIN_CLIENTS] [PART]
//
// Defaults: 10 s, 16 report clients, 240 log-in clients (256 clients in
// all). The service runs with its default workers; the connection limit of
// one address is raised, since every client here comes from loopback.

#include "bench/bench_figures.h"
#include "bench/bench_service_env.h"
#include "bench/bench_typical_report.h"
#include "cube/local_radio_cube.h"
#include "recording_http_server.h"
#include "report/data_request.h"
#include "service/soap/soap_service_proxy.h"
#include "service_process.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tavro;
using Clock = std::chrono::steady_clock;
using tavro::bench::LoadAverage;
using tavro::bench::TypicalReport;

namespace {

const QStringList kLargeArguments = {
    QStringLiteral("--demo-stations"),  QStringLiteral("1000"),
    QStringLiteral("--demo-questions"), QStringLiteral("600"),
    QStringLiteral("--demo-answers"),   QStringLiteral("8000"),
    QStringLiteral("--demo-audiences"), QStringLiteral("500"),
};

bool Started(test::ServiceProcess &service, const char *what) {
  if (!service.Started()) {
    std::fprintf(stderr, "the %s service did not start: %s\n", what,
                 qPrintable(service.StartError()));
    return false;
  }
  return true;
}

std::unique_ptr<TLocalRadioCube> LoggedInCube(const test::ServiceProcess &service) {
  TCubeConnection c;
  c.service = service.Proxy();
  c.baseAddress = service.BaseAddress();
  auto cube = std::make_unique<TLocalRadioCube>(std::move(c));
  cube->Load();
  if (!cube->Login(QStringLiteral("demo"), QStringLiteral("demo")))
    return nullptr;
  return cube;
}

// ---------------------------------------------------------------------------
// 1. The largest requests

// Bytes of each request the proxy sends to a listener that records them.
struct TWire {
  test::RecordingHttpServer server{[](const test::THttpRequest &) {
    return test::THttpResponse{200, "text/xml",
                               test::SoapResponseEnvelope("x", "<return></return>")};
  }};
  std::unique_ptr<IQELTavroWS> proxy =
      CreateServiceProxy(false, QString::fromStdString(server.BaseAddress()));
  std::size_t Last() const { return server.LastRequest().body.size(); }
};

void LargestRequests(const test::ServiceProcess &service, std::size_t limit) {
  auto cube = LoggedInCube(service);
  if (!cube) {
    std::fprintf(stderr, "cannot log in to the large demo\n");
    return;
  }
  TReportSelection s;
  s.surveyListInUse = false;
  for (TLocalSurvey *survey : cube->surveys)
    s.tickedSurveys.push_back(survey);
  for (TLocalStation *station : cube->stations)
    s.collectedStations.push_back(station);
  for (TLocalDemographic *audience : cube->audiences)
    s.collectedAudiences.push_back(audience);
  s.downQuestionId = DimStations;
  s.acrossQuestionId = DimAudiences;
  s.measures.fill(true);
  TGetDataV5Params everything = ComposeRequest(s);

  TWire wire;
  try {
    wire.proxy->getData_V5(everything);
  } catch (const std::exception &) {
  }
  const std::size_t report = wire.Last();
  QString stationGuids, audienceGuids;
  for (TLocalStation *station : cube->stations)
    stationGuids += station->GUID + QLatin1Char(',');
  for (TLocalDemographic *audience : cube->audiences)
    audienceGuids += audience->GUID + QLatin1Char(',');
  wire.proxy->saveUserGroup(cube->userGUID, "STATIONSET", "Every station", stationGuids);
  const std::size_t stationSet = wire.Last();
  wire.proxy->saveUserGroup(cube->userGUID, "AUDIENCESET", "Every audience", audienceGuids);
  const std::size_t audienceSet = wire.Last();
  QString combination;
  for (TLocalStation *station : cube->stations)
    if (station->industryCode != QLatin1String("0"))
      combination += QString::number(station->ID) + QLatin1Char(',');
  wire.proxy->addStation2(cube->userGUID, combination, "Every station", false, true, 1);
  const std::size_t combi = wire.Last();

  std::printf("Largest requests (large demo: %d stations, %d audiences, %d surveys)\n",
              int(cube->stations.Count()), int(cube->audiences.Count()),
              int(cube->surveys.Count()));
  std::printf("  %-58s %9zu bytes\n", "getData_V5, every station down, every audience across",
              report);
  std::printf("  %-58s %9zu bytes\n", "saveUserGroup, every station", stationSet);
  std::printf("  %-58s %9zu bytes\n", "saveUserGroup, every audience", audienceSet);
  std::printf("  %-58s %9zu bytes\n", "addStation2, a combination of every station", combi);
  std::printf("  %-58s %9zu bytes (%.1fx the largest)\n", "limit on a request body", limit,
              double(limit) / double(std::max({report, stationSet, audienceSet, combi})));
}

// ---------------------------------------------------------------------------
// 2. Report latency with log-ins

struct TLatencies {
  std::mutex mutex;
  std::vector<double> ms;
  int failures = 0;
  void Add(double v) {
    std::lock_guard lock(mutex);
    ms.push_back(v);
  }
  void Fail() {
    std::lock_guard lock(mutex);
    ++failures;
  }
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

void PrintRow(const char *what, TLatencies &l, double seconds, bool endLine = true) {
  std::printf("  %-34s %7zu %8.1f/s %8.1f %8.1f %8.1f %8.1f %6d", what, l.ms.size(),
              double(l.ms.size()) / seconds, Percentile(l.ms, 0.5), Percentile(l.ms, 0.95),
              Percentile(l.ms, 0.99),
              l.ms.empty() ? 0.0 : *std::max_element(l.ms.begin(), l.ms.end()), l.failures);
  if (endLine)
    std::printf("\n");
}

// One thread per session asking for `report` again and again until `stop`.
void StartReportClients(std::vector<std::thread> &threads,
                        const std::vector<std::unique_ptr<IQELTavroWS>> &sessions,
                        const TGetDataV5Params &report, const std::atomic<bool> &stop,
                        TLatencies &reports) {
  for (const auto &session : sessions)
    threads.emplace_back([&, ws = session.get()] {
      while (!stop) {
        const auto t0 = Clock::now();
        try {
          ws->getData_V5(report);
          reports.Add(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        } catch (const std::exception &) {
          reports.Fail();
        }
      }
    });
}

void Phase(const test::ServiceProcess &service, const TGetDataV5Params &report, double seconds,
           int reportClients, int loginClients, TLatencies &reports, TLatencies &logins) {
  // The report clients log in first (as a user the log-in clients do not
  // use, whose sessions would push theirs out).
  std::vector<std::unique_ptr<IQELTavroWS>> sessions;
  for (int i = 0; i < reportClients; ++i) {
    sessions.push_back(service.Proxy(120));
    sessions.back()->login2("admin", "admin", "bench");
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(loginClients));
  for (int i = 0; i < loginClients; ++i)
    threads.emplace_back([&, i] {
      auto ws = service.Proxy(120);
      const QString user = i % 2 ? QStringLiteral("demo") : QStringLiteral("colleague");
      while (!stop) {
        const auto t0 = Clock::now();
        try {
          if (ws->login2(user, user, "bench").size() == 64)
            logins.Add(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
          else
            logins.Fail();
        } catch (const std::exception &) {
          logins.Fail();
        }
      }
    });
  // Reports start once the log-ins are under way.
  if (loginClients > 0)
    std::this_thread::sleep_for(std::chrono::seconds(1));
  StartReportClients(threads, sessions, report, stop, reports);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto &t : threads)
    t.join();
}

// ---------------------------------------------------------------------------
// 3. An office behind one address

// CPU seconds the process has used so far (user and system).
double CpuSeconds(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly))
    return 0;
  const QByteArray text = stat.readAll();
  // The fields after the command name, which is in parentheses.
  const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
  if (f.size() < 13)
    return 0;
  return double(f[11].toLongLong() + f[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// `clients` analysers on loopback, so all from one address, against a
// service with its default limits: each logs in, then asks for the typical
// report again and again. Prints the latencies, the failures (a refused
// connection is one) and the service's CPU time per report, from which the
// reports one core can serve follow.
void OfficePhase(const TGetDataV5Params &report, int respondents, double seconds,
                 const std::vector<int> &clientCounts) {
  test::ServiceProcess::Options options;
  options.respondents = respondents;
  test::ServiceProcess service(options);
  if (!Started(service, "office"))
    return;
  std::printf("\nAn office behind one address: every client on loopback, the service's default "
              "limits,\n%.0f s per row, each client asking for the typical report in a loop (ms; "
              "%d respondents per survey)\n",
              seconds, respondents);
  std::printf("  %-34s %7s %10s %8s %8s %8s %8s %6s %12s %6s\n", "", "calls", "rate", "p50", "p95",
              "p99", "max", "failed", "service CPU", "load");
  for (int clients : clientCounts) {
    std::vector<std::unique_ptr<IQELTavroWS>> sessions;
    int refusedLogins = 0;
    for (int i = 0; i < clients; ++i) {
      sessions.push_back(service.Proxy(120));
      try {
        if (sessions.back()->login2("admin", "admin", "bench").size() != 64)
          ++refusedLogins;
      } catch (const std::exception &) {
        ++refusedLogins;
      }
    }
    TLatencies reports;
    std::atomic<bool> stop{false};
    const double cpu0 = CpuSeconds(service.Pid());
    std::vector<std::thread> threads;
    threads.reserve(sessions.size());
    StartReportClients(threads, sessions, report, stop, reports);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto &t : threads)
      t.join();
    const double cpu = CpuSeconds(service.Pid()) - cpu0;
    const std::string row =
        std::to_string(clients) + " clients" +
        (refusedLogins ? " (" + std::to_string(refusedLogins) + " not logged in)" : std::string());
    PrintRow(row.c_str(), reports, seconds, false);
    std::printf(" %9.2f ms %6.2f\n",
                reports.ms.empty() ? 0.0 : 1000 * cpu / double(reports.ms.size()), LoadAverage());
  }
}

// ---------------------------------------------------------------------------
// 4. The abuse mix

struct TAbuse {
  TLatencies reports, userLogins, amplified, flood;
};

void AbusePhase(const test::ServiceProcess &service, const TGetDataV5Params &report, int surveyId,
                int stationId, double seconds, TAbuse &out) {
  constexpr int kNormalClients = 4, kAmplifiers = 4, kFlooders = 32, kAddresses = 200;
  std::vector<std::unique_ptr<IQELTavroWS>> normal, amplifiers;
  for (int i = 0; i < kNormalClients; ++i) {
    normal.push_back(service.Proxy(120));
    normal.back()->login2("admin", "admin", "bench");
  }
  for (int i = 0; i < kAmplifiers; ++i) {
    amplifiers.push_back(service.Proxy(120));
    amplifiers.back()->login2("colleague", "colleague", "bench");
  }
  const QString repeated = QStringLiteral("1,").repeated(60000);
  std::atomic<bool> stop{false};
  std::atomic<int> nextAddress{0};
  auto ms = [](Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  std::vector<std::thread> threads;
  threads.reserve(amplifiers.size());
  for (auto &a : amplifiers)
    threads.emplace_back([&, ws = a.get()] {
      while (!stop) {
        const auto t0 = Clock::now();
        try {
          ws->switchingReport1(surveyId, stationId, 0, 1, repeated);
          out.amplified.Fail(); // answered: the hole is open
        } catch (const std::exception &) {
          out.amplified.Add(ms(t0)); // refused, as it should be
        }
      }
    });
  for (int i = 0; i < kFlooders; ++i)
    threads.emplace_back([&] {
      while (!stop) {
        // Documentation addresses, in a header only.
        const int n = nextAddress++ % kAddresses;
        const std::string address =
            (n < 100 ? "192.0.2." : "198.51.100.") + std::to_string(1 + n % 100);
        const std::string body = test::SoapEnvelope(
            "<ns:login2><username>demo</username><password>guess" + std::to_string(n) +
            "</password><credentials>x</credentials></ns:login2>");
        const auto t0 = Clock::now();
        auto a = service.Http("POST", "/webservices/qeltavws.dll/soap/IQELTavroWS", body,
                              "Content-Type: text/xml; charset=utf-8\r\n"
                              "SOAPAction: \"urn:qeltavrowsIntf-IQELTavroWS#login2\"\r\n"
                              "X-Forwarded-For: " +
                                  address + "\r\n");
        if (a.status == 200)
          out.flood.Add(ms(t0));
        else
          out.flood.Fail();
      }
    });
  // The normal clients start once the abuse is under way.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (auto &n : normal)
    threads.emplace_back([&, ws = n.get()] {
      while (!stop) {
        const auto t0 = Clock::now();
        try {
          ws->getData_V5(report);
          out.reports.Add(ms(t0));
        } catch (const std::exception &) {
          out.reports.Fail();
        }
      }
    });
  threads.emplace_back([&] {
    auto ws = service.Proxy(120);
    while (!stop) {
      const auto t0 = Clock::now();
      try {
        if (ws->login2("demo", "demo", "bench").size() == 64)
          out.userLogins.Add(ms(t0));
        else
          out.userLogins.Fail();
      } catch (const std::exception &) {
        out.userLogins.Fail();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto &t : threads)
    t.join();
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir config;
  tavro::bench::UseOwnSettingsAndPrograms(config);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const int reportClients = argc > 2 ? std::atoi(argv[2]) : 16;
  const int loginClients = argc > 3 ? std::atoi(argv[3]) : 240;
  // A fourth argument runs one part alone: "requests", "logins", "office"
  // or "abuse".
  const std::string only = argc > 4 ? argv[4] : "";
  auto runs = [&](const char *part) { return only.empty() || only == part; };

  if (runs("requests")) {
    test::ServiceProcess large(test::ServiceProcess::Options::WithArguments(kLargeArguments));
    if (!Started(large, "large demo"))
      return 1;
    LargestRequests(large, std::size_t{1024} * 1024);
  }

  test::ServiceProcess::Options options = test::ServiceProcess::Options::WithArguments(
      {"--workers", "8", "--max-connections-per-address", "2048"});
  options.respondents = 4000;
  test::ServiceProcess service(options);
  if (!Started(service, "demo"))
    return 1;
  auto cube = LoggedInCube(service);
  if (!cube)
    return 1;
  const TGetDataV5Params report = TypicalReport(*cube);

  if (runs("logins")) {
    std::printf("\nReport latency on loopback, %.0f s per phase (ms; %d report clients)\n", seconds,
                reportClients);
    std::printf("  %-34s %7s %10s %8s %8s %8s %8s %6s\n", "", "calls", "rate", "p50", "p95", "p99",
                "max", "failed");
    TLatencies alone, noLogins;
    Phase(service, report, seconds, reportClients, 0, alone, noLogins);
    PrintRow("reports alone", alone, seconds);
    TLatencies withLogins, logins;
    Phase(service, report, seconds, reportClients, loginClients, withLogins, logins);
    const std::string row = "reports, " + std::to_string(loginClients) + " clients logging in";
    PrintRow(row.c_str(), withLogins, seconds);
    PrintRow("  the log-ins meanwhile", logins, seconds);
  }

  if (runs("office"))
    OfficePhase(report, 12000, seconds, {16, 128, 200});
  if (!runs("abuse"))
    return 0;

  // The abuse mix, on a service behind a trusted proxy (loopback), so that
  // the flood can name many addresses.
  test::ServiceProcess::Options abuseOptions = test::ServiceProcess::Options::WithArguments(
      {"--workers", "8", "--max-connections-per-address", "2048", "--trusted-proxy", "127.0.0.1"});
  abuseOptions.respondents = 4000;
  test::ServiceProcess abused(abuseOptions);
  if (!Started(abused, "abused demo"))
    return 1;
  TAbuse abuse;
  AbusePhase(abused, report, cube->surveys.Items(0)->ID, cube->stations.Items(0)->ID, seconds,
             abuse);
  std::printf("\nThe abuse mix, %.0f s (ms; 4 normal report clients, a user logging in every "
              "0.5 s,\n4 clients sending switching reports of one station 60,000 times, 32 "
              "flooding\nwrong log-ins from 200 addresses)\n",
              seconds);
  std::printf("  %-34s %7s %10s %8s %8s %8s %8s %6s\n", "", "calls", "rate", "p50", "p95", "p99",
              "max", "failed");
  PrintRow("normal reports", abuse.reports, seconds);
  PrintRow("the user's log-ins", abuse.userLogins, seconds);
  PrintRow("amplification attempts (refused)", abuse.amplified, seconds);
  PrintRow("flooded log-ins (answered)", abuse.flood, seconds);
  return 0;
}
