// A full data pump of the demo survey against tavro-service on loopback:
// every station x every audience x every survey x all 21 measures, one
// getData_V1 per station as the data pump dialog asks, the answers
// formatted into the table and written into a new workbook. Prints the
// time of the service calls, of the formatting and of the workbook.
//
//   bench-data-pump [RESPONDENTS_PER_SURVEY]
//
// Default: the service's own demo size (12,000 respondents per survey).

#include "analyses/analysis_rules.h"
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
  test::ServiceProcess service(options);
  if (!service.started()) {
    std::fprintf(stderr, "the service did not start: %s\n", qPrintable(service.startError()));
    return 1;
  }
  TCubeConnection c;
  c.service = service.proxy();
  c.baseAddress = service.baseAddress();
  TLocalRadioCube cube(std::move(c));
  cube.Load();
  if (!cube.Login(QStringLiteral("demo"), QStringLiteral("demo"))) {
    std::fprintf(stderr, "the demo login failed\n");
    return 1;
  }

  TPumpSelections s;
  QStringList audiences, surveyNames;
  for (const TLocalDemographic *a : cube.audiences) {
    s.audiences << a->ID;
    audiences << QString::number(a->ID);
  }
  for (const TLocalSurvey *survey : cube.surveys) {
    s.surveys << survey->ID;
    surveyNames << survey->name;
  }
  for (int m = 0; m < PumpMeasureNames().size(); ++m)
    s.measures << m;
  for (const TLocalStation *station : cube.stations)
    s.stations << station->ID;

  const auto start = Clock::now();
  std::chrono::duration<double> calls{0}, formatting{0};
  QString table = PumpHeaderLines(surveyNames, s.measures);
  std::size_t answerBytes = 0;
  for (const TLocalStation *station : cube.stations) {
    const auto t0 = Clock::now();
    const QString answer = cube.DataPumpRequest(
        PumpRequest(station->ID, s.surveys, s.audiences, s.measures, 0, 0), {}, audiences, {});
    const auto t1 = Clock::now();
    table += PumpStationBlock(station->name, answer) + QStringLiteral("\r\n");
    formatting += Clock::now() - t1;
    calls += t1 - t0;
    answerBytes += std::size_t(answer.size());
  }
  QTemporaryDir dir;
  const QString book = dir.filePath(QStringLiteral("pump.xlsx"));
  const auto w0 = Clock::now();
  WritePumpWorkbook(book, PumpParametersText(s), table);
  const std::chrono::duration<double> workbook = Clock::now() - w0;
  const std::chrono::duration<double> total = Clock::now() - start;

  std::printf("data pump of the demo (%d respondents per survey): %lld stations x %lld audiences "
              "x %lld surveys x %lld measures\n",
              options.respondents, static_cast<long long>(s.stations.size()),
              static_cast<long long>(s.audiences.size()), static_cast<long long>(s.surveys.size()),
              static_cast<long long>(s.measures.size()));
  std::printf("  service calls  %8.2f s (%lld calls, %.1f MB of answers)\n", calls.count(),
              static_cast<long long>(s.stations.size()), double(answerBytes) / 1e6);
  std::printf("  formatting     %8.2f s\n", formatting.count());
  std::printf("  workbook       %8.2f s (%.1f MB, %lld lines)\n", workbook.count(),
              double(QFileInfo(book).size()) / 1e6,
              static_cast<long long>(table.count(QStringLiteral("\r\n"))));
  std::printf("  total          %8.2f s\n", total.count());
  return 0;
}
