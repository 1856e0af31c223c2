// The station commands of the main window against the demo service:
// combination stations built, reported on, edited, copied and deleted; the
// station search from each of its places; categories kept over a restart;
// the postcode lookups both ways; station notes. Each step is checked
// against the service's own answers.

#include "audiences/frm_stations_selector.h"
#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "foundation/text_utils.h"
#include "main_window_fixture.h"
#include "report/data_request.h"
#include "report/tavro_report.h"
#include "stations/combination_rules.h"
#include "stations/frm_postcode_lookups.h"
#include "stations/frm_station_search.h"
#include "stations/frm_tsa_builder.h"
#include "stations/postcode_rules.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace tavro;
using namespace tavro::test;

namespace {

// Demo stations: 110 "Capital Region FM", 111 "Heart of Capital Region",
// 112 "Capital Region Country", 200 and 201 local stations of the capital.
constexpr int CapitalFM = 110, Heart = 111, Country = 112, LocalSound = 200, LocalRadio = 201;

// Shared helpers for the station command tests. They read the window's cube of stations, ask the
// demo service directly for what it stored, pull attribute values out of the service's station
// list, and drive the stations selector and the combination builder's lists. A test acts through
// the window and then checks the result against the service's own answers.
class StationCommandsTest : public MainWindowTest {
protected:
  // Dereferences the window's cube with no null check, so it is only usable while the fixture's
  // window exists; after restart() it returns the new window's cube.
  TLocalRadioCube &cube() { return *main->Cube(); }
  // Returns whatever StationByID gives for the ID; the deletion test relies on this being nullptr
  // once a station has been removed from the cube.
  TLocalStation *station(int id) { return cube().stations.StationByID(id); }
  // Linear scan for an exact name match, period suffix included (for example "Planner Capital
  // (Q)"); with duplicate names the first station in cube order wins, and an unknown name gives
  // nullptr.
  TLocalStation *named(const QString &name) {
    for (TLocalStation *s : cube().stations)
      if (s->name == name)
        return s;
    return nullptr;
  }
  // Logs in afresh with the user name as both login and password, so the answer reflects what the
  // service holds now, independent of the window's own session and caches.
  QString serviceStations(const QString &user = QStringLiteral("demo")) {
    // A session of its own; the list answers for the session's user.
    auto proxy = DemoService().Proxy();
    const QString session = proxy->login2(user, user, QStringLiteral("test-pc"));
    return proxy->Get_UserStationList2(session);
  }
  // The element of the service's station list named `name` (empty if none).
  QString serviceStation(const QString &name, const QString &user = QStringLiteral("demo")) {
    // The match is on the complete quoted value, so "Planner Capital" cannot hit "Planner Capital
    // (Q)". If the list reads <STATION ID="9" NAME="X (Q)" .../>, the search for NAME="X (Q)"
    // finds the attribute, lastIndexOf walks back to "<STATION", and the end is the first "/>"
    // after the name, plus its two characters.
    const QString list = serviceStations(user);
    const qsizetype at = list.indexOf(QStringLiteral("NAME=\"%1\"").arg(name));
    if (at < 0)
      return {};
    const qsizetype start = list.lastIndexOf(QStringLiteral("<STATION"), at);
    return list.mid(start, list.indexOf(QStringLiteral("/>"), at) + 2 - start);
  }
  // Returns the raw text between the quotes, with no entity decoding. The key starts with a space
  // so that, for example, NAME cannot match the tail of a longer attribute name. A missing
  // attribute gives an empty string.
  static QString attribute(const QString &element, const char *name) {
    const QString key = QStringLiteral(" %1=\"").arg(QLatin1String(name));
    const qsizetype at = element.indexOf(key);
    if (at < 0)
      return {};
    const qsizetype from = at + key.size();
    return element.mid(from, element.indexOf(QLatin1Char('"'), from) - from);
  }
  // Makes the station the selector's current row, the way a mouse press would; the context actions
  // below (edit, copy, delete, notes) act on that station. A failed ASSERT here only leaves this
  // helper, so the calling test carries on after the failure is recorded.
  void focus(const TLocalStation *s) {
    const int row = main->StationsSelector().Stations().RowOf(s);
    ASSERT_GE(row, 0) << s->name.toStdString();
    main->StationsSelector().CKDisplayStationsMouseDown(row);
  }
  // A missing action is recorded as a non-fatal failure and handed back as nullptr.
  QAction *action(const char *name) {
    auto *a = main->findChild<QAction *>(QLatin1String(name));
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  // Clears the selection first, so each call replaces the selection rather than adding to it. Rows
  // with no station object are skipped, and IDs not present in the list are quietly ignored.
  static void selectStations(QListWidget *list, std::initializer_list<int> ids) {
    list->clearSelection();
    for (int row = 0; row < list->count(); ++row) {
      const TLocalStation *s = TfrmTSABuilder::StationOf(*list, row);
      for (int id : ids)
        if (s && s->ID == id)
          list->item(row)->setSelected(true);
    }
  }
  // Station IDs in the list's row order; rows without a station are left out, so the result can be
  // shorter than count().
  static std::vector<int> idsIn(QListWidget *list) {
    std::vector<int> ids;
    for (int row = 0; row < list->count(); ++row)
      if (const TLocalStation *s = TfrmTSABuilder::StationOf(*list, row))
        ids.push_back(s->ID);
    return ids;
  }
  // The Reach cell of the grid's row `label` against the service's own
  // answer to the same request sent directly.
  void expectReachAsTheServiceAnswers(TLocalStation *tsa, TLocalStation *reporting) {
    TReportSelection s;
    s.tsaStation = tsa;
    s.reportingStation = reporting;
    s.survey = Chosen<TLocalSurvey>(list("CBSurvey"));
    s.audience = Chosen<TLocalDemographic>(list("CBAudience"));
    s.useOwnPeriod = true;
    s.measures[0] = true;
    auto proxy = DemoService().Session(QStringLiteral("demo"));
    // rowsOf maps each row label to its values; an empty map means the service answered nothing
    // usable, so comparing would prove nothing.
    const QMap<QString, QStringList> expected = rowsOf(proxy->getData_V5(ComposeRequest(s)));
    ASSERT_FALSE(expected.isEmpty());
    const TResultGridModel &g = grid();
    int compared = 0;
    // The bound r + 1 < rowCount leaves the grid's last row out of the comparison.
    for (int r = 0; r + 1 < g.rowCount(); ++r) {
      const QString label = g.data(g.index(r, 0)).toString();
      ASSERT_TRUE(expected.contains(label)) << label.toStdString();
      // The service's figure goes through the same formatting as the grid: 1234.5 with two
      // decimals reads "1,234.50" in an English locale, so the check follows the window's locale
      // and decimals setting.
      EXPECT_EQ(g.data(g.index(r, 1)).toString(),
                QLocale().toString(expected[label][0].toDouble(), 'f', main->Decimals()[0]))
          << label.toStdString();
      ++compared;
    }
    // Guards against a grid with only its last row passing without a single comparison.
    EXPECT_GT(compared, 0);
  }
};

// One combination is followed through its whole life: created, reported on, edited twice, copied
// and deleted. The pointer `combination` stays the same object across both edits, and the later
// steps depend on the earlier ones.
TEST_F(StationCommandsTest, BuildReportEditCopyAndDeleteACombination) {
  // New: three stations minus one, quarterly.
  dialogs.OnModal(QStringLiteral("tavro::TfrmTSABuilder"), [&](QDialog &d) {
    QTest::keyClicks(d.findChild<QLineEdit *>(QStringLiteral("EBName")),
                     QStringLiteral("Planner Capital"));
    auto *available = d.findChild<QListWidget *>(QStringLiteral("LBAvailable"));
    // Three stations go into the included list; the second selectStations call clears the first
    // selection, so only LocalRadio is added as an exclusion.
    selectStations(available, {CapitalFM, Heart, LocalSound});
    d.findChild<QPushButton *>(QStringLiteral("PBAddStation"))->click();
    selectStations(available, {LocalRadio});
    d.findChild<QPushButton *>(QStringLiteral("PBAddExclusion"))->click();
    screenshotOf(d, QStringLiteral("combination-builder"));
    return int(QDialog::Accepted);
  });
  // A tick on row 0 is set before creating, so the checks below can show that refilling the
  // selector keeps both the tick and the first row.
  main->StationsSelector().Stations().SetTicked(0, true);
  const QString tickedFirst = main->StationsSelector().Stations().Text(0);
  action("CombinationStationsAction")->trigger();
  const QString stored = serviceStation(QStringLiteral("Planner Capital (Q)"));
  ASSERT_FALSE(stored.isEmpty()) << dialogs.MessageTexts().join('\n').toStdString();
  // The stored make-up string is checked station by station, not as a whole, so the order of IDs
  // inside it does not matter.
  const QString makeUp = attribute(stored, "COMBIMAKEUPSTRING");
  for (int id : {CapitalFM, Heart, LocalSound})
    EXPECT_EQ(MakeUpPartOf(makeUp, id), TMakeUpPart::Included) << makeUp.toStdString();
  EXPECT_EQ(MakeUpPartOf(makeUp, LocalRadio), TMakeUpPart::Excluded);
  TLocalStation *combination = named(QStringLiteral("Planner Capital (Q)"));
  ASSERT_NE(combination, nullptr);
  // Indexes from 1, because row 0 of these lists holds an entry with no station, as the deletion
  // check below treats it.
  EXPECT_GE(FindObject(list("CBTSAStation"), combination), 1);
  EXPECT_GE(FindObject(list("CBStation"), combination), 1);
  EXPECT_GE(main->StationsSelector().Stations().RowOf(combination), 0);
  EXPECT_EQ(main->StationsSelector().TickedStations().size(), 1u) << "ticks kept";
  EXPECT_EQ(main->StationsSelector().Stations().Text(0), tickedFirst);
  // Visible to a colleague: a new combination is published.
  EXPECT_FALSE(
      serviceStation(QStringLiteral("Planner Capital (Q)"), QStringLiteral("colleague")).isEmpty());

  // As the reporting station, then as the TSA station.
  tickMeasures({0});
  // Choosing the combination as reporting station sends a report; an empty answer means the
  // request failed, and the messages shown are printed instead.
  choose("CBStation", FindObject(list("CBStation"), combination));
  ASSERT_FALSE(lastAnswer().isEmpty()) << dialogs.MessageTexts().join('\n').toStdString();
  expectReachAsTheServiceAnswers(nullptr, combination);
  // Choosing a TSA station also sets the reporting station to it, which the second check confirms
  // before the figures are compared.
  choose("CBTSAStation", FindObject(list("CBTSAStation"), combination));
  EXPECT_EQ(Chosen<TLocalStation>(list("CBTSAStation")), combination);
  EXPECT_EQ(Chosen<TLocalStation>(list("CBStation")), combination) << "the TSA station itself";
  expectReachAsTheServiceAnswers(combination, combination);
  screenshot(QStringLiteral("combination-as-tsa"));

  // Edit: a new name, half-yearly; the exclusion stays.
  focus(combination);
  EXPECT_TRUE(action("EditCombination1")->isEnabled());
  dialogs.OnModal(QStringLiteral("tavro::TfrmTSABuilder"), [&](QDialog &d) {
    auto *name = d.findChild<QLineEdit *>(QStringLiteral("EBName"));
    EXPECT_EQ(name->text(), QStringLiteral("Planner Capital"));
    EXPECT_EQ(idsIn(d.findChild<QListWidget *>(QStringLiteral("LBExcluded"))),
              (std::vector<int>{LocalRadio}));
    name->setText(QStringLiteral("Planner Coast"));
    // Index 1 is "Half Yearly" (checked at the reopening below); it turns the suffix into "(H)"
    // and the periodicity into 2.
    d.findChild<QComboBox *>(QStringLiteral("CBPeriod"))->setCurrentIndex(1);
    return int(QDialog::Accepted);
  });
  // The count is taken before the edit, so the rise proves that editing the chosen combination
  // rebuilds the report.
  const int requests = requestsSent();
  action("EditCombination1")->trigger();
  EXPECT_GT(requestsSent(), requests) << "the report is built again";
  const QString edited = serviceStation(QStringLiteral("Planner Coast (H)"));
  ASSERT_FALSE(edited.isEmpty()) << dialogs.MessageTexts().join('\n').toStdString();
  // The old name is gone from the service, so the edit renamed the stored station rather than
  // adding a second one.
  EXPECT_TRUE(serviceStation(QStringLiteral("Planner Capital (Q)")).isEmpty());
  // The same local object now carries the new name, so pointers held elsewhere (the report, the
  // lists) stay valid.
  EXPECT_EQ(combination->name, QStringLiteral("Planner Coast (H)"));
  EXPECT_EQ(combination->periodicity, 2);
  // In the TSA list the combination is shown with a further "(R)" after its period suffix.
  EXPECT_EQ(list("CBTSAStation")->currentText(), QStringLiteral("Planner Coast (H) (R)"));
  EXPECT_EQ(MakeUpPartOf(attribute(edited, "COMBIMAKEUPSTRING"), LocalRadio),
            TMakeUpPart::Excluded);

  // Edit again: one more station; still without the local one.
  focus(combination);
  // On reopening, the builder shows the bare name without the suffix, the stored period and the
  // exclusion; only Country is added this time.
  dialogs.OnModal(QStringLiteral("tavro::TfrmTSABuilder"), [&](QDialog &d) {
    EXPECT_EQ(d.findChild<QLineEdit *>(QStringLiteral("EBName"))->text(),
              QStringLiteral("Planner Coast"));
    EXPECT_EQ(d.findChild<QComboBox *>(QStringLiteral("CBPeriod"))->currentText(),
              QStringLiteral("Half Yearly"));
    EXPECT_EQ(idsIn(d.findChild<QListWidget *>(QStringLiteral("LBExcluded"))),
              (std::vector<int>{LocalRadio}));
    selectStations(d.findChild<QListWidget *>(QStringLiteral("LBAvailable")), {Country});
    d.findChild<QPushButton *>(QStringLiteral("PBAddStation"))->click();
    return int(QDialog::Accepted);
  });
  action("EditCombination1")->trigger();
  const QString twice =
      attribute(serviceStation(QStringLiteral("Planner Coast (H)")), "COMBIMAKEUPSTRING");
  EXPECT_EQ(MakeUpPartOf(twice, Country), TMakeUpPart::Included) << twice.toStdString();
  EXPECT_EQ(MakeUpPartOf(twice, LocalRadio), TMakeUpPart::Excluded) << twice.toStdString();
  // The cube's copy of the make-up matches the service's exactly, so the local state was refreshed
  // from the edit.
  EXPECT_EQ(combination->makeUpString, twice);

  // Copy: stored unpublished, with the same make-up.
  focus(combination);
  // The first answer clashes with an existing station's name and is refused with the message
  // checked below; the second answer is accepted. The copy takes the original's period, hence
  // "(H)".
  dialogs.AnswerInput({QStringLiteral("Gold 88"), QStringLiteral("Planner Copy")});
  action("CopyCombiStation1")->trigger();
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.messages.back().text,
            QStringLiteral("A Station with that name already exists"));
  const QString copy = serviceStation(QStringLiteral("Planner Copy (H)"));
  ASSERT_FALSE(copy.isEmpty()) << dialogs.MessageTexts().join('\n').toStdString();
  // The included and excluded parts are compared separately through ReadMakeUp, so the copy need
  // not repeat the make-up text character for character.
  EXPECT_EQ(ReadMakeUp(attribute(copy, "COMBIMAKEUPSTRING")).included, ReadMakeUp(twice).included);
  EXPECT_EQ(ReadMakeUp(attribute(copy, "COMBIMAKEUPSTRING")).excluded,
            (std::vector<int>{LocalRadio}));
  EXPECT_TRUE(
      serviceStation(QStringLiteral("Planner Copy (H)"), QStringLiteral("colleague")).isEmpty())
      << "a copy is not published";
  TLocalStation *copied = named(QStringLiteral("Planner Copy (H)"));
  ASSERT_NE(copied, nullptr);
  // The copy reaches the other station lists too, while the TSA choice made earlier stays as it
  // was.
  EXPECT_GE(FindObject(list("CBAwareStation"), copied), 1);
  EXPECT_EQ(Chosen<TLocalStation>(list("CBTSAStation")), combination) << "choices kept";

