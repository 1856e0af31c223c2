/*
 * Turns the service's options into live connection settings, and works out what a reload of the
 * configuration changes. A fixed table lists the reloadable options. Each entry can show its value
 * as text, and entries for options that may change while serving can also copy that value across.
 * ReloadChanges compares the old and new options by that text. It copies each changed live option
 * into a copy of the old options, and reports every other change as kept until a restart. TLS
 * options count as live only while TLS stays on or stays off.
 */
#include "server/reload.h"

#include <algorithm>
#include <functional>

namespace tavro::server {

TLiveSettings LiveSettingsOf(const TServerOptions &o) {
  TLiveSettings live;
  const TServeLimits defaults;
  live.maxConnections = o.maxConnections;
  live.maxConnectionsPerPeer = o.maxConnectionsPerPeer;
  // Shifting by 20 turns MiB into bytes. With the defaults of 64 MiB buffered and a 1024 KiB
  // request, a quarter is 16 MiB, which is more than one largest request plus headers, so one
  // address may buffer 16 MiB.
  live.maxBufferedBytes = o.maxBufferedMiB << 20;
  // One address may hold a quarter of each budget, and at least one
  // request of the largest size.
  live.maxBufferedPerPeer =
      std::max(live.maxBufferedBytes / 4, o.maxRequestKiB * 1024 + defaults.maxHeaderBytes);
  live.maxUnsentBytes = o.maxUnsentMiB << 20;
  // There is no floor here, unlike the buffered budget: 256 MiB unsent gives 64 MiB per address.
  live.maxUnsentPerPeer = live.maxUnsentBytes / 4;
  // A proxy list that does not parse leaves trustedProxies at its default, and the reason in why
  // is not reported here.
  std::string why;
  if (auto proxies = ParseRangeList(o.trustedProxy, why))
    live.trustedProxies = std::move(*proxies);
  return live;
}

namespace {

// One reloadable option: its configuration name, how its value is shown for comparison and
// logging, and how it is copied from the new options.
struct TOption {
  const char *name;
  std::function<std::string(const TServerOptions &)> text;
  std::function<void(TServerOptions &, const TServerOptions &)> take; // null: needs a restart
};

// Member is a pointer to a TServerOptions field. Strings show as they are, bools as "yes" or "no",
// and numbers through std::to_string. Only options built with live set get a take step, and it
// copies that one field.
template <auto Member>
TOption option(const char *name, bool live) {
  TOption o;
  o.name = name;
  o.text = [](const TServerOptions &x) {
    if constexpr (std::is_same_v<std::decay_t<decltype(x.*Member)>, std::string>)
      return x.*Member;
    else if constexpr (std::is_same_v<std::decay_t<decltype(x.*Member)>, bool>)
      return std::string(x.*Member ? "yes" : "no");
    else
      return std::to_string(x.*Member);
  };
  if (live)
    o.take = [](TServerOptions &to, const TServerOptions &from) { to.*Member = from.*Member; };
  return o;
}

// The table is built once, on first use. Its order is the order of the reload log lines.
const std::vector<TOption> &options() {
  static const std::vector<TOption> all = {
      option<&TServerOptions::loginFailures>("login-failures", true),
      option<&TServerOptions::maxCells>("max-cells", true),
      option<&TServerOptions::maxAnswerKiB>("max-answer-kib", true),
      option<&TServerOptions::maxConnections>("max-connections", true),
      option<&TServerOptions::maxConnectionsPerPeer>("max-connections-per-address", true),
      option<&TServerOptions::maxBufferedMiB>("max-buffered-mib", true),
      option<&TServerOptions::maxUnsentMiB>("max-unsent-mib", true),
      option<&TServerOptions::trustedProxy>("trusted-proxy", true),
      option<&TServerOptions::metricsFrom>("metrics-from", true),
      option<&TServerOptions::logHealthChecks>("log-health-checks", true),
      option<&TServerOptions::tlsCertificate>("tls-cert", true),
      option<&TServerOptions::tlsKey>("tls-key", true),
      option<&TServerOptions::listen>("listen", false),
      option<&TServerOptions::port>("port", false),
      option<&TServerOptions::db>("store", false),
      option<&TServerOptions::workers>("workers", false),
      option<&TServerOptions::loginWorkers>("login-workers", false),
      option<&TServerOptions::maxRequestKiB>("max-request-kib", false),
      option<&TServerOptions::demo>("demo", false),
      option<&TServerOptions::seed>("seed", false),
      option<&TServerOptions::respondents>("respondents", false),
  };
  return all;
}

std::string shown(const std::string &value) { return value.empty() ? "(none)" : value; }

} // namespace

std::vector<std::string> ReloadChanges(const TServerOptions &was, const TServerOptions &now,
                                       TServerOptions &taken) {
  // Starting from was keeps every restart-only option at its old value.
  taken = was;
  std::vector<std::string> lines;
  // TLS is switched on or off by a restart only (the address's scheme
  // changes with it); a certificate is replaced while it stays on.
  const bool tlsSwitch = was.tlsCertificate.empty() != now.tlsCertificate.empty();
  for (const TOption &o : options()) {
    // Values are compared by their shown text, so an option whose text is unchanged gives no line.
    const std::string before = o.text(was), after = o.text(now);
    if (before == after)
      continue;
    // True for names beginning "tls-", which are tls-cert and tls-key.
    const bool tls = std::string(o.name).rfind("tls-", 0) == 0;
    std::string line = std::string(o.name) + " " + shown(before) + " -> " + shown(after);
    // For example, "login-failures 10 -> 5" is copied into taken. "port 8080 -> 8081" has no take
    // step, so it gains ": needs a restart, 8080 stays".
    if (o.take && !(tls && tlsSwitch)) {
      o.take(taken, now);
    } else {
      line += ": needs a restart, " + shown(before) + " stays";
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

} // namespace tavro::server
