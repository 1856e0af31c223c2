#pragma once
// The HTTP side of tavro-service. One I/O thread owns every connection
// (through a TConnectionTable, server/http/connection_table.h): it accepts, does
// the TLS handshake when the service has a certificate, reads each request
// whole without blocking, and writes each answer back, so a client that
// sends or reads slowly holds nothing but its own connection.
// Complete requests go to a pool of workers, each with its own gSOAP
// context, which produce the answer as bytes; the table hands them on only
// as the workers have room (one call each beside the one it serves), by
// client address in turn. Log-ins go to a small
// pool of their own at once, since checking a password is slow on purpose,
// so cheap calls never queue behind them.
//
// Bounds (TServeLimits; kept by the connection table): a request body has
// a size limit; the bodies being received share a global budget, counted
// as their bytes arrive, and so do the answers waiting for their readers;
// of each budget, of the log-in backlog and of the workers, one client
// address holds only its share, and requests wait for a worker by address
// in turn; each peer address may hold only so many connections; a request
// (a TLS handshake included) must arrive within its deadline and an answer
// be read at some pace; a log-in waits at most loginWaitSeconds for its
// turn. Behind the trusted proxy the client address of a request is the
// one its own X-Forwarded-For names (never an earlier request's on the
// same connection); its connections are not counted per address. Before
// gSOAP parses a body, a linear pass checks its XML shape
// (server/http/xml_bounds.h). Everything refused is answered with the HTTP
// status or SOAP fault that says why.
//
// GET /health (server/http/health.h) is a health check as isReady is: it takes
// a worker past the limit on calls without a session.
//
// HTTP: GET, HEAD (a GET's header alone) and POST; connections stay open
// for further requests (HTTP/1.1 unless "Connection: close", HTTP/1.0 with
// "Connection: keep-alive"), also for requests sent before the answer to
// the one before; a request that says "Expect: 100-continue" is told to go
// on as soon as its header is accepted.

#include "server/base/net_address.h"
#include "server/http/xml_bounds.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class IQELTavroWSserviceService;
struct ssl_ctx_st;

namespace tavro::server {

/// Limits every connection is held to. "Per peer" is per client address:
/// the connection's own, or for a request through the trusted proxy the
/// address its X-Forwarded-For names.
struct TServeLimits {
  std::size_t maxRequestBytes = 1u << 20;     // a request's body
  std::size_t maxBufferedBytes = 64u << 20;   // the requests held at once, in all, as they arrive
  std::size_t maxBufferedPerPeer = 16u << 20; // of them, the requests of one address
  // Requests this small (header and body) may also use the last eighth of
  // the buffered budget, which larger ones leave free: health checks and
  // ordinary calls go on while large uploads fill the rest.
  std::size_t smallRequestBytes = 64u << 10;
  std::size_t maxHeaderBytes = 16u << 10;
  int requestDeadlineSeconds = 30; // to receive a whole request, TLS handshake included
  int sendIdleSeconds = 30;        // an answer no byte of which is taken for this long is dropped
  int keepAliveSeconds = 15;       // an open connection waits this long for its next request
  std::size_t maxConnections = 4096;
  std::size_t maxConnectionsPerPeer = 512;
  std::size_t maxLoginBacklog = 256;        // log-ins waiting or being checked, in all
  std::size_t maxLoginsPerPeer = 8;         // one address's, once half the backlog is taken
  int loginWaitSeconds = 30;                // a log-in not decided by then is answered 503
  std::size_t maxUnsentBytes = 256u << 20;  // answers held until their clients take them
  std::size_t maxUnsentPerPeer = 64u << 20; // of them, the answers to one address
  TXmlBounds xml;
};

struct TServerConfig {
  int workers = 8;
  int loginWorkers = 2;
  TServeLimits limits;
  /// TLS: a PEM certificate (chain) and its private key. Both empty: plain
  /// HTTP.
  std::string tlsCertificate, tlsKey;
  /// Reverse proxies in front of the service (addresses and networks):
  /// for each request on their connections the client address is the last
  /// one of that request's X-Forwarded-For header (without one: the
  /// proxy's), and the per-address connection limits are left to them.
  std::vector<TNetRange> trustedProxies;
  /// The turn of a log-in from this address: 0 (first) to 2 (last), such
  /// as addresses known to log users in first and those with failed
  /// log-ins last. None: first come, first served.
  std::function<int(const TNetAddress &)> loginRank;
};

/// What a reload changes while the service serves: the limits only the
/// I/O thread reads, and the trusted proxies. The size of a request and
/// the worker threads stay as they started.
struct TLiveSettings {
  std::size_t maxConnections = 4096;
  std::size_t maxConnectionsPerPeer = 512;
  std::size_t maxBufferedBytes = 64u << 20;
  std::size_t maxBufferedPerPeer = 16u << 20;
  std::size_t maxUnsentBytes = 256u << 20;
  std::size_t maxUnsentPerPeer = 64u << 20;
  std::vector<TNetRange> trustedProxies;
};

/// Puts `live` into `config`.
void ApplyLiveSettings(TServerConfig &config, const TLiveSettings &live);

/// A request read whole by the I/O thread.
struct TRequest {
  std::uint64_t connection = 0;
  std::string bytes; // header and body, as received
  TNetAddress peer;
  bool authorization = false;
  std::string bearer;
  int rank = 0; // a log-in's turn among others (TServerConfig::loginRank)
  std::chrono::steady_clock::time_point arrived{}; // when it was read whole
};

/// What a worker made of a request: the answer's bytes, or a request to
/// serve it again at a later time.
struct TServed {
  std::string answer;
  std::optional<std::chrono::steady_clock::time_point> deferUntil;
};

class TSoapServer {
public:
  explicit TSoapServer(TServerConfig config);
  ~TSoapServer();
  TSoapServer(const TSoapServer &) = delete;
  TSoapServer &operator=(const TSoapServer &) = delete;

