#include "server/http/soap_server.h"

#include "server/http/call_context.h"
#include "server/http/call_log.h"
#include "server/http/connection_table.h"
#include "server/http/health.h"
#include "server/http/metrics.h"
#include "server/http/service_state.h"
#include "server/http/web_pages.h"

#include "soapIQELTavroWSserviceService.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace tavro::server {

TCallContext &CurrentCall() {
  thread_local TCallContext context;
  return context;
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kSoapPath = "/webservices/qeltavws.dll/soap/IQELTavroWS";

double Millis(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

const char *Reason(int status) {
  switch (status) {
  case 200:
    return "OK";
  case 400:
    return "Bad Request";
  case 403:
    return "Forbidden";
  case 404:
    return "Not Found";
  case 405:
    return "Method Not Allowed";
  case 408:
    return "Request Timeout";
  case 411:
    return "Length Required";
  case 413:
    return "Payload Too Large";
  case 415:
    return "Unsupported Media Type";
  case 417:
    return "Expectation Failed";
  case 431:
    return "Request Header Fields Too Large";
  case 500:
    return "Internal Server Error";
  case 503:
    return "Service Unavailable";
  }
  return "Error";
}

// A whole HTTP answer.
std::string HttpAnswer(int status, const std::string &contentType, const std::string &body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
         "\r\nServer: tavro-service\r\nContent-Type: " + contentType +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}

std::string XmlEscape(const std::string &s) {
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// A SOAP 1.1 Client fault for requests that never reach gSOAP's dispatch.
std::string FaultAnswer(const std::string &message) {
  return HttpAnswer(
      500, "text/xml; charset=utf-8",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode><faultstring>" +
          XmlEscape(message) +
          "</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>\n");
}

// ---------------------------------------------------------------------------
// gSOAP reads the request from memory and writes its answer to memory; the
// I/O thread does the socket work.

struct TFeed {
  const std::string *in = nullptr;
  std::size_t pos = 0;
  std::string out;
};

size_t FeedRecv(struct soap *soap, char *buf, size_t len) {
  auto *feed = static_cast<TFeed *>(soap->user);
  std::size_t n = std::min(len, feed->in->size() - feed->pos);
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): bytes for gSOAP, which takes the count
  std::memcpy(buf, feed->in->data() + feed->pos, n);
  feed->pos += n;
  return n; // 0: end of the request
}

int FeedSend(struct soap *soap, const char *data, size_t len) {
  static_cast<TFeed *>(soap->user)->out.append(data, len);
  return SOAP_OK;
}

int KeepSocketOpen(struct soap *, SOAP_SOCKET) { return SOAP_OK; }
// gSOAP looks at its socket before it sends a fault (is the peer still
// there?) and writes HTTP framing only when it has one. Each worker gives it
// one end of a socket pair of its own, which always reads as alive and is
// never used for I/O: the answer goes to memory through FeedSend.
struct TQuietSocket {
  int fds[2] = {-1, -1};
  TQuietSocket() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
      throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
  }
  ~TQuietSocket() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  TQuietSocket(const TQuietSocket &) = delete;
  TQuietSocket &operator=(const TQuietSocket &) = delete;
};

int QuietSocket() {
  thread_local TQuietSocket quiet;
  return quiet.fds[0];
}
int KeepSocketUp(struct soap *, SOAP_SOCKET, int) { return SOAP_OK; }

int SendPage(struct soap *soap, const TWebPage &page) {
  soap->http_content = page.contentType.c_str();
  soap->keep_alive = 0;
  // Store the answer so that the header carries its length.
  soap_mode old = soap->omode;
  soap->omode = (soap->omode & ~SOAP_IO) | SOAP_IO_STORE;
  int rc = soap_response(soap, SOAP_FILE + (page.status == 200 ? 0 : page.status));
  if (rc == SOAP_OK)
    rc = soap_send_raw(soap, page.body.data(), page.body.size());
  if (rc == SOAP_OK)
    rc = soap_end_send(soap);
  soap->omode = old;
  return rc;
}

// The path of a request for the log: the query stays out of it, since the
// banner's query carries the user's session.
std::string LoggedPath(const std::string &path) {
  return path.substr(0, path.find('?')).substr(0, 200);
}

TWebPage TextPage(int status, std::string text) {
  TWebPage page;
  page.status = status;
  page.contentType = "text/plain; charset=utf-8";
  page.body = std::move(text);
  return page;
}

// HTTP GET: the health check, the metrics, the WSDL, the help pages and
// the banner. The health check and the metrics served are logged only
// when log-health-checks asks for them: monitors ask every few seconds.
int HandleGet(struct soap *soap) {
  auto t0 = Clock::now();
  std::string path = soap->path;
  const std::string bare = path.substr(0, path.find('?'));
  TWebPage page;
  bool check = false;
  if (bare == "/health") {
    const THealth health = Health();
    page = TextPage(health.ok ? 200 : 503, health.reason + "\n");
    check = true;
  } else if (bare == "/metrics") {
    if (MetricsServedTo(CurrentCall().peer)) {
      page = TextPage(200, MetricsText());
      page.contentType = "text/plain; version=0.0.4; charset=utf-8";
      check = true;
    } else {
      page = TextPage(403, "the metrics are served only to the addresses of the service's "
                           "metrics-from\n");
    }
  } else {
    page = WebPage(path, BaseAddress() + "/soap/IQELTavroWS");
  }
  int rc = SendPage(soap, page);
  if (!check || HealthChecksLogged())
    LogCall("", "GET " + LoggedPath(path), Millis(t0), std::to_string(page.status));
  return rc;
}

// Called once the HTTP header is read: SOAP requests are only taken on the
// service's SOAP path.
int CheckHeader(struct soap *soap) {
  if (soap->status == SOAP_POST || soap->status == SOAP_POST_FILE) {
    std::string path = soap->path;
    path = path.substr(0, path.find('?'));
    if (path != kSoapPath) {
      TWebPage page;
      page.status = 404;
      page.contentType = "text/plain; charset=utf-8";
      page.body = "There is no service at " + path.substr(0, 200) + "\n";
      LogCall("", "POST " + path.substr(0, 200), 0, "404");
      CountCall("", 0, TCallEnd::Refused);
      SendPage(soap, page);
      return SOAP_STOP;
    }
  }
  return SOAP_OK;
}

std::string FaultText(struct soap *soap) {
  const char *s = soap_fault_string(soap);
  return s ? s : "error " + std::to_string(soap->error);
}

// ---------------------------------------------------------------------------
// Reading a request's header.

std::string Lower(std::string s) {
  for (auto &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string TrimText(const std::string &s) {
  auto b = s.find_first_not_of(" \t\"");
  if (b == std::string::npos)
    return {};
  return s.substr(b, s.find_last_not_of(" \t\"") - b + 1);
}

// The value of a header field (first occurrence), from the original bytes;
// `lower` is the header in lower case, to find the field's name.
std::optional<std::string> Field(const std::string &header, const std::string &lower,
                                 const char *name, bool last = false) {
  const std::string key = std::string("\n") + name + ":";
  auto p = last ? lower.rfind(key) : lower.find(key);
  if (p == std::string::npos)
    return std::nullopt;
  p += key.size();
  auto end = header.find("\r\n", p);
  std::string value = header.substr(p, end == std::string::npos ? std::string::npos : end - p);
  auto b = value.find_first_not_of(" \t");
  if (b == std::string::npos)
    return std::string();
  return value.substr(b, value.find_last_not_of(" \t") - b + 1);
}

// The Content-Length of a header: its digits; empty when a value does not
// read as a number, "differs" when the header gives lengths that differ
// (in several fields, or a list in one), none when it gives none.
std::optional<std::string> ContentLength(const std::string &header, const std::string &lower) {
  const std::string key = "\ncontent-length:";
  std::optional<std::string> out;
  for (auto p = lower.find(key); p != std::string::npos; p = lower.find(key, p + 1)) {
    const auto start = p + key.size();
    const auto end = header.find("\r\n", start);
    const std::string line = header.substr(start, end == std::string::npos ? end : end - start);
    for (std::size_t at = 0; at <= line.size();) {
      auto comma = line.find(',', at);
      if (comma == std::string::npos)
        comma = line.size();
      std::string v = TrimText(line.substr(at, comma - at));
      at = comma + 1;
      if (v.empty() || v.size() > 12 ||
          !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::string();
      v.erase(0, std::min(v.find_first_not_of('0'), v.size() - 1));
      if (out && *out != v)
        return std::string("differs");
      out = v;
    }
  }
  return out;
}

// Writes a warning to the log when the certificate has ended or ends
// within 30 days: analysers will refuse it then.
void WarnOfCertificateEnd(X509 *certificate, const std::string &file) {
  if (!certificate)
    return;
  const ASN1_TIME *end = X509_get0_notAfter(certificate);
  int days = 0, seconds = 0;
  if (!end || ASN1_TIME_diff(&days, &seconds, nullptr, end) != 1)
    return;
  if (days >= 30)
    return;
  std::string when = "?";
  if (tm t{}; ASN1_TIME_to_tm(end, &t) == 1) {
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &t);
    when = text;
  }
  const bool ended = days < 0 || (days == 0 && seconds <= 0);
  LogLine("warning: the TLS certificate " + file + (ended ? " expired on " : " expires on ") +
          when + (ended ? "" : ", in " + std::to_string(days) + " days") +
          "; the analysers refuse an expired certificate: renew it");
}

// The request without its Expect field.
std::string WithoutExpectField(const std::string &bytes) {
  const auto end = bytes.find("\r\n\r\n");
  if (end == std::string::npos)
    return bytes;
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < end + 2) {
    const auto eol = bytes.find("\r\n", pos) + 2;
    if (Lower(bytes.substr(pos, 7)) != "expect:")
      out.append(bytes, pos, eol - pos);
    pos = eol;
  }
  out.append(bytes, pos, std::string::npos);
  return out;
}

void CloseQuietly(int fd) {
  if (fd >= 0)
    ::close(fd);
}

std::string OpenSslError() {
  unsigned long e = ERR_get_error();
  char buf[256] = {};
  if (e)
    ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return e ? buf : "unknown TLS error";
}

} // namespace

// ---------------------------------------------------------------------------

std::string PlainAnswer(int status, const std::string &text) {
  return HttpAnswer(status, "text/plain; charset=utf-8", text + "\n");
}

TRequestHeader ExamineHeader(const std::string &bytes, std::size_t headerEnd,
                             const TServeLimits &limits, bool fromTrustedProxy) {
  TRequestHeader h;
  const std::string header = bytes.substr(0, headerEnd);
  const std::string lower = Lower(header);
  auto refuse = [&](int status, std::string text) {
    h.refusal = status;
    h.refusalText = std::move(text);
    return h;
  };
  h.post = lower.rfind("post ", 0) == 0;
  if (!h.post && lower.rfind("get ", 0) != 0 && lower.rfind("head ", 0) != 0)
    return refuse(405, "only GET, HEAD and POST are served");
  {
    const std::string requestLine = lower.substr(0, lower.find("\r\n"));
    const bool http11 =
        requestLine.size() >= 9 && requestLine.compare(requestLine.size() - 9, 9, " http/1.1") == 0;
    const std::string connection = Lower(Field(header, lower, "connection").value_or(""));
    h.keepAlive = http11 ? connection.find("close") == std::string::npos
                         : connection.find("keep-alive") != std::string::npos;
    if (auto expect = Field(header, lower, "expect")) {
      if (Lower(*expect) != "100-continue")
        return refuse(417, "only \"Expect: 100-continue\" is understood");
      h.expectContinue = http11;
    }
  }
  if (lower.find("\ntransfer-encoding:") != std::string::npos)
    return refuse(411, "the request must carry a Content-Length");
  if (auto enc = Field(header, lower, "content-encoding"); enc && Lower(*enc) != "identity")
    return refuse(415, "compressed requests are not accepted");
  std::size_t length = 0;
  if (auto cl = ContentLength(header, lower)) {
    if (cl->empty())
      return refuse(400, "the Content-Length does not read as a number");
    if (*cl == "differs")
      return refuse(400, "the request carries Content-Lengths that differ");
    length = std::stoull(*cl);
    if (length > limits.maxRequestBytes)
      return refuse(413, "the request is larger than the " +
                             std::to_string(limits.maxRequestBytes / 1024) +
                             " KiB this service accepts");
  } else if (h.post) {
    return refuse(411, "the request must carry a Content-Length");
  }
  h.total = headerEnd + (h.post ? length : 0);
  if (auto action = Field(header, lower, "soapaction")) {
    std::string a = TrimText(*action);
    h.login = a.size() >= 7 && a.compare(a.size() - 7, 7, "#login2") == 0;
    h.healthCheck = a.size() >= 8 && a.compare(a.size() - 8, 8, "#isReady") == 0;
  } else if (!h.post) {
    // GET or HEAD of /health (its query aside): the load balancer's check.
    const std::size_t path = lower.find(' ') + 1;
    const std::size_t end = lower.find_first_of(" ?\r", path);
    h.healthCheck = lower.compare(path, end - path, "/health") == 0;
  }
  if (auto auth = Field(header, lower, "authorization")) {
    h.authorization = true;
    if (Lower(auth->substr(0, 7)) == "bearer ")
      h.bearer = TrimText(auth->substr(7));
  }
  if (fromTrustedProxy) {
    // A proxy adds its own line after any the client sent (HAProxy's
    // forwardfor does): the last line's last address is the one it saw.
    if (auto fwd = Field(header, lower, "x-forwarded-for", true)) {
      auto comma = fwd->rfind(',');
      h.forwardedFor = ParseAddress(comma == std::string::npos ? *fwd : fwd->substr(comma + 1));
      if (!h.forwardedFor)
        return refuse(400, "X-Forwarded-For does not end with an address");
    }
  }
  return h;
}

namespace {

// The operation a request's SOAPAction names (what follows its '#'), for
// counting a request no operation took; empty without one.
std::string ActionOf(const std::string &bytes) {
  const std::string header = bytes.substr(0, std::min(bytes.find("\r\n\r\n"), bytes.size()));
  const auto action = Field(header, Lower(header), "soapaction");
  if (!action)
    return {};
  const std::string text = TrimText(*action);
  const auto hash = text.rfind('#');
  return hash == std::string::npos ? std::string() : text.substr(hash + 1);
}

} // namespace

TServed ServeRequest(IQELTavroWSserviceService &service, const TRequest &request, bool loginLane,
                     const TXmlBounds &bounds) {
  TCallContext &call = CurrentCall();
  call = TCallContext{};
  call.peer = request.peer;
  call.peerText = AddressText(request.peer);
  call.authorization = request.authorization;
  call.bearer = request.bearer;
  call.loginLane = loginLane;

  TServed served;
  auto t0 = Clock::now();
  // The XML shape of a body is counted before gSOAP parses it.
  const std::size_t headerEnd = request.bytes.find("\r\n\r\n");
  if (headerEnd != std::string::npos && request.bytes.rfind("POST ", 0) == 0) {
    std::string_view body(request.bytes);
    body.remove_prefix(headerEnd + 4);
    if (auto problem = CheckXmlBounds(body, bounds)) {
      served.answer = FaultAnswer(*problem);
      LogCall("", "-", Millis(t0), "refused: " + *problem);
      CountCall(ActionOf(request.bytes), Millis(t0), TCallEnd::Refused);
      return served;
    }
  }

  // HEAD is served as a GET whose body is left out. An Expect field was
  // answered by the I/O thread: gSOAP would answer it again.
  const bool head = request.bytes.rfind("HEAD ", 0) == 0;
  const std::string fed =
      WithoutExpectField(head ? "GET " + request.bytes.substr(5) : request.bytes);
  struct soap *soap = service.soap;
  TFeed feed{&fed, 0, {}};
  soap->user = &feed;
  soap->socket = QuietSocket();
  soap->keep_alive = 0;
  (void)TakeCallLogged();
  if (soap_begin_serve(soap)) {
    if (soap->error == SOAP_POST || soap->error == SOAP_POST_FILE) {
      // A body that is not a SOAP envelope: gSOAP leaves the answer to us.
      feed.out = FaultAnswer("the request is not a SOAP message");
      LogCall("", "-", Millis(t0), "fault: the request is not a SOAP message");
      CountCall(ActionOf(request.bytes), Millis(t0), TCallEnd::Refused);
    } else if (soap->error < SOAP_STOP && soap->error != SOAP_EOF) {
      LogCall("", "-", Millis(t0), "fault: " + FaultText(soap));
      CountCall(ActionOf(request.bytes), Millis(t0), TCallEnd::Refused);
      soap_send_fault(soap);
    }
  } else if (service.dispatch() != SOAP_OK && soap->error && soap->error < SOAP_STOP) {
    bool logged = TakeCallLogged();
    soap_send_fault(soap);
    if (!logged) {
      // No operation of ours took it (an operation not in the WSDL, say).
      LogCall("", "-", Millis(t0), "fault: " + FaultText(soap));
      CountCall(ActionOf(request.bytes), Millis(t0), TCallEnd::Refused);
    }
  }
  service.destroy();
  soap->socket = SOAP_INVALID_SOCKET;
  soap->user = nullptr;
  if (call.deferUntil)
    served.deferUntil = call.deferUntil;
  else
    served.answer = std::move(feed.out);
  if (head) {
    const auto end = served.answer.find("\r\n\r\n");
    if (end != std::string::npos)
      served.answer.resize(end + 4);
  }
  return served;
}

std::string WithConnectionField(std::string answer, bool keepAlive) {
  const auto end = answer.find("\r\n\r\n");
  if (end == std::string::npos)
    return answer;
  // Every Connection field of the header goes; one saying what happens
  // next takes their place at the header's end.
  std::string header;
  std::size_t pos = 0;
  while (pos < end) {
    auto eol = answer.find("\r\n", pos);
    if (eol == std::string::npos || eol > end)
      eol = end;
    if (Lower(answer.substr(pos, std::min<std::size_t>(11, eol - pos))) != "connection:")
      header.append(answer, pos, eol - pos).append("\r\n");
    pos = eol + 2;
  }
  header += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  answer.replace(0, end + 4, header);
  return answer;
}

// ---------------------------------------------------------------------------

struct TSoapServer::TPool {
  bool login = false;
  std::mutex mutex;
  std::condition_variable cv;
  std::array<std::deque<TRequest>, 3> queues; // by rank, the first first
  // Requests to serve again at a time: a min-heap on the time.
  std::vector<std::pair<Clock::time_point, TRequest>> later;
  bool stop = false;
  std::vector<std::thread> threads;

  static bool Later(const std::pair<Clock::time_point, TRequest> &a,
                    const std::pair<Clock::time_point, TRequest> &b) {
    return a.first > b.first;
  }
  void Push(TRequest r) {
    {
      std::lock_guard lock(mutex);
      queues[static_cast<std::size_t>(std::clamp(r.rank, 0, 2))].push_back(std::move(r));
    }
    cv.notify_one();
  }
  void PushLater(Clock::time_point when, TRequest r) {
    {
      std::lock_guard lock(mutex);
      later.emplace_back(when, std::move(r));
      std::push_heap(later.begin(), later.end(), Later);
    }
    cv.notify_all();
  }
  // The next request to serve; false when the pool stops.
  bool Take(TRequest &r) {
    std::unique_lock lock(mutex);
    for (;;) {
      if (stop)
        return false;
      // Those whose time has come take their turn by rank like the rest.
      for (const auto now = Clock::now(); !later.empty() && later.front().first <= now;) {
        std::pop_heap(later.begin(), later.end(), Later);
        TRequest &due = later.back().second;
        queues[static_cast<std::size_t>(std::clamp(due.rank, 0, 2))].push_back(std::move(due));
        later.pop_back();
      }
      for (auto &q : queues)
        if (!q.empty()) {
          r = std::move(q.front());
          q.pop_front();
          return true;
        }
      if (!later.empty())
        cv.wait_until(lock, later.front().first);
      else
        cv.wait(lock);
    }
  }
};

TSoapServer::TSoapServer(TServerConfig config)
    : m_config(std::move(config)),
      m_master(std::make_unique<IQELTavroWSserviceService>(SOAP_C_UTFSTRING | SOAP_XML_STRICT)),
      m_general(std::make_unique<TPool>()), m_logins(std::make_unique<TPool>()) {
  m_logins->login = true;
  struct soap *soap = m_master->soap;
  const TServeLimits &limits = m_config.limits;
  soap->recv_maxlength = limits.maxRequestBytes + limits.maxHeaderBytes;
  soap->maxlevel = static_cast<unsigned>(limits.xml.maxDepth) + 1;
  soap->maxoccurs = 100000;
  soap->fget = HandleGet;
  soap->fheader = CheckHeader;
  soap->frecv = FeedRecv;
  soap->fsend = FeedSend;
  soap->fclosesocket = KeepSocketOpen;
  soap->fshutdownsocket = KeepSocketUp;
}

TSoapServer::~TSoapServer() {
  Stop();
  CloseQuietly(m_listener);
  CloseQuietly(m_wake);
  if (m_tls)
    SSL_CTX_free(m_tls);
  if (m_reloadTls)
    SSL_CTX_free(m_reloadTls);
}

namespace {

// A TLS server context of a PEM certificate (chain) and its private key.
// Throws std::runtime_error saying which cannot be used.
ssl_ctx_st *TlsContext(const std::string &certificate, const std::string &key) {
  if (certificate.empty() || key.empty())
    throw std::runtime_error("TLS needs both a certificate and a key");
  SSL_CTX *tls = SSL_CTX_new(TLS_server_method());
  if (!tls)
    throw std::runtime_error("cannot set up TLS: " + OpenSslError());
  struct TFree {
    SSL_CTX *&ctx;
    ~TFree() {
      if (ctx)
        SSL_CTX_free(ctx);
    }
  } onError{tls};
  SSL_CTX_set_min_proto_version(tls, TLS1_2_VERSION);
  SSL_CTX_set_options(tls, SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_mode(tls, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (SSL_CTX_use_certificate_chain_file(tls, certificate.c_str()) != 1)
    throw std::runtime_error("cannot use the TLS certificate " + certificate + ": " +
                             OpenSslError());
  if (SSL_CTX_use_PrivateKey_file(tls, key.c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("cannot use the TLS key " + key + ": " + OpenSslError());
  if (SSL_CTX_check_private_key(tls) != 1)
    throw std::runtime_error("the TLS key " + key + " does not belong to the certificate " +
                             certificate);
  WarnOfCertificateEnd(SSL_CTX_get0_certificate(tls), certificate);
  SSL_CTX *done = tls;
  tls = nullptr; // kept
  return done;
}

} // namespace

void ApplyLiveSettings(TServerConfig &config, const TLiveSettings &live) {
  TServeLimits &l = config.limits;
  l.maxConnections = live.maxConnections;
  l.maxConnectionsPerPeer = live.maxConnectionsPerPeer;
  l.maxBufferedBytes = live.maxBufferedBytes;
  l.maxBufferedPerPeer = live.maxBufferedPerPeer;
  l.maxUnsentBytes = live.maxUnsentBytes;
  l.maxUnsentPerPeer = live.maxUnsentPerPeer;
  config.trustedProxies = live.trustedProxies;
}

std::string TSoapServer::Reload(const TLiveSettings &live, const std::string &certificate,
                                const std::string &key) {
  std::string problem;
  ssl_ctx_st *tls = nullptr;
  if (m_tls) {
    try {
      tls = TlsContext(certificate, key);
    } catch (const std::exception &e) {
      problem = e.what();
    }
  }
  std::unique_lock lock(m_reloadMutex);
  m_reloadLive = live;
  if (m_reloadTls)
    SSL_CTX_free(m_reloadTls);
  m_reloadTls = tls;
  const std::uint64_t applied = m_reloadsApplied;
  m_reloadPending = true;
  if (m_wake >= 0 && m_io.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
    // Said done once the I/O thread has taken it: connections accepted
    // after this returns see the new settings.
    m_reloadCv.wait_for(lock, std::chrono::seconds(5),
                        [&] { return m_reloadsApplied != applied || m_stop.load(); });
  }
  return problem;
}

void TSoapServer::Bind(const std::string &host, int port) {
  if (!m_config.tlsCertificate.empty() || !m_config.tlsKey.empty())
    m_tls = TlsContext(m_config.tlsCertificate, m_config.tlsKey);

  addrinfo hints{}, *res = nullptr;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
  if (rc != 0)
    throw std::runtime_error("cannot listen on " + host + ": " + gai_strerror(rc));
  std::string error = "no address";
  for (addrinfo *a = res; a; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0)
      continue;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 256) == 0) {
      m_listener = fd;
      break;
    }
    error = std::strerror(errno);
    ::close(fd);
  }
  freeaddrinfo(res);
  if (m_listener < 0)
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " +
                             error);
  fcntl(m_listener, F_SETFL, fcntl(m_listener, F_GETFL) | O_NONBLOCK);
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len);
  if (addr.ss_family == AF_INET6)
    m_port = ntohs(reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port);
  else
    m_port = ntohs(reinterpret_cast<sockaddr_in *>(&addr)->sin_port);
}

