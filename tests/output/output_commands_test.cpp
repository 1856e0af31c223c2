// The output commands with their dialogs answered by script: the HTML page
// saved and read back, printing to PDF through the print dialog, the page
// set-up used by the next print, the preview, the text on the clipboard
// and in the file, the shared save dialog's filter, the workbook opened by
// the desktop, and failures that name the file and restore the cursor.

#include "html_reader.h"
#include "output/html_page.h"
#include "output/output_commands.h"
#include "output/output_files.h"
#include "output/text_export.h"
#include "output_test_support.h"
#include "qt_gtest_printers.h"
#include "report/measures.h"
#include "scoped_config_dir.h"
#include "screenshots.h"
#include "scripted_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// Also records what the save dialogs were asked, and can fail to open
// documents.
class RecordingDialogs : public ScriptedDialogs {
public:
  struct SaveAsk {
    QString caption;
    QString filter;
    QString suffix;
  };
  std::vector<SaveAsk> saveAsks;
  bool canOpenDocuments = true;
  /// Addresses that fail to open even when documents open.
  std::vector<QString> failOpening;

  QString SaveFileName(const QString &caption, const QString &directory, const QString &filter,
                       const QString &suffix) override {
    saveAsks.push_back({caption, filter, suffix});
    return ScriptedDialogs::SaveFileName(caption, directory, filter, suffix);
  }
  bool OpenDocument(const QString &address) override {
    ScriptedDialogs::OpenDocument(address);
    return canOpenDocuments &&
           std::find(failOpening.begin(), failOpening.end(), address) == failOpening.end();
  }
};

QByteArray readAll(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList trimmedRows(const TResultTable &table) {
  QStringList rows;
  for (const QStringList &cells : table.Rows()) {
    QStringList trimmed;
    for (const QString &cell : cells)
      trimmed << cell.trimmed();
    rows << trimmed.join(QLatin1Char('|'));
  }
  return rows;
}

class OutputCommandsTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_config.IsValid());
    m_oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", m_temp.path().toUtf8());
    m_conditions.tsaStation = {QString::fromUtf8("Caf\xC3\xA9 Radio \xC2\xA3 & <Co> (T)"), true};
  }
  void TearDown() override { qputenv("TMPDIR", m_oldTemp); }

  QString printed() const {
    return m_temp.filePath(QStringLiteral("tavro-%1/tempiefile.html").arg(getuid()));
  }
  QString file(const char *name) const { return m_files.filePath(QLatin1String(name)); }

  // The print dialog answered "Print to file" into `pdf`.
  void printToPdf(const QString &pdf) {
    dialogs.OnModal(QStringLiteral("QPrintDialog"), [pdf](QDialog &d) {
      QPrinter *printer = static_cast<QPrintDialog &>(d).printer();
      printer->setOutputFormat(QPrinter::PdfFormat);
      printer->setOutputFileName(pdf);
      return int(QDialog::Accepted);
    });
  }

  ScopedConfigDir m_config;
  QTemporaryDir m_temp;
  QTemporaryDir m_files;
  QByteArray m_oldTemp;
  RecordingDialogs dialogs;
  TSharedSaveDialog saveDialog;
  TReportConditions m_conditions = PlainConditions();
  TResultTable m_table = StationTable();
};

} // namespace

