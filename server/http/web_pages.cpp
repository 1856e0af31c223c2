/*
 * Builds the answers to GET requests that are not SOAP calls. WebPage cuts the target at its first
 * '?' and picks a page in a fixed order: the WSDL path, matched exactly, comes back as XML with
 * the service's own address written in. Any other path is lowered and looked up among the embedded
 * help files. The banner page takes its number from the query. Everything else gets a 404 built
 * with Page.
 */
#include "server/http/web_pages.h"

#include <array>
#include <cctype>
#include <string_view>

namespace tavro::server {

std::string_view EmbeddedWsdl(); // embedded_wsdl.cpp, written at build time
// embedded_help.cpp, written at build time from the files of server/http/help.
std::string_view EmbeddedHelpPage(std::string_view name);

namespace {

constexpr std::string_view kWsdlPath = "/webservices/qeltavws.dll/wsdl/IQELTavroWS";

// Wraps content in the help site's frame; title and content are inserted as they are given.
std::string Page(const std::string &title, const std::string &content) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title +
         "</title>\n<link rel=\"stylesheet\" href=\"/analyserhelp/style.css\"></head>\n"
         "<body><nav><a href=\"/analyserhelp/index.html\">Help home</a></nav>\n<h1>" +
         title + "</h1>\n" + content + "\n</body></html>\n";
}

// The help page file a path under /analyserhelp/ names: "index.html" for
// the folder itself, and a ".htm" name is served by its ".html" file.
std::string HelpFileName(const std::string &lowerPath) {
  const std::string folder = "/analyserhelp";
  if (lowerPath == folder || lowerPath == folder + "/")
    return "index.html";
  if (lowerPath.rfind(folder + "/", 0) != 0)
    return {};
  std::string name = lowerPath.substr(folder.size() + 1);
  if (name.find('/') != std::string::npos)
    return {};
  // The size check leaves a bare ".htm" as it is.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".htm") == 0)
    name += 'l';
  return name;
}

// The banner strip rotates through a few notices; the analyser reloads it
// every minute with the next banner number.
std::string Banner(long id) {
  struct TNotice {
    const char *colour;
    const char *text;
  };
  static constexpr std::array<TNotice, 5> kNotices = {{
      {"#1b4f72", "New this quarter: the latest survey wave is loaded and ready to report."},
      {"#7d3c98", "Tip: save the stations you compare often as a station set."},
      {"#117a65", "Tip: combination stations let you report a group of stations as one."},
      {"#b9770e", "Tip: right-click the result table to switch its totals line on or off."},
      {"#922b21", "Help: press F1, or choose Help in the menu, for the guide to every window."},
  }};
  // Adding 5 before the second modulo keeps the index in 0..4 even for a negative id: 7 picks
  // entry 2, and -3 gives -3 % 5 = -3, then 2.
  const TNotice &n = kNotices[static_cast<std::size_t>((id % 5 + 5) % 5)];
  return std::string("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>TAVRO</title>"
                     "</head>\n<body style=\"margin:0;font-family:sans-serif;background:") +
         n.colour + ";color:#fff\"><div style=\"padding:6px 12px\"><b>TAVRO</b> &middot; " +
         n.text + "</div></body></html>\n";
}

// Returns the value of the first pair whose lowered key equals key, so key must be given in lower
// case; the value comes back as sent, not percent-decoded. "x=1&BannerId=12" with "bannerid" gives
// "12"; a match without '=' or no match gives an empty string.
std::string QueryValue(const std::string &query, const std::string &key) {
  std::size_t pos = 0;
  while (pos < query.size()) {
    std::size_t amp = query.find('&', pos);
    if (amp == std::string::npos)
      amp = query.size();
    std::string pair = query.substr(pos, amp - pos);
    std::size_t eq = pair.find('=');
    std::string k = pair.substr(0, eq);
    for (auto &c : k)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (k == key)
      return eq == std::string::npos ? std::string() : pair.substr(eq + 1);
    pos = amp + 1;
  }
  return {};
}

std::string Lower(std::string s) {
  for (auto &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

} // namespace

TWebPage WebPage(const std::string &target, const std::string &soapAddress) {
  std::string path = target.substr(0, target.find('?'));
  std::string query =
      target.find('?') == std::string::npos ? std::string() : target.substr(target.find('?') + 1);
  TWebPage page;
  if (path == kWsdlPath) {
    std::string wsdl(EmbeddedWsdl());
    // Point the WSDL at the address this service actually listens on.
    const std::string from = "http://localhost:8080/webservices/qeltavws.dll/soap/IQELTavroWS";
    // Each search resumes past the inserted address, so an address that itself contains the
    // searched text is not replaced again.
    for (auto p = wsdl.find(from); p != std::string::npos; p = wsdl.find(from, p))
      wsdl.replace(p, from.size(), soapAddress), p += soapAddress.size();
    page.contentType = "text/xml; charset=utf-8";
    page.body = std::move(wsdl);
    return page;
  }
  std::string lower = Lower(path);
  const std::string help = lower == "/" ? std::string("index.html") : HelpFileName(lower);
  // An empty view from EmbeddedHelpPage means there is no such file. Only names ending in .css get
  // a CSS content type; the others keep the HTML default.
  if (!help.empty() && !EmbeddedHelpPage(help).empty()) {
    page.body = std::string(EmbeddedHelpPage(help));
    if (help.size() > 4 && help.compare(help.size() - 4, 4, ".css") == 0)
      page.contentType = "text/css; charset=utf-8";
  } else if (lower == "/analyserclientpage.asp") {
    std::string idText = QueryValue(query, "bannerid");
    long id = 0;
    // Only leading digits of the first nine characters count, keeping id below 10^9: "12ab" gives
    // 12, while "x5" or a missing value gives 0.
    for (char c : idText.substr(0, 9))
      if (std::isdigit(static_cast<unsigned char>(c)))
        id = id * 10 + (c - '0');
      else
        break;
    page.body = Banner(id);
  } else {
    page.status = 404;
    page.body = Page("Not found", "<p>There is no page at this address.</p>");
  }
  return page;
}

} // namespace tavro::server
