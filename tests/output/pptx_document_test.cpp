// The presentation file: the data sheet of a native chart, slides with
// native charts and pictures read back by an independent reader
// (read_pptx.py), a package whose every relationship, content type and XML
// part holds, templates used and refused, and LibreOffice rendering it.

#include "looking.h"
#include "output/chart_data.h"
#include "output/output_files.h"
#include "output/pptx_document.h"
#include "output_test_support.h"
#include "qt_gtest_printers.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace tavro;
using namespace tavro::test;

namespace {

// Tests the presentation writer end to end. Tables become slide contents through chartSlide and
// are added to a TPptxDocument. The document is saved into the fixture's private temporary folder
// and read back by readBack, which checks that the package's own check and the external reader
// both find no problems. The reader reports geometry in English Metric Units, 12700 per point, so
// emu() scales expected frames written in points; 960 by 540 points is 12192000 by 6858000. Tests
// that need LibreOffice or poppler tools skip themselves when these are absent.
constexpr qint64 Emu = 12700;

// Turns a list of point values into a JSON array of EMU integers, multiplied in 64 bits, to
// compare with the reader's frames; emu({40}) gives [508000].
QJsonArray emu(std::initializer_list<int> points) {
  QJsonArray a;
  for (int p : points)
    a.append(qint64(p) * Emu);
  return a;
}

// Flattens a JSON array into strings so a whole list compares in one expectation. A JSON null
// becomes "<null>", so absent entries such as missing axis titles stay visible. Any other
// non-string value becomes an empty string, as QJsonValue::toString gives, and a non-array gives
// an empty list.
QStringList strings(const QJsonValue &array) {
  QStringList texts;
  for (const QJsonValue v : array.toArray())
    texts << (v.isNull() ? QStringLiteral("<null>") : v.toString());
  return texts;
}

// Encodes a solid blue image of the given pixel size as PNG bytes in memory, for picture slides.
QByteArray png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Builds one chart slide: each line of the title becomes a title line and the footnote is copied
// as given. The native charts come from the table's chart data for the chosen kind, so the pie
// kind can yield several charts on one slide.
TSlideContent chartSlide(const TResultTable &table, TChartKind kind, const QString &title,
                         const QString &footnote = {}) {
  TSlideContent slide;
  slide.title = title.split(QLatin1Char('\n'));
  slide.footnote = footnote;
  slide.charts = NativeChartsFor(table, BuildChartData(table, kind));
  return slide;
}

// Fixture giving each test its own temporary folder for saved files and embedded workbooks, plus
// the save-and-read-back helper.
class PptxDocumentTest : public testing::Test {
protected:
  void SetUp() override {
    // Stops the test before TMPDIR is touched if the folder could not be made.
    ASSERT_TRUE(m_dir.isValid());
    // The embedded workbooks are made in the private temporary folder.
    m_oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", m_dir.filePath(QStringLiteral("tmp")).toUtf8());
    // Setting the variable does not create the folder, so it is made here before any workbook is
    // written into it.
    QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
  }
  void TearDown() override { qputenv("TMPDIR", m_oldTemp); }

  // Path of a file inside this test's temporary folder.
  QString file(const QString &name) const { return m_dir.filePath(name); }

