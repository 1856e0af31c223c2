// The cube against a real tavro-service with a small demo survey: loading
// on a worker thread, login, the shape of what was loaded, and every
// maintenance and query operation round-tripping through the service.

#include "cube/local_radio_cube.h"

#include "app/settings_store.h"
#include "cube_test_support.h"
#include "service_process.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace tavro {
namespace {

using test::CubeTest;
using test::TServiceProcess;

QStringList answerTexts(const TLocalTAVROQuestion *q)
{
    QStringList out;
    for (const TLocalQuestionAnswer *a : q->answers)
        out << QStringLiteral("%1=%2").arg(a->code).arg(a->name);
    return out;
}

class CubeServiceTest : public CubeTest
{
protected:
    static void SetUpTestSuite()
    {
        s_service = new TServiceProcess;
        s_startError = s_service->Start();
    }
    static void TearDownTestSuite()
    {
        delete s_service;
        s_service = nullptr;
    }
    void SetUp() override
    {
        CubeTest::SetUp();
        ASSERT_TRUE(s_startError.isEmpty()) << qPrintable(s_startError);
        TMyIniFile store(QStringLiteral("standalone.ini"));
        store.WriteString(QStringLiteral("Configuration"), QStringLiteral("WSAddress"),
                          s_service->BaseAddress());
        store.WriteString(QStringLiteral("Configuration"), QStringLiteral("WSAddress1"),
                          QStringLiteral("http://127.0.0.1:1/webservices/qeltavws.dll"));
    }

    static TCubeConnectOptions options()
    {
        TCubeConnectOptions o;
        o.pollInterval = std::chrono::milliseconds(100);
        o.maxReadyPolls = 1200;
        return o;
    }

    // A cube created and loaded as at start-up, then logged in.
    std::unique_ptr<TLocalRadioCube> loggedIn(const char *user = "demo")
    {
        auto cube = std::make_unique<TLocalRadioCube>(options());
        cube->Load();
        EXPECT_TRUE(cube->Login(QString::fromUtf8(user), QString::fromUtf8(user)));
        return cube;
    }

    static TServiceProcess *s_service;
    static QString s_startError;
};

TServiceProcess *CubeServiceTest::s_service = nullptr;
QString CubeServiceTest::s_startError;

TEST_F(CubeServiceTest, LoadOnAWorkerThreadThenLogin)
{
    // As at start-up: the loader thread creates and loads the cube and
    // reports progress; the cube then passes to this thread for the login.
    std::unique_ptr<TLocalRadioCube> cube;
    std::vector<std::pair<int, int>> reports;
    QStringList statuses;
    std::string error;
    std::thread loader([&] {
        try {
            TCubeProgress progress([&](int p, int m) { reports.emplace_back(p, m); }, 0, 10);
            auto built = std::make_unique<TLocalRadioCube>(options());
            built->Load(&progress, [&](const QString &s) { statuses << s; });
            cube = std::move(built);
        } catch (const std::exception &e) {
            error = e.what();
        }
    });
    loader.join();
    ASSERT_TRUE(cube) << error;
    EXPECT_EQ(statuses, QStringList({"Loading Daypart Groups", "Loading Question Groups",
                                     "Loading Questions", "Getting Stations", "Getting Demos"}));
    ASSERT_FALSE(reports.empty());
    for (const auto &[position, maximum] : reports)
        EXPECT_LE(position, maximum);
    EXPECT_EQ(reports.back().first, reports.back().second);

    // Before login: the lists that belong to no user.
    EXPECT_TRUE(cube->userGUID.isEmpty());
    EXPECT_EQ(cube->stations.Count(), 0);
    EXPECT_EQ(cube->dayPartGroups.Count(), 0);
    ASSERT_GT(cube->questions.Count(), 0);
    EXPECT_GT(cube->questionGroups.Count(), 0);
    EXPECT_EQ(cube->timeBands.Count(), 84);
    ASSERT_GT(cube->surveys.Count(), 1);
    for (int i = 1; i < cube->surveys.Count(); ++i)
        EXPECT_GT(cube->surveys.Items(i - 1)->ID, cube->surveys.Items(i)->ID);
    for (int id : {52, 53, 64})
        EXPECT_EQ(cube->questions.FindByID(id), nullptr) << id;
    const TLocalTAVROQuestion *platform = cube->questions.LastWithID(DimPlatform);
    ASSERT_NE(platform, nullptr);
    ASSERT_GE(platform->answers.Count(), 1);
    EXPECT_EQ(platform->answers.Last()->code, 7);
    EXPECT_EQ(platform->answers.Last()->name, QStringLiteral("Any Digital"));

    ASSERT_TRUE(cube->Login(QStringLiteral("demo"), QStringLiteral("demo")));
    EXPECT_TRUE(cube->userGUID.startsWith(QLatin1Char('{')));

    // Stations: each findable by its number.
    ASSERT_GT(cube->stations.Count(), 0);
    std::set<int> ids;
    for (const TLocalStation *s : cube->stations) {
        EXPECT_TRUE(ids.insert(s->ID).second) << s->ID;
        EXPECT_EQ(cube->stations.StationByID(s->ID), s);
        EXPECT_FALSE(s->name.isEmpty());
        EXPECT_FALSE(s->GUID.isEmpty());
    }

    // Audiences are the answers of question -9, day-part groups those of -4.
    ASSERT_GT(cube->audiences.Count(), 0);
    QStringList audienceAnswers;
    for (const TLocalDemographic *a : cube->audiences) {
        EXPECT_FALSE(a->selectionString.isEmpty());
        audienceAnswers << QStringLiteral("%1=%2").arg(a->ID).arg(a->name);
    }
    const TLocalTAVROQuestion *audienceQuestion = cube->questions.LastWithID(DimAudiences);
    ASSERT_NE(audienceQuestion, nullptr);
    EXPECT_EQ(answerTexts(audienceQuestion), audienceAnswers);

    ASSERT_GT(cube->dayPartGroups.Count(), 0);
    QStringList groupAnswers;
    for (const TLocalDayPartGroup *g : cube->dayPartGroups) {
        groupAnswers << QStringLiteral("%1=%2").arg(g->ID).arg(g->name);
        // Day parts come ordered by their start segments, Monday first.
        for (int i = 1; i < g->dayParts.Count(); ++i) {
            const TLocalDayPart *a = g->dayParts.Items(i - 1);
            const TLocalDayPart *b = g->dayParts.Items(i);
            const auto key = [](const TLocalDayPart *dp) {
                QString k;
                for (int day = 0; day < 7; ++day)
                    k += QString::number(dp->StartBand(day) + 100) + QLatin1Char(',');
                return k + dp->name;
            };
            EXPECT_LE(key(a).compare(key(b), Qt::CaseInsensitive), 0)
                << qPrintable(key(a)) << " / " << qPrintable(key(b));
        }
    }
    const TLocalTAVROQuestion *dayPartQuestion = cube->questions.LastWithID(DimDayParts);
    ASSERT_NE(dayPartQuestion, nullptr);
    EXPECT_EQ(answerTexts(dayPartQuestion), groupAnswers);
}

TEST_F(CubeServiceTest, TheAdministratorSeesEveryStationButCodeZero)
{
    auto demo = loggedIn("demo");
    auto admin = loggedIn("admin");
    EXPECT_EQ(admin->userGUID, QStringLiteral("1"));
    EXPECT_GE(admin->stations.Count(), demo->stations.Count());
    for (const TLocalStation *s : admin->stations)
        EXPECT_NE(s->industryCode, QStringLiteral("0"));
}

} // namespace
} // namespace tavro
