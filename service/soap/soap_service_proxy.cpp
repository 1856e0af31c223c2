/*
 * Connects the analyser to the analysis service over SOAP through the gSOAP-generated proxy, and
 * turns each failed call into EServiceError. CreateServiceProxy finds the SOAP address, directly
 * or from the service's WSDL, and builds a TSoapServiceProxy. Each interface method converts its
 * arguments to UTF-8, calls the generated operation and hands the return code to check, which
 * releases the call's memory or throws. When the transport carries a Cancel function, gSOAP's
 * connect and receive hooks are replaced by versions that wait in short epoll slices, so Cancel is
 * seen during a call. TSessionHeader, reached through soap->user, holds the original hooks and the
 * session token that every request sends as a bearer Authorization header.
 */
#include "service/soap/soap_service_proxy.h"

#include "service/soap/service_address.h"
#include "service/soap/service_operations.h"

#include "soapIQELTavroWSserviceProxy.h"

#include <QRegularExpression>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <netdb.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavro {

namespace {

// QString::toStdString and fromStdString convert through UTF-8, matching the SOAP_C_UTFSTRING mode
// set on each soap context.
std::string utf8(const QString &s) { return s.toStdString(); }
QString text(const std::string &s) { return QString::fromStdString(s); }

bool isHttps(const QString &address) {
  return address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// TLS for https:// addresses: the server's certificate is checked against
// the system's certificate authorities (OpenSSL's default paths, which
// SSL_CERT_FILE and SSL_CERT_DIR may point elsewhere) and must name the
// host of the address.
int useTls(struct soap *soap) {
  // soap_ssl_init runs once per process, however many proxies or WSDL reads set up TLS, and from
  // whichever thread comes first.
  static std::once_flag once;
  std::call_once(once, [] { soap_ssl_init(); });
  return soap_ssl_client_context(soap, SOAP_SSL_DEFAULT, nullptr, nullptr, nullptr, nullptr,
                                 nullptr);
}

// A service may close a connection while a request is still being sent
// (one over its size limit): that must be an error of the call, not a
// SIGPIPE that ends the program. Plain sockets are written with
// MSG_NOSIGNAL; OpenSSL writes with write(2), so the signal is ignored too,
// unless the program has a handler of its own.
void ignoreBrokenPipes(struct soap *soap) {
  // The flag belongs to this soap context and is set for each one; the signal disposition is
  // process-wide and is checked only once.
  soap->socket_flags = MSG_NOSIGNAL;
  static std::once_flag once;
  std::call_once(once, [] {
    // Only the default disposition is replaced. If sigaction fails, or a handler or SIG_IGN is
    // already set, nothing changes.
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
      std::signal(SIGPIPE, SIG_IGN);
  });
}

// Writes the session header before the blank line that ends the HTTP
// header gSOAP composes for a call.
struct TSessionHeader {
  // gSOAP's own header writer, saved before postHeader replaces it; postHeader passes every header
  // line on to it.
  int (*post)(struct soap *, const char *, const char *) = nullptr;
  // UTF-8 token; when it is empty, no Authorization header is written.
  std::string token;
  // The user's Cancel, and gSOAP's own connect and receive under it.
  std::function<bool()> cancelled;
  bool tls = false;
  // gSOAP's original connect and receive hooks, saved so the watching versions can call them after
  // their wait. They are set only when a Cancel function is given.
  SOAP_SOCKET (*open)(struct soap *, const char *, const char *, int) = nullptr;
  size_t (*recv)(struct soap *, char *, size_t) = nullptr;
};

// gSOAP's time-outs: seconds when positive, microseconds when negative,
// none when zero.
std::chrono::milliseconds soapTimeout(int value) {
  // Examples: 30 gives 30 s; -250000 µs gives 250 ms; -200 µs rounds to 0 ms and is raised to 1
  // ms; 0 becomes 24 hours, which the waits treat as no limit.
  if (value > 0)
    return std::chrono::seconds(value);
  if (value < 0)
    return std::chrono::milliseconds(std::max(-value / 1000, 1));
  return std::chrono::hours(24);
}

// Ready also covers a wait that could not be set up or failed, so the caller goes on to gSOAP's
// own wait and error handling.
enum class TWaitEnd { Ready, TimedOut, Cancelled };

// Waits for `events` (EPOLLIN, EPOLLOUT) on `fd` in slices of a tenth of
// a second, so that the user's Cancel is seen while a connection or an
// answer is awaited. (epoll rather than poll: this is the one wait of the
// command-line tools, whose binaries would otherwise call an unchecked
// poll() that the hardening checks of the packages flag.)
TWaitEnd waitWatchingCancel(int fd, std::uint32_t events, std::chrono::milliseconds limit,
                            const std::function<bool()> &cancelled) {
  // A fresh epoll instance per wait, closed by TClose on every return path.
  const int watch = ::epoll_create1(EPOLL_CLOEXEC);
  if (watch < 0)
    return TWaitEnd::Ready; // gSOAP's own wait follows
  struct TClose {
    int fd;
    ~TClose() { ::close(fd); }
  } closeWatch{watch};
  epoll_event wanted{};
  wanted.events = events;
  wanted.data.fd = fd;
  if (::epoll_ctl(watch, EPOLL_CTL_ADD, fd, &wanted) != 0)
    return TWaitEnd::Ready;
  // The deadline is taken once, so slices ended early by EINTR do not extend the total wait.
  const auto end = std::chrono::steady_clock::now() + limit;
  // Cancel is checked before each slice, so it is seen within about a tenth of a second. With a
  // 250 ms limit the slices last 100, 100 and 50 ms; then left reaches zero and the wait ends with
  // TimedOut.
  for (;;) {
    if (cancelled())
      return TWaitEnd::Cancelled;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return TWaitEnd::TimedOut;
    epoll_event got{};
    const int r = ::epoll_wait(watch, &got, 1, int(std::min<long long>(left.count(), 100)));
    // A zero result is one slice without events, and EINTR restarts the slice. Any other epoll
    // error counts as Ready, so gSOAP's own call meets and reports the condition.
    if (r > 0 || (r < 0 && errno != EINTR))
      return TWaitEnd::Ready;
  }
}

// Records the cancel as the call's error. check later joins its fault string and detail as
// "Cancelled: The call was cancelled".
int cancelledCall(struct soap *soap) {
  return soap_set_sender_error(soap, "Cancelled", "The call was cancelled", SOAP_TCP_ERROR);
}

// Connecting: gSOAP's connect waits for its whole time-out without looking
// up. A plain TCP connection to the same host is awaited first, watching
// Cancel; when it comes, gSOAP connects at once; when it does not come in
// time, gSOAP is left to fail with its own time-out message.
SOAP_SOCKET openWatchingCancel(struct soap *soap, const char *endpoint, const char *host,
                               int port) {
  // soap->user points at the proxy's TSessionHeader, set in the constructor before these hooks are
  // installed.
  auto *session = static_cast<TSessionHeader *>(soap->user);
  // The configured time-out is kept so it can be restored after gSOAP's connect, whether or not it
  // was shortened.
  const int timeout = soap->connect_timeout;
  bool timedOut = false;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  const std::string service = std::to_string(port);
  // If the name cannot be resolved, no probe is made and gSOAP's own connect resolves it and
  // reports the failure.
  if (::getaddrinfo(host, service.c_str(), &hints, &found) == 0) {
    for (addrinfo *a = found; a; a = a->ai_next) {
      // The probe socket is non-blocking, so connect returns EINPROGRESS at once and the wait
      // below can watch Cancel.
      const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK, a->ai_protocol);
      if (fd < 0)
        continue;
      TWaitEnd end = TWaitEnd::Ready;
      // A connect that completes at once, or fails with another errno, skips the wait; SO_ERROR
      // then decides whether it counts as connected.
      if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno == EINPROGRESS)
        end = waitWatchingCancel(fd, EPOLLOUT, soapTimeout(timeout), session->cancelled);
      int error = 0;
      socklen_t size = sizeof error;
      // The probe only shows that the host answers. It is closed in every case, and gSOAP opens
      // its own connection afterwards.
      const bool connected = end == TWaitEnd::Ready &&
                             ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                             error == 0;
      ::close(fd);
      if (end == TWaitEnd::Cancelled) {
        ::freeaddrinfo(found);
        cancelledCall(soap);
        return SOAP_INVALID_SOCKET;
      }
      // A refused or failed address moves on to the next one. A time-out stops the loop, because
      // the whole time-out has already been spent on it.
      timedOut = end == TWaitEnd::TimedOut;
      if (connected || timedOut)
        break;
    }
    ::freeaddrinfo(found);
  }
  // -1000 means 1000 microseconds, so gSOAP's connect gives up after 1 ms with its own time-out
  // message instead of waiting the full time a second time.
  if (timedOut)
    soap->connect_timeout = -1000;
  const SOAP_SOCKET socket = session->open(soap, endpoint, host, port);
  // Restored so later calls on this context again get the configured time-out.
  soap->connect_timeout = timeout;
  return socket;
}

