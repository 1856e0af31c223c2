#pragma once
// IQELTavroWS: the analysis service as the analyser sees it. Every method is
// one synchronous SOAP call; every failure raises EServiceError. One object
// is used by one thread at a time.
//
// Sessions: a successful login2 answers a session token (the "user GUID"
// the cube keeps). From then on the object sends it with every call in the
// HTTP header "Authorization: Bearer <token>"; a refused login2 ends it.

#include "service/soap/service_error.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <memory>

namespace tavro {

/// Start and end segment of a day part for each weekday, Monday first;
/// -1/-1 where the day part does not cover that day.
struct TDayPartSegments {
  std::array<int, 7> start{-1, -1, -1, -1, -1, -1, -1};
  std::array<int, 7> end{-1, -1, -1, -1, -1, -1, -1};
};

/// The parameters of the Standard Report request, named as on the wire.
struct TGetDataV5Params {
  QString searchString, breakString, sSelectDay, sSelectStation, sSelectDemographic,
      sSelectTimeBand, sSelectNotStation, fTSAStation;
  bool bGetReach = false, bGetHours = false, bGetTSAReach = false, bGetTSAHours = false,
       bGetImpacts = false, bGetTSAPopulation = false, bGetAverageHours = false,
       bGetSampleSize = false, bGetTSAAverageHours = false, bGetReachPct = false,
       bGetMarketShare = false, bGetCommercialShare = false, bGetCommercialHours = false,
       bGetUniqueReach = false, bGetUniqueReachPct = false, bGetPopulationProfile = false,
       bGetIndexPopulation = false, bGetReachProfile = false, bGetIndexReach = false,
       bGetIndexHours = false, bGetIndexImpacts = false, bGetExtendedReach = false,
       bGetAverageAge = false, bGetAverageAgeHours = false, bGetCostEfficiency = false;
  QString sStations, sDemographics, selectedDayPartGroup, selectedDayParts;
  int numSurveys = 0;
  QString acrossIndex, downIndex, fSelectListenToStation, fCombiTSA, indexStation, indexAudience;
  int extendedReachWeeks = 0, iSurveySortOrder = 0;
  QString headerDelimiter, crossoverDP, sAwareStation, sFirstPrefStation, sSecondPrefStation;
  int iPlatform = 0, iWhere = 0;
  // Measures added after the first 25: last on the wire, so that a service
  // that does not know them still reads the rest.
  bool bGetAQHAudience = false, bGetAQHRating = false, bGetHoursPerHead = false;

  /// Calls f(name, field) for every parameter in wire order.
  template <class F>
  void Visit(F &&f);
};

/// The parameters of the older data request the data pump uses.
struct TGetDataV1Params {
  QString searchString, breakString, sSelectDay, sSelectStation, sSelectDemographic,
      sSelectTimeBand, sSelectNotStation;
  int fTSAStation = 0;
  bool bGetReach = false, bGetHours = false, bGetTSAReach = false, bGetTSAHours = false,
       bGetImpacts = false, bGetTSAPopulation = false, bGetAverageHours = false,
       bGetSampleSize = false, bGetTSAAverageHours = false, bGetReachPct = false,
       bGetMarketShare = false, bGetCommercialShare = false, bGetCommercialHours = false,
       bGetUniqueReach = false, bGetUniqueReachPct = false, bGetPopulationProfile = false,
       bGetIndexPopulation = false, bGetReachProfile = false, bGetIndexReach = false,
       bGetIndexHours = false, bGetIndexImpacts = false, bGetExtendedReach = false;
  QString sStations, sDemographics;
  int selectedDayPartGroup = 0;
  QString selectedDayParts;
  int numSurveys = 0;
  QString acrossIndex, downIndex;
  int fSelectListenToStation = 0;
  QString fCombiTSA;
  int indexStation = 0, indexAudience = 0, extendedReachWeeks = 0;

  template <class F>
  void Visit(F &&f);
};

class IQELTavroWS {
public:
  virtual ~IQELTavroWS() = default;

  /// The SOAP address every call is posted to.
  virtual QString SoapAddress() const = 0;

  /// The session sent with every call; empty before a successful login2.
  virtual QString SessionToken() const = 0;
  /// Sends another session from now on (empty: none).
  virtual void SetSessionToken(const QString &token) = 0;

