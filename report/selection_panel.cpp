#include "report/selection_panel.h"

#include "app/combo_lists.h"
#include "audiences/frm_audiences_selector.h"
#include "audiences/frm_stations_selector.h"
#include "audiences/frm_surveys_selector.h"
#include "cube/local_radio_cube.h"
#include "dayparts/frm_day_part_groups.h"
#include "foundation/user_dialogs.h"
#include "report/cube_commands.h"
#include "ui_frm_main.h"

#include <QSet>
#include <QSignalBlocker>

namespace tavro {

namespace {

const QString None = QStringLiteral("- None -");
const QString NationalTSA = QStringLiteral("- National TSA -");
const QString AllRespondents = QStringLiteral("- All Respondents -");
const QString Any = QStringLiteral("- Any -");
const QString Adults = QStringLiteral("ADULTS 15+");

bool nameIn(const QStringList &names, const QString &name) {
  return names.contains(name, Qt::CaseInsensitive);
}

// Whether "Then down" may break a first Down by `question` down further.
bool breaksDownFurther(const TLocalTAVROQuestion &question) {
  return question.ID != DimDayOfWeek && question.ID != DimWhereListened &&
         question.ID != DimPlatform && question.ID != DimTimeBands;
}

// Selects the entry whose text, trimmed, is `text` (letter case ignored);
// answers whether there was one.
bool selectText(QComboBox *list, const QString &text) {
  const int at = FindTextNoCase(list, text.trimmed().toUpper());
  if (at >= 0)
    list->setCurrentIndex(at);
  return at >= 0;
}

} // namespace

TSelectionPanel::TSelectionPanel(Ui::TfrmMain &controls, IUserDialogs &dialogs,
                                 TSelectors selectors, std::function<TLocalRadioCube *()> cube,
                                 bool &loading, QWidget *window)
    : QObject(window), ui(&controls), m_dialogs(dialogs), m_stationsSelector(selectors.stations),
      m_audiencesSelector(selectors.audiences), m_surveysSelector(selectors.surveys),
      m_cube(std::move(cube)), m_loading(loading), m_window(window) {
  connectControls();
}

void TSelectionPanel::connectControls() {
  // Lists whose choice simply builds the report again.
  for (QComboBox *list :
       {ui->CBPeriodicity, ui->CBStation, ui->CBAudience, ui->CBSurvey, ui->CBListenTo,
        ui->CBDontListenTo, ui->CBWhereListened, ui->CBDayOfWeek, ui->CBTimeBand, ui->CBPlatform,
        ui->CBExtendedReachWeeks, ui->CBIndexStation, ui->CBIndexAudience})
    connect(list, &QComboBox::activated, this, &TSelectionPanel::CBPeriodicityClick);
  for (QComboBox *list :
       {ui->CBTSAStation, ui->CBAwareStation, ui->CBFirstPrefStation, ui->CBSecondPrefStation})
    connect(list, &QComboBox::activated, this, &TSelectionPanel::CBTSAStationClick);
  for (QComboBox *list : {ui->CBDayPart, ui->CBCrossoverDP})
    connect(list, &QComboBox::activated, this, &TSelectionPanel::CBDayPartClick);
  connect(ui->CBBreakDown, &QComboBox::activated, this, &TSelectionPanel::CBBreakDownChange);
  connect(ui->CBBreakDown1, &QComboBox::activated, this, &TSelectionPanel::CBBreakDown1Change);
  connect(ui->CBBreakAcross, &QComboBox::activated, this, &TSelectionPanel::CBBreakAcrossClick);
  connect(ui->CBDaypartGroup, &QComboBox::activated, this, &TSelectionPanel::CBDaypartGroupClick);
  connect(ui->CBCrossoverDPG, &QComboBox::activated, this, &TSelectionPanel::CBCrossoverDPGClick);
  // The tool tip of a station list shows its whole choice.
  for (QComboBox *list : stationLists())
    connect(list, &QComboBox::currentIndexChanged, this,
            [list] { list->setToolTip(list->currentText()); });

  connect(ui->CKMeasures, &QListWidget::itemChanged, this, [this] {
    if (!m_loading)
      CKMeasuresClick();
  });
  // Check boxes run their handlers when ticked from code too.
  connect(ui->CKSupressRefresh, &QCheckBox::toggled, this, &TSelectionPanel::CKSupressRefreshClick);
  connect(ui->CKUseOwnPeriod, &QCheckBox::toggled, this, &TSelectionPanel::CKUseOwnPeriodClick);
  for (QCheckBox *box : {ui->CKSortSurvAscending, ui->CKDailyAverages})
    connect(box, &QCheckBox::toggled, this, &TSelectionPanel::ReportWanted);

  connect(ui->PBStationSelector, &QPushButton::clicked, this,
          &TSelectionPanel::PBStationSelectorClick);
  connect(ui->PBAudienceSelector, &QPushButton::clicked, this,
          &TSelectionPanel::PBAudienceSelectorClick);
  connect(ui->PBSurveySelector, &QPushButton::clicked, this,
          &TSelectionPanel::PBSurveySelectorClick);
  // A click in the selectors' filters refills the lists.
  connect(&m_stationsSelector, &TfrmStationsSelector::FilterClicked, this,
          &TSelectionPanel::RGUserAllClick);
  connect(&m_audiencesSelector, &TfrmAudiencesSelector::FilterClicked, this,
          &TSelectionPanel::RGUserAllClick);
}

QList<QComboBox *> TSelectionPanel::stationLists() const {
  return {ui->CBTSAStation,   ui->CBStation,      ui->CBIndexStation,     ui->CBListenTo,
          ui->CBDontListenTo, ui->CBAwareStation, ui->CBFirstPrefStation, ui->CBSecondPrefStation};
}

void TSelectionPanel::fillStation(QComboBox *list, bool national) {
  ResetList(list, national ? NationalTSA : None);
}

// ---------------------------------------------------------- filling

void TSelectionPanel::FillLists(const QStringList &excludedDown,
                                const QStringList &excludedAcross) {
  TLocalRadioCube *cube = Cube();
  if (!cube)
    return;
  const QString user = cube->userGUID;
  ui->CBExtendedReachWeeks->setCurrentIndex(3);
  for (QComboBox *list : {ui->CBBreakAcross, ui->CBBreakDown, ui->CBBreakDown1})
    ResetList(list, None);

  for (QComboBox *list : stationLists())
    fillStation(list, list == ui->CBTSAStation);
  ResetList(ui->CBIndexAudience, AllRespondents);
  ResetList(ui->CBAudience, AllRespondents);

  for (TLocalTAVROQuestion *question : cube->questions) {
    if (!nameIn(excludedDown, question->name)) {
      AddEntry(ui->CBBreakDown, question->name, question);
      AddEntry(ui->CBBreakDown1, question->name, question);
    }
    if (!nameIn(excludedAcross, question->name))
      AddEntry(ui->CBBreakAcross, question->name, question);
  }

  TCheckListModel &stationList = m_stationsSelector.Stations();
  stationList.Clear();
  const bool ownStations = m_stationsSelector.UserAll() == ufUser;
  for (TLocalStation *station : cube->stations) {
    if (ownStations && station->creator != user)
      continue;
    const QString text = station->DisplayName();
    for (QComboBox *list : stationLists())
      AddSorted(list, text, station);
    stationList.Add(text, station);
  }

  refillAudienceLists();
  TCheckListModel &audienceList = m_audiencesSelector.Audiences();
  for (int row = 0; row < audienceList.Count(); ++row)
    if (audienceList.Text(row).trimmed().toUpper() == Adults) {
      audienceList.SetTicked(row, true);
      break;
    }
  for (QComboBox *list : {ui->CBAudience, ui->CBIndexAudience}) {
    const int adults = FindTextNoCase(list, Adults);
    if (adults >= 0)
      list->setCurrentIndex(adults);
  }

  ResetList(ui->CBTimeBand, None);
  for (TLocalTimeBand *band : cube->timeBands)
    AddEntry(ui->CBTimeBand, band->name, band);

  ui->CBSurvey->clear();
  m_surveysSelector.Surveys().Clear();
  for (TLocalSurvey *survey : cube->surveys) {
    AddEntry(ui->CBSurvey, survey->name, survey);
    m_surveysSelector.AddSurvey(survey);
  }
  if (ui->CBSurvey->count() > 0)
    ui->CBSurvey->setCurrentIndex(0);

  fillDayPartGroupLists();
  ApplyEnablingRules();
  CBDaypartGroupClick();
  ui->CBDayPart->setCurrentIndex(0);
  CBCrossoverDPGClick();
  ui->CBCrossoverDP->setCurrentIndex(0);
  m_audiencesSelector.Sets().ListClick();
}

void TSelectionPanel::refillAudienceLists() {
  const QString user = Cube()->userGUID;
  ResetList(ui->CBAudience, AllRespondents);
  ResetList(ui->CBIndexAudience, AllRespondents);
  TCheckListModel &audienceList = m_audiencesSelector.Audiences();
  audienceList.Clear();
  const bool ownAudiences = m_audiencesSelector.UserAll() == ufUser;
  for (TLocalDemographic *audience : Cube()->audiences) {
    if (ownAudiences && audience->creator != user)
      continue;
    audienceList.Add(audience->name, audience);
    AddSorted(ui->CBAudience, audience->name, audience);
    AddSorted(ui->CBIndexAudience, audience->name, audience);
  }
}

void TSelectionPanel::addStationEverywhere(TLocalStation *station, const QString &text) {
  m_stationsSelector.Stations().Add(text, station);
  for (QComboBox *list : {ui->CBStation, ui->CBIndexStation, ui->CBListenTo, ui->CBDontListenTo})
    AddSorted(list, text, station);
}

void TSelectionPanel::RefillStationLists() {
  TLocalRadioCube &cube = *Cube();
  const QString user = cube.userGUID;
  TCheckListModel &selectorList = m_stationsSelector.Stations();
  const bool ownStations = m_stationsSelector.UserAll() == ufUser;
  if (auto *tsa = Chosen<TLocalStation>(ui->CBTSAStation)) {
    selectorList.Clear();
    for (QComboBox *list : {ui->CBStation, ui->CBIndexStation, ui->CBListenTo, ui->CBDontListenTo})
      ResetList(list, None);
    // The TSA station and the stations competing in its area.
    QSet<QString> names{tsa->name};
    for (TLocalStation *competitor : cube.Competitors(*tsa))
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
      if (!station || !m_stationsSelector.Accepts(*station, user))
        continue;
      addStationEverywhere(station, station->name);
      if (station->ticked)
        selectorList.SetTicked(selectorList.Count() - 1, true);
    }
  }
}

