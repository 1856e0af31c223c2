// The main window's pieces and their wiring: the selectors, the selection
// panel and the station, audience and analysis commands are made here
// once; the menus, the tool bar and the pieces' wish for a new report are
// connected; the design's handlers forward to the piece that does the
// work. What stays with the window is the session's start and the
// commands on the report itself (refresh, a brand new report, totals).

#include "audiences/frm_audiences_selector.h"
#include "audiences/frm_stations_selector.h"
#include "audiences/frm_surveys_selector.h"
#include "audiences/saved_sets.h"
#include "foundation/user_dialogs.h"
#include "output/chart_data.h"
#include "output/output_commands.h"
#include "report/analysis_commands.h"
#include "report/audience_commands.h"
#include "report/banner_strip.h"
#include "report/frm_main.h"
#include "report/selection_panel.h"
#include "report/station_commands.h"
#include "report/tavro_report.h"
#include "ui_frm_main.h"

#include <QMenu>

namespace tavro {

// Builds the three selectors, the selection panel and the station, audience and analysis commands,
// each with the window as its Qt parent. The order matters: the panel takes references to the
// three selectors, and the station and audience commands take the panel. m_outputs must already be
// set, because its printer is read at the end. connectHandlers uses every pointer made here, so it
// must run after this.
void TfrmMain::createSelectors() {
  // The stations selector's pointer is the guard. A second call returns at once instead of making
  // a second set of pieces that the pointers would then switch to.
  if (m_stationsSelector)
    return;
  m_stationsSelector = new TfrmStationsSelector(m_dialogs, this);
  m_audiencesSelector = new TfrmAudiencesSelector(m_dialogs, this);
  m_surveysSelector = new TfrmSurveysSelector(this);
  // The panel gets the cube through a lambda, not the pointer. It therefore reads m_cube at each
  // call and sees a cube that is set or replaced after this point.
  m_panel = new TSelectionPanel(
      *ui, m_dialogs, {*m_stationsSelector, *m_audiencesSelector, *m_surveysSelector},
      [this] { return m_cube.get(); }, m_loading, this);

  // The last lambda reads m_exportComboAreasVisible whenever the station commands ask, so a later
  // change to that member reaches them without a rebuild.
  m_stationCommands = new TStationCommands(
      m_dialogs, *m_panel, *m_stationsSelector,
      {ui->CBTSAStation, ui->CBStation, ui->CBListenTo, ui->CBDontListenTo},
      [this] { return m_exportComboAreasVisible; }, this);
  // The stations selector's menu: the station commands, then "Select All".
  auto *stationMenu = new QMenu(m_stationsSelector);
  // The station commands add their entries to the menu first. The actions they return are handed
  // to the selector together with the menu.
  const QList<QAction *> combinationActions = m_stationCommands->AddMenuCommands(stationMenu);
  QAction *selectAll = stationMenu->addAction(QStringLiteral("Select All"));
  selectAll->setObjectName(QStringLiteral("SelectAll1"));
  // Select All goes straight to the panel's slot, not through the window's SelectAll1Click
  // forwarder.
  connect(selectAll, &QAction::triggered, m_panel, &TSelectionPanel::SelectAll1Click);
  m_stationsSelector->SetStationMenu(stationMenu, combinationActions);

  // The captions of the report panel offer "Add as Audience".
  m_audienceCommands = new TAudienceCommands(
      m_dialogs, *m_panel, *m_audiencesSelector,
      {ui->labelStation, ui->labelSurvey, ui->labelAudience, ui->labelDaypartGroup,
       ui->labelCrossoverDPG, ui->labelDayPart, ui->labelCrossoverDP, ui->labelListenTo,
       ui->labelDontListenTo, ui->labelWhereListened, ui->labelDayOfWeek, ui->labelTimeBand,
       ui->labelPlatform, ui->labelExtendedReachWeeks, ui->labelIndexStation,
       ui->labelIndexAudience},
      this);

  // The hooks let the preference analysis reach the window without a reference to it.
  // buildAudience runs the audience commands' AddAudience, and addToPresentation adds the chart as
  // a bar chart. Both lambdas capture this, so they rely on the window's pieces still existing
  // when they are called.
  TfrmPreferenceAnalysis::THooks hooks;
  hooks.buildAudience = [this] { return m_audienceCommands->AddAudience(); };
  hooks.addToPresentation = [this](const TChartPanel &chart) {
    AddChartToPresentation(TChartKind::Bar, chart, nullptr);
  };
  m_analysisCommands = new TAnalysisCommands(
      m_dialogs, [this] { return m_cube.get(); }, m_outputs->printer, std::move(hooks), this);
}

// All three pieces' ReportWanted signals end in BuildReport, so a change from the panel, the
// station commands or the audience commands rebuilds the same report. This dereferences every
// pointer from createSelectors. A second call would connect each signal again, and every signal
// would then build the report twice.
void TfrmMain::connectHandlers() {
  connect(m_panel, &TSelectionPanel::ReportWanted, this, &TfrmMain::BuildReport);
  connect(m_stationCommands, &TStationCommands::ReportWanted, this, &TfrmMain::BuildReport);
  connect(m_audienceCommands, &TAudienceCommands::ReportWanted, this, &TfrmMain::BuildReport);

  // The report.
  connect(ui->PBRefresh, &QPushButton::clicked, this, &TfrmMain::RefreshReportActionExecute);
  // The Refresh button and the Refresh action run the same slot.
  connect(ui->RefreshReportAction, &QAction::triggered, this,
          &TfrmMain::RefreshReportActionExecute);
  connect(ui->BrandNewReportACtion, &QAction::triggered, this,
          &TfrmMain::BrandNewReportACtionExecute);
  connect(ui->SaveReportAction, &QAction::triggered, this, &TfrmMain::SaveReportActionExecute);
  connect(ui->LoadReportAction, &QAction::triggered, this, &TfrmMain::LoadReportActionExecute);
  connect(ui->DecimalsAction, &QAction::triggered, this, &TfrmMain::Decimals1Click);
  connect(ui->PreferredSortOrder1, &QAction::triggered, this, &TfrmMain::PreferedSortOrder1Click);
  connect(ui->CopyRequestRecordAction, &QAction::triggered, this,
          &TfrmMain::CopyRequestRecordActionExecute);
  connect(ui->DayPartsAction, &QAction::triggered, m_panel,
          &TSelectionPanel::DayPartsActionExecute);

  // The grid's menu: totals of the Down question.
  connect(ui->EnableTotal1, &QAction::triggered, this, &TfrmMain::EnableTotal1Click);
  connect(ui->DisableTotal1, &QAction::triggered, this, &TfrmMain::DisableTotal1Click);
  // The two totals actions are checkable so that PopupMenu1Popup can show the Down question's
  // state as a tick on one of them.
  ui->EnableTotal1->setCheckable(true);
  ui->DisableTotal1->setCheckable(true);
  // The grid's menu is a local QMenu, made anew on each right click. exec blocks until the menu
  // closes, and then the menu is destroyed. The actions belong to the form, so they outlive it.
  connect(ui->StringGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("PopupMenu1"));
    menu.addAction(ui->EnableTotal1);
    menu.addAction(ui->DisableTotal1);
    menu.addAction(ui->PreferredSortOrder1);
    // The ticks are set before exec, so the menu opens with the current totals state of the Down
    // question.
    PopupMenu1Popup();
    // The click position is mapped through the grid's viewport to screen coordinates, which is
    // what exec expects.
    menu.exec(ui->StringGrid1->viewport()->mapToGlobal(at));
  });

  // Stations.
  TStationCommands *stations = m_stationCommands;
  // The menu action and the tool bar button's action both trigger the same command, connected
  // straight to the station commands rather than to the window's forwarder.
  for (QAction *action : {ui->CombinationStationsAction, ui->CombiStationsButtonAction})
    connect(action, &QAction::triggered, stations, &TStationCommands::CombiStationActionExecute);
  connect(ui->LookupStationFromPostcodeAction, &QAction::triggered, stations,
          &TStationCommands::LookupStationFromPostcodeActionExecute);
  connect(ui->LookupPostcodesFromStationAction, &QAction::triggered, stations,
          &TStationCommands::LookupPostcodesFromStationActionExecute);

  // Audiences.
  TAudienceCommands *audiences = m_audienceCommands;
  connect(ui->AddAudienceAction, &QAction::triggered, audiences,
          &TAudienceCommands::PBBuildAudienceClick);
  connect(ui->PBBuildAudience, &QPushButton::clicked, audiences,
          &TAudienceCommands::PBBuildAudienceClick);
  connect(ui->QuestionsAction, &QAction::triggered, audiences, &TAudienceCommands::Questions1Click);

  // The further analyses.
  TAnalysisCommands *analyses = m_analysisCommands;
  for (QAction *action : {ui->PreferenceAnalysis1, ui->PreferenceReportButtonAction})
    connect(action, &QAction::triggered, analyses, &TAnalysisCommands::PreferenceAnalysis1Click);
  for (QAction *action : {ui->SwitchingAnalysis1, ui->SwitchingReportButtonAction})
    connect(action, &QAction::triggered, analyses, &TAnalysisCommands::SwitchingAnalysis1Click);
  connect(ui->ExportRespondentsAction, &QAction::triggered, analyses,
          &TAnalysisCommands::ExportRespondentsActionExecute);
  connect(ui->DataPumpAction, &QAction::triggered, analyses,
          &TAnalysisCommands::DataPumpActionExecute);
  // Whether the data pump action shows is decided once, when the handlers are connected.
  ui->DataPumpAction->setVisible(TAnalysisCommands::DataPumpOffered());
}

