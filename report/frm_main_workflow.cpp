// The selection workflow of the main window: filling the lists from the
// cube after login and reacting to every change of a selection control.
// Almost every change builds the report again; setting a list from code
// fires no handler.

#include "app/combo_lists.h"
#include "audiences/frm_audiences_selector.h"
#include "audiences/frm_stations_selector.h"
#include "audiences/frm_surveys_selector.h"
#include "audiences/saved_sets.h"
#include "dayparts/frm_day_part_groups.h"
#include "foundation/user_dialogs.h"
#include "report/frm_main.h"
#include "report/tavro_report.h"
#include "ui_frm_main.h"

#include <QApplication>
#include <QMenu>
#include <QScopedValueRollback>
#include <QSet>

namespace tavro {

namespace {

const QString None = QStringLiteral("- None -");
const QString NationalTSA = QStringLiteral("- National TSA -");
const QString AllRespondents = QStringLiteral("- All Respondents -");
const QString Any = QStringLiteral("- Any -");

bool nameIn(const QStringList &names, const QString &name) {
  return names.contains(name, Qt::CaseInsensitive);
}

} // namespace

void TfrmMain::connectHandlers() {
  // Lists whose choice simply builds the report again.
  for (QComboBox *list :
       {ui->CBPeriodicity, ui->CBStation, ui->CBAudience, ui->CBSurvey, ui->CBListenTo,
        ui->CBDontListenTo, ui->CBWhereListened, ui->CBDayOfWeek, ui->CBTimeBand, ui->CBPlatform,
        ui->CBExtendedReachWeeks, ui->CBIndexStation, ui->CBIndexAudience})
    connect(list, &QComboBox::activated, this, &TfrmMain::CBPeriodicityClick);
  for (QComboBox *list :
       {ui->CBTSAStation, ui->CBAwareStation, ui->CBFirstPrefStation, ui->CBSecondPrefStation})
    connect(list, &QComboBox::activated, this, &TfrmMain::CBTSAStationClick);
  for (QComboBox *list : {ui->CBDayPart, ui->CBCrossoverDP})
    connect(list, &QComboBox::activated, this, &TfrmMain::CBDayPartClick);
  connect(ui->CBBreakDown, &QComboBox::activated, this, &TfrmMain::CBBreakDownChange);
  connect(ui->CBBreakDown1, &QComboBox::activated, this, &TfrmMain::CBBreakDown1Change);
  connect(ui->CBBreakAcross, &QComboBox::activated, this, &TfrmMain::CBBreakAcrossClick);
  connect(ui->CBDaypartGroup, &QComboBox::activated, this, &TfrmMain::CBDaypartGroupClick);
  connect(ui->CBCrossoverDPG, &QComboBox::activated, this, &TfrmMain::CBCrossoverDPGClick);
  // The tool tip of a station list shows its whole choice.
  for (QComboBox *list : {ui->CBTSAStation, ui->CBStation, ui->CBListenTo, ui->CBDontListenTo,
                          ui->CBAwareStation, ui->CBFirstPrefStation, ui->CBSecondPrefStation})
    connect(list, &QComboBox::currentIndexChanged, this, [this, list] { setHint(list); });

  connect(ui->CKMeasures, &QListWidget::itemChanged, this, [this] {
    if (!m_loading)
      CKMeasuresClick();
  });
  // Check boxes run their handlers when ticked from code too.
  connect(ui->CKSupressRefresh, &QCheckBox::toggled, this, &TfrmMain::CKSupressRefreshClick);
  connect(ui->CKUseOwnPeriod, &QCheckBox::toggled, this, &TfrmMain::CKUseOwnPeriodClick);
  connect(ui->CKSortSurvAscending, &QCheckBox::toggled, this, &TfrmMain::BuildReport);
  connect(ui->CKDailyAverages, &QCheckBox::toggled, this, &TfrmMain::BuildReport);

  connect(ui->PBStationSelector, &QPushButton::clicked, this, &TfrmMain::PBStationSelectorClick);
  connect(ui->PBAudienceSelector, &QPushButton::clicked, this, &TfrmMain::PBAudienceSelectorClick);
  connect(ui->PBSurveySelector, &QPushButton::clicked, this, &TfrmMain::PBSurveySelectorClick);
  connect(ui->PBRefresh, &QPushButton::clicked, this, &TfrmMain::RefreshReportActionExecute);
  connect(ui->RefreshReportAction, &QAction::triggered, this,
          &TfrmMain::RefreshReportActionExecute);
  connect(ui->BrandNewReportACtion, &QAction::triggered, this,
          &TfrmMain::BrandNewReportACtionExecute);
  connect(ui->SaveReportAction, &QAction::triggered, this, &TfrmMain::SaveReportActionExecute);
  connect(ui->LoadReportAction, &QAction::triggered, this, &TfrmMain::LoadReportActionExecute);
  connect(ui->DayPartsAction, &QAction::triggered, this, &TfrmMain::DayPartsActionExecute);
  connect(ui->DecimalsAction, &QAction::triggered, this, &TfrmMain::Decimals1Click);
  connect(ui->PreferredSortOrder1, &QAction::triggered, this, &TfrmMain::PreferedSortOrder1Click);
  connect(ui->CopyRequestRecordAction, &QAction::triggered, this,
          &TfrmMain::CopyRequestRecordActionExecute);

  // The grid's menu: totals of the Down question.
  connect(ui->EnableTotal1, &QAction::triggered, this, &TfrmMain::EnableTotal1Click);
  connect(ui->DisableTotal1, &QAction::triggered, this, &TfrmMain::DisableTotal1Click);
  ui->EnableTotal1->setCheckable(true);
  ui->DisableTotal1->setCheckable(true);
  connect(ui->StringGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("PopupMenu1"));
    menu.addAction(ui->EnableTotal1);
    menu.addAction(ui->DisableTotal1);
    menu.addAction(ui->PreferredSortOrder1);
    PopupMenu1Popup();
    menu.exec(ui->StringGrid1->viewport()->mapToGlobal(at));
  });
}

