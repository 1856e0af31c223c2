// The selection panel over the main window's controls, without the window
// and without a service: a small cube made here fills the lists, and the
// rules of the choices are read back from the controls.

#include "audiences/frm_audiences_selector.h"
#include "audiences/frm_stations_selector.h"
#include "audiences/frm_surveys_selector.h"
#include "cube/local_radio_cube.h"
#include "qt_gtest_printers.h"
#include "report/selection_panel.h"
#include "scoped_config_dir.h"
#include "scripted_dialogs.h"
#include "ui_frm_main.h"
#include "widgets/combo_lists.h"

#include <QMainWindow>
#include <QRadioButton>

#include <ostream>

#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

const QString Me = QStringLiteral("{ME}");

QStringList texts(const QComboBox *list) {
  QStringList all;
  for (int i = 0; i < list->count(); ++i)
    all << list->itemText(i);
  return all;
}

class SelectionPanelTest : public testing::Test {
protected:
  SelectionPanelTest() {
    // The cube is built in full before `setupUi` and before any selector or panel exists. The
    // selectors get the cube before the panel is made from them. `ReportWanted` is connected only
    // after the panel is built, so `reports` counts nothing the constructor itself triggers.
    cube.userGUID = Me;
    // Questions are added in this order, and the breakdown lists are expected to keep it. Town and
    // Postcode come last, so the exclusion test can show which list each one is left out of.
    for (const auto &[id, name] :
         std::initializer_list<std::pair<int, const char *>>{{2, "Sex"},
                                                             {DimDayOfWeek, "Day of Week"},
                                                             {DimWhereListened, "Where Listened"},
                                                             {DimPlatform, "Platform"},
                                                             {DimTimeBands, "Time Bands"},
                                                             {DimStations, "Stations"},
                                                             {DimAudiences, "Audiences"},
                                                             {DimDayParts, "Day Parts"},
                                                             {30, "Town"},
                                                             {31, "Postcode"}}) {
      // The cube's question list takes ownership through the `unique_ptr`.
      auto q = std::make_unique<TLocalTAVROQuestion>();
      q->ID = id;
      q->name = QString::fromLatin1(name);
      cube.questions.Add(std::move(q));
    }
    // Only Alpha has `trading` 1, and the lists of every station show it as "(T)"; the other three
    // show "(R)". Gamma alone has `Me` as its creator, which is what the "User" filter keeps.
    alpha = station(1, "Alpha FM", {}, 1);
    beta = station(2, "Beta Radio", {}, 0);
    gamma = station(3, "Gamma", Me, 0);
    delta = station(4, "Delta", {}, 0);
    // Gives Alpha the station with ID 2 (Beta) as its competitor. So choosing Alpha as TSA station
    // narrows the station lists to Alpha and Beta.
    cube.ReadCompetitors(*alpha, QStringLiteral("2,"));
    // Adults has no creator and Men is the user's own. Women belongs to another GUID, so it is
    // neither ticked by default nor the user's; its pointer is not kept.
    adults = audience("Adults 15+", {});
    men = audience("Men", Me);
    audience("Women", QStringLiteral("{OTHER}"));
    // "Other group" is added first, yet the fill is expected to choose "Std dayparts". So that
    // choice does not rest on list position.
    dayPartGroup("Other group", {"Night"});
    dayPartGroup("Std dayparts", {"Breakfast", "Drive"});
    // Added as Wave 2 then Wave 1, and `CBSurvey` is expected in that same order, not sorted.
    for (const char *name : {"Wave 2", "Wave 1"}) {
      auto *survey = cube.surveys.Add();
      survey->name = QString::fromLatin1(name);
    }
    cube.timeBands.Add()->name = QStringLiteral("06:00-07:00");

    ui.setupUi(&window);
    ui.CKMeasures->addItem(QStringLiteral("Reach"));
    // One checkable, unchecked measure, so tests can tick it and watch whether a report is asked
    // for.
    ui.CKMeasures->item(0)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    ui.CKMeasures->item(0)->setCheckState(Qt::Unchecked);
    // Starts checked, so `CBPeriodicity` begins disabled; the tests uncheck it to enable that
    // list.
    ui.CKUseOwnPeriod->setChecked(true);
    // Parented to `window`, which deletes them; `dialogs` stands in for every message and modal
    // dialog they would show.
    stations = new TfrmStationsSelector(dialogs, &window);
    audiences = new TfrmAudiencesSelector(dialogs, &window);
    surveys = new TfrmSurveysSelector(&window);
    stations->SetCube(&cube);
    audiences->SetCube(&cube);
    // The cube comes through a lambda, so the panel asks for it on each use; the last test passes
    // one that returns null. `loading` is bound by reference and set while reports are held.
    panel = new TSelectionPanel(
        ui, dialogs, {*stations, *audiences, *surveys}, [this] { return &cube; }, loading, &window);
    // Counts each report request so tests can check exactly when one is asked for.
    QObject::connect(panel, &TSelectionPanel::ReportWanted, [this] { ++reports; });
  }

