// Tick order, set lists from the service, comma texts, the filters and
// the selectors' bookkeeping of ticks and sets.

#include "audience_fixture.h"
#include "audiences/saved_sets.h"
#include "audiences/selector_sets.h"
#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "qt_gtest_printers.h"
#include "scripted_dialogs.h"

#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// Each stored name ends with "~". Newly ticked names are appended in the order of the ticked list,
// and names already stored keep their place even when unticked. For example, "X~A~Y~" with ticks
// {B, A} keeps X, A and Y and appends only B, giving "X~A~Y~B~".
TEST(OrderText, FollowsTheTicks) {
  struct Case {
    const char *stored;
    QStringList ticked;
    const char *expected;
  };
  const QString A = QStringLiteral("A"), B = QStringLiteral("B"), C = QStringLiteral("C");
  for (const Case &c : {
           Case{"", {A}, "A~"},
           Case{"A~", {A, C}, "A~C~"},
           Case{"A~C~", {A, B, C}, "A~C~B~"}, // B is ticked last
           Case{"A~C~B~", {A, B}, "A~C~B~"},  // C unticked keeps its place
           Case{"A~B~", {A, B, C}, "A~B~C~"}, // C ticked again
           Case{"a~c~", {A, C}, "a~c~"},      // letter case ignored
           Case{"A~B~junk", {A, B}, "A~B~"},  // text after the last "~" dropped
           Case{"A~B~", {}, "A~B~"},
           Case{"X~A~Y~", {B, A}, "X~A~Y~B~"},
       }) {
    EXPECT_EQ(UpdatedOrderText(QString::fromLatin1(c.stored), c.ticked), c.expected) << c.stored;
  }
}

