// Reading answers: whatever prefixes and xsi:type attributes the service
// uses, and every kind of failure turned into EServiceError.

#include "recording_http_server.h"
#include "service/soap/soap_service_proxy.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

using namespace tavro;
using namespace tavro::test;

namespace {

// Passes false as the first argument. The WSDL test below passes true, which makes the proxy fetch
// the service description before its first call.
std::unique_ptr<IQELTavroWS> proxyFor(const RecordingHttpServer &server) {
  return CreateServiceProxy(false, QString::fromStdString(server.BaseAddress()));
}

RecordingHttpServer::Handler answer(int status, std::string body) {
  // The body is moved into the lambda, which then gives every request the same status, the same
  // SOAP content type and the same body.
  return [status, body = std::move(body)](const THttpRequest &) {
    return THttpResponse{status, "text/xml; charset=utf-8", body};
  };
}

} // namespace

TEST(AnswerReading, DelphiStyleEnvelopeWithPrefixesAndTypes) {
  // Character references in the answer must be resolved, and non-ASCII text must be read as UTF-8,
  // before the string reaches the caller.
  RecordingHttpServer server(answer(
      200, SoapResponseEnvelope(
               "login2", "<return xsi:type=\"xsd:string\">{6F1C-&amp;-&lt;&gt;} £é</return>")));
  EXPECT_EQ(proxyFor(server)->login2("demo", "demo", "host"), QStringLiteral("{6F1C-&-<>} £é"));
}

TEST(AnswerReading, UntypedAndOtherPrefixes) {
  // Prefixes other than the default envelope's, a namespace on the response element and a missing
  // xsi:type must still be read; the text true becomes a boolean.
  const std::string body =
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<soap:Body><m:isReadyResponse xmlns:m=\"urn:qeltavrowsIntf-IQELTavroWS\">"
      "<return>true</return></m:isReadyResponse></soap:Body></soap:Envelope>";
  RecordingHttpServer server(answer(200, body));
  EXPECT_TRUE(proxyFor(server)->isReady());
}

TEST(AnswerReading, ByteArrayAsBase64WithEitherType) {
  // Both type names must be read as base64 and give the raw bytes the test lists, including the
  // embedded zero bytes, hence the explicit length 8.
  for (const char *type : {"xsd:base64Binary", "SOAP-ENC:base64"}) {
    RecordingHttpServer server(
        answer(200, SoapResponseEnvelope("Get_QuestionListCompressed",
                                         std::string("<return xsi:type=\"") + type +
                                             "\">V1JaTAMAAAA=</return>")));
    EXPECT_EQ(proxyFor(server)->Get_QuestionListCompressed(), QByteArray("WRZL\x03\0\0\0", 8))
        << type;
  }
}

TEST(AnswerReading, EmptyAnswerElementIsAnEmptyText) {
  // A self-closing return element gives an empty QString rather than an error.
  RecordingHttpServer server(answer(200, SoapResponseEnvelope("getStationNotes", "<return/>")));
  EXPECT_EQ(proxyFor(server)->getStationNotes(4), QString());
}

TEST(AnswerReading, VoidOperationAcceptsAnEmptyResponseElement) {
  // For an operation that returns nothing, a response element without a return child is enough.
  RecordingHttpServer server(answer(200, SoapResponseEnvelope("deleteStation2", "")));
  EXPECT_NO_THROW(proxyFor(server)->deleteStation2("{GUID}"));
}

// One failing answer: the HTTP status and body the server sends, the error kind expected, and a
// piece of text the message must contain.
struct FailureCase {
  const char *name;
  int status;
  std::string body;
  EServiceError::Kind kind;
  const char *messagePart;
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class AnswerFailureTest : public testing::TestWithParam<FailureCase> {};

// Every case calls serverList. If no exception is thrown, FAIL is reached; any exception other
// than EServiceError escapes the try and also fails the test.
TEST_P(AnswerFailureTest, RaisesServiceErrorWithAMessage) {
  const FailureCase &c = GetParam();
  RecordingHttpServer server(answer(c.status, c.body));
  try {
    proxyFor(server)->serverList();
    FAIL() << "no error raised";
  } catch (const EServiceError &e) {
    EXPECT_EQ(e.ErrorKind(), c.kind) << e.Message().toStdString();
    EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.messagePart)))
        << e.Message().toStdString();
  }
}

