// The data pump's workbooks, read back with openpyxl (Debian's
// /usr/bin/python3) and with our own reader: new workbooks, an existing
// workbook whose other sheets survive, files that are refused untouched.

#include "analyses/pump_workbook.h"
#include "output/opc_package.h"
#include "output_test_support.h"
#include "qt_gtest_printers.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

const QString Params = QStringLiteral("12,40,~1,~0,3,~203,");
const QString Data = QStringLiteral("Station\tAudience\tQ1 2024\t\t\r\n"
                                    "\t\tReach\tReach %\t\r\n"
                                    "Kiss <100> & Co\tAdults 15+\t1234\t-12.5\r\n"
                                    "Kiss <100> & Co\tMen\t007\t1e5\r\n");

QJsonObject sheetNamed(const QJsonArray &sheets, const QString &name) {
  for (const auto &s : sheets)
    if (s.toObject().value("name").toString() == name)
      return s.toObject();
  return {};
}

QJsonObject cell(const QJsonObject &sheet, const char *ref) {
  return sheet.value("cells").toObject().value(QLatin1String(ref)).toObject();
}

// A workbook of the user's with a sheet "Notes" (a number and a text), a
// sheet "exportparams" but no sheet "data", as openpyxl writes it.
bool writeUserWorkbook(const QString &path, QString *error) {
  const QString script = QStringLiteral("import openpyxl, sys\n"
                                        "wb = openpyxl.Workbook()\n"
                                        "ws = wb.active\n"
                                        "ws.title = 'Notes'\n"
                                        "ws['A1'] = 'keep me'\n"
                                        "ws['B2'] = 42\n"
                                        "wb.create_sheet('ExportParams')['A1'] = 'old'\n"
                                        "wb.save(sys.argv[1])\n");
  int code = -1;
  const auto out =
      RunProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path}, &code);
  if (!out || code != 0) {
    *error = QStringLiteral("openpyxl could not write the user's workbook (exit %1)").arg(code);
    return false;
  }
  return true;
}

class PumpWorkbookTest : public testing::Test {
protected:
  QTemporaryDir m_dir;
  QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
};

TEST_F(PumpWorkbookTest, ANewWorkbookHoldsTheTableAndTheParameters) {
  const QString file = path("sub/folder/pump.xlsx"); // the folder path is made
  WritePumpWorkbook(file, Params, Data);
  QString error;
  const QJsonArray sheets = ReadXlsx(file, &error);
  ASSERT_FALSE(sheets.isEmpty()) << error.toStdString();
  const QJsonObject data = sheetNamed(sheets, "data");
  const QJsonObject params = sheetNamed(sheets, "exportparams");
  ASSERT_FALSE(data.isEmpty());
  ASSERT_FALSE(params.isEmpty());
  EXPECT_EQ(cell(params, "A1").value("value").toString(), Params);
  EXPECT_EQ(cell(data, "A1").value("value").toString(), "Station");
  EXPECT_EQ(cell(data, "C1").value("value").toString(), "Q1 2024");
  EXPECT_EQ(cell(data, "D2").value("value").toString(), "Reach %");
  EXPECT_EQ(cell(data, "A3").value("value").toString(), "Kiss <100> & Co");
  // Numbers as numbers; texts that only look like numbers stay texts.
  EXPECT_EQ(cell(data, "C3").value("type").toString(), "n");
  EXPECT_EQ(cell(data, "C3").value("value").toDouble(), 1234);
  EXPECT_EQ(cell(data, "D3").value("value").toDouble(), -12.5);
  EXPECT_EQ(cell(data, "C4").value("type").toString(), "s");
  EXPECT_EQ(cell(data, "C4").value("value").toString(), "007");
  EXPECT_EQ(cell(data, "D4").value("value").toString(), "1e5");
  EXPECT_TRUE(cell(data, "A2").isEmpty()) << "empty cells are left out";
  EXPECT_EQ(ReadPumpParameters(file), Params);
  EXPECT_TRUE(TOpcPackage::Read(file).Problems().isEmpty())
      << TOpcPackage::Read(file).Problems().join('\n').toStdString();
}

TEST_F(PumpWorkbookTest, AnExistingWorkbookKeepsEverythingElse) {
  const QString file = path("user.xlsx");
  QString error;
  ASSERT_TRUE(writeUserWorkbook(file, &error)) << error.toStdString();
  const TOpcPackage before = TOpcPackage::Read(file);
  EXPECT_EQ(ReadPumpParameters(file), "old") << "the sheet name is compared in lower case";

  WritePumpWorkbook(file, Params, Data);
  WritePumpWorkbook(file, Params, Data); // a second export finds both sheets
  const QJsonArray sheets = ReadXlsx(file, &error);
  ASSERT_FALSE(sheets.isEmpty()) << error.toStdString();
  QStringList names;
  for (const auto &s : sheets)
    names << s.toObject().value("name").toString();
  EXPECT_EQ(names, QStringList({"Notes", "ExportParams", "data"}));
  const QJsonObject notes = sheetNamed(sheets, "Notes");
  EXPECT_EQ(cell(notes, "A1").value("value").toString(), "keep me");
  EXPECT_EQ(cell(notes, "B2").value("value").toInt(), 42);
  EXPECT_EQ(cell(sheetNamed(sheets, "ExportParams"), "A1").value("value").toString(), Params);
  EXPECT_EQ(cell(sheetNamed(sheets, "data"), "D3").value("value").toDouble(), -12.5);
  EXPECT_EQ(ReadPumpParameters(file), Params);

  // Every part but the workbook's list of sheets, its relationships, the
  // content types and the parameters sheet is the same, byte for byte.
  const TOpcPackage after = TOpcPackage::Read(file);
  for (const QString &part : before.PartNames()) {
    if (part == "/xl/workbook.xml" || part == "/xl/_rels/workbook.xml.rels" ||
        part == "/xl/worksheets/sheet2.xml")
      continue;
    EXPECT_EQ(after.Part(part), before.Part(part)) << part.toStdString();
  }
  EXPECT_TRUE(after.Problems().isEmpty()) << after.Problems().join('\n').toStdString();
}

