// A full data pump of the demo survey against tavro-service on loopback:
// every station x every audience x every survey x all 21 measures, one
// getData_V1 per station, exported into a new workbook by the data pump's
// own export (analyses/pump_export.h). Prints the time to the last answer
// (each answer is written as it arrives), the time the workbook then takes
// and the total.
//
//   bench-data-pump [RESPONDENTS_PER_SURVEY] [CALLS_AT_A_TIME] [WORKBOOK]
//
// Defaults: the service's own demo size (12,000 respondents per survey),
// the data pump's own number of calls at a time; the workbook is written
// to a temporary folder unless a path is given (kept for a reader).

#include "analyses/analysis_rules.h"
#include "analyses/pump_export.h"
#include "analyses/pump_requests.h"
#include "cube/local_radio_cube.h"
#include "service_process.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

using namespace tavro;
using Clock = std::chrono::steady_clock;

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  test::ServiceProcess::Options options;
  options.respondents = argc > 1 ? std::atoi(argv[1]) : 12000;
  const int parallel = argc > 2 ? std::atoi(argv[2]) : PumpParallelCalls;
  const QString kept = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
  test::ServiceProcess service(options);
  if (!service.Started()) {
    std::fprintf(stderr, "the service did not start: %s\n", qPrintable(service.StartError()));
    return 1;
  }
  TCubeConnection c;
  c.service = service.Proxy();
  c.baseAddress = service.BaseAddress();
  TLocalRadioCube cube(std::move(c));
  cube.Load();
  if (!cube.Login(QStringLiteral("demo"), QStringLiteral("demo"))) {
    std::fprintf(stderr, "the demo login failed\n");
    return 1;
  }

  TPumpSelections s;
  QStringList surveyNames;
  for (const TLocalDemographic *a : cube.audiences)
    s.audiences << a->ID;
  for (const TLocalSurvey *survey : cube.surveys) {
    s.surveys << survey->ID;
    surveyNames << survey->name;
  }
  for (int m = 0; m < PumpMeasureNames().size(); ++m)
    s.measures << m;
  for (const TLocalStation *station : cube.stations)
    s.stations << station->ID;

  TPumpRun run;
  QTemporaryDir dir;
  run.fileName = kept.isEmpty() ? dir.filePath(QStringLiteral("pump.xlsx")) : kept;
  run.textPath = dir.filePath(QStringLiteral("exporttemp.txt"));
  run.workbook = true;
  run.parameters = PumpParametersText(s);
  run.header = PumpHeaderLines(surveyNames, s.measures);
  for (const TLocalStation *station : cube.stations) {
    run.stations << station->DisplayName();
    run.requests.append(PumpRequest(station->ID, s.surveys, s.audiences, s.measures, 0, 0));
  }
  run.service = cube.Service().Clone();
  run.parallel = parallel;
  const std::atomic_bool stop{false};

  const auto start = Clock::now();
  Clock::time_point lastAnswer = start;
  ExportPump(run, stop, [&](int, int) { lastAnswer = Clock::now(); });
  const auto end = Clock::now();
  const std::chrono::duration<double> calls = lastAnswer - start;
  const std::chrono::duration<double> after = end - lastAnswer;
  const std::chrono::duration<double> total = end - start;

  std::printf("data pump of the demo (%d respondents per survey): %lld stations x %lld audiences "
              "x %lld surveys x %lld measures, %d calls at a time\n",
              options.respondents, static_cast<long long>(s.stations.size()),
              static_cast<long long>(s.audiences.size()), static_cast<long long>(s.surveys.size()),
              static_cast<long long>(s.measures.size()), parallel);
  std::printf("  to the last answer  %8.2f s (each answer written as it arrives)\n", calls.count());
  std::printf("  workbook after it   %8.2f s (%.1f MB)\n", after.count(),
              double(QFileInfo(run.fileName).size()) / 1e6);
  std::printf("  total               %8.2f s\n", total.count());
  return 0;
}
