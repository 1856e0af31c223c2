// The station search's name and category filters, category names and the
// edits of category texts; categories shared through the store; the
// postcode lookups' lists and orders; the search list's model.

#include "foundation/settings_store.h"
#include "qt_gtest_printers.h"
#include "station_fixture.h"
#include "stations/postcode_rules.h"
#include "stations/station_list_model.h"
#include "stations/station_search_rules.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// text, trading, sponsorship, airtime, categories
const std::vector<TSearchEntry> Entries = {
    {QStringLiteral("Kestria FM (T)"), 1, 1, 1, QStringLiteral("News;Local;")},    // 0
    {QStringLiteral("Gold fm (T)"), 1, 0, 1, QStringLiteral("Music;")},            // 1
    {QStringLiteral("KESTRIA FM (T)"), 1, 0, 0, QString()},                        // 2
    {QStringLiteral("Talk Kestria (R)"), 0, 0, 1, QStringLiteral("Newstalk;")},    // 3
    {QStringLiteral("News Kestria (T)"), 1, 1, 0, QStringLiteral("local;News;")},  // 4
    {QStringLiteral("Radio One (R)"), 0, 0, 0, QStringLiteral("Music;Newstalk;")}, // 5
};

// One FilterByName case: a label, the search text, the trading and airtime groups, and the
// expected positions in Entries.
struct NameFilterCase {
  const char *name;
  const char *search;
  int trading;
  int airtime;
  std::vector<int> rows;
};

// Lets GoogleTest name each parameter by its label.
void PrintTo(const NameFilterCase &c, std::ostream *os) { *os << c.name; }

class NameFilterTest : public testing::TestWithParam<NameFilterCase> {};

TEST_P(NameFilterTest, ListsTheMatchingEntriesOnce) {
  const NameFilterCase &c = GetParam();
  // FilterByName returns positions into Entries, not texts.
  EXPECT_EQ(FilterByName(Entries, QString::fromUtf8(c.search), c.trading, c.airtime), c.rows);
}

// With an empty search, entry 2 is dropped as the repeat of entry 0. Trading keeps 0, 1 and 4 for
// the same reason. Reporting keeps the trading-0 entries 3 and 5. saSponsorship and saAirtime
// check the sponsorship and airtime columns.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameFilterTest,
    testing::Values(
        // The same text in another case is listed once, the first of them.
        NameFilterCase{"EmptySearchAll", "", stTradingAll, saAirtimeAll, {0, 1, 3, 4, 5}},
        NameFilterCase{"FmInAnyCase", "fm", stTradingAll, saAirtimeAll, {0, 1}},
        NameFilterCase{"UpperCaseSearch", "KESTRIA", stTradingAll, saAirtimeAll, {0, 3, 4}},
        NameFilterCase{"Reporting", "", stReporting, saAirtimeAll, {3, 5}},
        NameFilterCase{"Trading", "", stTrading, saAirtimeAll, {0, 1, 4}},
        NameFilterCase{"Sponsorship", "", stTradingAll, saSponsorship, {0, 4}},
        NameFilterCase{"Airtime", "", stTradingAll, saAirtime, {0, 1, 3}},
        NameFilterCase{"SameTextInOtherCaseOnce", "kestria fm", stTradingAll, saAirtimeAll, {0}},
        NameFilterCase{"NothingFound", "zzz", stTradingAll, saAirtimeAll, {}}));

// Entry 0 is left out by the airtime group, so its same-text twin, entry 2, is shown instead.
TEST(NameFilter, ATextWhoseFirstEntryTheGroupsLeaveOutShowsItsSecond) {
  std::vector<TSearchEntry> entries = Entries;
  entries[0].airtime = 0;
  entries[2].airtime = 1;
  EXPECT_EQ(FilterByName(entries, QStringLiteral("kestria fm"), stTradingAll, saAirtime),
            (std::vector<int>{2}));
}

// One FilterByCategory case: the rows listed now, the search text, the category and the expected
// rows.
struct CategoryFilterCase {
  const char *name;
  std::vector<int> listed;
  const char *search;
  const char *category;
  std::vector<int> rows;
};

void PrintTo(const CategoryFilterCase &c, std::ostream *os) { *os << c.name; }