// Receiving: the answer is awaited watching Cancel; gSOAP then reads what
// has come, or fails at once with its own time-out message.
size_t recvWatchingCancel(struct soap *soap, char *buffer, size_t length) {
  auto *session = static_cast<TSessionHeader *>(soap->user);
  // TLS connections and calls without a valid socket go straight to gSOAP's receive, without the
  // Cancel wait.
  if (session->tls || !soap_valid_socket(soap->socket))
    return session->recv(soap, buffer, length);
  const int timeout = soap->recv_timeout;
  switch (waitWatchingCancel(soap->socket, EPOLLIN, soapTimeout(timeout), session->cancelled)) {
  case TWaitEnd::Cancelled:
    // errnum is cleared before the cancel is recorded. Returning 0 bytes ends gSOAP's read of the
    // answer.
    soap->errnum = 0;
    cancelledCall(soap);
    return 0;
  case TWaitEnd::TimedOut:
    // Shortened to 1 ms so gSOAP's receive, called next, fails at once with its own time-out
    // message. It is restored after the read.
    soap->recv_timeout = -1000;
    break;
  case TWaitEnd::Ready:
    break;
  }
  const size_t got = session->recv(soap, buffer, length);
  soap->recv_timeout = timeout;
  return got;
}

// gSOAP calls this hook once per header line and with a null key for the blank line that ends the
// header, so the Authorization line lands last. A non-zero code from writing it aborts the
// request.
int postHeader(struct soap *soap, const char *key, const char *value) {
  auto *session = static_cast<TSessionHeader *>(soap->user);
  if (!key && !session->token.empty()) {
    const std::string bearer = "Bearer " + session->token;
    if (int rc = session->post(soap, "Authorization", bearer.c_str()))
      return rc;
  }
  return session->post(soap, key, value);
}

