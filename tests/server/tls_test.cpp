// tavro-service over TLS on loopback, with a certificate authority made by
// the test: the analyser's proxy and cube work through https:// endpoints
// whose certificate they trust, and refuse, naming the endpoint, one they
// do not; a reload (SIGHUP) takes what may change while serving, a renewed
// certificate among it.

#include "service_process.h"

#include "cube/local_radio_cube.h"
#include "service/soap/service_error.h"
#include "service/soap/soap_service_proxy.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/wait.h>
#include <thread>

using namespace tavro;
using namespace tavro::test;

namespace {

int Openssl(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {"/usr/bin/openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  return RunProgram(argv, "", &out);
}

// A certificate authority, and a certificate it signs for this machine's
// loopback names; PEM files in `folder`.
bool MakeCertificates(const std::string &folder, const std::string &authority,
                      const std::string &days = "2") {
  const std::string ca = folder + "/" + authority;
  std::ofstream(folder + "/server.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                                           "basicConstraints=CA:FALSE\n"
                                           "keyUsage=digitalSignature,keyEncipherment\n"
                                           "extendedKeyUsage=serverAuth\n";
  auto ok = [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; };
  return ok(Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                     "-nodes", "-keyout", ca + ".key", "-out", ca + ".pem", "-days", "2", "-subj",
                     "/CN=" + authority, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                     "keyUsage=critical,keyCertSign,cRLSign"})) &&
         ok(Openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                     "-keyout", folder + "/server.key", "-out", folder + "/server.csr", "-subj",
                     "/CN=localhost"})) &&
         ok(Openssl({"x509", "-req", "-in", folder + "/server.csr", "-CA", ca + ".pem", "-CAkey",
                     ca + ".key", "-CAcreateserial", "-out", folder + "/server.pem", "-days", days,
                     "-extfile", folder + "/server.ext"}));
}

// The authorities the client trusts, for this test only.
class TTrusted {
public:
  explicit TTrusted(const std::string &file) : m_old(qgetenv("SSL_CERT_FILE")) {
    qputenv("SSL_CERT_FILE", QByteArray::fromStdString(file));
  }
  ~TTrusted() {
    if (m_old.isNull())
      qunsetenv("SSL_CERT_FILE");
    else
      qputenv("SSL_CERT_FILE", m_old);
  }

private:
  QByteArray m_old;
};

} // namespace

TEST(Tls, TheAnalyserWorksThroughHttpsAndRefusesACertificateItDoesNotTrust) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string dir = folder.path().toStdString();
  ASSERT_TRUE(MakeCertificates(dir, "test-ca"));
  {
    // A second authority, unrelated to the service's certificate.
    QTemporaryDir other;
    ASSERT_TRUE(MakeCertificates(other.path().toStdString(), "other-ca"));
    std::filesystem::copy_file(other.path().toStdString() + "/other-ca.pem", dir + "/other-ca.pem");
  }

  TTrusted trusted(dir + "/test-ca.pem");
  ServiceProcess service(ServiceProcess::Options::WithArguments(
      {"--tls-cert", QString::fromStdString(dir + "/server.pem"), "--tls-key",
       QString::fromStdString(dir + "/server.key")}));
  ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
  EXPECT_TRUE(service.BaseAddress().startsWith("https://")) << service.BaseAddress().toStdString();

  // The cube connects, loads and logs in as over plain HTTP.
  TCubeConnection connection;
  connection.service = CreateServiceProxy(false, service.BaseAddress());
  connection.baseAddress = service.BaseAddress();
  TLocalRadioCube cube(std::move(connection));
  cube.Load();
  ASSERT_TRUE(cube.Login("demo", "demo"));
  EXPECT_GT(cube.stations.Count(), 100);
  EXPECT_GT(cube.questions.Count(), 10);
  // The host name in the address is checked too: localhost is named.
  QString local = service.BaseAddress();
  local.replace("127.0.0.1", "localhost");
  EXPECT_TRUE(CreateServiceProxy(false, local)->isReady());
  // A proxy that keeps its connection open (the data pump's) calls again
  // and again over it.
  auto kept = CreateServiceProxy(false, service.BaseAddress());
  kept->SetKeepAlive(true);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(kept->isReady()) << i;

  // An authority the client does not trust: a clear error naming the
  // endpoint, and nothing sent.
  {
    TTrusted other(dir + "/other-ca.pem");
    auto proxy = CreateServiceProxy(false, service.BaseAddress());
    try {
      proxy->login2("demo", "demo", "pc");
      ADD_FAILURE() << "the call went through";
    } catch (const EServiceError &e) {
      EXPECT_EQ(e.ErrorKind(), EServiceError::Kind::Transport);
      EXPECT_TRUE(e.Message().contains(service.BaseAddress())) << e.what();
      EXPECT_TRUE(e.Message().contains("certificate")) << e.what();
    }
  }
  EXPECT_EQ(service.Log().find("op=login2 "), service.Log().rfind("op=login2 "))
      << "one log-in only: the refused client sent nothing";

  // Plain HTTP to the TLS port gets nowhere.
  QString plain = service.BaseAddress();
  plain.replace("https://", "http://");
  EXPECT_THROW(CreateServiceProxy(false, plain)->isReady(), EServiceError);
  // The service still serves.
  EXPECT_TRUE(CreateServiceProxy(false, service.BaseAddress())->isReady());
}

