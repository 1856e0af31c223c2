// The cube's entities and lists: handles, the station table, station
// categories, day part times and keys, the XML fragments, the station
// string of a combination and the smaller helpers.

#include "cube/day_part_segments.h"
#include "cube/local_radio_cube.h"

#include "cube_test_support.h"
#include "foundation/settings_store.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <set>

namespace tavro {
namespace {

using test::CubeTest;

// Builds a station with the given ID and industry code and the name "S<id>". It is returned as an
// owning pointer because the list's Add takes the station over and hands back a pointer to the
// stored station, which the category case below keeps and uses.
std::unique_ptr<TLocalStation> station(int id, const QString &code = QString()) {
  auto s = std::make_unique<TLocalStation>();
  s->ID = id;
  s->industryCode = code;
  s->name = QStringLiteral("S%1").arg(id);
  return s;
}

// ---------------------------------------------------------------- handles

TEST(CubeHandles, NonZeroUniqueAndStable) {
  // The live count is taken first so the checks compare against whatever cube objects already
  // exist. The closing check then shows that every object made in the inner scope is released when
  // the scope ends.
  const std::size_t before = LiveCubeObjectCount();
  std::set<TCubeHandle> seen;
  {
    TLocalDayPartGroup group;
    // Add with no argument creates each day part. With 1000 of them, any handle given out twice
    // would shrink the set below.
    for (int i = 0; i < 1000; ++i)
      group.dayParts.Add();
    TLocalStation copied;
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is under test
    const TLocalStation copy(copied);
    // A copy is a new entity, so copy construction gives it a fresh handle instead of the
    // source's.
    EXPECT_NE(copy.Handle(), copied.Handle());
    TLocalStation assigned;
    const TCubeHandle assignedHandle = assigned.Handle();
    // Assignment copies the data only. The target keeps the handle it was created with.
    assigned = copied;
    EXPECT_EQ(assigned.Handle(), assignedHandle);

    for (const TLocalDayPart *dp : group.dayParts) {
      EXPECT_NE(dp->Handle(), 0u);
      seen.insert(dp->Handle());
    }
    seen.insert(group.Handle());
    seen.insert(copied.Handle());
    seen.insert(copy.Handle());
    // The 1000 day parts plus the group, copied and copy make 1003 distinct handles. The station
    // named assigned is left out of the set.
    EXPECT_EQ(seen.size(), 1003u);
    // The live count is one more than the set, 1004, because assigned is alive but was never
    // inserted.
    EXPECT_EQ(LiveCubeObjectCount(), before + 1004);
    // Removing an item leaves the others' handles as they were.
    const TCubeHandle third = group.dayParts.Items(2)->Handle();
    group.dayParts.Delete(1);
    EXPECT_EQ(group.dayParts.Items(1)->Handle(), third);
  }
  // Leaving the scope destroyed the group, its 1000 day parts and the three stations, so the count
  // is back where it started.
  EXPECT_EQ(LiveCubeObjectCount(), before);
}

// ------------------------------------------------------------ station list

TEST_F(CubeTest, StationLookupByID) {
  // StationByID answers through a table indexed by ID. As the misses below show, 0 and 9998 are
  // the lowest and highest IDs it accepts.
  TLocalStationList list;
  list.Add(station(0));
  list.Add(station(17));
  list.Add(station(9998));
  EXPECT_EQ(list.StationByID(17), list.Items(1));
  EXPECT_EQ(list.StationByID(0), list.Items(0));
  EXPECT_EQ(list.StationByID(9998), list.Items(2));
  // A number never added answers no station, without a message.
  EXPECT_EQ(list.StationByID(5), nullptr);
  EXPECT_TRUE(messages.isEmpty());
  // 9999, -1 and the most negative int all fall outside the table. Each of these three misses adds
  // a message, while the miss on 5 added none.
  EXPECT_EQ(list.StationByID(9999), nullptr);
  EXPECT_EQ(list.StationByID(-1), nullptr);
  EXPECT_EQ(list.StationByID(std::numeric_limits<int>::min()), nullptr);
  // There are three messages, one per out-of-range ID, in the order asked; the first one names
  // 9999.
  EXPECT_EQ(messages.size(), 3);
  EXPECT_EQ(messages.first(), QStringLiteral("9999 index out of range in station list"));
  // A later station of the same number takes the table entry.
  list.Add(station(17));
  EXPECT_EQ(list.StationByID(17), list.Items(3));
}

// SetCategoryText stores the text in stationcategories.ini, section Categories, keyed by the
// industry code, so stations sharing code 123 share one entry.
TEST_F(CubeTest, StationCategoriesAreWrittenWhenChangedAndWhenTheListGoes) {
  const QString section = QStringLiteral("Categories");
  {
    TLocalStationList list;
    TLocalStation *a = list.Add(station(1, QStringLiteral("123")));
    TLocalStation *b = list.Add(station(2, QStringLiteral("123")));
    TLocalStation *c = list.Add(station(3, QStringLiteral("456")));
    a->SetCategoryText(QStringLiteral("News;"));
    // Written at once, so a crash afterwards loses nothing.
    EXPECT_EQ(TMyIniFile(QStringLiteral("stationcategories.ini"))
                  .ReadString(section, QStringLiteral("123"), QString()),
              QStringLiteral("News;"));
    // b and c get their texts through InitCategoryText. The checks after the scope show what the
    // ini holds once the list has been destroyed.
    b->InitCategoryText(QStringLiteral("Talk;"));
    c->InitCategoryText(QStringLiteral("Pop;"));
  }
  // At the end the later of two stations sharing a code wins.
  TMyIniFile store(QStringLiteral("stationcategories.ini"));
  // Code 123 ends with b's "Talk;" rather than a's "News;", because b comes after a in the list.
  EXPECT_EQ(store.ReadString(section, QStringLiteral("123"), QString()), QStringLiteral("Talk;"));
  EXPECT_EQ(store.ReadString(section, QStringLiteral("456"), QString()), QStringLiteral("Pop;"));
}

// Two cubes are used in turn. The first sets a category and is destroyed; the second reads the
// same station list and finds the text again through industry code X4.
TEST_F(CubeTest, CategoriesReadByTheNextCube) {
  {
    TLocalRadioCube cube{TCubeConnection{}};
    // A user GUID is set because the station reader reads nothing with an empty user, as the
    // station reading cases in the reading file show.
    cube.userGUID = QStringLiteral("{U}");
    cube.ReadStations(
        QStringLiteral("<STATIONLIST><STATION ID=\"4\" INDUSTRYCODE=\"X4\"/></STATIONLIST>"));
    cube.stations.Items(0)->InitCategoryText(QStringLiteral("Jazz;"));
  }
  TLocalRadioCube cube{TCubeConnection{}};
  cube.userGUID = QStringLiteral("{U}");
  cube.ReadStations(
      QStringLiteral("<STATIONLIST><STATION ID=\"4\" INDUSTRYCODE=\"X4\"/></STATIONLIST>"));
  EXPECT_EQ(cube.stations.Items(0)->CategoryText(), QStringLiteral("Jazz;"));
}

// --------------------------------------------------------------- day parts

TLocalDayPart dayPartWith(std::initializer_list<std::pair<int, std::pair<int, int>>> days) {
  // Builds a day part from (day, (start, end)) pairs. segments holds two entries per day: the
  // start at 2*day and the end at 2*day+1. Day 0 is Monday and 6 is Sunday, matching the order of
  // the XML fragment below. Days not named keep the default, which StartBand reports as -1.
  TLocalDayPart dp;
  for (const auto &[day, range] : days) {
    dp.segments[2 * size_t(day)] = range.first;
    dp.segments[2 * size_t(day) + 1] = range.second;
  }
  return dp;
}

TEST(CubeDayPartSegments, ClockAndTextTimes) {
  // The cases show the segment layout. Segments 0 to 3 are half hours from 04:00, 4 to 75 are
  // quarter hours from 06:00 (75 starts at 23:45), and 76 to 83 are half hours from midnight.
  // Clock times are fractions of a day.
  const struct {
    int segment;
    double hours; // start as hours after midnight, -1 for none
    const char *text;
  } cases[] = {
      {0, 4, "04:00"},      {3, 5.5, "05:30"},  {4, 6, "06:00"},    {5, 6.25, "06:15"},
      {75, 23.75, "23:45"}, {76, 24, "24:00"},  {77, 0.5, "00:30"}, {83, 3.5, "03:30"},
      {84, 4, "04:00"},     {-1, -24, "00:00"},
  };
  // Segment 76 reads as 24:00 with clock time 1.0, but 77 wraps to 00:30, which is 0.5/24. Segment
  // 84 is 04:00 again. For -1, meaning no segment, the clock time is -1 and the text is 00:00.
  for (const auto &c : cases) {
    EXPECT_DOUBLE_EQ(SegmentClockTime(c.segment), c.hours / 24) << c.segment;
    EXPECT_EQ(SegmentText(c.segment), QString::fromUtf8(c.text)) << c.segment;
  }
  // An end time is where the segment stops, which is the start of the next one. Segment 83 ends at
  // 04:00, giving 4/24, and 75 ends at 24:00, giving 1.0; -1 stays -1.
  EXPECT_DOUBLE_EQ(SegmentEndClockTime(83), 4.0 / 24);
  EXPECT_DOUBLE_EQ(SegmentEndClockTime(75), 1.0);
  EXPECT_DOUBLE_EQ(SegmentEndClockTime(-1), -1);
}

TEST_F(CubeTest, DayPartBandsTimesAndDaysOutOfRange) {
  // Monday runs from segment 8 to 19 and Sunday from 80 to 83. All other days have no times and
  // answer -1.
  const TLocalDayPart dp = dayPartWith({{0, {8, 19}}, {6, {80, 83}}});
  EXPECT_EQ(dp.StartBand(0), 8);
  EXPECT_EQ(dp.EndBand(6), 83);
  EXPECT_EQ(dp.StartBand(3), -1);
  // StartTime(0) is segment 8's clock time: 06:00 plus four quarter hours is 07:00, or 7/24.
  EXPECT_DOUBLE_EQ(dp.StartTime(0), 7.0 / 24);
  // EndTime gives the start of the end segment, 09:45 for segment 19, while EndBoundary gives
  // where that segment stops, 10:00. For Sunday's segment 83 the boundary is 04:00.
  EXPECT_DOUBLE_EQ(dp.EndTime(0), 9.75 / 24);
  EXPECT_DOUBLE_EQ(dp.EndBoundary(0), 10.0 / 24);
  EXPECT_DOUBLE_EQ(dp.EndBoundary(6), 4.0 / 24);
  EXPECT_DOUBLE_EQ(dp.StartTime(2), -1);
  // Days 0 to 6 answer without a message, even when they have no times. Days 7 and -1 fall outside
  // that range, and each adds a message naming the method.
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(dp.StartBand(7), -1);
  EXPECT_EQ(dp.EndBand(-1), -1);
  EXPECT_EQ(messages, QStringList({"day out of range in TLocalDayPart.startBand ulocalcube",
                                   "day out of range in TLocalDayPart.endBand ulocalcube"}));
}

TEST(CubeDayPartKey, FlagsAndTimesOfTuesdaySundayMonday) {
  const QLocale saved;
  // The default locale is set to C while keys are built and restored afterwards, so the expected
  // text does not depend on the machine's locale.
  QLocale::setDefault(QLocale::c());
  const TLocalDayPart mondayOnly = dayPartWith({{0, {8, 19}}});
  // The key is seven day flags from Monday to Sunday, followed by the times of Tuesday, Sunday and
  // Monday, each written as start-end. A day without times shows 00:00-00:00.
  EXPECT_EQ(mondayOnly.Key(), QStringLiteral("1000000,00:00-00:00,00:00-00:00,07:00-09:45"));
  // A day whose start and end segment are the same counts as no time.
  const TLocalDayPart samples = dayPartWith({{1, {4, 4}}, {2, {4, 5}}, {6, {76, 83}}});
  // Tuesday's flag is 0 even though its times still appear as 06:00-06:00. Sunday's segment 76
  // shows as 00:00 here, not the 24:00 that SegmentText gives, and its end shows the start of
  // segment 83, 03:30.
  EXPECT_EQ(samples.Key(), QStringLiteral("0010001,06:00-06:00,00:00-03:30,00:00-00:00"));
  QLocale::setDefault(saved);
}

TEST(CubeDayPartGroup, PositionOfADayPart) {
  const QLocale saved;
  QLocale::setDefault(QLocale::c());
  TLocalDayPartGroup group;
  TLocalDayPart *first =
      group.dayParts.Add(std::make_unique<TLocalDayPart>(dayPartWith({{0, {8, 19}}})));
  group.dayParts.Add(std::make_unique<TLocalDayPart>(dayPartWith({{1, {8, 19}}})));
  group.dayParts.Add(std::make_unique<TLocalDayPart>(dayPartWith({{0, {8, 19}}})));
  // The first day part is itself in the list, so it is found at 0.
  EXPECT_EQ(group.PositionOf(first), 0);
  // Not in the group: the last day part of equal times.
  TLocalDayPart outsider = dayPartWith({{0, {8, 19}}});
  // Items 0 and 2 both run Monday 8 to 19, so the answer is 2. Item 1 has the same range but on
  // Tuesday, so it does not match.
  EXPECT_EQ(group.PositionOf(&outsider), 2);
  TLocalDayPart stranger = dayPartWith({{4, {1, 2}}});
  // Friday times match no day part in the group.
  EXPECT_EQ(group.PositionOf(&stranger), -1);
  // The answer is kept: a later move in the list does not change it.
  group.dayParts.Delete(0);
  // Only two items remain after the deletion, yet the same day part still answers 2.
  EXPECT_EQ(group.PositionOf(&outsider), 2);
  QLocale::setDefault(saved);
}

// ----------------------------------------------------------- XML fragments

TEST(CubeXmlFragments, StationAudienceDayPartAndGroup) {
  // The station fragment writes its five attributes in a fixed order and copies the name as given.
  TLocalStation s;
  s.industryCode = QStringLiteral("IC");
  s.GUID = QStringLiteral("{S}");
  s.makeUpString = QStringLiteral("1,2,-3");
  s.name = QStringLiteral("A & B");
  s.periodicity = 4;
  EXPECT_EQ(s.XmlFragment(), QStringLiteral("<STATION INDUSTRYCODE=\"IC\" GUID=\"{S}\" "
                                            "COMBIMAKEUPSTRING=\"1,2,-3\" NAME=\"A & B\" "
                                            "PERIODICITY=\"4\"/>"));
  TLocalDemographic a;
  a.GUID = QStringLiteral("{A}");
  a.name = QStringLiteral("Adults");
  a.selectionString = QStringLiteral("(1,0,1,~)");
  // The audience fragment carries only the GUID, the name and the selection string.
  EXPECT_EQ(a.XmlFragment(),
            QStringLiteral("<DEMOGRAPHIC GUID=\"{A}\" NAME=\"Adults\" SELSTRING=\"(1,0,1,~)\"/>"));

  TLocalDayPartGroup group;
  // The three day parts differ in ID, name, GUID, Monday start (segments[0]) and Sunday end
  // (segments[13]), so each fragment can be told apart.
  for (int i = 1; i <= 3; ++i) {
    TLocalDayPart *dp = group.dayParts.Add();
    dp->ID = i;
    dp->name = QStringLiteral("P%1").arg(i);
    dp->GUID = QStringLiteral("{D%1}").arg(i);
    dp->segments[0] = i;
    dp->segments[13] = 80 + i;
  }
  const QString second = group.dayParts.Items(1)->XmlFragment();
  // Every day gets a start and an end attribute from Monday to Sunday. Segments left unset are
  // written as -1, and the GUID comes last.
  EXPECT_EQ(second, QStringLiteral(
                        "<DAYPART ID=\"2\" NAME=\"P2\" MONDAYSTART=\"2\" MONDAYEND=\"-1\" "
                        "TUESDAYSTART=\"-1\" TUESDAYEND=\"-1\" WEDNESDAYSTART=\"-1\" "
                        "WEDNESDAYEND=\"-1\" THURSDAYSTART=\"-1\" THURSDAYEND=\"-1\" "
                        "FRIDAYSTART=\"-1\" FRIDAYEND=\"-1\" SATURDAYSTART=\"-1\" "
                        "SATURDAYEND=\"-1\" SUNDAYSTART=\"-1\" SUNDAYEND=\"82\" GUID=\"{D2}\"/>"));
  const QString first = group.dayParts.Items(0)->XmlFragment();
  const QString third = group.dayParts.Items(2)->XmlFragment();
  QString selected = second;
  // The selected day part gets SELECTED just before its closing "/>".
  selected.replace(QStringLiteral("\"{D2}\"/>"), QStringLiteral("\"{D2}\" SELECTED/>"));
  // XmlFragment(1) wraps all three fragments in DAYPARTGROUP and marks index 1. Index 3 lies past
  // the end, so no part is marked.
  EXPECT_EQ(group.XmlFragment(1), QStringLiteral("<DAYPARTGROUP>") + first + selected + third +
                                      QStringLiteral("</DAYPARTGROUP>"));
  EXPECT_EQ(group.XmlFragment(3), QStringLiteral("<DAYPARTGROUP>") + first + second + third +
                                      QStringLiteral("</DAYPARTGROUP>"));
}

// ---------------------------------------------------- combinations, texts

TEST(CubeCombiStation, StationString) {
  TLocalStation s5, s9, s7, s12, s34, s56, s78;
  // Only the IDs matter for the station string, so the stations carry nothing else.
  s5.ID = 5, s9.ID = 9, s7.ID = 7, s12.ID = 12, s34.ID = 34, s56.ID = 56, s78.ID = 78;
  const struct {
    std::vector<TLocalStation *> included, excluded;
    const char *expected;
  } cases[] = {
      {{&s12, &s34}, {&s56, &s78}, "12,34,-56-78"},
      {{&s5, &s9}, {}, "5,9,"},
      {{}, {&s7}, "-7"},
      {{}, {}, ""},
  };
  // Each included ID is followed by a comma and each excluded ID is preceded by "-", with nothing
  // between the two parts. For example, 12 and 34 with 56 and 78 excluded give "12,34,-56-78", and
  // empty lists give "".
  for (const auto &c : cases) {
    TCombiStation combi;
    for (TLocalStation *s : c.included)
      combi.AddIncludedStation(s);
    for (TLocalStation *s : c.excluded)
      combi.AddExcludedStation(s);
    EXPECT_EQ(combi.StationString(), QString::fromUtf8(c.expected));
  }
  TCombiStation combi;
  combi.AddIncludedStation(&s5);
  combi.AddExcludedStation(&s7);
  // Clear empties both the included and the excluded list.
  combi.Clear();
  EXPECT_EQ(combi.IncludedCount() + combi.ExcludedCount(), 0);
}

TEST(CubeCommaTextOfAList, QuotesWhatNeedsIt) {
  const struct {
    QStringList items;
    const char *expected;
  } cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "b"}, "a,b"},
      {{"a b", "c"}, "\"a b\",c"},
      {{"x,y"}, "\"x,y\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"tab\there"}, "\"tab\there\""},
      {{"a", "", "b"}, "a,\"\",b"},
  };
  // An item is quoted when it is empty or holds a space, comma, quote or tab, and quotes inside it
  // are doubled. Other items go bare, and the items are joined by commas.
  for (const auto &c : cases)
    EXPECT_EQ(CommaText(c.items), QString::fromUtf8(c.expected)) << c.expected;
}

