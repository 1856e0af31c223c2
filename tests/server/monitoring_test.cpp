// What the service tells its operators: GET /health for load balancers,
// GET /metrics in the Prometheus text format, and the levels and amount of
// its log lines (failed calls as warnings, health checks left out unless
// asked for, PostgreSQL's notices as one line each). Everything through
// the real service; PostgreSQL's cases run on a private cluster and are
// skipped (saying why) where PostgreSQL is not installed.

#include "postgres_cluster.h"
#include "raw_connection.h"
#include "server/options.h"
#include "service_process.h"

#include "service/soap/service_error.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace tavro;
using namespace tavro::test;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------------------
// The Prometheus text format, read strictly.

struct TSample {
  std::string name;
  std::map<std::string, std::string> labels;
  double value = 0;
};

struct TExposition {
  std::vector<TSample> samples;
  std::map<std::string, std::string> types; // family: counter, gauge, histogram
  std::string error;                        // the first line that does not read; empty: all do

  // The value of the sample `name` with exactly `labels`; 0 when there is none.
  double Value(const std::string &name,
               const std::map<std::string, std::string> &labels = {}) const {
    for (const auto &s : samples)
      if (s.name == name && s.labels == labels)
        return s.value;
    return 0;
  }
  bool Has(const std::string &name, const std::map<std::string, std::string> &labels = {}) const {
    for (const auto &s : samples)
      if (s.name == name && s.labels == labels)
        return true;
    return false;
  }
  // Every value of label `key` in the samples.
  std::set<std::string> LabelValues(const std::string &key) const {
    std::set<std::string> out;
    for (const auto &s : samples)
      if (auto it = s.labels.find(key); it != s.labels.end())
        out.insert(it->second);
    return out;
  }
};

bool IsNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':';
}
bool IsNameChar(char c) { return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

// The family a sample belongs to: a histogram's _bucket, _sum and _count
// belong to the histogram.
std::string FamilyOf(const std::string &name, const std::map<std::string, std::string> &types) {
  for (const char *suffix : {"_bucket", "_sum", "_count"}) {
    const std::string s = suffix;
    if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
      std::string family = name.substr(0, name.size() - s.size());
      if (auto it = types.find(family); it != types.end() && it->second == "histogram")
        return family;
    }
  }
  return name;
}

TExposition ParseExposition(const std::string &text) {
  TExposition out;
  if (text.empty() || text.back() != '\n') {
    out.error = "the text does not end with a line end";
    return out;
  }
  std::istringstream in(text);
  std::set<std::string> helped;
  for (std::string line; std::getline(in, line);) {
    auto fail = [&](const std::string &why) {
      if (out.error.empty())
        out.error = why + ": \"" + line + "\"";
    };
    if (line.empty()) {
      fail("an empty line");
      continue;
    }
    if (line[0] == '#') {
      std::istringstream words(line);
      std::string hash, kind, name, rest;
      words >> hash >> kind >> name;
      std::getline(words, rest);
      if (hash != "#" || (kind != "HELP" && kind != "TYPE") || name.empty() ||
          !IsNameStart(name[0]) || rest.size() < 2)
        fail("a comment that is neither HELP nor TYPE");
      else if (kind == "TYPE") {
        const std::string type = rest.substr(1);
        if (type != "counter" && type != "gauge" && type != "histogram")
          fail("an unknown type");
        else if (!out.types.emplace(name, type).second)
          fail("a family typed twice");
      } else if (!helped.insert(name).second)
        fail("a family helped twice");
      continue;
    }
    TSample s;
    std::size_t at = 0;
    while (at < line.size() && IsNameChar(line[at]))
      ++at;
    s.name = line.substr(0, at);
    if (s.name.empty() || !IsNameStart(s.name[0])) {
      fail("no metric name");
      continue;
    }
    if (at < line.size() && line[at] == '{') {
      ++at;
      bool bad = false;
      while (!bad && at < line.size() && line[at] != '}') {
        std::size_t start = at;
        while (at < line.size() && IsNameChar(line[at]))
          ++at;
        const std::string key = line.substr(start, at - start);
        if (key.empty() || at + 1 >= line.size() || line[at] != '=' || line[at + 1] != '"') {
          bad = true;
          break;
        }
        at += 2;
        std::string value;
        while (at < line.size() && line[at] != '"') {
          if (line[at] == '\\' && at + 1 < line.size())
            ++at;
          value += line[at++];
        }
        if (at >= line.size() || !s.labels.emplace(key, value).second) {
          bad = true;
          break;
        }
        ++at;
        if (at < line.size() && line[at] == ',')
          ++at;
      }
      if (bad || at >= line.size()) {
        fail("labels that do not read");
        continue;
      }
      ++at;
    }
    if (at >= line.size() || line[at] != ' ') {
      fail("no space before the value");
      continue;
    }
    const std::string value = line.substr(at + 1);
    char *end = nullptr;
    s.value = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || std::isnan(s.value)) {
      fail("a value that is not a number");
      continue;
    }
    if (!out.types.count(FamilyOf(s.name, out.types)))
      fail("a sample before its family's TYPE");
    out.samples.push_back(std::move(s));
  }
  return out;
}

