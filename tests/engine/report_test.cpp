// getData_V5 against plain SQL: every core measure, for each breakdown
// dimension, across breakdowns, periodicities, audiences with or-parts and
// extras, and the listener filters.

#include "server/engine/compiled_audiences.h"
#include "server/engine/kept_counts.h"
#include "server/engine/report.h"
#include "server/engine/station_layout.h"
#include "server/engine/store_read.h"
#include "tests/engine/engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

using namespace tavro::engine;
using namespace tavro::test;

namespace {

// One answer parsed into a table: the header's fields after the first become the titles, each
// later line's first field its label and the rest its cells, so cells[i] belongs to labels[i] and
// cells[i][m] to titles[m].
struct TAnswerTable {
  std::vector<std::string> titles;
  std::vector<std::string> labels;
  std::vector<std::vector<std::string>> cells;

  // Finds a row by label with a linear scan; the first match wins if labels repeat. An absent
  // label throws runtime_error naming it, so a missing row fails the test with that message
  // instead of indexing past the table.
  const std::vector<std::string> &Row(const std::string &label) const {
    for (std::size_t i = 0; i < labels.size(); ++i)
      if (labels[i] == label)
        return cells[i];
    throw std::runtime_error("no row " + label);
  }
};

// The answer separates rows with the two characters backslash and n, not a newline, and fields
// with "~"; every line, the last included, ends with the separator. For example, "L~Reach\\nRadio
// 1~12\\n" gives titles {"Reach"}, labels {"Radio 1"} and cells {{"12"}}.
TAnswerTable ReadAnswer(const std::string &text) {
  TAnswerTable t;
  // Checked before the last two characters are taken off below.
  EXPECT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\\n") << "every line ends with the row separator";
  // The final separator is cut off first, so the split yields no empty line after the last row;
  // lines[0] is the header.
  auto lines = Split(text.substr(0, text.size() - 2), "\\n");
  auto head = Split(lines[0], "~");
  // The header's first field stands over the label column, so it is not a title.
  t.titles.assign(head.begin() + 1, head.end());
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto f = Split(lines[i], "~");
    // A row with more or fewer fields than the header would shift its cells against the titles, so
    // each row is checked on its own.
    EXPECT_EQ(f.size(), head.size()) << lines[i];
    t.labels.push_back(f[0]);
    t.cells.emplace_back(f.begin() + 1, f.end());
  }
  return t;
}

// Two answers to the same request, counted two ways: the same rows and
// columns, every figure within `allowed` of the other (by default 1e-9,
// relative to the figure or 1), "n/a" where the other has it.
void ExpectSameFigures(
    const TAnswerTable &one, const TAnswerTable &other,
    const std::function<double(double, double)> &allowed = [](double a, double) {
      // The default tolerance is relative to the first figure, but never below 1e-9 absolute: 0
      // may differ by 1e-9, and 5000 by 5e-6.
      return 1e-9 * std::max(1.0, std::fabs(a));
    }) {
  // ASSERT rather than EXPECT: the loops below index the other table by this one's sizes, so
  // differing shapes must stop the comparison.
  ASSERT_EQ(one.labels, other.labels);
  ASSERT_EQ(one.titles, other.titles);
  for (std::size_t r = 0; r < one.cells.size(); ++r)
    for (std::size_t m = 0; m < one.cells[r].size(); ++m) {
      const std::string &a = one.cells[r][m], &b = other.cells[r][m];
      // "n/a" matches only "n/a"; a number against "n/a" fails, and stod is never called on it.
      if (a == "n/a" || b == "n/a") {
        EXPECT_EQ(a, b) << one.labels[r] << " " << one.titles[m];
        continue;
      }
      // Any other text that is not a number makes stod throw, which fails the test.
      const double x = std::stod(a), y = std::stod(b);
      EXPECT_LE(std::fabs(x - y), allowed(x, y))
          << one.labels[r] << " " << one.titles[m] << ": " << a << " and " << b;
    }
}

// The core measures, in answer order, with the oracle's figure for each.
const std::vector<std::pair<TMeasure, std::function<double(const TOracleFigures &)>>> kCore = {
    {mReach, [](const TOracleFigures &f) { return f.reach; }},
    {mReachPct, [](const TOracleFigures &f) { return f.reachPct; }},
    {mHours, [](const TOracleFigures &f) { return f.hours; }},
    {mMarketShare, [](const TOracleFigures &f) { return f.share; }},
    {mCommercialShare, [](const TOracleFigures &f) { return f.comShare; }},
    {mCommercialHours, [](const TOracleFigures &f) { return f.comHours; }},
    {mSampleSize, [](const TOracleFigures &f) { return f.sample; }},
    {mTSAReach, [](const TOracleFigures &f) { return f.tsaReach; }},
    {mTSAHours, [](const TOracleFigures &f) { return f.tsaHours; }},
    {mImpacts, [](const TOracleFigures &f) { return f.impacts; }},
    {mPopulation, [](const TOracleFigures &f) { return f.population; }},
    {mAverageHours, [](const TOracleFigures &f) { return f.avgHours; }},
    {mTSAAverageHours, [](const TOracleFigures &f) { return f.tsaAvgHours; }},
    {mUniqueReach, [](const TOracleFigures &f) { return f.unique; }},
    {mUniqueReachPct, [](const TOracleFigures &f) { return f.uniquePct; }},
    {mAverageAge, [](const TOracleFigures &f) { return f.avgAge; }},
    {mAverageAgeHours, [](const TOracleFigures &f) { return f.avgAgeHours; }},
};

// Builds on TEngineFixture, whose shared model (s_model), store (s_db) and SQL oracle (s_oracle)
// every test here reads; the helpers build requests and their XML pieces, ask the engine, and
// compare answers with each other or with the oracle's figures.
class ReportTest : public TEngineFixture {
protected:
  // The base request: the search string that the tests' oracle cells pair with r.survey_id = 44,
  // one survey, and every core measure on. Because kCore lists the measures in answer order, a
  // row's columns follow kCore, which expect() relies on.
  static TDataRequest request() {
    TDataRequest rq;
    rq.searchString = "-6,44,0,0,0,~";
    rq.numSurveys = 1;
    for (const auto &[m, f] : kCore)
      rq.measures[m] = true;
    return rq;
  }
  // A survey station by id: GUID {S-id}, name "Radio id" (the row label the tests look for), no
  // combination make-up.
  static std::string station(int id) {
    return "<STATION INDUSTRYCODE=\"IC" + std::to_string(id) + "\" GUID=\"{S-" +
           std::to_string(id) + "}\" COMBIMAKEUPSTRING=\"\" NAME=\"Radio " + std::to_string(id) +
           "\" PERIODICITY=\"1\"/>";
  }
  // An audience named `name` with GUID {A-name}; when audiences are the breakdown (-9), the name
  // is the row label.
  static std::string audience(const std::string &name, const std::string &sel) {
    return "<DEMOGRAPHIC GUID=\"{A-" + name + "}\" NAME=\"" + name + "\" SELSTRING=\"" + sel +
           "\"/>";
  }
  // Asks the shared model through the shared connection as the bureau viewer; a refused request
  // comes back as an ERequestError, which several tests expect.
  static std::string answer(const TDataRequest &rq) {
    return GetDataV5(*s_model, s_db->Handle(), TViewer::Bureau(), rq);
  }

  /// A way of counting: the model (with its block size), the station
  /// passes or the general pass, the respondents per worker.
  struct TWay {
    const char *name;
    // s_model itself, or a copy whose station layout was built with a smaller block size.
    const TSurveyModel *model;
    // Passed to UseStationPasses: true for the station passes, false for the general pass.
    bool stationPasses;
    // Passed to SetRespondentsPerWorker; the ways pair 1000000000 (one run) with 97 (split), as
    // their names say.
    std::size_t perWorker;
  };
  /// The request counted every way; each answer must equal the first's.
  /// Answers the first.
  static TAnswerTable answerEveryWay(const std::vector<TWay> &ways, const TDataRequest &rq) {
    // UseStationPasses and SetRespondentsPerWorker are global switches, so each way sets both
    // before its count.
    std::vector<TAnswerTable> answers;
    for (const TWay &w : ways) {
      UseStationPasses(w.stationPasses);
      SetRespondentsPerWorker(w.perWorker);
      answers.push_back(ReadAnswer(GetDataV5(*w.model, s_db->Handle(), TViewer::Bureau(), rq)));
    }
    // Back to the settings every other test counts with (station passes, 60000 per worker), so
    // later requests in the same run are not counted the last way.
    UseStationPasses(true);
    SetRespondentsPerWorker(60000);
    // More than one row, so the comparison is not made over a table of only the totals line.
    EXPECT_GT(answers.front().labels.size(), 1u);
    // Each answer is compared with the first, so the first way listed is the reference, the
    // general pass in every list here.
    for (std::size_t k = 1; k < answers.size(); ++k) {
      SCOPED_TRACE(ways[k].name);
      ExpectSameFigures(answers.front(), answers[k]);
    }
    return answers.front();
  }
  /// Compares every core measure of one answer row (one across column
  /// block) with the oracle.
  static void expect(const TAnswerTable &t, const std::string &label, const TOracleCell &cell,
                     std::size_t block = 0, bool skipUnique = false) {
    // Each failure names the row being checked.
    SCOPED_TRACE("row " + label);
    // The oracle counts the cell's figures with plain SQL over the store.
    TOracleFigures f = s_oracle->Figures(cell);
    const auto &row = t.Row(label);
    for (std::size_t k = 0; k < kCore.size(); ++k) {
      if (skipUnique && (kCore[k].first == mUniqueReach || kCore[k].first == mUniqueReachPct))
        continue;
      double want = kCore[k].second(f);
      // Column of measure k in across block `block`: each block holds kCore.size() measures, so
      // with 17 measures block 1's Share (k = 3) is column 20.
      const std::string &text = row.at(block * kCore.size() + k);
      // A commercial share of "n/a" passes only when the oracle has no hours for the cell, or
      // comShare / 100 times comHours stays below the hours by more than a relative 1e-12; any
      // other "n/a" is checked as a number.
      if (text == "n/a" && kCore[k].first == mCommercialShare) {
        // Only for a station not all of whose listening is commercial.
        const double commercialHours = f.comShare / 100 * f.comHours;
        EXPECT_TRUE(f.hours == 0 || commercialHours < f.hours * (1 - 1e-12))
            << "commercial share of a commercial station given as n/a";
        continue;
      }
      double got = std::stod(text);
      // The same 1e-9 tolerance as ExpectSameFigures: relative, with a floor of 1.
      EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want)))
          << kMeasureTitles[kCore[k].first];
    }
  }
};

// The ten survey stations, as an oracle station list; the combination is not among them.
const std::string kAllStations = "1,2,3,4,5,6,7,8,9,10";
// In gives listening to the listed stations; Others, listening to any station outside them, which
// the oracle uses for unique reach.
std::string In(const std::string &list) { return "e.station IN (" + list + ")"; }
std::string Others(const std::string &target) { return "e.station NOT IN (" + target + ")"; }

