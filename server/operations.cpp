// The operations of port type IQELTavroWS, as members of the skeleton class
// soapcpp2 generates. Every operation runs through Run(), which logs the
// call (isReady only with log-health-checks), counts it for GET /metrics
// (server/http/metrics.h) and turns failures into SOAP faults: a client error
// (no session, an item that is not the caller's, a bad argument) is a
// Client fault, anything else a Server fault whose details stay in the
// log (a warning).
//
// Access: isReady, serverList, login2 and the metadata lists the analyser
// loads before its log-in are open; those of them that hold user items then
// answer the standard items only. Every other operation needs the session
// of a log-in, sent as "Authorization: Bearer <token>"; where an operation
// carries a userGUID it must be that same token. What a session may read
// and change is decided in server/items/list_texts.h and server/items/user_items.h.

#include "server/access/sessions.h"
#include "server/access/users.h"
#include "server/engine/analyses.h"
#include "server/engine/budget.h"
#include "server/engine/report.h"
#include "server/engine/shared_model.h"
#include "server/http/call_context.h"
#include "server/http/call_log.h"
#include "server/http/metrics.h"
#include "server/http/service_state.h"
#include "server/items/list_texts.h"
#include "server/items/user_items.h"

#include "service/codec/tlzrw1.h"
#include "soapIQELTavroWSserviceService.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace tavro::server {

