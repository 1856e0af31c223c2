#include "service/soap/service_operations.h"

#include <algorithm>

namespace tavro {

namespace {

// Shorthands that build one parameter spec of each type; the names are taken as Latin-1.
TParamSpec S(const char *name) { return {QString::fromLatin1(name), TParamType::String}; }
TParamSpec I(const char *name) { return {QString::fromLatin1(name), TParamType::Integer}; }
TParamSpec B(const char *name) { return {QString::fromLatin1(name), TParamType::Boolean}; }

// The fourteen segment parameters of a day part; the Saturday start is
// spelt differently by the add and the update operation.
std::vector<TParamSpec> segmentParams(const char *saturdayStart) {
  // Each weekday contributes its start and then its end, Monday first, which is the order in which
  // TArgs::Segments reads them.
  return {I("MonStartSegment"), I("MonEndSegment"), I("TueStartSegment"), I("TueEndSegment"),
          I("WedStartSegment"), I("WedEndSegment"), I("ThuStartSegment"), I("ThuEndSegment"),
          I("FriStartSegment"), I("FriEndSegment"), I(saturdayStart),     I("SatEndSegment"),
          I("SunStartSegment"), I("SunEndSegment")};
}

// The measure flags shared by both data requests, in wire order.
std::vector<TParamSpec> measureFlags() {
  // The same 22 flags in the same order as VisitMeasureFlags, so a spec and the struct's Visit
  // line up.
  return {B("bGetReach"),           B("bGetHours"),
          B("bGetTSAReach"),        B("bGetTSAHours"),
          B("bGetImpacts"),         B("bGetTSAPopulation"),
          B("bGetAverageHours"),    B("bGetSampleSize"),
          B("bGetTSAAverageHours"), B("bGetReachPct"),
          B("bGetMarketShare"),     B("bGetCommercialShare"),
          B("bGetCommercialHours"), B("bGetUniqueReach"),
          B("bGetUniqueReachPct"),  B("bGetPopulationProfile"),
          B("bGetIndexPopulation"), B("bGetReachProfile"),
          B("bGetIndexReach"),      B("bGetIndexHours"),
          B("bGetIndexImpacts"),    B("bGetExtendedReach")};
}

// Appends the parts in the order given, which keeps wire order when a list is assembled from
// pieces.
std::vector<TParamSpec> concat(std::initializer_list<std::vector<TParamSpec>> parts) {
  std::vector<TParamSpec> all;
  for (const auto &p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<TOperationSpec> buildTable() {
  using R = TResultType;
  // Shared by both data requests as their first seven parameters.
  const std::vector<TParamSpec> selection = {
      S("searchString"),       S("breakString"),     S("sSelectDay"),       S("sSelectStation"),
      S("sSelectDemographic"), S("sSelectTimeBand"), S("sSelectNotStation")};
  // Within an entry, parameter order is wire order; entry order only affects the listing from
  // ServiceOperations and FindOperation's search. getData_V1 and getData_V5 differ in type as well
  // as length. V1 (42 parameters) sends fTSAStation and several shape fields as integers. V5 (56
  // parameters) sends them as text, adds three flags after the shared 22, and appends its extra
  // fields last. Each name must also appear in InvokeOperation, or calling it throws "Unknown
  // operation".
  std::vector<TOperationSpec> ops = {
      {"isReady", {}, R::Boolean},
      {"login2", {S("username"), S("password"), S("credentials")}, R::String},
      {"serverList", {}, R::String},
      {"Get_QuestionGroupListA", {I("userID")}, R::String},
      {"Get_QuestionListCompressed", {}, R::Bytes},
      {"Get_StationList", {}, R::String},
      {"Get_UserStationList2", {S("userGUID")}, R::String},
      {"Get_DemographicList2", {S("userGUID")}, R::String},
      {"Get_planningDayPartGroupList2", {S("userGUID")}, R::String},
      {"Get_TimeBandList", {}, R::String},
      {"Get_surveyList", {}, R::String},
      {"addDemographic2",
       {S("userGUID"), S("searchString"), S("description"), B("fpublished"), B("permanent")},
       R::None},
      {"updateDemographic2", {S("demoGUID"), S("searchString"), S("description")}, R::None},
      {"deleteDemographic2", {S("demoGUID")}, R::None},
      {"addStation2",
       {S("userGUID"), S("stationString"), S("description"), B("fPublished"), B("permanent"),
        I("periodicity")},
       R::None},
      {"updateStation2",
       {S("stationGUID"), S("stationString"), S("description"), B("permanent"), I("periodicity")},
       R::None},
      {"deleteStation2", {S("stationGUID")}, R::None},
      {"addDayPartGroup2",
       {S("userGUID"), S("description"), B("fPublished"), B("bPermanent")},
       R::String},
      {"updateDayPartGroup2", {S("dayPartGroupGUID"), S("description")}, R::None},
      {"deleteDayPartGroup2", {S("dayPartGroupGUID")}, R::None},
      {"addDayPart2",
       concat({{S("dayPartGroupGUID"), S("description")}, segmentParams("SatdayStartSegment")}),
       R::String},
      {"updateDayPart",
       concat({{I("dayPartGroupID"), I("dayPartID"), S("description")},
               segmentParams("SatStartSegment")}),
       R::None},
      {"deleteDayPart", {I("dayPartID")}, R::None},
      {"stationCompetitorsV1",
       {I("stationID"), B("bIncludeNational"), B("bIncludeCommercial")},
       R::String},
      {"postCodeStations", {I("postCodeID")}, R::String},
      {"stationPostCodes", {S("industryCode")}, R::String},
      {"majorPostCodeStations", {S("sMajorCode")}, R::String},
      {"getStationNotes", {I("StationID")}, R::String},
      {"setStationNotes", {I("StationID"), I("userID"), S("notes")}, R::Boolean},
      {"switchingReport1",
       {I("surveyid"), I("stationid"), I("audienceID"), I("weekday"), S("sReportingStations")},
       R::String},
      {"preferenceReport1",
       {I("iTSAStation"), I("iSurveyID"), I("iAudience"), I("iWhichPreference"),
        I("iFirstPreferenceStation"), I("iSecondPreferenceStation"), I("showType")},
       R::String},
      {"getData_V1",
       concat(
           {selection,
            {I("fTSAStation")},
            measureFlags(),
            {S("sStations"), S("sDemographics"), I("selectedDayPartGroup"), S("selectedDayParts"),
             I("numSurveys"), S("acrossIndex"), S("downIndex"), I("fSelectListenToStation"),
             S("fCombiTSA"), I("indexStation"), I("indexAudience"), I("extendedReachWeeks")}}),
       R::String},
      {"getData_V5",
       concat({selection,
               {S("fTSAStation")},
               measureFlags(),
               {B("bGetAverageAge"), B("bGetAverageAgeHours"), B("bGetCostEfficiency")},
               {S("sStations"),
                S("sDemographics"),
                S("selectedDayPartGroup"),
                S("selectedDayParts"),
                I("numSurveys"),
                S("acrossIndex"),
                S("downIndex"),
                S("fSelectListenToStation"),
                S("fCombiTSA"),
                S("indexStation"),
                S("indexAudience"),
                I("extendedReachWeeks"),
                I("iSurveySortOrder"),
                S("headerDelimiter"),
                S("crossoverDP"),
                S("sAwareStation"),
                S("sFirstPrefStation"),
                S("sSecondPrefStation"),
                I("iPlatform"),
                I("iWhere"),
                B("bGetAQHAudience"),
                B("bGetAQHRating"),
                B("bGetHoursPerHead")}}),
       R::String},
      {"getDiaries",
       {I("surveyID"), S("sSelectStation"), S("sSelectDemographic"), S("sTSAStation"),
        I("numSurveys"), I("fWhere"), I("fPlatform"), I("fDays"), I("fStartBand"), I("fEndBand")},
       R::String},
      {"questionIniContents", {}, R::String},
      {"getUserGroups", {S("userGUID"), S("groupType")}, R::String},
      {"getCompanyGroups", {S("userGUID"), S("groupType")}, R::String},
      {"getUserGroupMembers", {S("stationGroupGUID")}, R::String},
      {"saveUserGroup", {S("userGUID"), S("groupType"), S("groupName"), S("members")}, R::None},
      {"deleteUserGroup", {S("userGUID"), S("groupType"), S("groupName")}, R::None},
      {"industryCodesFromStationIDandSurvey", {I("stationId"), I("surveyID")}, R::String},
  };
  // Returned by value; ServiceOperations keeps the only lasting copy.
  return ops;
}

} // namespace

const std::vector<TOperationSpec> &ServiceOperations() {
  // A function-local static, built on first use with thread-safe initialisation; the table never
  // changes afterwards, so pointers from FindOperation stay valid for the program's lifetime.
  static const std::vector<TOperationSpec> table = buildTable();
  return table;
}

// Linear, case-sensitive search; answers nullptr when no entry has that name.
const TOperationSpec *FindOperation(QStringView name) {
  const auto &ops = ServiceOperations();
  const auto it = std::find_if(ops.begin(), ops.end(),
                               [&](const TOperationSpec &op) { return op.name == name; });
  return it == ops.end() ? nullptr : &*it;
}

QString SoapActionOf(const QString &operation) {
  // The action is the service namespace, a '#', then the operation name unchanged, so login2's
  // action ends in "#login2".
  return QLatin1String(ServiceNamespace) + QLatin1Char('#') + operation;
}

} // namespace tavro
