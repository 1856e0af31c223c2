// Every output of a few report shapes compared with the files kept in
// tests/output/shapes/: the text and CSV exports, the HTML page, the
// printed PDF's text, the workbook's cells (kind, number format and text)
// and the chart parts of a presentation. The kept files were written by
// the program before the table carried its figures; only the numbers a
// workbook or a chart holds may have grown more exact since, never
// changed beyond the shown rounding.
//
// TAVRO_WRITE_SHAPES=1 writes the files afresh instead of comparing (for a
// deliberate change of an output; look at the difference before keeping
// it).

#include "output/html_page.h"
#include "output/opc_package.h"
#include "output/pptx_document.h"
#include "output/report_printer.h"
#include "output/text_export.h"
#include "output/workbook_export.h"
#include "output_test_support.h"
#include "qt_gtest_printers.h"
#include "report/result_table.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>

using namespace tavro;
using namespace tavro::test;

namespace {

const QLocale English(QLocale::English, QLocale::UnitedKingdom);

struct TShape {
  const char *name;
  // An answer in the service's form, figures at full precision.
  const char *answer;
  bool secondDown = false;
  bool totals = true;
  bool across = false;
  bool dailyAverages = false;
  bool invert = false;
  // Decimals of Reach, Reach %, Hours, Impacts (the others keep 2).
  int reachPlaces = 2;
  int reachPctPlaces = 2;
  int hoursPlaces = 2;
  int impactsPlaces = 2;
};

const TShape Shapes[] = {
    // Down by station: thousands, a half to round, "n/a" and "-" among
    // the figures, the totals line.
    {"stations",
     "Station~Reach~Reach %~Hours~Sample Size\\n"
     "Capital FM~612.8137450~12.3456789~10543.21875~1204\\n"
     "Radio <A&B>~n/a~7.005~-~17\\n"
     "Heart~1999.995~0.004999~0.125~3\\n"
     "zz(3)Total~2612.8087~19.3556~10543.34375~1224\\n",
     false, true, false, false, false, 2, 2, 1, 2},
    // A second Down: two label columns, no totals line; 0 and 3 places.
    {"second-down",
     "Sex~Age~Reach~Hours~Market Share\\n"
     "Male~15-24~1234.5678~98765.4321~12.3456\\n"
     "Male~25-34~0.4999~-~0\\n"
     "Female~15-24~-12.3456~5.5~87.6544\\n",
     true, false, false, false, false, 0, 2, 3, 2},
    // Across titles, daily averages (Impacts and Hours per day), printed
    // and exported inverted.
    {"across-daily",
     "Station~15-24 - Reach~15-24 - Impacts~25-34 - Hours~25-34 - Reach %\\n"
     "Capital FM~100.123456~7000.7~70.07~33.333333\\n"
     "Heart~2.5~14~0~66.666667\\n"
     "zz(1)Total~102.623456~7014.7~70.07~100\\n",
     false, true, true, true, true, 2, 1, 2, 0},
};

TGridOptions gridOptions(const TShape &s) {
  TGridOptions o;
  for (int i = 0; i < MeasureCount; ++i)
    o.decimals[size_t(i)] = Measures[size_t(i)].defaultDecimals;
  o.decimals[0] = s.reachPlaces;    // Reach
  o.decimals[1] = s.reachPctPlaces; // Reach %
  o.decimals[2] = s.hoursPlaces;    // Hours
  o.decimals[9] = s.impactsPlaces;  // Impacts
  o.format.acrossChosen = s.across;
  o.format.dailyAverages = s.dailyAverages;
  o.secondDownInUse = s.secondDown;
  o.totalsEnabled = s.totals;
  return o;
}

TReportConditions conditionsOf(const TShape &s) {
  TReportConditions c = PlainConditions();
  c.producer = QStringLiteral("demo");
  c.invertOutput = s.invert;
  return c;
}

QString shapeFile(const TShape &s, const char *kind) {
  return QStringLiteral(TAVRO_OUTPUT_TEST_DIR "/shapes/%1.%2")
      .arg(QLatin1String(s.name), QLatin1String(kind));
}

bool writingShapes() { return qEnvironmentVariableIntValue("TAVRO_WRITE_SHAPES") == 1; }

QByteArray kept(const TShape &s, const char *kind) {
  QFile f(shapeFile(s, kind));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Compares `now` with the kept file, or writes it when asked to.
void expectKept(const TShape &s, const char *kind, const QByteArray &now) {
  if (writingShapes()) {
    QDir().mkpath(QFileInfo(shapeFile(s, kind)).absolutePath());
    QFile f(shapeFile(s, kind));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << shapeFile(s, kind).toStdString();
    f.write(now);
    return;
  }
  const QByteArray before = kept(s, kind);
  ASSERT_FALSE(before.isEmpty()) << "no kept file " << shapeFile(s, kind).toStdString();
  EXPECT_EQ(QString::fromUtf8(now), QString::fromUtf8(before)) << s.name << "." << kind;
}

// The places a number text shows ("612.8" has 1).
int placesOf(const QString &number) {
  const qsizetype point = number.indexOf(QLatin1Char('.'));
  if (point < 0)
    return 0;
  qsizetype end = point + 1;
  while (end < number.size() && number.at(end).isDigit())
    ++end;
  return int(end - point - 1);
}

// The XML of a chart part compared with the kept one: equal but for the
// numbers of its <c:v> values, each of which may only be more exact (the
// kept figure is the new one rounded to the places the kept one shows).
void expectSameChartButFullerFigures(const TShape &s, const char *kind, const QByteArray &now) {
  if (writingShapes()) {
    expectKept(s, kind, now);
    return;
  }
  const QString before = QString::fromUtf8(kept(s, kind));
  ASSERT_FALSE(before.isEmpty()) << "no kept file " << shapeFile(s, kind).toStdString();
  const QString after = QString::fromUtf8(now);
  static const QRegularExpression value(QStringLiteral("<c:v>([^<]*)</c:v>"));
  QString beforeFrame = before;
  QString afterFrame = after;
  beforeFrame.replace(value, QStringLiteral("<c:v/>"));
  afterFrame.replace(value, QStringLiteral("<c:v/>"));
  EXPECT_EQ(afterFrame, beforeFrame) << s.name << "." << kind;
  QStringList beforeValues;
  QStringList afterValues;
  for (const QRegularExpressionMatch &m : value.globalMatch(before))
    beforeValues << m.captured(1);
  for (const QRegularExpressionMatch &m : value.globalMatch(after))
    afterValues << m.captured(1);
  ASSERT_EQ(afterValues.size(), beforeValues.size()) << s.name << "." << kind;
  for (qsizetype i = 0; i < beforeValues.size(); ++i) {
    if (afterValues[i] == beforeValues[i])
      continue;
    bool wasNumber = false;
    bool isNumber = false;
    const double old = beforeValues[i].toDouble(&wasNumber);
    const double full = afterValues[i].toDouble(&isNumber);
    ASSERT_TRUE(wasNumber && isNumber)
        << s.name << "." << kind << ": " << beforeValues[i].toStdString() << " became "
        << afterValues[i].toStdString();
    EXPECT_LE(std::abs(full - old), 0.5 * std::pow(10.0, -placesOf(beforeValues[i])) + 1e-9)
        << s.name << "." << kind << ": " << beforeValues[i].toStdString() << " became "
        << afterValues[i].toStdString();
  }
}

// A workbook sheet as kept: each cell's kind, number format and shown text.
QByteArray sheetCells(const TWorkbookSheet &sheet) {
  QString out = SheetAsText(sheet) + QStringLiteral("--\n");
  for (const QList<TSheetCell> &row : sheet.table) {
    QStringList cells;
    for (const TSheetCell &cell : row) {
      switch (cell.kind) {
      case TSheetCell::Kind::Empty:
        cells << QStringLiteral("E");
        break;
      case TSheetCell::Kind::Text:
        cells << QStringLiteral("T:") + cell.text;
        break;
      case TSheetCell::Kind::Number:
        cells << QStringLiteral("N:") + cell.numberFormat + QLatin1Char(':') + cell.text;
        break;
      }
    }
    out += cells.join(QLatin1Char('|')) + QLatin1Char('\n');
  }
  return out.toUtf8();
}

class OutputShapes : public testing::TestWithParam<TShape> {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", m_dir.filePath(QStringLiteral("tmp")).toUtf8());
    QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
    QLocale::setDefault(English);
    m_table = BuildResultTable(GetParam().answer, gridOptions(GetParam()), English);
    ASSERT_GT(m_table.RowCount(), 2);
  }
  void TearDown() override {
    qputenv("TMPDIR", m_oldTemp);
    QLocale::setDefault(QLocale::c());
  }

  QTemporaryDir m_dir;
  QByteArray m_oldTemp;
  TResultTable m_table;
};

} // namespace

