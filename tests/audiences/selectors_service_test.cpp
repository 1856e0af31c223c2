// Audiences and saved sets against a real tavro-service with its demo
// survey: every standard audience read and written back, saving, loading,
// overwriting and deleting sets through the selectors, and the move of the
// sets earlier versions kept in the settings.

#include "audience_fixture.h"
#include "audiences/frm_audiences_selector.h"
#include "audiences/frm_set_selector.h"
#include "audiences/frm_stations_selector.h"
#include "audiences/temp_demo.h"
#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "qt_gtest_printers.h"
#include "scripted_dialogs.h"
#include "service_process.h"

#include <QListView>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// One service shared by every test in this file, created on first use and kept until the program
// exits.
ServiceProcess &demoService() {
  static ServiceProcess service;
  return service;
}

class AudienceServiceTest : public testing::Test {
protected:
  void SetUp() override {
    // An empty base address means the service has no address; the message shows its start error.
    ASSERT_FALSE(demoService().BaseAddress().isEmpty()) << demoService().StartError().toStdString();
    ASSERT_TRUE(demoService().WaitUntilReady());
    TMyIniFile store{StandaloneStore};
    // The cube takes its addresses from the standalone settings in the test folder. The secondary
    // address uses the port that UnusedLoopbackPort returns.
    store.WriteString(ConfigurationSection, PrimaryAddressKey, demoService().BaseAddress());
    store.WriteString(
        ConfigurationSection, SecondaryAddressKey,
        QStringLiteral("http://127.0.0.1:%1/webservices/qeltavws.dll").arg(UnusedLoopbackPort()));
    // Polls every 50 ms, at most 2400 times: 50 × 2400 = 120000 ms, so about two minutes.
    TCubeConnectOptions o;
    o.pollInterval = std::chrono::milliseconds(50);
    o.maxReadyPolls = 2400;
    cube = std::make_unique<TLocalRadioCube>(o);
    cube->Load();
    ASSERT_TRUE(cube->Login(QStringLiteral("demo"), QStringLiteral("demo")));
  }
  // The cube goes first, while config still holds the test folder for the settings it writes as it
  // is destroyed.
  void TearDown() override { cube.reset(); }

  // Picks the set named `name` in the set selector and answers `result`.
  void chooseSet(const QString &className, const QString &name, int result = mrOk) {
    // For a modal dialog of that class, the handler makes the named set the current row and
    // returns result. The EXPECT fails when the name is not listed.
    dialogs.OnModal(className, [name, result](QDialog &d) {
      auto &chooser = static_cast<TfrmSetSelector &>(d);
      const int row = int(chooser.SetNames().indexOf(name));
      EXPECT_GE(row, 0) << name.toStdString() << " not listed";
      auto *list = d.findChild<QListView *>();
      list->setCurrentIndex(list->model()->index(row, 0));
      return result;
    });
  }

  QStringList userSetNames(TSetKind kind) {
    QStringList names;
    for (const TSavedSet &s : FetchSets(cube->Service(), cube->userGUID, kind, false))
      names << s.name;
    return names;
  }

  ScopedConfigDir config; // before the cube, which writes settings when it goes
  std::unique_ptr<TLocalRadioCube> cube;
  ScriptedDialogs dialogs;
};

// Each survey audience's selection string must parse and rebuild to exactly the same text, and
// must explain to a non-empty text. A condition kept as raw text is allowed only when it is a
// marker.
TEST_F(AudienceServiceTest, EveryStandardAudienceReadsAndWritesBack) {
  int standard = 0;
  for (const TLocalDemographic *a : cube->audiences) {
    SCOPED_TRACE(a->name.toStdString() + ": " + a->selectionString.toStdString());
    TTempDemo demo(*cube);
    ASSERT_NO_THROW(demo.Parse(a->selectionString));
    EXPECT_EQ(demo.CubeText(), a->selectionString);
    EXPECT_FALSE(ExplainSelection(*cube, a->selectionString).isEmpty());
    for (int p = 0; p < demo.PartCount(); ++p)
      for (const TTempCondition &c : demo.Part(p).Conditions())
        EXPECT_FALSE(c.IsKeptText() && !c.IsMarker())
            << "question " << c.questionId << " is not in the demo survey";
    // An owner of -1 counts as a standard audience; at least one must be found.
    standard += a->owner == -1;
  }
  EXPECT_GT(standard, 0);
}