  // A choice as the user makes it: the list moves and its handler runs.
  static void choose(QComboBox *list, const QString &text) {
    // A missing entry fails the test here. `ASSERT` only returns from this helper, so the calling
    // test goes on.
    const int at = list->findText(text);
    ASSERT_GE(at, 0) << list->objectName().toStdString() << " has no " << text.toStdString();
    // `setCurrentIndex` does not emit `activated`, so the panel's handler runs only because of the
    // explicit emit below. Tests that call `setCurrentIndex` alone change a list without the panel
    // noticing.
    list->setCurrentIndex(at);
    emit list->activated(at);
  }

  // Declared first so it is destroyed last, after `window` and the selectors it owns.
  ScopedConfigDir config; // the station list writes its categories when it goes
  // Declared before `window`, so it outlives every widget that holds pointers into it.
  TLocalRadioCube cube{TCubeConnection{}};
  TLocalStation *alpha = nullptr; // competes with Beta
  TLocalStation *beta = nullptr;
  TLocalStation *gamma = nullptr; // the user's own
  TLocalStation *delta = nullptr;
  TLocalDemographic *adults = nullptr;
  TLocalDemographic *men = nullptr; // the user's own
  // Outlives `window` for the same reason: the selectors keep a reference to it.
  ScriptedDialogs dialogs;
  QMainWindow window;
  Ui::TfrmMain ui;
  TfrmStationsSelector *stations = nullptr;
  TfrmAudiencesSelector *audiences = nullptr;
  TfrmSurveysSelector *surveys = nullptr;
  // Shared with the panel by reference: true while reports are held.
  bool loading = false;
  TSelectionPanel *panel = nullptr;
  int reports = 0; // ReportWanted emitted

private:
  // GUIDs follow "{S-id}", so station 3 gets "{S-3}". The cube keeps ownership and the returned
  // pointer stays valid while the station is in the cube.
  TLocalStation *station(int id, const char *name, const QString &creator, int trading) {
    auto s = std::make_unique<TLocalStation>();
    s->ID = id;
    s->GUID = QStringLiteral("{S-%1}").arg(id);
    s->name = QString::fromLatin1(name);
    s->creator = creator;
    s->trading = trading;
    return cube.stations.Add(std::move(s));
  }
  TLocalDemographic *audience(const char *name, const QString &creator) {
    auto *a = cube.audiences.Add();
    // Numbered from the count after adding, so the first audience gets "{A-1}".
    a->GUID = QStringLiteral("{A-%1}").arg(cube.audiences.Count());
    a->name = QString::fromLatin1(name);
    a->creator = creator;
    a->selectionString = QStringLiteral("6,15,15,99,5,~");
    return a;
  }
  void dayPartGroup(const char *name, std::initializer_list<const char *> dayParts) {
    auto *group = cube.dayPartGroups.Add();
    group->name = QString::fromLatin1(name);
    for (const char *dayPart : dayParts)
      group->dayParts.Add()->name = QString::fromLatin1(dayPart);
  }
};