void TfrmMain::setHint(QComboBox *list) { list->setToolTip(list->currentText()); }

void TfrmMain::StartSession() {
  RunCommand(m_dialogs, [&] {
    FillSelectionLists();
    try {
      MoveLegacySets(*m_cube);
    } catch (const std::exception &e) {
      m_dialogs.MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::Error, mbOK);
    }
    BrandNewReportACtionExecute();
    const QString address =
        m_cube->baseAddress.isEmpty() ? QStringLiteral("the default service") : m_cube->baseAddress;
    m_page->ProgressLabel()->setText(QStringLiteral("%1 on %2").arg(m_userName, address));
    showBanner();
  });
}

void TfrmMain::fillStation(QComboBox *list, bool national) {
  ResetList(list, national ? NationalTSA : None);
}

void TfrmMain::FillSelectionLists() {
  RunCommand(m_dialogs, [&] {
    const QString user = m_cube->userGUID;
    ui->CBExtendedReachWeeks->setCurrentIndex(3);
    for (QComboBox *list : {ui->CBBreakAcross, ui->CBBreakDown, ui->CBBreakDown1})
      ResetList(list, None);

    fillStation(ui->CBTSAStation, true);
    for (QComboBox *list : {ui->CBStation, ui->CBIndexStation, ui->CBListenTo, ui->CBDontListenTo,
                            ui->CBAwareStation, ui->CBFirstPrefStation, ui->CBSecondPrefStation})
      fillStation(list, false);
    ResetList(ui->CBIndexAudience, AllRespondents);
    ResetList(ui->CBAudience, AllRespondents);

    for (TLocalTAVROQuestion *question : m_cube->questions) {
      if (!nameIn(m_excludedDown, question->name)) {
        AddEntry(ui->CBBreakDown, question->name, question);
        AddEntry(ui->CBBreakDown1, question->name, question);
      }
      if (!nameIn(m_excludedAcross, question->name))
        AddEntry(ui->CBBreakAcross, question->name, question);
    }

    TCheckListModel &stationList = m_stationsSelector->Stations();
    stationList.Clear();
    const bool ownStations = m_stationsSelector->UserAll() == ufUser;
    for (TLocalStation *station : m_cube->stations) {
      if (ownStations && station->creator != user)
        continue;
      const QString text = station->DisplayName();
      for (QComboBox *list :
           {ui->CBTSAStation, ui->CBStation, ui->CBIndexStation, ui->CBListenTo, ui->CBDontListenTo,
            ui->CBAwareStation, ui->CBFirstPrefStation, ui->CBSecondPrefStation})
        AddSorted(list, text, station);
      stationList.Add(text, station);
    }

    refillAudienceLists();
    TCheckListModel &audienceList = m_audiencesSelector->Audiences();
    for (int row = 0; row < audienceList.Count(); ++row)
      if (audienceList.Text(row).trimmed().toUpper() == QLatin1String("ADULTS 15+")) {
        audienceList.SetTicked(row, true);
        break;
      }
    for (QComboBox *list : {ui->CBAudience, ui->CBIndexAudience}) {
      const int adults = FindTextNoCase(list, QStringLiteral("ADULTS 15+"));
      if (adults >= 0)
        list->setCurrentIndex(adults);
    }

    ResetList(ui->CBTimeBand, None);
    for (TLocalTimeBand *band : m_cube->timeBands)
      AddEntry(ui->CBTimeBand, band->name, band);

    ui->CBSurvey->clear();
    m_surveysSelector->Surveys().Clear();
    for (TLocalSurvey *survey : m_cube->surveys) {
      AddEntry(ui->CBSurvey, survey->name, survey);
      m_surveysSelector->AddSurvey(survey);
    }
    if (ui->CBSurvey->count() > 0)
      ui->CBSurvey->setCurrentIndex(0);

    fillDayPartGroupLists();
    applyEnablingRules();
    CBDaypartGroupClick();
    ui->CBDayPart->setCurrentIndex(0);
    CBCrossoverDPGClick();
    ui->CBCrossoverDP->setCurrentIndex(0);
    m_audiencesSelector->Sets().ListClick();
  });
}

