// The further analyses against plain SQL over the same store: preferences,
// switching, the diary extract, and the data pump's request form.

#include "server/engine/analyses.h"
#include "server/engine/report.h"
#include "server/engine/store_read.h"
#include "tests/engine/engine_fixture.h"

#include <gtest/gtest.h>

#include "server/store/store.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>

using namespace tavro::engine;
using namespace tavro::test;

namespace {

// Each analysis is checked against a plain-SQL total over the same fixture store. sql() returns
// the single value of one oracle query.
class AnalysesTest : public TEngineFixture {
protected:
  static double sql(const std::string &q) { return s_oracle->Scalar(q); }
};

// The report's records are ended by '~' and their fields are separated by commas. The first record
// is the base, the weighted total of the selected respondents in thousands. Then comes one record
// per station with a nonzero preference total, in descending order, after the show filter: 0 keeps
// all stations, 1 only commercial ones, 2 only non-commercial ones.
TEST_F(AnalysesTest, PreferenceRecordsInDescendingOrder) {
  struct TCase {
    int tsa, audience, which, first, second, show;
    std::string base;
  };
  const std::string area5 =
      "r.postcode_id IN (SELECT postcode_id FROM station_postcodes WHERE station_id = 5)";
  // Each case pairs the report's arguments with the SQL condition they must equal. A TSA of 5
  // limits respondents to station 5's postcodes, while station 1 covers every postcode and adds no
  // condition. Audience 2 is women, audience 0 is everyone (condition "1"), and first and second
  // filter on answers to questions 901 and 902.
  for (const TCase &c : std::vector<TCase>{
           {1, 1, 1, -1, -1, 0, HasAnswer(6, "code BETWEEN 15 AND 99")},
           {5, 2, 2, 1, -1, 0,
            area5 + " AND " + HasAnswer(7, "code = 2") + " AND " + HasAnswer(901, "code = 1")},
           {5, 3, 3, 2, 5, 1,
            area5 + " AND (" + HasAnswer(7, "code = 1") + " OR " +
                HasAnswer(6, "code BETWEEN 15 AND 34") + ") AND " + HasAnswer(901, "code = 2") +
                " AND " + HasAnswer(902, "code = 5")},
           {1, 0, 1, -1, -1, 2, "1"},
       }) {
    SCOPED_TRACE(c.base);
    std::string text = PreferenceReport(*s_model, s_db->Handle(), TViewer::Bureau(), c.tsa, 44,
                                        c.audience, c.which, c.first, c.second, c.show);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '~');
    // Dropping the final '~' keeps Split from adding an empty last record.
    auto records = Split(text.substr(0, text.size() - 1), "~");
    std::string where = "r.survey_id = 44 AND " + c.base;
    // Weights are stored in units and the report gives thousands.
    double base = sql("SELECT total(weight) FROM resp r WHERE " + where) / 1000;
    auto f0 = Split(records[0], ",");
    ASSERT_EQ(f0.size(), 2u);
    EXPECT_NEAR(std::stod(f0[1]), base, 1e-9 * base);
    double last = 1e300;
    std::size_t expected = 0;
    // The expected record count is the number of stations whose preference total is above zero and
    // that pass the show filter.
    for (int st = 1; st <= 11; ++st) {
      double v = sql("SELECT total(weight) FROM resp r WHERE " + where + " AND " +
                     HasAnswer(900 + c.which, "code = " + std::to_string(st))) /
                 1000;
      bool commercial =
          sql("SELECT is_commercial FROM stations WHERE id = " + std::to_string(st)) != 0;
      if (v > 0 && (c.show == 0 || (c.show == 1) == commercial))
        ++expected;
    }
    EXPECT_EQ(records.size() - 1, expected);
    for (std::size_t k = 1; k < records.size(); ++k) {
      auto f = Split(records[k], ",");
      ASSERT_EQ(f.size(), 2u) << records[k];
      // Strips the "Radio " prefix to get the station number.
      int st = std::stoi(f[0].substr(6)); // "Radio N"
      double v = sql("SELECT total(weight) FROM resp r WHERE " + where + " AND " +
                     HasAnswer(900 + c.which, "code = " + std::to_string(st))) /
                 1000;
      EXPECT_NEAR(std::stod(f[1]), v, 1e-9 * v) << f[0];
      // Because each record must not exceed the one before it, the order is checked on the
      // oracle's values.
      EXPECT_LE(v, last) << "descending";
      last = v;
      bool commercial =
          sql("SELECT is_commercial FROM stations WHERE id = " + std::to_string(st)) != 0;
      if (c.show == 1) {
        EXPECT_TRUE(commercial) << f[0];
      } else if (c.show == 2) {
        EXPECT_FALSE(commercial) << f[0];
      }
    }
  }
}