TEST(Tls, PlainHttpBeyondThisMachineIsWarnedAbout) {
  ServiceProcess open(ServiceProcess::Options::WithArguments({"--listen", "0.0.0.0"}));
  ASSERT_TRUE(open.Started()) << open.StartError().toStdString();
  EXPECT_NE(open.Log().find("warning: serving plain HTTP on 0.0.0.0"), std::string::npos)
      << open.Log();
  ServiceProcess local;
  EXPECT_EQ(local.Log().find("warning: serving plain HTTP"), std::string::npos);
}

// A certificate that ends within 30 days is warned about in the log when
// the service starts, with its file and the day it ends; one that lasts
// longer is not.
TEST(Tls, ACertificateNearItsEndIsWarnedAboutAtStart) {
  for (const char *days : {"2", "400"}) {
    SCOPED_TRACE(days);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string dir = folder.path().toStdString();
    ASSERT_TRUE(MakeCertificates(dir, "test-ca", days));
    TTrusted trusted(dir + "/test-ca.pem");
    ServiceProcess service(ServiceProcess::Options::WithArguments(
        {"--tls-cert", QString::fromStdString(dir + "/server.pem"), "--tls-key",
         QString::fromStdString(dir + "/server.key")}));
    ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
    const std::string warning = "warning: the TLS certificate " + dir + "/server.pem expires on ";
    EXPECT_EQ(service.Log().find(warning) != std::string::npos, std::string(days) == "2")
        << service.Log();
  }
}

// ---------------------------------------------------------------------------
// A reload (SIGHUP): what may change while serving is taken and said in the
// log, what needs a restart is said as such, a file that no longer reads
// changes nothing, and the service serves throughout.

