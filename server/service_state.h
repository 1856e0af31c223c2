#pragma once
// What every request handler of the running service shares: where the data
// is, whether it is loaded, where the service listens, and the log-in
// throttle.

#include "server/login_throttle.h"
#include "server/store.h"

#include <atomic>
#include <string>

namespace tavro::server {

struct TServiceState {
  std::string dbPath;
  std::string listenAddress;
  int port = 0;
  bool tls = false;
  /// Set once the data is loaded; isReady answers it.
  std::atomic<bool> ready{false};
  TLoginThrottle throttle;
};

/// The one state of this process.
TServiceState &State();

/// This thread's own connection to the database, opened on first use.
TDb &ThreadDb();

/// The base address the analyser is given for this service.
std::string BaseAddress();

} // namespace tavro::server
