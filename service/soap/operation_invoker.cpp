/*
 * Turns an administrator's text arguments into typed values and calls the one IQELTavroWS method
 * that matches the operation's name, wrapping its answer in a TInvokeResult. ConvertArguments
 * checks and converts everything against the operation's spec before any call, so argument errors
 * surface as EArgumentError before anything is sent. TArgs then reads the converted map by wire
 * name. Its Segments and Fill methods assemble the compound parameters of the day-part and data
 * requests. Dispatch is a chain of exact name comparisons, and a name with no branch throws.
 */
#include "service/soap/operation_invoker.h"

#include <QVariant>

namespace tavro {

namespace {

// Converts one argument according to its declared type and throws EArgumentError naming the
// parameter and the rejected text. An Integer is trimmed and parsed as decimal, so " 42 " gives
// 42, while "4x" and values beyond int range fail. A Boolean is trimmed and lowercased first, so "
// YES " gives true.
QVariant convert(const TParamSpec &param, const QString &value) {
  switch (param.type) {
  case TParamType::String:
    return value;
  case TParamType::Integer: {
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    if (!ok)
      throw EArgumentError(QStringLiteral("%1 must be a whole number, not \"%2\"")
                               .arg(param.name, value)
                               .toStdString());
    return n;
  }
  case TParamType::Boolean: {
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("true") || v == QLatin1String("1") || v == QLatin1String("yes"))
      return true;
    if (v == QLatin1String("false") || v == QLatin1String("0") || v == QLatin1String("no"))
      return false;
    throw EArgumentError(QStringLiteral("%1 must be true or false, not \"%2\"")
                             .arg(param.name, value)
                             .toStdString());
  }
  }
  // Reached only when the type holds a value the switch does not name; the result is an invalid
  // QVariant.
  return {};
}

// Supplies the value of a parameter the caller left out: empty text, 0 or false.
QVariant emptyValue(TParamType type) {
  switch (type) {
  case TParamType::String:
    return QString();
  case TParamType::Integer:
    return 0;
  case TParamType::Boolean:
    return false;
  }
  return {};
}

// Typed access to the converted arguments of one call.
struct TArgs {
  // Only a reference is held, so a TArgs must not outlive the map; in InvokeOperation both live
  // for the whole call.
  const QMap<QString, QVariant> &values;
  // A name missing from the map yields an invalid QVariant, which reads as empty text, 0 or false.
  QString Text(const char *name) const { return values.value(QLatin1String(name)).toString(); }
  int Int(const char *name) const { return values.value(QLatin1String(name)).toInt(); }
  bool Bool(const char *name) const { return values.value(QLatin1String(name)).toBool(); }

  // Reads the fourteen segment arguments, Monday first, as index 0 to 6. Saturday (d == 5) takes
  // its start from the name the caller passes, because the add and update operations spell it
  // differently. Its end is always read from "SatEndSegment". Every slot is overwritten, so a day
  // whose arguments were omitted gets 0/0, not the struct's -1/-1.
  TDayPartSegments Segments(const char *saturdayStart) const {
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    TDayPartSegments seg;
    for (int d = 0; d < 7; ++d) {
      const QString day = QLatin1String(days[d]);
      seg.start[d] =
          d == 5 ? Int(saturdayStart) : values.value(day + QLatin1String("StartSegment")).toInt();
      seg.end[d] = values.value(day + QLatin1String("EndSegment")).toInt();
    }
    return seg;
  }

  // Fills a parameter struct whose fields are visited by wire name.
  template <class P>
  P Fill() const {
    // Lets the parameter struct walk its fields in wire order and picks each conversion by the
    // field's static type: QString, bool, or otherwise int.
    P p;
    p.Visit([&](const char *name, auto &field) {
      using T = std::decay_t<decltype(field)>;
      // A field whose name has no entry in the map keeps the empty, zero or false value of an
      // invalid QVariant.
      const QVariant v = values.value(QLatin1String(name));
      if constexpr (std::is_same_v<T, QString>)
        field = v.toString();
      else if constexpr (std::is_same_v<T, bool>)
        field = v.toBool();
      else
        field = v.toInt();
    });
    return p;
  }
};

// Shorthands for the three result shapes; none() has type None and carries no value.
TInvokeResult str(const QString &s) { return {TResultType::String, s, false, {}}; }
TInvokeResult flag(bool b) { return {TResultType::Boolean, {}, b, {}}; }
TInvokeResult none() { return {}; }

} // namespace

