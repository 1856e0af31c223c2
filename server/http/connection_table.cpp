#include "server/http/connection_table.h"

#include "server/http/call_log.h"
#include "server/http/metrics.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavro::server {

struct TConnectionTable::TConnection {
  // Waiting: a whole request waits for a free worker. Draining: a refused
  // request's answer is out; what the client still sends is read and
  // dropped for a moment, so that it gets to read the answer instead of a
  // reset connection.
  enum class TState { Reading, Waiting, Busy, Writing, Draining };
  std::uint64_t id = 0;
  int fd = -1;
  SSL *ssl = nullptr;
  TState state = TState::Reading;
  short want = POLLIN;    // what the socket (or TLS) waits for
  TNetAddress socketPeer; // of the socket
  std::string peerKey;    // its text: the connection counts under it
  TNetAddress peer;       // the client of the request being read or served
  std::string clientKey;  // its text: the request's budgets count under it
  bool counted = false;   // in the per-peer count
  std::string in;
  std::size_t headerEnd = 0;
  std::size_t total = 0;
  std::size_t reserved = 0;      // of the buffered-bytes budget
  bool perClient = false;        // `reserved` counts under clientKey too
  bool small = true;             // within TServeLimits::smallRequestBytes (unknown: yes)
  bool light = false;            // isReady: the health check
  bool anonymous = false;        // neither a session (Authorization) nor a log-in, nor light
  bool anonymousCounted = false; // in m_anonymousInWorkers
  bool login = false;            // holds a place in the log-in backlog
  bool inWorkers = false;        // counted in m_inWorkers
  bool authorization = false;
  std::string bearer;
  bool keepAlive = false;   // read the next request once the answer is out
  std::string next;         // what came after the request being served
  std::string interim;      // "100 Continue" still to send
  std::size_t requests = 0; // answered on this connection
  std::string out;
  std::size_t outPos = 0;
  std::size_t unsent = 0; // `out` as counted under clientKey
  std::string unsentKey;
  bool linger = false; // drain after the answer
  std::size_t drained = 0;
  TClock::time_point deadline;     // Reading: the whole request by then; Draining: the end
  TClock::time_point lastProgress; // Writing
};

TConnectionTable::TConnectionTable(const TServerConfig &config, ssl_ctx_st *tls,
                                   const std::atomic<bool> &stop, THandOff handOff)
    : m_config(config), m_limits(config.limits), m_tls(tls), m_stop(stop),
      m_handOff(std::move(handOff)) {}

TConnectionTable::~TConnectionTable() { CloseAll(); }

std::size_t TConnectionTable::ConnectionsFrom(const std::string &peer) const {
  auto it = m_perPeer.find(peer);
  return it == m_perPeer.end() ? 0 : it->second;
}

void TConnectionTable::forget(const std::string &key) {
  auto it = m_shares.find(key);
  if (it != m_shares.end() && it->second.Unused())
    m_shares.erase(it);
}

// ---------------------------------------------------------------------------
// Accepting and closing

// Why a new connection is refused; empty when it is taken.
std::string TConnectionTable::tooMany(const TConnection &c) const {
  const std::size_t all = m_connections.size(), max = m_limits.maxConnections;
  if (all >= max)
    return "the service holds the most connections it may (" + std::to_string(max) +
           "); try again shortly";
  if (InRanges(m_config.trustedProxies, c.socketPeer))
    return {}; // every client of the proxy: its connections are its clients'
  const std::size_t held = ConnectionsFrom(c.peerKey);
  if (held >= m_limits.maxConnectionsPerPeer)
    return "this address holds " + std::to_string(held) +
           " connections, the most one address may hold; try again shortly";
  // The last quarter is kept for addresses that hold few.
  const std::size_t few = std::max<std::size_t>(2, max / 256);
  if (all >= max - max / 4 && held >= few)
    return "the service is nearly full and this address holds " + std::to_string(held) +
           " connections; try again shortly";
  return {};
}