// ------------------------------------------------------------ the session

void TfrmMain::StartSession() {
  // Fills the selection lists, moves the legacy sets, starts a brand new report, then writes the
  // progress label and shows the banner. m_cube is dereferenced without a check, so a cube must be
  // loaded before the session starts.
  RunCommand(m_dialogs, [&] {
    FillSelectionLists();
    try {
      // A failure to move the legacy sets is shown in a message but does not end the start. The
      // catch lets the new report, the label and the banner follow.
      MoveLegacySets(*m_cube);
    } catch (const std::exception &e) {
      m_dialogs.MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::Error, mbOK);
    }
    BrandNewReportACtionExecute();
    // With an empty baseAddress the label reads "<user name> on the default service". Otherwise
    // the service's address takes the place of those last words.
    const QString address =
        m_cube->baseAddress.isEmpty() ? QStringLiteral("the default service") : m_cube->baseAddress;
    m_page->ProgressLabel()->setText(QStringLiteral("%1 on %2").arg(m_userName, address));
    m_banner->Show();
  });
}

void TfrmMain::FillSelectionLists() {
  RunCommand(m_dialogs, [&] { m_panel->FillLists(); });
}

// With no cube nothing changes, and m_report keeps whatever it held before.
void TfrmMain::BrandNewReportACtionExecute() {
  RunCommand(m_dialogs, [&] {
    if (!m_cube)
      return;
    // The old report is dropped and a fresh one takes its place. The panel's choices are then
    // reset to match it.
    m_report = std::make_unique<TTavroReport>();
    m_panel->ResetChoices();
  });
}