  // Delete the original while it is the TSA station: it leaves the
  // service, every list and the cube; the report falls back to national.
  focus(combination);
  // The handle and the ID are taken before deleting, because `combination` must not be used once
  // the station has left the cube.
  const TCubeHandle gone = combination->Handle();
  const int goneID = combination->ID;
  // It asks first, naming the station; "No" deletes nothing.
  dialogs.messages.clear();
  // The confirmation is answered No first: the station must remain on the service, in the cube
  // (its handle still resolves) and in the selector.
  dialogs.AnswerMessages({mrNo});
  action("DeleteCombinationStation1")->trigger();
  ASSERT_EQ(
      dialogs.MessageTexts(),
      QStringList{QStringLiteral(
          "Are you sure you wish to delete the combination station \"Planner Coast (H)\" ?")});
  EXPECT_FALSE(serviceStation(QStringLiteral("Planner Coast (H)")).isEmpty());
  EXPECT_EQ(ResolveCubeHandle(gone), combination);
  EXPECT_GE(main->StationsSelector().Stations().RowOf(combination), 0);
  dialogs.AnswerMessages({mrYes});
  action("DeleteCombinationStation1")->trigger();
  EXPECT_TRUE(serviceStation(QStringLiteral("Planner Coast (H)")).isEmpty());
  EXPECT_EQ(ResolveCubeHandle(gone), nullptr);
  EXPECT_EQ(cube().stations.StationByID(goneID), nullptr);
  // Every entry past row 0 in each of the eight station lists still has an object, so no list
  // keeps an entry for the deleted station.
  for (const char *name :
       {"CBTSAStation", "CBStation", "CBIndexStation", "CBListenTo", "CBDontListenTo",
        "CBAwareStation", "CBFirstPrefStation", "CBSecondPrefStation"})
    for (int i = 1; i < list(name)->count(); ++i)
      EXPECT_NE(EntryObject(list(name), i), nullptr) << name << " " << i;
  // With its TSA station gone the report falls back to row 0, and both report stations become
  // null.
  EXPECT_EQ(list("CBTSAStation")->currentIndex(), 0);
  EXPECT_EQ(main->Report().tsaStation.Get(), nullptr);
  EXPECT_EQ(main->Report().reportingStation.Get(), nullptr);
  // The selector still holds well over a hundred stations, including the copy, so the deletion
  // removed one station rather than emptying the list.
  EXPECT_GT(main->StationsSelector().Stations().Count(), 100);
  EXPECT_GE(main->StationsSelector().Stations().RowOf(copied), 0);

