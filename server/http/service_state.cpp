/*
 * Gives the process one shared service state, a database connection per thread opened on first
 * use, and the service's base address built from that state.
 */
#include "server/http/service_state.h"

#include <memory>

namespace tavro::server {

TServiceState &State() {
  static TServiceState state;
  return state;
}

TDb &ThreadDb() {
  thread_local std::unique_ptr<TDb> db;
  if (!db)
    db = std::make_unique<TDb>(State().dbPath, false);
  return *db;
}

std::string BaseAddress() {
  const TServiceState &s = State();
  std::string host = s.listenAddress;
  // A colon marks an IPv6 host, so ::1 becomes [::1] and the port that follows stays separable
  // from the address.
  if (host.find(':') != std::string::npos)
    host = "[" + host + "]";
  return std::string(s.tls ? "https://" : "http://") + host + ":" + std::to_string(s.port) +
         "/webservices/qeltavws.dll";
}

} // namespace tavro::server
