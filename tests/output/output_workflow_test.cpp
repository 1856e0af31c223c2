// The outputs end to end: a real report of the demo service exported from
// the main window's menu and tool bar as an HTML page, text, a workbook
// and a print, each file read back by a real reader and compared with the
// grid as displayed.

#include "audiences/frm_stations_selector.h"
#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "html_reader.h"
#include "output/output_commands.h"
#include "output/workbook_export.h"
#include "output_test_support.h"
#include "qt_gtest_printers.h"
#include "report/frm_main.h"
#include "report/result_grid.h"
#include "report/result_text.h"
#include "report/tavro_report.h"
#include "scoped_config_dir.h"
#include "screenshots.h"
#include "scripted_dialogs.h"
#include "service_process.h"
#include "startup/frm_login.h"
#include "tests/report/start_window.h"
#include "wait_for.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QListWidget>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>

using namespace tavro;
using namespace tavro::test;

namespace {

// Fixture for the end-to-end export tests. SetUp points the stored configuration at the shared
// demo service, places the documents folder inside a temporary directory, scripts the login with
// demo/demo, starts the main window and builds a small report. Each test therefore begins with a
// grid of a heading row and at least two result rows.
class OutputWorkflowTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_config.IsValid());
    // One demo service serves every test. An empty base address means it did not start, and
    // StartError gives the reason.
    ServiceProcess &service = SharedDemoService();
    ASSERT_FALSE(service.BaseAddress().isEmpty()) << service.StartError().toStdString();
    ASSERT_TRUE(service.WaitUntilReady());
    {
      // The store exists only inside this block, so it is gone before the main window is created
      // and reads the address.
      TMyIniFile store{StandaloneStore};
      store.WriteString(ConfigurationSection, PrimaryAddressKey, service.BaseAddress());
    }
    // The user's documents folder, as the desktop names it.
    ASSERT_TRUE(QDir().mkpath(documents()));
    // This file decides where exports land. The workbook test below expects its file under
    // documents() + "/TAVRO Exports".
    QFile dirs(m_config.Path() + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(documents()) + "\"\n");
    dirs.close();

    // The scripted login answers the login dialog. The user name "demo" is what the text export
    // later prints as "Produced by demo".
    dialogs.OnModal(QStringLiteral("tavro::TfrmLogin"), [](QDialog &d) {
      auto &login = static_cast<TfrmLogin &>(d);
      login.SetUserName(QStringLiteral("demo"));
      login.SetPassword(QStringLiteral("demo"));
      return int(QDialog::Accepted);
    });
    main = std::make_unique<TfrmMain>(dialogs);
    // On failure, the texts of any message boxes the window raised explain why it did not start.
    ASSERT_TRUE(StartWindow(*main)) << dialogs.MessageTexts().join(QLatin1Char('\n')).toStdString();
    main->resize(1366, 768);

    // A report: three measures, down by sex, listening at home.
    auto *measures = main->findChild<QListWidget *>(QStringLiteral("CKMeasures"));
    // Items 0 to 2 are ticked so that column B holds Reach with two places, which the workbook
    // test depends on.
    for (int p : {0, 1, 2}) // Reach, Reach %, Hours
      measures->item(p)->setCheckState(Qt::Checked);
    // The report built after the ticks must finish before the lists change, or the next choice
    // would land on a busy page.
    settle();
    chooseText("CBWhereListened", QStringLiteral("At home"));
    chooseText("CBBreakDown", QStringLiteral("Sex"));
    // At least a heading row and two result rows, so that comparing exports proves something.
    ASSERT_GT(main->ResultTable().RowCount(), 2)
        << dialogs.MessageTexts().join(QLatin1Char('\n')).toStdString();
  }
  // Destroys the window explicitly while the scripted dialogs and temporary folders it used still
  // exist.
  void TearDown() override { main.reset(); }

  QString documents() const { return m_files.filePath(QStringLiteral("Documents")); }
  QString file(const char *name) const { return m_files.filePath(QLatin1String(name)); }
  QComboBox *list(const char *name) { return main->findChild<QComboBox *>(QLatin1String(name)); }
  QAction *action(const char *name) { return main->findChild<QAction *>(QLatin1String(name)); }
  // setCurrentIndex alone does not emit activated, which Qt emits only for user choices. It is
  // emitted here so the window reacts as it would to a user, then the test waits for the new
  // report.
  void choose(const char *name, int index) {
    QComboBox *l = list(name);
    ASSERT_NE(l, nullptr) << name;
    l->setCurrentIndex(index);
    emit l->activated(index);
    settle();
  }
  // Waits for the report asked for, as a user waits for the grid.
  void settle() {
    // Polls for up to 60 s until the page is no longer busy building the report.
    ASSERT_TRUE(WaitFor([&] { return !main->Page().Busy(); }, 60000))
        << "the report is still being built";
  }
  void chooseText(const char *name, const QString &text) {
    // findText needs an exact match. A missing entry gives -1 and stops the test with the list's
    // name.
    const int at = list(name)->findText(text);
    ASSERT_GE(at, 0) << name << " has no " << text.toStdString();
    choose(name, at);
  }
  // Runs an action as the user does: enabled, from its menu or button.
  void run(const char *name) {
    QAction *a = action(name);
    ASSERT_NE(a, nullptr) << name;
    // A disabled action is a failure rather than a no-op, because a user could not run it. trigger
    // then runs whatever the menu item or button would.
    ASSERT_TRUE(a->isEnabled()) << name;
    a->trigger();
  }
  // Cells are trimmed because grid headings carry leading blanks that the exports are not expected
  // to keep. Cells are joined by TAB so rows compare directly with csvRows and the HTML tables.
  QStringList gridLines() const {
    QStringList lines;
    for (const QStringList &row : main->ResultTable().Rows()) {
      QStringList cells;
      for (const QString &cell : row)
        cells << cell.trimmed();
      lines << cells.join(QLatin1Char('\t'));
    }
    return lines;
  }
  // With TAVRO_SCREENSHOT_DIR set, the screen as it is now, for looking at.
  static void screenshot(const QString &name) { KeepScreenGrab(name); }
  // The rows Python's csv module reads from a file, cells joined by TAB.
  static QStringList csvRows(const QString &path) {
    // Python's csv module undoes quoting and embedded commas, so this checks the file as a CSV
    // reader sees it rather than as raw text.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv,sys\n"
                                 "for row in csv.reader(open(sys.argv[1], newline='', "
                                 "encoding='utf-8')): print('\\t'.join(row))"),
                  path});
    // On failure the single error line is returned as the only row, so the comparison that follows
    // fails and shows the message.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
      return {QStringLiteral("python3 failed: ") +
              QString::fromUtf8(python.readAllStandardError())};
    return QString::fromUtf8(python.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  // Reads a text export, whose lines end in CRLF. A missing file gives an empty list, which the
  // caller's size check then rejects.
  static QStringList linesOf(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
      return {};
    QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    // The final CRLF is required and removed, so the split does not yield an empty last element.
    text.chop(2);
    return text.split(QStringLiteral("\r\n"));
  }

  ScopedConfigDir m_config;
  QTemporaryDir m_files;
  // The raw answer of the first report, kept before the breakdown changes and later compared with
  // the workbook's figures.
  QString m_firstAnswer;
  // Answers modal dialogs and file-name prompts, and records message boxes and documents the
  // window asked to open.
  ScriptedDialogs dialogs;
  std::unique_ptr<TfrmMain> main;
};

} // namespace