  // A plain station offers no combination commands.
  focus(station(CapitalFM));
  EXPECT_FALSE(action("EditCombination1")->isEnabled());
  EXPECT_FALSE(action("DeleteCombinationStation1")->isEnabled());
}

// Under the "user" filter the lists hold only the user's own stations after their next refill, so
// plain stations such as CapitalFM drop out of the TSA list. The builder must still show every
// included and excluded station of the combination, and the edit must store them all.
TEST_F(StationCommandsTest, EditingUnderTheUserFilterKeepsEveryPart) {
  // Only the user's own stations in the lists from their next refill.
  main->StationsSelector().findChild<QRadioButton *>(QStringLiteral("RBUser"))->click();
  dialogs.OnModal(QStringLiteral("tavro::TfrmTSABuilder"), [&](QDialog &d) {
    QTest::keyClicks(d.findChild<QLineEdit *>(QStringLiteral("EBName")), QStringLiteral("Mine"));
    auto *available = d.findChild<QListWidget *>(QStringLiteral("LBAvailable"));
    selectStations(available, {CapitalFM, Heart});
    d.findChild<QPushButton *>(QStringLiteral("PBAddStation"))->click();
    selectStations(available, {LocalRadio});
    d.findChild<QPushButton *>(QStringLiteral("PBAddExclusion"))->click();
    return int(QDialog::Accepted);
  });
  action("CombinationStationsAction")->trigger();
  TLocalStation *mine = named(QStringLiteral("Mine (Q)"));
  ASSERT_NE(mine, nullptr) << dialogs.MessageTexts().join('\n').toStdString();
  // FindObject gives -1 for an object that is not in the list.
  EXPECT_EQ(FindObject(list("CBTSAStation"), station(CapitalFM)), -1);
  EXPECT_GE(FindObject(list("CBTSAStation"), mine), 1);
  focus(mine);
  dialogs.OnModal(QStringLiteral("tavro::TfrmTSABuilder"), [&](QDialog &d) {
    // Both included stations still show in the builder, even though the filter keeps them out of
    // the window's lists.
    EXPECT_EQ(idsIn(d.findChild<QListWidget *>(QStringLiteral("LBSelected"))).size(), 2u);
    EXPECT_EQ(idsIn(d.findChild<QListWidget *>(QStringLiteral("LBExcluded"))),
              (std::vector<int>{LocalRadio}));
    d.findChild<QLineEdit *>(QStringLiteral("EBName"))->setText(QStringLiteral("Still Mine"));
    return int(QDialog::Accepted);
  });
  action("EditCombination1")->trigger();
  const QString stored = serviceStation(QStringLiteral("Still Mine (Q)"));
  ASSERT_FALSE(stored.isEmpty()) << dialogs.MessageTexts().join('\n').toStdString();
  EXPECT_EQ(ReadMakeUp(attribute(stored, "COMBIMAKEUPSTRING")).included.size(), 2u);
  EXPECT_EQ(MakeUpPartOf(attribute(stored, "COMBIMAKEUPSTRING"), LocalRadio),
            TMakeUpPart::Excluded);
  EXPECT_EQ(mine->makeUpString, attribute(stored, "COMBIMAKEUPSTRING"));
}

// One handler serves both openings of the builder; `opened` tells them apart. The first opening
// submits a name the service refuses, and the second checks that the builder comes back with the
// included station still in place, then cancels.
TEST_F(StationCommandsTest, ARefusedCombinationIsShownAndTheBuilderKeepsTheWork) {
  int opened = 0;
  const auto work = [&](QDialog &d) {
    ++opened;
    auto *include = d.findChild<QListWidget *>(QStringLiteral("LBSelected"));
    if (opened == 1) {
      // The service keeps no name with this word (the analyser would read
      // the station as closed).
      QTest::keyClicks(d.findChild<QLineEdit *>(QStringLiteral("EBName")),
                       QStringLiteral("Bad NoLongerReporting"));
      selectStations(d.findChild<QListWidget *>(QStringLiteral("LBAvailable")), {CapitalFM});
      d.findChild<QPushButton *>(QStringLiteral("PBAddStation"))->click();
      return int(QDialog::Accepted);
    }
    EXPECT_EQ(idsIn(include), (std::vector<int>{CapitalFM})) << "the work is kept";
    return int(QDialog::Rejected);
  };
  // Two registrations, because after the refusal the builder opens again; `opened` reaching 2
  // below confirms that it did.
  dialogs.OnModal(QStringLiteral("tavro::TfrmTSABuilder"), work);
  dialogs.OnModal(QStringLiteral("tavro::TfrmTSABuilder"), work);
  action("CombiStationsButtonAction")->trigger();
  EXPECT_EQ(opened, 2);
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.messages.back().type, TMsgDlgType::Error);
  // The error shown carries the refused word in upper case, as the service reports it.
  EXPECT_TRUE(dialogs.messages.back().text.contains(QStringLiteral("NOLONGERREPORTING")))
      << dialogs.messages.back().text.toStdString();
  EXPECT_FALSE(serviceStations().contains(QStringLiteral("Bad")));
}