TEST_F(OutputCommandsTest, SavedPageReadsBackWithTheGridsTextsAndTheTemplateComesFirst) {
  // Cancelled: nothing written, but the template is there for editing.
  const QByteArray page = ReportPage(ExportTemplateName, m_conditions, m_table);
  EXPECT_TRUE(SaveHtmlPageCommand(dialogs, saveDialog, page).isEmpty());
  EXPECT_EQ(readAll(TemplateFolder() + ExportTemplateName), DefaultHtmlTemplate());
  EXPECT_TRUE(QDir(m_files.path()).isEmpty());

  dialogs.AnswerFileNames({file("report.html")});
  EXPECT_EQ(SaveHtmlPageCommand(dialogs, saveDialog, page), file("report.html"));
  const QByteArray saved = readAll(file("report.html"));
  EXPECT_EQ(saved, page);
  const QList<QList<QStringList>> tables = HtmlTables(saved);
  ASSERT_EQ(tables.size(), 2);
  EXPECT_EQ(tables[0][0], (QStringList{"Produced by", ""}));
  EXPECT_EQ(tables[0][2][0],
            QString::fromUtf8("TSA Station = Caf\xC3\xA9 Radio \xC2\xA3 & <Co> (T)"));
  QStringList data;
  for (const QStringList &row : tables[1])
    data << row.join(QLatin1Char('|'));
  EXPECT_EQ(data, trimmedRows(m_table)); // "Radio <Ä&B>" as written
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(OutputCommandsTest, TextExportSetsTheSharedFilterThatTheNextCommandFinds) {
  // Before any text export the dialog holds the report files' filter.
  dialogs.AnswerFileNames({QString(), file("a.txt"), QString()});
  SaveHtmlPageCommand(dialogs, saveDialog, QByteArray());
  EXPECT_EQ(dialogs.saveAsks.back().filter,
            QStringLiteral("HTML pages (*.html *.htm);;TAVRO Reports (*.rep)"));
  EXPECT_EQ(dialogs.saveAsks.back().suffix, QStringLiteral("html"));

  ExportTextCommand(dialogs, saveDialog, m_conditions, m_table, true);
  EXPECT_EQ(dialogs.saveAsks.back().filter, QStringLiteral("TXT (*txt)"));
  EXPECT_EQ(dialogs.saveAsks.back().suffix, QStringLiteral("txt"));
  EXPECT_EQ(saveDialog.filter, QStringLiteral("TXT (*txt)"));

  SaveHtmlPageCommand(dialogs, saveDialog, QByteArray());
  EXPECT_EQ(dialogs.saveAsks.back().filter,
            QStringLiteral("HTML pages (*.html *.htm);;TXT (*txt)"));
}

TEST_F(OutputCommandsTest, TextGoesToTheClipboardAndToTheFileWithCrLf) {
  for (const bool menu : {true, false}) {
    const QString path = file(menu ? "menu.txt" : "toolbar.csv");
    dialogs.AnswerFileNames({path});
    EXPECT_EQ(ExportTextCommand(dialogs, saveDialog, m_conditions, m_table, menu), path);
    EXPECT_EQ(dialogs.saveAsks.back().suffix, menu ? QStringLiteral("txt") : QStringLiteral("csv"));
    const QString clip = QGuiApplication::clipboard()->text();
    EXPECT_EQ(clip, ReportAsText(m_conditions, m_table, TodayText(), menu));
    EXPECT_FALSE(clip.contains(QLatin1Char('\r')));
    // The menu's text file is the clipboard's text; the tool bar's CSV file
    // the grid with commas.
    EXPECT_EQ(readAll(path),
              menu ? TextFileBytes(clip) : GridAsCsv(m_table, m_conditions.invertOutput));
    EXPECT_EQ(readAll(path).startsWith("Produced by \r\n"), menu);
  }
  // Cancelled: the clipboard is left alone.
  QGuiApplication::clipboard()->setText(QStringLiteral("mine"));
  EXPECT_TRUE(ExportTextCommand(dialogs, saveDialog, m_conditions, m_table, true).isEmpty());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("mine"));
}

