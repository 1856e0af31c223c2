// The report as a sheet of an .xlsx workbook: which cells become numbers
// and with which format, sheet names, the sheet's layout as openpyxl reads
// it, the session workbook that never overwrites the user's work, and
// failures that leave nothing half-written. LibreOffice renders one.

#include "looking.h"
#include "output/output_files.h"
#include "output/workbook_export.h"
#include "output_test_support.h"
#include "qt_gtest_printers.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// Lists files, folders and hidden entries (without "." and "..") sorted by name, so a leftover
// temporary file, a hidden lock file or a stray folder all show up when a test compares the folder
// against the one name it expects.
QStringList filesIn(const QString &folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                                QDir::Name);
}

// Collects the "name" value of each sheet object in order; a sheet object without a "name"
// contributes an empty string rather than being skipped.
QStringList sheetNames(const QJsonArray &sheets) {
  QStringList names;
  for (const QJsonValue s : sheets)
    names << s.toObject().value(QStringLiteral("name")).toString();
  return names;
}

// Gives an empty array when the file cannot be opened, so comparing a removed workbook with
// earlier contents fails rather than throwing.
QByteArray readAll(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A clock that moves one minute on every reading.
struct SteppingClock {
  // The first reading is 14:07:09 and the second 14:08:09, which are the times in the fixture's
  // first() and second() file names.
  QDateTime next{QDate(2024, 3, 5), QTime(14, 7, 9)};
  // Returns the current value and only then moves it on, so the first call sees the starting time
  // and not one minute past it.
  QDateTime operator()() {
    QDateTime now = next;
    next = next.addSecs(60);
    return now;
  }
};

// Takes the plain conditions with only the audience text replaced; the date string passed here
// comes back as the heading line "On 05/03/2024" in cell A2.
TWorkbookSheet stationSheet(const QString &audience = QStringLiteral("Adults 15+")) {
  TReportConditions c = PlainConditions();
  c.audience.text = audience;
  return BuildWorkbookSheet(c, StationTable(), QStringLiteral("05/03/2024"));
}

} // namespace

// One row of the ValueCell table: the text the grid shows, the figure behind it if any, and the
// kind, number and format the cell must end up with.
struct ValueCase {
  const char *name;
  QString shown;
  std::optional<TFigure> figure;
  TSheetCell::Kind kind;
  double number;
  QString format;
};

class ValueCellTest : public testing::TestWithParam<ValueCase> {};

TEST_P(ValueCellTest, FiguresBecomeWholeNumbersUnderTheirPlaces) {
  const ValueCase &v = GetParam();
  const TSheetCell cell = ValueCell(v.shown, v.figure);
  // Kinds are compared as ints so that gtest can print both sides when they differ.
  EXPECT_EQ(int(cell.kind), int(v.kind));
  EXPECT_EQ(cell.text, v.shown);
  // Number and format are checked only for Number cells; the Text and Empty cases carry 0 and ""
  // that are never looked at.
  if (v.kind == TSheetCell::Kind::Number) {
    EXPECT_DOUBLE_EQ(cell.number, v.number);
    EXPECT_EQ(cell.numberFormat, v.format);
  }
}

using K = TSheetCell::Kind;