// A plain request: one row per survey station and the totals line, every core measure checked
// against the oracle.
TEST_F(ReportTest, NationalStationRowsWithHeadingAndTotals) {
  TDataRequest rq = request();
  TAnswerTable t = ReadAnswer(answer(rq));
  ASSERT_EQ(t.titles.size(), kCore.size());
  EXPECT_EQ(t.titles[3], "Share");
  EXPECT_EQ(t.titles[10], "TSA Population");
  // The number in "zz(1)Total" follows the surveys counted: zz(2) and zz(4) appear where two and
  // four surveys are.
  ASSERT_EQ(t.labels.size(), 11u) << "ten survey stations and the totals line";
  EXPECT_EQ(t.labels.back(), "zz(1)Total");
  double uniqueSum = 0;
  // Each station's unique reach counts its listeners who heard no other station, so summed over
  // all ten it gives the totals row's figure.
  for (int s = 1; s <= 10; ++s) {
    std::string id = std::to_string(s);
    expect(t, "Radio " + id, {"r.survey_id = 44", "1", In(id), Others(id), 1});
    uniqueSum += s_oracle->Figures({"r.survey_id = 44", "1", In(id), Others(id), 1}).unique;
  }
  // The totals row's unique reach: the listeners who heard just one station.
  expect(t, "zz(1)Total", {"r.survey_id = 44", "1", In(kAllStations), "0", 1}, 0, true);
  // Column 13 is mUniqueReach in kCore order; the totals row was checked above without it, because
  // its unique reach is this sum and not a figure of the all-stations cell.
  EXPECT_NEAR(std::stod(t.Row("zz(1)Total").at(13)), uniqueSum, 1e-9 * uniqueSum);
}

// Every filter at once on one station row, set against one oracle cell of area, audience, day and
// place.
TEST_F(ReportTest, AreaAudiencePeriodDayAndPlace) {
  // TSA station 5's area, females, yearly (four surveys), Saturdays at work.
  TDataRequest rq = request();
  // The TSA station limits the respondents to the postcodes of station 5's area, as the oracle's
  // base condition below.
  rq.fTSAStation = station(5);
  rq.sSelectStation = station(2);
  rq.sSelectDemographic = audience("Women", "7,2,2,2,0,~");
  // Paired in the oracle with e.day = 5.
  rq.sSelectDay = "-7,6,0,0,0,~";
  // A second condition in the search string, paired in the oracle with e.place = 8 (the place the
  // At Work row of the place breakdown uses).
  rq.searchString = "-6,44,0,0,0,~-5,8,0,0,0,~";
  rq.iWhere = 4;
  // Four surveys, which the oracle cell's last field and the "zz(4)Total" label follow.
  rq.numSurveys = 4;
  TAnswerTable t = ReadAnswer(answer(rq));
  ASSERT_EQ(t.labels.size(), 2u);
  std::string base = "r.postcode_id IN (SELECT postcode_id FROM station_postcodes WHERE "
                     "station_id = 5) AND " +
                     HasAnswer(7, "code = 2");
  std::string seg = "e.day = 5 AND e.place = 8";
  expect(t, "Radio 2", {base, seg, In("2"), Others("2"), 4});
  EXPECT_EQ(t.labels[1], "zz(4)Total");
}

// Each question broken down, with Radio 1 as reporting station; question 9 is answered more than
// once by some respondents.
TEST_F(ReportTest, AnswerBreakdownsDown) {
  // Down by a question: rows are its answers, measures refer to the
  // reporting station; the totals row is everybody who gave any answer.
  struct TCase {
    int question;
    std::vector<std::pair<std::string, int>> answers;
  };
  // Answer labels and their codes, in code order.
  for (const TCase &c : {TCase{8, {{"AB", 1}, {"C1", 2}, {"C2", 3}, {"DE", 4}}},
                         TCase{9, {{"Daily Herald", 1}, {"Morning Post", 2}, {"Evening Star", 3}}},
                         TCase{7, {{"Male", 1}, {"Female", 2}}}}) {
    SCOPED_TRACE("question " + std::to_string(c.question));
    TDataRequest rq = request();
    rq.sSelectStation = station(1);
    // A bare question number as breakString breaks rows down by that question's answers.
    rq.breakString = std::to_string(c.question);
    TAnswerTable t = ReadAnswer(answer(rq));
    ASSERT_EQ(t.labels.size(), c.answers.size() + 1);
    for (std::size_t k = 0; k < c.answers.size(); ++k) {
      // Rows come in code order whatever their labels.
      EXPECT_EQ(t.labels[k], c.answers[k].first) << "answers in code order";
      expect(t, c.answers[k].first,
             {"r.survey_id = 44 AND " +
                  HasAnswer(c.question, "code = " + std::to_string(c.answers[k].second)),
              "1", In("1"), Others("1"), 1});
    }
    // The totals row's respondents are those with any answer to the question (HasAnswer with the
    // condition 1).
    expect(t, "zz(1)Total",
           {"r.survey_id = 44 AND " + HasAnswer(c.question, "1"), "1", In("1"), Others("1"), 1});
  }
}

// The listening itself broken down by day, place, platform, segment and day part; no reporting
// station, so the station fields are "1" and "0", all radio.
TEST_F(ReportTest, ListeningBreakdownsDown) {
  // Breakdowns of the listening itself: rows split the segments, the
  // population stays the whole base; no reporting station means all radio.
  struct TCase {
    std::string breakString;
    std::vector<std::pair<std::string, std::string>> rows; // label, segment condition
    std::string total;
  };
  // Per day, a start and end segment, with -1 for none. Breakfast runs Monday and Tuesday 4 to 19;
  // Late starts Sunday at 72 and ends at 5, below its start, so it wraps into Monday, as the
  // oracle's late condition below says.
  std::string group =
      "<DAYPARTGROUP><DAYPART ID=\"1\" NAME=\"Breakfast\" MONDAYSTART=\"4\" "
      "MONDAYEND=\"19\" TUESDAYSTART=\"4\" TUESDAYEND=\"19\" WEDNESDAYSTART=\"-1\" "
      "WEDNESDAYEND=\"-1\" THURSDAYSTART=\"-1\" THURSDAYEND=\"-1\" FRIDAYSTART=\"-1\" "
      "FRIDAYEND=\"-1\" SATURDAYSTART=\"-1\" SATURDAYEND=\"-1\" SUNDAYSTART=\"-1\" "
      "SUNDAYEND=\"-1\" GUID=\"{D-1}\"/><DAYPART ID=\"3\" NAME=\"Late\" "
      "MONDAYSTART=\"-1\" MONDAYEND=\"-1\" TUESDAYSTART=\"-1\" TUESDAYEND=\"-1\" "
      "WEDNESDAYSTART=\"-1\" WEDNESDAYEND=\"-1\" THURSDAYSTART=\"-1\" "
      "THURSDAYEND=\"-1\" FRIDAYSTART=\"-1\" FRIDAYEND=\"-1\" SATURDAYSTART=\"-1\" "
      "SATURDAYEND=\"-1\" SUNDAYSTART=\"72\" SUNDAYEND=\"5\" GUID=\"{D-3}\" "
      "SELECTED/></DAYPARTGROUP>";
  // Monday and Tuesday are days 0 and 1 in the oracle.
  std::string breakfast = "e.day IN (0, 1) AND e.s BETWEEN 4 AND 19";
  // Sunday (day 6) from segment 72 to the last, then Monday (day 0) up to segment 5.
  std::string late = "(e.day = 6 AND e.s >= 72) OR (e.day = 0 AND e.s <= 5)";
  // Each case: breakString, rows as label and segment condition, and the totals row's condition
  // (the union of its rows for day parts, everything otherwise).
  std::vector<TCase> cases = {
      {"-7", {{"Monday", "e.day = 0"}, {"Wednesday", "e.day = 2"}, {"Sunday", "e.day = 6"}}, "1"},
      {"-5",
       {{"At Home", "e.place = 1"}, {"In the Car", "e.place = 2"}, {"At Work", "e.place = 8"}},
       "1"},
      {"-11", {{"AM/FM", "e.platform = 1"}, {"Internet", "e.platform = 4"}}, "1"},
      {"-8", {{"04:00", "e.s = 0"}, {"06:15", "e.s = 5"}, {"23:45", "e.s = 75"}}, "1"},
      {"-4", {{"Breakfast", breakfast}, {"Late", late}}, "(" + breakfast + ") OR (" + late + ")"},
  };
  // The day part group is set in every case but only the -4 breakdown uses it.
  for (const TCase &c : cases) {
    SCOPED_TRACE("breakdown " + c.breakString);
    TDataRequest rq = request();
    rq.breakString = c.breakString;
    rq.selectedDayPartGroup = group;
    TAnswerTable t = ReadAnswer(answer(rq));
    for (const auto &[label, seg] : c.rows)
      expect(t, label, {"r.survey_id = 44", seg, "1", "0", 1});
    expect(t, "zz(1)Total", {"r.survey_id = 44", c.total, "1", "0", 1});
  }
}

// Down by sex (question 7), across by place: one block of the core measures per place, titled
// place, delimiter, measure.
TEST_F(ReportTest, AcrossBreakdownTitlesAndCells) {
  TDataRequest rq = request();
  rq.sSelectStation = station(2);
  rq.breakString = "7,-5";
  // Placed between the across label and the measure title, as "At Home | Reach" shows.
  rq.headerDelimiter = " | ";
  TAnswerTable t = ReadAnswer(answer(rq));
  // Four places, each a block of every core measure.
  ASSERT_EQ(t.titles.size(), 4 * kCore.size());
  EXPECT_EQ(t.titles[0], "At Home | Reach");
  EXPECT_EQ(t.titles[kCore.size() + 3], "In the Car | Share");
  const std::vector<std::pair<std::string, std::string>> places = {{"e.place = 1", "At Home"},
                                                                   {"e.place = 2", "In the Car"},
                                                                   {"e.place = 4", "Elsewhere"},
                                                                   {"e.place = 8", "At Work"}};
  // The place's position is its across block, passed to expect as `block`.
  for (std::size_t a = 0; a < places.size(); ++a) {
    SCOPED_TRACE(places[a].second);
    expect(t, "Female",
           {"r.survey_id = 44 AND " + HasAnswer(7, "code = 2"), places[a].first, In("2"),
            Others("2"), 1},
           a);
    expect(t, "zz(1)Total",
           {"r.survey_id = 44 AND " + HasAnswer(7, "1"), places[a].first, In("2"), Others("2"), 1},
           a);
  }
}

// An audience of two or-parts with a condition after them, a platform filter, two surveys and a
// combination as reporting station.
TEST_F(ReportTest, OrPartsExtrasAndPlatform) {
  // (men) or (aged 15-34), listening at home only; any digital platform;
  // half-yearly; reporting station the combination of 3 and 4.
  TDataRequest rq = request();
  // "#" joins the two bracketed parts as alternatives; the place condition after them holds for
  // both, so the oracle keeps e.place = 1 for the whole audience.
  rq.sSelectDemographic = audience("Mix", "(7,1,1,1,0,~)#(6,15,15,34,5,~)-5,1,1,1,0,~");
  // A combination station: its make-up "3,4," becomes the oracle's listening to 3 or 4.
  rq.sSelectStation = "<STATION INDUSTRYCODE=\"C1\" GUID=\"{S-COMBI}\" COMBIMAKEUPSTRING=\"3,4,\" "
                      "NAME=\"Three and Four\" PERIODICITY=\"1\"/>";
  // Paired in the oracle with e.platform IN (2, 3, 4, 6).
  rq.iPlatform = 7;
  // Two surveys: 43 and 44 in the oracle's base.
  rq.numSurveys = 2;
  TAnswerTable t = ReadAnswer(answer(rq));
  std::string base = "r.survey_id IN (43, 44) AND (" + HasAnswer(7, "code = 1") + " OR " +
                     HasAnswer(6, "code BETWEEN 15 AND 34") + ")";
  expect(t, "Three and Four",
         {base, "e.place = 1 AND e.platform IN (2, 3, 4, 6)", In("3, 4"), Others("3, 4"), 2});
  EXPECT_EQ(t.labels.back(), "zz(2)Total");
}

