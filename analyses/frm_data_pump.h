#pragma once
// TfrmDataPump, "TAVRO Data Pump": one export of figures for many
// stations, audiences, surveys and measures. For every ticked station the
// service is asked once (getData_V1) for the ticked audiences over the
// ticked surveys and measures; the answers become one tab-separated table.
//
// Targets: a name holding ".xls" is a workbook (.xlsx): the table goes into
// its sheet "data", the parameters text into A1 of its sheet
// "exportparams" (analyses/pump_workbook.h; an existing workbook keeps
// everything else). Any other name gets the table as a text file. While
// a workbook export runs, the table is also written to "exporttemp.txt" in
// this user's private temporary folder, so a failure part way leaves what
// was fetched.
//
// Choosing a workbook written by an earlier export restores its ticks. The
// export can be cancelled between stations: what was written so far is
// kept (a workbook gets the stations done), and the user is told. Closing
// the dialog writes the ticks to "QELAnalyser.ini", section "DataPump".
//
// Opened by the main window's "Other Analyses" > "Data Pump", which is
// shown only when "AnalyserSettings.ini" holds "ShowDataPump" = 1 in
// section "Defaults".

#include "analyses/analysis_rules.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace tavro {

class IUserDialogs;
class TLocalRadioCube;

class TfrmDataPump : public QDialog {
  Q_OBJECT
public:
  TfrmDataPump(TLocalRadioCube &cube, IUserDialogs &dialogs, QWidget *parent = nullptr);

  /// The ticks, as the parameters text names them.
  TPumpSelections Selections() const;
  /// Ticks exactly what `s` names.
  void SetSelections(const TPumpSelections &s);

  // The handlers, as the controls run them.
  void lbStationSetsClick();
  void lbAudienceSetsClick();
  /// "...": asks for the target; restores the ticks of an existing workbook.
  void Button4Click();
  /// Sets the target as "..." does once a name is chosen.
  void SetTarget(const QString &fileName);
  /// "Export": answers whether the export ran to its end.
  bool pbExportClick();
  /// Stops a running export after the station being fetched.
  void Cancel() { m_cancelled = true; }
  bool Exporting() const { return m_exporting; }

  /// Called after each station is written (tests cancel from here).
  std::function<void(int done, int total)> onStationDone;

  void done(int result) override;

private:
  void fillSetList(QComboBox *list, const QString &section);
  void runExport(const QString &fileName, const TPumpSelections &s);

  TLocalRadioCube &m_cube;
  IUserDialogs &m_dialogs;
  QWidget *m_choices = nullptr; // every choice, locked while exporting
  QLineEdit *EBFileName = nullptr;
  QComboBox *cbExportSets = nullptr;
  QComboBox *lbStationSets = nullptr;
  QComboBox *lbAudienceSets = nullptr;
  QListWidget *lbStations = nullptr;
  QListWidget *lbDemos = nullptr;
  QListWidget *lbSurveys = nullptr;
  QListWidget *CKMeasures = nullptr;
  QComboBox *CBIndexStation = nullptr;
  QComboBox *CBIndexAudience = nullptr;
  QPushButton *pbExport = nullptr;
  QPushButton *pbCancel = nullptr;
  QProgressBar *ProgressBar1 = nullptr;
  QProgressBar *ProgressBar2 = nullptr;
  bool m_cancelled = false;
  bool m_exporting = false;
};

} // namespace tavro
