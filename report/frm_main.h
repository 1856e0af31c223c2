#pragma once
// TfrmMain, "Standard Report": the main window. Creating it runs the
// start-up of the program (settings, login, connecting and loading the
// cube on a worker thread, logging in); it then holds the cube, the report
// definition and the three selectors for the rest of the program's life.
//
// The window wires pieces that do the work:
//   TSelectionPanel       (selection_panel.h) the choices: filling the
//                         lists, their rules, reading them into a snapshot
//   TReportPage           (report_page.h) the grid, its sort buttons and the
//                         wait for the report runner (report_runner.h)
//   TStationCommands      (station_commands.h) combination stations, station
//                         search, postcodes, notes
//   TAudienceCommands     (audience_commands.h) the audience builder and the
//                         audiences selector's commands
//   TAnalysisCommands     (analysis_commands.h) the further analyses
//   TPresentationCommands (output/presentation_commands.h) the presentation
//   TBannerStrip, TRecentReportsMenu, the help commands (report/help_commands.h)
// Their handlers keep their names here, forwarding to the piece; a piece
// that wants the report built again emits ReportWanted (RebuildWanted).
//
// The window's own code is split by subject:
//   frm_main.cpp           start-up, connection and help commands
//   frm_main_workflow.cpp  making and wiring the pieces, the session, the
//                          forwarding handlers
//   frm_main_report.cpp    composing the report for the page, files
//   frm_main_output.cpp    exports and printing
//   frm_main_charts.cpp    the chart tabs
//   frm_main_desktop.cpp   shortcuts, recent reports, the window's layout kept

#include "cube/local_radio_cube.h"
#include "preferences/preferred_sort.h"
#include "report/column_widths.h"
#include "report/measures.h"
#include "report/report_conditions.h"
#include "report/report_page.h"
#include "report/report_runner.h"
#include "report/result_table.h"
#include "report/result_text.h"

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QToolButton;

namespace Ui {
class TfrmMain;
}

namespace tavro {

class IUserDialogs;
class TCubeLoadThread;
class TFrmConnectServer;
class TAnalysisCommands;
class TAudienceCommands;
class TfrmAudiencesSelector;
class TfrmStationSearch;
class TfrmStationsSelector;
class TfrmSurveysSelector;
class TReportOutputs;
struct TPrintSource;
class TChartPanel;
enum class TChartKind;
class TQELPresentation;
class TPresentationCommands;
class TBannerStrip;
class TRecentReportsMenu;
class TResultGridModel;
class TSelectionPanel;
class TStationCommands;
class TTavroReport;
struct TReportSelection;

class TfrmMain : public QMainWindow {
  Q_OBJECT
public:
  /// `connectOptions` lets tests shorten the readiness wait.
  explicit TfrmMain(IUserDialogs &dialogs, TCubeConnectOptions connectOptions = {},
                    QWidget *parent = nullptr);
  ~TfrmMain() override;

  /// The start-up: the settings, the login dialog, then connecting and
  /// loading the cube on a worker thread. StartupEnded follows through the
  /// event queue: true once the window is ready, false when the program
  /// must end (login cancelled, the service could not be reached or
  /// loaded, the login was refused; the messages have been shown by then).
  void FormCreate();

  TLocalRadioCube *Cube() const { return m_cube.get(); }
  TTavroReport &Report() const { return *m_report; }
  TfrmStationsSelector &StationsSelector() const { return *m_stationsSelector; }
  TfrmAudiencesSelector &AudiencesSelector() const { return *m_audiencesSelector; }
  TfrmSurveysSelector &SurveysSelector() const { return *m_surveysSelector; }
  /// The choices and their rules.
  TSelectionPanel &Panel() const { return *m_panel; }
  /// The result side: the grid, the sort buttons, the wait for the service.
  TReportPage &Page() const { return *m_page; }
  /// The result as the grid shows it: what every output reads.
  const TResultTable &ResultTable() const;
  /// The texts and states of the selection controls the outputs print.
  TReportConditions ReadConditions() const;
  const TDecimalsTable &Decimals() const { return m_decimals; }
  /// Whether "Export Combo Areas etc" is offered ("IAmZenbo").
  bool ExportComboAreasVisible() const { return m_exportComboAreasVisible; }

