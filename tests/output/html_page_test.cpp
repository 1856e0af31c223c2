// The report as an HTML page: the conditions block, the data block, the
// template and its placeholders, the character set, and the template
// file that is made once and then left to the user.

#include "output/html_page.h"
#include "output/output_files.h"
#include "output_test_support.h"
#include "qt_gtest_printers.h"
#include "scoped_config_dir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// Captures the text between each `<tr>` and its nearest `</tr>`, so adjacent rows come out
// separately. Anything outside a row is ignored, and a block with no rows gives an empty list. The
// dot does not match a newline, so a row split over lines would not be captured.
QStringList rowsOf(const QString &block) {
  static const QRegularExpression row(QStringLiteral("<tr>(.*?)</tr>"));
  QStringList rows;
  for (const QRegularExpressionMatch &m : row.globalMatch(block))
    rows << m.captured(1);
  return rows;
}

// Gives an empty array when the file cannot be opened, so a missing file compares as empty content
// rather than stopping the test.
QByteArray readAll(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An ASSERT inside a void helper only returns from the helper, so the calling test carries on
// after a failed open.
void writeAll(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

} // namespace

// The plain conditions give five rows: the two fixed rows, then period, audience and survey.
// Turning the survey off removes only the survey row, leaving four.
TEST(ConditionsRows, WithNothingOptionalOnlyTheFixedRowsAndTheSurvey) {
  TReportConditions c = PlainConditions();
  EXPECT_EQ(rowsOf(ConditionsRows(c, QStringLiteral("05/03/2024"))),
            (QStringList{"<td>Produced by</td><td></td>", "<td>On 05/03/2024</td>",
                         "<td>Reporting Period = Auto</td>", "<td>Audience = Adults 15+</td>",
                         "<td>TAVRO Survey = Q1 2024</td>"}));
  c.surveyEnabled = false; // a survey breakdown disables the list
  EXPECT_EQ(rowsOf(ConditionsRows(c, QStringLiteral("05/03/2024"))).size(), 4);
}

// Each enabled control adds its row at a fixed place, whatever order the fields were set in.
// Audience sits between "Not Listeners To" and "Index Station", and the index measure adds "Index
// Audience" after the index station. The platform is set but produces no row.
TEST(ConditionsRows, EveryChosenControlAddsItsRowInPlace) {
  TReportConditions c = PlainConditions();
  c.tsaStation = {QStringLiteral("London (T)"), true};
  c.awareStation = {QStringLiteral("Aware FM"), true};
  c.firstPrefStation = {QStringLiteral("First FM"), true};
  c.secondPrefStation = {QStringLiteral("Second FM"), true};
  c.reportingStation = {QStringLiteral("Capital"), true};
  c.reportingPeriod = {QStringLiteral("Yearly"), true};
  c.whereListened = {QStringLiteral("At Work"), true};
  c.dayPartGroup = {QStringLiteral("Standard"), true};
  c.dayPart = {QStringLiteral("Breakfast"), true};
  c.listenersTo = {QStringLiteral("Heart"), true};
  c.notListenersTo = {QStringLiteral("Magic"), true};
  c.indexStation = {QStringLiteral("LBC"), true};
  c.measures[size_t(LastIndexMeasure)] = true; // "Extended Reach"
  c.dayOfWeek = {QStringLiteral("Sunday"), true};
  c.timeBand = {QStringLiteral("06:00-10:00"), true};
  c.platform = {QStringLiteral("DAB"), true}; // not a condition of the page
  // 2 fixed rows plus 17 condition rows gives the 19 expected here.
  EXPECT_EQ(rowsOf(ConditionsRows(c, QStringLiteral("today"))),
            (QStringList{"<td>Produced by</td><td></td>", "<td>On today</td>",
                         "<td>TSA Station = London (T)</td>", "<td>Aware Station = Aware FM</td>",
                         "<td>First Preference Station = First FM</td>",
                         "<td>Second Preference Station = Second FM</td>",
                         "<td>Reporting Station = Capital</td>",
                         "<td>Reporting Period = Yearly</td>", "<td>Where Listened = At Work</td>",
                         "<td>DayPart Group = Standard</td>", "<td>DayPart = Breakfast</td>",
                         "<td>Listeners To = Heart</td>", "<td>Not Listeners To = Magic</td>",
                         "<td>Audience = Adults 15+</td>", "<td>Index Station = LBC</td>",
                         "<td>Index Audience = Adults 15+</td>", "<td>TAVRO Survey = Q1 2024</td>",
                         "<td>Day of Week = Sunday</td>", "<td>Time Band = 06:00-10:00</td>"}));
}

TEST(ConditionsRows, GroupBringsItsDayPartAndOnlyIndexMeasuresBringTheIndexRows) {
  TReportConditions c = PlainConditions();
  c.dayPartGroup = {QStringLiteral("Standard"), true}; // "Day Part" still at "- None -"
  const QStringList rows = rowsOf(ConditionsRows(c, QString()));
  // Choosing a group is enough to add the DayPart row, which then shows the day part's unchosen
  // text.
  EXPECT_TRUE(rows.contains(QStringLiteral("<td>DayPart = - None -</td>")));

  // Each measure is tried alone. The "Index Station = " row must appear exactly when the measure
  // lies in the inclusive range FirstIndexMeasure to LastIndexMeasure, and nowhere else.
  for (int m = 0; m < MeasureCount; ++m) {
    TReportConditions one = PlainConditions();
    one.measures[size_t(m)] = true;
    const bool index = m >= FirstIndexMeasure && m <= LastIndexMeasure;
    EXPECT_EQ(ConditionsRows(one, QString()).contains(QLatin1String("Index Station = ")), index)
        << Measures[size_t(m)].caption.data();
  }
}

// Heading cells carry leading blanks in the table; the data block must drop them. Inverting
// transposes the grid, so 3 rows by 5 columns become 5 rows of 3 cells.
TEST(DataRows, EveryCellWithoutTheSortButtonsBlanksAndTransposedWhenInverted) {
  // 3 rows by 5 columns.
  const TResultTable table({{"         Station", "         Reach", "b", "c", "d"},
                            {"A", "1", "2", "3", "4"},
                            {"Total (Y)", "5", "6", "7", "8"}},
                           1, true);
  const QStringList rows = rowsOf(DataRows(table, false));
  ASSERT_EQ(rows.size(), 3);
  // The nine leading blanks of "Station" and "Reach" are gone, while the short headings stay as
  // they are.
  EXPECT_EQ(rows[0], QStringLiteral("<td>Station</td><td>Reach</td><td>b</td>"
                                    "<td>c</td><td>d</td>"));
  const QStringList inverted = rowsOf(DataRows(table, true));
  ASSERT_EQ(inverted.size(), 5);
  for (const QString &row : inverted)
    EXPECT_EQ(row.count(QStringLiteral("<td>")), 3) << row.toStdString();
  // The second inverted row is the second column read down: its heading, then 1 from row A and 5
  // from the total row.
  EXPECT_EQ(inverted[1], QStringLiteral("<td>Reach</td><td>1</td><td>5</td>"));
  // An empty table gives an empty string, not an empty `<tr>`.
  EXPECT_TRUE(DataRows(TResultTable(), false).isEmpty());
}

// Ampersand and angle brackets become entities in both blocks. A tilde passes through untouched in
// the conditions block and does not leak into the other table.
TEST(HtmlPage, MarkupInNamesIsEscapedAndATildeStaysInItsBlock) {
  TReportConditions c = PlainConditions();
  c.tsaStation = {QStringLiteral("Rock & <Roll> (T)"), true};
  c.audience = {QStringLiteral("Men~Women"), true};
  const TResultTable table({{"Station", "Reach"}, {"Radio <b>X</b> & Y", "1"}}, 1, false);
  const QString conditions = ConditionsRows(c, QStringLiteral("d"));
  const QString data = DataRows(table, false);
  EXPECT_TRUE(conditions.contains(QStringLiteral("TSA Station = Rock &amp; &lt;Roll&gt; (T)")));
  EXPECT_TRUE(conditions.contains(QStringLiteral("<td>Audience = Men~Women</td>")));
  EXPECT_TRUE(data.contains(QStringLiteral("<td>Radio &lt;b&gt;X&lt;/b&gt; &amp; Y</td>")));

  // The page keeps each block in its own table.
  const QString page = QString::fromUtf8(FillHtmlTemplate(DefaultHtmlTemplate(), conditions, data)
                                             .replace("<meta charset=\"utf-8\">", ""));
  // The charset meta is stripped before comparing, so the rest of the default template must be
  // exactly these tags around the two blocks.
  EXPECT_EQ(page, QStringLiteral("<HTML><BODY><TABLE>") + conditions +
                      QStringLiteral("</TABLE><BR><BR><TABLE>") + data +
                      QStringLiteral("</TABLE></BODY></HTML>"));
}

// The name becomes the parameterised test's suffix. The template and expected page are raw bytes,
// so character-set handling is compared byte for byte.
struct TemplateCase {
  const char *name;
  QByteArray htmlTemplate;
  QString conditions;
  QString data;
  QByteArray page;
};

// Exists only to give TEST_P and the instantiation below a fixture type for these cases.
class FillTemplate : public testing::TestWithParam<TemplateCase> {};

TEST_P(FillTemplate, PlacesTheBlocksAndDeclaresTheCharacterSet) {
  const TemplateCase &t = GetParam();
  EXPECT_EQ(FillHtmlTemplate(t.htmlTemplate, t.conditions, t.data), t.page);
}

// The cases fix these rules together. Only the first [DATA] is filled. A missing placeholder drops
// its block without error. Placeholders may come in either order. Inserted text is not scanned
// again for placeholders. The charset meta goes right after the opening head tag (matched
// case-insensitively, with attributes), or else after the html tag, or else at the very start. A
// page already declaring UTF-8 keeps raw bytes. Any other declared charset turns each non-ASCII
// code point into one decimal reference, for example é into &#233;, including a four-byte
// character as a single reference.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillTemplate,
    testing::Values(
        TemplateCase{"DefaultTemplate", DefaultHtmlTemplate(), "<tr>C</tr>", "<tr>D</tr>",
                     "<HTML><meta charset=\"utf-8\"><BODY><TABLE><tr>C</tr></TABLE><BR><BR>"
                     "<TABLE><tr>D</tr></TABLE></BODY></HTML>"},
        TemplateCase{"DataTwiceFilledOnce", "<html>[DATA]|[DATA]</html>", "C", "D",
                     "<html><meta charset=\"utf-8\">D|[DATA]</html>"},
        TemplateCase{"NoConditionsPlaceholder", "<html><body>[DATA]</body></html>", "C", "D",
                     "<html><meta charset=\"utf-8\"><body>D</body></html>"},
        TemplateCase{"NoPlaceholderAtAll", "<p>nothing</p>", "C", "D",
                     "<meta charset=\"utf-8\"><p>nothing</p>"},
        TemplateCase{"DataBeforeConditions", "[DATA]-[CONDITIONS]", "C", "D",
                     "<meta charset=\"utf-8\">D-C"},
        TemplateCase{"ABlockHoldingAPlaceholderIsNotFilledInTurn",
                     "<html>[CONDITIONS]|[DATA]</html>", "[DATA]", "[CONDITIONS]",
                     "<html><meta charset=\"utf-8\">[DATA]|[CONDITIONS]</html>"},
        TemplateCase{"MetaGoesIntoTheHead",
                     "<HTML lang=\"en\"><Head profile=\"x\"><title>T</title></Head>[DATA]</HTML>",
                     "C", "D",
                     "<HTML lang=\"en\"><Head profile=\"x\"><meta charset=\"utf-8\"><title>T"
                     "</title></Head>D</HTML>"},
        TemplateCase{"Utf8DeclaredKeepsTheBytes",
                     "<html><head><meta charset=UTF-8></head>[DATA]</html>", "C",
                     QString::fromUtf8("\xC2\xA3 5"),
                     "<html><head><meta charset=UTF-8></head>\xC2\xA3 5</html>"},
        TemplateCase{"OtherCharsetGetsCharacterReferences",
                     "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                     "charset=iso-8859-1\"></head>[CONDITIONS][DATA]</html>",
                     QString::fromUtf8("Caf\xC3\xA9"),
                     QString::fromUtf8("\xC2\xA3\xF0\x9F\x93\xBB"),
                     "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                     "charset=iso-8859-1\"></head>Caf&#233;&#163;&#128251;</html>"}),
    [](const testing::TestParamInfo<TemplateCase> &info) { return std::string(info.param.name); });