// The report is given survey 44, station 2, audience 2 (women), day 6 and the compared stations as
// a comma-terminated list. The diary stores Saturday as day 5.
TEST_F(AnalysesTest, SwitchingByHourAgainstSql) {
  // Station 2 on Saturdays for women, with stations 1 and 5 reported.
  std::string text =
      SwitchingReport(*s_model, s_db->Handle(), TViewer::Bureau(), 44, 2, 2, 6, "1,5,");
  auto lines = Split(text, "\r\n");
  ASSERT_EQ(lines.size(), 26u) << "heading, 24 hours and the empty rest after the last line end";
  EXPECT_EQ(lines.back(), "");
  EXPECT_EQ(lines[0], "Hour\tRadio 2 Listeners\tGained\tLost\tGained from Radio 1\tLost to "
                      "Radio 1\tGained from Radio 5\tLost to Radio 5");
  const std::string base = "r.survey_id = 44 AND " + HasAnswer(7, "code = 2");
  auto on = [](const std::string &station, const std::string &seg) {
    return "EXISTS(SELECT 1 FROM evseg e WHERE e.rid = r.rid AND e.day = 5 AND e.station = " +
           station + " AND e.s = " + seg + ")";
  };
  // Segments by clock hour from 04:00.
  std::vector<std::vector<int>> hours(24);
  for (int s = 0; s < 84; ++s) {
    // This turns a segment into its starting clock minute. The row index (hour + 20) % 24 puts
    // 04:00 in row 0: segment 0 gives 240 minutes, hour 4, row 0, and segment 83 gives 210
    // minutes, hour 3, row 23.
    int m = s < 4 ? 240 + 30 * s : (s < 76 ? 360 + 15 * (s - 4) : 30 * (s - 76));
    hours[static_cast<std::size_t>((m / 60 + 20) % 24)].push_back(s);
  }
  for (std::size_t h = 0; h < 24; ++h) {
    SCOPED_TRACE(lines[h + 1]);
    auto f = Split(lines[h + 1], "\t");
    ASSERT_EQ(f.size(), 8u);
    std::string segs;
    for (int s : hours[h])
      segs += (segs.empty() ? "" : ",") + std::to_string(s);
    double want[7] = {};
    // Listeners are respondents who heard station 2 in any segment of the hour.
    want[0] = sql("SELECT total(weight) FROM resp r WHERE " + base +
                  " AND EXISTS(SELECT 1 FROM evseg e WHERE e.rid = r.rid AND e.day = 5 AND "
                  "e.station = 2 AND e.s IN (" +
                  segs + "))");
    // A move is a change between segment s-1 and segment s on the same day. Segment 0 has no
    // earlier segment, so it adds nothing.
    for (int s : hours[h]) {
      if (s == 0)
        continue;
      std::string now = std::to_string(s), before = std::to_string(s - 1);
      std::string gain = base + " AND " + on("2", now) + " AND NOT " + on("2", before);
      std::string loss = base + " AND " + on("2", before) + " AND NOT " + on("2", now);
      want[1] += sql("SELECT total(weight) FROM resp r WHERE " + gain);
      want[2] += sql("SELECT total(weight) FROM resp r WHERE " + loss);
      // Gained from a station means it was heard in the segment before the gain. Lost to a station
      // means it is heard in the segment after the loss.
      want[3] += sql("SELECT total(weight) FROM resp r WHERE " + gain + " AND " + on("1", before));
      want[4] += sql("SELECT total(weight) FROM resp r WHERE " + loss + " AND " + on("1", now));
      want[5] += sql("SELECT total(weight) FROM resp r WHERE " + gain + " AND " + on("5", before));
      want[6] += sql("SELECT total(weight) FROM resp r WHERE " + loss + " AND " + on("5", now));
    }
    // The tolerance is relative, with a floor of 1 so that zero totals compare exactly.
    for (int k = 0; k < 7; ++k)
      EXPECT_NEAR(std::stod(f[static_cast<std::size_t>(k) + 1]), want[k] / 1000,
                  1e-9 * std::max(1.0, want[k]))
          << k;
  }
}

