// The report as tab-separated text: heading lines from the menu, the grid
// alone from the tool bar, trimmed cells, "Invert Output", and the file's
// bytes (CR LF, UTF-8, no byte-order mark).

#include "output/text_export.h"
#include "output_test_support.h"
#include "qt_gtest_printers.h"

#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

TEST(HeadingLines, TextExportWritesEveryControlAndTheWorkbookLeavesOutAwareness) {
  const TReportConditions c = PlainConditions();
  // "Produced by " has nothing after it under these plain conditions; the date given becomes the
  // "On" line.
  const QStringList text = HeadingLines(c, QStringLiteral("05/03/2024"), THeadingKind::Text);
  EXPECT_EQ(text, (QStringList{"Produced by ", "On 05/03/2024", "TSA Station = - National TSA -",
                               "Aware Station = - None -", "Reporting Station = - None -",
                               "Reporting Period = Auto", "Where Listened = Anywhere",
                               "DayPart Group = - None -", "DayPart = - None -",
                               "Listeners To = - None -", "Not Listeners To = - None -",
                               "Audience = Adults 15+", "TAVRO Survey = Q1 2024",
                               "Day of Week = All Week", "Time Band = - None -"}));
  QStringList workbook = text;
  // The workbook heading is the text heading without its fourth line, "Aware Station = - None -".
  workbook.removeAt(3);
  EXPECT_EQ(HeadingLines(c, QStringLiteral("05/03/2024"), THeadingKind::Workbook), workbook);
}

TEST(HeadingLines, OptionalLinesFollowIndexMeasuresAndTheSurveyControl) {
  struct Case {
    bool indexMeasure;
    bool surveyEnabled;
    qsizetype textLines;
    qsizetype workbookLines;
  };
  // The base heading has 14 text lines. The survey control adds one line and an index measure adds
  // two (Index Station and Index Audience). The workbook heading is always one line shorter.
  for (const Case &k : {Case{false, false, 14, 13}, Case{false, true, 15, 14},
                        Case{true, false, 16, 15}, Case{true, true, 17, 16}}) {
    TReportConditions c = PlainConditions();
    // Only the first index measure is set, which is enough to bring in both index lines.
    c.measures[size_t(FirstIndexMeasure)] = k.indexMeasure;
    c.surveyEnabled = k.surveyEnabled;
    const QStringList lines = HeadingLines(c, QString(), THeadingKind::Text);
    EXPECT_EQ(lines.size(), k.textLines) << k.indexMeasure << k.surveyEnabled;
    EXPECT_EQ(HeadingLines(c, QString(), THeadingKind::Workbook).size(), k.workbookLines);
    EXPECT_EQ(lines.contains(QStringLiteral("Index Station = - None -")), k.indexMeasure);
    EXPECT_EQ(lines.contains(QStringLiteral("Index Audience = Adults 15+")), k.indexMeasure);
  }
}

struct TrimCase {
  QString cell;
  QString trimmed;
};

class TrimCellTest : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimCellTest, BlanksAndControlCharactersGoFromBothEndsOnly) {
  EXPECT_EQ(TrimCell(GetParam().cell), GetParam().trimmed);
}

// Spaces, tab, CR, LF and \x01 are removed at the ends only, so the tab inside "a\tb" stays. The
// last case shows that the no-break space around x is not trimmed.
INSTANTIATE_TEST_SUITE_P(Cases, TrimCellTest,
                         testing::Values(TrimCase{"         Reach", "Reach"},
                                         TrimCase{"  1,234.50 ", "1,234.50"},
                                         TrimCase{"\t\r\n 12%\x01", "12%"},
                                         TrimCase{"a\tb", "a\tb"}, TrimCase{"   ", ""},
                                         TrimCase{"", ""},
                                         TrimCase{QString::fromUtf8("\xC2\xA0x\xC2\xA0"),
                                                  QString::fromUtf8("\xC2\xA0x\xC2\xA0")}));