// The same search dialog is used from four buttons on the window and from the stations selector.
// `pick` prepares the dialog's next opening: it types the text and accepts the first hit, or
// cancels when nothing is listed.
TEST_F(StationCommandsTest, EachSearchChoosesInItsList) {
  auto pick = [&](const QString &text) {
    dialogs.OnModal(QStringLiteral("tavro::TfrmStationSearch"), [text](QDialog &d) {
      auto &search = static_cast<TfrmStationSearch &>(d);
      QTest::keyClicks(d.findChild<QLineEdit *>(QStringLiteral("EBSearch")), text);
      screenshotOf(d, QStringLiteral("station-search"));
      // Cancelling on an empty result makes a station the search cannot find show up as a failed
      // check, not as some other station being chosen.
      if (search.ListedTexts().isEmpty())
        return int(QDialog::Rejected);
      search.SelectRow(0);
      return int(QDialog::Accepted);
    });
  };
  tickMeasures({0});
  // The window builds the search dialog on its first use; `kept` below shows that it then keeps
  // the same instance.
  EXPECT_EQ(main->StationSearch(), nullptr) << "made on first use";
  pick(QStringLiteral("Capital Region FM"));
  main->findChild<QPushButton *>(QStringLiteral("PBTSAStationSearch"))->click();
  EXPECT_EQ(Chosen<TLocalStation>(list("CBTSAStation")), station(CapitalFM))
      << dialogs.MessageTexts().join('\n').toStdString();
  // The reporting station follows the new TSA station, which shows that the TSA change ran in
  // full.
  EXPECT_EQ(list("CBStation")->currentText(), QStringLiteral("Capital Region FM"))
      << "the TSA change ran";
  TfrmStationSearch *kept = main->StationSearch();
  ASSERT_NE(kept, nullptr);

  pick(QStringLiteral("heart of capital"));
  int requests = requestsSent();
  main->findChild<QPushButton *>(QStringLiteral("PBReportingStationSearch"))->click();
  EXPECT_EQ(Chosen<TLocalStation>(list("CBStation")), station(Heart));
  // A new request shows that choosing a reporting station from the search reruns the report.
  EXPECT_GT(requestsSent(), requests);

  // A station breakdown disables "Reporting Station" and its search.
  chooseText("CBBreakDown", QStringLiteral("Station"));
  EXPECT_FALSE(list("CBStation")->isEnabled());
  EXPECT_FALSE(
      main->findChild<QPushButton *>(QStringLiteral("PBReportingStationSearch"))->isEnabled());
  chooseText("CBBreakDown", QStringLiteral("Survey"));
  EXPECT_TRUE(list("CBStation")->isEnabled());
  EXPECT_TRUE(
      main->findChild<QPushButton *>(QStringLiteral("PBReportingStationSearch"))->isEnabled());
  chooseText("CBBreakDown", QStringLiteral("- None -"));

  pick(QStringLiteral("Country"));
  // Button1 and Button2 search for the crossover lists' "listen to" and "don't listen to"
  // stations.
  main->findChild<QPushButton *>(QStringLiteral("Button1"))->click();
  EXPECT_EQ(Chosen<TLocalStation>(list("CBListenTo")), station(Country));
  pick(QStringLiteral("NBK 1"));
  requests = requestsSent();
  main->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
  EXPECT_EQ(list("CBDontListenTo")->currentText(), QStringLiteral("NBK 1"));
  EXPECT_GT(requestsSent(), requests);
  EXPECT_EQ(main->StationSearch(), kept) << "one search dialog for the window's life";
  auto *options = main->findChild<QTabWidget *>(QStringLiteral("PageControlOptions"));
  options->setCurrentWidget(main->findChild<QWidget *>(QStringLiteral("tabCrossover")));
  screenshot(QStringLiteral("main-window-search-buttons"));

  // The stations selector's "Search" ticks what it finds.
  pick(QStringLiteral("NBK 2"));
  // From the selector the search ticks the station it finds; exactly one tick shows that nothing
  // else was ticked along with it.
  main->StationsSelector().findChild<QPushButton *>(QStringLiteral("PBStationListSearch"))->click();
  const std::vector<TLocalStation *> ticked = main->StationsSelector().TickedStations();
  ASSERT_EQ(ticked.size(), 1u);
  EXPECT_EQ(ticked[0]->name, QStringLiteral("NBK 2"));
  screenshotOf(main->StationsSelector(), QStringLiteral("stations-selector-search"));
}