class TSoapServiceProxy final : public IQELTavroWS {
public:
  // The constructor order matters: each original hook is saved into m_session before it is
  // replaced, and soap->user points at m_session before any request can run a hook.
  TSoapServiceProxy(const QString &soapAddress, const THTTPRIO &transport)
      : m_address(soapAddress), m_endpoint(utf8(soapAddress)), m_transport(transport) {
    // Strings on both sides of the wire are UTF-8 in std::string.
    soap_set_mode(m_proxy.soap, SOAP_C_UTFSTRING);
    // soap_endpoint keeps a pointer into m_endpoint, so that string must live as long as the
    // proxy. It is a member for that reason.
    m_proxy.soap_endpoint = m_endpoint.c_str();
    // The transport's values go into gSOAP unchanged: positive values are seconds and negative
    // values microseconds, as soapTimeout reads them.
    m_proxy.soap->connect_timeout = transport.connectTimeoutSeconds;
    m_proxy.soap->send_timeout = transport.sendTimeoutSeconds;
    m_proxy.soap->recv_timeout = transport.receiveTimeoutSeconds;
    ignoreBrokenPipes(m_proxy.soap);
    m_session.post = m_proxy.soap->fposthdr;
    m_proxy.soap->user = &m_session;
    m_proxy.soap->fposthdr = postHeader;
    // Without a Cancel function, gSOAP's own connect and receive stay in place and the time-outs
    // alone bound a call.
    if (transport.cancelled) {
      m_session.cancelled = transport.cancelled;
      m_session.tls = isHttps(soapAddress);
      m_session.open = m_proxy.soap->fopen;
      m_session.recv = m_proxy.soap->frecv;
      m_proxy.soap->fopen = openWatchingCancel;
      m_proxy.soap->frecv = recvWatchingCancel;
    }
    // When the TLS context cannot be set up, check turns gSOAP's error into EServiceError and the
    // constructor throws.
    if (isHttps(soapAddress) && useTls(m_proxy.soap) != SOAP_OK)
      check(m_proxy.soap->error);
  }