TEST_F(OutputWorkflowTest, HtmlPageAndTextFromMenuAndToolBar) {

  // File names are handed out in the order the exports ask for them: HTML, menu text, tool bar
  // CSV, then inverted CSV.
  dialogs.AnswerFileNames(
      {file("report.html"), file("menu.txt"), file("toolbar.txt"), file("inverted.txt")});
  run("ExportToHTMLAction");
  QFile html(file("report.html"));
  ASSERT_TRUE(html.open(QIODevice::ReadOnly)) << dialogs.MessageTexts().join('\n').toStdString();
  const QList<QList<QStringList>> tables = HtmlTables(html.readAll());
  // The page holds the conditions table first and the grid second.
  ASSERT_EQ(tables.size(), 2);
  QStringList conditions;
  for (const QStringList &row : tables[0])
    conditions << row.value(0);
  EXPECT_TRUE(conditions.contains(QStringLiteral("Where Listened = At home")));
  // Unlike the menu's text export, the HTML conditions leave out this default TSA selection.
  EXPECT_FALSE(conditions.contains(QStringLiteral("TSA Station = - National TSA -")));
  QStringList data;
  for (const QStringList &row : tables[1])
    data << row.join(QLatin1Char('\t'));
  EXPECT_EQ(data, gridLines());

  // The menu's "Export to Text" heads the grid with the selections; the
  // tool bar's button writes the grid only.
  run("ExportToTextAction");
  const QStringList menu = linesOf(file("menu.txt"));
  // The text file has more than 14 lines: heading lines with the producer and the selections at
  // fixed positions, then the whole grid at the end.
  ASSERT_GT(menu.size(), 14);
  EXPECT_EQ(menu[0], QStringLiteral("Produced by demo")); // the user logged in
  EXPECT_EQ(menu[2], QStringLiteral("TSA Station = - National TSA -"));
  EXPECT_EQ(menu[6], QStringLiteral("Where Listened = At home"));
  EXPECT_EQ(menu.mid(menu.size() - gridLines().size()), gridLines());

  auto *toolBar = main->findChild<QToolBar *>(QStringLiteral("ToolBar1"));
  ASSERT_NE(toolBar, nullptr);
  // Clicking the tool bar's own button, rather than triggering the action, also proves the button
  // is wired to it.
  auto *csvButton =
      qobject_cast<QToolButton *>(toolBar->widgetForAction(action("ExportToCSVAction")));
  ASSERT_NE(csvButton, nullptr);
  csvButton->click();
  // The tool bar's file is CSV: what a CSV reader gets back is the grid.
  EXPECT_EQ(csvRows(file("toolbar.txt")), gridLines());

  // "Invert Output": one row per grid column.
  main->findChild<QCheckBox *>(QStringLiteral("CKInvertOutput"))->setChecked(true);
  // With Invert Output on, each grid column becomes a CSV row. A 3-column, 4-row grid gives 3 rows
  // of 4 cells.
  csvButton->click();
  const QStringList inverted = csvRows(file("inverted.txt"));
  ASSERT_EQ(inverted.size(), main->ResultTable().ColumnCount());
  EXPECT_EQ(inverted[0].split(QLatin1Char('\t')).size(), main->ResultTable().RowCount());
  // Any message box at all counts as a failed export.
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('\n').toStdString();
}

