// The audience engine on the demo survey, next to the same figures by plain
// SQL in SQLite.
//
// The demo survey (eight quarterly surveys, TAVRO_BENCH_RESPONDENTS
// respondents each, 100,000 by default) is written once by the service's
// own demo writer to $TMPDIR/tavro-bench-demo-<n>.db and reused. Four
// reports, each asking Reach, Reach %, Hours and Share:
//   (a) every station, one survey (the latest);
//   (b) the same over four surveys (an average week of the latest four);
//   (c) (a) on Monday 07:00-10:00;
//   (d) rows the age groups, one station.
// The engine is timed in-process on one thread and on two. The SQL side
// gets the diaries decoded beforehand into an in-memory table whose events
// carry the respondent's weight and their quarter-hours, with indexes, so
// it is timed on plain closed-form queries alone.
//
//   bench-engine [benchmark flags]   Google Benchmark runs of all of it
//   bench-engine --run=C,T,N        report C (0-3) N times on T threads:
//                                    wall time, and the calling thread's
//                                    CPU time, per report
//   bench-engine --general --run=...  the same through the general pass over
//                                    each respondent's diary (no station
//                                    passes), as requests that split the
//                                    listening are counted
//   bench-engine --peers=DIR         writes DIR/respondents.csv, events.csv,
//                                    stations.csv and DIR/engine.json (the
//                                    engine's figures, checked against
//                                    SQLite's) for bench/peer-comparison
//   bench-engine --serve             answers lines "engine C T" and
//                                    "sqlite C" with the milliseconds one
//                                    run took, for bench/peers/compare.mjs
//                                    to time every engine in turn
//   bench-engine --floor[=ROUNDS]    each report warm against the cache
//                                    floor of its bytes and cold (caches
//                                    emptied) against the DRAM floor, and
//                                    (b) on two threads against one, in
//                                    interleaved rounds (docs/engine-speed.md)

#include "bench/bench_demo_store.h"
#include "bench/bench_figures.h"
#include "server/engine/report.h"
#include "server/engine/store_read.h"
#include "server/store/schema.h"
#include "server/surveys/demo_survey.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <time.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace tavro::engine;

namespace {

constexpr int kAgeGroupQuestion = 7; // the demo's "Age Group"

int Respondents() { return tavro::bench::BenchRespondents(); }

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

/// CPU time of the calling thread.
double ThreadCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

using tavro::bench::Median;
using tavro::bench::StatusMiB;

void Exec(sqlite3 *db, const std::string &sql) {
  char *err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "SQL failed: %s\n%s\n", err ? err : "?", sql.c_str());
    sqlite3_free(err);
    std::abort();
  }
}

struct TBenchData {
  std::string path;
  std::unique_ptr<TReadDb> db;
  std::shared_ptr<const TSurveyModel> model;
  std::vector<int> latest; // survey IDs, newest first
  std::string stationGuid; // the one station of (d)
  int stationId = 0;
  std::string stationName;
};

TBenchData &Data() {
  static TBenchData d = [] {
    TBenchData b;
    const int n = Respondents();
    b.path = tavro::bench::BenchDemoStore(n);
    b.db = std::make_unique<TReadDb>(b.path);
    auto t0 = std::chrono::steady_clock::now();
    b.model = TSurveyModel::Load(b.db->Handle());
    const double took = Seconds(t0);
    std::fprintf(stderr,
                 "model: %zu respondents, %zu diary records, %.1f MB, read in %.2f s; "
                 "process memory %.0f MiB after, at most %.0f MiB while reading\n",
                 b.model->RespondentCount(), b.model->evStation.size(),
                 static_cast<double>(b.model->MemoryBytes()) / 1e6, took, StatusMiB("VmRSS:"),
                 StatusMiB("VmHWM:"));
    for (auto it = b.model->surveyIds.rbegin(); it != b.model->surveyIds.rend(); ++it)
      b.latest.push_back(*it);
    TQuery q(
        b.db->Handle(),
        "SELECT id, guid, name FROM stations WHERE is_national = 1 AND coalesce(makeup, '') = '' "
        "ORDER BY id LIMIT 1");
    if (!q.Step()) {
      std::fprintf(stderr, "the demo has no national station\n");
      std::abort();
    }
    b.stationId = static_cast<int>(q.Integer(0));
    b.stationGuid = q.Text(1);
    b.stationName = q.Text(2);
    return b;
  }();
  return d;
}

// ---------------------------------------------------------------------------
// The four reports

enum TCase { cAllStations, cFourSurveys, cMondayMorning, cAgeGroups, kCases };
const char *const kCaseNames[kCases] = {
    "(a) all stations, one survey", "(b) the same over four surveys",
    "(c) (a) on Monday 07:00-10:00", "(d) rows = age groups, one station"};
// Monday 07:00-10:00: segments 8 (07:00) to 19 (09:45-10:00).
constexpr int kMondayFirst = 8, kMondayLast = 19;