// A category is made from inside the TSA search and checked before and after a restart. The input
// answer and the categorize handler are set up before Categorise is clicked, because the click
// opens that nested dialog.
TEST_F(StationCommandsTest, CategoriesSurviveARestart) {
  QStringList byName, inCategory, categoryStations;
  QString shownCategory;
  dialogs.OnModal(QStringLiteral("tavro::TfrmStationSearch"), [&](QDialog &d) {
    auto &search = static_cast<TfrmStationSearch &>(d);
    // The TSA search lists every station by name, not by number.
    byName = search.ListedTexts();
    d.findChild<QRadioButton *>(QStringLiteral("RBCategory"))->click();
    dialogs.AnswerInput({QStringLiteral("Planner Picks")});
    dialogs.OnModal(QStringLiteral("tavro::TfrmCategorizeStations"), [&](QDialog &c) {
      c.findChild<QPushButton *>(QStringLiteral("PBNew"))->click();
      auto *available = c.findChild<QListWidget *>(QStringLiteral("LBAvailable"));
      for (int row = 0; row < available->count(); ++row) {
        const QString text = available->item(row)->text();
        // Exactly two rows end up selected; each row's selection is set to whether its text is one
        // of the two names.
        available->item(row)->setSelected(text == QStringLiteral("Gold 88") ||
                                          text == QStringLiteral("Capital Region FM"));
      }
      c.findChild<QPushButton *>(QStringLiteral("PBAdd"))->click();
      screenshotOf(c, QStringLiteral("categorize-stations"));
      return int(QDialog::Accepted);
    });
    d.findChild<QPushButton *>(QStringLiteral("PBCategorise"))->click();
    // After Categorise the list shows the category the box shows.
    shownCategory = d.findChild<QComboBox *>(QStringLiteral("CBCategories"))->currentText();
    inCategory = search.ListedTexts();
    return int(QDialog::Rejected);
  });
  main->findChild<QPushButton *>(QStringLiteral("PBTSAStationSearch"))->click();
  // CategoryText ends each category with a semicolon.
  EXPECT_EQ(station(CapitalFM)->CategoryText(), QStringLiteral("Planner Picks;"));
  ASSERT_GT(byName.size(), 20);
  QStringList sorted = byName;
  // A stable sort with NaturalCompare that leaves the list unchanged shows that the search already
  // lists names in that order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
    return NaturalCompare(a, b, TextOrder()) < 0;
  });
  EXPECT_EQ(byName, sorted);
  ASSERT_FALSE(shownCategory.isEmpty());
  // The expected members come from the cube: every station whose CategoryText contains the shown
  // category, ignoring case. DisplayName is used because the search lists display names, which
  // carry a suffix such as " (T)".
  for (const TLocalStation *s : cube().stations)
    if (s->CategoryText().contains(shownCategory, Qt::CaseInsensitive))
      categoryStations << s->DisplayName();
  inCategory.sort();
  categoryStations.sort();
  EXPECT_EQ(inCategory, categoryStations) << shownCategory.toStdString();
  // A category list shorter than the full list shows that the filter took effect.
  EXPECT_LT(inCategory.size(), byName.size());

  // After the restart both stations still carry the category, so it was stored, not only held in
  // memory.
  restart();
  EXPECT_EQ(station(CapitalFM)->CategoryText(), QStringLiteral("Planner Picks;"));
  EXPECT_EQ(named(QStringLiteral("Gold 88"))->CategoryText(), QStringLiteral("Planner Picks;"));
  QStringList found;
  dialogs.OnModal(QStringLiteral("tavro::TfrmStationSearch"), [&](QDialog &d) {
    auto &search = static_cast<TfrmStationSearch &>(d);
    d.findChild<QRadioButton *>(QStringLiteral("RBCategory"))->click();
    auto *categories = d.findChild<QComboBox *>(QStringLiteral("CBCategories"));
    const int at = categories->findText(QStringLiteral("Planner Picks"));
    EXPECT_GE(at, 0);
    categories->setCurrentIndex(at);
    // setCurrentIndex does not emit activated, which Qt sends only on user interaction, so the
    // signal is emitted by hand to make the search refill its list.
    emit categories->activated(at);
    found = search.ListedTexts();
    screenshotOf(d, QStringLiteral("station-search-category"));
    return int(QDialog::Rejected);
  });
  main->findChild<QPushButton *>(QStringLiteral("PBTSAStationSearch"))->click();
  found.sort();
  EXPECT_EQ(found, (QStringList{"Capital Region FM (T)", "Gold 88 (T)"}));
}