  // Releases whatever the last call left in the soap context.
  ~TSoapServiceProxy() override { m_proxy.destroy(); }

  QString SoapAddress() const override { return m_address; }
  QString SessionToken() const override { return text(m_session.token); }
  void SetSessionToken(const QString &token) override { m_session.token = utf8(token); }

  // The mode stays on this soap context for the calls that follow, and Clone does not carry it
  // over.
  void SetKeepAlive(bool keep) override {
    if (keep)
      soap_set_mode(m_proxy.soap, SOAP_IO_KEEPALIVE);
    else
      soap_clr_mode(m_proxy.soap, SOAP_IO_KEEPALIVE);
  }

  // Only the token is copied. The copy gets its own soap context, hooks and TLS setup from the
  // same address and transport.
  std::unique_ptr<IQELTavroWS> Clone() const override {
    // The copy calls in the same session.
    auto copy = std::make_unique<TSoapServiceProxy>(m_address, m_transport);
    copy->m_session.token = m_session.token;
    return copy;
  }

  bool isReady() override {
    bool r = false;
    // The comma operator makes check run, and throw on failure, before r is returned.
    return check(m_proxy.isReady(r)), r;
  }
  QString login2(const QString &username, const QString &password,
                 const QString &credentials) override {
    std::string r;
    // This login call itself carries any token already set, because postHeader adds it to every
    // request.
    check(m_proxy.login2(utf8(username), utf8(password), utf8(credentials), r));
    // The refusals are negative codes; anything else is the new session.
    m_session.token = (r.empty() || r.front() == '-') ? std::string() : r;
    return text(r);
  }
  QString serverList() override { return stringCall(&Proxy::serverList); }

  QString Get_QuestionGroupListA(int userID) override {
    std::string r;
    check(m_proxy.Get_USCOREQuestionGroupListA(userID, r));
    return text(r);
  }
  // Uses the Bytes result type, so check is told not to release. The bytes are copied and then
  // released by the explicit destroy. A failed call is still released inside check before it
  // throws.
  QByteArray Get_QuestionListCompressed() override {
    ns__Get_USCOREQuestionListCompressedResponse r{};
    // The bytes live in the call's own memory: copy them before releasing it.
    check(m_proxy.Get_USCOREQuestionListCompressed(r), false);
    QByteArray bytes;
    if (r.return_.__ptr && r.return_.__size > 0)
      bytes = QByteArray(reinterpret_cast<const char *>(r.return_.__ptr), r.return_.__size);
    m_proxy.destroy();
    return bytes;
  }
  QString Get_StationList() override { return stringCall(&Proxy::Get_USCOREStationList); }
  QString Get_UserStationList2(const QString &userGUID) override {
    return stringCall(&Proxy::Get_USCOREUserStationList2, userGUID);
  }
  QString Get_DemographicList2(const QString &userGUID) override {
    return stringCall(&Proxy::Get_USCOREDemographicList2, userGUID);
  }
  QString Get_planningDayPartGroupList2(const QString &userGUID) override {
    return stringCall(&Proxy::Get_USCOREplanningDayPartGroupList2, userGUID);
  }
  QString Get_TimeBandList() override { return stringCall(&Proxy::Get_USCORETimeBandList); }
  QString Get_surveyList() override { return stringCall(&Proxy::Get_USCOREsurveyList); }

  // For operations without a result, the response structure only serves as the out-parameter of
  // the generated call.
  void addDemographic2(const QString &userGUID, const QString &searchString,
                       const QString &description, bool fpublished, bool permanent) override {
    ns__addDemographic2Response r;
    check(m_proxy.addDemographic2(utf8(userGUID), utf8(searchString), utf8(description), fpublished,
                                  permanent, r));
  }
  void updateDemographic2(const QString &demoGUID, const QString &searchString,
                          const QString &description) override {
    ns__updateDemographic2Response r;
    check(m_proxy.updateDemographic2(utf8(demoGUID), utf8(searchString), utf8(description), r));
  }
  void deleteDemographic2(const QString &demoGUID) override {
    ns__deleteDemographic2Response r;
    check(m_proxy.deleteDemographic2(utf8(demoGUID), r));
  }

