#pragma once
// TSelectionPanel: the choices of the Standard Report (the breakdowns, the
// station, audience, survey, day-part and condition lists, the measures and
// the boxes beside them) as one controller over the main window's own
// controls, which stay in frm_main.ui under their names. It fills the lists
// from the cube, refills them when the TSA station or a selector's filter
// changes, keeps the enabling rules and runs the handlers of the lists.
//
// Used by TfrmMain, which forwards the design's handlers to it and builds
// the report when it emits ReportWanted, and by the station and audience
// commands, which refill the lists through it after a change.
//
// Quirks:
//   - a handler runs on the user's choice (`activated`); a list set from
//     code fires none, while check boxes fire when ticked from code too;
//   - while Loading() no handler asks for the report (the panel holds it
//     while it sets several controls at once);
//   - the public handlers run inside RunCommand and may be connected
//     straight to signals; the other operations raise and leave that to
//     their caller.

#include "cube/cube_object.h"
#include "report/data_request.h"
#include "report/report_conditions.h"
#include "stations/station_offer.h"

#include <QList>
#include <QObject>
#include <QScopedValueRollback>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class QComboBox;
class QWidget;

namespace Ui {
class TfrmMain;
}

namespace tavro {

class IUserDialogs;
class TfrmAudiencesSelector;
class TfrmStationsSelector;
class TfrmSurveysSelector;
class TLocalDemographic;
class TLocalRadioCube;
class TLocalStation;
class TLocalTAVROQuestion;
class TMyIniFile;
class TTavroReport;

class TSelectionPanel : public QObject {
  Q_OBJECT
public:
  /// The selectors the panel fills and opens.
  struct TSelectors {
    TfrmStationsSelector &stations;
    TfrmAudiencesSelector &audiences;
    TfrmSurveysSelector &surveys;
  };
  /// `cube` answers the window's cube of the moment (none before login);
  /// `loading` is the flag BuildReport reads; `window` parents the dialogs.
  TSelectionPanel(Ui::TfrmMain &ui, IUserDialogs &dialogs, TSelectors selectors,
                  std::function<TLocalRadioCube *()> cube, bool &loading, QWidget *window);

  TLocalRadioCube *Cube() const { return m_cube(); }
  /// True while the panel sets controls from code: no report is asked for.
  bool Loading() const { return m_loading; }
  /// Holds the report back until the answer goes.
  [[nodiscard]] QScopedValueRollback<bool> HoldReports() {
    return QScopedValueRollback<bool>(m_loading, true);
  }

  /// Every list from the cube after login: the breakdowns (without the
  /// excluded questions), every station, audience, time band, survey and
  /// day-part group; "Adults 15+" chosen and ticked where there is one.
  void FillLists(const QStringList &excludedDown, const QStringList &excludedAcross);
  /// The station lists and the stations selector for the TSA station:
  /// the TSA station and its competitors, or every station the selector's
  /// filters accept for the national TSA.
  void RefillStationLists();
  /// "Day Part" from the chosen day-part group.
  void FillDayParts();
  /// Which controls are enabled, from the choices as they stand: "Then
  /// down" only under a first Down that can be broken down, "Reporting
  /// Period" only without each station's own period, "Reporting Station"
  /// only without a station breakdown.
  void ApplyEnablingRules();
  /// The choices of a brand new report: every list at its first entry
  /// (the audiences at "Adults 15+"), no measure, no set, nothing ticked.
  /// The report is asked for twice: after the TSA station and at the end.
  void ResetChoices();

  /// The station chosen in each station list and the ticked stations.
  struct TStationChoices {
    std::vector<std::pair<QComboBox *, TCubeHandle>> chosen;
    QStringList tickedGuids;
  };
  TStationChoices KeepStationChoices() const;
  /// Every station list and the selector from the cube, choices and ticks
  /// as kept.
  void RefillStationChoices(const TStationChoices &kept);
  /// A station whose name changed goes to its sorted place in every list,
  /// chosen where it was.
  void RenameStationEverywhere(TLocalStation *station);
  /// Takes a station out of every list and the selector; answers whether
  /// it was chosen or ticked anywhere (the report then changes).
  bool RemoveStationEverywhere(TLocalStation *station);
  /// The entries of a station list after its placeholder.
  static std::vector<TStationOffer> OffersOf(const QComboBox *list);