TDataRequest Request(TCase c) {
  const TBenchData &d = Data();
  TDataRequest rq;
  rq.searchString = "-6," + std::to_string(d.latest.front()) + ",0,0,0,~";
  rq.numSurveys = c == cFourSurveys ? 4 : 1;
  rq.measures[mReach] = rq.measures[mReachPct] = rq.measures[mHours] = rq.measures[mMarketShare] =
      true;
  if (c == cMondayMorning) {
    rq.selectedDayPartGroup =
        "<DAYPARTGROUP><DAYPART ID=\"1\" NAME=\"Monday 07-10\" MONDAYSTART=\"" +
        std::to_string(kMondayFirst) + "\" MONDAYEND=\"" + std::to_string(kMondayLast) +
        "\" TUESDAYSTART=\"-1\" TUESDAYEND=\"-1\" WEDNESDAYSTART=\"-1\" WEDNESDAYEND=\"-1\" "
        "THURSDAYSTART=\"-1\" THURSDAYEND=\"-1\" FRIDAYSTART=\"-1\" FRIDAYEND=\"-1\" "
        "SATURDAYSTART=\"-1\" SATURDAYEND=\"-1\" SUNDAYSTART=\"-1\" SUNDAYEND=\"-1\" "
        "GUID=\"{B-1}\"/></DAYPARTGROUP>";
    rq.selectedDayParts = "0";
  }
  if (c == cAgeGroups) {
    rq.breakString = std::to_string(kAgeGroupQuestion);
    rq.sSelectStation = "<STATION GUID=\"" + d.stationGuid + "\" NAME=\"x\"/>";
  }
  return rq;
}

/// Reach, Reach %, Hours and Share by row label (the totals row too).
using TFigures = std::map<std::string, std::array<double, 4>>;

TFigures ReadAnswer(const std::string &text) {
  TFigures out;
  std::size_t at = text.find("\\n");
  while (at != std::string::npos && at + 2 < text.size()) {
    std::size_t start = at + 2, end = text.find("\\n", start);
    std::string line = text.substr(start, end - start);
    std::vector<std::string> f;
    std::size_t p = 0;
    for (;;) {
      std::size_t q = line.find('~', p);
      f.push_back(line.substr(p, q == std::string::npos ? std::string::npos : q - p));
      if (q == std::string::npos)
        break;
      p = q + 1;
    }
    if (f.size() == 5)
      out[f[0]] = {std::stod(f[1]), std::stod(f[2]), std::stod(f[3]), std::stod(f[4])};
    at = end;
  }
  return out;
}

std::string EngineAnswer(TCase c) {
  TBenchData &d = Data();
  return GetDataV5(*d.model, d.db->Handle(), TViewer::Bureau(), Request(c));
}

void UseThreads(int threads) {
  SetRespondentsPerWorker(threads <= 1 ? std::numeric_limits<std::size_t>::max() : 1);
}

void Engine(benchmark::State &state, TCase c) {
  UseThreads(static_cast<int>(state.range(0)));
  const TDataRequest rq = Request(c);
  TBenchData &d = Data();
  for (auto _ : state) {
    std::string answer = GetDataV5(*d.model, d.db->Handle(), TViewer::Bureau(), rq);
    benchmark::DoNotOptimize(answer);
  }
  UseThreads(2);
}

// ---------------------------------------------------------------------------
// The SQL side

/// Calls fn(day, first, last, quarter-hours) with each run of consecutive
/// segments in which respondent r listened to any station: all radio's
/// listening, each segment once however many records share it.
template <class Fn>
void AllRadioRuns(const TSurveyModel &m, std::size_t r, Fn &&fn) {
  std::array<std::bitset<kSegments>, kDays> heard{};
  for (std::uint32_t e = m.eventStart[r]; e < m.eventStart[r + 1]; ++e)
    for (int sg = m.evFirst[e]; sg <= m.evLast[e]; ++sg)
      heard[m.evDay[e]].set(static_cast<std::size_t>(sg));
  for (int d = 0; d < kDays; ++d) {
    const auto &day = heard[static_cast<std::size_t>(d)];
    for (int sg = 0; sg < kSegments;) {
      if (!day.test(static_cast<std::size_t>(sg))) {
        ++sg;
        continue;
      }
      const int first = sg;
      int qh = 0;
      while (sg < kSegments && day.test(static_cast<std::size_t>(sg)))
        qh += SegmentQuarterHours(sg++);
      fn(d, first, sg - 1, qh);
    }
  }
}

