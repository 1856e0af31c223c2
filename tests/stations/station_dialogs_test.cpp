// The station dialogs on a small cube without a service: the search, the
// categorize dialog, the combination builder, the postcode lookups, and the
// stations selector's "Search" and menu state.

#include "accessible_names.h"
#include "audiences/frm_stations_selector.h"
#include "qt_gtest_printers.h"
#include "screenshots.h"
#include "scripted_dialogs.h"
#include "station_fixture.h"
#include "stations/frm_categorize_stations.h"
#include "stations/frm_postcode_lookups.h"
#include "stations/frm_station_search.h"
#include "stations/frm_tsa_builder.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// Looks up a descendant widget by object name. A missing widget is reported as a test failure that
// carries the name, and the null pointer is still returned to the caller.
template <class T>
T *child(const QWidget &w, const char *name) {
  T *found = w.findChild<T *>(QLatin1String(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// Collects the text of each item in row order, so a list's contents can be compared with a
// QStringList literal.
QStringList texts(const QListWidget *list) {
  QStringList all;
  for (int i = 0; i < list->count(); ++i)
    all << list->item(i)->text();
  return all;
}

// Clears the selection first, so only items whose text is in `wanted` end up selected. Items that
// share a text are all selected, and wanted texts that no item has are ignored.
void select(QListWidget *list, const QStringList &wanted) {
  list->clearSelection();
  for (int i = 0; i < list->count(); ++i)
    if (wanted.contains(list->item(i)->text()))
      list->item(i)->setSelected(true);
}

// A dialog as the user sees it, when TAVRO_SCREENSHOT_DIR names a folder.
void screenshotOf(QWidget &window, const QString &name) { KeepScreenshot(window, name); }

// Applies the shared accessible-name check to every widget of a form.
void expectAccessibleNames(QWidget &form) { ExpectAccessibleNames(form); }

// ------------------------------------------------------------ the search

class StationSearchTest : public testing::Test {
protected:
  // The fixture's eight stations, including the two combinations 900 and 901. It is declared
  // before `search` and, like `dialogs`, is therefore built before it.
  StationCube c;
  ScriptedDialogs dialogs;
  // Built from `dialogs`, which works because members are initialised in declaration order and
  // `dialogs` comes first.
  TfrmStationSearch search{dialogs};

  // The search needs the cube before each test opens it.
  void SetUp() override { search.SetCube(&c.cube); }
  QPushButton *ok() { return child<QPushButton>(search, "PBOK"); }
  QLineEdit *text() { return child<QLineEdit>(search, "EBSearch"); }
};

TEST_F(StationSearchTest, TypingAndTheGroupsRefilterAndOkFollowsTheSelection) {
  EXPECT_EQ(search.windowTitle(), QStringLiteral("Station Search"));
  expectAccessibleNames(search);
  // The script runs while the dialog named here is modal. The int it returns is taken as the
  // dialog's result.
  dialogs.OnModal(QStringLiteral("tavro::TfrmStationSearch"), [&](QDialog &) {
    EXPECT_FALSE(ok()->isEnabled());
    // The fixture has eight stations, but "Kestria FM" and "kestria fm" are one text in another
    // case, so 8 - 1 = 7 rows.
    EXPECT_EQ(search.ListedTexts().size(), 7) << "\"kestria fm\" listed once";
    QTest::keyClicks(text(), QStringLiteral("fM"));
    // "fM" matches regardless of case. "kestria fm" stays out as the repeat of "Kestria FM".
    EXPECT_EQ(search.ListedTexts(), (QStringList{"Kestria FM", "Gold FM"}));
    search.SelectRow(1);
    EXPECT_TRUE(ok()->isEnabled());
    // In the fixture Kestria FM has sponsorship 1 and Gold FM has 0, so only Kestria FM is left.
    child<QRadioButton>(search, "RBSponsorship")->click();
    EXPECT_EQ(search.ListedTexts(), (QStringList{"Kestria FM"}));
    EXPECT_FALSE(ok()->isEnabled()) << "a refilter leaves nothing selected";
    child<QRadioButton>(search, "RBAirtimeAll")->click();
    // Reporting keeps the trading-0 stations, and clearing the text at the next step lists all
    // four of them.
    child<QRadioButton>(search, "RBReporting")->click();
    text()->clear();
    EXPECT_EQ(search.ListedTexts(),
              (QStringList{"Radio One", "Talk Kestria", "North (Q)", "South Hits (Y)"}));
    // Row 1 is Talk Kestria, whose ID 20 comes back through `id`.
    search.SelectRow(1);
    return int(QDialog::Accepted);
  });
  int id = -1;
  // SearchStation returns true only when the dialog is accepted with a station selected.
  ASSERT_TRUE(search.SearchStation(c.Offers(), id));
  EXPECT_EQ(id, 20);

  // The next run starts with an empty text and the groups as left.
  dialogs.OnModal(QStringLiteral("tavro::TfrmStationSearch"), [&](QDialog &) {
    EXPECT_TRUE(text()->text().isEmpty());
    EXPECT_TRUE(child<QRadioButton>(search, "RBReporting")->isChecked());
    // The Reporting group kept from the last run still narrows the list to the same four stations.
    EXPECT_EQ(search.ListedTexts().size(), 4);
    EXPECT_FALSE(ok()->isEnabled());
    return int(QDialog::Accepted); // OK without a selection picks nothing
  });
  // The dialog was accepted, but nothing was selected, so no station is returned.
  EXPECT_FALSE(search.SearchStation(c.Offers(), id));
}

TEST_F(StationSearchTest, DoubleClickAndTheKeyboardChoose) {
  dialogs.OnModal(QStringLiteral("tavro::TfrmStationSearch"), [&](QDialog &d) {
    // The dialog is shown so the list view is laid out and the click position falls on a real row.
    d.show();
    QTest::keyClicks(text(), QStringLiteral("talk"));
    auto *list = child<QListView>(search, "LBStations");
    // After typing "talk" only Talk Kestria is listed, so row 0 is station 20.
    const QRect first = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    // The first click selects the row and the double click accepts the dialog, which the next line
    // confirms through result().
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(d.result(), int(QDialog::Accepted));
    d.hide();
    return d.result();
  });
  int id = -1;
  ASSERT_TRUE(search.SearchStation(c.Offers(), id));
  EXPECT_EQ(id, 20);

  dialogs.OnModal(QStringLiteral("tavro::TfrmStationSearch"), [&](QDialog &) {
    QTest::keyClicks(text(), QStringLiteral("gold"));
    // "gold" leaves only Gold FM, and Down moves the selection onto it, which gives ID 12.
    QTest::keyClick(text(), Qt::Key_Down);
    EXPECT_TRUE(ok()->isEnabled()) << "Down selects the first station found";
    return int(QDialog::Accepted);
  });
  ASSERT_TRUE(search.SearchStation(c.Offers(), id));
  EXPECT_EQ(id, 12);
}

TEST_F(StationSearchTest, CategoryModeListsTheCategorysStations) {
  // Three stations get category texts: station 11 has News and Local, 20 has Newstalk and 12 has
  // Music.
  c.Station(11)->InitCategoryText(QStringLiteral("News;Local;"));
  c.Station(20)->InitCategoryText(QStringLiteral("Newstalk;"));
  c.Station(12)->InitCategoryText(QStringLiteral("Music;"));
  dialogs.OnModal(QStringLiteral("tavro::TfrmStationSearch"), [&](QDialog &d) {
    d.show();
    auto *categories = child<QComboBox>(search, "CBCategories");
    EXPECT_FALSE(categories->isVisible()) << "hidden while searching by name";
    child<QRadioButton>(search, "RBCategory")->click();
    EXPECT_TRUE(categories->isVisible());
    // Four names met in station order: News, Local, Music, Newstalk.
    EXPECT_EQ(categories->count(), 4);
    EXPECT_EQ(categories->currentText(), QStringLiteral("News"));
    // The category already chosen lists its stations at once (before, all
    // stations stayed until the category was chosen a second time); the
    // search's category filter finds "News" inside "Newstalk" too.
    EXPECT_EQ(search.ListedTexts(), (QStringList{"Kestria FM", "Talk Kestria"}));
    categories->setCurrentIndex(0);
    // A QComboBox emits activated only for user interaction, not for setCurrentIndex, so the test
    // emits it by hand.
    emit categories->activated(0);
    EXPECT_EQ(search.ListedTexts(), (QStringList{"Kestria FM", "Talk Kestria"}));
    // Eight, the size of the fixture's station list, which is the upper bound for the name list.
    const int all = int(c.Offers().size());
    child<QRadioButton>(search, "RBName")->click();
    EXPECT_FALSE(categories->isVisible());
    // The name list can hold at most all eight offers.
    EXPECT_GT(search.ListedTexts().size(), 2) << "the name search lists again";
    EXPECT_LE(search.ListedTexts().size(), all);
    d.hide();
    return int(QDialog::Rejected);
  });
  int id = -1;
  // A rejected run returns false and leaves `id` as it was.
  EXPECT_FALSE(search.SearchStation(c.Offers(), id));
}

TEST_F(StationSearchTest, CategoriseEditsTheStationsAndRefillsTheCategories) {
  dialogs.OnModal(QStringLiteral("tavro::TfrmStationSearch"), [&](QDialog &) {
    auto *categories = child<QComboBox>(search, "CBCategories");
    // No station has a category text in this test, so the box starts empty.
    EXPECT_EQ(categories->count(), 0);
    // Queues "Drive" as the answer to the input prompt that PBNew opens.
    dialogs.AnswerInput({QStringLiteral("Drive")});
    // Registered before PBCategorise is clicked, so the categorize dialog it opens is scripted.
    dialogs.OnModal(QStringLiteral("tavro::TfrmCategorizeStations"), [&](QDialog &d) {
      child<QPushButton>(d, "PBNew")->click();
      select(child<QListWidget>(d, "LBAvailable"), {"Gold FM"});
      child<QPushButton>(d, "PBAdd")->click();
      return int(QDialog::Accepted);
    });
    child<QPushButton>(search, "PBCategorise")->click();
    // After the categorize dialog closes, the search's category box is refilled from the stations'
    // new texts.
    EXPECT_EQ(categories->count(), 1);
    EXPECT_EQ(categories->currentText(), QStringLiteral("Drive"));
    emit categories->activated(0);
    EXPECT_EQ(search.ListedTexts(), (QStringList{"Gold FM"}));
    return int(QDialog::Rejected);
  });
  int id = -1;
  // The search's own result does not matter here. The check below shows the categorize dialog's OK
  // reached station 12 itself.
  search.SearchStation(c.Offers(), id);
  // The added name ends with its own ";".
  EXPECT_EQ(c.Station(12)->CategoryText(), QStringLiteral("Drive;"));
}

// ---------------------------------------------------- categorize dialog

class CategorizeTest : public testing::Test {
protected:
  StationCube c;
  ScriptedDialogs dialogs;

  // News is a whole name in the texts of stations 11, 21 and 12. Station 20 has only "Newstalk",
  // which holds "News" only as a part.
  void SetUp() override {
    c.Station(11)->InitCategoryText(QStringLiteral("News;Local;"));
    c.Station(20)->InitCategoryText(QStringLiteral("Newstalk;"));
    c.Station(21)->InitCategoryText(QStringLiteral("News;"));
    c.Station(12)->InitCategoryText(QStringLiteral("Music;News;"));
  }
  // Runs the dialog; `act` works it and answers how it closes.
  bool run(const std::function<int(TfrmCategorizeStations &)> &act) {
    // The dialog lives on the stack for one run. CategorizeStations returns whether it was
    // accepted.
    TfrmCategorizeStations dialog(c.cube, dialogs);
    dialogs.OnModal(QStringLiteral("tavro::TfrmCategorizeStations"),
                    [&](QDialog &d) { return act(static_cast<TfrmCategorizeStations &>(d)); });
    return dialog.CategorizeStations(c.Offers());
  }
};

TEST_F(CategorizeTest, WholeNamesMovesInReverseOrderAndOkKeeps) {
  EXPECT_TRUE(run([&](TfrmCategorizeStations &d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Categorize Stations"));
    expectAccessibleNames(d);
    auto *categories = child<QComboBox>(d, "CBCategories");
    EXPECT_EQ(categories->currentText(), QStringLiteral("News"));
    EXPECT_EQ(categories->count(), 4); // News, Local, Music, Newstalk
    auto *available = child<QListWidget>(d, "LBAvailable");
    auto *selected = child<QListWidget>(d, "LBSelected");
    // Sorted once, letter case ignored; "Talk Kestria" (Newstalk only) is
    // not in News.
    EXPECT_EQ(texts(selected), (QStringList{"Gold FM", "Kestria FM", "News Kestria"}));
    EXPECT_TRUE(texts(available).contains(QStringLiteral("Talk Kestria")));
    // Add stays disabled until something in Available is selected.
    EXPECT_FALSE(child<QPushButton>(d, "PBAdd")->isEnabled());

    select(available, {"Radio One", "Talk Kestria"});
    EXPECT_TRUE(child<QPushButton>(d, "PBAdd")->isEnabled());
    child<QPushButton>(d, "PBAdd")->click();
    // Moved stations are appended after the sorted ones in reverse order: Radio One came before
    // Talk Kestria in Available but arrives after it.
    EXPECT_EQ(texts(selected),
              (QStringList{"Gold FM", "Kestria FM", "News Kestria", "Talk Kestria", "Radio One"}));
    // The working copy appends News after the existing text's ";", giving "Newstalk;News;".
    EXPECT_EQ(d.WorkingText(c.Station(20)), QStringLiteral("Newstalk;News;"));

    select(selected, {"Kestria FM"});
    child<QPushButton>(d, "PBRemove")->click();
    // A removed station goes to the end of Available.
    EXPECT_EQ(texts(available).last(), QStringLiteral("Kestria FM"));
    // Only the whole name News is taken out, so "Local;" remains.
    EXPECT_EQ(d.WorkingText(c.Station(11)), QStringLiteral("Local;"));
    EXPECT_EQ(c.Station(11)->CategoryText(), QStringLiteral("News;Local;")) << "not before OK";
    return int(QDialog::Accepted);
  }));
  // Accepting writes every working text back to the stations.
  EXPECT_EQ(c.Station(11)->CategoryText(), QStringLiteral("Local;"));
  EXPECT_EQ(c.Station(20)->CategoryText(), QStringLiteral("Newstalk;News;"));
  // Radio One had no text, so adding it to News gives just "News;".
  EXPECT_EQ(c.Station(1)->CategoryText(), QStringLiteral("News;"));
}

TEST_F(CategorizeTest, CancelLeavesEveryTextAsItWas) {
  EXPECT_FALSE(run([&](TfrmCategorizeStations &d) {
    select(child<QListWidget>(d, "LBAvailable"), {"Radio One", "Talk Kestria"});
    child<QPushButton>(d, "PBAdd")->click();
    select(child<QListWidget>(d, "LBSelected"), {"Gold FM"});
    child<QPushButton>(d, "PBRemove")->click();
    return int(QDialog::Rejected);
  }));
  // Rejecting discards both the adds and the removal.
  EXPECT_EQ(c.Station(1)->CategoryText(), QString());
  EXPECT_EQ(c.Station(20)->CategoryText(), QStringLiteral("Newstalk;"));
  EXPECT_EQ(c.Station(12)->CategoryText(), QStringLiteral("Music;News;"));
}

TEST_F(CategorizeTest, ANewCategoryStartsWithEveryStationAvailable) {
  EXPECT_TRUE(run([&](TfrmCategorizeStations &d) {
    // Three answers for three PBNew clicks, used in order.
    dialogs.AnswerInput({QStringLiteral("A;B"), QStringLiteral("Sport"), QStringLiteral("Music")});
    child<QPushButton>(d, "PBNew")->click();
    // "A;B" brings a single warning and adds no category, so the box keeps its four names.
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(!dialogs.messages.empty() && dialogs.messages.back().type == TMsgDlgType::Warning)
        << "\";\" is refused";
    auto *categories = child<QComboBox>(d, "CBCategories");
    EXPECT_EQ(categories->count(), 4);
    child<QPushButton>(d, "PBNew")->click();
    EXPECT_EQ(categories->currentText(), QStringLiteral("Sport"));
    EXPECT_EQ(child<QListWidget>(d, "LBSelected")->count(), 0);
    // A new category starts with nothing selected and all eight stations available.
    EXPECT_EQ(child<QListWidget>(d, "LBAvailable")->count(), 8);
    child<QPushButton>(d, "PBNew")->click(); // a name offered already is chosen
    // Sport made the count five. Answering "Music" selects the existing name instead of adding it
    // again.
    EXPECT_EQ(categories->count(), 5);
    EXPECT_EQ(categories->currentText(), QStringLiteral("Music"));
    // Only Gold FM has Music in its text.
    EXPECT_EQ(texts(child<QListWidget>(d, "LBSelected")), (QStringList{"Gold FM"}));
    return int(QDialog::Accepted);
  }));
}

TEST_F(CategorizeTest, StationsOfOneIndustryCodeChangeTogether) {
  EXPECT_TRUE(run([&](TfrmCategorizeStations &d) {
    select(child<QListWidget>(d, "LBAvailable"), {"North (Q)"});
    // North (Q) has industry code "0", as does South Hits (Y), so both texts change.
    child<QPushButton>(d, "PBAdd")->click();
    return int(QDialog::Accepted);
  }));
  EXPECT_EQ(c.Station(900)->CategoryText(), QStringLiteral("News;"));
  EXPECT_EQ(c.Station(901)->CategoryText(), QStringLiteral("News;")) << "code 0 as well";
}

// ------------------------------------------------------------ the builder

class BuilderTest : public testing::Test {
protected:
  StationCube c;
  ScriptedDialogs dialogs;
  // The number of times the fake search was called.
  int searched = 0;
  // The offers passed to the last call of the fake search.
  std::vector<TStationOffer> offered;

  // A fake search that records what it was offered and always answers station 21 (News Kestria)
  // with true.
  TStationSearch search() {
    return [this](const std::vector<TStationOffer> &offers, int &id) {
      offered = offers;
      ++searched;
      id = 21;
      return true;
    };
  }
  // The builder on combination `id` (or a new one for 0), worked by `act`.
  bool run(int id, TCombiStation &combi, int &periodicity,
           const std::function<int(TfrmTSABuilder &)> &act) {
    // For id 0 `combi` stays default, so the builder opens a new combination. Otherwise it gets
    // the station's GUID, make-up, ID, name and periodicity.
    if (id) {
      const TLocalStation *s = c.Station(id);
      combi.GUID = s->GUID;
      combi.makeUpString = s->makeUpString;
      combi.stationID = s->ID;
      combi.name = s->name;
      periodicity = s->periodicity;
    }
    // The builder gets the fake search from search(), which the search button calls.
    TfrmTSABuilder builder(c.cube, dialogs, search());
    dialogs.OnModal(QStringLiteral("tavro::TfrmTSABuilder"),
                    [&](QDialog &d) { return act(static_cast<TfrmTSABuilder &>(d)); });
    // Offers(true) passes display names, so the lists show texts such as "Gold FM (T)". In the
    // fixture, trading 1 shows (T) and trading 0 shows (R).
    return builder.BuildCombination(c.Offers(true), combi, periodicity);
  }
};

TEST_F(BuilderTest, OpensOnTheMakeUpAndKeepsItsExclusions) {
  TCombiStation combi;
  int periodicity = 0;
  ASSERT_TRUE(run(900, combi, periodicity, [&](TfrmTSABuilder &d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Combination TSA"));
    expectAccessibleNames(d);
    EXPECT_FALSE(d.IsNewStation());
    // The name box shows "North" without the "(Q)" of the stored name.
    EXPECT_EQ(child<QLineEdit>(d, "EBName")->text(), QStringLiteral("North"));
    // Periodicity 1 is shown as Quarterly.
    EXPECT_EQ(child<QComboBox>(d, "CBPeriod")->currentText(), QStringLiteral("Quarterly"));
    // From make-up "12,15,-20", the positive IDs 12 and 15 are included.
    EXPECT_EQ(texts(child<QListWidget>(d, "LBSelected")),
              (QStringList{"Gold FM (T)", "kestria fm (T)"}));
    // The negative ID -20 in the make-up puts Talk Kestria in Excluded.
    EXPECT_EQ(texts(child<QListWidget>(d, "LBExcluded")), (QStringList{"Talk Kestria (R)"}));
    EXPECT_EQ(
        texts(child<QListWidget>(d, "LBAvailable")),
        (QStringList{"Radio One (R)", "Kestria FM (T)", "News Kestria (T)", "South Hits (Y) (R)"}))
        << "the combination itself is not offered";
    // With nothing selected, all four arrow buttons are disabled.
    for (const char *arrow :
         {"PBAddStation", "PBRemoveStation", "PBAddExclusion", "PBRemoveExclusion"})
      EXPECT_FALSE(child<QPushButton>(d, arrow)->isEnabled()) << arrow;
    EXPECT_TRUE(child<QPushButton>(d, "PBOK")->isEnabled());
    EXPECT_FALSE(child<QLabel>(d, "pnlWarning")->isVisibleTo(&d));
    // Index 1 becomes periodicity 2 below. Index 0 (Quarterly) is 1, and index 2 is 4.
    child<QComboBox>(d, "CBPeriod")->setCurrentIndex(1);
    return int(QDialog::Accepted);
  }));
  EXPECT_EQ(combi.name, QStringLiteral("North"));
  // Included IDs come first, then excluded IDs as negatives.
  EXPECT_EQ(combi.StationString(), QStringLiteral("12,15,-20"));
  EXPECT_EQ(combi.stationID, 900);
  // Combo index 1 maps to periodicity 2.
  EXPECT_EQ(periodicity, 2);
}

TEST_F(BuilderTest, MovesArriveInReverseOrderAndOkNeedsAnIncludedStation) {
  TCombiStation combi;
  int periodicity = 0;
  ASSERT_TRUE(run(0, combi, periodicity, [&](TfrmTSABuilder &d) {
    EXPECT_TRUE(d.IsNewStation());
    auto *available = child<QListWidget>(d, "LBAvailable");
    auto *include = child<QListWidget>(d, "LBSelected");
    auto *exclude = child<QListWidget>(d, "LBExcluded");
    auto *ok = child<QPushButton>(d, "PBOK");
    // A new combination has no station of its own, so all eight stations are offered.
    EXPECT_EQ(available->count(), 8);
    EXPECT_EQ(child<QComboBox>(d, "CBPeriod")->currentText(), QStringLiteral("Quarterly"));
    QTest::keyClicks(child<QLineEdit>(d, "EBName"), QStringLiteral("East"));
    // A name alone is not enough: OK needs at least one station in Include.
    EXPECT_FALSE(ok->isEnabled()) << "nothing included yet";

    select(available, {"Radio One (R)", "Gold FM (T)", "News Kestria (T)", "North (Q) (R)"});
    screenshotOf(d, QStringLiteral("combination-builder-selection"));
    // The screenshot captures four selected stations, then the selection is narrowed to three
    // before the move.
    select(available, {"Radio One (R)", "Gold FM (T)", "News Kestria (T)"});
    EXPECT_TRUE(child<QPushButton>(d, "PBAddExclusion")->isEnabled());
    child<QPushButton>(d, "PBAddStation")->click();
    // The three stations arrive in reverse of their order in Available.
    EXPECT_EQ(texts(include), (QStringList{"News Kestria (T)", "Gold FM (T)", "Radio One (R)"}));
    // Moving the stations leaves nothing selected in Available, so the add button turns off.
    EXPECT_FALSE(child<QPushButton>(d, "PBAddStation")->isEnabled());
    EXPECT_TRUE(ok->isEnabled());

    select(available, {"Talk Kestria (R)"});
    child<QPushButton>(d, "PBAddExclusion")->click();
    select(include, {"Gold FM (T)", "Radio One (R)"});
    child<QPushButton>(d, "PBRemoveStation")->click();
    EXPECT_EQ(texts(include), (QStringList{"News Kestria (T)"}));
    // Removed stations go back to the end of Available, again in reverse order.
    EXPECT_EQ(texts(available).mid(available->count() - 2),
              (QStringList{"Radio One (R)", "Gold FM (T)"}));
    select(include, {"News Kestria (T)"});
    child<QPushButton>(d, "PBRemoveStation")->click();
    EXPECT_FALSE(ok->isEnabled()) << "Include is empty again";
    select(available, {"Gold FM (T)"});
    child<QPushButton>(d, "PBAddStation")->click();
    // Moves between Available and Include leave Excluded untouched.
    EXPECT_EQ(texts(exclude), (QStringList{"Talk Kestria (R)"}));
    child<QComboBox>(d, "CBPeriod")->setCurrentIndex(2);
    return int(QDialog::Accepted);
  }));
  EXPECT_EQ(combi.name, QStringLiteral("East"));
  // The result is Gold FM included and Talk Kestria excluded.
  EXPECT_EQ(combi.StationString(), QStringLiteral("12,-20"));
  // A new combination has no station number yet, so stationID is -1.
  EXPECT_EQ(combi.stationID, -1);
  // Combo index 2 maps to periodicity 4.
  EXPECT_EQ(periodicity, 4);
}

TEST_F(BuilderTest, ANewNameThatIsTakenIsShownAndBlocksOk) {
  TCombiStation combi;
  int periodicity = 0;
  EXPECT_FALSE(run(0, combi, periodicity, [&](TfrmTSABuilder &d) {
    // Shown so that isVisible() reflects the warning label's state.
    d.show();
    auto *name = child<QLineEdit>(d, "EBName");
    auto *warning = child<QLabel>(d, "pnlWarning");
    auto *ok = child<QPushButton>(d, "PBOK");
    select(child<QListWidget>(d, "LBAvailable"), {"Radio One (R)"});
    child<QPushButton>(d, "PBAddStation")->click();
    // "Gold FM" is already a station's name.
    QTest::keyClicks(name, QStringLiteral("Gold FM"));
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(warning->text(), QStringLiteral("A Station with that name already exists"));
    // The taken name is also marked in the name box's style sheet.
    EXPECT_TRUE(name->styleSheet().contains(QStringLiteral("#00FFFF"), Qt::CaseInsensitive));
    EXPECT_FALSE(ok->isEnabled());
    screenshotOf(d, QStringLiteral("combination-builder-name-taken"));
    // Letter case and blanks around the name make no new name.
    for (const QString &twin : {QStringLiteral("gold fm"), QStringLiteral(" GOLD FM ")}) {
      name->setText(twin);
      EXPECT_TRUE(warning->isVisible()) << twin.toStdString();
      EXPECT_FALSE(ok->isEnabled()) << twin.toStdString();
    }
    name->setText(QStringLiteral("Gold FM 2"));
    EXPECT_FALSE(warning->isVisible());
    EXPECT_TRUE(ok->isEnabled());
    name->setText(QStringLiteral("North"));
    // Another period gives a different full name, which is free.
    EXPECT_FALSE(ok->isEnabled()) << "quarterly it would be \"North (Q)\"";
    child<QComboBox>(d, "CBPeriod")->setCurrentIndex(1);
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_FALSE(warning->isVisible());
    d.hide();
    return int(QDialog::Rejected);
  }));
}

TEST_F(BuilderTest, SaveAsStoresANewStationUnderAFreeName) {
  TCombiStation combi;
  int periodicity = 0;
  ASSERT_TRUE(run(901, combi, periodicity, [&](TfrmTSABuilder &d) {
    // Station 901 has periodicity 4, shown as Yearly.
    EXPECT_EQ(child<QComboBox>(d, "CBPeriod")->currentText(), QStringLiteral("Yearly"));
    // The first answer is a taken name and the second is free.
    dialogs.AnswerInput({QStringLiteral("Gold FM"), QStringLiteral("South Again")});
    child<QPushButton>(d, "PBSaveAs")->click();
    // result() stays 0 while the dialog is still open.
    EXPECT_EQ(d.result(), 0) << "a taken name keeps the dialog open";
    EXPECT_EQ(dialogs.MessageTexts(), (QStringList{"A Station with that name already exists"}));
    child<QPushButton>(d, "PBSaveAs")->click();
    // Save As puts the accepted name into the name box and closes the dialog, whose result the
    // script returns.
    EXPECT_EQ(child<QLineEdit>(d, "EBName")->text(), QStringLiteral("South Again"));
    return d.result();
  }));
  // Saved as a new station: ID -1, the new name, and the make-up and periodicity of 901 kept.
  EXPECT_EQ(combi.stationID, -1);
  EXPECT_EQ(combi.name, QStringLiteral("South Again"));
  EXPECT_EQ(combi.StationString(), QStringLiteral("11,21,"));
  EXPECT_EQ(periodicity, 4);
}

TEST_F(BuilderTest, RunAgainKeepsTheWorkAndAPlainOkKeepsTheStationNumber) {
  TCombiStation combi;
  int periodicity = 0;
  // `combi` is filled by hand, as run() does, so the same builder can be run twice.
  const TLocalStation *north = c.Station(900);
  combi.GUID = north->GUID;
  combi.makeUpString = north->makeUpString;
  combi.stationID = north->ID;
  combi.name = north->name;
  periodicity = 1;
  TfrmTSABuilder builder(c.cube, dialogs, search());
  dialogs.OnModal(QStringLiteral("tavro::TfrmTSABuilder"), [&](QDialog &d) {
    dialogs.AnswerInput({QStringLiteral("Elsewhere")});
    child<QPushButton>(d, "PBSaveAs")->click();
    return d.result();
  });
  // The first run's Save As gives the new-station ID -1.
  ASSERT_TRUE(builder.BuildCombination(c.Offers(true), combi, periodicity));
  EXPECT_EQ(combi.stationID, -1);
  // The service refused it: the dialog opens as left; OK this time.
  dialogs.OnModal(QStringLiteral("tavro::TfrmTSABuilder"), [&](QDialog &d) {
    EXPECT_EQ(child<QLineEdit>(d, "EBName")->text(), QStringLiteral("Elsewhere"));
    EXPECT_EQ(texts(child<QListWidget>(d, "LBExcluded")), (QStringList{"Talk Kestria (R)"}));
    return int(QDialog::Accepted);
  });
  // Run reopens the same builder, which shows the name and lists as they were left.
  ASSERT_TRUE(builder.Run(combi, periodicity));
  // A plain OK gives back the edited station's ID 900, even after the earlier Save As.
  EXPECT_EQ(combi.stationID, 900);
  EXPECT_EQ(combi.StationString(), QStringLiteral("12,15,-20"));
}

TEST_F(BuilderTest, SearchOffersTheAvailableStationsAndSelectsTheOneFound) {
  TCombiStation combi;
  int periodicity = 0;
  run(900, combi, periodicity, [&](TfrmTSABuilder &d) {
    auto *available = child<QListWidget>(d, "LBAvailable");
    select(available, {"Radio One (R)"});
    // The search button calls the injected search with the Available entries.
    child<QPushButton>(d, "PBReportingStationSearch")->click();
    EXPECT_EQ(searched, 1);
    // The offers are exactly the Available items, in list order, with Radio One first.
    EXPECT_EQ(offered.size(), size_t(available->count()));
    EXPECT_EQ(offered.front().text, QStringLiteral("Radio One (R)"));
    const QList<QListWidgetItem *> chosen = available->selectedItems();
    EXPECT_EQ(chosen.size(), 1);
    // Station 21, the one the fake answers, becomes the single selected Available item.
    EXPECT_EQ(chosen.value(0) ? chosen.value(0)->text() : QString(),
              QStringLiteral("News Kestria (T)"));
    // With a station selected, both the include and exclude arrows are enabled.
    EXPECT_TRUE(child<QPushButton>(d, "PBAddStation")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(d, "PBAddExclusion")->isEnabled());
    return int(QDialog::Rejected);
  });
  // Without a search the button is off.
  TfrmTSABuilder plain(c.cube, dialogs);
  // This builder got no search function, so its search button is disabled.
  EXPECT_FALSE(child<QPushButton>(plain, "PBReportingStationSearch")->isEnabled());
}

TEST(BuilderLook, CombinationsBoldBlueOthersBlackSelectedYellow) {
  TLocalStation plain, combination;
  combination.makeUpString = QStringLiteral("1,2,");
  // A non-empty make-up marks a combination.
  const TAvailableLook a = AvailableLook(plain), b = AvailableLook(combination);
  EXPECT_FALSE(a.bold);
  EXPECT_EQ(a.color, QColor(0, 0, 0));
  EXPECT_TRUE(b.bold);
  EXPECT_EQ(b.color, QColor(0x00, 0x00, 0xFF));
  EXPECT_EQ(a.selectedColor, QColor(0xFF, 0xFF, 0x00));
  EXPECT_EQ(b.selectedColor, QColor(0xFF, 0xFF, 0x00));
}

// ---------------------------------------------------------- the lookups

TEST(PostcodeLookups, WithoutTheServiceTheClickSaysTheListIsIncomplete) {
  StationCube c;
  // A question named Postcode, with four answers, lets the lookup list postcodes.
  auto *postcode = c.cube.questions.Add();
  postcode->name = QStringLiteral("Postcode");
  for (auto [name, code] : {std::pair{"EL10", 10}, {"AB1", 3}, {"EL2", 7}, {"X", 9}})
    postcode->answers.Add(std::make_unique<TLocalQuestionAnswer>(QString::fromLatin1(name), code));

  TfrmPostCodeStationLookup byPostcode(c.cube);
  EXPECT_EQ(byPostcode.windowTitle(), QStringLiteral("Post Code Station Lookup"));
  expectAccessibleNames(byPostcode);
  auto *postcodes = child<QListWidget>(byPostcode, "listBoxPostCodes");
  // Sorted without regard to case and with numbers by value, so EL2 comes before EL10.
  EXPECT_EQ(texts(postcodes), (QStringList{"AB1", "EL2", "EL10", "X"}));
  EXPECT_EQ(byPostcode.OverlapCaption(),
            QStringLiteral("Stations which encompass some part of - ????"));
  // Row 3 is "X" in the sorted list.
  postcodes->setCurrentRow(3);
  EXPECT_EQ(byPostcode.OverlapCaption(),
            QStringLiteral("Stations which encompass some part of - X"));
  // Without the service there are no exact matches, and Problem() says the list is incomplete.
  EXPECT_TRUE(byPostcode.ExactMatches().isEmpty());
  EXPECT_FALSE(byPostcode.Problem().isEmpty());

  TfrmStationPostCodeLookup byStation(c.cube);
  EXPECT_EQ(byStation.windowTitle(), QStringLiteral("Station Postcode Lookup"));
  expectAccessibleNames(byStation);
  auto *stations = child<QListWidget>(byStation, "LBStations");
  // Each of the eight stations is listed, sorted for display.
  ASSERT_EQ(stations->count(), 8);
  EXPECT_EQ(stations->item(0)->text(), QStringLiteral("Radio One"));
  EXPECT_EQ(stations->item(7)->text(), QStringLiteral("South Hits (Y)"));
  EXPECT_TRUE(byStation.Problem().isEmpty());
  // Choosing a station asks for its postcodes. Without the service none come back, and Problem()
  // is set.
  stations->setCurrentRow(2);
  EXPECT_TRUE(byStation.PostCodes().isEmpty());
  EXPECT_FALSE(byStation.Problem().isEmpty());
}

TEST(PostcodeLookups, ACubeWithoutAPostcodeQuestionListsNone) {
  StationCube c;
  TfrmPostCodeStationLookup lookup(c.cube);
  // With no postcode question there are no answers to list.
  EXPECT_EQ(child<QListWidget>(lookup, "listBoxPostCodes")->count(), 0);
}

// ------------------------------------------------ the stations selector

TEST(StationsSelectorSearch, TicksThePickedStationAndCountsItInTheOrder) {
  StationCube c;
  ScriptedDialogs dialogs;
  TfrmStationsSelector selector(dialogs);
  // The cube is set, then every station is added to the selector.
  selector.SetCube(&c.cube);
  for (TLocalStation *s : c.cube.stations)
    selector.AddStation(s);
  QStringList offeredTexts;
  // The fake records each offered text and picks station 20.
  selector.SetStationSearch([&](const std::vector<TStationOffer> &offers, int &id) {
    for (const TStationOffer &o : offers)
      offeredTexts << o.text;
    id = 20;
    return true;
  });
  auto *button = child<QPushButton>(selector, "PBStationListSearch");
  ASSERT_TRUE(button->isEnabled());
  button->click();
  // All eight stations are offered by plain name, with Radio One first.
  EXPECT_EQ(offeredTexts.size(), 8);
  EXPECT_EQ(offeredTexts.first(), QStringLiteral("Radio One"));
  EXPECT_EQ(selector.TickedStations(), (std::vector<TLocalStation *>{c.Station(20)}));
  EXPECT_EQ(selector.FocusedStation(), c.Station(20));
  EXPECT_TRUE(c.Station(20)->ticked) << "ticked as by a click";
  // The picked station is counted in the order text, followed by "~".
  EXPECT_EQ(selector.OrderText(), QStringLiteral("Talk Kestria~"));
}

TEST(StationsSelectorMenu, CombinationCommandsOnlyOverACombination) {
  StationCube c;
  ScriptedDialogs dialogs;
  TfrmStationsSelector selector(dialogs);
  for (TLocalStation *s : c.cube.stations)
    selector.AddStation(s);
  QMenu menu;
  QAction *edit = menu.addAction(QStringLiteral("Edit Combination"));
  QAction *notes = menu.addAction(QStringLiteral("View Notes"));
  // Only `edit` is passed as a combination command; `notes` is not, so the selector should leave
  // it alone.
  selector.SetStationMenu(&menu, {edit});
  selector.CKDisplayStationsMouseDown(6); // North (Q)
  // Row 6 focuses station 900, a combination, so Edit is enabled.
  EXPECT_EQ(selector.FocusedStation(), c.Station(900));
  EXPECT_TRUE(edit->isEnabled());
  // Row 2 is Gold FM, which is not a combination: Edit turns off while View Notes stays enabled.
  selector.CKDisplayStationsMouseDown(2);
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_TRUE(notes->isEnabled());
}

} // namespace