TEST(CubeWebRoot, CutBeforeWebservicesOrEmpty) {
  const struct {
    const char *base;
    const char *root;
  } cases[] = {
      {"http://h:8080/webservices/qeltavws.dll", "http://h:8080"},
      {"http://h/WebServices/qeltavws.dll", "http://h"},
      {"http://h/other/qeltavws.dll", ""},
      {"", ""},
  };
  // The root is what comes before "/webservices", found in any letter case and keeping the port. A
  // base without that part, or an empty base, gives "".
  for (const auto &c : cases)
    EXPECT_EQ(CubeWebRoot(QString::fromUtf8(c.base)), QString::fromUtf8(c.root)) << c.base;
}

TEST_F(CubeTest, SmallerOperations) {
  TLocalQuestionAnswerList answers;
  answers.Add(std::make_unique<TLocalQuestionAnswer>(QStringLiteral("c"), 3));
  answers.Add(std::make_unique<TLocalQuestionAnswer>(QStringLiteral("a"), 1));
  answers.Add(std::make_unique<TLocalQuestionAnswer>(QStringLiteral("b"), 2));
  // SortByCode orders the answers by code 1, 2, 3, so the names read a, b, c whatever order they
  // were added in.
  answers.SortByCode();
  EXPECT_EQ(answers.Items(0)->name + answers.Items(1)->name + answers.Items(2)->name,
            QStringLiteral("abc"));
  // Index 3 equals the count and -1 is below zero. Both throw ECubeError instead of returning a
  // pointer.
  EXPECT_THROW(answers.Items(3), ECubeError);
  EXPECT_THROW(answers.Items(-1), ECubeError);

  TLocalTAVROQuestion q;
  q.name = QStringLiteral("Town");
  // Totals start enabled. Switching them off is stored at once in QELAnalyser.ini, section TOTALS,
  // under the question's name.
  EXPECT_TRUE(q.TotalsEnabled());
  q.SetTotalsEnabled(false);
  EXPECT_FALSE(q.TotalsEnabled());
  EXPECT_FALSE(TMyIniFile(QStringLiteral("QELAnalyser.ini"))
                   .ReadBool(QStringLiteral("TOTALS"), QStringLiteral("Town"), true));

  TLocalRadioCube cube{TCubeConnection{}};
  TLocalDemographic *a = cube.audiences.Add();
  a->name = QStringLiteral("Adults 15+");
  // The name check ignores letter case and a trailing space, but "Adults 15" does not match
  // "Adults 15+".
  EXPECT_TRUE(cube.AudienceNameExists(QStringLiteral("ADULTS 15+")));
  EXPECT_FALSE(cube.AudienceNameExists(QStringLiteral("Adults 15")));
  EXPECT_TRUE(cube.AudienceNameExists(QStringLiteral("adults 15+ ")));
  // The cube made here is the one reported as current.
  EXPECT_EQ(TLocalRadioCube::CurrentCube(), &cube);
  // A default connection gives no service, so Service() throws.
  EXPECT_THROW(cube.Service(), ECubeError);

  // The busy control is shown for the call and hidden again, also when
  // the call fails.
  std::vector<bool> busy;
  // DataPumpRequest throws without a service, yet the callback still gets true before the call and
  // false after it.
  EXPECT_THROW(cube.DataPumpRequest(TGetDataV1Params(), {QStringLiteral("a b")}, {},
                                    [&busy](bool shown) { busy.push_back(shown); }),
               ECubeError);
  EXPECT_EQ(busy, std::vector<bool>({true, false}));

  // Handles lead back to their entities, and nowhere else.
  cube.userGUID = QStringLiteral("{U}");
  cube.ReadStations(QStringLiteral("<STATIONLIST><STATION ID=\"1\"/><STATION ID=\"2\"/>"
                                   "</STATIONLIST>"));
  TLocalStation *second = cube.stations.Items(1);
  EXPECT_EQ(cube.StationByHandle(second->Handle()), second);
  EXPECT_EQ(cube.AudienceByHandle(a->Handle()), a);
  // Each lookup searches its own kind only. A station's handle finds no audience, an audience's
  // handle finds no day-part group, and handle 0 finds nothing.
  EXPECT_EQ(cube.AudienceByHandle(second->Handle()), nullptr);
  EXPECT_EQ(cube.StationByHandle(0), nullptr);
  EXPECT_EQ(cube.DayPartGroupByHandle(a->Handle()), nullptr);
}