// Rows 1 and 3 are saved under a name with an accented letter, an ampersand and angle brackets.
// The set is cleared, then loaded back through the chooser.
TEST_F(AudienceServiceTest, StationSetsSaveLoadOverwriteAndDelete) {
  ASSERT_GE(cube->stations.Count(), 4);
  TfrmStationsSelector form(dialogs);
  form.SetCube(cube.get());
  for (TLocalStation *s : cube->stations)
    form.AddStation(s);
  TCheckListModel &list = form.Stations();
  const QString name = QStringLiteral("Caf\u00e9 & <stations>");

  list.SetTicked(1, true);
  list.SetTicked(3, true);
  form.CKDisplayStationsClick();
  dialogs.AnswerInput({name});
  form.PBSaveStationSetClick();
  EXPECT_EQ(form.CurrentSetName(), name);
  EXPECT_TRUE(userSetNames(TSetKind::Stations).contains(name))
      << userSetNames(TSetKind::Stations).join(QLatin1Char('|')).toStdString();
  // The stored order is each ticked row's text followed by "~", row 1 before row 3.
  EXPECT_EQ(TMyIniFile(AnalyserSettingsStore)
                .ReadString(QStringLiteral("Sort Orders"), QStringLiteral("Station - ") + name,
                            QString()),
            list.Text(1) + QLatin1Char('~') + list.Text(3) + QLatin1Char('~'));

  form.PBClearStationSetClick();
  EXPECT_TRUE(list.TickedRows().empty());
  chooseSet(QStringLiteral("tavro::TfrmStationSetSelector"), name);
  form.PBLoadStationSetClick();
  EXPECT_EQ(list.TickedRows(), (std::vector<int>{1, 3}));
  EXPECT_EQ(form.CurrentSetName(), name);

  // The same name again: saved only after "Yes".
  list.SetTicked(3, false);
  dialogs.AnswerInput({name});
  dialogs.AnswerMessages({mrYes});
  form.PBSaveStationSetClick();
  EXPECT_EQ(dialogs.messages.back().text, "Overwrite Existing Definition ?");
  chooseSet(QStringLiteral("tavro::TfrmStationSetSelector"), name);
  form.PBLoadStationSetClick();
  EXPECT_EQ(list.TickedRows(), std::vector<int>{1});

  // Cancelling the set selector changes no tick and keeps the name.
  list.SetTicked(2, true);
  chooseSet(QStringLiteral("tavro::TfrmStationSetSelector"), name, mrCancel);
  form.PBLoadStationSetClick();
  EXPECT_EQ(list.TickedRows(), (std::vector<int>{1, 2}));
  EXPECT_EQ(form.CurrentSetName(), name);
}

