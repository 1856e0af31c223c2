#pragma once
// The counters of the running service and their text for GET /metrics, in
// the Prometheus text exposition format (version 0.0.4), written here
// without a library. The operations (server/operations.cpp), the request
// handling (server/http/soap_server.cpp), the connection table and the store
// count what they do; the page reads them.
//
// Bounded whatever clients send: operations are labelled by the names of
// the service's own WSDL only, anything else counts as "other"; the other
// labels take fixed values. No label ever holds a user, a company or an
// address (the service is shared by companies that must not learn of each
// other). An operation appears once it has been called. Counting takes a
// mutex for a moment; the page is written in one pass.

#include "server/base/net_address.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tavro::server {

/// The addresses and networks GET /metrics is served to (the service's
/// metrics-from: a list as net_address.h reads it, or "any"); loopback
/// only until it is set.
void SetMetricsFrom(std::string list);
bool MetricsServedTo(const TNetAddress &client);

/// How a SOAP call ended: answered, refused as the client's mistake (a
/// Client fault), or failed on the service's side (a Server fault).
enum class TCallEnd { Answered, Refused, Failed };

/// One SOAP call of `operation` (a WSDL name; anything else counts as
/// "other") that took `milliseconds`. A request no operation took (its
/// body did not read) counts under the operation its SOAPAction names.
void CountCall(std::string_view operation, double milliseconds, TCallEnd end);

/// How a log-in ended: a session started, refused (a wrong password, a
/// disabled user, an address the user may not use), or refused because the
/// name or the address is locked after failed log-ins (a lock-out).
enum class TLoginEnd { Session, Refused, Locked };
void CountLogin(TLoginEnd end);

/// The connections open now (the I/O thread's table), and one accepted.
void CountConnectionOpened();
void CountConnectionClosed();

/// A request refused by the I/O thread before a worker saw it, with its
/// HTTP status (the statuses it answers are counted each; others as
/// "other").
void CountRefusal(int status);

/// The store asked by the health check (at most about once a second).
void CountHealthStoreCheck();

/// The operation label of `name`: the WSDL's name, or "other".
std::string_view OperationLabel(std::string_view name);

/// The whole text of GET /metrics.
std::string MetricsText();

} // namespace tavro::server
