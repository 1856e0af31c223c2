// Reports without a window: a saved report run by tavro-report's own code
// gives the very table the main window shows for the same file, for every
// dimension as Down and as Across; and the program itself, run as a weekly
// job would run it.

#include "audiences/frm_audiences_selector.h"
#include "audiences/frm_stations_selector.h"
#include "audiences/frm_surveys_selector.h"
#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "main_window_fixture.h"
#include "output/batch_report.h"
#include "output/text_export.h"
#include "report/tavro_report.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>

#include <string_view>

using namespace tavro;
using namespace tavro::test;

namespace {

// Each test sets the main window's controls through the MainWindowTest helpers and then calls
// expectSameTable, which checks the table the window shows against a run of the saved file.
class BatchReportTest : public MainWindowTest {
protected:
  // Saves the window's report, runs the file without the window and
  // compares the tables cell by cell.
  void expectSameTable(const QString &what) {
    SCOPED_TRACE(what.toStdString());
    // Every call writes to the same report.rep inside m_files. A second comparison in one test
    // overwrites the first file, so each batch run reads only the window's current state.
    const QString path = m_files.filePath(QStringLiteral("report.rep"));
    main->Report().SaveToFile(path);
    TTavroReport definition;
    // The report is loaded back from disk against the same cube, so the comparison covers the
    // round trip through the file as well as the batch run.
    definition.LoadFromFile(path, *main->Cube());
    const TBatchReport report = PrepareBatchReport(definition, *main->Cube(), {});
    IQELTavroWS &service = main->Cube()->Service();
    const TResultTable batch =
        RunBatchReport(report, [&](const TGetDataV5Params &p) { return service.getData_V5(p); });
    const TResultTable &shown = resultTable();
    // Requiring more than one row keeps two near-empty tables from passing just by agreeing.
    // Because this is an ASSERT inside a void helper, a failure returns from the helper only, and
    // the calling loop goes on.
    ASSERT_GT(shown.RowCount(), 1);
    EXPECT_EQ(batch.Rows(), shown.Rows());
    EXPECT_EQ(batch.TotalsShown(), shown.TotalsShown());
    // The reporting period lives in the conditions, not in the rows, so it is checked on its own.
    EXPECT_EQ(report.conditions.reportingPeriod.text, main->ReadConditions().reportingPeriod.text);
  }
  // m_files holds the saved reports and, in the program tests, the output folder. It is removed
  // with the fixture, so nothing is left between tests.
  QTemporaryDir m_files;
};

// Three stations, surveys 0 and 2 and audiences 0 and 1 are ticked first, so the Station, Survey
// and Audience dimensions have rows. Each of the ten names is then compared as Down.
TEST_F(BatchReportTest, EveryDimensionAsDownAndAcrossGivesTheWindowsTable) {
  tickMeasures({0, 1, 2, 6});
  for (int row = 0; row < 3; ++row)
    main->StationsSelector().Stations().SetTicked(row, true);
  main->SurveysSelector().Surveys().SetTicked(0, true);
  main->SurveysSelector().Surveys().SetTicked(2, true);
  main->AudiencesSelector().Audiences().SetTicked(0, true);
  main->AudiencesSelector().Audiences().SetTicked(1, true);
  const QStringList dimensions = {QStringLiteral("Station"),
                                  QStringLiteral("Day Part"),
                                  QStringLiteral("Where Listened"),
                                  QStringLiteral("Survey"),
                                  QStringLiteral("Day of Week"),
                                  QStringLiteral("Time Band"),
                                  QStringLiteral("Audience"),
                                  QStringLiteral("Platform"),
                                  QStringLiteral("AGE"),
                                  QStringLiteral("Social Grade")};
  for (const QString &name : dimensions) {
    chooseText("CBBreakDown", name);
    expectSameTable(name + QStringLiteral(" as Down"));
  }
  // For Across, Down is set back to Sex before each name. A name that the Across list does not
  // offer makes findText return -1 and is skipped, so a dimension that can only go down does not
  // fail the test.
  for (const QString &name : dimensions) {
    chooseText("CBBreakDown", QStringLiteral("Sex"));
    const int at = list("CBBreakAcross")->findText(name);
    if (at < 0)
      continue;
    choose("CBBreakAcross", at);
    expectSameTable(name + QStringLiteral(" as Across"));
  }
}

// The report is narrowed by station, survey, audience, place and day with two Downs. Then the
// second Down is removed, a day part is chosen and a sort is applied before the second comparison.
TEST_F(BatchReportTest, ChoicesFiltersASecondDownAndSortsGiveTheWindowsTable) {
  tickMeasures({0, 2});
  choose("CBTSAStation", 5);
  choose("CBSurvey", 1);
  choose("CBAudience", 3);
  chooseText("CBWhereListened", QStringLiteral("At home"));
  chooseText("CBDayOfWeek", QStringLiteral("Saturday"));
  chooseText("CBBreakDown", QStringLiteral("Sex"));
  chooseText("CBBreakDown1", QStringLiteral("Social Grade"));
  expectSameTable(QStringLiteral("a second Down"));
  chooseText("CBBreakDown1", QStringLiteral("- None -"));
  choose("CBDayPart", 2);
  // The same sort button is clicked twice. The trace names the result Reach, descending, which is
  // what the batch must reproduce.
  main->Page().SortButton(1)->click();
  main->Page().SortButton(1)->click();
  expectSameTable(QStringLiteral("sorted by Reach, descending, in a day part"));
}

// In each case the program's saved setting is written as the opposite of the tick just before the
// batch runs. A batch that read the setting instead of the file would work from the other value.
TEST_F(BatchReportTest, TheFileKeepsEachStationsOwnPeriodWhateverTheProgramsSetting) {
  // The tick travels in the file: the batch reads it there even when the
  // program's setting says the opposite.
  tickMeasures({0, 1, 2, 3, 6});
  // A case gives the Down dimension's name, whether the own period box is ticked, and the
  // periodicity chosen.
  struct TCase {
    const char *down;
    bool own;
    const char *period;
  };
  const TCase cases[] = {
      {"Station", true, "Quarterly"},   {"Station", false, "Quarterly"},
      {"Station", false, "Yearly"},     {"Station", true, "Yearly"},
      {"Sex", false, "Quarterly"},      {"Sex", true, "Half Yearly"},
      {"Day of Week", false, "Yearly"},
  };
  for (const TCase &c : cases) {
    const QString what = QStringLiteral("%1, own period %2, %3")
                             .arg(QLatin1String(c.down),
                                  c.own ? QStringLiteral("ticked") : QStringLiteral("unticked"),
                                  QLatin1String(c.period));
    chooseText("CBBreakDown", QLatin1String(c.down));
    // Only a Down other than Station picks a single station, by index 2 of CBStation.
    if (std::string_view(c.down) != "Station")
      choose("CBStation", 2);
    box("CKUseOwnPeriod")->setChecked(c.own);
    chooseText("CBPeriodicity", QLatin1String(c.period));
    settle();
    // The setting is written after the window has drawn its table, so only the batch run can see
    // it.
    TMyIniFile{AnalyserSettingsStore}.WriteBool(DefaultsSection, QStringLiteral("Use Own Period"),
                                                !c.own);
    expectSameTable(what);
  }
  // The setting is set back to true after the loop, so later tests start from that value. The
  // ASSERT inside expectSameTable does not skip this line.
  TMyIniFile{AnalyserSettingsStore}.WriteBool(DefaultsSection, QStringLiteral("Use Own Period"),
                                              true);
}

// The built tavro-report program is run once per output format with one good report and one file
// that is not a report. Each run must exit with 1, name broken.rep on standard error, and write
// output for the good file only.
TEST_F(BatchReportTest, TheProgramWritesEveryReportAndNamesTheOnesItCannot) {
  tickMeasures({0, 1});
  chooseText("CBBreakDown", QStringLiteral("Sex"));
  const QString good = m_files.filePath(QStringLiteral("weekly sex.rep"));
  main->Report().SaveToFile(good);
  const QString bad = m_files.filePath(QStringLiteral("broken.rep"));
  {
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // broken.rep holds plain text, so it cannot load as a report.
    f.write("not a report");
  }
  const QString out = m_files.filePath(QStringLiteral("out"));
  // All six runs share the out folder. Each writes its own extension, so the files do not
  // overwrite each other.
  for (const char *format : {"xlsx", "txt", "csv", "html", "pdf", "png"}) {
    SCOPED_TRACE(format);
    QProcess run;
    // TAVRO_BIN_DIR must name the folder of the built program. When it is unset,
    // qEnvironmentVariable gives an empty string, the start fails and the wait below fails the
    // test.
    run.setProgram(qEnvironmentVariable("TAVRO_BIN_DIR") + QStringLiteral("/tavro-report"));
    run.setArguments({QStringLiteral("--endpoint"), DemoService().BaseAddress(),
                      QStringLiteral("--user"), QStringLiteral("demo"), QStringLiteral("run"), good,
                      bad, QStringLiteral("--format"), QLatin1String(format),
                      QStringLiteral("--out"), out, QStringLiteral("--survey"),
                      QStringLiteral("latest")});
    run.start();
    // One line, "demo", is fed on standard input and the channel is closed, so any further read
    // sees end of input instead of blocking until the 60 second limit.
    run.write("demo\n");
    run.closeWriteChannel();
    ASSERT_TRUE(run.waitForFinished(60000));
    const QString errors = QString::fromUtf8(run.readAllStandardError());
    // Exit code 1 is expected even though the good report was written: one unreadable file is
    // enough to give it.
    EXPECT_EQ(run.exitCode(), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("broken.rep"))) << errors.toStdString();
    const QString written = out + QStringLiteral("/weekly sex.") + QLatin1String(format);
    // More than 40 bytes is required, so an empty or near-empty file for any format fails.
    EXPECT_GT(QFileInfo(written).size(), 40) << written.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/broken.") + QLatin1String(format)));
  }
  // The text holds the window's figures.
  QFile text(out + QStringLiteral("/weekly sex.csv"));
  ASSERT_TRUE(text.open(QIODevice::ReadOnly));
  const QString csv = QString::fromUtf8(text.readAll());
  // The CSV file holds the window's table as the tool bar's export writes it.
  EXPECT_EQ(csv.toUtf8(), GridAsCsv(resultTable(), false));
  // After all six runs no *.part file may remain in the out folder.
  EXPECT_TRUE(QDir(out).entryList({QStringLiteral("*.part")}).isEmpty());
  // The chart: a picture of the report's table.
  const QImage chart(out + QStringLiteral("/weekly sex.png"));
  EXPECT_EQ(chart.size(), QSize(1000, 600));
}