// "Or" within a field is the union of its parts: a hundred and ten single
// ages in the audience and as many in the search string count as the one
// age range they make up (before, each field's parts met every other
// field's: 12,100 parts, seconds and a gigabyte). Fields whose alternatives
// differ in both whom they admit and what they count still multiply; past
// the bound the request is refused with the reason.
TEST_F(ReportTest, OrWithinAFieldIsAUnionNotAProduct) {
  // Joins `count` single-age conditions with "#", each wrapped as "(" + before + age + after +
  // ")"; ages start at 15. count 2 with empty before and after gives
  // "(6,15,15,15,0,~)#(6,16,16,16,0,~)".
  const auto parts = [](int count, const std::string &before, const std::string &after) {
    std::string text;
    for (int k = 0; k < count; ++k) {
      const std::string age = std::to_string(15 + k);
      text += std::string(k ? "#" : "") + "(" + before + "6," + age + "," + age + "," + age +
              ",0,~" + after + ")";
    }
    return text;
  };
  // The reference: one age range 15 to 124 and one time band 30 to 60, broken down by sex.
  TDataRequest range = request();
  range.breakString = "7";
  range.sSelectDemographic = audience("Ages", "6,15,15,124,5,~");
  range.sSelectTimeBand = "-8,30,30,60,5,~";
  // The same respondents and listening as 110 single ages (15 to 124) and 31 single time bands;
  // the search string's survey condition is repeated in each part.
  TDataRequest ors = range;
  ors.searchString = parts(110, "-6,44,0,0,0,~", "");
  ors.sSelectDemographic = audience("Ages", parts(110, "", ""));
  std::string bands;
  for (int b = 30; b <= 60; ++b)
    bands += (b > 30 ? "#(-8," : "(-8,") + std::to_string(b) + "," + std::to_string(b) + "," +
             std::to_string(b) + ",0,~)";
  ors.sSelectTimeBand = bands;
  // The or-parts must give the range's answer text to the byte.
  EXPECT_EQ(answer(ors), answer(range));

  // Alternatives that differ in age and time band alike: 16 x 16 parts are
  // counted, 20 x 20 are refused.
  const auto banded = [&](int count, const std::string &before, int firstBand) {
    std::string text;
    for (int k = 0; k < count; ++k) {
      const std::string age = std::to_string(15 + k), band = std::to_string(firstBand + k);
      text += std::string(k ? "#" : "") + "(" + before + "6," + age + "," + age + "," + age +
              ",0,~-8," + band + "," + band + "," + band + ",0,~)";
    }
    return text;
  };
  TDataRequest mixed = request();
  mixed.searchString = banded(16, "-6,44,0,0,0,~", 40);
  mixed.sSelectDemographic = audience("Mixed", banded(16, "", 30));
  // 16 x 16 = 256 parts, at the bound, are counted.
  EXPECT_NO_THROW(answer(mixed));
  mixed.searchString = banded(20, "-6,44,0,0,0,~", 40);
  mixed.sSelectDemographic = audience("Mixed", banded(20, "", 30));
  // 20 x 20 = 400 parts pass the bound; the message must name it.
  try {
    answer(mixed);
    ADD_FAILURE() << "20 x 20 alternatives that cannot be merged were counted";
  } catch (const ERequestError &e) {
    EXPECT_NE(std::string(e.what()).find("more than 256 parts"), std::string::npos) << e.what();
  }
  // And a field of more alternatives than any request needs is refused
  // before anything is compiled.
  TDataRequest many = request();
  // 2001 alternatives in one field are refused outright.
  many.sSelectDemographic = audience("Many", parts(2001, "", ""));
  EXPECT_THROW(answer(many), ERequestError);
}

// Two surveys pooled per row: each survey's row takes it and the one before, and the totals row
// the three surveys behind the rows.
TEST_F(ReportTest, SurveyBreakdownPoolsEachSurvey) {
  TDataRequest rq = request();
  // Surveys 43 and 44 listed in one condition.
  rq.searchString = "-6,0,0,0,7,43,44,~";
  rq.breakString = "-6";
  rq.numSurveys = 2;
  // Ascending order: "Survey 3" before "Survey 4" (the default, newest first, shows at the end of
  // TimeBandsDayPartsMarkersAndAutoPeriod).
  rq.iSurveySortOrder = 1;
  rq.sSelectStation = station(3);
  TAnswerTable t = ReadAnswer(answer(rq));
  // Two survey rows and the totals line.
  ASSERT_EQ(t.labels.size(), 3u);
  EXPECT_EQ(t.labels[0], "Survey 3");
  EXPECT_EQ(t.labels[1], "Survey 4");
  expect(t, "Survey 3", {"r.survey_id IN (42, 43)", "1", In("3"), Others("3"), 2});
  expect(t, "Survey 4", {"r.survey_id IN (43, 44)", "1", In("3"), Others("3"), 2});
  expect(t, "zz(2)Total", {"r.survey_id IN (42, 43, 44)", "1", In("3"), Others("3"), 3});
}

// Two survey conditions in one part are both applied: the list of three surveys and then one of
// them leaves that one survey.
TEST_F(ReportTest, SurveyConditionsInOnePartNarrowEachOther) {
  // The series behind a Down = Survey breakdown with a second Down: every
  // call names all ticked surveys and then its own one.
  TDataRequest rq = request();
  rq.breakString = "7"; // Sex
  rq.sSelectStation = station(3);
  std::map<int, std::string> answers;
  for (int survey : {43, 44}) {
    // The first condition names 42, 43 and 44, the second one of them, so the request must equal
    // one naming only that survey.
    rq.searchString = "-6,0,0,0,7,42,43,44,~-6," + std::to_string(survey) + ",0,0,0,~";
    answers[survey] = answer(rq);
    TDataRequest single = rq;
    single.searchString = "-6," + std::to_string(survey) + ",0,0,0,~";
    EXPECT_EQ(answers[survey], answer(single)) << "survey " << survey;
  }
  EXPECT_NE(answers[43], answers[44]);
  // Conditions that exclude each other leave nothing to report on.
  rq.searchString = "-6,42,0,0,0,~-6,44,0,0,0,~";
  EXPECT_THROW(answer(rq), ERequestError);
  // Or-parts still add up: each part names its own survey.
  rq.searchString = "(-6,43,0,0,0,~)#(-6,44,0,0,0,~)";
  rq.breakString = "-6";
  rq.numSurveys = 1;
  EXPECT_EQ(ReadAnswer(answer(rq)).labels.size(), 3u) << "two surveys and the totals line";
}

// Each ticked station over its own periodicity, marked (Q), (H) or (Y) in its label, with one, two
// or four surveys; unique reach against the other ticked stations only.
TEST_F(ReportTest, StationsOwnPeriodsAndTickedSet) {
  // Ticked stations with -2: each row over its own periodicity; unique
  // reach against the ticked set.
  TDataRequest rq = request();
  rq.sStations = "<STATIONLIST>" + station(2) + station(3) + station(4) + "</STATIONLIST>";
  // -2 asks each station's own periodicity.
  rq.numSurveys = -2;
  TAnswerTable t = ReadAnswer(answer(rq));
  ASSERT_EQ(t.labels.size(), 4u);
  // Others here is the rest of the ticked set, not every other station.
  expect(t, "Radio 2 (Q)", {"r.survey_id = 44", "1", In("2"), In("3, 4"), 1});
  expect(t, "Radio 3 (H)", {"r.survey_id IN (43, 44)", "1", In("3"), In("2, 4"), 2});
  expect(t, "Radio 4 (Y)", {"r.survey_id IN (41, 42, 43, 44)", "1", In("4"), In("2, 3"), 4});
  // The totals line stays in the report's own period (the quarter of the
  // first station), whatever periods the rows are of: the same line as in
  // the report where every station is quarterly.
  TDataRequest quarterly = rq;
  quarterly.numSurveys = 1;
  TAnswerTable q = ReadAnswer(answer(quarterly));
  ASSERT_EQ(t.labels.back(), "zz(1)Total");
  // The totals line must equal that of the same report with every station over one survey.
  EXPECT_EQ(t.cells.back(), q.cells.back());
}

// Non-listeners of station 2, listeners to station 1 at the weekend, and two audiences as rows; no
// reporting station, so the station fields are "1" and "0".
TEST_F(ReportTest, ListenerFiltersAndAudienceBreakdown) {
  TDataRequest rq = request();
  // Paired in the oracle with NOT EXISTS listening to station 2.
  rq.sSelectNotStation = station(2);
  rq.fSelectListenToStation = station(1);
  // Saturday and Sunday over every segment, 0 to 83: the oracle's x.day IN (5, 6) on station 1's
  // listening.
  rq.crossoverDP =
      "<DAYPART ID=\"2\" NAME=\"Weekend\" MONDAYSTART=\"-1\" MONDAYEND=\"-1\" "
      "TUESDAYSTART=\"-1\" TUESDAYEND=\"-1\" WEDNESDAYSTART=\"-1\" WEDNESDAYEND=\"-1\" "
      "THURSDAYSTART=\"-1\" THURSDAYEND=\"-1\" FRIDAYSTART=\"-1\" FRIDAYEND=\"-1\" "
      "SATURDAYSTART=\"0\" SATURDAYEND=\"83\" SUNDAYSTART=\"0\" SUNDAYEND=\"83\" "
      "GUID=\"{D-2}\"/>";
  rq.breakString = "-9";
  // "7,1,3" in the Readers condition is paired with code IN (1, 3): a list of codes.
  rq.sDemographics = "<DEMOGRAPHICLIST>" + audience("Young", "6,15,15,34,5,~") +
                     audience("Readers", "9,0,0,0,7,1,3,~") + "</DEMOGRAPHICLIST>";
  TAnswerTable t = ReadAnswer(answer(rq));
  std::string base = "r.survey_id = 44 AND NOT EXISTS(SELECT 1 FROM ev WHERE ev.rid = r.rid AND "
                     "ev.station = 2) AND EXISTS(SELECT 1 FROM evseg x WHERE x.rid = r.rid AND "
                     "x.station = 1 AND x.day IN (5, 6))";
  std::string young = HasAnswer(6, "code BETWEEN 15 AND 34");
  std::string readers = HasAnswer(9, "code IN (1, 3)");
  expect(t, "Young", {base + " AND " + young, "1", "1", "0", 1});
  expect(t, "Readers", {base + " AND " + readers, "1", "1", "0", 1});
  // The totals row counts the respondents of either audience.
  expect(t, "zz(1)Total", {base + " AND (" + young + " OR " + readers + ")", "1", "1", "0", 1});
}