namespace {

// Sends SIGHUP and waits for the reload's line in the log.
bool Reloaded(const ServiceProcess &service, std::size_t reloadsBefore) {
  ::kill(service.Pid(), SIGHUP);
  for (int i = 0; i < 200; ++i) {
    std::size_t count = 0;
    const std::string log = service.Log();
    for (std::size_t at = log.find("reload"); at != std::string::npos;
         at = log.find("reload", at + 1))
      if (log.compare(at, 9, "reloaded ") == 0 || log.compare(at, 8, "reload: ") == 0)
        ++count;
    if (count > reloadsBefore)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

} // namespace

TEST(Reload, OptionsThatMayChangeAreTakenTheOthersWaitForARestart) {
  QTemporaryDir folder;
  const std::string conf = folder.path().toStdString() + "/tavro-service.conf";
  std::ofstream(conf) << "trusted-proxy = 192.0.2.99\nlogin-failures = 10\n";
  ServiceProcess service(
      ServiceProcess::Options::WithArguments({"--config", QString::fromStdString(conf)}));
  ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
  ASSERT_EQ(service.Command({"allow", "office", "192.0.2.0/24"}), 0);
  EXPECT_EQ(LogInForwarded(service.Port(), "192.0.2.7", "office", "office"), "-798")
      << "loopback is no trusted proxy yet";

  std::ofstream(conf) << "trusted-proxy = 127.0.0.1\nlogin-failures = 5\nlogin-workers = 3\n"
                         "log-health-checks = yes\n";
  ASSERT_TRUE(Reloaded(service, 0)) << service.Log();
  const std::string log = service.Log();
  for (const char *line :
       {"reloaded " /* the file's name follows */, "trusted-proxy 192.0.2.99 -> 127.0.0.1",
        "login-failures 10 -> 5", "log-health-checks no -> yes",
        "login-workers 2 -> 3: needs a restart, 2 stays"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(LogInForwarded(service.Port(), "192.0.2.7", "office", "office").size(), 64u)
      << "the proxy is trusted from the reload on";
  EXPECT_TRUE(service.Proxy()->isReady());
  EXPECT_NE(service.Log().find("op=isReady"), std::string::npos) << "health checks logged now";

  // A file that no longer reads: nothing changes, the service goes on.
  std::ofstream(conf) << "trusted-proxy = 127.0.0.1\nprot = 8081\n";
  ASSERT_TRUE(Reloaded(service, 1)) << service.Log();
  EXPECT_NE(service.Log().find("nothing changed"), std::string::npos) << service.Log();
  EXPECT_TRUE(service.Proxy()->isReady());
  EXPECT_EQ(LogInForwarded(service.Port(), "192.0.2.7", "office", "office").size(), 64u);
}

// A renewed certificate at the same path is served to new connections
// after a reload; a key that does not fit keeps the one in use.
TEST(Reload, ARenewedCertificateIsServedAfterAReload) {
  QTemporaryDir folder, renewed;
  ASSERT_TRUE(folder.isValid() && renewed.isValid());
  const std::string dir = folder.path().toStdString(), next = renewed.path().toStdString();
  ASSERT_TRUE(MakeCertificates(dir, "test-ca"));
  ASSERT_TRUE(MakeCertificates(next, "renewed-ca"));
  std::optional<TTrusted> starting(std::in_place, dir + "/test-ca.pem");
  ServiceProcess service(ServiceProcess::Options::WithArguments(
      {"--tls-cert", QString::fromStdString(dir + "/server.pem"), "--tls-key",
       QString::fromStdString(dir + "/server.key")}));
  ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
  starting.reset();
  auto trusts = [&](const std::string &authority) {
    TTrusted trusted(authority);
    try {
      return CreateServiceProxy(false, service.BaseAddress())->isReady();
    } catch (const EServiceError &) {
      return false;
    }
  };
  ASSERT_TRUE(trusts(dir + "/test-ca.pem"));
  ASSERT_FALSE(trusts(next + "/renewed-ca.pem"));

  std::filesystem::copy_file(next + "/server.pem", dir + "/server.pem",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(next + "/server.key", dir + "/server.key",
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(Reloaded(service, 0)) << service.Log();
  EXPECT_TRUE(trusts(next + "/renewed-ca.pem")) << service.Log();
  EXPECT_FALSE(trusts(dir + "/test-ca.pem"));

  // A key that is not the certificate's: the renewed one stays in use.
  std::filesystem::copy_file(dir + "/test-ca.key", dir + "/server.key",
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(Reloaded(service, 1)) << service.Log();
  EXPECT_NE(service.Log().find("the TLS certificate in use stays"), std::string::npos)
      << service.Log();
  EXPECT_TRUE(trusts(next + "/renewed-ca.pem"));
}