  /// The address the banner strip shows now.
  QString BannerAddress() const;
  int BannerCounter() const;

public slots:
  // Start-up, connection and help (frm_main.cpp)
  void ConnecttoServer1Click();
  void Exit1Click();
  void Servers1Click();
  void HelpAction1Execute();
  void About2Click();
  void Server1Click();
  void ApplicationPath1Click();
  void bannerTimerTimer();

  // The session and the report's own commands (frm_main_workflow.cpp)
  void StartSession();
  void FillSelectionLists();
  void PopupMenu1Popup();
  void EnableTotal1Click();
  void DisableTotal1Click();
  void RefreshReportActionExecute();
  void BrandNewReportACtionExecute();

  // The choices: forwarded to the selection panel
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
  void DayPartsActionExecute();

  // Audiences: forwarded to the audience commands
  void PBBuildAudienceClick();
  void AddAsAudience1Click();
  void editAudienceOptionClick();
  void deleteAudienceOptionClick();
  void Explain1Click();
  void Questions1Click();

  // Stations: forwarded to the station commands
  void CombiStationActionExecute();
  void EditCombination1Click();
  void CopyCombiStation1Click();
  void DeleteCombinationStation1Click();
  void ExportComboAreasetc1Click();
  void ViewNotes1Click();
  void AddNote1Click();
  void LookupStationFromPostcodeActionExecute();
  void LookupPostcodesFromStationActionExecute();
  void PBTSAStationSearchClick();
  void PBReportingStationSearchClick();
  void Button1Click(); // "Search" beside "Listeners to"
  void Button2Click(); // "Search" beside "Not listeners to"

  // The further analyses: forwarded to the analysis commands
  void PreferenceAnalysis1Click();
  void SwitchingAnalysis1Click();
  void ExportRespondentsActionExecute();
  void DataPumpActionExecute();

  // The report (frm_main_report.cpp)
  void BuildReport();
  void SortButtonClick(QToolButton *button);
  void SaveReportActionExecute();
  /// "Preferred Sort Order" of the result table's menu.
  void PreferedSortOrder1Click();
  /// User > "Decimals".
  void Decimals1Click();
  void LoadReportActionExecute();
  /// Puts the last single request's record on the clipboard.
  void CopyRequestRecordActionExecute();
  /// Ctrl+C in the grid: the selected cells (with their headings when
  /// more than one is selected) as TAB-separated text and as an HTML table.
  void CopyCellsClick();
  /// Stops waiting for the report being built; its answer is dropped.
  void CancelReportClick();

  // Exports and printing (frm_main_output.cpp)
  void ExporttoHTMLActionExecute();
  void PrintActionExecute();
  void PrintPreviewActionExecute();
  void PrintSetupExecute();
  /// "Export to Text": with the heading lines unless `sender` is null
  /// (the tool bar's "Export to CSV").
  void saveAsCSVActionExecute(QObject *sender);
  void SpeedButton4Click();
  void ExporttoExcelActionExecute();