// Profiles and indices by social grade, each compared with figures worked out from four oracle
// cells.
TEST_F(ReportTest, ProfilesAndIndices) {
  // Women in station 5's area against the index audience (15-34) and
  // against station 7's area, broken down by social grade.
  TDataRequest rq;
  rq.searchString = "-6,44,0,0,0,~";
  rq.fTSAStation = station(5);
  rq.sSelectStation = station(2);
  rq.sSelectDemographic = audience("Women", "7,2,2,2,0,~");
  rq.indexAudience = audience("Young", "6,15,15,34,5,~");
  rq.indexStation = station(7);
  rq.breakString = "8";
  // The answer gives these six measures in this order, as the titles check below shows.
  const std::vector<TMeasure> measures = {mTSAProfile, mIndexTSA,   mReachProfile,
                                          mIndexReach, mIndexHours, mIndexImpacts};
  for (TMeasure m : measures)
    rq.measures[m] = true;
  TAnswerTable t = ReadAnswer(answer(rq));
  ASSERT_EQ(t.titles, (std::vector<std::string>{"TSA Profile", "Index TSA", "Reach Profile",
                                                "Index Reach", "Index Hours", "Index Impacts"}));
  // The oracle's condition for the respondents in a station's area.
  auto area = [](int s) {
    return "r.postcode_id IN (SELECT postcode_id FROM station_postcodes WHERE station_id = " +
           std::to_string(s) + ")";
  };
  const std::string women = HasAnswer(7, "code = 2"),
                    young = HasAnswer(6, "code BETWEEN 15 AND 34");
  for (int grade = 1; grade <= 4; ++grade) {
    std::string label =
        std::vector<std::string>{"AB", "C1", "C2", "DE"}[static_cast<std::size_t>(grade - 1)];
    SCOPED_TRACE(label);
    std::string g = "r.survey_id = 44 AND " + HasAnswer(8, "code = " + std::to_string(grade));
    auto fig = [&](const std::string &aud, int s) {
      return s_oracle->Figures({g + " AND " + aud + " AND " + area(s), "1", In("2"), "0", 1});
    };
    // a: women in station 5's area; i: the index audience there; aa and ai: the same in station
    // 7's area; all in one grade, listening to station 2.
    TOracleFigures a = fig(women, 5), i = fig(young, 5), aa = fig(women, 7), ai = fig(young, 7);
    // TSA profile: the audience's population as a percentage of the index audience's. With 400
    // women and 800 young people it is 50.
    double profile = a.population / i.population * 100;
    // The same profile in the index station's area; Index TSA divides the first by it and
    // multiplies by 100.
    double areaProfile = aa.population / ai.population * 100;
    // Reach profile is the ratio of reaches; the indices of reach, hours and impacts divide each
    // ratio by the TSA profile. With reaches 100 and 250 and a profile of 50, the reach profile is
    // 40 and the index reach 80.
    std::vector<double> want = {profile,
                                profile / areaProfile * 100,
                                a.reach / i.reach * 100,
                                a.reach / i.reach * 100 / profile * 100,
                                a.hours / i.hours * 100 / profile * 100,
                                a.impacts / i.impacts * 100 / profile * 100};
    const auto &row = t.Row(label);
    for (std::size_t k = 0; k < want.size(); ++k)
      EXPECT_NEAR(std::stod(row[k]), want[k], 1e-9 * std::fabs(want[k])) << t.titles[k];
  }
}

// Extended reach over several weeks for stations 1 and 6, checked against a beta-binomial count
// worked out here from the diaries.
TEST_F(ReportTest, ExtendedReachFollowsTheDayCountsOfTheDiaries) {
  // The beta-binomial model keeps the mean number of days each person
  // listened and the share who listened on none, both taken from the
  // diaries with SQL; its concentration is found here by a plain scan.
  for (int weeks : {1, 2, 4, 13}) {
    SCOPED_TRACE(weeks);
    TDataRequest rq;
    rq.searchString = "-6,44,0,0,0,~";
    rq.measures[mExtendedReach] = true;
    rq.measures[mReach] = true;
    rq.extendedReachWeeks = weeks;
    rq.sStations = "<STATIONLIST>" + station(1) + station(6) + "</STATIONLIST>";
    TAnswerTable t = ReadAnswer(answer(rq));
    for (int s : {1, 6}) {
      // The number of different days on which a respondent listened to station s.
      std::string days = "(SELECT count(DISTINCT e.day) FROM evseg e WHERE e.rid = r.rid AND "
                         "e.station = " +
                         std::to_string(s) + ")";
      // The total weight of survey 44.
      double w = s_oracle->Scalar("SELECT total(weight) FROM resp r WHERE r.survey_id = 44");
      // m1: the weighted mean number of days listened.
      double m1 = s_oracle->Scalar("SELECT total(weight * " + days +
                                   ") FROM resp r WHERE r.survey_id = 44") /
                  w;
      // zero: the weighted share who never listened.
      double zero = s_oracle->Scalar("SELECT total(weight) FROM resp r WHERE r.survey_id = 44 "
                                     "AND " +
                                     days + " = 0") /
                    w;
      // The chance of listening on a given day, from the mean over the diary's 7 days.
      double p = m1 / 7;
      // The beta-binomial chance of no listening in d days with mean p and concentration conc, as
      // a product of d factors.
      auto none = [&](double conc, int d) {
        double v = 1;
        for (int j = 0; j < d; ++j)
          v *= ((1 - p) * conc + j) / (conc + j);
        return v;
      };
      // As the concentration falls none(conc, 7) tends to 1 - p, and as it grows to (1 - p)^7;
      // zero must lie between them for the scan to find a concentration that fits.
      ASSERT_GT(zero, std::pow(1 - p, 7))
          << "the fixture's listening is more clustered than chance";
      ASSERT_LT(zero, 1 - p);
      // gap starts at 2, above any difference of two probabilities, so the first concentration
      // tried always sets best.
      double best = 0, gap = 2;
      // A geometric scan from 1e-4 to 1e6 in steps of 0.01%, keeping the concentration whose
      // seven-day chance of none comes closest to the observed share.
      for (double conc = 1e-4; conc < 1e6; conc *= 1.0001)
        if (double g = std::abs(none(conc, 7) - zero); g < gap)
          gap = g, best = conc;
      // Extended reach: the weight divided by 1000, times the chance of listening at least once in
      // 7 x weeks days.
      double want = w / 1000 * (1 - none(best, 7 * weeks));
      const auto &row = t.Row("Radio " + std::to_string(s));
      EXPECT_NEAR(std::stod(row[1]), want, 1e-4 * want);
      if (weeks == 1) {
        // With one week the model fits the observed zero share, so extended reach equals the reach
        // column.
        EXPECT_NEAR(std::stod(row[1]), std::stod(row[0]), 1e-9 * want)
            << "one week is the observed reach";
      } else {
        EXPECT_GT(std::stod(row[1]), std::stod(row[0])) << "more weeks reach more people";
      }
    }
  }
}

// Cost efficiency per station on Saturday: the station's spot rate over its impacts divided by
// Saturday's 96 quarter-hours; stations with a zero rate and the totals row give "n/a".
TEST_F(ReportTest, CostEfficiencyPerThousandAverageQuarterHourListeners) {
  // Saturday only: the week's window is the 96 quarter-hours of one day.
  TDataRequest rq = request();
  rq.measures = {};
  rq.measures[mCostEfficiency] = true;
  rq.sSelectDay = "-7,6,0,0,0,~";
  // Stations as rows.
  rq.breakString = "-1";
  TAnswerTable t = ReadAnswer(answer(rq));
  for (int s = 1; s <= 10; ++s) {
    SCOPED_TRACE(s);
    // Cost Efficiency is the only measure asked, so it is column 0.
    std::string cell = t.Row("Radio " + std::to_string(s)).at(0);
    double rate =
        s_oracle->Scalar("SELECT spot_rate FROM rate_card WHERE station_id = " + std::to_string(s));
    if (rate == 0) {
      EXPECT_EQ(cell, "n/a") << "a station that sells no airtime";
      continue;
    }
    TOracleFigures f =
        s_oracle->Figures({"r.survey_id = 44", "e.day = 5", In(std::to_string(s)), "0", 1});
    // For example, a rate of 500 and 4800 impacts give 500 / (4800 / 96) = 10.
    EXPECT_NEAR(std::stod(cell), rate / (f.impacts / 96), 1e-9 * rate / (f.impacts / 96));
  }
  EXPECT_EQ(t.Row("zz(1)Total").at(0), "n/a");
}

// AQH measures for one station and each shape of window, with the window's quarter-hours counted
// by hand in each case.
TEST_F(ReportTest, AverageQuarterHourRatingAndHoursPerHead) {
  // AQH Audience = Impacts / the quarter-hours of the week the cell counts,
  // AQH Rating % = AQH Audience / Population, Hours per Head = Hours /
  // Population, with the quarter-hours counted here by hand for each shape.
  const std::string group =
      "<DAYPARTGROUP><DAYPART ID=\"1\" NAME=\"Breakfast\" MONDAYSTART=\"4\" MONDAYEND=\"19\" "
      "TUESDAYSTART=\"4\" TUESDAYEND=\"19\" WEDNESDAYSTART=\"4\" WEDNESDAYEND=\"19\" "
      "THURSDAYSTART=\"4\" THURSDAYEND=\"19\" FRIDAYSTART=\"4\" FRIDAYEND=\"19\" "
      "SATURDAYSTART=\"-1\" SATURDAYEND=\"-1\" SUNDAYSTART=\"-1\" SUNDAYEND=\"-1\" GUID=\"{D-1}\"/>"
      "<DAYPART ID=\"3\" NAME=\"Late\" MONDAYSTART=\"-1\" MONDAYEND=\"-1\" TUESDAYSTART=\"-1\" "
      "TUESDAYEND=\"-1\" WEDNESDAYSTART=\"-1\" WEDNESDAYEND=\"-1\" THURSDAYSTART=\"-1\" "
      "THURSDAYEND=\"-1\" FRIDAYSTART=\"-1\" FRIDAYEND=\"-1\" SATURDAYSTART=\"-1\" "
      "SATURDAYEND=\"-1\" SUNDAYSTART=\"72\" SUNDAYEND=\"5\" GUID=\"{D-3}\"/></DAYPARTGROUP>";
  // Monday to Friday are days 0 to 4 in the oracle.
  const std::string breakfast = "e.day < 5 AND e.s BETWEEN 4 AND 19";
  // The Late day part wraps from Sunday into Monday, as in ListeningBreakdownsDown.
  const std::string late = "(e.day = 6 AND e.s >= 72) OR (e.day = 0 AND e.s <= 5)";
  // A row's label, its oracle segment condition and the quarter-hours of the week it spans.
  struct TRow {
    std::string label, segments;
    double quarterHours;
  };
  struct TCase {
    std::string name;
    std::function<void(TDataRequest &)> change;
    std::vector<TRow> rows;
  };
  const std::string two = In("2");
  // All week: 7 x 96 = 672 quarter-hours. Saturday: 96. Time band 7, paired with segment 6: one
  // quarter-hour a day, 7 in the week.
  const std::vector<TCase> cases = {
      {"all week", [](TDataRequest &) {}, {{"Radio 2", "1", 7 * 96}}},
      {"Saturday",
       [](TDataRequest &r) { r.sSelectDay = "-7,6,0,0,0,~"; },
       {{"Radio 2", "e.day = 5", 96}}},
      {"one quarter-hour time band",
       [](TDataRequest &r) { r.sSelectTimeBand = "-8,7,0,0,0,~"; },
       {{"Radio 2", "e.s = 6", 7 * 1}}},
      // 04:00-06:00 in four half-hours, then six quarter-hours, every day.
      {"time bands up to 10",
       [](TDataRequest &r) { r.sSelectTimeBand = "-8,0,0,10,4,~"; },
       {{"Radio 2", "e.s <= 9", 7 * (4 * 2 + 6)}}},
      {"the day part chosen",
       [&](TDataRequest &r) {
         // Breakfast is segments 4 to 19, sixteen quarter-hours, on five days: 80.
         r.selectedDayPartGroup = group;
         // Chosen by position in the group, from 0.
         r.selectedDayParts = "0";
       },
       {{"Radio 2", breakfast, 5 * 16}}},
      // Sunday 22:00-04:00: four quarter-hours and eight half-hours; then
      // Monday 04:00-06:30: four half-hours and two quarter-hours.
      {"day parts as rows, each its own quarter-hours",
       [&](TDataRequest &r) {
         // Late is 4 + 8 x 2 = 20 quarter-hours on Sunday and 4 x 2 + 2 = 10 on Monday, 30 in all;
         // the totals row is 80 + 30 - 2 = 108, because segments 4 and 5 on Monday are in both.
         r.breakString = "-4";
         r.selectedDayPartGroup = group;
       },
       {{"Breakfast", breakfast, 5 * 16},
        {"Late", late, (4 + 8 * 2) + (4 * 2 + 2)},
        // Monday 06:00-06:30 is in both: counted once.
        {"zz(1)Total", "(" + breakfast + ") OR (" + late + ")", 5 * 16 + 30 - 2}}},
      {"days as rows",
       [](TDataRequest &r) { r.breakString = "-7"; },
       {{"Monday", "e.day = 0", 96}, {"Sunday", "e.day = 6", 96}, {"zz(1)Total", "1", 7 * 96}}},
  };
  // Only the three AQH measures are asked, so they are columns 0 to 2.
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    TDataRequest rq = request();
    rq.measures = {};
    rq.measures[mAqhAudience] = rq.measures[mAqhRating] = rq.measures[mHoursPerHead] = true;
    rq.sSelectStation = station(2);
    c.change(rq);
    TAnswerTable t = ReadAnswer(answer(rq));
    EXPECT_EQ(t.titles,
              (std::vector<std::string>{"AQH Audience", "AQH Rating %", "Hours per Head"}));
    for (const TRow &row : c.rows) {
      SCOPED_TRACE(row.label);
      const TOracleFigures f = s_oracle->Figures({"r.survey_id = 44", row.segments, two, "0", 1});
      // With no impacts the expected AQH audience would be zero and the relative tolerance would
      // vanish.
      ASSERT_GT(f.impacts, 0);
      // AQH audience: impacts over the row's quarter-hours; with 672 quarter-hours and 3360
      // impacts it is 5.
      const double aqh = f.impacts / row.quarterHours;
      const auto &cells = t.Row(row.label);
      EXPECT_NEAR(std::stod(cells.at(0)), aqh, 1e-9 * aqh);
      // The rating is the AQH audience as a percentage of the population, checked relative to the
      // AQH audience.
      EXPECT_NEAR(std::stod(cells.at(1)), aqh / f.population * 100, 1e-9 * aqh);
      EXPECT_NEAR(std::stod(cells.at(2)), f.hours / f.population, 1e-9 * f.hours);
    }
  }
}

