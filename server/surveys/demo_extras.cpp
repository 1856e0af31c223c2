/*
 * Adds demo data on top of a database whose stations, station_postcodes and respondents are
 * already filled. It rebuilds the rate card. It also re-creates three preference questions and an
 * awareness question, with the plain survey stations as their answers. Each respondent's
 * preferences come from their diary, ranked by quarter-hours listened. Stations the respondent can
 * hear are added to that using the Mix hash. Because the ordering and choices depend only on ids,
 * a rerun writes the same answers and does not duplicate them.
 */
#include "server/surveys/demo_extras.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tavro::server {

namespace {

// Segments below 4 or from 76 up count as 2 quarter-hours; every other segment counts as 1.
int QuarterHours(int segment) { return (segment < 4 || segment >= 76) ? 2 : 1; }

/// A small deterministic hash, so the extras do not depend on a generator's
/// state.
std::uint32_t Mix(std::uint32_t a, std::uint32_t b) {
  // Depends only on its two inputs, so a respondent's ordering of stations is the same on every
  // run.
  std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u + (a << 6) + (a >> 2));
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

// Writes the low 16 bits little-endian; higher bits are dropped.
void Put16(std::string &b, int v) {
  b.push_back(static_cast<char>(v & 0xff));
  b.push_back(static_cast<char>((v >> 8) & 0xff));
}

} // namespace

