// tavro-service over TLS on loopback, with a certificate authority made by
// the test: the analyser's proxy and cube work through https:// endpoints
// whose certificate they trust, and refuse, naming the endpoint, one they
// do not.

#include "service_process.h"

#include "cube/local_radio_cube.h"
#include "service/soap/service_error.h"
#include "service/soap/soap_service_proxy.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>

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
