// Audiences built, used, edited, explained and deleted through the main
// window against the demo service; every step checked against the
// service's own list.

#include "audiences/frm_audience_definition.h"
#include "audiences/frm_audiences_selector.h"
#include "main_window_fixture.h"

#include <QAction>
#include <QDateTime>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace tavro;
using namespace tavro::test;

namespace {

class AudienceCommandsTest : public MainWindowTest {
protected:
  // The service's own list of audiences for the logged-in user; the tests look for NAME="..."
  // entries in it.
  QString serviceList() {
    return main->Cube()->Service().Get_DemographicList2(main->Cube()->userGUID);
  }
  // Fills the builder: the name, and the first answer of the box of the
  // question named `question` ticked.
  static int build(QDialog &d, const QString &name, const QString &question, int answerRow) {
    // Typing the name with key clicks, not setText, makes the edit react as it would to a user;
    // the answer in row answerRow of every box titled question is ticked.
    auto &builder = static_cast<TfrmAudienceDefinition &>(d);
    auto *nameEdit = builder.findChild<QLineEdit *>(QStringLiteral("EBDescription"));
    nameEdit->clear();
    QTest::keyClicks(nameEdit, name);
    for (QGroupBox *box : builder.findChildren<QGroupBox *>())
      if (box->title() == question)
        box->findChild<QListWidget *>()->item(answerRow)->setCheckState(Qt::Checked);
    screenshotOf(builder, QStringLiteral("audience-builder"));
    // Accepting only when OK is enabled means a builder that refuses the input is rejected instead
    // of being forced through.
    return builder.findChild<QPushButton *>(QStringLiteral("PBOK"))->isEnabled()
               ? int(QDialog::Accepted)
               : int(QDialog::Rejected);
  }
  // Returns -1 when no audience in the selector has that text.
  int rowOf(const QString &name) {
    TCheckListModel &list = main->AudiencesSelector().Audiences();
    for (int row = 0; row < list.Count(); ++row)
      if (list.Text(row) == name)
        return row;
    return -1;
  }
};

TEST_F(AudienceCommandsTest, BuildUseEditExplainAndDeleteAnAudience) {
  tickMeasures({0});
  choose("CBAudience", 2);
  // Remembered so the test can check that adding an audience keeps the current choice.
  const QString chosenAudience = list("CBAudience")->currentText();

  // Add.
  dialogs.OnModal(QStringLiteral("tavro::TfrmAudienceDefinition"),
                  [](QDialog &d) { return build(d, QStringLiteral("Planner Women"), "Sex", 1); });
  // Triggering the action opens the builder, which the handler registered above fills in and
  // accepts.
  main->findChild<QAction *>(QStringLiteral("AddAudienceAction"))->trigger();
  ASSERT_TRUE(serviceList().contains(QStringLiteral("NAME=\"Planner Women\"")))
      << dialogs.MessageTexts().join('\n').toStdString();
  ASSERT_GE(rowOf(QStringLiteral("Planner Women")), 0);
  EXPECT_GE(list("CBAudience")->findText(QStringLiteral("Planner Women")), 0);
  EXPECT_EQ(list("CBAudience")->currentText(), chosenAudience) << "the choice is kept";

  // Use it in an Audience breakdown.
  TCheckListModel &audiences = main->AudiencesSelector().Audiences();
  // Only the new audience is ticked, so the Audience breakdown shows it and no other.
  audiences.SetAllTicked(false);
  audiences.SetTicked(rowOf(QStringLiteral("Planner Women")), true);
  chooseText("CBBreakDown", QStringLiteral("Audience"));
  EXPECT_TRUE(column(0).contains(QStringLiteral("Planner Women")))
      << column(0).join(',').toStdString();

  // Edit: a new name and a second answer.
  main->AudiencesSelector().CKDisplayDemographicsMouseDown(rowOf(QStringLiteral("Planner Women")));
  dialogs.OnModal(QStringLiteral("tavro::TfrmAudienceDefinition"),
                  [](QDialog &d) { return build(d, QStringLiteral("Planner Adults"), "Sex", 0); });
  main->findChild<QAction *>(QStringLiteral("editAudienceOption"))->trigger();
  // The service now holds the new name and no longer the old one, so the edit renamed the audience
  // rather than adding a second one.
  const QString edited = serviceList();
  EXPECT_TRUE(edited.contains(QStringLiteral("NAME=\"Planner Adults\""))) << edited.toStdString();
  EXPECT_FALSE(edited.contains(QStringLiteral("NAME=\"Planner Women\"")));
  EXPECT_GE(rowOf(QStringLiteral("Planner Adults")), 0);
  EXPECT_GE(list("CBAudience")->findText(QStringLiteral("Planner Adults")), 0);
  EXPECT_TRUE(column(0).contains(QStringLiteral("Planner Adults")));

  // Explain.
  main->AudiencesSelector().CKDisplayDemographicsMouseDown(rowOf(QStringLiteral("Planner Adults")));
  // Explain reports through a message, whose text names the question of the ticked answer.
  main->findChild<QAction *>(QStringLiteral("Explain1"))->trigger();
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_TRUE(dialogs.messages.back().text.contains(QStringLiteral("Sex in ")))
      << dialogs.messages.back().text.toStdString();

  // Delete, with another audience chosen in the list: it stays chosen.
  chooseText("CBBreakDown", QStringLiteral("- None -"));
  choose("CBAudience", 3);
  const QString stillChosen = list("CBAudience")->currentText();
  main->AudiencesSelector().CKDisplayDemographicsMouseDown(rowOf(QStringLiteral("Planner Adults")));
  // It asks first, naming the audience; "No" deletes nothing.
  dialogs.messages.clear();
  // The confirmation is answered "No", so the audience must still be there afterwards.
  dialogs.AnswerMessages({mrNo});
  main->findChild<QAction *>(QStringLiteral("deleteAudienceOption"))->trigger();
  ASSERT_EQ(dialogs.MessageTexts(),
            QStringList{"Are you sure you wish to delete the audience \"Planner Adults\" ?"});
  EXPECT_EQ(dialogs.messages[0].type, TMsgDlgType::Confirmation);
  EXPECT_TRUE(serviceList().contains(QStringLiteral("NAME=\"Planner Adults\"")));
  EXPECT_GE(rowOf(QStringLiteral("Planner Adults")), 0);
  // The same command again, answered "Yes", now deletes it from the service and from both lists.
  dialogs.AnswerMessages({mrYes});
  main->findChild<QAction *>(QStringLiteral("deleteAudienceOption"))->trigger();
  EXPECT_FALSE(serviceList().contains(QStringLiteral("NAME=\"Planner Adults\"")));
  EXPECT_EQ(rowOf(QStringLiteral("Planner Adults")), -1);
  EXPECT_EQ(list("CBAudience")->findText(QStringLiteral("Planner Adults")), -1);
  EXPECT_EQ(list("CBAudience")->currentText(), stillChosen);
}

// Edit and Delete on a colleague's published audience say so before any
// work: "No" opens no builder and deletes nothing.
TEST_F(AudienceCommandsTest, AColleaguesAudienceIsNotEditedBeforeTheUserIsTold) {
  // The colleague logs in through the demo service's proxy, and the current time in milliseconds
  // makes the name new on each run.
  auto proxy = DemoService().Proxy();
  const QString colleague =
      proxy->login2(QStringLiteral("colleague"), QStringLiteral("colleague"), QStringLiteral("pc"));
  const QString name =
      QStringLiteral("Colleague's Men %1").arg(QDateTime::currentMSecsSinceEpoch());
  proxy->addDemographic2(colleague, QStringLiteral("2,1,1,1,0,~"), name, true, true);
  ASSERT_TRUE(serviceList().contains(name)) << "published to the company";
  // The cube reloads its audiences and RGUserAllClick refills the window's lists from it, so the
  // colleague's audience can be found.
  main->Cube()->ReloadAudiences();
  main->RGUserAllClick(); // the lists refilled from the cube
  const int row = rowOf(name);
  ASSERT_GE(row, 0) << "the colleague's audience is listed";
  main->AudiencesSelector().CKDisplayDemographicsMouseDown(row);
  bool builderOpened = false;
  dialogs.OnModal(QStringLiteral("tavro::TfrmAudienceDefinition"), [&](QDialog &) {
    builderOpened = true;
    return int(QDialog::Rejected);
  });
  dialogs.messages.clear();
  // One "No" answers the warning from Edit and the other the warning from Delete.
  dialogs.AnswerMessages({mrNo, mrNo});
  main->findChild<QAction *>(QStringLiteral("editAudienceOption"))->trigger();
  main->findChild<QAction *>(QStringLiteral("deleteAudienceOption"))->trigger();
  EXPECT_FALSE(builderOpened);
  // Exactly two messages, one for each command, and the builder was never opened.
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_TRUE(dialogs.messages[0].text.contains(QStringLiteral("belongs to a colleague")))
      << dialogs.messages[0].text.toStdString();
  EXPECT_TRUE(serviceList().contains(name));
}

TEST_F(AudienceCommandsTest, ARefusedNameIsShownAndTheBuilderKeepsTheWork) {
  QString secondName;
  dialogs.OnModal(QStringLiteral("tavro::TfrmAudienceDefinition"), [](QDialog &d) {
    // The name contains quotes and "/>", which the service refuses; the first builder accepts it
    // anyway.
    return build(d, QStringLiteral("Quoted \"name\" />"), "Sex", 1);
  });
  // The second builder is the same dialog reopened after the error; the test reads its name field
  // to show the typed name was kept.
  dialogs.OnModal(QStringLiteral("tavro::TfrmAudienceDefinition"), [&](QDialog &d) {
    secondName = d.findChild<QLineEdit *>(QStringLiteral("EBDescription"))->text();
    return int(QDialog::Rejected);
  });
  // Building the audience is started from the button here rather than from the action used in the
  // first test.
  main->PBBuildAudienceClick();
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.messages.back().type, TMsgDlgType::Error);
  EXPECT_EQ(secondName, QStringLiteral("Quoted \"name\" />"));
  EXPECT_FALSE(serviceList().contains(QStringLiteral("Quoted")));
}

} // namespace

