#pragma once
// The HTTP side of tavro-service: one thread accepts connections and hands
// them to a pool of workers, each with its own gSOAP context, so a slow or
// stuck client holds up one worker for at most the transfer time-out and
// never the others.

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
  std::size_t maxRequestBytes = 16u << 20; // 16 MiB
  unsigned maxXmlDepth = 64;
  int ioTimeoutSeconds = 30;       // each send or receive
  int transferTimeoutSeconds = 120; // a whole request or answer
  std::size_t maxQueuedConnections = 512;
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

  /// Starts the accepting thread and the workers.
  void start();
  /// Stops accepting, lets the requests in progress finish and joins every
  /// thread. Safe to call more than once.
  void stop();

private:
  void acceptLoop();
  void workerLoop(IQELTavroWSserviceService *service);

  int m_workerCount;
  TServeLimits m_limits;
  std::unique_ptr<IQELTavroWSserviceService> m_master;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<int> m_queue;
  std::thread m_acceptor;
  std::vector<std::thread> m_workers;
  std::vector<std::unique_ptr<IQELTavroWSserviceService>> m_services;
};

/// Serves one accepted connection on `service`: a GET page, or one SOAP call
/// answered with its result or a fault. Logs calls that never reached an
/// operation (malformed requests). Used by the workers.
void ServeConnection(IQELTavroWSserviceService &service);

} // namespace tavro::server
