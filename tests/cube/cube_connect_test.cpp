// Connecting and logging in against a real tavro-service: the two
// endpoints, the readiness wait and the login answers.

#include "cube/local_radio_cube.h"

#include "cube_test_support.h"
#include "foundation/settings_store.h"
#include "service/soap/service_address.h"
#include "service/soap/soap_service_proxy.h"
#include "service_process.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavro {
namespace {

using test::CubeTest;
using test::ServiceProcess;

// Nothing listens on port 1 of the loopback interface.
const QString kDeadEndpoint = QStringLiteral("http://127.0.0.1:1/webservices/qeltavws.dll");

class CubeConnectTest : public CubeTest {
protected:
  static void SetUpTestSuite() {
    s_service = new ServiceProcess;
    s_startError = s_service->StartError();
  }
  static void TearDownTestSuite() {
    delete s_service;
    s_service = nullptr;
  }
  void SetUp() override {
    CubeTest::SetUp();
    ASSERT_TRUE(s_startError.isEmpty()) << qPrintable(s_startError);
  }

  static QString base() { return s_service->BaseAddress(); }

  void setEndpoints(const QString *first, const QString *second) {
    TMyIniFile store(QStringLiteral("standalone.ini"));
    if (first)
      store.WriteString(QStringLiteral("Configuration"), QStringLiteral("WSAddress"), *first);
    if (second)
      store.WriteString(QStringLiteral("Configuration"), QStringLiteral("WSAddress1"), *second);
  }

  static TCubeConnectOptions quickOptions() {
    TCubeConnectOptions o;
    o.pollInterval = std::chrono::milliseconds(100);
    o.maxReadyPolls = 600;
    return o;
  }