  void addStation2(const QString &userGUID, const QString &stationString,
                   const QString &description, bool fPublished, bool permanent,
                   int periodicity) override {
    ns__addStation2Response r;
    check(m_proxy.addStation2(utf8(userGUID), utf8(stationString), utf8(description), fPublished,
                              permanent, periodicity, r));
  }
  void updateStation2(const QString &stationGUID, const QString &stationString,
                      const QString &description, bool permanent, int periodicity) override {
    ns__updateStation2Response r;
    check(m_proxy.updateStation2(utf8(stationGUID), utf8(stationString), utf8(description),
                                 permanent, periodicity, r));
  }
  void deleteStation2(const QString &stationGUID) override {
    ns__deleteStation2Response r;
    check(m_proxy.deleteStation2(utf8(stationGUID), r));
  }

  QString addDayPartGroup2(const QString &userGUID, const QString &description, bool fPublished,
                           bool bPermanent) override {
    std::string r;
    check(m_proxy.addDayPartGroup2(utf8(userGUID), utf8(description), fPublished, bPermanent, r));
    return text(r);
  }
  void updateDayPartGroup2(const QString &dayPartGroupGUID, const QString &description) override {
    ns__updateDayPartGroup2Response r;
    check(m_proxy.updateDayPartGroup2(utf8(dayPartGroupGUID), utf8(description), r));
  }
  void deleteDayPartGroup2(const QString &dayPartGroupGUID) override {
    ns__deleteDayPartGroup2Response r;
    check(m_proxy.deleteDayPartGroup2(utf8(dayPartGroupGUID), r));
  }
  // The seven segments go out as start/end pairs in index order 0 to 6, interleaved as the wire
  // order requires.
  QString addDayPart2(const QString &dayPartGroupGUID, const QString &description,
                      const TDayPartSegments &s) override {
    std::string r;
    check(m_proxy.addDayPart2(utf8(dayPartGroupGUID), utf8(description), s.start[0], s.end[0],
                              s.start[1], s.end[1], s.start[2], s.end[2], s.start[3], s.end[3],
                              s.start[4], s.end[4], s.start[5], s.end[5], s.start[6], s.end[6], r));
    return text(r);
  }
  void updateDayPart(int dayPartGroupID, int dayPartID, const QString &description,
                     const TDayPartSegments &s) override {
    ns__updateDayPartResponse r;
    check(m_proxy.updateDayPart(dayPartGroupID, dayPartID, utf8(description), s.start[0], s.end[0],
                                s.start[1], s.end[1], s.start[2], s.end[2], s.start[3], s.end[3],
                                s.start[4], s.end[4], s.start[5], s.end[5], s.start[6], s.end[6],
                                r));
  }
  void deleteDayPart(int dayPartID) override {
    ns__deleteDayPartResponse r;
    check(m_proxy.deleteDayPart(dayPartID, r));
  }

  QString stationCompetitorsV1(int stationID, bool bIncludeNational,
                               bool bIncludeCommercial) override {
    std::string r;
    check(m_proxy.stationCompetitorsV1(stationID, bIncludeNational, bIncludeCommercial, r));
    return text(r);
  }
  QString postCodeStations(int postCodeID) override {
    std::string r;
    check(m_proxy.postCodeStations(postCodeID, r));
    return text(r);
  }
  QString stationPostCodes(const QString &industryCode) override {
    return stringCall(&Proxy::stationPostCodes, industryCode);
  }
  QString majorPostCodeStations(const QString &sMajorCode) override {
    return stringCall(&Proxy::majorPostCodeStations, sMajorCode);
  }
  QString getStationNotes(int StationID) override {
    std::string r;
    check(m_proxy.getStationNotes(StationID, r));
    return text(r);
  }
  bool setStationNotes(int StationID, int userID, const QString &notes) override {
    bool r = false;
    check(m_proxy.setStationNotes(StationID, userID, utf8(notes), r));
    return r;
  }
  QString industryCodesFromStationIDandSurvey(int stationId, int surveyID) override {
    std::string r;
    check(m_proxy.industryCodesFromStationIDandSurvey(stationId, surveyID, r));
    return text(r);
  }