// The format's places follow the figure's places, not the shown text: 2 places gives "#,##0.00"
// and 0 gives "#,##0", while the number stays unrounded, so "612.81" holds 612.813745 and "12"
// holds 12.4.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueCellTest,
    testing::Values(
        ValueCase{"WholeFigureUnderTwoPlaces", "612.81", TFigure{612.813745, 2}, K::Number,
                  612.813745, "#,##0.00"},
        ValueCase{"Thousands", "1,234.5", TFigure{1234.5, 1}, K::Number, 1234.5, "#,##0.0"},
        ValueCase{"Whole", "12", TFigure{12.4, 0}, K::Number, 12.4, "#,##0"},
        ValueCase{"ThreePlaces", "9.500", TFigure{9.5, 3}, K::Number, 9.5, "#,##0.000"},
        // Percentage points as the grid shows them, not a fraction of one.
        ValueCase{"PercentagePoints", "12.35", TFigure{12.3456, 2}, K::Number, 12.3456, "#,##0.00"},
        ValueCase{"Negative", "-3.25", TFigure{-3.25, 2}, K::Number, -3.25, "#,##0.00"},
        // Texts without a figure stay texts, however they look.
        ValueCase{"NotAvailable", "n/a", std::nullopt, K::Text, 0, ""},
        ValueCase{"Dash", "-", std::nullopt, K::Text, 0, ""},
        ValueCase{"NumberWithoutFigure", "12.5%", std::nullopt, K::Text, 0, ""},
        ValueCase{"Empty", "", std::nullopt, K::Empty, 0, ""}),
    [](const testing::TestParamInfo<ValueCase> &info) { return std::string(info.param.name); });

// One row of the SheetName table: the wanted name, the names already in the workbook, and the name
// that must come out.
struct NameCase {
  const char *name;
  QString wanted;
  QStringList taken;
  QString expected;
};

class SheetNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(SheetNameTest, ValidUniqueAndAcceptedByTheWriter) {
  const NameCase &n = GetParam();
  const QString name = SheetName(n.wanted, n.taken);
  EXPECT_EQ(name, n.expected);
  // The writer's own check of the name.
  const QTemporaryDir dir;
  lxw_workbook *workbook = workbook_new(QFile::encodeName(dir.filePath("v.xlsx")).constData());
  ASSERT_NE(workbook, nullptr);
  // Every expected name, not only the plain one, must also pass libxlsxwriter's own sheet-name
  // rules, so a name SheetName returns can never be refused later by the writer.
  EXPECT_EQ(workbook_validate_sheet_name(workbook, name.toUtf8().constData()), LXW_NO_ERROR)
      << name.toStdString();
  workbook_close(workbook);
}