TEST_F(SelectionPanelTest, FillsEveryListFromTheCubeLeavingOutTheExcludedQuestions) {
  // The first set is left out of the Down lists and the second out of Across. Lowercase "postcode"
  // still removes "Postcode", so the match is expected to ignore case.
  panel->FillLists({QStringLiteral("postcode")}, {QStringLiteral("Town")});

  const QStringList questions = {"Sex",        "Day of Week", "Where Listened", "Platform",
                                 "Time Bands", "Stations",    "Audiences",      "Day Parts"};
  // The placeholder first, then questions in cube order.
  EXPECT_EQ(texts(ui.CBBreakDown), QStringList{"- None -"} + questions + QStringList{"Town"});
  EXPECT_EQ(texts(ui.CBBreakDown1), texts(ui.CBBreakDown));
  EXPECT_EQ(texts(ui.CBBreakAcross), QStringList{"- None -"} + questions + QStringList{"Postcode"});

  // Every station, sorted; the lists of every station show the trading mark.
  EXPECT_EQ(texts(ui.CBTSAStation), (QStringList{"- National TSA -", "Alpha FM (T)",
                                                 "Beta Radio (R)", "Delta (R)", "Gamma (R)"}));
  // Five entries: one placeholder plus the four stations, none narrowed by a TSA station.
  for (QComboBox *list : {ui.CBStation, ui.CBIndexStation, ui.CBListenTo, ui.CBDontListenTo,
                          ui.CBAwareStation, ui.CBFirstPrefStation, ui.CBSecondPrefStation})
    EXPECT_EQ(list->count(), 5) << list->objectName().toStdString();
  EXPECT_EQ(stations->Stations().Count(), 4);

  // "Adults 15+" chosen in both audience lists and ticked in the selector.
  EXPECT_EQ(ui.CBAudience->currentText(), QStringLiteral("Adults 15+"));
  EXPECT_EQ(ui.CBIndexAudience->currentText(), QStringLiteral("Adults 15+"));
  // Only Adults is ticked after a fill, though Men is the user's own.
  EXPECT_EQ(audiences->TickedAudiences(), std::vector<TLocalDemographic *>{adults});

  // "Std dayparts" chosen, its day parts offered; the other lists.
  EXPECT_EQ(ui.CBDaypartGroup->currentText(), QStringLiteral("Std dayparts"));
  EXPECT_EQ(texts(ui.CBDayPart), (QStringList{"- None -", "Breakfast", "Drive"}));
  EXPECT_EQ(texts(ui.CBCrossoverDP), (QStringList{"- Any -", "Breakfast", "Drive"}));
  EXPECT_EQ(texts(ui.CBSurvey), (QStringList{"Wave 2", "Wave 1"}));
  EXPECT_EQ(ui.CBSurvey->currentIndex(), 0);
  EXPECT_EQ(texts(ui.CBTimeBand), (QStringList{"- None -", "06:00-07:00"}));

  // No first Down yet: no "Then down"; each station's own period.
  EXPECT_FALSE(ui.CBBreakDown1->isEnabled());
  EXPECT_FALSE(ui.CBPeriodicity->isEnabled());
  // At least one request from the fill; only the later count tests depend on the exact number.
  EXPECT_GE(reports, 1);
  // A message here would mean the fill complained about this cube.
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('\n').toStdString();
}

// "Then down" is offered under a first Down that can be broken down
// further, whether the Down was chosen by the user or set from code.
struct TThenDownCase {
  const char *down;
  bool offered;
};
// Lets gtest print a case as its Down text instead of raw bytes.
void PrintTo(const TThenDownCase &c, std::ostream *os) { *os << c.down; }

class ThenDownTest : public SelectionPanelTest,
                     public testing::WithParamInterface<TThenDownCase> {};