  // Saves under a fixed name and returns what the reader found; tests that save several documents
  // call readBack with their own names.
  QJsonObject read(const TPptxDocument &document) {
    return readBack(document, QStringLiteral("figures.pptx"));
  }
  // Saves the document, then checks the file twice: TOpcPackage::Read must list no problems, and
  // ReadPptx must report neither an error nor entries in its "problems" list. These are EXPECTs,
  // so the JSON is still returned when a check fails and the caller's later expectations still
  // run.
  QJsonObject readBack(const TPptxDocument &document, const QString &name) {
    const QString path = file(name);
    document.Save(path);
    // Our own reader and the independent one agree that nothing is amiss.
    EXPECT_EQ(TOpcPackage::Read(path).Problems(), QStringList());
    QString error;
    QJsonObject read = ReadPptx(path, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(strings(read.value(QStringLiteral("problems"))), QStringList());
    return read;
  }

  // Removed with its contents when the fixture is destroyed, as QTemporaryDir does by default.
  QTemporaryDir m_dir;
  // TMPDIR as it was before SetUp, restored by TearDown.
  QByteArray m_oldTemp;
};

} // namespace

// Checks the plain data sheet of a table before any workbook is written: heading cells lose their
// leading spaces, and every row, the Total (Y) row included, stays as text in its order.
TEST(DataSheetTest, OneHeadingRowOneHeadingColumnThreeByTwoData) {
  const TResultTable table = ShownFigures(
      TResultTable({{QStringLiteral("         Sex"), QStringLiteral("         Reach"),
                     QStringLiteral("         Hours")},
                    {QStringLiteral("Male"), QStringLiteral("1,200"), QStringLiteral("3.5")},
                    {QStringLiteral("Female"), QStringLiteral("n/a"), QStringLiteral("4.0")},
                    {QStringLiteral("Total (Y)"), QStringLiteral("2,400"), QStringLiteral("7.5")}},
                   1, true));
  const TDataSheet sheet = DataSheetOf(table);
  // Four rows are the heading row and three data rows; three columns are one label column and two
  // value columns.
  EXPECT_EQ(sheet.RowCount(), 4);
  EXPECT_EQ(sheet.ColumnCount(), 3);
  EXPECT_EQ(sheet.cells[0], (QStringList{"Sex", "Reach", "Hours"}));
  EXPECT_EQ(sheet.cells[3], (QStringList{"Total (Y)", "2,400", "7.5"}));

  // A second Down: the two label columns make one heading column.
  const TResultTable series = ShownFigures(
      TResultTable({{QStringLiteral("Sex"), QStringLiteral("Age"), QStringLiteral("Reach")},
                    {QStringLiteral("Male"), QStringLiteral("15-24"), QStringLiteral("7")}},
                   2, false));
  // With two label columns, the headings and each row's labels are joined with " - ", so a
  // three-column table gives a two-column sheet.
  const TDataSheet joined = DataSheetOf(series);
  EXPECT_EQ(joined.cells, (QList<QStringList>{{"Sex - Age", "Reach"}, {"Male - 15-24", "7"}}));
}

// The workbook embedded with a bar chart, as the reader sees it: the used range ends at row 4 and
// column 3, a heading row plus three data rows by a label column plus two value columns.
TEST_F(PptxDocumentTest, DataSheetWorkbookFillsRowsOneToFourAndColumnsOneToThree) {
  const TResultTable table = ShownFigures(
      TResultTable({{QStringLiteral("Sex"), QStringLiteral("Reach"), QStringLiteral("Hours")},
                    {QStringLiteral("Male"), QStringLiteral("1,200"), QStringLiteral("3.5")},
                    {QStringLiteral("Female"), QStringLiteral("n/a"), QStringLiteral("4.0")},
                    {QStringLiteral("Other"), QStringLiteral("12"), QStringLiteral("0.5")}},
                   1, false));
  TPptxDocument document = TPptxDocument::New();
  document.AddSlide(chartSlide(table, TChartKind::Bar, QStringLiteral("Reach")));
  const QJsonObject read = readBack(document, QStringLiteral("sheet.pptx"));
  // Walks to the first slide's first chart, then to the reader's summary of its embedded workbook.
  const QJsonObject book = read.value(QStringLiteral("slides"))
                               .toArray()
                               .at(0)
                               .toObject()
                               .value(QStringLiteral("charts"))
                               .toArray()
                               .at(0)
                               .toObject()
                               .value(QStringLiteral("workbook"))
                               .toObject();
  EXPECT_EQ(book.value(QStringLiteral("sheet")).toString(), QStringLiteral("Sheet1"));
  EXPECT_EQ(book.value(QStringLiteral("maxRow")).toInt(), 4);
  EXPECT_EQ(book.value(QStringLiteral("maxColumn")).toInt(), 3);
  const QJsonArray cells = book.value(QStringLiteral("cells")).toArray();
  EXPECT_EQ(cells.at(0).toArray(), (QJsonArray{"Sex", "Reach", "Hours"}));
  // Figures are numbers the user can edit; texts stay texts.
  EXPECT_EQ(cells.at(1).toArray(), (QJsonArray{"Male", 1200, 3.5}));
  // "4.0" becomes the number 4 while "n/a" stays text, so cells that do not parse as figures keep
  // their wording.
  EXPECT_EQ(cells.at(2).toArray(), (QJsonArray{"Female", "n/a", 4}));
}

// A native chart's cached values and its embedded sheet hold the
// service's figures whole, as the workbook export does.
TEST_F(PptxDocumentTest, ChartsAndTheirSheetsHoldTheWholeFigures) {
  TPptxDocument document = TPptxDocument::New();
  document.AddSlide(chartSlide(ServiceTable(), TChartKind::Bar, QStringLiteral("Figures")));
  const QJsonObject chart = read(document)
                                .value(QStringLiteral("slides"))
                                .toArray()
                                .at(0)
                                .toObject()
                                .value(QStringLiteral("charts"))
                                .toArray()
                                .at(0)
                                .toObject();
  // Three value columns give three series. The second row's cached value is 0 wherever the sheet
  // keeps a text such as "n/a" or "-".
  const QJsonArray series = chart.value(QStringLiteral("series")).toArray();
  ASSERT_EQ(series.size(), 3);
  // Values keep all their digits, e.g. 612.8137450, not a rounded display form.
  EXPECT_EQ(series.at(0).toObject().value(QStringLiteral("values")).toArray(),
            (QJsonArray{612.8137450, 0}));
  EXPECT_EQ(series.at(1).toObject().value(QStringLiteral("values")).toArray(),
            (QJsonArray{10543.21875, 0}));
  EXPECT_EQ(series.at(2).toObject().value(QStringLiteral("values")).toArray(),
            (QJsonArray{12.3456789, 7.0049}));
  const QJsonArray cells =
      chart.value(QStringLiteral("workbook")).toObject().value(QStringLiteral("cells")).toArray();
  // The sheet row holds the same unrounded numbers next to the station's name.
  EXPECT_EQ(cells.at(1).toArray(),
            (QJsonArray{"Capital FM", 612.8137450, 10543.21875, 12.3456789}));
  // Where the chart caches 0, the sheet keeps the original texts.
  EXPECT_EQ(cells.at(2).toArray(), (QJsonArray{"Radio X", "n/a", "-", 7.0049}));
}

// One bar, one line, one pie and one picture slide, saved and read back. Checks layout, title
// sizes, geometry, series, colours, formulas and the embedded sheet.
TEST_F(PptxDocumentTest, SlidesOfEveryKindAsAReaderSeesThem) {
  const TResultTable table = StationTable(); // three value columns and a totals row
  TPptxDocument document = TPptxDocument::New();
  // Default size in points, 16:9.
  EXPECT_EQ(document.SlideWidth(), 960);
  EXPECT_EQ(document.SlideHeight(), 540);
  document.AddSlide(chartSlide(table, TChartKind::Bar, QStringLiteral("Reach by Station\nQ1 2024"),
                               QStringLiteral("Source: TAVRO")));
  document.AddSlide(chartSlide(table, TChartKind::Line, QStringLiteral("Lines")));
  document.AddSlide(chartSlide(table, TChartKind::Pie, QStringLiteral("Pies")));
  TSlideContent picture;
  picture.title = {QStringLiteral("Picture")};
  picture.picturePng = png(800, 500);
  picture.pictureSize = QSize(800, 500);
  document.AddSlide(picture);
  EXPECT_EQ(document.SlideCount(), 4);

  const QJsonObject read = readBack(document, QStringLiteral("kinds.pptx"));
  // In EMU: 960 × 12700 = 12192000 and 540 × 12700 = 6858000.
  EXPECT_EQ(read.value(QStringLiteral("slideSize")).toArray(), (QJsonArray{12192000, 6858000}));
  const QJsonArray slides = read.value(QStringLiteral("slides")).toArray();
  ASSERT_EQ(slides.size(), 4);
  for (const QJsonValue s : slides) {
    EXPECT_EQ(s.toObject().value(QStringLiteral("layoutType")).toString(),
              QStringLiteral("titleOnly"));
    // Title run sizes are in hundredths of a point, so 2400 is 24 points on every slide, picture
    // slide included.
    for (const QString &size : strings(s.toObject().value(QStringLiteral("titleSizes"))))
      EXPECT_EQ(size, QStringLiteral("2400"));
  }

  // Bars: title lines, footnote where and as it should be, the chart's
  // frame, series in the screen's colours, no totals row among the
  // categories; the whole grid in the workbook.
  const QJsonObject bar = slides.at(0).toObject();
  EXPECT_EQ(strings(bar.value(QStringLiteral("title"))),
            (QStringList{"Reach by Station", "Q1 2024"}));
  const QJsonObject foot = bar.value(QStringLiteral("footnote")).toObject();
  EXPECT_EQ(foot.value(QStringLiteral("text")).toString(), QStringLiteral("Source: TAVRO"));
  // Footnote frame: x 40, y 500, width 400, height 40 points, so it ends at the bottom edge, 500 +
  // 40 = 540. Size 1000 is 10 points, italic and not bold.
  EXPECT_EQ(foot.value(QStringLiteral("frame")).toArray(), emu({40, 500, 400, 40}));
  EXPECT_EQ(strings(foot.value(QStringLiteral("sizes"))), QStringList{"1000"});
  EXPECT_EQ(strings(foot.value(QStringLiteral("italic"))), QStringList{"1"});
  EXPECT_EQ(strings(foot.value(QStringLiteral("bold"))), QStringList{"0"});
  const QJsonArray barCharts = bar.value(QStringLiteral("charts")).toArray();
  ASSERT_EQ(barCharts.size(), 1);
  const QJsonObject barChart = barCharts.at(0).toObject();
  EXPECT_EQ(barChart.value(QStringLiteral("type")).toString(), QStringLiteral("bar3DChart"));
  EXPECT_TRUE(barChart.value(QStringLiteral("view3D")).toBool());
  // Chart frame in points: x 120 is 960/8 and y 67 is 540/8 rounded down. Width 720 and height 405
  // are three quarters of each side, so the frame ends at 840 and 472.
  EXPECT_EQ(barChart.value(QStringLiteral("frame")).toArray(), emu({120, 67, 720, 405}));
  // The series axis of the 3D bar chart is present but marked deleted.
  EXPECT_EQ(strings(barChart.value(QStringLiteral("axes"))),
            (QStringList{"catAx", "valAx", "serAx-deleted"}));
  // Only the category axis has a title, the label column's heading; the reader gives null for the
  // others.
  EXPECT_EQ(strings(barChart.value(QStringLiteral("axisTitles"))),
            (QStringList{"Station", "<null>", "<null>"}));
  EXPECT_TRUE(barChart.value(QStringLiteral("legend")).toBool());
  const QJsonArray barSeries = barChart.value(QStringLiteral("series")).toArray();
  ASSERT_EQ(barSeries.size(), 3);
  QStringList names, colours;
  for (const QJsonValue s : barSeries) {
    names << s.toObject().value(QStringLiteral("name")).toString();
    colours << s.toObject().value(QStringLiteral("colour")).toString();
    // Only two categories: the totals row is left out. The second name holds markup characters and
    // a non-ASCII letter, so the comparison shows the XML text round-trips.
    EXPECT_EQ(strings(s.toObject().value(QStringLiteral("categories"))),
              (QStringList{"Capital FM", "Radio <Ä&B>"}));
  }
  EXPECT_EQ(names, (QStringList{"Reach", "Reach %", "Hours"}));
  // Hex RGB colours in series order: red, yellow, blue.
  EXPECT_EQ(colours, (QStringList{"FF0000", "FFFF00", "0000FF"}));
  const QJsonObject reach = barSeries.at(0).toObject();
  EXPECT_EQ(reach.value(QStringLiteral("values")).toArray(), (QJsonArray{1234.5, 0}));
  // Ranges start at row 2 because row 1 of the sheet holds the headings. Rows 2–3 are the two
  // stations, so the totals row in row 4 falls outside every series range.
  EXPECT_EQ(reach.value(QStringLiteral("valueFormula")).toString(),
            QStringLiteral("Sheet1!$B$2:$B$3"));
  EXPECT_EQ(reach.value(QStringLiteral("categoryFormula")).toString(),
            QStringLiteral("Sheet1!$A$2:$A$3"));
  EXPECT_EQ(reach.value(QStringLiteral("nameFormula")).toString(), QStringLiteral("Sheet1!$B$1"));
  const QJsonObject book = barChart.value(QStringLiteral("workbook")).toObject();
  // Four rows (heading, two stations, totals) by four columns (label, three values). The sheet
  // holds the whole grid although the series ranges stop at row 3.
  EXPECT_EQ(book.value(QStringLiteral("maxRow")).toInt(), 4);
  EXPECT_EQ(book.value(QStringLiteral("maxColumn")).toInt(), 4);

  // Lines.
  const QJsonObject lineChart =
      slides.at(1).toObject().value(QStringLiteral("charts")).toArray().at(0).toObject();
  EXPECT_EQ(lineChart.value(QStringLiteral("type")).toString(), QStringLiteral("line3DChart"));
  // No footnote was given, so the reader finds none.
  EXPECT_TRUE(slides.at(1).toObject().value(QStringLiteral("footnote")).isNull());

  // Pies: one per column side by side, each titled by its column, slices
  // in their rows' colours, frames inside the chart area and apart.
  const QJsonArray pies = slides.at(2).toObject().value(QStringLiteral("charts")).toArray();
  ASSERT_EQ(pies.size(), 3);
  // Right edge of the previous pie in EMU; each pie must start at or after it.
  qint64 right = 0;
  QStringList pieTitles;
  for (const QJsonValue p : pies) {
    const QJsonObject pie = p.toObject();
    EXPECT_EQ(pie.value(QStringLiteral("type")).toString(), QStringLiteral("pie3DChart"));
    pieTitles << pie.value(QStringLiteral("title")).toString();
    const QJsonArray series = pie.value(QStringLiteral("series")).toArray();
    ASSERT_EQ(series.size(), 1);
    // Slices are coloured per row, one colour per category, in the same order as the bar series
    // colours.
    EXPECT_EQ(strings(series.at(0).toObject().value(QStringLiteral("sliceColours"))),
              (QStringList{"FF0000", "FFFF00"}));
    const QJsonArray f = pie.value(QStringLiteral("frame")).toArray();
    const qint64 x = f.at(0).toInteger(), y = f.at(1).toInteger(), w = f.at(2).toInteger(),
                 h = f.at(3).toInteger();
    EXPECT_GE(x, right) << "pies overlap";
    // Every pie lies within the chart frame of 120..840 by 67..472 points.
    EXPECT_GE(x, 120 * Emu);
    EXPECT_LE(x + w, 840 * Emu);
    EXPECT_GE(y, 67 * Emu);
    EXPECT_LE(y + h, 472 * Emu);
    right = x + w;
  }
  EXPECT_EQ(pieTitles, (QStringList{"Reach", "Reach %", "Hours"}));
  const QJsonObject hoursPie = pies.at(2).toObject();
  // The third pie plots the Hours column, 10500 and 12.5.
  EXPECT_EQ(hoursPie.value(QStringLiteral("series"))
                .toArray()
                .at(0)
                .toObject()
                .value(QStringLiteral("values")),
            (QJsonArray{10500, 12.5}));

  // The picture keeps its shape, centred in the picture area.
  const QJsonArray pictures = slides.at(3).toObject().value(QStringLiteral("pictures")).toArray();
  ASSERT_EQ(pictures.size(), 1);
  // An 800×500 picture has aspect 1.6, and a 432 × 270 point frame keeps it. Its centre is at x
  // 264 + 216 = 480 and y 135 + 135 = 270, the slide's centre.
  EXPECT_EQ(pictures.at(0).toObject().value(QStringLiteral("frame")).toArray(),
            emu({264, 135, 432, 270}));
  // The reader also reports the embedded image's pixel size.
  EXPECT_EQ(pictures.at(0).toObject().value(QStringLiteral("pixels")).toArray(),
            (QJsonArray{800, 500}));
  EXPECT_TRUE(slides.at(3).toObject().value(QStringLiteral("charts")).toArray().isEmpty());
}

// A document made from a template takes the template's slide size and theme but none of its
// slides. It is saved as a presentation, not a template.
TEST_F(PptxDocumentTest, TemplateGivesItsDesignButNotItsSlides) {
  // A template of another design (4:3, a theme of its own name) with a
  // slide of its own.
  TPptxDocument made = TPptxDocument::New();
  made.AddSlide(chartSlide(StationTable(), TChartKind::Bar, QStringLiteral("Template's slide")));
  // The template is derived from a fresh document's package by editing its parts in place.
  TOpcPackage package = made.Package();
  QByteArray presentation = package.Part(QStringLiteral("/ppt/presentation.xml"));
  // 9144000 EMU is 720 points, giving a 4:3 slide with the same height.
  presentation.replace("cx=\"12192000\" cy=\"6858000\"", "cx=\"9144000\" cy=\"6858000\"");
  package.SetPart(
      QStringLiteral("/ppt/presentation.xml"), presentation,
      QStringLiteral(
          "application/vnd.openxmlformats-officedocument.presentationml.template.main+xml"));
  QByteArray theme = package.Part(QStringLiteral("/ppt/theme/theme1.xml"));
  theme.replace("name=\"TAVRO\"", "name=\"Marker Design\"");
  package.SetPart(QStringLiteral("/ppt/theme/theme1.xml"), theme);
  const QString potx = file(QStringLiteral("Marker.potx"));
  // The edited package is written out as a .potx file for FromTemplate to read.
  WriteFileWhole(potx, package.ToBytes());

  TPptxDocument document = TPptxDocument::FromTemplate(potx);
  EXPECT_EQ(document.SlideCount(), 0);
  // 720 by 540 points, from the edited slide size.
  EXPECT_EQ(document.SlideWidth(), 720);
  EXPECT_EQ(document.SlideHeight(), 540);
  EXPECT_FALSE(document.Package().Contains(QStringLiteral("/ppt/slides/slide1.xml")))
      << "the template's slide is gone";
  document.AddSlide(chartSlide(StationTable(), TChartKind::Pie, QStringLiteral("Mine")));
  const QJsonObject read = readBack(document, QStringLiteral("on-template.pptx"));
  EXPECT_EQ(read.value(QStringLiteral("theme")).toString(), QStringLiteral("Marker Design"));
  // The main part's content type is a presentation's again, though the template declared a
  // template's.
  EXPECT_EQ(
      read.value(QStringLiteral("mainContentType")).toString(),
      QStringLiteral(
          "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"));
  const QJsonArray slides = read.value(QStringLiteral("slides")).toArray();
  ASSERT_EQ(slides.size(), 1);
  EXPECT_EQ(strings(slides.at(0).toObject().value(QStringLiteral("title"))), QStringList{"Mine"});
  // Geometry follows the template's size: the chart area is w/8 .. 7w/8.
  for (const QJsonValue p : slides.at(0).toObject().value(QStringLiteral("charts")).toArray()) {
    const QJsonArray f = p.toObject().value(QStringLiteral("frame")).toArray();
    // For a 720-point slide the chart area runs from 720/8 = 90 to 7 × 720/8 = 630 points.
    EXPECT_GE(f.at(0).toInteger(), 90 * Emu);
    EXPECT_LE(f.at(0).toInteger() + f.at(2).toInteger(), 630 * Emu);
  }
}

// Uses a design shipped with LibreOffice, converted by LibreOffice into a PowerPoint template, and
// checks that a slide can be added and read back. It skips when the design or the conversion is
// not available.
TEST_F(PptxDocumentTest, TemplateOfLibreOffice) {
  // A design LibreOffice ships, saved by LibreOffice as a PowerPoint
  // template: several masters, layouts of its own making.
  const QString otp = QStringLiteral("/usr/lib/libreoffice/share/template/common/presnt/Focus.otp");
  if (!QFileInfo::exists(otp))
    GTEST_SKIP() << "LibreOffice's presentation designs are not installed";
  QFile::copy(otp, file(QStringLiteral("Focus.otp")));
  // The filter string names the target extension and the export filter; the optional is empty when
  // conversion fails.
  const std::optional<QString> potx = ConvertWithLibreOffice(
      file(QStringLiteral("Focus.otp")),
      QStringLiteral("potx:Impress MS PowerPoint 2007 XML Template"), m_dir.path());
  if (!potx)
    GTEST_SKIP() << "LibreOffice could not make a template";
  TPptxDocument document = TPptxDocument::FromTemplate(*potx);
  document.AddSlide(chartSlide(StationTable(), TChartKind::Bar, QStringLiteral("On Focus")));
  const QJsonObject read = readBack(document, QStringLiteral("focus.pptx"));
  const QJsonArray slides = read.value(QStringLiteral("slides")).toArray();
  ASSERT_EQ(slides.size(), 1);
  EXPECT_EQ(strings(slides.at(0).toObject().value(QStringLiteral("title"))),
            QStringList{"On Focus"});
}

// One refused template case: a name for test names and printing, a function making the file's
// bytes, and text the error message must contain.
struct BadTemplate {
  const char *name;
  std::function<QByteArray()> bytes;
  const char *reason;
};

// Lets googletest print a case by its name rather than by its raw members.
void PrintTo(const BadTemplate &t, std::ostream *os) { *os << t.name; }

class BadTemplateTest : public PptxDocumentTest, public testing::WithParamInterface<BadTemplate> {};

// Writes the case's bytes to a .potx file and expects FromTemplate to throw EOutputError with the
// case's reason in its message. Returning normally is a failure, and any other exception escapes
// and fails the test.
TEST_P(BadTemplateTest, IsRefusedWithItsReason) {
  const QString path = file(QStringLiteral("bad.potx"));
  WriteFileWhole(path, GetParam().bytes());
  try {
    (void)TPptxDocument::FromTemplate(path);
    ADD_FAILURE() << "accepted";
  } catch (const EOutputError &e) {
    EXPECT_TRUE(e.Message().contains(QLatin1String(GetParam().reason)))
        << e.Message().toStdString();
  }
}

// Each case's name becomes its test name, so names must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadTemplateTest,
    testing::Values(
        BadTemplate{"NoZip", [] { return QByteArray("just text"); }, "no Office Open XML package"},
        BadTemplate{"Workbook",
                    [] {
                      // A workbook is a valid package but holds no presentation part.
                      TDataSheet sheet;
                      sheet.cells = {{"A", "B"}};
                      return DataSheetWorkbook(sheet);
                    },
                    "no presentation"},
        BadTemplate{"NoTitleLayout",
                    [] {
                      // Relies on the first layout of a new document being its title-only layout.
                      // Making it blank and removing its title placeholder leaves the package with
                      // no layout that has a title.
                      TOpcPackage package = TPptxDocument::New().Package();
                      const QString layout = QStringLiteral("/ppt/slideLayouts/slideLayout1.xml");
                      QByteArray xml = package.Part(layout);
                      xml.replace("type=\"titleOnly\"", "type=\"blank\"");
                      xml.replace("<p:ph type=\"title\"/>", "");
                      package.SetPart(layout, xml);
                      return package.ToBytes();
                    },
                    "no layout with a title"},
        BadTemplate{"TextDocument",
                    [] {
                      // The part stays in place but is declared a word-processing document, so the
                      // refusal follows the content type, not the part's name.
                      TOpcPackage package = TPptxDocument::New().Package();
                      package.SetOverride(QStringLiteral("/ppt/presentation.xml"),
                                          QStringLiteral("application/vnd.openxmlformats-"
                                                         "officedocument.wordprocessingml."
                                                         "document.main+xml"));
                      return package.ToBytes();
                    },
                    "no presentation"}),
    [](const testing::TestParamInfo<BadTemplate> &info) { return std::string(info.param.name); });

