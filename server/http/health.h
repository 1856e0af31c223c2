#pragma once
// GET /health of the running service, for load balancers (the shipped
// HAProxy configuration checks it) and monitoring: 200 "ok" when the
// service has read its data and its store answers, else 503 with the
// reason in one line. Served by the workers (server/http/soap_server.cpp).
//
// Cheap however often it is asked: the answer is worked out at most about
// once a second, with one trivial query on the asking worker's own store
// connection (of a SQLite store, after looking that its file is still
// there); requests meanwhile, and those that come while another worker
// asks, get the last answer. The answer says nothing of the store's
// address or its error; the log says that, once, when the answer turns to
// 503, and again when it turns back.

#include <string>

namespace tavro::server {

struct THealth {
  bool ok = false;
  std::string reason; // why not, in one line; "ok" when ok
};

/// The service's health now (worked out at most about once a second).
THealth Health();

} // namespace tavro::server
