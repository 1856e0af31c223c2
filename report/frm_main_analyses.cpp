// The main window's further analyses: "Other Analyses" > "Preference
// Analysis" (and the tool button "Preference Report"), "Switching
// Analysis" (and "Switching Report"), "Export Respondents" and "Data
// Pump". Each opens its dialog for one use. "Data Pump" is shown only when
// "AnalyserSettings.ini" holds "ShowDataPump" = 1 in section "Defaults".

#include "analyses/frm_data_pump.h"
#include "analyses/frm_preference_analysis.h"
#include "analyses/frm_respondent_extract.h"
#include "analyses/frm_switching_analysis.h"
#include "audiences/frm_audiences_selector.h"
#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "foundation/user_dialogs.h"
#include "output/chart_data.h"
#include "output/output_commands.h"
#include "report/frm_main.h"
#include "ui_frm_main.h"

namespace tavro {

namespace {
// The selection the audience builder opens with when the preference analysis asks for a new
// audience. `runAudienceBuilder` receives it by reference and replaces it with what the user
// builds.
const QString DefaultAudienceSelection = QStringLiteral("6,15,15,99,5,~");
} // namespace

// Every analysis but "Export Respondents" and "Data Pump" has two entries, a menu item and a tool
// button, and both go to the same handler.
void TfrmMain::createAnalysisCommands() {
  connect(ui->PreferenceAnalysis1, &QAction::triggered, this, &TfrmMain::PreferenceAnalysis1Click);
  connect(ui->PreferenceReportButtonAction, &QAction::triggered, this,
          &TfrmMain::PreferenceAnalysis1Click);
  connect(ui->SwitchingAnalysis1, &QAction::triggered, this, &TfrmMain::SwitchingAnalysis1Click);
  connect(ui->SwitchingReportButtonAction, &QAction::triggered, this,
          &TfrmMain::SwitchingAnalysis1Click);
  connect(ui->ExportRespondentsAction, &QAction::triggered, this,
          &TfrmMain::ExportRespondentsActionExecute);
  connect(ui->DataPumpAction, &QAction::triggered, this, &TfrmMain::DataPumpActionExecute);
  // The key is read when the commands are wired, and it defaults to false. A missing key or
  // section therefore hides "Data Pump".
  ui->DataPumpAction->setVisible(TMyIniFile{AnalyserSettingsStore}.ReadBool(
      DefaultsSection, QStringLiteral("ShowDataPump"), false));
}

void TfrmMain::PreferenceAnalysis1Click() {
  RunCommand(m_dialogs, [&] {
    // Each analysis does nothing without a cube, for example before the first load has finished.
    if (!m_cube)
      return;
    TfrmPreferenceAnalysis::THooks hooks;
    // The dialog calls this hook to make an audience. The ticks and both lists' texts are read
    // before the builder runs because `refillAudiencesKeeping` rebuilds the lists and restores the
    // choices from these values. The hook answers false when the user cancels the builder.
    hooks.buildAudience = [this] {
      bool added = false;
      RunCommand(m_dialogs, [&] {
        QStringList ticked;
        for (const TLocalDemographic *a : m_audiencesSelector->TickedAudiences())
          ticked << a->GUID;
        const QString audienceText = ui->CBAudience->currentText();
        const QString indexAudienceText = ui->CBIndexAudience->currentText();
        QString name;
        QString selection = DefaultAudienceSelection;
        added = runAudienceBuilder(name, selection,
                                   [&] { m_cube->AddAudience(selection, name, true, true); });
        // `orAdults` is false here, so an index audience whose text is no longer in the list is
        // left unselected rather than moved to "ADULTS 15+".
        if (added)
          refillAudiencesKeeping(ticked, audienceText, indexAudienceText, false);
      });
      return added;
    };
    hooks.addToPresentation = [this](const TChartPanel &chart) {
      // A null grid means the slide is made from the analysis chart alone, with no table behind
      // it.
      AddChartToPresentation(TChartKind::Bar, chart, nullptr);
    };
    // The hooks are moved into the dialog, which lives on the stack only for the modal run.
    TfrmPreferenceAnalysis dialog(*m_cube, m_dialogs, m_outputs->printer, std::move(hooks), this);
    m_dialogs.ExecModal(dialog);
  });
}

void TfrmMain::SwitchingAnalysis1Click() {
  RunCommand(m_dialogs, [&] {
    if (!m_cube)
      return;
    TfrmSwitchingAnalysis1 dialog(*m_cube, m_dialogs, this);
    m_dialogs.ExecModal(dialog);
  });
}

void TfrmMain::ExportRespondentsActionExecute() {
  RunCommand(m_dialogs, [&] {
    if (!m_cube)
      return;
    TFrmRespondentExtract dialog(*m_cube, m_dialogs, this);
    m_dialogs.ExecModal(dialog);
  });
}

void TfrmMain::DataPumpActionExecute() {
  RunCommand(m_dialogs, [&] {
    if (!m_cube)
      return;
    TfrmDataPump dialog(*m_cube, m_dialogs, this);
    m_dialogs.ExecModal(dialog);
  });
}

} // namespace tavro
