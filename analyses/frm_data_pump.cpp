/*
 * Dialog of the data pump: the user picks a target file, stations, audiences, surveys and
 * measures, and the export builds one getData_V1 request per ticked station and hands them to
 * ExportPump on a background job. The station and audience lists come from the cube and from named
 * sets in the analyser settings, and choosing an existing workbook re-ticks the selections it
 * remembers. startExport copies every widget and cube value it needs into a shared TPumpRun before
 * starting, so the job works only on that copy. exportEnded, reached through the job's Finished or
 * Failed signal, unlocks the choices and reports the outcome. Closing during an export cancels it
 * instead; otherwise closing stores the ticked survey, station and audience IDs.
 */
#include "analyses/frm_data_pump.h"

#include "analyses/analysis_widgets.h"
#include "analyses/pump_workbook.h"
#include "cube/local_radio_cube.h"
#include "foundation/background_job.h"
#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "foundation/text_utils.h"
#include "output/output_commands.h"
#include "output/output_files.h"
#include "report/measures.h"
#include "widgets/combo_lists.h"
#include "widgets/named_widgets.h"
#include "widgets/qt_user_dialogs.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <algorithm>

namespace tavro {

namespace {

// The item data role holding each list entry's ID; the item text is only for display.
constexpr int IdRole = Qt::UserRole + 1;
const QString None = QStringLiteral("- None -");

// Every check-list entry is created unticked with its ID under IdRole; callers tick it afterwards
// when needed.
QListWidgetItem *addCheckItem(QListWidget *list, const QString &text, int id) {
  auto *item = new QListWidgetItem(text, list);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
  item->setCheckState(Qt::Unchecked);
  item->setData(IdRole, id);
  return item;
}

// Collects the IDs of ticked entries in list order, so for the measure list they ascend by measure
// index.
QList<int> tickedIds(const QListWidget *list) {
  QList<int> ids;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == Qt::Checked)
      ids << list->item(i)->data(IdRole).toInt();
  return ids;
}

// Ticks the listed IDs and unticks every other entry; IDs with no entry in the list are ignored.
void tickExactly(QListWidget *list, const QList<int> &ids) {
  for (int i = 0; i < list->count(); ++i)
    list->item(i)->setCheckState(ids.contains(list->item(i)->data(IdRole).toInt()) ? Qt::Checked
                                                                                   : Qt::Unchecked);
}

// Both sides are wrapped in commas so that ID 1 does not match inside "12,40,": ",12,40,," is
// searched for ",1," and it is not found.
bool inSet(int id, const QString &value) {
  return (QLatin1Char(',') + value + QLatin1Char(','))
      .contains(QLatin1Char(',') + QString::number(id) + QLatin1Char(','));
}

template <class T>
std::vector<T *> sortedByName(const auto &list) {
  std::vector<T *> items(list.begin(), list.end());
  std::stable_sort(items.begin(), items.end(), [](const T *a, const T *b) {
    return a->name.compare(b->name, Qt::CaseInsensitive) < 0;
  });
  return items;
}

QGroupBox *group(QWidget *owner, const char *name, const QString &title) {
  auto *box = new QGroupBox(title, owner);
  box->setObjectName(QLatin1String(name));
  box->setAccessibleName(CaptionText(title));
  return box;
}

} // namespace

