// TLocalRadioCube: the client's mirror of the survey's metadata and of the
// user's own items, with the connection to the analysis service.
//
// Life of a cube:
//   1. Creating it connects: the endpoint "WSAddress" of store
//      "standalone.ini" (section "Configuration"), or "WSAddress1" when the
//      first fails in any way; each is waited for until its isReady answers
//      true. The new cube becomes the program-wide CurrentCube().
//   2. Load() fetches every list (on the loader thread at start-up).
//   3. Login() stores the user's GUID and loads the user's stations,
//      audiences and day-part groups.
//   4. The maintenance operations send the user's changes to the service
//      and bring the cube up to date; the query operations hand service
//      answers through.
// The cube has no locks: after the loader thread has finished with it, it
// is used from the user-interface thread only.
//
// Every loader comes in two halves: LoadX fetches the answer from the
// service, ReadX reads a given answer text into the cube. The reading
// halves follow the answer forms exactly, quirks included (see each).
#pragma once

#include "cube/cube_support.h"
#include "cube/local_cube_entities.h"
#include "service/soap/qeltavrows.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tavro {

// How a cube connects. The defaults are those of the program; tests
// shorten the wait.
struct TCubeConnectOptions {
  QString storeName = QStringLiteral("standalone.ini");
  // isReady is asked at most this many times, pollInterval apart, before
  // the endpoint counts as failed (about two minutes by default).
  int maxReadyPolls = 120;
  std::chrono::milliseconds pollInterval{1000};
  // Waits between two isReady calls; the default sleeps the calling
  // thread. A caller on the user-interface thread passes a wait that
  // processes window messages; a wait that throws (the user gave up)
  // ends the attempt with its error.
  std::function<void(std::chrono::milliseconds)> wait;
  // Makes the proxy for a base address; the default is
  // CreateServiceProxy(false, base).
  std::function<std::unique_ptr<IQELTavroWS>(const QString &baseAddress)> createProxy;
  // How long one isReady call may wait for its answer before the endpoint
  // counts as failed (by default isReady goes through a proxy of its own
  // with this receive time-out, so that an address that accepts
  // connections and never answers falls over to the second address).
  int readyTimeoutSeconds = 15;
  // Asked between isReady calls and load steps: true when the user gave
  // up, which ends the attempt with ECubeCancelled.
  std::function<bool()> cancelled;
};

// Raised when the user cancelled connecting or loading.
class ECubeCancelled : public ECubeError {
public:
  ECubeCancelled() : ECubeError(QStringLiteral("Cancelled")) {}
};

// The connection a cube is created with.
struct TCubeConnection {
  std::unique_ptr<IQELTavroWS> service;
  QString baseAddress; // the endpoint used, as the settings hold it
  QString webRoot;     // baseAddress cut before "/webservices"; empty without it
};

// The web root of a base address: the part before "/webservices" (found
// without regard to letter case), or empty when there is no such part.
QString CubeWebRoot(const QString &baseAddress);

// Asks isReady until it answers true, waiting options.pollInterval between
// calls. Raises ECubeError after options.maxReadyPolls false answers, and
// lets the service's errors through.
void WaitUntilReady(IQELTavroWS &service, const TCubeConnectOptions &options);

// Connects as a new cube does: first endpoint, then the second one when
// anything about the first fails. The second attempt's error is raised.
TCubeConnection ConnectToService(const TCubeConnectOptions &options = {});

// The items joined by ","; an item that is empty or holds a blank, a
// character below the blank, a double quote or a comma is quoted, with
// inner double quotes doubled. An empty list gives the empty text.
QString CommaText(const QStringList &items);

/// The minutes a `login2` answer says the account is locked for ("-797:N";
/// "-797" alone counts as 15); 0 for any other answer.
int LockedLoginMinutes(const QString &answer);
/// What the user is told about a locked account.
QString LockedLoginMessage(int minutes);

