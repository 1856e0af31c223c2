// Station strings, periodicity suffixes, the builder's name check and OK
// rule, copies and the export text of combination stations; and taking a
// deleted station out of the cube.

#include "qt_gtest_printers.h"
#include "station_fixture.h"
#include "stations/combination_rules.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// ------------------------------------------------------- station strings

struct PartCase {
  // A station string: included numbers each followed by a comma, then excluded numbers each
  // preceded by a minus.
  const char *makeUp;
  int station;
  // The role that station plays in makeUp.
  TMakeUpPart part;
};

// Prints the case's string and station so a failing case can be told apart.
void PrintTo(const PartCase &c, std::ostream *os) {
  *os << '"' << c.makeUp << "\" station " << c.station;
}

class MakeUpPartTest : public testing::TestWithParam<PartCase> {};

// Numbers are matched whole: 1 and 2 do not match 11, 12 or 21, 0 matches nothing, and an empty
// string gives None.
TEST_P(MakeUpPartTest, WholeNumbersOnly) {
  const PartCase &c = GetParam();
  EXPECT_EQ(MakeUpPartOf(QString::fromLatin1(c.makeUp), c.station), c.part);
}

INSTANTIATE_TEST_SUITE_P(Cases, MakeUpPartTest,
                         testing::Values(PartCase{"11,21,", 1, TMakeUpPart::None},
                                         PartCase{"11,21,", 11, TMakeUpPart::Included},
                                         PartCase{"11,21,", 21, TMakeUpPart::Included},
                                         PartCase{"11,21,", 2, TMakeUpPart::None},
                                         PartCase{"12,15,-20", 12, TMakeUpPart::Included},
                                         PartCase{"12,15,-20", 15, TMakeUpPart::Included},
                                         PartCase{"12,15,-20", 20, TMakeUpPart::Excluded},
                                         PartCase{"12,15,-20", 2, TMakeUpPart::None},
                                         PartCase{"12,15,-20", 0, TMakeUpPart::None},
                                         PartCase{"12,15,18,-20-21", 21, TMakeUpPart::Excluded},
                                         PartCase{"12,15,18,-20-21", 1, TMakeUpPart::None},
                                         PartCase{"-7", 7, TMakeUpPart::Excluded},
                                         PartCase{"5,9", 9, TMakeUpPart::Included},
                                         PartCase{"", 5, TMakeUpPart::None}));

TEST(ReadMakeUp, IncludedThenExcludedInStringOrder) {
  // Both lists keep the order of the string rather than being sorted.
  const TMakeUpIDs ids = ReadMakeUp(QStringLiteral("18,12,15,-21-20"));
  EXPECT_EQ(ids.included, (std::vector<int>{18, 12, 15}));
  EXPECT_EQ(ids.excluded, (std::vector<int>{21, 20}));
  EXPECT_EQ(ReadMakeUp(QStringLiteral("5,9")).included, (std::vector<int>{5, 9}));
  EXPECT_TRUE(ReadMakeUp(QStringLiteral("-7")).included.empty());
  EXPECT_EQ(ReadMakeUp(QStringLiteral("-7")).excluded, (std::vector<int>{7}));
  // Pieces that are not numbers, empty pieces and a trailing comma are skipped.
  EXPECT_EQ(ReadMakeUp(QStringLiteral("5,x,,9,")).included, (std::vector<int>{5, 9}));
}

// Stations added in the order 21, 1, then -12, -11 are written in that order, and the text parses
// back to the same roles.
TEST(ReadMakeUp, AStringWrittenByTheCubeReadsBack) {
  StationCube c;
  TCombiStation combi;
  combi.AddIncludedStation(c.Station(21));
  combi.AddIncludedStation(c.Station(1));
  combi.AddExcludedStation(c.Station(12));
  combi.AddExcludedStation(c.Station(11));
  const QString text = combi.StationString();
  EXPECT_EQ(text, QStringLiteral("21,1,-12-11"));
  EXPECT_EQ(ReadMakeUp(text).included, (std::vector<int>{21, 1}));
  EXPECT_EQ(ReadMakeUp(text).excluded, (std::vector<int>{12, 11}));
  for (int id : {21, 1})
    EXPECT_EQ(MakeUpPartOf(text, id), TMakeUpPart::Included) << id;
  for (int id : {12, 11})
    EXPECT_EQ(MakeUpPartOf(text, id), TMakeUpPart::Excluded) << id;
}