// Each forbidden character becomes one underscore; a long name is cut to 31 characters ("3
// Housewives with children aged" is exactly 31); a taken name gets the next free " (n)" and is
// shortened first so the whole fits, which drops "aged" in the TakenAndLong case; clashes ignore
// case, so "report" meets "Report" and "REPORT (2)" and becomes "report (3)".
INSTANTIATE_TEST_SUITE_P(
    Cases, SheetNameTest,
    testing::Values(
        NameCase{"Plain", "1 Adults 15+", {}, "1 Adults 15+"},
        NameCase{"ForbiddenCharacters", "2 Men/Women [A:B] *?\\", {}, "2 Men_Women _A_B_ ___"},
        NameCase{"TooLong",
                 "3 Housewives with children aged 5-15 in London",
                 {},
                 "3 Housewives with children aged"},
        NameCase{"Apostrophes", "'quoted'", {}, "quoted"},
        NameCase{"Reserved", "History", {}, "Report"}, NameCase{"Empty", "  ", {}, "Report"},
        NameCase{"TakenWithoutRegardToCase", "report", {"Report", "REPORT (2)"}, "report (3)"},
        NameCase{"TakenAndLong",
                 "4 Housewives with children aged 5-15",
                 {"4 Housewives with children aged"},
                 "4 Housewives with children (2)"},
        NameCase{"Accented",
                 QString::fromUtf8("5 Zo\xC3\xAB's \xF0\x9F\x93\xBB listeners aged 25 to 34"),
                 {},
                 QString::fromUtf8("5 Zo\xC3\xAB's \xF0\x9F\x93\xBB listeners aged 25 to")}),
    [](const testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

TEST(BuildWorkbookSheet, HeadingLinesThenTypedGridTransposedWhenInverted) {
  const TWorkbookSheet sheet = stationSheet();
  // Beyond what the existing note says, the heading lines also stop before the table, which begins
  // right after the fourteenth line.
  EXPECT_EQ(sheet.headingLines.size(), 14); // the survey line, no "Aware Station"
  EXPECT_FALSE(sheet.headingLines.join(QLatin1Char('\n')).contains(QLatin1String("Aware")));
  // One heading row followed by the table's data rows; row 0 holds the column headings, trimmed of
  // their leading spaces.
  ASSERT_EQ(sheet.table.size(), 4);
  EXPECT_EQ(sheet.table[0][1].text, QStringLiteral("Reach")); // trimmed heading
  EXPECT_EQ(int(sheet.table[0][1].kind), int(K::Text));
  // Each column's format comes from its own places, so two columns of one row can differ.
  EXPECT_EQ(sheet.table[1][1].numberFormat, QStringLiteral("#,##0.00")); // Reach: 2 places
  EXPECT_EQ(sheet.table[1][3].numberFormat, QStringLiteral("#,##0.0"));  // Hours: 1 place
  EXPECT_EQ(int(sheet.table[2][1].kind), int(K::Text));                  // "n/a"
  // One heading row and one label column are what the writer later freezes, which gives the frozen
  // pane at B16 in the openpyxl check.
  EXPECT_EQ(sheet.headerRows, 1);
  EXPECT_EQ(sheet.headerColumns, 1);

  // A second Down: two label columns, labels stay texts even when numeric;
  // a TAB in a cell becomes a blank.
  TReportConditions c = PlainConditions();
  c.invertOutput = true;
  // Two label columns (Year and Age) and one figure column; inverted, the 2 x 3 grid becomes 3 x
  // 2, with the headings as the first column.
  const TResultTable twoDowns = ShownFigures(TResultTable(
      {{"         Year", "         Age", "         15-24 - Reach"}, {"2019", "15\t24", "1,500.00"}},
      2, false));
  // An empty date is accepted; only the heading lines would use it.
  const TWorkbookSheet inverted = BuildWorkbookSheet(c, twoDowns, QString());
  ASSERT_EQ(inverted.table.size(), 3);
  ASSERT_EQ(inverted.table[0].size(), 2);
  EXPECT_EQ(inverted.table[0][1].text, QStringLiteral("2019"));
  // "2019" stays text because it is a label, not a figure, even though it reads as a number.
  EXPECT_EQ(int(inverted.table[0][1].kind), int(K::Text));
  EXPECT_EQ(inverted.table[1][1].text, QStringLiteral("15 24"));
  EXPECT_EQ(inverted.table[2][0].text, QStringLiteral("15-24 - Reach"));
  EXPECT_EQ(int(inverted.table[2][1].kind), int(K::Number));
  EXPECT_DOUBLE_EQ(inverted.table[2][1].number, 1500);
  // The two label columns become two label rows after inversion, and the single heading row
  // becomes the single label column, hence 2 and 1.
  EXPECT_EQ(inverted.headerRows, 2);
  EXPECT_EQ(inverted.headerColumns, 1);
  // SheetAsText writes the heading lines first, one per line, so the line at index
  // headingLines.size() is the table's first row with its cells joined by a tab.
  EXPECT_EQ(SheetAsText(inverted).split(QLatin1Char('\n'))[inverted.headingLines.size()],
            QStringLiteral("Year\t2019"));
}

TEST(WriteWorkbook, OpenpyxlFindsTypesFormatsBoldHeadingsFrozenPanesAndWidths) {
  const QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("report.xlsx"));
  TWorkbookSheet sheet = stationSheet();
  sheet.name = QStringLiteral("1 Adults 15+");
  // The path is only checked for leftovers after the call: the writer must not leave any temporary
  // file beside the finished workbook.
  WriteWorkbook(path, {sheet});
  EXPECT_EQ(filesIn(dir.path()), QStringList{"report.xlsx"}); // no temporary file left

  QString error;
  // The sheets as openpyxl reads them; on failure the array is empty and the error text explains
  // why.
  const QJsonArray sheets = ReadXlsx(path, &error);
  ASSERT_EQ(sheets.size(), 1) << error.toStdString();
  EXPECT_EQ(sheetNames(sheets), QStringList{"1 Adults 15+"});
  // Each cell comes back as an object with its value, openpyxl type ("n" for a number, "s" for a
  // string), bold flag and number format.
  const auto cell = [&](const char *at) { return XlsxCell(sheets, 0, QLatin1String(at)); };
  // The fourteen heading lines fill A1 to A14, so the table's heading row is row 15 and the first
  // data row is 16.
  EXPECT_EQ(cell("A1").value("value").toString(), QStringLiteral("Produced by "));
  EXPECT_EQ(cell("A2").value("value").toString(), QStringLiteral("On 05/03/2024"));
  EXPECT_EQ(cell("A14").value("value").toString(), QStringLiteral("Time Band = - None -"));
  // The table from row 15: bold headings, typed values.
  EXPECT_EQ(cell("A15").value("value").toString(), QStringLiteral("Station"));
  EXPECT_TRUE(cell("B15").value("bold").toBool());
  EXPECT_FALSE(cell("B16").value("bold").toBool());
  EXPECT_EQ(cell("B16").value("type").toString(), QStringLiteral("n"));
  EXPECT_DOUBLE_EQ(cell("B16").value("value").toDouble(), 1234.5);
  EXPECT_EQ(cell("B16").value("format").toString(), QStringLiteral("#,##0.00"));
  EXPECT_DOUBLE_EQ(cell("D16").value("value").toDouble(), 10500);
  EXPECT_EQ(cell("D16").value("format").toString(), QStringLiteral("#,##0.0"));
  EXPECT_EQ(cell("B17").value("type").toString(), QStringLiteral("s"));
  EXPECT_EQ(cell("B17").value("value").toString(), QStringLiteral("n/a"));
  EXPECT_EQ(cell("A17").value("value").toString(), QString::fromUtf8("Radio <\xC3\x84&B>"));
  EXPECT_EQ(cell("A18").value("value").toString(), QStringLiteral("Total (Y)"));
  EXPECT_EQ(cell("C18").value("format").toString(), QStringLiteral("#,##0.00")); // Reach %

  const QJsonObject first = sheets.at(0).toObject();
  // Freezing at B16 keeps the heading row 15 and the label column A in view while scrolling.
  EXPECT_EQ(first.value("freeze").toString(), QStringLiteral("B16"));
  const QJsonObject widths = first.value("widths").toObject();
  // Column A fits "Radio <Ä&B>" and "Total (Y)", not the long heading lines.
  EXPECT_GE(widths.value("A").toDouble(), 11);
  EXPECT_LT(widths.value("A").toDouble(), 20);
  EXPECT_GE(widths.value("D").toDouble(), 8);
}

// The grid shows the service's figures rounded; the workbook holds them
// whole, under number formats that show the grid's places (so a sum in
// the sheet works on the figures, and the sheet still reads like the grid).
TEST(WriteWorkbook, CellsHoldTheWholeFigureUnderTheShownPlaces) {
  const QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("figures.xlsx"));
  const TResultTable table = ServiceTable();
  // The grid's shown text, rounded to two places, is the starting point that the workbook cells
  // are checked against.
  ASSERT_EQ(table.Cell(1, 1), QStringLiteral("612.81"));
  TWorkbookSheet sheet = BuildWorkbookSheet(PlainConditions(), table, QString());
  sheet.name = QStringLiteral("Figures");
  WriteWorkbook(path, {sheet});

  QString error;
  const QJsonArray sheets = ReadXlsx(path, &error);
  ASSERT_EQ(sheets.size(), 1) << error.toStdString();
  const auto cell = [&](const char *at) { return XlsxCell(sheets, 0, QLatin1String(at)); };
  ASSERT_EQ(cell("A15").value("value").toString(), QStringLiteral("Station"));
  struct Expected {
    const char *at;
    double value;
    const char *format;
  };
  // Each cell holds the service's unrounded figure, for example 612.8137450 and not 612.81, and
  // the format carries the shown places.
  for (const Expected &e :
       {Expected{"B16", 612.8137450, "#,##0.00"}, Expected{"C16", 10543.21875, "#,##0.0"},
        Expected{"D16", 12.3456789, "#,##0.00"}, // percentage points
        Expected{"D17", 7.0049, "#,##0.00"}, Expected{"B18", 612.8137450, "#,##0.00"}}) {
    EXPECT_EQ(cell(e.at).value("type").toString(), QStringLiteral("n")) << e.at;
    EXPECT_DOUBLE_EQ(cell(e.at).value("value").toDouble(), e.value) << e.at;
    EXPECT_EQ(cell(e.at).value("format").toString(), QLatin1String(e.format)) << e.at;
  }
  EXPECT_EQ(cell("B17").value("value").toString(), QStringLiteral("n/a"));
  EXPECT_EQ(cell("C17").value("value").toString(), QStringLiteral("-"));

  // A spreadsheet program shows the figures with the grid's places.
  const std::optional<QString> pdf =
      ConvertWithLibreOffice(path, QStringLiteral("pdf"), dir.path());
  // Both external tools are optional; without them only the openpyxl checks above run.
  if (!pdf)
    GTEST_SKIP() << "LibreOffice (libreoffice-calc-nogui) is not installed";
  const std::optional<QString> text = PdfText(*pdf);
  if (!text)
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  // A spreadsheet program rounds only for display: 10543.21875 under "#,##0.0" shows as "10,543.2"
  // and 7.0049 under "#,##0.00" shows as "7.00".
  for (const char *shown : {"612.81", "10,543.2", "12.35", "7.00"})
    EXPECT_TRUE(text->contains(QLatin1String(shown))) << shown << "\n" << text->toStdString();
  // The extra digits of the stored figure must not reach the rendered page.
  EXPECT_FALSE(text->contains(QLatin1String("612.8137"))) << text->toStdString();
  KeepForLooking(*pdf, QStringLiteral("workbook-figures.pdf"));
}