TEST(ReportAsText, MenuWritesTheHeadingToolBarOnlyTheGrid) {
  TReportConditions c = PlainConditions();
  c.surveyEnabled = false; // nothing optional: 14 heading lines
  const TResultTable table = StationTable();
  const QStringList menu =
      ReportAsText(c, table, QStringLiteral("d"), true).split(QLatin1Char('\n'));
  // That is 14 heading lines, the grid's heading and 3 rows, and the empty string after the final
  // line feed.
  ASSERT_EQ(menu.size(), 14 + 4 + 1); // the text ends in a line feed
  EXPECT_EQ(menu.last(), QString());
  EXPECT_EQ(menu[13], QStringLiteral("Time Band = - None -"));
  EXPECT_EQ(menu[14], QStringLiteral("Station\tReach\tReach %\tHours")); // no blank line
  EXPECT_EQ(menu[15], QStringLiteral("Capital FM\t1,234.50\t12.25\t10,500.0"));

  // Passing false leaves out the heading, so the text is only the 4 grid lines, each ending in a
  // line feed.
  const QString toolBar = ReportAsText(c, table, QStringLiteral("d"), false);
  EXPECT_TRUE(toolBar.startsWith(QStringLiteral("Station\tReach\t")));
  EXPECT_EQ(toolBar.count(QLatin1Char('\n')), 4);
}

TEST(GridLines, InvertedGridHasOneLinePerColumnAndTabsInCellsStay) {
  const TResultTable table({{"  Station ", "Reach", "b", "c", "d"},
                            {"A\tB", " 1 ", "2", "3", "4"},
                            {"Total (Y)", "5", "6", "7", "8"}},
                           1, true);
  // Inverting turns 5 columns into 5 lines. Cells are trimmed (" 1 " gives "1"), and the tab
  // inside "A\tB" is kept, so the first line has 4 fields from 3 cells.
  const QStringList inverted = GridLines(table, true);
  ASSERT_EQ(inverted.size(), 5);
  EXPECT_EQ(inverted[0], QStringLiteral("Station\tA\tB\tTotal (Y)")); // TAB kept: 4 fields
  EXPECT_EQ(inverted[1], QStringLiteral("Reach\t1\t5"));
  EXPECT_EQ(inverted[4], QStringLiteral("d\t4\t8"));
  EXPECT_EQ(GridLines(table, false).size(), 3);
}

TEST(GridAsCsv, CellsAreQuotedAsCsvReadersExpect) {
  const TResultTable table({{"  Station ", "Reach", "Note"},
                            {"Capital FM, London", "1,234.50", "say \"hi\""},
                            {"A\tB", " 7 ", "two\nlines"},
                            {QString::fromUtf8("Zo\xC3\xAB"), "", "plain"}},
                           1, true);
  // Only cells holding a comma, a quote or a line feed are quoted, and quotes inside are doubled.
  // A tab does not trigger quoting, trimmed cells such as " 7 " lose their blanks, and every row
  // ends in CR LF, even one whose cell holds a bare LF.
  EXPECT_EQ(GridAsCsv(table, false),
            QByteArray("Station,Reach,Note\r\n"
                       "\"Capital FM, London\",\"1,234.50\",\"say \"\"hi\"\"\"\r\n"
                       "A\tB,7,\"two\nlines\"\r\n"
                       "Zo\xC3\xAB,,plain\r\n"));
  // Inverted: one row per column.
  EXPECT_TRUE(GridAsCsv(table, true).startsWith("Station,\"Capital FM, London\",A\tB,Zo"));
}

TEST(TextFileBytes, CrLfAfterEveryLineUtf8WithoutByteOrderMark) {
  // Each LF becomes CR LF and empty lines are kept. A last line without an end gets CR LF, while
  // an empty string gives no bytes at all.
  EXPECT_EQ(TextFileBytes(QString::fromUtf8("\xC2\xA3 Zo\xC3\xAB\n\nb\tc\n")),
            QByteArray("\xC2\xA3 Zo\xC3\xAB\r\n\r\nb\tc\r\n"));
  EXPECT_EQ(TextFileBytes(QStringLiteral("last line without an end")),
            QByteArray("last line without an end\r\n"));
  EXPECT_EQ(TextFileBytes(QString()), QByteArray());
}