void TSelectionPanel::fillDayPartGroupLists() {
  for (QComboBox *list : {ui->CBDaypartGroup, ui->CBCrossoverDPG}) {
    ResetList(list, None);
    for (TLocalDayPartGroup *group : Cube()->dayPartGroups)
      if (!group->name.isEmpty())
        AddSorted(list, group->name, group);
    const int standard = FindTextNoCase(list, QStringLiteral("STD DAYPARTS"));
    list->setCurrentIndex(standard >= 0 ? standard : 0);
  }
}

void TSelectionPanel::FillDayParts() {
  ResetList(ui->CBDayPart, None);
  if (auto *group = Chosen<TLocalDayPartGroup>(ui->CBDaypartGroup))
    for (TLocalDayPart *dayPart : group->dayParts)
      if (!dayPart->name.isEmpty())
        AddEntry(ui->CBDayPart, dayPart->name, dayPart);
  ui->CBDayPart->setCurrentIndex(0);
}

// ---------------------------------------------------------- the rules

void TSelectionPanel::ApplyEnablingRules() {
  const auto *down = Chosen<TLocalTAVROQuestion>(ui->CBBreakDown);
  ui->CBBreakDown1->setEnabled(down && breaksDownFurther(*down));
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

void TSelectionPanel::applyBreakdownRules(const TLocalTAVROQuestion *question) {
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

void TSelectionPanel::ResetChoices() {
  ui->CBBreakDown1->setCurrentIndex(0);
  m_stationsSelector.Sets().SetCurrentSetName(QString());
  m_audiencesSelector.Sets().SetCurrentSetName(QString());
  ui->CBStation->setEnabled(true);

  // Only the TSA station change builds the report: the other changes are
  // made with the report held back.
  {
    const auto hold = HoldReports();
    ui->CBTSAStation->setCurrentIndex(0);
    ui->CBAwareStation->setCurrentIndex(0);
  }
  CBTSAStationClick();
  {
    const auto hold = HoldReports();
    m_stationsSelector.Sets().ClearSetClick();
    if (ui->CBSurvey->count() > 0)
      ui->CBSurvey->setCurrentIndex(0);
    const int adults = FindTextNoCase(ui->CBAudience, Adults);
    ui->CBAudience->setCurrentIndex(adults >= 0 ? adults : 0);
    const int indexAdults = FindTextNoCase(ui->CBIndexAudience, Adults);
    if (indexAdults >= 0)
      ui->CBIndexAudience->setCurrentIndex(indexAdults);
    for (int i = 0; i < ui->CKMeasures->count(); ++i)
      ui->CKMeasures->item(i)->setCheckState(Qt::Unchecked);
    for (QComboBox *list : {ui->CBStation, ui->CBIndexStation, ui->CBListenTo, ui->CBDontListenTo,
                            ui->CBBreakDown, ui->CBBreakAcross})
      list->setCurrentIndex(0);
    m_surveysSelector.Surveys().SetAllTicked(false);
    ui->CBPeriodicity->setCurrentIndex(0);
    ui->CBWhereListened->setCurrentIndex(0);
    ui->CBDayOfWeek->setCurrentIndex(0);
    ui->CBTimeBand->setCurrentIndex(0);
    ui->CBDayPart->setCurrentIndex(0);
    ApplyEnablingRules();
  }
  emit ReportWanted();
}

// ------------------------------------------------- stations kept and changed

TSelectionPanel::TStationChoices TSelectionPanel::KeepStationChoices() const {
  TStationChoices kept;
  for (QComboBox *list : stationLists()) {
    const TLocalCubeObject *chosen = EntryObject(list, list->currentIndex());
    kept.chosen.emplace_back(list, chosen ? chosen->Handle() : TCubeHandle(0));
  }
  for (const TLocalStation *station : m_stationsSelector.TickedStations())
    kept.tickedGuids << station->GUID;
  return kept;
}

void TSelectionPanel::RefillStationChoices(const TStationChoices &kept) {
  const QString user = Cube()->userGUID;
  const bool ownStations = m_stationsSelector.UserAll() == ufUser;
  const QList<QComboBox *> everyStation = {ui->CBTSAStation, ui->CBAwareStation,
                                           ui->CBFirstPrefStation, ui->CBSecondPrefStation};
  for (QComboBox *list : everyStation)
    fillStation(list, list == ui->CBTSAStation);
  for (TLocalStation *station : Cube()->stations) {
    if (ownStations && station->creator != user)
      continue;
    const QString text = station->DisplayName();
    for (QComboBox *list : everyStation)
      AddSorted(list, text, station);
  }
  auto choose = [&](QComboBox *target) {
    for (const auto &[list, handle] : kept.chosen)
      if (list == target) {
        const int at = FindObject(list, ResolveCubeHandle(handle));
        list->setCurrentIndex(at > 0 ? at : 0);
      }
  };
  choose(ui->CBTSAStation);
  // The lists that follow the TSA station, then their choices.
  RefillStationLists();
  for (const auto &[list, handle] : kept.chosen)
    if (list != ui->CBTSAStation)
      choose(list);
  TCheckListModel &selectorList = m_stationsSelector.Stations();
  for (int row = 0; row < selectorList.Count(); ++row) {
    const auto *station = selectorList.ObjectAs<TLocalStation>(row);
    selectorList.SetTicked(row, station && kept.tickedGuids.contains(station->GUID));
  }
}

void TSelectionPanel::RenameStationEverywhere(TLocalStation *station) {
  TCheckListModel &selectorList = m_stationsSelector.Stations();
  if (const int row = selectorList.RowOf(station); row >= 0)
    selectorList.SetText(row, station->name);
  // The lists of every station show the trading mark; those that follow
  // the TSA station the plain name. Each entry goes to its sorted place.
  const QList<QComboBox *> everyStation = {ui->CBTSAStation, ui->CBAwareStation,
                                           ui->CBFirstPrefStation, ui->CBSecondPrefStation};
  for (QComboBox *list : stationLists()) {
    const int at = FindObject(list, station);
    if (at < 0)
      continue;
    const QSignalBlocker quiet(list);
    const bool chosen = list->currentIndex() == at;
    list->removeItem(at);
    AddSorted(list, everyStation.contains(list) ? station->DisplayName() : station->name, station);
    if (chosen)
      list->setCurrentIndex(FindObject(list, station));
  }
}

bool TSelectionPanel::RemoveStationEverywhere(TLocalStation *station) {
  bool affected = false;
  TCheckListModel &selectorList = m_stationsSelector.Stations();
  if (const int row = selectorList.RowOf(station); row >= 0) {
    affected = selectorList.Ticked(row);
    selectorList.Remove(row);
  }
  for (QComboBox *list : stationLists()) {
    const int at = FindObject(list, station);
    if (at < 0)
      continue;
    if (list->currentIndex() == at) {
      list->setCurrentIndex(0);
      affected = true;
    }
    list->removeItem(at);
  }
  return affected;
}

std::vector<TStationOffer> TSelectionPanel::OffersOf(const QComboBox *list) {
  std::vector<TStationOffer> offers;
  for (int i = 1; i < list->count(); ++i)
    if (auto *station = dynamic_cast<TLocalStation *>(EntryObject(list, i)))
      offers.push_back({list->itemText(i), station});
  return offers;
}

// ------------------------------------------------ audiences kept and changed

TSelectionPanel::TAudienceChoices TSelectionPanel::KeepAudienceChoices() const {
  TAudienceChoices kept;
  for (const TLocalDemographic *a : m_audiencesSelector.TickedAudiences())
    kept.tickedGuids << a->GUID;
  kept.audienceText = ui->CBAudience->currentText();
  kept.indexAudienceText = ui->CBIndexAudience->currentText();
  return kept;
}

void TSelectionPanel::RefillAudiences(const TAudienceChoices &kept, bool orAdults) {
  refillAudienceLists();
  if (!selectText(ui->CBAudience, kept.audienceText) && orAdults)
    selectText(ui->CBAudience, Adults);
  if (!selectText(ui->CBIndexAudience, kept.indexAudienceText)) {
    if (orAdults)
      selectText(ui->CBIndexAudience, Adults);
    else
      ui->CBIndexAudience->setCurrentIndex(-1);
  }
  TCheckListModel &list = m_audiencesSelector.Audiences();
  for (int row = 0; row < list.Count(); ++row)
    if (const auto *a = list.ObjectAs<TLocalDemographic>(row);
        a && kept.tickedGuids.contains(a->GUID))
      list.SetTicked(row, true);
  m_audiencesSelector.Sets().ListClick();
}

void TSelectionPanel::RenameAudienceEverywhere(TLocalDemographic *audience) {
  TCheckListModel &list = m_audiencesSelector.Audiences();
  if (const int row = list.RowOf(audience); row >= 0)
    list.SetText(row, audience->name);
  for (QComboBox *combo : {ui->CBAudience, ui->CBIndexAudience})
    if (const int at = FindObject(combo, audience); at >= 0)
      combo->setItemText(at, audience->name);
}

// ---------------------------------------------------------- the handlers

void TSelectionPanel::CBTSAStationClick() {
  RunCubeCommand(m_dialogs, Cube(), [&](TLocalRadioCube &) {
    RefillStationLists();
    emit ReportWanted();
  });
}

void TSelectionPanel::RGUserAllClick() {
  RunCubeCommand(m_dialogs, Cube(), [&](TLocalRadioCube &) {
    const QStringList ticked = m_audiencesSelector.Audiences().TickedTexts();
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
    TCheckListModel &list = m_audiencesSelector.Audiences();
    for (int row = 0; row < list.Count(); ++row)
      if (ticked.contains(list.Text(row)))
        list.SetTicked(row, true);
  });
}

void TSelectionPanel::CBBreakDownChange() {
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
      if (!breaksDownFurther(*question))
        ui->CBBreakDown1->setEnabled(false); // its choice stays
    }
    emit ReportWanted();
  });
}