TEST_F(OutputCommandsTest, AFileThatCannotBeWrittenIsNamedAndTheCursorRestored) {
  ASSERT_TRUE(QDir().mkpath(file("taken.txt")));
  ASSERT_TRUE(QDir().mkpath(file("taken.html")));
  dialogs.AnswerFileNames({file("taken.txt"), file("taken.html")});
  EXPECT_FALSE(RunCommand(
      dialogs, [&] { ExportTextCommand(dialogs, saveDialog, m_conditions, m_table, true); }));
  EXPECT_FALSE(RunCommand(dialogs, [&] {
    SaveHtmlPageCommand(dialogs, saveDialog, ReportPage(ExportTemplateName, m_conditions, m_table));
  }));
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_TRUE(dialogs.messages[0].text.contains(ShownPath(file("taken.txt"))));
  EXPECT_TRUE(dialogs.messages[1].text.contains(ShownPath(file("taken.html"))));
  EXPECT_EQ(dialogs.messages[1].type, TMsgDlgType::Error);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  // A print template that cannot be read.
  ASSERT_TRUE(QDir().mkpath(TemplateFolder() + PrintTemplateName));
  EXPECT_FALSE(RunCommand(dialogs, [&] { ReportPage(PrintTemplateName, m_conditions, m_table); }));
  EXPECT_TRUE(dialogs.messages.back().text.contains(PrintTemplateName));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(OutputCommandsTest, PrintWritesThePrivatePageAndPrintsItToPdf) {
  TReportPrinter printer;
  // Cancelled: no print, the page is written all the same.
  EXPECT_FALSE(
      PrintReportCommand(dialogs, printer, nullptr, ReportPrintSource(m_conditions, m_table)));
  EXPECT_EQ(dialogs.modalShown, std::vector<QString>{QStringLiteral("QPrintDialog")});
  EXPECT_EQ(readAll(printed()), ReportPage(PrintTemplateName, m_conditions, m_table));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(printed()).absolutePath()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Printed twice: the second page replaces the first.
  m_conditions.audience.text = QStringLiteral("Second <Audience>");
  printToPdf(file("report.pdf"));
  EXPECT_TRUE(
      PrintReportCommand(dialogs, printer, nullptr, ReportPrintSource(m_conditions, m_table)));
  EXPECT_TRUE(readAll(printed()).contains("Audience = Second &lt;Audience&gt;"));
  ASSERT_GT(QFileInfo(file("report.pdf")).size(), 0);
  const std::optional<QString> text = PdfText(file("report.pdf"));
  if (!text)
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  EXPECT_TRUE(text->contains(QString::fromUtf8("Caf\xC3\xA9 Radio \xC2\xA3 & <Co> (T)")))
      << text->toStdString();
  EXPECT_TRUE(text->contains(QStringLiteral("Audience = Second <Audience>")));
  EXPECT_TRUE(text->contains(QString::fromUtf8("Radio <\xC3\x84&B>")));
  EXPECT_TRUE(text->contains(QStringLiteral("10,500.0")));
  KeepForLooking(file("report.pdf"), QStringLiteral("printed.pdf"));
}

// A report wider than the page prints in blocks of columns that repeat
// the row labels; no figure is broken inside itself (before, 22 columns
// printed "141.50" one character per line).
TEST_F(OutputCommandsTest, AWideTablePrintsInColumnBlocksWithEveryFigureWhole) {
  for (const int columns : {2, 22, 61}) {
    SCOPED_TRACE(columns);
    QList<QStringList> rows;
    QStringList heading{QStringLiteral("         Station")};
    for (int c = 0; c < columns; ++c)
      heading << QStringLiteral("         Commercial Share %1").arg(c + 1);
    rows << heading;
    for (const char *station : {"Capital FM", "Heart of Capital Region"}) {
      QStringList row{QLatin1String(station)};
      for (int c = 0; c < columns; ++c)
        row << QStringLiteral("141.%1").arg(10 + c);
      rows << row;
    }
    const TResultTable table(rows, 1, false);
    const QString pdf = file(QStringLiteral("wide-%1.pdf").arg(columns).toUtf8().constData());
    PrintReportToPdf(ReportPrintSource(m_conditions, table), pdf);
    const std::optional<QString> text = PdfText(pdf);
    if (!text)
      GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    for (int c = 0; c < columns; ++c)
      EXPECT_EQ(text->count(QStringLiteral("141.%1").arg(10 + c)), 2) << c;
    // Each block repeats the station names: one block when it fits.
    const qsizetype blocks = text->count(QStringLiteral("Capital FM"));
    if (columns == 2) {
      EXPECT_EQ(blocks, 1);
    } else {
      EXPECT_GT(blocks, 1);
    }
    KeepForLooking(pdf);
  }
}

// A report of 19 measures and many rows prints on pages that each start
// with the column headings, never split a row, keep the totals line with
// the rows above it, and put the figures right of their labels; through
// the window's "Print" to a PDF file and through tavro-report's PDF, which
// share one layout. (Before, headings stood only where a column block
// began, "NBK The Islands" broke over two pages and a block's totals line
// opened the next page.)
TEST_F(OutputCommandsTest, EveryPrintedPageOfAWideLongReportHasItsHeadingsAndWholeRows) {
  const QStringList names = {QStringLiteral("NBK The Islands"), QStringLiteral("Capital FM"),
                             QStringLiteral("Heart of Capital Region"),
                             QStringLiteral("Smooth Kent and Sussex"),
                             QStringLiteral("Radio Caroline North")};
  QStringList heading{QStringLiteral("         Station")};
  QStringList measures;
  for (int m = 0; m < 19; ++m)
    measures << QString(Measures[size_t(m)].caption);
  for (const QString &m : measures)
    heading << QStringLiteral("         ") + m;
  QList<QStringList> rows{heading};
  QStringList labels;
  for (int r = 0; r < 120; ++r) {
    const QString label = QStringLiteral("%1 %2").arg(names[r % names.size()]).arg(r + 1);
    labels << label;
    QStringList row{label};
    for (int m = 0; m < 19; ++m)
      row << (r % 3 == 0
                  ? QStringLiteral("1.5")
                  : QLocale(QLocale::English).toString(1000.0 * (r + 1) + m * 12.345, 'f', 2));
    rows << row;
  }
  QStringList total{QStringLiteral("Total (Y)")};
  for (int m = 0; m < 19; ++m)
    total << QStringLiteral("99,999.99");
  rows << total;
  const TResultTable table(rows, 1, true);

  // tavro-report's road, and the window's print to a PDF file.
  const TPrintSource source = ReportPrintSource(m_conditions, table);
  const QString batch = file("batch-19.pdf");
  PrintReportToPdf(source, batch);
  TReportPrinter printer;
  const QString window = file("window-19.pdf");
  printToPdf(window);
  ASSERT_TRUE(PrintReportCommand(dialogs, printer, nullptr, source));
  for (const QString &pdf : {batch, window}) {
    SCOPED_TRACE(pdf.toStdString());
    const std::optional<QStringList> pages = PdfPageTexts(pdf);
    if (!pages)
      GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    ASSERT_GT(pages->size(), 3);
    EXPECT_EQ(PrintedTableFaults(*pages, QStringLiteral("Station"), measures, labels,
                                 QStringLiteral("Total (Y)")),
              QStringList());
    // Every figure printed, each row once per column block.
    const QString all = pages->join(QLatin1Char('\n'));
    for (int m = 0; m < 19; ++m)
      EXPECT_EQ(all.count(QLocale(QLocale::English).toString(1000.0 * 120 + m * 12.345, 'f', 2)), 1)
          << m;
    // Figures right-aligned: short and long figures of a column end in
    // one place, so every row of a page ends there.
    for (const QString &page : *pages) {
      qsizetype shortest = 1 << 20, longest = 0;
      for (const QString &line : page.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (std::none_of(labels.begin(), labels.end(), [&](const QString &l) {
              return trimmed.startsWith(l + QLatin1Char(' '));
            }))
          continue;
        static const QRegularExpression trailing(QStringLiteral("\\s+$"));
        const qsizetype end = QString(line).remove(trailing).size();
        shortest = std::min(shortest, end);
        longest = std::max(longest, end);
      }
      EXPECT_LE(longest - shortest, 1) << page.toStdString();
    }
    KeepForLooking(pdf);
  }
  // The page as laid out is left for looking at.
  EXPECT_TRUE(readAll(printed()).contains("page-break-before"));
}

// "Invert Output" prints the measures down and the stations across, in
// blocks of stations, each page with its headings; and a second Down's two
// label columns print beside each other on every page.
TEST_F(OutputCommandsTest, InvertedAndTwoLabelColumnReportsPrintWithHeadingsOnEveryPage) {
  QList<QStringList> rows{
      {QStringLiteral("Station"), QStringLiteral("Reach"), QStringLiteral("Hours")}};
  QStringList stations;
  for (int r = 0; r < 40; ++r) {
    stations << QStringLiteral("Station number %1").arg(r + 1);
    rows << QStringList{stations.last(), QString::number(1000 + r), QString::number(20000 + r)};
  }
  const TResultTable table(rows, 1, false);
  m_conditions.invertOutput = true;
  const QString inverted = file("inverted.pdf");
  PrintReportToPdf(ReportPrintSource(m_conditions, table), inverted);
  const std::optional<QStringList> pages = PdfPageTexts(inverted);
  if (!pages)
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  ASSERT_GT(pages->size(), 1);
  EXPECT_EQ(PrintedTableFaults(*pages, QStringLiteral("Station"), stations,
                               {QStringLiteral("Reach"), QStringLiteral("Hours")}, QString()),
            QStringList());
  KeepForLooking(inverted);

  QList<QStringList> twoLabels{
      {QStringLiteral("Sex"), QStringLiteral("Age"), QStringLiteral("Reach")}};
  QStringList labels;
  for (int r = 0; r < 150; ++r) {
    labels << QStringLiteral("%1 Group %2").arg(r % 2 ? "Female" : "Male").arg(r);
    twoLabels << QStringList{labels.last(), QStringLiteral("Age band %1").arg(r),
                             QString::number(r)};
  }
  m_conditions.invertOutput = false;
  const QString two = file("two-labels.pdf");
  PrintReportToPdf(ReportPrintSource(m_conditions, TResultTable(twoLabels, 2, false)), two);
  const std::optional<QStringList> twoPages = PdfPageTexts(two);
  ASSERT_TRUE(twoPages.has_value());
  ASSERT_GT(twoPages->size(), 2);
  EXPECT_EQ(PrintedTableFaults(*twoPages, QStringLiteral("Sex"), {QStringLiteral("Reach")}, labels,
                               QString()),
            QStringList());
  KeepForLooking(two);
}

TEST_F(OutputCommandsTest, PageSetUpIsUsedByTheNextPrint) {
  TReportPrinter printer;
  dialogs.OnModal(QStringLiteral("QPageSetupDialog"), [](QDialog &d) {
    static_cast<QPageSetupDialog &>(d).printer()->setPageOrientation(QPageLayout::Landscape);
    return int(QDialog::Accepted);
  });
  EXPECT_TRUE(PrintSetupCommand(dialogs, printer, nullptr));
  printToPdf(file("landscape.pdf"));
  ASSERT_TRUE(
      PrintReportCommand(dialogs, printer, nullptr, ReportPrintSource(m_conditions, m_table)));
  const std::optional<QString> info = PdfInfo(file("landscape.pdf"));
  if (!info)
    GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
  const QRegularExpression size(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+)"));
  const QRegularExpressionMatch m = size.match(*info);
  ASSERT_TRUE(m.hasMatch()) << info->toStdString();
  EXPECT_GT(m.captured(1).toDouble(), m.captured(2).toDouble()) << info->toStdString();
}

TEST_F(OutputCommandsTest, PreviewShowsThePagesAsTheyWillPrint) {
  TReportPrinter printer;
  int pages = -1;
  dialogs.OnModal(QStringLiteral("QPrintPreviewDialog"), [&pages](QDialog &d) {
    d.resize(1000, 700);
    d.show();
    auto *preview = d.findChild<QPrintPreviewWidget *>();
    if (preview) {
      preview->updatePreview();
      QTest::qWait(200);
      pages = preview->pageCount();
    }
    if (!LookingFolder().isEmpty())
      d.grab().save(QDir(LookingFolder()).filePath(QStringLiteral("print-preview-dialog.png")));
    d.hide();
    return int(QDialog::Rejected);
  });
  PreviewReportCommand(dialogs, printer, nullptr, ReportPrintSource(m_conditions, m_table));
  EXPECT_EQ(pages, 1);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(OutputCommandsTest, PrivateTemporaryFolderIsMadePrivateOrRefused) {
  const QString folder = m_temp.filePath(QStringLiteral("tavro-%1").arg(getuid()));
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
  EXPECT_EQ(PrivateTempFolder(), folder + QLatin1Char('/'));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Another name in its place: a link to somewhere else, or a file.
  ASSERT_TRUE(QDir(folder).removeRecursively());
  ASSERT_TRUE(QFile::link(m_files.path(), folder));
  EXPECT_THROW(PrivateTempFolder(), EOutputError);
  ASSERT_TRUE(QFile::remove(folder));
  {
    QFile plain(folder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  }
  try {
    PrivateTempFolder();
    FAIL() << "no error";
  } catch (const EOutputError &e) {
    EXPECT_TRUE(e.Message().contains(ShownPath(folder))) << e.what();
  }
}

TEST_F(OutputCommandsTest, WorkbookIsOpenedByTheDesktopOrItsPlaceIsSaid) {
  TWorkbookSession session(m_files.filePath(QStringLiteral("exports")));
  const QString path = ExportWorkbookCommand(dialogs, session, m_conditions, m_table);
  EXPECT_TRUE(QFileInfo::exists(path));
  EXPECT_EQ(dialogs.openedDocuments, std::vector<QString>{path});
  EXPECT_TRUE(dialogs.messages.empty());
  const QString clip = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(clip.startsWith(QStringLiteral("Produced by \nOn ")));
  EXPECT_TRUE(clip.contains(QStringLiteral("\nStation\tReach\tReach %\tHours\n")));

  dialogs.canOpenDocuments = false;
  EXPECT_EQ(ExportWorkbookCommand(dialogs, session, m_conditions, m_table), path);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(dialogs.messages[0].text.contains(ShownPath(path)));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  // "Open Folder": the workbook's folder goes to the desktop, and when
  // nothing can show it either, that is said with the folder's name.
  const QString folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath()).toString();
  dialogs.canOpenDocuments = true;
  dialogs.openedDocuments.clear();
  dialogs.messages.clear();
  // The workbook itself fails to open (its program is missing), the folder
  // opens.
  dialogs.AnswerMessages({mrOpenFolder});
  dialogs.failOpening = {path};
  EXPECT_EQ(ExportWorkbookCommand(dialogs, session, m_conditions, m_table), path);
  EXPECT_EQ(dialogs.openedDocuments, (std::vector<QString>{path, folder}));
  EXPECT_EQ(dialogs.messages.size(), 1u);

  dialogs.canOpenDocuments = false;
  dialogs.messages.clear();
  dialogs.AnswerMessages({mrOpenFolder});
  EXPECT_EQ(ExportWorkbookCommand(dialogs, session, m_conditions, m_table), path);
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_TRUE(dialogs.messages[1].text.contains(ShownPath(QFileInfo(path).absolutePath())))
      << dialogs.messages[1].text.toStdString();
}