// Works in two passes. The first gives every declared parameter a value, converting the supplied
// text or falling back to the empty default. The second rejects any supplied name the spec does
// not declare, compared case-sensitively. Conversion errors are therefore reported before unknown
// names. For example, deleteDayPart with {dayPartID: "7", extra: "x"} converts 7, then throws
// "deleteDayPart has no parameter named extra".
QMap<QString, QVariant> ConvertArguments(const TOperationSpec &op,
                                         const QMap<QString, QString> &args) {
  QMap<QString, QVariant> values;
  for (const TParamSpec &param : op.params)
    values.insert(param.name, args.contains(param.name) ? convert(param, args.value(param.name))
                                                        : emptyValue(param.type));
  for (auto it = args.begin(); it != args.end(); ++it)
    if (!values.contains(it.key()))
      throw EArgumentError(
          QStringLiteral("%1 has no parameter named %2").arg(op.name, it.key()).toStdString());
  return values;
}

TInvokeResult InvokeOperation(IQELTavroWS &ws, const TOperationSpec &op,
                              const QMap<QString, QString> &args) {
  // Converting first keeps every argument error ahead of any network traffic.
  const QMap<QString, QVariant> values = ConvertArguments(op, args);
  const TArgs a{values};
  const QString &n = op.name;
  // Exact, case-sensitive comparison with the spec's name; an operation must be spelt identically
  // here and in the operation table.
  auto is = [&](const char *name) { return n == QLatin1String(name); };

  if (is("isReady"))
    return flag(ws.isReady());
  if (is("login2"))
    return str(ws.login2(a.Text("username"), a.Text("password"), a.Text("credentials")));
  if (is("serverList"))
    return str(ws.serverList());
  if (is("Get_QuestionGroupListA"))
    return str(ws.Get_QuestionGroupListA(a.Int("userID")));
  // The answer bytes are passed through unchanged; nothing here decodes them.
  if (is("Get_QuestionListCompressed"))
    return {TResultType::Bytes, {}, false, ws.Get_QuestionListCompressed()};
  if (is("Get_StationList"))
    return str(ws.Get_StationList());
  if (is("Get_UserStationList2"))
    return str(ws.Get_UserStationList2(a.Text("userGUID")));
  if (is("Get_DemographicList2"))
    return str(ws.Get_DemographicList2(a.Text("userGUID")));
  if (is("Get_planningDayPartGroupList2"))
    return str(ws.Get_planningDayPartGroupList2(a.Text("userGUID")));
  if (is("Get_TimeBandList"))
    return str(ws.Get_TimeBandList());
  if (is("Get_surveyList"))
    return str(ws.Get_surveyList());
  // The comma operator makes the void call and then returns an empty None result.
  if (is("addDemographic2"))
    return ws.addDemographic2(a.Text("userGUID"), a.Text("searchString"), a.Text("description"),
                              a.Bool("fpublished"), a.Bool("permanent")),
           none();
  if (is("updateDemographic2"))
    return ws.updateDemographic2(a.Text("demoGUID"), a.Text("searchString"), a.Text("description")),
           none();
  if (is("deleteDemographic2"))
    return ws.deleteDemographic2(a.Text("demoGUID")), none();
  if (is("addStation2"))
    return ws.addStation2(a.Text("userGUID"), a.Text("stationString"), a.Text("description"),
                          a.Bool("fPublished"), a.Bool("permanent"), a.Int("periodicity")),
           none();
  if (is("updateStation2"))
    return ws.updateStation2(a.Text("stationGUID"), a.Text("stationString"), a.Text("description"),
                             a.Bool("permanent"), a.Int("periodicity")),
           none();
  if (is("deleteStation2"))
    return ws.deleteStation2(a.Text("stationGUID")), none();
  if (is("addDayPartGroup2"))
    return str(ws.addDayPartGroup2(a.Text("userGUID"), a.Text("description"), a.Bool("fPublished"),
                                   a.Bool("bPermanent")));
  if (is("updateDayPartGroup2"))
    return ws.updateDayPartGroup2(a.Text("dayPartGroupGUID"), a.Text("description")), none();
  if (is("deleteDayPartGroup2"))
    return ws.deleteDayPartGroup2(a.Text("dayPartGroupGUID")), none();
  // The add operation names its Saturday start "SatdayStartSegment", the update below
  // "SatStartSegment", matching their entries in the operation table.
  if (is("addDayPart2"))
    return str(ws.addDayPart2(a.Text("dayPartGroupGUID"), a.Text("description"),
                              a.Segments("SatdayStartSegment")));
  if (is("updateDayPart"))
    return ws.updateDayPart(a.Int("dayPartGroupID"), a.Int("dayPartID"), a.Text("description"),
                            a.Segments("SatStartSegment")),
           none();
  if (is("deleteDayPart"))
    return ws.deleteDayPart(a.Int("dayPartID")), none();
  if (is("stationCompetitorsV1"))
    return str(ws.stationCompetitorsV1(a.Int("stationID"), a.Bool("bIncludeNational"),
                                       a.Bool("bIncludeCommercial")));
  if (is("postCodeStations"))
    return str(ws.postCodeStations(a.Int("postCodeID")));
  if (is("stationPostCodes"))
    return str(ws.stationPostCodes(a.Text("industryCode")));
  if (is("majorPostCodeStations"))
    return str(ws.majorPostCodeStations(a.Text("sMajorCode")));
  if (is("getStationNotes"))
    return str(ws.getStationNotes(a.Int("StationID")));
  if (is("setStationNotes"))
    return flag(ws.setStationNotes(a.Int("StationID"), a.Int("userID"), a.Text("notes")));
  if (is("industryCodesFromStationIDandSurvey"))
    return str(ws.industryCodesFromStationIDandSurvey(a.Int("stationId"), a.Int("surveyID")));
  if (is("switchingReport1"))
    return str(ws.switchingReport1(a.Int("surveyid"), a.Int("stationid"), a.Int("audienceID"),
                                   a.Int("weekday"), a.Text("sReportingStations")));
  if (is("preferenceReport1"))
    return str(ws.preferenceReport1(a.Int("iTSAStation"), a.Int("iSurveyID"), a.Int("iAudience"),
                                    a.Int("iWhichPreference"), a.Int("iFirstPreferenceStation"),
                                    a.Int("iSecondPreferenceStation"), a.Int("showType")));
  // Fill relies on the struct's Visit names matching the spec's parameter names; a mismatched name
  // would silently send a default value.
  if (is("getData_V1"))
    return str(ws.getData_V1(a.Fill<TGetDataV1Params>()));
  if (is("getData_V5"))
    return str(ws.getData_V5(a.Fill<TGetDataV5Params>()));
  if (is("getDiaries"))
    return str(ws.getDiaries(a.Int("surveyID"), a.Text("sSelectStation"),
                             a.Text("sSelectDemographic"), a.Text("sTSAStation"),
                             a.Int("numSurveys"), a.Int("fWhere"), a.Int("fPlatform"),
                             a.Int("fDays"), a.Int("fStartBand"), a.Int("fEndBand")));
  if (is("questionIniContents"))
    return str(ws.questionIniContents());
  if (is("getUserGroups"))
    return str(ws.getUserGroups(a.Text("userGUID"), a.Text("groupType")));
  if (is("getCompanyGroups"))
    return str(ws.getCompanyGroups(a.Text("userGUID"), a.Text("groupType")));
  if (is("getUserGroupMembers"))
    return str(ws.getUserGroupMembers(a.Text("stationGroupGUID")));
  if (is("saveUserGroup"))
    return ws.saveUserGroup(a.Text("userGUID"), a.Text("groupType"), a.Text("groupName"),
                            a.Text("members")),
           none();
  if (is("deleteUserGroup"))
    return ws.deleteUserGroup(a.Text("userGUID"), a.Text("groupType"), a.Text("groupName")), none();

  // Reached for a spec whose name has no branch above; nothing has been sent by this point.
  throw EArgumentError(QStringLiteral("Unknown operation %1").arg(n).toStdString());
}

} // namespace tavro