TEST_F(PumpWorkbookTest, AFileThatIsNoWorkbookIsRefusedAndLeftUntouched) {
  struct Case {
    const char *name;
    QByteArray bytes;
  };
  // A zip that is a package but no spreadsheet: a presentation's skeleton.
  TOpcPackage presentation;
  presentation.SetPart("/ppt/presentation.xml", "<p/>",
                       "application/vnd.openxmlformats-officedocument.presentationml."
                       "presentation.main+xml");
  presentation.SetRelationships(
      "/", {{"rId1", OpcRelationshipTypes::OfficeDocument, "ppt/presentation.xml", false}});
  const Case cases[] = {{"text.xlsx", "Station\tAudience\r\n"},
                        {"empty.xlsx", QByteArray()},
                        {"slides.xlsx", presentation.ToBytes()}};
  for (const Case &c : cases) {
    const QString file = path(c.name);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.bytes);
    f.close();
    try {
      WritePumpWorkbook(file, Params, Data);
      ADD_FAILURE() << c.name << " was written";
    } catch (const EAnalysisError &e) {
      EXPECT_TRUE(e.Message().contains(c.name)) << e.Message().toStdString();
    }
    EXPECT_THROW(ReadPumpParameters(file), EAnalysisError) << c.name;
    QFile back(file);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), c.bytes) << c.name;
  }
}

TEST(WorksheetXml, ColumnsAndCells) {
  const std::pair<int, const char *> columns[] = {{0, "A"},   {25, "Z"},   {26, "AA"},  {51, "AZ"},
                                                  {52, "BA"}, {701, "ZZ"}, {702, "AAA"}};
  for (auto [c, name] : columns)
    EXPECT_EQ(ColumnName(c), QLatin1String(name)) << c;
  const QString xml = QString::fromUtf8(
      WorksheetXml({{QStringLiteral("a\x01<b>"), QString(), QStringLiteral("0.5")}}));
  EXPECT_TRUE(xml.contains(QStringLiteral("<c r=\"A1\" t=\"inlineStr\"><is><t "
                                          "xml:space=\"preserve\">a&lt;b&gt;</t></is></c>")))
      << xml.toStdString();
  EXPECT_TRUE(xml.contains(QStringLiteral("<c r=\"C1\"><v>0.5</v></c>")));
  EXPECT_FALSE(xml.contains(QStringLiteral("r=\"B1\"")));
  EXPECT_TRUE(xml.contains(QStringLiteral("<dimension ref=\"A1:C1\"/>")));
  EXPECT_FALSE(
      QString::fromUtf8(WorksheetXml({{QString()}})).contains(QStringLiteral("dimension")));
}

TEST(WorksheetXml, OnlyNumbersASpreadsheetKeepsAsWrittenAreNumbers) {
  // Anything else stays text, so "007", "1e5" or a 16-digit code keep
  // every character.
  const std::pair<const char *, bool> cases[] = {{"0", true},
                                                 {"12", true},
                                                 {"-3", true},
                                                 {"0.25", true},
                                                 {"-0.5", true},
                                                 {"123456789012345", true},
                                                 {"1234567890123456", false},
                                                 {"007", false},
                                                 {"00", false},
                                                 {"1.", false},
                                                 {".5", false},
                                                 {"-", false},
                                                 {"1e5", false},
                                                 {"1,234", false},
                                                 {" 1", false},
                                                 {"1 ", false},
                                                 {"--1", false},
                                                 {"1.2.3", false},
                                                 {"n/a", false},
                                                 {"+1", false}};
  for (auto [text, number] : cases) {
    const QString xml = QString::fromUtf8(WorksheetXml({{QString::fromLatin1(text)}}));
    EXPECT_EQ(xml.contains(QStringLiteral("<v>")), number) << text;
    EXPECT_EQ(xml.contains(QStringLiteral("inlineStr")), !number) << text;
  }
}

// The sheet made while the answers arrive must be the sheet of the whole
// text, wherever the pieces happen to be cut (a CR LF cut in two included).
class WorksheetWriterPieces : public testing::TestWithParam<const char *> {};

TEST_P(WorksheetWriterPieces, EveryCutGivesTheSheetOfTheWholeText) {
  const QString whole = QString::fromUtf8(GetParam());
  const QByteArray expected = WorksheetXml(TabTableRows(whole));
  for (qsizetype cut = 0; cut <= whole.size(); ++cut) {
    TWorksheetWriter writer;
    writer.Append(whole.left(cut));
    writer.Append(whole.mid(cut));
    EXPECT_EQ(writer.Finish(), expected) << "cut at " << cut;
  }
  TWorksheetWriter oneByOne;
  for (QChar c : whole)
    oneByOne.Append(QString(c));
  oneByOne.Append(QString());
  EXPECT_EQ(oneByOne.Finish(), expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, WorksheetWriterPieces,
                         testing::Values("", "x", "\r\n", "\n\n", "\r\r\n", "a\tb\r\nc\t1.5\r\n",
                                         "a\rb\nc\r\nd",
                                         "Station\t\t12\r\n\r\n\tAge 15-24\t0.25\r\n",
                                         "\xc3\xa9t\xc3\xa9\t<&>\r\nlast line without an end"));

} // namespace
