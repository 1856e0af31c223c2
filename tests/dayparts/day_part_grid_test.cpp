// The segment grid as the user works it: dragging with the mouse, drawing
// with the keys, and what it paints; the editor's name rule, labels and
// Clear.

#include "cube/local_cube_entities.h"
#include "dayparts/day_part_grid.h"
#include "dayparts/frm_day_parts.h"
#include "qt_gtest_printers.h"
#include "scripted_dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

QPoint centre(const TDayPartGrid &grid, int day, int segment) {
  return grid.CellRect(day, segment).center();
}

void drag(TDayPartGrid &grid, int fromDay, int fromSegment, int toDay, int toSegment) {
  QTest::mousePress(&grid, Qt::LeftButton, {}, centre(grid, fromDay, fromSegment));
  QTest::mouseMove(&grid, centre(grid, (fromDay + toDay) / 2, (fromSegment + toSegment) / 2));
  QTest::mouseMove(&grid, centre(grid, toDay, toSegment));
  QTest::mouseRelease(&grid, Qt::LeftButton, {}, centre(grid, toDay, toSegment));
}

QColor colourOf(TDayPartGrid &grid, int day, int segment) {
  return grid.grab().toImage().pixelColor(grid.CellRect(day, segment).center());
}

TEST(DayPartGrid, DraggingWithTheMouseAddsTimes) {
  TDayPartGrid grid;
  grid.resize(grid.sizeHint());
  QSignalSpy changed(&grid, &TDayPartGrid::Changed);
  drag(grid, 0, 4, 4, 15); // Monday to Friday, 06:00 to 09:00
  EXPECT_EQ(changed.count(), 1);
  for (int d = 0; d < 5; ++d) {
    EXPECT_EQ(grid.Times()[2 * size_t(d)], 4) << d;
    EXPECT_EQ(grid.Times()[2 * size_t(d) + 1], 15) << d;
  }
  EXPECT_EQ(grid.Times()[10], -1);
  EXPECT_EQ(colourOf(grid, 2, 10), QColor(0x00, 0xFF, 0x00));
  EXPECT_EQ(colourOf(grid, 5, 10), QColor(0xFF, 0xFB, 0xF0));

  // Pressing on the hour captions acts on the first row.
  QTest::mousePress(&grid, Qt::LeftButton, {}, QPoint(grid.CellRect(0, 30).center().x(), 4));
  QTest::mouseRelease(&grid, Qt::LeftButton, {}, QPoint(grid.CellRect(0, 33).center().x(), 4));
  EXPECT_EQ(grid.Times()[0], 30);
  EXPECT_EQ(grid.Times()[1], 33);
}

TEST(DayPartGrid, WhileDraggingTheRectangleIsYellow) {
  TDayPartGrid grid;
  grid.resize(grid.sizeHint());
  QTest::mousePress(&grid, Qt::LeftButton, {}, centre(grid, 1, 20));
  QTest::mouseMove(&grid, centre(grid, 2, 24));
  EXPECT_EQ(grid.Pending()[2], 20);
  EXPECT_EQ(grid.Pending()[5], 24);
  EXPECT_EQ(colourOf(grid, 2, 22), QColor(0xFF, 0xFF, 0x00));
  QTest::mouseRelease(&grid, Qt::LeftButton, {}, centre(grid, 2, 24));
  EXPECT_EQ(grid.Pending()[2], -1);
}