TEST_F(OutputWorkflowTest, TwoExportsToExcelGiveOneWorkbookWithTwoTypedSheets) {
  const TResultTable first = main->ResultTable();
  m_firstAnswer = main->Page().LastAnswer();
  run("ExportToExcelAction");
  chooseText("CBBreakDown", QStringLiteral("Day of Week"));
  run("ExportToExcelAction");
  // Both exports open the same document, so the second adds a sheet to the first workbook rather
  // than writing a new one.
  ASSERT_EQ(dialogs.openedDocuments.size(), 2u) << dialogs.MessageTexts().join('\n').toStdString();
  const QString path = dialogs.openedDocuments[0];
  EXPECT_EQ(dialogs.openedDocuments[1], path);
  EXPECT_EQ(QFileInfo(path).absolutePath(), documents() + QStringLiteral("/TAVRO Exports"));

  QString error;
  const QJsonArray sheets = ReadXlsx(path, &error);
  ASSERT_EQ(sheets.size(), 2) << error.toStdString();
  // Sheet 1: heading lines, then the grid from row H + 1 with numbers.
  const QJsonObject cells = sheets.at(0).toObject().value("cells").toObject();
  int headingRow = 0;
  // Finds the grid's heading row by matching column A to the grid's top-left heading. Rows above
  // it are condition lines, hence the check that it lies below row 10.
  for (int r = 1; r < 30 && !headingRow; ++r)
    if (cells.value(QStringLiteral("A%1").arg(r)).toObject().value("value").toString() ==
        first.Cell(0, 0).trimmed())
      headingRow = r;
  ASSERT_GT(headingRow, 10);
  // The service's Reach by row label, as it sent it.
  QHash<QString, double> sent;
  // Skips the answer's header line and keeps the Reach of each line by label. Lines whose second
  // field does not read as a number are left out.
  for (const QStringList &line : SplitAnswer(m_firstAnswer).mid(1))
    if (const std::optional<double> value = ReadAnswerNumber(line.value(1)))
      sent[line.value(0)] = *value;
  double sum = 0;
  int finer = 0; // cells whose figure has more places than the grid shows
  for (int r = 1; r < first.RowCount(); ++r) {
    const QString at = QStringLiteral("B%1").arg(headingRow + r);
    const QJsonObject cell = cells.value(at).toObject();
    EXPECT_EQ(
        cells.value(QStringLiteral("A%1").arg(headingRow + r)).toObject().value("value").toString(),
        first.Cell(r, 0));
    const std::optional<TFigure> figure = first.Figure(r, 1);
    ASSERT_TRUE(figure.has_value()) << first.Cell(r, 1).toStdString();
    EXPECT_EQ(cell.value("type").toString(), QStringLiteral("n")) << at.toStdString();
    // The whole figure, which the grid shows rounded.
    EXPECT_DOUBLE_EQ(cell.value("value").toDouble(), figure->value) << at.toStdString();
    // The grid shows the same figure rounded to two places in the default locale, while the sheet
    // holds it whole.
    EXPECT_EQ(QLocale().toString(figure->value, 'f', 2), first.Cell(r, 1));
    if (sent.contains(first.Cell(r, 0))) {
      EXPECT_DOUBLE_EQ(cell.value("value").toDouble(), sent.value(first.Cell(r, 0)))
          << at.toStdString();
    }
    // Counts figures finer than two places. For example, 612.8137450 × 100 = 61281.3745, which is
    // 0.3745 from 61281, so that figure counts.
    if (std::abs(figure->value * 100 - std::round(figure->value * 100)) > 1e-6)
      ++finer;
    sum += figure->value;
    EXPECT_EQ(cell.value("format").toString(), QStringLiteral("#,##0.00"));
  }
  EXPECT_GT(sum, 0); // a report with figures
  EXPECT_GT(finer, 0) << "no figure finer than its two places: the test shows nothing";
  KeepForLooking(path, QStringLiteral("demo-workbook.xlsx"));
  // The heading row is bold, and the freeze at B(H+1) keeps both the headings and the label column
  // in view.
  EXPECT_TRUE(cells.value(QStringLiteral("B%1").arg(headingRow)).toObject().value("bold").toBool());
  EXPECT_EQ(sheets.at(0).toObject().value("freeze").toString(),
            QStringLiteral("B%1").arg(headingRow + 1));

  const std::optional<QString> pdf =
      ConvertWithLibreOffice(path, QStringLiteral("pdf"), m_files.path());
  if (!pdf)
    GTEST_SKIP() << "LibreOffice (libreoffice-calc-nogui) is not installed";
  const std::optional<QString> text = PdfText(*pdf);
  if (!text)
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  // The PDF's text must hold a first-sheet figure and "Monday", which comes from the second
  // sheet's Day of Week breakdown.
  EXPECT_TRUE(text->contains(first.Cell(1, 1).trimmed())) << text->toStdString();
  EXPECT_TRUE(text->contains(QStringLiteral("Monday")));
  KeepForLooking(*pdf, QStringLiteral("demo-workbook.pdf"));
}