TEST(WriteWorkbook, TooManyColumnsOrAFailedRenameLeaveNothingBehind) {
  const QTemporaryDir dir;
  // Inverted, a long report can outgrow the sheet's 16,384 columns.
  TWorkbookSheet wide;
  wide.name = QStringLiteral("wide");
  // A single row of 16,385 text cells, one more than the sheet can hold.
  wide.table = {QList<TSheetCell>(16385, TSheetCell{K::Text, QStringLiteral("x"), 0, {}})};
  const QString widePath = dir.filePath(QStringLiteral("wide.xlsx"));
  // The failed write must throw EOutputError, and the folder check at the end shows that no
  // wide.xlsx or temporary file was left.
  EXPECT_THROW(WriteWorkbook(widePath, {wide}), EOutputError);

  // The rename fails: a folder holds the workbook's name.
  const QString blocked = dir.filePath(QStringLiteral("blocked.xlsx"));
  // A folder with the workbook's own name makes the final rename fail after the workbook has been
  // written.
  ASSERT_TRUE(QDir().mkpath(blocked));
  try {
    WriteWorkbook(blocked, {stationSheet()});
    FAIL() << "no error";
  } catch (const EOutputError &e) {
    // The message names the path in the form ShownPath gives it, so the user can tell which file
    // failed.
    EXPECT_TRUE(e.Message().contains(ShownPath(blocked))) << e.what();
  }
  // Only the blocking folder remains: neither failure left a workbook or a temporary file.
  EXPECT_EQ(filesIn(dir.path()), QStringList{"blocked.xlsx"});
}