// Converts a four-slide document to PDF with LibreOffice. It checks for four pages and for the
// titles, the footnote, a category name and a series name in the text, and skips when LibreOffice
// or poppler-utils is missing.
TEST_F(PptxDocumentTest, LibreOfficeOpensAndRendersEverySlide) {
  TPptxDocument document = TPptxDocument::New();
  const TResultTable table = StationTable();
  document.AddSlide(
      chartSlide(table, TChartKind::Bar, QStringLiteral("Bar Slide"), QStringLiteral("Foot one")));
  document.AddSlide(chartSlide(table, TChartKind::Line, QStringLiteral("Line Slide")));
  document.AddSlide(chartSlide(table, TChartKind::Pie, QStringLiteral("Pie Slide")));
  TSlideContent picture;
  picture.title = {QStringLiteral("Picture Slide")};
  picture.picturePng = png(400, 300);
  picture.pictureSize = QSize(400, 300);
  document.AddSlide(picture);
  const QString path = file(QStringLiteral("render.pptx"));
  document.Save(path);
  const std::optional<QString> pdf =
      ConvertWithLibreOffice(path, QStringLiteral("pdf"), m_dir.path());
  if (!pdf)
    GTEST_SKIP() << "LibreOffice is not installed";
  const std::optional<QString> info = PdfInfo(*pdf);
  const std::optional<QString> text = PdfText(*pdf);
  if (!info || !text)
    GTEST_SKIP() << "poppler-utils is not installed";
  // The \b keeps a page count such as 40 from matching.
  EXPECT_TRUE(info->contains(QRegularExpression(QStringLiteral("Pages:\\s+4\\b"))))
      << info->toStdString();
  for (const char *expected :
       {"Bar Slide", "Foot one", "Line Slide", "Pie Slide", "Picture Slide", "Capital FM", "Hours"})
    EXPECT_TRUE(text->contains(QLatin1String(expected))) << expected << "\n" << text->toStdString();
}

