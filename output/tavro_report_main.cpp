// tavro-report: runs saved report files against the analysis service
// without a window and writes their results, for jobs that send the same
// reports every week.
//
//   tavro-report [--endpoint BASE] --user NAME [--password-file FILE]
//                run REPORT.rep... --format xlsx|csv|txt|html|pdf|png --out DIR
//                [--tsa NAME|national] [--reporting-station NAME|none]
//                [--audience NAME|all] [--index-audience NAME|all]
//                [--index-station NAME|none] [--survey latest|NAME] [--invert]
//
// The password is read from standard input, or from --password-file. One
// log-in and one load of the service's lists serve every report. Each
// report's output goes to DIR/<report file's name>.<format>, written whole
// (through a temporary file) or not at all. Exit code 0 when every report
// was written, 1 when any failed (each failure named on standard error), 2
// for a wrong command line or a failed log-in.

#include "cube/cube_support.h"
#include "cube/local_radio_cube.h"
#include "foundation/text_utils.h"
#include "foundation/tool_endpoints.h"
#include "output/batch_report.h"
#include "output/chart_panel.h"
#include "output/output_files.h"
#include "output/report_printer.h"
#include "service/soap/soap_service_proxy.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cstdio>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace tavro;

namespace {

const char *const Usage =
    "usage: tavro-report [--endpoint BASE] --user NAME [--password-file FILE]\n"
    "                    run REPORT.rep... --format xlsx|csv|txt|html|pdf|png --out DIR\n"
    "                    [--tsa NAME|national] [--reporting-station NAME|none]\n"
    "                    [--audience NAME|all] [--index-audience NAME|all]\n"
    "                    [--index-station NAME|none] [--survey latest|NAME] [--invert]\n"
    "       tavro-report --help | --version\n";

const char *const Help =
    "\nRuns saved report files against the analysis service and writes their results.\n"
    "\n"
    "  --endpoint BASE      the service's address (default: the first that answers of\n"
    "                       the analyser's two servers and the service configured on\n"
    "                       this machine, /etc/tavro/tavro-service.conf)\n"
    "  --user NAME          the user to log in as; the password is read from standard\n"
    "                       input, or from --password-file FILE (its first line)\n"
    "  --format F           xlsx (a workbook), txt (text with its heading lines), csv\n"
    "                       (the table alone, comma-separated), html, pdf, png (the chart\n"
    "                       of the report's chart tab; a bar chart for a table)\n"
    "  --out DIR            where the files go: DIR/<report name>.<format>\n"
    "  --survey latest      the newest survey wave (or a wave's name); likewise\n"
    "  --tsa, --reporting-station, --audience, --index-audience, --index-station\n"
    "                       choose what a report file does not hold, or another choice\n"
    "  --invert             rows and columns swapped, as \"Invert Output\"\n"
    "\n"
    "Exit status: 0 every report written, 1 some failed, 2 wrong use or log-in refused.\n";

struct TCommandLine {
  QString endpoint, user, passwordFile, format, out;
  QStringList reports;
  TBatchChoices choices;
};

[[noreturn]] void wrongUse(const QString &why) {
  std::cerr << "tavro-report: " << why.toStdString() << "\n" << Usage;
  std::exit(2);
}

TCommandLine parse(QStringList args) {
  TCommandLine c;
  auto value = [&](const QString &option) {
    if (args.isEmpty())
      wrongUse(option + QStringLiteral(" needs a value"));
    return args.takeFirst();
  };
  bool run = false;
  while (!args.isEmpty()) {
    const QString a = args.takeFirst();
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      std::cout << Usage << Help;
      std::exit(0);
    } else if (a == QLatin1String("--version")) {
      std::cout << "tavro-report " << VersionText().toStdString() << "\n";
      std::exit(0);
    } else if (a == QLatin1String("--endpoint")) {
      c.endpoint = value(a);
    } else if (a == QLatin1String("--user")) {
      c.user = value(a);
    } else if (a == QLatin1String("--password-file")) {
      c.passwordFile = value(a);
    } else if (a == QLatin1String("--format")) {
      c.format = value(a);
    } else if (a == QLatin1String("--out")) {
      c.out = value(a);
    } else if (a == QLatin1String("--tsa")) {
      c.choices.tsaStation = value(a);
    } else if (a == QLatin1String("--reporting-station")) {
      c.choices.reportingStation = value(a);
    } else if (a == QLatin1String("--audience")) {
      c.choices.audience = value(a);
    } else if (a == QLatin1String("--index-audience")) {
      c.choices.indexAudience = value(a);
    } else if (a == QLatin1String("--index-station")) {
      c.choices.indexStation = value(a);
    } else if (a == QLatin1String("--survey")) {
      c.choices.survey = value(a);
    } else if (a == QLatin1String("--invert")) {
      c.choices.invertOutput = true;
    } else if (a == QLatin1String("run")) {
      run = true;
    } else if (run && !a.startsWith(QLatin1String("--"))) {
      c.reports << a;
    } else {
      wrongUse(QStringLiteral("unknown argument \"%1\"").arg(a));
    }
  }
  if (!run || c.reports.isEmpty())
    wrongUse(QStringLiteral("name the report files after \"run\""));
  if (c.user.isEmpty())
    wrongUse(QStringLiteral("--user is needed"));
  if (!BatchFormatOf(c.format))
    wrongUse(QStringLiteral("--format must be xlsx, csv, txt, html, pdf or png"));
  if (c.out.isEmpty())
    wrongUse(QStringLiteral("--out is needed"));
  return c;
}