TfrmDataPump::TfrmDataPump(TLocalRadioCube &cube, IUserDialogs &dialogs, QWidget *parent)
    : QDialog(parent), m_cube(cube), m_dialogs(dialogs) {
  setObjectName(QStringLiteral("frmDataPump"));
  setWindowTitle(QStringLiteral("TAVRO Data Pump"));
  setWindowFlag(Qt::WindowMaximizeButtonHint);

  // Target
  auto *target = group(this, "GroupBox1", QStringLiteral("Target"));
  EBFileName = new QLineEdit(target);
  EBFileName->setObjectName(QStringLiteral("EBFileName"));
  EBFileName->setAccessibleName(QStringLiteral("Target file"));
  // Read-only: the name comes from the browse button through SetTarget.
  EBFileName->setReadOnly(true);
  auto *browse = NamedButton(target, "Button4", QStringLiteral("..."),
                             QStringLiteral("Choose the target file"));
  browse->setMaximumWidth(36);
  cbExportSets = NamedCombo(target, "cbExportSets", QStringLiteral("Export Set"));
  cbExportSets->setEnabled(false);
  auto *targetLayout = new QGridLayout(target);
  targetLayout->addWidget(new QLabel(QStringLiteral("File"), target), 0, 0);
  targetLayout->addWidget(EBFileName, 0, 1);
  targetLayout->addWidget(browse, 0, 2);
  targetLayout->addWidget(new QLabel(QStringLiteral("Export Set"), target), 1, 0);
  targetLayout->addWidget(cbExportSets, 1, 1, 1, 2);

  // Stations, audiences, surveys, measures
  auto *stations = group(this, "GroupBox2", QStringLiteral("Stations"));
  lbStationSets = NamedCombo(stations, "lbStationSets", QStringLiteral("Station set"));
  lbStations = NamedListWidget(stations, "lbStations", QStringLiteral("Stations"));
  auto *stationsLayout = new QVBoxLayout(stations);
  auto *stationSetRow = new QHBoxLayout;
  stationSetRow->addWidget(new QLabel(QStringLiteral("Set"), stations));
  stationSetRow->addWidget(lbStationSets, 1);
  stationsLayout->addLayout(stationSetRow);
  stationsLayout->addWidget(lbStations, 1);

  auto *audiences = group(this, "GroupBox3", QStringLiteral("Audiences"));
  lbAudienceSets = NamedCombo(audiences, "lbAudienceSets", QStringLiteral("Audience set"));
  lbDemos = NamedListWidget(audiences, "lbDemos", QStringLiteral("Audiences"));
  auto *audiencesLayout = new QVBoxLayout(audiences);
  auto *audienceSetRow = new QHBoxLayout;
  audienceSetRow->addWidget(new QLabel(QStringLiteral("Set"), audiences));
  audienceSetRow->addWidget(lbAudienceSets, 1);
  audiencesLayout->addLayout(audienceSetRow);
  audiencesLayout->addWidget(lbDemos, 1);

  auto *surveys = group(this, "GroupBox4", QStringLiteral("Surveys"));
  lbSurveys = NamedListWidget(surveys, "lbSurveys", QStringLiteral("Surveys"));
  (new QVBoxLayout(surveys))->addWidget(lbSurveys);

  auto *measures = group(this, "GroupBox5", QStringLiteral("Measures"));
  CKMeasures = NamedListWidget(measures, "CKMeasures", QStringLiteral("Measures"));
  CBIndexStation = NamedCombo(measures, "CBIndexStation", QStringLiteral("Index Station"));
  CBIndexAudience = NamedCombo(measures, "CBIndexAudience", QStringLiteral("Index Audience"));
  auto *measuresLayout = new QVBoxLayout(measures);
  measuresLayout->addWidget(CKMeasures, 1);
  measuresLayout->addWidget(new QLabel(QStringLiteral("Index Station"), measures));
  measuresLayout->addWidget(CBIndexStation);
  measuresLayout->addWidget(new QLabel(QStringLiteral("Index Audience"), measures));
  measuresLayout->addWidget(CBIndexAudience);

  // Buttons and progress
  pbExport = NamedButton(this, "pbExport", QStringLiteral("&Export"), QStringLiteral("Export"));
  // Export stays disabled until SetTarget receives a target name.
  pbExport->setEnabled(false);
  pbCancel = NamedButton(this, "pbCancel", QStringLiteral("Cancel"), QStringLiteral("Cancel"));
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setAccessibleName(QStringLiteral("Stations done"));
  ProgressBar1->setFormat(QStringLiteral("%v of %m stations"));
  ProgressBar1->setValue(0);
  ProgressBar2 = new QProgressBar(this);
  ProgressBar2->setObjectName(QStringLiteral("ProgressBar2"));
  ProgressBar2->setAccessibleName(QStringLiteral("Service call"));
  ProgressBar2->setTextVisible(false);
  // At rest the range is 0 to 1; startExport sets 0 to 0, which Qt shows as a busy bar, and
  // exportEnded restores it.
  ProgressBar2->setRange(0, 1);
  ProgressBar2->setValue(0);
  ProgressBar2->setMaximumWidth(120);

  auto *lists = new QHBoxLayout;
  lists->addWidget(stations, 3);
  lists->addWidget(audiences, 3);
  lists->addWidget(surveys, 2);
  lists->addWidget(measures, 2);
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(ProgressBar1, 1);
  bottom->addWidget(ProgressBar2);
  bottom->addWidget(pbExport);
  bottom->addWidget(pbCancel);
  // m_choices holds everything the user can pick, so one setEnabled call locks or unlocks all
  // choices around an export.
  m_choices = new QWidget(this);
  auto *choices = new QVBoxLayout(m_choices);
  choices->setContentsMargins(0, 0, 0, 0);
  choices->addWidget(target);
  choices->addLayout(lists, 1);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(m_choices, 1);
  layout->addLayout(bottom);
  resize(1150, 640);

  // The lists
  fillSetList(lbStationSets, QStringLiteral("StationSets"));
  fillSetList(lbAudienceSets, QStringLiteral("AudienceSets"));
  fillSetList(cbExportSets, QStringLiteral("ExportSets"));
  // The set handlers are called directly to fill the station, audience and index lists, because
  // setCurrentIndex does not emit activated.
  lbStationSetsClick();
  lbAudienceSetsClick();
  for (const TLocalSurvey *s : m_cube.surveys)
    addCheckItem(lbSurveys, s->name, s->ID);
  // Measure entries use their index as ID, which is what PumpRequest, PumpHeaderLines and
  // PumpColumnPlaces expect.
  for (int m = 0; m < PumpMeasureNames().size(); ++m)
    addCheckItem(CKMeasures, PumpMeasureNames()[m], m);

  connect(lbStationSets, &QComboBox::activated, this, [this] { lbStationSetsClick(); });
  connect(lbAudienceSets, &QComboBox::activated, this, [this] { lbAudienceSetsClick(); });
  connect(browse, &QPushButton::clicked, this, [this] { Button4Click(); });
  // Enter in the file name box reads the workbook's ticks again.
  connect(EBFileName, &QLineEdit::returnPressed, this, [this] {
    if (!EBFileName->text().isEmpty())
      SetTarget(EBFileName->text());
  });
  connect(pbExport, &QPushButton::clicked, this, [this] { pbExportClick(); });
  m_job = new TBackgroundJob(this);
  // m_done keeps the last count so that a cancelled export can say how many stations were done.
  connect(m_job, &TBackgroundJob::Progress, this, [this](int done, int) {
    m_done = done;
    ProgressBar1->setValue(done);
  });
  // Finished and Failed both end in exportEnded, where an empty text means success.
  connect(m_job, &TBackgroundJob::Finished, this, [this] { exportEnded({}); });
  connect(m_job, &TBackgroundJob::Failed, this, &TfrmDataPump::exportEnded);
  // The same button cancels a running export or closes the dialog.
  connect(pbCancel, &QPushButton::clicked, this, [this] {
    if (m_exporting)
      Cancel();
    else
      reject();
  });
  KeepTitleVisible(*this);
}

