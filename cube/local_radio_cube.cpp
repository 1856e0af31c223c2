/*
 * Connects the cube to the analysis service and forwards the user's maintenance and query calls to
 * it. Every constructor ends in one that takes a ready connection; the others build it with
 * ConnectToService, which reads two endpoints from the settings store, tries the first and falls
 * back to the second, and polls isReady through WaitUntilReady before the proxy is handed over.
 * Each new cube stores itself in a process-wide atomic pointer, which its destructor clears only
 * while it still points at that cube. Every service operation goes through Service(), and most
 * operations that add or delete reload or trim the cube's lists only after the service call has
 * returned, so a raised error leaves the lists untouched.
 */
#include "cube/local_radio_cube.h"

#include "foundation/settings_store.h"
#include "foundation/text_utils.h"
#include "service/soap/service_address.h"
#include "service/soap/soap_service_proxy.h"

#include <QSysInfo>

#include <atomic>
#include <thread>

namespace tavro {

namespace {

// Written by each constructor and read by CurrentCube; being atomic, reads and writes from
// different threads are well defined.
std::atomic<TLocalRadioCube *> g_currentCube{nullptr};

const QString kConfiguration = QStringLiteral("Configuration");

} // namespace

// ------------------------------------------------------------- connecting

QString CubeWebRoot(const QString &baseAddress) {
  // Without the marker WebRootOf is never called and the web root is empty.
  if (!baseAddress.contains(QLatin1String("/webservices"), Qt::CaseInsensitive))
    return {};
  return WebRootOf(baseAddress);
}

void WaitUntilReady(IQELTavroWS &service, const TCubeConnectOptions &options) {
  // Clamped to at least 1, so a zero or negative setting still asks isReady once before failing.
  const int maxPolls = std::max(options.maxReadyPolls, 1);
  for (int poll = 1;; ++poll) {
    if (options.cancelled && options.cancelled())
      throw ECubeCancelled();
    if (service.isReady())
      return;
    if (poll >= maxPolls) {
      // Only maxPolls - 1 waits happen before the last poll, so the message counts those: with the
      // defaults of 120 polls at 1000 ms it reports 119 seconds.
      const auto waited = options.pollInterval * (maxPolls - 1);
      throw ECubeError(
          QStringLiteral("The analysis service at %1 was still not ready after %2 seconds")
              .arg(service.SoapAddress())
              .arg(std::chrono::duration_cast<std::chrono::seconds>(waited).count()));
    }
    // A caller's wait replaces the sliced sleep below entirely, so cancellation is then checked
    // only at the top of each poll.
    if (options.wait) {
      options.wait(options.pollInterval);
    } else {
      // In tenths, so that Cancel is seen between the questions too.
      const auto end = std::chrono::steady_clock::now() + options.pollInterval;
      while (std::chrono::steady_clock::now() < end) {
        if (options.cancelled && options.cancelled())
          throw ECubeCancelled();
        // Sleeping the remainder when it is under 100 ms keeps the last slice from running past
        // the end of the interval.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            end - std::chrono::steady_clock::now(), std::chrono::milliseconds(100)));
      }
    }
  }
}

TCubeConnection ConnectToService(const TCubeConnectOptions &options) {
  // The store is read inside its own block, so it is closed before any network attempt starts; the
  // defaults apply when a key is missing.
  QString first;
  QString second;
  {
    TMyIniFile store(options.storeName);
    first = store.ReadString(kConfiguration, QStringLiteral("WSAddress"), DefaultLiveEndpoint());
    second = store.ReadString(kConfiguration, QStringLiteral("WSAddress1"), DefaultTestEndpoint());
  }
  const auto attempt = [&options](const QString &base) {
    TCubeConnection c;
    // A null proxy, from either factory, raises like any other failure, so on the first endpoint
    // it leads to the fallback.
    c.service = options.createProxy ? options.createProxy(base) : CreateServiceProxy(false, base);
    if (!c.service)
      throw ECubeError(QStringLiteral("No service proxy for %1").arg(base));
    // With a custom factory readiness is polled on that proxy itself; otherwise a separate
    // short-timeout proxy is polled and c.service is kept only for the calls that follow.
    if (options.createProxy) {
      WaitUntilReady(*c.service, options);
    } else {
      // isReady through a proxy that waits for its answers only briefly.
      THTTPRIO brief;
      // The min keeps the connect timeout from growing past the default proxy's own value when
      // readyTimeoutSeconds is larger.
      brief.connectTimeoutSeconds =
          std::min(brief.connectTimeoutSeconds, options.readyTimeoutSeconds);
      brief.sendTimeoutSeconds = options.readyTimeoutSeconds;
      brief.receiveTimeoutSeconds = options.readyTimeoutSeconds;
      // Cancel is seen while the connection and the answer are awaited,
      // not only between the questions.
      brief.cancelled = options.cancelled;
      try {
        WaitUntilReady(*CreateServiceProxy(false, base, brief), options);
      } catch (const ECubeCancelled &) {
        throw;
      } catch (const std::exception &) {
        if (options.cancelled && options.cancelled())
          throw ECubeCancelled();
        throw;
      }
    }
    c.baseAddress = base;
    // Empty when the base address lacks "/webservices".
    c.webRoot = CubeWebRoot(base);
    return c;
  };
  // ECubeCancelled is caught first and rethrown, so only other errors move on to the second
  // endpoint.
  try {
    return attempt(first);
  } catch (const ECubeCancelled &) {
    throw;
  } catch (const std::exception &) {
    // Whatever else went wrong with the first endpoint, the second is tried.
  }
  // Any error here reaches the caller unchanged.
  return attempt(second);
}

// Example: {"a b", "x"} gives "a b" in double quotes, then ",x"; {"say \"hi\""} gives the item in
// quotes with each inner quote doubled; an empty list gives "".
QString CommaText(const QStringList &items) {
  QString out;
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (i > 0)
      out += QLatin1Char(',');
    const QString &item = items[i];
    // Empty items are quoted, so one empty item ("\"\"") differs from an empty list.
    bool quote = item.isEmpty();
    for (QChar c : item)
      if (c.unicode() <= u' ' || c == QLatin1Char('"') || c == QLatin1Char(','))
        quote = true;
    if (quote) {
      out += QLatin1Char('"');
      out += QString(item).replace(QLatin1String("\""), QLatin1String("\"\""));
      out += QLatin1Char('"');
    } else {
      out += item;
    }
  }
  return out;
}

