// The HTTP side of tavro-service as HTTP clients other than the analyser
// use it: connections kept open, "Expect: 100-continue" and HEAD.

#include "server/http/soap_server.h"
#include "service_process.h"

#include "service/soap/service_error.h"
#include "service/soap/soap_service_proxy.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tavro;
using namespace tavro::test;

namespace {

const std::string kSoapPath = "/webservices/qeltavws.dll/soap/IQELTavroWS";
const std::string kWsdlPath = "/webservices/qeltavws.dll/wsdl/IQELTavroWS";

struct TAnswer {
  int status = 0; // 0: none (closed, or nothing within the wait)
  std::string header, body;
};

std::string Lower(std::string s) {
  for (auto &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One connection that reads answers one at a time by their Content-Length.
class TClient {
public:
  explicit TClient(int port) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  }
  ~TClient() { close(m_fd); }
  TClient(const TClient &) = delete;
  TClient &operator=(const TClient &) = delete;

  bool Connected() const { return m_connected; }
  void Send(const std::string &bytes) {
    ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  // The next answer; a HEAD answer has no body whatever its length says.
  TAnswer Answer(bool head = false, int ms = 10000) {
    TAnswer a;
    std::size_t end;
    while ((end = m_in.find("\r\n\r\n")) == std::string::npos)
      if (!fill(ms))
        return a;
    a.header = m_in.substr(0, end + 2);
    m_in.erase(0, end + 4);
    a.status = std::atoi(a.header.c_str() + 9);
    const std::string lower = Lower(a.header);
    std::size_t length = 0;
    if (auto p = lower.find("\r\ncontent-length:"); p != std::string::npos)
      length = std::stoul(a.header.substr(p + 17));
    if (head || a.status == 100)
      length = 0;
    while (m_in.size() < length)
      if (!fill(ms))
        return TAnswer{};
    a.body = m_in.substr(0, length);
    m_in.erase(0, length);
    return a;
  }
  // True when the service closed the connection (within `ms`).
  bool ClosedByPeer(int ms = 10000) {
    pollfd p{m_fd, POLLIN, 0};
    char c;
    return poll(&p, 1, ms) > 0 && recv(m_fd, &c, 1, MSG_PEEK) == 0;
  }
  // Whether anything arrived within `ms` (kept for answer()).
  bool AnythingWithin(int ms) { return !m_in.empty() || fill(ms); }

private:
  bool fill(int ms) {
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
      return false;
    char buf[65536];
    const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
    if (n <= 0)
      return false;
    m_in.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  int m_fd = -1;
  bool m_connected = false;
  std::string m_in;
};

std::string Header(const TAnswer &a, const std::string &name) {
  const std::string lower = Lower(a.header);
  auto p = lower.find("\r\n" + name + ":");
  if (p == std::string::npos)
    return {};
  p += name.size() + 3;
  auto value = a.header.substr(p, a.header.find("\r\n", p) - p);
  return value.substr(value.find_first_not_of(' '));
}

std::string IsReadyCall(const std::string &version = "HTTP/1.1",
                        const std::string &extra = std::string()) {
  const std::string body = SoapEnvelope("<ns:isReady/>");
  return "POST " + kSoapPath + " " + version +
         "\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
         "SOAPAction: \"urn:qeltavrowsIntf-IQELTavroWS#isReady\"\r\n" +
         extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool AnswersReady(const TAnswer &a) {
  return a.status == 200 && a.body.find(">true<") != std::string::npos;
}

} // namespace

// One connection serves one call after another, also calls sent before the
// answer to the one before; it closes when the client asks, or after the
// answer to an HTTP/1.0 client that did not ask to keep it.
TEST(Http, ConnectionsStayOpenForFurtherCalls) {
  ServiceProcess &service = SharedDemoService();
  {
    TClient c(service.Port());
    ASSERT_TRUE(c.Connected());
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      c.Send(IsReadyCall());
      TAnswer a = c.Answer();
      EXPECT_TRUE(AnswersReady(a)) << a.header << a.body;
      EXPECT_EQ(Lower(Header(a, "connection")), "keep-alive");
    }
    // Two calls in one write, then a page: three answers in order.
    c.Send(IsReadyCall() + IsReadyCall() + "GET " + kWsdlPath + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(AnswersReady(c.Answer()));
    EXPECT_TRUE(AnswersReady(c.Answer()));
    TAnswer page = c.Answer();
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("definitions"), std::string::npos);
    c.Send(IsReadyCall("HTTP/1.1", "Connection: close\r\n"));
    TAnswer last = c.Answer();
    EXPECT_TRUE(AnswersReady(last));
    EXPECT_EQ(Lower(Header(last, "connection")), "close");
    EXPECT_TRUE(c.ClosedByPeer());
  }
  struct TCase {
    const char *version, *connection;
    bool keptOpen;
  } cases[] = {
      {"HTTP/1.0", "", false},
      {"HTTP/1.0", "Connection: keep-alive\r\n", true},
      {"HTTP/1.1", "Connection: Close\r\n", false},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(std::string(k.version) + " " + k.connection);
    TClient c(service.Port());
    c.Send(IsReadyCall(k.version, k.connection));
    EXPECT_TRUE(AnswersReady(c.Answer()));
    if (k.keptOpen) {
      c.Send(IsReadyCall(k.version, k.connection));
      EXPECT_TRUE(AnswersReady(c.Answer()));
    } else {
      EXPECT_TRUE(c.ClosedByPeer());
    }
  }
}

// A client that waits for "100 Continue" gets it as soon as its header is
// accepted, and the answer once the body follows; a refused header gets the
// refusal instead, and an expectation the service does not know is refused.
TEST(Http, ExpectContinueIsAnsweredBeforeTheBody) {
  ServiceProcess &service = SharedDemoService();
  const std::string call = IsReadyCall("HTTP/1.1", "Expect: 100-continue\r\n");
  const auto split = call.find("\r\n\r\n") + 4;
  {
    TClient c(service.Port());
    c.Send(call.substr(0, split));
    TAnswer interim = c.Answer();
    EXPECT_EQ(interim.status, 100) << interim.header;
    c.Send(call.substr(split));
    EXPECT_TRUE(AnswersReady(c.Answer()));
  }
  {
    // Larger than the service accepts: refused at once, no "100 Continue".
    TClient c(service.Port());
    c.Send("POST " + kSoapPath +
           " HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 900000000\r\n\r\n");
    EXPECT_EQ(c.Answer().status, 413);
  }
  {
    TClient c(service.Port());
    c.Send("POST " + kSoapPath +
           " HTTP/1.1\r\nHost: x\r\nExpect: something-else\r\nContent-Length: 10\r\n\r\n");
    EXPECT_EQ(c.Answer().status, 417);
  }
}

// HEAD answers what GET would, without the body.
TEST(Http, HeadAnswersTheHeaderOfAGet) {
  ServiceProcess &service = SharedDemoService();
  for (const std::string &path : {kWsdlPath, std::string("/webservices/qeltavws.dll/nothing")}) {
    SCOPED_TRACE(path);
    TClient c(service.Port());
    c.Send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    TAnswer get = c.Answer();
    c.Send("HEAD " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    TAnswer head = c.Answer(true);
    EXPECT_EQ(head.status, get.status);
    EXPECT_EQ(Header(head, "content-length"), std::to_string(get.body.size()));
    EXPECT_EQ(Header(head, "content-type"), Header(get, "content-type"));
    // Nothing follows the header: the connection's next answer is clean.
    c.Send(IsReadyCall());
    EXPECT_TRUE(AnswersReady(c.Answer()));
  }
}

// Behind a trusted proxy each request's own X-Forwarded-For names its
// client: a proxy sends the requests of many clients on one kept-open
// connection, and a request without the field is the proxy's own. (The
// first request's address once stuck to the connection: a user bound to
// another address logged in with the next request.)
TEST(Http, OnAProxysConnectionEachRequestCarriesItsOwnAddress) {
  ServiceProcess service(ServiceProcess::Options::WithArguments({"--trusted-proxy", "127.0.0.1"}));
  ASSERT_EQ(service.Command({"allow", "office", "192.0.2.0/24"}), 0);
  const std::string body = SoapEnvelope("<ns:login2><username>office</username><password>office"
                                        "</password><credentials>pc</credentials></ns:login2>");
  auto login = [&](const char *forwardedFor) {
    return "POST " + kSoapPath +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
           "SOAPAction: \"urn:qeltavrowsIntf-IQELTavroWS#login2\"\r\n" +
           (forwardedFor ? "X-Forwarded-For: " + std::string(forwardedFor) + "\r\n" : "") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const struct {
    const char *forwardedFor; // none: the proxy's own request
    bool admitted;
  } steps[] = {
      {"192.0.2.7", true},     {nullptr, false},    {"192.0.2.8", true},
      {"198.51.100.9", false}, {"192.0.2.9", true}, {nullptr, false},
  };
  TClient proxy(service.Port());
  ASSERT_TRUE(proxy.Connected());
  for (const auto &step : steps) {
    SCOPED_TRACE(step.forwardedFor ? step.forwardedFor : "(none)");
    proxy.Send(login(step.forwardedFor));
    const TAnswer a = proxy.Answer();
    ASSERT_EQ(a.status, 200) << a.header;
    const auto start = a.body.find('>', a.body.find("<return")) + 1;
    const std::string got = a.body.substr(start, a.body.find("</return>") - start);
    if (step.admitted)
      EXPECT_EQ(got.size(), 64u) << got;
    else
      EXPECT_EQ(got, "-798");
  }
}

TEST(Http, TheConnectionFieldSaysWhatHappensNext) {
  struct TCase {
    const char *answer;
    bool keepAlive;
    const char *expected;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok", true,
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok"},
      {"HTTP/1.1 200 OK\r\nconnection: keep-alive\r\nContent-Length: 2\r\n\r\nok", false,
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"},
      {"HTTP/1.1 500 Error\r\nContent-Length: 0\r\n\r\n", true,
       "HTTP/1.1 500 Error\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n"},
      // A body that mentions the field is left alone.
      {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nConnection: ", true,
       "HTTP/1.1 200 OK\r\nContent-Length: 12\r\nConnection: keep-alive\r\n\r\nConnection: "},
  };
  for (const auto &k : cases)
    EXPECT_EQ(server::WithConnectionField(k.answer, k.keepAlive), k.expected);
}

// An https:// address pointed at the plain HTTP port: the service answers
// the TLS greeting at once with a plain refusal that says why, and the
// analyser's proxy tells the user to use http:// (it once waited out its
// time-out with nothing to say).
TEST(Http, ATlsGreetingOnThePlainPortIsAnsweredAtOnce) {
  ServiceProcess service;
  TClient client(service.Port());
  ASSERT_TRUE(client.Connected());
  // The start of a TLS ClientHello record.
  client.Send(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11));
  const TAnswer a = client.Answer();
  EXPECT_EQ(a.status, 400);
  EXPECT_NE(a.body.find("plain HTTP"), std::string::npos) << a.body;

  QString https = service.BaseAddress();
  https.replace("http://", "https://");
  try {
    CreateServiceProxy(false, https)->isReady();
    ADD_FAILURE() << "answered";
  } catch (const EServiceError &e) {
    EXPECT_EQ(e.ErrorKind(), EServiceError::Kind::Transport);
    EXPECT_TRUE(e.Message().contains("plain HTTP")) << e.what();
    EXPECT_TRUE(e.Message().contains(https)) << e.what();
  }
  EXPECT_TRUE(service.Proxy()->isReady());
}
