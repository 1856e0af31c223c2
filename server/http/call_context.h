#pragma once
// What the transport knows about the call an operation is serving: who sent
// it (the peer address of the connection, or the client address a trusted
// reverse proxy reports) and the session token of its Authorization
// header. Set by the server for each request on the thread that serves it.

#include "server/base/net_address.h"

#include <chrono>
#include <optional>
#include <string>

namespace tavro::server {

struct TCallContext {
  TNetAddress peer;
  std::string peerText;
  bool authorization = false; // an "Authorization: Bearer" header came with the call
  std::string bearer;         // its token
  bool loginLane = false;     // served by the log-in workers
  /// Set by an operation that wants the request served again later (a
  /// log-in waiting for its turn); the answer it produced is dropped.
  std::optional<std::chrono::steady_clock::time_point> deferUntil;
};

/// The context of the call this thread is serving.
TCallContext &CurrentCall();

} // namespace tavro::server
