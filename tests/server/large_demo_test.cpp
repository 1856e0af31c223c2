// The --demo-* options of tavro-service: a demo with more stations,
// questions, answers and standard audiences than its own, read by the
// analyser's own cube code, and the command lines the options refuse.

#include "scoped_config_dir.h"
#include "service_process.h"

#include "audiences/temp_demo.h"
#include "cube/local_radio_cube.h"
#include "server/options.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace tavro;
using namespace tavro::test;

namespace {

std::string Query(const std::string &db, const std::string &sql) { return StoreQuery(db, sql); }

int Count(const std::string &db, const std::string &table) {
  return std::stoi(Query(db, "SELECT count(*) FROM " + table));
}

// Rows of a query, one a line, split at '|'.
std::vector<QStringList> Rows(const std::string &db, const std::string &sql) {
  std::vector<QStringList> rows;
  for (const QString &line : QString::fromStdString(Query(db, sql)).split('\n', Qt::SkipEmptyParts))
    rows.push_back(line.split('|'));
  return rows;
}

class LargeDemo : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(m_config.IsValid()); }

  std::unique_ptr<TLocalRadioCube> cube(const ServiceProcess &service) {
    TCubeConnection c;
    c.service = service.Proxy();
    c.baseAddress = service.BaseAddress();
    c.webRoot = CubeWebRoot(c.baseAddress);
    return std::make_unique<TLocalRadioCube>(std::move(c));
  }

private:
  ScopedConfigDir m_config;
};

} // namespace

// The defaults the options name are what the demo holds.
TEST_F(LargeDemo, TheDefaultsAreTheDemosOwnSizes) {
  ServiceProcess service;
  const std::string db = service.DatabasePath().toStdString();
  EXPECT_EQ(Count(db, "stations"), server::kDemoStations);
  EXPECT_EQ(Count(db, "questions"), server::kDemoQuestions);
  EXPECT_EQ(Count(db, "answers"), server::kDemoAnswers);
  EXPECT_EQ(Count(db, "audiences"), server::kDemoAudiences);
}

TEST_F(LargeDemo, TheCubeHasTheAddedStationsQuestionsAndAudiences) {
  constexpr int kStations = 200, kQuestions = 80, kAnswers = 1700, kAudiences = 60;
  ServiceProcess service(ServiceProcess::Options::WithArguments(
      {"--demo-stations", QString::number(kStations), "--demo-questions",
       QString::number(kQuestions), "--demo-answers", QString::number(kAnswers), "--demo-audiences",
       QString::number(kAudiences)}));
  const std::string db = service.DatabasePath().toStdString();
  ASSERT_EQ(Count(db, "stations"), kStations);
  ASSERT_EQ(Count(db, "questions"), kQuestions);
  ASSERT_EQ(Count(db, "answers"), kAnswers);
  ASSERT_EQ(Count(db, "audiences"), kAudiences);

  auto c = cube(service);
  c->Load();
  ASSERT_TRUE(c->Login(QStringLiteral("demo"), QStringLiteral("demo")));

  // Stations: the added ones by number and name, each on a few districts
  // of one postcode area.
  const auto stations = Rows(db, "SELECT id, name FROM stations WHERE id >= 1000 ORDER BY id");
  ASSERT_EQ(int(stations.size()), kStations - server::kDemoStations);
  std::map<int, QString> cubeStations;
  for (const auto *s : c->stations)
    cubeStations[s->ID] = s->name;
  for (const auto &row : stations) {
    const int id = row[0].toInt();
    ASSERT_TRUE(cubeStations.count(id)) << "station " << id << " not in the cube";
    EXPECT_EQ(cubeStations[id], row[1]);
    const auto cover =
        Rows(db, "SELECT count(*), count(DISTINCT p.area_id) FROM station_postcodes s "
                 "JOIN postcodes p ON p.id = s.postcode_id WHERE s.station_id = " +
                     row[0].toStdString());
    EXPECT_GE(cover[0][0].toInt(), 2) << "station " << id;
    EXPECT_LE(cover[0][0].toInt(), 4) << "station " << id;
    EXPECT_EQ(cover[0][1].toInt(), 1) << "station " << id;
  }

  // Questions: every added one with its answers, in the cube's list and in
  // the question-group tree.
  const int addedQuestions = kQuestions - server::kDemoQuestions;
  const auto questions = Rows(db, "SELECT q.id, q.name, count(a.code) FROM questions q "
                                  "JOIN answers a ON a.question_id = q.id WHERE q.id > 904 "
                                  "GROUP BY q.id ORDER BY q.id");
  ASSERT_EQ(int(questions.size()), addedQuestions);
  EXPECT_EQ(c->questions.Count(), kQuestions - 3); // the analyser drops three
  int addedAnswers = 0;
  for (const auto &row : questions) {
    const TLocalTAVROQuestion *q = c->questions.FindByID(row[0].toInt());
    ASSERT_NE(q, nullptr) << "question " << row[0].toStdString();
    EXPECT_EQ(q->name, row[1]);
    EXPECT_EQ(q->answers.Count(), row[2].toInt()) << q->name.toStdString();
    EXPECT_GE(q->answers.Count(), 1) << q->name.toStdString();
    addedAnswers += q->answers.Count();
  }
  EXPECT_EQ(addedAnswers, kAnswers - server::kDemoAnswers);
  int grouped = 0;
  for (const auto *g : c->questionGroups)
    for (const auto *s : g->subGroups)
      for (const auto *q : s->questions)
        if (q->ID > 904) {
          ++grouped;
          EXPECT_EQ(g->name, "Interests & Habits");
          EXPECT_GE(q->answers.Count(), 1);
        }
  EXPECT_EQ(grouped, addedQuestions);

  // Audiences: every added one in the cube, its selection string read by
  // the audience model and written back the same, each condition on a
  // question of the cube and, but for the age range, on one of its answers.
  const auto audiences =
      Rows(db, "SELECT guid, name, selstring FROM audiences WHERE id > 26 ORDER BY id");
  ASSERT_EQ(int(audiences.size()), kAudiences - server::kDemoAudiences);
  std::map<QString, const TLocalDemographic *> cubeAudiences;
  for (const auto *a : c->audiences)
    cubeAudiences[a->GUID] = a;
  for (const auto &row : audiences) {
    ASSERT_TRUE(cubeAudiences.count(row[0])) << row[1].toStdString() << " not in the cube";
    const TLocalDemographic *a = cubeAudiences[row[0]];
    EXPECT_EQ(a->name, row[1]);
    EXPECT_EQ(a->selectionString, row[2]);
    TTempDemo model(*c);
    ASSERT_NO_THROW(model.Parse(a->selectionString)) << a->selectionString.toStdString();
    EXPECT_EQ(model.CubeText(), a->selectionString);
    const QStringList conditions = a->selectionString.split('~', Qt::SkipEmptyParts);
    ASSERT_EQ(conditions.size(), 2) << a->selectionString.toStdString();
    for (const QString &condition : conditions) {
      const QStringList f = condition.split(',', Qt::SkipEmptyParts);
      ASSERT_EQ(f.size(), 5) << condition.toStdString();
      const TLocalTAVROQuestion *q = c->questions.FindByID(f[0].toInt());
      ASSERT_NE(q, nullptr) << condition.toStdString();
      if (q->ID == 6) {
        EXPECT_EQ(f[4], "5"); // a range of ages
        EXPECT_LE(f[2].toInt(), f[3].toInt()) << condition.toStdString();
        continue;
      }
      EXPECT_EQ(f[4], "0");
      bool known = false;
      for (const auto *answer : q->answers)
        known = known || answer->code == f[1].toInt();
      EXPECT_TRUE(known) << condition.toStdString();
    }
  }
}