// The operations of the service's WSDL.
std::set<std::string> WsdlOperations(const ServiceProcess &service) {
  const THttpAnswer wsdl = service.Http("GET", "/webservices/qeltavws.dll/wsdl/IQELTavroWS");
  std::set<std::string> out;
  const std::string key = "<operation name=\"";
  for (auto p = wsdl.body.find(key); p != std::string::npos; p = wsdl.body.find(key, p)) {
    p += key.size();
    out.insert(wsdl.body.substr(p, wsdl.body.find('"', p) - p));
  }
  return out;
}

TExposition ReadMetrics(const ServiceProcess &service, const std::string &headers = {}) {
  const THttpAnswer a = service.Http("GET", "/metrics", {}, headers);
  TExposition e;
  if (a.status != 200) {
    e.error = "GET /metrics answered " + std::to_string(a.status) + ": " + a.body;
    return e;
  }
  if (a.headers.find("text/plain; version=0.0.4") == std::string::npos)
    e.error = "not the text format's content type: " + a.headers;
  TExposition parsed = ParseExposition(a.body);
  if (e.error.empty())
    e = std::move(parsed);
  return e;
}

std::string Call(const std::string &operation) { return SoapEnvelope("<ns:" + operation + "/>"); }

// A SOAP call without a session, sent raw: the answer's status.
int PostCall(const ServiceProcess &service, const std::string &operation) {
  return service
      .Http("POST", "/webservices/qeltavws.dll/soap/IQELTavroWS", Call(operation),
            "Content-Type: text/xml; charset=utf-8\r\nSOAPAction: "
            "\"urn:qeltavrowsIntf-IQELTavroWS#" +
                operation + "\"\r\n")
      .status;
}

// The lines of a log.
std::vector<std::string> Lines(const std::string &log) {
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

// The lines of `log` that hold `text`.
std::vector<std::string> LinesWith(const std::string &log, const std::string &text) {
  std::vector<std::string> out;
  for (const auto &line : Lines(log))
    if (line.find(text) != std::string::npos)
      out.push_back(line);
  return out;
}

// Waits until GET /health answers `status`; the last answer.
THttpAnswer WaitForHealth(const ServiceProcess &service, int status, int seconds = 15) {
  THttpAnswer a;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
       std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(100ms)) {
    a = service.Http("GET", "/health");
    if (a.status == status)
      break;
  }
  return a;
}

// How many whole HTTP answers `bytes` holds, and the largest body.
struct TAnswers {
  int count = 0, ok = 0;
  std::size_t largestBody = 0;
};
TAnswers CountAnswers(const std::string &bytes) {
  TAnswers out;
  for (std::size_t at = 0;;) {
    const auto start = bytes.find("HTTP/1.1 ", at);
    if (start == std::string::npos)
      break;
    const auto end = bytes.find("\r\n\r\n", start);
    if (end == std::string::npos)
      break;
    const std::string header = bytes.substr(start, end - start);
    const auto cl = header.find("Content-Length: ");
    const std::size_t length =
        cl == std::string::npos ? 0 : std::strtoull(header.c_str() + cl + 16, nullptr, 10);
    if (end + 4 + length > bytes.size())
      break;
    ++out.count;
    out.ok += header.compare(9, 3, "200") == 0;
    out.largestBody = std::max(out.largestBody, length);
    at = end + 4 + length;
  }
  return out;
}