// Every child of the root is read as a set, whatever its tag, in document order; elements nested
// inside a child (the Y under X) are not. A child without a description gives an empty name.
// Descriptions are decoded twice: percent escapes such as %26 become characters, and entity text
// left after the XML attribute decoding (&amp;lt; becomes &lt;) is decoded again into "<".
TEST(SetLists, ReadNamesAndGuidsInDocumentOrder) {
  const auto sets = ReadSetList(QStringLiteral(
      "<GROUPS><GROUP description=\"Caf%E9 %26 bar\" guid=\"{G1}\"/>"
      "<X description=\"&amp;lt;North&amp;gt; &amp;#163;5\" guid=\"{G2}\"><Y guid=\"no\"/></X>"
      "<GROUP guid=\"{G3}\"/></GROUPS>"));
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_EQ(sets[0].name, QStringLiteral("Caf\u00e9 & bar"));
  EXPECT_EQ(sets[0].guid, "{G1}");
  EXPECT_EQ(sets[1].name, QStringLiteral("<North> \u00a35"));
  EXPECT_EQ(sets[2].name, "");
  EXPECT_EQ(sets[2].guid, "{G3}");
  // A root with no children is an empty list, not an error.
  EXPECT_TRUE(ReadSetList(QStringLiteral("<GROUPS/>")).empty());
  // ReadSetMembers returns each child's guid attribute in order.
  EXPECT_EQ(ReadSetMembers(QStringLiteral("<M><S guid=\"a\"/><S guid=\"b\"/></M>")),
            (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

// Empty text, text that is not XML and unbalanced tags throw from both readers. So does a document
// that starts with an XML declaration or a comment before the root.
TEST(SetLists, UnreadableAnswersAreErrors) {
  for (const char *answer : {"", "not xml", "<GROUPS><GROUP guid=\"1\"></GROUPS>",
                             "<?xml version=\"1.0\"?><GROUPS/>", "<!-- c --><GROUPS/>"}) {
    EXPECT_THROW(ReadSetList(QString::fromLatin1(answer)), ESetListError) << answer;
    EXPECT_THROW(ReadSetMembers(QString::fromLatin1(answer)), ESetListError) << answer;
  }
}

// Items are split at commas and, outside quotes, at spaces. A trailing comma adds no empty item.
// Double quotes keep spaces inside one item, and a doubled quote inside them gives one quote
// character.
TEST(CommaTexts, SplitLikeTheMembersList) {
  struct Case {
    const char *text;
    QStringList items;
  };
  for (const Case &c : {
           Case{"", {}},
           Case{"{A},{B}", {"{A}", "{B}"}},
           Case{"{A},{B},", {"{A}", "{B}"}},
           Case{"\"a b\",c", {"a b", "c"}},
           Case{"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
           Case{"a b", {"a", "b"}},
       })
    EXPECT_EQ(SplitCommaText(QString::fromLatin1(c.text)), c.items) << c.text;
  // Items holding a comma, spaces or quotes must come back unchanged after CommaText and
  // SplitCommaText.
  const QStringList odd = {QStringLiteral("a,b"), QStringLiteral("c \"d\""), QStringLiteral("e")};
  EXPECT_EQ(SplitCommaText(CommaText(odd)), odd);
}

// The station was created by {ME}, is a trading station, and has airtime clear and sponsorship
// set. Each case gives the user, trading and airtime filter choices and says whether it is kept:
// tfReporting and afAirtime drop it, while tfTrading and afSponsorship keep it.
TEST(Filters, KeepTheChosenStations) {
  TLocalStation s;
  s.creator = QStringLiteral("{ME}");
  s.trading = 1;
  s.airtime = 0;
  s.sponsorship = 1;
  struct Case {
    int userAll, trading, airtime;
    bool kept;
  };
  for (const Case &c :
       {Case{ufAll, tfAll, afAll, true}, Case{ufUser, tfAll, afAll, true},
        Case{ufAll, tfTrading, afAll, true}, Case{ufAll, tfReporting, afAll, false},
        Case{ufAll, tfAll, afAirtime, false}, Case{ufAll, tfAll, afSponsorship, true},
        Case{ufUser, tfTrading, afSponsorship, true}})
    EXPECT_EQ(StationPassesFilters(s, QStringLiteral("{ME}"), c.userAll, c.trading, c.airtime),
              c.kept)
        << c.userAll << c.trading << c.airtime;
  // ufUser keeps a station only when its creator equals the GUID passed in, which here is a
  // different one.
  EXPECT_FALSE(StationPassesFilters(s, QStringLiteral("{YOU}"), ufUser, tfAll, afAll));
  // Audiences have only the user filter: ufAll keeps any creator, and ufUser keeps only a matching
  // one.
  TLocalDemographic a;
  a.creator = QStringLiteral("{ME}");
  EXPECT_TRUE(AudiencePassesFilter(a, QStringLiteral("{YOU}"), ufAll));
  EXPECT_FALSE(AudiencePassesFilter(a, QStringLiteral("{YOU}"), ufUser));
  EXPECT_TRUE(AudiencePassesFilter(a, QStringLiteral("{ME}"), ufUser));
}

// The bookkeeping over a list of stations A, B, C, D (D sharing B's GUID).
class SelectorSetsTest : public testing::Test {
protected:
  // Stations get IDs 100 to 103 and enter the cube and the check list in the same order, so row i
  // is station i. D shares B's GUID, so one member GUID can match two rows.
  void SetUp() override {
    const char *names[] = {"A", "B", "C", "D"};
    const char *guids[] = {"{A}", "{B}", "{C}", "{B}"};
    for (int i = 0; i < 4; ++i) {
      auto s = std::make_unique<TLocalStation>();
      s->ID = 100 + i;
      s->name = QString::fromLatin1(names[i]);
      s->GUID = QString::fromLatin1(guids[i]);
      TLocalStation *station = c.cube.stations.Add(std::move(s));
      list.Add(station->name, station);
    }
    sets.SetCube(&c.cube);
  }
  // The tick goes through setData with CheckStateRole, as a view's click would, so CheckClicked
  // fires; SetTicked from code does not emit it.
  void userTicks(int row, bool ticked) {
    list.setData(list.index(row), int(ticked ? Qt::Checked : Qt::Unchecked), Qt::CheckStateRole);
  }
  static QString stored(const QString &key) {
    return TMyIniFile(AnalyserSettingsStore)
        .ReadString(QStringLiteral("Sort Orders"), key, QStringLiteral("<none>"));
  }

  // Declared in this order so that sets, which takes references to list and dialogs, is built
  // after them and destroyed before them.
  AudienceCube c;
  TCheckListModel list;
  ScriptedDialogs dialogs;
  TSelectorSets sets{TSetKind::Stations, list, dialogs};
};

// ListClick is connected to CheckClicked here, as a form would connect it. Each click updates the
// order, stores it under "Station - " plus the current set name (empty here), and copies the rows'
// ticks into each station's ticked flag.
TEST_F(SelectorSetsTest, ClicksRecordTheTickOrderAndFlags) {
  QObject::connect(&list, &TCheckListModel::CheckClicked, [this] { sets.ListClick(); });
  userTicks(0, true);
  userTicks(2, true);
  userTicks(1, true);
  EXPECT_EQ(sets.OrderText(), "A~C~B~");
  EXPECT_EQ(stored(QStringLiteral("Station - ")), "A~C~B~");
  EXPECT_TRUE(list.ObjectAs<TLocalStation>(2)->ticked);
  // Unticked, C keeps its place (the order is also the breakdown's
  // preferred order), and ticked again it comes back there.
  userTicks(2, false);
  EXPECT_EQ(stored(QStringLiteral("Station - ")), "A~C~B~");
  EXPECT_FALSE(list.ObjectAs<TLocalStation>(2)->ticked);
  userTicks(2, true);
  EXPECT_EQ(stored(QStringLiteral("Station - ")), "A~C~B~");

  // Ticks set from code are no clicks.
  list.SetTicked(3, true);
  EXPECT_EQ(stored(QStringLiteral("Station - ")), "A~C~B~");
  // A tick set from code is not a click: the stored order and D's flag stay as they were.
  EXPECT_FALSE(list.ObjectAs<TLocalStation>(3)->ticked);
}

// The user declines to overwrite "Mine". SaveSetClick still stores the tick order under that set's
// key and keeps the current name.
TEST_F(SelectorSetsTest, OverwriteRefusedStillStoresTheOrder) {
  sets.SetCurrentSetName(QStringLiteral("Mine"));
  list.SetTicked(1, true);
  sets.ListClick();
  // Queued answers: the name prompt returns "Mine", and the next message box returns No.
  dialogs.AnswerInput({QStringLiteral("Mine")});
  dialogs.AnswerMessages({mrNo});
  sets.SaveSetClick(); // the cube has no service: a save would raise
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Overwrite Existing Definition ?");
  EXPECT_EQ(sets.CurrentSetName(), "Mine");
  // Only B (row 1) is ticked, so the order is "B~".
  EXPECT_EQ(stored(QStringLiteral("Station - Mine")), "B~");

  // Cancelling the name prompt also stores the order.
  list.SetTicked(0, true);
  sets.ListClick();
  // std::nullopt answers the name prompt as cancelled.
  dialogs.AnswerInput({std::nullopt});
  sets.SaveSetClick();
  // A was ticked after B, so it follows it. No further message box is shown, because the count
  // stays at one.
  EXPECT_EQ(stored(QStringLiteral("Station - Mine")), "B~A~");
  EXPECT_EQ(dialogs.messages.size(), 1u);
}

// The callback stands in for the set chooser. It may rename the set through its argument and
// returns the members as comma text, std::nullopt for a cancel, or an empty string for a set with
// no members.
TEST_F(SelectorSetsTest, LoadingTicksMembersAndCancelChangesNothing) {
  sets.SetCurrentSetName(QStringLiteral("Old"));
  sets.LoadSetClick([](QString &name) {
    name = QStringLiteral("New");
    return QStringLiteral("{C},{B},{B},{B},{nowhere}");
  });
  EXPECT_EQ(sets.CurrentSetName(), "New");
  // Each member ticks one entry: {B} twice ticks B and D, the third finds none.
  EXPECT_EQ(list.TickedTexts(), (QStringList{"B", "C", "D"}));
  // The flags and the order follow at once: a filter refilling the list
  // ticks from the flags.
  EXPECT_TRUE(list.ObjectAs<TLocalStation>(2)->ticked);
  EXPECT_FALSE(list.ObjectAs<TLocalStation>(0)->ticked);
  // The order for the new name is empty beforehand, so it becomes the ticked rows in list order,
  // B, C, D, not the member order.
  EXPECT_EQ(stored(QStringLiteral("Station - New")), "B~C~D~");
  // Loading replaces the ticks: C and D lose their ticks, and C's flag is cleared as well.
  sets.LoadSetClick([](QString &) { return QStringLiteral("{A}"); });
  EXPECT_EQ(list.TickedTexts(), QStringList{"A"});
  EXPECT_FALSE(list.ObjectAs<TLocalStation>(2)->ticked);
  // Cancelling the chooser leaves ticks, flags and name alone.
  sets.LoadSetClick([](QString &) { return std::nullopt; });
  EXPECT_EQ(list.TickedTexts(), QStringList{"A"});
  EXPECT_TRUE(list.ObjectAs<TLocalStation>(0)->ticked);
  EXPECT_EQ(sets.CurrentSetName(), "New");
  // A set chosen with no members unticks everything.
  sets.LoadSetClick([](QString &) { return QString(); });
  EXPECT_TRUE(list.TickedTexts().isEmpty());
  EXPECT_FALSE(list.ObjectAs<TLocalStation>(0)->ticked);

  // A station a filter keeps out of the list takes the set's tick too.
  TLocalStation *hidden = list.ObjectAs<TLocalStation>(2);
  // C leaves the list but stays in the cube, as a station hidden by a filter would.
  list.Remove(2);
  sets.LoadSetClick([](QString &) { return QStringLiteral("{A},{C}"); });
  EXPECT_EQ(list.TickedTexts(), QStringList{"A"});
  EXPECT_TRUE(hidden->ticked);
  list.SetTicked(0, false);
  sets.ListClick();
  EXPECT_TRUE(hidden->ticked) << "a click leaves hidden entries' flags alone";
  // C returns at the end of the unsorted list before every row is unticked for the next check.
  list.Add(hidden->name, hidden);
  list.SetAllTicked(false);

  // A report's list ticks the stations it names and leaves the rest.
  for (TLocalStation *s : c.cube.stations)
    s->ticked = false;
  // A is ticked beforehand to show that TickListedIn adds ticks rather than replacing them.
  list.SetTicked(0, true);
  // Stations are matched by their GUID attribute; {Z} matches none and is ignored.
  sets.TickListedIn(QStringLiteral("<STATIONLIST><STATION GUID=\"{C}\" NAME=\"C\"/>"
                                   "<STATION GUID=\"{Z}\"/></STATIONLIST>"));
  EXPECT_EQ(list.TickedTexts(), (QStringList{"A", "C"}));
  EXPECT_TRUE(hidden->ticked) << "C's flag too: a filter's refill keeps it ticked";

  // ClearSetClick unticks every row and empties the current set name.
  list.SetAllTicked(true);
  sets.ClearSetClick();
  EXPECT_TRUE(list.TickedTexts().isEmpty());
  EXPECT_EQ(sets.CurrentSetName(), "");
}

// The sorted list ignores letter case, so the rows are A, b, c. Loading {0},{1} (the GUIDs of b
// and A) replaces the tick on c with exactly those two. The order stored under "Audience - "
// follows the sorted rows.
TEST_F(SelectorSetsTest, AudienceSetsTickExactlyTheMembers) {
  TCheckListModel audiences(true);
  const char *names[] = {"b", "A", "c"};
  for (int i = 0; i < 3; ++i) {
    auto *a = c.cube.audiences.Add();
    a->name = QString::fromLatin1(names[i]);
    a->GUID = QStringLiteral("{%1}").arg(i);
    audiences.Add(a->name, a);
  }
  EXPECT_EQ(audiences.Text(0), "A") << "sorted without regard to letter case";
  EXPECT_EQ(audiences.Text(2), "c");
  TSelectorSets audienceSets(TSetKind::Audiences, audiences, dialogs);
  audiences.SetTicked(2, true);
  audienceSets.LoadSetClick([](QString &) { return QStringLiteral("{0},{1}"); });
  EXPECT_EQ(audiences.TickedTexts(), (QStringList{"A", "b"}));
  EXPECT_EQ(stored(QStringLiteral("Audience - ")), "A~b~");
}

} // namespace
