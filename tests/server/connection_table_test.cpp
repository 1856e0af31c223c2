// The connection table of the service's I/O thread, driven by the test on
// a loopback listener of its own: whatever way a connection ends, the
// budgets its request took (the buffered bytes, the log-in backlog, the
// count of its address) are given back once and only once. Over the
// network a leak shows only after thousands of requests, as a service that
// turns everyone away.

#include "server/connection_table.h"

#include <gtest/gtest.h>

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

const std::string kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// An answer of `bytes` bytes of body.
std::string AnswerOf(std::size_t bytes) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes) + "\r\n\r\n" +
         std::string(bytes, 'a');
}

class ConnectionTable : public ::testing::Test {
protected:
  void SetUp() override {
    m_config.limits.maxRequestBytes = 4096;
    m_config.limits.maxConnectionsPerPeer = kPerPeer;
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(m_listener, 64), 0);
    socklen_t len = sizeof addr;
    getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    table = std::make_unique<TConnectionTable>(m_config, nullptr, m_stop,
                                               [this](TRequest r, bool login) {
                                                 handed.push_back({std::move(r), login});
                                               });
  }
  void TearDown() override {
    table.reset();
    for (int fd : m_clients)
      close(fd);
    close(m_listener);
  }

  // A client connection, blocking.
  int connectClient() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
  std::unique_ptr<TConnectionTable> table;
  std::vector<THanded> handed;

private:
  TServerConfig m_config;
  std::atomic<bool> m_stop{false};
  int m_listener = -1;
  int m_port = 0;
  std::vector<int> m_clients;
};

TEST_F(ConnectionTable, AClientGoneBeforeItsBodyGivesBackTheBufferedBytes) {
  int c = connectClient();
  const std::string header = Post(500, false);
  sendBytes(c, header + std::string(100, 'x'));
  ASSERT_TRUE(runUntil([&] { return table->BufferedBytes() > 0; }));
  EXPECT_EQ(table->BufferedBytes(), header.size() + 500);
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
  EXPECT_EQ(received(extra).rfind("HTTP/1.1 503 ", 0), 0u);
  EXPECT_EQ(table->ConnectionsFrom(kLoopback), held.size());
  for (int fd : held)
    hangup(fd);
  ASSERT_TRUE(runUntil([&] { return table->Size() == 0; }));
  expectEmpty();
}

} // namespace
