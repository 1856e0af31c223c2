#pragma once
// A reload of the configuration (SIGHUP, "systemctl reload tavro-service"):
// which options change while the service serves and which wait for a
// restart, and the settings of the connections they give. Used by main()
// at the start and on each reload.
//
// Taken at once: login-failures, max-cells, max-answer-kib,
// max-connections, max-connections-per-address, max-buffered-mib,
// max-unsent-mib, trusted-proxy, metrics-from, log-health-checks, and the
// TLS certificate and key (read
// again even when their names stay, for a renewed certificate). Kept until
// a restart: where it listens, the store, the workers, the largest request,
// TLS switched on or off, and the demo's options.

#include "server/http/soap_server.h"
#include "server/options.h"

#include <string>
#include <vector>

namespace tavro::server {

/// The connection settings the options give. The trusted proxies have
/// been checked when the options were read.
TLiveSettings LiveSettingsOf(const TServerOptions &o);

/// What a reload from `was` to `now` does, as the log lines that say it:
/// one for each option that changed, taken or kept until a restart
/// ("login-failures 10 -> 5", "port 8080 -> 8081: needs a restart, 8080
/// stays"). `taken` is `was` with what changes at once.
std::vector<std::string> ReloadChanges(const TServerOptions &was, const TServerOptions &now,
                                       TServerOptions &taken);

} // namespace tavro::server
