/*
 * Derives the WSDL and SOAP addresses and the web root from a configured base address; the default
 * endpoints come from build-time strings.
 */
#include "service/soap/service_address.h"

#include "tavro_build_info.h"

namespace tavro {

QString DefaultLiveEndpoint() { return QString::fromUtf8(build::DefaultLiveEndpoint); }

QString DefaultTestEndpoint() { return QString::fromUtf8(build::DefaultTestEndpoint); }

// For a base "B/" the module is "B/qeltavws.dll" and the SOAP address
// "B/qeltavws.dll/soap/IQELTavroWS"; a base lacking the trailing slash gets none added.
TServiceAddresses ComposeServiceAddresses(const QString &baseAddress) {
  QString module;
  if (baseAddress.isEmpty())
    module = DefaultLiveEndpoint();
  else if (baseAddress.contains(QLatin1String(".dll"), Qt::CaseSensitive))
    module = baseAddress;
  else
    module = baseAddress + QLatin1String(ServiceModuleName);
  return {module + QLatin1String(WsdlPathSuffix), module + QLatin1String(SoapPathSuffix)};
}

QString WebRootOf(const QString &baseAddress) {
  const qsizetype at = baseAddress.indexOf(QLatin1String("/webservices"), 0, Qt::CaseInsensitive);
  return at < 0 ? baseAddress : baseAddress.left(at);
}

} // namespace tavro