TEST_F(OutputWorkflowTest, PrintSetupPreviewAndPrintToPdf) {
  // "Setup" of the Print menu runs the page set-up, whose choice the
  // print uses.
  dialogs.OnModal(QStringLiteral("QPageSetupDialog"), [](QDialog &d) {
    if (!LookingFolder().isEmpty()) {
      d.show();
      screenshot(QStringLiteral("demo-page-setup"));
      d.hide();
    }
    // Sets landscape in the page set-up dialog. The check below shows that the window's own
    // printer kept that choice.
    static_cast<QPageSetupDialog &>(d).printer()->setPageOrientation(QPageLayout::Landscape);
    return int(QDialog::Accepted);
  });
  run("PrintSetupAction");
  EXPECT_EQ(main->Outputs().printer.Printer().pageLayout().orientation(), QPageLayout::Landscape);

  int pages = 0;
  dialogs.OnModal(QStringLiteral("QPrintPreviewDialog"), [&pages](QDialog &d) {
    d.resize(1200, 700);
    d.show();
    if (auto *preview = d.findChild<QPrintPreviewWidget *>()) {
      preview->updatePreview();
      // Gives the preview time to lay out its pages before they are counted. The dialog is then
      // rejected, so nothing is printed.
      QTest::qWait(300);
      pages = preview->pageCount();
    }
    if (!LookingFolder().isEmpty())
      d.grab().save(QDir(LookingFolder()).filePath(QStringLiteral("demo-print-preview.png")));
    return int(QDialog::Rejected);
  });
  auto *printMenu = main->findChild<QMenu *>(QStringLiteral("Print1"));
  ASSERT_NE(printMenu, nullptr);
  EXPECT_TRUE(printMenu->actions().contains(action("PrintPreviewAction")));
  if (!LookingFolder().isEmpty()) {
    main->show();
    printMenu->popup(main->mapToGlobal(QPoint(200, 20)));
    screenshot(QStringLiteral("demo-print-menu"));
    printMenu->hide();
  }
  run("PrintPreviewAction");
  EXPECT_GE(pages, 1);

  const QString pdf = file("report.pdf");
  dialogs.OnModal(QStringLiteral("QPrintDialog"), [pdf](QDialog &d) {
    if (!LookingFolder().isEmpty()) {
      d.show();
      screenshot(QStringLiteral("demo-print-dialog"));
      d.hide();
    }
    static_cast<QPrintDialog &>(d).printer()->setOutputFileName(pdf);
    return int(QDialog::Accepted);
  });
  run("PrintAction");
  // The print dialog must be the last modal shown, so the PDF comes from its accepted choice and
  // not from another dialog.
  EXPECT_EQ(dialogs.modalShown.back(), QStringLiteral("QPrintDialog"));
  ASSERT_GT(QFileInfo(pdf).size(), 0) << dialogs.MessageTexts().join('\n').toStdString();
  const std::optional<QString> text = PdfText(pdf);
  if (!text)
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  EXPECT_TRUE(text->contains(QStringLiteral("Where Listened = At home")));
  EXPECT_TRUE(text->contains(main->ResultTable().Cell(1, 0))) << text->toStdString();
  KeepForLooking(pdf, QStringLiteral("demo-printed.pdf"));
}

