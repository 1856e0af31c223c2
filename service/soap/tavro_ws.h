// Interface of the analysis service, port type IQELTavroWS.
//
// soapcpp2 reads this file at build time and generates both the client proxy
// (used by the analyser and tavro-call) and the server skeleton (used by
// tavro-service), so the two sides can never disagree on the wire form.
//
// Wire form: SOAP 1.1, RPC style, SOAP section-5 encoding, UTF-8. Every
// request is one element named after the operation in the namespace
// urn:qeltavrowsIntf-IQELTavroWS, with one child per parameter in the order
// below; the SOAPAction is the namespace, "#" and the operation name.
//
// Naming: soapcpp2 turns "_USCORE" into "_" on the wire and drops a trailing
// "_", so ns__getData_USCOREV5 is the operation getData_V5 and return_ is the
// result element "return".

// soapcpp2 reads the "//gsoap" lines below as directives only when they
// start exactly so and stay on one line: the formatter keeps out.
// clang-format off
//gsoap ns service name:      IQELTavroWSservice
//gsoap ns service type:      IQELTavroWS
//gsoap ns service binding:   IQELTavroWSbinding
//gsoap ns service port:      http://localhost:8080/webservices/qeltavws.dll/soap/IQELTavroWS
//gsoap ns service namespace: urn:qeltavrowsIntf-IQELTavroWS
//gsoap ns service style:     rpc
//gsoap ns service encoding:  encoded
//gsoap ns schema namespace:  urn:qeltavrowsIntf-IQELTavroWS

#import "stlvector.h"

/// Raw bytes, sent as xsd:base64Binary.
struct xsd__base64Binary {
  unsigned char *__ptr;
  int __size;
};

// ---------------------------------------------------------------------------
// Connection and login

//gsoap ns service method-action: isReady urn:qeltavrowsIntf-IQELTavroWS#isReady
int ns__isReady(bool &return_);

//gsoap ns service method-action: login2 urn:qeltavrowsIntf-IQELTavroWS#login2
int ns__login2(std::string username, std::string password, std::string credentials,
               std::string &return_);

//gsoap ns service method-action: serverList urn:qeltavrowsIntf-IQELTavroWS#serverList
int ns__serverList(std::string &return_);

// ---------------------------------------------------------------------------
// Cube lists

//gsoap ns service method-action: Get_USCOREQuestionGroupListA urn:qeltavrowsIntf-IQELTavroWS#Get_QuestionGroupListA
int ns__Get_USCOREQuestionGroupListA(int userID, std::string &return_);

/// The question list as a compressed container (see the payload codec).
struct ns__Get_USCOREQuestionListCompressedResponse {
  struct xsd__base64Binary return_;
};
//gsoap ns service method-action: Get_USCOREQuestionListCompressed urn:qeltavrowsIntf-IQELTavroWS#Get_QuestionListCompressed
int ns__Get_USCOREQuestionListCompressed(
    struct ns__Get_USCOREQuestionListCompressedResponse &response);

//gsoap ns service method-action: Get_USCOREStationList urn:qeltavrowsIntf-IQELTavroWS#Get_StationList
int ns__Get_USCOREStationList(std::string &return_);

//gsoap ns service method-action: Get_USCOREUserStationList2 urn:qeltavrowsIntf-IQELTavroWS#Get_UserStationList2
int ns__Get_USCOREUserStationList2(std::string userGUID, std::string &return_);

//gsoap ns service method-action: Get_USCOREDemographicList2 urn:qeltavrowsIntf-IQELTavroWS#Get_DemographicList2
int ns__Get_USCOREDemographicList2(std::string userGUID, std::string &return_);

//gsoap ns service method-action: Get_USCOREplanningDayPartGroupList2 urn:qeltavrowsIntf-IQELTavroWS#Get_planningDayPartGroupList2
int ns__Get_USCOREplanningDayPartGroupList2(std::string userGUID, std::string &return_);

//gsoap ns service method-action: Get_USCORETimeBandList urn:qeltavrowsIntf-IQELTavroWS#Get_TimeBandList
int ns__Get_USCORETimeBandList(std::string &return_);

