// Survey waves loaded into tavro-service from bundles: the demo survey
// exported and imported again reports the same, a small hand-made wave
// reports the figures worked out by hand, malformed bundles are refused
// with messages that name the place and leave the database as it was, an
// SPSS file written by GNU PSPP and a .zip do as their CSV folder does, and
// the running service takes a new wave between requests.

#include "server/engine/report.h"
#include "server/engine/store_read.h"
#include "server/engine/survey_model.h"
#include "server/store/schema.h"
#include "server/surveys/bundle_files.h"
#include "server/surveys/survey_import.h"
#include "service/soap/service_error.h"
#include "tests/support/service_process.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

using namespace tavro;
using namespace tavro::engine;
using namespace tavro::test;
namespace fs = std::filesystem;

namespace {

using TFiles = std::map<std::string, std::string>;

class TTempDir {
public:
  TTempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tavro-import-XXXXXX").string();
    if (mkdtemp(tmpl.data()))
      m_path = tmpl;
  }
  ~TTempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  std::string operator/(const std::string &name) const {
    return (fs::path(m_path) / name).string();
  }

private:
  std::string m_path;
};

void WriteFiles(const std::string &dir, const TFiles &files) {
  fs::create_directories(dir);
  for (const auto &[name, text] : files) {
    std::ofstream out(fs::path(dir) / name, std::ios::binary);
    out << text;
  }
}

bool Succeeded(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// tavro-service with `args` on the database `db`; standard output and
// error together in `output`.
int Service(const std::string &db, const std::vector<std::string> &args, std::string *output) {
  std::string command = "'" + BinDir() + "/tavro-service' --db '" + db + "'";
  for (const auto &a : args)
    command += " '" + a + "'";
  return RunProgram({"/bin/sh", "-c", command + " 2>&1"}, {}, output);
}

// Everything the database holds, table by table, rows sorted: equal texts
// are equal databases, whatever SQLite did to the file.
std::string Dump(const std::string &path) {
  sqlite3 *db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::vector<std::string> tables;
  std::string out;
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master ORDER BY name", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    const auto *sql = sqlite3_column_text(st, 1);
    out += std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))) + ": " +
           (sql ? reinterpret_cast<const char *>(sql) : "") + "\n";
    if (sql && std::string(reinterpret_cast<const char *>(sql)).rfind("CREATE TABLE", 0) == 0)
      tables.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
  }
  sqlite3_finalize(st);
  for (const auto &t : tables) {
    std::vector<std::string> rows;
    sqlite3_prepare_v2(db, ("SELECT * FROM \"" + t + "\"").c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const void *p = sqlite3_column_blob(st, c);
        row += std::string(static_cast<const char *>(p ? p : ""),
                           static_cast<std::size_t>(sqlite3_column_bytes(st, c))) +
               "\x1f";
      }
      rows.push_back(row);
    }
    sqlite3_finalize(st);
    std::sort(rows.begin(), rows.end());
    out += "== " + t + "\n";
    for (const auto &r : rows)
      out += r + "\n";
  }
  sqlite3_close(db);
  return out;
}

// A report of the engine on the database at `path`.
std::string Report(const std::string &path, const TDataRequest &rq) {
  TReadDb db(path);
  auto model = TSurveyModel::Load(db.Handle());
  return GetDataV5(*model, db.Handle(), TViewer::Bureau(), rq);
}

std::vector<std::string> Split(const std::string &s, const std::string &sep) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    auto next = s.find(sep, at);
    out.push_back(s.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos)
      return out;
    at = next + sep.size();
  }
}

// The figure of one row and measure of a report's answer text.
double Figure(const std::string &answer, const std::string &row, const std::string &measure) {
  auto lines = Split(answer, "\\n");
  auto head = Split(lines.at(0), "~");
  const auto col = std::find(head.begin(), head.end(), measure) - head.begin();
  for (const auto &line : lines) {
    auto f = Split(line, "~");
    if (f[0] == row && static_cast<std::size_t>(col) < f.size())
      return std::stod(f[static_cast<std::size_t>(col)]);
  }
  ADD_FAILURE() << "no row " << row << " or measure " << measure << " in " << answer;
  return NAN;
}

// A wave of three respondents in one postcode area, two national stations
// heard everywhere.
TFiles HandMadeBundle() {
  return {
      {"survey.ini", "# A small wave worked out by hand.\n"
                     "name = Spring 2026\nident = 2026-S1\nfieldwork_start = 2026-03-02\n"
                     "periodicity = quarterly\n"},
      {"stations.csv", "number,name,industry_code,commercial,national,periodicity\n"
                       "1,Alpha FM,A1,1,1,1\n"
                       "2,\"Beta FM, the \"\"other\"\" one\",B2,0,1,1\n"},
      {"postcodes.csv", "postcode,town,area,region,population\n"
                        "A1,Alton,A,North,1000\n"
                        "A2,Alton,A,North,2000\n"},
      {"station_areas.csv", "station,postcode\n1,A1\n1,A2\n2,A1\n2,A2\n"},
      {"questions.csv", "number,name,short_name,group,subgroup\n"
                        "1,Sex,Sex,Demographics,Person\n"
                        "2,Radios owned,Radios,Demographics,Household\n"
                        "-5,Where Listened,Where,,\n"
                        "-11,Platform,Platform,,\n"},
      {"answers.csv", "question,code,label\n"
                      "1,1,Male\n1,2,Female\n2,1,DAB\n2,2,Internet\n"
                      "-5,1,At Home\n-5,2,In Car\n-11,1,AM/FM\n-11,2,DAB\n"},
      {"respondents.csv", "respondent,weight,postcode,1,2\n"
                          "1,1000,A1,1,1;2\n"
                          "2,2000,A2,2,2\n"
                          "3,3000,A1,2,\n"},
      {"diary.csv", "respondent,station,day,start,end,place,platform\n"
                    "1,1,Mon,07:00,08:00,1,1\n"
                    "1,2,Tue,07:00,07:30,2,2\n"
                    "2,1,Sat,02:00,03:00,1,1\n"
                    "2,1,Sun,09:00,10:30,1,2\n"},
  };
}

TDataRequest CoreRequest(int survey) {
  TDataRequest rq;
  rq.searchString = "-6," + std::to_string(survey) + ",0,0,0,~";
  for (TMeasure m : {mReach, mReachPct, mHours, mMarketShare, mCommercialShare, mCommercialHours,
                     mSampleSize, mTSAReach, mTSAHours, mImpacts, mPopulation, mAverageHours,
                     mTSAAverageHours, mUniqueReach, mUniqueReachPct, mAverageAge, mCostEfficiency})
    rq.measures[m] = true;
  return rq;
}