void TfrmDataPump::fillSetList(QComboBox *list, const QString &section) {
  list->clear();
  // Entry 0 is always "- None -", so an index above 0 means a named set is chosen; the set names
  // are the keys of the given settings section.
  list->addItem(None);
  QStringList names;
  TMyIniFile(QELAnalyserStore).ReadSection(section, names);
  list->addItems(names);
  list->setCurrentIndex(0);
}

void TfrmDataPump::lbStationSetsClick() {
  lbStations->clear();
  CBIndexStation->clear();
  // The index combo lists every station in cube order, whatever set is chosen, with "- None -"
  // first and a null pointer behind it.
  AddEntry(CBIndexStation, None, nullptr);
  for (TLocalStation *s : m_cube.stations)
    AddEntry(CBIndexStation, s->name, s);
  // With no set, all stations are listed unticked; with a set, only its members are listed, all
  // ticked and sorted by name.
  const bool chosen = lbStationSets->currentIndex() > 0;
  const QString value =
      chosen ? TMyIniFile(QELAnalyserStore)
                   .ReadString(QStringLiteral("StationSets"), lbStationSets->currentText(), {})
             : QString();
  for (const TLocalStation *s : sortedByName<TLocalStation>(m_cube.stations))
    if (!chosen || inSet(s->ID, value))
      addCheckItem(lbStations, s->DisplayName(), s->ID)
          ->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
  CBIndexStation->setCurrentIndex(0);
}

