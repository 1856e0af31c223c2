// The question organizer: the layout read from "questionsettings.ini",
// moving questions on and off tabs, and saving; and its window.

#include "foundation/settings_store.h"
#include "preferences/frm_question_organizer.h"
#include "qt_gtest_printers.h"
#include "scripted_dialogs.h"
#include "tests/audiences/audience_fixture.h"

#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// Question names in list order, for comparing tab and available lists.
QStringList names(const std::vector<TLocalTAVROQuestion *> &questions) {
  QStringList n;
  for (const TLocalTAVROQuestion *q : questions)
    n << q->name;
  return n;
}

// Writes one tab under the "QuestionTabs" section: the key is the tab's caption and the value its
// question numbers, each followed by a comma.
void writeLayout(const QString &key, const QString &value) {
  TMyIniFile(QStringLiteral("questionsettings.ini"))
      .WriteString(QStringLiteral("QuestionTabs"), key, value);
}

TEST(QuestionOrganizer, AnEmptyStoreHasNoTabsAndEveryQuestionAvailable) {
  AudienceCube f;
  const TQuestionOrganizer organizer(f.cube);
  // With nothing stored, no tabs are made.
  EXPECT_TRUE(organizer.Tabs().empty());
  // In number order; negative numbers never; the second question 12 not.
  EXPECT_EQ(names(organizer.Available()), (QStringList{"SEX", "AGE", "REGION", "INCOME"}));
}

TEST(QuestionOrganizer, ReadsTabsMovesQuestionsAndSaves) {
  AudienceCube f;
  // The empty entry, the unknown 99 and the negative -5 are skipped, leaving 6 then 2, which reads
  // back as AGE, SEX.
  writeLayout(QStringLiteral("People"), QStringLiteral("6,,2,99,-5,"));
  // Question 2 is already on "People", so only 12 (REGION) lands on this tab.
  writeLayout(QStringLiteral("Again"), QStringLiteral("2,12,")); // SEX is on an earlier tab
  TQuestionOrganizer organizer(f.cube);
  ASSERT_EQ(organizer.Tabs().size(), 2u);
  EXPECT_EQ(names(organizer.Tabs()[0].questions), (QStringList{"AGE", "SEX"}));
  EXPECT_EQ(names(organizer.Tabs()[1].questions), (QStringList{"REGION"}));
  EXPECT_EQ(names(organizer.Available()), (QStringList{"INCOME"}));

  organizer.AddTab(QStringLiteral("Empty"));
  // Rows 0 and 1 of tab 0 go back to the end of Available in reverse order: SEX, then AGE.
  organizer.MoveToAvailable(0, {0, 1}); // AGE and SEX back, the last first
  EXPECT_EQ(names(organizer.Available()), (QStringList{"INCOME", "SEX", "AGE"}));
  // Rows 0 and 2 of Available (INCOME, AGE) are appended to tab 1 in reverse order, giving REGION,
  // AGE, INCOME.
  organizer.MoveToTab(1, {0, 2}); // INCOME and AGE arrive in reverse order
  EXPECT_EQ(names(organizer.Tabs()[1].questions), (QStringList{"REGION", "AGE", "INCOME"}));
  // An index past the last tab changes nothing, so SEX stays the only question available.
  organizer.MoveToTab(7, {0}); // no such tab: nothing happens
  EXPECT_EQ(names(organizer.Available()), (QStringList{"SEX"}));
  organizer.Save();

  const TMyIniFile store(QStringLiteral("questionsettings.ini"));
  const QString section = QStringLiteral("QuestionTabs");
  // The default "x" is not returned, so a tab emptied by the moves, like the new "Empty" tab, is
  // saved as a key with an empty value rather than dropped.
  EXPECT_EQ(store.ReadString(section, QStringLiteral("People"), QStringLiteral("x")), QString());
  EXPECT_EQ(store.ReadString(section, QStringLiteral("Again"), QString()),
            QStringLiteral("12,6,20,"));
  EXPECT_EQ(store.ReadString(section, QStringLiteral("Empty"), QStringLiteral("x")), QString());
}

TEST(QuestionOrganizerWindow, MovesNeedAChosenTabAndAddAsksForACaption) {
  AudienceCube f;
  ScriptedDialogs dialogs;
  TfrmQuestionOrganizer window(f.cube, dialogs);
  auto *available = window.findChild<QListWidget *>(QStringLiteral("lbAvail"));
  auto *tabs = window.findChild<QListWidget *>(QStringLiteral("lbTabs"));
  auto *onTab = window.findChild<QListWidget *>(QStringLiteral("lbSelected"));
  ASSERT_EQ(available->count(), 4);
  available->item(0)->setSelected(true);
  // With no tab chosen, the move does nothing and all four questions stay available.
  window.Button1Click(); // ">" without a tab: nothing
  EXPECT_EQ(available->count(), 4);

  // The queued answer becomes the caption that Button3Click asks for, making one tab called "Who".
  dialogs.AnswerInput({QStringLiteral("Who")});
  window.Button3Click();
  ASSERT_EQ(tabs->count(), 1);
  tabs->setCurrentRow(0);
  available->item(0)->setSelected(true);
  available->item(1)->setSelected(true);
  window.Button1Click();
  EXPECT_EQ(onTab->count(), 2);
  // Rows 0 and 1 (SEX and AGE) arrive in reverse order, so AGE comes first.
  EXPECT_EQ(onTab->item(0)->text(), QStringLiteral("AGE")); // reverse order
  EXPECT_EQ(available->count(), 2);
  // Saving writes AGE (6) then SEX (2), the tab's order.
  window.Button4Click();
  EXPECT_EQ(TMyIniFile(QStringLiteral("questionsettings.ini"))
                .ReadString(QStringLiteral("QuestionTabs"), QStringLiteral("Who"), QString()),
            QStringLiteral("6,2,"));
}

} // namespace