// ------------------------------------------------------------------- cube

TLocalRadioCube::TLocalRadioCube() : TLocalRadioCube(TCubeConnectOptions()) {}

TLocalRadioCube::TLocalRadioCube(const TCubeConnectOptions &options)
    : TLocalRadioCube(ConnectToService(options)) {}

// becomeCurrent runs even with a null service, so a cube that only reads answer texts is current
// too.
TLocalRadioCube::TLocalRadioCube(TCubeConnection connection)
    : webRoot(std::move(connection.webRoot)), baseAddress(std::move(connection.baseAddress)),
      m_service(std::move(connection.service)) {
  becomeCurrent();
}

TLocalRadioCube::~TLocalRadioCube() {
  TLocalRadioCube *self = this;
  // compare_exchange clears the pointer only when it still holds this cube; if a newer cube has
  // taken over, that one stays current.
  g_currentCube.compare_exchange_strong(self, nullptr);
}

void TLocalRadioCube::becomeCurrent() { g_currentCube.store(this); }

TLocalRadioCube *TLocalRadioCube::CurrentCube() { return g_currentCube.load(); }

// Every service operation in this file passes through this check.
IQELTavroWS &TLocalRadioCube::Service() const {
  if (!m_service)
    throw ECubeError(QStringLiteral("The cube is not connected to the analysis service"));
  return *m_service;
}

namespace {

// The return type is taken from list.First(), so one helper serves all three lists with their own
// pointer types.
template <class List>
auto byHandle(const List &list, TCubeHandle handle) -> decltype(list.First()) {
  // Handle 0 never matches anything; otherwise the first item with that handle wins.
  if (handle == 0)
    return nullptr;
  for (auto *item : list)
    if (item->Handle() == handle)
      return item;
  return nullptr;
}

} // namespace

TLocalStation *TLocalRadioCube::StationByHandle(TCubeHandle handle) const {
  return byHandle(stations, handle);
}

TLocalDemographic *TLocalRadioCube::AudienceByHandle(TCubeHandle handle) const {
  return byHandle(audiences, handle);
}

TLocalDayPartGroup *TLocalRadioCube::DayPartGroupByHandle(TCubeHandle handle) const {
  return byHandle(dayPartGroups, handle);
}

// ------------------------------------------------------------------ login