TEST(DayPartGrid, TheKeysDrawToo) {
  TDayPartGrid grid;
  grid.resize(grid.sizeHint());
  grid.setFocus();
  // To Tuesday 06:00, then a rectangle to Wednesday 06:45 with Shift.
  QTest::keyClick(&grid, Qt::Key_Down);
  for (int i = 0; i < 4; ++i)
    QTest::keyClick(&grid, Qt::Key_Right);
  EXPECT_EQ(grid.Cursor(), QPoint(4, 1));
  QTest::keyClick(&grid, Qt::Key_Down, Qt::ShiftModifier);
  for (int i = 0; i < 3; ++i)
    QTest::keyClick(&grid, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(grid.Pending()[2], 4);
  EXPECT_EQ(grid.Pending()[5], 7);
  QTest::keyClick(&grid, Qt::Key_Space);
  EXPECT_EQ(grid.Times()[2], 4);
  EXPECT_EQ(grid.Times()[3], 7);
  EXPECT_EQ(grid.Times()[4], 4);
  EXPECT_EQ(grid.Times()[5], 7);
  // Escape drops a rectangle; Space on a single cell adds that cell; Enter
  // is the dialog's and draws nothing.
  QTest::keyClick(&grid, Qt::Key_End);
  QTest::keyClick(&grid, Qt::Key_Left, Qt::ShiftModifier);
  QTest::keyClick(&grid, Qt::Key_Escape);
  EXPECT_EQ(grid.Pending()[6], -1);
  QTest::keyClick(&grid, Qt::Key_Down);
  QTest::keyClick(&grid, Qt::Key_Space);
  EXPECT_EQ(grid.Times()[6], 82); // Thursday, the cell left of the end
  EXPECT_EQ(grid.Times()[7], 82);
  const TDayPartTimes before = grid.Times();
  QTest::keyClick(&grid, Qt::Key_Up);
  QTest::keyClick(&grid, Qt::Key_Return);
  QTest::keyClick(&grid, Qt::Key_Enter);
  EXPECT_EQ(grid.Times(), before);
  EXPECT_FALSE(grid.accessibleName().isEmpty());
  EXPECT_FALSE(grid.accessibleDescription().isEmpty());
}

TEST(DayPartEditor, NameRuleLabelsClearAndOk) {
  ScriptedDialogs dialogs;
  TLocalDayPart dayPart;
  // A new day part: OK waits for a name and some times; a day without
  // times reads "-".
  dialogs.OnModal(QStringLiteral("tavro::TfrmDayParts"), [](QDialog &d) {
    auto &editor = static_cast<TfrmDayParts &>(d);
    EXPECT_FALSE(editor.findChild<QPushButton *>(QStringLiteral("PBOK"))->isEnabled());
    EXPECT_EQ(editor.findChild<QLabel *>(QStringLiteral("timesmon"))->text(), QStringLiteral("-"));
    editor.findChild<QLineEdit *>(QStringLiteral("EBDayPartName"))
        ->setText(QStringLiteral("Drive"));
    EXPECT_FALSE(editor.findChild<QPushButton *>(QStringLiteral("PBOK"))->isEnabled())
        << "no times yet";
    TDayPartGrid &grid = editor.Grid();
    grid.resize(grid.sizeHint());
    drag(grid, 0, 48, 0, 59); // Monday 17:00-20:00
    EXPECT_TRUE(editor.findChild<QPushButton *>(QStringLiteral("PBOK"))->isEnabled());
    EXPECT_EQ(editor.findChild<QLabel *>(QStringLiteral("timesmon"))->text(),
              DayTimesLabel(grid.Times(), 0));
    EXPECT_TRUE(editor.findChild<QLabel *>(QStringLiteral("timesmon"))->text().startsWith("17"));
    return int(QDialog::Accepted);
  });
  ASSERT_TRUE(TfrmDayParts::EditDayPart(dialogs, dayPart));
  EXPECT_EQ(dayPart.name, QStringLiteral("Drive"));
  EXPECT_EQ(dayPart.segments[0], 48);
  EXPECT_EQ(dayPart.segments[1], 59);

  // Clear empties the labels too and OK waits again; then Cancel: the day
  // part stays as it was.
  dialogs.OnModal(QStringLiteral("tavro::TfrmDayParts"), [](QDialog &d) {
    auto &editor = static_cast<TfrmDayParts &>(d);
    editor.PBClearClick();
    EXPECT_EQ(editor.Grid().Times()[0], -1);
    EXPECT_EQ(editor.findChild<QLabel *>(QStringLiteral("timesmon"))->text(), QStringLiteral("-"));
    EXPECT_FALSE(editor.findChild<QPushButton *>(QStringLiteral("PBOK"))->isEnabled());
    return int(QDialog::Rejected);
  });
  EXPECT_FALSE(TfrmDayParts::EditDayPart(dialogs, dayPart));
  EXPECT_EQ(dayPart.segments[0], 48);
}

// The keyboard alone: Sunday 12:00-14:00 drawn with the arrows, Shift and
// Space, then Enter is OK and keeps exactly those times.
TEST(DayPartEditor, EnterFinishesWithTheTimesDrawn) {
  ScriptedDialogs dialogs;
  TLocalDayPart dayPart;
  dayPart.name = QStringLiteral("Sunday lunch");
  dialogs.OnModal(QStringLiteral("tavro::TfrmDayParts"), [](QDialog &d) {
    d.show();
    TDayPartGrid &grid = static_cast<TfrmDayParts &>(d).Grid();
    grid.setFocus();
    for (int i = 0; i < 6; ++i)
      QTest::keyClick(&grid, Qt::Key_Down);
    QTest::keyClick(&grid, Qt::Key_Home);
    for (int i = 0; i < 28; ++i) // 12:00
      QTest::keyClick(&grid, Qt::Key_Right);
    for (int i = 0; i < 7; ++i) // to 13:45-14:00
      QTest::keyClick(&grid, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&grid, Qt::Key_Space);
    QTest::keyClick(&grid, Qt::Key_Return);
    return d.result();
  });
  ASSERT_TRUE(TfrmDayParts::EditDayPart(dialogs, dayPart)) << "Enter is OK";
  EXPECT_EQ(dayPart.segments[12], 28);
  EXPECT_EQ(dayPart.segments[13], 35);
}

} // namespace