// An audience nobody is in gives 0 for reach and the AQH measures and "n/a" for Cost Efficiency;
// everyone gives positive figures for the same station.
TEST_F(ReportTest, FiguresThatCannotBeComputedAreNotGivenAsZero) {
  // An audience nobody is in: no population, no listening. Cost Efficiency
  // of a station that sells airtime is "n/a", not 0 (a price per thousand
  // of nobody is no price at all); the plain ratios are 0 as documented.
  double rate = 0;
  int selling = 0;
  // The loop stops at the first station with a nonzero spot rate, so `selling` is that station.
  for (int s = 1; s <= 10 && rate == 0; ++s) {
    rate =
        s_oracle->Scalar("SELECT spot_rate FROM rate_card WHERE station_id = " + std::to_string(s));
    selling = s;
  }
  // Fails the test when no station sells airtime, since the check below needs one.
  ASSERT_GT(rate, 0);
  TDataRequest rq = request();
  rq.measures = {};
  for (TMeasure m : {mReach, mAqhAudience, mAqhRating, mHoursPerHead, mCostEfficiency})
    rq.measures[m] = true;
  rq.breakString = "-1";
  // An age of 200, which no respondent has, then no audience at all; an empty `who` leaves the
  // request's audience unset.
  for (const std::string &who : {std::string("6,200,200,200,0,~"), std::string()}) {
    SCOPED_TRACE(who.empty() ? "everyone" : who);
    TDataRequest r = rq;
    if (!who.empty())
      r.sSelectDemographic = audience("Nobody", who);
    const auto cells = ReadAnswer(answer(r)).Row("Radio " + std::to_string(selling));
    if (who.empty()) {
      // Reach and Cost Efficiency are the first two columns in measure-list order.
      EXPECT_GT(std::stod(cells.at(0)), 0);
      EXPECT_GT(std::stod(cells.at(1)), 0) << "a station heard and selling has a price";
    } else {
      // In measure-list order: Reach, Cost Efficiency, AQH Audience, AQH
      // Rating %, Hours per Head.
      EXPECT_EQ(cells, (std::vector<std::string>{"0", "n/a", "0", "0", "0"}));
    }
  }
}

// Awareness and first and second preference filters, alone and together, paired with answers to
// questions 904, 901 and 902 whose code is the station's number.
TEST_F(ReportTest, AwarenessAndPreferenceFilters) {
  struct TCase {
    std::string aware, first, second, sql;
  };
  for (const TCase &c : std::vector<TCase>{
           {station(3), "", "", HasAnswer(904, "code = 3")},
           {"", station(1), "", HasAnswer(901, "code = 1")},
           {station(4), station(2), station(1),
            HasAnswer(904, "code = 4") + " AND " + HasAnswer(901, "code = 2") + " AND " +
                HasAnswer(902, "code = 1")},
       }) {
    // The expected SQL names each case in the trace.
    SCOPED_TRACE(c.sql);
    TDataRequest rq = request();
    rq.sAwareStation = c.aware;
    rq.sFirstPrefStation = c.first;
    rq.sSecondPrefStation = c.second;
    rq.sSelectStation = station(2);
    TAnswerTable t = ReadAnswer(answer(rq));
    expect(t, "Radio 2", {"r.survey_id = 44 AND " + c.sql, "1", In("2"), Others("2"), 1});
  }
}

// Checks the fixture's data rather than the engine, on which the preference and rate tests depend:
// each respondent's first preference is the station with the most quarter-hours, the lowest number
// among equals; every station listened to is answered as known; some stations have rates.
TEST_F(ReportTest, PreferencesFollowTheDiaries) {
  // The demo's first preference is the station listened to most (the
  // lowest number among equals); every station listened to is known.
  double mismatched = s_oracle->Scalar(R"SQL(
    WITH qh AS (SELECT rid, station, sum(qh) AS n FROM evseg GROUP BY rid, station),
         top AS (SELECT rid, station FROM qh q WHERE NOT EXISTS (SELECT 1 FROM qh o WHERE
                 o.rid = q.rid AND (o.n > q.n OR (o.n = q.n AND o.station < q.station))))
    SELECT count(*) FROM top WHERE NOT EXISTS (SELECT 1 FROM ans WHERE ans.rid = top.rid AND
           ans.q = 901 AND ans.code = top.station))SQL");
  // top keeps, per respondent, the station no other station beats on quarter-hours or, at equal
  // quarter-hours, on a lower number; none may lack the matching answer to question 901.
  EXPECT_EQ(mismatched, 0);
  double unaware = s_oracle->Scalar(
      "SELECT count(*) FROM (SELECT DISTINCT rid, station FROM ev) l WHERE NOT EXISTS (SELECT 1 "
      "FROM ans WHERE ans.rid = l.rid AND ans.q = 904 AND ans.code = l.station)");
  // Every (respondent, station) pair in the listening must have a 904 answer with that station's
  // code.
  EXPECT_EQ(unaware, 0);
  EXPECT_GT(s_oracle->Scalar("SELECT count(*) FROM rate_card"), 0);
}

