// The connection table of the service's I/O thread, driven by the test on
// a loopback listener of its own: whatever way a connection ends, the
// budgets its request took (the buffered bytes, the log-in backlog, the
// count of its address) are given back once and only once. Over the
// network a leak shows only after thousands of requests, as a service that
// turns everyone away.

#include "server/http/connection_table.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace tavro::server;
using namespace std::chrono_literals;

namespace {

using TClock = TConnectionTable::TClock;

const std::string kLoopback = "127.0.0.1";
constexpr std::size_t kPerPeer = 4;

std::string Post(std::size_t length, bool login, const std::string &connection = "") {
  return "POST /webservices/qeltavws.dll/soap/IQELTavroWS HTTP/1.1\r\nHost: x\r\n"
         "SOAPAction: \"urn:qeltavrowsIntf-IQELTavroWS#" +
         std::string(login ? "login2" : "isReady") + "\"\r\n" + connection +
         "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// A whole call of `action` with a body of ten bytes.
std::string CallOf(const std::string &action, const std::string &fields = "") {
  return "POST /webservices/qeltavws.dll/soap/IQELTavroWS HTTP/1.1\r\nHost: x\r\n"
         "SOAPAction: \"urn:qeltavrowsIntf-IQELTavroWS#" +
         action + "\"\r\n" + fields + "Content-Length: 10\r\n\r\n" + std::string(10, 'b');
}

// A whole request with a body of `length` bytes.
std::string WholePost(std::size_t length, bool login = false, const std::string &fields = "") {
  return Post(length, login, fields) + std::string(length, 'b');
}

const std::string kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// An answer of `bytes` bytes of body.
std::string AnswerOf(std::size_t bytes) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes) + "\r\n\r\n" +
         std::string(bytes, 'a');
}

class ConnectionTable : public ::testing::Test {
protected:
  void SetUp() override {
    config.limits.maxRequestBytes = 4096;
    config.limits.maxConnectionsPerPeer = kPerPeer;
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(m_listener, 64), 0);
    socklen_t len = sizeof addr;
    getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    remake();
  }
  // A new table with `config` (changed by the test) and `tls`.
  void remake(ssl_ctx_st *tls = nullptr) {
    table.reset();
    table = std::make_unique<TConnectionTable>(config, tls, m_stop, [this](TRequest r, bool login) {
      handed.push_back({std::move(r), login});
    });
  }
  void TearDown() override {
    table.reset();
    for (int fd : m_clients)
      close(fd);
    close(m_listener);
  }

  // A client connection, blocking, from a loopback address of its own
  // when `from` names one.
  int connectClient(const char *from = nullptr, int receiveBuffer = 0) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (from) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, from, &local.sin_addr);
      EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local), 0);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(m_port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    m_clients.push_back(fd);
    return fd;
  }
  void sendBytes(int fd, const std::string &bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  void hangup(int fd) {
    ::close(fd);
    std::erase(m_clients, fd);
  }
  // What the client has received within a second (until the service
  // closes or stops sending).
  std::string received(int fd) {
    std::string out;
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    for (int ms = 1000; poll(&p, 1, ms) > 0; ms = 100) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0)
        break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

  // Runs the I/O thread's loop (without the workers) until `done` holds;
  // false when it does not within two seconds.
  bool runUntil(const std::function<bool()> &done) {
    const auto end = TClock::now() + 2s;
    while (!done()) {
      if (TClock::now() > end)
        return false;
      std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
      std::vector<std::uint64_t> ids{0};
      table->AddPollFds(fds, ids, false);
      poll(fds.data(), fds.size(), 10);
      if (fds[0].revents & POLLIN)
        table->Accept(m_listener);
      for (std::size_t i = 1; i < fds.size(); ++i)
        if (fds[i].revents)
          table->Serve(ids[i]);
    }
    return true;
  }
  // Runs the loop for a moment with nothing to wait for.
  void runAWhile() {
    const auto end = TClock::now() + 200ms;
    runUntil([&] { return TClock::now() > end; });
  }

  // The table holds nothing: no connection, no budget.
  void expectEmpty() {
    EXPECT_EQ(table->Size(), 0u);
    EXPECT_EQ(table->BufferedBytes(), 0u);
    EXPECT_EQ(table->LoginBacklog(), 0u);
    EXPECT_EQ(table->ConnectionsFrom(kLoopback), 0u);
  }

  struct THanded {
    TRequest request;
    bool login = false;
  };
  // Whether something arrived for the client (without taking it).
  bool answered(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }

  TServerConfig config;
  std::unique_ptr<TConnectionTable> table;
  std::vector<THanded> handed;

private:
  std::atomic<bool> m_stop{false};
  int m_listener = -1;
  int m_port = 0;
  std::vector<int> m_clients;
};