// Without --endpoint the program tries this user's analyser servers in
// turn (the first here refuses connections); when none answers, the error
// names every address it tried.
TEST_F(BatchReportTest, WithoutAnEndpointTheAnalysersServersAreTried) {
  tickMeasures({0});
  const QString report = m_files.filePath(QStringLiteral("servers.rep"));
  main->Report().SaveToFile(report);
  const QString dead =
      QStringLiteral("http://127.0.0.1:%1/webservices/qeltavws.dll").arg(UnusedLoopbackPort());
  // Both addresses are written to the store before each run. The store object is destroyed at the
  // end of the inner block, before the program starts.
  const auto runWith = [&](const QString &first, const QString &second) {
    {
      TMyIniFile store{StandaloneStore};
      store.WriteString(ConfigurationSection, PrimaryAddressKey, first);
      store.WriteString(ConfigurationSection, SecondaryAddressKey, second);
    }
    QProcess run;
    run.setProgram(qEnvironmentVariable("TAVRO_BIN_DIR") + QStringLiteral("/tavro-report"));
    run.setArguments({QStringLiteral("--user"), QStringLiteral("demo"), QStringLiteral("run"),
                      report, QStringLiteral("--format"), QStringLiteral("csv"),
                      QStringLiteral("--out"), m_files.filePath(QStringLiteral("out"))});
    run.start();
    run.write("demo\n");
    run.closeWriteChannel();
    // The limit is 120 seconds here because a dead address may be tried first. This is an EXPECT,
    // so the exit code and standard error are still read after a timeout.
    EXPECT_TRUE(run.waitForFinished(120000));
    return std::make_pair(run.exitCode(), QString::fromUtf8(run.readAllStandardError()));
  };
  // With a dead address first and the demo service second, the run must succeed with 0 and write
  // servers.csv.
  const auto [served, said] = runWith(dead, DemoService().BaseAddress());
  EXPECT_EQ(served, 0) << said.toStdString();
  EXPECT_TRUE(QFileInfo::exists(m_files.filePath(QStringLiteral("out/servers.csv"))));

  const QString otherDead =
      QStringLiteral("http://127.0.0.1:%1/webservices/qeltavws.dll").arg(UnusedLoopbackPort());
  // With both addresses dead the exit code is 2, unlike the 1 given for a report that cannot be
  // read, and both addresses must appear in the error text.
  const auto [refused, errors] = runWith(dead, otherDead);
  EXPECT_EQ(refused, 2);
  EXPECT_TRUE(errors.contains(dead)) << errors.toStdString();
  EXPECT_TRUE(errors.contains(otherDead)) << errors.toStdString();
}

// Run from cron or sudo, where XDG_RUNTIME_DIR is not set, the program
// says nothing about it: only what the user asked for is printed.
TEST(BatchReportProgram, SaysNothingOfAMissingRuntimeFolder) {
  // No fixture and no main window are used: only the program is started, with --help.
  QProcess run;
  run.setProgram(qEnvironmentVariable("TAVRO_BIN_DIR") + QStringLiteral("/tavro-report"));
  run.setArguments({QStringLiteral("--help")});
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // XDG_RUNTIME_DIR is removed from a copy of the system environment. Standard error must then not
  // mention it, while standard output still shows the usage text.
  env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
  run.setProcessEnvironment(env);
  run.start();
  ASSERT_TRUE(run.waitForFinished(60000));
  const QString errors = QString::fromUtf8(run.readAllStandardError());
  EXPECT_FALSE(errors.contains(QStringLiteral("XDG_RUNTIME_DIR"))) << errors.toStdString();
  EXPECT_TRUE(QString::fromUtf8(run.readAllStandardOutput()).contains(QStringLiteral("usage")));
}

} // namespace