QString readPassword(const QString &file) {
  std::string password;
  if (!file.isEmpty()) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
      wrongUse(
          QStringLiteral("cannot read the password file \"%1\": %2").arg(file, f.errorString()));
    return QString::fromUtf8(f.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
  }
  termios old{};
  const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &old) == 0;
  if (terminal) {
    std::cerr << "Password: " << std::flush;
    termios quiet = old;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::getline(std::cin, password);
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &old);
    std::cerr << "\n";
  }
  return QString::fromStdString(password).remove(QLatin1Char('\r'));
}

// Writes through a temporary file beside the target, renamed over it.
void writeWhole(const QString &path, const std::function<void(const QString &)> &write) {
  const QString part = path + QStringLiteral(".part");
  QFile::remove(part);
  try {
    write(part);
  } catch (...) {
    QFile::remove(part);
    throw;
  }
  if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
    QFile::remove(part);
    throw EOutputError(QStringLiteral("The file \"%1\" cannot be written.").arg(path));
  }
}

// Run from cron or sudo there is no XDG_RUNTIME_DIR, and the GUI library
// would say so on every run: a private folder of this user's in the
// temporary folder serves instead (made once, mode 700, and used only when
// it is this user's own).
void provideRuntimeFolder() {
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
    return;
  const std::string folder =
      QDir::tempPath().toStdString() + "/tavro-runtime-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0700);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
      (st.st_mode & 0777) == 0700)
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder));
}

} // namespace

int main(int argc, char **argv) {
  provideRuntimeFolder();
  // Reports are written without a screen; charts and PDF pages still need
  // the GUI library, which draws offscreen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("tavro-report"));
  const TCommandLine c = parse(app.arguments().mid(1));
  const TBatchFormat format = *BatchFormatOf(c.format);
  const bool progress = isatty(STDERR_FILENO);
  SetCubeMessageHandler([](const QString &message) { std::cerr << message.toStdString() << "\n"; });

  // One connection, one load, one log-in for every report.
  std::unique_ptr<TLocalRadioCube> cube;
  try {
    // The endpoint given, or those of this user's analyser and of the
    // service configured on this machine, the first that answers.
    const QStringList bases = c.endpoint.isEmpty() ? ToolEndpoints() : QStringList{c.endpoint};
    QStringList failures;
    for (const QString &base : bases) {
      TCubeConnectOptions options;
      options.createProxy = [base](const QString &) { return CreateServiceProxy(false, base); };
      options.maxReadyPolls = 30;
      try {
        cube = std::make_unique<TLocalRadioCube>(options);
        break;
      } catch (const std::exception &e) {
        failures << QStringLiteral("%1: %2").arg(base, QString::fromUtf8(e.what()));
      }
    }
    if (!cube)
      throw std::runtime_error(QStringLiteral("no analysis service answered; tried %1")
                                   .arg(failures.join(QStringLiteral("; ")))
                                   .toStdString());
    cube->Load();
    if (!cube->Login(c.user, readPassword(c.passwordFile))) {
      std::cerr << "tavro-report: the log-in of \"" << c.user.toStdString() << "\" was refused\n";
      return 2;
    }
  } catch (const std::exception &e) {
    std::cerr << "tavro-report: " << e.what() << "\n";
    return 2;
  }
  if (!QDir().mkpath(c.out)) {
    std::cerr << "tavro-report: the folder \"" << c.out.toStdString() << "\" cannot be made\n";
    return 2;
  }

  const QString today = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
  TBatchRenderers renderers;
  renderers.pdf = [](const TPrintSource &print, const QString &path) {
    PrintReportToPdf(print, path);
  };
  renderers.png = [](const TResultTable &table, int outputTab, const QString &path) {
    WriteChartPicture(
        table, outputTab >= 1 && outputTab <= 3 ? TChartKind(outputTab) : TChartKind::Bar, path);
  };
  int failed = 0;
  const int count = int(c.reports.size());
  for (int i = 0; i < count; ++i) {
    const QString &file = c.reports[i];
    const QString name = QFileInfo(file).completeBaseName();
    const QString target =
        QDir(c.out).filePath(name + QLatin1Char('.') + BatchFormatSuffix(format));
    QElapsedTimer clock;
    clock.start();
    try {
      TTavroReport definition;
      definition.LoadFromFile(file, *cube);
      for (const QString &lost : definition.unresolved)
        std::cerr << file.toStdString() << ": not restored: " << lost.toStdString() << "\n";
      TBatchReport report = PrepareBatchReport(definition, *cube, c.choices);
      report.conditions.producer = c.user; // who produced it heads every output
      IQELTavroWS &service = cube->Service();
      const TResultTable table =
          RunBatchReport(report, [&](const TGetDataV5Params &p) { return service.getData_V5(p); });
      writeWhole(target, [&](const QString &path) {
        WriteBatchOutput(format, report, table, definition.outputTab, path, today, name, renderers);
      });
      if (progress)
        std::cerr << "[" << i + 1 << "/" << count << "] " << file.toStdString() << " -> "
                  << target.toStdString() << " (" << clock.elapsed() << " ms)\n";
    } catch (const std::exception &e) {
      ++failed;
      std::cerr << file.toStdString() << ": " << e.what() << "\n";
    }
  }
  return failed == 0 ? 0 : 1;
}