  /// A new proxy to the same service, for a call made on another thread (a
  /// proxy serves one thread at a time). None when this kind of proxy
  /// cannot be copied; the caller then calls on this one.
  virtual std::unique_ptr<IQELTavroWS> Clone() const { return nullptr; }

  /// Keeps the connection open from one call to the next (HTTP keep-alive)
  /// for a proxy that makes many calls in a row, such as the data pump's;
  /// a connection the service has closed meanwhile is opened again.
  virtual void SetKeepAlive(bool) {}

  // Connection and login
  virtual bool isReady() = 0;
  virtual QString login2(const QString &username, const QString &password,
                         const QString &credentials) = 0;
  virtual QString serverList() = 0;

  // Cube lists
  virtual QString Get_QuestionGroupListA(int userID) = 0;
  virtual QByteArray Get_QuestionListCompressed() = 0;
  virtual QString Get_StationList() = 0;
  virtual QString Get_UserStationList2(const QString &userGUID) = 0;
  virtual QString Get_DemographicList2(const QString &userGUID) = 0;
  virtual QString Get_planningDayPartGroupList2(const QString &userGUID) = 0;
  virtual QString Get_TimeBandList() = 0;
  virtual QString Get_surveyList() = 0;

  // User audiences
  virtual void addDemographic2(const QString &userGUID, const QString &searchString,
                               const QString &description, bool fpublished, bool permanent) = 0;
  virtual void updateDemographic2(const QString &demoGUID, const QString &searchString,
                                  const QString &description) = 0;
  virtual void deleteDemographic2(const QString &demoGUID) = 0;

  // Combination stations
  virtual void addStation2(const QString &userGUID, const QString &stationString,
                           const QString &description, bool fPublished, bool permanent,
                           int periodicity) = 0;
  virtual void updateStation2(const QString &stationGUID, const QString &stationString,
                              const QString &description, bool permanent, int periodicity) = 0;
  virtual void deleteStation2(const QString &stationGUID) = 0;

  // Day-part groups and day parts
  virtual QString addDayPartGroup2(const QString &userGUID, const QString &description,
                                   bool fPublished, bool bPermanent) = 0;
  virtual void updateDayPartGroup2(const QString &dayPartGroupGUID, const QString &description) = 0;
  virtual void deleteDayPartGroup2(const QString &dayPartGroupGUID) = 0;
  virtual QString addDayPart2(const QString &dayPartGroupGUID, const QString &description,
                              const TDayPartSegments &segments) = 0;
  virtual void updateDayPart(int dayPartGroupID, int dayPartID, const QString &description,
                             const TDayPartSegments &segments) = 0;
  virtual void deleteDayPart(int dayPartID) = 0;

  // Station queries
  virtual QString stationCompetitorsV1(int stationID, bool bIncludeNational,
                                       bool bIncludeCommercial) = 0;
  virtual QString postCodeStations(int postCodeID) = 0;
  virtual QString stationPostCodes(const QString &industryCode) = 0;
  virtual QString majorPostCodeStations(const QString &sMajorCode) = 0;
  virtual QString getStationNotes(int StationID) = 0;
  virtual bool setStationNotes(int StationID, int userID, const QString &notes) = 0;
  virtual QString industryCodesFromStationIDandSurvey(int stationId, int surveyID) = 0;

  // Analyses
  virtual QString switchingReport1(int surveyid, int stationid, int audienceID, int weekday,
                                   const QString &sReportingStations) = 0;
  virtual QString preferenceReport1(int iTSAStation, int iSurveyID, int iAudience,
                                    int iWhichPreference, int iFirstPreferenceStation,
                                    int iSecondPreferenceStation, int showType) = 0;
  virtual QString getData_V1(const TGetDataV1Params &p) = 0;
  virtual QString getData_V5(const TGetDataV5Params &p) = 0;
  virtual QString getDiaries(int surveyID, const QString &sSelectStation,
                             const QString &sSelectDemographic, const QString &sTSAStation,
                             int numSurveys, int fWhere, int fPlatform, int fDays, int fStartBand,
                             int fEndBand) = 0;