// Time bands, day part and listener markers in audiences, a selected day part by position, and an
// automatic period from the TSA station, each on Radio 2's row.
TEST_F(ReportTest, TimeBandsDayPartsMarkersAndAutoPeriod) {
  const std::string group =
      "<DAYPARTGROUP><DAYPART ID=\"1\" NAME=\"Breakfast\" MONDAYSTART=\"4\" MONDAYEND=\"19\" "
      "TUESDAYSTART=\"4\" TUESDAYEND=\"19\" WEDNESDAYSTART=\"4\" WEDNESDAYEND=\"19\" "
      "THURSDAYSTART=\"4\" THURSDAYEND=\"19\" FRIDAYSTART=\"4\" FRIDAYEND=\"19\" "
      "SATURDAYSTART=\"-1\" SATURDAYEND=\"-1\" SUNDAYSTART=\"-1\" SUNDAYEND=\"-1\" GUID=\"{D-1}\" "
      "SELECTED/><DAYPART ID=\"2\" NAME=\"Weekend\" MONDAYSTART=\"-1\" MONDAYEND=\"-1\" "
      "TUESDAYSTART=\"-1\" TUESDAYEND=\"-1\" WEDNESDAYSTART=\"-1\" WEDNESDAYEND=\"-1\" "
      "THURSDAYSTART=\"-1\" THURSDAYEND=\"-1\" FRIDAYSTART=\"-1\" FRIDAYEND=\"-1\" "
      "SATURDAYSTART=\"0\" SATURDAYEND=\"83\" SUNDAYSTART=\"0\" SUNDAYEND=\"83\" GUID=\"{D-2}\"/>"
      "</DAYPARTGROUP>";
  struct TCase {
    std::string name;
    std::function<void(TDataRequest &)> change;
    TOracleCell cell;
    // The default totals label; only the case with two surveys changes it.
    std::string totalLabel = "zz(1)Total";
  };
  const std::string y = "r.survey_id = 44";
  // "-102,{GUID}" is a day part marker: it limits the listening to that day part; "-1,{GUID}"
  // keeps listeners to the station, "-101,{GUID}" keeps non-listeners.
  std::vector<TCase> cases = {
      {"one time band",
       [](TDataRequest &r) { r.sSelectTimeBand = "-8,7,0,0,0,~"; },
       {y, "e.s = 6", In("2"), Others("2"), 1}},
      {"time bands up to 10",
       [](TDataRequest &r) { r.sSelectTimeBand = "-8,0,0,10,4,~"; },
       {y, "e.s <= 9", In("2"), Others("2"), 1}},
      {"day part marker in the audience",
       [](TDataRequest &r) { r.sSelectDemographic = audience("B", "7,2,2,2,0,~-102,{D-1},0,0,~"); },
       {y + " AND " + HasAnswer(7, "code = 2"), "e.day < 5 AND e.s BETWEEN 4 AND 19", In("2"),
        Others("2"), 1}},
      {"listeners marker",
       [](TDataRequest &r) { r.sSelectDemographic = audience("L", "-1,{S-3},0,0,~"); },
       {y + " AND EXISTS(SELECT 1 FROM ev WHERE ev.rid = r.rid AND ev.station = 3)", "1", In("2"),
        Others("2"), 1}},
      {"non-listeners or men",
       [](TDataRequest &r) {
         r.sSelectDemographic = audience("N", "(-101,{S-1},0,0,~)#(7,1,1,1,0,~)");
       },
       {y + " AND (NOT EXISTS(SELECT 1 FROM ev WHERE ev.rid = r.rid AND ev.station = 1) OR " +
            HasAnswer(7, "code = 1") + ")",
        "1", In("2"), Others("2"), 1}},
      {"selected day part by position",
       [&](TDataRequest &r) {
         // The group here has Breakfast and Weekend; position 1 is Weekend, the oracle's e.day >=
         // 5.
         r.selectedDayPartGroup = group;
         r.selectedDayParts = "1";
       },
       {y, "e.day >= 5", In("2"), Others("2"), 1}},
      {"auto period from the TSA station",
       [](TDataRequest &r) {
         // With -1 the period comes from the TSA station: two surveys, as Radio 3's "(H)" row in
         // StationsOwnPeriodsAndTickedSet.
         r.fTSAStation = station(3);
         r.numSurveys = -1;
       },
       {"r.survey_id IN (43, 44) AND r.postcode_id IN (SELECT postcode_id FROM station_postcodes "
        "WHERE station_id = 3)",
        "1", In("2"), Others("2"), 2},
       "zz(2)Total"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    TDataRequest rq = request();
    rq.sSelectStation = station(2);
    c.change(rq);
    TAnswerTable t = ReadAnswer(answer(rq));
    expect(t, "Radio 2", c.cell);
    EXPECT_EQ(t.labels.back(), c.totalLabel);
  }
  // Survey rows newest first unless ascending order is asked for.
  TDataRequest rq = request();
  // Surveys listed out of order; the rows still come newest first.
  rq.searchString = "-6,0,0,0,7,42,44,43,~";
  rq.breakString = "-6";
  TAnswerTable t = ReadAnswer(answer(rq));
  EXPECT_EQ(t.labels, (std::vector<std::string>{"Survey 4", "Survey 3", "Survey 2", "zz(1)Total"}));
}

// Audiences with listening conditions as rows: each row counts only its own listening; the totals
// row counts listening that any row counts, for everyone in the base.
TEST_F(ReportTest, AudienceRowsThatLimitTheListening) {
  // Audiences with listening conditions as rows: each row counts only its
  // own listening; the totals row the listening any row counts.
  TDataRequest rq = request();
  rq.breakString = "-9";
  rq.sSelectStation = station(2);
  rq.sDemographics = "<DEMOGRAPHICLIST>" + audience("At Work", "6,15,15,99,5,~-5,8,8,8,0,~") +
                     audience("DAB", "-11,2,2,2,0,~") +
                     audience("Mixed", "(7,1,1,1,0,~-5,1,1,1,0,~)#(7,2,2,2,0,~)") +
                     "</DEMOGRAPHICLIST>";
  TAnswerTable t = ReadAnswer(answer(rq));
  const std::string y = "r.survey_id = 44";
  const std::string adults = HasAnswer(6, "code BETWEEN 15 AND 99");
  const std::string men = HasAnswer(7, "code = 1"), women = HasAnswer(7, "code = 2");
  // The At Work audience keeps its age condition on the respondents and its place condition on the
  // listening.
  expect(t, "At Work", {y + " AND " + adults, "e.place = 8", In("2"), Others("2"), 1});
  expect(t, "DAB", {y, "e.platform = 2", In("2"), Others("2"), 1});
  // Mixed: men only with listening at home, women with all their listening.
  expect(t, "Mixed",
         {y + " AND (" + men + " OR " + women + ")", "(" + men + " AND e.place = 1) OR " + women,
          In("2"), Others("2"), 1});
  expect(t, "zz(1)Total",
         {y,
          "(" + adults + " AND e.place = 8) OR e.platform = 2 OR (" + men +
              " AND e.place = 1) OR " + women,
          In("2"), Others("2"), 1});
}

// Many shapes of request, every measure asked, through four ways of counting; ExpectSameFigures
// compares each with the general pass on one run.
TEST_F(ReportTest, EveryWayOfCountingGivesTheSameFigures) {
  // The general pass over each respondent's diary and the station passes
  // (in blocks of any size), each on one thread or several, count the same
  // figures for every kind of request, with every measure asked.
  TSurveyModel smallBlocks = *s_model;
  // The same model with its station layout built with 37 as its block size.
  smallBlocks.byStation = TStationLayout::Build(smallBlocks, 37);
  const std::string group =
      "<DAYPARTGROUP><DAYPART ID=\"1\" NAME=\"Breakfast\" MONDAYSTART=\"4\" MONDAYEND=\"19\" "
      "TUESDAYSTART=\"4\" TUESDAYEND=\"19\" WEDNESDAYSTART=\"-1\" WEDNESDAYEND=\"-1\" "
      "THURSDAYSTART=\"-1\" THURSDAYEND=\"-1\" FRIDAYSTART=\"-1\" FRIDAYEND=\"-1\" "
      "SATURDAYSTART=\"-1\" SATURDAYEND=\"-1\" SUNDAYSTART=\"72\" SUNDAYEND=\"5\" GUID=\"{D-1}\"/>"
      "</DAYPARTGROUP>";
  // A combination referred to only by GUID; its make-up comes from the store.
  const std::string combi = "<STATION GUID=\"{S-COMBI}\" NAME=\"Three and Four\"/>";
  // Audiences with and without listening conditions, overlapping, one of
  // them in two or-parts that count different listening.
  auto limitingAudiences = [&] {
    return audience("Young", "6,15,15,34,5,~") + audience("At Work", "-5,8,8,8,0,~") +
           audience("Men", "7,1,1,1,0,~") + audience("DAB", "6,15,15,99,5,~-11,2,2,2,0,~") +
           audience("Mixed", "(7,1,1,1,0,~-5,1,1,1,0,~)#(7,2,2,2,0,~)");
  };
  struct TCase {
    std::string name;
    std::function<void(TDataRequest &)> change;
  };
  const std::vector<TCase> cases = {
      {"stations", [](TDataRequest &) {}},
      {"ticked stations and a combination, own periods",
       [&](TDataRequest &r) {
         r.sStations =
             "<STATIONLIST>" + station(2) + station(3) + combi + station(4) + "</STATIONLIST>";
         r.numSurveys = -2;
       }},
      {"stations by sex", [](TDataRequest &r) { r.breakString = "-1,7"; }},
      {"newspapers (several answers) by stations", [](TDataRequest &r) { r.breakString = "9,-1"; }},
      {"grades by newspapers, reporting station",
       [](TDataRequest &r) {
         r.breakString = "8,9";
         r.sSelectStation = station(2);
       }},
      {"surveys by audiences, all radio",
       [](TDataRequest &r) {
         r.breakString = "-6,-9";
         r.sDemographics = "<DEMOGRAPHICLIST>" + audience("Young", "6,15,15,34,5,~") +
                           audience("Either", "(7,1,1,1,0,~)#(8,1,1,1,0,~)") + "</DEMOGRAPHICLIST>";
       }},
      {"the combination as reporting station, ticked set",
       [&](TDataRequest &r) {
         r.breakString = "7";
         r.sSelectStation = combi;
         r.sStations = "<STATIONLIST>" + station(1) + station(3) + "</STATIONLIST>";
       }},
      {"a day part, a day and time bands",
       [&](TDataRequest &r) {
         r.selectedDayPartGroup = group;
         r.selectedDayParts = "0";
         r.sSelectTimeBand = "-8,0,0,30,4,~";
         r.breakString = "-1,8";
       }},
      {"place and platform in an audience of two parts",
       [](TDataRequest &r) {
         r.sSelectDemographic = audience("Mix", "(7,1,1,1,0,~)#(6,15,15,34,5,~)-5,3,0,0,0,~");
         r.iPlatform = 7;
       }},
      {"listeners, non-listeners and an area",
       [&](TDataRequest &r) {
         r.fSelectListenToStation = station(1);
         r.sSelectNotStation = station(6);
         r.crossoverDP = "<DAYPART NAME=\"W\" MONDAYSTART=\"0\" MONDAYEND=\"83\" "
                         "TUESDAYSTART=\"-1\" TUESDAYEND=\"-1\" WEDNESDAYSTART=\"-1\" "
                         "WEDNESDAYEND=\"-1\" THURSDAYSTART=\"-1\" THURSDAYEND=\"-1\" "
                         "FRIDAYSTART=\"-1\" FRIDAYEND=\"-1\" SATURDAYSTART=\"-1\" "
                         "SATURDAYEND=\"-1\" SUNDAYSTART=\"-1\" SUNDAYEND=\"-1\"/>";
         r.fTSAStation = station(5);
         r.breakString = "8";
       }},
      {"or-parts that count different listening",
       [](TDataRequest &r) {
         r.sSelectDemographic = audience("Mixed", "(7,1,1,1,0,~-5,1,1,1,0,~)#(7,2,2,2,0,~)");
       }},
      {"time band rows", [](TDataRequest &r) { r.breakString = "-8,-11"; }},
      {"one day, a time band, stations by sex with unique reach",
       [](TDataRequest &r) {
         r.sSelectDay = "-7,6,0,0,0,~";
         r.sSelectTimeBand = "-8,0,0,30,4,~";
         r.breakString = "-1,7";
       }},
      {"audiences that limit the listening by surveys, reporting station",
       [&](TDataRequest &r) {
         r.breakString = "-9,-6";
         r.sSelectStation = station(2);
         r.sDemographics = "<DEMOGRAPHICLIST>" + limitingAudiences() + "</DEMOGRAPHICLIST>";
       }},
      {"audiences that limit the listening, each of their respondents in a plain one",
       [&](TDataRequest &r) {
         r.breakString = "-9,-6";
         r.sSelectStation = station(3);
         r.sDemographics = "<DEMOGRAPHICLIST>" +
                           audience("Men or Women", "(7,1,1,1,0,~)#(7,2,2,2,0,~)") +
                           audience("At Work", "-5,8,8,8,0,~") + audience("Men", "7,1,1,1,0,~") +
                           audience("DAB Men", "7,1,1,1,0,~-11,2,2,2,0,~") + "</DEMOGRAPHICLIST>";
       }},
      {"stations by audiences that limit the listening, or-parts in the request",
       [&](TDataRequest &r) {
         r.breakString = "-1,-9";
         r.sSelectDemographic = audience("Either", "(7,1,1,1,0,~)#(6,15,15,34,5,~)");
         r.sDemographics = "<DEMOGRAPHICLIST>" + limitingAudiences() + "</DEMOGRAPHICLIST>";
       }},
      {"audiences that limit the listening by stations, a time band",
       [&](TDataRequest &r) {
         r.breakString = "-9,-1";
         r.sSelectTimeBand = "-8,0,0,30,4,~";
         r.sDemographics = "<DEMOGRAPHICLIST>" + limitingAudiences() + "</DEMOGRAPHICLIST>";
       }},
  };
  // 1000000000 counts on one run, 97 splits the respondents among workers.
  const std::vector<TWay> ways = {{"general pass", s_model.get(), false, 1000000000},
                                  {"general pass, split", s_model.get(), false, 97},
                                  {"station passes", s_model.get(), true, 1000000000},
                                  {"station passes, small blocks, split", &smallBlocks, true, 97}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    TDataRequest rq = request();
    // Surveys 43 and 44 for every case.
    rq.searchString = "-6,0,0,0,7,43,44,~";
    rq.measures.fill(true);
    c.change(rq);
    answerEveryWay(ways, rq);
  }
}

// The station passes with kept counts, asked once per reporting station on a model copy of their
// own, must give the general pass's figures within a relative 1e-12; every station after the first
// must be answered from the kept base figures.
TEST_F(ReportTest, KeptBaseFiguresGiveTheFiguresOfAFullCount) {
  // A report with a reporting station and no station breakdown keeps the
  // figures no reporting station changes (population, sample, all radio)
  // and the listening to the station set, and from the second station on
  // counts only the reporting station's listeners: every figure must be
  // the general pass's, for each shape of request and each station.
  const std::string combi = "<STATION GUID=\"{S-COMBI}\" NAME=\"Three and Four\"/>";
  const std::string group =
      "<DAYPARTGROUP><DAYPART ID=\"1\" NAME=\"Breakfast\" MONDAYSTART=\"4\" MONDAYEND=\"19\" "
      "TUESDAYSTART=\"4\" TUESDAYEND=\"19\" WEDNESDAYSTART=\"-1\" WEDNESDAYEND=\"-1\" "
      "THURSDAYSTART=\"-1\" THURSDAYEND=\"-1\" FRIDAYSTART=\"-1\" FRIDAYEND=\"-1\" "
      "SATURDAYSTART=\"-1\" SATURDAYEND=\"-1\" SUNDAYSTART=\"72\" SUNDAYEND=\"5\" GUID=\"{D-1}\"/>"
      "</DAYPARTGROUP>";
  struct TCase {
    std::string name;
    std::function<void(TDataRequest &)> change;
  };
  const std::vector<TCase> cases = {
      {"audiences that limit the listening by surveys (the data pump)",
       [](TDataRequest &r) {
         r.breakString = "-9,-6";
         r.sDemographics = "<DEMOGRAPHICLIST>" + audience("Young", "6,15,15,34,5,~") +
                           audience("At Work", "-5,8,8,8,0,~") + audience("Men", "7,1,1,1,0,~") +
                           audience("DAB", "6,15,15,99,5,~-11,2,2,2,0,~") + "</DEMOGRAPHICLIST>";
       }},
      {"grades by newspapers (several answers), a ticked station set",
       [](TDataRequest &r) {
         r.breakString = "8,9";
         r.sStations = "<STATIONLIST>" + station(1) + station(3) + station(4) + "</STATIONLIST>";
       }},
      {"sex, a time band, an area and listener filters",
       [](TDataRequest &r) {
         r.breakString = "7";
         r.sSelectTimeBand = "-8,0,0,30,4,~";
         r.fTSAStation = station(5);
         r.fSelectListenToStation = station(1);
         r.sSelectNotStation = station(6);
       }},
      {"surveys by audiences in a day part, or-parts in the request",
       [&](TDataRequest &r) {
         r.breakString = "-6,-9";
         r.selectedDayPartGroup = group;
         r.selectedDayParts = "0";
         r.sSelectDemographic = audience("Either", "(7,1,1,1,0,~)#(6,15,15,34,5,~)");
         r.sDemographics = "<DEMOGRAPHICLIST>" + audience("Young", "6,15,15,34,5,~") +
                           audience("Men", "7,1,1,1,0,~") + "</DEMOGRAPHICLIST>";
       }},
  };
  // The combination first, then the ten stations, in the order they are asked.
  std::vector<std::string> reporting = {combi};
  for (int id = 1; id <= 10; ++id)
    reporting.push_back(station(id));
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A copy for caches of its own, from empty.
    TSurveyModel model = *s_model; // NOLINT(performance-unnecessary-copy-initialization)
    for (const std::string &st : reporting) {
      SCOPED_TRACE(st);
      TDataRequest rq = request();
      rq.searchString = "-6,0,0,0,7,43,44,~";
      rq.measures.fill(true);
      rq.sSelectStation = st;
      c.change(rq);
      // The reference: the general pass on the shared model.
      UseStationPasses(false);
      const TAnswerTable want = ReadAnswer(answer(rq));
      UseStationPasses(true);
      const TAnswerTable got = ReadAnswer(GetDataV5(model, s_db->Handle(), TViewer::Bureau(), rq));
      // Relative to the larger figure, so a figure of 0 must be matched exactly.
      ExpectSameFigures(want, got, [](double x, double y) {
        return 1e-12 * std::max(std::fabs(x), std::fabs(y));
      });
    }
    // Eleven reporting stations: the first fills the kept counts and each of the ten after it must
    // find them.
    EXPECT_GE(model.KeptCounts().Hits(), reporting.size() - 1)
        << "every station after the first counts from the kept figures";
  }
}

