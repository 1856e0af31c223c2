// The data pump's calls against a real tavro-service: the answers in
// request order as one call at a time gives them, a failing call raised
// after the answers before it, an early stop, and many calls made over a
// few connections kept open.

#include "analyses/analysis_rules.h"
#include "analyses/pump_requests.h"
#include "cube/local_radio_cube.h"
#include "service/soap/service_error.h"
#include "service_process.h"

#include <QFile>

#include <gtest/gtest.h>

#include <set>

using namespace tavro;
using test::ServiceProcess;

namespace {

// The client ports of every TCP connection to `port` on loopback the
// system still lists, closed ones in TIME_WAIT included.
std::set<int> ClientPortsOf(int port) {
  std::set<int> ports;
  QFile table(QStringLiteral("/proc/net/tcp"));
  if (!table.open(QIODevice::ReadOnly))
    return ports;
  table.readLine(); // the heading
  while (!table.atEnd()) {
    const QList<QByteArray> f = table.readLine().simplified().split(' ');
    if (f.size() < 4)
      continue;
    const int local = f[1].split(':').value(1).toInt(nullptr, 16);
    const int remote = f[2].split(':').value(1).toInt(nullptr, 16);
    if (f[3] == "0A") // listening
      continue;
    if (local == port)
      ports.insert(remote);
    else if (remote == port)
      ports.insert(local);
  }
  return ports;
}

class PumpRequestsTest : public testing::Test {
protected:
  static void SetUpTestSuite() { s_service = new ServiceProcess; }
  static void TearDownTestSuite() {
    delete s_service;
    s_service = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(s_service->Started()) << qPrintable(s_service->StartError());
    TCubeConnection c;
    c.service = s_service->Proxy();
    c.baseAddress = s_service->BaseAddress();
    m_cube = std::make_unique<TLocalRadioCube>(std::move(c));
    m_cube->Load();
    ASSERT_TRUE(m_cube->Login(QStringLiteral("demo"), QStringLiteral("demo")));
  }
  // One request per station of the first `count`, two audiences, the
  // latest survey, three measures.
  QList<TGetDataV1Params> requests(int count) const {
    QList<TGetDataV1Params> out;
    const QList<int> audiences = {m_cube->audiences.Items(0)->ID, m_cube->audiences.Items(1)->ID};
    const QList<int> surveys = {m_cube->surveys.Items(m_cube->surveys.Count() - 1)->ID};
    for (int i = 0; i < count; ++i)
      out.append(PumpRequest(m_cube->stations.Items(i)->ID, surveys, audiences, {0, 1, 10}, 0, 0));
    return out;
  }
  static ServiceProcess *s_service;
  std::unique_ptr<TLocalRadioCube> m_cube;
};

ServiceProcess *PumpRequestsTest::s_service = nullptr;

TEST_F(PumpRequestsTest, AnswersComeInRequestOrderOverAFewKeptConnections) {
  const QList<TGetDataV1Params> asked = requests(12);
  QStringList oneByOne;
  for (const TGetDataV1Params &p : asked)
    oneByOne << m_cube->Service().getData_V1(p);
  const std::set<int> before = ClientPortsOf(s_service->Port());
  QStringList got;
  RunPumpRequests(m_cube->Service(), asked, 3, [&](int index, const QString &answer) {
    EXPECT_EQ(index, got.size());
    got << answer;
    return true;
  });
  std::set<int> opened = ClientPortsOf(s_service->Port());
  for (int p : before)
    opened.erase(p);
  EXPECT_EQ(got, oneByOne);
  EXPECT_GE(opened.size(), 1u);
  EXPECT_LE(opened.size(), 3u) << "twelve calls on three workers, each keeping its connection";
}

TEST_F(PumpRequestsTest, AFailingCallIsRaisedAfterTheAnswersBeforeIt) {
  QList<TGetDataV1Params> asked = requests(8);
  asked[5].sStations = QStringLiteral("999999,"); // no such station
  int handed = 0;
  try {
    RunPumpRequests(m_cube->Service(), asked, 4, [&](int index, const QString &) {
      EXPECT_EQ(index, handed);
      ++handed;
      return true;
    });
    ADD_FAILURE() << "the bad request was answered";
  } catch (const EServiceError &e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("999999"))) << qPrintable(e.Message());
  }
  EXPECT_EQ(handed, 5);
}

TEST_F(PumpRequestsTest, StoppingHandsOnNothingMore) {
  int handed = 0;
  RunPumpRequests(m_cube->Service(), requests(10), 4,
                  [&](int, const QString &) { return ++handed < 2; });
  EXPECT_EQ(handed, 2);
}

} // namespace