// Writes the files into a .zip, under `folder` inside it when not empty.
void WriteZip(const std::string &path, const TFiles &files, const std::string &folder) {
  int error = 0;
  zip_t *z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  for (const auto &[name, text] : files) {
    zip_source_t *src = zip_source_buffer(z, text.data(), text.size(), 0);
    ASSERT_GE(zip_file_add(z, (folder.empty() ? name : folder + "/" + name).c_str(), src, 0), 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

} // namespace

// The demo's eight waves, exported and imported into an empty database,
// answer every report shape with the same text, and export again to the
// same files.
TEST(SurveyBundle, DemoWavesExportedAndImportedReportTheSame) {
  ServiceProcess demo;
  ASSERT_TRUE(demo.Started()) << demo.StartError().toStdString();
  TTempDir dir;
  const std::string demoDb = demo.DatabasePath().toStdString(), copy = dir / "copy.db";
  std::string out;
  ASSERT_TRUE(Succeeded(Service(demoDb, {"surveys"}, &out))) << out;
  const std::string demoList = out;
  std::vector<std::string> idents;
  for (const auto &line : Split(out, "\n"))
    if (!line.empty())
      idents.push_back(line.substr(0, line.find('\t')));
  ASSERT_EQ(idents.size(), 8u);
  for (const auto &ident : idents) {
    ASSERT_TRUE(Succeeded(Service(demoDb, {"export-survey", ident, dir / ident}, &out))) << out;
    ASSERT_TRUE(Succeeded(Service(copy, {"import-survey", dir / ident}, &out))) << out;
    EXPECT_NE(out.find("imported " + ident), std::string::npos) << out;
  }
  ASSERT_TRUE(Succeeded(Service(copy, {"surveys"}, &out)));
  EXPECT_EQ(out, demoList);

  std::string station1, station10, audience;
  {
    server::TDb db(demoDb, false);
    auto st = db.Prepare("SELECT id, guid, name FROM stations WHERE id IN (1, 10)");
    while (st.Step())
      (st.Integer(0) == 1 ? station1 : station10) =
          "<STATION GUID=\"" + st.Text(1) + "\" NAME=\"" + st.Text(2) + "\"/>";
  }
  audience = "<DEMOGRAPHIC GUID=\"{A-1}\" NAME=\"Women 25-54\" "
             "SELSTRING=\"6,25,25,54,5,~1,2,2,2,0,~\"/>";
  struct TShape {
    const char *name;
    std::function<void(TDataRequest &)> change;
  };
  const std::vector<TShape> shapes = {
      {"national stations, first wave", [](TDataRequest &) {}},
      {"last wave by sex",
       [](TDataRequest &rq) {
         rq.searchString = "-6,8,0,0,0,~";
         rq.breakString = "1";
       }},
      {"one station by day",
       [&](TDataRequest &rq) {
         rq.sSelectStation = station1;
         rq.breakString = "-7";
       }},
      {"by place", [](TDataRequest &rq) { rq.breakString = "-5"; }},
      {"by platform, wave 4",
       [](TDataRequest &rq) {
         rq.searchString = "-6,4,0,0,0,~";
         rq.breakString = "-11";
       }},
      {"by time band",
       [&](TDataRequest &rq) {
         rq.sSelectStation = station1;
         rq.breakString = "-8";
       }},
      {"waves 1 and 2 together",
       [](TDataRequest &rq) {
         rq.searchString = "-6,0,0,0,7,1,2,~";
         rq.breakString = "-6";
         rq.numSurveys = 2;
       }},
      {"an audience in wave 3",
       [&](TDataRequest &rq) {
         rq.searchString = "-6,3,0,0,0,~";
         rq.sSelectDemographic = audience;
       }},
      {"a local station's area",
       [&](TDataRequest &rq) {
         rq.searchString = "-6,5,0,0,0,~";
         rq.fTSAStation = station10;
       }},
      {"age by place across",
       [&](TDataRequest &rq) {
         rq.sSelectStation = station1;
         rq.breakString = "7,-5";
       }},
  };
  for (const TShape &s : shapes) {
    SCOPED_TRACE(s.name);
    TDataRequest rq = CoreRequest(1);
    s.change(rq);
    const std::string want = Report(demoDb, rq);
    EXPECT_GT(std::count(want.begin(), want.end(), '~'), 20) << want;
    EXPECT_EQ(Report(copy, rq), want);
  }

  // And the copy exports to the same bundle.
  ASSERT_TRUE(Succeeded(Service(copy, {"export-survey", idents[7], dir / "again"}, &out)));
  for (const auto &entry : fs::directory_iterator(dir / idents[7])) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream a(entry.path()), b(fs::path(dir / "again") / entry.path().filename());
    std::stringstream ta, tb;
    ta << a.rdbuf();
    tb << b.rdbuf();
    EXPECT_EQ(ta.str(), tb.str());
  }
}

// Three respondents whose figures are worked out by hand, through the
// running service; --dry-run writes nothing; remove-survey takes the wave
// away again.
TEST(SurveyBundle, HandMadeWaveGivesTheFiguresWorkedByHand) {
  TTempDir dir;
  WriteFiles(dir / "wave", HandMadeBundle());
  const std::string db = dir / "survey.db";
  std::string out;
  ASSERT_TRUE(Succeeded(Service(db, {"import-survey", dir / "wave", "--dry-run"}, &out))) << out;
  EXPECT_NE(out.find("respondents: 3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("weighted population: 6000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("diary records: 4\n"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(db)) << "the dry run made a database";

  ASSERT_TRUE(Succeeded(Service(db, {"import-survey", dir / "wave"}, &out))) << out;
  EXPECT_NE(out.find("imported 2026-S1 (Spring 2026) as survey 1"), std::string::npos) << out;
  EXPECT_NE(out.find("stations: 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("questions: 4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("warning: 1 respondent without listening (3)"), std::string::npos) << out;

  ServiceProcess service(ServiceProcess::Options::OnDatabase(QString::fromStdString(db), false));
  ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
  ASSERT_EQ(service.Command({"adduser", "analyst"}, "analyst\n"), 0);
  auto ws = service.Session("analyst");
  TGetDataV5Params p = ReportOfSurvey(1, "-99");
  p.bGetReachPct = p.bGetTSAPopulation = true;
  const std::string answer = ws->getData_V5(p).toStdString();
  const std::string alpha = "Alpha FM", beta = "Beta FM, the \"other\" one";
  // Reach (thousands): Alpha was heard by respondents 1 and 2,
  // (1000 + 2000) / 1000 = 3; Beta by respondent 1 alone, 1000 / 1000 = 1.
  EXPECT_DOUBLE_EQ(Figure(answer, alpha, "Reach"), 3.0);
  EXPECT_DOUBLE_EQ(Figure(answer, beta, "Reach"), 1.0);
  // Population: 1000 + 2000 + 3000 = 6000, so 6 thousand; Reach % of
  // Alpha 3000 / 6000 = 50 %, of Beta 1000 / 6000 = 16.67 %.
  EXPECT_DOUBLE_EQ(Figure(answer, alpha, "TSA Population"), 6.0);
  EXPECT_NEAR(Figure(answer, alpha, "Reach %"), 50.0, 1e-6);
  EXPECT_NEAR(Figure(answer, beta, "Reach %"), 100.0 / 6, 0.01);
  // Hours (thousands): Alpha, respondent 1 Monday 07:00-08:00 (four
  // quarter-hours, 1 h) and respondent 2 Saturday 02:00-03:00 (two half-hour
  // segments of the night, 1 h) and Sunday 09:00-10:30 (1.5 h):
  // 1000 x 1 + 2000 x 2.5 = 6000 h = 6 thousand. Beta, respondent 1
  // Tuesday 07:00-07:30: 1000 x 0.5 = 500 h = 0.5 thousand.
  EXPECT_DOUBLE_EQ(Figure(answer, alpha, "Hours"), 6.0);
  EXPECT_DOUBLE_EQ(Figure(answer, beta, "Hours"), 0.5);
  // Share of all listening, 6500 h: Alpha 6000 / 6500 = 92.31 %, Beta
  // 500 / 6500 = 7.69 %.
  EXPECT_NEAR(Figure(answer, alpha, "Share"), 6000.0 / 65, 0.01);
  EXPECT_NEAR(Figure(answer, beta, "Share"), 500.0 / 65, 0.01);

  ASSERT_TRUE(Succeeded(service.Command({"remove-survey", "2026-S1"}, {}, &out)));
  EXPECT_EQ(out, "removed 2026-S1 (Spring 2026) with its 3 respondents\n");
  ASSERT_TRUE(Succeeded(service.Command({"surveys"}, {}, &out)));
  EXPECT_EQ(out, "");
  server::TDb store(db, false);
  auto left = store.Prepare("SELECT count(*) FROM respondents");
  ASSERT_TRUE(left.Step());
  EXPECT_EQ(left.Integer(0), 0);
}

// Diaries as people write them: a switch of station at any minute, inside a
// quarter-hour, is no overlap; and a wave's crediting rule decides which
// segments count. Respondent 1 (weight 1000) switches on Monday from Alpha
// (07:00-07:10) to Beta (07:10-07:40); respondent 2 (weight 2000) moves on
// Tuesday from home to the car while still on Alpha (08:00-08:05 and
// 08:05-08:20). The hours, worked by hand per rule:
//   credit_minutes = 1 (any touch, the default):
//     Alpha: R1 07:00 (1 quarter-hour) + R2 08:00, 08:15 once each (2)
//            = 1000 x 0.25 + 2000 x 0.5 = 1250 h
//     Beta:  R1 07:00 (5 minutes), 07:15, 07:30 (10 minutes) = 1000 x 0.75 = 750 h
//   credit_minutes = 6:
//     Alpha: R1 07:00 (10 minutes); R2 08:00 (5 minutes of the first record
//            and 10 of the second: 15), 08:15 (5 minutes: not)
//            = 1000 x 0.25 + 2000 x 0.25 = 750 h
//     Beta:  R1 07:15, 07:30 = 1000 x 0.5 = 500 h
//   credit_minutes = 11:
//     Alpha: R1 07:00 (10: not); R2 08:00 = 2000 x 0.25 = 500 h
//     Beta:  R1 07:15 = 250 h
// The rule shows in "surveys", and an exported wave imports back to the
// same figures.
TEST(SurveyBundle, SwitchesInsideAQuarterHourAndTheCreditingRule) {
  TTempDir dir;
  std::string out;
  struct TCase {
    const char *rule; // the manifest's line, empty for the default
    int minutes;
    double alpha, beta; // hours in thousands
  };
  const std::vector<TCase> cases = {
      {"", 1, 1.25, 0.75},
      {"credit_minutes = 6\n", 6, 0.75, 0.5},
      {"credit_minutes = 11\n", 11, 0.5, 0.25},
  };
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.minutes);
    TFiles files = HandMadeBundle();
    files["survey.ini"] += c.rule;
    files["diary.csv"] = "respondent,station,day,start,end,place,platform\n"
                         "1,1,Mon,07:00,07:10,1,1\n"
                         "1,2,Mon,07:10,07:40,1,1\n"
                         "2,1,Tue,08:00,08:05,1,1\n"
                         "2,1,Tue,08:05,08:20,2,1\n";
    // A weight an export writes back as it came.
    files["respondents.csv"].replace(files["respondents.csv"].find("3,3000"), 6, "3,121.433");
    const std::string bundle = dir / ("wave" + std::to_string(n)),
                      db = dir / ("wave" + std::to_string(n) + ".db");
    ++n;
    WriteFiles(bundle, files);
    ASSERT_TRUE(Succeeded(Service(db, {"import-survey", bundle}, &out))) << out;
    const std::string answer = Report(db, CoreRequest(1));
    EXPECT_NEAR(Figure(answer, "Alpha FM", "Hours"), c.alpha, 1e-12) << answer;
    EXPECT_NEAR(Figure(answer, "Beta FM, the \"other\" one", "Hours"), c.beta, 1e-12) << answer;
    ASSERT_TRUE(Succeeded(Service(db, {"surveys"}, &out))) << out;
    EXPECT_NE(out.find("\tcredit_minutes=" + std::to_string(c.minutes) + "\n"), std::string::npos)
        << out;

    ASSERT_TRUE(Succeeded(Service(db, {"export-survey", "2026-S1", bundle + "-out"}, &out))) << out;
    std::ifstream ini(bundle + "-out/survey.ini");
    std::stringstream manifest;
    manifest << ini.rdbuf();
    EXPECT_NE(manifest.str().find("credit_minutes = " + std::to_string(c.minutes) + "\n"),
              std::string::npos)
        << manifest.str();
    std::ifstream people(bundle + "-out/respondents.csv");
    std::stringstream respondents;
    respondents << people.rdbuf();
    EXPECT_NE(respondents.str().find(",121.433,"), std::string::npos) << respondents.str();
    ASSERT_TRUE(Succeeded(Service(db + "2", {"import-survey", bundle + "-out"}, &out))) << out;
    EXPECT_EQ(Report(db + "2", CoreRequest(1)), answer);
  }
}

// All radio counts a segment of a respondent once, however many stations
// share it: a switch of station inside a quarter-hour, and records of two
// stations that overlap in a wave that allows it. Each station keeps the
// segment in its own figures. Both stations are commercial here, so
// commercial listening counts the shared segment once too.
//
// Worked by hand (weights 1000, 2000, 3000; hours in thousands = weighted
// quarter-hours / 4 / 1000). Respondent 1 in both waves: Alpha 07:00-07:10,
// Beta 07:10-07:20 on Monday, so Alpha has the quarter-hour from 07:00,
// Beta those from 07:00 and 07:15, all radio those two.
//  - a switch: respondent 2 has Alpha 08:00-08:10 and Beta 08:10-08:25 on
//    Wednesday: Alpha 08:00, Beta 08:00 and 08:15, all radio two.
//    Alpha (1000 + 2000) / 4000 = 0.75, Beta (2000 + 4000) / 4000 = 1.5,
//    TSA Hours (2000 + 4000) / 4000 = 1.5 (2.25 if each station's segment
//    counted for all radio).
//  - overlapping records allowed: respondent 2 has Alpha 08:00-08:20 and
//    Beta 08:10-08:25: each station 08:00 and 08:15, all radio the same
//    two. Alpha (1000 + 4000) / 4000 = 1.25, Beta 1.5, TSA Hours 1.5 (2.75
//    record by record).
// TSA Reach is the listeners, 3.0; TSA Average Hours 1.5 / 3.0 = 0.5. The
// totals line (either station) is all radio: Hours 1.5, Share 100, and its
// Commercial Share 100.
// Market shares add up to 100 x (the stations' hours added) / TSA Hours:
// 150 and 183.33 here, 100 only when no respondent shares a segment
// between stations.
TEST(SurveyBundle, AllRadioCountsASharedSegmentOnce) {
  TTempDir dir;
  std::string out;
  struct TCase {
    const char *name, *manifest, *diary;
    double alpha, beta;
  };
  const std::vector<TCase> cases = {
      {"a switch inside a quarter-hour", "",
       "2,2,Wed,08:10,08:25,1,1\n" // written out of order: the importer sorts
       "2,1,Wed,08:00,08:10,1,1\n",
       0.75, 1.5},
      {"overlapping records allowed", "overlapping_records = allow\n",
       "2,1,Wed,08:00,08:20,1,1\n"
       "2,2,Wed,08:10,08:25,1,1\n",
       1.25, 1.5},
  };
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    TFiles files = HandMadeBundle();
    files["survey.ini"] += c.manifest;
    files["stations.csv"] = "number,name,industry_code,commercial,national,periodicity\n"
                            "1,Alpha FM,A1,1,1,1\n"
                            "2,Beta FM,B2,1,1,1\n";
    files["diary.csv"] = std::string("respondent,station,day,start,end,place,platform\n"
                                     "1,1,Mon,07:00,07:10,1,1\n"
                                     "1,2,Mon,07:10,07:20,1,1\n") +
                         c.diary;
    const std::string bundle = dir / ("wave" + std::to_string(n)), db = bundle + ".db";
    ++n;
    WriteFiles(bundle, files);
    ASSERT_TRUE(Succeeded(Service(db, {"import-survey", bundle}, &out))) << out;
    for (bool stationPasses : {true, false}) {
      SCOPED_TRACE(stationPasses ? "station passes" : "general pass");
      UseStationPasses(stationPasses);
      const std::string answer = Report(db, CoreRequest(1));
      UseStationPasses(true);
      const double tsa = 1.5;
      for (const char *row : {"Alpha FM", "Beta FM"}) {
        SCOPED_TRACE(row);
        const double hours = std::string(row) == "Alpha FM" ? c.alpha : c.beta;
        EXPECT_NEAR(Figure(answer, row, "Hours"), hours, 1e-12) << answer;
        EXPECT_NEAR(Figure(answer, row, "TSA Hours"), tsa, 1e-12) << answer;
        EXPECT_NEAR(Figure(answer, row, "TSA Reach"), 3.0, 1e-12) << answer;
        EXPECT_NEAR(Figure(answer, row, "TSA Average Hours"), tsa / 3.0, 1e-12) << answer;
        EXPECT_NEAR(Figure(answer, row, "Commercial Hours"), tsa, 1e-12) << answer;
        EXPECT_NEAR(Figure(answer, row, "Share"), hours / tsa * 100, 1e-9) << answer;
        EXPECT_NEAR(Figure(answer, row, "Commercial Share"), hours / tsa * 100, 1e-9) << answer;
      }
      EXPECT_NEAR(Figure(answer, "Alpha FM", "Share") + Figure(answer, "Beta FM", "Share"),
                  (c.alpha + c.beta) / tsa * 100, 1e-9)
          << answer;
      // The totals line listens to either station: each segment once, all
      // of it commercial.
      EXPECT_NEAR(Figure(answer, "zz(1)Total", "Hours"), tsa, 1e-12) << answer;
      EXPECT_NEAR(Figure(answer, "zz(1)Total", "Share"), 100, 1e-9) << answer;
      EXPECT_NEAR(Figure(answer, "zz(1)Total", "Commercial Share"), 100, 1e-9) << answer;
    }
  }
}

// A wave without a listening diary says so in its manifest, and then
// needs no diary.csv, or one of only its header; its export says so too
// and imports again. (Without the setting, a header alone is refused: see
// the malformed bundles.)
TEST(SurveyBundle, AWaveWithoutADiarySaysSo) {
  TTempDir dir;
  std::string out;
  const std::vector<std::pair<const char *, bool>> cases = {{"no diary.csv", false},
                                                            {"only the header", true}};
  int n = 0;
  for (const auto &[name, header] : cases) {
    SCOPED_TRACE(name);
    TFiles files = HandMadeBundle();
    files["survey.ini"] += "diary = none\n";
    if (header)
      files["diary.csv"] = "respondent,station,day,start,end,place,platform\n";
    else
      files.erase("diary.csv");
    const std::string bundle = dir / ("wave" + std::to_string(n)), db = bundle + ".db";
    ++n;
    WriteFiles(bundle, files);
    ASSERT_TRUE(Succeeded(Service(db, {"import-survey", bundle}, &out))) << out;
    EXPECT_NE(out.find("respondents: 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("diary records: 0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("warning:"), std::string::npos) << out;
    ASSERT_TRUE(Succeeded(Service(db, {"export-survey", "2026-S1", bundle + "-out"}, &out))) << out;
    ASSERT_TRUE(Succeeded(Service(db + "2", {"import-survey", bundle + "-out"}, &out))) << out;
    EXPECT_EQ(Report(db + "2", CoreRequest(1)), Report(db, CoreRequest(1)));
  }
}

// Waves stored before waves had a crediting rule keep their figures: they
// counted any touch, which the upgrade gives them.
TEST(SurveyBundle, WavesOfAnEarlierLayoutCountAnyTouch) {
  TTempDir dir;
  std::string out;
  WriteFiles(dir / "wave", HandMadeBundle());
  ASSERT_TRUE(Succeeded(Service(dir / "now.db", {"import-survey", dir / "wave"}, &out))) << out;
  const std::string want = Report(dir / "now.db", CoreRequest(1));
  // The same wave in the layout before the rule: the same rows, copied
  // into a database of schema version 6.
  {
    server::TDb old(dir / "old.db", true);
    server::Migrate(old, 6);
    old.ExecScript(("ATTACH '" + (dir / "now.db") + "' AS now").c_str());
    old.ExecScript("INSERT INTO main.surveys(id, name, ident, fieldwork_start) SELECT id, name, "
                   "ident, fieldwork_start FROM now.surveys");
    for (const char *table : {"regions", "areas", "towns", "postcodes", "stations",
                              "station_postcodes", "questions", "answers", "respondents"})
      old.ExecScript(
          ("INSERT INTO main." + std::string(table) + " SELECT * FROM now." + table).c_str());
    old.ExecScript("DETACH now");
  }
  ASSERT_TRUE(Succeeded(Service(dir / "old.db", {"surveys"}, &out))) << out;
  EXPECT_NE(out.find("2026-S1\tid=1\t"), std::string::npos) << out;
  EXPECT_NE(out.find("\tcredit_minutes=1\n"), std::string::npos) << out;
  EXPECT_EQ(Report(dir / "old.db", CoreRequest(1)), want);
}

// Each malformed bundle is refused with a message naming the file, the line
// and what is wrong, and the database (holding a wave already) is exactly
// as it was.
TEST(SurveyBundle, MalformedBundlesAreRefusedAndChangeNothing) {
  TTempDir dir;
  const std::string db = dir / "survey.db";
  WriteFiles(dir / "good", HandMadeBundle());
  std::string out;
  ASSERT_TRUE(Succeeded(Service(db, {"import-survey", dir / "good"}, &out))) << out;
  const std::string before = Dump(db);

  auto append = [](const char *file, const std::string &lines) {
    return [file, lines](TFiles &f) { f[file] += lines; };
  };
  auto replace = [](const char *file, const std::string &from, const std::string &to) {
    return [file, from, to](TFiles &f) {
      auto at = f[file].find(from);
      ASSERT_NE(at, std::string::npos) << from;
      f[file].replace(at, from.size(), to);
    };
  };
  struct TCase {
    const char *name;
    std::function<void(TFiles &)> change;
    std::string message;
    std::vector<std::string> extra = {};
    std::string absent = {}; // what the message may not be followed by
    int errors = 0;          // how many errors there are, when it matters
  };
  std::string manyUnknown;
  for (int i = 0; i < 60; ++i)
    manyUnknown += "1,517,Wed," + std::string(i < 10 ? "0" : "") + std::to_string(i / 4 + 6) +
                   ":00,23:00,1,1\n";
  const std::vector<TCase> cases = {
      {"unknown station", append("diary.csv", "1,517,Wed,07:00,08:00,1,1\n"),
       "diary.csv line 6, column station: station 517 is not in stations.csv"},
      {"negative weight",
       replace("respondents.csv", "2,2000", "2,-3"),
       "respondents.csv line 3, column weight: weight -3 is not a positive number",
       {},
       // The diary of a refused respondent is not refused again.
       "respondent 2 is not in the respondents"},
      {"stations without their numbers",
       replace("stations.csv", "number,", "num,"),
       "stations.csv line 1: the column number is missing",
       {},
       // Nor are the station numbers of other files.
       "is not in stations.csv"},
      {"weight that is no number", replace("respondents.csv", "2,2000", "2,lots"),
       "respondents.csv line 3, column weight: weight lots is not a positive number"},
      {"duplicate respondent", append("respondents.csv", "1,500,A1,1,\n"),
       "respondents.csv line 5, column respondent: respondent 1 appears twice"},
      {"unknown answer code", replace("respondents.csv", "3,3000,A1,2", "3,3000,A1,7"),
       "respondents.csv line 4, column 1: answer 7 is not an answer of question 1"},
      {"unknown postcode", replace("respondents.csv", "3,3000,A1", "3,3000,Z9"),
       "respondents.csv line 4, column postcode: postcode Z9 is not in postcodes.csv"},
      {"diary of nobody", append("diary.csv", "9,1,Wed,07:00,08:00,1,1\n"),
       "diary.csv line 6, column respondent: respondent 9 is not in the respondents"},
      {"overlapping records", append("diary.csv", "1,2,Mon,07:30,08:15,1,1\n"),
       "diary.csv line 6, column start: respondent 1's record from 07:30 to 08:15 overlaps their "
       "record from 07:00 to 08:00 (line 2) on the same day"},
      // Overlaps are of the minutes written, within a quarter-hour too.
      {"overlap inside a quarter-hour", append("diary.csv", "1,2,Mon,07:55,08:10,1,1\n"),
       "diary.csv line 6, column start: respondent 1's record from 07:55 to 08:10 overlaps their "
       "record from 07:00 to 08:00 (line 2)"},
      {"zero length", append("diary.csv", "1,2,Wed,09:00,09:00,1,1\n"),
       "diary.csv line 6, column end: the record from 09:00 to 09:00 lasts no time"},
      {"time outside the day", append("diary.csv", "1,2,Wed,25:00,26:00,1,1\n"),
       "diary.csv line 6, column start: 25:00 is not a time of the broadcast day"},
      // The message says what to write instead, as the importer does not
      // split the record itself.
      {"running past 04:00",
       append("diary.csv", "1,2,Wed,03:30,04:30,1,1\n"),
       "diary.csv line 6, column end: the record ends (04:30) before it starts (03:30) in the "
       "broadcast day from 04:00; if it runs past 04:00, write it as two records, Wed 03:30 to "
       "04:00 and Thu 04:00 to 04:30, else correct the times",
       {},
       "split there"},
      {"unknown place", append("diary.csv", "1,2,Wed,09:00,10:00,5,1\n"),
       "diary.csv line 6, column place: place 5 is not an answer of question -5"},
      {"unknown day", append("diary.csv", "1,2,Someday,09:00,10:00,1,1\n"),
       "diary.csv line 6, column day: day Someday is not Mon to Sun or 1 to 7"},
      {"missing column", replace("diary.csv", "place,platform\n", "place\n"),
       "diary.csv line 1: the column platform "
       "is missing"},
      {"short line", append("stations.csv", "3,Gamma\n"),
       "stations.csv line 4: 2 fields where the header has 6"},
      {"unclosed quote", append("stations.csv", "3,\"Gamma,G3,1,1,1\n"),
       "stations.csv line 4: a quoted field is not closed before the end of the file"},
      {"invalid UTF-8", replace("stations.csv", "1,Alpha FM", "1,Alpha \xff FM"),
       "stations.csv line 2, column name: not valid UTF-8 text"},
      {"empty file", [](TFiles &f) { f["answers.csv"] = ""; },
       "answers.csv: the file is empty; it needs at least its header row"},
      {"missing file", [](TFiles &f) { f.erase("diary.csv"); }, "diary.csv: the file is missing"},
      {"station twice", append("stations.csv", "1,Alpha Again,A9,1,1,1\n"),
       "stations.csv line 4, column number: station 1 appears twice"},
      {"area of an unknown station", append("station_areas.csv", "7,A1\n"),
       "station_areas.csv line 6, column station: station 7 is not in stations.csv"},
      {"manifest without ident", replace("survey.ini", "ident = 2026-S1\n", ""),
       "survey.ini: the setting ident is missing"},
      {"manifest typo", append("survey.ini", "wieght_column = w\n"),
       "survey.ini line 6: unknown setting \"wieght_column\""},
      // A misspelt optional column would take its default for every row.
      {"misspelt optional column", replace("stations.csv", "commercial", "comercial"),
       "stations.csv line 1: unknown column \"comercial\"; did you mean commercial?"},
      {"unknown column of the diary", replace("diary.csv", "platform\n", "platform,note\n"),
       "diary.csv line 1: unknown column \"note\""},
      {"misspelt weight column", replace("respondents.csv", "weight,", "wieght,"),
       "respondents.csv line 1: column wieght is not the number of a question in questions.csv; "
       "did you mean weight?"},
      {"misspelt postcode column", replace("postcodes.csv", "population", "populaton"),
       "postcodes.csv line 1: unknown column \"populaton\"; did you mean population?"},
      {"weights that add up to no number",
       [](TFiles &f) {
         auto &r = f["respondents.csv"];
         r.replace(r.find("1,1000"), 6, "1,1e308");
         r.replace(r.find("2,2000"), 6, "2,1e308");
       },
       "respondents.csv, column weight: the weights add up to more than a number can hold"},
      {"a day that is not in the calendar", replace("survey.ini", "2026-03-02", "2026-02-30"),
       "survey.ini line 4: fieldwork_start 2026-02-30 is not a day of the calendar"},
      {"a diary of only its header",
       [](TFiles &f) { f["diary.csv"] = "respondent,station,day,start,end,place,platform\n"; },
       "diary.csv: no diary records, only the header; a wave without listening says so in "
       "survey.ini with \"diary = none\""},
      {"records of a wave without a diary", append("survey.ini", "diary = none\n"),
       "diary.csv: survey.ini says the wave has no diary (diary = none), but the file has 4 "
       "records"},
      // One message, not one for every line of every file.
      {"UTF-16",
       append("survey.ini", "encoding = UTF-16\n"),
       "survey.ini line 6: encoding UTF-16 writes commas, quotes and line ends in more than one "
       "byte each",
       {},
       "error: stations.csv",
       1},
      {"crediting rule out of range", append("survey.ini", "credit_minutes = 16\n"),
       "survey.ini line 6: credit_minutes 16 is not a whole number of minutes from 1 to 15"},
      {"a wave already there", [](TFiles &) {},
       "survey.ini: a wave with ident 2026-S1 is in the database already"},
      {"too large a file",
       append("respondents.csv", std::string(2 << 20, '\n')),
       "respondents.csv: 2097" /* bytes */,
       {"--max-file-mib", "1"}},
      {"first 50 errors, then a count", append("diary.csv", manyUnknown), "... and 10 more errors"},
  };
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    TFiles files = HandMadeBundle();
    c.change(files);
    // Another ident, so that only the mistake stops the import.
    if (auto at = files["survey.ini"].find("ident = 2026-S1");
        at != std::string::npos && std::string(c.name) != "a wave already there")
      files["survey.ini"].replace(at, 15, "ident = 2026-S2");
    const std::string bundle = dir / ("bad" + std::to_string(n++));
    WriteFiles(bundle, files);
    std::vector<std::string> args = {"import-survey", bundle};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const int status = Service(db, args, &out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_NE(out.find("nothing was imported"), std::string::npos) << out;
    if (!c.absent.empty()) {
      EXPECT_EQ(out.find(c.absent), std::string::npos) << out;
    }
    if (c.errors > 0) {
      EXPECT_NE(out.find("nothing was imported: " + std::to_string(c.errors) + " error" +
                         (c.errors == 1 ? "\n" : "s\n")),
                std::string::npos)
          << out;
    }
    EXPECT_EQ(Dump(db), before);
  }

  // A good bundle's dry run writes nothing either.
  TFiles other = HandMadeBundle();
  other["survey.ini"].replace(other["survey.ini"].find("ident = 2026-S1"), 15, "ident = 2026-S3");
  WriteFiles(dir / "other", other);
  EXPECT_TRUE(Succeeded(Service(db, {"import-survey", dir / "other", "--dry-run"}, &out))) << out;
  EXPECT_NE(out.find("checked 2026-S3"), std::string::npos) << out;
  EXPECT_EQ(Dump(db), before);

  // A .zip cut short.
  WriteZip(dir / "whole.zip", HandMadeBundle(), "");
  {
    std::ifstream in(dir / "whole.zip", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream cut(dir / "cut.zip", std::ios::binary);
    cut << bytes.substr(0, bytes.size() / 2);
  }
  EXPECT_FALSE(Succeeded(Service(db, {"import-survey", dir / "cut.zip"}, &out)));
  EXPECT_NE(out.find("cut.zip: not a whole .zip archive"), std::string::npos) << out;
  EXPECT_EQ(Dump(db), before);

  // A refused import that would have started a database leaves none.
  const std::string fresh = dir / "fresh.db";
  EXPECT_FALSE(Succeeded(Service(fresh, {"import-survey", dir / "bad0"}, &out)));
  EXPECT_NE(out.find("nothing was imported"), std::string::npos) << out;
  for (const char *side : {"", "-wal", "-shm", "-journal"})
    EXPECT_FALSE(fs::exists(fresh + side)) << fresh + side;
}

// The same wave as a .zip (its files in a folder of their own) and with its
// respondents in an SPSS file written by GNU PSPP reports as the CSV folder
// does.
TEST(SurveyBundle, ZipAndSpssBundlesReportAsTheirCsvFolder) {
  TTempDir dir;
  std::string out;
  WriteFiles(dir / "folder", HandMadeBundle());
  ASSERT_TRUE(Succeeded(Service(dir / "csv.db", {"import-survey", dir / "folder"}, &out))) << out;
  WriteZip(dir / "wave.zip", HandMadeBundle(), "spring-2026");
  ASSERT_TRUE(Succeeded(Service(dir / "zip.db", {"import-survey", dir / "wave.zip"}, &out))) << out;

  std::vector<TDataRequest> requests;
  for (const char *breakdown : {"-99", "1", "2", "-5", "-11", "-7"}) {
    TDataRequest rq = CoreRequest(1);
    rq.breakString = breakdown;
    requests.push_back(rq);
  }
  for (const auto &rq : requests) {
    SCOPED_TRACE(rq.breakString);
    EXPECT_EQ(Report(dir / "zip.db", rq), Report(dir / "csv.db", rq));
  }

  if (std::system("command -v pspp >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "GNU PSPP is not installed";
  TFiles files = HandMadeBundle();
  files.erase("respondents.csv");
  files.erase("questions.csv");
  // Beside the .sav, the place and platform labels (questions -5 and -11).
  files["questions.csv"] =
      "number,name,short_name\n-5,Where Listened,Where\n-11,Platform,Platform\n";
  files["answers.csv"] = "question,code,label\n-5,1,At Home\n-5,2,In Car\n-11,1,AM/FM\n-11,2,DAB\n";
  WriteFiles(dir / "sav", files);
  // Question 1 is a string variable (its codes as text); question 2 is
  // multi-coded: Q2_1 and Q2_2 hold one answer each. The ident is a number.
  const std::string syntax =
      "DATA LIST LIST /respondent (F4.0) weight (F8.2) postcode (A4) Q1 (A1) Q2_1 (F2.0) "
      "Q2_2 (F2.0).\n"
      "BEGIN DATA\n"
      "1 1000 A1 1 1 2\n"
      "2 2000 A2 2 2 .\n"
      "3 3000 A1 2 . .\n"
      "END DATA.\n"
      "VARIABLE LABELS Q1 'Sex' /Q2_1 'Radios owned'.\n"
      "VALUE LABELS Q1 '1' 'Male' '2' 'Female' /Q2_1 Q2_2 1 'DAB' 2 'Internet'.\n"
      "SAVE OUTFILE='" +
      (dir / "sav") + "/respondents.sav'.\n";
  WriteFiles(dir / "pspp", {{"write.sps", syntax}});
  ASSERT_EQ(
      RunProgram({"/bin/sh", "-c", "pspp -O format=txt '" + (dir / "pspp/write.sps") + "' 2>&1"},
                 {}, &out),
      0)
      << out;
  ASSERT_TRUE(fs::exists(dir / "sav/respondents.sav")) << out;
  ASSERT_TRUE(Succeeded(Service(dir / "sav.db", {"import-survey", dir / "sav"}, &out))) << out;
  EXPECT_NE(out.find("respondents: 3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("weighted population: 6000\n"), std::string::npos) << out;
  {
    server::TDb db(dir / "sav.db", false);
    auto st = db.Prepare("SELECT q.name || ': ' || group_concat(a.code || '=' || a.name, ', ') "
                         "FROM questions q JOIN answers a ON a.question_id = q.id GROUP BY q.id "
                         "ORDER BY q.id");
    std::string questions;
    while (st.Step())
      questions += st.Text(0) + "\n";
    EXPECT_EQ(questions, "Platform: 1=AM/FM, 2=DAB\nWhere Listened: 1=At Home, 2=In Car\n"
                         "Sex: 1=Male, 2=Female\nRadios owned: 1=DAB, 2=Internet\n");
  }
  for (const auto &rq : requests) {
    SCOPED_TRACE(rq.breakString);
    EXPECT_EQ(Report(dir / "sav.db", rq), Report(dir / "csv.db", rq));
  }

  // Mistakes in a .sav name the case and the variable, and change nothing.
  std::string bad = syntax;
  bad.replace(bad.find("2 2000 A2"), 9, "2 -5 A2");
  bad.replace(bad.find("3 3000 A1 2"), 11, "3 3000 Z9 7");
  WriteFiles(dir / "pspp", {{"write.sps", bad}});
  ASSERT_EQ(
      RunProgram({"/bin/sh", "-c", "pspp -O format=txt '" + (dir / "pspp/write.sps") + "' 2>&1"},
                 {}, &out),
      0)
      << out;
  TFiles ini = {{"survey.ini", files["survey.ini"]}};
  // A place the labels do not have.
  ini["diary.csv"] = files["diary.csv"] + "1,1,Fri,07:00,08:00,7,1\n";
  ini["survey.ini"].replace(ini["survey.ini"].find("2026-S1"), 7, "2026-S2");
  WriteFiles(dir / "sav", ini);
  const std::string before = Dump(dir / "sav.db");
  EXPECT_FALSE(Succeeded(Service(dir / "sav.db", {"import-survey", dir / "sav"}, &out)));
  EXPECT_NE(out.find("respondents.sav case 2, variable weight: weight -5 is not a positive number"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("respondents.sav case 3, variable postcode: postcode Z9 is not in "
                     "postcodes.csv"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("respondents.sav case 3, variable Q1: answer 7 is not an answer of question "
                     "1 (a value label of Q1)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("diary.csv line 6, column place: place 7 is not an answer of question -5 in "
                     "answers.csv"),
            std::string::npos)
      << out;
  // The survey's questions have no answers.csv to blame.
  EXPECT_EQ(out.find("of question 1 in answers.csv"), std::string::npos) << out;
  EXPECT_EQ(Dump(dir / "sav.db"), before);
}

// A service in use takes a new wave, and then a replacement of it, between
// requests: no request fails or changes its answer, sessions and the user's
// items go on, and the new wave is reported without a restart.
TEST(SurveyBundle, RunningServiceTakesNewWavesBetweenRequests) {
  ServiceProcess service;
  ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
  TTempDir dir;
  std::string out;
  ASSERT_TRUE(Succeeded(service.Command({"export-survey", "2023-Q1", dir / "wave"}, {}, &out)));
  {
    std::ifstream in(dir / "wave/survey.ini");
    std::stringstream text;
    text << in.rdbuf();
    std::string ini = text.str();
    ini.replace(ini.find("ident = 2023-Q1"), 15, "ident = 2025-Q1");
    ini.replace(ini.find("name = Q1 2023 (Jan-Mar)"), 24, "name = Q1 2025 (again)");
    WriteFiles(dir / "wave", {{"survey.ini", ini}});
  }
  auto params = [](int survey) { return ReportOfSurvey(survey, "1"); };
  auto keeper = service.Session("demo");
  const QString reference = keeper->getData_V5(params(1));
  // The user's own items, which new waves leave alone.
  const QString guid = keeper->SessionToken();
  keeper->addStation2(guid, "1,2,", "Both networks", false, true, 1);
  keeper->addDemographic2(guid, "6,15,15,99,5,~1,2,2,2,0,~", "My women", false, true);

  std::atomic<bool> stop{false};
  std::atomic<int> requests{0}, failures{0}, changed{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 3; ++t)
    clients.emplace_back([&] {
      auto ws = service.Session("colleague");
      while (!stop) {
        try {
          if (ws->getData_V5(params(1)) != reference)
            ++changed;
        } catch (const std::exception &) {
          ++failures;
        }
        ++requests;
      }
    });
  auto waitFor = [&](int more) {
    const int until = requests + more;
    while (requests < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  waitFor(10);
  ASSERT_TRUE(Succeeded(service.Command({"import-survey", dir / "wave"}, {}, &out))) << out;
  EXPECT_NE(out.find("as survey 9"), std::string::npos) << out;
  // The new wave holds the first one's people: the same figures.
  const std::string first = keeper->getData_V5(params(1)).toStdString();
  const std::string ninth = keeper->getData_V5(params(9)).toStdString();
  EXPECT_EQ(ninth.substr(ninth.find("\\n")), first.substr(first.find("\\n")));
  waitFor(10);
  ASSERT_TRUE(
      Succeeded(service.Command({"import-survey", dir / "wave", "--replace", "2025-Q1"}, {}, &out)))
      << out;
  EXPECT_NE(out.find("as survey 9"), std::string::npos) << out;
  waitFor(10);
  stop = true;
  for (auto &c : clients)
    c.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(changed, 0);
  EXPECT_GE(requests, 30);
  EXPECT_EQ(keeper->getData_V5(params(9)).toStdString(), ninth);
  EXPECT_TRUE(keeper->Get_UserStationList2(guid).contains("Both networks"));
  EXPECT_TRUE(keeper->Get_DemographicList2(guid).contains("My women"));
  const std::string log = service.Log();
  EXPECT_NE(log.find("the survey waves changed (generation 1)"), std::string::npos) << log;
  EXPECT_NE(log.find("the survey waves changed (generation 2)"), std::string::npos) << log;
}

// The survey model is written to a file beside the database once per set of
// waves and read from it at the next start; a file of other waves (after an
// import) or a damaged one is not used, and the figures never change.
TEST(SurveyBundle, TheModelFileIsUsedOnlyForItsOwnWaves) {
  TTempDir dir;
  const std::string db = dir / "tavro.db";
  const std::string file = db + ".model";
  auto params = [] { return ReportOfSurvey(1, "6"); };
  auto serve = [&](bool demo) {
    return std::make_unique<ServiceProcess>(
        ServiceProcess::Options::OnDatabase(QString::fromStdString(db), demo));
  };
  QString reference;
  {
    auto first = serve(true);
    ASSERT_TRUE(first->Started()) << first->StartError().toStdString();
    reference = first->Session("demo")->getData_V5(params());
    EXPECT_NE(first->Log().find("read from the store"), std::string::npos) << first->Log();
    // The file is written after the service said it was ready, on a thread
    // of its own: the start does not wait for it.
    const std::string written = "survey model written to " + file + " for the next start\n";
    ASSERT_TRUE(WaitFor([&] { return first->Log().find(written) != std::string::npos; }))
        << first->Log();
    EXPECT_LT(first->Log().find("ready\n"), first->Log().find(written)) << first->Log();
    ASSERT_TRUE(std::filesystem::exists(file));
  }
  {
    auto second = serve(false);
    ASSERT_TRUE(second->Started());
    EXPECT_NE(second->Log().find("read from " + file), std::string::npos) << second->Log();
    EXPECT_EQ(second->Session("demo")->getData_V5(params()), reference);
  }
  {
    // Changed in place, its shape kept: the first respondent's weight
    // doubled (weights are the sixth array, after the header). The store
    // is read instead, the log says why, and the figures stay.
    std::string bytes;
    {
      std::ifstream in(file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::uint32_t tokenLength = 0;
    std::memcpy(&tokenLength, bytes.data() + 24, sizeof tokenLength);
    std::size_t at = 28 + tokenLength;
    for (int array = 0; array < 5; ++array) {
      std::uint64_t length = 0;
      std::memcpy(&length, bytes.data() + at, sizeof length);
      at += sizeof length + length;
    }
    at += sizeof(std::uint64_t);
    double weight = 0;
    std::memcpy(&weight, bytes.data() + at, sizeof weight);
    ASSERT_GT(weight, 0);
    weight *= 2;
    std::memcpy(bytes.data() + at, &weight, sizeof weight);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    auto changed = serve(false);
    ASSERT_TRUE(changed->Started());
    EXPECT_TRUE(WaitFor([&] {
      return changed->Log().find("(the one there was not used: its contents are not what was "
                                 "written (the checksum differs))") != std::string::npos;
    })) << changed->Log();
    EXPECT_EQ(changed->Session("demo")->getData_V5(params()), reference);
  }
  {
    // Damaged: cut short. The store is read instead and the file made anew.
    std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
    auto third = serve(false);
    ASSERT_TRUE(third->Started());
    EXPECT_TRUE(WaitFor([&] {
      return third->Log().find("survey model written to " + file +
                               " for the next start (the one there was not used: ") !=
             std::string::npos;
    })) << third->Log();
    EXPECT_EQ(third->Session("demo")->getData_V5(params()), reference);
    std::string out;
    ASSERT_TRUE(Succeeded(third->Command({"export-survey", "2023-Q1", dir / "wave"}, {}, &out)))
        << out;
  }
  // An import renews the survey token: the next start does not take the
  // file of the old waves.
  std::string ini;
  {
    std::ifstream in(dir / "wave/survey.ini");
    std::stringstream text;
    text << in.rdbuf();
    ini = text.str();
  }
  ini.replace(ini.find("ident = 2023-Q1"), 15, "ident = 2025-Q1");
  WriteFiles(dir / "wave", {{"survey.ini", ini}});
  std::string out;
  ASSERT_TRUE(Succeeded(Service(db, {"import-survey", dir / "wave"}, &out))) << out;
  auto fourth = serve(false);
  ASSERT_TRUE(fourth->Started());
  EXPECT_TRUE(WaitFor([&] {
    return fourth->Log().find("the one there was not used: it holds other survey waves") !=
           std::string::npos;
  })) << fourth->Log();
  EXPECT_EQ(fourth->Session("demo")->getData_V5(params()), reference);
}

// A service without a survey tells the administrator how to load one; once
// a wave is loaded, --demo adds no demo survey to it.
TEST(SurveyBundle, FirstRunWithoutSurveySaysHowToLoadOne) {
  TTempDir dir;
  const std::string db = dir / "survey.db";
  {
    ServiceProcess service(ServiceProcess::Options::OnDatabase(QString::fromStdString(db), false));
    ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
    EXPECT_NE(service.Log().find("the database holds no survey yet: an administrator loads one "
                                 "with \"tavro-service import-survey BUNDLE\""),
              std::string::npos)
        << service.Log();
  }
  std::string out;
  ASSERT_TRUE(Succeeded(Service(db, {"import-survey", TAVRO_EXAMPLES_DIR "/survey-bundle"}, &out)))
      << out;
  ServiceProcess service(ServiceProcess::Options::OnDatabase(QString::fromStdString(db), true));
  ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
  EXPECT_NE(service.Log().find("the demo survey is not added"), std::string::npos) << service.Log();
  ASSERT_TRUE(Succeeded(service.Command({"surveys"}, {}, &out)));
  EXPECT_EQ(out.substr(0, out.find('\t')), "WM-2026-1");
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

// The example bundle of the documentation imports and reports: Westmoor
// Radio One was heard by R001, R002, R005 and R007, whose weights make
// 3500 + 4200 + 3900 + 2800 = 14400 people, 14.4 thousand; its switch
// inside a quarter-hour and its crediting rule count as the documentation
// works them out.
TEST(SurveyBundle, ExampleBundleImportsAndReports) {
  TTempDir dir;
  std::string out;
  ASSERT_TRUE(Succeeded(
      Service(dir / "example.db", {"import-survey", TAVRO_EXAMPLES_DIR "/survey-bundle"}, &out)))
      << out;
  EXPECT_NE(out.find("respondents: 8\n  weighted population: 30500\n  diary records: 17\n"),
            std::string::npos)
      << out;
  const std::string answer = Report(dir / "example.db", CoreRequest(1));
  // R004's three minutes of Westmoor Radio One on Thursday are under the
  // wave's 5 minutes: no listening, and no reach.
  EXPECT_NEAR(Figure(answer, "Westmoor Radio One", "Reach"), 14.4, 1e-9) << answer;
  // R006 switches from Moorside Sound to Hits 104.2 at 18:10 on Wednesday:
  // the quarter-hour from 18:00 counts for both (10 and 5 minutes).
  // Moorside Sound: R005 4 h x 3900 + R006 16:30-18:15 1.75 h x 4100 + R007
  // 1 h x 2800 = 25575 h. Hits 104.2: R001 1 h x 3500, R003 4 h x 4300, R004
  // 0.75 h x 4500, R006 2 h x 4100 on Saturday and 18:00-18:30 0.5 h x 4100
  // on Wednesday = 34325 h.
  EXPECT_NEAR(Figure(answer, "Moorside Sound, Lowtown", "Hours"), 25.575, 1e-9) << answer;
  EXPECT_NEAR(Figure(answer, "Hits 104.2", "Hours"), 34.325, 1e-9) << answer;
  ASSERT_TRUE(Succeeded(Service(dir / "example.db", {"surveys"}, &out))) << out;
  EXPECT_NE(out.find("\tdiary=16\tcredit_minutes=5\n"), std::string::npos) << out;
}

// Files in the manifest's encoding are read as such: "Caf\xe9" is "Café" in
// windows-1252, and is refused as UTF-8 (see the malformed bundles).
TEST(SurveyBundle, TextInTheManifestsEncoding) {
  TTempDir dir;
  TFiles files = HandMadeBundle();
  files["survey.ini"] += "encoding = windows-1252\n";
  files["stations.csv"].replace(files["stations.csv"].find("Alpha FM"), 8, "Caf\xe9 FM");
  WriteFiles(dir / "wave", files);
  std::string out;
  ASSERT_TRUE(Succeeded(Service(dir / "survey.db", {"import-survey", dir / "wave"}, &out))) << out;
  server::TDb db(dir / "survey.db", false);
  auto st = db.Prepare("SELECT name FROM stations WHERE id = 1");
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Text(0), "Caf\xc3\xa9 FM");
}

// The bundle's CSV reader: each record with the line it starts on, however
// the file ends its lines, quotes its fields or leaves blank lines.
TEST(SurveyBundle, CsvRecordsAndTheLinesTheyStartOn) {
  struct TCase {
    const char *name;
    std::string text;
    std::string records; // "line:field|field" per record, separated by " / "
    std::string error = {};
  };
  const std::vector<TCase> cases = {
      {"LF", "a,b\n1,2\n3,4\n", "2:1|2 / 3:3|4"},
      {"CR LF, no line end at the end", "a,b\r\n1,2\r\n3,4", "2:1|2 / 3:3|4"},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "a,b\n1,2\n",
       "2:1|2"},
      {"blank lines", "a,b\n\n1,2\n\r\n\n3,4\n", "3:1|2 / 6:3|4"},
      {"quoted commas, quotes and line breaks", "a,b\n\"x, \"\"y\"\"\",\"two\nlines\"\n5,6\n",
       "2:x, \"y\"|two\nlines / 4:5|6"},
      {"blanks around fields, kept inside quotes", "a,b\n  1 , \" 2 \" \n", "2:1| 2 "},
      {"a quoted empty field is a record", "a\n\"\"\n", "2:"},
      {"a quote inside an unquoted field", "a,b\n5'10\",x\n7,8\n", "3:7|8",
       "test.csv line 2: a double quote inside a field that is not quoted as a whole"},
      {"too many fields", "a,b\n1,2,3\n4,5\n", "3:4|5",
       "test.csv line 2: 3 fields where the header has 2"},
      // A record is held whole while it is read: one beyond the bound is
      // refused, with the rest of its file.
      {"a line longer than a record may be",
       "a,b\n1,2\n3," + std::string(server::TCsvReader::kMaxRecordBytes, 'x') + "\n5,6\n", "2:1|2",
       "test.csv line 3: the record is longer than the limit of 1048576 bytes"},
      {"a quote never closed",
       "a,b\n1,2\n\"3," + std::string(server::TCsvReader::kMaxRecordBytes, '\n') + "\n5,6\n",
       "2:1|2", "test.csv line 3: the record is longer than the limit of 1048576 bytes"},
      {"a long run of blank lines is no record", "a,b\n" + std::string(3 << 20, '\n') + "5,6\n",
       std::to_string((3 << 20) + 2) + ":5|6"},
  };
  TTempDir dir;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    WriteFiles(dir / "b", {{"survey.ini", "name = x\n"}, {"test.csv", c.text}});
    server::TIssues issues;
    auto bundle = server::TBundle::Open(dir / "b", issues);
    ASSERT_TRUE(bundle);
    server::TCsvReader csv(*bundle, "test.csv", "UTF-8", 8 << 20, issues);
    ASSERT_TRUE(csv.Ok());
    std::string got;
    std::vector<std::string> f;
    while (csv.Next(f)) {
      got += (got.empty() ? "" : " / ") + std::to_string(csv.Line()) + ":";
      for (std::size_t i = 0; i < f.size(); ++i)
        got += (i ? "|" : "") + f[i];
    }
    EXPECT_EQ(got, c.records);
    ASSERT_EQ(issues.Errors().size(), c.error.empty() ? 0u : 1u);
    if (!c.error.empty()) {
      EXPECT_EQ(issues.Errors()[0].substr(0, c.error.size()), c.error);
    }
  }
}

namespace {

// Runs PSPP on `syntax` (which saves a .sav file); its output when it fails.
std::string RunPspp(const std::string &folder, const std::string &syntax) {
  WriteFiles(folder, {{"write.sps", syntax}});
  std::string out;
  const int status =
      RunProgram({"/bin/sh", "-c", "pspp -O format=txt '" + folder + "/write.sps' 2>&1"}, {}, &out);
  return status == 0 ? std::string() : out;
}

bool HasPspp() { return std::system("command -v pspp >/dev/null 2>&1") == 0; }

// The hand-made bundle without the files a respondents.sav replaces.
TFiles SavBundle() {
  TFiles files = HandMadeBundle();
  files.erase("respondents.csv");
  files.erase("questions.csv");
  files.erase("answers.csv");
  return files;
}

} // namespace

// Only regular files inside a bundle folder are read: a file that is a
// symbolic link (to a file outside the bundle, to a system file, to a
// folder) is refused with a message and never opened, with or without
// --dry-run.
TEST(SurveyBundle, SymbolicLinksInABundleAreRefusedNotFollowed) {
  TTempDir dir;
  WriteFiles(dir / "outside", {{"stations.csv", HandMadeBundle()["stations.csv"]}});
  const struct {
    const char *file;
    std::string target; // what the link points to
    const char *what;
  } cases[] = {
      {"stations.csv", dir / "outside/stations.csv", "a file outside the bundle"},
      {"question_tabs.csv", "/etc/passwd", "a system file"},
      {"diary.csv", dir / "outside", "a folder"},
      {"respondents.sav", "/etc/passwd", "an SPSS file"},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TFiles files = std::string(c.file) == "respondents.sav" ? SavBundle() : HandMadeBundle();
    files.erase(c.file);
    const std::string bundle = dir / ("linked" + std::to_string(n++));
    WriteFiles(bundle, files);
    fs::create_symlink(c.target, fs::path(bundle) / c.file);
    for (bool dryRun : {true, false}) {
      std::vector<std::string> args = {"import-survey", bundle};
      if (dryRun)
        args.push_back("--dry-run");
      std::string out;
      const int status = Service(dir / "linked.db", args, &out);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
      EXPECT_NE(out.find(std::string(c.file) + ": cannot be read: it is a symbolic link"),
                std::string::npos)
          << out;
    }
  }
}

// What an import holds stays bounded whatever the bundle: a .zip member is
// copied out only up to the file limit however small its directory says
// it is, and a .sav of many cases and variables is read one case at a
// time (here within an address space the whole file's values would not
// fit in).
TEST(SurveyBundle, ImportsStayWithinTheirBounds) {
  TTempDir dir;
  // A .zip whose directory says its respondents.sav holds 100 bytes: it
  // holds 3 MiB.
  {
    TFiles files = SavBundle();
    files["respondents.sav"] = std::string(3 << 20, '\0');
    WriteZip(dir / "lying.zip", files, "");
    std::ifstream in(dir / "lying.zip", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = "respondents.sav";
    auto patch = [&](const std::string &signature, std::size_t nameLength, std::size_t nameAt,
                     std::size_t sizeAt) {
      for (std::size_t at = bytes.find(signature); at != std::string::npos;
           at = bytes.find(signature, at + 4)) {
        const std::size_t length = static_cast<unsigned char>(bytes[at + nameLength]) |
                                   static_cast<unsigned char>(bytes[at + nameLength + 1]) << 8;
        if (bytes.compare(at + nameAt, length, name) == 0)
          bytes.replace(at + sizeAt, 4, std::string("\x64\0\0\0", 4));
      }
    };
    patch(std::string("PK\x03\x04", 4), 26, 30, 22); // the local header
    patch(std::string("PK\x01\x02", 4), 28, 46, 24); // the central directory
    std::ofstream(dir / "lying.zip", std::ios::binary) << bytes;
    for (bool dryRun : {true, false}) {
      std::vector<std::string> args = {"import-survey", dir / "lying.zip", "--max-file-mib", "1"};
      if (dryRun)
        args.push_back("--dry-run");
      std::string out;
      EXPECT_FALSE(Succeeded(Service(dir / "zip.db", args, &out)));
      EXPECT_NE(out.find("respondents.sav: cannot be read: more than the limit of 1048576 bytes"),
                std::string::npos)
          << out;
    }
  }

  if (!HasPspp())
    GTEST_SKIP() << "GNU PSPP is not installed";
  // 20,000 cases of 200 questions: about 4 MiB of file, a few hundred MiB
  // were its values held as they came.
  std::string syntax = "INPUT PROGRAM.\nLOOP #i = 1 TO 20000.\nCOMPUTE respondent = #i.\n"
                       "COMPUTE weight = 100.\nSTRING postcode (A4).\nCOMPUTE postcode = 'A1'.\n";
  std::string questions;
  for (int q = 1; q <= 200; ++q) {
    syntax += "COMPUTE Q" + std::to_string(q) + " = MOD(#i + " + std::to_string(q) + ", 2) + 1.\n";
    questions += " Q" + std::to_string(q);
  }
  syntax += "END CASE.\nEND LOOP.\nEND FILE.\nEND INPUT PROGRAM.\nFORMATS respondent (F8.0) "
            "weight (F8.2)" +
            questions + " (F2.0).\nVALUE LABELS" + questions + " 1 'One' 2 'Two'.\nSAVE OUTFILE='" +
            (dir / "many") + "/respondents.sav'.\n";
  WriteFiles(dir / "many", SavBundle());
  ASSERT_EQ(RunPspp(dir / "pspp", syntax), "");
  std::string out;
#if defined(TAVRO_TEST_ASAN)
  // AddressSanitizer reserves terabytes of address space, so no limit on
  // it can hold; the import still runs whole.
  const std::string limit;
#else
  const std::string limit = "ulimit -v 350000; ";
#endif
  const int status =
      RunProgram({"/bin/sh", "-c",
                  limit + "exec '" + BinDir() + "/tavro-service' --db '" + (dir / "many.db") +
                      "' import-survey '" + (dir / "many") + "' --dry-run 2>&1"},
                 {}, &out);
  EXPECT_TRUE(Succeeded(status)) << out;
  EXPECT_NE(out.find("respondents: 20000\n"), std::string::npos) << out;
}

// A .sav whose variable name starts with a zero byte (ReadStat gives it no
// name) is refused with a message naming the variable, never a crash.
TEST(SurveyBundle, ASavVariableWithoutANameIsRefused) {
  if (!HasPspp())
    GTEST_SKIP() << "GNU PSPP is not installed";
  TTempDir dir;
  WriteFiles(dir / "sav", SavBundle());
  ASSERT_EQ(RunPspp(dir / "pspp", "DATA LIST LIST /respondent (F4.0) weight (F8.2) postcode (A4) "
                                  "Q1 (F2.0).\nBEGIN DATA\n1 1000 A1 1\n2 2000 A2 2\nEND DATA.\n"
                                  "SAVE OUTFILE='" +
                                      (dir / "sav") + "/respondents.sav'.\n"),
            "");
  std::string bytes;
  {
    std::ifstream in(dir / "sav/respondents.sav", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const auto at = bytes.find("Q1      ");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = '\0';
  std::ofstream(dir / "sav/respondents.sav", std::ios::binary) << bytes;
  for (bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun ? "dry run" : "import");
    std::vector<std::string> args = {"import-survey", dir / "sav"};
    if (dryRun)
      args.push_back("--dry-run");
    std::string out;
    const int status = Service(dir / "nameless.db", args, &out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
    EXPECT_NE(out.find("respondents.sav: variable 4 has no name"), std::string::npos) << out;
  }
}
