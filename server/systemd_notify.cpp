/*
 * Sends one datagram to the Unix socket named in NOTIFY_SOCKET, turning a leading '@' into the
 * abstract namespace, and reports success only when every byte of the state was sent.
 */
#include "server/systemd_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace tavro::server {

bool NotifySystemd(const std::string &state) {
  const char *name = std::getenv("NOTIFY_SOCKET");
  // Only absolute paths and '@' names are accepted; anything else returns false without opening a
  // socket.
  if (!name || (name[0] != '/' && name[0] != '@'))
    return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(name);
  if (length >= sizeof address.sun_path)
    return false;
  std::memcpy(address.sun_path, name, length);
  if (name[0] == '@')
    address.sun_path[0] = '\0';
  // The length counts only the name's bytes with no trailing NUL, so an abstract name keeps its
  // exact length.
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  const ssize_t sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr *>(&address), size);
  ::close(fd);
  return sent == static_cast<ssize_t>(state.size());
}

} // namespace tavro::server