// `perConnection` requests of GET `path` sent at once on each of
// `connections` kept-open connections: the answers that came back.
TAnswers Flood(const ServiceProcess &service, const std::string &path, int connections,
               int perConnection) {
  std::vector<std::unique_ptr<TRawConnection>> open;
  std::string requests;
  for (int i = 0; i < perConnection; ++i)
    requests += "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (int c = 0; c < connections; ++c) {
    open.push_back(std::make_unique<TRawConnection>(service.Port()));
    EXPECT_TRUE(open.back()->Connected());
    open.back()->Send(requests);
  }
  TAnswers all;
  for (auto &c : open) {
    std::string bytes;
    TAnswers got;
    for (auto end = std::chrono::steady_clock::now() + 30s;
         got.count < perConnection && std::chrono::steady_clock::now() < end;) {
      bytes += c->Receive(1000);
      got = CountAnswers(bytes);
    }
    all.count += got.count;
    all.ok += got.ok;
    all.largestBody = std::max(all.largestBody, got.largestBody);
  }
  return all;
}

} // namespace

// ---------------------------------------------------------------------------
// GET /health

TEST(Health, AReadyServiceWithItsStoreAnswersOk) {
  ServiceProcess &service = SharedDemoService();
  const THttpAnswer get = service.Http("GET", "/health");
  EXPECT_EQ(get.status, 200) << get.body;
  EXPECT_EQ(get.body, "ok\n");
  EXPECT_NE(get.headers.find("Content-Type: text/plain"), std::string::npos) << get.headers;
  // HAProxy may check with HEAD, and a query changes nothing.
  const THttpAnswer head = service.Http("HEAD", "/health");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(service.Http("GET", "/health?from=haproxy").status, 200);
}

// A store the service cannot use takes it out of the balancer with the
// reason in one line, and it comes back once the store is there again.
TEST(Health, ADatabaseFileThatIsGoneGives503WithItsReason) {
  if (OnPostgres())
    GTEST_SKIP() << "SQLite only: the file of the database (PostgreSQL: "
                    "Health.AStoppedPostgresGives503UntilItIsBack)";
  ServiceProcess service;
  ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
  ASSERT_EQ(service.Http("GET", "/health").status, 200);
  const std::string db = service.DatabasePath().toStdString();
  std::filesystem::rename(db, db + ".away");
  const THttpAnswer gone = WaitForHealth(service, 503);
  EXPECT_EQ(gone.status, 503) << gone.body;
  ASSERT_FALSE(gone.body.empty());
  EXPECT_EQ(gone.body.find('\n'), gone.body.size() - 1) << "one line: " << gone.body;
  EXPECT_NE(gone.body.find("database"), std::string::npos) << gone.body;
  // The log says it once, as a warning, with what the answer leaves out.
  std::filesystem::rename(db + ".away", db);
  EXPECT_EQ(WaitForHealth(service, 200).status, 200);
  const std::string log = service.Log();
  EXPECT_EQ(LinesWith(log, "warning: the health check answers 503").size(), 1u) << log;
  EXPECT_EQ(LinesWith(log, "the health check answers 200 again").size(), 1u) << log;
}

TEST(Health, AStoppedPostgresGives503UntilItIsBack) {
  SKIP_WITHOUT_POSTGRES();
  const std::string store = FreshPostgresDatabase();
  ServiceProcess service(ServiceProcess::Options::OnDatabase(QString::fromStdString(store)));
  ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
  ASSERT_EQ(service.Http("GET", "/health").status, 200);
  const double before = ReadMetrics(service).Value("tavro_store_reconnects_total");

  ASSERT_TRUE(SharedPostgresCluster().Stop()) << SharedPostgresCluster().Error();
  const THttpAnswer down = WaitForHealth(service, 503);
  EXPECT_EQ(down.status, 503);
  EXPECT_EQ(down.body, "the store cannot be reached\n");
  ASSERT_TRUE(SharedPostgresCluster().Start()) << SharedPostgresCluster().Error();
  EXPECT_EQ(WaitForHealth(service, 200).status, 200);
  // The log tells it in one line each, without libpq's continuation lines.
  const std::string log = service.Log();
  EXPECT_EQ(LinesWith(log, "warning: the health check answers 503").size(), 1u) << log;
  for (const auto &line : Lines(log))
    EXPECT_NE(line.rfind("\t", 0), 0u) << line;
  // The connections that lay idle meanwhile are opened again as calls use
  // them, and counted.
  auto demo = service.Session("demo");
  double reconnects = before;
  for (int i = 0; i < 100 && reconnects <= before; ++i) {
    demo->getUserGroups(demo->SessionToken(), "STATIONSET");
    reconnects = ReadMetrics(service).Value("tavro_store_reconnects_total");
  }
  EXPECT_GT(reconnects, before) << service.Log();
}

