// tavro-call end to end against a recording listener.

#include "foundation/tool_endpoints.h"
#include "recording_http_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tavro::test;

namespace {

// The exit code and everything the tool wrote to standard output and standard error.
struct CallResult {
  int exitCode;
  QByteArray out;
  QByteArray err;
};

// Starts tavro-call from the folder named in TAVRO_BIN_DIR and writes `input` to its standard
// input. It closes that input so a password read sees its end, then waits up to 30 s. A non-empty
// configHome replaces XDG_CONFIG_HOME, so the tool reads its configuration from a test folder.
CallResult runCall(const QStringList &args, const QByteArray &input = {},
                   const QString &configHome = {}) {
  QProcess p;
  if (!configHome.isEmpty()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    p.setProcessEnvironment(env);
  }
  p.start(qEnvironmentVariable("TAVRO_BIN_DIR") + QStringLiteral("/tavro-call"), args);
  p.write(input);
  p.closeWriteChannel();
  p.waitForFinished(30000);
  return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// A loopback port nothing listens on (it was free a moment ago).
int UnusedPort() {
  // SOCK_CLOEXEC keeps this socket out of the tool processes started later. Port 0 lets the system
  // pick a port; if bind fails, sin_port stays 0 and 0 is returned.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

} // namespace

// Arguments are given as name=value and split at the first '=', so credentials=host=1 sends the
// value host=1.
TEST(TavroCall, PrintsATextAnswerAsItIsAndSendsTheNamedArguments) {
  RecordingHttpServer server([](const THttpRequest &) {
    return THttpResponse{200, "text/xml",
                         SoapResponseEnvelope("login2", "<return>{AB-12}</return>")};
  });
  const CallResult r =
      runCall({QStringLiteral("--endpoint"), QString::fromStdString(server.BaseAddress()),
               QStringLiteral("login2"), QStringLiteral("username=demo"),
               QStringLiteral("credentials=host=1")});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  // Compared exactly, so a text answer must be printed with no newline added.
  EXPECT_EQ(r.out, QByteArray("{AB-12}"));
  const std::string body = server.LastRequest().body;
  const QString xml = QString::fromStdString(body);
  EXPECT_TRUE(xml.contains(QRegularExpression(QStringLiteral("<username[^>]*>demo</username>"))))
      << body;
  EXPECT_TRUE(
      xml.contains(QRegularExpression(QStringLiteral("<credentials[^>]*>host=1</credentials>"))))
      << body;
  // The missing password goes as an empty text.
  EXPECT_TRUE(xml.contains(QRegularExpression(QStringLiteral("<password[^>/]*(/>|></password>)"))))
      << body;
}

TEST(TavroCall, PrintsBooleansAndRawBytes) {
  RecordingHttpServer server([](const THttpRequest &r) {
    // One handler answers both calls and chooses its reply by the operation name found in the
    // request body.
    const bool bytes = r.body.find("Get_QuestionListCompressed") != std::string::npos;
    return THttpResponse{
        200, "text/xml",
        bytes ? SoapResponseEnvelope("Get_QuestionListCompressed", "<return>AP8K</return>")
              : SoapResponseEnvelope("isReady", "<return>false</return>")};
  });
  const QString base = QString::fromStdString(server.BaseAddress());
  CallResult r = runCall({QStringLiteral("--endpoint"), base, QStringLiteral("isReady")});
  EXPECT_EQ(r.exitCode, 0);
  // A boolean is compared after trimming, so a trailing newline is allowed; the raw bytes below
  // must be exactly the three listed.
  EXPECT_EQ(r.out.trimmed(), QByteArray("false"));
  r = runCall({QStringLiteral("--endpoint"), base, QStringLiteral("Get_QuestionListCompressed")});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, QByteArray("\x00\xff\x0a", 3));
}

TEST(TavroCall, FailuresExitWithTheMessageOnStandardError) {
  RecordingHttpServer server([](const THttpRequest &) {
    return THttpResponse{500, "text/xml", SoapFaultEnvelope("Unknown user GUID")};
  });
  const QString base = QString::fromStdString(server.BaseAddress());
  CallResult r = runCall({QStringLiteral("--endpoint"), base, QStringLiteral("getUserGroups"),
                          QStringLiteral("userGUID=x"), QStringLiteral("groupType=STATIONSET")});
  // A SOAP fault from the service makes the tool exit 1 with nothing on standard output.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.out.isEmpty());
  EXPECT_TRUE(r.err.contains("Unknown user GUID")) << r.err.toStdString();

  r = runCall({QStringLiteral("--endpoint"), base, QStringLiteral("noSuchOperation")});
  // Usage errors exit 2. Here the operation is one the tool does not know; below, StationID is
  // given as abc and the message must name that parameter.
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.contains("unknown operation")) << r.err.toStdString();

