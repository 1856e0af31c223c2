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
// was fetched. The workbook's figures are rounded to the user's decimal
// places of their measure and formatted with that many, as the result grid
// shows them; its sheet "exportparams" says what A1 holds and lists the
// selections by name. The end of an export says where the file is, with
// its folder on offer.
//
// Choosing a workbook written by an earlier export restores its ticks. The
// export runs on a thread of its own while the dialog stays responsive; it
// can be cancelled between stations: what was written so far is kept (a
// workbook gets the stations done), and the user is told. Closing
// the dialog writes the ticks to "QELAnalyser.ini", section "DataPump".
//
// Opened by the main window's "Other Analyses" > "Data Pump", which is
// shown only when "AnalyserSettings.ini" holds "ShowDataPump" = 1 in
// section "Defaults".

#include "analyses/analysis_rules.h"
#include "analyses/pump_export.h"

#include "service/soap/qeltavrows.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace tavro {

class IUserDialogs;
class TBackgroundJob;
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
  /// "Export": the export runs on a thread of its own; ExportEnded
  /// follows (through the event queue), also when it is refused at once.
  void pbExportClick();
  /// Stops a running export after the station being written.
  void Cancel() { m_stop->store(true); }
  bool Exporting() const { return m_exporting; }

  /// Called on the export's thread after each station is written (tests
  /// cancel from here, at a known station).
  std::function<void(int done, int total)> onStationDone;

  void done(int result) override;

signals:
  /// The export is over: true when it ran to its end.
  void ExportEnded(bool complete);

private:
  void fillSetList(QComboBox *list, const QString &section);
  /// Answers whether the export started; says why when it did not.
  bool startExport();
  void exportEnded(const QString &failure);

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
  TBackgroundJob *m_job = nullptr;
  std::shared_ptr<std::atomic_bool> m_stop = std::make_shared<std::atomic_bool>(false);
  int m_done = 0;
  int m_total = 0;
  bool m_exporting = false;
};

} // namespace tavro
