#pragma once
// The pages the service's web root serves besides SOAP: the WSDL, the help
// site under /analyserhelp/ and the banner strip the analyser's main window
// shows.

#include <string>

namespace tavro::server {

struct TWebPage {
  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::string body;
};

/// The answer to a GET of `path` (path and query, as sent). `soapAddress`
/// is written into the WSDL as the service's location.
TWebPage WebPage(const std::string &path, const std::string &soapAddress);

} // namespace tavro::server