TEST_P(ThenDownTest, FollowsTheFirstDown) {
  panel->FillLists({}, {});
  const TThenDownCase c = GetParam();
  choose(ui.CBBreakDown, QString::fromLatin1(c.down));
  EXPECT_EQ(ui.CBBreakDown1->isEnabled(), c.offered) << "after the user's choice";
  // Two requests: the fill asks once and the choice once more.
  EXPECT_EQ(reports, 2) << "the fill and the choice";

  // Set to the opposite of the expected state, so `ApplyEnablingRules` must work it out from the
  // Down choice rather than leave the control as found.
  ui.CBBreakDown1->setEnabled(!c.offered);
  panel->ApplyEnablingRules();
  EXPECT_EQ(ui.CBBreakDown1->isEnabled(), c.offered) << "by the rules alone";
}

// Only Sex, Stations and Audiences can be broken down further; "- None -" and the other four
// cannot.
INSTANTIATE_TEST_SUITE_P(
    Downs, ThenDownTest,
    testing::Values(TThenDownCase{"- None -", false}, TThenDownCase{"Sex", true},
                    TThenDownCase{"Stations", true}, TThenDownCase{"Audiences", true},
                    TThenDownCase{"Day of Week", false}, TThenDownCase{"Where Listened", false},
                    TThenDownCase{"Platform", false}, TThenDownCase{"Time Bands", false}));

TEST_F(SelectionPanelTest, NoFirstDownTakesBackThenDownAndAcross) {
  panel->FillLists({}, {});
  choose(ui.CBBreakDown, QStringLiteral("Sex"));
  choose(ui.CBBreakDown1, QStringLiteral("Platform"));
  choose(ui.CBBreakAcross, QStringLiteral("Day Parts"));
  choose(ui.CBBreakDown, QStringLiteral("- None -"));
  // Removing the first Down resets both lists below it to their placeholders.
  EXPECT_EQ(ui.CBBreakDown1->currentIndex(), 0);
  EXPECT_EQ(ui.CBBreakAcross->currentIndex(), 0);

  // A first Down that is not broken down further keeps the choice below
  // it (disabled); another list's choice without a Down takes back Across.
  choose(ui.CBBreakDown, QStringLiteral("Sex"));
  choose(ui.CBBreakDown1, QStringLiteral("Platform"));
  choose(ui.CBBreakDown, QStringLiteral("Day of Week"));
  EXPECT_EQ(ui.CBBreakDown1->currentText(), QStringLiteral("Platform"));
  EXPECT_FALSE(ui.CBBreakDown1->isEnabled());
  choose(ui.CBBreakDown, QStringLiteral("- None -"));
  // Moves Across without running its handler. The survey choice that follows runs the rules, which
  // clear Across because there is no Down.
  ui.CBBreakAcross->setCurrentIndex(1);
  choose(ui.CBSurvey, QStringLiteral("Wave 1"));
  EXPECT_EQ(ui.CBBreakAcross->currentIndex(), 0);
}

// A station breakdown in any of the three lists reports every station:
// "Reporting Station" goes back to its placeholder and is disabled.
class StationBreakdownTest : public SelectionPanelTest,
                             public testing::WithParamInterface<const char *> {};

TEST_P(StationBreakdownTest, LeavesNoReportingStation) {
  panel->FillLists({}, {});
  choose(ui.CBStation, QStringLiteral("Beta Radio (R)"));
  // Found by object name on `window`, because `setupUi` puts every control under it.
  QComboBox *list = window.findChild<QComboBox *>(QLatin1String(GetParam()));
  // Then-down and Across take a choice only under a first Down, so Sex is chosen first.
  if (list != ui.CBBreakDown)
    choose(ui.CBBreakDown, QStringLiteral("Sex"));
  choose(list, QStringLiteral("Stations"));
  EXPECT_EQ(ui.CBStation->currentIndex(), 0);
  EXPECT_FALSE(ui.CBStation->isEnabled());

  // Re-enabled by hand, so the check below proves the rules disable it again.
  ui.CBStation->setEnabled(true);
  panel->ApplyEnablingRules();
  EXPECT_FALSE(ui.CBStation->isEnabled()) << "by the rules alone";

  // A switch to an audience breakdown gives the reporting station back and resets `CBAudience` to
  // its placeholder.
  choose(list, QStringLiteral("Audiences"));
  EXPECT_TRUE(ui.CBStation->isEnabled());
  EXPECT_EQ(ui.CBAudience->currentIndex(), 0) << "an audience breakdown reports every audience";
}