void TSelectionPanel::CBBreakDown1Change() {
  RunCommand(m_dialogs, [&] {
    if (ui->CBBreakDown1->currentIndex() == 0)
      ui->CBBreakAcross->setCurrentIndex(0);
    applyBreakdownRules(Chosen<TLocalTAVROQuestion>(ui->CBBreakDown1));
    emit ReportWanted();
  });
}

void TSelectionPanel::CBBreakAcrossClick() {
  RunCommand(m_dialogs, [&] {
    applyBreakdownRules(Chosen<TLocalTAVROQuestion>(ui->CBBreakAcross));
    emit ReportWanted();
  });
}

void TSelectionPanel::CBPeriodicityClick() {
  RunCommand(m_dialogs, [&] {
    if (ui->CBBreakDown->currentIndex() == 0)
      ui->CBBreakAcross->setCurrentIndex(0);
    emit ReportWanted();
  });
}

void TSelectionPanel::CBDaypartGroupClick() {
  RunCommand(m_dialogs, [&] {
    FillDayParts();
    emit ReportWanted();
  });
}

void TSelectionPanel::CBCrossoverDPGClick() {
  RunCommand(m_dialogs, [&] {
    ResetList(ui->CBCrossoverDP, Any);
    if (auto *group = Chosen<TLocalDayPartGroup>(ui->CBCrossoverDPG))
      for (TLocalDayPart *dayPart : group->dayParts)
        if (!dayPart->name.isEmpty())
          AddEntry(ui->CBCrossoverDP, dayPart->name, dayPart);
    ui->CBCrossoverDP->setCurrentIndex(0);
  });
}