// Spoils a fresh document's package in one way at a time and checks that Problems names each
// fault.
TEST(OpcPackageTest, ProblemsNameWhatAReaderWouldStumbleOn) {
  const TOpcPackage good = TPptxDocument::New().Package();
  EXPECT_EQ(good.Problems(), QStringList());
  struct Fault {
    const char *name;
    std::function<void(TOpcPackage &)> spoil;
    const char *problem;
  };
  const std::vector<Fault> faults = {
      {"MissingTarget",
       [](TOpcPackage &p) { p.RemovePart(QStringLiteral("/ppt/theme/theme1.xml")); },
       "/ppt/theme/theme1.xml, which does not exist"},
      {"NoContentType",
       [](TOpcPackage &p) { p.SetPart(QStringLiteral("/ppt/media/image9.jpeg"), "jpeg"); },
       "/ppt/media/image9.jpeg has no content type"},
      {"NotWellFormed",
       [](TOpcPackage &p) {
         // An element left open makes the part not well-formed XML.
         p.SetPart(QStringLiteral("/ppt/presProps.xml"), "<p:presentationPr><unclosed>");
       },
       "/ppt/presProps.xml is not well-formed"},
  };
  for (const Fault &fault : faults) {
    // Each fault works on its own copy, round-tripped through bytes, so faults do not pile up.
    TOpcPackage spoilt = TOpcPackage::FromBytes(good.ToBytes());
    fault.spoil(spoilt);
    const QStringList problems = spoilt.Problems();
    // A fault counts as found when any line of the list contains the expected text, so other lines
    // may be present as well.
    EXPECT_FALSE(problems.filter(QLatin1String(fault.problem)).isEmpty())
        << fault.name << ": " << problems.join(QLatin1Char('\n')).toStdString();
  }
}