void TConnectionTable::Accept(int listener) {
  for (;;) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int fd = ::accept4(listener, reinterpret_cast<sockaddr *>(&addr), &len,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of file descriptors: the waiting connection stays in the
      // backlog; looking again at once would only spin.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        m_acceptAgain = TClock::now() + std::chrono::milliseconds(100);
        LogLine(std::string("cannot accept connections for now: ") + std::strerror(errno));
      }
      break;
    }
    auto peer = AddressOf(reinterpret_cast<sockaddr *>(&addr));
    auto c = std::make_unique<TConnection>();
    c->id = m_nextId++;
    c->fd = fd;
    c->socketPeer = c->peer = peer.value_or(TNetAddress{});
    c->peerKey = c->clientKey = AddressText(c->peer);
    if (const std::string refusal = tooMany(*c); !refusal.empty()) {
      if (!m_tls) {
        const std::string busy = PlainAnswer(503, refusal);
        (void)!::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL);
      }
      ::close(fd);
      LogCall("", "-", 0, "refused a connection from " + c->peerKey + ": " + refusal);
      CountRefusal(503);
      continue;
    }
    ++m_perPeer[c->peerKey];
    c->counted = true;
    c->deadline = TClock::now() + std::chrono::seconds(m_limits.requestDeadlineSeconds);
    if (m_tls) {
      c->ssl = SSL_new(m_tls);
      if (!c->ssl) {
        if (--m_perPeer[c->peerKey] == 0)
          m_perPeer.erase(c->peerKey);
        ::close(fd);
        continue;
      }
      SSL_set_fd(c->ssl, fd);
      SSL_set_accept_state(c->ssl);
    }
    const std::uint64_t id = c->id;
    m_connections.emplace(id, std::move(c));
    CountConnectionOpened();
  }
}

// Gives back what the connection's request holds of the budgets.
void TConnectionTable::release(TConnection &c) {
  m_buffered -= c.reserved;
  if (c.perClient || c.login || c.inWorkers) {
    TShares &mine = shares(c.clientKey);
    if (c.perClient)
      mine.buffered -= c.reserved;
    if (c.login) {
      --m_loginBacklog;
      --mine.logins;
    }
    if (c.inWorkers) {
      --m_inWorkers;
      --mine.inWorkers;
    }
    if (c.anonymousCounted)
      --m_anonymousInWorkers;
    forget(c.clientKey);
  }
  c.reserved = 0;
  c.perClient = c.login = c.inWorkers = c.anonymousCounted = false;
}

// Gives back the bytes of the answer, which goes.
void TConnectionTable::dropAnswer(TConnection &c) {
  if (c.unsent) {
    m_unsent -= c.unsent;
    shares(c.unsentKey).unsent -= c.unsent;
    forget(c.unsentKey);
    c.unsent = 0;
  }
  c.out = std::string();
  c.outPos = 0;
}

void TConnectionTable::close(std::uint64_t id) {
  auto it = m_connections.find(id);
  if (it == m_connections.end())
    return;
  TConnection &c = *it->second;
  if (c.state == TConnection::TState::Busy)
    return; // a worker still serves it; closed when its answer comes
  // A waiting request leaves its list when its turn comes (nextWaiting).
  release(c);
  dropAnswer(c);
  if (c.ssl) {
    SSL_shutdown(c.ssl);
    SSL_free(c.ssl);
  }
  ::shutdown(c.fd, SHUT_WR);
  ::close(c.fd);
  if (c.counted && --m_perPeer[c.peerKey] == 0)
    m_perPeer.erase(c.peerKey);
  m_connections.erase(it);
  CountConnectionClosed();
}

void TConnectionTable::CloseAll() {
  std::vector<std::uint64_t> all;
  for (auto &[id, c] : m_connections) {
    c->state = TConnection::TState::Writing; // no worker holds it any more
    all.push_back(id);
  }
  for (auto id : all)
    close(id);
}

void TConnectionTable::AddPollFds(std::vector<pollfd> &fds, std::vector<std::uint64_t> &ids,
                                  bool stopping) const {
  for (auto &[id, c] : m_connections) {
    if (c->state == TConnection::TState::Busy || c->state == TConnection::TState::Waiting)
      continue;
    if (stopping && c->state == TConnection::TState::Reading)
      continue;
    fds.push_back({c->fd, c->want, 0});
    ids.push_back(id);
  }
}