//gsoap ns service method-action: Get_USCOREsurveyList urn:qeltavrowsIntf-IQELTavroWS#Get_surveyList
int ns__Get_USCOREsurveyList(std::string &return_);

// ---------------------------------------------------------------------------
// User audiences

struct ns__addDemographic2Response {};
//gsoap ns service method-action: addDemographic2 urn:qeltavrowsIntf-IQELTavroWS#addDemographic2
int ns__addDemographic2(std::string userGUID, std::string searchString, std::string description,
                        bool fpublished, bool permanent, struct ns__addDemographic2Response &_);

struct ns__updateDemographic2Response {};
//gsoap ns service method-action: updateDemographic2 urn:qeltavrowsIntf-IQELTavroWS#updateDemographic2
int ns__updateDemographic2(std::string demoGUID, std::string searchString, std::string description,
                           struct ns__updateDemographic2Response &_);

struct ns__deleteDemographic2Response {};
//gsoap ns service method-action: deleteDemographic2 urn:qeltavrowsIntf-IQELTavroWS#deleteDemographic2
int ns__deleteDemographic2(std::string demoGUID, struct ns__deleteDemographic2Response &_);

// ---------------------------------------------------------------------------
// Combination stations

struct ns__addStation2Response {};
//gsoap ns service method-action: addStation2 urn:qeltavrowsIntf-IQELTavroWS#addStation2
int ns__addStation2(std::string userGUID, std::string stationString, std::string description,
                    bool fPublished, bool permanent, int periodicity,
                    struct ns__addStation2Response &_);

struct ns__updateStation2Response {};
//gsoap ns service method-action: updateStation2 urn:qeltavrowsIntf-IQELTavroWS#updateStation2
int ns__updateStation2(std::string stationGUID, std::string stationString, std::string description,
                       bool permanent, int periodicity, struct ns__updateStation2Response &_);

struct ns__deleteStation2Response {};
//gsoap ns service method-action: deleteStation2 urn:qeltavrowsIntf-IQELTavroWS#deleteStation2
int ns__deleteStation2(std::string stationGUID, struct ns__deleteStation2Response &_);

// ---------------------------------------------------------------------------
// Day-part groups and day parts

//gsoap ns service method-action: addDayPartGroup2 urn:qeltavrowsIntf-IQELTavroWS#addDayPartGroup2
int ns__addDayPartGroup2(std::string userGUID, std::string description, bool fPublished,
                         bool bPermanent, std::string &return_);

struct ns__updateDayPartGroup2Response {};
//gsoap ns service method-action: updateDayPartGroup2 urn:qeltavrowsIntf-IQELTavroWS#updateDayPartGroup2
int ns__updateDayPartGroup2(std::string dayPartGroupGUID, std::string description,
                            struct ns__updateDayPartGroup2Response &_);

struct ns__deleteDayPartGroup2Response {};
//gsoap ns service method-action: deleteDayPartGroup2 urn:qeltavrowsIntf-IQELTavroWS#deleteDayPartGroup2
int ns__deleteDayPartGroup2(std::string dayPartGroupGUID, struct ns__deleteDayPartGroup2Response &_);

//gsoap ns service method-action: addDayPart2 urn:qeltavrowsIntf-IQELTavroWS#addDayPart2
int ns__addDayPart2(std::string dayPartGroupGUID, std::string description,
                    int MonStartSegment, int MonEndSegment, int TueStartSegment, int TueEndSegment,
                    int WedStartSegment, int WedEndSegment, int ThuStartSegment, int ThuEndSegment,
                    int FriStartSegment, int FriEndSegment, int SatdayStartSegment, int SatEndSegment,
                    int SunStartSegment, int SunEndSegment, std::string &return_);

