// Day parts through the main window against the demo service: a group
// made, two day parts drawn, renamed, copied, used in a report, deleted;
// the service's own list agrees at each step.

#include "dayparts/day_part_grid.h"
#include "dayparts/frm_day_part_groups.h"
#include "dayparts/frm_day_parts.h"
#include "main_window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

using namespace tavro;
using namespace tavro::test;

namespace {

class DayPartsCommandsTest : public MainWindowTest {
protected:
  QString serviceList() {
    return main->Cube()->Service().Get_planningDayPartGroupList2(main->Cube()->userGUID);
  }
  // Answers the next day part editor by drawing a rectangle on its grid.
  void drawNext(int fromDay, int fromSegment, int toDay, int toSegment) {
    dialogs.OnModal(QStringLiteral("tavro::TfrmDayParts"), [=](QDialog &d) {
      TDayPartGrid &grid = static_cast<TfrmDayParts &>(d).Grid();
      grid.resize(grid.sizeHint());
      QTest::mousePress(&grid, Qt::LeftButton, {}, grid.CellRect(fromDay, fromSegment).center());
      QTest::mouseMove(&grid, grid.CellRect(toDay, toSegment).center());
      QTest::mouseRelease(&grid, Qt::LeftButton, {}, grid.CellRect(toDay, toSegment).center());
      screenshotOf(d, QStringLiteral("day-part-editor"));
      return int(QDialog::Accepted);
    });
  }
  void nameNextGroup(const QString &name) {
    dialogs.OnModal(QStringLiteral("tavro::TfrmDPGEdit"), [name](QDialog &d) {
      auto *edit = d.findChild<QLineEdit *>(QStringLiteral("EBDPGName"));
      edit->setText(name);
      return int(QDialog::Accepted);
    });
  }
  static QListWidget *groupsOf(QDialog &d) {
    return d.findChild<QListWidget *>(QStringLiteral("LBGroups"));
  }
  static void chooseGroup(QDialog &d, const QString &name) {
    QListWidget *groups = groupsOf(d);
    const auto found = groups->findItems(name, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << name.toStdString();
    groups->setCurrentItem(found.first());
  }
};

TEST_F(DayPartsCommandsTest, AGroupMadeDrawnRenamedCopiedUsedAndDeleted) {
  QStringList openingGroups;
  QStringList rows;
  dialogs.OnModal(QStringLiteral("tavro::TfrmDayPartGroups"), [&](QDialog &d) {
    auto &dialog = static_cast<TfrmDayPartGroups &>(d);
    for (int i = 0; i < groupsOf(d)->count(); ++i)
      openingGroups << groupsOf(d)->item(i)->text();
    // A group, and two day parts drawn into it.
    nameNextGroup(QStringLiteral("Planner Parts"));
    dialog.PBAddClick();
    EXPECT_EQ(dialog.SelectedGroup() ? dialog.SelectedGroup()->name : QString(),
              QStringLiteral("Planner Parts"));
    dialogs.AnswerInput({QStringLiteral("Early weekdays")});
    drawNext(0, 4, 4, 15); // Monday to Friday 06:00-09:00
    dialog.PBNewDPClick();
    dialogs.AnswerInput({QStringLiteral("Late Monday")});
    drawNext(0, 68, 0, 77); // Monday 22:00 to Tuesday 01:00
    dialog.PBNewDPClick();
    auto *parts = d.findChild<QTreeWidget *>(QStringLiteral("LVDayParts"));
    for (int r = 0; r < parts->topLevelItemCount(); ++r) {
      QStringList cells;
      for (int c = 0; c < 8; ++c)
        cells << parts->topLevelItem(r)->text(c);
      rows << cells.join(QLatin1Char('|'));
    }
    // Every day of the table is seen without scrolling sideways, on a
    // screen 1366 pixels wide.
    d.show();
    QApplication::processEvents();
    EXPECT_LE(d.frameGeometry().width(), 1366);
    EXPECT_EQ(parts->horizontalScrollBar()->maximum(), 0) << "Sunday is cut off";
    const QWidget *box = parts->parentWidget();
    EXPECT_TRUE(box->rect().contains(parts->geometry())) << "the table overflows its box";
    EXPECT_TRUE(d.rect().contains(box->geometry())) << "the box overflows the window";
    d.hide();
    // Renamed, then copied.
    nameNextGroup(QStringLiteral("Planner Parts 2"));
    dialog.PBEditClick();
    dialogs.AnswerInput({QStringLiteral("Planner Copy")});
    dialog.Button2Click();
    EXPECT_EQ(dialog.SelectedGroup() ? dialog.SelectedGroup()->name : QString(),
              QStringLiteral("Planner Copy"));
    screenshotOf(d, QStringLiteral("day-part-groups"));
    return int(QDialog::Accepted);
  });
  main->findChild<QAction *>(QStringLiteral("DayPartsAction"))->trigger();
  ASSERT_TRUE(dialogs.MessageTexts().isEmpty()) << dialogs.MessageTexts().join('\n').toStdString();
  // On opening every group is listed, the survey's own ("{2000-") too, as
  // after Add: the list does not change with an unrelated command.
  QStringList expected;
  bool surveysOwn = false;
  for (const TLocalDayPartGroup *g : main->Cube()->dayPartGroups) {
    surveysOwn = surveysOwn || g->GUID.contains(QLatin1String("{2000-"));
    if (!g->name.isEmpty() && !g->name.startsWith(QLatin1String("Planner")))
      expected << g->name;
  }
  expected.sort(Qt::CaseInsensitive);
  EXPECT_TRUE(surveysOwn) << "the demo has a group of the survey's own";
  openingGroups.sort(Qt::CaseInsensitive);
  EXPECT_EQ(openingGroups, expected);
  EXPECT_EQ(rows,
            (QStringList{
                "Early weekdays|06:00-09:00|06:00-09:00|06:00-09:00|06:00-09:00|06:00-09:00|-|-",
                "Late Monday|22:00-24:00|24:00-01:00|-|-|-|-|-",
            }));
  const QString stored = serviceList();
  EXPECT_TRUE(stored.contains(QStringLiteral("Planner Parts 2")));
  EXPECT_TRUE(stored.contains(QStringLiteral("Planner Copy")));
  EXPECT_FALSE(stored.contains(QStringLiteral("NAME=\"Planner Parts\"")));
  EXPECT_EQ(stored.count(QStringLiteral("Early weekdays")), 2) << "in the group and its copy";

  // The main window offers the new groups; a day part changes the figures.
  EXPECT_EQ(list("CBDaypartGroup")->currentText(), QStringLiteral("Std dayparts"));
  tickMeasures({2}); // Hours
  const QStringList allDay = column(1);
  chooseText("CBDaypartGroup", QStringLiteral("Planner Parts 2"));
  chooseText("CBDayPart", QStringLiteral("Early weekdays"));
  const QStringList breakfast = column(1);
  ASSERT_FALSE(breakfast.isEmpty());
  EXPECT_NE(breakfast, allDay);
  EXPECT_TRUE(label("lblFilterSummary")->text().contains(QStringLiteral("Early weekdays")));

  // Delete a day part, then both groups, each after a question naming it.
  dialogs.messages.clear();
  dialogs.AnswerMessages({mrNo, mrYes, mrNo, mrYes, mrYes});
  dialogs.OnModal(QStringLiteral("tavro::TfrmDayPartGroups"), [&](QDialog &d) {
    auto &dialog = static_cast<TfrmDayPartGroups &>(d);
    chooseGroup(d, QStringLiteral("Planner Copy"));
    auto *parts = d.findChild<QTreeWidget *>(QStringLiteral("LVDayParts"));
    parts->setCurrentItem(parts->topLevelItem(1));
    dialog.PBDeleteDayPartClick(); // "No"
    EXPECT_EQ(parts->topLevelItemCount(), 2);
    dialog.PBDeleteDayPartClick();
    EXPECT_EQ(parts->topLevelItemCount(), 1);
    dialog.PBDeleteClick(); // "No"
    EXPECT_GE(groupsOf(d)->findItems(QStringLiteral("Planner Copy"), Qt::MatchExactly).size(), 1);
    dialog.PBDeleteClick();
    chooseGroup(d, QStringLiteral("Planner Parts 2"));
    dialog.PBDeleteClick();
    return int(QDialog::Accepted);
  });
  main->findChild<QAction *>(QStringLiteral("DayPartsAction"))->trigger();
  EXPECT_EQ(
      dialogs.MessageTexts(),
      (QStringList{
          QStringLiteral("Are you sure you wish to delete the day part \"Late Monday\" ?"),
          QStringLiteral("Are you sure you wish to delete the day part \"Late Monday\" ?"),
          QStringLiteral("Are you sure you wish to delete the day part group \"Planner Copy\" ?"),
          QStringLiteral("Are you sure you wish to delete the day part group \"Planner Copy\" ?"),
          QStringLiteral(
              "Are you sure you wish to delete the day part group \"Planner Parts 2\" ?")}));
  EXPECT_FALSE(serviceList().contains(QStringLiteral("Planner")));
  EXPECT_EQ(list("CBDaypartGroup")->findText(QStringLiteral("Planner Parts 2")), -1);
}

TEST_F(DayPartsCommandsTest, TheSurveysOwnGroupsCannotBeChangedAndSayWhy) {
  dialogs.OnModal(QStringLiteral("tavro::TfrmDayPartGroups"), [&](QDialog &d) {
    auto &dialog = static_cast<TfrmDayPartGroups &>(d);
    nameNextGroup(QStringLiteral("Scratch"));
    dialog.PBAddClick();
    chooseGroup(d, QStringLiteral("Std dayparts"));
    const int before = groupsOf(d)->count();
    dialog.PBDeleteClick();
    EXPECT_EQ(groupsOf(d)->count(), before) << "a refusal leaves the list as it was";
    chooseGroup(d, QStringLiteral("Scratch"));
    dialog.PBDeleteClick();
    return int(QDialog::Accepted);
  });
  dialogs.AnswerMessages({mrYes, mrYes, mrYes});
  main->findChild<QAction *>(QStringLiteral("DayPartsAction"))->trigger();
  // The survey's own group: said to be standard, then the deletion asked,
  // then refused by the service; the user's own: the deletion asked.
  ASSERT_EQ(dialogs.messages.size(), 4u) << dialogs.MessageTexts().join('\n').toStdString();
  EXPECT_TRUE(dialogs.messages[0].text.contains(QLatin1String("standard items")));
  EXPECT_EQ(dialogs.messages[1].type, TMsgDlgType::Confirmation);
  EXPECT_EQ(dialogs.messages[2].type, TMsgDlgType::Error);
  EXPECT_EQ(dialogs.messages[3].type, TMsgDlgType::Confirmation);
  EXPECT_GE(list("CBDaypartGroup")->findText(QStringLiteral("Std dayparts")), 0);
}

// Changing a group that is not the user's (the survey's own, a
// colleague's) is asked about before any editor opens, so no drawing is
// lost to a refusal after OK: the same rule as for audiences and
// combination stations.
TEST_F(DayPartsCommandsTest, AnotherOnesGroupIsAskedAboutBeforeTheEditorOpens) {
  auto colleague = DemoService().Proxy();
  const QString colleagueGuid = colleague->login2(
      QStringLiteral("colleague"), QStringLiteral("colleague"), QStringLiteral("pc"));
  const QString shared = QStringLiteral("Shared %1").arg(QDateTime::currentMSecsSinceEpoch());
  colleague->addDayPartGroup2(colleagueGuid, shared, true, true);
  main->Cube()->LoadDayPartGroups();
  for (const char *groupName : {"Std dayparts", "colleague's"}) {
    SCOPED_TRACE(groupName);
    const QString name = QLatin1String(groupName) == QLatin1String("colleague's")
                             ? shared
                             : QLatin1String(groupName);
    dialogs.messages.clear();
    dialogs.modalShown.clear();
    dialogs.OnModal(QStringLiteral("tavro::TfrmDayPartGroups"), [&](QDialog &d) {
      auto &dialog = static_cast<TfrmDayPartGroups &>(d);
      nameNextGroup(QStringLiteral("Scratch %1").arg(QDateTime::currentMSecsSinceEpoch()));
      dialog.PBAddClick(); // every group listed
      dialogs.modalShown.clear();
      chooseGroup(d, name);
      dialog.PBNewDPClick(); // a new day part in it: "No"
      dialog.PBEditClick();  // its name: "No"
      return int(QDialog::Accepted);
    });
    dialogs.AnswerMessages({mrNo, mrNo});
    main->findChild<QAction *>(QStringLiteral("DayPartsAction"))->trigger();
    ASSERT_EQ(dialogs.messages.size(), 2u) << dialogs.MessageTexts().join('\n').toStdString();
    for (const auto &m : dialogs.messages)
      EXPECT_TRUE(m.text.contains(name)) << m.text.toStdString();
    for (const QString &shown : dialogs.modalShown) {
      EXPECT_NE(shown, QStringLiteral("tavro::TfrmDayParts")) << "an editor opened";
      EXPECT_NE(shown, QStringLiteral("tavro::TfrmDPGEdit")) << "the name asked";
    }
  }
}

} // namespace
