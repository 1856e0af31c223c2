// Building the Standard Report: reading the controls into the report
// definition and the request, asking the service, and showing the answer
// in the grid; the sort buttons; "Save Report" and "Load Report".

#include "app/combo_lists.h"
#include "audiences/frm_audiences_selector.h"
#include "audiences/frm_stations_selector.h"
#include "audiences/frm_surveys_selector.h"
#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "foundation/user_dialogs.h"
#include "preferences/decimal_places.h"
#include "preferences/frm_decimal_places.h"
#include "preferences/frm_preferred_sort.h"
#include "preferences/preferred_sort.h"
#include "report/data_request.h"
#include "report/frm_main.h"
#include "report/result_grid.h"
#include "report/tavro_report.h"
#include "ui_frm_main.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <set>

namespace tavro {

// The request records, for support staff: off unless switched on (the
// analyser switches them on for its log).
Q_LOGGING_CATEGORY(lcRequests, "tavro.requests", QtWarningMsg)

namespace {

bool isAny(int id, std::initializer_list<int> ids) {
  for (int i : ids)
    if (id == i)
      return true;
  return false;
}

} // namespace

TReportSelection TfrmMain::readSelection() {
  TTavroReport &r = *m_report;
  TReportSelection s;
  s.downQuestionId = r.downQuestionId;
  s.down2QuestionId = r.down2QuestionId;
  s.acrossQuestionId = r.acrossQuestionId;

  s.audience = ChosenLive<TLocalDemographic>(ui->CBAudience);
  s.indexAudience = ChosenLive<TLocalDemographic>(ui->CBIndexAudience);
  s.reportingStation = ChosenLive<TLocalStation>(ui->CBStation);
  s.indexStation = ChosenLive<TLocalStation>(ui->CBIndexStation);
  s.notListenedStation = ChosenLive<TLocalStation>(ui->CBDontListenTo);
  s.listenedStation = ChosenLive<TLocalStation>(ui->CBListenTo);
  s.timeBand = ChosenLive<TLocalTimeBand>(ui->CBTimeBand);

  s.surveyListInUse = ui->CBSurvey->isEnabled();
  if (s.surveyListInUse) {
    if (ui->CBSurvey->currentIndex() < 0 && ui->CBSurvey->count() > 0)
      ui->CBSurvey->setCurrentIndex(0);
    s.survey = ChosenLive<TLocalSurvey>(ui->CBSurvey);
  } else {
    s.tickedSurveys = m_surveysSelector->TickedSurveys();
  }

  s.dayOfWeek = std::max(0, ui->CBDayOfWeek->currentIndex());
  s.dayPartGroup = ChosenLive<TLocalDayPartGroup>(ui->CBDaypartGroup);
  s.dayPart = ChosenLive<TLocalDayPart>(ui->CBDayPart);
  s.dayPartListPosition = std::max(0, ui->CBDayPart->currentIndex());
  s.crossoverDayPart = ChosenLive<TLocalDayPart>(ui->CBCrossoverDP);

  s.tsaStation = ChosenLive<TLocalStation>(ui->CBTSAStation);
  s.awareStation = ChosenLive<TLocalStation>(ui->CBAwareStation);
  s.firstPrefStation = ChosenLive<TLocalStation>(ui->CBFirstPrefStation);
  s.secondPrefStation = ChosenLive<TLocalStation>(ui->CBSecondPrefStation);

  if (ui->PBStationSelector->isVisibleTo(this))
    s.collectedStations = m_stationsSelector->TickedStations();
  if (ui->PBAudienceSelector->isVisibleTo(this))
    s.collectedAudiences = m_audiencesSelector->TickedAudiences();

  s.periodicityValue = ui->CBPeriodicity->currentData().toInt();
  s.useOwnPeriod = ui->CKUseOwnPeriod->isChecked();
  s.whereListenedPosition = std::max(0, ui->CBWhereListened->currentIndex());
  s.whereListenedValue = ui->CBWhereListened->currentData().toInt();
  s.platformPosition = std::max(0, ui->CBPlatform->currentIndex());
  s.extendedReachWeeks = ui->CBExtendedReachWeeks->currentIndex() + 1;
  s.sortAscending = ui->CKSortSurvAscending->isChecked();
  for (int i = 0; i < MeasureCount && i < ui->CKMeasures->count(); ++i)
    s.measures[size_t(i)] = ui->CKMeasures->item(i)->checkState() == Qt::Checked;
  return s;
}

const TResultTable &TfrmMain::ResultTable() const { return m_page->Table(); }

TReportConditions TfrmMain::ReadConditions() const {
  auto control = [](const QComboBox *list) {
    return TConditionControl{list->currentText(), list->currentIndex() > 0};
  };
  TReportConditions c;
  // Who produced the report: the user logged in.
  c.producer = m_userName;
  c.tsaStation = control(ui->CBTSAStation);
  c.awareStation = control(ui->CBAwareStation);
  c.firstPrefStation = control(ui->CBFirstPrefStation);
  c.secondPrefStation = control(ui->CBSecondPrefStation);
  c.reportingStation = control(ui->CBStation);
  c.reportingPeriod = control(ui->CBPeriodicity);
  c.whereListened = control(ui->CBWhereListened);
  c.dayPartGroup = control(ui->CBDaypartGroup);
  c.dayPart = control(ui->CBDayPart);
  c.listenersTo = control(ui->CBListenTo);
  c.notListenersTo = control(ui->CBDontListenTo);
  c.audience = control(ui->CBAudience);
  c.indexStation = control(ui->CBIndexStation);
  c.indexAudience = control(ui->CBIndexAudience);
  c.survey = control(ui->CBSurvey);
  c.surveyEnabled = ui->CBSurvey->isEnabled();
  c.dayOfWeek = control(ui->CBDayOfWeek);
  c.timeBand = control(ui->CBTimeBand);
  c.platform = control(ui->CBPlatform);
  c.crossoverDayPart = control(ui->CBCrossoverDP);
  for (int i = 0; i < MeasureCount && i < ui->CKMeasures->count(); ++i)
    c.measures[size_t(i)] = ui->CKMeasures->item(i)->checkState() == Qt::Checked;
  c.invertOutput = ui->CKInvertOutput->isChecked();
  return c;
}

void TfrmMain::BuildReport() {
  if (m_loading || !m_cube)
    return;
  if (m_page->Busy()) { // once the report under way is answered, it is built again
    m_page->MarkStale();
    return;
  }
  RunCommand(m_dialogs, [&] { buildReport(); });
}

void TfrmMain::buildReport() {
  m_page->Clear();

  // The breakdowns into the definition.
  TTavroReport &r = *m_report;
  r.downQuestionId = r.down2QuestionId = r.acrossQuestionId = TTavroReport::NoQuestion;
  if (auto *q = ChosenLive<TLocalTAVROQuestion>(ui->CBBreakDown)) {
    r.downQuestionId = q->ID;
    r.downQuestion = q;
  }
  if (auto *q = ChosenLive<TLocalTAVROQuestion>(ui->CBBreakDown1)) {
    r.down2QuestionId = q->ID;
    r.down2Question = q;
  }
  if (auto *q = ChosenLive<TLocalTAVROQuestion>(ui->CBBreakAcross)) {
    r.acrossQuestionId = q->ID;
    r.acrossQuestion = q;
  }

  // Controls that follow the breakdowns.
  const std::initializer_list<int> ids = {r.downQuestionId, r.down2QuestionId, r.acrossQuestionId};
  const bool bySurvey = std::find(ids.begin(), ids.end(), int(DimSurveys)) != ids.end();
  ui->PBSurveySelector->setVisible(bySurvey);
  ui->CKSortSurvAscending->setVisible(bySurvey);
  ui->CBSurvey->setEnabled(!bySurvey);
  ui->PBStationSelector->setVisible(std::find(ids.begin(), ids.end(), int(DimStations)) !=
                                    ids.end());
  ui->PBAudienceSelector->setVisible(std::find(ids.begin(), ids.end(), int(DimAudiences)) !=
                                     ids.end());
  ui->CKDailyAverages->setVisible(isAny(DimTimeBands, {r.down2QuestionId, r.acrossQuestionId}));
  if (isAny(DimDayParts, {r.down2QuestionId, r.acrossQuestionId})) {
    ui->CBDayPart->setEnabled(false);
    ui->CBDayPart->setCurrentIndex(0);
    ui->CKDailyAverages->setVisible(true);
  } else {
    ui->CBDayPart->setEnabled(true);
  }

  const TReportSelection selection = readSelection();
  writeDefinition(selection);
  // With an Across breakdown only the label column can be sorted on: a
  // value column's order would be hidden.
  if (r.acrossQuestionId != TTavroReport::NoQuestion && r.sortColumn != 0) {
    r.sortColumn = 0;
    r.sortDirection = 0;
  }
  showFilterSummary();
  if (ui->CKSupressRefresh->isChecked())
    return; // nothing asked, nothing timed
  // A service without survey data has nothing to answer; the start said so.
  if (m_cube && m_cube->surveys.IsEmpty()) {
    m_page->NothingAsked();
    return;
  }

  // A report that cannot be asked for is explained before anything is
  // sent, once: the rebuilds that follow while it stands say nothing more.
  const bool series = ui->CBBreakDown1->currentIndex() > 0;
  // The breakdowns as read into the definition above.
  const auto chosen = [](int id, const TLocalTAVROQuestion *q) {
    return id != TTavroReport::NoQuestion ? q : nullptr;
  };
  const QString obstacle = ReportObstacle(selection, chosen(r.downQuestionId, r.downQuestion),
                                          chosen(r.down2QuestionId, r.down2Question),
                                          chosen(r.acrossQuestionId, r.acrossQuestion));
  if (!obstacle.isEmpty()) {
    if (obstacle != m_shownObstacle) {
      m_shownObstacle = obstacle;
      m_dialogs.MessageDlg(obstacle, TMsgDlgType::Information, mbOK);
    }
    m_page->NothingAsked();
    return;
  }
  m_shownObstacle.clear();

  TReportRun run = reportRun();
  ComposeCalls(run, selection, series ? r.downQuestion : nullptr);
  if (!series) {
    // The record lets support staff replay the request: it goes to the log
    // and, on request, to the clipboard ("Copy Request Record").
    m_requestRecord = ClipboardRecord(run.single);
    qCInfo(lcRequests).noquote() << "Report request:" << m_requestRecord;
    ui->CopyRequestRecordAction->setEnabled(true);
  }
  m_page->Ask(std::move(run), m_cube->Service(), series);
}

TReportRun TfrmMain::reportRun() const {
  const TTavroReport &r = *m_report;
  TReportRun run;
  run.sort = {r.sortColumn, r.sortDirection};
  run.preferredOrder = preferredOrder();
  TGridOptions &options = run.gridOptions;
  options.decimals = m_decimals;
  options.format.acrossChosen = ui->CBBreakAcross->currentIndex() > 0;
  options.format.dailyAverages =
      ui->CKDailyAverages->isVisibleTo(this) && ui->CKDailyAverages->isChecked();
  options.secondDownInUse = ui->CBBreakDown1->currentIndex() > 0;
  options.totalsEnabled = r.downQuestionId == TTavroReport::NoQuestion || !r.downQuestion ||
                          r.downQuestion->TotalsEnabled();
  return run;
}

void TfrmMain::writeDefinition(const TReportSelection &selection) {
  // Every single choice as its list shows it, none at a placeholder: a
  // choice kept from before a list went back to its placeholder would
  // come back when the report is saved and loaded.
  TTavroReport &r = *m_report;
  r.reportingStation = selection.reportingStation;
  r.notListenedStation = selection.notListenedStation;
  r.listenedStation = selection.listenedStation;
  r.audience = selection.audience;
  r.tsaStation = selection.tsaStation;
  r.dayOfWeek = selection.dayOfWeek > 0 ? selection.dayOfWeek : -1;
  r.timeBandIndex = selection.timeBand ? ui->CBTimeBand->currentIndex() : -1;
  r.periodicityIndex = ui->CBPeriodicity->currentIndex();
  r.outputTab = ui->TabOutput->currentIndex();
  r.whereListenedIndex = selection.whereListenedPosition;
  for (int i = 0; i < MeasureCount; ++i)
    r.MeasureFlag(i) = selection.measures[size_t(i)];
  r.extendedReachWeeks = selection.extendedReachWeeks;
  r.indexStation = selection.indexStation;
  r.indexAudience = selection.indexAudience;
  r.dayPartGroup = selection.dayPartGroup;
  r.dayPartId = selection.dayPart ? selection.dayPart->ID : 0;
  r.awareStation = selection.awareStation;
  r.firstPrefStation = selection.firstPrefStation;
  r.secondPrefStation = selection.secondPrefStation;
  r.surveyId = selection.survey ? selection.survey->ID : 0;
  r.tickedSurveyIds.clear();
  for (const TLocalSurvey *survey : m_surveysSelector->TickedSurveys())
    r.tickedSurveyIds.push_back(survey->ID);
  r.platformIndex = selection.platformPosition;
  r.audienceList = TTavroReport::AudienceListText(selection.collectedAudiences);
  r.stationList = TTavroReport::StationListText(selection.collectedStations);
}

void TfrmMain::showFilterSummary() {
  const QString summary = FilterSummary(ReadConditions());
  ui->lblFilterSummary->setText(summary);
  ui->lblFilterSummary->setToolTip(summary);
}

void TfrmMain::CancelReportClick() { m_page->Cancel(); }

void TfrmMain::CopyCellsClick() {
  RunCommand(m_dialogs, [&] { m_page->CopyCells(); });
}

void TfrmMain::CopyRequestRecordActionExecute() {
  RunCommand(m_dialogs, [&] { QGuiApplication::clipboard()->setText(m_requestRecord); });
}

TSortOrderKeyParts TfrmMain::sortOrderKeyParts() const {
  const TTavroReport &r = *m_report;
  TSortOrderKeyParts parts;
  if (const TLocalTAVROQuestion *down = r.downQuestion) {
    parts.questionName = down->name;
    parts.questionId = down->ID;
  }
  if (ui->CBDaypartGroup->currentIndex() > 0)
    parts.dayPartGroupName = ui->CBDaypartGroup->currentText();
  parts.stationSetName = m_stationsSelector->CurrentSetName();
  parts.audienceSetName = m_audiencesSelector->CurrentSetName();
  return parts;
}

QString TfrmMain::preferredOrder() const {
  const TTavroReport &r = *m_report;
  if (r.sortColumn != 0 || r.downQuestionId == TTavroReport::NoQuestion || !r.downQuestion)
    return {};
  return PreferredOrderFor(sortOrderKeyParts());
}

void TfrmMain::PreferedSortOrder1Click() {
  RunCommand(m_dialogs, [&] {
    TTavroReport &r = *m_report;
    if (r.downQuestionId == TTavroReport::NoQuestion || !r.downQuestion)
      return;
    const QStringList labels = RowLabels(ResultTable());
    TfrmPreferredSort::EditSortOrder(m_dialogs, SortOrderKey(sortOrderKeyParts()), labels, this);
    r.preferredOrder = labels;
    BuildReport();
  });
}

void TfrmMain::Decimals1Click() {
  RunCommand(m_dialogs, [&] {
    TfrmDecimalPlaces::EditDecimalPlaces(m_dialogs, this);
    // Whatever the answer: the table as stored (2 where nothing is) and
    // the report drawn with it.
    m_decimals = ReadDecimalPlaces(2);
    RefreshReportActionExecute();
  });
}

void TfrmMain::SortButtonClick(QToolButton *clicked) {
  RunCommand(m_dialogs, [&] {
    for (int c = 0; c < TReportPage::SortButtonCount; ++c)
      if (m_page->SortButton(c) == clicked)
        m_page->SortBy(c);
  });
}

void TfrmMain::SaveReportActionExecute() {
  RunCommand(m_dialogs, [&] {
    QString path;
    if (SaveReportCommand(m_dialogs, *m_report, &path))
      noteRecentReport(path);
  });
}

void TfrmMain::LoadReportActionExecute() {
  RunCommand(m_dialogs, [&] {
    if (!m_cube)
      return;
    QString path;
    std::unique_ptr<TTavroReport> loaded = LoadReportCommand(m_dialogs, *m_cube, &path);
    if (!loaded)
      return; // cancelled, or refused with a message: the current report stays
    m_report = std::move(loaded);
    noteRecentReport(path);
    setControlsFromReport();
    BuildReport();
  });
}

void TfrmMain::setControlsFromReport() {
  const TTavroReport &r = *m_report;
  QStringList notRestored = r.unresolved;
  // A choice the file holds that the list (filtered by the TSA station or
  // the selectors' filters) does not offer now.
  auto select = [&](QComboBox *list, const TLocalCubeObject *object, const char *caption,
                    const QString &name) {
    list->setCurrentIndex(0);
    if (!object)
      return;
    const int at = FindObject(list, object);
    if (at >= 0)
      list->setCurrentIndex(at);
    else
      notRestored << QStringLiteral("%1 \"%2\"").arg(QLatin1String(caption), name);
  };
  auto selectStation = [&](QComboBox *list, const TLocalStation *station, const char *caption) {
    select(list, station, caption, station ? station->name : QString());
  };
  {
    const QScopedValueRollback loading(m_loading, true);
    // Older files carry 21 of the 25 flags: "Extended Reach" ends unticked
    // and the last three keep their ticks.
    const int stored = r.allMeasuresStored ? MeasureCount : 22;
    for (int i = 0; i < stored && i < ui->CKMeasures->count(); ++i)
      ui->CKMeasures->item(i)->setCheckState(
          r.MeasureFlag(i) && (r.allMeasuresStored || i != 21) ? Qt::Checked : Qt::Unchecked);
    auto selectQuestion = [](QComboBox *list, const TLocalTAVROQuestion *q, int from) {
      for (int i = from; i < list->count(); ++i)
        if (EntryObject(list, i) == q)
          list->setCurrentIndex(i);
    };
    selectQuestion(ui->CBBreakDown, r.downQuestion, 0);
    selectQuestion(ui->CBBreakDown1, r.down2Question, 0);
    selectQuestion(ui->CBBreakAcross, r.acrossQuestion, 1);
    ui->CBPeriodicity->setCurrentIndex(std::clamp(r.periodicityIndex, 0, 3));
    ui->TabOutput->setCurrentIndex(std::clamp(r.outputTab, 0, ui->TabOutput->count() - 1));

    // The station lists follow the TSA station; fill them for it first.
    selectStation(ui->CBTSAStation, r.tsaStation, "TSA Station");
    refillStationLists();
    selectStation(ui->CBStation, r.reportingStation, "Reporting Station");
    selectStation(ui->CBListenTo, r.listenedStation, "Listeners to");
    selectStation(ui->CBDontListenTo, r.notListenedStation, "Not listeners to");
    selectStation(ui->CBIndexStation, r.indexStation, "Index Station");
    selectStation(ui->CBAwareStation, r.awareStation, "Aware Of");
    selectStation(ui->CBFirstPrefStation, r.firstPrefStation, "First Preference");
    selectStation(ui->CBSecondPrefStation, r.secondPrefStation, "Second Preference");
    const TLocalDemographic *audience = r.audience;
    select(ui->CBAudience, audience, "Audience", audience ? audience->name : QString());
    const TLocalDemographic *indexAudience = r.indexAudience;
    select(ui->CBIndexAudience, indexAudience, "Index Audience",
           indexAudience ? indexAudience->name : QString());

    // "All Week" and no time band are stored as -1: the first entries.
    ui->CBDayOfWeek->setCurrentIndex(std::clamp(r.dayOfWeek, 0, ui->CBDayOfWeek->count() - 1));
    ui->CBTimeBand->setCurrentIndex(std::clamp(r.timeBandIndex, 0, ui->CBTimeBand->count() - 1));
    ui->CBWhereListened->setCurrentIndex(
        std::clamp(r.whereListenedIndex, 0, ui->CBWhereListened->count() - 1));
    ui->CBPlatform->setCurrentIndex(std::clamp(r.platformIndex, 0, ui->CBPlatform->count() - 1));
    if (r.extendedReachWeeks >= 1 && r.extendedReachWeeks <= ui->CBExtendedReachWeeks->count())
      ui->CBExtendedReachWeeks->setCurrentIndex(r.extendedReachWeeks - 1);
    if (r.surveyId != 0)
      if (const int at = FindObject(ui->CBSurvey, m_cube->surveys.FindByID(r.surveyId), 0); at >= 0)
        ui->CBSurvey->setCurrentIndex(at);
    if (!r.tickedSurveyIds.empty())
      m_surveysSelector->TickSurveys(r.tickedSurveyIds);

    const int group = FindObject(ui->CBDaypartGroup, r.dayPartGroup);
    if (group >= 0)
      ui->CBDaypartGroup->setCurrentIndex(group);
    fillDayParts();
    for (int i = 1; i < ui->CBDayPart->count(); ++i)
      if (auto *dayPart = dynamic_cast<TLocalDayPart *>(EntryObject(ui->CBDayPart, i));
          dayPart && dayPart->ID == r.dayPartId) {
        ui->CBDayPart->setCurrentIndex(i);
        break;
      }
    m_stationsSelector->Sets().TickListedIn(r.stationList);
    m_audiencesSelector->Sets().TickListedIn(r.audienceList);
    if (r.down2Question && !r.downQuestion)
      notRestored << QStringLiteral("Then down \"%1\" (the report has no first Down)")
                         .arg(r.down2Question->name);
    applyEnablingRules();
  }
  if (!notRestored.isEmpty())
    m_dialogs.MessageDlg(
        QStringLiteral("These choices of the report could not be restored, and their lists show "
                       "their first entries instead:\n\n%1\n\nThe report was saved in an "
                       "earlier session of the program by a version that kept them only for "
                       "that session, or their items are no longer available.")
            .arg(notRestored.join(QLatin1Char('\n'))),
        TMsgDlgType::Information, mbOK);
}

} // namespace tavro