void TfrmMain::RefreshReportActionExecute() {
  RunCommand(m_dialogs, [&] {
    // The action stays disabled while the stations are checked and the report is built, and is
    // enabled again afterwards.
    ui->RefreshReportAction->setEnabled(false);
    // The user's stations as the service has them now: a colleague may
    // have added or deleted shared combinations.
    if (m_cube)
      m_stationCommands->DropVanishedStations();
    // With the box ticked, unticking and reticking it leaves it ticked as before while passing
    // through its handler. With the box unticked, the report is built directly.
    if (ui->CKSupressRefresh->isChecked()) {
      // Its handler builds the report at once (a direct connection).
      ui->CKSupressRefresh->setChecked(false);
      ui->CKSupressRefresh->setChecked(true);
    } else {
      BuildReport();
    }
    ui->RefreshReportAction->setEnabled(true);
  });
}

// Reads m_report without a check, so a report must exist, as BrandNewReportACtionExecute makes
// one. Without a Down question the ticks are left as they were.
void TfrmMain::PopupMenu1Popup() {
  RunCommand(m_dialogs, [&] {
    if (const TLocalTAVROQuestion *down = m_report->downQuestion) {
      const bool on = down->TotalsEnabled();
      ui->EnableTotal1->setChecked(on);
      ui->DisableTotal1->setChecked(!on);
    }
  });
}

// Turns totals on for the Down question and rebuilds. Without a Down question nothing is changed
// and no build runs.
void TfrmMain::EnableTotal1Click() {
  RunCommand(m_dialogs, [&] {
    if (const TLocalTAVROQuestion *down = m_report->downQuestion) {
      down->SetTotalsEnabled(true);
      BuildReport();
    }
  });
}

// The counterpart of EnableTotal1Click: totals off, then a rebuild, and again nothing when there
// is no Down question.
void TfrmMain::DisableTotal1Click() {
  RunCommand(m_dialogs, [&] {
    if (const TLocalTAVROQuestion *down = m_report->downQuestion) {
      down->SetTotalsEnabled(false);
      BuildReport();
    }
  });
}

// ------------------------------------------------------------ forwarding

