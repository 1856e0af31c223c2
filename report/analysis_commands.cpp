/*
 * Holds what the main window's further analyses need and opens each analysis dialog over the cube
 * of the moment. The cube is asked for anew on every command, so a cube loaded after construction
 * is used; the dialogs are parented to the main window, which also parents this object.
 * DataPumpOffered is static and reads the settings directly, without an instance.
 */
#include "report/analysis_commands.h"

#include "analyses/frm_data_pump.h"
#include "analyses/frm_respondent_extract.h"
#include "analyses/frm_switching_analysis.h"
#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "report/cube_commands.h"

namespace tavro {

TAnalysisCommands::TAnalysisCommands(IUserDialogs &dialogs, std::function<TLocalRadioCube *()> cube,
                                     TReportPrinter &printer,
                                     TfrmPreferenceAnalysis::THooks preferenceHooks,
                                     QWidget *window)
    : QObject(window), m_dialogs(dialogs), m_cube(std::move(cube)), m_printer(printer),
      m_preferenceHooks(std::move(preferenceHooks)), m_window(window) {}

bool TAnalysisCommands::DataPumpOffered() {
  // A missing key or section reads as false, so "Data Pump" stays hidden by default.
  return TMyIniFile{AnalyserSettingsStore}.ReadBool(DefaultsSection, QStringLiteral("ShowDataPump"),
                                                    false);
}

void TAnalysisCommands::PreferenceAnalysis1Click() {
  // The dialog takes its own copy of the hooks.
  RunCubeDialog<TfrmPreferenceAnalysis>(m_dialogs, m_cube(), m_dialogs, m_printer,
                                        TfrmPreferenceAnalysis::THooks(m_preferenceHooks),
                                        m_window);
}

void TAnalysisCommands::SwitchingAnalysis1Click() {
  RunCubeDialog<TfrmSwitchingAnalysis1>(m_dialogs, m_cube(), m_dialogs, m_window);
}

void TAnalysisCommands::ExportRespondentsActionExecute() {
  RunCubeDialog<TFrmRespondentExtract>(m_dialogs, m_cube(), m_dialogs, m_window);
}

void TAnalysisCommands::DataPumpActionExecute() {
  RunCubeDialog<TfrmDataPump>(m_dialogs, m_cube(), m_dialogs, m_window);
}

} // namespace tavro
