#pragma once
// Turning the base address of an endpoint, as the settings hold it, into
// the SOAP and WSDL addresses of the service, and into the server's web root.

#include <QString>

namespace tavro {

inline constexpr const char *ServiceModuleName = "qeltavws.dll";
inline constexpr const char *WsdlPathSuffix = "/wsdl/IQELTavroWS";
inline constexpr const char *SoapPathSuffix = "/soap/IQELTavroWS";

struct TServiceAddresses {
  QString wsdl;
  QString soap;
};

/// Base address of the live service used when none is configured.
QString DefaultLiveEndpoint();
/// Base address of the test service.
QString DefaultTestEndpoint();

/// An empty base address means the default live endpoint. A base address
/// that contains ".dll" (case-sensitive) is the module's address; any other
/// gets the module name appended as it stands, without a separator.
TServiceAddresses ComposeServiceAddresses(const QString &baseAddress);

/// The part of the base address before "/webservices" (found without regard
/// to letter case); the whole address when it has no such part.
QString WebRootOf(const QString &baseAddress);

} // namespace tavro