// Checks which pie slices get labels, and of which kind, for one pie alone and for two on a slide.
// Then checks that a long label is not wrapped when rendered.
TEST_F(PptxDocumentTest, PieLabelsOnlyWhereTheyHaveRoom) {
  // Shares of the first column: 50, 30, 15, 3, 1.5, 0.5 %; of the second
  // 40, 40, 10, 6, 4 % and a negative value, which counts as nothing.
  const TResultTable table = ShownFigures(TResultTable(
      {{QStringLiteral("Station"), QStringLiteral("Reach"), QStringLiteral("Hours")},
       {QStringLiteral("Capital FM Manchester"), QStringLiteral("500"), QStringLiteral("40")},
       {QStringLiteral("Heart North West"), QStringLiteral("300"), QStringLiteral("40")},
       {QStringLiteral("BBC Radio 2"), QStringLiteral("150"), QStringLiteral("10")},
       {QStringLiteral("Radio X"), QStringLiteral("30"), QStringLiteral("6")},
       {QStringLiteral("Jazz FM"), QStringLiteral("15"), QStringLiteral("4")},
       {QStringLiteral("Times Radio"), QStringLiteral("5"), QStringLiteral("-3")}},
      1, false));
  QList<QStringList> reachOnly;
  // Copies the label and first value column of every row, heading included, since RowCount counts
  // the heading row.
  for (int r = 0; r < table.RowCount(); ++r)
    reachOnly << QStringList{table.Cell(r, 0), table.Cell(r, 1)};
  TPptxDocument document = TPptxDocument::New();
  document.AddSlide(chartSlide(ShownFigures(TResultTable(reachOnly, 1, false)), TChartKind::Pie,
                               QStringLiteral("One pie")));
  document.AddSlide(chartSlide(table, TChartKind::Pie, QStringLiteral("Two pies")));
  const QJsonObject read = readBack(document, QStringLiteral("pies.pptx"));
  const QJsonArray slides = read.value(QStringLiteral("slides")).toArray();
  ASSERT_EQ(slides.size(), 2);
  // Label kind of each slice in a pie's single series, as the reader lists them.
  auto labels = [&](int slide, int pie) {
    const QJsonObject chart =
        slides.at(slide).toObject().value(QStringLiteral("charts")).toArray().at(pie).toObject();
    return strings(chart.value(QStringLiteral("series"))
                       .toArray()
                       .at(0)
                       .toObject()
                       .value(QStringLiteral("labels")));
  };
  // Whether the given pie chart has a legend of its own.
  auto legend = [&](int slide, int pie) {
    return slides.at(slide)
        .toObject()
        .value(QStringLiteral("charts"))
        .toArray()
        .at(pie)
        .toObject()
        .value(QStringLiteral("legend"))
        .toBool();
  };
  // A lone pie names its rows beside slices of 2 % and more, no legend.
  EXPECT_EQ(labels(0, 0),
            (QStringList{"category", "category", "category", "category", "none", "none"}));
  // Of the shares 50, 30, 15, 3, 1.5 and 0.5 %, the first four reach 2 % and are named; a single
  // pie has no legend.
  EXPECT_FALSE(legend(0, 0));
  // Several pies show shares inside slices of 5 % and more; one legend on
  // the slide names the rows (none in each pie).
  EXPECT_EQ(labels(1, 0), (QStringList{"percent", "percent", "percent", "none", "none", "none"}));
  // First pie: 50, 30 and 15 % get percentages and 3 % does not. Second pie: 40, 40, 10 and 6 %
  // do, while 4 % and the negative value do not.
  EXPECT_EQ(labels(1, 1),
            (QStringList{"percent", "percent", "percent", "percent", "none", "none"}));
  EXPECT_FALSE(legend(1, 0));
  EXPECT_FALSE(legend(1, 1));
  // The slide's legend has one entry per data row: seven rows less the heading is six.
  EXPECT_EQ(slides.at(1).toObject().value(QStringLiteral("legend")).toArray().size(),
            table.RowCount() - 1);

  // Rendered, a long name beside a slice stays on one line.
  const std::optional<QString> pdf = ConvertWithLibreOffice(file(QStringLiteral("pies.pptx")),
                                                            QStringLiteral("pdf"), m_dir.path());
  if (!pdf)
    GTEST_SKIP() << "LibreOffice is not installed";
  const std::optional<QString> text = PdfText(*pdf);
  if (!text)
    GTEST_SKIP() << "poppler-utils is not installed";
  // The full name appears as one string in the text, so it was not broken across lines.
  EXPECT_TRUE(text->contains(QLatin1String("Capital FM Manchester"))) << text->toStdString();
}

