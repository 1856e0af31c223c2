// The list answers of tavro-service, read by the analyser's own cube
// loading code against the running service.

#include "scoped_config_dir.h"
#include "service_process.h"

#include "cube/local_radio_cube.h"
#include "foundation/text_utils.h"
#include "service/soap/service_error.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>

using namespace tavro;
using namespace tavro::test;

namespace {

std::string Query(const std::string &db, const std::string &sql) { return StoreQuery(db, sql); }

// The cube keeps settings (station categories): give it a folder of its own.
class ServiceLists : public ::testing::Test {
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

TEST_F(ServiceLists, TheCubeLoadsEveryListBeforeAndAfterLogin) {
  ServiceProcess service;
  const std::string db = service.DatabasePath().toStdString();
  auto c = cube(service);
  c->Load();

  // Questions: the compressed list, less the three the analyser drops.
  int stored = std::stoi(Query(db, "SELECT count(*) FROM questions"));
  EXPECT_EQ(c->questions.Count(), stored - 3);
  ASSERT_NE(c->questions.FindByID(6), nullptr);
  EXPECT_EQ(c->questions.FindByID(6)->name, "AGE");
  for (int dropped : {52, 53, 64})
    EXPECT_EQ(c->questions.FindByID(dropped), nullptr);
  const TLocalTAVROQuestion *area = c->questions.FindByID(10);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->name, "Area");
  EXPECT_EQ(area->answers.Count(), 10);
  const TLocalTAVROQuestion *postcode = c->questions.FindByID(13);
  ASSERT_NE(postcode, nullptr);
  EXPECT_EQ(postcode->answers.Count(), 400);
  // Every answer name arrives whole, "&" included.
  const TLocalTAVROQuestion *papers = c->questions.FindByID(21);
  ASSERT_NE(papers, nullptr);
  QStringList paperNames;
  for (const auto *a : papers->answers)
    paperNames << a->name;
  EXPECT_EQ(paperNames.join('|').toStdString(),
            Query(db, "SELECT group_concat(name, '|') FROM (SELECT name FROM answers WHERE "
                      "question_id = 21 ORDER BY code) AS t"));

  // The question-group tree, with short names and answers.
  ASSERT_EQ(c->questionGroups.Count(), 4);
  EXPECT_EQ(c->questionGroups.Items(0)->name, "Demographics");
  const TLocalQuestionSubGroup *person = c->questionGroups.Items(0)->subGroups.Items(0);
  EXPECT_EQ(person->name, "Person");
  ASSERT_GE(person->questions.Count(), 2);
  EXPECT_EQ(person->questions.Items(0)->shortName, "Sex");
  EXPECT_EQ(person->questions.Items(0)->answers.Count(), 2);
  int grouped = 0;
  for (const auto *g : c->questionGroups)
    for (const auto *s : g->subGroups)
      grouped += s->questions.Count();
  EXPECT_EQ(std::to_string(grouped), Query(db, "SELECT count(*) FROM subgroup_questions"));

  // Time bands and surveys.
  ASSERT_EQ(c->timeBands.Count(), 84);
  EXPECT_EQ(c->timeBands.Items(0)->name, "04:00-04:30");
  EXPECT_EQ(c->timeBands.Items(0)->factor, 2.0);
  EXPECT_EQ(c->timeBands.Items(4)->name, "06:00-06:15");
  EXPECT_EQ(c->timeBands.Items(83)->name, "03:30-04:00");
  ASSERT_EQ(c->surveys.Count(), 8);
  EXPECT_EQ(c->surveys.Items(0)->ID, 8);
  EXPECT_EQ(c->surveys.Items(0)->name, "Q4 2024 (Oct-Dec)");
  EXPECT_EQ(c->surveys.Items(0)->ident, "2024-Q4");

  // Before login: the standard audiences only, and no stations.
  EXPECT_EQ(c->stations.Count(), 0);
  EXPECT_EQ(std::to_string(c->audiences.Count()),
            Query(db, "SELECT count(*) FROM audiences WHERE owner_id IS NULL"));
  bool adults = false;
  for (const auto *a : c->audiences) {
    EXPECT_EQ(a->owner, -1);
    if (a->name == "Adults 15+") {
      adults = true;
      EXPECT_EQ(a->selectionString, "6,15,15,99,5,~");
    }
  }
  EXPECT_TRUE(adults);

  ASSERT_TRUE(c->Login("demo", "demo"));