  /// Binds the listening socket; port 0 picks a free one. Throws
  /// std::runtime_error when the address cannot be bound or the TLS
  /// certificate and key cannot be used.
  void Bind(const std::string &host, int port);
  /// The bound port.
  int Port() const { return m_port; }
  bool Tls() const { return m_tls != nullptr; }

  /// Starts the I/O thread and the workers.
  void Start();
  /// Takes `live` from the I/O thread's next turn. A TLS service also reads
  /// its certificate and key again, from `certificate` and `key` (a
  /// renewed certificate at the same path too), for connections accepted
  /// from then on; when they cannot be used the old ones stay and the
  /// answer says why. Empty when all was taken. Any thread.
  std::string Reload(const TLiveSettings &live, const std::string &certificate,
                     const std::string &key);
  /// Stops accepting, lets the requests in progress finish and joins every
  /// thread. Safe to call more than once.
  void Stop();

private:
  struct TPool;

  void ioLoop();
  void workerLoop(TPool *pool, IQELTavroWSserviceService *service);
  void finished(std::uint64_t connection, std::string answer);

  TServerConfig m_config;
  std::unique_ptr<IQELTavroWSserviceService> m_master;
  ssl_ctx_st *m_tls = nullptr;
  int m_listener = -1;
  int m_port = 0;
  int m_wake = -1; // eventfd: workers tell the I/O thread an answer is ready
  std::atomic<bool> m_stop{false};
  std::unique_ptr<TPool> m_general, m_logins;
  std::mutex m_doneMutex;
  std::deque<std::pair<std::uint64_t, std::string>> m_done;
  std::thread m_io;
  std::mutex m_reloadMutex;
  std::optional<TLiveSettings> m_reloadLive;
  ssl_ctx_st *m_reloadTls = nullptr;
  std::atomic<bool> m_reloadPending{false};
  std::condition_variable m_reloadCv;
  std::uint64_t m_reloadsApplied = 0; // under m_reloadMutex
  std::vector<std::unique_ptr<IQELTavroWSserviceService>> m_services;
};

/// Serves one complete request on `service`: a GET page (GET /health and
/// GET /metrics among them: server/http/health.h, server/http/metrics.h), or one
/// SOAP call answered with its result or a fault. Logs and counts
/// requests that never reached an operation.
TServed ServeRequest(IQELTavroWSserviceService &service, const TRequest &request, bool loginLane,
                     const TXmlBounds &bounds);

/// `answer` (a whole HTTP answer) with one Connection field saying whether
/// the connection stays open after it. Changes the header in place: an
/// answer of many MB is not copied.
std::string WithConnectionField(std::string answer, bool keepAlive);

/// What the I/O thread makes of a request's header: whether it is refused
/// and why, how long the whole request is and how it is to be served.
struct TRequestHeader {
  int refusal = 0; // an HTTP status to refuse the request with
  std::string refusalText;
  std::size_t total = 0; // header and body
  bool post = false;
  bool keepAlive = false;      // the connection stays open after the answer
  bool expectContinue = false; // the client waits for "100 Continue" before the body
  bool login = false;
  bool healthCheck = false; // isReady, or GET /health
  bool authorization = false;
  std::string bearer;
  std::optional<TNetAddress> forwardedFor;
};

/// Reads the header of `bytes`, which ends at `headerEnd` (after its blank
/// line). The address in X-Forwarded-For counts only `fromTrustedProxy`.
TRequestHeader ExamineHeader(const std::string &bytes, std::size_t headerEnd,
                             const TServeLimits &limits, bool fromTrustedProxy);

/// A whole plain-text HTTP answer that closes the connection.
std::string PlainAnswer(int status, const std::string &text);

} // namespace tavro::server