// The slide of several pies (three measures, ten stations): one legend at
// the side names every station in its colour, the pies carry none of
// their own and fill their frames, so they are of a readable size. (Before,
// each pie had the ten-line legend under it and shrank to a squiggle.)
TEST_F(PptxDocumentTest, SeveralPiesShareOneLegendAndFillTheirFrames) {
  // A heading row and ten stations: Reach 100..190, Reach % 5..14, Hours from 1000 down to 550.
  // This gives three pies of ten slices each.
  QList<QStringList> rows{{QStringLiteral("Station"), QStringLiteral("Reach"),
                           QStringLiteral("Reach %"), QStringLiteral("Hours")}};
  QStringList stations;
  for (int r = 0; r < 10; ++r) {
    stations << QStringLiteral("Station number %1").arg(r + 1);
    rows << QStringList{stations.last(), QString::number(100 + 10 * r), QString::number(5 + r),
                        QString::number(1000 - 50 * r)};
  }
  const TResultTable table = ShownFigures(TResultTable(rows, 1, false));
  TPptxDocument document = TPptxDocument::New();
  document.AddSlide(chartSlide(table, TChartKind::Pie, QStringLiteral("Three pies")));
  const QJsonObject read = readBack(document, QStringLiteral("three-pies.pptx"));
  const QJsonObject slide = read.value(QStringLiteral("slides")).toArray().at(0).toObject();
  const QJsonArray charts = slide.value(QStringLiteral("charts")).toArray();
  ASSERT_EQ(charts.size(), 3);
  const double emu = 12700; // a point
  // Chart area of a 960 by 540 slide, in points, used to bound the pie frames.
  const QRect area = SlideGeometry(960, 540).chart;
  for (const auto &value : charts) {
    const QJsonObject chart = value.toObject();
    EXPECT_FALSE(chart.value(QStringLiteral("legend")).toBool());
    const QJsonArray frame = chart.value(QStringLiteral("frame")).toArray();
    const double width = frame.at(2).toDouble() / emu;
    const double height = frame.at(3).toDouble() / emu;
    // The pie's plot: most of its frame, and at least a quarter of the
    // chart area's height across.
    const QJsonObject plot = chart.value(QStringLiteral("plotLayout")).toObject();
    ASSERT_FALSE(plot.isEmpty());
    // plotLayout gives the plot's width and height as fractions of the chart's frame.
    EXPECT_GE(plot.value(QStringLiteral("w")).toDouble(), 0.8);
    EXPECT_GE(plot.value(QStringLiteral("h")).toDouble(), 0.75);
    // The smaller side of the plot, in points, bounds the pie's diameter.
    const double across = std::min(width * plot.value(QStringLiteral("w")).toDouble(),
                                   height * plot.value(QStringLiteral("h")).toDouble());
    EXPECT_GE(across, area.height() / 4.0);
    // Inside the chart area.
    EXPECT_GE(frame.at(0).toDouble() / emu, area.left() - 1);
    // QRect::right() is left + width − 1, so the bounds allow a point or two of rounding on either
    // side.
    EXPECT_LE((frame.at(0).toDouble() + frame.at(2).toDouble()) / emu, area.right() + 2);
  }
  const QJsonArray legend = slide.value(QStringLiteral("legend")).toArray();
  ASSERT_EQ(legend.size(), 10);
  for (int i = 0; i < 10; ++i) {
    const QJsonObject entry = legend.at(i).toObject();
    EXPECT_EQ(entry.value(QStringLiteral("text")).toString(), stations[i]);
    // The i-th legend entry carries ChartColour(i + 1), written as six upper-case hex digits.
    EXPECT_EQ(entry.value(QStringLiteral("colour")).toString(),
              QStringLiteral("%1").arg(ChartColour(i + 1), 6, 16, QLatin1Char('0')).toUpper());
    EXPECT_GE(entry.value(QStringLiteral("size")).toString().toInt(), 1000) << "10 points or more";
  }

  const std::optional<QString> pdf = ConvertWithLibreOffice(file(QStringLiteral("three-pies.pptx")),
                                                            QStringLiteral("pdf"), m_dir.path());
  if (!pdf)
    GTEST_SKIP() << "LibreOffice is not installed";
  KeepForLooking(*pdf, QStringLiteral("three-pies.pdf"));
  const std::optional<QString> text = PdfText(*pdf);
  if (!text)
    GTEST_SKIP() << "poppler-utils is not installed";
  // Every station name must appear in the rendered text.
  for (const QString &station : stations)
    EXPECT_TRUE(text->contains(station)) << station.toStdString();
}