// Before its data is read the service is not ready: the balancer sends it
// nothing yet.
TEST(Health, AServiceStillReadingItsDataIsNotReady) {
  ServiceProcess::Options options;
  options.respondents = 400000; // the demo takes some seconds to make
  options.waitUntilReady = false;
  ServiceProcess service(options);
  ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
  const THttpAnswer early = service.Http("GET", "/health");
  EXPECT_EQ(early.status, 503);
  EXPECT_EQ(early.body, "not ready: the service is still reading its data\n");
}

// Load balancers check often, and anybody may ask: a burst of checks asks
// the store at most about once a second.
TEST(Health, AFloodOfChecksCostsTheStoreNothing) {
  ServiceProcess &service = SharedDemoService();
  const TExposition before = ReadMetrics(service);
  ASSERT_EQ(before.error, "");
  const auto t0 = std::chrono::steady_clock::now();
  const TAnswers answers = Flood(service, "/health", 8, 50);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(answers.count, 400);
  EXPECT_EQ(answers.ok, 400);
  EXPECT_LE(answers.largestBody, 200u);
  const TExposition after = ReadMetrics(service);
  const double probes = after.Value("tavro_health_store_checks_total") -
                        before.Value("tavro_health_store_checks_total");
  EXPECT_GE(probes, 1);
  EXPECT_LE(probes, std::ceil(seconds) + 2) << "in " << seconds << " s";
}

// ---------------------------------------------------------------------------
// GET /metrics

TEST(Metrics, AreInThePrometheusTextFormat) {
  ServiceProcess &service = SharedDemoService();
  auto demo = service.Session("demo");
  demo->getUserGroups(demo->SessionToken(), "STATIONSET");
  const TExposition e = ReadMetrics(service);
  ASSERT_EQ(e.error, "");
  // Every family has its help, and the fixed ones are there from the start.
  for (const char *family :
       {"tavro_requests_total", "tavro_request_duration_seconds", "tavro_logins_total",
        "tavro_open_connections", "tavro_store_reconnects_total", "tavro_survey_generation",
        "tavro_ready", "process_resident_memory_bytes"})
    EXPECT_TRUE(e.types.count(family)) << family;
  EXPECT_EQ(e.types.at("tavro_requests_total"), "counter");
  EXPECT_EQ(e.types.at("tavro_request_duration_seconds"), "histogram");
  EXPECT_EQ(e.Value("tavro_ready"), 1);
  EXPECT_GE(e.Value("tavro_open_connections"), 1) << "the connection of this request";
  EXPECT_GT(e.Value("process_resident_memory_bytes"), 1e6);
  EXPECT_LT(e.Value("process_resident_memory_bytes"), 64e9);

  // Each histogram's buckets rise with their bounds and end at its count.
  std::map<std::string, std::vector<std::pair<double, double>>> buckets; // by operation
  for (const auto &s : e.samples)
    if (s.name == "tavro_request_duration_seconds_bucket") {
      const std::string le = s.labels.at("le");
      buckets[s.labels.at("operation")].emplace_back(le == "+Inf" ? INFINITY : std::stod(le),
                                                     s.value);
    }
  ASSERT_FALSE(buckets.empty());
  for (const auto &[operation, series] : buckets) {
    for (std::size_t i = 1; i < series.size(); ++i) {
      EXPECT_LT(series[i - 1].first, series[i].first) << operation;
      EXPECT_LE(series[i - 1].second, series[i].second) << operation;
    }
    EXPECT_TRUE(std::isinf(series.back().first)) << operation;
    EXPECT_EQ(series.back().second,
              e.Value("tavro_request_duration_seconds_count", {{"operation", operation}}))
        << operation;
    EXPECT_EQ(series.back().second, e.Value("tavro_requests_total", {{"operation", operation}}))
        << operation;
  }
}