/// An in-memory SQLite database with the respondents of the latest four
/// surveys and their diary events, decoded from the model, and all radio's
/// runs of segments (table tsa).
sqlite3 *SqlData() {
  static sqlite3 *sql = [] {
    TBenchData &b = Data();
    const TSurveyModel &m = *b.model;
    auto t0 = std::chrono::steady_clock::now();
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    Exec(db, "CREATE TABLE resp(rid INTEGER PRIMARY KEY, survey_id INTEGER, weight REAL, "
             "agegroup INTEGER)");
    Exec(db, "CREATE TABLE ev(rid INTEGER, survey_id INTEGER, station INTEGER, day INTEGER, "
             "first INTEGER, last INTEGER, weight REAL, qh INTEGER)");
    // All radio: each respondent's segments of a day once, as runs of
    // consecutive segments (a switch of station inside a quarter-hour, or
    // overlapping records, count a segment once for all radio).
    Exec(db, "CREATE TABLE tsa(rid INTEGER, survey_id INTEGER, day INTEGER, first INTEGER, "
             "last INTEGER, weight REAL, qh INTEGER)");
    Exec(db, "BEGIN");
    sqlite3_stmt *insR = nullptr, *insE = nullptr, *insT = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO tsa VALUES(?, ?, ?, ?, ?, ?, ?)", -1, &insT, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO resp VALUES(?, ?, ?, ?)", -1, &insR, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO ev VALUES(?, ?, ?, ?, ?, ?, ?, ?)", -1, &insE, nullptr);
    const TAnswerColumn *ageGroup = m.Answers(kAgeGroupQuestion);
    for (std::size_t k = 0; k < 4 && k < b.latest.size(); ++k) {
      const int s = m.SurveyIndexOf(b.latest[k]);
      for (std::size_t r = m.surveyFirst[static_cast<std::size_t>(s)];
           r < m.surveyFirst[static_cast<std::size_t>(s) + 1]; ++r) {
        sqlite3_bind_int64(insR, 1, m.respondentId[r]);
        sqlite3_bind_int(insR, 2, b.latest[k]);
        sqlite3_bind_double(insR, 3, m.weight[r]);
        const std::int16_t g = ageGroup ? m.FirstAnswer(*ageGroup, r) : TAnswerColumn::kNone;
        if (g == TAnswerColumn::kNone)
          sqlite3_bind_null(insR, 4);
        else
          sqlite3_bind_int(insR, 4, g);
        sqlite3_step(insR);
        sqlite3_reset(insR);
        for (std::uint32_t e = m.eventStart[r]; e < m.eventStart[r + 1]; ++e) {
          int qh = 0;
          for (int sg = m.evFirst[e]; sg <= m.evLast[e]; ++sg)
            qh += SegmentQuarterHours(sg);
          sqlite3_bind_int64(insE, 1, m.respondentId[r]);
          sqlite3_bind_int(insE, 2, b.latest[k]);
          sqlite3_bind_int(insE, 3, m.evStation[e]);
          sqlite3_bind_int(insE, 4, m.evDay[e]);
          sqlite3_bind_int(insE, 5, m.evFirst[e]);
          sqlite3_bind_int(insE, 6, m.evLast[e]);
          sqlite3_bind_double(insE, 7, m.weight[r]);
          sqlite3_bind_int(insE, 8, qh);
          sqlite3_step(insE);
          sqlite3_reset(insE);
        }
        AllRadioRuns(m, r, [&](int d, int first, int last, int qh) {
          sqlite3_bind_int64(insT, 1, m.respondentId[r]);
          sqlite3_bind_int(insT, 2, b.latest[k]);
          sqlite3_bind_int(insT, 3, d);
          sqlite3_bind_int(insT, 4, first);
          sqlite3_bind_int(insT, 5, last);
          sqlite3_bind_double(insT, 6, m.weight[r]);
          sqlite3_bind_int(insT, 7, qh);
          sqlite3_step(insT);
          sqlite3_reset(insT);
        });
      }
    }
    sqlite3_finalize(insR);
    sqlite3_finalize(insE);
    sqlite3_finalize(insT);
    Exec(db, "COMMIT");
    // Covering indexes in the order the reports group by.
    Exec(db, "CREATE INDEX ev_station ON ev(survey_id, station, rid, weight, qh)");
    Exec(db, "CREATE INDEX ev_day ON ev(survey_id, day, station, rid, first, last, weight)");
    Exec(db, "CREATE INDEX resp_survey ON resp(survey_id)");
    Exec(db, "CREATE INDEX tsa_day ON tsa(survey_id, day, first, last, weight, qh)");
    Exec(db, "ANALYZE");
    std::fprintf(stderr, "SQL side: four surveys decoded into an in-memory database in %.1f s\n",
                 Seconds(t0));
    return db;
  }();
  return sql;
}

/// Runs `sql` and calls `row` with each result row's columns as doubles.
void Query(sqlite3 *db, const std::string &sql,
           const std::function<void(const std::vector<double> &)> &row) {
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "SQL failed: %s\n%s\n", sqlite3_errmsg(db), sql.c_str());
    std::abort();
  }
  std::vector<double> v(static_cast<std::size_t>(sqlite3_column_count(st)));
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int i = 0; i < sqlite3_column_count(st); ++i)
      v[static_cast<std::size_t>(i)] = sqlite3_column_double(st, i);
    row(v);
  }
  sqlite3_finalize(st);
}

std::string SurveyList(int surveys) {
  std::string s;
  for (int k = 0; k < surveys; ++k)
    s += (k ? "," : "") + std::to_string(Data().latest[static_cast<std::size_t>(k)]);
  return s;
}

