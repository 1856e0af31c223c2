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
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// The parameter text goes into cell A1 of the parameters sheet and is read back by
// ReadPumpParameters; the tests only compare it whole.
const QString Params = QStringLiteral("12,40,~1,~0,3,~203,");
// Tab-separated with CR LF ends: two heading rows, then two rows where "1234" and "-12.5" must
// become numbers while "007" and "1e5" must stay text. The "<", ">" and "&" in the station name
// test XML escaping. The two empty fields that open row 2 give no cells A2 and B2.
const QString Data = QStringLiteral("Station\tAudience\tQ1 2024\t\t\r\n"
                                    "\t\tReach\tReach %\t\r\n"
                                    "Kiss <100> & Co\tAdults 15+\t1234\t-12.5\r\n"
                                    "Kiss <100> & Co\tMen\t007\t1e5\r\n");

// Linear search by exact, case-sensitive name over the array ReadXlsx returns; when nothing
// matches, the result is an empty object, which callers test with isEmpty before reading cells.
QJsonObject sheetNamed(const QJsonArray &sheets, const QString &name) {
  for (const auto &s : sheets)
    if (s.toObject().value("name").toString() == name)
      return s.toObject();
  return {};
}

// A missing sheet or cell gives an empty object, so a later value("value") reads as empty text or
// zero instead of failing.
QJsonObject cell(const QJsonObject &sheet, const char *ref) {
  return sheet.value("cells").toObject().value(QLatin1String(ref)).toObject();
}

// A workbook of the user's with a sheet "Notes" (a number and a text), a
// sheet "exportparams" but no sheet "data", as openpyxl writes it.
bool writeUserWorkbook(const QString &path, QString *error) {
  // The second sheet is named "ExportParams" in mixed case, so the code under test has to find the
  // parameters sheet whatever its letter case. There is no "data" sheet, so the first export must
  // add one.
  const QString script = QStringLiteral("import openpyxl, sys\n"
                                        "wb = openpyxl.Workbook()\n"
                                        "ws = wb.active\n"
                                        "ws.title = 'Notes'\n"
                                        "ws['A1'] = 'keep me'\n"
                                        "ws['B2'] = 42\n"
                                        "wb.create_sheet('ExportParams')['A1'] = 'old'\n"
                                        "wb.save(sys.argv[1])\n");
  // Starts at -1 so the message shows -1 whenever RunProgram leaves the exit code unset.
  int code = -1;
  const auto out =
      RunProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path}, &code);
  // No output and a nonzero exit both count as failure; the caller asserts on the result and
  // prints the message.
  if (!out || code != 0) {
    *error = QStringLiteral("openpyxl could not write the user's workbook (exit %1)").arg(code);
    return false;
  }
  return true;
}

// Each test gets its own QTemporaryDir, removed with the fixture, so no file outlives its test.
class PumpWorkbookTest : public testing::Test {
protected:
  QTemporaryDir m_dir;
  // Names may contain folders that do not exist yet; nothing is created here.
  QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
};

TEST_F(PumpWorkbookTest, ANewWorkbookHoldsTheTableAndTheParameters) {
  const QString file = path("sub/folder/pump.xlsx"); // the folder path is made
  // The file and both missing folders above it must be created by the export itself.
  WritePumpWorkbook(file, Params, Data);
  QString error;
  // An empty array means the read failed, and error then says why.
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
  // Stored as a number, "007" would lose its leading zeros, so it must be a shared or inline text,
  // type "s".
  EXPECT_EQ(cell(data, "C4").value("type").toString(), "s");
  EXPECT_EQ(cell(data, "C4").value("value").toString(), "007");
  EXPECT_EQ(cell(data, "D4").value("value").toString(), "1e5");
  EXPECT_TRUE(cell(data, "A2").isEmpty()) << "empty cells are left out";
  // The parameters round-trip unchanged through the file just written.
  EXPECT_EQ(ReadPumpParameters(file), Params);
  // The package must read back with no structural problems; the message lists any there are.
  EXPECT_TRUE(TOpcPackage::Read(file).Problems().isEmpty())
      << TOpcPackage::Read(file).Problems().join('\n').toStdString();
}