void TfrmMain::refillAudienceLists() {
  const QString user = m_cube->userGUID;
  ResetList(ui->CBAudience, AllRespondents);
  ResetList(ui->CBIndexAudience, AllRespondents);
  TCheckListModel &audienceList = m_audiencesSelector->Audiences();
  audienceList.Clear();
  const bool ownAudiences = m_audiencesSelector->UserAll() == ufUser;
  for (TLocalDemographic *audience : m_cube->audiences) {
    if (ownAudiences && audience->creator != user)
      continue;
    audienceList.Add(audience->name, audience);
    AddSorted(ui->CBAudience, audience->name, audience);
    AddSorted(ui->CBIndexAudience, audience->name, audience);
  }
}

void TfrmMain::addStationEverywhere(TLocalStation *station, const QString &text) {
  m_stationsSelector->Stations().Add(text, station);
  for (QComboBox *list : {ui->CBStation, ui->CBIndexStation, ui->CBListenTo, ui->CBDontListenTo})
    AddSorted(list, text, station);
}

void TfrmMain::CBTSAStationClick() {
  RunCommand(m_dialogs, [&] {
    if (!m_cube)
      return;
    refillStationLists();
    BuildReport();
  });
}

void TfrmMain::refillStationLists() {
  const QString user = m_cube->userGUID;
  TCheckListModel &selectorList = m_stationsSelector->Stations();
  const bool ownStations = m_stationsSelector->UserAll() == ufUser;
  if (auto *tsa = Chosen<TLocalStation>(ui->CBTSAStation)) {
    selectorList.Clear();
    for (QComboBox *list : {ui->CBStation, ui->CBIndexStation, ui->CBListenTo, ui->CBDontListenTo})
      ResetList(list, None);
    // The TSA station and the stations competing in its area.
    QSet<QString> names{tsa->name};
    for (TLocalStation *competitor : m_cube->Competitors(*tsa))
      names.insert(competitor->name);
    for (int i = 1; i < ui->CBTSAStation->count(); ++i) {
      auto *station = dynamic_cast<TLocalStation *>(EntryObject(ui->CBTSAStation, i));
      if (!station || (ownStations && station->creator != user) || !names.contains(station->name))
        continue;
      addStationEverywhere(station, station->name);
    }
    for (int row = 0; row < selectorList.Count(); ++row)
      if (auto *station = selectorList.ObjectAs<TLocalStation>(row); station && station->ticked)
        selectorList.SetTicked(row, true);
    if (ui->CBStation->isEnabled()) {
      const int own = FindObject(ui->CBStation, tsa);
      if (own >= 0)
        ui->CBStation->setCurrentIndex(own);
    }
  } else {
    for (QComboBox *list : {ui->CBStation, ui->CBIndexStation, ui->CBListenTo, ui->CBDontListenTo})
      fillStation(list, false);
    selectorList.Clear();
    for (int i = 1; i < ui->CBTSAStation->count(); ++i) {
      auto *station = dynamic_cast<TLocalStation *>(EntryObject(ui->CBTSAStation, i));
      if (!station || !m_stationsSelector->Accepts(*station, user))
        continue;
      addStationEverywhere(station, station->name);
      if (station->ticked)
        selectorList.SetTicked(selectorList.Count() - 1, true);
    }
  }
}