int LockedLoginMinutes(const QString &answer) {
  // "-797" alone or with a ":" suffix counts as locked; mid(5) skips "-797:". Examples: "-797:30"
  // gives 30; "-797" and "-797:0" give 15.
  if (answer != QLatin1String("-797") && !answer.startsWith(QLatin1String("-797:")))
    return 0;
  bool ok = false;
  const int minutes = answer.mid(5).toInt(&ok);
  // A lock without its length is taken as the service's usual 15 minutes.
  return ok && minutes > 0 ? minutes : 15;
}

QString LockedLoginMessage(int minutes) {
  // Example: 1 gives "Try again in 1 minute"; 5 gives "5 minutes".
  return QStringLiteral("There have been too many failed log-ins for this account, so it is "
                        "locked for now. Try again in %1 %2, or ask your administrator to unlock "
                        "it.")
      .arg(minutes)
      .arg(minutes == 1 ? QStringLiteral("minute") : QStringLiteral("minutes"));
}

bool TLocalRadioCube::Login(const QString &userName, const QString &password) {
  const QString host = QSysInfo::machineHostName();
  // userGUID is overwritten before any check, so after a failed login it holds the error answer.
  userGUID = Service().login2(userName, password, host);
  // The lock is checked before the exact codes below, because its answer may carry a ":N" suffix.
  loginLockedMinutes = LockedLoginMinutes(userGUID);
  if (loginLockedMinutes > 0) {
    CubeShowMessage(LockedLoginMessage(loginLockedMinutes));
    return false;
  }
  if (userGUID == QLatin1String("-799")) {
    CubeShowMessage(QStringLiteral("Invalid username/Password"));
    return false;
  }
  if (userGUID == QLatin1String("-798")) {
    CubeShowMessage(QStringLiteral("Invalid IP Address"));
    return false;
  }
  // "-1" fails without a message.
  if (userGUID == QLatin1String("-1"))
    return false;
  // These loads run only after userGUID holds the session, which they depend on.
  ReloadStations();
  ReloadAudiences();
  LoadDayPartGroups();
  return true;
}

// ------------------------------------------------------------ maintenance

bool TLocalRadioCube::AudienceNameExists(const QString &name) const {
  for (const TLocalDemographic *a : audiences)
    if (SameItemName(a->name, name))
      return true;
  return false;
}

void TLocalRadioCube::AddAudience(const QString &selectionString, const QString &name,
                                  bool published, bool permanent) {
  // The new audience appears in the cube only through the reload; if the service call throws, no
  // reload happens.
  Service().addDemographic2(userGUID, selectionString, name, published, permanent);
  ReloadAudiences();
}

void TLocalRadioCube::UpdateAudience(const QString &guid, const QString &selectionString,
                                     const QString &name) {
  // The cube's copy of the audience is not refreshed here.
  Service().updateDemographic2(guid, selectionString, name);
}

void TLocalRadioCube::DeleteAudience(const QString &guid) {
  Service().deleteDemographic2(guid);
  ReloadAudiences();
}

void TLocalRadioCube::AddCombiStation(const TCombiStation &combi, bool published, bool permanent,
                                      int periodicity) {
  Service().addStation2(userGUID, combi.StationString(), combi.name, published, permanent,
                        periodicity);
  ReloadStations();
}

void TLocalRadioCube::UpdateCombiStation(const TCombiStation &combi, bool permanent,
                                         int periodicity) {
  // The cube's copy of the station is not refreshed here.
  Service().updateStation2(combi.GUID, combi.StationString(), combi.name, permanent, periodicity);
}

void TLocalRadioCube::DeleteStation(const QString &guid) {
  Service().deleteStation2(guid);
  ReloadStations();
}

bool TLocalRadioCube::ForgetStation(TLocalStation *station) {
  // A null pointer or one the list does not hold is rejected before anything changes.
  if (!station || stations.IndexOf(station) < 0)
    return false;
  for (TLocalStation *other : stations)
    std::erase(other->competitors, station);
  return stations.Remove(station);
}

QString TLocalRadioCube::CopyDayPartGroup(const TLocalDayPartGroup &group, const QString &newName) {
  QString newGUID = Service().addDayPartGroup2(userGUID, newName, true, true);
  // Day parts are added one call each, in the group's order, under the GUID the service answered.
  for (const TLocalDayPart *dp : group.dayParts)
    Service().addDayPart2(newGUID, dp->name, dp->Segments());
  return newGUID;
}

