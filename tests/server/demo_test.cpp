// The demo survey tavro-service writes with --demo: its shape and its
// determinism. Read straight from the database file the service created.

#include "service_process.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

using namespace tavro::test;

namespace {

// Returns the query's result as text; every check below compares that text against an expected
// string or parses it with stoi.
std::string Query(const std::string &db, const std::string &sql) { return StoreQuery(db, sql); }

// Everything the seed decides, as text.
const char *kSurveyDump =
    "SELECT group_concat(id || name || industry_code || guid || periodicity, ';') FROM stations;"
    "SELECT group_concat(station_id || ':' || postcode_id, ';') FROM station_postcodes;"
    "SELECT group_concat(code || population, ';') FROM postcodes;"
    "SELECT group_concat(name, ';') FROM towns;"
    "SELECT group_concat(guid || name || selstring, ';') FROM audiences;"
    "SELECT group_concat(guid || name || segments, ';') FROM dayparts;"
    "SELECT group_concat(survey_id || postcode_id || printf('%.6f', weight) || hex(answers) || "
    "hex(diary), ';') FROM respondents;";

} // namespace

TEST(DemoSurvey, HasTheShapeOfANationalSurvey) {
  ServiceProcess service;
  const std::string db = service.DatabasePath().toStdString();
  // Each case pairs a label, shown when its check fails, with SQL whose single result must match
  // the expected text exactly; group_concat without a separator joins with commas.
  struct TCase {
    const char *what, *sql, *expected;
  } cases[] = {
      {"regions", "SELECT count(*) FROM regions", "10"},
      {"areas", "SELECT count(*) FROM areas", "40"},
      {"towns", "SELECT count(*) FROM towns", "80"},
      {"postcode districts", "SELECT count(*) FROM postcodes", "400"},
      {"surveys", "SELECT count(*) FROM surveys", "8"},
      {"respondents per survey",
       "SELECT group_concat(n) FROM (SELECT count(*) n FROM respondents GROUP BY survey_id) AS t",
       "300,300,300,300,300,300,300,300"},
      {"age question", "SELECT name FROM questions WHERE id = 6", "AGE"},
      {"dimension questions",
       "SELECT group_concat(id || '=' || name, ';') FROM (SELECT * FROM questions WHERE id < 0 "
       "ORDER BY id DESC) AS t",
       "-1=Station;-4=Day Part;-5=Where Listened;-6=Survey;-7=Day of Week;-8=Time Band;"
       "-9=Audience;-11=Platform"},
      {"questions 52, 53, 64", "SELECT count(*) FROM questions WHERE id IN (52, 53, 64)", "3"},
      {"region, town, postcode questions",
       "SELECT count(*) FROM questions WHERE name IN ('Area', 'Town', 'Postcode')", "3"},
      {"standard audience", "SELECT selstring FROM audiences WHERE name = 'Adults 15+'",
       "6,15,15,99,5,~"},
      {"standard day parts", "SELECT count(*) FROM daypart_groups WHERE name = 'Std dayparts'",
       "1"},
      {"system group", "SELECT count(*) FROM daypart_groups WHERE guid LIKE '%{2000-%'", "1"},
      {"time bands", "SELECT count(*) || ',' || min(id) || ',' || max(id) FROM timebands",
       "84,1,84"},
      {"closed stations",
       "SELECT CASE WHEN count(*) > 0 THEN 1 ELSE 0 END FROM stations WHERE "
       "no_longer_reporting = 1",
       "1"},
      {"every station has an area",
       "SELECT count(*) FROM stations WHERE id NOT IN (SELECT station_id FROM station_postcodes)",
       "0"},
      {"national stations cover the country",
       "SELECT min(n) FROM (SELECT count(*) n FROM station_postcodes JOIN stations ON id = "
       "station_id WHERE is_national = 1 GROUP BY station_id) AS t",
       "400"},
      {"every survey weighs up to the same population",
       "SELECT count(DISTINCT round(s)) FROM (SELECT sum(weight) s FROM respondents GROUP BY "
       "survey_id) AS t",
       "1"},
      {"diaries stay in the broadcast day",
       "SELECT count(*) FROM respondents WHERE length(diary) % 7 != 0", "0"},
  };
  // EXPECT rather than ASSERT, so every mismatching case is reported under its own label instead
  // of stopping at the first.
  for (const auto &c : cases)
    EXPECT_EQ(Query(db, c.sql), c.expected) << c.what;

  // Sizes that are "about" a number.
  int stations = std::stoi(Query(db, "SELECT count(*) FROM stations"));
  // Only a range is checked here, not an exact count.
  EXPECT_GE(stations, 140);
  EXPECT_LE(stations, 180);
  int questions = std::stoi(Query(db, "SELECT count(*) FROM questions WHERE id > 0"));
  EXPECT_GE(questions, 30);
  // Counts only the audiences with no owner.
  int audiences = std::stoi(Query(db, "SELECT count(*) FROM audiences WHERE owner_id IS NULL"));
  EXPECT_GE(audiences, 20);

  // Listening follows the day: more in the breakfast peak (06:00-09:00,
  // segments 4-15) than in the small hours (00:00-03:00, segments 76-81).
  // Read through every diary record.
  std::string hex = Query(db, "SELECT group_concat(hex(diary), '') FROM respondents");
  // Each diary record is 7 bytes, so 14 hex digits; joining all diaries with an empty separator
  // must leave a length that divides by 14, matching the length(diary) % 7 case above.
  ASSERT_EQ(hex.size() % 14, 0u);
  long breakfast = 0, night = 0, records = 0, inCar = 0;
  for (std::size_t i = 0; i < hex.size(); i += 14) {
    // Decodes byte k of the current record from its two hex digits at offset i + 2k; for a record
    // beginning "00000000051002", byte(3) is 5, byte(4) is 16 and byte(5) is 2.
    auto byte = [&](int k) {
      return std::stoi(hex.substr(i + 2 * static_cast<std::size_t>(k), 2), nullptr, 16);
    };
    // Bytes 3, 4 and 5 of a record are read as its start segment, end segment and place.
    int start = byte(3), end = byte(4), place = byte(5);
    ASSERT_LE(start, end);
    // Segments are numbered from 0, so an end of at most 83 gives 84 segments.
    ASSERT_LE(end, 83);
    ++records;
    // Each comparison adds 1 when true and 0 when false, so these lines count records by the
    // segment they start in.
    breakfast += start >= 4 && start <= 15;
    night += start >= 76 && start <= 81;
    inCar += place == 2;
  }
  // Eight surveys of 300 respondents make 2400, so this requires more than one record per
  // respondent on average.
  EXPECT_GT(records, 2400);
  // The breakfast window covers 12 segments and the night window 6, so this asks for well over
  // double the night's starts per segment.
  EXPECT_GT(breakfast, 4 * night);
  // Place code 2 is counted as in car; at least one such record must exist.
  EXPECT_GT(inCar, 0);
}

// Two services given seed 7 must write identical dumps, and one given seed 8 a different dump.
TEST(DemoSurvey, TheSeedDecidesEverything) {
  // The dump depends on printf and hex as SQLite provides them.
  if (OnPostgres())
    GTEST_SKIP() << "SQLite only: the seed is compared through SQLite's own functions";
  using O = ServiceProcess::Options;
  // Three separate services, each with its own database file.
  ServiceProcess a(O::WithArguments({"--seed", "7"})), b(O::WithArguments({"--seed", "7"})),
      c(O::WithArguments({"--seed", "8"}));
  std::string da = Query(a.DatabasePath().toStdString(), kSurveyDump);
  EXPECT_EQ(da, Query(b.DatabasePath().toStdString(), kSurveyDump));
  EXPECT_NE(da, Query(c.DatabasePath().toStdString(), kSurveyDump));
}