/// The station names by number, and the survey stations in number order
/// (the rows of a report without a breakdown).
const std::map<int, std::string> &StationNames() {
  static const std::map<int, std::string> names = [] {
    std::map<int, std::string> out;
    TQuery q(Data().db->Handle(), "SELECT id, name FROM stations WHERE coalesce(makeup, '') = ''");
    while (q.Step())
      out[static_cast<int>(q.Integer(0))] = q.Text(1);
    return out;
  }();
  return names;
}

/// Reports (a) to (d) by plain SQL: reach from the distinct listeners,
/// hours from each event's weight times its counted quarter-hours, all
/// radio's from the runs of segments in table tsa. The
/// counted quarter-hours of (c) are the overlap of the event with the
/// window, all of whose segments are quarter-hours.
TFigures SqlFigures(TCase c) {
  sqlite3 *db = SqlData();
  const int n = c == cFourSurveys ? 4 : 1;
  const std::string in = "survey_id IN (" + SurveyList(n) + ")";
  const double div = n * 1000.0;
  std::string where = in, qh = "qh";
  if (c == cMondayMorning) {
    const std::string a = std::to_string(kMondayFirst), z = std::to_string(kMondayLast);
    where += " AND day = 0 AND first <= " + z + " AND last >= " + a;
    qh = "(min(last, " + z + ") - max(first, " + a + ") + 1)";
  }
  TFigures out;
  if (c != cAgeGroups) {
    double pop = 0, tsaHours = 0, tsaReach = 0;
    Query(db, "SELECT total(weight) FROM resp WHERE " + in,
          [&](const std::vector<double> &v) { pop = v[0] / div; });
    Query(db, "SELECT total(weight * " + qh + ") FROM tsa WHERE " + where,
          [&](const std::vector<double> &v) { tsaHours = v[0] / 4 / div; });
    Query(db,
          "SELECT total(w) FROM (SELECT max(weight) AS w FROM ev WHERE " + where + " GROUP BY rid)",
          [&](const std::vector<double> &v) { tsaReach = v[0] / div; });
    std::map<int, std::array<double, 4>> byStation;
    for (const auto &[id, name] : StationNames())
      byStation[id] = {0, 0, 0, 0};
    Query(db,
          "SELECT station, total(w) FROM (SELECT station, max(weight) AS w FROM ev WHERE " + where +
              " GROUP BY station, rid) GROUP BY station",
          [&](const std::vector<double> &v) { byStation[static_cast<int>(v[0])][0] = v[1] / div; });
    Query(db,
          "SELECT station, total(weight * " + qh + ") FROM ev WHERE " + where + " GROUP BY station",
          [&](const std::vector<double> &v) {
            byStation[static_cast<int>(v[0])][2] = v[1] / 4 / div;
          });
    for (auto &[id, f] : byStation) {
      f[1] = pop > 0 ? f[0] / pop * 100 : 0;
      f[3] = tsaHours > 0 ? f[2] / tsaHours * 100 : 0;
      out[StationNames().at(id)] = f;
    }
    out["zz(" + std::to_string(n) + ")Total"] = {tsaReach, pop > 0 ? tsaReach / pop * 100 : 0,
                                                 tsaHours, tsaHours > 0 ? 100.0 : 0};
    return out;
  }
  // (d): one row per age group, measures of the one station.
  const std::string st = std::to_string(Data().stationId);
  std::map<int, std::array<double, 5>> g; // pop, reach, hours, tsa hours, -
  Query(db,
        "SELECT agegroup, total(weight) FROM resp WHERE " + in +
            " AND agegroup IS NOT NULL GROUP BY agegroup",
        [&](const std::vector<double> &v) { g[static_cast<int>(v[0])][0] = v[1]; });
  Query(db,
        "SELECT r.agegroup, total(r.weight) FROM resp r WHERE r." + in +
            " AND r.agegroup IS NOT NULL AND r.rid IN (SELECT rid FROM ev WHERE " + where +
            " AND station = " + st + ") GROUP BY r.agegroup",
        [&](const std::vector<double> &v) { g[static_cast<int>(v[0])][1] = v[1]; });
  Query(db,
        "SELECT r.agegroup, total(e.weight * e.qh) FROM ev e JOIN resp r ON r.rid = e.rid WHERE "
        "e." +
            in + " AND e.station = " + st + " AND r.agegroup IS NOT NULL GROUP BY r.agegroup",
        [&](const std::vector<double> &v) { g[static_cast<int>(v[0])][2] = v[1]; });
  Query(db,
        "SELECT r.agegroup, total(e.weight * e.qh) FROM tsa e JOIN resp r ON r.rid = e.rid WHERE "
        "e." +
            in + " AND r.agegroup IS NOT NULL GROUP BY r.agegroup",
        [&](const std::vector<double> &v) { g[static_cast<int>(v[0])][3] = v[1]; });
  std::map<int, std::string> labels;
  {
    TQuery q(Data().db->Handle(), "SELECT code, name FROM answers WHERE question_id = " +
                                      std::to_string(kAgeGroupQuestion));
    while (q.Step())
      labels[static_cast<int>(q.Integer(0))] = q.Text(1);
  }
  std::array<double, 5> total{};
  for (const auto &[code, v] : g) {
    for (std::size_t k = 0; k < 4; ++k)
      total[k] += v[k];
    out[labels[code]] = {v[1] / div, v[0] > 0 ? v[1] / v[0] * 100 : 0, v[2] / 4 / div,
                         v[3] > 0 ? v[2] / v[3] * 100 : 0};
  }
  out["zz(1)Total"] = {total[1] / div, total[0] > 0 ? total[1] / total[0] * 100 : 0,
                       total[2] / 4 / div, total[3] > 0 ? total[2] / total[3] * 100 : 0};
  return out;
}