void TLocalRadioCube::UpdateDayPartGroup(const QString &guid, const QString &name) {
  Service().updateDayPartGroup2(guid, name);
  LoadDayPartGroups();
}

void TLocalRadioCube::DeleteDayPartGroup(const QString &guid) {
  // The service first: a refused deletion leaves the cube as it was.
  Service().deleteDayPartGroup2(guid);
  // The break stops after the first match, so later indices are never read after Delete shifts
  // them.
  for (int i = 0; i < dayPartGroups.Count(); ++i) {
    if (dayPartGroups.Items(i)->GUID == guid) {
      dayPartGroups.Delete(i);
      break;
    }
  }
}

void TLocalRadioCube::UpdateDayPart(int groupID, int dayPartID, const QString &name,
                                    const TDayPartSegments &segments) {
  // The cube's day parts are not refreshed here.
  Service().updateDayPart(groupID, dayPartID, name, segments);
}

void TLocalRadioCube::DeleteDayPart(int dayPartID) {
  Service().deleteDayPart(dayPartID);
  // Every group is searched, and every day part with the ID is removed from each.
  for (TLocalDayPartGroup *group : dayPartGroups)
    group->dayParts.DeleteAllWithID(dayPartID);
}

// ---------------------------------------------------------------- queries

std::vector<TLocalStation *> TLocalRadioCube::Competitors(TLocalStation &station) {
  // A non-empty stored answer means the list was already fetched; an empty answer makes every call
  // ask the service again.
  if (!station.competitorsText.isEmpty())
    return station.competitors;
  // The whole station list, including the station itself, freshly built each time and not stored.
  if (station.national)
    return std::vector<TLocalStation *>(stations.begin(), stations.end());
  ReadCompetitors(station, Service().stationCompetitorsV1(station.ID, true, true));
  return station.competitors;
}

void TLocalRadioCube::ReadCompetitors(TLocalStation &station, const QString &answer) {
  station.competitorsText = answer;
  station.competitors.clear();
  // Example: "12, 7,99" adds stations 12 and 7; "99" has no comma after it and is ignored, and so
  // are non-numbers and unknown IDs.
  QStringView rest(answer);
  for (qsizetype comma = rest.indexOf(QLatin1Char(',')); comma >= 0;
       comma = rest.indexOf(QLatin1Char(','))) {
    bool ok = false;
    const int id = rest.left(comma).trimmed().toInt(&ok);
    if (ok)
      if (TLocalStation *competitor = stations.StationByID(id))
        station.competitors.push_back(competitor);
    rest = rest.mid(comma + 1);
  }
}

QString TLocalRadioCube::PostCodeStations(int postCodeID) {
  return Service().postCodeStations(postCodeID);
}

QString TLocalRadioCube::StationPostCodes(const QString &industryCode) {
  return Service().stationPostCodes(industryCode);
}

QString TLocalRadioCube::MajorPostCodeStations(const QString &majorCode) {
  return Service().majorPostCodeStations(majorCode);
}

QString TLocalRadioCube::GetStationNotes(int stationID) {
  return Service().getStationNotes(stationID);
}

bool TLocalRadioCube::SetStationNotes(int stationID, int userID, const QString &notes) {
  return Service().setStationNotes(stationID, userID, notes);
}

QString TLocalRadioCube::SwitchingReport(int surveyID, int stationID, int audienceID, int weekday,
                                         const QString &reportingStations) {
  return Service().switchingReport1(surveyID, stationID, audienceID, weekday, reportingStations);
}

QString TLocalRadioCube::DataPumpRequest(TGetDataV1Params params, const QStringList &stations,
                                         const QStringList &audiences,
                                         std::function<void(bool)> busy) {
  params.sStations = CommaText(stations);
  params.sDemographics = CommaText(audiences);
  // The member keeps the callback alive for the guard below, which holds only a reference to it.
  m_busyControl = std::move(busy);
  // The guard calls true on construction and false in its destructor, so false is also sent when
  // getData_V1 throws.
  struct BusyShown {
    const std::function<void(bool)> &control;
    explicit BusyShown(const std::function<void(bool)> &c) : control(c) {
      if (control)
        control(true);
    }
    ~BusyShown() {
      if (control)
        control(false);
    }
  } shown(m_busyControl);
  return Service().getData_V1(params);
}

} // namespace tavro