TEST(Metrics, CountersGrowWithCalls) {
  ServiceProcess service(ServiceProcess::Options::WithArguments({"--login-failures", "4"}));
  ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
  const TExposition before = ReadMetrics(service);
  ASSERT_EQ(before.error, "");
  auto ws = service.Proxy();
  for (int i = 0; i < 3; ++i)
    ws->isReady();
  auto demo = service.Session("demo");
  EXPECT_NE(ws->login2("demo", "wrong", "pc").size(), 64);
  EXPECT_THROW(ws->getUserGroups(QStringLiteral("no-session"), "STATIONSET"), EServiceError);
  const TExposition after = ReadMetrics(service);
  ASSERT_EQ(after.error, "");
  auto grew = [&](const std::string &name, const std::map<std::string, std::string> &labels) {
    return after.Value(name, labels) - before.Value(name, labels);
  };
  EXPECT_EQ(grew("tavro_requests_total", {{"operation", "isReady"}}), 3);
  EXPECT_EQ(grew("tavro_requests_total", {{"operation", "login2"}}), 2);
  EXPECT_EQ(grew("tavro_logins_total", {{"result", "ok"}}), 1);
  EXPECT_EQ(grew("tavro_logins_total", {{"result", "refused"}}), 1);
  EXPECT_EQ(
      grew("tavro_request_errors_total", {{"operation", "getUserGroups"}, {"kind", "client"}}), 1);
  EXPECT_EQ(grew("tavro_request_errors_total", {{"operation", "isReady"}, {"kind", "client"}}), 0);
  EXPECT_GT(grew("tavro_request_duration_seconds_sum", {{"operation", "login2"}}), 0);

  // A name locked after its failures is a lock-out.
  for (int i = 0; i < 6; ++i)
    ws->login2("colleague", "wrong", "pc");
  const TExposition locked = ReadMetrics(service);
  EXPECT_GE(locked.Value("tavro_logins_total", {{"result", "locked"}}), 1) << service.Log();
}

// Operations are labelled by the WSDL's names only: a client that makes up
// operation names counts under "other" and adds no label.
TEST(Metrics, AnUnknownOperationAddsNoLabel) {
  ServiceProcess &service = SharedDemoService();
  const std::set<std::string> wsdl = WsdlOperations(service);
  ASSERT_GT(wsdl.size(), 30u);
  const double before =
      ReadMetrics(service).Value("tavro_requests_total", {{"operation", "other"}});
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(PostCall(service, "madeUp" + std::to_string(i)), 500);
  const TExposition e = ReadMetrics(service);
  ASSERT_EQ(e.error, "");
  EXPECT_EQ(e.Value("tavro_requests_total", {{"operation", "other"}}) - before, 5);
  for (const std::string &label : e.LabelValues("operation"))
    EXPECT_TRUE(wsdl.count(label) || label == "other") << label;
}

// Companies share the service: its metrics name no user and no company.
TEST(Metrics, NameNoUserAndNoCompany) {
  ServiceProcess &service = SharedDemoService();
  auto colleague = service.Session("colleague");
  colleague->getUserGroups(colleague->SessionToken(), "STATIONSET");
  service.Proxy()->login2("office", "wrong", "pc");
  const THttpAnswer a = service.Http("GET", "/metrics");
  ASSERT_EQ(a.status, 200);
  for (const char *name : {"colleague", "office", "Demo Media", "demo\""})
    EXPECT_EQ(a.body.find(name), std::string::npos) << name;
  const TExposition e = ParseExposition(a.body);
  ASSERT_EQ(e.error, "");
  const std::set<std::string> keys = {"operation", "kind", "le", "result", "status"};
  for (const auto &s : e.samples)
    for (const auto &[key, value] : s.labels)
      EXPECT_TRUE(keys.count(key)) << s.name << " " << key;
}

// By default only this machine reads the metrics; metrics-from names the
// addresses and networks that may (behind the trusted proxy: the client's).
TEST(Metrics, AreServedOnlyToTheAddressesOfMetricsFrom) {
  {
    ServiceProcess service(ServiceProcess::Options::WithArguments(
        {"--metrics-from", "192.0.2.0/24", "--trusted-proxy", "127.0.0.1"}));
    ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
    const THttpAnswer refused = service.Http("GET", "/metrics");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body.find("tavro_"), std::string::npos);
    EXPECT_EQ(service.Http("GET", "/metrics", {}, "X-Forwarded-For: 192.0.2.5\r\n").status, 200);
    EXPECT_EQ(service.Http("GET", "/metrics", {}, "X-Forwarded-For: 198.51.100.5\r\n").status, 403);
    // The health check stays open to all.
    EXPECT_EQ(service.Http("GET", "/health", {}, "X-Forwarded-For: 198.51.100.5\r\n").status, 200);
    // A refusal is logged.
    EXPECT_EQ(LinesWith(service.Log(), "op=GET /metrics").size(), 2u) << service.Log();
  }
  {
    ServiceProcess service(
        ServiceProcess::Options::WithArguments({"--trusted-proxy", "127.0.0.1"}));
    ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
    EXPECT_EQ(service.Http("GET", "/metrics").status, 200);
    EXPECT_EQ(service.Http("GET", "/metrics", {}, "X-Forwarded-For: 192.0.2.5\r\n").status, 403);
  }
}

