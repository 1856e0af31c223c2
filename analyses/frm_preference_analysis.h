#pragma once
// TfrmPreferenceAnalysis, "Preference Analysis": for one TSA station, one
// audience and one survey, a bar chart of how many listeners name each
// station as their first, second or third preferred station, optionally
// among only those whose first (and second) preference is a given
// station. The figures come from the service (preferenceReport1); every
// change of a choice asks again and redraws the chart: red bars in the
// order of the answer, "Reach" as given or "Reach %" of the answer's base,
// at most "# Stations" + 1 of them. "Show Stations" charts all stations,
// the commercial ones only, or the non-commercial ones only (the public
// broadcaster's and any other non-commercial station).
//
// Choosing a first-preference station moves "First Preference" on to
// "Second Preference", and a second-preference station moves it on to
// "Third Preference"; the chart is then asked for once, with the new type.
// An answer that cannot be read, and "Reach %" of a base of 0, are shown
// in a message (and under the chart) while the bars read so far stay.
//
// Opened by the main window's "Other Analyses" > "Preference Analysis"
// and its tool button "Preference Report". The main window supplies the
// audience builder (it also refills its own lists and selector) and the
// presentation the chart is added to.

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace tavro {

class IUserDialogs;
class TChartPanel;
struct TChartData;
class TLocalRadioCube;
class TRadioGroup;
class TReportPrinter;

class TfrmPreferenceAnalysis : public QDialog {
  Q_OBJECT
public:
  struct THooks {
    /// Runs the audience builder; true when an audience was added to the
    /// cube. Empty: the button is disabled.
    std::function<bool()> buildAudience;
    /// Adds the chart to the presentation as a picture slide.
    std::function<void(const TChartPanel &)> addToPresentation;
  };

  /// Fills the lists and draws the chart for the first choices (a failure
  /// of that first request is shown under the chart only).
  TfrmPreferenceAnalysis(TLocalRadioCube &cube, IUserDialogs &dialogs, TReportPrinter &printer,
                         THooks hooks, QWidget *parent = nullptr);

  /// The arguments of the next request, in wire order. Raises
  /// EAnalysisError when a list has no choice.
  QList<int> RequestArguments() const;

  // The handlers, as the controls run them.
  void CBTSAStationClick();
  void CBPrimaryChange();
  void CBSecondaryChange();
  void PBBuildAudienceClick();
  /// Asks the service and redraws the chart; false when it failed.
  bool getDataActionExecute();

  TChartPanel &ChartPanel() const { return *m_chart; }
  /// The problem of the last refresh; empty when it went well.
  QString Problem() const;

protected:
  void showEvent(QShowEvent *event) override;

private:
  bool refresh(bool quiet);
  void draw(const TChartData &data);
  void fillAudiences();

  TLocalRadioCube &m_cube;
  IUserDialogs &m_dialogs;
  THooks m_hooks;
  QComboBox *CBTSAStation = nullptr;
  QComboBox *CBAudience = nullptr;
  QComboBox *CBSurvey = nullptr;
  QComboBox *CBPrimary = nullptr;
  QComboBox *CBSecondary = nullptr;
  QPushButton *PBBuildAudience = nullptr;
  TRadioGroup *RGPreferenceType = nullptr;
  TRadioGroup *RGMeasures = nullptr;
  TRadioGroup *RGStationShow = nullptr;
  QSpinBox *EBRowcount = nullptr;
  TChartPanel *m_chart = nullptr;
  QLabel *lblStatus = nullptr;
  bool m_opening = false; // the first drawing, while the dialog is made
};

} // namespace tavro