void TConnectionTable::Serve(std::uint64_t id) {
  auto it = m_connections.find(id);
  if (it == m_connections.end())
    return;
  TConnection &c = *it->second;
  if (c.state == TConnection::TState::Reading) {
    const bool open = pump(c);
    if (c.state == TConnection::TState::Writing)
      flush(c);
    else if (!open && c.state == TConnection::TState::Reading)
      close(c.id); // gone before the request was complete
  } else if (c.state == TConnection::TState::Writing) {
    flush(c);
  } else if (c.state == TConnection::TState::Draining) {
    if (!drain(c))
      close(c.id);
  }
}

void TConnectionTable::Expire(TClock::time_point now) {
  std::vector<std::uint64_t> expired;
  for (auto &[id, c] : m_connections) {
    const bool late = c->deadline < now;
    // NOLINTNEXTLINE(bugprone-branch-clone): each state ends its own way, some alike
    if (c->state == TConnection::TState::Reading && late && c->requests > 0 && c->in.empty()) {
      expired.push_back(id); // an open connection nobody uses any more
    } else if (c->state == TConnection::TState::Reading && late && c->ssl &&
               !SSL_is_init_finished(c->ssl)) {
      // A handshake that did not end: no answer can reach the client (it
      // would only wait as an unread answer for as long again).
      LogCall("", "-", 0, "dropped a TLS handshake from " + c->peerKey + " that did not end");
      expired.push_back(id);
    } else if (c->state == TConnection::TState::Reading && late) {
      refuse(*c, 408, "the request did not arrive in time");
      if (writeSome(*c) != TWrite::Pending)
        expired.push_back(id);
    } else if (c->state == TConnection::TState::Draining && late) {
      expired.push_back(id);
    } else if (c->state == TConnection::TState::Writing &&
               now - c->lastProgress > std::chrono::seconds(m_limits.sendIdleSeconds)) {
      LogCall("", "-", 0, "dropped an answer to " + c->peerKey + " that was not being read");
      expired.push_back(id);
    }
  }
  for (auto id : expired)
    close(id);
}

// ---------------------------------------------------------------------------
// Reading requests

// Counts what the connection holds of its request in the buffered
// budgets; refuses it, false, when that is more than it may hold: its
// address past its share, or the budget past its end (past seven eighths
// for a request larger than small ones).
bool TConnectionTable::hold(TConnection &c) {
  const std::size_t now = c.in.size();
  if (now >= c.reserved) {
    m_buffered += now - c.reserved;
    if (c.perClient)
      shares(c.clientKey).buffered += now - c.reserved;
  } else {
    m_buffered -= c.reserved - now;
    if (c.perClient)
      shares(c.clientKey).buffered -= c.reserved - now;
  }
  c.reserved = now;
  if (c.perClient && shares(c.clientKey).buffered > m_limits.maxBufferedPerPeer) {
    refuse(c, 503,
           "this address is sending more than its share of requests at once (" +
               std::to_string(m_limits.maxBufferedPerPeer >> 10) + " KiB); try again shortly");
    return false;
  }
  const std::size_t max = m_limits.maxBufferedBytes;
  if (m_buffered > max || (!c.small && m_buffered > max - max / 8)) {
    refuse(c, 503, "the service is busy; try again shortly");
    return false;
  }
  return true;
}

// Looks at what has arrived: the header once complete, then the body; a
// whole request goes to the workers.
void TConnectionTable::examine(TConnection &c) {
  if (!hold(c))
    return;
  if (!c.headerEnd && !readHeader(c))
    return;
  if (c.in.size() < c.total)
    return;
  queue(c);
}

