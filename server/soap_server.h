#pragma once
// The HTTP side of tavro-service. One reading thread accepts connections
// and reads each request whole, many at a time and without blocking; only
// complete requests go to the pool of workers, each with its own gSOAP
// context. So a slow or stuck client holds up nothing but its own request,
// which is dropped at its deadline.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class IQELTavroWSserviceService;

namespace tavro::server {

/// Limits every connection is held to.
struct TServeLimits {
  std::size_t maxRequestBytes = 16u << 20; // body
  std::size_t maxHeaderBytes = 64u << 10;
  unsigned maxXmlDepth = 64;
  int requestDeadlineSeconds = 30; // to receive a whole request
  int sendTimeoutSeconds = 30;     // each send of an answer
  std::size_t maxPendingConnections = 1024;
};

/// A request read whole by the reading thread.
struct TRequest {
  int socket = -1;
  std::string bytes; // header and body, as received
};

class TSoapServer {
public:
  explicit TSoapServer(int workers, TServeLimits limits = {});
  ~TSoapServer();
  TSoapServer(const TSoapServer &) = delete;
  TSoapServer &operator=(const TSoapServer &) = delete;

  /// Binds the listening socket; port 0 picks a free one. Throws
  /// std::runtime_error when the address cannot be bound.
  void bind(const std::string &host, int port);
  /// The bound port.
  int port() const { return m_port; }

  /// Starts the reading thread and the workers.
  void start();
  /// Stops accepting, lets the requests in progress finish and joins every
  /// thread. Safe to call more than once.
  void stop();

private:
  void readLoop();
  void workerLoop(IQELTavroWSserviceService *service);

  int m_workerCount;
  TServeLimits m_limits;
  std::unique_ptr<IQELTavroWSserviceService> m_master;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<TRequest> m_queue;
  std::thread m_reader;
  std::vector<std::thread> m_workers;
  std::vector<std::unique_ptr<IQELTavroWSserviceService>> m_services;
};

/// Serves one complete request on `service`: a GET page, or one SOAP call
/// answered with its result or a fault. Logs requests that never reached
/// an operation. Closes the socket.
void ServeRequest(IQELTavroWSserviceService &service, TRequest request);

} // namespace tavro::server