  // Stations: every name comes back exactly as stored, "&" and "'" included.
  QStringList names;
  for (const auto *s : c->stations)
    names << s->name;
  EXPECT_EQ(
      names.join('|').toStdString(),
      Query(db,
            "SELECT group_concat(name, '|') FROM (SELECT name FROM stations ORDER BY id) AS t"));
  EXPECT_TRUE(names.contains("Jazz & Soul FM"));
  EXPECT_TRUE(names.contains("Kids' Radio"));
  int closed = 0;
  std::set<int> periodicities;
  for (const auto *s : c->stations) {
    closed += s->noLongerReporting;
    periodicities.insert(s->periodicity);
    EXPECT_FALSE(s->GUID.isEmpty());
    EXPECT_FALSE(s->industryCode.isEmpty());
  }
  EXPECT_EQ(std::to_string(closed),
            Query(db, "SELECT count(*) FROM stations WHERE no_longer_reporting = 1"));
  EXPECT_EQ(periodicities, (std::set<int>{1, 2, 4}));
  const TLocalStation *nbk1 = c->stations.StationByID(1);
  ASSERT_NE(nbk1, nullptr);
  EXPECT_TRUE(nbk1->national);
  EXPECT_FALSE(nbk1->commercial);

  // Day-part groups, with the system group among them, and question -4.
  bool std = false, system = false;
  for (const auto *g : c->dayPartGroups) {
    std |= g->name == "Std dayparts";
    system |= g->GUID.contains("{2000-");
    EXPECT_GT(g->dayParts.Count(), 0) << g->name.toStdString();
  }
  EXPECT_TRUE(std);
  EXPECT_TRUE(system);
  const TLocalDayPartGroup *stdGroup = nullptr;
  for (const auto *g : c->dayPartGroups)
    if (g->name == "Std dayparts")
      stdGroup = g;
  ASSERT_NE(stdGroup, nullptr);
  bool breakfast = false;
  for (const auto *d : stdGroup->dayParts)
    if (d->name == "Breakfast Mon-Fri 06:00-10:00") {
      breakfast = true;
      // 06:00 is segment 4 and 09:45 segment 19, Monday to Friday only.
      EXPECT_EQ(d->segments,
                (std::array<int, 14>{4, 19, 4, 19, 4, 19, 4, 19, 4, 19, -1, -1, -1, -1}));
    }
  EXPECT_TRUE(breakfast);
  const TLocalTAVROQuestion *dayParts = c->questions.LastWithID(-4);
  ASSERT_NE(dayParts, nullptr);
  EXPECT_EQ(dayParts->answers.Count(), c->dayPartGroups.Count());
}

// The administrator logs in like everyone else (the analyser's own case of
// the user GUID "1" no longer arises); the service gives the
// administrator's session the station list that case stood for: every
// station but the other users' combination stations, whose industry code is
// "0". The whole list is Get_StationList's.
TEST_F(ServiceLists, TheAdministratorSeesEveryStationButOtherUsersCombinations) {
  ServiceProcess service;
  auto demo = service.Session("demo");
  demo->addStation2(demo->SessionToken(), "1,2,", "Demo's pair", true, true, 1);
  auto c = cube(service);
  c->Load();
  ASSERT_TRUE(c->Login("admin", "admin"));
  EXPECT_NE(c->userGUID, "1");
  const std::string db = service.DatabasePath().toStdString();
  EXPECT_EQ(std::to_string(c->stations.Count()),
            Query(db, "SELECT count(*) FROM stations WHERE owner_id IS NULL"));
  // The administrator's own combination is there, as the station builder
  // needs it to be.
  TCombiStation combi;
  combi.name = QStringLiteral("Admin's pair");
  combi.AddIncludedStation(c->stations.StationByID(1));
  combi.AddIncludedStation(c->stations.StationByID(3));
  const int before = c->stations.Count();
  c->AddCombiStation(combi, false, true, 1);
  EXPECT_EQ(c->stations.Count(), before + 1);
  bool own = false;
  for (const auto *s : c->stations) {
    own |= s->name.startsWith("Admin's pair");
    EXPECT_FALSE(s->name.startsWith("Demo's pair"));
  }
  EXPECT_TRUE(own);
  const QString all = c->Service().Get_StationList();
  EXPECT_EQ(std::to_string(all.count("<STATION ")), Query(db, "SELECT count(*) FROM stations"));
}

TEST_F(ServiceLists, QuestionTabsDecodeToTheStoredLayout) {
  ServiceProcess service;
  auto c = cube(service);
  c->Load();
  QString ini = DecodeServiceText(service.Session("demo")->questionIniContents());
  QStringList lines = ini.split("\r\n", Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.takeFirst(), "[QuestionTabs]");
  QStringList stored = QString::fromStdString(Query(service.DatabasePath().toStdString(),
                                                    "SELECT group_concat(name || '=' || "
                                                    "question_ids, '|') FROM (SELECT * FROM "
                                                    "question_tabs ORDER BY position) AS t"))
                           .split('|');
  EXPECT_EQ(lines, stored);
  EXPECT_TRUE(ini.contains("Lifestyle & Where="));
  // Every question a tab names is in the cube.
  for (const QString &line : lines)
    for (const QString &id : line.section('=', 1).split(',', Qt::SkipEmptyParts))
      EXPECT_NE(c->questions.FindByID(id.toInt()), nullptr) << id.toStdString();
}