  static ServiceProcess *s_service;
  static QString s_startError;
};

ServiceProcess *CubeConnectTest::s_service = nullptr;
QString CubeConnectTest::s_startError;

TEST_F(CubeConnectTest, TheSecondEndpointIsUsedWhenTheFirstFails) {
  // A first endpoint that refuses connections, and one that answers
  // but is no service (the web server answers an error for the path).
  QString wrongModule = base();
  wrongModule.replace(QStringLiteral("qeltavws.dll"), QStringLiteral("nothere.dll"));
  for (const QString &first : {kDeadEndpoint, wrongModule}) {
    const QString second = base();
    setEndpoints(&first, &second);
    TLocalRadioCube cube(quickOptions());
    EXPECT_EQ(cube.baseAddress, base()) << qPrintable(first);
    EXPECT_EQ(cube.webRoot, base().left(base().indexOf(QStringLiteral("/webservices"))));
    EXPECT_EQ(TLocalRadioCube::CurrentCube(), &cube);
    EXPECT_TRUE(cube.Service().isReady());
  }
  // The first endpoint is used when it works.
  const QString first = base();
  setEndpoints(&first, &kDeadEndpoint);
  TLocalRadioCube cube(quickOptions());
  EXPECT_EQ(cube.baseAddress, base());
}

TEST_F(CubeConnectTest, BothEndpointsDownEndTheCreation) {
  setEndpoints(&kDeadEndpoint, &kDeadEndpoint);
  TLocalRadioCube *before = TLocalRadioCube::CurrentCube();
  EXPECT_THROW(TLocalRadioCube cube(quickOptions()), std::exception);
  EXPECT_EQ(TLocalRadioCube::CurrentCube(), before);
}

TEST_F(CubeConnectTest, EndpointsComeFromTheSettingsOrTheDefaults) {
  const QString empty;
  const QString other = QStringLiteral("http://example.invalid/webservices/qeltavws.dll");
  const struct {
    const QString *first;
    const QString *second;
    QStringList asked;
  } cases[] = {
      {nullptr, nullptr, {DefaultLiveEndpoint(), DefaultTestEndpoint()}},
      {&empty, nullptr, {QString(), DefaultTestEndpoint()}},
      {&other, &empty, {other, QString()}},
  };
  for (const auto &c : cases) {
    TMyIniFile(QStringLiteral("standalone.ini")).EraseSection(QStringLiteral("Configuration"));
    setEndpoints(c.first, c.second);
    QStringList asked;
    TCubeConnectOptions options = quickOptions();
    options.createProxy = [&asked](const QString &address) -> std::unique_ptr<IQELTavroWS> {
      asked << address;
      throw ECubeError(QStringLiteral("not reachable in this test"));
    };
    EXPECT_THROW(ConnectToService(options), ECubeError);
    EXPECT_EQ(asked, c.asked);
  }
  // An empty address selects the default live endpoint; its web root is
  // empty.
  EXPECT_EQ(CubeWebRoot(QString()), QString());
}

// A first address that takes connections and never answers: its isReady
// waits only briefly, then the second address serves. Cancelled, nothing
// more is tried.
TEST_F(CubeConnectTest, ASilentFirstAddressFallsOverAndCancelStops) {
  const test::SilentListener listener;
  ASSERT_TRUE(listener.Listening());
  const QString silent = listener.BaseAddress();
  const QString second = base();
  setEndpoints(&silent, &second);

  TCubeConnectOptions options = quickOptions();
  options.readyTimeoutSeconds = 1;
  // (Before, this waited for the hour a report may take.)
  const TCubeConnection connection = ConnectToService(options);
  EXPECT_EQ(connection.baseAddress, second);

  int asked = 0;
  options.cancelled = [&asked] { return ++asked > 0; };
  EXPECT_THROW(ConnectToService(options), ECubeCancelled);
  EXPECT_EQ(asked, 1) << "the second address is not tried after a cancel";
}

TEST_F(CubeConnectTest, RefusedLogins) {
  const QString first = base();
  setEndpoints(&first, &kDeadEndpoint);
  const struct {
    const char *user;
    const char *password;
    bool ok;
    const char *message; // shown to the user, if any
    const char *guid;    // the user GUID the cube keeps
  } cases[] = {
      {"demo", "wrong", false, "Invalid username/Password", "-799"},
      {"nobody", "demo", false, "Invalid username/Password", "-799"},
      {"office", "office", false, "Invalid IP Address", "-798"}, // bound to other computers
      // Disabled: the service answers as for a wrong password.
      {"former", "former", false, "Invalid username/Password", "-799"},
  };
  for (const auto &c : cases) {
    TLocalRadioCube cube(quickOptions());
    messages.clear();
    EXPECT_EQ(cube.Login(QString::fromUtf8(c.user), QString::fromUtf8(c.password)), c.ok) << c.user;
    EXPECT_EQ(messages, c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList())
        << c.user;
    EXPECT_EQ(cube.userGUID, QString::fromUtf8(c.guid)) << c.user;
    // A refused login loads nothing of the user's.
    EXPECT_EQ(cube.stations.Count() + cube.audiences.Count() + cube.dayPartGroups.Count(), 0);
  }
}

TEST(LockedLogin, AnswersThatLockTheAccount) {
  const struct {
    const char *answer;
    int minutes;
  } cases[] = {
      {"-797:15", 15}, {"-797:1", 1}, {"-797", 15}, {"-797:", 15}, {"-797:x", 15}, {"-797:0", 15},
      {"-799", 0},     {"-798", 0},   {"-1", 0},    {"-7970", 0},  {"", 0},        {"3f2a9c", 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(LockedLoginMinutes(QString::fromUtf8(c.answer)), c.minutes) << c.answer;
  EXPECT_TRUE(LockedLoginMessage(12).contains(QStringLiteral("Try again in 12 minutes")));
  EXPECT_TRUE(LockedLoginMessage(1).contains(QStringLiteral("Try again in 1 minute,")));
}

// A fresh service answers isReady false while it builds its demo survey;
// the cube waits for it, and gives up after its bound.
TEST(CubeReadiness, WaitsWhileTheServiceIsNotReady) {
  ServiceProcess::Options options;
  options.respondents = 4000;
  options.waitUntilReady = false;
  ServiceProcess service(options);
  ASSERT_TRUE(service.Started()) << qPrintable(service.StartError());
  auto probe = service.Proxy();
  if (probe->isReady())
    GTEST_SKIP() << "the service was ready before the first question";

  TCubeConnectOptions impatient;
  impatient.maxReadyPolls = 1;
  try {
    WaitUntilReady(*probe, impatient);
    ADD_FAILURE() << "no error after the bound";
  } catch (const ECubeError &e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("still not ready"))) << qPrintable(e.Message());
  }

  int waits = 0;
  TCubeConnectOptions patient;
  patient.pollInterval = std::chrono::milliseconds(50);
  patient.maxReadyPolls = 100000;
  patient.wait = [&waits](std::chrono::milliseconds interval) {
    ++waits;
    std::this_thread::sleep_for(interval);
  };
  WaitUntilReady(*probe, patient);
  EXPECT_GE(waits, 1);
  EXPECT_TRUE(probe->isReady());
}

} // namespace
} // namespace tavro
