// Building the Standard Report: reading the controls into the report
// definition and the request, asking the service, and showing the answer
// in the grid; the sort buttons; "Save Report" and "Load Report".

#include "app/settings_keys.h"
#include "app/settings_store.h"
#include "app/user_dialogs.h"
#include "audiences/frm_audiences_selector.h"
#include "audiences/frm_stations_selector.h"
#include "audiences/frm_surveys_selector.h"
#include "report/combo_lists.h"
#include "report/data_request.h"
#include "report/frm_main.h"
#include "report/result_grid.h"
#include "report/tavro_report.h"
#include "ui_frm_main.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QScrollBar>
#include <QToolButton>

namespace tavro {

namespace {

// The hourglass while the service is asked.
struct TWaitCursor {
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor &) = delete;
  TWaitCursor &operator=(const TWaitCursor &) = delete;
};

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

const TResultTable &TfrmMain::resultTable() const { return m_gridModel->table(); }

TReportConditions TfrmMain::ReadConditions() const {
  auto control = [](const QComboBox *list) {
    return TConditionControl{list->currentText(), list->currentIndex() > 0};
  };
  TReportConditions c;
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
  for (int i = 0; i < MeasureCount && i < ui->CKMeasures->count(); ++i)
    c.measures[size_t(i)] = ui->CKMeasures->item(i)->checkState() == Qt::Checked;
  c.invertOutput = ui->CKInvertOutput->isChecked();
  return c;
}

void TfrmMain::BuildReport() {
  if (m_busy || m_loading || !m_cube)
    return;
  for (QToolButton *button : m_sortButtons)
    button->hide();
  m_gridModel->clear();
  m_lastAnswer.clear();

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
  QElapsedTimer elapsed;
  elapsed.start();

  m_busy = true;
  QString answer;
  try {
    setEnabled(false);
    QApplication::processEvents();

    if (selection.reportingStation)
      r.reportingStation = selection.reportingStation;
    if (selection.notListenedStation)
      r.notListenedStation = selection.notListenedStation;
    if (selection.listenedStation)
      r.listenedStation = selection.listenedStation;
    if (selection.audience)
      r.audience = selection.audience;
    if (selection.tsaStation)
      r.tsaStation = selection.tsaStation;
    r.dayOfWeek = selection.dayOfWeek > 0 ? selection.dayOfWeek : -1;
    r.timeBandIndex = selection.timeBand ? ui->CBTimeBand->currentIndex() : -1;
    r.periodicityIndex = ui->CBPeriodicity->currentIndex();
    r.outputTab = ui->PageControl->currentIndex();
    r.whereListenedIndex = selection.whereListenedPosition;
    for (int i = 0; i < MeasureCount; ++i)
      r.MeasureFlag(i) = selection.measures[size_t(i)];
    r.extendedReachWeeks = selection.extendedReachWeeks;
    if (selection.indexStation)
      r.indexStation = selection.indexStation;
    if (selection.indexAudience)
      r.indexAudience = selection.indexAudience;
    r.dayPartGroup = selection.dayPartGroup;
    r.dayPartId = selection.dayPart ? selection.dayPart->ID : 0;
    r.audienceList = TTavroReport::AudienceListText(selection.collectedAudiences);
    r.stationList = TTavroReport::StationListText(selection.collectedStations);

    const TWaitCursor waitCursor; // gone again before any message is shown
    if (!ui->CKSupressRefresh->isChecked()) {
      IQELTavroWS &service = m_cube->Service();
      if (ui->CBBreakDown1->currentIndex() <= 0) {
        const TGetDataV5Params params = ComposeRequest(selection);
        ++m_requestsSent;
        answer = service.getData_V5(params);
        QGuiApplication::clipboard()->setText(ClipboardRecord(params));
      } else if (r.downQuestionId != TTavroReport::NoQuestion && r.downQuestion) {
        m_progressBar->setValue(0);
        answer = RequestSeries(
            selection, *r.downQuestion,
            [&](const TGetDataV5Params &p) {
              ++m_requestsSent;
              return service.getData_V5(p);
            },
            [this](int position, int maximum) {
              m_progressBar->setMaximum(std::max(1, maximum));
              m_progressBar->setValue(position);
              QApplication::processEvents();
            });
      } else {
        // A second Down without a first one (possible only from a report
        // file): there is nothing to run a series over.
        throw std::runtime_error("Choose a first Down breakdown to break the report down by a "
                                 "second question.");
      }
    }
  } catch (const std::exception &e) {
    m_dialogs.MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::Error, mbOK);
  }
  setEnabled(true);