// "weekday SET " beside "Weekday set" would be a twin the lists cannot
// tell apart: saving under it asks to overwrite the set of that name.
TEST_F(AudienceServiceTest, ANearTwinSetNameOverwritesThatSet) {
  ASSERT_GE(cube->audiences.Count(), 3);
  TfrmAudiencesSelector form(dialogs);
  form.SetCube(cube.get());
  for (TLocalDemographic *a : cube->audiences)
    form.AddAudience(a);
  TCheckListModel &list = form.Audiences();
  // Returns the members of the user's audience set with exactly this name, or a single "<no set>"
  // entry so that a missing set fails the comparison visibly.
  auto membersOf = [&](const QString &name) {
    for (const TSavedSet &s :
         FetchSets(cube->Service(), cube->userGUID, TSetKind::Audiences, false))
      if (s.name == name)
        return FetchSetMembers(cube->Service(), s.guid);
    return QStringList{QStringLiteral("<no set>")};
  };
  const QString name = QStringLiteral("Weekday set");
  list.SetTicked(0, true);
  form.CKDisplayDemographicsClick();
  dialogs.AnswerInput({name});
  form.PBSaveAudienceSetClick();
  ASSERT_EQ(membersOf(name), QStringList{form.TickedAudiences()[0]->GUID});

  form.PBClearAudienceSetClick();
  list.SetTicked(1, true);
  form.CKDisplayDemographicsClick();
  const QString second = form.TickedAudiences()[0]->GUID;
  // Earlier messages are dropped so that the check below sees only this save's messages.
  dialogs.messages.clear();
  // The name differs from "Weekday set" only in letter case and a trailing space. After Yes, one
  // set remains under the original spelling, now holding the second audience, and that spelling
  // becomes the current name.
  dialogs.AnswerInput({QStringLiteral("weekday SET ")});
  dialogs.AnswerMessages({mrYes});
  form.PBSaveAudienceSetClick();
  EXPECT_EQ(dialogs.MessageTexts(), QStringList{"Overwrite Existing Definition ?"});
  EXPECT_EQ(userSetNames(TSetKind::Audiences).filter(name, Qt::CaseInsensitive), QStringList{name});
  EXPECT_EQ(membersOf(name), QStringList{second});
  EXPECT_EQ(form.CurrentSetName(), name);

  // "No" saves nothing.
  form.PBClearAudienceSetClick();
  list.SetTicked(2, true);
  form.CKDisplayDemographicsClick();
  // Leading space and capitals this time; answering No leaves the members as the second audience.
  dialogs.AnswerInput({QStringLiteral(" WEEKDAY set")});
  dialogs.AnswerMessages({mrNo});
  form.PBSaveAudienceSetClick();
  EXPECT_EQ(membersOf(name), QStringList{second});
  EXPECT_EQ(userSetNames(TSetKind::Audiences).filter(name, Qt::CaseInsensitive), QStringList{name});
}

TEST_F(AudienceServiceTest, DeletingASetKeepsTheOthersInReach) {
  ASSERT_GE(cube->audiences.Count(), 3);
  const QStringList names = {QStringLiteral("first"), QStringLiteral("second"),
                             QStringLiteral("third")};
  // Three sets of one audience each are saved straight through the service, not through the form.
  for (int i = 0; i < 3; ++i)
    SaveSet(cube->Service(), cube->userGUID, TSetKind::Audiences, names[i],
            {cube->audiences.Items(i)->GUID});

  TfrmAudiencesSelector form(dialogs);
  form.SetCube(cube.get());
  for (TLocalDemographic *a : cube->audiences)
    form.AddAudience(a);
  dialogs.AnswerMessages({mrYes});
  // In the chooser, "All" lists the three sets. Under "User", OK and Delete stay disabled until a
  // row is current. Delete asks for confirmation (answered Yes above), removes "second" and
  // disables both buttons again. The row that now sits at that index is then chosen with OK.
  dialogs.OnModal(QStringLiteral("tavro::TfrmAudienceSetSelector"), [&](QDialog &d) {
    auto &chooser = static_cast<TfrmSetSelector &>(d);
    EXPECT_EQ(d.windowTitle(), "Audience Set Selector ...");
    auto *list = d.findChild<QListView *>(QStringLiteral("LBAudienceSets"));
    // "All" lists the company's sets, the user's own among them.
    d.findChild<QRadioButton *>(QStringLiteral("RBGroupAll"))->click();
    for (const QString &n : names)
      EXPECT_TRUE(chooser.SetNames().contains(n)) << n.toStdString();
    d.findChild<QRadioButton *>(QStringLiteral("RBGroupUser"))->click();
    auto *ok = d.findChild<QPushButton *>(QStringLiteral("pbOK"));
    auto *del = d.findChild<QPushButton *>(QStringLiteral("pbDelete"));
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_FALSE(del->isEnabled());
    const int second = int(chooser.SetNames().indexOf(QStringLiteral("second")));
    EXPECT_GE(second, 0);
    list->setCurrentIndex(list->model()->index(second, 0));
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(del->isEnabled());
    del->click();
    EXPECT_FALSE(chooser.SetNames().contains(QStringLiteral("second")));
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_FALSE(del->isEnabled());
    // The entry now where "second" was.
    list->setCurrentIndex(list->model()->index(second, 0));
    return int(mrOk);
  });
  form.PBLoadAudienceSetClick();
  // The confirmation quotes the set name on a line after a blank line.
  EXPECT_EQ(dialogs.messages.at(0).text,
            "Are you sure you wish to delete this set ?\n\n\"second\"");
  EXPECT_FALSE(userSetNames(TSetKind::Audiences).contains(QStringLiteral("second")));
  // The set loaded is whichever one took second's place. It is found by the current set name, and
  // its single member must be the one ticked audience.
  ASSERT_EQ(form.TickedAudiences().size(), 1u);
  const QStringList remaining = userSetNames(TSetKind::Audiences);
  const int at = int(remaining.indexOf(form.CurrentSetName()));
  ASSERT_GE(at, 0);
  const QStringList members = FetchSetMembers(
      cube->Service(),
      FetchSets(cube->Service(), cube->userGUID, TSetKind::Audiences, false)[size_t(at)].guid);
  EXPECT_EQ(members, QStringList{form.TickedAudiences()[0]->GUID});
}