  QString switchingReport1(int surveyid, int stationid, int audienceID, int weekday,
                           const QString &sReportingStations) override {
    std::string r;
    check(m_proxy.switchingReport1(surveyid, stationid, audienceID, weekday,
                                   utf8(sReportingStations), r));
    return text(r);
  }
  QString preferenceReport1(int iTSAStation, int iSurveyID, int iAudience, int iWhichPreference,
                            int iFirstPreferenceStation, int iSecondPreferenceStation,
                            int showType) override {
    std::string r;
    check(m_proxy.preferenceReport1(iTSAStation, iSurveyID, iAudience, iWhichPreference,
                                    iFirstPreferenceStation, iSecondPreferenceStation, showType,
                                    r));
    return text(r);
  }
  // The argument order is the wire order of getData_V1. The wire tests compare the operation table
  // in service_operations.h with what this proxy sends, so a reordering here is caught there.
  QString getData_V1(const TGetDataV1Params &p) override {
    std::string r;
    check(m_proxy.getData_USCOREV1(
        utf8(p.searchString), utf8(p.breakString), utf8(p.sSelectDay), utf8(p.sSelectStation),
        utf8(p.sSelectDemographic), utf8(p.sSelectTimeBand), utf8(p.sSelectNotStation),
        p.fTSAStation, p.bGetReach, p.bGetHours, p.bGetTSAReach, p.bGetTSAHours, p.bGetImpacts,
        p.bGetTSAPopulation, p.bGetAverageHours, p.bGetSampleSize, p.bGetTSAAverageHours,
        p.bGetReachPct, p.bGetMarketShare, p.bGetCommercialShare, p.bGetCommercialHours,
        p.bGetUniqueReach, p.bGetUniqueReachPct, p.bGetPopulationProfile, p.bGetIndexPopulation,
        p.bGetReachProfile, p.bGetIndexReach, p.bGetIndexHours, p.bGetIndexImpacts,
        p.bGetExtendedReach, utf8(p.sStations), utf8(p.sDemographics), p.selectedDayPartGroup,
        utf8(p.selectedDayParts), p.numSurveys, utf8(p.acrossIndex), utf8(p.downIndex),
        p.fSelectListenToStation, utf8(p.fCombiTSA), p.indexStation, p.indexAudience,
        p.extendedReachWeeks, r));
    return text(r);
  }
  QString getData_V5(const TGetDataV5Params &p) override {
    std::string r;
    // The generated call takes these three flags through non-const pointers, and p is const, so
    // they are copied into locals whose addresses can be passed.
    bool aqh = p.bGetAQHAudience, aqhRating = p.bGetAQHRating, hoursPerHead = p.bGetHoursPerHead;
    check(m_proxy.getData_USCOREV5(
        utf8(p.searchString), utf8(p.breakString), utf8(p.sSelectDay), utf8(p.sSelectStation),
        utf8(p.sSelectDemographic), utf8(p.sSelectTimeBand), utf8(p.sSelectNotStation),
        utf8(p.fTSAStation), p.bGetReach, p.bGetHours, p.bGetTSAReach, p.bGetTSAHours,
        p.bGetImpacts, p.bGetTSAPopulation, p.bGetAverageHours, p.bGetSampleSize,
        p.bGetTSAAverageHours, p.bGetReachPct, p.bGetMarketShare, p.bGetCommercialShare,
        p.bGetCommercialHours, p.bGetUniqueReach, p.bGetUniqueReachPct, p.bGetPopulationProfile,
        p.bGetIndexPopulation, p.bGetReachProfile, p.bGetIndexReach, p.bGetIndexHours,
        p.bGetIndexImpacts, p.bGetExtendedReach, p.bGetAverageAge, p.bGetAverageAgeHours,
        p.bGetCostEfficiency, utf8(p.sStations), utf8(p.sDemographics),
        utf8(p.selectedDayPartGroup), utf8(p.selectedDayParts), p.numSurveys, utf8(p.acrossIndex),
        utf8(p.downIndex), utf8(p.fSelectListenToStation), utf8(p.fCombiTSA), utf8(p.indexStation),
        utf8(p.indexAudience), p.extendedReachWeeks, p.iSurveySortOrder, utf8(p.headerDelimiter),
        utf8(p.crossoverDP), utf8(p.sAwareStation), utf8(p.sFirstPrefStation),
        utf8(p.sSecondPrefStation), p.iPlatform, p.iWhere, &aqh, &aqhRating, &hoursPerHead, r));
    return text(r);
  }
  QString getDiaries(int surveyID, const QString &sSelectStation, const QString &sSelectDemographic,
                     const QString &sTSAStation, int numSurveys, int fWhere, int fPlatform,
                     int fDays, int fStartBand, int fEndBand) override {
    std::string r;
    check(m_proxy.getDiaries(surveyID, utf8(sSelectStation), utf8(sSelectDemographic),
                             utf8(sTSAStation), numSurveys, fWhere, fPlatform, fDays, fStartBand,
                             fEndBand, r));
    return text(r);
  }