namespace {

// The user name written into this call's log line. It is thread-local so that each worker notes
// the name of its own call, and Run clears it before every call. RequireSession and login2 set it,
// so a call whose session is refused is logged with an empty user.
thread_local std::string t_user;
// Run clears this before each call and reads it only after the body has returned normally. If the
// body throws, the exception handler's text is logged instead, even when the body had set this
// first.
thread_local std::string t_outcome; // replaces "ok" in the log when set

/// A refusal the caller should see as it is.
class EClientFault : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Thrown by RequireReady while the data are still loading. Run logs it as "not ready", counts it
// as Failed and answers with a Server fault that carries this message, because the caller did
// nothing wrong.
class ENotReady : public std::runtime_error {
public:
  ENotReady() : std::runtime_error("the service is still loading its data; try again shortly") {}
};

// Turns a store error into the text the client sees, by its kind. Kind::Other, and any value the
// switch does not list, falls through to the generic text. The error's own message (e.what()) goes
// to the log only.
std::string StoreFaultText(const EStoreError &e) {
  switch (e.ErrorKind()) {
  case EStoreError::Kind::DiskFull:
    return "the service could not store the change: its disk is full";
  case EStoreError::Kind::ReadOnly:
    return "the service could not store the change: its database is read-only";
  case EStoreError::Kind::Busy:
    return "the service is too busy to store the change; try again shortly";
  case EStoreError::Kind::Unavailable:
    return "the service cannot reach its database just now; try again shortly";
  case EStoreError::Kind::Other:
    break;
  }
  return "internal error of the service; see its log";
}

// Wraps every operation. It clears the thread's log state, starts the clock and checks the
// SOAPAction lane before the body runs. It then maps each exception to a fault and counts and logs
// the call. The handlers for ESessionRefused, EItemRefused and EClientFault all give a Client
// fault. ENotReady, EStoreError and any other std::exception give a Server fault.
template <class F>
int Run(struct soap *soap, const char *operation, F &&body) {
  // Timing starts before the lane check, so a call refused for its lane is still counted with its
  // duration.
  auto t0 = std::chrono::steady_clock::now();
  t_user.clear();
  t_outcome.clear();
  std::string outcome = "ok";
  // Stays Answered only when the body returns without throwing. A login2 that refuses a password
  // still answers normally, because the refusal is its return value and not a fault.
  TCallEnd end = TCallEnd::Answered;
  int rc = SOAP_OK;
  // The context of the request this thread is serving: its lane, Authorization header, bearer
  // token, peer and deferral time.
  TCallContext &call = CurrentCall();
  try {
    // Log-ins are served by workers of their own, picked by the SOAPAction;
    // nothing else may take their place there, nor a log-in elsewhere.
    const bool login = std::string_view(operation) == "login2";
    // Example: a login2 that arrives with some other SOAPAction reaches an ordinary worker. It is
    // refused here as a Client fault before its body runs, so no throttle record is touched.
    if (login && !call.loginLane)
      throw EClientFault("login2 must be sent with its own SOAPAction "
                         "(urn:qeltavrowsIntf-IQELTavroWS#login2)");
    if (!login && call.loginLane)
      throw EClientFault(std::string("the SOAPAction names login2, but the request is ") +
                         operation);
    body();
    // Only a body that returns normally may replace the default "ok" in the log line.
    if (!t_outcome.empty())
      outcome = t_outcome;
  } catch (const ESessionRefused &e) {
    end = TCallEnd::Refused;
    outcome = std::string("refused: ") + e.what();
    // soap_strdup copies the message into memory owned by the soap context, because the exception
    // object is destroyed when the handler ends and the fault is serialised later.
    rc = soap_sender_fault(soap, soap_strdup(soap, e.what()), nullptr);
  } catch (const EItemRefused &e) {
    end = TCallEnd::Refused;
    outcome = std::string("refused: ") + e.what();
    rc = soap_sender_fault(soap, soap_strdup(soap, e.what()), nullptr);
  } catch (const EClientFault &e) {
    end = TCallEnd::Refused;
    outcome = std::string("refused: ") + e.what();
    rc = soap_sender_fault(soap, soap_strdup(soap, e.what()), nullptr);
  } catch (const ENotReady &e) {
    end = TCallEnd::Failed;
    outcome = "not ready";
    rc = soap_receiver_fault(soap, soap_strdup(soap, e.what()), nullptr);
  } catch (const EStoreError &e) {
    end = TCallEnd::Failed;
    outcome = std::string("failed: ") + e.what();
    // The client gets only StoreFaultText's wording. The store's own message stays in the log line
    // built just above.
    rc = soap_receiver_fault(soap, soap_strdup(soap, StoreFaultText(e).c_str()), nullptr);
  } catch (const std::exception &e) {
    end = TCallEnd::Failed;
    outcome = std::string("failed: ") + e.what();
    // Any other failure hides its message from the client behind one fixed text. The string
    // literal needs no copy.
    rc = soap_receiver_fault(soap, "internal error of the service; see its log", nullptr);
  }
  // login2 sets deferUntil when its throttle says Wait. The request is then neither counted nor
  // logged now, and MarkCallLogged is not reached on this path.
  if (call.deferUntil) // served again later, and logged then
    return rc;
  // The duration in milliseconds as a double, for example 1.5 for 1500 microseconds. The metrics
  // and the log line use the same value.
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  CountCall(operation, ms, end);
  // The load balancer's health check is logged only when asked for.
  if (std::string_view(operation) != "isReady" || HealthChecksLogged())
    LogCall(t_user, operation, ms, outcome);
  MarkCallLogged();
  return rc;
}

// Every operation defined below except isReady and serverList calls this first. During loading the
// caller therefore gets the not-ready Server fault before any session or argument is checked.
void RequireReady() {
  if (!State().ready)
    throw ENotReady();
}

/// The user of the call's session, noted for the log.
TUser RequireSession() {
  // A missing Authorization header and a header without a bearer token are refused with different
  // Client-fault texts. Any exception from SessionUser goes on to Run's handlers.
  const TCallContext &call = CurrentCall();
  if (!call.authorization)
    throw EClientFault("this operation needs a session: log in first (login2) and send its token "
                       "as \"Authorization: Bearer <token>\"");
  if (call.bearer.empty())
    throw EClientFault("the Authorization header holds no bearer token");
  TUser u = SessionUser(ThreadDb(), call.bearer);
  // Set only after the token has resolved, so a refused token leaves the log's user empty.
  t_user = u.name;
  return u;
}

/// The session's user, for an operation whose userGUID must be the
/// session's token.
TUser SessionFor(const std::string &userGUID) {
  // The userGUID is compared with the session's own token. Example: a valid session "abc" sent
  // with userGUID "xyz" is still refused as a Client fault.
  TUser u = RequireSession();
  if (userGUID != u.session)
    throw EClientFault("userGUID is not the session this call was made with");
  return u;
}

/// Who reads a list the analyser also loads before its log-in: nobody
/// (standard items only) for a call without a session and with an empty
/// userGUID, else the session's user.
std::optional<TUser> ListViewer(const std::string &userGUID) {
  // Five cases. No header and an empty GUID give standard items without touching sessions. A
  // header with an empty GUID still checks the session, so a bad token is refused, but the viewer
  // is still nobody. A GUID without a header fails in RequireSession. A GUID equal to the
  // session's token gives that user. Any other GUID is refused.
  if (!CurrentCall().authorization && userGUID.empty())
    return std::nullopt;
  TUser u = RequireSession();
  if (userGUID.empty())
    return std::nullopt;
  if (userGUID != u.session)
    throw EClientFault("userGUID is not the session this call was made with");
  return u;
}

// Points into the optional, so the pointer is valid only while that optional lives. Each caller
// below keeps the optional in a local for the whole list call.
const TUser *Ptr(const std::optional<TUser> &u) { return u ? &*u : nullptr; }

// What the analyser sends as credentials (its host name), for the log.
std::string Credentials(const std::string &text) {
  std::string out;
  for (char c : text.substr(0, 64))
    out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  return out;
}

// Answers any operation with a Client fault through Run, so the refusal is still counted and
// logged. It does not call RequireReady, so it refuses even while the data are loading.
[[maybe_unused]] int NotYet(struct soap *soap, const char *operation) {
  return Run(soap, operation, [&] {
    throw EClientFault(std::string(operation) + " is not available on this server yet");
  });
}

} // namespace

} // namespace tavro::server

using namespace tavro::server;
using Svc = IQELTavroWSserviceService;

// ---------------------------------------------------------------------------
// Connection and login

int Svc::isReady(bool &return_) {
  // Open, and it needs no readiness: during loading it answers false rather than a fault. It is
  // the one call Run logs only when health-check logging is on.
  return Run(soap, "isReady", [&] { return_ = State().ready; });
}