void TfrmDataPump::lbAudienceSetsClick() {
  lbDemos->clear();
  CBIndexAudience->clear();
  AddEntry(CBIndexAudience, None, nullptr);
  for (TLocalDemographic *a : m_cube.audiences)
    AddEntry(CBIndexAudience, a->name, a);
  const bool chosen = lbAudienceSets->currentIndex() > 0;
  const QString value =
      chosen ? TMyIniFile(QELAnalyserStore)
                   .ReadString(QStringLiteral("AudienceSets"), lbAudienceSets->currentText(), {})
             : QString();
  for (const TLocalDemographic *a : sortedByName<TLocalDemographic>(m_cube.audiences))
    if (!chosen || inSet(a->ID, value))
      addCheckItem(lbDemos, a->name, a->ID)->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
  // The index audience is reset to the entry named "Adults 15+", matched without regard to case.
  CBIndexAudience->setCurrentIndex(FindTextNoCase(CBIndexAudience, QStringLiteral("Adults 15+")));
}

TPumpSelections TfrmDataPump::Selections() const {
  // The order must match TPumpSelections: stations, audiences, measures, surveys.
  return {tickedIds(lbStations), tickedIds(lbDemos), tickedIds(CKMeasures), tickedIds(lbSurveys)};
}

void TfrmDataPump::SetSelections(const TPumpSelections &s) {
  tickExactly(lbStations, s.stations);
  tickExactly(lbDemos, s.audiences);
  tickExactly(CKMeasures, s.measures);
  tickExactly(lbSurveys, s.surveys);
}

void TfrmDataPump::Button4Click() {
  // A workbook is added to (its other sheets kept), so choosing one is not
  // met with "replace it?"; a text file is replaced, and asked about here.
  const QString name = m_dialogs.UpdateFileName(
      QStringLiteral("Export to"), QFileInfo(EBFileName->text()).absolutePath(),
      QStringLiteral("Excel Files (*.xlsx);;Text Files (*.txt);;All Files (*)"),
      QStringLiteral("xlsx"));
  // An empty name leaves the target and the ticks as they were.
  if (name.isEmpty())
    return;
  // Workbooks skip the question because they are added to; for a text file the user can still
  // refuse here.
  if (!IsWorkbookTarget(name) && QFileInfo::exists(name) &&
      m_dialogs.MessageDlg(QStringLiteral("%1 exists already. Replace it?").arg(ShownPath(name)),
                           TMsgDlgType::Confirmation, mbYes | mbNo) != mrYes)
    return;
  SetTarget(name);
}