  r = runCall({QStringLiteral("--endpoint"), base, QStringLiteral("getStationNotes"),
               QStringLiteral("StationID=abc")});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.contains("StationID")) << r.err.toStdString();
}

// --user logs in first, with the password from standard input, and calls
// the operation in the new session: the Authorization header, and the
// session as userGUID unless one is given.
TEST(TavroCall, LogsInWithUserAndCallsInTheSession) {
  // loginAnswer is captured by reference, so changing it further down changes what the same server
  // answers to the next log-in.
  const std::string token(64, 'd');
  std::string loginAnswer = token;
  RecordingHttpServer server([&](const THttpRequest &r) {
    if (r.body.find("login2") != std::string::npos)
      return THttpResponse{200, "text/xml",
                           SoapResponseEnvelope("login2", "<return>" + loginAnswer + "</return>")};
    return THttpResponse{200, "text/xml",
                         SoapResponseEnvelope("getUserGroups", "<return>&lt;GROUPS/&gt;</return>")};
  });
  const QString base = QString::fromStdString(server.BaseAddress());
  CallResult r =
      runCall({QStringLiteral("--endpoint"), base, QStringLiteral("--user"), QStringLiteral("demo"),
               QStringLiteral("getUserGroups"), QStringLiteral("groupType=STATIONSET")},
              "s3cret\n");
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QByteArray("<GROUPS/>"));
  // Two requests: the log-in with the user name and the password read from standard input, then
  // the call, which carries the session as a Bearer token and also as userGUID, since none was
  // given.
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const QString login = QString::fromStdString(requests[0].body);
  EXPECT_TRUE(login.contains(QRegularExpression(QStringLiteral("<username[^>]*>demo</username>"))));
  EXPECT_TRUE(
      login.contains(QRegularExpression(QStringLiteral("<password[^>]*>s3cret</password>"))));
  // Header names are looked up in lower case.
  EXPECT_EQ(requests[1].headers.at("authorization"), "Bearer " + token);
  EXPECT_NE(requests[1].body.find("<userGUID xsi:type=\"xsd:string\">" + token), std::string::npos)
      << requests[1].body;

  // A refused log-in: the message, exit 1, and no call.
  loginAnswer = "-799";
  r = runCall({QStringLiteral("--endpoint"), base, QStringLiteral("--user"), QStringLiteral("demo"),
               QStringLiteral("isReady")},
              "wrong\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains("invalid user name or password")) << r.err.toStdString();
  // Three requests in all, the earlier two plus the refused log-in, so no call followed it.
  EXPECT_EQ(server.Requests().size(), 3u);
}

