// The segment grid's rules: merging a finished drag, the cells a day part
// covers (wrapping ranges included), the group dialog's day texts, and the
// hour marks above and in the grid.

#include "dayparts/day_part_rules.h"
#include "qt_gtest_printers.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace tavro;

namespace {

// Times from (day, start, end) triples; other days -1.
TDayPartTimes times(std::initializer_list<std::array<int, 3>> days) {
  // The slots are laid out in pairs, start segment at 2 × day and end segment at 2 × day + 1. For
  // example, {Tue, 4, 15} sets t[2] = 4 and t[3] = 15. Each day not listed keeps the value NoTimes
  // gives it.
  TDayPartTimes t = NoTimes();
  for (const auto &[day, start, end] : days) {
    t[2 * size_t(day)] = start;
    t[2 * size_t(day) + 1] = end;
  }
  return t;
}

// One drag on the grid, where a row is a day and a column is a segment. It holds the times before
// the drag, the anchor cell where the drag began, the cell where it ended, and the times MergeDrag
// must leave.
struct DragCase {
  const char *name;
  TDayPartTimes before;
  int anchorRow, anchorColumn, row, column;
  TDayPartTimes after;
};

// gtest prints a failing parameter through this overload, so the report names the case instead of
// dumping its bytes.
void PrintTo(const DragCase &c, std::ostream *os) { *os << c.name; }

class MergeDragTest : public testing::TestWithParam<DragCase> {};

// MergeDrag changes the times in place, so the case's own copy is kept intact and the result is
// compared with the whole expected array.
TEST_P(MergeDragTest, GivesTheTimesOfTheRules) {
  const DragCase &c = GetParam();
  TDayPartTimes working = c.before;
  MergeDrag(working, DragRectangle(c.anchorRow, c.anchorColumn, c.row, c.column));
  EXPECT_EQ(working, c.after);
}

// The grid rows run from Monday at 0 to Sunday at 6. Wednesday and Thursday appear in the cases as
// the bare numbers 2 and 3.
const int Mon = 0, Tue = 1, Fri = 4, Sat = 5, Sun = 6;

// The cases show several rules. Dragging from either corner gives the same rectangle. Dragging a
// day's first segments onto a previous day's range that reaches the end of its row extends that
// range; Sunday 70..83 with Monday 0..3 becomes Sunday 70..3. A rectangle from Sunday's row to
// Monday's covers all seven rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeDragTest,
    testing::Values(
        DragCase{"MondayToFridayBreakfast", NoTimes(), Mon, 4, Fri, 15,
                 times({{Mon, 4, 15}, {Tue, 4, 15}, {2, 4, 15}, {3, 4, 15}, {Fri, 4, 15}})},
        DragCase{"DraggedBackwardsTheSame", NoTimes(), Fri, 15, Mon, 4,
                 times({{Mon, 4, 15}, {Tue, 4, 15}, {2, 4, 15}, {3, 4, 15}, {Fri, 4, 15}})},
        DragCase{"AgainOnMondayReplacesIt", times({{Mon, 4, 15}, {Tue, 4, 15}}), Mon, 20, Mon, 24,
                 times({{Mon, 20, 24}, {Tue, 4, 15}})},
        DragCase{"SundayRunsOnIntoMondayMorning", times({{Mon, 30, 40}, {Sun, 70, 83}}), Mon, 0,
                 Mon, 3, times({{Mon, 30, 40}, {Sun, 70, 3}})},
        // Whole days drawn in one rectangle are all covered: a day inside
        // the drag is no continuation of the day before it.
        DragCase{"AcrossMondayAndTuesdayAllDay", NoTimes(), Mon, 0, Tue, 83,
                 times({{Mon, 0, 83}, {Tue, 0, 83}})},
        DragCase{"AllSevenDaysAllDay", NoTimes(), Mon, 0, Sun, 83,
                 times({{Mon, 0, 83},
                        {Tue, 0, 83},
                        {2, 0, 83},
                        {3, 0, 83},
                        {Fri, 0, 83},
                        {Sat, 0, 83},
                        {Sun, 0, 83}})},
        DragCase{"TuesdayAfterAWholeMondayContinuesIt", times({{Mon, 0, 83}}), Tue, 0, Tue, 5,
                 times({{Mon, 0, 5}})},
        DragCase{"AWrappingDayDraggedToTheEndKeepsItsEnd", times({{Sat, 60, 5}}), Sat, 50, Sat, 83,
                 times({{Sat, 50, 5}})},
        DragCase{"StartingOnSunday", times({{Sat, 10, 20}}), Sun, 8, Sun, 12,
                 times({{Sat, 10, 20}, {Sun, 8, 12}})},
        DragCase{"FromSundayUpToMonday", NoTimes(), Sun, 0, Mon, 3,
                 times({{Mon, 0, 3},
                        {Tue, 0, 3},
                        {2, 0, 3},
                        {3, 0, 3},
                        {Fri, 0, 3},
                        {Sat, 0, 3},
                        {Sun, 0, 3}})}));

