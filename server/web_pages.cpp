/*
 * Answers plain HTTP requests beside the SOAP service. It serves the WSDL at its fixed path with
 * the SOAP address filled in, four static help pages in one shared layout, the rotating banner of
 * the analyser client page, and a 404 page for anything else. WebPage splits the target at "?" and
 * matches the path to build a TWebPage. Only the banner reads the query, through QueryValue.
 */
#include "server/web_pages.h"

#include <array>
#include <cctype>
#include <string_view>

namespace tavro::server {

// The WSDL text as built into the program; WebPage copies it into a string before rewriting the
// address.
std::string_view EmbeddedWsdl(); // embedded_wsdl.cpp, written at build time

namespace {

// Compared with the path exactly, before any lowering, so this one address is case-sensitive,
// unlike the help pages.
constexpr std::string_view kWsdlPath = "/webservices/qeltavws.dll/wsdl/IQELTavroWS";

// Wraps content in the shared layout: a head with title and style, the navigation bar linking all
// four help pages, then the title again as heading. Title and content are inserted as given, as
// HTML.
std::string Page(const std::string &title, const std::string &content) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title +
         "</title>\n<style>body{font-family:sans-serif;max-width:46em;margin:2em auto;"
         "line-height:1.45;color:#222}nav a{margin-right:1em}h1{color:#1b4f72}</style></head>\n"
         "<body><nav><a href=\"/analyserhelp/\">Help home</a><a href=\"/analyserhelp/login.html\">"
         "Logging in</a><a href=\"/analyserhelp/standard-report.html\">The Standard Report</a>"
         "<a href=\"/analyserhelp/exporting.html\">Exporting</a></nav>\n<h1>" +
         title + "</h1>\n" + content + "\n</body></html>\n";
}

std::string HelpHome() {
  return Page("TAVRO Analyser help",
              "<p>The TAVRO Analyser turns the radio audience survey held by this service into "
              "reports: who listens to which station, when, where and for how long.</p>\n"
              "<ul><li><a href=\"login.html\">Logging in and connecting</a>: user name, "
              "password and the service address.</li>\n"
              "<li><a href=\"standard-report.html\">The Standard Report</a>: choosing stations, "
              "surveys, audiences and measures.</li>\n"
              "<li><a href=\"exporting.html\">Exporting and printing</a>: HTML pages, text files, "
              "spreadsheets, charts and presentations.</li></ul>");
}

std::string HelpLogin() {
  return Page(
      "Logging in",
      "<p>When the analyser starts it asks for your user name and password. Your administrator "
      "gives you both; the password is checked by the service, which stores only a salted hash "
      "of it.</p>\n"
      "<p>After a successful log-in the analyser loads the survey's stations, audiences, "
      "questions, day parts and surveys, together with the items you created yourself. The "
      "progress window shows each step.</p>\n"
      "<h2>When the log-in is refused</h2>\n<ul>"
      "<li><b>User name or password invalid</b>: check both; the password is case-sensitive."
      "</li>\n<li><b>Credentials refused</b>: your account may only be used from certain "
      "computers. Ask your administrator to add this computer's name.</li>\n"
      "<li><b>Refused</b>: your account has been disabled.</li></ul>\n"
      "<h2>Which service</h2>\n<p>The analyser connects to the service address in its "
      "settings and, should that fail, to the second address. The <i>Servers</i> dialog shows "
      "both and the list of addresses this service offers.</p>");
}

std::string HelpReport() {
  return Page(
      "The Standard Report",
      "<p>The Standard Report is built from the choices in the main window:</p>\n<ol>"
      "<li>Pick the <b>area station</b> (TSA) whose survey area the figures are based on, or "
      "leave it at National.</li>\n<li>Tick the <b>reporting stations</b>, the <b>surveys</b> "
      "and the <b>audiences</b> to compare.</li>\n"
      "<li>Narrow the listening by <b>day part</b>, <b>place</b>, <b>day of week</b>, "
      "<b>time band</b> or <b>platform</b> if you need to.</li>\n"
      "<li>Choose what goes <b>down</b> and <b>across</b> the table, and tick the "
      "<b>measures</b>: reach, reach %, hours, market share and others.</li></ol>\n"
      "<p>Every change rebuilds the report. The result table can be sorted by any column; the "
      "totals line always stays at the bottom. Switch to the chart view for a bar, line or "
      "pie chart of the same figures.</p>\n"
      "<p>Saved sets of stations and audiences, combination stations and your own audiences "
      "and day parts are kept on the service, so they follow you to any computer.</p>");
}

std::string HelpExport() {
  return Page(
      "Exporting and printing",
      "<p>The table as shown, in its current order and with its decimal places, is what every "
      "export writes.</p>\n<ul>"
      "<li><b>HTML page</b>: a page built from the export template next to the program; edit "
      "the template to add your own heading or logo.</li>\n"
      "<li><b>Print</b>: prints the same page through the print template.</li>\n"
      "<li><b>Text</b>: delimited text for other programs.</li>\n"
      "<li><b>Spreadsheet</b>: the table in a workbook.</li>\n"
      "<li><b>Presentation</b>: collect charts into a pack of slides.</li></ul>\n"
      "<p><i>Invert Output</i> swaps rows and columns in the exports without changing the table "
      "on screen.</p>");
}

// The banner strip rotates through a few notices; the analyser reloads it
// every minute with the next banner number.
std::string Banner(long id) {
  // colour is the CSS background of the strip; text is the notice shown after the TAVRO name.
  struct TNotice {
    const char *colour;
    const char *text;
  };
  static constexpr std::array<TNotice, 5> kNotices = {{
      {"#1b4f72", "New this quarter: the latest survey wave is loaded and ready to report."},
      {"#7d3c98", "Tip: save the stations you compare often as a station set."},
      {"#117a65", "Tip: combination stations let you report a group of stations as one."},
      {"#b9770e", "Tip: right-click the result table to change decimal places."},
      {"#922b21", "Help pages are on this service under /analyserhelp/."},
  }};
  // The (id % 5 + 5) % 5 form keeps the index in 0..4 even for a negative id; id 7 picks the third
  // notice and id 10 the first.
  const TNotice &n = kNotices[static_cast<std::size_t>((id % 5 + 5) % 5)];
  return std::string("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>TAVRO</title>"
                     "</head>\n<body style=\"margin:0;font-family:sans-serif;background:") +
         n.colour + ";color:#fff\"><div style=\"padding:6px 12px\"><b>TAVRO</b> &middot; " +
         n.text + " <span style=\"opacity:.7\">(banner " + std::to_string(id) +
         ")</span></div></body>"
         "</html>\n";
}

// Returns the value of the first &-separated pair whose key, lowered, equals key, so key must be
// given in lower case. For example, "BannerID=12&x=1" with "bannerid" gives "12". A key without
// "=" or an absent key gives empty, and values are returned without percent decoding.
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

// Lowers ASCII letters byte by byte, as QueryValue does for its keys.
std::string Lower(std::string s) {
  for (auto &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

} // namespace

TWebPage WebPage(const std::string &target, const std::string &soapAddress) {
  // Without a "?" the find gives npos, so the whole target is the path and the query stays empty.
  std::string path = target.substr(0, target.find('?'));
  std::string query =
      target.find('?') == std::string::npos ? std::string() : target.substr(target.find('?') + 1);
  TWebPage page;
  if (path == kWsdlPath) {
    std::string wsdl(EmbeddedWsdl());
    // Point the WSDL at the address this service actually listens on.
    const std::string from = "http://localhost:8080/webservices/qeltavws.dll/soap/IQELTavroWS";
    // Each match of the built-in localhost address is replaced, and the search resumes after the
    // inserted text, so an address that itself contains the searched text is not replaced again.
    for (auto p = wsdl.find(from); p != std::string::npos; p = wsdl.find(from, p))
      wsdl.replace(p, from.size(), soapAddress), p += soapAddress.size();
    page.contentType = "text/xml; charset=utf-8";
    page.body = std::move(wsdl);
    return page;
  }
  // Help pages match in any case, so "/AnalyserHelp/Login.html" gives the log-in page; the bare
  // root also serves the help home.
  std::string lower = Lower(path);
  if (lower == "/analyserhelp" || lower == "/analyserhelp/" ||
      lower == "/analyserhelp/index.html" || lower == "/")
    page.body = HelpHome();
  else if (lower == "/analyserhelp/login.html")
    page.body = HelpLogin();
  else if (lower == "/analyserhelp/standard-report.html")
    page.body = HelpReport();
  else if (lower == "/analyserhelp/exporting.html")
    page.body = HelpExport();
  else if (lower == "/analyserclientpage.asp") {
    std::string idText = QueryValue(query, "bannerid");
    long id = 0;
    // Reads at most nine leading digits and stops at the first other character. So "12ab" gives
    // 12, a missing or empty bannerid gives 0, and the value stays under a billion, within a long.
    for (char c : idText.substr(0, 9))
      if (std::isdigit(static_cast<unsigned char>(c)))
        id = id * 10 + (c - '0');
      else
        break;
    page.body = Banner(id);
  } else {
    // Any other path gets status 404 with a page in the same layout.
    page.status = 404;
    page.body = Page("Not found", "<p>There is no page at this address.</p>");
  }
  return page;
}

} // namespace tavro::server