namespace {

TEST_F(AudienceCommandsTest, QuestionsOpensTheOrganizer) {
  dialogs.OnModal(QStringLiteral("tavro::TfrmQuestionOrganizer"), [](QDialog &d) {
    screenshotOf(d, QStringLiteral("question-organizer"));
    return int(QDialog::Rejected);
  });
  main->findChild<QAction *>(QStringLiteral("QuestionsAction"))->trigger();
  // modalShown records each modal dialog's class name, so the last entry shows which dialog the
  // action opened.
  EXPECT_EQ(dialogs.modalShown.back(), QStringLiteral("tavro::TfrmQuestionOrganizer"));
}

} // namespace

namespace tavro::test {
namespace {

// The issue seen by users: deleting the one ticked audience while Down =
// Audience left a service parameter name on every rebuild.
TEST_F(MainWindowTest, AnAudienceBreakdownWithoutTicksIsExplainedOnceInTheWindowsWords) {
  // With no audience ticked, the Audience breakdown has nothing to show.
  main->AudiencesSelector().Audiences().SetAllTicked(false);
  dialogs.messages.clear();
  chooseText("CBBreakDown", QStringLiteral("Audience"));
  ASSERT_EQ(dialogs.messages.size(), 1u) << dialogs.MessageTexts().join('\n').toStdString();
  // The message speaks of the window's own "Select Audiences" list and contains no service
  // parameter name.
  EXPECT_TRUE(dialogs.messages[0].text.startsWith(
      QStringLiteral("Tick at least one audience in \"Select Audiences\"")));
  // Rebuilds while nothing changed say nothing more, and ask nothing.
  const int sent = requestsSent();
  main->RefreshReportActionExecute();
  main->RefreshReportActionExecute();
  EXPECT_EQ(dialogs.messages.size(), 1u) << dialogs.MessageTexts().join('\n').toStdString();
  EXPECT_EQ(requestsSent(), sent);
  // Once an audience is ticked the report comes.
  main->AudiencesSelector().Audiences().SetTicked(0, true);
  // After one audience is ticked, the rebuild produces rows and no new message.
  main->RefreshReportActionExecute();
  EXPECT_GT(grid().rowCount(), 0);
  EXPECT_EQ(dialogs.messages.size(), 1u);
}

} // namespace
} // namespace tavro::test