// The added answers are shared among the added questions, at least one
// each; the service refuses a command line that cannot be met.
TEST(LargeDemoOptions, SizesAreReadAndImpossibleOnesRefused) {
  auto parse = [](std::vector<std::string> args, std::string &error) {
    args.insert(args.begin(), "tavro-service");
    std::vector<char *> argv;
    for (auto &a : args)
      argv.push_back(a.data());
    return server::ParseOptions(int(argv.size()), argv.data(), error);
  };
  std::string error;
  auto o = parse({}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->demoStations, server::kDemoStations);
  EXPECT_EQ(o->demoQuestions, server::kDemoQuestions);
  EXPECT_EQ(o->demoAnswers, server::kDemoAnswers);
  EXPECT_EQ(o->demoAudiences, server::kDemoAudiences);
  o = parse({"--demo-stations", "1000", "--demo-questions", "600", "--demo-answers", "8000",
             "--demo-audiences", "500"},
            error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->demoStations, 1000);
  EXPECT_EQ(o->demoQuestions, 600);
  EXPECT_EQ(o->demoAnswers, 8000);
  EXPECT_EQ(o->demoAudiences, 500);

  const std::string answers = std::to_string(server::kDemoAnswers);
  const std::string questions = std::to_string(server::kDemoQuestions + 10);
  // Added answers without added questions.
  EXPECT_FALSE(parse({"--demo-answers", std::to_string(server::kDemoAnswers + 10)}, error));
  EXPECT_NE(error, "");
  // Ten added questions and nine added answers; ten is enough.
  EXPECT_FALSE(parse(
      {"--demo-questions", questions, "--demo-answers", std::to_string(server::kDemoAnswers + 9)},
      error));
  EXPECT_NE(error, "");
  EXPECT_TRUE(parse(
      {"--demo-questions", questions, "--demo-answers", std::to_string(server::kDemoAnswers + 10)},
      error))
      << error;
  // Fewer than the demo holds, and no number at all.
  EXPECT_FALSE(parse({"--demo-stations", std::to_string(server::kDemoStations - 1)}, error));
  EXPECT_NE(error, "");
  EXPECT_FALSE(parse({"--demo-audiences", "many"}, error));
  EXPECT_NE(error, "");
  EXPECT_FALSE(parse({"--demo-questions"}, error));
  EXPECT_NE(error, "");

  const std::string help = server::UsageText();
  for (const char *option :
       {"--demo-stations", "--demo-questions", "--demo-answers", "--demo-audiences"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
}