  QString questionIniContents() override { return stringCall(&Proxy::questionIniContents); }
  QString getUserGroups(const QString &userGUID, const QString &groupType) override {
    std::string r;
    check(m_proxy.getUserGroups(utf8(userGUID), utf8(groupType), r));
    return text(r);
  }
  QString getCompanyGroups(const QString &userGUID, const QString &groupType) override {
    std::string r;
    check(m_proxy.getCompanyGroups(utf8(userGUID), utf8(groupType), r));
    return text(r);
  }
  QString getUserGroupMembers(const QString &stationGroupGUID) override {
    return stringCall(&Proxy::getUserGroupMembers, stationGroupGUID);
  }
  void saveUserGroup(const QString &userGUID, const QString &groupType, const QString &groupName,
                     const QString &members) override {
    ns__saveUserGroupResponse r;
    check(
        m_proxy.saveUserGroup(utf8(userGUID), utf8(groupType), utf8(groupName), utf8(members), r));
  }
  void deleteUserGroup(const QString &userGUID, const QString &groupType,
                       const QString &groupName) override {
    ns__deleteUserGroupResponse r;
    check(m_proxy.deleteUserGroup(utf8(userGUID), utf8(groupType), utf8(groupName), r));
  }

private:
  using Proxy = IQELTavroWSserviceProxy;

  // Operations whose only input is nothing or one string, answering a string.
  QString stringCall(int (Proxy::*call)(std::string &)) {
    // The two stringCall overloads let the operations with no argument or one string argument
    // share the call, check and UTF-8 conversion.
    std::string r;
    check((m_proxy.*call)(r));
    return text(r);
  }
  QString stringCall(int (Proxy::*call)(const std::string &, std::string &), const QString &arg) {
    std::string r;
    check((m_proxy.*call)(utf8(arg), r));
    return text(r);
  }

  // Turns a failed call into EServiceError. Releases what the answer
  // allocated unless the caller still has to copy it out (text results are
  // read straight into our own strings).
  void check(int rc, bool release = true) {
    // Text results have already been copied into std::string by gSOAP, so releasing the call's
    // memory here loses nothing.
    if (rc == SOAP_OK) {
      if (release)
        m_proxy.destroy();
      return;
    }
    struct soap *soap = m_proxy.soap;
    // what joins the fault string and detail with ": " when both are present, and is used alone
    // when only one is present.
    const char *fault = soap_fault_string(soap);
    const char *detail = soap_fault_detail(soap);
    QString what = fault ? QString::fromUtf8(fault) : QString();
    if (detail && *detail)
      what += (what.isEmpty() ? QString() : QStringLiteral(": ")) + QString::fromUtf8(detail);

    EServiceError::Kind kind;
    QString message;
    // The cases are tested in order: SOAP faults first, then non-2xx HTTP statuses, then TLS
    // failures, then transport errors. Anything else counts as an unreadable answer.
    if (rc == SOAP_FAULT || rc == SOAP_SVR_FAULT || rc == SOAP_CLI_FAULT) {
      kind = EServiceError::Kind::Fault;
      message =
          what.isEmpty() ? QStringLiteral("The service reported an error without a message") : what;
    } else if (soap_http_error_check(rc) && (rc < 200 || rc > 299)) {
      kind = EServiceError::Kind::Http;
      // Example: a 404 gives "HTTP error 404 from <address>", followed by gSOAP's text unless that
      // text is just "HTTP Error".
      message = QStringLiteral("HTTP error %1 from %2").arg(rc).arg(m_address);
      if (!what.isEmpty() && what != QLatin1String("HTTP Error"))
        message += QStringLiteral(": ") + what;
    } else if (rc == SOAP_SSL_ERROR && what.contains(QLatin1String("wrong version number"))) {
      // What answered is no TLS server: typically plain HTTP.
      kind = EServiceError::Kind::Transport;
      message = QStringLiteral("Cannot connect securely to the service at %1: it answers in plain "
                               "HTTP, not HTTPS; use its http:// address")
                    .arg(m_address);
    } else if (rc == SOAP_SSL_ERROR) {
      kind = EServiceError::Kind::Transport;
      message = QStringLiteral("Cannot connect securely to the service at %1: its certificate "
                               "could not be verified, or TLS failed")
                    .arg(m_address);
      if (!what.isEmpty())
        message += QStringLiteral(" (") + what.simplified() + QLatin1Char(')');
    } else if (soap_tcp_error_check(rc) || rc == SOAP_EOF) {
      kind = EServiceError::Kind::Transport;
      message = QStringLiteral("Cannot reach the service at %1").arg(m_address);
      if (!what.isEmpty())
        message += QStringLiteral(": ") + what;
    } else {
      kind = EServiceError::Kind::BadAnswer;
      message = QStringLiteral("The answer of the service at %1 could not be read").arg(m_address);
      if (!what.isEmpty())
        message += QStringLiteral(": ") + what;
    }
    // The call's memory is released before throwing, so a failed call leaves nothing behind in the
    // context.
    m_proxy.destroy();
    throw EServiceError(kind, message, rc);
  }

