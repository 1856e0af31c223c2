/*
 * Builds a new store at the given path holding a small synthetic survey for the engine tests. It
 * writes geography, stations with overlapping postcode areas, a combination station, surveys,
 * questions, answers, audiences, day parts and 84 time bands. It then adds respondents with packed
 * answer and diary blobs drawn from a seeded std::mt19937, so the same options always give the
 * same data. Everything is written in one transaction that is committed at the end.
 */
#include "tests/engine/fixture_survey.h"

#include "server/store/schema.h"
#include "server/store/store.h"
#include "server/surveys/demo_extras.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace tavro::test {

using namespace tavro::server;

namespace {

// Appends v as two little-endian bytes; for example 300 gives 0x2c then 0x01.
void Put16(std::string &b, int v) {
  b.push_back(static_cast<char>(v & 0xff));
  b.push_back(static_cast<char>((v >> 8) & 0xff));
}

} // namespace

void WriteFixtureSurvey(const std::string &path, const TFixtureOptions &o) {
  // Removes an old store with its WAL and shared-memory side files so nothing from an earlier run
  // is reopened.
  std::remove(path.c_str());
  std::remove((path + "-wal").c_str());
  std::remove((path + "-shm").c_str());
  TDb db(path, true);
  Migrate(db);
  std::mt19937 rng(o.seed);
  // Both ends are included, so uni(0, 83) can return 83.
  auto uni = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };

  TTransaction tx(db);
  db.ExecScript("INSERT INTO users(id, name, password_hash, guid) VALUES(1, 'maker', 'x', 'U-1');"
                "INSERT INTO regions(id, name) VALUES(1, 'North'), (2, 'South');"
                "INSERT INTO areas(id, code, name, region_id) VALUES(1, 'A1', 'Area One', 1),"
                " (2, 'A2', 'Area Two', 1), (3, 'A3', 'Area Three', 2), (4, 'A4', 'Area Four', 2);"
                "INSERT INTO towns(id, name, area_id) VALUES(1, 'Town1', 1), (2, 'Town2', 2),"
                " (3, 'Town3', 3), (4, 'Town4', 4);");
  const int postcodes = 20;
  for (int p = 1; p <= postcodes; ++p) {
    // Postcodes 1..5 go to area 1 through 16..20 to area 4, and each postcode's town has the same
    // id as its area.
    int area = 1 + (p - 1) / 5;
    db.Prepare(
          "INSERT INTO postcodes(id, code, area_id, town_id, population) VALUES(?, ?, ?, ?, 1000)")
        .Bind(1, p)
        .Bind(2, "PC" + std::to_string(p))
        .Bind(3, area)
        .Bind(4, area)
        .Run();
  }
  // Stations 1 and 2 national (public, commercial); the others cover a run
  // of postcodes each, overlapping their neighbours.
  std::vector<std::vector<int>> area(static_cast<std::size_t>(o.stations + 1));
  for (int s = 1; s <= o.stations; ++s) {
    bool national = s <= 2;
    // Station 1 and multiples of 3 are non-commercial. Periodicity is checked for 4 first, so
    // station 12 gets 4.
    bool commercial = s != 1 && s % 3 != 0;
    int periodicity = s % 4 == 0 ? 4 : (s % 3 == 0 ? 2 : 1);
    db.Prepare("INSERT INTO stations(id, guid, name, industry_code, is_commercial, is_national, "
               "airtime, periodicity) VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
        .Bind(1, s)
        .Bind(2, "{S-" + std::to_string(s) + "}")
        .Bind(3, "Radio " + std::to_string(s))
        .Bind(4, "IC" + std::to_string(s))
        .Bind(5, commercial ? 1 : 0)
        .Bind(6, national ? 1 : 0)
        .Bind(7, commercial ? 1 : 0)
        .Bind(8, periodicity)
        .Run();
    // Each regional station covers 7 consecutive postcodes, wrapping modulo 20. Station 3 starts
    // at 1 and station 5 at 7; station 9 starts at 19 and covers 19, 20, 1..5.
    int from = national ? 1 : 1 + ((s - 3) * 3) % postcodes;
    int count = national ? postcodes : 7;
    for (int k = 0; k < count; ++k) {
      int p = 1 + (from - 1 + k) % postcodes;
      area[static_cast<std::size_t>(s)].push_back(p);
      db.Prepare("INSERT INTO station_postcodes(station_id, postcode_id) VALUES(?, ?)")
          .Bind(1, s)
          .Bind(2, p)
          .Run();
    }
  }
  // A combination of stations 3 and 4 (its area their union).
  int combi = o.stations + 1;
  db.Prepare("INSERT INTO stations(id, guid, name, industry_code, makeup, owner_id, periodicity) "
             "VALUES(?, '{S-COMBI}', 'Three and Four', 'C1', '3,4,', 1, 1)")
      .Bind(1, combi)
      .Run();
  // DISTINCT stops postcodes shared by stations 3 and 4 from being listed twice for the
  // combination.
  db.ExecScript(("INSERT INTO station_postcodes(station_id, postcode_id) SELECT DISTINCT " +
                 std::to_string(combi) +
                 ", postcode_id FROM station_postcodes WHERE station_id IN (3, 4)")
                    .c_str());

  // Survey ids run from 41 upward, so survey k + 1 has id 41 + k.
  for (int k = 0; k < o.surveys; ++k)
    db.Prepare(
          "INSERT INTO surveys(id, name, ident, fieldwork_start) VALUES(?, ?, ?, '2026-01-01')")
        .Bind(1, 41 + k)
        .Bind(2, "Survey " + std::to_string(k + 1))
        .Bind(3, "S" + std::to_string(k + 1))
        .Run();

  db.ExecScript(R"SQL(
INSERT INTO questions(id, name, position) VALUES
  (6, 'AGE', 1), (7, 'Sex', 2), (8, 'Social Grade', 3), (9, 'Newspapers read', 4),
  (-1, 'Station', 10), (-4, 'Day Part', 11), (-5, 'Where Listened', 12), (-6, 'Survey', 13),
  (-7, 'Day of Week', 14), (-8, 'Time Band', 15), (-9, 'Audience', 16), (-11, 'Platform', 17);
INSERT INTO answers(question_id, code, name) VALUES
  (7, 1, 'Male'), (7, 2, 'Female'),
  (8, 1, 'AB'), (8, 2, 'C1'), (8, 3, 'C2'), (8, 4, 'DE'),
  (9, 1, 'Daily Herald'), (9, 2, 'Morning Post'), (9, 3, 'Evening Star'),
  (-5, 1, 'At Home'), (-5, 2, 'In the Car'), (-5, 4, 'Elsewhere'), (-5, 8, 'At Work'),
  (-7, 1, 'Monday'), (-7, 2, 'Tuesday'), (-7, 3, 'Wednesday'), (-7, 4, 'Thursday'),
  (-7, 5, 'Friday'), (-7, 6, 'Saturday'), (-7, 7, 'Sunday'),
  (-11, 1, 'AM/FM'), (-11, 2, 'DAB'), (-11, 3, 'Digital TV'), (-11, 4, 'Internet'),
  (-11, 5, 'Analogue Not Stated'), (-11, 6, 'Digital Not Stated');
INSERT INTO audiences(id, guid, owner_id, name, selstring) VALUES
  (1, '{A-1}', NULL, 'Adults 15+', '6,15,15,99,5,~'),
  (2, '{A-2}', NULL, 'Women', '7,2,2,2,0,~'),
  (3, '{A-3}', NULL, 'Men or Young', '(7,1,1,1,0,~)#(6,15,15,34,5,~)');
INSERT INTO daypart_groups(id, guid, name) VALUES(1, '{G-1}', 'Std dayparts');
INSERT INTO dayparts(id, guid, group_id, name, segments) VALUES
  (1, '{D-1}', 1, 'Breakfast', '4,19,4,19,4,19,4,19,4,19,-1,-1,-1,-1'),
  (2, '{D-2}', 1, 'Weekend', '-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,0,83,0,83'),
  (3, '{D-3}', 1, 'Late', '-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,72,5');
)SQL");
  for (int s = 0; s < 84; ++s) {
    // The segment clock has segments 0..3 as half hours from 04:00, 4..75 as quarter hours from
    // 06:00, and 76..83 as half hours from 00:00. Segment 76 is therefore named 00:00.
    int minutes = s < 4 ? 240 + 30 * s : (s < 76 ? 360 + 15 * (s - 4) : 30 * (s - 76));
    // Like the demo: start as the clock minute, duration in minutes.
    char name[16];
    std::snprintf(name, sizeof name, "%02d:%02d", minutes / 60, minutes % 60);
    // The factor counts quarter hours: 2 for a half-hour band and 1 for a quarter-hour band.
    int length = (s < 4 || s >= 76) ? 30 : 15;
    db.Prepare("INSERT INTO timebands(id, name, start, duration, factor) VALUES(?, ?, ?, ?, ?)")
        .Bind(1, s + 1)
        .Bind(2, name)
        .Bind(3, minutes % 1440)
        .Bind(4, length)
        .Bind(5, length / 15.0)
        .Run();
  }

  static const int places[4] = {1, 2, 4, 8};
  auto ins = db.Prepare("INSERT INTO respondents(survey_id, postcode_id, weight, answers, diary) "
                        "VALUES(?, ?, ?, ?, ?)");
  for (int k = 0; k < o.surveys; ++k)
    for (int i = 0; i < o.respondentsPerSurvey; ++i) {
      int pc = uni(1, postcodes);
      // The weight is a whole number from 500 to 3000 plus 0, 0.25, 0.5 or 0.75.
      double weight = uni(500, 3000) + uni(0, 3) * 0.25;
      std::string answers;
      int age = uni(15, 90);
      // Answers are pairs of 16-bit question and code. Age and sex are always present, social
      // grade for about nine respondents in ten, and up to two newspapers with consecutive codes
      // wrapping after 3.
      Put16(answers, 6);
      Put16(answers, age);
      Put16(answers, 7);
      Put16(answers, uni(1, 2));
      if (uni(0, 9) > 0) {
        Put16(answers, 8);
        Put16(answers, uni(1, 4));
      }
      int papers = uni(0, 2);
      int first = uni(1, 3);
      for (int n = 0; n < papers; ++n) {
        Put16(answers, 9);
        Put16(answers, 1 + (first - 1 + n) % 3);
      }
      // Stations 1 and 2 cover every postcode, so reach is never empty when o.stations is at least
      // 2.
      std::vector<int> reach;
      for (int s = 1; s <= o.stations; ++s) {
        const auto &a = area[static_cast<std::size_t>(s)];
        if (std::find(a.begin(), a.end(), pc) != a.end())
          reach.push_back(s);
      }
      std::string diary;
      // About one respondent in five keeps an empty diary, and the others get 1 to 24 records.
      int events = uni(0, 4) == 0 ? 0 : uni(1, 24);
      int favourite = reach[static_cast<std::size_t>(uni(0, static_cast<int>(reach.size()) - 1))];
      for (int e = 0; e < events; ++e) {
        // About two records in three are for the favourite station, and the rest for any station
        // that reaches the postcode.
        int st = uni(0, 2) > 0
                     ? favourite
                     : reach[static_cast<std::size_t>(uni(0, static_cast<int>(reach.size()) - 1))];
        int day = uni(0, 6);
        int a = uni(0, 83);
        // A record spans up to 8 segments and is cut off at the day's last segment, 83.
        int b = std::min(83, a + uni(0, 7));
        // The record layout is a 16-bit station, then one byte each for the day, first segment,
        // last segment, place flag (1, 2, 4 or 8) and platform (1..6).
        Put16(diary, st);
        diary.push_back(static_cast<char>(day));
        diary.push_back(static_cast<char>(a));
        diary.push_back(static_cast<char>(b));
        diary.push_back(static_cast<char>(places[uni(0, 3)]));
        diary.push_back(static_cast<char>(uni(1, 6)));
      }
      ins.Bind(1, 41 + k).Bind(2, pc).Bind(3, weight);
      ins.BindBlob(4, answers.data(), answers.size());
      ins.BindBlob(5, diary.data(), diary.size());
      ins.Run();
      // The statement is reset so it can be bound again for the next respondent.
      ins.Reset();
    }
  // Rate card, awareness and preferences, as the demo has them.
  AddDemoExtras(db);
  if (o.markAsDemo)
    db.ExecScript("INSERT INTO meta(key, value) VALUES('demo_seed', 'fixture')");
  tx.Commit();
}

} // namespace tavro::test