// Answer texts compared byte for byte across every way of counting, repeated requests, and
// reporting stations in either order.
TEST_F(ReportTest, TheSameRequestGivesTheSameFiguresToTheLastBit) {
  // Weights with long binary fractions (as real cell weights have), so that
  // adding in another order would change the last digits. Every request is
  // asked every way (general pass or station passes, one run or split over
  // threads, large or small blocks), first and again (kept counts, cached
  // audiences), reporting stations in one order and the other: the answer
  // text must be the same to the byte.
  TSurveyModel odd = *s_model; // NOLINT(performance-unnecessary-copy-initialization)
  for (std::size_t r = 0; r < odd.weight.size(); ++r)
    odd.weight[r] = odd.weight[r] / 3.0 + 0.1 * static_cast<double>(r % 7);
  TSurveyModel oddSmallBlocks = odd;
  // The same odd weights with a station layout of block size 37.
  oddSmallBlocks.byStation = TStationLayout::Build(oddSmallBlocks, 37);
  const std::string combi = "<STATION GUID=\"{S-COMBI}\" NAME=\"Three and Four\"/>";
  struct TCase {
    std::string name;
    std::function<void(TDataRequest &)> change;
  };
  const std::vector<TCase> cases = {
      {"a question breakdown and a reporting station",
       [](TDataRequest &r) {
         r.breakString = "8";
         r.sSelectStation = station(2);
       }},
      {"stations, pooled waves",
       [](TDataRequest &r) {
         r.breakString = "-1";
         r.numSurveys = 2;
       }},
      {"the combination reporting, by sex across",
       [&](TDataRequest &r) {
         r.breakString = "8,7";
         r.sSelectStation = combi;
       }},
      {"audiences by surveys, reporting station",
       [](TDataRequest &r) {
         r.breakString = "-9,-6";
         r.sSelectStation = station(3);
         r.sDemographics = "<DEMOGRAPHICLIST>" + audience("Young", "6,15,15,34,5,~") +
                           audience("At Work", "-5,8,8,8,0,~") + audience("Men", "7,1,1,1,0,~") +
                           "</DEMOGRAPHICLIST>";
       }},
      {"days, all radio", [](TDataRequest &r) { r.breakString = "-7"; }},
  };
  // Sets both global switches, asks, and restores the settings the other tests count with.
  auto ask = [](const TSurveyModel &m, bool stationPasses, std::size_t perWorker,
                const TDataRequest &rq) {
    UseStationPasses(stationPasses);
    SetRespondentsPerWorker(perWorker);
    std::string text = GetDataV5(m, s_db->Handle(), TViewer::Bureau(), rq);
    UseStationPasses(true);
    SetRespondentsPerWorker(60000);
    return text;
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    TDataRequest rq = request();
    rq.searchString = "-6,0,0,0,7,43,44,~";
    rq.measures.fill(true);
    c.change(rq);
    // The reference: the general pass on one run.
    const std::string want = ask(odd, false, 1000000000, rq);
    EXPECT_EQ(ask(odd, false, 97, rq), want) << "general pass, split";
    EXPECT_EQ(ask(odd, true, 1000000000, rq), want) << "station passes";
    EXPECT_EQ(ask(odd, true, 97, rq), want) << "station passes, split";
    EXPECT_EQ(ask(oddSmallBlocks, true, 97, rq), want) << "small blocks, split";
    // The same request again, now answered with the model's kept counts and cached audiences.
    EXPECT_EQ(ask(odd, true, 1000000000, rq), want) << "asked again";
  }
  // The data pump's way: one report per reporting station, the kept counts
  // answering from the second on, in either order.
  std::vector<std::string> reporting = {combi};
  for (int id = 1; id <= 10; ++id)
    reporting.push_back(station(id));
  std::map<std::string, std::string> first;
  // Forwards, each answer is recorded; backwards, each must match it. A fresh copy per order means
  // the kept counts start empty in both.
  for (bool backwards : {false, true}) {
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): caches of its own, from empty
    TSurveyModel model = odd;
    std::vector<std::string> order = reporting;
    if (backwards)
      std::reverse(order.begin(), order.end());
    for (const std::string &st : order) {
      SCOPED_TRACE(st);
      TDataRequest rq = request();
      rq.searchString = "-6,0,0,0,7,43,44,~";
      rq.measures.fill(true);
      rq.breakString = "8";
      rq.sSelectStation = st;
      // 60000 respondents per worker, the setting the other tests use.
      const std::string got = ask(model, true, 60000, rq);
      if (!backwards)
        first[st] = got;
      EXPECT_EQ(got, first[st]) << (backwards ? "backwards" : "forwards");
      EXPECT_EQ(got, ask(odd, false, 1000000000, rq)) << "the general pass";
    }
    // In each order every station after the first is answered from the kept counts.
    EXPECT_GE(model.KeptCounts().Hits(), reporting.size() - 1);
  }
}

// A station added, renamed and removed in the store must show in the next request, whether written
// through a second connection or through the one the request reads with.
TEST_F(ReportTest, ChangedStationsAreSeenByTheNextRequest) {
  // The engine keeps its reading of the metadata between requests; a
  // station added, renamed or removed must still show in the next one,
  // whether the change came through another connection or the same one.
  tavro::server::TDb store(s_path, false);
  // The writing connection, also handed to the engine below, so the change comes through the
  // connection the request uses.
  tavro::server::TDb *writer = &store;
  auto exec = [&](const std::string &sql) {
    ASSERT_NO_THROW(store.ExecScript(sql.c_str())) << sql;
  };
  TDataRequest rq = request();
  rq.sSelectStation = "<STATION GUID=\"{S-NEW}\" NAME=\"New\"/>";
  // No station has this GUID yet, so the request is refused.
  EXPECT_THROW(answer(rq), ERequestError) << "not there yet";

  // Make-up "2," is a combination of station 2 alone, so its figures are Radio 2's.
  exec("INSERT INTO stations(id, guid, name, industry_code, makeup, owner_id, periodicity) "
       "VALUES(900, '{S-NEW}', 'Two Alone', 'N1', '2,', 1, 1)");
  TAnswerTable t = ReadAnswer(answer(rq));
  ASSERT_EQ(t.labels.at(0), "Two Alone") << "added through another connection";
  expect(t, "Two Alone", {"r.survey_id = 44", "1", In("2"), Others("2"), 1});

  exec("UPDATE stations SET name = 'Two Renamed' WHERE id = 900");
  EXPECT_EQ(ReadAnswer(GetDataV5(*s_model, writer, TViewer::Bureau(), rq)).labels.at(0),
            "Two Renamed");
  exec("UPDATE stations SET name = 'Two Again' WHERE id = 900");
  EXPECT_EQ(ReadAnswer(GetDataV5(*s_model, writer, TViewer::Bureau(), rq)).labels.at(0),
            "Two Again")
      << "changed through the connection the request uses";

  // The station gone, the request is refused again.
  exec("DELETE FROM stations WHERE id = 900");
  EXPECT_THROW(answer(rq), ERequestError) << "removed";
}

