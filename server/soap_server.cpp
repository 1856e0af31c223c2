/*
 * Serves SOAP and plain HTTP in two stages. One reading thread polls the listener and every
 * half-read connection, gathers each request's bytes in a TPending until the header and
 * Content-Length bytes of body are in, and refuses with a bare HTTP status whatever breaks a limit
 * or misses its deadline. A complete request goes as a TRequest into a mutex-guarded queue, where
 * a worker takes it and runs ServeRequest on its own copy of the master gSOAP context. gSOAP reads
 * the buffered bytes through FeedRecv, writes to the real socket and leaves closing it to
 * ServeRequest; bind() must precede start().
 */
#include "server/soap_server.h"

#include "server/call_log.h"
#include "server/service_state.h"
#include "server/web_pages.h"

#include "soapIQELTavroWSserviceService.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>

namespace tavro::server {

bool TakeCallLogged(); // operations.cpp: whether the last call logged itself

namespace {

using Clock = std::chrono::steady_clock;

// Compared with a POST's path once its query string is cut off; a POST to any other path gets 404
// in CheckHeader and never reaches an operation.
constexpr const char *kSoapPath = "/webservices/qeltavws.dll/soap/IQELTavroWS";

double Millis(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Reason phrases for the statuses this file sends; any other status still gets a well-formed
// status line ending in "Error".
const char *Reason(int status) {
  switch (status) {
  case 200:
    return "OK";
  case 400:
    return "Bad Request";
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
  case 431:
    return "Request Header Fields Too Large";
  case 500:
    return "Internal Server Error";
  case 503:
    return "Service Unavailable";
  }
  return "Error";
}

// Writes a whole HTTP answer straight to a socket (best effort: the socket
// may be non-blocking, and a client that does not read loses the answer).
void SendRaw(int fd, int status, const std::string &contentType, const std::string &body) {
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                       "\r\nServer: tavro-service\r\nContent-Type: " + contentType +
                       "\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n" + body;
  std::size_t sent = 0;
  while (sent < answer.size()) {
    // MSG_NOSIGNAL keeps a peer that already hung up from raising SIGPIPE; the failure comes back
    // as -1 instead.
    ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
    // Zero or a negative result, EAGAIN on a non-blocking socket included, ends the attempt; the
    // unsent rest is not retried.
    if (n <= 0)
      break;
    sent += static_cast<std::size_t>(n);
  }
}

// Only &, < and > are replaced, which covers text placed between tags, the one use SendFault makes
// of it.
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

// A SOAP 1.1 Client fault for requests gSOAP itself cannot answer.
void SendFault(int fd, const std::string &message) {
  SendRaw(fd, 500, "text/xml; charset=utf-8",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
          "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode><faultstring>" +
              XmlEscape(message) +
              "</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>\n");
}

// ---------------------------------------------------------------------------
// Feeding gSOAP from the request the reading thread received.

struct TFeed {
  // Points at the bytes owned by ServeRequest's `request` parameter, which outlives every FeedRecv
  // call of that request.
  const std::string *bytes = nullptr;
  std::size_t pos = 0;
  int socket = -1;
};

size_t FeedRecv(struct soap *soap, char *buf, size_t len) {
  auto *feed = static_cast<TFeed *>(soap->user);
  // Hands out at most what remains: a 10000-byte request read in 8192-byte chunks gives 8192, then
  // 1808, then 0.
  std::size_t n = std::min(len, feed->bytes->size() - feed->pos);
  std::memcpy(buf, feed->bytes->data() + feed->pos, n);
  feed->pos += n;
  return n; // 0: end of the request
}

// The worker closes the socket itself, after gSOAP is done with it, so a
// fault can still be sent when gSOAP gives up on a request.
int KeepSocketOpen(struct soap *, SOAP_SOCKET) { return SOAP_OK; }
int KeepSocketUp(struct soap *, SOAP_SOCKET, int) { return SOAP_OK; }

// A status of 200 maps to SOAP_FILE, any other to SOAP_FILE plus the status (SOAP_FILE + 404 for a
// missing page), which soap_response writes as that HTTP status.
int SendPage(struct soap *soap, const TWebPage &page) {
  soap->http_content = page.contentType.c_str();
  soap->keep_alive = 0;
  // Store the answer so that the header carries its length.
  soap_mode old = soap->omode;
  // SOAP_IO_STORE replaces the I/O mode bits; the old mode is put back because the same context
  // serves later requests.
  soap->omode = (soap->omode & ~SOAP_IO) | SOAP_IO_STORE;
  int rc = soap_response(soap, SOAP_FILE + (page.status == 200 ? 0 : page.status));
  if (rc == SOAP_OK)
    rc = soap_send_raw(soap, page.body.data(), page.body.size());
  if (rc == SOAP_OK)
    rc = soap_end_send(soap);
  soap->omode = old;
  return rc;
}

// HTTP GET: the WSDL, the help pages and the banner.
int HandleGet(struct soap *soap) {
  auto t0 = Clock::now();
  std::string path = soap->path;
  TWebPage page = WebPage(path, BaseAddress() + "/soap/IQELTavroWS");
  int rc = SendPage(soap, page);
  // The path is cut to 200 characters so a long request line cannot swell the log.
  LogCall("", "GET " + path.substr(0, 200), Millis(t0), std::to_string(page.status));
  return rc;
}

// Called once the HTTP header is read: SOAP requests are only taken on the
// service's SOAP path.
int CheckHeader(struct soap *soap) {
  // Only POSTs are checked here; a GET goes on to HandleGet through the fget hook.
  if (soap->status == SOAP_POST || soap->status == SOAP_POST_FILE) {
    std::string path = soap->path;
    path = path.substr(0, path.find('?'));
    if (path != kSoapPath) {
      TWebPage page;
      page.status = 404;
      page.contentType = "text/plain; charset=utf-8";
      page.body = "There is no service at " + path.substr(0, 200) + "\n";
      LogCall("", "POST " + path.substr(0, 200), 0, "404");
      SendPage(soap, page);
      // SOAP_STOP tells gSOAP the answer is already sent; ServeRequest logs only errors below
      // SOAP_STOP, so this 404 is logged once, here.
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
// Reading requests: what the reading thread keeps per connection.

struct TPending {
  std::string bytes;
  Clock::time_point deadline;
  std::size_t headerEnd = 0; // 0: header not complete yet
  // Bytes received beyond total are dropped when the request is queued.
  std::size_t total = 0;     // header + body, once known
};

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string Lower(std::string s) {
  for (auto &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Looks at a complete header: 0 when the request may be read on (setting
// `total`), else the HTTP status to refuse it with.
int ExamineHeader(TPending &p, const TServeLimits &limits) {
  std::string header = Lower(p.bytes.substr(0, p.headerEnd));
  // rfind at position 0 is a prefix test; any method but POST or GET is refused 405.
  if (header.rfind("post ", 0) != 0 && header.rfind("get ", 0) != 0)
    return 405;
  // Transfer codings such as chunked are not decoded, so the request is answered 411 rather than
  // read without a known end.
  if (header.find("\ntransfer-encoding:") != std::string::npos)
    return 411;
  std::size_t length = 0;
  // The leading newline matches the field only at the start of a header line, never in the request
  // line or inside another value.
  auto cl = header.find("\ncontent-length:");
  if (cl != std::string::npos) {
    // 16 is the length of "\ncontent-length:", so i starts at the value.
    std::size_t i = cl + 16;
    while (i < header.size() && header[i] == ' ')
      ++i;
    if (i >= header.size() || !std::isdigit(static_cast<unsigned char>(header[i])))
      return 400;
    // The limit is checked after every digit, so length cannot overflow: with the 16 MiB default,
    // "99999999" is refused 413 at its eighth digit.
    for (; i < header.size() && std::isdigit(static_cast<unsigned char>(header[i])); ++i) {
      length = length * 10 + static_cast<std::size_t>(header[i] - '0');
      if (length > limits.maxRequestBytes)
        return 413;
    }
  } else if (header.rfind("post ", 0) == 0) {
    return 411;
  }
  // For a GET without a body total equals headerEnd, so the request is complete as soon as its
  // blank line arrives.
  p.total = p.headerEnd + length;
  return 0;
}

} // namespace

void ServeRequest(IQELTavroWSserviceService &service, TRequest request) {
  struct soap *soap = service.soap;
  TFeed feed{&request.bytes, 0, request.socket};
  soap->user = &feed;
  // gSOAP reads through FeedRecv but writes its answer straight to this socket.
  soap->socket = request.socket;
  auto t0 = Clock::now();
  soap->keep_alive = 0;
  (void)TakeCallLogged();
  if (soap_begin_serve(soap)) {
    if (soap->error == SOAP_POST || soap->error == SOAP_POST_FILE) {
      // A body that is not a SOAP envelope: gSOAP leaves the answer to us.
      SendFault(request.socket, "the request is not a SOAP message");
      LogCall("", "-", Millis(t0), "fault: the request is not a SOAP message");
    } else if (soap->error < SOAP_STOP && soap->error != SOAP_EOF) {
      LogCall("", "-", Millis(t0), "fault: " + FaultText(soap));
    }
  } else if (service.dispatch() != SOAP_OK && soap->error && soap->error < SOAP_STOP) {
    // Taken before soap_send_fault, so an operation that logged its own failure is not logged
    // twice.
    bool logged = TakeCallLogged();
    soap_send_fault(soap);
    if (!logged)
      LogCall("", "-", Millis(t0), "fault: " + FaultText(soap));
  }
  service.destroy();
  // The context outlives this call; clearing these stops it holding the closed socket and a
  // pointer to the local feed.
  soap->socket = SOAP_INVALID_SOCKET;
  soap->user = nullptr;
  ::shutdown(request.socket, SHUT_WR);
  ::close(request.socket);
}

// Configures the master context once; start() copies it for every worker, so these limits and
// hooks apply in each.
TSoapServer::TSoapServer(int workers, TServeLimits limits)
    : m_workerCount(workers), m_limits(limits),
      m_master(std::make_unique<IQELTavroWSserviceService>(SOAP_C_UTFSTRING | SOAP_XML_STRICT)) {
  struct soap *soap = m_master->soap;
  soap->send_timeout = m_limits.sendTimeoutSeconds;
  // A client that stops reading its answer holds its worker no longer than
  // this in all.
  soap->transfer_timeout = 4 * m_limits.sendTimeoutSeconds;
  // The same header-plus-body total the reading thread allows.
  soap->recv_maxlength = m_limits.maxRequestBytes + m_limits.maxHeaderBytes;
  soap->maxlevel = m_limits.maxXmlDepth;
  soap->maxoccurs = 100000;
  soap->fget = HandleGet;
  soap->fheader = CheckHeader;
  soap->frecv = FeedRecv;
  soap->fclosesocket = KeepSocketOpen;
  soap->fshutdownsocket = KeepSocketUp;
}

// stop() joins the reading thread before the listener is closed, so readLoop never polls a closed
// descriptor.
TSoapServer::~TSoapServer() {
  stop();
  if (m_listener >= 0)
    ::close(m_listener);
}

void TSoapServer::bind(const std::string &host, int port) {
  addrinfo hints{}, *res = nullptr;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
  if (rc != 0)
    throw std::runtime_error("cannot listen on " + host + ": " + gai_strerror(rc));
  std::string error = "no address";
  // The first address that both binds and listens is kept; error holds the text of the last
  // failure for the message below.
  for (addrinfo *a = res; a; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0)
      continue;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 128) == 0) {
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
  // Non-blocking, so the accept loop in readLoop ends with EAGAIN once the backlog is empty.
  fcntl(m_listener, F_SETFL, fcntl(m_listener, F_GETFL) | O_NONBLOCK);
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  // Reads the bound address back so port() reports the real port when 0 was asked for.
  getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len);
  if (addr.ss_family == AF_INET6)
    m_port = ntohs(reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port);
  else
    m_port = ntohs(reinterpret_cast<sockaddr_in *>(&addr)->sin_port);
}

void TSoapServer::start() {
  for (int i = 0; i < m_workerCount; ++i) {
    m_services.emplace_back(m_master->copy());
    if (!m_services.back())
      throw std::runtime_error("out of memory");
    m_workers.emplace_back(&TSoapServer::workerLoop, this, m_services.back().get());
  }
  m_reader = std::thread(&TSoapServer::readLoop, this);
}

void TSoapServer::stop() {
  // Workers look at m_stop only between requests, so one being served finishes while queued ones
  // are closed unanswered below; a second call finds nothing joinable and an empty queue.
  m_stop = true;
  m_cv.notify_all();
  if (m_reader.joinable())
    m_reader.join();
  for (auto &t : m_workers)
    if (t.joinable())
      t.join();
  m_workers.clear();
  std::lock_guard lock(m_mutex);
  for (auto &r : m_queue)
    ::close(r.socket);
  m_queue.clear();
}

void TSoapServer::readLoop() {
  std::map<int, TPending> pending;
  std::vector<pollfd> fds;
  char buf[65536];
  // refuse erases the connection from pending, so no iterator to it may be used afterwards.
  auto refuse = [&](int fd, int status) {
    SendRaw(fd, status, "text/plain; charset=utf-8", std::string(Reason(status)) + "\n");
    LogCall("", "-", 0, "refused: HTTP " + std::to_string(status));
    ::close(fd);
    pending.erase(fd);
  };
  while (!m_stop) {
    fds.clear();
    // fds[0] is always the listener, which is why the connection loop starts at 1.
    fds.push_back({m_listener, POLLIN, 0});
    for (const auto &[fd, p] : pending)
      fds.push_back({fd, POLLIN, 0});
    // The 250 ms timeout bounds how late m_stop and the deadlines are noticed; EINTR just starts a
    // new round.
    if (::poll(fds.data(), fds.size(), 250) < 0 && errno != EINTR)
      break;
    // New connections.
    if (fds[0].revents & POLLIN) {
      for (;;) {
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
          break;
        // Past maxPendingConnections a new connection is answered 503 and closed at once.
        if (pending.size() >= m_limits.maxPendingConnections) {
          SendRaw(fd, 503, "text/plain; charset=utf-8", "busy\n");
          ::close(fd);
          continue;
        }
        TPending p;
        // The deadline runs from accept and covers the whole request, so a client trickling bytes
        // loses its slot at it.
        p.deadline = Clock::now() + std::chrono::seconds(m_limits.requestDeadlineSeconds);
        pending.emplace(fd, std::move(p));
      }
    }
    // Data on the connections being read.
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents)
        continue;
      int fd = fds[i].fd;
      auto it = pending.find(fd);
      if (it == pending.end())
        continue;
      TPending &p = it->second;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        ::close(fd); // gone before the request was complete
        pending.erase(it);
        continue;
      }
      if (n < 0)
        continue;
      p.bytes.append(buf, static_cast<std::size_t>(n));
      if (!p.headerEnd) {
        auto end = p.bytes.find("\r\n\r\n");
        if (end == std::string::npos) {
          // No blank line yet and already over maxHeaderBytes: refused 431.
          if (p.bytes.size() > m_limits.maxHeaderBytes)
            refuse(fd, 431);
          continue;
        }
        p.headerEnd = end + 4;
        if (int status = ExamineHeader(p, m_limits)) {
          refuse(fd, status);
          continue;
        }
      }
      // headerEnd 200 with Content-Length 1000 gives total 1200; the request is queued once 1200
      // bytes are in.
      if (p.bytes.size() >= p.total) {
        TRequest r;
        r.socket = fd;
        r.bytes = std::move(p.bytes);
        r.bytes.resize(p.total);
        pending.erase(it);
        // The worker then writes with blocking sends, bounded by the send and transfer timeouts
        // set in the constructor.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        {
          std::lock_guard lock(m_mutex);
          m_queue.push_back(std::move(r));
        }
        m_cv.notify_one();
      }
    }
    // Requests that took too long to arrive.
    auto now = Clock::now();
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->second.deadline < now) {
        int fd = it->first;
        // The iterator moves on before refuse erases the entry it pointed to.
        ++it;
        refuse(fd, 408);
      } else {
        ++it;
      }
    }
  }
  for (const auto &[fd, p] : pending)
    ::close(fd);
}

void TSoapServer::workerLoop(IQELTavroWSserviceService *service) {
  for (;;) {
    TRequest r;
    {
      std::unique_lock lock(m_mutex);
      // The predicate covers spurious wakes and a notify sent before this wait began.
      m_cv.wait(lock, [&] { return m_stop || !m_queue.empty(); });
      if (m_stop)
        return;
      r = std::move(m_queue.front());
      m_queue.pop_front();
    }
    int fd = r.socket;
    try {
      ServeRequest(*service, std::move(r));
    } catch (const std::exception &e) {
      // An exception leaves ServeRequest before its own close, so the socket saved above is closed
      // here.
      LogLine(std::string("request failed: ") + e.what());
      ::close(fd);
    }
  }
}

} // namespace tavro::server