void TfrmMain::applyEnablingRules() {
  // "Then down" needs a first Down that can be broken down further.
  const auto *down = Chosen<TLocalTAVROQuestion>(ui->CBBreakDown);
  ui->CBBreakDown1->setEnabled(down && down->ID != DimDayOfWeek && down->ID != DimWhereListened &&
                               down->ID != DimPlatform && down->ID != DimTimeBands);
  if (!down)
    ui->CBBreakDown1->setCurrentIndex(0);
  ui->CBPeriodicity->setEnabled(!ui->CKUseOwnPeriod->isChecked());
  // A station breakdown reports every station: no single reporting station.
  bool byStation = false;
  for (const QComboBox *list : {ui->CBBreakDown, ui->CBBreakDown1, ui->CBBreakAcross})
    if (const auto *q = Chosen<TLocalTAVROQuestion>(list); q && q->ID == DimStations)
      byStation = true;
  if (byStation)
    ui->CBStation->setCurrentIndex(0);
  ui->CBStation->setEnabled(!byStation);
}

void TfrmMain::RGUserAllClick() {
  RunCommand(m_dialogs, [&] {
    if (!m_cube)
      return;
    const QStringList ticked = m_audiencesSelector->Audiences().TickedTexts();
    const QString audienceText = ui->CBAudience->currentText().toUpper();
    const QString indexAudienceText = ui->CBIndexAudience->currentText().toUpper();
    CBTSAStationClick();
    refillAudienceLists();
    const int audience = FindTextNoCase(ui->CBAudience, audienceText);
    if (audience >= 0)
      ui->CBAudience->setCurrentIndex(audience);
    const int indexAudience = FindTextNoCase(ui->CBIndexAudience, indexAudienceText);
    if (indexAudience >= 0)
      ui->CBIndexAudience->setCurrentIndex(indexAudience);
    TCheckListModel &list = m_audiencesSelector->Audiences();
    for (int row = 0; row < list.Count(); ++row)
      if (ticked.contains(list.Text(row)))
        list.SetTicked(row, true);
  });
}

void TfrmMain::applyBreakdownRules(const TLocalTAVROQuestion *question) {
  if (!question)
    return;
  if (question->ID == DimStations) {
    ui->CBStation->setCurrentIndex(0);
    ui->CBStation->setEnabled(false);
  } else {
    ui->CBStation->setEnabled(true);
  }
  if (question->ID == DimAudiences)
    ui->CBAudience->setCurrentIndex(0);
  if (question->ID == DimDayParts)
    ui->CBTimeBand->setCurrentIndex(0);
  const QString name = question->name.toUpper();
  if ((name == QLatin1String("TOWN") || name == QLatin1String("POSTCODE")) &&
      ui->CBTSAStation->currentIndex() == 0 && ui->CBStation->currentIndex() == 0 &&
      ui->CBTSAStation->count() > 1)
    ui->CBTSAStation->setCurrentIndex(1); // no refiltering: the handler does not run
}

void TfrmMain::CBBreakDownChange() {
  RunCommand(m_dialogs, [&] {
    if (ui->CBBreakDown->currentIndex() == 0) {
      ui->CBBreakAcross->setCurrentIndex(0);
      ui->CBBreakDown1->setEnabled(false);
      ui->CBBreakDown1->setCurrentIndex(0);
    } else {
      ui->CBBreakDown1->setEnabled(true);
    }
    if (auto *question = Chosen<TLocalTAVROQuestion>(ui->CBBreakDown)) {
      applyBreakdownRules(question);
      if (question->ID == DimDayOfWeek || question->ID == DimWhereListened ||
          question->ID == DimPlatform || question->ID == DimTimeBands)
        ui->CBBreakDown1->setEnabled(false); // its choice stays
    }
    BuildReport();
  });
}