void TfrmDataPump::SetTarget(const QString &fileName) {
  EBFileName->setText(fileName);
  // Any target enables Export; only existing workbooks go on to have their remembered selections
  // read.
  pbExport->setEnabled(true);
  if (!IsWorkbookTarget(fileName) || !QFileInfo::exists(fileName))
    return;
  try {
    const QString params = ReadPumpParameters(fileName);
    // An empty parameters text leaves the current ticks alone; a read selection replaces the ticks
    // in all four lists.
    if (!params.isEmpty())
      SetSelections(ParsePumpParameters(params));
  } catch (const EAnalysisError &e) {
    // Told now, so that nothing is ticked for a file the export refuses.
    m_dialogs.MessageDlg(e.Message(), TMsgDlgType::Warning, mbOK);
  }
}

void TfrmDataPump::pbExportClick() {
  // A second click during an export is ignored.
  if (m_exporting)
    return;
  bool started = false;
  // started becomes true only when startExport returns normally; a refusal or a thrown error
  // leaves it false.
  RunCommand(m_dialogs, [&] { started = startExport(); });
  if (!started) // refused before any work: said so already
    QMetaObject::invokeMethod(
        this, [this] { emit ExportEnded(false); }, Qt::QueuedConnection);
}

bool TfrmDataPump::startExport() {
  const QString fileName = EBFileName->text();
  if (fileName.isEmpty()) {
    m_dialogs.MessageDlg(QStringLiteral("Please enter a target filename"), TMsgDlgType::Information,
                         mbOK);
    return false;
  }
  const TPumpSelections s = Selections();
  // All empty categories are reported together, without the final CR LF, and nothing starts.
  if (const QString missing = PumpEmptyCategoryMessages(s); !missing.isEmpty()) {
    m_dialogs.MessageDlg(missing.trimmed(), TMsgDlgType::Information, mbOK);
    return false;
  }
  const bool workbook = IsWorkbookTarget(fileName);
  // A workbook that cannot be patched is refused before any work.
  if (workbook && QFileInfo::exists(fileName))
    ReadPumpParameters(fileName);

  // Everything the export needs, read here: its thread touches no widget
  // and nothing of the cube.
  auto run = std::make_shared<TPumpRun>();
  run->fileName = fileName;
  run->workbook = workbook;
  // For a workbook the rows first go to a private temporary text file; a text target is written
  // directly.
  run->textPath = workbook ? PrivateTempFolder() + QStringLiteral("exporttemp.txt") : fileName;
  run->parameters = PumpParametersText(s);
  QStringList surveyNames;
  // Survey names are collected in list order, the same order as s.surveys, so the header columns
  // and the request surveys line up.
  for (int i = 0; i < lbSurveys->count(); ++i)
    if (lbSurveys->item(i)->checkState() == Qt::Checked)
      surveyNames << lbSurveys->item(i)->text();
  run->header = PumpHeaderLines(surveyNames, s.measures);
  // The places are keyed to the header layout: two name columns, then one column per measure per
  // survey.
  run->columnPlaces = PumpColumnPlaces(int(surveyNames.size()), s.measures, ReadDecimalsTable());
  auto tickedTexts = [](const QListWidget *list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->checkState() == Qt::Checked)
        texts << list->item(i)->text();
    return texts;
  };
  // The order must match the headings of PumpParametersSheet: stations, audiences, measures,
  // surveys.
  run->parameterNames = {tickedTexts(lbStations), tickedTexts(lbDemos), tickedTexts(CKMeasures),
                         surveyNames};
  const auto *indexStation = Chosen<TLocalStation>(CBIndexStation);
  const auto *indexAudience = Chosen<TLocalDemographic>(CBIndexAudience);
  // One request per ticked station, in list order; run->stations holds the matching list texts at
  // the same indices.
  for (int i = 0; i < lbStations->count(); ++i)
    if (QListWidgetItem *item = lbStations->item(i); item->checkState() == Qt::Checked) {
      run->stations << item->text();
      // An index choice of "- None -" has a null pointer and sends 0.
      run->requests.append(PumpRequest(item->data(IdRole).toInt(), s.surveys, s.audiences,
                                       s.measures, indexStation ? indexStation->ID : 0,
                                       indexAudience ? indexAudience->ID : 0));
    }
  // A cloned service lets the job call without sharing the cube's proxy; otherwise the aliasing
  // shared_ptr below points at the cube's service without owning it, so the run never deletes it.
  run->service = m_cube.Service().Clone();
  if (!run->service) // a proxy that cannot be copied: asked one call at a time
    run->service = std::shared_ptr<IQELTavroWS>(std::shared_ptr<IQELTavroWS>(), &m_cube.Service());

  // The choices are locked until the end; only "Cancel" answers.
  m_exporting = true;
  // m_stop is shared with the job; clearing it here keeps an earlier cancel from stopping this
  // run.
  m_stop->store(false);
  m_done = 0;
  m_total = int(run->requests.size());
  for (QWidget *w : {m_choices, static_cast<QWidget *>(pbExport)})
    w->setEnabled(false);
  ProgressBar1->setRange(0, m_total);
  ProgressBar1->setValue(0);
  ProgressBar2->setRange(0, 0); // busy while calls run
  // The job holds run and the stop flag by shared_ptr and gets a copy of onStationDone as it is
  // now, so later changes to that member do not reach this run.
  m_job->Start([run, stop = m_stop, hook = onStationDone](TJobControl &control) {
    ExportPump(*run, *stop, [&](int done, int total) {
      control.Progress(done, total);
      if (hook)
        hook(done, total);
    });
  });
  return true;
}