class WorkbookSessionTest : public testing::Test {
protected:
  // The exports folder does not exist yet; the session's first AddSheet has to make it.
  QString exports() const { return m_dir.filePath(QStringLiteral("TAVRO Exports")); }
  QString first() const {
    // The name carries the clock's first reading, date and time with dots between hours, minutes
    // and seconds.
    return QDir(exports()).filePath("TAVRO Export 2024-03-05 14.07.09.xlsx");
  }
  QString second() const {
    // The name carries the clock's second reading, one minute after the first.
    return QDir(exports()).filePath("TAVRO Export 2024-03-05 14.08.09.xlsx");
  }
  QJsonArray read(const QString &path) {
    QString error;
    QJsonArray sheets = ReadXlsx(path, &error);
    // An empty sheet list fails the check here and also prints the reader's error.
    EXPECT_FALSE(sheets.isEmpty()) << error.toStdString();
    return sheets;
  }

  QTemporaryDir m_dir;
  SteppingClock m_clock;
  // Members are built in declaration order, so m_dir and m_clock already exist when exports() and
  // the clock lambda are used here.
  TWorkbookSession m_session{exports(), [this] { return m_clock(); }};
};

TEST_F(WorkbookSessionTest, EachExportAddsASheetToTheWorkbookOfTheFirst) {
  // The first sheet makes both the folder and the workbook named after the clock's first reading.
  EXPECT_EQ(m_session.AddSheet(stationSheet()), first()); // the folder is made
  // The second sheet goes into the same file, and each sheet's name starts with its position in
  // the workbook.
  EXPECT_EQ(m_session.AddSheet(stationSheet(QStringLiteral("Men 15-34"))), first());
  EXPECT_EQ(sheetNames(read(first())), (QStringList{"1 Adults 15+", "2 Men 15-34"}));
  // One workbook for the whole session, with no temporary file beside it.
  EXPECT_EQ(filesIn(exports()), QStringList{QFileInfo(first()).fileName()});
}