TEST(SplitByMakeUp, SharesOutTheOffersInTheirOrder) {
  StationCube c;
  std::vector<TStationOffer> offers = c.Offers();
  // Position 0 is a placeholder with no station, and the split never lists it in any group.
  offers.insert(offers.begin(), TStationOffer{QStringLiteral("- None -"), nullptr});
  // Positions: 0 placeholder, 1 Radio One, 2 Kestria FM (11), 3 Gold FM (12),
  // 4 kestria fm (15), 5 Talk (20), 6 News (21), 7 North, 8 South Hits.
  const TMakeUpSplit split = SplitByMakeUp(offers, QStringLiteral("12,15,-20"));
  // Results are indexes into offers, not station numbers. Of the two stations with the same name
  // in different letter case, only 15, at position 4, is included.
  EXPECT_EQ(split.included, (std::vector<int>{3, 4}));
  EXPECT_EQ(split.excluded, (std::vector<int>{5}));
  EXPECT_EQ(split.available, (std::vector<int>{1, 2, 6, 7, 8}));
  // An empty string leaves all eight real offers available and none included.
  const TMakeUpSplit none = SplitByMakeUp(offers, QString());
  EXPECT_TRUE(none.included.empty());
  EXPECT_EQ(none.available.size(), 8u);
}

// ------------------------------------------------- periods and names

TEST(Periodicity, ChoicesSuffixesAndTheirInverse) {
  // Choices 0, 1 and 2 stand for periodicities 1, 2 and 4.
  EXPECT_EQ(PeriodicityOfChoice(0), 1);
  EXPECT_EQ(PeriodicityOfChoice(1), 2);
  EXPECT_EQ(PeriodicityOfChoice(2), 4);
  for (int periodicity : {1, 2, 4})
    EXPECT_EQ(PeriodicityOfChoice(ChoiceOfPeriodicity(periodicity)), periodicity);
  // A new station (0) and values the service never sends open as quarterly.
  for (int periodicity : {0, 3, -1, 8})
    EXPECT_EQ(ChoiceOfPeriodicity(periodicity), 0) << periodicity;
  // Periodicity 1 gets Q, 2 gets H and 4 gets Y. Periodicity 0 gets no suffix.
  EXPECT_EQ(PeriodicitySuffix(1), QStringLiteral(" (Q)"));
  EXPECT_EQ(PeriodicitySuffix(2), QStringLiteral(" (H)"));
  EXPECT_EQ(PeriodicitySuffix(4), QStringLiteral(" (Y)"));
  EXPECT_EQ(PeriodicitySuffix(0), QString());
}

struct NameCase {
  const char *stored;
  const char *shown;
};

class NameWithoutSuffixTest : public testing::TestWithParam<NameCase> {};

