// tavro-service under abuse: each bound, shown with a small request that
// breaks it, and the service serving others meanwhile and afterwards.

#include "raw_connection.h"
#include "service_process.h"
#include "wait_for.h"

#include "service/soap/service_error.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

using namespace tavro;
using namespace tavro::test;

namespace {

// The call is refused with a SOAP fault whose message holds `fault`.
void expectFault(const std::function<void()> &call, const char *fault) {
  try {
    call();
    ADD_FAILURE() << "answered";
  } catch (const EServiceError &e) {
    EXPECT_EQ(e.ErrorKind(), EServiceError::Kind::Fault) << e.what();
    EXPECT_NE(e.Message().indexOf(QLatin1String(fault)), -1) << e.what();
  }
}

const std::string kSoapPath = "/webservices/qeltavws.dll/soap/IQELTavroWS";
const std::string kXml = "Content-Type: text/xml; charset=utf-8\r\n";

std::string FaultString(const std::string &body) {
  auto b = body.find("<faultstring");
  if (b == std::string::npos)
    return {};
  b = body.find('>', b) + 1;
  return body.substr(b, body.find("</faultstring>") - b);
}

std::string Repeat(const std::string &s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i)
    out += s;
  return out;
}

std::string PostHeader(std::size_t length, const std::string &action = "isReady") {
  return "POST " + kSoapPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kXml +
         "SOAPAction: \"urn:qeltavrowsIntf-IQELTavroWS#" + action +
         "\"\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

int StatusOf(const std::string &answer) {
  return answer.rfind("HTTP/1.", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

// The service answers an ordinary caller with a receive time-out far below
// what a stuck service would take.
void ExpectServing(const ServiceProcess &service) {
  auto ws = service.Proxy(10);
  EXPECT_NO_THROW({
    EXPECT_TRUE(ws->isReady());
    EXPECT_TRUE(ws->Get_surveyList().startsWith("<SURVEYLIST>"));
  });
}

} // namespace

// Namespace declarations by the tens of thousands once held a worker for
// most of a minute each: they are counted before parsing and refused.
TEST(Bounds, RequestsOfAnXmlShapeThatCostsTooMuchAreRefusedBeforeParsing) {
  ServiceProcess service(ServiceProcess::Options::WithArguments({"--workers", "2"}));
  // 40,000 declarations, twenty to an element.
  std::string elements;
  for (int e = 0; e < 2000; ++e) {
    elements += "<x";
    for (int d = 0; d < 20; ++d)
      elements += " xmlns:n" + std::to_string(d) + "=\"u" + std::to_string(e) + "\"";
    elements += "/>";
  }
  const std::string hostile = SoapEnvelope("<ns:isReady>" + elements + "</ns:isReady>");
  ASSERT_LT(hostile.size(), 1u << 20);
  // Eight at once, as when they stalled the service for minutes.
  std::vector<std::thread> attackers;
  std::atomic<int> refused{0};
  for (int i = 0; i < 8; ++i)
    attackers.emplace_back([&] {
      auto a = service.Http("POST", kSoapPath, hostile, kXml);
      if (a.status == 500 &&
          FaultString(a.body).find("namespace declarations") != std::string::npos)
        ++refused;
    });
  ExpectServing(service);
  for (auto &t : attackers)
    t.join();
  EXPECT_EQ(refused.load(), 8);

  const struct {
    const char *what;
    std::string body;
    const char *fault;
  } cases[] = {
      {"deep nesting", SoapEnvelope(Repeat("<x>", 3000) + Repeat("</x>", 3000)), "deep"},
      {"many elements", SoapEnvelope("<ns:isReady>" + Repeat("<x/>", 50000) + "</ns:isReady>"),
       "elements"},
      {"many attributes", SoapEnvelope("<ns:isReady " + Repeat("a=\"1\" ", 1000) + "/>"),
       "attributes"},
      {"entity declarations",
       "<!DOCTYPE x [<!ENTITY a \"" + std::string(1000, 'a') + "\">]>" +
           SoapEnvelope("<ns:isReady/>"),
       "document type"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto a = service.Http("POST", kSoapPath, c.body, kXml);
    EXPECT_EQ(a.status, 500);
    EXPECT_NE(FaultString(a.body).find(c.fault), std::string::npos) << FaultString(a.body);
  }
  ExpectServing(service);
}

// The largest request the analyser sends is far below the limit (see the
// load benchmark); a larger body is refused before it is read, and the
// station string inside a request has bounds of its own.
TEST(Bounds, OversizedRequestsAndStationStringsAreRefusedWithTheirReason) {
  ServiceProcess service;
  auto demo = service.Session("demo");
  const QString me = demo->SessionToken();

  // 2 MB of station string once took 75 s to store and was then served to
  // everyone: now the body is over the limit.
  QString huge;
  for (int i = 0; huge.size() < (2 << 20); ++i)
    huge += QString::number(1 + i % 150) + ",";
  try {
    demo->addStation2(me, huge, "Everything", true, true, 1);
    ADD_FAILURE() << "a 2 MB request was taken";
  } catch (const EServiceError &e) {
    EXPECT_EQ(e.ErrorKind(), EServiceError::Kind::Http) << e.what();
    EXPECT_EQ(e.Code(), 413);
  }
  // Within the body limit, the station string's own limits.
  const struct {
    const char *what;
    QString stations;
    const char *fault;
  } cases[] = {
      {"too long", huge.left(20000), "too long"},
      {"repeated", QStringLiteral("1,2,3,2,"), "more than once"},
      {"unknown", QStringLiteral("1,9000,"), "no station 9000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    try {
      demo->addStation2(me, c.stations, "Combination", true, true, 1);
      ADD_FAILURE() << "accepted";
    } catch (const EServiceError &e) {
      EXPECT_NE(e.Message().indexOf(QLatin1String(c.fault)), -1) << e.what();
    }
  }
  // Names, notes and audiences have their limits too.
  const std::function<void()> tooLong[] = {
      [&] { demo->addDemographic2(me, "6,15,15,99,5,~", QString(201, 'n'), false, true); },
      [&] { demo->addDemographic2(me, QString(20000, '6'), "Long", false, true); },
      [&] { demo->addDayPartGroup2(me, QString(201, 'g'), false, true); },
      [&] { demo->setStationNotes(1, -1, QString(20000, 'n')); },
      [&] { demo->saveUserGroup(me, "STATIONSET", QString(201, 's'), ""); },
  };
  for (const auto &call : tooLong)
    EXPECT_THROW(call(), EServiceError);
  // A selection string the engine cannot read is refused with its reason.
  try {
    demo->addDemographic2(me, "6,15,15", "Broken", false, true);
    ADD_FAILURE() << "accepted";
  } catch (const EServiceError &e) {
    EXPECT_NE(e.Message().indexOf(QLatin1String("selection")), -1) << e.what();
  }
}

// Every station list a request carries is checked like a combination's:
// stations the caller can see, each once. "1," 60,000 times once made a
// switching report of 6 s and 7.7 MB; now it is refused at once, and so is
// the same trick in the reports and the audience lists.
TEST(Bounds, StationAndAudienceListsNameKnownItemsOnce) {
  ServiceProcess service;
  auto demo = service.Session("demo");
  const QString stations = demo->Get_StationList();
  const QRegularExpression guidOf(QStringLiteral("<STATION ID=\"(\\d+)\" GUID=\"([^\"]*)\""));
  std::map<int, QString> guids;
  for (auto it = guidOf.globalMatch(stations); it.hasNext();) {
    auto m = it.next();
    guids[m.captured(1).toInt()] = m.captured(2);
  }
  ASSERT_TRUE(guids.count(1) && guids.count(2));
  auto element = [&](int id) {
    return QStringLiteral("<STATION INDUSTRYCODE=\"\" GUID=\"%1\" COMBIMAKEUPSTRING=\"\" "
                          "NAME=\"Station %2\" PERIODICITY=\"1\"/>")
        .arg(guids[id])
        .arg(id);
  };
  auto v5 = [&](const QString &stationList, const QString &audienceList) {
    TGetDataV5Params p;
    p.searchString = "-6,8,0,0,0,~";
    p.breakString = audienceList.isEmpty() ? "-1" : "-9";
    p.bGetReach = true;
    p.numSurveys = 1;
    p.extendedReachWeeks = 4;
    p.sStations = stationList;
    p.sDemographics = audienceList;
    demo->getData_V5(p);
  };
  const QString audience =
      QStringLiteral("<DEMOGRAPHIC GUID=\"\" NAME=\"Everyone\" SELSTRING=\"\"/>");
  const struct {
    const char *what;
    std::function<void()> call;
    const char *fault;
  } cases[] = {
      {"switching, one station 60,000 times",
       [&] { demo->switchingReport1(8, 1, 0, 1, QString("1,").repeated(60000)); },
       "station 1 more than once"},
      {"switching, a repeat", [&] { demo->switchingReport1(8, 1, 0, 1, "2,3,2,"); },
       "station 2 more than once"},
      {"switching, unknown", [&] { demo->switchingReport1(8, 1, 0, 1, "2,9000,"); },
       "station 9000"},
      {"report, a repeated station",
       [&] { v5("<STATIONLIST>" + element(1) + element(2) + element(1) + "</STATIONLIST>", {}); },
       "more than once"},
      {"report, a repeated audience",
       [&] { v5({}, "<DEMOGRAPHICLIST>" + audience.repeated(3) + "</DEMOGRAPHICLIST>"); },
       "more than once"},
      {"data pump, a repeated station",
       [&] {
         TGetDataV1Params p = PumpRequestOfSurvey(8);
         p.sStations = "1,2,1,";
         demo->getData_V1(p);
       },
       "station 1 more than once"},
      // A saved set's members: items of its kind the user can see, each once.
      {"station set, a repeat",
       [&] {
         demo->saveUserGroup(demo->SessionToken(), "STATIONSET", "Twice",
                             guids[1] + "," + guids[2] + "," + guids[1] + ",");
       },
       "more than once"},
      {"station set, one station 10,000 times",
       [&] {
         demo->saveUserGroup(demo->SessionToken(), "STATIONSET", "Many",
                             (guids[1] + ",").repeated(10000));
       },
       "more than once"},
      {"station set, no such station",
       [&] { demo->saveUserGroup(demo->SessionToken(), "STATIONSET", "Ghost", "{nothing},"); },
       "no station"},
      {"audience set, a station",
       [&] { demo->saveUserGroup(demo->SessionToken(), "AUDIENCESET", "Mixed", guids[1] + ","); },
       "no audience"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    expectFault(c.call, c.fault);
  }
  EXPECT_EQ(demo->getUserGroups(demo->SessionToken(), "STATIONSET").indexOf("Twice"), -1);
  // The same lists without repeats are answered.
  EXPECT_FALSE(demo->switchingReport1(8, 1, 0, 1, "2,3,").isEmpty());
  EXPECT_NO_THROW(v5("<STATIONLIST>" + element(1) + element(2) + "</STATIONLIST>", {}));
  EXPECT_NO_THROW(demo->saveUserGroup(demo->SessionToken(), "STATIONSET", "Once",
                                      guids[1] + "," + guids[2] + ","));
}

// Whatever slips past the checks of its lists, a request computes only so
// many figures and answers only so many bytes: past either, it ends with a
// fault that says so, and the service goes on serving.
TEST(Bounds, ARequestStaysWithinItsBudget) {
  ServiceProcess service(
      ServiceProcess::Options::WithArguments({"--max-cells", "1000", "--max-answer-kib", "4"}));
  ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
  auto demo = service.Session("demo");
  TGetDataV5Params everyStation;
  everyStation.searchString = "-6,8,0,0,0,~";
  everyStation.breakString = "-1,-7"; // about 150 stations by eight days
  everyStation.bGetReach = true;
  everyStation.numSurveys = 1;
  everyStation.extendedReachWeeks = 4;
  const struct {
    const char *what;
    std::function<void()> call;
    const char *fault;
  } cases[] = {
      // 24 hours of 3 + 2 x 20 columns.
      {"switching against 20 stations",
       [&] {
         const QRegularExpression id(QStringLiteral("<STATION ID=\"(\\d+)\""));
         QString list;
         int n = 0;
         for (auto it = id.globalMatch(demo->Get_StationList()); it.hasNext() && n < 20;)
           if (QString s = it.next().captured(1); s != "1") {
             list += s + ",";
             ++n;
           }
         demo->switchingReport1(8, 1, 0, 1, list);
       },
       "more than the 1000 one request may"},
      {"a report of every station by day", [&] { demo->getData_V5(everyStation); },
       "more than the 1000 one request may"},
      {"a diary extract of every record",
       [&] { demo->getDiaries(8, "", "", "", 1, 0, 0, -2, 0, 83); },
       "more than the 4 KiB one answer may be"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    expectFault(c.call, c.fault);
  }
  // Within the budget: answered.
  EXPECT_FALSE(demo->switchingReport1(8, 1, 0, 1, "2,3,").isEmpty());
}

TEST(Bounds, AUserKeepsOnlySoManyItems) {
  ServiceProcess service;
  auto demo = service.Session("demo");
  const QString me = demo->SessionToken();
  for (int i = 0; i < 100; ++i)
    demo->addStation2(me, "1,2,", QString("Combination %1").arg(i), false, true, 1);
  try {
    demo->addStation2(me, "1,2,", "One too many", false, true, 1);
    ADD_FAILURE() << "accepted";
  } catch (const EServiceError &e) {
    EXPECT_NE(e.Message().indexOf(QLatin1String("100 combination stations")), -1) << e.what();
  }
  // Another user is not affected.
  auto colleague = service.Session("colleague");
  EXPECT_NO_THROW(
      colleague->addStation2(colleague->SessionToken(), "1,2,", "Mine", false, true, 1));
}

// Request bodies being received share one budget, counted as their bytes
// come: past it, large requests are turned away while small ones (the
// health check, ordinary calls) still use the last eighth kept for them.
TEST(Bounds, BufferedRequestsShareOneBudget) {
  ServiceProcess service(ServiceProcess::Options::WithArguments(
      {"--max-request-kib", "256", "--max-buffered-mib", "1"}));
  std::vector<std::unique_ptr<TRawConnection>> slow;
  int turnedAway = 0;
  // From addresses of their own, each within its share: 240 KiB of a
  // 250 KiB body each.
  for (int i = 0; i < 6 && !turnedAway; ++i) {
    slow.push_back(
        std::make_unique<TRawConnection>(service.Port(), 0, "127.0.0." + std::to_string(2 + i)));
    ASSERT_TRUE(slow.back()->Send(PostHeader(std::size_t{250} * 1024)));
    ASSERT_TRUE(slow.back()->Send(std::string(std::size_t{240} * 1024, ' ')));
    const std::string answer = slow.back()->Receive(300);
    if (!answer.empty()) {
      EXPECT_EQ(StatusOf(answer), 503) << answer;
      ++turnedAway;
    }
  }
  // Three fit the seven eighths of 1 MiB; the fourth does not.
  EXPECT_EQ(turnedAway, 1);
  EXPECT_EQ(slow.size(), 4u);
  ExpectServing(service);
  TRawConnection check(service.Port());
  const std::string body = SoapEnvelope("<ns:isReady/>");
  check.Send(PostHeader(body.size()) + body);
  EXPECT_EQ(StatusOf(check.Receive(5000)), 200);
  slow.clear();
}

// 64 connections that each announced a body of 1 MiB and sent none once
// took the whole budget of 64 MiB for as long as they reconnected: every
// other request was answered 503, log-ins and HAProxy's health checks
// included. What is announced takes nothing until it comes.
TEST(Bounds, AnnouncedBodiesTakeNothingFromOthers) {
  ServiceProcess service;
  std::vector<std::unique_ptr<TRawConnection>> announcers;
  for (int i = 0; i < 64; ++i) {
    announcers.push_back(std::make_unique<TRawConnection>(service.Port(), 0, "127.0.0.2"));
    ASSERT_TRUE(announcers.back()->Send(PostHeader((std::size_t{1} << 20) - 100)));
  }
  // A request from each address after them: answered.
  for (const char *from : {"127.0.0.2", "127.0.0.3"}) {
    SCOPED_TRACE(from);
    TRawConnection check(service.Port(), 0, from);
    const std::string body = SoapEnvelope("<ns:isReady/>");
    check.Send(PostHeader(body.size()) + body);
    EXPECT_EQ(StatusOf(check.Receive(5000)), 200);
  }
  ExpectServing(service);
  EXPECT_EQ(service.Session("demo")->SessionToken().size(), 64);
  for (const auto &a : announcers)
    EXPECT_FALSE(a->HasData()); // none was turned away
}

TEST(Bounds, OneAddressHoldsOnlySoManyConnections) {
  ServiceProcess service(
      ServiceProcess::Options::WithArguments({"--max-connections-per-address", "8"}));
  std::vector<std::unique_ptr<TRawConnection>> idle;
  for (int i = 0; i < 8; ++i) {
    idle.push_back(std::make_unique<TRawConnection>(service.Port()));
    ASSERT_TRUE(idle.back()->Connected());
  }
  TRawConnection ninth(service.Port());
  ninth.Send(PostHeader(0));
  EXPECT_EQ(StatusOf(ninth.Receive(2000)), 503);
  idle.clear();
  // Closed connections are counted out again: eight at once are served.
  auto eightServed = [&] {
    std::vector<std::unique_ptr<TRawConnection>> eight;
    for (int i = 0; i < 8; ++i) {
      eight.push_back(std::make_unique<TRawConnection>(service.Port()));
      eight.back()->Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    }
    return std::all_of(eight.begin(), eight.end(), [](const auto &c) {
      const int status = StatusOf(c->Receive(2000));
      return status != 0 && status != 503;
    });
  };
  EXPECT_TRUE(WaitFor(eightServed));
  ExpectServing(service);
}

// By default an office of 200 analysers behind one NAT address is served
// even when each holds a connection and some run data pumps: 300 open at
// once from loopback are all answered.
TEST(Bounds, AnOfficeBehindOneAddressIsServedByDefault) {
  ServiceProcess service;
  std::vector<std::unique_ptr<TRawConnection>> office;
  for (int i = 0; i < 300; ++i) {
    office.push_back(std::make_unique<TRawConnection>(service.Port()));
    ASSERT_TRUE(office.back()->Connected()) << i;
  }
  int served = 0;
  for (auto &c : office) {
    c->Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const int status = StatusOf(c->Receive(5000));
    served += status != 0 && status != 503;
  }
  EXPECT_EQ(served, 300);
  ExpectServing(service);
}

// Answers are written by the I/O thread: callers that never read a large
// answer hold no worker, even with only one.
TEST(Bounds, CallersThatDoNotReadTheirAnswersHoldNoWorker) {
  ServiceProcess service(ServiceProcess::Options::WithArguments(
      {"--workers", "1", "--demo-questions", "1043", "--demo-answers", "150000"}));
  const std::string request = SoapEnvelope("<ns:Get_QuestionGroupListA><userID>0</userID>"
                                           "</ns:Get_QuestionGroupListA>");
  std::vector<std::unique_ptr<TRawConnection>> stuck;
  for (int i = 0; i < 8; ++i) {
    stuck.push_back(std::make_unique<TRawConnection>(service.Port(), 4096));
    ASSERT_TRUE(stuck.back()->Send(PostHeader(request.size(), "Get_QuestionGroupListA") + request));
  }
  // The worker has produced all eight answers of several MB: each has
  // begun to arrive.
  ASSERT_TRUE(WaitFor(
      [&] {
        return std::all_of(stuck.begin(), stuck.end(), [](const auto &c) { return c->HasData(); });
      },
      60000));
  for (int i = 0; i < 3; ++i)
    ExpectServing(service);
  stuck.clear();
}

// 16 callers asking for answers of 32 MB and never reading them once took
// the service from 225 MiB to 1.1 GiB, and 64 ended it (std::bad_alloc).
// Answers waiting for their readers count in a budget, of which one address
// holds a share: past it, its further calls are refused with 503, while
// others are served.
TEST(Bounds, AnswersNobodyReadsStayWithinTheirBudget) {
  ServiceProcess service(ServiceProcess::Options::WithArguments(
      {"--demo-questions", "1043", "--demo-answers", "150000", "--max-unsent-mib", "32"}));
  ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
  const std::string request = SoapEnvelope("<ns:Get_QuestionGroupListA><userID>0</userID>"
                                           "</ns:Get_QuestionGroupListA>");
  const std::string call = PostHeader(request.size(), "Get_QuestionGroupListA") + request;
  std::size_t answerBytes = 0;
  {
    TRawConnection reader(service.Port());
    reader.Send(call);
    answerBytes = reader.Receive(60000).size();
  }
  ASSERT_GT(answerBytes, std::size_t{2} << 20);
  const long before = ProcessMemoryKiB(service.Pid());
  std::vector<std::unique_ptr<TRawConnection>> stuck;
  for (int i = 0; i < 48; ++i) {
    stuck.push_back(std::make_unique<TRawConnection>(service.Port(), 4096, "127.0.0.2"));
    ASSERT_TRUE(stuck.back()->Send(call));
  }
  ASSERT_TRUE(WaitFor(
      [&] {
        return std::all_of(stuck.begin(), stuck.end(), [](const auto &c) { return c->HasData(); });
      },
      120000));
  int refused = 0;
  for (const auto &c : stuck)
    refused += c->PeekStatus() == 503;
  // The share is 8 MiB: a few answers, and those the workers were making.
  EXPECT_GE(refused, 48 - 4 - static_cast<int>((std::size_t{8} << 20) / answerBytes) - 2);
  const long grown = ProcessMemoryKiB(service.Pid()) - before;
#if defined(TAVRO_TEST_ASAN)
  // AddressSanitizer keeps freed blocks out of use for a while (up to
  // 256 MiB of them) to catch use after free.
  const long quarantine = 256L * 1024;
#else
  const long quarantine = 0;
#endif
  EXPECT_LT(grown, 8L * 1024 + 8L * static_cast<long>(answerBytes / 1024) + 64L * 1024 + quarantine)
      << "KiB; answers of " << answerBytes << " bytes";
  TRawConnection other(service.Port(), 0, "127.0.0.3");
  other.Send(call);
  EXPECT_EQ(StatusOf(other.Receive(60000)), 200);
  ExpectServing(service);
  // Answers not taken for 30 seconds are dropped, and their bytes given
  // back: the address is served again.
  int tries = 0;
  EXPECT_TRUE(WaitFor(
      [&] {
        ++tries;
        TRawConnection again(service.Port(), 0, "127.0.0.2");
        again.Send(call);
        if (StatusOf(again.Receive(60000)) == 200)
          return true;
        std::this_thread::sleep_for(std::chrono::seconds(1)); // at most 90 tries
        return false;
      },
      90000))
      << tries << " tries";
}

// Ten clients calling operations open without a log-in in a loop made a
// normal client wait behind all their calls. Requests wait for a worker by
// address in turn: the next free worker takes the request of an address
// that has fewer in the workers.
TEST(Bounds, AFloodFromOneAddressDoesNotQueueOthersBehindIt) {
  ServiceProcess service(ServiceProcess::Options::WithArguments(
      {"--workers", "1", "--demo-questions", "1043", "--demo-answers", "150000"}));
  const std::string request = SoapEnvelope("<ns:Get_QuestionGroupListA><userID>0</userID>"
                                           "</ns:Get_QuestionGroupListA>");
  const std::string call = PostHeader(request.size(), "Get_QuestionGroupListA") + request;
  std::vector<std::unique_ptr<TRawConnection>> flood;
  for (int i = 0; i < 40; ++i) {
    flood.push_back(std::make_unique<TRawConnection>(service.Port(), 0, "127.0.0.2"));
    ASSERT_TRUE(flood.back()->Send(call));
  }
  // Once the first call is answered, the rest wait their turn.
  ASSERT_TRUE(WaitFor(
      [&] {
        return std::any_of(flood.begin(), flood.end(), [](const auto &c) { return c->HasData(); });
      },
      60000));
  TRawConnection mine(service.Port(), 0, "127.0.0.1");
  const std::string ready = SoapEnvelope("<ns:isReady/>");
  mine.Send(PostHeader(ready.size()) + ready);
  ASSERT_TRUE(mine.HasData(120000));
  int servedBefore = 0;
  for (const auto &c : flood)
    servedBefore += c->PeekStatus() == 200;
  EXPECT_LE(servedBefore, 6) << "of the flood's 40 calls were answered before the other's one";
  EXPECT_EQ(StatusOf(mine.Receive(1000)), 200);
}

// A full disk is reported as such to the caller, not as an internal error,
// and the service stores again once there is room.
TEST(Bounds, AFullDiskIsReportedAsSuch) {
  if (OnPostgres())
    GTEST_SKIP() << "SQLite only: the disk of a database file";
  ServiceProcess::Options options;
  options.demo = false; // a small database: a user and nothing else
  ServiceProcess service(options);
  ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
  ASSERT_EQ(service.Command({"adduser", "writer"}, "writer\n"), 0);
  auto writer = service.Session("writer");
  const QString me = writer->SessionToken();
  writer->saveUserGroup(me, "STATIONSET", "Before", "");

  // The service may write no file beyond 256 KiB from now on.
  rlimit small{rlim_t{256} * 1024, RLIM_INFINITY};
  ASSERT_EQ(prlimit(service.Pid(), RLIMIT_FSIZE, &small, nullptr), 0);
  // Members name stations, of which this database has none: many sets of
  // long names instead, each a page or two of the write-ahead log.
  const QString name = QString(190, 's');
  std::string fault;
  for (int i = 0; i < 400 && fault.empty(); ++i) {
    try {
      writer->saveUserGroup(me, "STATIONSET", name + QString::number(i), "");
    } catch (const EServiceError &e) {
      fault = e.Message().toStdString();
    }
  }
  EXPECT_EQ(fault, "the service could not store the change: its disk is full") << service.Log();

  rlimit none{RLIM_INFINITY, RLIM_INFINITY};
  ASSERT_EQ(prlimit(service.Pid(), RLIMIT_FSIZE, &none, nullptr), 0);
  EXPECT_NO_THROW(writer->saveUserGroup(me, "STATIONSET", "After", ""));
  EXPECT_NE(writer->getUserGroups(me, "STATIONSET").indexOf("After"), -1);
}

TEST(Bounds, AReadOnlyDatabaseIsReportedAsSuch) {
  if (OnPostgres())
    GTEST_SKIP() << "SQLite only: a read-only database file";
  if (geteuid() == 0)
    GTEST_SKIP() << "root writes read-only files";
  ServiceProcess first;
  const QString db = first.DatabasePath();
  const QString session = first.Session("demo")->SessionToken();
  ASSERT_EQ(first.Stop(), 0);
  ASSERT_EQ(chmod(db.toLocal8Bit().constData(), 0444), 0);
  ServiceProcess second(ServiceProcess::Options::OnDatabase(db, false));
  ASSERT_TRUE(second.Started()) << second.StartError().toStdString();
  auto ws = second.Proxy();
  ws->SetSessionToken(session);
  // Reading goes on; storing is refused with the reason.
  EXPECT_TRUE(ws->Get_DemographicList2(session).startsWith("<DEMOGRAPHICLIST>"));
  try {
    ws->addDemographic2(session, "6,15,15,99,5,~", "Read-only", false, true);
    ADD_FAILURE() << "stored";
  } catch (const EServiceError &e) {
    EXPECT_EQ(e.Message(), "the service could not store the change: its database is read-only");
  }
  chmod(db.toLocal8Bit().constData(), 0644);
}
