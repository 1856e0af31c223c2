#pragma once
// Composing the Standard Report request: the parameters of getData_V5 from
// a snapshot of the main window's choices, the series of calls for a
// second Down breakdown and the record placed on the clipboard.

#include "cube/local_cube_entities.h"
#include "report/result_text.h"
#include "service/soap/qeltavrows.h"

#include <functional>
#include <optional>
#include <vector>

namespace tavro {

/// Question ID meaning "no question chosen" in the breakdown fields.
inline constexpr int NoQuestion = -99;

/// What the main window's controls and the selectors hold for one build.
/// Pointers are null where a list is at its placeholder.
struct TReportSelection {
  TLocalStation *tsaStation = nullptr;
  TLocalStation *reportingStation = nullptr;
  TLocalStation *notListenedStation = nullptr;
  TLocalStation *listenedStation = nullptr;
  TLocalStation *indexStation = nullptr;
  TLocalStation *awareStation = nullptr;
  TLocalStation *firstPrefStation = nullptr;
  TLocalStation *secondPrefStation = nullptr;
  TLocalDemographic *audience = nullptr;
  TLocalDemographic *indexAudience = nullptr;

  /// The survey of "Survey" while that list is in use; otherwise the
  /// surveys selector's ticked surveys in list order.
  bool surveyListInUse = true;
  TLocalSurvey *survey = nullptr;
  std::vector<TLocalSurvey *> tickedSurveys;

  /// The selectors' ticked stations and audiences, in list order, when
  /// their selector is in use (empty otherwise).
  std::vector<TLocalStation *> collectedStations;
  std::vector<TLocalDemographic *> collectedAudiences;

  int whereListenedPosition = 0; // 0 "Anywhere" ... 4 "At Work"
  int whereListenedValue = 0;    // 0, 1, 2, 4, 8
  int dayOfWeek = 0;             // 0 "All Week", 1 Monday ... 7 Sunday
  TLocalTimeBand *timeBand = nullptr;
  TLocalDayPartGroup *dayPartGroup = nullptr;
  int dayPartListPosition = 0; // position in "Day Part", placeholder 0
  TLocalDayPart *dayPart = nullptr;
  TLocalDayPart *crossoverDayPart = nullptr;

  int periodicityValue = 4; // 0 "Auto", 1, 2, 4
  bool useOwnPeriod = false;
  int downQuestionId = NoQuestion;
  int down2QuestionId = NoQuestion;
  int acrossQuestionId = NoQuestion;
  TMeasureFlags measures{};
  int extendedReachWeeks = 4; // 1..52
  bool sortAscending = false;
  int platformPosition = 0; // 0 "Any" ... 7 "Any Digital"
};

/// Whether the selection sends a combination station (a user's item the
/// service may have lost since the lists were filled: a colleague may
/// delete a shared one).
bool NamesCombination(const TReportSelection &s);

/// "Q,V,0,0,0,~": one value of a pseudo-question.
QString SingleValueCondition(int question, int value);
/// "Q,0,0,0,7,V1,V2,...,~": a list of values.
QString ValueListCondition(int question, const std::vector<int> &values);

/// The periodicity code sent as numSurveys: -2 for each station's own
/// period, -1 for "Auto", else 1, 2 or 4.
int PeriodicityCode(const TReportSelection &s);

/// The survey condition plus, away from "Anywhere", the listening place.
QString SearchStringBase(const TReportSelection &s);

/// The breakString for a Down and an Across question.
QString BreakString(int downId, int acrossId);

/// The parameters of a single call.
TGetDataV5Params ComposeRequest(const TReportSelection &s);

/// What a series of calls reports as it goes.
using TSeriesProgress = std::function<void(int position, int maximum)>;
using TRequestCall = std::function<QString(const TGetDataV5Params &)>;

/// One call of a series, with its rows' label and the progress it makes.
struct TSeriesCall {
  TGetDataV5Params params;
  QString label;
  int position = 0;
  int maximum = 0;
  bool progressAfter = false; // reported once the call is answered, not before
};

/// The calls of a series for a second Down breakdown, composed before any
/// is made: making them reads nothing of the cube, so they can be made on
/// another thread while the cube changes.
struct TSeriesPlan {
  QString downName;
  /// Nothing to ask (a Day Part breakdown without a day-part group).
  bool nothing = false;
  /// Town and Postcode: a first call whose answer names the values the
  /// report can have rows for; calls for values it does not name are
  /// skipped.
  std::optional<TGetDataV5Params> preliminary;
  std::vector<TSeriesCall> calls;
};
TSeriesPlan PlanSeries(const TReportSelection &s, const TLocalTAVROQuestion &down);
QString RunSeries(const TSeriesPlan &plan, const TRequestCall &call,
                  const TSeriesProgress &progress = {});

/// The joined answer of the series of calls for a second Down breakdown:
/// one call per value of the first Down question `down` (see the rules in
/// the code), each answer's rows labelled with the value's name.
QString RequestSeries(const TReportSelection &s, const TLocalTAVROQuestion &down,
                      const TRequestCall &call, const TSeriesProgress &progress = {});

/// Why the series for a second Down breakdown over `down` would make no
/// call, for the user; empty when it will make calls. (No ticked survey,
/// audience or station; a Day Part breakdown without a day-part group; a
/// question without listed answers, such as AGE.)
QString SeriesObstacle(const TReportSelection &s, const TLocalTAVROQuestion &down);

/// Why the report as chosen cannot be asked for, for the user, in the
/// words of the window; empty when it can. `down`, `down2` and `across`
/// are the chosen breakdowns (none for "- None -"). Covers an Audience
/// breakdown (Down or Across) with no audience ticked, Station across
/// while stations are the rows (no Down, or Down = Station), and the
/// second Down breakdown's obstacles (SeriesObstacle).
QString ReportObstacle(const TReportSelection &s, const TLocalTAVROQuestion *down,
                       const TLocalTAVROQuestion *down2, const TLocalTAVROQuestion *across);

/// The message for a second Down breakdown without a first one (possible
/// only from a report file).
QString SecondDownWithoutFirstMessage();

/// The message when a series made its calls but no row came back (a Town
/// or Postcode breakdown none of whose answers occur in the report).
QString SeriesWithoutRowsMessage(const TLocalTAVROQuestion &down);

/// The one-line record of a single call's parameters, for support staff to
/// replay a request ("Copy Request Record" and the log).
QString ClipboardRecord(TGetDataV5Params p);

} // namespace tavro