struct ns__updateDayPartResponse {};
//gsoap ns service method-action: updateDayPart urn:qeltavrowsIntf-IQELTavroWS#updateDayPart
int ns__updateDayPart(int dayPartGroupID, int dayPartID, std::string description,
                      int MonStartSegment, int MonEndSegment, int TueStartSegment, int TueEndSegment,
                      int WedStartSegment, int WedEndSegment, int ThuStartSegment, int ThuEndSegment,
                      int FriStartSegment, int FriEndSegment, int SatStartSegment, int SatEndSegment,
                      int SunStartSegment, int SunEndSegment, struct ns__updateDayPartResponse &_);

struct ns__deleteDayPartResponse {};
//gsoap ns service method-action: deleteDayPart urn:qeltavrowsIntf-IQELTavroWS#deleteDayPart
int ns__deleteDayPart(int dayPartID, struct ns__deleteDayPartResponse &_);

// ---------------------------------------------------------------------------
// Station queries

//gsoap ns service method-action: stationCompetitorsV1 urn:qeltavrowsIntf-IQELTavroWS#stationCompetitorsV1
int ns__stationCompetitorsV1(int stationID, bool bIncludeNational, bool bIncludeCommercial,
                             std::string &return_);

//gsoap ns service method-action: postCodeStations urn:qeltavrowsIntf-IQELTavroWS#postCodeStations
int ns__postCodeStations(int postCodeID, std::string &return_);

//gsoap ns service method-action: stationPostCodes urn:qeltavrowsIntf-IQELTavroWS#stationPostCodes
int ns__stationPostCodes(std::string industryCode, std::string &return_);

//gsoap ns service method-action: majorPostCodeStations urn:qeltavrowsIntf-IQELTavroWS#majorPostCodeStations
int ns__majorPostCodeStations(std::string sMajorCode, std::string &return_);

//gsoap ns service method-action: getStationNotes urn:qeltavrowsIntf-IQELTavroWS#getStationNotes
int ns__getStationNotes(int StationID, std::string &return_);

//gsoap ns service method-action: setStationNotes urn:qeltavrowsIntf-IQELTavroWS#setStationNotes
int ns__setStationNotes(int StationID, int userID, std::string notes, bool &return_);

//gsoap ns service method-action: industryCodesFromStationIDandSurvey urn:qeltavrowsIntf-IQELTavroWS#industryCodesFromStationIDandSurvey
int ns__industryCodesFromStationIDandSurvey(int stationId, int surveyID, std::string &return_);

// ---------------------------------------------------------------------------
// Analyses

//gsoap ns service method-action: switchingReport1 urn:qeltavrowsIntf-IQELTavroWS#switchingReport1
int ns__switchingReport1(int surveyid, int stationid, int audienceID, int weekday,
                         std::string sReportingStations, std::string &return_);

//gsoap ns service method-action: preferenceReport1 urn:qeltavrowsIntf-IQELTavroWS#preferenceReport1
int ns__preferenceReport1(int iTSAStation, int iSurveyID, int iAudience, int iWhichPreference,
                          int iFirstPreferenceStation, int iSecondPreferenceStation, int showType,
                          std::string &return_);

//gsoap ns service method-action: getData_USCOREV1 urn:qeltavrowsIntf-IQELTavroWS#getData_V1
int ns__getData_USCOREV1(
    std::string searchString, std::string breakString, std::string sSelectDay,
    std::string sSelectStation, std::string sSelectDemographic, std::string sSelectTimeBand,
    std::string sSelectNotStation, int fTSAStation,
    bool bGetReach, bool bGetHours, bool bGetTSAReach, bool bGetTSAHours, bool bGetImpacts,
    bool bGetTSAPopulation, bool bGetAverageHours, bool bGetSampleSize, bool bGetTSAAverageHours,
    bool bGetReachPct, bool bGetMarketShare, bool bGetCommercialShare, bool bGetCommercialHours,
    bool bGetUniqueReach, bool bGetUniqueReachPct, bool bGetPopulationProfile,
    bool bGetIndexPopulation, bool bGetReachProfile, bool bGetIndexReach, bool bGetIndexHours,
    bool bGetIndexImpacts, bool bGetExtendedReach,
    std::string sStations, std::string sDemographics, int selectedDayPartGroup,
    std::string selectedDayParts, int numSurveys, std::string acrossIndex, std::string downIndex,
    int fSelectListenToStation, std::string fCombiTSA, int indexStation, int indexAudience,
    int extendedReachWeeks, std::string &return_);

