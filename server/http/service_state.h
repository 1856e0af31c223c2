#pragma once
// What every request handler of the running service shares: where the data
// is, whether it is loaded, where the service listens, and the log-in
// throttle: this process's records, and the layer that shares them with
// the other processes serving the store (login2 goes through that).

#include "server/access/login_throttle.h"
#include "server/access/shared_throttle.h"
#include "server/http/call_log.h"
#include "server/store/store.h"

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
  TSharedThrottle sharedThrottle{throttle, LogLine};
};

/// The one state of this process.
TServiceState &State();

/// This thread's own connection to the database, opened on first use.
TDb &ThreadDb();

/// The base address the analyser is given for this service.
std::string BaseAddress();

} // namespace tavro::server