TEST_F(WorkbookSessionTest, AWorkbookTheUserChangedOrRemovedIsNotOverwritten) {
  m_session.AddSheet(stationSheet());
  // The user saves the workbook from the spreadsheet program.
  {
    // Appending one byte changes the workbook as a user's save would; the session must not write
    // over a file that is no longer what it wrote.
    QFile file(first());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(" ");
  }
  const QByteArray theirs = readAll(first());
  // The user's file is left alone and the export goes into a new file named after the next clock
  // reading.
  EXPECT_EQ(m_session.AddSheet(stationSheet()), second());
  EXPECT_EQ(readAll(first()), theirs);
  // The new file begins a new session, so its numbering starts again at 1 and the earlier sheet is
  // not carried over.
  EXPECT_EQ(sheetNames(read(second())), QStringList{"1 Adults 15+"}); // a new session

  // The user removes it: the next export starts again.
  ASSERT_TRUE(QFile::remove(second()));
  const QString third = m_session.AddSheet(stationSheet());
  // After the removal a third file is started, named after the third clock reading.
  EXPECT_EQ(QFileInfo(third).fileName(), QStringLiteral("TAVRO Export 2024-03-05 14.09.09.xlsx"));
  EXPECT_EQ(sheetNames(read(third)), QStringList{"1 Adults 15+"});
}

TEST_F(WorkbookSessionTest, AWorkbookOpenInASpreadsheetProgramGoesOnInANewFile) {
  m_session.AddSheet(stationSheet());
  const QByteArray before = readAll(first());
  // This is the lock file that LibreOffice keeps beside a document it has open.
  QFile lock(QDir(exports()).filePath(".~lock." + QFileInfo(first()).fileName() + "#"));
  ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
  lock.close();
  // An open workbook is not written to; the session goes on in a new file named after the next
  // clock reading.
  EXPECT_EQ(m_session.AddSheet(stationSheet(QStringLiteral("Women"))), second());
  EXPECT_EQ(readAll(first()), before);
  // Unlike a workbook the user changed, the new file carries the earlier sheet too, and numbering
  // goes on at 2.
  EXPECT_EQ(sheetNames(read(second())), (QStringList{"1 Adults 15+", "2 Women"}));
}