// A report of 19 measures down by station, printed from the window to a
// PDF file and written by tavro-report from its saved file: on every page
// the headings over the rows, every station whole on one page, the totals
// line never opening a page.
TEST_F(OutputWorkflowTest, ANineteenMeasureReportPrintsHeadingsOnEveryPageAndRowsWhole) {
  auto *measures = main->findChild<QListWidget *>(QStringLiteral("CKMeasures"));
  QStringList titles;
  for (int p = 0; p < 19; ++p) {
    measures->item(p)->setCheckState(Qt::Checked);
    titles << measures->item(p)->text();
  }
  settle();
  chooseText("CBWhereListened", QStringLiteral("Anywhere"));
  chooseText("CBBreakDown", QStringLiteral("Station"));
  TCheckListModel &stations = main->StationsSelector().Stations();
  for (int row = 0; row < stations.Count(); ++row)
    stations.SetTicked(row, true);
  // Choosing another breakdown and then Station again asks for a fresh report, so that the grid
  // holds every ticked station.
  chooseText("CBBreakDown", QStringLiteral("Day of Week"));
  chooseText("CBBreakDown", QStringLiteral("Station"));
  const TResultTable table = main->ResultTable();
  ASSERT_GT(table.RowCount(), 20) << dialogs.MessageTexts().join('\n').toStdString();
  // One label column plus the 19 measures.
  ASSERT_EQ(table.ColumnCount(), 20);
  QStringList labels;
  // The labels exclude the heading row and, when totals are shown, the last row, which is checked
  // separately as the totals line.
  for (int r = 1; r < table.RowCount() - (table.TotalsShown() ? 1 : 0); ++r)
    labels << table.Cell(r, 0).trimmed();
  const QString totals =
      table.TotalsShown() ? table.Cell(table.RowCount() - 1, 0).trimmed() : QString();

  const QString windowPdf = file("window-19.pdf");
  dialogs.OnModal(QStringLiteral("QPrintDialog"), [windowPdf](QDialog &d) {
    QPrinter *printer = static_cast<QPrintDialog &>(d).printer();
    // Forces PDF output, so the file is written whatever printer the dialog chose.
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(windowPdf);
    return int(QDialog::Accepted);
  });
  run("PrintAction");
  ASSERT_GT(QFileInfo(windowPdf).size(), 0) << dialogs.MessageTexts().join('\n').toStdString();

  // The same report through tavro-report.
  const QString rep = file("nineteen.rep");
  main->Report().SaveToFile(rep);
  const QString out = file("out");
  QProcess batch;
  batch.setProgram(QString::fromStdString(BinDir()) + QStringLiteral("/tavro-report"));
  batch.setArguments({QStringLiteral("--endpoint"), SharedDemoService().BaseAddress(),
                      QStringLiteral("--user"), QStringLiteral("demo"), QStringLiteral("run"), rep,
                      QStringLiteral("--format"), QStringLiteral("pdf"), QStringLiteral("--out"),
                      out});
  batch.start();
  // tavro-report reads the password from standard input. Closing the channel signals the end of
  // its input.
  batch.write("demo\n");
  batch.closeWriteChannel();
  ASSERT_TRUE(batch.waitForFinished(120000));
  ASSERT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();

  // Both the window's print and the batch output must pass the same page checks. A skip inside the
  // loop ends the whole test.
  for (const QString &pdf : {windowPdf, out + QStringLiteral("/nineteen.pdf")}) {
    SCOPED_TRACE(pdf.toStdString());
    const std::optional<QStringList> pages = PdfPageTexts(pdf);
    if (!pages)
      GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // More than three pages, so headings must repeat and rows may be split at page breaks.
    ASSERT_GT(pages->size(), 3);
    EXPECT_EQ(PrintedTableFaults(*pages, table.Cell(0, 0).trimmed(), titles, labels, totals),
              QStringList());
    KeepForLooking(pdf, QStringLiteral("demo-19-") + QFileInfo(pdf).fileName());
  }
}