// Both postcode lookups, checked against the service. The first lists the postcodes of one local
// station; the first of these is then looked up the other way. The service's answers for that
// postcode and for its area are turned into station names and compared.
TEST_F(StationCommandsTest, PostcodesBothWays) {
  auto proxy = DemoService().Session(QStringLiteral("demo"));
  TLocalStation *local = station(LocalSound);
  ASSERT_NE(local, nullptr);

  QStringList postcodes;
  // Setting the current row is what makes the lookup load the station's postcodes; PostCodes() is
  // read straight after it.
  dialogs.OnModal(QStringLiteral("tavro::TfrmStationPostCodeLookup"), [&](QDialog &d) {
    auto &lookup = static_cast<TfrmStationPostCodeLookup &>(d);
    auto *stations = d.findChild<QListWidget *>(QStringLiteral("LBStations"));
    const QList<QListWidgetItem *> rows = stations->findItems(local->name, Qt::MatchExactly);
    EXPECT_EQ(rows.size(), 1);
    stations->setCurrentItem(rows.value(0));
    postcodes = lookup.PostCodes();
    EXPECT_TRUE(lookup.Problem().isEmpty()) << lookup.Problem().toStdString();
    screenshotOf(d, QStringLiteral("station-postcode-lookup"));
    return int(QDialog::Accepted);
  });
  action("LookupPostcodesFromStationAction")->trigger();
  ASSERT_FALSE(postcodes.isEmpty()) << dialogs.MessageTexts().join('\n').toStdString();
  // The service's list is sorted the same way the dialog sorts its own, so the two are compared in
  // full, order included.
  EXPECT_EQ(postcodes,
            SortedForDisplay(ServiceListItems(proxy->stationPostCodes(local->industryCode))));

  QStringList exact, part;
  QString caption;
  dialogs.OnModal(QStringLiteral("tavro::TfrmPostCodeStationLookup"), [&](QDialog &d) {
    auto &lookup = static_cast<TfrmPostCodeStationLookup &>(d);
    auto *list = d.findChild<QListWidget *>(QStringLiteral("listBoxPostCodes"));
    const QList<QListWidgetItem *> rows = list->findItems(postcodes.first(), Qt::MatchExactly);
    EXPECT_EQ(rows.size(), 1);
    list->setCurrentItem(rows.value(0));
    exact = lookup.ExactMatches();
    part = lookup.PartMatches();
    caption = lookup.OverlapCaption();
    EXPECT_TRUE(lookup.Problem().isEmpty()) << lookup.Problem().toStdString();
    screenshotOf(d, QStringLiteral("postcode-station-lookup"));
    return int(QDialog::Accepted);
  });
  action("LookupStationFromPostcodeAction")->trigger();
  EXPECT_EQ(caption,
            QStringLiteral("Stations which encompass some part of - ") + postcodes.first().left(4));
  EXPECT_TRUE(exact.contains(local->name)) << exact.join(',').toStdString();
  EXPECT_TRUE(exact.contains(QStringLiteral("NBK 1"))) << "a national station is heard there";
  // What the service lists for the postcode and its area, by name.
  const TLocalTAVROQuestion *question = PostcodeQuestion(cube().questions);
  ASSERT_NE(question, nullptr);
  // The postcode's name is turned into its answer code in the cube's postcode question; if no
  // answer matches, the service is asked for code -1.
  int code = -1;
  for (const TLocalQuestionAnswer *a : question->answers)
    if (a->name == postcodes.first())
      code = a->code;
  QStringList expectedExact, expectedPart;
  CollectStationNames(proxy->postCodeStations(code), cube().stations, expectedExact);
  // MajorCode reduces the postcode to its area, whose stations give the part matches.
  CollectStationNames(proxy->majorPostCodeStations(MajorCode(postcodes.first())), cube().stations,
                      expectedPart);
  EXPECT_EQ(exact, SortedForDisplay(expectedExact));
  EXPECT_EQ(part, SortedForDisplay(expectedPart));
  // Every exact match is expected to cover part of the area too, so the part list is never the
  // shorter one.
  EXPECT_GE(part.size(), exact.size());
}

