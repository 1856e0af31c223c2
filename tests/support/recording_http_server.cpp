#include "recording_http_server.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tavro::test {

RecordingHttpServer::RecordingHttpServer(Handler handler) : m_handler(std::move(handler)) {
  m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (m_listener < 0)
    throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname below reads it back into m_port.
  addr.sin_port = 0;
  if (::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      ::listen(m_listener, 16) != 0)
    throw std::runtime_error("bind/listen failed");
  socklen_t len = sizeof addr;
  ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len);
  m_port = ntohs(addr.sin_port);
  // The thread starts last, after the listener and m_port are set, because serve() uses the
  // listener at once.
  m_thread = std::thread([this] { serve(); });
}

RecordingHttpServer::~RecordingHttpServer() {
  // serve() sees the flag within 50 ms, or after the client it is handling. The listener is closed
  // only once the thread no longer polls it.
  m_stop = true;
  m_thread.join();
  ::close(m_listener);
}

std::string RecordingHttpServer::BaseAddress() const {
  return "http://127.0.0.1:" + std::to_string(m_port) + "/webservices/qeltavws.dll";
}

std::vector<THttpRequest> RecordingHttpServer::Requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

THttpRequest RecordingHttpServer::LastRequest() const {
  std::lock_guard lock(m_mutex);
  // An empty THttpRequest while nothing has arrived.
  return m_requests.empty() ? THttpRequest{} : m_requests.back();
}

void RecordingHttpServer::serve() {
  while (!m_stop) {
    pollfd p{m_listener, POLLIN, 0};
    // The 50 ms timeout bounds how long the loop takes to notice m_stop.
    if (::poll(&p, 1, 50) <= 0)
      continue;
    const int client = ::accept(m_listener, nullptr, nullptr);
    if (client < 0)
      continue;
    handle(client);
    ::close(client);
  }
}

namespace {

std::string lower(std::string s) {
  for (char &c : s)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Waits up to 5 s for more bytes. It answers false on timeout, on error or when the peer closes,
// and callers then stop reading.
bool readMore(int fd, std::string &buffer) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 5000) <= 0)
    return false;
  char chunk[8192];
  const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
  if (n <= 0)
    return false;
  buffer.append(chunk, size_t(n));
  return true;
}

const char *reason(int status) {
  switch (status) {
  case 200:
    return "OK";
  case 404:
    return "Not Found";
  case 500:
    return "Internal Server Error";
  default:
    return "Status";
  }
}

} // namespace

void RecordingHttpServer::handle(int client) {
  std::string data;
  size_t headerEnd;
  // A client that closes or stalls before the blank line is dropped unrecorded.
  while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos)
    if (!readMore(client, data))
      return;

  THttpRequest request;
  const std::string head = data.substr(0, headerEnd);
  size_t lineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, lineEnd);
  const size_t sp1 = requestLine.find(' ');
  const size_t sp2 = requestLine.find(' ', sp1 + 1);
  request.method = requestLine.substr(0, sp1);
  request.path = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  // A head with no CRLF has no header lines, so pos starts past its end.
  size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos)
      end = head.size();
    const std::string line = head.substr(pos, end - pos);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      // Leading spaces are stripped. A repeated header keeps its last value.
      request.headers[lower(line.substr(0, colon))] = value;
    }
    pos = end + 2;
  }

  std::string body = data.substr(headerEnd + 4);
  if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
    const size_t length = std::stoul(it->second);
    while (body.size() < length)
      if (!readMore(client, body))
        break;
    // Bytes past Content-Length are cut off.
    body.resize(std::min(body.size(), length));
  } else if (lower(request.headers["transfer-encoding"]) == "chunked") {
    // Decode chunked bodies, as gSOAP may send them.
    std::string decoded;
    size_t at = 0;
    for (;;) {
      size_t crlf;
      // For "5\r\nhello\r\n0\r\n\r\n": size 5 gives at=3, which needs 3+5+2=10 bytes and appends
      // "hello", giving at=10. Then size 0 ends the loop.
      while ((crlf = body.find("\r\n", at)) == std::string::npos)
        if (!readMore(client, body))
          goto done;
      // stoul with base 16 stops at the first non-hex character, so a chunk extension after ';' is
      // ignored.
      const size_t size = std::stoul(body.substr(at, crlf - at), nullptr, 16);
      at = crlf + 2;
      if (size == 0)
        break;
      while (body.size() < at + size + 2)
        if (!readMore(client, body))
          goto done;
      decoded += body.substr(at, size);
      at += size + 2;
    }
  // On a timeout midway, the body keeps the chunks decoded so far.
  done:
    body = decoded;
  }
  request.body = body;

  {
    // The mutex is released before the handler runs, so a handler may call Requests() or
    // LastRequest() and already see this request.
    std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
  }
  const THttpResponse response = m_handler(request);
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) +
                    "\r\nContent-Type: " + response.contentType +
                    "\r\nContent-Length: " + std::to_string(response.body.size()) +
                    "\r\nConnection: close\r\n\r\n" + response.body;
  size_t sent = 0;
  // The loop resends what a partial send left. MSG_NOSIGNAL turns a closed client into an error
  // instead of SIGPIPE.
  while (sent < out.size()) {
    const ssize_t n = ::send(client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      break;
    sent += size_t(n);
  }
}

// innerXml goes in as given. For example, operation "Login" yields the element NS1:LoginResponse.
std::string SoapResponseEnvelope(const std::string &operation, const std::string &innerXml) {
  return "<?xml version=\"1.0\"?>"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
         "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
         "<NS1:" +
         operation + "Response xmlns:NS1=\"urn:qeltavrowsIntf-IQELTavroWS\">" + innerXml +
         "</NS1:" + operation + "Response></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// faultString is inserted unescaped, so it must already be valid XML text.
std::string SoapFaultEnvelope(const std::string &faultString) {
  return "<?xml version=\"1.0\"?>"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>"
         "<faultstring>" +
         faultString +
         "</faultstring></SOAP-ENV:Fault>"
         "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

} // namespace tavro::test
