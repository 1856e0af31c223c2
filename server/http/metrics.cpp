/*
 * Keeps the service's call, log-in, connection, refusal and health-check counters in one
 * process-wide TCounters under a single mutex, and renders them with a few values read from
 * elsewhere as Prometheus text exposition. The Count* functions only add to the counters under the
 * lock; MetricsText copies them under that lock and formats the copy without it. Operation names
 * are taken once from the embedded WSDL, and any other name counts in one extra "other" slot.
 * MetricsServedTo decides from a settable address list which clients may read the text.
 */
#include "server/http/metrics.h"

#include "server/engine/shared_model.h"
#include "server/http/service_state.h"
#include "server/store/store.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

namespace tavro::server {

std::string_view EmbeddedWsdl(); // embedded_wsdl.cpp, written at build time

namespace {

// Upper bounds of the latency buckets, in seconds: from a list answered
// from memory to a large report.
constexpr std::array<double, 11> kBuckets = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                             0.5,   1,    2.5,   5,    10};

// The statuses the I/O thread refuses requests with.
constexpr std::array<int, 10> kRefusals = {400, 405, 408, 411, 413, 415, 417, 431, 503, 0};

// The buckets are not cumulative: each call lands in exactly one, the first whose bound is at
// least its duration, or in the extra last one when it is over 10 s; MetricsText adds them up.
struct TOperation {
  std::uint64_t calls = 0, refused = 0, failed = 0;
  std::array<std::uint64_t, kBuckets.size() + 1> buckets{}; // each alone; the last above all
  double seconds = 0;
};

// The operation names of the WSDL, sorted; "other" after them.
const std::vector<std::string> &Operations() {
  // Built on first use and shared by every later caller. Each name is the text between the key and
  // the next quote; a name without a closing quote ends the scan.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    const std::string_view wsdl = EmbeddedWsdl();
    const std::string_view key = "<operation name=\"";
    for (auto p = wsdl.find(key); p != std::string_view::npos; p = wsdl.find(key, p)) {
      p += key.size();
      const auto end = wsdl.find('"', p);
      if (end == std::string_view::npos)
        break;
      out.emplace_back(wsdl.substr(p, end - p));
    }
    // Sorting is what lets OperationIndex use lower_bound, and unique drops a name the WSDL gives
    // more than once, so each operation keeps a single slot.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }();
  return names;
}

// Where `name` counts: its place in Operations(), or the place after them.
std::size_t OperationIndex(std::string_view name) {
  const auto &names = Operations();
  // Binary search of the sorted names: with names {"A", "B"}, "B" gives 1, while "C" and "AA" give
  // 2, the "other" slot.
  const auto it = std::lower_bound(names.begin(), names.end(), name);
  if (it != names.end() && *it == name)
    return static_cast<std::size_t>(it - names.begin());
  return names.size();
}

struct TCounters {
  std::mutex mutex;
  // One entry per WSDL operation plus the trailing "other" entry.
  std::vector<TOperation> operations = std::vector<TOperation>(Operations().size() + 1);
  // Indexed by the numeric value of TLoginEnd; MetricsText labels the three slots "ok", "refused"
  // and "locked" in that order.
  std::array<std::uint64_t, 3> logins{};
  // Signed and only decremented on close; MetricsText writes it clamped at 0.
  std::int64_t open = 0;
  std::uint64_t accepted = 0;
  std::array<std::uint64_t, kRefusals.size()> refusals{};
  std::uint64_t healthChecks = 0;
};

TCounters &Counters() {
  static TCounters counters;
  return counters;
}

// Numbers as the format reads them: integers without a fraction.
std::string Number(double v) {
  char text[40];
  // Whole values within ±9e15, where a double still holds every integer exactly and the cast fits
  // int64, print without a fraction (3.0 gives "3"); everything else prints with nine significant
  // digits (0.25 gives "0.25").
  if (v == static_cast<double>(static_cast<std::int64_t>(v)) && v < 9e15 && v > -9e15)
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
  else
    std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

std::string Bound(double v) {
  char text[24];
  // %g writes bucket bounds in their short form: 0.005 gives "0.005", 1 gives "1", 2.5 gives
  // "2.5".
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

class TWriter {
public:
  // Writes the HELP and TYPE lines that must come before a family's samples.
  void Family(const char *name, const char *type, const char *help) {
    m_text.append("# HELP ").append(name).append(" ").append(help).append("\n# TYPE ");
    m_text.append(name).append(" ").append(type).append("\n");
  }
  // An empty label string gives a sample line without braces.
  void Sample(const std::string &name, const std::string &labels, double value) {
    m_text.append(name);
    if (!labels.empty())
      m_text.append("{").append(labels).append("}");
    m_text.append(" ").append(Number(value)).append("\n");
  }
  // Moves the text out, so a writer is meant to be taken once.
  std::string Take() { return std::move(m_text); }

private:
  std::string m_text;
};

// Resident and virtual size of this process, in bytes; 0 when unknown.
std::pair<double, double> Memory() {
  // The first two fields of statm are the total and resident size in pages; multiplying by the
  // page size gives bytes. When the file cannot be read, both are 0.
  std::ifstream statm("/proc/self/statm");
  double pages = 0, resident = 0;
  if (!(statm >> pages >> resident))
    return {0, 0};
  const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
  return {resident * page, pages * page};
}

} // namespace

namespace {

std::mutex g_fromMutex;
// Until SetMetricsFrom is called, only loopback clients may read the metrics.
std::string g_from = "127.0.0.0/8, ::1";

} // namespace

void SetMetricsFrom(std::string list) {
  std::lock_guard lock(g_fromMutex);
  g_from = std::move(list);
}

bool MetricsServedTo(const TNetAddress &client) {
  std::lock_guard lock(g_fromMutex);
  // "any" lets every client in, and an empty list lets none in; anything else goes to
  // AddressAllowed.
  return g_from == "any" || (!g_from.empty() && AddressAllowed(g_from, client));
}

std::string_view OperationLabel(std::string_view name) {
  const std::size_t i = OperationIndex(name);
  // The view points into the static name list or a literal, so it stays valid for the life of the
  // process.
  return i < Operations().size() ? std::string_view(Operations()[i]) : "other";
}

void CountCall(std::string_view operation, double milliseconds, TCallEnd end) {
  const std::size_t i = OperationIndex(operation);
  // Negative durations count as 0. lower_bound picks the first bound not below the duration, so
  // 0.03 s goes to index 3 (0.05), exactly 0.05 s goes there too, and 12 s goes to index 11, the
  // overflow bucket.
  const double seconds = std::max(0.0, milliseconds / 1000);
  const auto bucket = static_cast<std::size_t>(
      std::lower_bound(kBuckets.begin(), kBuckets.end(), seconds) - kBuckets.begin());
  TCounters &c = Counters();
  std::lock_guard lock(c.mutex);
  TOperation &o = c.operations[i];
  ++o.calls;
  // Each comparison adds 1 or 0, so a call counts as refused, failed or neither.
  o.refused += end == TCallEnd::Refused;
  o.failed += end == TCallEnd::Failed;
  ++o.buckets[bucket];
  o.seconds += seconds;
}

void CountLogin(TLoginEnd end) {
  TCounters &c = Counters();
  std::lock_guard lock(c.mutex);
  ++c.logins[static_cast<std::size_t>(end)];
}

void CountConnectionOpened() {
  TCounters &c = Counters();
  std::lock_guard lock(c.mutex);
  ++c.open;
  ++c.accepted;
}

void CountConnectionClosed() {
  TCounters &c = Counters();
  std::lock_guard lock(c.mutex);
  --c.open;
}

void CountRefusal(int status) {
  // The search leaves out the last entry, 0, so a status not in the list, such as 404, ends there
  // and counts as "other".
  const auto *at = std::find(kRefusals.begin(), kRefusals.end() - 1, status);
  TCounters &c = Counters();
  std::lock_guard lock(c.mutex);
  ++c.refusals[static_cast<std::size_t>(at - kRefusals.begin())];
}

void CountHealthStoreCheck() {
  TCounters &c = Counters();
  std::lock_guard lock(c.mutex);
  ++c.healthChecks;
}

std::string MetricsText() {
  // What is kept elsewhere, read before the counters' lock.
  const bool ready = State().ready;
  const std::int64_t generation = engine::SharedModelGeneration();
  const std::int64_t reconnects = StoreReconnects();
  const auto [resident, virtualSize] = Memory();

  TCounters &c = Counters();
  std::vector<TOperation> operations;
  std::array<std::uint64_t, 3> logins{};
  std::array<std::uint64_t, kRefusals.size()> refusals{};
  std::int64_t open = 0;
  std::uint64_t accepted = 0, healthChecks = 0;
  {
    std::lock_guard lock(c.mutex);
    operations = c.operations;
    logins = c.logins;
    refusals = c.refusals;
    open = c.open;
    accepted = c.accepted;
    healthChecks = c.healthChecks;
  }
  const auto &names = Operations();
  auto label = [&](std::size_t i) {
    return "operation=\"" + (i < names.size() ? names[i] : std::string("other")) + "\"";
  };

  TWriter w;
  w.Family("tavro_requests_total", "counter", "SOAP calls served, by operation.");
  for (std::size_t i = 0; i < operations.size(); ++i)
    if (operations[i].calls)
      w.Sample("tavro_requests_total", label(i), static_cast<double>(operations[i].calls));
  w.Family("tavro_request_errors_total", "counter",
           "SOAP calls answered with a fault, by operation: kind \"client\" refused as the "
           "caller's mistake, \"server\" failed on the service's side.");
  for (std::size_t i = 0; i < operations.size(); ++i) {
    if (operations[i].refused)
      w.Sample("tavro_request_errors_total", label(i) + ",kind=\"client\"",
               static_cast<double>(operations[i].refused));
    if (operations[i].failed)
      w.Sample("tavro_request_errors_total", label(i) + ",kind=\"server\"",
               static_cast<double>(operations[i].failed));
  }
  w.Family("tavro_request_duration_seconds", "histogram",
           "Time from a SOAP call's start to its answer, by operation.");
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const TOperation &o = operations[i];
    // Operations never called are left out of the histogram, as they are of the call and error
    // counters.
    if (!o.calls)
      continue;
    std::uint64_t below = 0;
    // Running sums turn the per-bucket counts into cumulative "le" samples: counts 2 and 1 in the
    // first two buckets give 2 and then 3.
    for (std::size_t b = 0; b < kBuckets.size(); ++b) {
      below += o.buckets[b];
      w.Sample("tavro_request_duration_seconds_bucket",
               label(i) + ",le=\"" + Bound(kBuckets[b]) + "\"", static_cast<double>(below));
    }
    // Adding the overflow bucket brings the sum to every call of the operation, which serves both
    // as the +Inf sample and as the count.
    below += o.buckets.back();
    w.Sample("tavro_request_duration_seconds_bucket", label(i) + ",le=\"+Inf\"",
             static_cast<double>(below));
    w.Sample("tavro_request_duration_seconds_sum", label(i), o.seconds);
    w.Sample("tavro_request_duration_seconds_count", label(i), static_cast<double>(below));
  }
  w.Family("tavro_logins_total", "counter",
           "Log-ins: result \"ok\" started a session, \"refused\" was refused (a wrong "
           "password, say), \"locked\" was refused because the name or the address is locked "
           "after failed log-ins (a lock-out).");
  const char *results[] = {"ok", "refused", "locked"};
  // All three results are written, zeros too, unlike the per-operation and refusal counters.
  for (std::size_t r = 0; r < 3; ++r)
    w.Sample("tavro_logins_total", std::string("result=\"") + results[r] + "\"",
             static_cast<double>(logins[r]));
  w.Family("tavro_open_connections", "gauge", "Client connections open now.");
  w.Sample("tavro_open_connections", {}, static_cast<double>(std::max<std::int64_t>(0, open)));
  w.Family("tavro_connections_accepted_total", "counter", "Client connections accepted.");
  w.Sample("tavro_connections_accepted_total", {}, static_cast<double>(accepted));
  w.Family("tavro_refused_requests_total", "counter",
           "Requests and connections refused before a worker saw them (too large, too slow, "
           "too many), by HTTP status.");
  for (std::size_t r = 0; r < kRefusals.size(); ++r)
    if (refusals[r])
      w.Sample("tavro_refused_requests_total",
               "status=\"" + (kRefusals[r] ? std::to_string(kRefusals[r]) : "other") + "\"",
               static_cast<double>(refusals[r]));
  w.Family("tavro_store_reconnects_total", "counter",
           "Connections to a PostgreSQL store found broken and opened again.");
  w.Sample("tavro_store_reconnects_total", {}, static_cast<double>(reconnects));
  w.Family("tavro_health_store_checks_total", "counter",
           "Times GET /health asked the store (at most about once a second).");
  w.Sample("tavro_health_store_checks_total", {}, static_cast<double>(healthChecks));
  w.Family("tavro_survey_generation", "gauge",
           "Generation of the survey waves the service serves (it rises with every import or "
           "removal of a wave); -1 before they are read.");
  w.Sample("tavro_survey_generation", {}, static_cast<double>(generation));
  w.Family("tavro_ready", "gauge", "1 once the service has read its data and serves calls.");
  w.Sample("tavro_ready", {}, ready ? 1 : 0);
  w.Family("process_resident_memory_bytes", "gauge", "Resident memory of the process.");
  w.Sample("process_resident_memory_bytes", {}, resident);
  w.Family("process_virtual_memory_bytes", "gauge", "Virtual memory of the process.");
  w.Sample("process_virtual_memory_bytes", {}, virtualSize);
  return w.Take();
}

} // namespace tavro::server