class CategoryFilterTest : public testing::TestWithParam<CategoryFilterCase> {};

TEST_P(CategoryFilterTest, KeepsThenAdds) {
  const CategoryFilterCase &c = GetParam();
  // Listed rows are kept only if their text holds the search. Then each entry in the category that
  // is not already there is added. For listed {1,3} and "talk", row 1 "Gold fm (T)" goes and row 3
  // stays. Then 0 and 4, which are in Local, are added, giving {3,0,4}.
  EXPECT_EQ(FilterByCategory(Entries, c.listed, QString::fromUtf8(c.search),
                             QString::fromUtf8(c.category)),
            c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CategoryFilterTest,
    testing::Values(
        // "News" is found inside "Newstalk" too, and "local" matches "Local".
        CategoryFilterCase{"NewsAlsoNewstalk", {0, 1, 2, 3, 4, 5}, "", "News", {0, 3, 4, 5}},
        CategoryFilterCase{"LetterCaseIgnored", {}, "", "LOCAL", {0, 4}},
        CategoryFilterCase{"EmptySearchDropsTheListed", {0, 3}, "", "Music", {1, 5}},
        CategoryFilterCase{
            "ListedKeptWhenTheirTextHasTheSearch", {1, 3}, "talk", "Local", {3, 0, 4}},
        CategoryFilterCase{"NoRepeats", {0}, "news", "News", {0, 3, 4, 5}},
        CategoryFilterCase{"UnknownCategory", {0, 1}, "", "Sport", {}}));

// Only names ended by ";" count: "Half" is skipped and so are the empty parts of ";;". Repeats are
// dropped, but "news" is kept apart from "News".
TEST(CategoryNames, EveryEndedNameOnceInTheOrderMet) {
  EXPECT_EQ(CategoryNames({QStringLiteral("News;Local;"), QString(), QStringLiteral("Music;News;"),
                           QStringLiteral("Sport;Half"), QStringLiteral(";;news;")}),
            (QStringList{"News", "Local", "Music", "Sport", "news"}));
  EXPECT_TRUE(CategoryNames({}).isEmpty());
}

// An edit case: a text and a category, whether the category is in the text, and the texts after
// adding and after removing it.
struct EditCase {
  const char *text;
  const char *category;
  bool in;
  const char *added;
  const char *removed;
};

void PrintTo(const EditCase &c, std::ostream *os) { *os << '"' << c.text << "\" " << c.category; }

class CategoryEditTest : public testing::TestWithParam<EditCase> {};

TEST_P(CategoryEditTest, WholeNamesOnly) {
  const EditCase &c = GetParam();
  const QString text = QString::fromUtf8(c.text), category = QString::fromUtf8(c.category);
  EXPECT_EQ(InCategory(text, category), c.in);
  EXPECT_EQ(WithCategory(text, category), QString::fromUtf8(c.added));
  // Names match whole and with case: "Newstalk;", "BigNews;" and "news;" do not hold News. Adding
  // a name already there changes nothing. Removing it drops every copy, so "News;News;" becomes
  // "".
  EXPECT_EQ(WithoutCategory(text, category), QString::fromUtf8(c.removed));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CategoryEditTest,
    testing::Values(EditCase{"News;Local;", "News", true, "News;Local;", "Local;"},
                    EditCase{"News;Local;", "Local", true, "News;Local;", "News;"},
                    EditCase{"Newstalk;", "News", false, "Newstalk;News;", "Newstalk;"},
                    EditCase{"Newstalk;News;", "News", true, "Newstalk;News;", "Newstalk;"},
                    EditCase{"BigNews;", "News", false, "BigNews;News;", "BigNews;"},
                    EditCase{"news;", "News", false, "news;News;", "news;"},
                    EditCase{"", "News", false, "News;", ""},
                    EditCase{"News;News;", "News", true, "News;News;", ""},
                    // A tail without its ";" is not a name of the text, and
                    // an added name starts after a ";" of its own.
                    EditCase{"Local;News", "News", false, "Local;News;News;", "Local;News"}));

// A name is refused if it is empty, only blanks, or holds ";".
TEST(CategoryNameProblem, EmptyAndSemicolonRefused) {
  EXPECT_TRUE(CategoryNameProblem(QStringLiteral("Drive time")).isEmpty());
  EXPECT_FALSE(CategoryNameProblem(QString()).isEmpty());
  EXPECT_FALSE(CategoryNameProblem(QStringLiteral("  ")).isEmpty());
  EXPECT_FALSE(CategoryNameProblem(QStringLiteral("A;B")).isEmpty());
}

TEST(SharedCategoryText, StationsOfOneIndustryCodeShareTheStoredText) {
  StationCube c;
  TLocalStation *north = c.Station(900), *south = c.Station(901), *gold = c.Station(12);
  // Stations 900 and 901 share industry code "0", so setting one text sets both.
  SetSharedCategoryText(c.cube.stations, *north, QStringLiteral("Mine;"));
  EXPECT_EQ(south->CategoryText(), QStringLiteral("Mine;")) << "both have industry code 0";
  EXPECT_EQ(gold->CategoryText(), QString());
  SetSharedCategoryText(c.cube.stations, *gold, QStringLiteral("Music;"));
  // The stored texts sit in stationcategories.ini under Categories, keyed by industry code.
  TMyIniFile store(QStringLiteral("stationcategories.ini"));
  EXPECT_EQ(store.ReadString(QStringLiteral("Categories"), QStringLiteral("0"), QString()),
            QStringLiteral("Mine;"));
  EXPECT_EQ(store.ReadString(QStringLiteral("Categories"), QStringLiteral("5012"), QString()),
            QStringLiteral("Music;"));

  // A station without a code changes alone and is not stored.
  TLocalStation *loose = c.Add(30, "Loose", 0, 0, 0, "");
  TLocalStation *other = c.Add(31, "Other", 0, 0, 0, "");
  // Neither new station has an industry code, so the text goes to that station alone and nothing
  // is stored.
  SetSharedCategoryText(c.cube.stations, *loose, QStringLiteral("Odd;"));
  EXPECT_EQ(loose->CategoryText(), QStringLiteral("Odd;"));
  EXPECT_EQ(other->CategoryText(), QString());
  QStringList keys;
  TMyIniFile(QStringLiteral("stationcategories.ini"))
      .ReadSection(QStringLiteral("Categories"), keys);
  // Sorted because the test does not rely on the order ReadSection gives the keys in.
  keys.sort();
  EXPECT_EQ(keys, (QStringList{"0", "5012"}));
}

TEST(SharedCategoryText, TheStoredTextIsReadBackByTheNextLoad) {
  StationCube c;
  SetSharedCategoryText(c.cube.stations, *c.Station(11), QStringLiteral("News;Local;"));
  TLocalRadioCube next{TCubeConnection{}};
  next.userGUID = QStringLiteral("{U-1}");
  // The loaded station has industry code 5011, and the text stored under 5011 becomes its category
  // text.
  next.ReadStations(QStringLiteral("<STATIONLIST><STATION ID=\"11\" INDUSTRYCODE=\"5011\" "
                                   "NAME=\"Kestria FM\"/></STATIONLIST>"));
  ASSERT_EQ(next.stations.Count(), 1);
  EXPECT_EQ(next.stations.First()->CategoryText(), QStringLiteral("News;Local;"));
}

// ------------------------------------------------------------- postcodes

TEST(ServiceListItems, ItemsEndedByCommasAndALastOneWithout) {
  // A trailing comma makes no empty item, blanks around items are dropped, and empty items are
  // skipped.
  EXPECT_EQ(ServiceListItems(QStringLiteral("EL1,EL12,")), (QStringList{"EL1", "EL12"}));
  EXPECT_EQ(ServiceListItems(QStringLiteral("12, 15 ,20")), (QStringList{"12", "15", "20"}));
  EXPECT_TRUE(ServiceListItems(QString()).isEmpty());
  EXPECT_TRUE(ServiceListItems(QStringLiteral(",,")).isEmpty());
}

// A code shorter than four characters is kept whole.
TEST(MajorCode, FirstFourCharactersOrTheWhole) {
  EXPECT_EQ(MajorCode(QStringLiteral("EL12")), QStringLiteral("EL12"));
  EXPECT_EQ(MajorCode(QStringLiteral("EL12 3AB")), QStringLiteral("EL12"));
  EXPECT_EQ(MajorCode(QStringLiteral("EL1")), QStringLiteral("EL1"));
  EXPECT_EQ(MajorCode(QString()), QString());
}

// Of the questions named "postcode" ignoring case, the last is chosen. "Postcode Area" does not
// count, and with none the result is null.
TEST(PostcodeQuestion, TheLastQuestionNamedPostcodeInAnyCase) {
  StationCube c;
  EXPECT_EQ(PostcodeQuestion(c.cube.questions), nullptr);
  auto *first = c.cube.questions.Add();
  first->name = QStringLiteral("Postcode");
  auto *area = c.cube.questions.Add();
  area->name = QStringLiteral("Postcode Area");
  auto *last = c.cube.questions.Add();
  last->name = QStringLiteral("POSTCODE");
  EXPECT_EQ(PostcodeQuestion(c.cube.questions), last);
}

TEST(CollectStationNames, EachNameOnceAndWhatCameBeforeAFailure) {
  StationCube c;
  QStringList names;
  // IDs 12, 11 and 21 give their names, and the repeated 12 is listed once.
  CollectStationNames(QStringLiteral("12,11,12,21,"), c.cube.stations, names);
  EXPECT_EQ(names, (QStringList{"Gold FM", "Kestria FM", "News Kestria"}));

  QStringList partial;
  // "x1" is not a number: the names before it are kept, then ELookupError is thrown.
  EXPECT_THROW(CollectStationNames(QStringLiteral("20,x1,12,"), c.cube.stations, partial),
               ELookupError);
  EXPECT_EQ(partial, (QStringList{"Talk Kestria"}));
  partial.clear();
  // ID 777 is not in the cube, so it fails the same way.
  EXPECT_THROW(CollectStationNames(QStringLiteral("1,777,12,"), c.cube.stations, partial),
               ELookupError);
  EXPECT_EQ(partial, (QStringList{"Radio One"}));
  partial.clear();
  EXPECT_THROW(CollectStationNames(QStringLiteral("99999,"), c.cube.stations, partial),
               ELookupError);
  EXPECT_TRUE(partial.isEmpty());
}

// Letters compare without case and digit runs compare by value, so X9Y comes before X10Y, and a
// shorter "Radio" comes first.
TEST(SortedForDisplay, LetterCaseIgnoredNumbersByValue) {
  EXPECT_EQ(SortedForDisplay({"EL10", "EL2", "el3", "AB1", "X10Y", "X9Y", "EL10A", "EL1"}),
            (QStringList{"AB1", "EL1", "EL2", "el3", "EL10", "EL10A", "X9Y", "X10Y"}));
  EXPECT_EQ(SortedForDisplay({"Radio 100", "radio 20", "Radio 3", "Radio"}),
            (QStringList{"Radio", "Radio 3", "radio 20", "Radio 100"}));
}

// ------------------------------------------------------ the list model

TEST(StationListModel, ShowsTheGivenRowsAndPassesTheModelTester) {
  StationCube c;
  TStationListModel model;
  // The model tester stops the test at the first broken model rule.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.SetEntries(c.Offers());
  EXPECT_EQ(model.rowCount(), 8);
  // Positions 99 and -1 are outside the eight entries and are dropped.
  model.SetRows({5, 1, 99, -1});
  ASSERT_EQ(model.rowCount(), 2) << "positions outside the entries are dropped";
  // Row 0 shows entry 5 of the offers, which is station 21.
  EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), QStringLiteral("News Kestria"));
  EXPECT_EQ(model.EntryAt(1), 1);
  // EntryAt gives -1 for a row past the end.
  EXPECT_EQ(model.EntryAt(2), -1);
  EXPECT_EQ(model.EntryStation(5), c.Station(21));
  EXPECT_EQ(model.data(model.index(0), TStationListModel::StationRole).value<TCubeHandle>(),
            c.Station(21)->Handle());
  // The model holds stations by handle, so a forgotten station reads back as null.
  c.cube.ForgetStation(c.Station(21));
  EXPECT_EQ(model.EntryStation(5), nullptr) << "held by handle";
}

} // namespace
