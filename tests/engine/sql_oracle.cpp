/*
 * Builds reference figures in SQLite for respondents' listening. The constructor unpacks each
 * respondent's packed diary and answers blobs into temporary tables (events, events split into
 * segments, answers) through a hex-to-byte lookup table. Figures then runs scalar queries over
 * those tables, filtered by the SQL fragments of a TOracleCell, and derives percentages and
 * averages from them. The constructor's temp tables must exist before Figures runs.
 */
#include "tests/engine/sql_oracle.h"

#include <cstdio>
#include <stdexcept>

namespace tavro::test {

namespace {

// Runs SQL without a row callback; on failure it copies SQLite's message, or "?" when there is
// none, before freeing it, then throws with the failing SQL appended.
void Exec(sqlite3 *db, const std::string &sql) {
  char *err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error("oracle SQL failed: " + msg + "\n" + sql);
  }
}

// Reads one byte of a blob at a 1-based offset: hex turns it into two uppercase digits and hexbyte
// maps them back, so byte 0x1F becomes '1F' and then 31.
std::string Byte(const std::string &blob, const std::string &offset) {
  return "(SELECT v FROM hexbyte WHERE h = hex(substr(" + blob + ", " + offset + ", 1)))";
}

} // namespace

TSqlOracle::TSqlOracle(const std::string &path) {
  if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK)
    throw std::runtime_error("cannot open " + path);
  Exec(m_db, "CREATE TEMP TABLE hexbyte(h TEXT PRIMARY KEY, v INTEGER)");
  std::string fill = "INSERT INTO hexbyte VALUES";
  for (int v = 0; v < 256; ++v) {
    char h[8];
    // "%02X" gives uppercase digits so the keys match what hex() returns.
    std::snprintf(h, sizeof h, "%02X", v);
    fill += std::string(v ? "," : "") + "('" + h + "'," + std::to_string(v) + ")";
  }
  Exec(m_db, fill);
  // Diary records are 7 bytes, so record k starts at 7*k+1. Station is little-endian from bytes 1
  // and 2, e.g. 0x34,0x12 gives 4660.
  std::string d = "r.diary", n = "7*k.n";
  Exec(m_db, "CREATE TEMP TABLE ev AS WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n+1 FROM k "
             "WHERE n < 2000) SELECT r.id AS rid, " +
                 Byte(d, n + "+1") + " + 256*" + Byte(d, n + "+2") + " AS station, " +
                 Byte(d, n + "+3") + " AS day, " + Byte(d, n + "+4") + " AS first, " +
                 Byte(d, n + "+5") + " AS last, " + Byte(d, n + "+6") + " AS place, " +
                 Byte(d, n + "+7") +
                 " AS platform FROM respondents r JOIN k ON k.n < length(r.diary)/7");
  Exec(m_db, "CREATE INDEX temp.ev_rid ON ev(rid)");
  Exec(m_db, "CREATE TEMP TABLE seg(s INTEGER PRIMARY KEY, qh INTEGER)");
  // 84 segments, 0 to 83. Segments 0-3 and 76-83 weigh 2 quarter-hours, all others 1.
  Exec(m_db, "WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n+1 FROM k WHERE n < 83) "
             "INSERT INTO seg SELECT n, CASE WHEN n < 4 OR n >= 76 THEN 2 ELSE 1 END FROM k");
  // One row per segment from first to last inclusive; a record with first greater than last yields
  // no rows.
  Exec(m_db,
       "CREATE TEMP TABLE evseg AS SELECT ev.rowid AS evid, ev.*, seg.s AS s, seg.qh AS qh FROM ev "
       "JOIN seg ON seg.s BETWEEN ev.first AND ev.last");
  Exec(m_db, "CREATE INDEX temp.evseg_rid ON evseg(rid)");
  std::string a = "r.answers", m = "4*k.n";
  // Answer records are 4 bytes: a 16-bit question and then a 16-bit code, both little-endian; at
  // most 201 per respondent.
  Exec(m_db,
       "CREATE TEMP TABLE ans0 AS WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n+1 FROM k "
       "WHERE n < 200) SELECT r.id AS rid, " +
           Byte(a, m + "+1") + " + 256*" + Byte(a, m + "+2") + " AS q, " + Byte(a, m + "+3") +
           " + 256*" + Byte(a, m + "+4") +
           " AS code FROM respondents r JOIN k ON k.n < length(r.answers)/4");
  // Reads the values as signed 16-bit, so 65535 becomes -1.
  Exec(m_db,
       "CREATE TEMP TABLE ans AS SELECT rid, CASE WHEN q >= 32768 THEN q - 65536 ELSE q END AS q,"
       " CASE WHEN code >= 32768 THEN code - 65536 ELSE code END AS code FROM ans0");
  // Serves the per-respondent lookup of question 6 in Figures.
  Exec(m_db, "CREATE INDEX temp.ans_rid ON ans(rid, q)");
  Exec(m_db, "CREATE TEMP TABLE resp AS SELECT id AS rid, survey_id, postcode_id, weight FROM "
             "respondents");
}

