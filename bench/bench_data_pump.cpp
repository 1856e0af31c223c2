// A full data pump of the demo survey against tavro-service on loopback:
// every station x every audience x every survey x all 21 measures, one
// getData_V1 per station as the data pump dialog asks, the answers
// formatted into the table and written into a new workbook. Prints the
// time of the service calls, of the formatting and of the workbook.
//
//   bench-data-pump [RESPONDENTS_PER_SURVEY] [CALLS_AT_A_TIME] [WORKBOOK]
//
// Defaults: the service's own demo size (12,000 respondents per survey),
// the data pump's own number of calls at a time; the workbook is written
// to a temporary folder unless a path is given (kept for a reader).

#include "analyses/analysis_rules.h"
#include "analyses/pump_requests.h"
#include "analyses/pump_workbook.h"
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

  const auto start = Clock::now();
  std::chrono::duration<double> formatting{0};
  QString table = PumpHeaderLines(surveyNames, s.measures);
  std::size_t answerBytes = 0;
  QList<TGetDataV1Params> requests;
  for (const TLocalStation *station : cube.stations)
    requests.append(PumpRequest(station->ID, s.surveys, s.audiences, s.measures, 0, 0));
  RunPumpRequests(cube.Service(), requests, parallel, [&](int index, const QString &answer) {
    const auto t0 = Clock::now();
    table += PumpStationBlock(cube.stations.Items(index)->DisplayName(), answer) +
             QStringLiteral("\r\n");
    formatting += Clock::now() - t0;
    answerBytes += std::size_t(answer.size());
    return true;
  });
  const std::chrono::duration<double> calls = Clock::now() - start - formatting;
  QTemporaryDir dir;
  const QString book = kept.isEmpty() ? dir.filePath(QStringLiteral("pump.xlsx")) : kept;
  const auto w0 = Clock::now();
  WritePumpWorkbook(book, PumpParametersText(s), table);
  const std::chrono::duration<double> workbook = Clock::now() - w0;
  const std::chrono::duration<double> total = Clock::now() - start;

  std::printf("data pump of the demo (%d respondents per survey): %lld stations x %lld audiences "
              "x %lld surveys x %lld measures\n",
              options.respondents, static_cast<long long>(s.stations.size()),
              static_cast<long long>(s.audiences.size()), static_cast<long long>(s.surveys.size()),
              static_cast<long long>(s.measures.size()));
  std::printf("  service calls  %8.2f s (%lld calls, %d at a time, %.1f MB of answers)\n",
              calls.count(), static_cast<long long>(s.stations.size()), parallel,
              double(answerBytes) / 1e6);
  std::printf("  formatting     %8.2f s\n", formatting.count());
  std::printf("  workbook       %8.2f s (%.1f MB, %lld lines)\n", workbook.count(),
              double(QFileInfo(book).size()) / 1e6,
              static_cast<long long>(table.count(QStringLiteral("\r\n"))));
  std::printf("  total          %8.2f s\n", total.count());
  return 0;
}