// A range whose end is below its start runs past the end of its own row. For Monday 80..2, that is
// segments 80..83 on Monday's row and 0..2 on Tuesday's. Tuesday 10..10 is one cell.
TEST(DayPartCells, WrappingRangesRunIntoTheNextRow) {
  const TDayPartCells cells = CellsOf(times({{Mon, 80, 2}, {Sun, 76, 1}, {Tue, 10, 10}}));
  // Monday 80..83 on its row, 0..2 on Tuesday's.
  for (int c = 80; c <= 83; ++c)
    EXPECT_TRUE(cells[Mon][size_t(c)]) << c;
  for (int c = 0; c <= 2; ++c)
    EXPECT_TRUE(cells[Tue][size_t(c)]) << c;
  EXPECT_FALSE(cells[Tue][3]);
  EXPECT_TRUE(cells[Tue][10]);
  // Sunday's continuation is painted on Monday's row.
  EXPECT_TRUE(cells[Sun][76]);
  EXPECT_TRUE(cells[Mon][0]);
  EXPECT_TRUE(cells[Mon][1]);
  // Monday's row holds its own four cells, 80..83, plus cells 0 and 1 from Sunday's wrapping
  // range, six in all.
  EXPECT_EQ(cells[Mon].count(), 4u + 2u);
  EXPECT_EQ(cells[Sat].count(), 0u);
  // Empty times paint no cell at all.
  EXPECT_EQ(CellsOf(NoTimes())[Mon].count(), 0u);
}

// One DayText call: the times, the calendar day asked for, and the expected UTF-8 text.
struct DayTextCase {
  const char *name;
  TDayPartTimes times;
  int day;
  const char *text;
};

void PrintTo(const DayTextCase &c, std::ostream *os) { *os << c.name; }

class DayTextTest : public testing::TestWithParam<DayTextCase> {};

TEST_P(DayTextTest, ShowsTheTimesOfTheCalendarDay) {
  EXPECT_EQ(DayText(GetParam().times, GetParam().day), QString::fromUtf8(GetParam().text));
}

// The texts follow the segment clock used here. Segment 4 starts at 06:00 and each later segment
// up to 75 is a quarter hour long, so Tuesday 4..15 reads 06:00-09:00. A range reaching past
// segment 75 is split at midnight: Monday 68..77 shows 22:00-24:00 on Monday and 24:00-01:00 on
// Tuesday. A range starting at 78 or later lies wholly on the next calendar day.
INSTANTIATE_TEST_SUITE_P(
    Cases, DayTextTest,
    testing::Values(DayTextCase{"LateMondayOnMonday", times({{Mon, 68, 77}}), Mon, "22:00-24:00"},
                    DayTextCase{"LateMondayOnTuesday", times({{Mon, 68, 77}}), Tue, "24:00-01:00"},
                    DayTextCase{"Breakfast", times({{Tue, 4, 15}}), Tue, "06:00-09:00"},
                    DayTextCase{"EmptyDay", times({{Tue, 4, 15}}), Sat, "-"},
                    DayTextCase{"EndsAtMidnight", times({{Fri, 64, 75}}), Fri, "21:00-24:00"},
                    DayTextCase{"NightAndMorning", times({{Mon, 72, 79}, {Tue, 4, 7}}), Tue,
                                "24:00-02:00 & 06:00-07:00"},
                    DayTextCase{"SundayNightOnMonday", times({{Sun, 76, 83}}), Mon, "24:00-04:00"},
                    DayTextCase{"EarlyHoursOnly", times({{Mon, 0, 3}}), Mon, "04:00-06:00"},
                    DayTextCase{"AfterMidnightStartOnItsOwnDay", times({{2, 78, 80}}), 3,
                                "01:00-02:30"}));