// Scraped in a loop, the metrics stay one bounded answer and add nothing,
// even once every operation of the WSDL has been called.
TEST(Metrics, AFloodOfScrapesStaysBounded) {
  ServiceProcess service;
  ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
  const std::set<std::string> wsdl = WsdlOperations(service);
  for (const std::string &operation : wsdl)
    PostCall(service, operation);
  PostCall(service, "madeUp");
  const TExposition before = ReadMetrics(service);
  ASSERT_EQ(before.error, "");
  std::set<std::string> all = wsdl;
  all.insert("other");
  EXPECT_EQ(before.LabelValues("operation"), all);

  const TAnswers answers = Flood(service, "/metrics", 4, 50);
  EXPECT_EQ(answers.count, 200);
  EXPECT_EQ(answers.ok, 200);
  EXPECT_LE(answers.largestBody, 96u << 10);
  EXPECT_EQ(ReadMetrics(service).LabelValues("operation"), all);
}

// ---------------------------------------------------------------------------
// The log

// A call that fails on the service's side is a warning; a refused call (the
// client's mistake) and a served one are not.
TEST(ServiceLog, FailedCallsAreWarnings) {
  ServiceProcess::Options options;
  options.journalLog = true;
  ServiceProcess service(options);
  ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
  auto demo = service.Session("demo");
  demo->getUserGroups(demo->SessionToken(), "STATIONSET");
  EXPECT_THROW(service.Proxy()->getUserGroups(QStringLiteral("no-session"), "STATIONSET"),
               EServiceError);
  StoreQuery(service.DatabasePath().toStdString(),
             "ALTER TABLE user_groups RENAME TO user_groups_gone", true);
  EXPECT_THROW(demo->getUserGroups(demo->SessionToken(), "STATIONSET"), EServiceError);

  const auto lines = LinesWith(service.Log(), "op=getUserGroups ");
  ASSERT_EQ(lines.size(), 3u) << service.Log();
  struct {
    const char *outcome;
    bool warning;
  } expected[] = {{" ok", false}, {" refused: ", false}, {" failed: ", true}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NE(lines[i].find(expected[i].outcome), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i].rfind("<4>", 0) == 0, expected[i].warning) << lines[i];
  }
  EXPECT_EQ(lines[2].rfind("<4>warning: user=demo op=getUserGroups ", 0), 0u) << lines[2];
}

// HAProxy checks every replica every two seconds: those checks (isReady and
// GET /health) stay out of the log unless log-health-checks asks for them.
TEST(ServiceLog, HealthChecksAreLoggedOnlyWhenAskedFor) {
  const std::string conf =
      (std::filesystem::temp_directory_path() / ("tavro-health-" + std::to_string(getpid())))
          .string();
  std::ofstream(conf) << "log-health-checks = yes\n";
  struct {
    QStringList arguments;
    bool logged;
  } cases[] = {{{}, false},
               {{"--log-health-checks"}, true},
               {{"--config", QString::fromStdString(conf)}, true}};
  for (const auto &c : cases) {
    ServiceProcess service(ServiceProcess::Options::WithArguments(c.arguments));
    ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
    service.Proxy()->isReady();
    EXPECT_EQ(service.Http("GET", "/health").status, 200);
    EXPECT_EQ(service.Http("GET", "/metrics").status, 200);
    service.Proxy()->serverList();
    const std::string log = service.Log();
    ASSERT_EQ(LinesWith(log, "op=serverList").size(), 1u) << log;
    // Waiting for the service to be ready asked isReady at least once more.
    EXPECT_EQ(LinesWith(log, "op=isReady ").size() >= 2, c.logged) << log;
    EXPECT_EQ(LinesWith(log, "op=GET /health ").size(), c.logged ? 1u : 0u) << log;
    EXPECT_EQ(LinesWith(log, "op=GET /metrics ").size(), c.logged ? 1u : 0u) << log;
    // Other pages still are.
    EXPECT_EQ(service.Http("GET", "/analyserhelp/").status, 200);
    EXPECT_EQ(LinesWith(service.Log(), "op=GET /analyserhelp/").size(), 1u);
  }
  std::filesystem::remove(conf);
}