void Sql(benchmark::State &state, TCase c) {
  SqlData();
  for (auto _ : state) {
    TFigures f = SqlFigures(c);
    benchmark::DoNotOptimize(f);
  }
}

/// The largest relative difference between two sets of figures (rows
/// missing on one side count as different).
double Difference(const TFigures &a, const TFigures &b) {
  double worst = a.size() == b.size() ? 0 : 1;
  for (const auto &[label, fa] : a) {
    auto it = b.find(label);
    if (it == b.end())
      return 1;
    for (std::size_t k = 0; k < 4; ++k)
      worst = std::max(worst, std::fabs(fa[k] - it->second[k]) /
                                  std::max(1e-300, std::max(std::fabs(fa[k]), 1e-9)));
  }
  return worst;
}

// ---------------------------------------------------------------------------
// --peers: data and figures for the DuckDB comparison

/// The milliseconds one call of `f` takes.
double Ms(const std::function<void()> &f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return Seconds(t0) * 1000;
}

std::string Json(const std::string &s) {
  std::string out = "\"";
  for (char c : s)
    out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
  return out + "\"";
}

int WritePeers(const std::filesystem::path &dir) {
  std::filesystem::create_directories(dir);
  TBenchData &b = Data();
  const TSurveyModel &m = *b.model;
  {
    std::ofstream r(dir / "respondents.csv"), e(dir / "events.csv"), t(dir / "tsa.csv");
    r << "rid,survey_id,weight,agegroup\n";
    e << "rid,survey_id,station,day,first,last,place,platform,qh\n";
    t << "rid,survey_id,day,first,last,qh\n";
    char buf[128];
    const TAnswerColumn *ageGroup = m.Answers(kAgeGroupQuestion);
    for (std::size_t i = 0; i < m.RespondentCount(); ++i) {
      const int survey = m.surveyIds[m.surveyIndex[i]];
      const std::int16_t g = ageGroup ? m.FirstAnswer(*ageGroup, i) : TAnswerColumn::kNone;
      std::snprintf(buf, sizeof buf, "%lld,%d,%.17g,", static_cast<long long>(m.respondentId[i]),
                    survey, m.weight[i]);
      r << buf;
      if (g != TAnswerColumn::kNone)
        r << g;
      r << '\n';
      for (std::uint32_t k = m.eventStart[i]; k < m.eventStart[i + 1]; ++k) {
        int qh = 0;
        for (int sg = m.evFirst[k]; sg <= m.evLast[k]; ++sg)
          qh += SegmentQuarterHours(sg);
        std::snprintf(buf, sizeof buf, "%lld,%d,%d,%d,%d,%d,%d,%d,%d\n",
                      static_cast<long long>(m.respondentId[i]), survey, m.evStation[k], m.evDay[k],
                      m.evFirst[k], m.evLast[k], m.evPlace[k], m.evPlatform[k], qh);
        e << buf;
      }
      AllRadioRuns(m, i, [&](int d, int first, int last, int qh) {
        std::snprintf(buf, sizeof buf, "%lld,%d,%d,%d,%d,%d\n",
                      static_cast<long long>(m.respondentId[i]), survey, d, first, last, qh);
        t << buf;
      });
    }
    std::ofstream s(dir / "stations.csv");
    s << "id,name\n";
    for (const auto &[id, name] : StationNames())
      s << id << "," << Json(name) << "\n";
  }
  std::ofstream j(dir / "engine.json");
  j << "{\n  \"respondentsPerSurvey\": " << Respondents() << ",\n  \"surveys\": [" << SurveyList(4)
    << "],\n  \"station\": " << b.stationId << ",\n  \"mondayFirst\": " << kMondayFirst
    << ",\n  \"mondayLast\": " << kMondayLast << ",\n  \"ageGroups\": {";
  {
    TQuery q(b.db->Handle(), "SELECT code, name FROM answers WHERE question_id = " +
                                 std::to_string(kAgeGroupQuestion) + " ORDER BY code");
    for (bool first = true; q.Step(); first = false)
      j << (first ? "" : ", ") << Json(std::to_string(q.Integer(0))) << ": " << Json(q.Text(1));
  }
  j << "},\n  \"cases\": [\n";
  int status = 0;
  for (int c = 0; c < kCases; ++c) {
    const auto tc = static_cast<TCase>(c);
    const TFigures engine = ReadAnswer(EngineAnswer(tc));
    const TFigures sql = SqlFigures(tc);
    const double diff = Difference(engine, sql);
    if (diff > 1e-9) {
      std::fprintf(stderr, "%s: SQLite's figures differ from the engine's by %.3g\n", kCaseNames[c],
                   diff);
      status = 1;
    }
    j << "    {\"name\": " << Json(kCaseNames[c]) << ", \"sqliteDiff\": " << diff
      << ", \"figures\": {";
    bool first = true;
    for (const auto &[label, f] : engine) {
      char buf[200];
      std::snprintf(buf, sizeof buf, "[%.17g, %.17g, %.17g, %.17g]", f[0], f[1], f[2], f[3]);
      j << (first ? "" : ", ") << Json(label) << ": " << buf;
      first = false;
    }
    j << "}}" << (c + 1 < kCases ? "," : "") << "\n";
  }
  j << "  ]\n}\n";
  return status;
}