void TfrmMain::CBBreakDown1Change() {
  RunCommand(m_dialogs, [&] {
    if (ui->CBBreakDown1->currentIndex() == 0)
      ui->CBBreakAcross->setCurrentIndex(0);
    applyBreakdownRules(Chosen<TLocalTAVROQuestion>(ui->CBBreakDown1));
    BuildReport();
  });
}

void TfrmMain::CBBreakAcrossClick() {
  RunCommand(m_dialogs, [&] {
    applyBreakdownRules(Chosen<TLocalTAVROQuestion>(ui->CBBreakAcross));
    BuildReport();
  });
}

void TfrmMain::CBPeriodicityClick() {
  RunCommand(m_dialogs, [&] {
    if (ui->CBBreakDown->currentIndex() == 0)
      ui->CBBreakAcross->setCurrentIndex(0);
    BuildReport();
  });
}

void TfrmMain::CBDaypartGroupClick() {
  RunCommand(m_dialogs, [&] {
    fillDayParts();
    BuildReport();
  });
}

void TfrmMain::fillDayPartGroupLists() {
  for (QComboBox *list : {ui->CBDaypartGroup, ui->CBCrossoverDPG}) {
    ResetList(list, None);
    for (TLocalDayPartGroup *group : m_cube->dayPartGroups)
      if (!group->name.isEmpty())
        AddSorted(list, group->name, group);
    const int standard = FindTextNoCase(list, QStringLiteral("STD DAYPARTS"));
    list->setCurrentIndex(standard >= 0 ? standard : 0);
  }
}

void TfrmMain::DayPartsActionExecute() {
  RunCommand(m_dialogs, [&] {
    if (!m_cube)
      return;
    {
      TfrmDayPartGroups groups(*m_cube, m_dialogs, this);
      m_dialogs.ExecModal(groups);
    }
    // Whatever the dialog did has reached the service: read it back and
    // offer it, "Std dayparts" chosen when there is one.
    m_cube->LoadDayPartGroups();
    fillDayPartGroupLists();
    fillDayParts();
    ResetList(ui->CBCrossoverDP, Any);
    CBCrossoverDPGClick();
    BuildReport();
  });
}

void TfrmMain::fillDayParts() {
  ResetList(ui->CBDayPart, None);
  if (auto *group = Chosen<TLocalDayPartGroup>(ui->CBDaypartGroup))
    for (TLocalDayPart *dayPart : group->dayParts)
      if (!dayPart->name.isEmpty())
        AddEntry(ui->CBDayPart, dayPart->name, dayPart);
  ui->CBDayPart->setCurrentIndex(0);
}

void TfrmMain::CBCrossoverDPGClick() {
  RunCommand(m_dialogs, [&] {
    ResetList(ui->CBCrossoverDP, Any);
    if (auto *group = Chosen<TLocalDayPartGroup>(ui->CBCrossoverDPG))
      for (TLocalDayPart *dayPart : group->dayParts)
        if (!dayPart->name.isEmpty())
          AddEntry(ui->CBCrossoverDP, dayPart->name, dayPart);
    ui->CBCrossoverDP->setCurrentIndex(0);
  });
}

void TfrmMain::CBDayPartClick() {
  RunCommand(m_dialogs, [&] {
    if (ui->CBDayPart->currentIndex() > 0)
      ui->CBTimeBand->setCurrentIndex(0);
    BuildReport();
  });
}

void TfrmMain::CKMeasuresClick() {
  RunCommand(m_dialogs, [&] { BuildReport(); });
}

void TfrmMain::CKUseOwnPeriodClick() {
  RunCommand(m_dialogs, [&] {
    ui->CBPeriodicity->setEnabled(!ui->CKUseOwnPeriod->isChecked());
    if (!m_loading)
      BuildReport();
  });
}

void TfrmMain::CKSupressRefreshClick() {
  RunCommand(m_dialogs, [&] {
    ui->RefreshReportAction->setEnabled(true);
    if (!m_loading && !ui->CKSupressRefresh->isChecked())
      BuildReport();
  });
}