// Legacy sets list station or audience IDs separated by commas under "StationSets" and
// "AudienceSets". Moving them saves each as a service set of GUIDs in the listed order, drops the
// text entry "x" and IDs such as 10001 that are expected to match nothing, and removes both
// sections.
TEST_F(AudienceServiceTest, LegacySetsMoveToTheService) {
  ASSERT_GE(cube->stations.Count(), 2);
  ASSERT_GE(cube->audiences.Count(), 1);
  const TLocalStation *s0 = cube->stations.Items(0);
  const TLocalStation *s1 = cube->stations.Items(1);
  const TLocalDemographic *a0 = cube->audiences.Items(0);
  {
    TMyIniFile store{QELAnalyserStore};
    store.WriteString(QStringLiteral("StationSets"), QStringLiteral("old stations"),
                      QStringLiteral("%1,10001,9998,%2,x").arg(s1->ID).arg(s0->ID));
    store.WriteString(QStringLiteral("AudienceSets"), QStringLiteral("old audiences"),
                      QStringLiteral("%1,50001").arg(a0->ID));
  }
  MoveLegacySets(*cube);
  TMyIniFile store{QELAnalyserStore};
  EXPECT_FALSE(store.SectionExists(QStringLiteral("StationSets")));
  EXPECT_FALSE(store.SectionExists(QStringLiteral("AudienceSets")));

  auto membersOf = [&](TSetKind kind, const QString &name) {
    for (const TSavedSet &s : FetchSets(cube->Service(), cube->userGUID, kind, false))
      if (s.name == name)
        return FetchSetMembers(cube->Service(), s.guid);
    ADD_FAILURE() << name.toStdString() << " was not saved";
    return QStringList{};
  };
  const QStringList stations = membersOf(TSetKind::Stations, QStringLiteral("old stations"));
  // 9998 is skipped only when no station has that number.
  QStringList expected = {s1->GUID};
  if (const TLocalStation *s = cube->stations.StationByID(9998))
    expected << s->GUID;
  expected << s0->GUID;
  EXPECT_EQ(stations, expected);
  // 50001 is expected to match no audience, so a0's GUID is the only member.
  EXPECT_EQ(membersOf(TSetKind::Audiences, QStringLiteral("old audiences")), QStringList{a0->GUID});
}

} // namespace