void TSoapServer::Start() {
  m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_wake < 0)
    throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  auto startPool = [&](TPool &pool, int count) {
    for (int i = 0; i < count; ++i) {
      m_services.emplace_back(m_master->copy());
      if (!m_services.back())
        throw std::runtime_error("out of memory");
      pool.threads.emplace_back(&TSoapServer::workerLoop, this, &pool, m_services.back().get());
    }
  };
  startPool(*m_general, std::max(1, m_config.workers));
  startPool(*m_logins, std::max(1, m_config.loginWorkers));
  m_io = std::thread(&TSoapServer::ioLoop, this);
}

void TSoapServer::Stop() {
  if (m_stop.exchange(true))
    return;
  // The workers finish the requests they hold; the I/O thread writes what
  // they answer for a moment longer, then closes every connection.
  for (TPool *pool : {m_general.get(), m_logins.get()}) {
    {
      std::lock_guard lock(pool->mutex);
      pool->stop = true;
    }
    pool->cv.notify_all();
  }
  for (TPool *pool : {m_general.get(), m_logins.get()}) {
    for (auto &t : pool->threads)
      if (t.joinable())
        t.join();
    pool->threads.clear();
  }
  if (m_wake >= 0) {
    std::uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
  }
  if (m_io.joinable())
    m_io.join();
}