void TfrmMain::PBStationSelectorClick() {
  RunCommand(m_dialogs, [&] {
    ui->RefreshReportAction->setEnabled(true);
    m_dialogs.ExecModal(*m_stationsSelector);
    BuildReport();
  });
}

void TfrmMain::PBAudienceSelectorClick() {
  RunCommand(m_dialogs, [&] {
    m_dialogs.ExecModal(*m_audiencesSelector);
    BuildReport();
  });
}

void TfrmMain::PBSurveySelectorClick() {
  RunCommand(m_dialogs, [&] {
    m_dialogs.ExecModal(*m_surveysSelector);
    BuildReport();
  });
}

void TfrmMain::SelectAll1Click() {
  RunCommand(m_dialogs, [&] {
    m_stationsSelector->Stations().SetAllTicked(true);
    BuildReport();
  });
}

void TfrmMain::PopupMenu1Popup() {
  RunCommand(m_dialogs, [&] {
    if (const TLocalTAVROQuestion *down = m_report->downQuestion) {
      const bool on = down->TotalsEnabled();
      ui->EnableTotal1->setChecked(on);
      ui->DisableTotal1->setChecked(!on);
    }
  });
}

void TfrmMain::EnableTotal1Click() {
  RunCommand(m_dialogs, [&] {
    if (const TLocalTAVROQuestion *down = m_report->downQuestion) {
      down->SetTotalsEnabled(true);
      BuildReport();
    }
  });
}

void TfrmMain::DisableTotal1Click() {
  RunCommand(m_dialogs, [&] {
    if (const TLocalTAVROQuestion *down = m_report->downQuestion) {
      down->SetTotalsEnabled(false);
      BuildReport();
    }
  });
}

void TfrmMain::RefreshReportActionExecute() {
  RunCommand(m_dialogs, [&] {
    ui->RefreshReportAction->setEnabled(false);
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

void TfrmMain::BrandNewReportACtionExecute() {
  RunCommand(m_dialogs, [&] {
    if (!m_cube)
      return;
    ui->CBBreakDown1->setCurrentIndex(0);
    m_stationsSelector->Sets().SetCurrentSetName(QString());
    m_audiencesSelector->Sets().SetCurrentSetName(QString());
    ui->CBStation->setEnabled(true);
    m_report = std::make_unique<TTavroReport>();

    // Only the TSA station change builds the report: the other changes of
    // this command are made with the report suppressed.
    {
      const QScopedValueRollback loading(m_loading, true);
      ui->CBTSAStation->setCurrentIndex(0);
      ui->CBAwareStation->setCurrentIndex(0);
    }
    CBTSAStationClick();
    {
      const QScopedValueRollback loading(m_loading, true);
      m_stationsSelector->Sets().ClearSetClick();
      if (ui->CBSurvey->count() > 0)
        ui->CBSurvey->setCurrentIndex(0);
      const int adults = FindTextNoCase(ui->CBAudience, QStringLiteral("ADULTS 15+"));
      ui->CBAudience->setCurrentIndex(adults >= 0 ? adults : 0);
      const int indexAdults = FindTextNoCase(ui->CBIndexAudience, QStringLiteral("ADULTS 15+"));
      if (indexAdults >= 0)
        ui->CBIndexAudience->setCurrentIndex(indexAdults);
      for (int i = 0; i < ui->CKMeasures->count(); ++i)
        ui->CKMeasures->item(i)->setCheckState(Qt::Unchecked);
      for (QComboBox *list : {ui->CBStation, ui->CBIndexStation, ui->CBListenTo, ui->CBDontListenTo,
                              ui->CBBreakDown, ui->CBBreakAcross})
        list->setCurrentIndex(0);
      m_surveysSelector->Surveys().SetAllTicked(false);
      ui->CBPeriodicity->setCurrentIndex(0);
      ui->CBWhereListened->setCurrentIndex(0);
      ui->CBDayOfWeek->setCurrentIndex(0);
      ui->CBTimeBand->setCurrentIndex(0);
      ui->CBDayPart->setCurrentIndex(0);
      applyEnablingRules();
    }
    BuildReport();
  });
}

} // namespace tavro
