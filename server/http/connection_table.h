#pragma once
// The connections of tavro-service's I/O thread (TSoapServer, in
// server/http/soap_server.cpp), which drives this table from its poll loop and
// owns nothing else of the connections. The table accepts them, does the
// TLS handshake when the service has a certificate, reads each request
// whole without blocking, hands it to the workers, writes each answer back,
// keeps a connection open for the next request or drains and closes it,
// and times out those that stall (a TLS handshake too, by the request
// deadline).
//
// It keeps the bounds of TServeLimits, each global and per client address
// (the socket's, or for a request from the trusted proxy its
// X-Forwarded-For, read anew for every request):
// - connections: per socket address, and when the table is within a
//   quarter of its limit, an address that already holds a few takes no
//   more, so that the rest stays for addresses that hold few (the trusted
//   proxy is held to neither);
// - the bytes of requests being received, counted as they come (never as
//   a header announces them), with the last eighth kept for small
//   requests;
// - the log-ins waiting or being checked: once half the backlog is taken,
//   an address that holds its share (maxLoginsPerPeer) takes no more;
// - the bytes of answers not yet taken by their clients: past the share of
//   its address a request is refused (503) before a worker starts on it.
// General requests wait in the table until the workers have a place (two
// each: the one served and the next in its queue, so that no worker waits
// for the I/O thread), and a free place takes the request of the address
// with the fewest there (then the one whose turn is the longest ago); one
// address leaves one in eight places (at least one) to the others, so that
// their calls wait for at most about one of its; calls without a session
// (neither an Authorization header nor a log-in; the health check aside)
// take at most a quarter of the workers at once. Log-ins go to their pool
// at once.
//
// Quirks: a connection a worker holds (Busy) is never closed under it; a
// close asked meanwhile waits until its answer comes through Deliver. A
// peer gone before its answer is only noticed when the answer is written;
// likewise one whose request waits for a worker (Waiting), which waits
// without a deadline. The bytes of a header not yet whole count in the
// global budget only (its address is not known yet). What the kernel
// holds of an answer in a socket's buffers (a few MiB each) is outside
// the unsent budget, which counts an answer whole until it is out.
// Everything is single-threaded: only the I/O thread calls the table.

#include "server/http/soap_server.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct pollfd;
struct ssl_ctx_st;

namespace tavro::server {

class TConnectionTable {
public:
  using TClock = std::chrono::steady_clock;
  /// Hands a complete request to the workers; `login` chooses the log-in
  /// pool. Called from the I/O thread; must not call back into the table.
  using THandOff = std::function<void(TRequest request, bool login)>;

  /// `tls` (may be null: plain HTTP) stays the caller's. While `stop` is
  /// set, connections are not kept open after their answer.
  TConnectionTable(const TServerConfig &config, ssl_ctx_st *tls, const std::atomic<bool> &stop,
                   THandOff handOff);
  ~TConnectionTable();
  TConnectionTable(const TConnectionTable &) = delete;
  TConnectionTable &operator=(const TConnectionTable &) = delete;

  /// The TLS context of connections accepted from now on (a reload);
  /// those open keep theirs. Stays the caller's.
  void SetTls(ssl_ctx_st *tls) { m_tls = tls; }

  /// Whether the listener is worth polling: false for a moment after the
  /// process ran out of file descriptors.
  bool MayAccept(TClock::time_point now) const { return now >= m_acceptAgain; }
  /// Accepts every connection waiting on the non-blocking `listener`,
  /// refusing those over the connection limits.
  void Accept(int listener);
  /// Appends the sockets to poll and what each waits for, with the id of
  /// its connection in `ids`. Connections a worker holds are left out, and
  /// while stopping so are those still reading a request.
  void AddPollFds(std::vector<pollfd> &fds, std::vector<std::uint64_t> &ids, bool stopping) const;
  /// Does what a connection's socket is ready for: reading its request,
  /// writing its answer or draining it; closes it when that ends it.
  void Serve(std::uint64_t id);
  /// A worker's answer to the connection's request: starts writing it
  /// (nothing when the connection is gone), and gives the worker the next
  /// waiting request.
  void Deliver(std::uint64_t id, std::string answer);
  /// Refuses requests too slow to arrive, closes connections idle past
  /// their keep-alive or their draining time and drops answers nobody
  /// reads.
  void Expire(TClock::time_point now);
  /// Whether some answer is still being written.
  bool Writing() const;
  /// Closes every connection, those of the workers too (they hold none
  /// any more when this is called).
  void CloseAll();

  /// For the tests: the open connections, the bytes of the requests being
  /// read or served, the log-ins waiting or being checked, the
  /// connections counted for a peer address (AddressText), and the bytes
  /// of answers being written.
  std::size_t Size() const { return m_connections.size(); }
  std::size_t BufferedBytes() const { return m_buffered; }
  std::size_t LoginBacklog() const { return m_loginBacklog; }
  std::size_t ConnectionsFrom(const std::string &peer) const;
  std::size_t UnsentBytes() const { return m_unsent; }

private:
  struct TConnection;
  enum class TWrite { Pending, Done, Failed };

  std::string tooMany(const TConnection &c) const;
  void release(TConnection &c);
  void dropAnswer(TConnection &c);
  void close(std::uint64_t id);
  void answer(TConnection &c, std::string bytes);
  void refuse(TConnection &c, int status, const std::string &text);
  bool hold(TConnection &c);
  void examine(TConnection &c);
  bool readHeader(TConnection &c);
  void queue(TConnection &c);
  std::size_t places() const;
  void schedule();
  bool nextWaiting(std::uint64_t &id);
  void dispatch(TConnection &c);
  void sendInterim(TConnection &c);
  bool pump(TConnection &c);
  TWrite writeSome(TConnection &c);
  void flush(TConnection &c);
  void keepOpen(TConnection &c);
  bool drain(TConnection &c);

  const TServerConfig &m_config;
  const TServeLimits &m_limits;
  ssl_ctx_st *m_tls;
  const std::atomic<bool> &m_stop;
  THandOff m_handOff;
  std::unordered_map<std::uint64_t, std::unique_ptr<TConnection>> m_connections;
  std::unordered_map<std::string, std::size_t> m_perPeer; // connections, by socket address
  std::uint64_t m_nextId = 1;
  std::size_t m_buffered = 0;           // bytes held by requests being read or served
  std::size_t m_loginBacklog = 0;       // log-ins queued or being checked
  std::size_t m_unsent = 0;             // bytes of answers being written
  std::size_t m_inWorkers = 0;          // general requests handed to the workers, not answered
  std::size_t m_anonymousInWorkers = 0; // of them, those without a session
  // By client address.
  struct TShares {
    std::size_t buffered = 0, logins = 0, unsent = 0, inWorkers = 0;
    std::uint64_t lastTurn = 0;        // when it last had a request handed on
    std::deque<std::uint64_t> waiting; // connections with a request for a worker
    bool Unused() const { return !buffered && !logins && !unsent && !inWorkers && waiting.empty(); }
  };
  std::unordered_map<std::string, TShares> m_shares;
  std::uint64_t m_turns = 0;
  std::size_t m_waitingCount = 0; // entries of the waiting lists
  TShares &shares(const std::string &key) { return m_shares[key]; }
  void forget(const std::string &key);
  TClock::time_point m_acceptAgain{};
  std::array<char, 65536> m_buffer; // what a read takes from a socket
};

} // namespace tavro::server