class TLocalRadioCube {
public:
  // Creates the cube and connects with the program's defaults. Raises the
  // error that ended the second attempt.
  TLocalRadioCube();
  explicit TLocalRadioCube(const TCubeConnectOptions &options);
  // A cube over a connection made elsewhere. With no service the cube can
  // read answer texts but every service operation raises ECubeError.
  explicit TLocalRadioCube(TCubeConnection connection);
  ~TLocalRadioCube();

  TLocalRadioCube(const TLocalRadioCube &) = delete;
  TLocalRadioCube &operator=(const TLocalRadioCube &) = delete;

  // The most recently created cube still alive, or none.
  static TLocalRadioCube *CurrentCube();

  TLocalTAVROQuestionList questions; // in service order
  TLocalStationList stations;        // in service order
  TLocalDemographicList audiences;
  TLocalTimeBandList timeBands; // in service order
  TLocalDayPartGroupList dayPartGroups;
  TLocalQuestionGroupList questionGroups;
  TLocalSurveyList surveys; // newest (highest ID) first
  QString userGUID;         // the login's answer; empty before
  QString webRoot;
  QString baseAddress;

  // The entity with this handle (report files store handles), or none.
  TLocalStation *StationByHandle(TCubeHandle handle) const;
  TLocalDemographic *AudienceByHandle(TCubeHandle handle) const;
  TLocalDayPartGroup *DayPartGroupByHandle(TCubeHandle handle) const;

  bool HasService() const { return bool(m_service); }
  // Replaces the connection (a reconnect; tests point a cube at a service
  // that misbehaves).
  void SetService(std::unique_ptr<IQELTavroWS> service) { m_service = std::move(service); }
  IQELTavroWS &Service() const;

  // ------------------------------------------------------------- login

  // login2 with the user name, the password and this computer's host
  // name; the answer becomes userGUID whatever it is. A successful answer
  // is the session the service started; the proxy sends it with every
  // later call. "-799" shows
  // "Invalid username/Password", "-798" "Invalid IP Address", "-1"
  // nothing; those three fail. "-797:N" (the account is locked after too
  // many failed log-ins, for N more minutes) shows LockedLoginMessage and
  // fails, with loginLockedMinutes set. Any other answer reloads the
  // user's stations, audiences and day-part groups and succeeds.
  bool Login(const QString &userName, const QString &password);
  // Minutes the account is locked for, from the last Login; 0 when not.
  int loginLockedMinutes = 0;

  // ----------------------------------------------------------- loading

  // Everything, in this order: day-part groups, question groups,
  // questions, stations, audiences (errors ignored), time bands, surveys.
  // `progress` and `status` may be empty. Run on a new cube only: most
  // lists are appended to.
  void Load(TCubeProgress *progress = nullptr, const TCubeStatus &status = {});

  // Replaces the day-part groups (nothing without a user GUID) and the
  // answers of question -4; sorts each group's day parts.
  void LoadDayPartGroups();
  void ReadDayPartGroups(const QString &answer);

  // Replaces the question-group tree.
  void LoadQuestionGroups();
  void ReadQuestionGroups(const QString &answer);

  // Appends the questions of the compressed question list. `status`
  // shows "Loading Questions"; with a status and a progress both given
  // the progress is reset to 0 of 50.
  void LoadQuestions(TCubeProgress *progress = nullptr, const TCubeStatus &status = {});
  void ReadQuestions(const QString &text, TCubeProgress *progress = nullptr);
  // The question list's text from its compressed form: decompressed,
  // up to the first zero byte, single-byte text in Windows-1252.
  static QString QuestionListText(const QByteArray &compressed);

  // Appends the stations of the user's list not yet in the cube (nothing
  // without a user GUID). User "1" gets the whole station list, less the
  // stations with industry code "0".
  void LoadStations(TCubeProgress *progress = nullptr);
  void ReadStations(const QString &answer, TCubeProgress *progress = nullptr);
  void ReloadStations() { LoadStations(nullptr); }
  // Asks the service for the user's stations again: adds the new ones, as
  // ReloadStations, and answers the cube's stations the service no longer
  // lists (a combination a colleague deleted), still in the cube: the
  // caller takes them out of its lists, then ForgetStation.
  std::vector<TLocalStation *> StationsGoneFromService();