  /// The audience chosen in both audience lists and the ticked audiences.
  struct TAudienceChoices {
    QStringList tickedGuids;
    QString audienceText;
    QString indexAudienceText;
  };
  TAudienceChoices KeepAudienceChoices() const;
  /// Refills the audience lists and the selector, choosing the entries of
  /// the kept texts (or, with `orAdults`, "Adults 15+") and ticking the
  /// kept audiences.
  void RefillAudiences(const TAudienceChoices &kept, bool orAdults);
  /// An audience whose name changed shows it in every list.
  void RenameAudienceEverywhere(TLocalDemographic *audience);

  /// The settings' defaults: "Use Own Period", "Supress Refresh" and the
  /// questions left out of the breakdown lists (Town, Postcode, Age and
  /// Area out of Across, written back, when the settings name none).
  void ReadDefaults(TMyIniFile &store);
  const QStringList &ExcludedDown() const { return m_excludedDown; }
  const QStringList &ExcludedAcross() const { return m_excludedAcross; }
  /// FillLists with the questions the settings leave out.
  void FillLists() { FillLists(m_excludedDown, m_excludedAcross); }
  /// The fixed lists (periods, places, days, platforms, weeks) and the
  /// measures, laid out in five columns.
  void FillFixedLists();
  /// What the panel chose by itself and the user should know: the TSA
  /// station a Town or Postcode breakdown set ("" when none is in force).
  QString AutomaticChoiceNote() const;
  /// A snapshot of the choices for one build; `r` holds the breakdowns.
  TReportSelection ReadSelection(const TTavroReport &r);
  /// The texts and states of the choices the outputs print.
  TReportConditions ReadConditions(const QString &producer) const;
  /// Every single choice into the definition, as its list shows it.
  void WriteDefinition(TTavroReport &r, const TReportSelection &selection) const;
  /// The controls that follow the breakdowns of `r` (the selectors'
  /// buttons, the survey list, "Daily Averages", "Day Part").
  void ShowBreakdownControls(const TTavroReport &r);
  /// The choices of a loaded report; answers the ones that could not be
  /// restored, for the user.
  QStringList SetChoicesFromReport(const TTavroReport &r);

  // The handlers of the controls.
  void CBTSAStationClick();
  void RGUserAllClick();
  void CBBreakDownChange();
  void CBBreakDown1Change();
  void CBBreakAcrossClick();
  void CBPeriodicityClick();
  void CBDaypartGroupClick();
  void CBCrossoverDPGClick();
  void CBDayPartClick();
  void CKMeasuresClick();
  void CKSupressRefreshClick();
  void CKUseOwnPeriodClick();
  void PBStationSelectorClick();
  void PBAudienceSelectorClick();
  void PBSurveySelectorClick();
  void SelectAll1Click();
  /// "Day Parts": the day-part groups dialog, then the lists read back.
  void DayPartsActionExecute();

signals:
  /// The choices changed: the report should be built again.
  void ReportWanted();

private:
  void connectControls();
  void fillStation(QComboBox *list, bool national);
  void fillDayPartGroupLists();
  void applyBreakdownRules(const TLocalTAVROQuestion *question);
  void restoreTsaAfterPlaces();
  void refillAudienceLists();
  void addStationEverywhere(TLocalStation *station, const QString &text);
  /// Every list that offers stations, the TSA station first.
  QList<QComboBox *> stationLists() const;

  Ui::TfrmMain *ui; // the window's controls, as in the window
  IUserDialogs &m_dialogs;
  TfrmStationsSelector &m_stationsSelector;
  TfrmAudiencesSelector &m_audiencesSelector;
  TfrmSurveysSelector &m_surveysSelector;
  std::function<TLocalRadioCube *()> m_cube;
  QStringList m_excludedDown;
  QStringList m_excludedAcross;
  bool &m_loading;
  QWidget *m_window;
  // The TSA station a Town or Postcode breakdown chose (compared, never
  // used), its name and the breakdown's, while that choice stands.
  const void *m_placesTsa = nullptr;
  QString m_placesTsaName, m_placesQuestion;
};

} // namespace tavro