int Svc::login2(const std::string &username, const std::string &password,
                const std::string &credentials, std::string &return_) {
  return Run(soap, "login2", [&] {
    // The raw name is noted before the readiness check, so even a not-ready refusal logs which
    // name tried to log in.
    t_user = username;
    RequireReady();
    TCallContext &call = CurrentCall();
    // The host name the analyser sends is only noted; the peer address is
    // what a user may be bound to.
    const std::string where =
        " (from " + call.peerText + ", host \"" + Credentials(credentials) + "\")";
    TDb &db = ThreadDb();
    // A name no user could be given (too long, invisible characters) is
    // refused before anything of it is recorded, unless a user was stored
    // under exactly that name before names were checked. (PostgreSQL's
    // comparison of names ignores invisible characters: "ad<zero-width
    // space>min" would be "admin" there, under a throttle record of its
    // own.)
    if (const std::string problem = UserNameProblem(username);
        !problem.empty() && !UserStoredAs(db, username)) {
      // A malformed name gets the same answer as a wrong password and touches no throttle record.
      // The name noted for the log is cut to 4 × kMaxUserNameLength bytes so an oversized name
      // cannot bloat the log line.
      return_ = kLoginBadPassword;
      t_user = username.substr(0, 4 * kMaxUserNameLength);
      t_outcome = std::string("refused ") + kLoginBadPassword + ": not a user name (" + problem +
                  ")" + where;
      CountLogin(TLoginEnd::Refused);
      return;
    }
    // The failures of every process serving the store count (replicas).
    TSharedThrottle &throttle = State().sharedThrottle;
    using TMoment = TSharedThrottle::TMoment;
    const std::string address = ThrottleKey(call.peer);
    using TKind = TLoginThrottle::TAdmission::TKind;
    // Admission is decided for the pair of name and peer address. Its kind is Locked, Wait or
    // another kind that lets the password check go ahead.
    auto admission = throttle.Admit(db, username, address, TMoment::Now());
    // A name locked here may have been unlocked by the administrator since.
    if (admission.kind == TKind::Locked && admission.nameLocked) {
      // Only a lock on the name is re-examined. If an unlock was recorded and the throttle accepts
      // it, admission is asked again; a lock on the address alone stays.
      if (auto unlocked = LastUnlock(db, username);
          unlocked && throttle.Unlock(db, username, *unlocked))
        admission = throttle.Admit(db, username, address, TMoment::Now());
    }
    if (admission.kind == TKind::Locked) {
      // A lock is a normal answer, not a fault. The client gets LockedAnswer's text for the
      // remaining lock time, and the log says whether the name and address were locked together or
      // the address alone.
      return_ = LockedAnswer(admission.lockedFor);
      t_outcome = std::string("refused ") + return_ + ": too many failed log-ins " +
                  (admission.nameLocked ? "of this name from this address" : "from this address") +
                  where;
      CountLogin(TLoginEnd::Locked);
      return;
    }
    if (admission.kind == TKind::Wait) {
      // return_ is left unset and nothing is counted against the throttle now. Run sees deferUntil
      // and returns without logging.
      call.deferUntil =
          admission.askAgainAt; // asked again then, by whichever log-in worker is free
      return;
    }
    // Declared outside the try so that its refusal and note can be used after it.
    TLoginCheck check;
    try {
      // An empty refusal means the name, password and peer address were accepted.
      check = CheckLogin(db, username, password, call.peer);
      if (check.refusal.empty()) {
        // The session token becomes the answer. The client then sends it as the bearer token and
        // as userGUID.
        return_ = StartSession(db, check.user, call.peerText);
        // Success is recorded only after StartSession has returned. If StartSession throws, the
        // handler below reports the attempt as cancelled instead.
        throttle.Succeeded(db, username, address, TMoment::Now());
        t_user = check.user.name;
        t_outcome = "ok, session started" + where;
        CountLogin(TLoginEnd::Session);
        return;
      }
    } catch (...) {
      // An error while checking or starting the session is reported to the throttle as cancelled,
      // not failed. The exception then goes on to Run, which gives a Server fault.
      throttle.Cancelled(db, username, address, TMoment::Now());
      throw;
    }
    // Every refusal counts, a disabled user's too: its answer and what
    // follows it are those of a wrong password.
    throttle.Failed(db, username, address, TMoment::Now());
    // The client sees only the refusal text. The note explaining it goes to the log.
    return_ = check.refusal;
    t_outcome = "refused " + check.refusal + ": " + check.note + where;
    CountLogin(TLoginEnd::Refused);
  });
}

int Svc::serverList(std::string &return_) {
  return Run(soap, "serverList", [&] {
    std::string base = BaseAddress();
    return_ = "tavro-service at " + base + "\r\n" + "SOAP: " + base + "/soap/IQELTavroWS\r\n" +
              "WSDL: " + base + "/wsdl/IQELTavroWS\r\n" +
              "Help: " + base.substr(0, base.find("/webservices")) + "/analyserhelp/\r\n";
  });
}

// ---------------------------------------------------------------------------
// Cube lists

int Svc::Get_USCOREQuestionGroupListA(int, std::string &return_) {
  // The int argument is ignored. The list is open and holds no user items.
  return Run(soap, "Get_QuestionGroupListA", [&] {
    RequireReady();
    return_ = QuestionGroupListText(ThreadDb());
  });
}