TEST_P(OutputShapes, TextCsvAndHtmlAsKept) {
  const TShape &s = GetParam();
  const TReportConditions c = conditionsOf(s);
  const QString today = QStringLiteral("05/03/2024");
  expectKept(s, "txt", TextFileBytes(ReportAsText(c, m_table, today, true)));
  expectKept(s, "csv", GridAsCsv(m_table, s.invert));
  expectKept(s, "html",
             ReportAsHtml(m_dir.filePath(QStringLiteral("export.html")), c, m_table, today));
  // The clipboard's copy of selected cells, as text and as HTML.
  std::vector<int> rows;
  std::vector<int> columns;
  for (int r = 0; r < m_table.RowCount(); ++r)
    rows.push_back(r);
  for (int col = 0; col < m_table.ColumnCount(); ++col)
    columns.push_back(col);
  expectKept(s, "cells",
             (CellsAsText(m_table, rows, columns) + CellsAsHtml(m_table, rows, columns)).toUtf8());
}

TEST_P(OutputShapes, PrintedPdfTextAsKept) {
  const TShape &s = GetParam();
  const QString pdf = m_dir.filePath(QStringLiteral("report.pdf"));
  PrintReportToPdf(PrintSourceOf(m_dir.filePath(QStringLiteral("print.html")), conditionsOf(s),
                                 m_table, QStringLiteral("05/03/2024")),
                   pdf);
  const std::optional<QString> text = PdfText(pdf);
  if (!text)
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  expectKept(s, "pdf.txt", text->toUtf8());
}