// ---------------------------------------------------------------------------
// --serve: one run at a time for bench/peers/compare.mjs

/// Answers "engine C T" (report C on T threads) and "sqlite C" with the
/// milliseconds one run took, until the input ends.
int Serve() {
  Data();
  SqlData();
  std::string what;
  int c = 0, threads = 1;
  while (std::cin >> what >> c) {
    if (c < 0 || c >= kCases)
      return 2;
    const auto tc = static_cast<TCase>(c);
    double ms = 0;
    if (what == "engine") {
      std::cin >> threads;
      UseThreads(threads);
      ms = Ms([&] { benchmark::DoNotOptimize(EngineAnswer(tc)); });
    } else {
      ms = Ms([&] { benchmark::DoNotOptimize(SqlFigures(tc)); });
    }
    std::cout << ms << std::endl;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// --floor: the reports against the time their bytes take to stream

/// The load average line of /proc/loadavg.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line;
}

/// The sum of `words` 64-bit words from `p`, in 16-byte loads (the widest
/// the shipped build's instruction set has) on four independent sums, so
/// that the loads, not the additions, set the pace.
std::uint64_t SumWords(const std::uint64_t *p, std::size_t words) {
#if defined(__SSE2__)
  __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
  std::size_t i = 0;
  for (; i + 8 <= words; i += 8) {
    s0 = _mm_add_epi64(s0, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)));
    s1 = _mm_add_epi64(s1, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 2)));
    s2 = _mm_add_epi64(s2, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 4)));
    s3 = _mm_add_epi64(s3, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 6)));
  }
  const __m128i s = _mm_add_epi64(_mm_add_epi64(s0, s1), _mm_add_epi64(s2, s3));
  std::uint64_t out = static_cast<std::uint64_t>(_mm_cvtsi128_si64(s)) +
                      static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
  for (; i < words; ++i)
    out += p[i];
  return out;
#else
  std::uint64_t a = 0, b = 0;
  std::size_t i = 0;
  for (; i + 2 <= words; i += 2) {
    a += p[i];
    b += p[i + 1];
  }
  return a + b + (i < words ? p[i] : 0);
#endif
}

/// The memory streamed through for the DRAM rate and for emptying the
/// caches: 1 GiB, or twice the last-level cache where that is larger.
std::vector<std::uint64_t> &BigBuffer() {
  static std::vector<std::uint64_t> data = [] {
    std::size_t bytes = std::size_t{1} << 30;
    const long llc = ::sysconf(_SC_LEVEL3_CACHE_SIZE);
    if (llc > 0)
      bytes = std::max(bytes, 2 * static_cast<std::size_t>(llc));
    return std::vector<std::uint64_t>(bytes / sizeof(std::uint64_t), 1);
  }();
  return data;
}

/// Bytes per second of a plain sum over BigBuffer() (well past the caches:
/// from DRAM) on `threads` threads, each summing its own part.
double StreamBytesPerSecond(int threads) {
  const std::vector<std::uint64_t> &data = BigBuffer();
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(threads), 0);
  auto sum = [&](int t) {
    const std::size_t part = data.size() / static_cast<std::size_t>(threads);
    sums[static_cast<std::size_t>(t)] =
        SumWords(data.data() + part * static_cast<std::size_t>(t), part);
  };
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> others;
  for (int t = 1; t < threads; ++t)
    others.emplace_back(sum, t);
  sum(0);
  for (auto &t : others)
    t.join();
  const double took = Seconds(t0);
  benchmark::DoNotOptimize(sums);
  return static_cast<double>(data.size() * sizeof(std::uint64_t)) / took;
}

/// Empties the caches of everything but BigBuffer()'s last part: streams
/// it all once.
void EmptyCaches() {
  benchmark::ClobberMemory();
  benchmark::DoNotOptimize(SumWords(BigBuffer().data(), BigBuffer().size()));
}

/// Bytes per second of summing `bytes` bytes again and again on one
/// thread, warm: the rate of the cache level that holds them, as a report
/// repeated finds its bytes.
double CacheBytesPerSecond(double bytes) {
  static std::vector<std::uint64_t> data;
  const std::size_t words = std::max<std::size_t>(static_cast<std::size_t>(bytes / 8), 64);
  if (data.size() < words)
    data.assign(words, 1);
  const int times = std::max(4, static_cast<int>(64e6 / bytes)); // about 64 MB a reading
  std::uint64_t s = SumWords(data.data(), words);
  auto t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < times; ++k) {
    benchmark::ClobberMemory(); // the data may have changed: sum it again
    s += SumWords(data.data(), words);
  }
  const double took = Seconds(t0);
  benchmark::DoNotOptimize(s);
  return static_cast<double>(words * 8) * times / took;
}