int Svc::Get_USCOREQuestionListCompressed(ns__Get_USCOREQuestionListCompressedResponse &response) {
  return Run(soap, "Get_QuestionListCompressed", [&] {
    RequireReady();
    // The analyser reads the list as Windows-1252 text.
    std::string text = ToWindows1252(QuestionListText(ThreadDb()));
    // The answer is the list text packed by the Tlzrw1 codec, whose Auto mode is set just below.
    tavro::Tlzrw1 codec;
    codec.CompressMode = tavro::TCompressMode::Auto;
    std::vector<std::uint8_t> packed = codec.Compress(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t *>(text.data()), text.size()));
    // The packed bytes are copied into memory from soap_malloc, which gSOAP frees together with
    // the call's context after the response is sent. A null allocation becomes a Server fault
    // through Run.
    auto *bytes = static_cast<unsigned char *>(soap_malloc(soap, packed.size() + 1));
    if (!bytes)
      throw std::runtime_error("out of memory");
    std::copy(packed.begin(), packed.end(), bytes);
    response.return_.__ptr = bytes;
    response.return_.__size = static_cast<int>(packed.size());
  });
}

int Svc::Get_USCOREStationList(std::string &return_) {
  return Run(soap, "Get_StationList", [&] {
    RequireReady();
    // This operation carries no userGUID, so the bearer token itself is passed as one. With a
    // header, ListViewer compares the token with itself, and a valid session gives its user. A
    // header with an empty bearer is refused. Without a header only the standard items are listed.
    auto viewer = ListViewer(CurrentCall().authorization ? CurrentCall().bearer : std::string());
    return_ = StationListText(ThreadDb(), Ptr(viewer), TStationList::Everything);
  });
}

int Svc::Get_USCOREUserStationList2(const std::string &userGUID, std::string &return_) {
  return Run(soap, "Get_UserStationList2", [&] {
    RequireReady();
    // Same path as Get_StationList, but the userGUID comes from the request and TStationList::User
    // selects the list.
    auto viewer = ListViewer(userGUID);
    return_ = StationListText(ThreadDb(), Ptr(viewer), TStationList::User);
  });
}

int Svc::Get_USCOREDemographicList2(const std::string &userGUID, std::string &return_) {
  return Run(soap, "Get_DemographicList2", [&] {
    RequireReady();
    // Before its log-in the analyser asks with an empty GUID.
    auto viewer = ListViewer(userGUID);
    return_ = DemographicListText(ThreadDb(), Ptr(viewer));
  });
}

int Svc::Get_USCOREplanningDayPartGroupList2(const std::string &userGUID, std::string &return_) {
  return Run(soap, "Get_planningDayPartGroupList2", [&] {
    RequireReady();
    // The same viewer rules as the demographic list decide which day-part groups are listed.
    auto viewer = ListViewer(userGUID);
    return_ = DayPartGroupListText(ThreadDb(), Ptr(viewer));
  });
}

int Svc::Get_USCORETimeBandList(std::string &return_) {
  return Run(soap, "Get_TimeBandList", [&] {
    RequireReady();
    // Open lists: they take no viewer and need no session, only readiness.
    return_ = TimeBandListText(ThreadDb());
  });
}

int Svc::Get_USCOREsurveyList(std::string &return_) {
  return Run(soap, "Get_surveyList", [&] {
    RequireReady();
    return_ = SurveyListText(ThreadDb());
  });
}

// ---------------------------------------------------------------------------
// User items

int Svc::addDemographic2(const std::string &userGUID, const std::string &searchString,
                         const std::string &description, bool fpublished, bool permanent,
                         ns__addDemographic2Response &) {
  return Run(soap, "addDemographic2", [&] {
    RequireReady();
    // The new item is added under the user of the checked session, never under a user named in the
    // request.
    TUser user = SessionFor(userGUID);
    AddAudience(ThreadDb(), user, searchString, description, fpublished, permanent);
  });
}

int Svc::updateDemographic2(const std::string &demoGUID, const std::string &searchString,
                            const std::string &description, ns__updateDemographic2Response &) {
  return Run(soap, "updateDemographic2", [&] {
    RequireReady();
    // No userGUID on the wire. The item is named by demoGUID, and UpdateAudience gets the
    // session's user to decide whether the caller may change it.
    UpdateAudience(ThreadDb(), RequireSession(), demoGUID, searchString, description);
  });
}

int Svc::deleteDemographic2(const std::string &demoGUID, ns__deleteDemographic2Response &) {
  return Run(soap, "deleteDemographic2", [&] {
    RequireReady();
    // The item to delete is named by its GUID and checked against the session's user in
    // DeleteAudience.
    DeleteAudience(ThreadDb(), RequireSession(), demoGUID);
  });
}

int Svc::addStation2(const std::string &userGUID, const std::string &stationString,
                     const std::string &description, bool fPublished, bool permanent,
                     int periodicity, ns__addStation2Response &) {
  return Run(soap, "addStation2", [&] {
    RequireReady();
    // periodicity and the flags go on to AddCombination as they came. Nothing here checks them.
    TUser user = SessionFor(userGUID);
    AddCombination(ThreadDb(), user, stationString, description, fPublished, permanent,
                   periodicity);
  });
}

