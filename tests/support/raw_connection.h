#pragma once
// A raw TCP connection to a service on loopback that a test or benchmark
// drives byte by byte, the way an attacker would: half-sent requests,
// answers left unread (a small receive buffer keeps them in the service),
// and other loopback addresses than 127.0.0.1 as the source, so that one
// machine plays several clients (Linux routes all of 127.0.0.0/8 to lo).
// Also the memory figures of a process from /proc.
//
// Quirks: Send() gives up on what the socket does not take at once
// (answers false); Receive() stops at the first pause of 200 ms.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace tavro::test {

class TRawConnection {
public:
  /// Connects to 127.0.0.1:`port` from `from` (a 127.x.y.z address; empty:
  /// the system's choice), with a receive buffer of `receiveBuffer` bytes
  /// when above 0.
  explicit TRawConnection(int port, int receiveBuffer = 0, const std::string &from = {}) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
      setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (!from.empty()) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      if (inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
          bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
        return;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  }
  ~TRawConnection() { close(m_fd); }
  TRawConnection(const TRawConnection &) = delete;
  TRawConnection &operator=(const TRawConnection &) = delete;

  bool Connected() const { return m_connected; }
  /// Whether something has arrived that is not read yet (or the service
  /// closed the connection).
  bool HasData(int ms = 0) const {
    pollfd p{m_fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
  }
  bool Send(const std::string &bytes) {
    return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
  /// What arrives within `ms` milliseconds (empty: nothing, or closed).
  std::string Receive(int ms) {
    std::string out;
    pollfd p{m_fd, POLLIN, 0};
    char buf[4096];
    while (poll(&p, 1, ms) > 0) {
      ssize_t n = recv(m_fd, buf, sizeof buf, 0);
      if (n <= 0)
        break;
      out.append(buf, static_cast<std::size_t>(n));
      ms = 200;
    }
    return out;
  }
  /// The HTTP status of the answer that has begun to arrive, without
  /// taking it: 0 when none has (yet).
  int PeekStatus() const {
    char buf[16] = {};
    if (!HasData() || recv(m_fd, buf, 12, MSG_PEEK | MSG_DONTWAIT) < 12)
      return 0;
    return std::string(buf, 7) == "HTTP/1." ? std::atoi(buf + 9) : 0;
  }

private:
  int m_fd = -1;
  bool m_connected = false;
};

/// A "VmRSS" or "VmHWM" line of /proc/PID/status, in KiB (0: unknown).
inline long ProcessMemoryKiB(pid_t pid, const std::string &field = "VmRSS") {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0)
      return std::atol(line.c_str() + field.size() + 1);
  return 0;
}

} // namespace tavro::test
