#pragma once
// The further analyses of tavro-service: preferences, switching between
// stations, the diary extract and the data pump's request. Each is
// answered for a viewer (visibility.h): the stations, audiences and day
// parts it names are those the viewer may see.

#include "server/engine/request.h"
#include "server/engine/selection.h"
#include "server/engine/survey_model.h"
#include "server/engine/viewer.h"

#include <string>

namespace tavro::server {
class TDb;
} // namespace tavro::server

namespace tavro::engine {

using server::TDb;

/// preferenceReport1: "Base,<people>~" and then "<station>,<people>~" for
/// every station named at preference `which` (1 to 3), most named first.
std::string PreferenceReport(const TSurveyModel &model, TDb *db, const TViewer &viewer,
                             int tsaStation, int surveyId, int audienceId, int which,
                             int firstPreference, int secondPreference, int showType);

/// switchingReport1: a TAB-separated table, a heading row and one row per
/// clock hour of the broadcast day, lines ended by CR LF.
std::string SwitchingReport(const TSurveyModel &model, TDb *db, const TViewer &viewer, int surveyId,
                            int stationId, int audienceId, int weekday,
                            const std::string &reportingStations);

struct TDiaryRequest {
  int surveyId = 0;
  std::string sSelectStation, sSelectDemographic, sTSAStation;
  int numSurveys = 1;
  int fWhere = 0, fPlatform = 0, fDays = -2, fStartBand = 0, fEndBand = 83;
};

/// getDiaries: a CSV heading line and one line per matching diary record,
/// lines ended by CR LF.
std::string Diaries(const TSurveyModel &model, TDb *db, const TViewer &viewer,
                    const TDiaryRequest &request);

/// The data pump's request (getData_V1): stations, audiences, day-part
/// groups and index items by number.
struct TDataRequestV1 {
  std::string searchString, breakString, sSelectDay, sSelectStation, sSelectDemographic,
      sSelectTimeBand, sSelectNotStation;
  int fTSAStation = -1;
  std::array<bool, kMeasureCount> measures{};
  std::string sStations, sDemographics;
  int selectedDayPartGroup = -1;
  std::string selectedDayParts;
  int numSurveys = -1;
  std::string acrossIndex, downIndex;
  int fSelectListenToStation = -1;
  std::string fCombiTSA;
  int indexStation = 0, indexAudience = 0, extendedReachWeeks = 0;
};

/// The same request in getData_V5's terms (stations, audiences and the day
/// part group as elements read from the store); what the viewer may not see
/// is refused as if it did not exist.
TDataRequest FromV1(const TSurveyModel &model, TDb *db, const TViewer &viewer,
                    const TDataRequestV1 &v1);

} // namespace tavro::engine