TEST_F(PumpWorkbookTest, AnExistingWorkbookKeepsEverythingElse) {
  const QString file = path("user.xlsx");
  QString error;
  // Stops the test when python3 or openpyxl cannot produce the workbook, since every check below
  // needs it.
  ASSERT_TRUE(writeUserWorkbook(file, &error)) << error.toStdString();
  // Snapshot of every part before the export, for the byte comparison at the end.
  const TOpcPackage before = TOpcPackage::Read(file);
  // ReadPumpParameters already finds openpyxl's "ExportParams" and its A1 text "old".
  EXPECT_EQ(ReadPumpParameters(file), "old") << "the sheet name is compared in lower case";

  WritePumpWorkbook(file, Params, Data);
  // On this second run both sheets exist, so they must be reused rather than added again; the
  // three names below prove it.
  WritePumpWorkbook(file, Params, Data); // a second export finds both sheets
  const QJsonArray sheets = ReadXlsx(file, &error);
  ASSERT_FALSE(sheets.isEmpty()) << error.toStdString();
  QStringList names;
  for (const auto &s : sheets)
    names << s.toObject().value("name").toString();
  // The user's sheets keep their order and the mixed-case name; only "data" is appended, at the
  // end.
  EXPECT_EQ(names, QStringList({"Notes", "ExportParams", "data"}));
  const QJsonObject notes = sheetNamed(sheets, "Notes");
  EXPECT_EQ(cell(notes, "A1").value("value").toString(), "keep me");
  EXPECT_EQ(cell(notes, "B2").value("value").toInt(), 42);
  // The export overwrote "old" in the existing parameters sheet rather than adding a second one.
  EXPECT_EQ(cell(sheetNamed(sheets, "ExportParams"), "A1").value("value").toString(), Params);
  EXPECT_EQ(cell(sheetNamed(sheets, "data"), "D3").value("value").toDouble(), -12.5);
  EXPECT_EQ(ReadPumpParameters(file), Params);

  // Every part but the workbook's list of sheets, its relationships, the
  // content types and the parameters sheet is the same, byte for byte.
  const TOpcPackage after = TOpcPackage::Read(file);
  // Only parts present before are compared, so the parts the export adds, such as the new data
  // sheet, are not checked here.
  for (const QString &part : before.PartNames()) {
    // sheet2.xml is where openpyxl stored its second sheet, the parameters sheet whose A1 the
    // export rewrites.
    if (part == "/xl/workbook.xml" || part == "/xl/_rels/workbook.xml.rels" ||
        part == "/xl/worksheets/sheet2.xml")
      continue;
    EXPECT_EQ(after.Part(part), before.Part(part)) << part.toStdString();
  }
  EXPECT_TRUE(after.Problems().isEmpty()) << after.Problems().join('\n').toStdString();
}

// The figures of a pump, as the service sends them: full precision.
const QString Figures = QStringLiteral("Station\tAudience\t2024\t\t\r\n"
                                       "\t\tReach\tSample Size\tReach %\r\n"
                                       "Kiss\tAdults 15+\t1234.56\t-12.46\t0.12346\r\n"
                                       "Kiss\tMen\t612.8137225435423\tn/a\t-0.0001\r\n");