// Station notes: none at first, Cancel sends nothing, a saved note reads back, and a note the
// service will not keep is refused while the old note stays.
TEST_F(StationCommandsTest, NotesAreWrittenReadAndTheirFailuresShown) {
  auto proxy = DemoService().Session(QStringLiteral("demo"));
  TLocalStation *heart = station(Heart);
  focus(heart);
  action("ViewNotes1")->trigger();
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.messages.back().text,
            QStringLiteral("There are no notes for Heart of Capital Region."));

  // std::nullopt answers the input box as if Cancel were pressed.
  dialogs.AnswerInput({std::nullopt});
  action("AddNote1")->trigger();
  EXPECT_TRUE(proxy->getStationNotes(Heart).isEmpty()) << "Cancel sends nothing";

  dialogs.AnswerInput({QStringLiteral("Breakfast show moves to 06:00")});
  action("AddNote1")->trigger();
  EXPECT_EQ(proxy->getStationNotes(Heart), QStringLiteral("Breakfast show moves to 06:00"));
  action("ViewNotes1")->trigger();
  EXPECT_EQ(dialogs.messages.back().text, QStringLiteral("Breakfast show moves to 06:00"));

  // A note the service will not keep: the refusal is shown, the old note stays.
  const size_t before = dialogs.messages.size();
  // A 20000-character note is one the service refuses; the error shown and the unchanged note
  // confirm it.
  dialogs.AnswerInput({QString(20000, QLatin1Char('x'))});
  action("AddNote1")->trigger();
  ASSERT_GT(dialogs.messages.size(), before);
  EXPECT_EQ(dialogs.messages.back().type, TMsgDlgType::Error);
  EXPECT_EQ(proxy->getStationNotes(Heart), QStringLiteral("Breakfast show moves to 06:00"));
  // Notes are a paragraph: every box asked for them took several lines.
  EXPECT_EQ(dialogs.linesAsked, dialogs.inputsAsked);
  EXPECT_EQ(dialogs.linesAsked.size(), 3u);
}