// Switching worked by hand on one Saturday of four listeners (station 2
// against stations 1 and 5; weights in thousands):
//   A (1): station 1 08:00-09:00, station 2 09:00-10:00, station 5 10:00-10:30
//          -> gained from 1 at 09:00, lost to 5 at 10:00;
//   B (2): station 2 09:00-09:30, then nothing, station 1 from 09:45
//          -> gained at 09:00 and lost at 09:30, from and to no station;
//   C (0.5): stations 2 and 1 together 10:30-11:30, station 1 on to 12:00
//          -> gained at 10:30 from no station (1 started with it), lost to 1
//          at 11:30;
//   D (4): station 1 then station 2 on a Monday, never counted on Saturday.
// A listener is gained from (lost to) a station heard in the quarter hour
// before the gain (after the loss); one who comes from silence counts in
// "Gained" only.
TEST(Switching, HandWorkedSaturday) {
  // The file name carries the process id so that concurrent test runs do not share a store.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tavro-switching-" + std::to_string(::getpid()) + ".db"))
                               .string();
  // The fixture is written in full, and then survey 44's respondents are replaced by the four
  // hand-made listeners.
  WriteFixtureSurvey(path, {});
  {
    tavro::server::TDb db(path, false);
    db.ExecScript("DELETE FROM respondents WHERE survey_id = 44");
    struct TSpell {
      int station, day, first, last;
    };
    // Segment 12 starts at 08:00, each one a quarter hour to 24:00.
    const std::vector<std::pair<double, std::vector<TSpell>>> listeners = {
        {1000, {{1, 5, 12, 15}, {2, 5, 16, 19}, {5, 5, 20, 21}}},
        {2000, {{2, 5, 16, 17}, {1, 5, 19, 20}}},
        {500, {{2, 5, 22, 25}, {1, 5, 22, 27}}},
        {4000, {{1, 0, 12, 15}, {2, 0, 16, 19}}},
    };
    for (const auto &[weight, spells] : listeners) {
      std::string diary;
      // Each diary record is seven bytes. They are the station as a little-endian 16-bit value
      // (low byte, then 0), the day, the first and last segment, the place, and the platform.
      for (const TSpell &sp : spells)
        diary += {static_cast<char>(sp.station),
                  0,
                  static_cast<char>(sp.day),
                  static_cast<char>(sp.first),
                  static_cast<char>(sp.last),
                  1,
                  1};
      db.Prepare("INSERT INTO respondents(survey_id, postcode_id, weight, answers, diary) "
                 "VALUES(44, 1, ?, x'', ?)")
          .Bind(1, weight)
          .BindBlob(2, diary.data(), diary.size())
          .Run();
    }
  }
  std::string text;
  {
    TReadDb db(path);
    auto model = TSurveyModel::Load(db.Handle());
    // Audience 0 takes everyone, and day 6 is Saturday, stored as day 5. The reading store is
    // closed at the end of this block before the file is removed.
    text = SwitchingReport(*model, db.Handle(), TViewer::Bureau(), 44, 2, 0, 6, "1,5,");
  }
  std::filesystem::remove(path);
  auto lines = Split(text, "\r\n");
  ASSERT_EQ(lines.size(), 26u);
  // Listeners, gained, lost, gained from 1, lost to 1, gained from 5, lost
  // to 5, by the hour the segment of the move starts in.
  const std::map<std::string, std::vector<double>> expected = {
      {"08:00-09:00", {0, 0, 0, 0, 0, 0, 0}},
      {"09:00-10:00", {3, 3, 2, 1, 0, 0, 0}},
      {"10:00-11:00", {0.5, 0.5, 1, 0, 0, 0, 1}},
      {"11:00-12:00", {0.5, 0, 0.5, 0, 0.5, 0, 0}},
  };
  for (std::size_t h = 1; h <= 24; ++h) {
    auto f = Split(lines[h], "\t");
    ASSERT_EQ(f.size(), 8u) << lines[h];
    auto it = expected.find(f[0]);
    for (std::size_t k = 0; k < 7; ++k)
      EXPECT_NEAR(std::stod(f[k + 1]), it == expected.end() ? 0.0 : it->second[k], 1e-9)
          << lines[h] << " column " << k + 1;
  }
}