// The same checks run on a fresh file and on the user's openpyxl workbook.
TEST_F(PumpWorkbookTest, FiguresAreRoundedAndFormattedByColumn) {
  // A new workbook and one of the user's alike; a second export neither
  // adds formats again nor disturbs the user's sheets.
  for (const char *name : {"new.xlsx", "user.xlsx"}) {
    // Labels every failure below with the file it came from.
    SCOPED_TRACE(name);
    const QString file = path(name);
    QString error;
    if (QLatin1String(name) == QLatin1String("user.xlsx")) {
      ASSERT_TRUE(writeUserWorkbook(file, &error)) << error.toStdString();
    }
    QByteArray firstStyles;
    // Two exports per file: the first records styles.xml, and the second must leave it byte for
    // byte the same, so formats already there are reused, not appended again.
    for (int run = 0; run < 2; ++run) {
      TWorksheetWriter data;
      // Going by the expectations below, each pair maps a zero-based column to decimal places: C
      // (2) gets one, D (3) none, E (4) three. C1's 2024 stays "General", so the heading rows are
      // not formatted.
      data.SetColumnPlaces(3, {{2, 1}, {3, 0}, {4, 3}});
      data.Append(Figures);
      // The parameters go in as a one-row, one-cell table beside the streamed data sheet.
      WritePumpWorkbookSheet(file, {{Params}}, data);
      const TOpcPackage package = TOpcPackage::Read(file);
      EXPECT_TRUE(package.Problems().isEmpty()) << package.Problems().join('\n').toStdString();
      if (run == 0)
        firstStyles = package.Part("/xl/styles.xml");
      else
        EXPECT_EQ(package.Part("/xl/styles.xml"), firstStyles);
    }
    const QJsonArray sheets = ReadXlsx(file, &error);
    ASSERT_FALSE(sheets.isEmpty()) << error.toStdString();
    const QJsonObject data = sheetNamed(sheets, "data");
    struct Expected {
      const char *ref;
      double value;
      const char *format;
    };
    // The stored values are rounded, not just displayed: 1234.56 at one place is 1234.6; -12.46 at
    // none is -12; 0.12346 at three is 0.123; 612.8137... is 612.8; -0.0001 at three is 0.
    // EXPECT_DOUBLE_EQ treats -0 and 0 as equal.
    for (const Expected &e : {Expected{"C3", 1234.6, "#,##0.0"}, Expected{"D3", -12, "#,##0"},
                              Expected{"E3", 0.123, "#,##0.000"}, Expected{"C4", 612.8, "#,##0.0"},
                              Expected{"E4", 0, "#,##0.000"}, Expected{"C1", 2024, "General"}}) {
      EXPECT_DOUBLE_EQ(cell(data, e.ref).value("value").toDouble(), e.value) << e.ref;
      EXPECT_EQ(cell(data, e.ref).value("format").toString(), QLatin1String(e.format)) << e.ref;
    }
    // A text in a number column is left as text and gets no number format.
    EXPECT_EQ(cell(data, "D4").value("value").toString(), "n/a");
    EXPECT_EQ(cell(data, "D4").value("format").toString(), "General");
    if (QLatin1String(name) == QLatin1String("user.xlsx")) {
      EXPECT_EQ(cell(sheetNamed(sheets, "Notes"), "B2").value("value").toInt(), 42);
    }
  }
}