/// The bytes a report must read from the engine's layouts: per respondent
/// of its surveys the weight and the request's flag; for all listening
/// (a, b) every station's listeners (respondent, week quarter-hours) and
/// each respondent's all-radio week; for Monday 07:00-10:00 (c) every
/// station's Monday records; for the age groups of one station (d) that
/// station's listeners, each respondent's all-radio week and age group.
double ReportBytes(TCase c) {
  const TBenchData &d = Data();
  const TSurveyModel &m = *d.model;
  const TStationLayout &L = m.byStation;
  const std::size_t S = L.StationCount();
  const int surveys = c == cFourSurveys ? 4 : 1;
  std::uint64_t used = 0;
  for (int k = 0; k < surveys; ++k)
    used |= std::uint64_t{1} << m.SurveyIndexOf(d.latest[static_cast<std::size_t>(k)]);
  const std::size_t one =
      static_cast<std::size_t>(L.denseOf[static_cast<std::size_t>(d.stationId)]);
  const double listener = sizeof(L.listener[0]) + sizeof(L.listenerQh[0]);
  double bytes = 0;
  for (std::size_t b = 0; b < L.blocks.size(); ++b) {
    if (!((used >> L.blocks[b].survey) & 1))
      continue;
    const double n = L.blocks[b].count;
    bytes += n * (sizeof(m.weight[0]) + sizeof(std::uint8_t));
    if (c == cAllStations || c == cFourSurveys) {
      bytes += listener * (L.listenerStart[(b + 1) * S] - L.listenerStart[b * S]);
      bytes += n * sizeof(L.weekQh[0]);
    } else if (c == cMondayMorning) {
      for (std::size_t k = 0; k < S; ++k) {
        const std::size_t g = L.GroupIndex(b, k, 0);
        bytes +=
            static_cast<double>(sizeof(TStationRecord) * (L.groupStart[g + 1] - L.groupStart[g]));
      }
    } else {
      bytes += listener * (L.listenerStart[b * S + one + 1] - L.listenerStart[b * S + one]);
      bytes += n * (sizeof(L.weekQh[0]) + sizeof(std::int16_t));
    }
  }
  return bytes;
}

/// Milliseconds per report of `runs` reports in a row.
double EngineMs(TCase c, int threads, int runs) {
  UseThreads(threads);
  return Ms([&] {
           for (int k = 0; k < runs; ++k)
             benchmark::DoNotOptimize(EngineAnswer(c));
         }) /
         runs;
}

/// Milliseconds of one report on one thread after the caches were
/// emptied: the median of `runs`.
double ColdMs(TCase c, int runs) {
  UseThreads(1);
  std::vector<double> t;
  for (int k = 0; k < runs; ++k) {
    EmptyCaches();
    t.push_back(Ms([&] { benchmark::DoNotOptimize(EngineAnswer(c)); }));
  }
  return Median(t);
}

