#pragma once
// Tells systemd how the service is doing (a unit of Type=notify): one
// datagram such as "READY=1" to the socket named in $NOTIFY_SOCKET, as
// sd_notify(3) does. Written here rather than linking libsystemd: the
// protocol is one sendmsg on a Unix datagram socket, and the service keeps
// running on systems without systemd. A name starting with '@' is in the
// abstract namespace.

#include <string>

namespace tavro::server {

/// Sends `state` (lines such as "READY=1" or "STATUS=...") to $NOTIFY_SOCKET.
/// False when the variable is unset (not started by systemd) or the send
/// failed; nothing else happens then.
bool NotifySystemd(const std::string &state);

} // namespace tavro::server