int Svc::updateStation2(const std::string &stationGUID, const std::string &stationString,
                        const std::string &description, bool permanent, int periodicity,
                        ns__updateStation2Response &) {
  return Run(soap, "updateStation2", [&] {
    RequireReady();
    // Like updateDemographic2, the item is named by GUID and the session user is passed for the
    // ownership decision.
    UpdateCombination(ThreadDb(), RequireSession(), stationGUID, stationString, description,
                      permanent, periodicity);
  });
}

int Svc::deleteStation2(const std::string &stationGUID, ns__deleteStation2Response &) {
  return Run(soap, "deleteStation2", [&] {
    RequireReady();
    DeleteCombination(ThreadDb(), RequireSession(), stationGUID);
  });
}

int Svc::addDayPartGroup2(const std::string &userGUID, const std::string &description,
                          bool fPublished, bool bPermanent, std::string &return_) {
  return Run(soap, "addDayPartGroup2", [&] {
    RequireReady();
    TUser user = SessionFor(userGUID);
    // The answer is whatever AddDayPartGroup returns for the new group.
    return_ = AddDayPartGroup(ThreadDb(), user, description, fPublished, bPermanent);
  });
}

int Svc::updateDayPartGroup2(const std::string &dayPartGroupGUID, const std::string &description,
                             ns__updateDayPartGroup2Response &) {
  return Run(soap, "updateDayPartGroup2", [&] {
    RequireReady();
    UpdateDayPartGroup(ThreadDb(), RequireSession(), dayPartGroupGUID, description);
  });
}

int Svc::deleteDayPartGroup2(const std::string &dayPartGroupGUID,
                             ns__deleteDayPartGroup2Response &) {
  return Run(soap, "deleteDayPartGroup2", [&] {
    RequireReady();
    DeleteDayPartGroup(ThreadDb(), RequireSession(), dayPartGroupGUID);
  });
}

int Svc::addDayPart2(const std::string &dayPartGroupGUID, const std::string &description,
                     int MonStartSegment, int MonEndSegment, int TueStartSegment, int TueEndSegment,
                     int WedStartSegment, int WedEndSegment, int ThuStartSegment, int ThuEndSegment,
                     int FriStartSegment, int FriEndSegment, int SatdayStartSegment,
                     int SatEndSegment, int SunStartSegment, int SunEndSegment,
                     std::string &return_) {
  return Run(soap, "addDayPart2", [&] {
    RequireReady();
    // The fourteen segments are passed as Monday to Sunday pairs, start before end. Their order in
    // the braced list must follow this pattern.
    return_ =
        AddDayPart(ThreadDb(), RequireSession(), dayPartGroupGUID, description,
                   {MonStartSegment, MonEndSegment, TueStartSegment, TueEndSegment, WedStartSegment,
                    WedEndSegment, ThuStartSegment, ThuEndSegment, FriStartSegment, FriEndSegment,
                    SatdayStartSegment, SatEndSegment, SunStartSegment, SunEndSegment});
  });
}

int Svc::updateDayPart(int dayPartGroupID, int dayPartID, const std::string &description,
                       int MonStartSegment, int MonEndSegment, int TueStartSegment,
                       int TueEndSegment, int WedStartSegment, int WedEndSegment,
                       int ThuStartSegment, int ThuEndSegment, int FriStartSegment,
                       int FriEndSegment, int SatStartSegment, int SatEndSegment,
                       int SunStartSegment, int SunEndSegment, ns__updateDayPartResponse &) {
  return Run(soap, "updateDayPart", [&] {
    RequireReady();
    // Unlike addDayPart2, the group and day part are named by number, not by GUID.
    UpdateDayPart(ThreadDb(), RequireSession(), dayPartGroupID, dayPartID, description,
                  {MonStartSegment, MonEndSegment, TueStartSegment, TueEndSegment, WedStartSegment,
                   WedEndSegment, ThuStartSegment, ThuEndSegment, FriStartSegment, FriEndSegment,
                   SatStartSegment, SatEndSegment, SunStartSegment, SunEndSegment});
  });
}

int Svc::deleteDayPart(int dayPartID, ns__deleteDayPartResponse &) {
  return Run(soap, "deleteDayPart", [&] {
    RequireReady();
    // The day part is named by number only. DeleteDayPart gets the session user to decide whether
    // the caller may delete it.
    DeleteDayPart(ThreadDb(), RequireSession(), dayPartID);
  });
}

// ---------------------------------------------------------------------------
// Station queries

int Svc::stationCompetitorsV1(int stationID, bool bIncludeNational, bool bIncludeCommercial,
                              std::string &return_) {
  return Run(soap, "stationCompetitorsV1", [&] {
    RequireReady();
    // The caller is passed so the answer follows what that user may see.
    return_ = StationCompetitors(ThreadDb(), RequireSession(), stationID, bIncludeNational,
                                 bIncludeCommercial);
  });
}