// What PostgreSQL tells a connection besides its answers (a WARNING with
// its DETAIL and HINT, here from a trigger) is one warning line of the
// service's log, not lines of its own without a level.
TEST(ServiceLog, APostgresNoticeIsOneWarningLine) {
  SKIP_WITHOUT_POSTGRES();
  const std::string store = FreshPostgresDatabase();
  ServiceProcess::Options options =
      ServiceProcess::Options::OnDatabase(QString::fromStdString(store));
  options.journalLog = true;
  ServiceProcess service(options);
  ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
  const std::string database = store.substr(store.rfind('/') + 1);
  for (const char *sql :
       {"CREATE FUNCTION tell() RETURNS trigger AS $$ BEGIN RAISE WARNING 'a note to the "
        "administrator' USING DETAIL = E'the second line\\nand a third', HINT = 'the hint'; "
        "RETURN NEW; END $$ LANGUAGE plpgsql",
        "CREATE TRIGGER tell BEFORE INSERT ON user_groups FOR EACH ROW EXECUTE FUNCTION tell()"}) {
    const TSqlResult r = SharedPostgresCluster().Sql(database, sql);
    ASSERT_TRUE(r.ok) << r.error;
  }
  auto demo = service.Session("demo");
  demo->saveUserGroup(demo->SessionToken(), "STATIONSET", "Noted", "");
  const std::string log = service.Log();
  const auto lines = LinesWith(log, "a note to the administrator");
  ASSERT_EQ(lines.size(), 1u) << log;
  EXPECT_EQ(lines[0].rfind("<4>warning: ", 0), 0u) << lines[0];
  for (const char *part : {"DETAIL: the second line; and a third", "HINT: the hint"})
    EXPECT_NE(lines[0].find(part), std::string::npos) << lines[0];
  for (const auto &line : Lines(log))
    for (const char *part : {"WARNING:", "DETAIL:", "HINT:", "and a third"})
      EXPECT_NE(line.rfind(part, 0), 0u) << line;
}

// ---------------------------------------------------------------------------
// The options

TEST(MonitoringOptions, ReadFromTheCommandLineAndTheFile) {
  using tavro::server::ParseOptions;
  const std::string conf =
      (std::filesystem::temp_directory_path() / ("tavro-mon-" + std::to_string(getpid()))).string();
  struct {
    const char *file;
    std::vector<std::string> arguments;
    bool ok;
    const char *metricsFrom;
    bool logHealth;
    const char *error;
  } cases[] = {
      {"", {}, true, "127.0.0.0/8, ::1", false, ""},
      {"", {"--log-health-checks"}, true, "127.0.0.0/8, ::1", true, ""},
      {"log-health-checks = yes\nmetrics-from = 10.2.0.0/16, 192.0.2.7\n",
       {},
       true,
       "10.2.0.0/16, 192.0.2.7",
       true,
       ""},
      {"log-health-checks = no\n", {}, true, "127.0.0.0/8, ::1", false, ""},
      {"", {"--metrics-from", "any"}, true, "any", false, ""},
      {"",
       {"--metrics-from", "prometheus.example.com"},
       false,
       "",
       false,
       "--metrics-from: \"prometheus.example.com\" is not an address or network"},
      {"", {"--metrics-from", ""}, false, "", false, "--metrics-from"},
      {"\nmetrics-from = 10.0.0.0/33\n", {}, false, "", false, "line 2: --metrics-from"},
      {"log-health-checks = sometimes\n",
       {},
       false,
       "",
       false,
       "line 1: log-health-checks is yes or no"},
  };
  for (const auto &c : cases) {
    std::ofstream(conf) << c.file;
    std::vector<std::string> words = {"tavro-service", "--config", conf};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char *> argv;
    for (auto &w : words)
      argv.push_back(w.data());
    std::string error;
    const auto o = ParseOptions(static_cast<int>(argv.size()), argv.data(), error);
    EXPECT_EQ(o.has_value(), c.ok) << c.file << " " << error;
    if (o) {
      EXPECT_EQ(o->metricsFrom, c.metricsFrom);
      EXPECT_EQ(o->logHealthChecks, c.logHealth);
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  std::filesystem::remove(conf);
}
