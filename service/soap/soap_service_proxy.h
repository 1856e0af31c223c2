#pragma once
// The analysis service reached over SOAP/HTTP through the generated gSOAP
// proxy, and CreateServiceProxy, which turns a base address into one.

#include "service/soap/qeltavrows.h"

#include <functional>
#include <memory>

namespace tavro {

/// HTTP settings of a proxy. The connect time-out is short so that an
/// unreachable first endpoint falls over to the second one promptly; the
/// receive time-out is long enough for the largest report a user may ask
/// for, so that only a service that has truly stopped answering ends a call.
/// With `cancelled` set, waiting for a connection or for an answer stops
/// within a tenth of a second of it turning true, and the call fails (plain
/// HTTP; over TLS only the connecting is watched).
struct THTTPRIO {
  int connectTimeoutSeconds = 10;
  int sendTimeoutSeconds = 60;
  int receiveTimeoutSeconds = 3600;
  std::function<bool()> cancelled;
};

/// Creates the proxy for a base address (see ComposeServiceAddresses). With
/// useWsdl the service's WSDL is fetched and the SOAP address is taken from
/// its port IQELTavroWSservice; otherwise calls go straight to the SOAP
/// address. Raises EServiceError when the WSDL cannot be fetched or read.
std::unique_ptr<IQELTavroWS> CreateServiceProxy(bool useWsdl, const QString &baseAddress,
                                                const THTTPRIO &transport = THTTPRIO());

} // namespace tavro