// Reads the header once it is complete and takes the request's share of
// the budgets; false while it is incomplete and when it is refused.
bool TConnectionTable::readHeader(TConnection &c) {
  // A TLS greeting (an https:// address on this plain port) would wait
  // for a header that never comes: it is answered at once, in plain
  // text, which the client's TLS reports as not TLS.
  if (!c.ssl && !c.in.empty() && c.in[0] == '\x16') {
    refuse(c, 400, "this port serves plain HTTP, not HTTPS: use an http:// address");
    return false;
  }
  auto end = c.in.find("\r\n\r\n");
  if (end == std::string::npos) {
    if (c.in.size() > m_limits.maxHeaderBytes)
      refuse(c, 431, "the request header is too large");
    return false;
  }
  c.headerEnd = end + 4;
  const bool proxied = InRanges(m_config.trustedProxies, c.socketPeer);
  TRequestHeader h = ExamineHeader(c.in, c.headerEnd, m_limits, proxied);
  if (h.refusal) {
    refuse(c, h.refusal, h.refusalText);
    return false;
  }
  // The client of this request: its own X-Forwarded-For, never one an
  // earlier request on the connection sent.
  c.peer = h.forwardedFor ? *h.forwardedFor : c.socketPeer;
  c.clientKey = AddressText(c.peer);
  TShares &mine = shares(c.clientKey);
  mine.buffered += c.reserved;
  c.perClient = true;
  c.total = h.total;
  c.small = h.total <= m_limits.smallRequestBytes;
  c.light = h.healthCheck;
  c.anonymous = !h.authorization && !h.login && !h.healthCheck;
  if (h.login) {
    if (m_loginBacklog >= m_limits.maxLoginBacklog) {
      refuse(c, 503, "too many log-ins at once; try again shortly");
      return false;
    }
    // Of the second half of the backlog, an address takes only its share:
    // an office's burst of log-ins fits the first half.
    if (mine.logins >= m_limits.maxLoginsPerPeer &&
        m_loginBacklog >= m_limits.maxLoginBacklog / 2) {
      refuse(c, 503,
             "too many log-ins from this address at once (" + std::to_string(mine.logins) +
                 " waiting); try again shortly");
      return false;
    }
    c.login = true;
    ++m_loginBacklog;
    ++mine.logins;
  }
  if (!hold(c))
    return false;
  c.keepAlive = h.keepAlive;
  if (h.expectContinue && c.in.size() < c.total)
    c.interim = "HTTP/1.1 100 Continue\r\n\r\n";
  c.authorization = h.authorization;
  c.bearer = std::move(h.bearer);
  return true;
}

// A whole request: a log-in goes to its pool at once, any other waits in
// the list of its address for a free worker.
void TConnectionTable::queue(TConnection &c) {
  c.interim.clear();
  if (c.login) {
    dispatch(c);
    return;
  }
  c.state = TConnection::TState::Waiting;
  shares(c.clientKey).waiting.push_back(c.id);
  ++m_waitingCount;
  schedule();
}

// The workers' places: each worker serves one request and has one more
// in its queue, so that none waits for the I/O thread between two.
std::size_t TConnectionTable::places() const {
  return 2 * static_cast<std::size_t>(std::max(1, m_config.workers));
}

// The next waiting request for a place with the workers, from the address
// with the fewest there and then the one whose turn is the longest ago.
// With four places or more, one address leaves one in eight of them (at
// least one) to others: an office behind one address keeps nearly all.
// Calls without a session (the lists open to all) take a quarter of the
// workers (at least one) at once, so that a flood of them from many
// addresses leaves the rest to the users' reports. False when there is
// none to take.
bool TConnectionTable::nextWaiting(std::uint64_t &id) {
  const std::size_t places = this->places();
  const std::size_t most = places >= 4 ? places - std::max<std::size_t>(1, places / 8) : places;
  const std::size_t anonymousMost =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::max(1, m_config.workers)) / 4);
  TShares *best = nullptr;
  for (auto &[key, s] : m_shares) {
    if (s.waiting.empty() || s.inWorkers >= most)
      continue;
    if (m_anonymousInWorkers >= anonymousMost) {
      auto front = m_connections.find(s.waiting.front());
      if (front != m_connections.end() && front->second->anonymous &&
          front->second->state == TConnection::TState::Waiting)
        continue;
    }
    if (!best || s.inWorkers < best->inWorkers ||
        (s.inWorkers == best->inWorkers && s.lastTurn < best->lastTurn))
      best = &s;
  }
  if (!best)
    return false;
  id = best->waiting.front();
  best->waiting.pop_front();
  --m_waitingCount;
  best->lastTurn = ++m_turns;
  return true;
}