// Without a service every call fails: a deletion the service does not
// confirm leaves the cube as it was.
TEST_F(CubeTest, RefusedDeletionsLeaveTheCubeAsItWas) {
  TLocalRadioCube cube{TCubeConnection{}};
  cube.userGUID = QStringLiteral("{U}");
  // %1 fills the ID and the name, %2 the Monday start. For example, arg(7).arg(4) gives ID 7, name
  // P7 and start 4. Day part 7 goes into both groups.
  const QString part = QStringLiteral("<DAYPART ID=\"%1\" NAME=\"P%1\" MONDAYSTART=\"%2\"/>");
  cube.ReadDayPartGroups(
      QStringLiteral("<DAYPARTGROUPS>"
                     "<DAYPARTGROUP ID=\"1\" GUID=\"{G1}\">%1%2</DAYPARTGROUP>"
                     "<DAYPARTGROUP ID=\"2\" GUID=\"{G2}\">%3%4</DAYPARTGROUP>"
                     "</DAYPARTGROUPS>")
          .arg(part.arg(7).arg(4), part.arg(8).arg(5), part.arg(7).arg(6), part.arg(9).arg(7)));
  EXPECT_THROW(cube.DeleteDayPart(7), ECubeError);
  // After the refused deletion each group still holds both of its day parts, including the two
  // with ID 7.
  ASSERT_EQ(cube.dayPartGroups.Count(), 2);
  EXPECT_EQ(cube.dayPartGroups.Items(0)->dayParts.Count(), 2);
  EXPECT_EQ(cube.dayPartGroups.Items(1)->dayParts.Count(), 2);
  EXPECT_THROW(cube.DeleteDayPartGroup(QStringLiteral("{G2}")), ECubeError);
  // The refused group deletion also leaves both groups in place.
  EXPECT_EQ(cube.dayPartGroups.Count(), 2);
}

