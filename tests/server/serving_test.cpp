// tavro-service as a process: start-up, log-in answers, the web root,
// hostile requests, concurrent clients and shutdown.

#include "service_process.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

using namespace tavro;
using namespace tavro::test;

namespace {

// A session token: 64 lower-case hexadecimal digits.
bool LooksLikeSession(const QString &s) {
  static const QRegularExpression token(QStringLiteral("^[0-9a-f]{64}$"));
  return token.match(s).hasMatch();
}

std::string FaultString(const std::string &body) {
  auto b = body.find("<faultstring");
  if (b == std::string::npos)
    return {};
  b = body.find('>', b) + 1;
  return body.substr(b, body.find("</faultstring>") - b);
}

} // namespace

TEST(ServiceLogin, AnswersTheCodesTheAnalyserKnows) {
  ServiceProcess service;
  auto ws = service.Proxy();
  struct TCase {
    const char *user, *password, *host, *expected; // "session": a new session's token
  } cases[] = {
      {"demo", "demo", "any-pc", "session"},
      {"DEMO", "demo", "any-pc", "session"}, // user names ignore case
      {"demo", "Demo", "any-pc", "-799"},    // passwords do not
      {"demo", "", "any-pc", "-799"},
      {"nobody", "demo", "any-pc", "-799"},
      {"", "", "", "-799"},
      // Bound to other networks: the right password is refused from here,
      // whatever host the caller claims to be; a wrong one is answered as
      // for any name, so that the answer tells no one which names exist
      // and are bound.
      {"office", "office", "office-pc", "-798"},
      {"office", "wrong", "office-pc", "-799"},
      // Disabled: answered as a wrong password, so that the answer does not
      // confirm the password.
      {"former", "former", "any-pc", "-799"},
      {"admin", "admin", "any-pc", "session"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password + "@" + c.host);
    QString got = ws->login2(c.user, c.password, c.host);
    if (std::string(c.expected) == "session")
      EXPECT_TRUE(LooksLikeSession(got)) << got.toStdString();
    else
      EXPECT_EQ(got.toStdString(), c.expected);
    // The proxy sends the new session from now on, and none after a refusal.
    EXPECT_EQ(ws->SessionToken(), c.expected == std::string("session") ? got : QString());
  }
  // Every log-in starts a session of its own; both stay open.
  auto first = service.Session("demo"), second = service.Session("demo");
  EXPECT_NE(first->SessionToken(), second->SessionToken());
  for (auto *p : {first.get(), second.get()})
    EXPECT_TRUE(p->Get_UserStationList2(p->SessionToken()).startsWith("<STATIONLIST>"));
  // The host name the analyser sends is kept in the log only.
  EXPECT_NE(service.Log().find("user=demo op=login2"), std::string::npos);
  EXPECT_NE(service.Log().find("host \"office-pc\""), std::string::npos);
}