// Each request is paired with the oracle condition on respondent and diary record that must select
// the same records. The narrow case names a station, a TSA station and an audience as elements,
// takes two surveys, and sets the place, platform, days and segment band.
TEST_F(AnalysesTest, DiaryExtractFilters) {
  struct TCase {
    TDiaryRequest rq;
    std::string where; // on r and e (evseg)
  };
  TDiaryRequest all;
  all.surveyId = 44;
  all.fEndBand = 83;
  TDiaryRequest narrow = all;
  narrow.sSelectStation = "<STATION GUID=\"{S-2}\" NAME=\"Radio 2\"/>";
  narrow.sTSAStation = "<STATION GUID=\"{S-6}\" NAME=\"Radio 6\"/>";
  narrow.sSelectDemographic =
      "<DEMOGRAPHIC GUID=\"{A-2}\" NAME=\"Women\" SELSTRING=\"7,2,2,2,0,~\"/>";
  narrow.numSurveys = 2;
  narrow.fWhere = 4;
  narrow.fPlatform = 1;
  narrow.fDays = -1;
  narrow.fStartBand = 4;
  narrow.fEndBand = 39;
  TDiaryRequest weekday = all;
  weekday.fDays = 0;
  weekday.fStartBand = 80;
  TDiaryRequest sunday = all;
  sunday.fDays = 7;
  // Respondent id mapped to its postcode code, used to check the extract's Postcode column.
  std::map<long long, std::string> postcodeOf; // respondent -> postcode text
  for (TQuery q(s_db->Handle(),
                "SELECT r.id, p.code FROM respondents r JOIN postcodes p ON p.id = r.postcode_id");
       q.Step();)
    postcodeOf[q.Integer(0)] = q.Text(1);
  for (const TCase &c : std::vector<TCase>{
           {all, "r.survey_id = 44"},
           {narrow,
            "r.survey_id IN (43, 44) AND e.station = 2 AND r.postcode_id IN (SELECT "
            "postcode_id FROM station_postcodes WHERE station_id = 6) AND " +
                HasAnswer(7, "code = 2") +
                " AND e.place = 8 AND e.platform = 1 AND e.day >= 5 AND e.s BETWEEN 4 AND 39"},
           {weekday, "r.survey_id = 44 AND e.day < 5 AND e.s >= 80"},
           {sunday, "r.survey_id = 44 AND e.day = 6"},
       }) {
    SCOPED_TRACE(c.where);
    std::string text = Diaries(*s_model, s_db->Handle(), TViewer::Bureau(), c.rq);
    auto lines = Split(text, "\r\n");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Respondent,Survey,Weight,Postcode,Station,Station Name,Day,Start,End,"
                        "First Segment,Last Segment,Quarter Hours,Place,Platform");
    EXPECT_EQ(lines.back(), "");
    double records = 0, weightedQh = 0;
    // The loop skips the heading and the empty piece after the final line end.
    for (std::size_t k = 1; k + 1 < lines.size(); ++k) {
      auto f = Split(lines[k], ",");
      ASSERT_EQ(f.size(), 14u) << lines[k];
      // The postcode as the survey names it, not its number in the store.
      EXPECT_EQ(f[3], postcodeOf.at(std::stoll(f[0]))) << lines[k];
      records += 1;
      // The weight (column 3) multiplied by the quarter hours (column 12) gives a weighted total
      // to compare with the oracle's.
      weightedQh += std::stod(f[2]) * std::stod(f[11]);
    }
    std::string from = " FROM resp r JOIN evseg e ON e.rid = r.rid WHERE " + c.where;
    // count(DISTINCT e.evid) makes the extract give exactly one line per diary record.
    EXPECT_EQ(records, sql("SELECT count(DISTINCT e.evid)" + from)) << "one line per diary record";
    double wantQh = sql("SELECT total(r.weight * e.qh)" + from);
    EXPECT_NEAR(weightedQh, wantQh, 1e-9 * std::max(1.0, wantQh));
  }
}