  // Settings and saved sets
  virtual QString questionIniContents() = 0;
  virtual QString getUserGroups(const QString &userGUID, const QString &groupType) = 0;
  virtual QString getCompanyGroups(const QString &userGUID, const QString &groupType) = 0;
  virtual QString getUserGroupMembers(const QString &stationGroupGUID) = 0;
  virtual void saveUserGroup(const QString &userGUID, const QString &groupType,
                             const QString &groupName, const QString &members) = 0;
  virtual void deleteUserGroup(const QString &userGUID, const QString &groupType,
                               const QString &groupName) = 0;
};

// The parameters both data requests share, in wire order: the seven
// selection texts at the start, and the 22 measure flags that follow the
// TSA station.
template <class P, class F>
void VisitSelectionTexts(P &p, F &f) {
  f("searchString", p.searchString);
  f("breakString", p.breakString);
  f("sSelectDay", p.sSelectDay);
  f("sSelectStation", p.sSelectStation);
  f("sSelectDemographic", p.sSelectDemographic);
  f("sSelectTimeBand", p.sSelectTimeBand);
  f("sSelectNotStation", p.sSelectNotStation);
}

// The lists, breakdowns and index choices both versions send after the
// measure flags.
template <class P, class F>
void VisitReportShape(P &p, F &f) {
  f("sStations", p.sStations);
  f("sDemographics", p.sDemographics);
  f("selectedDayPartGroup", p.selectedDayPartGroup);
  f("selectedDayParts", p.selectedDayParts);
  f("numSurveys", p.numSurveys);
  f("acrossIndex", p.acrossIndex);
  f("downIndex", p.downIndex);
  f("fSelectListenToStation", p.fSelectListenToStation);
  f("fCombiTSA", p.fCombiTSA);
  f("indexStation", p.indexStation);
  f("indexAudience", p.indexAudience);
  f("extendedReachWeeks", p.extendedReachWeeks);
}

template <class P, class F>
void VisitMeasureFlags(P &p, F &f) {
  f("bGetReach", p.bGetReach);
  f("bGetHours", p.bGetHours);
  f("bGetTSAReach", p.bGetTSAReach);
  f("bGetTSAHours", p.bGetTSAHours);
  f("bGetImpacts", p.bGetImpacts);
  f("bGetTSAPopulation", p.bGetTSAPopulation);
  f("bGetAverageHours", p.bGetAverageHours);
  f("bGetSampleSize", p.bGetSampleSize);
  f("bGetTSAAverageHours", p.bGetTSAAverageHours);
  f("bGetReachPct", p.bGetReachPct);
  f("bGetMarketShare", p.bGetMarketShare);
  f("bGetCommercialShare", p.bGetCommercialShare);
  f("bGetCommercialHours", p.bGetCommercialHours);
  f("bGetUniqueReach", p.bGetUniqueReach);
  f("bGetUniqueReachPct", p.bGetUniqueReachPct);
  f("bGetPopulationProfile", p.bGetPopulationProfile);
  f("bGetIndexPopulation", p.bGetIndexPopulation);
  f("bGetReachProfile", p.bGetReachProfile);
  f("bGetIndexReach", p.bGetIndexReach);
  f("bGetIndexHours", p.bGetIndexHours);
  f("bGetIndexImpacts", p.bGetIndexImpacts);
  f("bGetExtendedReach", p.bGetExtendedReach);
}

template <class F>
void TGetDataV5Params::Visit(F &&f) {
  VisitSelectionTexts(*this, f);
  f("fTSAStation", fTSAStation);
  VisitMeasureFlags(*this, f);
  f("bGetAverageAge", bGetAverageAge);
  f("bGetAverageAgeHours", bGetAverageAgeHours);
  f("bGetCostEfficiency", bGetCostEfficiency);
  VisitReportShape(*this, f);
  f("iSurveySortOrder", iSurveySortOrder);
  f("headerDelimiter", headerDelimiter);
  f("crossoverDP", crossoverDP);
  f("sAwareStation", sAwareStation);
  f("sFirstPrefStation", sFirstPrefStation);
  f("sSecondPrefStation", sSecondPrefStation);
  f("iPlatform", iPlatform);
  f("iWhere", iWhere);
  f("bGetAQHAudience", bGetAQHAudience);
  f("bGetAQHRating", bGetAQHRating);
  f("bGetHoursPerHead", bGetHoursPerHead);
}

template <class F>
void TGetDataV1Params::Visit(F &&f) {
  VisitSelectionTexts(*this, f);
  f("fTSAStation", fTSAStation);
  VisitMeasureFlags(*this, f);
  VisitReportShape(*this, f);
}

} // namespace tavro