TEST_P(OutputShapes, WorkbookCellsKindsAndFormatsAsKept) {
  const TShape &s = GetParam();
  expectKept(
      s, "sheet",
      sheetCells(BuildWorkbookSheet(conditionsOf(s), m_table, QStringLiteral("05/03/2024"))));
}

TEST_P(OutputShapes, PresentationChartPartsAsKeptButForFullerFigures) {
  const TShape &s = GetParam();
  TPptxDocument document = TPptxDocument::New();
  for (const TChartKind kind : {TChartKind::Bar, TChartKind::Line, TChartKind::Pie}) {
    TSlideContent slide;
    slide.title = {QStringLiteral("Chart")};
    slide.charts = NativeChartsFor(m_table, BuildChartData(m_table, kind));
    document.AddSlide(slide);
  }
  const TOpcPackage package = document.Package();
  QStringList charts;
  for (const QString &part : package.PartNames())
    if (part.startsWith(QLatin1String("/ppt/charts/chart")) && part.endsWith(QLatin1String(".xml")))
      charts << part;
  charts.sort();
  ASSERT_FALSE(charts.isEmpty());
  QByteArray all;
  for (const QString &part : charts)
    all += part.toUtf8() + '\n' + package.Part(part) + '\n';
  expectSameChartButFullerFigures(s, "charts.xml", all);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, OutputShapes, testing::ValuesIn(Shapes),
    [](const testing::TestParamInfo<TShape> &info) {
      return QString::fromLatin1(info.param.name).remove(QLatin1Char('-')).toStdString();
    });

// Printing lays out the page as text, filled into the template's text; it
// reads as the page's bytes read back did, whatever the template declares.
TEST(PrintedPage, TheTextPageReadsAsTheBytesReadBack) {
  const QString conditions =
      QString::fromUtf8("<tr><td>Audience = Zo\xC3\xAB \xC2\xA3 [DATA]</td></tr>");
  const QString data = QStringLiteral("<tr><td>Radio &lt;X&gt;</td><td>1,234.5</td></tr>");
  const QByteArray templates[] = {
      DefaultHtmlTemplate(),
      QByteArrayLiteral("<html><head><meta charset=\"utf-8\"><title>\xC2\xA3</title></head>"
                        "<body>[CONDITIONS]<table>[DATA]</table></body></html>"),
      QByteArrayLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                        "charset=iso-8859-1\"></head><body>\xA3 [CONDITIONS]<table>[DATA]</table>"
                        "</body></html>"),
      QByteArrayLiteral("<p>[DATA]</p> then [CONDITIONS] and [DATA] again"),
      QByteArrayLiteral("<HEAD ><title>no blocks</title></HEAD><body>text</body>"),
  };
  for (const QByteArray &t : templates) {
    QTextDocument bytes;
    bytes.setHtml(DecodeHtmlPage(FillHtmlTemplate(t, conditions, data)));
    QTextDocument text;
    text.setHtml(FillHtmlTemplateText(DecodeHtmlPage(t), conditions, data));
    EXPECT_EQ(text.toHtml(), bytes.toHtml()) << t.toStdString();
    EXPECT_EQ(text.toPlainText(), bytes.toPlainText()) << t.toStdString();
  }
  // Where the bytes are UTF-8 the two are one text.
  for (const QByteArray &t : {templates[0], templates[1], templates[3]})
    EXPECT_EQ(FillHtmlTemplateText(DecodeHtmlPage(t), conditions, data),
              DecodeHtmlPage(FillHtmlTemplate(t, conditions, data)))
        << t.toStdString();
}