int Svc::postCodeStations(int postCodeID, std::string &return_) {
  return Run(soap, "postCodeStations", [&] {
    RequireReady();
    // The session is required, but its user is not passed on: the answer is the same for every
    // user. The call still sets the log's user.
    RequireSession();
    return_ = PostcodeStations(ThreadDb(), postCodeID);
  });
}

int Svc::stationPostCodes(const std::string &industryCode, std::string &return_) {
  return Run(soap, "stationPostCodes", [&] {
    RequireReady();
    RequireSession();
    return_ = StationPostcodes(ThreadDb(), industryCode);
  });
}

int Svc::majorPostCodeStations(const std::string &sMajorCode, std::string &return_) {
  return Run(soap, "majorPostCodeStations", [&] {
    RequireReady();
    RequireSession();
    return_ = MajorPostcodeStations(ThreadDb(), sMajorCode);
  });
}

int Svc::getStationNotes(int StationID, std::string &return_) {
  return Run(soap, "getStationNotes", [&] {
    RequireReady();
    return_ = StationNotes(ThreadDb(), RequireSession(), StationID);
  });
}

// The second int is ignored.
int Svc::setStationNotes(int StationID, int, const std::string &notes, bool &return_) {
  return Run(soap, "setStationNotes", [&] {
    RequireReady();
    SetStationNotes(ThreadDb(), RequireSession(), StationID, notes);
    // True is set only after SetStationNotes has returned. Any failure becomes a fault instead.
    return_ = true;
  });
}

int Svc::industryCodesFromStationIDandSurvey(int stationId, int surveyID, std::string &return_) {
  return Run(soap, "industryCodesFromStationIDandSurvey", [&] {
    RequireReady();
    return_ = IndustryCodes(ThreadDb(), RequireSession(), stationId, surveyID);
  });
}

// ---------------------------------------------------------------------------
// Analyses

// The analyses below are computed by the audience engine (server/engine)
// into `answer`, within the budget of one request; its refusals reach the
// caller as client faults.
template <class F>
void Engine(std::string &answer, F &&body) {
  // Starts the request's budget before the body and checks the answer's size after it. An
  // ERequestError from either clears the answer, so no partial text is left, and becomes a Client
  // fault. Other exceptions pass through unchanged, and Run turns them into Server faults.
  try {
    tavro::engine::StartRequestAccount();
    body();
    tavro::engine::CheckAnswerSize(answer.size());
  } catch (const tavro::engine::ERequestError &e) {
    answer.clear();
    throw EClientFault(e.what());
  }
}