// The last three flags (measures added after the first 25) are pointers, so
// that they may be left out: an analyser that does not know them sends the
// 53 parameters before them.
//gsoap ns service method-action: getData_USCOREV5 urn:qeltavrowsIntf-IQELTavroWS#getData_V5
int ns__getData_USCOREV5(
    std::string searchString, std::string breakString, std::string sSelectDay,
    std::string sSelectStation, std::string sSelectDemographic, std::string sSelectTimeBand,
    std::string sSelectNotStation, std::string fTSAStation,
    bool bGetReach, bool bGetHours, bool bGetTSAReach, bool bGetTSAHours, bool bGetImpacts,
    bool bGetTSAPopulation, bool bGetAverageHours, bool bGetSampleSize, bool bGetTSAAverageHours,
    bool bGetReachPct, bool bGetMarketShare, bool bGetCommercialShare, bool bGetCommercialHours,
    bool bGetUniqueReach, bool bGetUniqueReachPct, bool bGetPopulationProfile,
    bool bGetIndexPopulation, bool bGetReachProfile, bool bGetIndexReach, bool bGetIndexHours,
    bool bGetIndexImpacts, bool bGetExtendedReach, bool bGetAverageAge, bool bGetAverageAgeHours,
    bool bGetCostEfficiency,
    std::string sStations, std::string sDemographics, std::string selectedDayPartGroup,
    std::string selectedDayParts, int numSurveys, std::string acrossIndex, std::string downIndex,
    std::string fSelectListenToStation, std::string fCombiTSA, std::string indexStation,
    std::string indexAudience, int extendedReachWeeks, int iSurveySortOrder,
    std::string headerDelimiter, std::string crossoverDP, std::string sAwareStation,
    std::string sFirstPrefStation, std::string sSecondPrefStation, int iPlatform, int iWhere,
    bool *bGetAQHAudience, bool *bGetAQHRating, bool *bGetHoursPerHead, std::string &return_);

//gsoap ns service method-action: getDiaries urn:qeltavrowsIntf-IQELTavroWS#getDiaries
int ns__getDiaries(int surveyID, std::string sSelectStation, std::string sSelectDemographic,
                   std::string sTSAStation, int numSurveys, int fWhere, int fPlatform, int fDays,
                   int fStartBand, int fEndBand, std::string &return_);

// ---------------------------------------------------------------------------
// Settings and saved sets

//gsoap ns service method-action: questionIniContents urn:qeltavrowsIntf-IQELTavroWS#questionIniContents
int ns__questionIniContents(std::string &return_);

//gsoap ns service method-action: getUserGroups urn:qeltavrowsIntf-IQELTavroWS#getUserGroups
int ns__getUserGroups(std::string userGUID, std::string groupType, std::string &return_);

//gsoap ns service method-action: getCompanyGroups urn:qeltavrowsIntf-IQELTavroWS#getCompanyGroups
int ns__getCompanyGroups(std::string userGUID, std::string groupType, std::string &return_);

//gsoap ns service method-action: getUserGroupMembers urn:qeltavrowsIntf-IQELTavroWS#getUserGroupMembers
int ns__getUserGroupMembers(std::string stationGroupGUID, std::string &return_);

struct ns__saveUserGroupResponse {};
//gsoap ns service method-action: saveUserGroup urn:qeltavrowsIntf-IQELTavroWS#saveUserGroup
int ns__saveUserGroup(std::string userGUID, std::string groupType, std::string groupName,
                      std::string members, struct ns__saveUserGroupResponse &_);

struct ns__deleteUserGroupResponse {};
//gsoap ns service method-action: deleteUserGroup urn:qeltavrowsIntf-IQELTavroWS#deleteUserGroup
int ns__deleteUserGroup(std::string userGUID, std::string groupType, std::string groupName,
                        struct ns__deleteUserGroupResponse &_);