void TfrmMain::CBTSAStationClick() { m_panel->CBTSAStationClick(); }
// These forwarders dereference the piece pointers, so they must not fire before createSelectors
// has run.
void TfrmMain::RGUserAllClick() { m_panel->RGUserAllClick(); }
void TfrmMain::CBBreakDownChange() { m_panel->CBBreakDownChange(); }
void TfrmMain::CBBreakDown1Change() { m_panel->CBBreakDown1Change(); }
void TfrmMain::CBBreakAcrossClick() { m_panel->CBBreakAcrossClick(); }
void TfrmMain::CBPeriodicityClick() { m_panel->CBPeriodicityClick(); }
void TfrmMain::CBDaypartGroupClick() { m_panel->CBDaypartGroupClick(); }
void TfrmMain::CBCrossoverDPGClick() { m_panel->CBCrossoverDPGClick(); }
void TfrmMain::CBDayPartClick() { m_panel->CBDayPartClick(); }
void TfrmMain::CKMeasuresClick() { m_panel->CKMeasuresClick(); }
void TfrmMain::CKSupressRefreshClick() { m_panel->CKSupressRefreshClick(); }
void TfrmMain::CKUseOwnPeriodClick() { m_panel->CKUseOwnPeriodClick(); }
void TfrmMain::PBStationSelectorClick() { m_panel->PBStationSelectorClick(); }
void TfrmMain::PBAudienceSelectorClick() { m_panel->PBAudienceSelectorClick(); }
void TfrmMain::PBSurveySelectorClick() { m_panel->PBSurveySelectorClick(); }
void TfrmMain::SelectAll1Click() { m_panel->SelectAll1Click(); }
void TfrmMain::DayPartsActionExecute() { m_panel->DayPartsActionExecute(); }

void TfrmMain::PBBuildAudienceClick() { m_audienceCommands->PBBuildAudienceClick(); }
void TfrmMain::AddAsAudience1Click() { m_audienceCommands->AddAsAudience1Click(); }
void TfrmMain::editAudienceOptionClick() { m_audienceCommands->editAudienceOptionClick(); }
void TfrmMain::deleteAudienceOptionClick() { m_audienceCommands->deleteAudienceOptionClick(); }
void TfrmMain::Explain1Click() { m_audienceCommands->Explain1Click(); }
void TfrmMain::Questions1Click() { m_audienceCommands->Questions1Click(); }

void TfrmMain::CombiStationActionExecute() { m_stationCommands->CombiStationActionExecute(); }
void TfrmMain::EditCombination1Click() { m_stationCommands->EditCombination1Click(); }
void TfrmMain::CopyCombiStation1Click() { m_stationCommands->CopyCombiStation1Click(); }
void TfrmMain::DeleteCombinationStation1Click() {
  m_stationCommands->DeleteCombinationStation1Click();
}
void TfrmMain::ExportComboAreasetc1Click() { m_stationCommands->ExportComboAreasetc1Click(); }
void TfrmMain::ViewNotes1Click() { m_stationCommands->ViewNotes1Click(); }
void TfrmMain::AddNote1Click() { m_stationCommands->AddNote1Click(); }
void TfrmMain::LookupStationFromPostcodeActionExecute() {
  m_stationCommands->LookupStationFromPostcodeActionExecute();
}
void TfrmMain::LookupPostcodesFromStationActionExecute() {
  m_stationCommands->LookupPostcodesFromStationActionExecute();
}
void TfrmMain::PBTSAStationSearchClick() { m_stationCommands->PBTSAStationSearchClick(); }
void TfrmMain::PBReportingStationSearchClick() {
  m_stationCommands->PBReportingStationSearchClick();
}
void TfrmMain::Button1Click() { m_stationCommands->Button1Click(); }
void TfrmMain::Button2Click() { m_stationCommands->Button2Click(); }
// Returns the station search window held by the station commands, so the window's callers reach it
// through here.
TfrmStationSearch *TfrmMain::StationSearch() const { return m_stationCommands->StationSearch(); }

void TfrmMain::PreferenceAnalysis1Click() { m_analysisCommands->PreferenceAnalysis1Click(); }
void TfrmMain::SwitchingAnalysis1Click() { m_analysisCommands->SwitchingAnalysis1Click(); }
void TfrmMain::ExportRespondentsActionExecute() {
  m_analysisCommands->ExportRespondentsActionExecute();
}
void TfrmMain::DataPumpActionExecute() { m_analysisCommands->DataPumpActionExecute(); }

} // namespace tavro