INSTANTIATE_TEST_SUITE_P(Lists, StationBreakdownTest,
                         testing::Values("CBBreakDown", "CBBreakDown1", "CBBreakAcross"));

TEST_F(SelectionPanelTest, TownOrPostcodeTakesTheFirstTsaStationWithoutRefiltering) {
  panel->FillLists({}, {});
  choose(ui.CBBreakAcross, QStringLiteral("Postcode"));
  // Alpha is the first and only trading station, so Postcode across takes it.
  EXPECT_EQ(ui.CBTSAStation->currentText(), QStringLiteral("Alpha FM (T)"));
  EXPECT_EQ(ui.CBStation->count(), 5) << "the station lists are not narrowed";

  // With a reporting station chosen the TSA station stays national.
  choose(ui.CBTSAStation, QStringLiteral("- National TSA -"));
  choose(ui.CBStation, QStringLiteral("Delta"));
  choose(ui.CBBreakAcross, QStringLiteral("Town"));
  EXPECT_EQ(ui.CBTSAStation->currentIndex(), 0);
}

TEST_F(SelectionPanelTest, TheTsaStationAndTheSelectorsFilterChooseTheStationsOffered) {
  panel->FillLists({}, {});
  // Counts from after the fill, so only the TSA choice is measured.
  const int before = reports;
  choose(ui.CBTSAStation, QStringLiteral("Alpha FM (T)"));
  EXPECT_EQ(reports, before + 1);
  // The TSA station and its competitors, by plain name; the TSA station
  // becomes the reporting station.
  for (QComboBox *list : {ui.CBStation, ui.CBIndexStation, ui.CBListenTo, ui.CBDontListenTo})
    EXPECT_EQ(texts(list), (QStringList{"- None -", "Alpha FM", "Beta Radio"}))
        << list->objectName().toStdString();
  EXPECT_EQ(ui.CBStation->currentText(), QStringLiteral("Alpha FM"));
  EXPECT_EQ(stations->Stations().Count(), 2);
  // `CBAwareStation` stays whole while the four lists above are narrowed.
  EXPECT_EQ(ui.CBAwareStation->count(), 5) << "the lists of every station stay whole";

  // National again; then only the user's own stations, by the selector.
  choose(ui.CBTSAStation, QStringLiteral("- National TSA -"));
  EXPECT_EQ(ui.CBStation->count(), 5);
  // With a national TSA, the "User" filter keeps only stations whose creator is `Me`: Gamma alone.
  stations->findChild<QRadioButton *>(QStringLiteral("RBUser"))->click();
  EXPECT_EQ(texts(ui.CBStation), (QStringList{"- None -", "Gamma"}));
  EXPECT_EQ(stations->Stations().Count(), 1);
}

