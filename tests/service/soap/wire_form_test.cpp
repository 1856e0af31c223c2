// What the generated proxy puts on the wire for every operation of the
// table: path, headers, operation element and parameters in order, with the
// values given, checked by parsing the recorded request as XML.

#include "recording_http_server.h"
#include "service/soap/operation_invoker.h"
#include "service/soap/service_operations.h"
#include "service/soap/soap_service_proxy.h"

#include <QDomDocument>
#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// Namespace that the operation element must carry. Its parameter elements must carry no namespace
// at all.
const char *const Ns = "urn:qeltavrowsIntf-IQELTavroWS";
// SOAP 1.1 envelope namespace. Envelope and Body are matched in it, and the encodingStyle
// attribute is read from it.
const char *const EnvNs = "http://schemas.xmlsoap.org/soap/envelope/";
// Namespace in which each parameter's xsi:type attribute is looked up.
const char *const XsiNs = "http://www.w3.org/2001/XMLSchema-instance";

// Gives the xsi:type text that each parameter element must carry for its declared type. A type not
// listed here yields an empty string, which cannot match a real attribute.
QString xsiTypeOf(TParamType type) {
  switch (type) {
  case TParamType::String:
    return QStringLiteral("xsd:string");
  case TParamType::Integer:
    return QStringLiteral("xsd:int");
  case TParamType::Boolean:
    return QStringLiteral("xsd:boolean");
  }
  return {};
}

// Builds the return element that the recording server answers with. This way each result type's
// decoding is checked along with the request. None gives an empty body for operations without a
// result.
std::string answerFor(const TOperationSpec &op) {
  switch (op.result) {
  case TResultType::String:
    return "<return xsi:type=\"xsd:string\">answer</return>";
  case TResultType::Boolean:
    return "<return xsi:type=\"xsd:boolean\">true</return>";
  case TResultType::Bytes:
    // The bytes compared after the call must come from this base64 text, so the proxy's base64
    // decoding is exercised.
    return "<return xsi:type=\"xsd:base64Binary\">AAEC/w==</return>";
  case TResultType::None:
    return "";
  }
  return "";
}

// A value per parameter that differs from every other parameter's value and
// needs escaping where it is text.
QString valueFor(const TParamSpec &p, int index) {
  switch (p.type) {
  case TParamType::String:
    // The index and the name make every string unique. Angle brackets, ampersand, both quote
    // kinds, non-ASCII letters and a newline exercise XML escaping and UTF-8. The parsed text must
    // equal this value exactly.
    return QStringLiteral("v%1 <a&b> \"q\" 'a' £é€ %2;~,=\nline").arg(index).arg(p.name);
  case TParamType::Integer:
    // Distinct integers across positions, including negatives: index 0 gives -20, index 1 gives
    // -13, index 3 gives 1.
    return QString::number(index * 7 - 20);
  case TParamType::Boolean:
    // Even positions get false and odd positions get true, so two neighbouring booleans are told
    // apart.
    return index % 2 ? QStringLiteral("true") : QStringLiteral("false");
  }
  return {};
}

// Looks only at direct element children and compares namespace URI and local name, so whatever
// prefix the proxy writes does not matter. When nothing matches it returns a null element, which
// callers check with isNull.
QDomElement firstChildElementNS(const QDomNode &parent, const QString &ns, const QString &local) {
  for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
    if (e.namespaceURI() == ns && e.localName() == local)
      return e;
  return {};
}

} // namespace

namespace tavro {
// Lets gtest print an operation parameter as its name in failure messages instead of raw bytes.
void PrintTo(const TOperationSpec &op, std::ostream *os) { *os << op.name.toStdString(); }
} // namespace tavro

namespace {

// Runs once for each operation listed by ServiceOperations().
class WireFormTest : public testing::TestWithParam<TOperationSpec> {};

} // namespace