TSqlOracle::~TSqlOracle() { sqlite3_close(m_db); }

// Returns the first column of the first row. It returns 0 when there is no row, and SQL NULL also
// reads as 0.0.
double TSqlOracle::Scalar(const std::string &sql) {
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("oracle SQL failed: ") + sqlite3_errmsg(m_db) + "\n" +
                             sql);
  double v = 0;
  if (sqlite3_step(st) == SQLITE_ROW)
    v = sqlite3_column_double(st, 0);
  sqlite3_finalize(st);
  return v;
}

TOracleFigures TSqlOracle::Figures(const TOracleCell &c) {
  const std::string base = "FROM resp r WHERE (" + c.respondents + ")";
  const std::string listened = " AND EXISTS(SELECT 1 FROM evseg e WHERE e.rid = r.rid AND (" +
                               c.segments + ") AND (" + c.target + "))";
  const std::string segJoin = "FROM resp r JOIN evseg e ON e.rid = r.rid WHERE (" + c.respondents +
                              ") AND (" + c.segments + ")";
  const std::string age = "(SELECT code FROM ans WHERE ans.rid = r.rid AND ans.q = 6)";
  // Total weights are divided by surveys times 1000, so a weight total of 6,000,000 over 2 surveys
  // gives 3000.
  const double div = c.surveys * 1000.0;
  TOracleFigures f;
  f.population = Scalar("SELECT total(weight) " + base) / div;
  f.sample = Scalar("SELECT count(*) " + base);
  f.reach = Scalar("SELECT total(weight) " + base + listened) / div;
  // Counts reached respondents none of whose segment rows satisfy c.others.
  f.unique = Scalar("SELECT total(weight) " + base + listened +
                    " AND NOT EXISTS(SELECT 1 FROM evseg e WHERE e.rid = r.rid AND (" + c.segments +
                    ") AND (" + c.others + "))") /
             div;
  // Weighted quarter-hours of the listening `cond` takes, times `factor`
  // (of r): a single station counts every record as written, a group of
  // stations (all radio, commercial, a combination, several stations) each
  // segment of a respondent once.
  auto qhOf = [&](const std::string &cond, bool group, const std::string &factor = "1") {
    // Sums every joined row, so two overlapping records each count.
    if (!group)
      return Scalar("SELECT total(r.weight * e.qh * " + factor + ") " + segJoin + " AND (" + cond +
                    ")");
    // DISTINCT on respondent, day and segment collapses overlapping records into one.
    return Scalar("SELECT total(weight * qh * factor) FROM (SELECT DISTINCT r.rid, r.weight, "
                  "e.day, e.s, e.qh, " +
                  factor + " AS factor " + segJoin + " AND (" + cond + "))");
  };
  // The station count covers all of evseg, not only the cell's respondents.
  const bool group =
      c.target == "1" ||
      Scalar("SELECT count(DISTINCT station) FROM evseg e WHERE (" + c.target + ")") > 1;
  const std::string commercial = "e.station IN (SELECT id FROM stations WHERE is_commercial = 1)";
  double qh = qhOf(c.target, group);
  // The weights count quarter-hours, so dividing by 4 gives hours; impacts keeps the raw
  // quarter-hours.
  f.hours = qh / 4 / div;
  f.impacts = qh / div;
  f.tsaReach =
      Scalar("SELECT total(weight) " + base +
             " AND EXISTS(SELECT 1 FROM evseg e WHERE e.rid = r.rid AND (" + c.segments + "))") /
      div;
  f.tsaHours = qhOf("1", true) / 4 / div;
  f.comHours = qhOf(commercial, true) / 4 / div;
  const double comTarget = qhOf("(" + c.target + ") AND " + commercial, group) / 4 / div;
  // A zero or negative denominator gives 0 rather than dividing.
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  f.reachPct = ratio(f.reach, f.population) * 100;
  f.share = ratio(f.hours, f.tsaHours) * 100;
  f.comShare = ratio(comTarget, f.comHours) * 100;
  f.avgHours = ratio(f.hours, f.reach);
  f.tsaAvgHours = ratio(f.tsaHours, f.tsaReach);
  f.uniquePct = ratio(f.unique, f.population) * 100;
  // Weighted mean of question 6's code over reached respondents who answered it.
  f.avgAge =
      ratio(Scalar("SELECT total(weight * " + age + ") " + base + listened + " AND " + age +
                   " IS NOT NULL"),
            Scalar("SELECT total(weight) " + base + listened + " AND " + age + " IS NOT NULL"));
  // Weighted by quarter-hours, with the code passed as the per-row factor.
  f.avgAgeHours = ratio(qhOf("(" + c.target + ") AND " + age + " IS NOT NULL", group, age),
                        qhOf("(" + c.target + ") AND " + age + " IS NOT NULL", group));
  return f;
}

} // namespace tavro::test