TEST_F(SelectionPanelTest, HeldReportsWaitWhileControlsAreSetFromCode) {
  panel->FillLists({}, {});
  reports = 0;
  {
    // The guard holds reports for the rest of this block; leaving the block releases them without
    // a request.
    const auto hold = panel->HoldReports();
    EXPECT_TRUE(panel->Loading());
    EXPECT_TRUE(loading) << "the flag the window's report reads";
    ui.CKUseOwnPeriod->setChecked(false);
    ui.CKMeasures->item(0)->setCheckState(Qt::Checked);
    ui.CKSupressRefresh->setChecked(true);
    ui.CKSupressRefresh->setChecked(false);
  }
  EXPECT_FALSE(panel->Loading());
  EXPECT_EQ(reports, 0);
  // Unchecking own period still enabled `CBPeriodicity` while held; only the report was withheld.
  EXPECT_TRUE(ui.CBPeriodicity->isEnabled()) << "the rule holds all the same";

  ui.CKUseOwnPeriod->setChecked(true);
  EXPECT_FALSE(ui.CBPeriodicity->isEnabled());
  ui.CKMeasures->item(0)->setCheckState(Qt::Unchecked);
  ui.CKSupressRefresh->setChecked(true); // suppressing asks for nothing
  ui.CKSupressRefresh->setChecked(false);
  // Three requests: own period, the measure, and unsuppressing. Checking `CKSupressRefresh` adds
  // none.
  EXPECT_EQ(reports, 3);
}

TEST_F(SelectionPanelTest, ResetChoicesGivesABrandNewReport) {
  panel->FillLists({}, {});
  choose(ui.CBTSAStation, QStringLiteral("Alpha FM (T)"));
  choose(ui.CBAwareStation, QStringLiteral("Beta Radio (R)"));
  choose(ui.CBBreakDown, QStringLiteral("Sex"));
  choose(ui.CBBreakDown1, QStringLiteral("Platform"));
  choose(ui.CBBreakAcross, QStringLiteral("Day Parts"));
  choose(ui.CBAudience, QStringLiteral("Men"));
  choose(ui.CBSurvey, QStringLiteral("Wave 1"));
  choose(ui.CBDayPart, QStringLiteral("Drive"));
  ui.CKMeasures->item(0)->setCheckState(Qt::Checked);
  // Tick every survey so the reset has ticks to clear.
  surveys->Surveys().SetAllTicked(true);
  reports = 0;

  panel->ResetChoices();
  for (QComboBox *list : {ui.CBTSAStation, ui.CBAwareStation, ui.CBStation, ui.CBBreakDown,
                          ui.CBBreakDown1, ui.CBBreakAcross, ui.CBSurvey, ui.CBDayPart})
    EXPECT_EQ(list->currentIndex(), 0) << list->objectName().toStdString();
  EXPECT_EQ(ui.CBAudience->currentText(), QStringLiteral("Adults 15+"));
  EXPECT_EQ(ui.CKMeasures->item(0)->checkState(), Qt::Unchecked);
  EXPECT_TRUE(surveys->TickedSurveys().empty());
  EXPECT_FALSE(ui.CBBreakDown1->isEnabled());
  EXPECT_TRUE(ui.CBStation->isEnabled());
  EXPECT_EQ(ui.CBStation->count(), 5) << "the lists follow the national TSA again";
  // One request when the TSA station returns to national and one at the end; the resets between
  // ask for none.
  EXPECT_EQ(reports, 2) << "after the TSA station and at the end, nothing between";
  EXPECT_FALSE(panel->Loading());
}