TEST_F(CubeTest, CompetitorsFromTheStoredAnswer) {
  TLocalRadioCube cube{TCubeConnection{}};
  cube.userGUID = QStringLiteral("{U}");
  cube.ReadStations(QStringLiteral("<STATIONLIST><STATION ID=\"12\"/><STATION ID=\"34\"/>"
                                   "<STATION ID=\"56\" ISNATIONAL=\"1\"/></STATIONLIST>"));
  TLocalStation *s12 = cube.stations.StationByID(12);
  TLocalStation *s34 = cube.stations.StationByID(34);
  TLocalStation *national = cube.stations.StationByID(56);

  // A national station competes with every station, itself included,
  // and needs no service for it.
  const auto all = cube.Competitors(*national);
  // The national station's list is every station in list order, itself included.
  EXPECT_EQ(all, std::vector<TLocalStation *>({s12, s34, national}));
  EXPECT_TRUE(national->competitorsText.isEmpty());

  const struct {
    const char *answer;
    std::vector<TLocalStation *> competitors;
  } cases[] = {
      {"12,34", {s12}}, // text after the last "," is ignored
      {"12,34,", {s12, s34}},
      {"34,777,x,12,", {s34, s12}}, // unknown and unreadable IDs are left out
      {"10000,", {}},
  };
  // Only IDs followed by a comma are read, so "12,34" yields 12 alone. 777 is inside the table but
  // has no station and is dropped without a message, and x is not a number. 10000 lies outside the
  // table and is dropped with a message.
  for (const auto &c : cases) {
    // Messages are cleared for each case, so the final check sees only the message from the last
    // answer.
    messages.clear();
    cube.ReadCompetitors(*s34, QString::fromUtf8(c.answer));
    EXPECT_EQ(s34->competitors, c.competitors) << c.answer;
    // Kept: no service is needed to answer again.
    EXPECT_EQ(cube.Competitors(*s34), c.competitors) << c.answer;
  }
  EXPECT_EQ(messages, QStringList({"10000 index out of range in station list"}));

  // An empty answer keeps nothing, so the service is asked next time.
  cube.ReadCompetitors(*s12, QString());
  EXPECT_THROW(cube.Competitors(*s12), ECubeError);
}

TEST(CubeProgress, ReportsClampedChangesOnly) {
  std::vector<std::pair<int, int>> shown;
  // The callback receives the position and the maximum. The progress starts at 0 of 10 and reports
  // that first.
  TCubeProgress progress([&](int p, int m) { shown.emplace_back(p, m); }, 0, 10);
  progress.SetMaximum(3);
  // Five steps against a maximum of 3 report 1, 2 and 3. The last two steps are clamped to 3,
  // change nothing and report nothing.
  for (int i = 0; i < 5; ++i)
    progress.StepBy();
  // SetPosition(0) reports 0 of 3, and Fill jumps to the maximum, reporting 3 of 3.
  progress.SetPosition(0);
  progress.Fill();
  const std::vector<std::pair<int, int>> expected = {{0, 10}, {0, 3}, {1, 3}, {2, 3},
                                                     {3, 3},  {0, 3}, {3, 3}};
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(progress.Position(), 3);
}

} // namespace
} // namespace tavro