  const double seconds = double(elapsed.nsecsElapsed()) / 1e9;
  m_executionTime->setText(QStringLiteral("Execution Time ") +
                           QLocale().toString(seconds, 'g', 15) + QLatin1Char('"'));
  try {
    m_lastAnswer = answer;
    populateGrid(
        SortResult(answer, {r.sortColumn, r.sortDirection}, selection.measures, preferredOrder()));
    m_progressBar->setValue(m_progressBar->maximum());
  } catch (...) {
    // The grid keeps whatever was filled.
  }
  QApplication::processEvents();
  m_busy = false;
}

QString TfrmMain::preferredOrder() const {
  const TTavroReport &r = *m_report;
  if (r.sortColumn != 0 || r.downQuestionId == TTavroReport::NoQuestion || !r.downQuestion)
    return {};
  const QString name = r.downQuestion->name;
  TMyIniFile store{AnalyserSettingsStore};
  const QString section = QStringLiteral("Sort Orders");
  QString order;
  if (name == QLatin1String("Station"))
    order = store.ReadString(
        section, name + QStringLiteral(" - ") + m_stationsSelector->CurrentSetName(), QString());
  else if (name == QLatin1String("Audience"))
    order = store.ReadString(
        section, name + QStringLiteral(" - ") + m_audiencesSelector->CurrentSetName(), QString());
  else if (name == QLatin1String("Day Part") && ui->CBDaypartGroup->currentIndex() > 0)
    order = store.ReadString(
        section, name + QStringLiteral(" - ") + ui->CBDaypartGroup->currentText(), QString());
  if (order.isEmpty())
    order = store.ReadString(section, name, QString());
  if (order.isEmpty() && name == QLatin1String("Day of Week"))
    order = DayOfWeekOrder();
  return order;
}

void TfrmMain::populateGrid(const QString &text) {
  if (text.isEmpty())
    return;
  TGridOptions options;
  options.decimals = m_decimals;
  options.format.acrossChosen = ui->CBBreakAcross->currentIndex() > 0;
  options.format.dailyAverages =
      ui->CKDailyAverages->isVisibleTo(this) && ui->CKDailyAverages->isChecked();
  options.secondDownInUse = ui->CBBreakDown1->currentIndex() > 0;
  const TTavroReport &r = *m_report;
  options.totalsEnabled = r.downQuestionId == TTavroReport::NoQuestion || !r.downQuestion ||
                          r.downQuestion->TotalsEnabled();
  PopulateGrid(*ui->StringGrid1, *m_gridModel, text, options);

  // Sort buttons: the label column always; value columns only without an
  // Across breakdown, as far as there are buttons.
  m_sortButtons[0]->show();
  if (r.acrossQuestionId == TTavroReport::NoQuestion)
    for (int c = 1; c < m_gridModel->columnCount() && c < SortButtonCount; ++c)
      m_sortButtons[size_t(c)]->show();
  layoutSortButtons();
}

void TfrmMain::layoutSortButtons() {
  QHeaderView *header = ui->StringGrid1->horizontalHeader();
  for (int c = 0; c < SortButtonCount; ++c) {
    QToolButton *button = m_sortButtons[size_t(c)];
    if (button->isHidden())
      continue;
    button->setGeometry(header->sectionViewportPosition(c), 0, 24, 24);
    button->raise();
  }
}