// Taken together, the cases show that the body decides the kind. A SOAP fault is a Fault under
// status 500 or 200. A non-SOAP body with an error status is Http. Unreadable XML or a non-SOAP
// page under status 200 is BadAnswer.
INSTANTIATE_TEST_SUITE_P(
    Failures, AnswerFailureTest,
    testing::Values(
        FailureCase{"Fault", 500, SoapFaultEnvelope("Unknown user GUID {1234}"),
                    EServiceError::Kind::Fault, "Unknown user GUID {1234}"},
        FailureCase{"FaultWith200", 200, SoapFaultEnvelope("Access violation at 0x0040"),
                    EServiceError::Kind::Fault, "Access violation"},
        FailureCase{"NotFound", 404, "<html>no</html>", EServiceError::Kind::Http, "404"},
        FailureCase{"ServerErrorWithoutSoap", 500, "Internal error", EServiceError::Kind::Http,
                    "500"},
        FailureCase{"Malformed", 200, "<SOAP-ENV:Envelope><unclosed>",
                    EServiceError::Kind::BadAnswer, "could not be read"},
        FailureCase{"NotSoap", 200, "<html><body>Service Unavailable</body></html>",
                    EServiceError::Kind::BadAnswer, "could not be read"}),
    [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

TEST(AnswerReading, NoListenerIsATransportError) {
  // A port that was just free: nothing listens there.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 in the zero-initialised address lets the system choose a free port, getsockname reads
  // that port back, and close releases it, so the proxy then dials a port where nothing listens.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  ::close(fd);

  auto proxy = CreateServiceProxy(
      false, QStringLiteral("http://127.0.0.1:%1/webservices/qeltavws.dll").arg(port));
  try {
    proxy->isReady();
    FAIL() << "no error raised";
  } catch (const EServiceError &e) {
    // A refused connection is a Transport error, and the message must name the host and port that
    // were tried.
    EXPECT_EQ(e.ErrorKind(), EServiceError::Kind::Transport);
    EXPECT_TRUE(e.Message().contains(QStringLiteral("127.0.0.1:%1").arg(port)))
        << e.Message().toStdString();
  }
}

TEST(AnswerReading, WsdlFlagTakesTheSoapAddressFromTheServiceDescription) {
  std::string soapPath = "/elsewhere/soap/IQELTavroWS";
  // Declared before the handler is built, because the handler reads server->Port() to put this
  // server's own port into the description it returns.
  std::unique_ptr<RecordingHttpServer> server;
  server = std::make_unique<RecordingHttpServer>([&](const THttpRequest &r) {
    // A GET is the fetch of the description; the SOAP call arrives with another method and gets
    // the serverList answer.
    if (r.method == "GET")
      return THttpResponse{
          200, "text/xml",
          "<definitions><service name=\"IQELTavroWSservice\"><port "
          "name=\"IQELTavroWSPort\" binding=\"tns:b\"><SOAP:address location=\"http://127.0.0.1:" +
              std::to_string(server->Port()) + soapPath + "\"/></port></service></definitions>"};
    return THttpResponse{200, "text/xml",
                         SoapResponseEnvelope("serverList", "<return>one</return>")};
  });
  auto proxy = CreateServiceProxy(true, QString::fromStdString(server->BaseAddress()));
  EXPECT_EQ(proxy->serverList(), QStringLiteral("one"));
  const auto requests = server->Requests();
  // Exactly two requests: first the description at the wsdl path, then the call at the path the
  // description gave rather than at the composed soap path.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/webservices/qeltavws.dll/wsdl/IQELTavroWS");
  EXPECT_EQ(requests[1].path, soapPath);
}