// SegmentText gives the time at which a segment starts, so the start of the segment one past
// another reads as that one's end.
TEST(SegmentTexts, EndsOfTheDay) {
  EXPECT_EQ(SegmentText(76), QStringLiteral("24:00")); // the end of segment 75
  EXPECT_EQ(SegmentText(84), QStringLiteral("04:00")); // the end of segment 83
  EXPECT_EQ(SegmentText(-1), QStringLiteral("00:00"));
}

// A line marks each segment whose end falls on a full hour. These are segments 1 (05:00) and 3
// (06:00), every fourth quarter hour from 7 (07:00) to 75 (24:00), and the half hours 77 to 83
// (01:00 to 04:00). That makes 24 lines, matching the 24 captions.
TEST(HourMarks, LinesAndCaptions) {
  std::vector<int> lines;
  for (int c = 0; c < 84; ++c)
    if (EndsClockHour(c))
      lines.push_back(c);
  std::vector<int> expected{1, 3};
  for (int c = 7; c <= 75; c += 4)
    expected.push_back(c);
  for (int c : {77, 79, 81, 83})
    expected.push_back(c);
  EXPECT_EQ(lines, expected);
  QStringList captions;
  for (int c = 0; c < 84; ++c)
    if (!HourCaptionAt(c).isEmpty())
      captions << HourCaptionAt(c);
  EXPECT_EQ(captions.size(), 24);
  EXPECT_EQ(captions.first(), QStringLiteral("04"));
  // The captions run from 04, so indices 19 to 23 are the last hour before midnight and the three
  // after it.
  EXPECT_EQ(captions.mid(19, 5), (QStringList{"23", "24", "01", "02", "03"}));
}

// The UK English locale is set so that the label's time format is fixed at 24 hours. The default
// is put back at the end so later tests see the system locale. Unlike DayText, the label keeps a
// wrapping range whole: Monday 70..83 reads from 22:30 to 04:00.
TEST(DayLabels, StartAndEndInTheUsersTimeFormat) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
  EXPECT_EQ(DayTimesLabel(times({{Mon, 4, 15}}), Mon), QStringLiteral("06:00 - 09:00"));
  EXPECT_EQ(DayTimesLabel(times({{Mon, 70, 83}}), Mon), QStringLiteral("22:30 - 04:00"));
  EXPECT_EQ(DayTimesLabel(NoTimes(), Mon), QStringLiteral("-"))
      << "a day without times reads as none";
  QLocale::setDefault(QLocale::system());
}

} // namespace

namespace tavro {
namespace {

// Names are compared with others ignoring letter case and leading or trailing blanks, and a name
// of only blanks counts as empty. A case with empty expected text must be accepted, and every
// other case's problem must contain that text.
TEST(DayPartGroupName, NeededAndFreeLetterCaseAndBlanksIgnored) {
  const QStringList others = {QStringLiteral("Std dayparts"), QStringLiteral(" Sales dayparts ")};
  const struct {
    const char *name;
    const char *says; // empty: taken
  } cases[] = {
      {"Breakfast", ""},
      {"  Breakfast  ", ""},
      {"", "needs a name"},
      {"   ", "needs a name"},
      {"std DAYPARTS", "There is a day part group called \"Std dayparts\" already"},
      {"Sales dayparts  ", "called \"Sales dayparts\""},
  };
  for (const auto &c : cases) {
    const QString problem = DayPartGroupNameProblem(QString::fromUtf8(c.name), others);
    // This is true only for an empty C string, which marks a name that must be accepted.
    if (*c.says == 0)
      EXPECT_TRUE(problem.isEmpty()) << c.name << ": " << problem.toStdString();
    else
      EXPECT_TRUE(problem.contains(QString::fromUtf8(c.says)))
          << c.name << ": " << problem.toStdString();
  }
}

} // namespace
} // namespace tavro