// The cell formats a styles part gives each number format: those there
// already are used again (built-in or custom, when plain), the others
// added at the end with a number format of their own.
TEST(NumberFormats, AddedToTheStylesOrUsedAgain) {
  // The default namespace is SpreadsheetML's main one; the extra x14 prefix lets the first case
  // carry an extLst that has to survive the rewrite.
  const QString head = QStringLiteral(
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:x14=\"urn:x14\">");
  // style is the expected map from format code to cell-format index; cellFormats is the number of
  // xf entries in cellXfs afterwards.
  struct Case {
    const char *name;
    QString styles;
    QStringList codes;
    QMap<QString, int> style;
    int cellFormats; // after
  };
  // "#,##0.00" is built-in format 4 in SpreadsheetML, so it must never be written as a numFmt;
  // "#,##0.0" is custom.
  const QStringList two = {QStringLiteral("#,##0.0"), QStringLiteral("#,##0.00")};
  // Traced: with no styles part the two codes get indexes 1 and 2, three xf in all. In the second
  // case, xf 1 (numFmt 170, font 0) and xf 2 (built-in 4) are plain, so both are reused and the
  // count stays 3. In the third case, xf 1 has font 1 and xf 2 has an alignment, so two new ones
  // are added at 3 and 4, giving 5. A prefixed root gets no map and stays at 1.
  const Case cases[] = {
      {"NoStylesPart", QString(), two, {{two[0], 1}, {two[1], 2}}, 3},
      {"PlainOnesUsedAgain",
       head + "<numFmts count=\"1\"><numFmt numFmtId=\"170\" formatCode=\"#,##0.0\"/>"
              "</numFmts><cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"170\" "
              "fontId=\"0\" applyNumberFormat=\"1\"/><xf numFmtId=\"4\" fontId=\"0\"/></cellXfs>"
              "<extLst><x14:ext/></extLst></styleSheet>",
       two,
       {{two[0], 1}, {two[1], 2}},
       3},
      {"BoldOrAlignedNotUsed",
       head + "<numFmts count=\"0\"/><cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf "
              "numFmtId=\"4\" fontId=\"1\"/><xf numFmtId=\"4\"><alignment horizontal=\"left\"/>"
              "</xf></cellXfs></styleSheet>",
       two,
       {{two[0], 3}, {two[1], 4}},
       5},
      {"PrefixedIsLeftAlone",
       QStringLiteral("<x:styleSheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/"
                      "2006/main\"><x:cellXfs count=\"1\"><x:xf numFmtId=\"0\"/></x:cellXfs>"
                      "</x:styleSheet>"),
       two,
       {},
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QMap<QString, int> style;
    // Returns the rewritten part and fills style with each code's cell-format index.
    const QByteArray out = WithNumberFormats(c.styles.toUtf8(), c.codes, style);
    EXPECT_EQ(style, c.style);
    // The part stays readable and its counts are true.
    QXmlStreamReader xml(out);
    // declared starts at -1 so a missing cellXfs fails its comparison; declaredFormats starts at 0
    // so a missing numFmts matches zero numFmt elements.
    int cellFormats = 0, declared = -1, formats = 0, declaredFormats = 0;
    QStringList codes;
    // xf elements also occur in cellStyleXfs, so only those inside cellXfs are counted.
    bool inCellXfs = false;
    while (!xml.atEnd()) {
      const auto token = xml.readNext();
      if (token == QXmlStreamReader::StartElement) {
        // name() is the local name, so the prefixed x:cellXfs in the last case is counted too.
        if (xml.name() == QLatin1String("cellXfs")) {
          inCellXfs = true;
          declared = xml.attributes().value("count").toInt();
        } else if (xml.name() == QLatin1String("numFmts")) {
          declaredFormats = xml.attributes().value("count").toInt();
        } else if (xml.name() == QLatin1String("numFmt")) {
          ++formats;
          codes << xml.attributes().value("formatCode").toString();
        } else if (xml.name() == QLatin1String("xf") && inCellXfs) {
          ++cellFormats;
        }
      } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("cellXfs")) {
        inCellXfs = false;
      }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << "\n" << out.toStdString();
    EXPECT_EQ(cellFormats, c.cellFormats) << out.toStdString();
    EXPECT_EQ(declared, c.cellFormats);
    EXPECT_EQ(declaredFormats, formats);
    // The custom code is written exactly once when any style was handed out; it is absent in the
    // prefixed case.
    EXPECT_EQ(codes.count(two[0]), c.style.isEmpty() ? 0 : 1) << "one custom format, once";
    EXPECT_EQ(codes.count(two[1]), 0) << "built in";
  }
}

// Three non-workbooks: plain text, zero bytes, and a valid package whose office document is a
// presentation.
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
  // The package root's office-document relationship points at the presentation, so only the
  // missing workbook makes this file unfit.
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
    // The export must throw EAnalysisError naming the file, never write over it.
    try {
      WritePumpWorkbook(file, Params, Data);
      ADD_FAILURE() << c.name << " was written";
    } catch (const EAnalysisError &e) {
      EXPECT_TRUE(e.Message().contains(c.name)) << e.Message().toStdString();
    }
    // Reading the parameters refuses the same files.
    EXPECT_THROW(ReadPumpParameters(file), EAnalysisError) << c.name;
    QFile back(file);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    // The bytes on disk are exactly those written before the attempts.
    EXPECT_EQ(back.readAll(), c.bytes) << c.name;
  }
}