// Audiences naming a combination and a day part, compiled once and kept in the model's cache; a
// change to either in the store must change the next answer, and removing them must refuse the
// request.
TEST_F(ReportTest, KeptAudiencesFollowChangedStationsAndDayParts) {
  // Audiences are compiled once per model and kept for the next request.
  // A user changing a combination station's make-up or a day part that an
  // audience names must still change the next answer, and asking again
  // with nothing changed must give the same figures from the kept audience.
  TSurveyModel model = *s_model; // a cache of its own, counted from empty
  // A second connection for the writes; the requests go through s_db.
  tavro::server::TDb store(s_path, false);
  auto exec = [&](const std::string &sql) {
    ASSERT_NO_THROW(store.ExecScript(sql.c_str())) << sql;
  };
  exec("INSERT INTO stations(id, guid, name, industry_code, makeup, owner_id, periodicity) "
       "VALUES(901, '{S-C}', 'Mine', 'C1', '2,', 1, 1)");
  // Seven start and end pairs, Monday first, with -1 for no listening: segments 4 to 19 on
  // weekdays, the oracle's weekdayMornings.
  exec("INSERT INTO dayparts(id, guid, group_id, name, segments) "
       "VALUES(9, '{D-9}', 1, 'Mine', '4,19,4,19,4,19,4,19,4,19,-1,-1,-1,-1')");
  TDataRequest rq = request();
  rq.breakString = "-9";
  rq.sSelectStation = station(3);
  rq.sDemographics = "<DEMOGRAPHICLIST>" + audience("Hear Mine", "-1,{S-C},0,0,~") +
                     audience("In Mine", "-102,{D-9},0,0,~") + "</DEMOGRAPHICLIST>";
  const std::string y = "r.survey_id = 44";
  auto hears = [&](const std::string &stations) {
    return y + " AND EXISTS(SELECT 1 FROM ev WHERE ev.rid = r.rid AND ev.station IN (" + stations +
           "))";
  };
  auto check = [&](const std::string &stations, const std::string &segments) {
    TAnswerTable t = ReadAnswer(GetDataV5(model, s_db->Handle(), TViewer::Bureau(), rq));
    expect(t, "Hear Mine", {hears(stations), "1", In("3"), Others("3"), 1});
    expect(t, "In Mine", {y, segments, In("3"), Others("3"), 1});
  };
  const std::string weekdayMornings = "e.day < 5 AND e.s BETWEEN 4 AND 19";
  {
    SCOPED_TRACE("as made");
    check("2", weekdayMornings);
    // The second, unchanged request must compile nothing new.
    check("2", weekdayMornings);
    // Two audiences, each compiled once on the first request and found in the cache on the second.
    EXPECT_EQ(model.CompiledAudiences().Misses(), 2u);
    EXPECT_EQ(model.CompiledAudiences().Hits(), 2u) << "the second request compiled nothing";
  }
  // The make-up becomes stations 1 and 4, and the day part only Saturday and Sunday over every
  // segment.
  exec("UPDATE stations SET makeup = '1,4,' WHERE id = 901");
  exec("UPDATE dayparts SET segments = '-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,0,83,0,83' WHERE id = 9");
  {
    SCOPED_TRACE("after the user's changes");
    check("1, 4", "e.day IN (5, 6)");
  }
  exec("DELETE FROM stations WHERE id = 901");
  exec("DELETE FROM dayparts WHERE id = 9");
  // A deleted station must refuse the request even though an audience naming it was compiled
  // before.
  EXPECT_THROW(GetDataV5(model, s_db->Handle(), TViewer::Bureau(), rq), ERequestError)
      << "a kept audience must not hide that its station is gone";
}

// Each malformed request must be refused with an ERequestError whose message contains the given
// text; an answer counts as a failure.
TEST_F(ReportTest, BadRequestsAreRefusedWithAReason) {
  struct TCase {
    std::string name;
    std::function<void(TDataRequest &)> change;
    std::string mentions;
  };
  // Periodicity 3 is refused, while 1, 2, 4, -1 and -2 appear elsewhere; position 2 is refused
  // with no day part group set.
  std::vector<TCase> cases = {
      {"unknown station",
       [](TDataRequest &r) { r.sSelectStation = "<STATION GUID=\"{nope}\" NAME=\"X\"/>"; },
       "{nope}"},
      {"unclosed element", [](TDataRequest &r) { r.fTSAStation = "<STATION GUID=\"{S-1}\""; },
       "TSA"},
      {"operator out of range", [](TDataRequest &r) { r.searchString = "-6,44,0,0,9,~"; },
       "operator"},
      {"condition not ended", [](TDataRequest &r) { r.searchString = "-6,44,0,0,0,"; }, "~"},
      {"unbalanced or-part",
       [](TDataRequest &r) {
         r.sSelectDemographic =
             "<DEMOGRAPHIC GUID=\"x\" NAME=\"a\" SELSTRING=\"(7,1,1,1,0,~#(7,2,2,2,0,~)\"/>";
       },
       "or-part"},
      {"unknown question", [](TDataRequest &r) { r.breakString = "77"; }, "77"},
      {"unknown survey", [](TDataRequest &r) { r.searchString = "-6,99,0,0,0,~"; }, "99"},
      {"bad periodicity", [](TDataRequest &r) { r.numSurveys = 3; }, "periodicity"},
      {"day parts without a group", [](TDataRequest &r) { r.breakString = "-4"; },
       "day part group"},
      {"stations down and across", [](TDataRequest &r) { r.breakString = "-1,-1"; }, "both"},
      {"day part position outside the group", [](TDataRequest &r) { r.selectedDayParts = "2"; },
       "selectedDayParts"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    TDataRequest rq = request();
    c.change(rq);
    try {
      answer(rq);
      ADD_FAILURE() << "accepted";
    } catch (const ERequestError &e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
  }
}

// The station passes leave out the sums the measures asked for do not need
// and take short cuts for some shapes of request (a station that is a row
// of its own, all radio from each respondent's week, every station in the
// totals row, respondent breakdowns without a station breakdown, audience
// breakdowns as bits). With only some measures asked, each shape must
// still give the general pass's figures, in blocks of any size.
struct TMeasureSet {
  // A name, which becomes the test's suffix, and the only measures asked.
  const char *name;
  std::vector<TMeasure> measures;
};

// Runs every shape of request once per measure set.
class FewMeasuresTest : public ReportTest, public ::testing::WithParamInterface<TMeasureSet> {};

TEST_P(FewMeasuresTest, StationPassesGiveTheGeneralPassFigures) {
  TSurveyModel smallBlocks = *s_model;
  smallBlocks.byStation = TStationLayout::Build(smallBlocks, 37);
  // Seventy audiences: their bits take two words per respondent.
  std::string manyAudiences = "<DEMOGRAPHICLIST>";
  // Seventy age audiences and Men, 71 in all, more than one 64-bit word of audience bits per
  // respondent.
  for (int k = 0; k < 70; ++k)
    manyAudiences += audience("Aged " + std::to_string(15 + k) + "+",
                              "6,15," + std::to_string(15 + k) + ",99,5,~");
  manyAudiences += audience("Men", "7,1,1,1,0,~") + "</DEMOGRAPHICLIST>";
  struct TShape {
    std::string name;
    std::function<void(TDataRequest &)> change;
  };
  const std::vector<TShape> shapes = {
      {"stations", [](TDataRequest &) {}},
      {"stations over two surveys", [](TDataRequest &r) { r.numSurveys = 2; }},
      {"stations on one day in a time band",
       [](TDataRequest &r) {
         r.sSelectDay = "-7,2,0,0,0,~";
         r.sSelectTimeBand = "-8,0,0,30,4,~";
       }},
      {"stations in a day part of three days",
       [](TDataRequest &r) {
         r.selectedDayPartGroup =
             "<DAYPARTGROUP><DAYPART ID=\"1\" NAME=\"Three\" MONDAYSTART=\"4\" MONDAYEND=\"19\" "
             "TUESDAYSTART=\"4\" TUESDAYEND=\"19\" WEDNESDAYSTART=\"-1\" WEDNESDAYEND=\"-1\" "
             "THURSDAYSTART=\"-1\" THURSDAYEND=\"-1\" FRIDAYSTART=\"-1\" FRIDAYEND=\"-1\" "
             "SATURDAYSTART=\"-1\" SATURDAYEND=\"-1\" SUNDAYSTART=\"72\" SUNDAYEND=\"5\" "
             "GUID=\"{D-3}\"/></DAYPARTGROUP>";
         r.selectedDayParts = "0";
       }},
      {"stations at one place",
       [](TDataRequest &r) { r.sSelectDemographic = audience("Home", "-5,1,1,1,0,~"); }},
      {"stations by sex", [](TDataRequest &r) { r.breakString = "-1,7"; }},
      {"ticked stations and a combination",
       [](TDataRequest &r) {
         r.sStations = "<STATIONLIST>" + station(2) + station(3) +
                       "<STATION GUID=\"{S-COMBI}\" NAME=\"Three and Four\"/>" + "</STATIONLIST>";
       }},
      {"sex by stations", [](TDataRequest &r) { r.breakString = "7,-1"; }},
      {"grades, reporting station",
       [](TDataRequest &r) {
         r.breakString = "8";
         r.sSelectStation = station(2);
       }},
      {"newspapers (several answers) by sex, all radio",
       [](TDataRequest &r) { r.breakString = "9,7"; }},
      {"audiences by surveys, reporting station",
       [&](TDataRequest &r) {
         r.breakString = "-9,-6";
         r.searchString = "-6,0,0,0,7,43,44,~";
         r.numSurveys = -1;
         r.sSelectStation = station(3);
         r.sDemographics = manyAudiences;
       }},
      {"grades on one day, reporting station",
       [](TDataRequest &r) {
         r.breakString = "8";
         r.sSelectDay = "-7,6,0,0,0,~";
         r.sSelectStation = station(1);
       }},
  };
  const std::vector<TWay> ways = {{"general pass", s_model.get(), false, 1000000000},
                                  {"station passes", s_model.get(), true, 1000000000},
                                  {"station passes, small blocks, split", &smallBlocks, true, 97}};
  for (const TShape &shape : shapes) {
    SCOPED_TRACE(shape.name);
    TDataRequest rq = request();
    // Every measure is cleared first, since the base request turns on all the core ones.
    rq.measures.fill(false);
    for (TMeasure m : GetParam().measures)
      rq.measures[m] = true;
    shape.change(rq);
    const TAnswerTable one = answerEveryWay(ways, rq);
    // Each across block holds every measure asked, so the titles come in whole multiples of the
    // set's size.
    ASSERT_EQ(one.titles.size() % GetParam().measures.size(), 0u);
  }
}

// Each set's name is its test's suffix.
INSTANTIATE_TEST_SUITE_P(
    MeasureSets, FewMeasuresTest,
    ::testing::Values(TMeasureSet{"ReachHoursShare", {mReach, mReachPct, mHours, mMarketShare}},
                      TMeasureSet{"UniqueReach", {mReach, mUniqueReach, mUniqueReachPct}},
                      TMeasureSet{"ExtendedReach", {mReach, mExtendedReach}},
                      TMeasureSet{"AverageAges", {mHours, mAverageAge, mAverageAgeHours}},
                      TMeasureSet{"CommercialAndTsa",
                                  {mCommercialShare, mCommercialHours, mTSAReach, mSampleSize}},
                      TMeasureSet{"PopulationOnly", {mPopulation, mSampleSize}}),
    [](const ::testing::TestParamInfo<TMeasureSet> &info) { return info.param.name; });

} // namespace