TEST_F(SelectionPanelTest, StationChoicesSurviveARefillARenameAndARemoval) {
  panel->FillLists({}, {});
  choose(ui.CBTSAStation, QStringLiteral("Alpha FM (T)"));
  choose(ui.CBSecondPrefStation, QStringLiteral("Delta (R)")); // refills the lists below
  choose(ui.CBStation, QStringLiteral("Beta Radio"));
  choose(ui.CBListenTo, QStringLiteral("Alpha FM"));
  stations->Stations().SetTicked(stations->Stations().RowOf(beta), true);

  // A new station (a combination the user just made): every list offers
  // it, every choice and tick stays.
  const TSelectionPanel::TStationChoices kept = panel->KeepStationChoices();
  auto combination = std::make_unique<TLocalStation>();
  combination->ID = 5;
  combination->GUID = QStringLiteral("{S-5}");
  combination->name = QStringLiteral("Aardvark Combi");
  // "Aardvark" sorts before every other name, so it lands at index 1, just after the placeholder.
  TLocalStation *aardvark = cube.stations.Add(std::move(combination));
  panel->RefillStationChoices(kept);
  EXPECT_EQ(ui.CBTSAStation->itemText(1), QStringLiteral("Aardvark Combi (R)"));
  EXPECT_EQ(FindObject(ui.CBSecondPrefStation, aardvark), 1);
  EXPECT_EQ(ui.CBTSAStation->currentText(), QStringLiteral("Alpha FM (T)"));
  EXPECT_EQ(ui.CBStation->currentText(), QStringLiteral("Beta Radio"));
  EXPECT_EQ(ui.CBListenTo->currentText(), QStringLiteral("Alpha FM"));
  EXPECT_EQ(ui.CBSecondPrefStation->currentText(), QStringLiteral("Delta (R)"));
  EXPECT_EQ(stations->TickedStations(), std::vector<TLocalStation *>{beta});

  // Renamed: its sorted place, still chosen, each list in its own form.
  beta->name = QStringLiteral("Zulu");
  // "Zulu" sorts last, so Beta moves to the end of each list and stays chosen.
  panel->RenameStationEverywhere(beta);
  EXPECT_EQ(ui.CBStation->currentText(), QStringLiteral("Zulu"));
  EXPECT_EQ(ui.CBStation->currentIndex(), ui.CBStation->count() - 1);
  EXPECT_EQ(ui.CBTSAStation->itemText(ui.CBTSAStation->count() - 1), QStringLiteral("Zulu (R)"));
  EXPECT_EQ(stations->Stations().Text(stations->Stations().RowOf(beta)), QStringLiteral("Zulu"));

  // Removed: chosen and ticked, so the report changes; a station nobody
  // chose changes nothing.
  EXPECT_TRUE(panel->RemoveStationEverywhere(beta));
  EXPECT_EQ(ui.CBStation->currentIndex(), 0);
  for (QComboBox *list : {ui.CBTSAStation, ui.CBStation, ui.CBIndexStation, ui.CBListenTo,
                          ui.CBDontListenTo, ui.CBAwareStation})
    EXPECT_EQ(FindObject(list, beta), -1) << list->objectName().toStdString();
  EXPECT_EQ(stations->Stations().RowOf(beta), -1);
  // False because Gamma was neither chosen nor ticked, so removing it leaves the report as it was.
  EXPECT_FALSE(panel->RemoveStationEverywhere(gamma));
  EXPECT_TRUE(panel->RemoveStationEverywhere(delta)) << "chosen as second preference";
}

