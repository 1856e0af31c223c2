// tavro-report as a weekly job runs it: 100 saved reports of every station
// (160 in the demo) by Reach, Reach %, Hours and Market Share, written as
// workbooks, against the demo service on loopback with the survey's full
// 12,000 respondents per wave. One log-in and one load serve them all; the
// figure printed is the program's whole run, from start to exit.

#include "cube/local_radio_cube.h"
#include "report/tavro_report.h"
#include "service/soap/soap_service_proxy.h"
#include "service_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace tavro;

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  test::ServiceProcess::Options options;
  options.respondents = 12000;
  test::ServiceProcess service(options);
  if (service.BaseAddress().isEmpty() || !service.WaitUntilReady()) {
    std::fprintf(stderr, "the demo service did not start: %s\n", qPrintable(service.StartError()));
    return 1;
  }
  QTemporaryDir dir;
  qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());

  // One report, every station ticked for a station breakdown, saved 100
  // times.
  TCubeConnectOptions connect;
  const QString base = service.BaseAddress();
  connect.createProxy = [base](const QString &) { return CreateServiceProxy(false, base); };
  TLocalRadioCube cube(connect);
  cube.Load();
  if (!cube.Login(QStringLiteral("demo"), QStringLiteral("demo"))) {
    std::fprintf(stderr, "the demo log-in was refused\n");
    return 1;
  }
  TTavroReport report;
  report.downQuestionId = -1;
  report.bGetReach = report.bGetReachPct = report.bGetHours = report.bGetMarketShare = true;
  std::vector<TLocalStation *> stations(cube.stations.begin(), cube.stations.end());
  report.stationList = TTavroReport::StationListText(stations);
  QStringList files;
  for (int i = 0; i < 100; ++i) {
    files << dir.filePath(QStringLiteral("report %1.rep").arg(i, 3, 10, QLatin1Char('0')));
    report.SaveToFile(files.last());
  }

  const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/tavro-report");
  for (int run = 0; run < 3; ++run) {
    QProcess job;
    job.setProgram(program);
    job.setArguments(QStringList{QStringLiteral("--endpoint"), base, QStringLiteral("--user"),
                                 QStringLiteral("demo"), QStringLiteral("run")}
                     << files
                     << QStringList{QStringLiteral("--format"), QStringLiteral("xlsx"),
                                    QStringLiteral("--out"), dir.filePath(QStringLiteral("out"))});
    QElapsedTimer clock;
    clock.start();
    job.start();
    job.write("demo\n");
    job.closeWriteChannel();
    job.waitForFinished(-1);
    std::printf("100 reports of %zu stations x 4 measures to .xlsx: %.2f s (exit %d)\n",
                stations.size(), double(clock.elapsed()) / 1000.0, job.exitCode());
    if (job.exitCode() != 0)
      std::fprintf(stderr, "%s", job.readAllStandardError().constData());
  }
  return 0;
}