// Only " (Q)", " (H)" or " (Y)" in upper case is removed, and only when some name text comes
// before it.
TEST_P(NameWithoutSuffixTest, TakesOffOnlyASuffix) {
  EXPECT_EQ(NameWithoutSuffix(QString::fromUtf8(GetParam().stored)),
            QString::fromUtf8(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(Cases, NameWithoutSuffixTest,
                         testing::Values(NameCase{"North (Q)", "North"},
                                         NameCase{"North (H)", "North"},
                                         NameCase{"Big Hits (Y)", "Big Hits"},
                                         // No suffix: the name stays whole.
                                         NameCase{"Radio", "Radio"},
                                         NameCase{"Radio 1 (X)", "Radio 1 (X)"},
                                         NameCase{"North (q)", "North (q)"},
                                         // The suffix alone is not a name with one.
                                         NameCase{" (Q)", " (Q)"}, NameCase{"", ""}));

// The stored name is the shown name followed by the suffix of the chosen periodicity.
TEST(StoredCombinationName, RoundTripsThroughTheBuilder) {
  const QString shown = NameWithoutSuffix(QStringLiteral("North (Q)"));
  EXPECT_EQ(shown, QStringLiteral("North"));
  EXPECT_EQ(StoredCombinationName(shown, 1), QStringLiteral("North (Q)"));
  EXPECT_EQ(StoredCombinationName(shown, 4), QStringLiteral("North (Y)"));
}

struct TakenCase {
  const char *name;
  int periodicity;
  bool taken;
};

void PrintTo(const TakenCase &c, std::ostream *os) {
  *os << '"' << c.name << "\" " << c.periodicity;
}

class NameTakenTest : public testing::TestWithParam<TakenCase> {};

// The StationCube holds "North (Q)", "Gold FM" and "South Hits (Y)" among others. A name is
// checked as given and again with the periodicity's suffix added.
TEST_P(NameTakenTest, NamesTrimmedAndCaseBlindWithAndWithoutTheSuffix) {
  StationCube c;
  const TakenCase &t = GetParam();
  EXPECT_EQ(CombinationNameTaken(QString::fromUtf8(t.name), t.periodicity, c.cube.stations),
            t.taken);
}

// "North (Q)" with periodicity 2 is taken because the name as given already exists. "North" with 2
// would become "North (H)", which the cube does not hold.
INSTANTIATE_TEST_SUITE_P(Cases, NameTakenTest,
                         testing::Values(TakenCase{"Gold FM", 1, true},
                                         TakenCase{"gold fm", 1, true},    // letter case ignored
                                         TakenCase{" Gold FM  ", 1, true}, // blanks around too
                                         TakenCase{"north ", 1, true},     // "North (Q)"
                                         TakenCase{"Gold F M", 1, false},
                                         TakenCase{"North (Q)", 2, true},
                                         TakenCase{"North", 1, true}, // would be "North (Q)"
                                         TakenCase{"North", 2, false},
                                         TakenCase{"South Hits", 4, true},
                                         TakenCase{"South", 4, false}, TakenCase{"", 1, false}));

struct OkCase {
  const char *name;
  int included;
  bool newStation;
  bool taken;
  bool enabled;
};

class OkRuleTest : public testing::TestWithParam<OkCase> {};

// OK needs a name that is not blank after trimming and at least one included station. For a new
// station, the name must also not be taken.
TEST_P(OkRuleTest, NameIncludedStationAndFreeNameForNew) {
  const OkCase &c = GetParam();
  EXPECT_EQ(CombinationOkEnabled(QString::fromUtf8(c.name), c.included, c.newStation, c.taken),
            c.enabled);
}

// The last case shows that a taken name blocks only new stations.
INSTANTIATE_TEST_SUITE_P(
    Cases, OkRuleTest,
    testing::Values(OkCase{"North", 1, true, false, true}, OkCase{"North", 0, true, false, false},
                    OkCase{"North", 0, false, false, false}, OkCase{"", 3, true, false, false},
                    OkCase{" \t ", 3, false, false, false}, OkCase{"North", 2, true, true, false},
                    // An edited station keeps its own name.
                    OkCase{"North", 2, false, true, true}));

// ------------------------------------------------------- copy, export

TEST(CopyOfCombination, KeepsIncludedAndExcludedInStringOrder) {
  // Station 902 is a combination with periodicity 2 and string "21,12,-15-11".
  StationCube c;
  c.Add(902, "Mixed (H)", 0, 0, 0, "0", "21,12,-15-11", 2);
  std::vector<int> unknown;
  const TCombiStation copy =
      CopyOfCombination(*c.Station(902), c.cube.stations, QStringLiteral("Copy"), &unknown);
  EXPECT_EQ(copy.name, QStringLiteral("Copy"));
  // The copy gets -1 as its station number, and its roles follow the source string's order.
  EXPECT_EQ(copy.stationID, -1);
  EXPECT_EQ(copy.StationString(), QStringLiteral("21,12,-15-11"));
  EXPECT_TRUE(unknown.empty());
}

TEST(CopyOfCombination, NamesTheStationsTheCubeDoesNotHold) {
  StationCube c;
  // 4444 and 77 are not in the cube. They are left out of the copy and reported in string order.
  c.Add(903, "Far (Q)", 0, 0, 0, "0", "12,4444,-20-77", 1);
  std::vector<int> unknown;
  const TCombiStation copy =
      CopyOfCombination(*c.Station(903), c.cube.stations, QStringLiteral("Copy"), &unknown);
  EXPECT_EQ(copy.StationString(), QStringLiteral("12,-20"));
  EXPECT_EQ(unknown, (std::vector<int>{4444, 77}));
}

// Lines use tab-separated fields and CRLF endings. A number not in the list is marked as such
// rather than dropped.
TEST(CombinationExportText, NamesEveryPartWithCrLfLines) {
  StationCube c;
  c.Add(904, "Odd (Y)", 0, 0, 0, "0", "12,15,4000,-20", 4);
  const QString text = CombinationExportText(*c.Station(904), c.cube.stations);
  EXPECT_EQ(text, QStringLiteral("Combination station\tOdd (Y)\r\n"
                                 "Station number\t904\r\n"
                                 "Periodicity\tYearly\r\n"
                                 "Station string\t12,15,4000,-20\r\n"
                                 "\r\n"
                                 "Included stations\r\n"
                                 "12\tGold FM\r\n"
                                 "15\tkestria fm\r\n"
                                 "4000\t(not in the station list)\r\n"
                                 "\r\n"
                                 "Excluded stations\r\n"
                                 "20\tTalk Kestria\r\n"));
  // Station 901 has no excluded stations, so its list shows "(none)".
  const QString plain = CombinationExportText(*c.Station(901), c.cube.stations);
  EXPECT_TRUE(plain.contains(QStringLiteral("Excluded stations\r\n(none)\r\n")))
      << plain.toStdString();
  // Matches any LF with a character other than CR before it, so every line break must be CRLF.
  EXPECT_FALSE(plain.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
}

// ----------------------------------------- a deleted station leaves the cube

TEST(ForgetStation, TheOthersKeepTheirNumbersAndLoseItAsCompetitor) {
  StationCube c;
  TLocalStation *north = c.Station(900);
  TLocalStation *gold = c.Station(12);
  // Gold's competitors are read from a comma list that includes North's number, 900.
  c.cube.ReadCompetitors(*gold, QStringLiteral("11,900,21,"));
  ASSERT_EQ(gold->competitors.size(), 3u);
  // The handle is taken before deletion to check that it then reads as none.
  const TCubeRef<TLocalStation> ref = north;

  EXPECT_TRUE(c.cube.ForgetStation(north));
  EXPECT_EQ(ref.Get(), nullptr) << "a handle of the deleted station reads as none";
  EXPECT_EQ(c.cube.stations.StationByID(900), nullptr);
  // Eight stations before deletion, seven after.
  EXPECT_EQ(c.cube.stations.Count(), 7);
  // The station after it in the list is still found by its number.
  ASSERT_NE(c.cube.stations.StationByID(901), nullptr);
  EXPECT_EQ(c.cube.stations.StationByID(901)->name, QStringLiteral("South Hits (Y)"));
  EXPECT_EQ(c.cube.stations.StationByID(1)->name, QStringLiteral("Radio One"));
  // Gold keeps its other competitors in their order and loses only North.
  EXPECT_EQ(gold->competitors, (std::vector<TLocalStation *>{c.Station(11), c.Station(21)}));

  // A later station with that number (the service gives numbers again) is
  // taken in by the next reload, which skips only numbers the cube holds.
  c.cube.userGUID = QStringLiteral("{U-1}");
  // 900 is no longer held, so the reload takes it in. 901 is still held, so it is skipped and
  // keeps its old name instead of "Twice".
  c.cube.ReadStations(QStringLiteral("<STATIONLIST><STATION ID=\"900\" GUID=\"{S-new}\" "
                                     "NAME=\"Again (H)\" COMBIMAKEUPSTRING=\"1,\"/>"
                                     "<STATION ID=\"901\" NAME=\"Twice\"/></STATIONLIST>"));
  ASSERT_NE(c.cube.stations.StationByID(900), nullptr);
  EXPECT_EQ(c.cube.stations.StationByID(900)->name, QStringLiteral("Again (H)"));
  EXPECT_EQ(c.cube.stations.StationByID(901)->name, QStringLiteral("South Hits (Y)"));
}

} // namespace