TEST(ServiceLogin, AddUserCommandStoresAUserThatCanLogIn) {
  ServiceProcess service;
  std::string out;
  int status = service.Command({"adduser", "Zoë & Co"}, "s3cret \"quoted\"\n", &out);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  auto ws = service.Proxy();
  EXPECT_TRUE(LooksLikeSession(ws->login2("Zoë & Co", "s3cret \"quoted\"", "pc")));
  EXPECT_EQ(ws->login2("Zoë & Co", "s3cret", "pc").toStdString(), "-799");
  // A second user of the same name is refused, and so is a list of
  // addresses that does not read.
  status = service.Command({"adduser", "zoë & co"}, "other\n");
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  status = service.Command({"adduser", "Bound", "--allow", "office-pc"}, "other\n");
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ServiceStore, KeepsItsDataAndSessionsAcrossRestartsAndRefusesANewerSchema) {
  if (OnPostgres())
    GTEST_SKIP() << "SQLite only: copies and edits the database file";
  ServiceProcess first;
  std::string db = first.DatabasePath().toStdString();
  const QString session = first.Session("demo")->SessionToken();
  std::string folder = first.Folder().toStdString() + "-copy";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(first.Stop(), 0);
  std::filesystem::copy_file(db, folder + "/tavro.db");

  {
    // Without --demo the existing data is served as it is, and a session
    // started before the restart goes on.
    ServiceProcess second(
        ServiceProcess::Options::OnDatabase(QString::fromStdString(folder + "/tavro.db"), false));
    auto ws = second.Proxy();
    ws->SetSessionToken(session);
    EXPECT_TRUE(ws->Get_DemographicList2(session).startsWith("<DEMOGRAPHICLIST>"));
  }

  // A database from a later release is not touched.
  std::string out;
  RunProgram({"/usr/bin/sqlite3", folder + "/tavro.db",
              "INSERT INTO schema_version VALUES(999, 'later');"},
             "", &out);
  int status = RunProgram(
      {BinDir() + "/tavro-service", "--db", folder + "/tavro.db", "--port", "0"}, "", &out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  std::filesystem::remove_all(folder);
}

TEST(ServiceCalls, ReadinessAndServerList) {
  ServiceProcess service;
  auto ws = service.Proxy();
  EXPECT_TRUE(ws->isReady());
  QString list = ws->serverList();
  for (const char *suffix : {"/soap/IQELTavroWS", "/wsdl/IQELTavroWS"})
    EXPECT_TRUE(list.contains(service.BaseAddress() + suffix)) << list.toStdString();
  // Every call is logged with its operation and outcome.
  EXPECT_NE(service.Log().find("op=serverList"), std::string::npos);
}

TEST(ServiceWebRoot, ServesWsdlHelpAndBanner) {
  ServiceProcess service;
  auto wsdl = service.Http("GET", "/webservices/qeltavws.dll/wsdl/IQELTavroWS");
  EXPECT_EQ(wsdl.status, 200);
  EXPECT_NE(wsdl.body.find("<definitions name=\"IQELTavroWSservice\""), std::string::npos);
  // The WSDL points at the address the service listens on.
  EXPECT_NE(
      wsdl.body.find("location=\"" + service.BaseAddress().toStdString() + "/soap/IQELTavroWS\""),
      std::string::npos);

  auto home = service.Http("GET", "/analyserhelp/");
  ASSERT_EQ(home.status, 200);
  // Every page the help home links to exists.
  int links = 0;
  for (auto p = home.body.find("href=\""); p != std::string::npos;
       p = home.body.find("href=\"", p + 1)) {
    std::string href = home.body.substr(p + 6, home.body.find('"', p + 6) - p - 6);
    if (href.front() != '/')
      href = "/analyserhelp/" + href;
    SCOPED_TRACE(href);
    auto page = service.Http("GET", href);
    EXPECT_EQ(page.status, 200);
    if (href.ends_with(".css"))
      continue;
    EXPECT_NE(page.body.find("<h1>"), std::string::npos);
    ++links;
  }
  EXPECT_GE(links, 3);
  // The analyser's Help command asks for index.htm; the ".html" names work too.
  for (const char *name : {"/analyserhelp/index.htm", "/analyserhelp/index.html", "/"})
    EXPECT_EQ(service.Http("GET", name).body, home.body) << name;
  EXPECT_EQ(service.Http("GET", "/analyserhelp/login.htm").status, 200);
  // No banner promises a command the analyser does not have (decimal
  // places are not on the table's menu), shows its own number or sends the
  // planner to a path of the service.
  for (int id = 0; id < 5; ++id) {
    SCOPED_TRACE(id);
    const std::string body =
        service.Http("GET", "/analyserclientpage.asp?bannerid=" + std::to_string(id)).body;
    for (const char *unwanted : {"decimal", "(banner", "/analyserhelp/"})
      EXPECT_EQ(body.find(unwanted), std::string::npos) << unwanted;
  }

  auto b1 = service.Http("GET", "/analyserclientpage.asp?bannerid=1&userid={A}");
  auto b2 = service.Http("GET", "/analyserclientpage.asp?bannerid=2&userid={A}");
  EXPECT_EQ(b1.status, 200);
  EXPECT_EQ(b2.status, 200);
  EXPECT_NE(b1.body, b2.body);
  // The user id is never echoed into the page.
  auto hostile = service.Http("GET", "/analyserclientpage.asp?bannerid=1&userid=<script>");
  EXPECT_EQ(hostile.body.find("<script>"), std::string::npos);

  EXPECT_EQ(service.Http("GET", "/nothing/here").status, 404);
  EXPECT_EQ(service
                .Http("POST", "/webservices/qeltavws.dll/soap/Other", SoapEnvelope("<ns:isReady/>"),
                      "Content-Type: text/xml\r\n")
                .status,
            404);
}

TEST(ServiceHostile, BadRequestsGetFaultsAndServingGoesOn) {
  ServiceProcess service;
  const std::string soapPath = "/webservices/qeltavws.dll/soap/IQELTavroWS";
  const std::string xml = "Content-Type: text/xml; charset=utf-8\r\n";
  struct TCase {
    const char *what;
    std::string body;
  } faults[] = {
      {"unknown operation", SoapEnvelope("<ns:noSuchThing/>")},
      {"integer parameter with text",
       SoapEnvelope("<ns:Get_QuestionGroupListA><userID>twelve</userID>"
                    "</ns:Get_QuestionGroupListA>")},
      {"boolean parameter with text",
       SoapEnvelope("<ns:stationCompetitorsV1><stationID>1</stationID>"
                    "<bIncludeNational>perhaps</bIncludeNational>"
                    "<bIncludeCommercial>true</bIncludeCommercial></ns:stationCompetitorsV1>")},
      {"integer overflow", SoapEnvelope("<ns:getStationNotes><StationID>99999999999999</StationID>"
                                        "</ns:getStationNotes>")},
      {"mismatched tags", SoapEnvelope("<ns:login2><username>a</password></ns:login2>")},
      {"deep nesting",
       SoapEnvelope("<ns:login2><username>" + std::string(5000, '\0') + "</username></ns:login2>")},
  };
  // Deep nesting needs real elements, not the NULs above.
  faults[5].body = SoapEnvelope("<ns:login2>" + [] {
    std::string s;
    for (int i = 0; i < 2000; ++i)
      s += "<x>";
    for (int i = 0; i < 2000; ++i)
      s += "</x>";
    return s;
  }() + "</ns:login2>");
  for (const auto &c : faults) {
    SCOPED_TRACE(c.what);
    auto a = service.Http("POST", soapPath, c.body, xml);
    EXPECT_EQ(a.status, 500);
    EXPECT_FALSE(FaultString(a.body).empty()) << a.body.substr(0, 300);
  }

  // Not SOAP at all: a fault all the same.
  for (const char *body : {"hello there", "<x", "<a><b></a>", ""}) {
    SCOPED_TRACE(body);
    auto a = service.Http("POST", soapPath, body, xml);
    EXPECT_EQ(a.status, 500);
    EXPECT_FALSE(FaultString(a.body).empty()) << a.body.substr(0, 300);
  }
  // Too big, or of unknown length: refused before the body is read.
  auto huge = service.Http(
      "POST", soapPath,
      SoapEnvelope("<ns:login2><username>" + std::string(20u << 20, 'x') +
                   "</username><password>p</password><credentials>c</credentials></ns:login2>"),
      xml);
  EXPECT_EQ(huge.status, 413);
  auto chunked = service.Http("POST", soapPath, "", xml + "Transfer-Encoding: chunked\r\n");
  EXPECT_EQ(chunked.status, 411);
  EXPECT_EQ(service.Http("DELETE", soapPath).status, 405);
  // The length of a body must be said once (a repeat with the same value is
  // harmless): two that differ would let a proxy in front read another
  // request than the service does.
  const std::string ready = SoapEnvelope("<ns:isReady/>");
  const std::string length = std::to_string(ready.size());
  const struct {
    const char *what;
    std::string fields; // before the Content-Length the test program sends
    int status;
  } framings[] = {
      {"a second, shorter length", "Content-Length: 10\r\n", 400},
      {"a second, longer length", "Content-Length: " + std::to_string(ready.size() + 1) + "\r\n",
       400},
      {"a list of two lengths", "Content-Length: " + length + ", 10\r\n", 400},
      {"the same length twice", "Content-Length: " + length + "\r\n", 200},
      {"the same length listed twice", "Content-Length: " + length + ", " + length + "\r\n", 200},
  };
  for (const auto &f : framings) {
    SCOPED_TRACE(f.what);
    EXPECT_EQ(service.Http("POST", soapPath, ready, xml + f.fields).status, f.status);
  }

  // The service still answers properly.
  auto ws = service.Proxy();
  EXPECT_TRUE(ws->isReady());
  EXPECT_TRUE(LooksLikeSession(ws->login2("demo", "demo", "pc")));
}

TEST(ServiceConcurrency, StalledClientsDoNotHoldUpOthers) {
  ServiceProcess service; // four workers
  // More connections than workers that send half a request and then
  // nothing, and some that send nothing at all.
  std::vector<int> stalled;
  for (int i = 0; i < 10; ++i) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(service.Port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    std::string partial = "POST /webservices/qeltavws.dll/soap/IQELTavroWS HTTP/1.1\r\n"
                          "Content-Length: 500\r\n\r\n<?xml";
    if (i % 2) {
      ASSERT_GT(send(s, partial.data(), partial.size(), 0), 0);
    }
    stalled.push_back(s);
  }
  // Several clients at once, each with a receive time-out far below the
  // service's own, so a client queued behind the stalled ones would fail.
  std::atomic<int> ok{0}, failed{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 6; ++i)
    clients.emplace_back([&] {
      try {
        auto ws = service.Proxy(10);
        for (int k = 0; k < 3; ++k)
          if (LooksLikeSession(ws->login2("demo", "demo", "pc")) && ws->isReady())
            ++ok;
      } catch (const std::exception &) {
        ++failed;
      }
    });
  for (auto &t : clients)
    t.join();
  for (int s : stalled)
    close(s);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(ok.load(), 18);
}

TEST(ServiceLifetime, StopsCleanlyOnSigterm) {
  ServiceProcess service;
  EXPECT_TRUE(service.Proxy()->isReady());
  int status = service.Stop();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