TEST_P(WireFormTest, RequestCarriesTheOperationAndItsParametersInOrder) {
  const TOperationSpec &op = GetParam();
  // The handler captures op by reference and answers every request with a 200 envelope for this
  // operation.
  RecordingHttpServer server([&](const THttpRequest &) {
    return THttpResponse{200, "text/xml; charset=utf-8",
                         SoapResponseEnvelope(op.name.toStdString(), answerFor(op))};
  });

  QMap<QString, QString> args;
  // QMap orders its keys by name. The parameter order checked below must therefore come from the
  // operation spec, not from the order of the arguments.
  for (size_t i = 0; i < op.params.size(); ++i)
    args.insert(op.params[i].name, valueFor(op.params[i], int(i)));

  auto proxy = CreateServiceProxy(false, QString::fromStdString(server.BaseAddress()));
  // The arguments are text, and InvokeOperation converts them by the spec's parameter types before
  // the proxy call.
  const TInvokeResult result = InvokeOperation(*proxy, op, args);
  EXPECT_EQ(result.type, op.result);
  if (op.result == TResultType::String) {
    EXPECT_EQ(result.text, QStringLiteral("answer"));
  } else if (op.result == TResultType::Boolean) {
    EXPECT_TRUE(result.flag);
  } else if (op.result == TResultType::Bytes) {
    EXPECT_EQ(result.bytes, QByteArray("\x00\x01\x02\xff", 4));
  }

  // The request this invocation sent, as recorded by the server.
  const THttpRequest req = server.LastRequest();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/webservices/qeltavws.dll/soap/IQELTavroWS");
  // The SOAPAction value must be wrapped in double quotes. Header names are looked up in lower
  // case, and at() throws if the header is absent.
  EXPECT_EQ(req.headers.at("soapaction"), "\"" + SoapActionOf(op.name).toStdString() + "\"");
  EXPECT_NE(req.headers.at("content-type").find("text/xml"), std::string::npos);
  EXPECT_NE(req.headers.at("content-type").find("charset=utf-8"), std::string::npos);

  QDomDocument doc;
  // The true argument turns on namespace processing. Without it, namespaceURI and localName below
  // would be empty.
  const auto parsed = doc.setContent(QByteArray::fromStdString(req.body), true);
  // On a parse failure the raw body is printed, so the malformed XML can be seen.
  ASSERT_TRUE(parsed) << req.body;
  const QDomElement envelope = doc.documentElement();
  EXPECT_EQ(envelope.localName(), QStringLiteral("Envelope"));
  EXPECT_EQ(envelope.namespaceURI(), QLatin1String(EnvNs));
  const QDomElement body =
      firstChildElementNS(envelope, QLatin1String(EnvNs), QStringLiteral("Body"));
  ASSERT_FALSE(body.isNull());
  // The operation element is taken as the first element child of Body, whatever its prefix.
  const QDomElement call = body.firstChildElement();
  EXPECT_EQ(call.localName(), op.name);
  EXPECT_EQ(call.namespaceURI(), QLatin1String(Ns));
  // Section-5 encoding is declared on the envelope or the body.
  const QString style =
      body.attributeNS(QLatin1String(EnvNs), QStringLiteral("encodingStyle"),
                       envelope.attributeNS(QLatin1String(EnvNs), QStringLiteral("encodingStyle")));
  // If Body has its own encodingStyle, that value wins; otherwise the envelope's value serves as
  // the default of attributeNS.
  EXPECT_EQ(style, QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/"));

  std::vector<QString> names;
  QDomElement e = call.firstChildElement();
  // Steps through the call's children in step with op.params, so a reordered or renamed element
  // fails at its position. ASSERT stops at the first missing one, because e would be null from
  // then on.
  for (size_t i = 0; i < op.params.size(); ++i, e = e.nextSiblingElement()) {
    ASSERT_FALSE(e.isNull()) << "missing parameter " << op.params[i].name.toStdString();
    EXPECT_EQ(e.localName(), op.params[i].name) << "at position " << i;
    EXPECT_TRUE(e.namespaceURI().isEmpty()) << "parameters are unqualified";
    // text() returns the unescaped content, so the escaped value from valueFor must come back byte
    // for byte, newline included.
    EXPECT_EQ(e.text(), valueFor(op.params[i], int(i))) << op.params[i].name.toStdString();
    EXPECT_EQ(e.attributeNS(QLatin1String(XsiNs), QStringLiteral("type")),
              xsiTypeOf(op.params[i].type))
        << op.params[i].name.toStdString();
  }
  // After the loop, e is the element after the last expected parameter, so any element found here
  // is an extra parameter.
  EXPECT_TRUE(e.isNull()) << "unexpected parameter " << e.localName().toStdString();
}

// The name generator uses each operation's name as its test name. gtest requires these names to be
// unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllOperations, WireFormTest, testing::ValuesIn(ServiceOperations()),
                         [](const testing::TestParamInfo<TOperationSpec> &info) {
                           return info.param.name.toStdString();
                         });