// FromV1 turns the numbered stations and audiences into the elements the newer request uses. The
// report from the converted request must equal the one from v5, which names the same station and
// audiences directly.
TEST_F(AnalysesTest, DataPumpRequestMatchesTheStandardReport) {
  // The data pump names stations and audiences by number; its answer is
  // that of the same report asked with elements.
  TDataRequestV1 v1;
  v1.searchString = "-6,0,0,0,7,44,43,~";
  v1.breakString = "-9,-6";
  v1.sSelectStation = "3";
  v1.sSelectNotStation = "-1";
  v1.sDemographics = "1,2,3";
  v1.measures[mReach] = v1.measures[mHours] = v1.measures[mMarketShare] = true;
  v1.measures[mTSAProfile] = true;
  v1.indexAudience = 2;
  TDataRequest v5;
  v5.searchString = v1.searchString;
  v5.breakString = v1.breakString;
  v5.numSurveys = -1;
  v5.measures = v1.measures;
  v5.sSelectStation = "<STATION GUID=\"{S-3}\" NAME=\"Radio 3\"/>";
  v5.sDemographics = "<DEMOGRAPHICLIST><DEMOGRAPHIC GUID=\"{A-1}\" NAME=\"Adults 15+\" "
                     "SELSTRING=\"6,15,15,99,5,~\"/><DEMOGRAPHIC GUID=\"{A-2}\" NAME=\"Women\" "
                     "SELSTRING=\"7,2,2,2,0,~\"/><DEMOGRAPHIC GUID=\"{A-3}\" NAME=\"Men or Young\" "
                     "SELSTRING=\"(7,1,1,1,0,~)#(6,15,15,34,5,~)\"/></DEMOGRAPHICLIST>";
  v5.indexAudience = "<DEMOGRAPHIC GUID=\"{A-2}\" NAME=\"Women\" SELSTRING=\"7,2,2,2,0,~\"/>";
  std::string got = GetDataV5(*s_model, s_db->Handle(), TViewer::Bureau(),
                              FromV1(*s_model, s_db->Handle(), TViewer::Bureau(), v1));
  EXPECT_EQ(got, GetDataV5(*s_model, s_db->Handle(), TViewer::Bureau(), v5));
  EXPECT_NE(got.find("Adults 15+~"), std::string::npos);
  EXPECT_NE(got.find("Survey 4 - Reach~Survey 4 - Hours"), std::string::npos) << got.substr(0, 300);

  // An audience number or station number that the model does not know makes FromV1 throw
  // ERequestError.
  TDataRequestV1 bad = v1;
  bad.sDemographics = "1,99";
  EXPECT_THROW(FromV1(*s_model, s_db->Handle(), TViewer::Bureau(), bad), ERequestError);
  bad = v1;
  bad.sSelectStation = "7777";
  EXPECT_THROW(FromV1(*s_model, s_db->Handle(), TViewer::Bureau(), bad), ERequestError);
}

// Each call differs from an accepted one in one argument. The arguments changed are an unknown
// survey, which or audience, a first filter of 555, day 8, a list separated by ';', station 555,
// an end band of 90, or numSurveys of 3. Each must be refused with ERequestError.
TEST_F(AnalysesTest, BadArgumentsAreRefused) {
  auto *db = s_db->Handle();
  const TSurveyModel &m = *s_model;
  EXPECT_THROW(PreferenceReport(m, db, TViewer::Bureau(), 1, 99, 1, 1, -1, -1, 0), ERequestError);
  EXPECT_THROW(PreferenceReport(m, db, TViewer::Bureau(), 1, 44, 1, 4, -1, -1, 0), ERequestError);
  EXPECT_THROW(PreferenceReport(m, db, TViewer::Bureau(), 1, 44, 77, 1, -1, -1, 0), ERequestError);
  EXPECT_THROW(PreferenceReport(m, db, TViewer::Bureau(), 1, 44, 1, 1, 555, -1, 0), ERequestError);
  EXPECT_THROW(SwitchingReport(m, db, TViewer::Bureau(), 44, 2, 1, 8, ""), ERequestError);
  EXPECT_THROW(SwitchingReport(m, db, TViewer::Bureau(), 44, 2, 1, 1, "1;2"), ERequestError);
  EXPECT_THROW(SwitchingReport(m, db, TViewer::Bureau(), 44, 555, 1, 1, ""), ERequestError);
  TDiaryRequest d;
  d.surveyId = 44;
  d.fEndBand = 90;
  EXPECT_THROW(Diaries(m, db, TViewer::Bureau(), d), ERequestError);
  d.fEndBand = 83;
  d.numSurveys = 3;
  EXPECT_THROW(Diaries(m, db, TViewer::Bureau(), d), ERequestError);
}

} // namespace