  QString m_address;
  std::string m_endpoint;
  THTTPRIO m_transport;
  Proxy m_proxy;
  TSessionHeader m_session;
};

// Reads the SOAP address of port IQELTavroWSservice from the service's WSDL.
QString soapAddressFromWsdl(const QString &wsdlAddress, const THTTPRIO &transport) {
  // This is a one-off soap context with its own TLS and SIGPIPE setup. It gets no Cancel hooks, so
  // the WSDL read is bounded only by its connect and receive time-outs.
  struct soap *soap = soap_new1(SOAP_C_UTFSTRING);
  soap->connect_timeout = transport.connectTimeoutSeconds;
  soap->recv_timeout = transport.receiveTimeoutSeconds;
  const std::string url = utf8(wsdlAddress);
  size_t length = 0;
  char *body = nullptr;
  ignoreBrokenPipes(soap);
  int rc = isHttps(wsdlAddress) ? useTls(soap) : SOAP_OK;
  if (rc == SOAP_OK)
    rc = soap_GET(soap, url.c_str(), nullptr);
  if (rc == SOAP_OK)
    rc = soap_begin_recv(soap);
  if (rc == SOAP_OK) {
    // The body lives in the context's memory, so it is copied into a QString before soap_destroy,
    // soap_end and soap_free release everything. The context is freed before any exception is
    // thrown.
    body = soap_http_get_body(soap, &length);
    rc = soap_end_recv(soap);
  }
  const QString wsdl =
      (rc == SOAP_OK && body) ? QString::fromUtf8(body, qsizetype(length)) : QString();
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
  if (rc != SOAP_OK)
    throw EServiceError(EServiceError::Kind::Transport,
                        QStringLiteral("Cannot read the service description at %1 (error %2)")
                            .arg(wsdlAddress)
                            .arg(rc),
                        rc);
  // The regex is compiled once. It finds the service element named IQELTavroWSservice, then the
  // first port after it, then the first address element with any namespace prefix after that, and
  // captures its location attribute.
  static const QRegularExpression portRx(
      QStringLiteral(R"rx(<service\s+name="IQELTavroWSservice"[\s\S]*?<port\b[\s\S]*?)rx"
                     R"rx(<(?:\w+:)?address\s+location="([^"]+)")rx"));
  const auto match = portRx.match(wsdl);
  if (!match.hasMatch())
    throw EServiceError(EServiceError::Kind::BadAnswer,
                        QStringLiteral("The service description at %1 names no address for "
                                       "IQELTavroWSservice")
                            .arg(wsdlAddress));
  return match.captured(1);
}

} // namespace

// With useWsdl set, the SOAP address is read from the service's WSDL; without it, the composed
// SOAP address is used directly. Either failure throws before any proxy exists.
std::unique_ptr<IQELTavroWS> CreateServiceProxy(bool useWsdl, const QString &baseAddress,
                                                const THTTPRIO &transport) {
  const TServiceAddresses addresses = ComposeServiceAddresses(baseAddress);
  const QString soapAddress =
      useWsdl ? soapAddressFromWsdl(addresses.wsdl, transport) : addresses.soap;
  return std::make_unique<TSoapServiceProxy>(soapAddress, transport);
}

} // namespace tavro