// Hands waiting requests to the workers while they have places. A request
// whose address has more answers unread than its share (or when all
// answers unread fill the budget, any but a health check) is refused
// instead: its answer would only add to them. The refusal is written when
// the poll loop next finds its socket ready: the connection may be the one
// whose reading brought us here.
void TConnectionTable::schedule() {
  const std::size_t places = this->places();
  std::uint64_t id = 0;
  while (m_waitingCount && m_inWorkers < places && nextWaiting(id)) {
    auto it = m_connections.find(id);
    if (it == m_connections.end() || it->second->state != TConnection::TState::Waiting)
      continue; // closed meanwhile
    TConnection &c = *it->second;
    const std::size_t unread = shares(c.clientKey).unsent;
    if (unread >= m_limits.maxUnsentPerPeer) {
      refuse(c, 503,
             "answers to this address wait to be read (" + std::to_string(unread >> 20) +
                 " MiB); read them, then try again");
      continue;
    }
    if (!c.light && m_unsent >= m_limits.maxUnsentBytes) {
      refuse(c, 503, "the service is busy; try again shortly");
      continue;
    }
    c.inWorkers = true;
    ++m_inWorkers;
    ++shares(c.clientKey).inWorkers;
    if (c.anonymous) {
      c.anonymousCounted = true;
      ++m_anonymousInWorkers;
    }
    dispatch(c);
  }
  // Lists of addresses left with nothing.
  for (auto it = m_shares.begin(); it != m_shares.end();)
    it = it->second.Unused() ? m_shares.erase(it) : std::next(it);
}

// Hands the complete request to the workers; what came after it waits for
// the answer.
void TConnectionTable::dispatch(TConnection &c) {
  TRequest r;
  r.connection = c.id;
  r.bytes = std::move(c.in);
  c.next = r.bytes.substr(c.total);
  r.bytes.resize(c.total);
  r.peer = c.peer;
  r.bearer = std::move(c.bearer);
  r.authorization = c.authorization;
  r.arrived = TClock::now();
  c.in = std::string();
  c.state = TConnection::TState::Busy;
  if (c.login)
    r.rank = m_config.loginRank ? m_config.loginRank(r.peer) : 0;
  m_handOff(std::move(r), c.login);
}

// Sends what it can of a "100 Continue"; the rest goes with the next
// read (the client sends its body after a while anyway).
void TConnectionTable::sendInterim(TConnection &c) {
  if (c.interim.empty() || c.state != TConnection::TState::Reading)
    return;
  const ssize_t n = c.ssl ? SSL_write(c.ssl, c.interim.data(), static_cast<int>(c.interim.size()))
                          : ::send(c.fd, c.interim.data(), c.interim.size(), MSG_NOSIGNAL);
  if (n > 0)
    c.interim.erase(0, static_cast<std::size_t>(n));
  else if (c.ssl)
    ERR_clear_error();
}

// Reads while the request is incomplete and the socket has data, looking
// at each piece as it comes; false when the peer closed the connection
// (or it failed) before the request was complete.
bool TConnectionTable::pump(TConnection &c) {
  sendInterim(c);
  char *buf = m_buffer.data();
  while (c.state == TConnection::TState::Reading) {
    ssize_t n;
    if (c.ssl) {
      int r = SSL_read(c.ssl, buf, static_cast<int>(m_buffer.size()));
      if (r <= 0) {
        int e = SSL_get_error(c.ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
          c.want = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
          return true;
        }
        ERR_clear_error();
        return false;
      }
      n = r;
    } else {
      n = ::recv(c.fd, buf, m_buffer.size(), 0);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        c.want = POLLIN;
        return true;
      }
      if (n <= 0)
        return false;
    }
    // The next request on an open connection has the usual time to arrive.
    if (c.in.empty() && c.requests > 0)
      c.deadline = TClock::now() + std::chrono::seconds(m_limits.requestDeadlineSeconds);
    c.in.append(buf, static_cast<std::size_t>(n));
    examine(c);
    sendInterim(c);
  }
  return true;
}