// When arguments are left out, an integer parameter goes out as 0 and a boolean as false. The
// reply body exists only so the call completes.
TEST(WireForm, MissingArgumentsAreSentAsEmptyZeroOrFalse) {
  RecordingHttpServer server([](const THttpRequest &) {
    return THttpResponse{200, "text/xml",
                         SoapResponseEnvelope("stationCompetitorsV1", "<return>1,</return>")};
  });
  auto proxy = CreateServiceProxy(false, QString::fromStdString(server.BaseAddress()));
  // FindOperation's result is dereferenced unchecked, so this operation must exist in the table.
  InvokeOperation(*proxy, *FindOperation(u"stationCompetitorsV1"), {});
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(QByteArray::fromStdString(server.LastRequest().body), true));
  const QDomElement call =
      firstChildElementNS(doc.documentElement(), QLatin1String(EnvNs), QStringLiteral("Body"))
          .firstChildElement();
  EXPECT_EQ(call.firstChildElement(QStringLiteral("stationID")).text(), QStringLiteral("0"));
  EXPECT_EQ(call.firstChildElement(QStringLiteral("bIncludeNational")).text(),
            QStringLiteral("false"));
}

// Each refused call must throw EArgumentError, and no request may reach the server.
TEST(WireForm, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  RecordingHttpServer server([](const THttpRequest &) { return THttpResponse{}; });
  auto proxy = CreateServiceProxy(false, QString::fromStdString(server.BaseAddress()));
  const TOperationSpec &op = *FindOperation(u"getStationNotes");
  // "12a" is not a whole number, so conversion of an integer parameter fails.
  EXPECT_THROW(InvokeOperation(*proxy, op, {{QStringLiteral("StationID"), QStringLiteral("12a")}}),
               EArgumentError);
  // The name differs from the accepted "StationID" only in case, and is still refused, so
  // parameter names are matched case-sensitively.
  EXPECT_THROW(InvokeOperation(*proxy, op, {{QStringLiteral("stationid"), QStringLiteral("12")}}),
               EArgumentError);
  // "maybe" is not accepted as a boolean value.
  EXPECT_THROW(InvokeOperation(*proxy, *FindOperation(u"stationCompetitorsV1"),
                               {{QStringLiteral("bIncludeNational"), QStringLiteral("maybe")}}),
               EArgumentError);
  // An empty request log proves every check ran before sending.
  EXPECT_TRUE(server.Requests().empty());
}

// After a log-in every call carries its session in the Authorization
// header; the SOAP body stays as the wire fixes it. A refused log-in ends
// the session.
TEST(WireForm, TheSessionOfALogInGoesWithEveryLaterCall) {
  const std::string token(64, 'c');
  std::string loginAnswer = token;
  // The handler reads loginAnswer by reference, so changing it later changes what the next login2
  // returns.
  RecordingHttpServer server([&](const THttpRequest &r) {
    // Requests are routed by body content: a body mentioning login2 gets the token answer, and
    // anything else gets a true isReady reply.
    if (r.body.find("login2") != std::string::npos)
      return THttpResponse{200, "text/xml",
                           SoapResponseEnvelope("login2", "<return>" + loginAnswer + "</return>")};
    return THttpResponse{200, "text/xml", SoapResponseEnvelope("isReady", "<return>true</return>")};
  });
  auto proxy = CreateServiceProxy(false, QString::fromStdString(server.BaseAddress()));
  proxy->isReady();
  // Before any log-in, no Authorization header is sent.
  EXPECT_EQ(server.LastRequest().headers.count("authorization"), 0u);
  EXPECT_EQ(proxy->login2("demo", "demo", "pc"), QString::fromStdString(token));
  // The log-in request itself goes without the header, even though it yields the token.
  EXPECT_EQ(server.LastRequest().headers.count("authorization"), 0u);
  for (int i = 0; i < 2; ++i) {
    proxy->isReady();
    // headers[] inserts an empty value when the header is missing, so a missing header fails this
    // comparison. The token must also be absent from the body.
    EXPECT_EQ(server.LastRequest().headers["authorization"], "Bearer " + token);
    EXPECT_EQ(server.LastRequest().body.find(token), std::string::npos);
  }
  // A different answer makes the next login2 a refused one. After it, the following call must
  // carry no header and the stored token must be empty.
  loginAnswer = "-799";
  proxy->login2("demo", "wrong", "pc");
  proxy->isReady();
  EXPECT_EQ(server.LastRequest().headers.count("authorization"), 0u);
  EXPECT_TRUE(proxy->SessionToken().isEmpty());
}
