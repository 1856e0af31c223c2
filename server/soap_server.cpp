#include "server/soap_server.h"

#include "server/call_log.h"
#include "server/service_state.h"
#include "server/web_pages.h"

#include "soapIQELTavroWSserviceService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace tavro::server {

bool TakeCallLogged(); // operations.cpp: whether the last call logged itself

namespace {

constexpr const char *kSoapPath = "/webservices/qeltavws.dll/soap/IQELTavroWS";

int SendPage(struct soap *soap, const TWebPage &page) {
  soap->http_content = page.contentType.c_str();
  soap->keep_alive = 0;
  // Without SOAP_IO_STORE the answer has no length and ends with the
  // connection; store it so the header carries Content-Length.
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

// HTTP GET: the WSDL, the help pages and the banner.
int HandleGet(struct soap *soap) {
  auto t0 = std::chrono::steady_clock::now();
  std::string path = soap->path;
  TWebPage page = WebPage(path, BaseAddress() + "/soap/IQELTavroWS");
  int rc = SendPage(soap, page);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                  .count();
  LogCall("", "GET " + path.substr(0, 200), ms, std::to_string(page.status));
  if (rc == SOAP_OK)
    return SOAP_OK;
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

} // namespace

void ServeConnection(IQELTavroWSserviceService &service) {
  struct soap *soap = service.soap;
  auto t0 = std::chrono::steady_clock::now();
  soap->keep_alive = 0;
  (void)TakeCallLogged();
  if (soap_begin_serve(soap)) {
    if (soap->error == SOAP_POST || soap->error == SOAP_POST_FILE) {
      // A body that is not a SOAP envelope at all: gSOAP has already closed
      // the connection without an answer.
      double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      LogCall("", "-", ms, "dropped: the request is not a SOAP message");
    } else if (soap->error < SOAP_STOP && soap->error != SOAP_EOF) {
      double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      LogCall("", "-", ms, "fault: " + FaultText(soap));
    }
  } else if (service.dispatch() != SOAP_OK && soap->error && soap->error < SOAP_STOP) {
    bool logged = TakeCallLogged();
    soap_send_fault(soap);
    if (!logged) {
      double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      LogCall("", "-", ms, "fault: " + FaultText(soap));
    }
  }
  service.destroy();
  soap_force_closesock(soap);
}

TSoapServer::TSoapServer(int workers, TServeLimits limits)
    : m_workerCount(workers), m_limits(limits),
      m_master(std::make_unique<IQELTavroWSserviceService>(SOAP_C_UTFSTRING | SOAP_XML_STRICT)) {
  struct soap *soap = m_master->soap;
  soap->bind_flags = SO_REUSEADDR;
  soap->accept_timeout = 1; // wake up every second to notice stop()
  soap->recv_timeout = m_limits.ioTimeoutSeconds;
  soap->send_timeout = m_limits.ioTimeoutSeconds;
  soap->transfer_timeout = m_limits.transferTimeoutSeconds;
  soap->recv_maxlength = m_limits.maxRequestBytes;
  soap->maxlevel = m_limits.maxXmlDepth;
  soap->maxoccurs = 100000;
  soap->fget = HandleGet;
  soap->fheader = CheckHeader;

}

TSoapServer::~TSoapServer() { stop(); }

void TSoapServer::bind(const std::string &host, int port) {
  struct soap *soap = m_master->soap;
  if (!soap_valid_socket(soap_bind(soap, host.c_str(), port, 128))) {
    char buf[512];
    soap_sprint_fault(soap, buf, sizeof buf);
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " +
                             buf);
  }
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(soap->master, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
    throw std::runtime_error(std::string("getsockname: ") + std::strerror(errno));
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
  m_acceptor = std::thread(&TSoapServer::acceptLoop, this);
}

void TSoapServer::stop() {
  m_stop = true;
  m_cv.notify_all();
  if (m_acceptor.joinable())
    m_acceptor.join();
  for (auto &t : m_workers)
    if (t.joinable())
      t.join();
  m_workers.clear();
  std::lock_guard lock(m_mutex);
  for (int s : m_queue)
    ::close(s);
  m_queue.clear();
}

void TSoapServer::acceptLoop() {
  struct soap *soap = m_master->soap;
  while (!m_stop) {
    SOAP_SOCKET s = soap_accept(soap);
    if (!soap_valid_socket(s))
      continue; // time-out (to look at m_stop again) or a failed accept
    std::unique_lock lock(m_mutex);
    if (m_queue.size() >= m_limits.maxQueuedConnections) {
      lock.unlock();
      ::close(s); // overloaded: refuse rather than pile up
      continue;
    }
    m_queue.push_back(s);
    lock.unlock();
    m_cv.notify_one();
  }
  soap_closesock(soap);
}

void TSoapServer::workerLoop(IQELTavroWSserviceService *service) {
  for (;;) {
    int s = -1;
    {
      std::unique_lock lock(m_mutex);
      m_cv.wait(lock, [&] { return m_stop || !m_queue.empty(); });
      if (m_stop)
        return;
      s = m_queue.front();
      m_queue.pop_front();
    }
    service->soap->socket = s;
    try {
      ServeConnection(*service);
    } catch (const std::exception &e) {
      LogLine(std::string("connection failed: ") + e.what());
      soap_force_closesock(service->soap);
    }
  }
}

} // namespace tavro::server