void TSelectionPanel::CBDayPartClick() {
  RunCommand(m_dialogs, [&] {
    if (ui->CBDayPart->currentIndex() > 0)
      ui->CBTimeBand->setCurrentIndex(0);
    emit ReportWanted();
  });
}

void TSelectionPanel::CKMeasuresClick() {
  RunCommand(m_dialogs, [&] { emit ReportWanted(); });
}

void TSelectionPanel::CKUseOwnPeriodClick() {
  RunCommand(m_dialogs, [&] {
    ui->CBPeriodicity->setEnabled(!ui->CKUseOwnPeriod->isChecked());
    if (!m_loading)
      emit ReportWanted();
  });
}

void TSelectionPanel::CKSupressRefreshClick() {
  RunCommand(m_dialogs, [&] {
    ui->RefreshReportAction->setEnabled(true);
    if (!m_loading && !ui->CKSupressRefresh->isChecked())
      emit ReportWanted();
  });
}

void TSelectionPanel::PBStationSelectorClick() {
  RunCommand(m_dialogs, [&] {
    ui->RefreshReportAction->setEnabled(true);
    m_dialogs.ExecModal(m_stationsSelector);
    emit ReportWanted();
  });
}

void TSelectionPanel::PBAudienceSelectorClick() {
  RunCommand(m_dialogs, [&] {
    m_dialogs.ExecModal(m_audiencesSelector);
    emit ReportWanted();
  });
}

void TSelectionPanel::PBSurveySelectorClick() {
  RunCommand(m_dialogs, [&] {
    m_dialogs.ExecModal(m_surveysSelector);
    emit ReportWanted();
  });
}

void TSelectionPanel::SelectAll1Click() {
  RunCommand(m_dialogs, [&] {
    m_stationsSelector.Stations().SetAllTicked(true);
    emit ReportWanted();
  });
}

void TSelectionPanel::DayPartsActionExecute() {
  RunCubeCommand(m_dialogs, Cube(), [&](TLocalRadioCube &cube) {
    {
      TfrmDayPartGroups groups(cube, m_dialogs, m_window);
      m_dialogs.ExecModal(groups);
    }
    // Whatever the dialog did has reached the service: read it back and
    // offer it, "Std dayparts" chosen when there is one.
    cube.LoadDayPartGroups();
    fillDayPartGroupLists();
    FillDayParts();
    ResetList(ui->CBCrossoverDP, Any);
    CBCrossoverDPGClick();
    emit ReportWanted();
  });
}

} // namespace tavro