// With the default template the page declares UTF-8, so decoding gives back the exact text.
TEST(HtmlPage, DecodedByTheCharacterSetItDeclares) {
  const QString pound = QString::fromUtf8("\xC2\xA3 Zo\xC3\xAB");
  EXPECT_TRUE(
      DecodeHtmlPage(FillHtmlTemplate(DefaultHtmlTemplate(), pound, QString())).contains(pound));
  // A user's template in Latin-1, with the conditions as references.
  const QByteArray latin =
      "<html><head><meta charset=\"iso-8859-1\"></head>\xA3[CONDITIONS]</html>";
  const QString decoded = DecodeHtmlPage(FillHtmlTemplate(latin, pound, QString()));
  // The template's own 0xA3 byte decodes as a pound sign under Latin-1. The conditions were
  // written as references, and decoding does not expand them, so "&#163;" and "&#235;" stay
  // literal in the result.
  EXPECT_TRUE(decoded.contains(QString::fromUtf8("\xC2\xA3&#163; Zo&#235;")))
      << decoded.toStdString();
}

// ScopedConfigDir gives an empty config folder, so the template starts absent. The first report
// writes the default template to disk and fills that same template.
TEST(ReportAsHtml, MissingTemplateIsCreatedWithTheDefaultAndNeverRewritten) {
  const ScopedConfigDir config;
  const QString path = TemplateFolder() + ExportTemplateName;
  ASSERT_FALSE(QFile::exists(path));
  const QByteArray page =
      ReportAsHtml(path, PlainConditions(), StationTable(), QStringLiteral("5/3/24"));
  EXPECT_EQ(readAll(path), DefaultHtmlTemplate());
  EXPECT_TRUE(page.startsWith("<HTML><meta charset=\"utf-8\"><BODY><TABLE><tr><td>Produced by"));
  EXPECT_TRUE(page.endsWith("</tr></TABLE></BODY></HTML>"));
  // The station name's Ä comes out as UTF-8 bytes while its markup characters are escaped.
  EXPECT_TRUE(page.contains(QStringLiteral("<td>Radio &lt;\u00C4&amp;B&gt;</td>").toUtf8()));
  TReportConditions inverted = PlainConditions();
  inverted.invertOutput = true;
  // With inverted output, the data table's first row lists the stations across after the "Station"
  // heading.
  EXPECT_TRUE(ReportAsHtml(path, inverted, StationTable(), QString())
                  .contains("<TABLE><tr><td>Station</td><td>Capital FM</td><td>Radio"));

  // The user's own template is used as it stands and left alone.
  const QByteArray mine = "<html><body><h1>Client</h1><table>[DATA]</table></body></html>";
  writeAll(path, mine);
  // This template has no [CONDITIONS], so the page has no conditions rows. The file still holds
  // exactly what was written, showing it is not replaced.
  const QByteArray again = ReportAsHtml(path, PlainConditions(), StationTable(), QString());
  EXPECT_EQ(readAll(path), mine);
  EXPECT_TRUE(again.contains("<h1>Client</h1><table><tr><td>Station</td>"));
  EXPECT_FALSE(again.contains("Produced by"));
}

// Making a folder at the template's path means it exists but cannot be read as a file. This forces
// the read error rather than the create-default path.
TEST(ReportAsHtml, ATemplateThatCannotBeReadIsNamedInTheError) {
  const QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("printtemplate.html"));
  ASSERT_TRUE(QDir().mkpath(path)); // a folder where the template should be
  try {
    ReportAsHtml(path, PlainConditions(), StationTable(), QString());
    // Reached only if no EOutputError was thrown.
    FAIL() << "no error";
  } catch (const EOutputError &e) {
    // The message must carry the path with native separators, the form a user sees.
    EXPECT_TRUE(e.Message().contains(QDir::toNativeSeparators(path))) << e.what();
  }
}