void AddDemoExtras(TDb &db) {
  // Emptied and refilled on each run, for broadcasting stations with no owner and no makeup.
  // National id 10 costs 900 + 25 * 1 = 925; regional id 10 costs 60 + 15 * 10 = 210.
  db.ExecScript(
      "CREATE TABLE IF NOT EXISTS rate_card(station_id INTEGER PRIMARY KEY REFERENCES "
      "stations(id) ON DELETE CASCADE, spot_rate REAL NOT NULL);"
      "DELETE FROM rate_card;"
      // A 30-second spot: national stations cost more than regional ones.
      "INSERT INTO rate_card(station_id, spot_rate) SELECT id, CASE WHEN is_national = 1 THEN "
      "900 + 25 * (id % 9) ELSE 60 + 15 * (id % 11) END FROM stations "
      "WHERE airtime = 1 AND owner_id IS NULL AND makeup = '';");

  // The questions, with the survey stations as their answers.
  const std::pair<int, const char *> questions[] = {
      {kQFirstPreference, "First Preferred Station"},
      {kQSecondPreference, "Second Preferred Station"},
      {kQThirdPreference, "Third Preferred Station"},
      {kQAwareness, "Stations Aware Of"}};
  for (const auto &[id, name] : questions) {
    db.Prepare("DELETE FROM answers WHERE question_id = ?").Bind(1, id).Run();
    // On a conflict, the position is recomputed as the maximum plus 1, so a rerun moves the four
    // questions to the end while keeping their order among themselves.
    db.Prepare("INSERT INTO questions(id, name, short_name, position) VALUES(?, ?, ?, "
               "(SELECT COALESCE(MAX(position), 0) + 1 FROM questions)) ON CONFLICT(id) DO UPDATE "
               "SET name = excluded.name, short_name = excluded.short_name, "
               "position = excluded.position")
        .Bind(1, id)
        .Bind(2, name)
        .Bind(3, name)
        .Run();
    // The CAST gives the bound id an integer type in the INSERT ... SELECT.
    db.Prepare("INSERT INTO answers(question_id, code, name) SELECT CAST(? AS INTEGER), id, name "
               "FROM stations "
               "WHERE owner_id IS NULL AND makeup = ''")
        .Bind(1, id)
        .Run();
  }

  // Stations each postcode district can hear.
  std::map<std::int64_t, std::vector<int>> audible;
  {
    auto st = db.Prepare("SELECT sp.postcode_id, sp.station_id FROM station_postcodes sp JOIN "
                         "stations s ON s.id = sp.station_id WHERE s.owner_id IS NULL AND "
                         "s.makeup = '' ORDER BY sp.postcode_id, sp.station_id");
    while (st.Step())
      audible[st.Integer(0)].push_back(static_cast<int>(st.Integer(1)));
  }

  struct TRow {
    std::int64_t id, postcode;
    std::string answers, diary;
  };
  std::vector<TRow> rows;
  {
    auto st = db.Prepare("SELECT id, postcode_id, answers, diary FROM respondents");
    while (st.Step())
      rows.push_back({st.Integer(0), st.Integer(1), st.Text(2), st.Text(3)});
  }
  auto update = db.Prepare("UPDATE respondents SET answers = ? WHERE id = ?");
  for (const TRow &r : rows) {
    // Stations ranked by the quarter-hours listened, most first.
    std::map<int, int> qh;
    // Diary entries are 7 bytes each: bytes 0 to 1 hold the station little-endian, byte 3 the
    // first segment and byte 4 the last. A shorter tail is ignored, and segments from 84 up are
    // not counted.
    for (std::size_t at = 0; at + 7 <= r.diary.size(); at += 7) {
      int station = static_cast<unsigned char>(r.diary[at]) |
                    (static_cast<unsigned char>(r.diary[at + 1]) << 8);
      int first = static_cast<unsigned char>(r.diary[at + 3]);
      int last = static_cast<unsigned char>(r.diary[at + 4]);
      for (int s = first; s <= last && s < 84; ++s)
        qh[station] += QuarterHours(s);
    }
    std::vector<std::pair<int, int>> ranked(qh.begin(), qh.end());
    // Most quarter-hours first, with ties going to the lower station id: {5:3, 2:3, 9:8} ranks as
    // 9, 2, 5.
    std::sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    std::vector<int> prefs;
    prefs.reserve(ranked.size());
    for (const auto &[station, n] : ranked)
      prefs.push_back(station);
    // People who listen little still name stations they can hear.
    const auto &local = audible[r.postcode];
    std::vector<int> others;
    for (int s : local)
      if (!qh.count(s))
        others.push_back(s);
    std::sort(others.begin(), others.end(), [&](int a, int b) {
      return Mix(static_cast<std::uint32_t>(r.id), static_cast<std::uint32_t>(a)) <
             Mix(static_cast<std::uint32_t>(r.id), static_cast<std::uint32_t>(b));
    });
    // The test uses only the respondent's id, so a respondent gets either all the padding up to 3
    // stations or none of it.
    for (int s : others)
      if (prefs.size() < 3 && Mix(static_cast<std::uint32_t>(r.id), 7u) % 4 != 0)
        prefs.push_back(s);

    // Keep the answers to every other question.
    std::string answers;
    // Answers are 4-byte entries: a 16-bit question, then a 16-bit code. Entries for the four
    // rebuilt questions are dropped, so a rerun replaces them instead of adding to them.
    for (std::size_t at = 0; at + 4 <= r.answers.size(); at += 4) {
      int q = static_cast<unsigned char>(r.answers[at]) |
              (static_cast<unsigned char>(r.answers[at + 1]) << 8);
      if (q < kQFirstPreference || q > kQAwareness)
        answers.append(r.answers, at, 4);
    }
    const int prefQ[3] = {kQFirstPreference, kQSecondPreference, kQThirdPreference};
    // At most three preferences are written, even when more stations are ranked.
    for (std::size_t k = 0; k < prefs.size() && k < 3; ++k) {
      Put16(answers, prefQ[k]);
      Put16(answers, prefs[k]);
    }
    // Aware of every station listened to and of about half the others.
    std::set<int> aware(prefs.begin(), prefs.end());
    for (const auto &[station, n] : ranked)
      aware.insert(station);
    for (int s : others)
      if (Mix(static_cast<std::uint32_t>(r.id), static_cast<std::uint32_t>(s) + 1000u) % 2 == 0)
        aware.insert(s);
    for (int s : aware) {
      Put16(answers, kQAwareness);
      Put16(answers, s);
    }
    // Reset lets the one prepared statement be bound again for the next respondent.
    update.BindBlob(1, answers.data(), answers.size()).Bind(2, r.id).Run();
    update.Reset();
  }
}

} // namespace tavro::server