// Reads and drops what a refused client still sends; false when done.
bool TConnectionTable::drain(TConnection &c) {
  char *buf = m_buffer.data();
  for (;;) {
    ssize_t n = c.ssl ? SSL_read(c.ssl, buf, static_cast<int>(m_buffer.size()))
                      : ::recv(c.fd, buf, m_buffer.size(), 0);
    if (n <= 0) {
      if (c.ssl) {
        int e = SSL_get_error(c.ssl, static_cast<int>(n));
        ERR_clear_error();
        return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
      }
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
    c.drained += static_cast<std::size_t>(n);
    if (c.drained > 2 * m_limits.maxRequestBytes + (1u << 20))
      return false;
  }
}

// ---------------------------------------------------------------------------
// Writing answers

void TConnectionTable::Deliver(std::uint64_t id, std::string bytes) {
  auto it = m_connections.find(id);
  if (it != m_connections.end()) {
    TConnection &c = *it->second;
    answer(c, WithConnectionField(std::move(bytes), c.keepAlive));
    flush(c);
  }
  schedule(); // a worker is free
}

bool TConnectionTable::Writing() const {
  return std::any_of(m_connections.begin(), m_connections.end(), [](const auto &entry) {
    return entry.second->state == TConnection::TState::Writing;
  });
}

// The connection's request is over: its answer is to be written, and
// counts as unread until it is out.
void TConnectionTable::answer(TConnection &c, std::string bytes) {
  release(c);
  dropAnswer(c);
  c.in.clear();
  c.in.shrink_to_fit();
  c.out = std::move(bytes);
  c.outPos = 0;
  c.unsent = c.out.size();
  c.unsentKey = c.clientKey;
  m_unsent += c.unsent;
  shares(c.unsentKey).unsent += c.unsent;
  c.state = TConnection::TState::Writing;
  c.want = POLLOUT;
  c.lastProgress = TClock::now();
}

void TConnectionTable::refuse(TConnection &c, int status, const std::string &text) {
  LogCall("", "-", 0,
          "refused from " + AddressText(c.peer) + ": HTTP " + std::to_string(status) + " (" + text +
              ")");
  CountRefusal(status);
  answer(c, PlainAnswer(status, text));
  c.linger = status != 408;
}

TConnectionTable::TWrite TConnectionTable::writeSome(TConnection &c) {
  while (c.outPos < c.out.size()) {
    const std::size_t left = c.out.size() - c.outPos;
    ssize_t n;
    if (c.ssl) {
      int r = SSL_write(c.ssl, c.out.data() + c.outPos,
                        static_cast<int>(std::min<std::size_t>(left, 1 << 20)));
      if (r <= 0) {
        int e = SSL_get_error(c.ssl, r);
        if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
          c.want = e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
          return TWrite::Pending;
        }
        ERR_clear_error();
        return TWrite::Failed;
      }
      n = r;
    } else {
      n = ::send(c.fd, c.out.data() + c.outPos, left, MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        c.want = POLLOUT;
        return TWrite::Pending;
      }
      if (n <= 0)
        return TWrite::Failed;
    }
    c.outPos += static_cast<std::size_t>(n);
    c.lastProgress = TClock::now();
  }
  return TWrite::Done;
}

// Writes what it can; once the answer is out, drains the connection after
// a refusal, keeps it open for the next request or closes it; closes it
// when writing fails.
void TConnectionTable::flush(TConnection &c) {
  const TWrite w = writeSome(c);
  if (w == TWrite::Pending)
    return;
  if (w == TWrite::Done)
    dropAnswer(c);
  if (w == TWrite::Done && c.linger) {
    if (c.ssl)
      SSL_shutdown(c.ssl);
    ::shutdown(c.fd, SHUT_WR);
    c.state = TConnection::TState::Draining;
    c.want = POLLIN;
    c.deadline = TClock::now() + std::chrono::seconds(5);
    return;
  }
  if (w == TWrite::Done && c.keepAlive && !m_stop.load()) {
    keepOpen(c);
    return;
  }
  close(c.id);
}

// Ready for the next request, which may have come already.
void TConnectionTable::keepOpen(TConnection &c) {
  ++c.requests;
  dropAnswer(c);
  c.in = std::move(c.next);
  c.next = std::string();
  c.headerEnd = 0;
  c.total = 0;
  c.keepAlive = false;
  c.small = true;
  c.light = c.anonymous = false;
  c.state = TConnection::TState::Reading;
  c.want = POLLIN;
  c.deadline = TClock::now() + std::chrono::seconds(m_limits.keepAliveSeconds);
  if (!c.in.empty()) {
    c.deadline = TClock::now() + std::chrono::seconds(m_limits.requestDeadlineSeconds);
    examine(c);
  }
}

} // namespace tavro::server