int Svc::switchingReport1(int surveyid, int stationid, int audienceID, int weekday,
                          const std::string &sReportingStations, std::string &return_) {
  return Run(soap, "switchingReport1", [&] {
    RequireReady();
    // The items named by number are checked against the caller before the engine and its budget
    // start.
    const TUser caller = RequireSession();
    CheckStationNumber(ThreadDb(), caller, stationid);
    CheckAudienceNumber(ThreadDb(), caller, audienceID);
    CheckStationNumbers(ThreadDb(), caller, sReportingStations);
    Engine(return_, [&] {
      // The report is built from the shared model for the database at State().dbPath, with the
      // thread's database and the caller as viewer.
      return_ = tavro::engine::SwitchingReport(
          *tavro::engine::SharedModel(State().dbPath, &ThreadDb()), &ThreadDb(), ViewerOf(caller),
          surveyid, stationid, audienceID, weekday, sReportingStations);
    });
  });
}
int Svc::preferenceReport1(int iTSAStation, int iSurveyID, int iAudience, int iWhichPreference,
                           int iFirstPreferenceStation, int iSecondPreferenceStation, int showType,
                           std::string &return_) {
  return Run(soap, "preferenceReport1", [&] {
    RequireReady();
    const TUser caller = RequireSession();
    // All three stations are checked, so a refusal comes before any engine work. The survey and
    // preference arguments go to the engine unchecked here.
    for (int station : {iTSAStation, iFirstPreferenceStation, iSecondPreferenceStation})
      CheckStationNumber(ThreadDb(), caller, station);
    CheckAudienceNumber(ThreadDb(), caller, iAudience);
    Engine(return_, [&] {
      return_ = tavro::engine::PreferenceReport(
          *tavro::engine::SharedModel(State().dbPath, &ThreadDb()), &ThreadDb(), ViewerOf(caller),
          iTSAStation, iSurveyID, iAudience, iWhichPreference, iFirstPreferenceStation,
          iSecondPreferenceStation, showType);
    });
  });
}
int Svc::getData_USCOREV1(const std::string &searchString, const std::string &breakString,
                          const std::string &sSelectDay, const std::string &sSelectStation,
                          const std::string &sSelectDemographic, const std::string &sSelectTimeBand,
                          const std::string &sSelectNotStation, int fTSAStation, bool m0, bool m1,
                          bool m2, bool m3, bool m4, bool m5, bool m6, bool m7, bool m8, bool m9,
                          bool m10, bool m11, bool m12, bool m13, bool m14, bool m15, bool m16,
                          bool m17, bool m18, bool m19, bool m20, bool m21,
                          const std::string &sStations, const std::string &sDemographics,
                          int selectedDayPartGroup, const std::string &selectedDayParts,
                          int numSurveys, const std::string &acrossIndex,
                          const std::string &downIndex, int fSelectListenToStation,
                          const std::string &fCombiTSA, int indexStation, int indexAudience,
                          int extendedReachWeeks, std::string &return_) {
  return Run(soap, "getData_V1", [&] {
    RequireReady();
    const TUser caller = RequireSession();
    // Its stations and audiences go by number (those of getData_V5 by GUID).
    for (int station : {fTSAStation, indexStation, fSelectListenToStation})
      CheckStationNumber(ThreadDb(), caller, station);
    CheckAudienceNumber(ThreadDb(), caller, indexAudience);
    CheckStationNumbers(ThreadDb(), caller, sSelectStation);
    CheckStationNumbers(ThreadDb(), caller, sSelectNotStation);
    CheckStationNumbers(ThreadDb(), caller, sStations);
    CheckAudienceNumbers(ThreadDb(), caller, sDemographics);
    CheckDayPartGroupNumber(ThreadDb(), caller, selectedDayPartGroup);
    using namespace tavro::engine;
    // Fields are given in declaration order. The empty braces value-initialise one member, and the
    // measure flags are filled in after.
    TDataRequestV1 v1{searchString,
                      breakString,
                      sSelectDay,
                      sSelectStation,
                      sSelectDemographic,
                      sSelectTimeBand,
                      sSelectNotStation,
                      fTSAStation,
                      {},
                      sStations,
                      sDemographics,
                      selectedDayPartGroup,
                      selectedDayParts,
                      numSurveys,
                      acrossIndex,
                      downIndex,
                      fSelectListenToStation,
                      fCombiTSA,
                      indexStation,
                      indexAudience,
                      extendedReachWeeks};
    // Wire order of the flags to the measure list order.
    const bool wire[22] = {m0,  m1,  m2,  m3,  m4,  m5,  m6,  m7,  m8,  m9,  m10,
                           m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21};
    // Wire flag k turns on measure order[k]. For example, m9 sets mReachPct and m21 sets
    // mExtendedReach.
    const TMeasure order[22] = {mReach,           mHours,        mTSAReach,       mTSAHours,
                                mImpacts,         mPopulation,   mAverageHours,   mSampleSize,
                                mTSAAverageHours, mReachPct,     mMarketShare,    mCommercialShare,
                                mCommercialHours, mUniqueReach,  mUniqueReachPct, mTSAProfile,
                                mIndexTSA,        mReachProfile, mIndexReach,     mIndexHours,
                                mIndexImpacts,    mExtendedReach};
    for (int k = 0; k < 22; ++k)
      v1.measures[order[k]] = wire[k];
    Engine(return_, [&] {
      // The model is held in one local so that FromV1 and GetDataV5 use the same model.
      const auto model = SharedModel(State().dbPath, &ThreadDb());
      // A V1 request is first turned into a V5 request, so both versions are computed by
      // GetDataV5.
      return_ = GetDataV5(*model, &ThreadDb(), ViewerOf(caller),
                          FromV1(*model, &ThreadDb(), ViewerOf(caller), v1));
    });
  });
}
int Svc::getData_USCOREV5(const std::string &searchString, const std::string &breakString,
                          const std::string &sSelectDay, const std::string &sSelectStation,
                          const std::string &sSelectDemographic, const std::string &sSelectTimeBand,
                          const std::string &sSelectNotStation, const std::string &fTSAStation,
                          bool m0, bool m1, bool m2, bool m3, bool m4, bool m5, bool m6, bool m7,
                          bool m8, bool m9, bool m10, bool m11, bool m12, bool m13, bool m14,
                          bool m15, bool m16, bool m17, bool m18, bool m19, bool m20, bool m21,
                          bool m22, bool m23, bool m24, const std::string &sStations,
                          const std::string &sDemographics, const std::string &selectedDayPartGroup,
                          const std::string &selectedDayParts, int numSurveys,
                          const std::string &acrossIndex, const std::string &downIndex,
                          const std::string &fSelectListenToStation, const std::string &fCombiTSA,
                          const std::string &indexStation, const std::string &indexAudience,
                          int extendedReachWeeks, int iSurveySortOrder,
                          const std::string &headerDelimiter, const std::string &crossoverDP,
                          const std::string &sAwareStation, const std::string &sFirstPrefStation,
                          const std::string &sSecondPrefStation, int iPlatform, int iWhere,
                          bool *m25, bool *m26, bool *m27, std::string &return_) {
  // The audience engine (server/engine) computes the figures.
  return Run(soap, "getData_V5", [&] {
    // No item checks run before the engine here. The request's items go by GUID.
    RequireReady();
    const TUser caller = RequireSession();
    using namespace tavro::engine;
    // Built in the same field order as the V1 request, with the V5 fields added at the end.
    TDataRequest rq{searchString,
                    breakString,
                    sSelectDay,
                    sSelectStation,
                    sSelectDemographic,
                    sSelectTimeBand,
                    sSelectNotStation,
                    fTSAStation,
                    {},
                    sStations,
                    sDemographics,
                    selectedDayPartGroup,
                    selectedDayParts,
                    numSurveys,
                    acrossIndex,
                    downIndex,
                    fSelectListenToStation,
                    fCombiTSA,
                    indexStation,
                    indexAudience,
                    extendedReachWeeks,
                    iSurveySortOrder,
                    headerDelimiter,
                    crossoverDP,
                    sAwareStation,
                    sFirstPrefStation,
                    sSecondPrefStation,
                    iPlatform,
                    iWhere};
    // Wire order of the flags to the measure list order.
    // The three measures added after the first 25 come last on the wire; a
    // request without them (an older analyser) asks for none of them.
    bool wire[28] = {m0,  m1,  m2,  m3,  m4,  m5,          m6,          m7,         m8,  m9,
                     m10, m11, m12, m13, m14, m15,         m16,         m17,        m18, m19,
                     m20, m21, m22, m23, m24, m25 && *m25, m26 && *m26, m27 && *m27};
    // Flags 22 to 27 map to the newer measures: m22 sets mAverageAge and m27 sets mHoursPerHead.
    // Example: m25 null gives false; m26 pointing to true turns on mAqhRating.
    const TMeasure order[28] = {mReach,           mHours,         mTSAReach,       mTSAHours,
                                mImpacts,         mPopulation,    mAverageHours,   mSampleSize,
                                mTSAAverageHours, mReachPct,      mMarketShare,    mCommercialShare,
                                mCommercialHours, mUniqueReach,   mUniqueReachPct, mTSAProfile,
                                mIndexTSA,        mReachProfile,  mIndexReach,     mIndexHours,
                                mIndexImpacts,    mExtendedReach, mAverageAge,     mAverageAgeHours,
                                mCostEfficiency,  mAqhAudience,   mAqhRating,      mHoursPerHead};
    for (int k = 0; k < 28; ++k)
      rq.measures[order[k]] = wire[k];
    Engine(return_, [&] {
      return_ =
          GetDataV5(*SharedModel(State().dbPath, &ThreadDb()), &ThreadDb(), ViewerOf(caller), rq);
    });
  });
}
int Svc::getDiaries(int surveyID, const std::string &sSelectStation,
                    const std::string &sSelectDemographic, const std::string &sTSAStation,
                    int numSurveys, int fWhere, int fPlatform, int fDays, int fStartBand,
                    int fEndBand, std::string &return_) {
  return Run(soap, "getDiaries", [&] {
    RequireReady();
    const TUser caller = RequireSession();
    // The diary request takes the arguments in their wire order.
    tavro::engine::TDiaryRequest rq{surveyID,   sSelectStation, sSelectDemographic, sTSAStation,
                                    numSurveys, fWhere,         fPlatform,          fDays,
                                    fStartBand, fEndBand};
    Engine(return_, [&] {
      return_ = tavro::engine::Diaries(*tavro::engine::SharedModel(State().dbPath, &ThreadDb()),
                                       &ThreadDb(), ViewerOf(caller), rq);
    });
  });
}

