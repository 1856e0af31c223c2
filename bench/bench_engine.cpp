// The audience engine on a survey of 100,000 respondents per survey (four
// surveys, 160 stations), next to the same figures computed by plain SQL
// over the same store. The store is written once to
// $TMPDIR/tavro-bench-engine.db and reused by later runs.
//
// Figures come from the in-memory column model; the SQL side is given its
// answer and diary tables already decoded into indexed temporary tables, so
// it is timed on the queries alone.

#include "server/engine/report.h"
#include "server/engine/sqlite_read.h"
#include "tests/engine/fixture_survey.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

using namespace tavro::engine;

namespace {

constexpr int kRespondents = 100000;
constexpr int kSurveys = 4;
constexpr int kStations = 160;

struct TBenchData {
  std::string path;
  std::unique_ptr<TReadDb> db;
  std::shared_ptr<const TSurveyModel> model;
  sqlite3 *sql = nullptr; // the plain-SQL side, with decoded tables
};

void Exec(sqlite3 *db, const std::string &sql) {
  char *err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "SQL failed: %s\n", err ? err : "?");
    sqlite3_free(err);
    std::abort();
  }
}

std::string Byte(const std::string &offset) {
  return "(SELECT v FROM hexbyte WHERE h = hex(substr(r.diary, " + offset + ", 1)))";
}

