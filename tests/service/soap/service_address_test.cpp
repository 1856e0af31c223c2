/*
 * Checks how a base address becomes the SOAP and WSDL addresses, how the web root is cut from an
 * address, and what the operation table holds. The parameterised cases fix the exact string rules
 * of ComposeServiceAddresses, including the surprising ones, so any change to them shows up here.
 * The table test pins the number of operations, the uniqueness of operation and parameter names,
 * and that lookup by name is case-sensitive.
 */
#include "service/soap/service_address.h"
#include "service/soap/service_operations.h"

#include <gtest/gtest.h>

#include <set>

using namespace tavro;

struct AddressCase {
  const char *base;
  const char *soap;
  const char *wsdl;
};

// Prints only the base address, so a failing case is named by its input.
void PrintTo(const AddressCase &c, std::ostream *os) { *os << c.base; }

class ServiceAddressTest : public testing::TestWithParam<AddressCase> {};

// Both addresses are compared as std::string, so a mismatch prints as readable text.
TEST_P(ServiceAddressTest, ComposesSoapAndWsdlAddresses) {
  const AddressCase &c = GetParam();
  const TServiceAddresses a = ComposeServiceAddresses(QString::fromUtf8(c.base));
  EXPECT_EQ(a.soap.toStdString(), c.soap);
  EXPECT_EQ(a.wsdl.toStdString(), c.wsdl);
}

INSTANTIATE_TEST_SUITE_P(
    BaseAddresses, ServiceAddressTest,
    testing::Values(
        AddressCase{"http://h/webservices/qeltavws.dll",
                    "http://h/webservices/qeltavws.dll/soap/IQELTavroWS",
                    "http://h/webservices/qeltavws.dll/wsdl/IQELTavroWS"},
        AddressCase{"http://h/webservices/", "http://h/webservices/qeltavws.dll/soap/IQELTavroWS",
                    "http://h/webservices/qeltavws.dll/wsdl/IQELTavroWS"},
        // No separator is inserted when the address lacks the trailing "/".
        AddressCase{"http://h/webservices", "http://h/webservicesqeltavws.dll/soap/IQELTavroWS",
                    "http://h/webservicesqeltavws.dll/wsdl/IQELTavroWS"},
        // ".DLL" in capitals is not the module: the name is appended.
        AddressCase{"http://h/webservices/QELTAVWS.DLL",
                    "http://h/webservices/QELTAVWS.DLLqeltavws.dll/soap/IQELTavroWS",
                    "http://h/webservices/QELTAVWS.DLLqeltavws.dll/wsdl/IQELTavroWS"},
        // ".dll" anywhere counts, even in another module's name.
        AddressCase{"http://h:81/x/other.dll", "http://h:81/x/other.dll/soap/IQELTavroWS",
                    "http://h:81/x/other.dll/wsdl/IQELTavroWS"}));

// An empty base falls back to DefaultLiveEndpoint, which must contain the module name and differ
// from the test endpoint.
TEST(ServiceAddress, EmptyBaseMeansTheDefaultLiveEndpoint) {
  const TServiceAddresses a = ComposeServiceAddresses(QString());
  EXPECT_EQ(a.soap, DefaultLiveEndpoint() + QStringLiteral("/soap/IQELTavroWS"));
  EXPECT_EQ(a.wsdl, DefaultLiveEndpoint() + QStringLiteral("/wsdl/IQELTavroWS"));
  EXPECT_TRUE(DefaultLiveEndpoint().contains(QLatin1String(".dll")));
  EXPECT_NE(DefaultLiveEndpoint(), DefaultTestEndpoint());
}

// The cut comes before a webservices segment matched in any case; an address without one comes
// back whole, trailing slash included.
TEST(ServiceAddress, WebRootIsThePartBeforeWebservicesInAnyCase) {
  EXPECT_EQ(WebRootOf(QStringLiteral("http://h:8080/webservices/qeltavws.dll")),
            QStringLiteral("http://h:8080"));
  EXPECT_EQ(WebRootOf(QStringLiteral("http://h/app/WebServices/qeltavws.dll")),
            QStringLiteral("http://h/app"));
  EXPECT_EQ(WebRootOf(QStringLiteral("http://h/other/")), QStringLiteral("http://h/other/"));
}

// Duplicates are found with sets: insert returning false means the name was already seen, and the
// failure names the operation and the parameter.
TEST(ServiceOperations, TableHasTheOperationsTheAnalyserCalls) {
  const auto &ops = ServiceOperations();
  EXPECT_EQ(ops.size(), 41u);
  std::set<QString> names;
  for (const auto &op : ops) {
    EXPECT_TRUE(names.insert(op.name).second) << op.name.toStdString() << " listed twice";
    std::set<QString> params;
    for (const auto &p : op.params)
      EXPECT_TRUE(params.insert(p.name).second)
          << op.name.toStdString() << "." << p.name.toStdString();
  }
  ASSERT_NE(FindOperation(u"getData_V5"), nullptr);
  // The 53 of the first analysers and the three later measure flags.
  EXPECT_EQ(FindOperation(u"getData_V5")->params.size(), 56u);
  EXPECT_EQ(FindOperation(u"getData_V1")->params.size(), 42u);
  // Lookup by name is case-sensitive, so the capitalised spelling finds nothing.
  EXPECT_EQ(FindOperation(u"GETDATA_V5"), nullptr);
  // The SOAP action is the interface namespace, then '#', then the operation name.
  EXPECT_EQ(SoapActionOf(QStringLiteral("login2")),
            QStringLiteral("urn:qeltavrowsIntf-IQELTavroWS#login2"));
}