  // Replaces the audiences and the answers of question -9. A failed
  // fetch reads as an empty answer; user "-1" keeps the audiences.
  void LoadAudiences(TCubeProgress *progress = nullptr);
  void ReadAudiences(const QString &answer, TCubeProgress *progress = nullptr);
  void ReloadAudiences() { LoadAudiences(nullptr); }

  // Append the time bands / the surveys (surveys sorted newest first).
  void LoadTimeBands();
  void ReadTimeBands(const QString &answer);
  void LoadSurveys();
  void ReadSurveys(const QString &answer);

  // ----------------------------------------------------- maintenance

  // True when an audience has this name (SameItemName: blanks around it
  // and letter case ignored).
  bool AudienceNameExists(const QString &name) const;

  void AddAudience(const QString &selectionString, const QString &name, bool published,
                   bool permanent);
  void UpdateAudience(const QString &guid, const QString &selectionString, const QString &name);
  void DeleteAudience(const QString &guid);

  void AddCombiStation(const TCombiStation &combi, bool published, bool permanent, int periodicity);
  void UpdateCombiStation(const TCombiStation &combi, bool permanent, int periodicity);
  // The station stays in the cube (loads only append stations).
  void DeleteStation(const QString &guid);
  // Takes a station the service no longer has out of the cube: out of
  // every station's competitors, then out of the station list (which
  // destroys it). Answers false when the cube does not hold it.
  bool ForgetStation(TLocalStation *station);

  // A new group of the user named `newName`, holding copies of the
  // group's day parts; the cube is not reloaded. Answers the new GUID.
  QString CopyDayPartGroup(const TLocalDayPartGroup &group, const QString &newName);
  void UpdateDayPartGroup(const QString &guid, const QString &name);
  // Asks the service to delete the group, then removes it from the cube
  // (the first group of exactly that GUID); a refusal changes nothing.
  void DeleteDayPartGroup(const QString &guid);
  void UpdateDayPart(int groupID, int dayPartID, const QString &name,
                     const TDayPartSegments &segments);
  // Asks the service to delete the day part, then removes every day part
  // with the ID from every group; a refusal changes nothing.
  void DeleteDayPart(int dayPartID);

  // --------------------------------------------------------- queries

  // The stations a station competes with: all stations for a national
  // station; otherwise the service's list, fetched once and kept. IDs
  // the cube does not know are left out.
  std::vector<TLocalStation *> Competitors(TLocalStation &station);
  // The reading half of Competitors: keeps the service's answer as the
  // station's competitors text and fills its competitors from the
  // station IDs in it, each ended by "," (text after the last "," is
  // ignored). An empty answer keeps nothing, so the next request asks
  // the service again.
  void ReadCompetitors(TLocalStation &station, const QString &answer);
  QString PostCodeStations(int postCodeID);
  QString StationPostCodes(const QString &industryCode);
  QString MajorPostCodeStations(const QString &majorCode);
  QString GetStationNotes(int stationID);
  bool SetStationNotes(int stationID, int userID, const QString &notes);
  QString SwitchingReport(int surveyID, int stationID, int audienceID, int weekday,
                          const QString &reportingStations);
  // getData_V1 with the stations and audiences sent as comma texts.
  // `busy` (may be empty) is told true before the call and false after
  // it, also when the call fails; it is kept as the cube's busy control.
  QString DataPumpRequest(TGetDataV1Params params, const QStringList &stations,
                          const QStringList &audiences, std::function<void(bool)> busy);

private:
  using Fetch = std::function<QString()>;
  void loadDayPartGroups(const Fetch &fetch);
  void loadQuestionGroups(const Fetch &fetch);
  void loadStations(TCubeProgress *progress, const Fetch &fetch);
  void loadAudiences(TCubeProgress *progress, const Fetch &fetch);
  void becomeCurrent();

  std::unique_ptr<IQELTavroWS> m_service;
  std::function<void(bool)> m_busyControl;
};

} // namespace tavro