void TfrmMain::SortButtonClick(QToolButton *clicked) {
  TTavroReport &r = *m_report;
  const int state = (clicked->property("tag").toInt() + 1) % 3;
  clicked->setProperty("tag", state);
  clicked->setIcon(m_glyphs[size_t(state)]);
  r.sortDirection = std::uint8_t(state == 1 ? 0 : state == 2 ? 1 : 2);
  for (QToolButton *button : m_sortButtons)
    if (button != clicked) {
      button->setProperty("tag", 0);
      button->setIcon(m_glyphs[0]);
    }
  const int column =
      int(std::find(m_sortButtons.begin(), m_sortButtons.end(), clicked) - m_sortButtons.begin());
  TMeasureFlags flags{};
  for (int i = 0; i < MeasureCount; ++i)
    flags[size_t(i)] = r.MeasureFlag(i);
  if (const std::optional<int> code = SortCodeOfColumn(column, flags))
    r.sortColumn = std::uint8_t(*code);
  // The answer as the service sent it is ordered again, so values are
  // never formatted twice and hidden totals stay hidden.
  populateGrid(SortResult(m_lastAnswer, {r.sortColumn, r.sortDirection}, flags, preferredOrder()));
}

void TfrmMain::SaveReportActionExecute() { SaveReportCommand(m_dialogs, *m_report); }

void TfrmMain::LoadReportActionExecute() {
  if (!m_cube)
    return;
  std::unique_ptr<TTavroReport> loaded = LoadReportCommand(m_dialogs, *m_cube);
  if (!loaded)
    return; // cancelled, or refused with a message: the current report stays
  m_report = std::move(loaded);
  setControlsFromReport();
  BuildReport();
}

void TfrmMain::setControlsFromReport() {
  const TTavroReport &r = *m_report;
  m_loading = true;
  ui->CBBreakDown1->setEnabled(r.downQuestionId != TTavroReport::NoQuestion);
  for (int i = 0; i <= 21 && i < ui->CKMeasures->count(); ++i)
    ui->CKMeasures->item(i)->setCheckState(r.MeasureFlag(i) && i != 21 ? Qt::Checked
                                                                       : Qt::Unchecked);
  auto selectQuestion = [](QComboBox *list, const TLocalTAVROQuestion *q, int from) {
    for (int i = from; i < list->count(); ++i)
      if (EntryObject(list, i) == q)
        list->setCurrentIndex(i);
  };
  selectQuestion(ui->CBBreakDown, r.downQuestion, 0);
  selectQuestion(ui->CBBreakDown1, r.down2Question, 0);
  selectQuestion(ui->CBBreakAcross, r.acrossQuestion, 1);
  ui->CBPeriodicity->setCurrentIndex(r.periodicityIndex);
  ui->PageControl->setCurrentIndex(std::clamp(r.outputTab, 0, ui->PageControl->count() - 1));
  auto selectStation = [](QComboBox *list, const TLocalStation *station) {
    list->setCurrentIndex(0);
    const int at = FindObject(list, station);
    if (at >= 0)
      list->setCurrentIndex(at);
  };
  selectStation(ui->CBTSAStation, r.tsaStation);
  selectStation(ui->CBStation, r.reportingStation);
  selectStation(ui->CBListenTo, r.listenedStation);
  selectStation(ui->CBDontListenTo, r.notListenedStation);
  ui->CBDayOfWeek->setCurrentIndex(r.dayOfWeek);
  ui->CBTimeBand->setCurrentIndex(r.timeBandIndex);
  ui->CBPeriodicity->setCurrentIndex(r.periodicityIndex);
  ui->CBWhereListened->setCurrentIndex(r.whereListenedIndex);
  m_loading = false;

  const int group = FindObject(ui->CBDaypartGroup, r.dayPartGroup);
  if (group >= 0) {
    ui->CBDaypartGroup->setCurrentIndex(group);
    CBDaypartGroupClick();
  }
  for (int i = 1; i < ui->CBDayPart->count(); ++i)
    if (auto *dayPart = dynamic_cast<TLocalDayPart *>(EntryObject(ui->CBDayPart, i));
        dayPart && dayPart->ID == r.dayPartId) {
      ui->CBDayPart->setCurrentIndex(i);
      break;
    }
  m_stationsSelector->Sets().TickListedIn(r.stationList);
  m_audiencesSelector->Sets().TickListedIn(r.audienceList);
}

} // namespace tavro