TEST(WorksheetXml, ColumnsAndCells) {
  // Zero-based, letters A to Z with no zero digit: 25 is Z, 26 is AA; the 26 one-letter and 676
  // two-letter names end at 701 (ZZ), so 702 is AAA.
  const std::pair<int, const char *> columns[] = {{0, "A"},   {25, "Z"},   {26, "AA"},  {51, "AZ"},
                                                  {52, "BA"}, {701, "ZZ"}, {702, "AAA"}};
  for (auto [c, name] : columns)
    EXPECT_EQ(ColumnName(c), QLatin1String(name)) << c;
  // One row of three cells: the control character \x01 is dropped and "<", ">" escaped in A1; the
  // empty B1 is written as no cell; "0.5" becomes the number C1.
  const QString xml = QString::fromUtf8(
      WorksheetXml({{QStringLiteral("a\x01<b>"), QString(), QStringLiteral("0.5")}}));
  EXPECT_TRUE(xml.contains(QStringLiteral("<c r=\"A1\" t=\"inlineStr\"><is><t "
                                          "xml:space=\"preserve\">a&lt;b&gt;</t></is></c>")))
      << xml.toStdString();
  EXPECT_TRUE(xml.contains(QStringLiteral("<c r=\"C1\"><v>0.5</v></c>")));
  EXPECT_FALSE(xml.contains(QStringLiteral("r=\"B1\"")));
  // The dimension spans the written cells; a row holding only an empty cell gets no dimension
  // element.
  EXPECT_TRUE(xml.contains(QStringLiteral("<dimension ref=\"A1:C1\"/>")));
  EXPECT_FALSE(
      QString::fromUtf8(WorksheetXml({{QString()}})).contains(QStringLiteral("dimension")));
}

// The 15-digit case is a number and the 16-digit one is not, matching the 15 significant digits a
// spreadsheet keeps. Leading zeros (except "0"), a bare or trailing point, exponents, separators,
// blanks and "+" all keep a value as text.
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
  // A number is written as a <v> cell, a text as inlineStr, never both.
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
  // The reference sheet is built from the whole text in one go.
  const QByteArray expected = WorksheetXml(TabTableRows(whole));
  // Every cut position from 0 to the full length, the empty first and last pieces included.
  for (qsizetype cut = 0; cut <= whole.size(); ++cut) {
    TWorksheetWriter writer;
    writer.Append(whole.left(cut));
    writer.Append(whole.mid(cut));
    EXPECT_EQ(writer.Finish(), expected) << "cut at " << cut;
  }
  TWorksheetWriter oneByOne;
  for (QChar c : whole)
    oneByOne.Append(QString(c));
  // An empty piece at the end must change nothing.
  oneByOne.Append(QString());
  EXPECT_EQ(oneByOne.Finish(), expected);
}

// Covers empty text, lone line ends, CR CR LF, a bare CR mid-line, UTF-8 for é, markup characters
// and a last line with no line end.
INSTANTIATE_TEST_SUITE_P(Texts, WorksheetWriterPieces,
                         testing::Values("", "x", "\r\n", "\n\n", "\r\r\n", "a\tb\r\nc\t1.5\r\n",
                                         "a\rb\nc\r\nd",
                                         "Station\t\t12\r\n\r\n\tAge 15-24\t0.25\r\n",
                                         "\xc3\xa9t\xc3\xa9\t<&>\r\nlast line without an end"));

} // namespace
