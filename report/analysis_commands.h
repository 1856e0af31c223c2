#pragma once
// TAnalysisCommands: the main window's further analyses. "Other Analyses"
// > "Preference Analysis" (and the tool button "Preference Report"),
// "Switching Analysis" (and "Switching Report"), "Export Respondents" and
// "Data Pump". Each opens its dialog over the cube for one use; without a
// cube nothing opens. TfrmMain makes one and connects its actions to it.
//
// "Data Pump" is offered only when "AnalyserSettings.ini" holds
// "ShowDataPump" = 1 in section "Defaults" (DataPumpOffered).
//
// Every public command runs inside RunCommand and may be connected
// straight to a signal.

#include "analyses/frm_preference_analysis.h"

#include <QObject>

#include <functional>

class QWidget;

namespace tavro {

class IUserDialogs;
class TLocalRadioCube;
class TReportPrinter;

class TAnalysisCommands : public QObject {
  Q_OBJECT
public:
  /// `cube` answers the window's cube of the moment; `preferenceHooks`
  /// are what the preference analysis may ask of the window (a new
  /// audience, a slide); `window` parents the dialogs.
  TAnalysisCommands(IUserDialogs &dialogs, std::function<TLocalRadioCube *()> cube,
                    TReportPrinter &printer, TfrmPreferenceAnalysis::THooks preferenceHooks,
                    QWidget *window);

  /// Whether the settings offer "Data Pump".
  static bool DataPumpOffered();

  void PreferenceAnalysis1Click();
  void SwitchingAnalysis1Click();
  void ExportRespondentsActionExecute();
  void DataPumpActionExecute();

private:
  IUserDialogs &m_dialogs;
  std::function<TLocalRadioCube *()> m_cube;
  TReportPrinter &m_printer;
  TfrmPreferenceAnalysis::THooks m_preferenceHooks;
  QWidget *m_window;
};

} // namespace tavro
