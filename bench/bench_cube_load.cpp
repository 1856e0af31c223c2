// The time a user waits after logging in: connecting to the service on
// loopback, loading the whole cube and logging in, against the demo survey
// and against a demo enlarged to the size of a large survey's metadata
// (stations, questions and answers, standard audiences).
//
// Where the time goes is printed twice over: the cube's own steps, timed
// between its status messages, and the service calls those steps make,
// timed on the bare proxy (the service's answer and its transfer, without
// the cube reading it).

#include "bench/bench_service_env.h"
#include "cube/local_radio_cube.h"
#include "service/soap/soap_service_proxy.h"
#include "service_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

using namespace tavro;

namespace {

// The options of the large demo.
const QStringList kLargeArguments = {
    QStringLiteral("--demo-stations"),  QStringLiteral("1000"),
    QStringLiteral("--demo-questions"), QStringLiteral("600"),
    QStringLiteral("--demo-answers"),   QStringLiteral("8000"),
    QStringLiteral("--demo-audiences"), QStringLiteral("500"),
};

TCubeConnectOptions optionsFor(const QString &address) {
  TCubeConnectOptions o;
  o.createProxy = [address](const QString &) { return CreateServiceProxy(false, address); };
  return o;
}

void ConnectLoadLogin(benchmark::State &state, const test::ServiceProcess *service) {
  const TCubeConnectOptions options = optionsFor(service->BaseAddress());
  int stations = 0, questions = 0, audiences = 0;
  for (auto _ : state) {
    TLocalRadioCube cube(options);
    cube.Load();
    if (!cube.Login(QStringLiteral("demo"), QStringLiteral("demo")))
      state.SkipWithError("login refused");
    stations = cube.stations.Count();
    questions = cube.questions.Count();
    audiences = cube.audiences.Count();
  }
  state.SetLabel(QStringLiteral("%1 stations, %2 questions, %3 audiences")
                     .arg(stations)
                     .arg(questions)
                     .arg(audiences)
                     .toStdString());
}

void LoadOnly(benchmark::State &state, const test::ServiceProcess *service) {
  const TCubeConnectOptions options = optionsFor(service->BaseAddress());
  for (auto _ : state) {
    TLocalRadioCube fresh(options);
    fresh.Load();
  }
}

// Milliseconds of each step of connect, Load and Login, averaged over
// `runs` cubes. Before login the cube has no user, so Load reads no day
// parts and no stations; Login reads them with the user's audiences.
void PrintCubeSteps(const char *title, const test::ServiceProcess &service, int runs) {
  std::vector<std::pair<QString, double>> steps;
  auto add = [&steps](const QString &name, double ms) {
    for (auto &s : steps)
      if (s.first == name) {
        s.second += ms;
        return;
      }
    steps.emplace_back(name, ms);
  };
  const TCubeConnectOptions options = optionsFor(service.BaseAddress());
  for (int r = 0; r < runs; ++r) {
    QElapsedTimer clock;
    clock.start();
    QString step = QStringLiteral("connect");
    TLocalRadioCube cube(options);
    qint64 last = clock.nsecsElapsed();
    auto next = [&](const QString &name) {
      const qint64 now = clock.nsecsElapsed();
      add(step, double(now - last) / 1e6);
      step = name;
      last = now;
    };
    next(QStringLiteral("day-part groups (no user yet)"));
    cube.Load(nullptr, [&](const QString &text) {
      if (text == QLatin1String("Loading Question Groups"))
        next(QStringLiteral("question groups + question list call"));
      else if (text == QLatin1String("Loading Questions"))
        next(QStringLiteral("reading the question list"));
      else if (text == QLatin1String("Getting Stations"))
        next(QStringLiteral("stations (no user yet)"));
      else if (text == QLatin1String("Getting Demos"))
        next(QStringLiteral("audiences, time bands, surveys"));
    });
    next(QStringLiteral("Login: login2 and the user's lists"));
    cube.Login(QStringLiteral("demo"), QStringLiteral("demo"));
    next(QString());
  }
  std::printf("\n%s: steps of connect + Load + Login (ms, mean of %d)\n", title, runs);
  for (const auto &[name, ms] : steps)
    std::printf("  %-42s %9.2f\n", qPrintable(name), ms / runs);
}

// Milliseconds of each service call Load makes, on the bare proxy, for a
// logged-in user (the lists of a user are those Login loads again).
void PrintServiceCalls(const char *title, const test::ServiceProcess &service, int runs) {
  auto proxy = CreateServiceProxy(false, service.BaseAddress());
  QElapsedTimer loginClock;
  loginClock.start();
  const QString user =
      proxy->login2(QStringLiteral("demo"), QStringLiteral("demo"), QStringLiteral("bench"));
  const double loginMs = double(loginClock.nsecsElapsed()) / 1e6;
  const std::vector<std::pair<const char *, std::function<qsizetype()>>> calls = {
      {"Get_planningDayPartGroupList2",
       [&] { return proxy->Get_planningDayPartGroupList2(user).size(); }},
      {"Get_QuestionGroupListA", [&] { return proxy->Get_QuestionGroupListA(0).size(); }},
      {"Get_QuestionListCompressed", [&] { return proxy->Get_QuestionListCompressed().size(); }},
      {"Get_UserStationList2", [&] { return proxy->Get_UserStationList2(user).size(); }},
      {"Get_DemographicList2", [&] { return proxy->Get_DemographicList2(user).size(); }},
      {"Get_TimeBandList", [&] { return proxy->Get_TimeBandList().size(); }},
      {"Get_surveyList", [&] { return proxy->Get_surveyList().size(); }},
  };
  std::printf("\n%s: service calls of Load on the bare proxy (ms, mean of %d; answer size)\n",
              title, runs);
  std::printf("  %-40s %9.2f  (once)\n", "login2", loginMs);
  for (const auto &[name, call] : calls) {
    qsizetype size = 0;
    QElapsedTimer clock;
    clock.start();
    for (int r = 0; r < runs; ++r)
      size = call();
    std::printf("  %-40s %9.2f  %lld chars\n", name, double(clock.nsecsElapsed()) / 1e6 / runs,
                static_cast<long long>(size));
  }
}

bool Started(test::ServiceProcess &service, const char *what) {
  if (service.BaseAddress().isEmpty() || !service.WaitUntilReady()) {
    std::fprintf(stderr, "the %s service did not start: %s\n", what,
                 qPrintable(service.StartError()));
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // Settings of this run stay in a folder of their own.
  QTemporaryDir config;
  tavro::bench::UseOwnSettingsAndPrograms(config);
  test::ServiceProcess demo;
  test::ServiceProcess::Options largeOptions;
  largeOptions.extraArguments = kLargeArguments;
  test::ServiceProcess large(largeOptions);
  if (!Started(demo, "demo") || !Started(large, "large demo"))
    return 1;

  benchmark::RegisterBenchmark("BM_ConnectLoadLogin/default", ConnectLoadLogin, &demo)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(10);
  benchmark::RegisterBenchmark("BM_ConnectLoadLogin/large", ConnectLoadLogin, &large)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(10);
  benchmark::RegisterBenchmark("BM_LoadOnly/default", LoadOnly, &demo)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(10);
  benchmark::RegisterBenchmark("BM_LoadOnly/large", LoadOnly, &large)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(10);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  PrintCubeSteps("default demo", demo, 5);
  PrintCubeSteps("large demo", large, 5);
  PrintServiceCalls("default demo", demo, 5);
  PrintServiceCalls("large demo", large, 5);
  return 0;
}