TEST_F(ConnectionTable, AClientGoneBeforeItsBodyGivesBackTheBufferedBytes) {
  int c = connectClient();
  const std::string header = Post(500, false);
  sendBytes(c, header + std::string(100, 'x'));
  ASSERT_TRUE(runUntil([&] { return table->BufferedBytes() == header.size() + 100; }));
  EXPECT_EQ(table->ConnectionsFrom(kLoopback), 1u);
  hangup(c);
  ASSERT_TRUE(runUntil([&] { return table->Size() == 0; }));
  expectEmpty();
  EXPECT_TRUE(handed.empty());
}

// A log-in holds its place in the backlog and its bytes until its answer
// comes, also when its client has left meanwhile: the connection is not
// closed under the worker, and the budget is given back once.
TEST_F(ConnectionTable, ALogInHoldsItsBudgetsUntilItsAnswerWhetherItsClientStaysOrNot) {
  for (bool clientLeaves : {false, true}) {
    SCOPED_TRACE(clientLeaves ? "client leaves" : "client stays");
    handed.clear();
    int c = connectClient();
    const std::string request = Post(4, true, "Connection: close\r\n") + "body";
    sendBytes(c, request);
    ASSERT_TRUE(runUntil([&] { return handed.size() == 1; }));
    EXPECT_TRUE(handed[0].login);
    EXPECT_EQ(handed[0].request.bytes, request);
    if (clientLeaves) {
      hangup(c);
      runAWhile();
    }
    EXPECT_EQ(table->Size(), 1u);
    EXPECT_EQ(table->LoginBacklog(), 1u);
    EXPECT_EQ(table->BufferedBytes(), request.size());

    table->Deliver(handed[0].request.connection, kAnswer);
    EXPECT_EQ(table->LoginBacklog(), 0u);
    EXPECT_EQ(table->BufferedBytes(), 0u);
    if (!clientLeaves) {
      EXPECT_EQ(received(c), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    }
    ASSERT_TRUE(runUntil([&] { return table->Size() == 0; }));
    expectEmpty();
  }
}

// Every way the table refuses or ends a request: the client gets the
// refusal, and nothing stays counted after.
struct TEndCase {
  const char *name;
  std::string sent;
  std::size_t answered;         // a worker's answer of so many bytes first; 0: none
  std::chrono::seconds waitFor; // time passed before the expiry; 0: none
  const char *expected;         // the start of what the client receives
};

void PrintTo(const TEndCase &c, std::ostream *os) { *os << c.name; }

class ConnectionEnds : public ConnectionTable, public ::testing::WithParamInterface<TEndCase> {};

TEST_P(ConnectionEnds, LeaveNothingCounted) {
  const TEndCase &e = GetParam();
  int c = connectClient();
  sendBytes(c, e.sent);
  ASSERT_TRUE(runUntil([&] { return table->Size() == 1 && (!e.answered || handed.size() == 1); }));
  if (e.answered)
    table->Deliver(handed[0].request.connection, AnswerOf(e.answered));
  runAWhile();
  if (e.waitFor.count()) {
    table->Expire(TClock::now() + e.waitFor);
    EXPECT_EQ(table->Size(), 0u); // closed by the expiry, not by the client
  }
  const std::string got = received(c);
  EXPECT_EQ(got.substr(0, 40).rfind(e.expected, 0), 0u) << got.substr(0, 200);
  hangup(c);
  ASSERT_TRUE(runUntil([&] { return table->Size() == 0; }));
  expectEmpty();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionEnds,
    ::testing::Values(
        TEndCase{"too large, drained", Post(5000, false), 0, 0s, "HTTP/1.1 413 "},
        TEndCase{"a bad header, drained", "GET / HTTP/1.1\r\nContent-Length: x\r\n\r\n", 0, 0s,
                 "HTTP/1.1 400 "},
        TEndCase{"too slow to arrive", Post(10, false) + "12345", 0, 31s, "HTTP/1.1 408 "},
        TEndCase{"kept open, then idle", Post(0, false), 2, 16s, "HTTP/1.1 200 OK"},
        TEndCase{"answer not read", Post(0, false), 64 << 20, 31s, "HTTP/1.1 200 OK"}),
    [](const auto &info) {
      std::string name = info.param.name;
      for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
          ch = '_';
      return name;
    });

// Over the limit per address, a connection is refused at once and not
// counted; those held are counted out as they close.
TEST_F(ConnectionTable, ConnectionsOverTheLimitOfAnAddressAreRefusedAndNotCounted) {
  std::vector<int> held;
  for (std::size_t i = 0; i < kPerPeer; ++i)
    held.push_back(connectClient());
  ASSERT_TRUE(runUntil([&] { return table->Size() == held.size(); }));
  int extra = connectClient();
  ASSERT_TRUE(runUntil([&] {
    pollfd p{extra, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }));
  EXPECT_EQ(table->Size(), held.size());
  // The refusal says how many the address holds: a client that holds one
  // is not told it holds too many.
  const std::string refusal = received(extra);
  EXPECT_EQ(refusal.rfind("HTTP/1.1 503 ", 0), 0u);
  EXPECT_NE(refusal.find("this address holds 4 connections, the most one address may hold"),
            std::string::npos)
      << refusal;
  EXPECT_EQ(table->ConnectionsFrom(kLoopback), held.size());
  for (int fd : held)
    hangup(fd);
  ASSERT_TRUE(runUntil([&] { return table->Size() == 0; }));
  expectEmpty();
}

// Near the table's limit, addresses that hold many connections take no
// more: the last quarter is kept for addresses that hold few, so a handful
// of addresses with hundreds of slow connections each cannot turn everyone
// else away. The trusted proxy, all clients in one, is not held to it.
TEST_F(ConnectionTable, TheLastConnectionsAreKeptForAddressesThatHoldFew) {
  config.limits.maxConnections = 16;
  config.limits.maxConnectionsPerPeer = 8;
  for (bool proxied : {false, true}) {
    SCOPED_TRACE(proxied ? "127.0.0.3 is the trusted proxy" : "no proxy");
    if (proxied)
      config.trustedProxies = {*ParseRange("127.0.0.3")};
    remake();
    std::vector<int> many;
    for (const char *from : {"127.0.0.2", "127.0.0.3"})
      for (int i = 0; i < 8; ++i)
        many.push_back(connectClient(from));
    runAWhile();
    // 127.0.0.2 holds its eight; 127.0.0.3 only four, up to the reserve
    // (as the proxy: up to the table's limit).
    EXPECT_EQ(table->ConnectionsFrom("127.0.0.2"), 8u);
    EXPECT_EQ(table->ConnectionsFrom("127.0.0.3"), proxied ? 8u : 4u);
    const int mine = connectClient("127.0.0.1");
    sendBytes(mine, WholePost(0, false));
    runAWhile();
    EXPECT_EQ(table->ConnectionsFrom("127.0.0.1"), proxied ? 0u : 1u);
    EXPECT_EQ(handed.size(), proxied ? 0u : 1u);
    for (int fd : many)
      hangup(fd);
    hangup(mine);
    handed.clear();
    remake();
  }
}

// The budget of requests being received counts the bytes that came, not
// those a header announces: headers that announce the whole budget take
// nothing from anyone. Of what came, one address may hold its share.
TEST_F(ConnectionTable, BufferedBytesAreCountedAsTheyComeAndEachAddressHoldsItsShare) {
  config.limits.maxHeaderBytes = 1024;
  config.limits.maxBufferedBytes = 32 << 10;
  config.limits.maxBufferedPerPeer = 8 << 10;
  config.limits.smallRequestBytes = 1024;
  config.limits.maxConnectionsPerPeer = 32;
  remake();
  std::vector<int> announcers;
  std::size_t headers = 0;
  for (int i = 0; i < 16; ++i) {
    announcers.push_back(connectClient("127.0.0.2"));
    sendBytes(announcers.back(), Post(4000, false));
    headers += Post(4000, false).size();
  }
  ASSERT_TRUE(runUntil([&] { return table->BufferedBytes() == headers; }));
  for (int fd : announcers)
    EXPECT_FALSE(answered(fd));
  // Others are served meanwhile, small and large requests alike.
  const int other = connectClient("127.0.0.4");
  sendBytes(other, WholePost(4000));
  ASSERT_TRUE(runUntil([&] { return handed.size() == 1; }));
  table->Deliver(handed[0].request.connection, kAnswer);
  EXPECT_EQ(received(other).rfind("HTTP/1.1 200 ", 0), 0u);

  // Bodies that come count; past its share the address is turned away.
  int refused = 0;
  for (int fd : announcers) {
    sendBytes(fd, std::string(1000, 'b'));
    runAWhile();
    EXPECT_LE(table->BufferedBytes(), std::size_t{8} << 10);
    if (answered(fd)) {
      EXPECT_EQ(received(fd).rfind("HTTP/1.1 503 ", 0), 0u);
      ++refused;
    }
  }
  EXPECT_GE(refused, 8);
  EXPECT_LE(refused, 12);
  for (int fd : announcers)
    hangup(fd);
  hangup(other);
  ASSERT_TRUE(runUntil([&] { return table->Size() == 0; }));
  expectEmpty();
}

// Log-ins waiting or being checked: once half the backlog is taken, one
// address holds at most its share, also when many come through the
// trusted proxy, and other addresses get their turn.
TEST_F(ConnectionTable, OneAddressHoldsOnlyItsShareOfTheLogInBacklog) {
  config.limits.maxLoginBacklog = 6;
  config.limits.maxLoginsPerPeer = 3;
  config.limits.maxConnectionsPerPeer = 16;
  for (bool proxied : {false, true}) {
    SCOPED_TRACE(proxied ? "through the proxy" : "directly");
    if (proxied)
      config.trustedProxies = {*ParseRange("127.0.0.1")};
    remake();
    handed.clear();
    const std::string attacker = proxied ? "X-Forwarded-For: 192.0.2.66\r\n" : "";
    const std::string colleague = proxied ? "X-Forwarded-For: 198.51.100.1\r\n" : "";
    std::vector<int> flood;
    for (int i = 0; i < 5; ++i) {
      flood.push_back(connectClient(proxied ? nullptr : "127.0.0.2"));
      sendBytes(flood.back(), WholePost(4, true, attacker));
    }
    ASSERT_TRUE(runUntil([&] { return handed.size() == 3; }));
    runAWhile();
    EXPECT_EQ(handed.size(), 3u);
    int refused = 0;
    for (int fd : flood)
      if (answered(fd)) {
        const std::string got = received(fd);
        EXPECT_NE(got.find("503"), std::string::npos) << got;
        EXPECT_NE(got.find("log-ins from this address"), std::string::npos) << got;
        ++refused;
      }
    EXPECT_EQ(refused, 2);
    const int mine = connectClient(proxied ? nullptr : "127.0.0.1");
    sendBytes(mine, WholePost(4, true, colleague));
    ASSERT_TRUE(runUntil([&] { return handed.size() == 4; }));
    // Answered log-ins free their places.
    table->Deliver(handed[0].request.connection, kAnswer);
    const int again = connectClient(proxied ? nullptr : "127.0.0.2");
    sendBytes(again, WholePost(4, true, attacker));
    ASSERT_TRUE(runUntil([&] { return handed.size() == 5; }));
    for (std::size_t i = 1; i < handed.size(); ++i)
      table->Deliver(handed[i].request.connection, kAnswer);
    for (int fd : flood)
      hangup(fd);
    hangup(mine);
    hangup(again);
    ASSERT_TRUE(runUntil([&] { return table->Size() == 0; }));
    EXPECT_EQ(table->LoginBacklog(), 0u);
  }
}

// Requests go to the workers only as they have places (two each: one
// served, one next), taken by address in turn: the address with the
// fewest there goes first, and one address leaves a place to others.
// Addresses with many requests waiting do not keep another's first request
// waiting behind all of theirs.
TEST_F(ConnectionTable, WaitingRequestsTakeTheWorkersByAddressInTurn) {
  config.workers = 2; // four places, three for one address
  config.limits.maxConnectionsPerPeer = 16;
  remake();
  std::vector<int> clients;
  auto send = [&](const char *from) {
    clients.push_back(connectClient(from));
    sendBytes(clients.back(), WholePost(10));
  };
  for (int i = 0; i < 5; ++i)
    send("127.0.0.2");
  ASSERT_TRUE(runUntil([&] { return handed.size() == 3; }));
  runAWhile();
  EXPECT_EQ(handed.size(), 3u); // the address leaves a place to others
  for (int i = 0; i < 5; ++i)
    send("127.0.0.3");
  ASSERT_TRUE(runUntil([&] { return handed.size() == 4; }));
  runAWhile();
  EXPECT_EQ(handed.size(), 4u); // the rest wait for a place
  send("127.0.0.1");
  runAWhile();
  EXPECT_EQ(handed.size(), 4u);
  table->Deliver(handed[0].request.connection, kAnswer);
  ASSERT_TRUE(runUntil([&] { return handed.size() == 5; }));
  EXPECT_EQ(AddressText(handed[4].request.peer), "127.0.0.1");
  // Then the others, one at a time as places come free.
  for (std::size_t next = 1; next < 11; ++next) {
    table->Deliver(handed[next].request.connection, kAnswer);
    ASSERT_TRUE(runUntil([&] { return handed.size() == std::min<std::size_t>(next + 5, 11); }));
  }
  EXPECT_EQ(handed.size(), 11u);
  for (int fd : clients)
    hangup(fd);
  ASSERT_TRUE(runUntil([&] { return table->Size() == 0; }));
  expectEmpty();
}

// Calls without a session (the lists open to everyone) take a quarter of
// the workers at once: ten clients looping over them from addresses of
// their own once kept a user's report waiting behind all their calls.
// Calls with a session, and the health checks (isReady, GET /health), go
// past them.
TEST_F(ConnectionTable, CallsWithoutASessionTakeAQuarterOfTheWorkers) {
  config.workers = 8;
  remake();
  std::vector<int> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(connectClient(("127.0.0." + std::to_string(2 + i)).c_str()));
    sendBytes(clients.back(), CallOf("Get_StationList"));
  }
  ASSERT_TRUE(runUntil([&] { return handed.size() == 2; }));
  runAWhile();
  EXPECT_EQ(handed.size(), 2u);
  clients.push_back(connectClient("127.0.0.1"));
  sendBytes(clients.back(), CallOf("getData_V5", "Authorization: Bearer token\r\n"));
  ASSERT_TRUE(runUntil([&] { return handed.size() == 3; }));
  EXPECT_NE(handed[2].request.bytes.find("getData_V5"), std::string::npos);
  clients.push_back(connectClient("127.0.0.8"));
  sendBytes(clients.back(), CallOf("isReady"));
  ASSERT_TRUE(runUntil([&] { return handed.size() == 4; }));
  EXPECT_NE(handed[3].request.bytes.find("isReady"), std::string::npos);
  clients.push_back(connectClient("127.0.0.9"));
  sendBytes(clients.back(), "GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(runUntil([&] { return handed.size() == 5; }));
  EXPECT_EQ(handed[4].request.bytes.rfind("GET /health ", 0), 0u);
  // An answered call without a session makes room for the next.
  table->Deliver(handed[0].request.connection, kAnswer);
  ASSERT_TRUE(runUntil([&] { return handed.size() == 6; }));
  runAWhile();
  EXPECT_EQ(handed.size(), 6u);
  for (std::size_t i = 1; i < handed.size(); ++i)
    table->Deliver(handed[i].request.connection, kAnswer);
  ASSERT_TRUE(runUntil([&] { return handed.size() == 8; }));
  for (std::size_t i = 6; i < handed.size(); ++i)
    table->Deliver(handed[i].request.connection, kAnswer);
  for (int fd : clients)
    hangup(fd);
  ASSERT_TRUE(runUntil([&] { return table->Size() == 0; }));
  expectEmpty();
}

// Answers waiting for their clients to read them count in a budget: an
// address whose answers are not taken gets no more work done past its
// share (503) until they are, while other addresses are served; a
// dropped answer gives its bytes back.
TEST_F(ConnectionTable, UnreadAnswersOfAnAddressStopItsFurtherWork) {
  config.limits.maxUnsentBytes = 128 << 20;
  config.limits.maxUnsentPerPeer = 20 << 20;
  config.limits.maxConnectionsPerPeer = 16;
  remake();
  std::vector<int> readers;
  std::size_t served = 0;
  int refused = 0;
  for (int i = 0; i < 6; ++i) {
    readers.push_back(connectClient("127.0.0.2", 4096));
    sendBytes(readers.back(), WholePost(10));
    runUntil([&] { return handed.size() > served || answered(readers.back()); });
    if (handed.size() > served) {
      table->Deliver(handed[served++].request.connection, AnswerOf(8 << 20));
    } else {
      EXPECT_EQ(received(readers.back()).rfind("HTTP/1.1 503 ", 0), 0u);
      ++refused;
    }
  }
  // Three answers of 8 MiB pass the share of 20 MiB; the rest are refused.
  // (The kernel takes a few MiB of each: 8 leave most of it unsent.)
  EXPECT_EQ(served, 3u);
  EXPECT_EQ(refused, 3);
  EXPECT_GE(table->UnsentBytes(), std::size_t{24} << 20);
  const int other = connectClient("127.0.0.4");
  sendBytes(other, WholePost(10));
  ASSERT_TRUE(runUntil([&] { return handed.size() == served + 1; }));
  table->Deliver(handed.back().request.connection, kAnswer);
  EXPECT_EQ(received(other).rfind("HTTP/1.1 200 ", 0), 0u);
  // Nobody reads: the answers are dropped, and their bytes given back.
  table->Expire(TClock::now() + 31s);
  EXPECT_EQ(table->UnsentBytes(), 0u);
  for (int fd : readers)
    hangup(fd);
  hangup(other);
  ASSERT_TRUE(runUntil([&] { return table->Size() == 0; }));
  expectEmpty();
}

// A TLS handshake that never ends is dropped at the request deadline, like
// half a request: a client that sent nothing, or half a greeting.
TEST_F(ConnectionTable, ATlsHandshakeThatNeverEndsIsDroppedAtTheRequestDeadline) {
  SSL_CTX *tls = SSL_CTX_new(TLS_server_method());
  ASSERT_NE(tls, nullptr);
  remake(tls);
  const std::string sent[] = {std::string(),
                              std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)};
  for (const std::string &bytes : sent) {
    SCOPED_TRACE(bytes.size());
    const int c = connectClient();
    if (!bytes.empty())
      sendBytes(c, bytes);
    ASSERT_TRUE(runUntil([&] { return table->Size() == 1; }));
    runAWhile();
    table->Expire(TClock::now() + 29s);
    EXPECT_EQ(table->Size(), 1u);
    table->Expire(TClock::now() + 31s);
    EXPECT_EQ(table->Size(), 0u);
    hangup(c);
  }
  table.reset();
  SSL_CTX_free(tls);
}

} // namespace