TBenchData &Data() {
  static TBenchData d = [] {
    TBenchData b;
    b.path = (std::filesystem::temp_directory_path() / "tavro-bench-engine.db").string();
    if (!std::filesystem::exists(b.path)) {
      auto t0 = std::chrono::steady_clock::now();
      tavro::test::TFixtureOptions o;
      o.respondentsPerSurvey = kRespondents;
      o.surveys = kSurveys;
      o.stations = kStations;
      tavro::test::WriteFixtureSurvey(b.path, o);
      std::fprintf(stderr, "wrote %s in %.1f s\n", b.path.c_str(),
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    b.db = std::make_unique<TReadDb>(b.path);
    auto t0 = std::chrono::steady_clock::now();
    b.model = TSurveyModel::Load(b.db->handle());
    std::fprintf(stderr, "model: %zu respondents, %zu diary records, %.1f MB, loaded in %.2f s\n",
                 b.model->respondentCount(), b.model->evStation.size(),
                 static_cast<double>(b.model->memoryBytes()) / 1e6,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());

    return b;
  }();
  return d;
}

/// The plain-SQL side: the diaries decoded into an indexed table, once.
sqlite3 *SqlData() {
  static sqlite3 *sql = [] {
    TBenchData &b = Data();
    auto t0 = std::chrono::steady_clock::now();
    sqlite3_open(b.path.c_str(), &b.sql);
    Exec(b.sql, "CREATE TEMP TABLE hexbyte(h TEXT PRIMARY KEY, v INTEGER)");
    for (int v = 0; v < 256; ++v) {
      char h[8];
      std::snprintf(h, sizeof h, "%02X", v);
      Exec(b.sql,
           "INSERT INTO hexbyte VALUES('" + std::string(h) + "', " + std::to_string(v) + ")");
    }
    Exec(b.sql,
         "CREATE TEMP TABLE ev AS WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n+1 FROM "
         "k WHERE n < 100) SELECT r.id AS rid, r.survey_id AS survey_id, r.weight AS weight, " +
             Byte("7*k.n+1") + " + 256*" + Byte("7*k.n+2") + " AS station, " + Byte("7*k.n+3") +
             " AS day, " + Byte("7*k.n+4") + " AS first, " + Byte("7*k.n+5") +
             " AS last FROM respondents r JOIN k ON k.n < length(r.diary)/7");
    Exec(b.sql,
         "CREATE TEMP TABLE ans AS SELECT * FROM (WITH RECURSIVE k(n) AS (SELECT 0 UNION "
         "ALL SELECT n+1 FROM k WHERE n < 100) SELECT r.id AS rid, " +
             std::string("(SELECT v FROM hexbyte WHERE h = hex(substr(r.answers, 4*k.n+1, 1)))") +
             " AS q, (SELECT v FROM hexbyte WHERE h = hex(substr(r.answers, 4*k.n+3, 1))) AS "
             "code FROM respondents r JOIN k ON k.n < length(r.answers)/4) WHERE q IN (7, 8)");
    Exec(b.sql, "CREATE INDEX temp.ans_rid ON ans(rid, q)");
    Exec(b.sql, "CREATE TEMP TABLE seg(s INTEGER PRIMARY KEY, qh INTEGER)");
    Exec(b.sql, "WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n+1 FROM k WHERE n < 83) "
                "INSERT INTO seg SELECT n, CASE WHEN n < 4 OR n >= 76 THEN 2 ELSE 1 END FROM k");
    Exec(b.sql, "CREATE INDEX temp.ev_survey ON ev(survey_id, station)");
    std::fprintf(stderr, "SQL side: diaries decoded into tables in %.1f s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    return b.sql;
  }();
  return sql;
}

TDataRequest Base(int periodicity) {
  TDataRequest rq;
  rq.searchString = "-6," + std::to_string(40 + kSurveys) + ",0,0,0,~";
  rq.numSurveys = periodicity;
  rq.measures[mReach] = rq.measures[mReachPct] = rq.measures[mHours] = rq.measures[mMarketShare] =
      true;
  return rq;
}

void Run(benchmark::State &state, const TDataRequest &rq) {
  TBenchData &d = Data();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string answer = GetDataV5(*d.model, d.db->handle(), rq);
    bytes = answer.size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void Engine_AllStations_OneSurvey(benchmark::State &state) { Run(state, Base(1)); }
void Engine_AllStations_FourSurveys(benchmark::State &state) { Run(state, Base(4)); }
void Engine_TimeBands(benchmark::State &state) {
  TDataRequest rq = Base(1);
  rq.breakString = "-8";
  rq.sSelectStation = "<STATION GUID=\"{S-2}\" NAME=\"Radio 2\"/>";
  Run(state, rq);
}
void Engine_QuestionByAcross(benchmark::State &state) {
  TDataRequest rq = Base(1);
  rq.breakString = "8,7";
  rq.sSelectStation = "<STATION GUID=\"{S-2}\" NAME=\"Radio 2\"/>";
  Run(state, rq);
}

// The same figures by SQL: reach, hours and all-radio hours per station,
// population for the percentages.
std::string SurveyList(int surveys) {
  std::string s;
  for (int k = 0; k < surveys; ++k)
    s += (k ? "," : "") + std::to_string(40 + kSurveys - k);
  return s;
}

void RunSql(benchmark::State &state, const std::vector<std::string> &queries) {
  sqlite3 *db = SqlData();
  for (auto _ : state) {
    double sum = 0;
    for (const auto &q : queries) {
      sqlite3_stmt *st = nullptr;
      sqlite3_prepare_v2(db, q.c_str(), -1, &st, nullptr);
      while (sqlite3_step(st) == SQLITE_ROW)
        sum += sqlite3_column_double(st, sqlite3_column_count(st) - 1);
      sqlite3_finalize(st);
    }
    benchmark::DoNotOptimize(sum);
  }
}

std::vector<std::string> StationQueries(int surveys) {
  std::string in = "survey_id IN (" + SurveyList(surveys) + ")";
  return {
      "SELECT total(weight) FROM respondents WHERE " + in,
      "SELECT station, total(weight) FROM (SELECT rid, station, weight FROM ev WHERE " + in +
          " GROUP BY rid, station) GROUP BY station",
      "SELECT station, total(weight * (SELECT total(qh) FROM seg WHERE s BETWEEN first AND last)) "
      "FROM ev WHERE " +
          in + " GROUP BY station"};
}

void Sql_AllStations_OneSurvey(benchmark::State &state) { RunSql(state, StationQueries(1)); }
void Sql_AllStations_FourSurveys(benchmark::State &state) { RunSql(state, StationQueries(4)); }
void Sql_TimeBands(benchmark::State &state) {
  std::string in = "ev.survey_id = " + std::to_string(40 + kSurveys);
  RunSql(state,
         {"SELECT seg.s, total(weight) FROM (SELECT DISTINCT ev.rid, seg.s, ev.weight FROM ev "
          "JOIN seg ON seg.s BETWEEN ev.first AND ev.last WHERE " +
              in + " AND ev.station = 2) x JOIN seg USING(s) GROUP BY seg.s",
          "SELECT seg.s, ev.station = 2, total(ev.weight * seg.qh) FROM ev JOIN seg ON seg.s "
          "BETWEEN ev.first AND ev.last WHERE " +
              in + " GROUP BY seg.s, ev.station = 2"});
}

void Sql_QuestionByAcross(benchmark::State &state) {
  std::string y = std::to_string(40 + kSurveys);
  std::string cells =
      " JOIN ans g ON g.rid = r.id AND g.q = 8 JOIN ans x ON x.rid = r.id AND x.q = 7 ";
  RunSql(
      state,
      {"SELECT g.code, x.code, total(r.weight) FROM respondents r" + cells +
           "WHERE r.survey_id = " + y + " GROUP BY 1, 2",
       "SELECT g.code, x.code, total(r.weight) FROM respondents r" + cells +
           "WHERE r.survey_id = " + y + " AND r.id IN (SELECT rid FROM ev WHERE survey_id = " + y +
           " AND station = 2) GROUP BY 1, 2",
       "SELECT g.code, x.code, ev.station = 2, total(ev.weight * (SELECT total(qh) FROM seg WHERE "
       "s BETWEEN first AND last)) FROM ev JOIN respondents r ON r.id = ev.rid" +
           cells + "WHERE ev.survey_id = " + y + " GROUP BY 1, 2, 3"});
}

BENCHMARK(Engine_AllStations_OneSurvey)->Unit(benchmark::kMillisecond);
BENCHMARK(Engine_AllStations_FourSurveys)->Unit(benchmark::kMillisecond);
BENCHMARK(Engine_TimeBands)->Unit(benchmark::kMillisecond);
BENCHMARK(Engine_QuestionByAcross)->Unit(benchmark::kMillisecond);
BENCHMARK(Sql_AllStations_OneSurvey)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Sql_AllStations_FourSurveys)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Sql_TimeBands)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Sql_QuestionByAcross)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