TEST_F(WorkbookSessionTest, AFailedExportLeavesTheSessionAsItWas) {
  // A file where the folder should be.
  {
    // A plain file where the exports folder should be makes creating the folder fail.
    QFile blocker(exports());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  try {
    m_session.AddSheet(stationSheet());
    FAIL() << "no error";
  } catch (const EOutputError &e) {
    EXPECT_TRUE(e.Message().contains(ShownPath(exports()))) << e.what();
  }
  // After the failure the session still has no workbook, so the next AddSheet starts from scratch.
  EXPECT_TRUE(m_session.Path().isEmpty());
  // Removing the blocker lets the following AddSheet make the folder.
  ASSERT_TRUE(QFile::remove(exports()));

  m_session.AddSheet(stationSheet());
  // The next sheet cannot be written (inverted, it outgrows the sheet's
  // columns): the workbook written before stays as it was.
  const QString path = m_session.Path();
  const QByteArray before = readAll(path);
  TWorkbookSheet wide;
  // The sheet has no name and one row of 16,385 cells, one more than the sheet's columns.
  wide.table = {QList<TSheetCell>(16385, TSheetCell{K::Text, QStringLiteral("x"), 0, {}})};
  EXPECT_THROW(m_session.AddSheet(wide), EOutputError);
  // The sheet that failed is not kept in the session's list.
  EXPECT_EQ(m_session.Sheets().size(), 1);
  EXPECT_EQ(readAll(path), before);
  // No temporary file from the failed write is left in the folder.
  EXPECT_EQ(filesIn(exports()), QStringList{QFileInfo(path).fileName()});
  // and the session goes on in it.
  EXPECT_EQ(m_session.AddSheet(stationSheet()), path);
  // The sheet that failed took no number, so the next one is numbered 2.
  EXPECT_EQ(sheetNames(read(path)), (QStringList{"1 Adults 15+", "2 Adults 15+"}));
}

TEST_F(WorkbookSessionTest, NamesOfTheSameSecondAreKeptApart) {
  SteppingClock frozen;
  // Both sessions read next without advancing it, so they get the same second for their file
  // names.
  TWorkbookSession a(exports(), [&] { return frozen.next; });
  TWorkbookSession b(exports(), [&] { return frozen.next; });
  const QString pathA = a.AddSheet(stationSheet());
  const QString pathB = b.AddSheet(stationSheet());
  EXPECT_NE(pathA, pathB);
  // The second session finds the first one's file already there and adds " (2)" instead of writing
  // over it.
  EXPECT_TRUE(pathB.endsWith(QStringLiteral(" (2).xlsx"))) << pathB.toStdString();
}

TEST(WorkbookInLibreOffice, ItRendersBothSheetsWithTheirNumberFormats) {
  const QTemporaryDir dir;
  // This session uses its default clock; only the file it returns is checked.
  TWorkbookSession session(dir.filePath(QStringLiteral("exports")));
  session.AddSheet(stationSheet());
  const QString path = session.AddSheet(stationSheet(QStringLiteral("Men")));
  const std::optional<QString> pdf =
      ConvertWithLibreOffice(path, QStringLiteral("pdf"), dir.path());
  if (!pdf)
    GTEST_SKIP() << "LibreOffice (libreoffice-calc-nogui) is not installed";
  const std::optional<QString> text = PdfText(*pdf);
  if (!text)
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  // "Produced by" starts each sheet's heading, so finding it twice shows that both sheets were
  // rendered.
  EXPECT_EQ(text->count(QStringLiteral("Produced by")), 2) << text->toStdString();
  // 1234.5 under "#,##0.00" renders as "1,234.50", and 10500 under "#,##0.0" as "10,500.0".
  EXPECT_TRUE(text->contains(QStringLiteral("1,234.50")));
  EXPECT_TRUE(text->contains(QStringLiteral("10,500.0")));
  EXPECT_TRUE(text->contains(QString::fromUtf8("Radio <\xC3\x84&B>")));
  // The second sheet's heading lines show its own audience, "Men".
  EXPECT_TRUE(text->contains(QStringLiteral("Audience = Men")));
  KeepForLooking(*pdf, QStringLiteral("workbook.pdf"));
  KeepForLooking(path, QStringLiteral("workbook.xlsx"));
}
