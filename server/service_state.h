#pragma once
// What every request handler of the running service shares: where the data
// is, whether it is loaded, and where the service listens.

#include "server/store.h"

#include <atomic>
#include <string>

namespace tavro::server {

struct TServiceState {
  std::string dbPath;
  std::string listenAddress;
  int port = 0;
  /// Set once the data is loaded; isReady answers it.
  std::atomic<bool> ready{false};
};

/// The one state of this process.
TServiceState &State();

/// This thread's own connection to the database, opened on first use.
TDb &ThreadDb();

/// The base address the analyser is given for this service.
std::string BaseAddress();

} // namespace tavro::server