void TSoapServer::finished(std::uint64_t connection, std::string answer) {
  {
    std::lock_guard lock(m_doneMutex);
    m_done.emplace_back(connection, std::move(answer));
  }
  std::uint64_t one = 1;
  (void)!::write(m_wake, &one, sizeof one);
}

void TSoapServer::workerLoop(TPool *pool, IQELTavroWSserviceService *service) {
  // A log-in not decided within its time is answered 503 rather than
  // held: it holds a place of its address in the backlog meanwhile.
  const auto loginWait = std::chrono::seconds(m_config.limits.loginWaitSeconds);
  const std::string waitedTooLong =
      PlainAnswer(503, "the log-in waited too long for its turn; try again shortly");
  TRequest r;
  while (pool->Take(r)) {
    try {
      if (pool->login && Clock::now() - r.arrived > loginWait) {
        LogCall("", "-", Millis(r.arrived),
                "refused a log-in from " + AddressText(r.peer) +
                    ": it waited too long for its turn");
        finished(r.connection, waitedTooLong);
        continue;
      }
      TServed served = ServeRequest(*service, r, pool->login, m_config.limits.xml);
      if (served.deferUntil && *served.deferUntil - r.arrived > loginWait) {
        LogCall("", "-", Millis(r.arrived),
                "refused a log-in from " + AddressText(r.peer) + ": its turn would come too late");
        finished(r.connection, waitedTooLong);
        continue;
      }
      if (served.deferUntil) {
        if (pool->login && m_config.loginRank)
          r.rank = m_config.loginRank(r.peer);
        pool->PushLater(*served.deferUntil, std::move(r));
        continue;
      }
      finished(r.connection, std::move(served.answer));
    } catch (const std::exception &e) {
      LogLine(std::string("warning: request failed: ") + e.what());
      finished(r.connection, FaultAnswer("internal error of the service; see its log"));
    }
  }
}