TEST_F(SelectionPanelTest, AudienceChoicesSurviveARefillOrFallBackToAdults) {
  panel->FillLists({}, {});
  choose(ui.CBAudience, QStringLiteral("Men"));
  choose(ui.CBIndexAudience, QStringLiteral("Women"));
  audiences->Audiences().SetTicked(audiences->Audiences().RowOf(men), true);
  TSelectionPanel::TAudienceChoices kept = panel->KeepAudienceChoices();
  EXPECT_EQ(kept.audienceText, QStringLiteral("Men"));
  // Two GUIDs: Adults, ticked by the fill, and Men, ticked above.
  EXPECT_EQ(kept.tickedGuids.size(), 2) << "Adults 15+ and Men";

  // Has no creator and is added last. It is expected at index 4, after the placeholder and the
  // three earlier audiences.
  auto *youth = cube.audiences.Add();
  youth->name = QStringLiteral("Youth");
  youth->GUID = QStringLiteral("{A-Y}");
  // With false, no fallback applies; the kept choices and ticks come back as they were.
  panel->RefillAudiences(kept, false);
  EXPECT_EQ(ui.CBAudience->currentText(), QStringLiteral("Men"));
  EXPECT_EQ(ui.CBIndexAudience->currentText(), QStringLiteral("Women"));
  EXPECT_EQ(ui.CBAudience->findText(QStringLiteral("Youth")), 4);
  EXPECT_EQ(audiences->TickedAudiences(), (std::vector<TLocalDemographic *>{adults, men}));
  // With true, the kept "Men" still wins over the Adults fallback, because it still exists.
  panel->RefillAudiences(kept, true);
  EXPECT_EQ(ui.CBAudience->currentText(), QStringLiteral("Men")) << "kept before Adults 15+";

  // The chosen audiences gone (deleted): "Adults 15+" when asked for, no
  // index audience otherwise.
  kept.audienceText = kept.indexAudienceText = QStringLiteral("Gone");
  kept.tickedGuids.clear();
  panel->RefillAudiences(kept, false);
  // -1: no entry is chosen at all, not even the placeholder.
  EXPECT_EQ(ui.CBIndexAudience->currentIndex(), -1);
  EXPECT_TRUE(audiences->TickedAudiences().empty());
  // With fallback asked for, both lists take Adults 15+ in place of the lost choices.
  panel->RefillAudiences(kept, true);
  EXPECT_EQ(ui.CBAudience->currentText(), QStringLiteral("Adults 15+"));
  EXPECT_EQ(ui.CBIndexAudience->currentText(), QStringLiteral("Adults 15+"));

  men->name = QStringLiteral("Men 16+");
  panel->RenameAudienceEverywhere(men);
  EXPECT_GE(ui.CBAudience->findText(QStringLiteral("Men 16+")), 0);
  EXPECT_GE(ui.CBIndexAudience->findText(QStringLiteral("Men 16+")), 0);
  EXPECT_EQ(audiences->Audiences().Text(audiences->Audiences().RowOf(men)),
            QStringLiteral("Men 16+"));
}

TEST_F(SelectionPanelTest, ADayPartGroupOffersItsDayParts) {
  panel->FillLists({}, {});
  choose(ui.CBDayPart, QStringLiteral("Drive"));
  // Moves the time band without its handler. The next day part choice must clear it, since only
  // one of the two may be set.
  ui.CBTimeBand->setCurrentIndex(1);
  choose(ui.CBDayPart, QStringLiteral("Drive"));
  EXPECT_EQ(ui.CBTimeBand->currentIndex(), 0) << "a day part or a time band, not both";

  const int before = reports;
  choose(ui.CBDaypartGroup, QStringLiteral("Other group"));
  EXPECT_EQ(texts(ui.CBDayPart), (QStringList{"- None -", "Night"}));
  EXPECT_EQ(ui.CBDayPart->currentIndex(), 0);
  EXPECT_EQ(reports, before + 1);
  choose(ui.CBCrossoverDPG, QStringLiteral("Other group"));
  EXPECT_EQ(texts(ui.CBCrossoverDP), (QStringList{"- Any -", "Night"}));
  // Changing the crossover group changes `CBCrossoverDP` but asks for no report.
  EXPECT_EQ(reports, before + 1) << "the crossover group alone asks for nothing";
}

TEST_F(SelectionPanelTest, WithoutACubeTheHandlersDoNothing) {
  // The provider below captures this by reference and returns null every time.
  TLocalRadioCube *none = nullptr;
  // Shares `ui` with the fixture's panel and is owned by `window`. The fixture's panel was never
  // filled in this test, so a count of 0 shows the idle fill did nothing.
  auto *idle = new TSelectionPanel(
      ui, dialogs, {*stations, *audiences, *surveys}, [&] { return none; }, loading, &window);
  int asked = 0;
  QObject::connect(idle, &TSelectionPanel::ReportWanted, [&] { ++asked; });
  idle->FillLists({}, {});
  // Each handler is called directly; with no cube, none of them asks for a report, shows a message
  // or opens a modal dialog.
  idle->CBTSAStationClick();
  idle->RGUserAllClick();
  idle->DayPartsActionExecute();
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(ui.CBBreakDown->count(), 0);
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('\n').toStdString();
  EXPECT_TRUE(dialogs.modalShown.empty());
}

} // namespace