/// Every report against the floors of its bytes, and (b) on two threads
/// against one. Warm: a report repeated 40 times finds its bytes in the
/// caches, so it is set against the rate of summing that many bytes warm
/// (the cache floor). Cold: each report after streaming more than the
/// last-level cache holds, set against the rate of streaming from DRAM
/// (the DRAM floor). Each figure is the median of per-round ratios; the
/// rounds interleave everything measured, the order turned every round.
int Floor(int rounds) {
  Data();
  for (int c = 0; c < kCases; ++c)
    EngineMs(static_cast<TCase>(c), 1, 5);
  BigBuffer();
  const long llc = ::sysconf(_SC_LEVEL3_CACHE_SIZE);
  std::printf("load average before: %s\n", LoadAverage().c_str());
  std::vector<double> stream1, stream2, speedup, twoThreads, warmMs[kCases], warmRatio[kCases],
      cacheRate[kCases], coldMs[kCases], coldRatio[kCases];
  for (int round = 0; round < rounds; ++round) {
    const bool turned = round % 2 != 0;
    double one = 0, two = 0, b1 = 0, b2 = 0;
    if (turned) {
      two = StreamBytesPerSecond(2);
      one = StreamBytesPerSecond(1);
      b2 = EngineMs(cFourSurveys, 2, 20);
      b1 = EngineMs(cFourSurveys, 1, 20);
    } else {
      one = StreamBytesPerSecond(1);
      two = StreamBytesPerSecond(2);
      b1 = EngineMs(cFourSurveys, 1, 20);
      b2 = EngineMs(cFourSurveys, 2, 20);
    }
    stream1.push_back(one);
    stream2.push_back(two);
    speedup.push_back(two / one);
    twoThreads.push_back(b1 / b2);
    for (int k = 0; k < kCases; ++k) {
      const int c = turned ? kCases - 1 - k : k;
      const auto tc = static_cast<TCase>(c);
      const double bytes = ReportBytes(tc);
      double cache = 0, warm = 0, cold = 0;
      if (turned) {
        cold = ColdMs(tc, 3);
        warm = EngineMs(tc, 1, 40);
        cache = CacheBytesPerSecond(bytes);
      } else {
        cache = CacheBytesPerSecond(bytes);
        warm = EngineMs(tc, 1, 40);
        cold = ColdMs(tc, 3);
      }
      cacheRate[c].push_back(cache);
      warmMs[c].push_back(warm);
      warmRatio[c].push_back(warm / (bytes / cache * 1000));
      coldMs[c].push_back(cold);
      coldRatio[c].push_back(cold / (bytes / one * 1000));
    }
  }
  const double bw = Median(stream1);
  std::printf("%d rounds, %d respondents per survey; last-level cache %.0f MiB; streaming %.2f "
              "GiB from DRAM: %.1f GB/s on one thread, %.1f GB/s on two (median of per-round "
              "ratios %.2fx)\n",
              rounds, Respondents(), static_cast<double>(llc) / 1048576.0,
              static_cast<double>(BigBuffer().size() * 8) / 1073741824.0, bw / 1e9,
              Median(stream2) / 1e9, Median(speedup));
  std::printf("\nWarm (each report 40 times in a row; its bytes stay in the caches), against "
              "the rate of summing as many bytes warm:\n");
  std::printf("| Report | bytes read | cache rate | cache floor | engine, 1 thread | engine / "
              "floor |\n|---|---|---|---|---|---|\n");
  for (int c = 0; c < kCases; ++c) {
    const double bytes = ReportBytes(static_cast<TCase>(c));
    const double rate = Median(cacheRate[c]);
    std::printf("| %s | %.2f MB | %.0f GB/s | %.3f ms | %.3f ms | %.2fx |\n", kCaseNames[c],
                bytes / 1e6, rate / 1e9, bytes / rate * 1000, Median(warmMs[c]),
                Median(warmRatio[c]));
  }
  std::printf("\nCold (each report after the caches were emptied; median of 3 a round), against "
              "streaming from DRAM at %.1f GB/s:\n",
              bw / 1e9);
  std::printf("| Report | bytes read | DRAM floor | engine, 1 thread | engine / floor |\n"
              "|---|---|---|---|---|\n");
  for (int c = 0; c < kCases; ++c) {
    const double bytes = ReportBytes(static_cast<TCase>(c));
    std::printf("| %s | %.2f MB | %.3f ms | %.3f ms | %.2fx |\n", kCaseNames[c], bytes / 1e6,
                bytes / bw * 1000, Median(coldMs[c]), Median(coldRatio[c]));
  }
  std::printf("\n(b) warm on two threads against one: %.2fx (median of per-round ratios); "
              "streaming from DRAM %.2fx\n",
              Median(twoThreads), Median(speedup));
  std::printf("load average after: %s\n", LoadAverage().c_str());
  UseThreads(2);
  return 0;
}

void RegisterAll() {
  for (int c = 0; c < kCases; ++c) {
    const auto tc = static_cast<TCase>(c);
    benchmark::RegisterBenchmark((std::string("Engine/") + kCaseNames[c]).c_str(),
                                 [tc](benchmark::State &s) { Engine(s, tc); })
        ->Arg(1)
        ->Arg(2)
        ->ArgName("threads")
        ->Unit(benchmark::kMillisecond);
  }
  for (int c = 0; c < kCases; ++c) {
    const auto tc = static_cast<TCase>(c);
    benchmark::RegisterBenchmark((std::string("SQLite/") + kCaseNames[c]).c_str(),
                                 [tc](benchmark::State &s) { Sql(s, tc); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
  }
}

} // namespace

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--peers=", 0) == 0)
      return WritePeers(a.substr(8));
    if (a == "--serve")
      return Serve();
    if (a == "--general")
      UseStationPasses(false);
    if (a.rfind("--floor", 0) == 0)
      return Floor(a.size() > 8 ? std::atoi(a.c_str() + 8) : 11);
    if (a.rfind("--run=", 0) == 0) {
      // --run=C,T,N: report C (0 to 3 for (a) to (d)) N times on T threads,
      // for counting instructions or cycles with perf stat.
      int c = 0, t = 1, n = 1;
      std::sscanf(a.c_str() + 6, "%d,%d,%d", &c, &t, &n);
      Data();
      UseThreads(t);
      const double cpu0 = ThreadCpuSeconds();
      auto t0 = std::chrono::steady_clock::now();
      for (int k = 0; k < n; ++k)
        benchmark::DoNotOptimize(EngineAnswer(static_cast<TCase>(c)));
      const double wall = Seconds(t0);
      // The calling thread's CPU time: on one thread what the report
      // costs, whatever else the machine runs.
      std::fprintf(stderr, "%s: %.3f ms per report, %.3f ms of this thread's CPU\n", kCaseNames[c],
                   wall * 1000 / n, (ThreadCpuSeconds() - cpu0) * 1000 / n);
      return 0;
    }
  }
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
