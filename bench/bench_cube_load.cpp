// The time a user waits after logging in: connecting to the service on
// loopback, loading the whole cube and logging in, against the demo survey.

#include "cube/local_radio_cube.h"
#include "service/soap/soap_service_proxy.h"
#include "service_process.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace tavro;

namespace {

test::ServiceProcess *service = nullptr;

TCubeConnectOptions optionsFor(const QString &address) {
  TCubeConnectOptions o;
  o.createProxy = [address](const QString &) { return CreateServiceProxy(false, address); };
  return o;
}

void BM_ConnectLoadLogin(benchmark::State &state) {
  const TCubeConnectOptions options = optionsFor(service->baseAddress());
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

void BM_LoadOnly(benchmark::State &state) {
  const TCubeConnectOptions options = optionsFor(service->baseAddress());
  for (auto _ : state) {
    TLocalRadioCube fresh(options);
    fresh.Load();
  }
}

} // namespace

BENCHMARK(BM_ConnectLoadLogin)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LoadOnly)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // Settings of this run stay in a folder of their own.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  if (qEnvironmentVariableIsEmpty("TAVRO_BIN_DIR"))
    qputenv("TAVRO_BIN_DIR", QCoreApplication::applicationDirPath().toUtf8());
  test::ServiceProcess demo;
  if (demo.baseAddress().isEmpty() || !demo.waitUntilReady()) {
    fprintf(stderr, "the demo service did not start: %s\n", qPrintable(demo.startError()));
    return 1;
  }
  service = &demo;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