// Notes on a colleague's combination: the user is told before writing
// them, as for editing it; "No" asks for no text and sends nothing, "Yes"
// lets them try and shows the service's refusal.
TEST_F(StationCommandsTest, NotesOnAColleaguesCombinationAreAskedAboutFirst) {
  // The colleague makes a combination of Heart and Country under its own session. The timestamp
  // keeps the name unique from run to run. The user makes one with the same make-up named "Own "
  // plus that name, and a restart loads both into the cube.
  auto colleague = DemoService().Proxy();
  const QString colleagueGuid = colleague->login2(
      QStringLiteral("colleague"), QStringLiteral("colleague"), QStringLiteral("pc"));
  const QString name =
      QStringLiteral("Colleague Notes %1").arg(QDateTime::currentMSecsSinceEpoch());
  colleague->addStation2(colleagueGuid, QStringLiteral("%1,%2,").arg(Heart).arg(Country), name,
                         true, true, 1);
  auto own = DemoService().Proxy();
  own->addStation2(
      own->login2(QStringLiteral("demo"), QStringLiteral("demo"), QStringLiteral("pc")),
      QStringLiteral("%1,%2,").arg(Heart).arg(Country), QStringLiteral("Own ") + name, true, true,
      1);
  restart();
  TLocalStation *combination = nullptr;
  // Matching by prefix allows for the period suffix on local names; "Own …" does not start with
  // `name`, so only the colleague's combination is found.
  for (TLocalStation *s : cube().stations)
    if (s->name.startsWith(name))
      combination = s;
  ASSERT_NE(combination, nullptr) << "the colleague's combination is listed";
  const int id = combination->ID;
  focus(combination);
  dialogs.messages.clear();
  dialogs.inputsAsked.clear();
  // The warning is answered No; the input answer is queued but must not be used, because no notes
  // box may open.
  dialogs.AnswerMessages({mrNo});
  dialogs.AnswerInput({QStringLiteral("not asked for")});
  action("AddNote1")->trigger();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(dialogs.messages[0].text.contains(QStringLiteral("belongs to a colleague")))
      << dialogs.messages[0].text.toStdString();
  EXPECT_TRUE(dialogs.inputsAsked.empty()) << "no notes box after No";

  dialogs.messages.clear();
  dialogs.AnswerMessages({mrYes});
  dialogs.AnswerInput({QStringLiteral("Mine now")});
  action("AddNote1")->trigger();
  EXPECT_EQ(dialogs.inputsAsked.size(), 1u);
  // The warning and then the service's refusal: two messages, the second an error; the colleague's
  // session sees no note.
  ASSERT_EQ(dialogs.messages.size(), 2u) << dialogs.MessageTexts().join('\n').toStdString();
  EXPECT_EQ(dialogs.messages[1].type, TMsgDlgType::Error);
  EXPECT_TRUE(DemoService().Session(QStringLiteral("colleague"))->getStationNotes(id).isEmpty());

  // The user's own combination asks nothing.
  dialogs.messages.clear();
  dialogs.inputsAsked.clear();
  dialogs.AnswerInput({QStringLiteral("Own combination's note")});
  TLocalStation *mine = nullptr;
  for (TLocalStation *s : cube().stations)
    if (s->name.startsWith(QStringLiteral("Own ") + name))
      mine = s;
  ASSERT_NE(mine, nullptr);
  focus(mine);
  action("AddNote1")->trigger();
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('\n').toStdString();
  EXPECT_EQ(dialogs.inputsAsked.size(), 1u);
  EXPECT_EQ(DemoService().Session(QStringLiteral("demo"))->getStationNotes(mine->ID),
            QStringLiteral("Own combination's note"));
}

// "Export Combo Areas etc" sits in the selector's menu but stays hidden until the IAmZenbo flag is
// set in the analyser's settings. Once it is visible it writes the focused combination's make-up
// to a tab-separated file with CRLF line ends.
TEST_F(StationCommandsTest, ExportComboAreasOnlyWhereAskedFor) {
  auto *menu = main->StationsSelector().findChild<QMenu *>(QStringLiteral("popupStations"));
  ASSERT_NE(menu, nullptr);
  // The menu decides what it shows on aboutToShow, so the signal is emitted by hand before
  // visibility is read.
  emit menu->aboutToShow();
  EXPECT_FALSE(action("ExportComboAreasetc1")->isVisible());
  QStringList items;
  for (const QAction *a : menu->actions())
    items << a->text();
  EXPECT_EQ(items,
            (QStringList{"View Notes", "Add Note", "Edit Combination", "Copy Combi Station",
                         "Export Combo Areas etc", "Delete Combination Station", "Select All"}));

  // The flag is written before restart(), so the new window starts with it set.
  TMyIniFile(AnalyserSettingsStore).WriteBool(DefaultsSection, QStringLiteral("IAmZenbo"), true);
  restart();
  // A combination to export.
  dialogs.OnModal(QStringLiteral("tavro::TfrmTSABuilder"), [&](QDialog &d) {
    QTest::keyClicks(d.findChild<QLineEdit *>(QStringLiteral("EBName")), QStringLiteral("Export"));
    auto *available = d.findChild<QListWidget *>(QStringLiteral("LBAvailable"));
    selectStations(available, {Heart});
    d.findChild<QPushButton *>(QStringLiteral("PBAddStation"))->click();
    selectStations(available, {LocalRadio});
    d.findChild<QPushButton *>(QStringLiteral("PBAddExclusion"))->click();
    return int(QDialog::Accepted);
  });
  action("CombinationStationsAction")->trigger();
  TLocalStation *combination = named(QStringLiteral("Export (Q)"));
  ASSERT_NE(combination, nullptr) << dialogs.MessageTexts().join('\n').toStdString();
  // The menu is looked up again because the pointer from before the restart belongs to the old
  // window.
  menu = main->StationsSelector().findChild<QMenu *>(QStringLiteral("popupStations"));
  emit menu->aboutToShow();
  EXPECT_TRUE(action("ExportComboAreasetc1")->isVisible());

  // The folder and the file in it are removed when `folder` goes out of scope at the end of the
  // test.
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("export.txt"));
  focus(combination);
  dialogs.AnswerFileNames({path});
  action("ExportComboAreasetc1")->trigger();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << dialogs.MessageTexts().join('\n').toStdString();
  const QByteArray bytes = file.readAll();
  EXPECT_TRUE(bytes.startsWith("Combination station\tExport (Q)\r\n")) << bytes.toStdString();
  // 111 is Heart's ID; each station line reads the ID, a tab and the name, then CRLF.
  EXPECT_TRUE(bytes.contains("Included stations\r\n111\tHeart of Capital Region\r\n"));
  EXPECT_TRUE(bytes.contains(QStringLiteral("Excluded stations\r\n%1\t%2\r\n")
                                 .arg(LocalRadio)
                                 .arg(station(LocalRadio)->name)
                                 .toLatin1()));
}

} // namespace