void TfrmDataPump::exportEnded(const QString &failure) {
  m_exporting = false;
  for (QWidget *w : {m_choices, static_cast<QWidget *>(pbExport)})
    w->setEnabled(true);
  ProgressBar2->setRange(0, 1);
  // Read before any message so that a cancel can be told apart from a full run; a failure message
  // takes precedence over both.
  const bool stopped = m_stop->load();
  const QString target = EBFileName->text();
  if (!failure.isEmpty()) {
    qWarning().noquote() << "Data pump failed:" << failure;
    m_dialogs.MessageDlg(failure, TMsgDlgType::Error, mbOK);
  } else if (stopped) {
    ShowWrittenFile(m_dialogs,
                    QStringLiteral("The export was cancelled after %1 of %2 stations. \"%3\" "
                                   "holds the stations done.")
                        .arg(m_done)
                        .arg(m_total)
                        .arg(ShownPath(target)),
                    target);
  } else {
    // Where the figures are, with the folder on offer, as the main window's
    // exports say.
    ShowWrittenFile(m_dialogs,
                    QStringLiteral("The export of %1 is saved in the %2 \"%3\".")
                        .arg(m_total == 1 ? QStringLiteral("1 station")
                                          : QStringLiteral("%1 stations").arg(m_total))
                        .arg(IsWorkbookTarget(target) ? QStringLiteral("workbook")
                                                      : QStringLiteral("text file"))
                        .arg(ShownPath(target)),
                    target);
  }
  // True only for a full, successful export; a cancel or a failure gives false.
  emit ExportEnded(failure.isEmpty() && !stopped);
}

void TfrmDataPump::done(int result) {
  if (m_exporting) { // closing waits for the export to stop
    Cancel();
    return;
  }
  // Only the survey, station and audience IDs are stored, each as a comma list with a trailing
  // comma; measures are not saved here.
  try {
    TMyIniFile store(QELAnalyserStore);
    const TPumpSelections s = Selections();
    store.WriteString(QStringLiteral("DataPump"), QStringLiteral("Surveys"), IdListText(s.surveys));
    store.WriteString(QStringLiteral("DataPump"), QStringLiteral("Stations"),
                      IdListText(s.stations));
    store.WriteString(QStringLiteral("DataPump"), QStringLiteral("Demos"), IdListText(s.audiences));
  } catch (...) {
    // A settings error is shown but does not keep the dialog open.
    ShowCurrentError(m_dialogs);
  }
  QDialog::done(result);
}

} // namespace tavro