  // The chart tabs and the presentation (frm_main_charts.cpp)
  /// The output tab changed: the grid for "Report", the chart panel for
  /// the chart tabs; then the chart is rebuilt.
  void RGOutputTypeClick();
  /// The chart of the current tab, from the grid as displayed.
  void BuildChart();
  /// "Add to Presentation": a slide of the current chart.
  void btnAddChartClick();
  void actionStartPresentationExecute();
  void actionClosePresentationExecute();

public:
  /// A slide of `chart` (bars, lines or pies) at the end of the
  /// presentation, which is started first when there is none; `grid` is
  /// the table behind the chart, null for a chart of its own (the further
  /// analyses' charts become pictures).
  void AddChartToPresentation(TChartKind kind, const TChartPanel &chart, const TResultTable *grid);

public:
  /// The report page for a template ("exporttemplate.html",
  /// "printtemplate.html"), created with the default when missing.
  QByteArray reportAsHTML(const QString &templateName) const;
  /// What the outputs keep for the program's run (printer settings, the
  /// save dialog's filter, the session workbook).
  TReportOutputs &Outputs() const { return *m_outputs; }
  /// The station search, kept from its first use; none before.
  TfrmStationSearch *StationSearch() const;
  TChartPanel &ChartPanel() const { return *m_chartPanel; }
  /// The presentation being gathered; null when there is none.
  TQELPresentation *Presentation() const;

signals:
  void StartupEnded(bool started);

protected:
  void showEvent(QShowEvent *event) override;
  /// While a report is being built, asks whether to stop waiting and close.
  void closeEvent(QCloseEvent *event) override;

private:
  // frm_main.cpp
  enum class TLoadPurpose { StartUp, Reconnect };
  void startLoading(TLoadPurpose purpose);
  void cubeLoaded();
  /// The rest of the start-up once the cube is loaded; false when the
  /// program must end.
  bool finishStartUp(TCubeLoadThread &loader);
  bool finishReconnecting(TCubeLoadThread &loader);
  void endStartup(bool started);
  /// All but the status bar (where Cancel is): what waits for long work.
  QList<QWidget *> workParts() const;
  void readSettings();
  bool showLogin();
  void showServersDialog();
  void enableBuiltCommands();
  /// Tells the user once which lines of the settings files were ignored.
  void showIgnoredSettings();
  // Runs what start-up left to say once the window shows (m_afterShow).
  void sayWhatWaited();
  /// The split between the choices and the table, kept between runs.
  void restoreSplitter();
  void saveSplitter();
  // frm_main_output.cpp
  void connectOutputCommands();
  /// The print page, in column blocks for the printer's page.
  TPrintSource printSource() const;
  // frm_main_charts.cpp
  void connectChartCommands();
  // frm_main_desktop.cpp
  void connectDesktopHabits();
  /// Puts `path` at the head of the recent reports.
  void noteRecentReport(const QString &path);
  void openRecentReport(const QString &path);
  /// The size and place of the last run; maximised when there is none.
  void restoreWindowGeometry();
  void saveWindowLayout();

  // frm_main_workflow.cpp
  /// The selectors, the selection panel and the commands, made once.
  void createSelectors();
  void connectHandlers();

  // frm_main_report.cpp
  void buildReport();
  /// How the report's answer is ordered and shown, as the controls and the
  /// definition stand (the calls are composed separately).
  TReportRun reportRun() const;
  void showFilterSummary();
  QString preferredOrder() const;
  TSortOrderKeyParts sortOrderKeyParts() const;
  void setControlsFromReport();

  IUserDialogs &m_dialogs;
  std::unique_ptr<Ui::TfrmMain> ui;
  TCubeConnectOptions m_connectOptions;
  TReportPage *m_page = nullptr;
  QString m_requestRecord;

  QString m_userName;
  QString m_password;
  std::unique_ptr<TLocalRadioCube> m_cube;
  std::unique_ptr<TCubeLoadThread> m_loader;          // while connecting and loading
  std::unique_ptr<TFrmConnectServer> m_connectWindow; // its progress window
  TLoadPurpose m_loadPurpose = TLoadPurpose::StartUp;
  std::unique_ptr<TTavroReport> m_report;
  TfrmStationsSelector *m_stationsSelector = nullptr;
  TfrmAudiencesSelector *m_audiencesSelector = nullptr;
  TfrmSurveysSelector *m_surveysSelector = nullptr;
  TDecimalsTable m_decimals{};
  QString m_shownObstacle; // why the report cannot be asked for, once told
  bool m_exportComboAreasVisible = false;
  bool m_loading = false; // held by the selection panel (HoldReports); BuildReport reads it
  bool m_firstShow = true;
  std::vector<std::function<void()>> m_afterShow; // messages for when the window shows
  TBannerStrip *m_banner = nullptr;
  TReportOutputs *m_outputs = nullptr;
  TSelectionPanel *m_panel = nullptr;
  TStationCommands *m_stationCommands = nullptr;
  TAudienceCommands *m_audienceCommands = nullptr;
  TAnalysisCommands *m_analysisCommands = nullptr;
  TChartPanel *m_chartPanel = nullptr;
  TPresentationCommands *m_presentations = nullptr;
  // frm_main_desktop.cpp
  TRecentReportsMenu *m_recentReports = nullptr;
};

} // namespace tavro