void TSoapServer::ioLoop() {
  TConnectionTable table(m_config, m_tls, m_stop, [this](TRequest request, bool login) {
    (login ? m_logins : m_general)->Push(std::move(request));
  });
  std::vector<pollfd> fds;
  std::vector<std::uint64_t> ids;
  Clock::time_point stopDeadline{};

  for (;;) {
    if (m_reloadPending.exchange(false)) {
      // A reload: what only this thread reads changes here.
      std::lock_guard lock(m_reloadMutex);
      if (m_reloadLive)
        ApplyLiveSettings(m_config, *m_reloadLive);
      m_reloadLive.reset();
      if (m_reloadTls) {
        // Connections open keep the old context: each holds a reference.
        SSL_CTX_free(m_tls);
        m_tls = m_reloadTls;
        m_reloadTls = nullptr;
        table.SetTls(m_tls);
      }
      ++m_reloadsApplied;
      m_reloadCv.notify_all();
    }
    const bool stopping = m_stop.load();
    if (stopping && stopDeadline == Clock::time_point{}) {
      stopDeadline = Clock::now() + std::chrono::seconds(2);
      CloseQuietly(m_listener);
      m_listener = -1;
    }
    // Answers the workers finished.
    {
      std::deque<std::pair<std::uint64_t, std::string>> done;
      {
        std::lock_guard lock(m_doneMutex);
        done.swap(m_done);
      }
      for (auto &[id, bytes] : done)
        table.Deliver(id, std::move(bytes));
    }
    if (stopping && (!table.Writing() || Clock::now() > stopDeadline))
      break;

    fds.clear();
    ids.clear();
    fds.push_back({m_wake, POLLIN, 0});
    ids.push_back(0);
    const bool accepting = m_listener >= 0 && table.MayAccept(Clock::now());
    if (accepting) {
      fds.push_back({m_listener, POLLIN, 0});
      ids.push_back(0);
    }
    const std::size_t first = fds.size();
    table.AddPollFds(fds, ids, stopping);
    if (::poll(fds.data(), fds.size(), accepting || m_listener < 0 ? 250 : 100) < 0 &&
        errno != EINTR)
      break;
    if (fds[0].revents & POLLIN) {
      std::uint64_t n;
      while (::read(m_wake, &n, sizeof n) > 0) {
      }
    }
    if (accepting && (fds[1].revents & POLLIN))
      table.Accept(m_listener);
    for (std::size_t i = first; i < fds.size(); ++i)
      if (fds[i].revents)
        table.Serve(ids[i]);
    // Requests too slow to arrive, answers nobody takes.
    table.Expire(Clock::now());
  }
  table.CloseAll();
  CloseQuietly(m_listener);
  m_listener = -1;
}

} // namespace tavro::server
