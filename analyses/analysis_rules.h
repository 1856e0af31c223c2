#pragma once
// The rules of the further analyses, without windows: what each dialog
// sends to the service and what it makes of the answer. Used by the
// preference, switching, diary extract and data pump dialogs
// (analyses/frm_*.h) and tested as tables.
//
// Quirks kept on purpose, because users and the service rely on them:
// - A preference filter sends -1 for its entries 0 ("-- None --") and 1
//   (the first station of the list), and at most position + 1 bars are
//   drawn.
// - The switching rows leave the last cell of a row unclosed, and an
//   answer ending in a line end gives a last, empty row. Cell texts are
//   HTML-escaped, so a station name holding "<" cannot break the page.
// - The data pump drops the last line of each station's answer, and sorts
//   the others without regard to letter case.

#include "report/measures.h"
#include "service/soap/qeltavrows.h"

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace tavro {

/// An answer or a file an analysis cannot use; the message says why.
class EAnalysisError : public std::runtime_error {
public:
  explicit EAnalysisError(const QString &message)
      : std::runtime_error(message.toUtf8().toStdString()) {}
  QString Message() const { return QString::fromUtf8(what()); }
};

// ------------------------------------------------------------ preference

/// What a filter list of the preference analysis sends: the station's ID
/// from entry 2 on, -1 for entries 0 and 1 and for no selection.
int PreferenceFilterID(int selectedIndex, int stationID);

struct TPreferenceBar {
  QString label;
  double value = 0;
  bool operator==(const TPreferenceBar &) const = default;
};

/// The bars of a preferenceReport1 answer: records "label,value~", the
/// first the base. `reachPct` divides each value by the base and multiplies
/// by 100. At most `position` + 1 bars. `error` is empty when the whole
/// answer was read; otherwise it says what stopped the reading, and the
/// bars hold what was read before. Values use `locale`'s decimal separator.
struct TPreferenceChart {
  double base = 0;
  QList<TPreferenceBar> bars;
  QString error;
};
TPreferenceChart PreferenceBars(const QString &answer, bool reachPct, int position,
                                const QLocale &locale = QLocale());

// ------------------------------------------------------------- switching

/// The IDs each followed by "," ("12,40,"); empty for none.
QString ReportingStationsText(const QList<int> &stationIDs);

/// The answer of switchingReport1 as HTML table rows: line ends become row
/// breaks, TABs cell breaks, the whole wrapped in "<tr><td>" ... "</tr>".
/// Every figure (all of them count people, as Reach does) is shown with
/// `places` decimals and `locale`'s separators, as the result grid shows
/// Reach.
QString SwitchingRows(const QString &answer, int places, const QLocale &locale = QLocale());

/// The template as it is created when missing.
inline constexpr char SwitchingTemplateDefault[] = "<table border=1>\r\n<%tablecontents%>\r\n"
                                                   "</table>\r\n";

/// The page: every template line with each "<%tablecontents%>" replaced by
/// `rows`, each line ended by CR LF, then one more CR LF.
QString SwitchingPage(const QString &templateText, const QString &rows);

/// The lines of a text, split at CR LF, CR or LF. A final line end does not
/// start another line; the empty text has no lines.
QStringList TextLines(const QString &text);

// -------------------------------------------------------- diary extract

/// The choices of the diary extract dialog, as indices of its lists.
struct TDiaryChoices {
  int surveyID = 0;
  QString listensToElement; // station element; empty for "- National TSA -"
  QString audienceElement;
  QString tsaElement;  // station element; empty for "- National TSA -"
  int periodIndex = 0; // Quarterly, Half Yearly, Yearly
  int whereIndex = 0;
  int platformIndex = 0;
  int dayIndex = 0; // All Week, Weekend, Weekday, Monday .. Sunday
  int startBand = 0;
  int endBand = 0;
};

/// The arguments of getDiaries, named as on the wire.
struct TDiaryArguments {
  int surveyID = 0;
  QString sSelectStation, sSelectDemographic, sTSAStation;
  int numSurveys = 1, fWhere = 0, fPlatform = 0, fDays = -2, fStartBand = 0, fEndBand = 0;
  bool operator==(const TDiaryArguments &) const = default;
};
TDiaryArguments DiaryArguments(const TDiaryChoices &choices);

/// The extract file's bytes: every line of the answer ended by CR LF, in
/// Windows-1252.
QByteArray DiaryCsvBytes(const QString &answer);

// ------------------------------------------------------------ data pump

/// The measures the pump offers, in list order (indices 0 to 20).
const QStringList &PumpMeasureNames();

/// The getData_V1 request for one station. `measures` are indices into
/// PumpMeasureNames; index IDs are 0 for "- None -".
TGetDataV1Params PumpRequest(int stationID, const QList<int> &surveyIDs,
                             const QList<int> &audienceIDs, const QList<int> &measures,
                             int indexStationID, int indexAudienceID);

/// Lines 1 and 2 of the table, each ended by CR LF.
QString PumpHeaderLines(const QStringList &surveyNames, const QList<int> &measures);

/// One station's block: the answer without its heading row and its last
/// line, "~" turned into TABs, each line led by `label` and a TAB, sorted
/// without regard to case, joined by CR LF (none after the last). `label`
/// is the station's list text without its last three characters, trimmed.
QString PumpStationBlock(const QString &listText, const QString &answer);

/// The selections a pump workbook remembers.
struct TPumpSelections {
  QList<int> stations, audiences, measures, surveys;
  bool operator==(const TPumpSelections &) const = default;
};
/// "1,2,~5,~0,3,~200," : each part's items each followed by ",", parts
/// joined by "~".
QString PumpParametersText(const TPumpSelections &s);
/// The reverse; items that are no numbers are left out.
TPumpSelections ParsePumpParameters(const QString &text);

/// The messages for the empty categories, in the order measures, stations,
/// surveys, audiences, each ended by CR LF; empty when none is empty.
QString PumpEmptyCategoryMessages(const TPumpSelections &s);

/// The decimal places of the figures of the pump's table, by column (0 =
/// the first): from the third column on, for each survey, one column per
/// ticked measure in `measures`' order, each with its measure's places
/// (measure indices are those of PumpMeasureNames, the first 21 of the
/// report's measures).
QMap<int, int> PumpColumnPlaces(int surveyCount, const QList<int> &measures,
                                const TDecimalsTable &decimals);

/// The rows of the workbook's sheet "exportparams": A1 the parameters text
/// (read back from there), B1 what it is; then, when `names` holds the
/// names of the ticked stations, audiences, measures and surveys (in that
/// order), a heading row at row 3 and the names under their headings.
QList<QStringList> PumpParametersSheet(const QString &parametersText,
                                       const QList<QStringList> &names);

/// Whether the target name means a workbook: its lower-cased name holds
/// ".xls".
bool IsWorkbookTarget(const QString &fileName);

/// The IDs each followed by "," (the "DataPump" keys).
QString IdListText(const QList<int> &ids);

} // namespace tavro