// Without --endpoint the tool uses the analyser's servers of this user, the
// first, then the second, as the analyser does; when none answers, the
// error names every address it tried.
TEST(TavroCall, WithoutAnEndpointItTriesTheAnalysersServers) {
  RecordingHttpServer server([](const THttpRequest &) {
    return THttpResponse{200, "text/xml", SoapResponseEnvelope("isReady", "<return>true</return>")};
  });
  // The temporary folder becomes XDG_CONFIG_HOME for the tool, which then reads the server list
  // from qel/standalone.ini under it.
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("qel")));
  const QString dead =
      QStringLiteral("http://127.0.0.1:%1/webservices/qeltavws.dll").arg(UnusedPort());
  const QString live = QString::fromStdString(server.BaseAddress());
  // Rewrites the ini with WSAddress as the first server and WSAddress1 as the second; a failed
  // ASSERT here only returns from the lambda.
  auto servers = [&](const QString &first, const QString &second) {
    QFile f(home.path() + QStringLiteral("/qel/standalone.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(("[Configuration]\nWSAddress=" + first + "\nWSAddress1=" + second + "\n").toUtf8());
  };
  servers(dead, live);
  // The first server does not answer, the second does, so the call still succeeds.
  CallResult r = runCall({QStringLiteral("isReady")}, {}, home.path());
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(r.out.trimmed(), QByteArray("true"));

  const QString alsoDead =
      QStringLiteral("http://127.0.0.1:%1/webservices/qeltavws.dll").arg(UnusedPort());
  servers(dead, alsoDead);
  r = runCall({QStringLiteral("isReady")}, {}, home.path());
  // With both servers dead the tool exits 1, and its message must name each address it tried.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains(dead.toUtf8())) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(alsoDead.toUtf8())) << r.err.toStdString();
}

// The service configured on this machine, as the tools reach it.
TEST(TavroCall, TheServiceConfigurationGivesItsAddress) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString conf = folder.path() + QStringLiteral("/tavro-service.conf");
  // Each configuration text is paired with the address the tools should derive from it. The port
  // defaults to 8080 and the scheme to http, and tls-cert switches the scheme to https. A quoted
  // port is read, and text after '#' is ignored. Wildcard listen addresses become loopback, in
  // brackets for IPv6.
  const struct {
    const char *text, *address;
  } cases[] = {
      {"db = /var/lib/tavro/tavro.db\n", "http://127.0.0.1:8080/webservices/qeltavws.dll"},
      {"listen = 0.0.0.0  # everywhere\nport = 9090\ntls-cert = /etc/tavro/cert.pem\n",
       "https://127.0.0.1:9090/webservices/qeltavws.dll"},
      {"listen = ::\nport = \"8443\"\n", "http://[::1]:8443/webservices/qeltavws.dll"},
      {"listen = 192.0.2.7\n", "http://192.0.2.7:8080/webservices/qeltavws.dll"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // Truncate rewrites the same file for each case, and close flushes it before
    // ServiceConfigEndpoint reads it.
    QFile f(conf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.text);
    f.close();
    EXPECT_EQ(tavro::ServiceConfigEndpoint(conf).toStdString(), c.address);
  }
  QString problem;
  // A missing file gives an empty address and leaves `problem` empty.
  EXPECT_TRUE(tavro::ServiceConfigEndpoint(conf + QStringLiteral(".none"), &problem).isEmpty());
  EXPECT_TRUE(problem.isEmpty()) << "no file, nothing to say";
  // One that is there and cannot be read (here a folder of that name; the
  // installed file is 0640 for root and the service's group) is said.
  const QString unreadable = conf + QStringLiteral(".d");
  ASSERT_TRUE(QDir().mkpath(unreadable));
  // A folder with the configuration's name cannot be read as a file. ToolEndpoints must still
  // return endpoints and report a single-line problem that starts with the path.
  const QStringList endpoints = tavro::ToolEndpoints(unreadable, &problem);
  EXPECT_FALSE(endpoints.isEmpty()) << "the others are still tried";
  EXPECT_TRUE(problem.startsWith(QStringLiteral("cannot read ") + unreadable))
      << problem.toStdString();
  EXPECT_FALSE(problem.contains(QLatin1Char('\n')));
  QDir(unreadable).removeRecursively();
}