// ---------------------------------------------------------------------------
// Settings and saved sets

int Svc::questionIniContents(std::string &return_) {
  return Run(soap, "questionIniContents", [&] {
    RequireReady();
    RequireSession();
    // A session is required, but the text does not depend on its user.
    return_ = QuestionIniText(ThreadDb());
  });
}
int Svc::getUserGroups(const std::string &userGUID, const std::string &groupType,
                       std::string &return_) {
  return Run(soap, "getUserGroups", [&] {
    RequireReady();
    TUser user = SessionFor(userGUID);
    // getUserGroups and getCompanyGroups differ only in this last argument: false here, true in
    // getCompanyGroups.
    return_ = UserGroups(ThreadDb(), user, groupType, false);
  });
}

int Svc::getCompanyGroups(const std::string &userGUID, const std::string &groupType,
                          std::string &return_) {
  return Run(soap, "getCompanyGroups", [&] {
    RequireReady();
    TUser user = SessionFor(userGUID);
    return_ = UserGroups(ThreadDb(), user, groupType, true);
  });
}

int Svc::getUserGroupMembers(const std::string &stationGroupGUID, std::string &return_) {
  return Run(soap, "getUserGroupMembers", [&] {
    RequireReady();
    // The group is named by GUID. GroupMembers gets the session's user to decide whether the
    // caller may read it.
    return_ = GroupMembers(ThreadDb(), RequireSession(), stationGroupGUID);
  });
}

int Svc::saveUserGroup(const std::string &userGUID, const std::string &groupType,
                       const std::string &groupName, const std::string &members,
                       ns__saveUserGroupResponse &) {
  return Run(soap, "saveUserGroup", [&] {
    RequireReady();
    TUser user = SessionFor(userGUID);
    // A group is identified by its type and name under the session's user, not by a GUID.
    SaveGroup(ThreadDb(), user, groupType, groupName, members);
  });
}

int Svc::deleteUserGroup(const std::string &userGUID, const std::string &groupType,
                         const std::string &groupName, ns__deleteUserGroupResponse &) {
  return Run(soap, "deleteUserGroup", [&] {
    RequireReady();
    TUser user = SessionFor(userGUID);
    // As in saveUserGroup, the group to delete is found by type and name under the session's user.
    DeleteGroup(ThreadDb(), user, groupType, groupName);
  });
}
