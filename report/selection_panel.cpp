/*
 * Connects the main window's selection controls to handlers, fills their lists from the local
 * radio cube, and moves the user's choices to and from a report definition. Most handlers run
 * inside RunCommand or RunCubeCommand and end by emitting ReportWanted. Changes made from code run
 * under HoldReports scopes, which the code's comments describe as holding the report back. The
 * panel shares state with its owner through the m_loading reference, and keeps m_placesTsa with
 * its name and question between calls. The station lists that follow the TSA station must be
 * refilled by RefillStationLists after a TSA choice and before their own choices are looked up.
 */
#include "report/selection_panel.h"

#include "audiences/frm_audiences_selector.h"
#include "audiences/frm_stations_selector.h"
#include "audiences/frm_surveys_selector.h"
#include "cube/local_radio_cube.h"
#include "dayparts/frm_day_part_groups.h"
#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "foundation/user_dialogs.h"
#include "report/cube_commands.h"
#include "report/data_request.h"
#include "report/measures.h"
#include "report/report_conditions.h"
#include "report/tavro_report.h"
#include "ui_frm_main.h"
#include "widgets/combo_lists.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>

namespace tavro {

namespace {

// Town and Postcode breakdowns need an area: see applyBreakdownRules.
bool isPlaceQuestion(const TLocalTAVROQuestion *question) {
  // A null question counts as no place question, so callers can pass what Chosen gives for a list
  // left at its placeholder.
  if (!question)
    return false;
  // Compared upper-cased, so "Town", "town" and "TOWN" all match.
  const QString name = question->name.toUpper();
  return name == QLatin1String("TOWN") || name == QLatin1String("POSTCODE");
}

// A linear search of a short id list. For example, isAny(DimTimeBands, {down2, across}) is true
// when either of the two breakdowns is by time bands.
bool isAny(int id, std::initializer_list<int> ids) {
  for (int i : ids)
    if (id == i)
      return true;
  return false;
}

// Each entry shows its text and carries its int as item data, which is read back later with
// currentData. `selected` is a position, not a value: for the periodicity list, 3 selects
// "Yearly", which carries 4. The list is cleared first, so calling this again does not add entries
// twice.
void fillCarried(QComboBox *box, const std::vector<std::pair<const char *, int>> &entries,
                 int selected) {
  box->clear();
  for (const auto &[text, value] : entries)
    box->addItem(QString::fromLatin1(text), value);
  box->setCurrentIndex(selected);
}

// Lays the measure list out in `columns` columns, each as wide as the
// longest caption, with no scrolling.
void sizeMeasureList(QListWidget *list, int columns) {
  // The widest caption in the list's font sets the width of every cell.
  int widest = 0;
  for (int i = 0; i < list->count(); ++i)
    widest = std::max(widest, list->fontMetrics().horizontalAdvance(list->item(i)->text()));
  // Width of a cell: the caption, the check indicator, and a 20 px margin. For a widest caption of
  // 120 px and a 13 px indicator, each cell is 153 px wide.
  const int cellWidth = widest + list->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 20;
  // A row is as tall as a text line or the check indicator, whichever is taller, plus 4 px.
  const int rowHeight = std::max(list->fontMetrics().height() + 4,
                                 list->style()->pixelMetric(QStyle::PM_IndicatorHeight) + 4);
  // Ceiling division. For example, 23 entries in 5 columns give (23 + 4) / 5 = 5 rows.
  const int rows = (list->count() + columns - 1) / columns;
  // Both frame edges plus 6 px of slack.
  const int frame = 2 * list->frameWidth() + 6;
  list->setGridSize(QSize(cellWidth, rowHeight));
  // The fixed size holds every cell exactly, so the list never needs scroll bars.
  list->setFixedSize(columns * cellWidth + frame, rows * rowHeight + frame);
}

// Placeholder texts, passed to ResetList as a list's first entry. The code treats position 0 as
// "nothing chosen", so loops over real entries start at 1.
const QString None = QStringLiteral("- None -");
const QString NationalTSA = QStringLiteral("- National TSA -");
const QString AllRespondents = QStringLiteral("- All Respondents -");
const QString Any = QStringLiteral("- Any -");
// Kept in upper case because it is compared against trimmed, upper-cased entry texts.
const QString Adults = QStringLiteral("ADULTS 15+");

// Letter case is ignored, so excluded names read from the settings match question names however
// they are cased.
bool nameIn(const QStringList &names, const QString &name) {
  return names.contains(name, Qt::CaseInsensitive);
}

// Whether "Then down" may break a first Down by `question` down further.
bool breaksDownFurther(const TLocalTAVROQuestion &question) {
  // A first Down by day of week, where listened, platform or time bands leaves "Then down"
  // disabled.
  return question.ID != DimDayOfWeek && question.ID != DimWhereListened &&
         question.ID != DimPlatform && question.ID != DimTimeBands;
}

// Selects the entry whose text, trimmed, is `text` (letter case ignored);
// answers whether there was one.
bool selectText(QComboBox *list, const QString &text) {
  // When no entry matches, the list keeps its current choice and false is answered.
  const int at = FindTextNoCase(list, text.trimmed().toUpper());
  if (at >= 0)
    list->setCurrentIndex(at);
  return at >= 0;
}

} // namespace

// m_loading is a reference to the owner's flag, so the handlers see the owner's loading state as
// it changes. The controls are connected at once.
TSelectionPanel::TSelectionPanel(Ui::TfrmMain &controls, IUserDialogs &dialogs,
                                 TSelectors selectors, std::function<TLocalRadioCube *()> cube,
                                 bool &loading, QWidget *window)
    : QObject(window), ui(&controls), m_dialogs(dialogs), m_stationsSelector(selectors.stations),
      m_audiencesSelector(selectors.audiences), m_surveysSelector(selectors.surveys),
      m_cube(std::move(cube)), m_loading(loading), m_window(window) {
  connectControls();
}

// Lists connect through activated, which Qt emits only for a user's choice. Setting an index from
// code therefore never runs these handlers, which is why the rest of the panel sets indexes
// freely.
void TSelectionPanel::connectControls() {
  // Lists whose choice simply builds the report again.
  for (QComboBox *list :
       {ui->CBPeriodicity, ui->CBStation, ui->CBAudience, ui->CBSurvey, ui->CBListenTo,
        ui->CBDontListenTo, ui->CBWhereListened, ui->CBDayOfWeek, ui->CBTimeBand, ui->CBPlatform,
        ui->CBExtendedReachWeeks, ui->CBIndexStation, ui->CBIndexAudience})
    connect(list, &QComboBox::activated, this, &TSelectionPanel::CBPeriodicityClick);
  // A choice in any of these four lists goes through CBTSAStationClick, which refills the station
  // lists and asks for the report.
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

  // itemChanged is also emitted when a check state is set from code. While loading, it is ignored
  // here.
  connect(ui->CKMeasures, &QListWidget::itemChanged, this, [this] {
    if (!m_loading)
      CKMeasuresClick();
  });
  // Check boxes run their handlers when ticked from code too.
  connect(ui->CKSupressRefresh, &QCheckBox::toggled, this, &TSelectionPanel::CKSupressRefreshClick);
  connect(ui->CKUseOwnPeriod, &QCheckBox::toggled, this, &TSelectionPanel::CKUseOwnPeriodClick);
  // These toggles are connected signal to signal: they ask for the report with no handler in
  // between.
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

// The eight station lists. CBTSAStation is first and is the only one whose placeholder is the
// national TSA. Filling, tool tips, and keeping and restoring choices all walk this list.
QList<QComboBox *> TSelectionPanel::stationLists() const {
  return {ui->CBTSAStation,   ui->CBStation,      ui->CBIndexStation,     ui->CBListenTo,
          ui->CBDontListenTo, ui->CBAwareStation, ui->CBFirstPrefStation, ui->CBSecondPrefStation};
}

void TSelectionPanel::fillStation(QComboBox *list, bool national) {
  // ResetList empties the list and leaves only the placeholder, so stations must be added
  // afterwards.
  ResetList(list, national ? NationalTSA : None);
}

// ---------------------------------------------------------- filling

void TSelectionPanel::FillLists(const QStringList &excludedDown,
                                const QStringList &excludedAcross) {
  // Without a cube nothing is filled, and every list keeps what it had.
  TLocalRadioCube *cube = Cube();
  if (!cube)
    return;
  const QString user = cube->userGUID;
  // Position 3 is "04" among the week entries "01".."52" that FillFixedLists adds.
  ui->CBExtendedReachWeeks->setCurrentIndex(3);
  for (QComboBox *list : {ui->CBBreakAcross, ui->CBBreakDown, ui->CBBreakDown1})
    ResetList(list, None);

  // Placeholders go in first; the stations are added in sorted places below them.
  for (QComboBox *list : stationLists())
    fillStation(list, list == ui->CBTSAStation);
  ResetList(ui->CBIndexAudience, AllRespondents);
  ResetList(ui->CBAudience, AllRespondents);

  // Questions are added in cube order, unsorted. A question can be excluded from the Down lists
  // and from Across independently, and both Down lists share one exclusion list.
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
  // With the selector's filter on ufUser, only stations whose creator is the logged-in user's GUID
  // are offered.
  const bool ownStations = m_stationsSelector.UserAll() == ufUser;
  for (TLocalStation *station : cube->stations) {
    if (ownStations && station->creator != user)
      continue;
    const QString text = station->DisplayName();
    // Each offered station goes to all eight lists and to the selector.
    for (QComboBox *list : stationLists())
      AddSorted(list, text, station);
    stationList.Add(text, station);
  }

  refillAudienceLists();
  TCheckListModel &audienceList = m_audiencesSelector.Audiences();
  // Only the first audience whose trimmed text is "ADULTS 15+" is ticked.
  for (int row = 0; row < audienceList.Count(); ++row)
    if (audienceList.Text(row).trimmed().toUpper() == Adults) {
      audienceList.SetTicked(row, true);
      break;
    }
  // Adults is chosen in both lists when present. Otherwise both stay at "- All Respondents -".
  for (QComboBox *list : {ui->CBAudience, ui->CBIndexAudience}) {
    const int adults = FindTextNoCase(list, Adults);
    if (adults >= 0)
      list->setCurrentIndex(adults);
  }

  ResetList(ui->CBTimeBand, None);
  for (TLocalTimeBand *band : cube->timeBands)
    AddEntry(ui->CBTimeBand, band->name, band);

  // The survey list has no placeholder, so index 0 is the first survey.
  ui->CBSurvey->clear();
  m_surveysSelector.Surveys().Clear();
  for (TLocalSurvey *survey : cube->surveys) {
    AddEntry(ui->CBSurvey, survey->name, survey);
    m_surveysSelector.AddSurvey(survey);
  }
  if (ui->CBSurvey->count() > 0)
    ui->CBSurvey->setCurrentIndex(0);

  // The order matters. Group lists are filled (choosing "STD DAYPARTS" when present), then
  // enabling rules are applied, then the day-part handler fills the day parts of the chosen group
  // and asks for the report. The crossover lists follow the same steps.
  fillDayPartGroupLists();
  ApplyEnablingRules();
  CBDaypartGroupClick();
  ui->CBDayPart->setCurrentIndex(0);
  CBCrossoverDPGClick();
  ui->CBCrossoverDP->setCurrentIndex(0);
  m_audiencesSelector.Sets().ListClick();
}

// Cube() must not be null here. The selector's list is cleared, which drops its ticks, so callers
// tick rows again afterwards.
void TSelectionPanel::refillAudienceLists() {
  const QString user = Cube()->userGUID;
  ResetList(ui->CBAudience, AllRespondents);
  ResetList(ui->CBIndexAudience, AllRespondents);
  TCheckListModel &audienceList = m_audiencesSelector.Audiences();
  audienceList.Clear();
  const bool ownAudiences = m_audiencesSelector.UserAll() == ufUser;
  // Audiences are filtered by creator the same way stations are in FillLists.
  for (TLocalDemographic *audience : Cube()->audiences) {
    if (ownAudiences && audience->creator != user)
      continue;
    audienceList.Add(audience->name, audience);
    AddSorted(ui->CBAudience, audience->name, audience);
    AddSorted(ui->CBIndexAudience, audience->name, audience);
  }
}

// Adds only to the selector and the four lists that follow the TSA station; the four TSA-style
// lists are filled elsewhere.
void TSelectionPanel::addStationEverywhere(TLocalStation *station, const QString &text) {
  m_stationsSelector.Stations().Add(text, station);
  for (QComboBox *list : {ui->CBStation, ui->CBIndexStation, ui->CBListenTo, ui->CBDontListenTo})
    AddSorted(list, text, station);
}

// Cube() must not be null. With a TSA station chosen, the following lists offer only that station
// and its competitors. Otherwise they offer every station the selector's filter accepts.
void TSelectionPanel::RefillStationLists() {
  TLocalRadioCube &cube = *Cube();
  const QString user = cube.userGUID;
  TCheckListModel &selectorList = m_stationsSelector.Stations();
  const bool ownStations = m_stationsSelector.UserAll() == ufUser;
  // Candidates are taken from CBTSAStation's entries past the placeholder, so only stations
  // already offered there can appear.
  if (auto *tsa = Chosen<TLocalStation>(ui->CBTSAStation)) {
    selectorList.Clear();
    for (QComboBox *list : {ui->CBStation, ui->CBIndexStation, ui->CBListenTo, ui->CBDontListenTo})
      ResetList(list, None);
    // The TSA station and the stations competing in its area.
    QSet<QString> names{tsa->name};
    // Stations are matched by name, so every station sharing a name with a competitor is taken.
    for (TLocalStation *competitor : cube.Competitors(*tsa))
      names.insert(competitor->name);
    for (int i = 1; i < ui->CBTSAStation->count(); ++i) {
      auto *station = dynamic_cast<TLocalStation *>(EntryObject(ui->CBTSAStation, i));
      if (!station || (ownStations && station->creator != user) || !names.contains(station->name))
        continue;
      addStationEverywhere(station, station->name);
    }
    // The station's ticked flag outlives the cleared list, so a station ticked before the refill
    // comes back ticked.
    for (int row = 0; row < selectorList.Count(); ++row)
      if (auto *station = selectorList.ObjectAs<TLocalStation>(row); station && station->ticked)
        selectorList.SetTicked(row, true);
    // The reporting station defaults to the TSA station itself, unless a station breakdown has
    // disabled that list.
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
      // The station just added is the last row, so that is the row ticked.
      if (station->ticked)
        selectorList.SetTicked(selectorList.Count() - 1, true);
    }
  }
}

void TSelectionPanel::fillDayPartGroupLists() {
  // Both group lists get the same named groups in sorted order. "STD DAYPARTS" is found with
  // letter case ignored; without it, the placeholder is chosen.
  for (QComboBox *list : {ui->CBDaypartGroup, ui->CBCrossoverDPG}) {
    ResetList(list, None);
    for (TLocalDayPartGroup *group : Cube()->dayPartGroups)
      if (!group->name.isEmpty())
        AddSorted(list, group->name, group);
    const int standard = FindTextNoCase(list, QStringLiteral("STD DAYPARTS"));
    list->setCurrentIndex(standard >= 0 ? standard : 0);
  }
}

// Day parts keep their group's order, unnamed ones are skipped, and the placeholder is chosen. No
// report is asked for here.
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
  // Works out enabled states from the current choices and emits nothing.
  const auto *down = Chosen<TLocalTAVROQuestion>(ui->CBBreakDown);
  // "Then down" is enabled only under a first Down that breaks down further. Its choice is cleared
  // only when there is no first Down at all.
  ui->CBBreakDown1->setEnabled(down && breaksDownFurther(*down));
  if (!down)
    ui->CBBreakDown1->setCurrentIndex(0);
  ui->CBPeriodicity->setEnabled(!ui->CKUseOwnPeriod->isChecked());
  // A station breakdown reports every station: no single reporting station.
  bool byStation = false;
  // Any of the three breakdowns being by stations forces the reporting station to its placeholder
  // and disables that list.
  for (const QComboBox *list : {ui->CBBreakDown, ui->CBBreakDown1, ui->CBBreakAcross})
    if (const auto *q = Chosen<TLocalTAVROQuestion>(list); q && q->ID == DimStations)
      byStation = true;
  if (byStation)
    ui->CBStation->setCurrentIndex(0);
  ui->CBStation->setEnabled(!byStation);
}

// A null question (a list at its placeholder) changes nothing, so returning a breakdown to "- None
// -" does not re-enable the reporting station here.
void TSelectionPanel::applyBreakdownRules(const TLocalTAVROQuestion *question) {
  if (!question)
    return;
  if (question->ID == DimStations) {
    ui->CBStation->setCurrentIndex(0);
    ui->CBStation->setEnabled(false);
  } else {
    ui->CBStation->setEnabled(true);
  }
  // An audience breakdown sets the audience back to "- All Respondents -".
  if (question->ID == DimAudiences)
    ui->CBAudience->setCurrentIndex(0);
  // A day-part breakdown clears the time band.
  if (question->ID == DimDayParts)
    ui->CBTimeBand->setCurrentIndex(0);
  // A Town or Postcode breakdown with no TSA station and no reporting station takes the first real
  // TSA entry, but only when the list has one.
  if (isPlaceQuestion(question) && ui->CBTSAStation->currentIndex() == 0 &&
      ui->CBStation->currentIndex() == 0 && ui->CBTSAStation->count() > 1) {
    ui->CBTSAStation->setCurrentIndex(1); // no refiltering: the handler does not run
    // Said above the grid, and undone when no breakdown needs it any more.
    m_placesTsa = EntryObject(ui->CBTSAStation, 1);
    m_placesTsaName = ui->CBTSAStation->currentText();
    m_placesQuestion = question->name;
  }
}

// A TSA station a Town or Postcode breakdown chose goes back to the
// national TSA once no breakdown is by town or postcode, unless the user
// chose a station since.
void TSelectionPanel::restoreTsaAfterPlaces() {
  // Nothing to undo unless a place breakdown chose the TSA station.
  if (!m_placesTsa)
    return;
  // While any breakdown is still by Town or Postcode, the automatic choice stays.
  for (const QComboBox *list : {ui->CBBreakDown, ui->CBBreakDown1, ui->CBBreakAcross})
    if (isPlaceQuestion(Chosen<TLocalTAVROQuestion>(list)))
      return;
  // Set back only if the TSA list still shows that very station. Either way the record is dropped.
  if (ui->CBTSAStation->currentIndex() > 0 &&
      EntryObject(ui->CBTSAStation, ui->CBTSAStation->currentIndex()) == m_placesTsa)
    ui->CBTSAStation->setCurrentIndex(0); // as it was chosen: without refiltering
  m_placesTsa = nullptr;
}

// Empty when no automatic choice is in force. Otherwise, for example, "TSA Station set to
// <station> for the Town breakdown".
QString TSelectionPanel::AutomaticChoiceNote() const {
  if (!m_placesTsa)
    return {};
  return QStringLiteral("TSA Station set to %1 for the %2 breakdown")
      .arg(m_placesTsaName, m_placesQuestion);
}

// Returns every choice to its starting state. The TSA list is reset under a hold, then
// CBTSAStationClick refills the following lists and asks for the report. The rest is reset under a
// second hold, and a final ReportWanted asks for the report with everything reset.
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
    // The audience falls back to the placeholder when there is no Adults entry. The index audience
    // keeps its choice in that case.
    ui->CBAudience->setCurrentIndex(adults >= 0 ? adults : 0);
    const int indexAdults = FindTextNoCase(ui->CBIndexAudience, Adults);
    if (indexAdults >= 0)
      ui->CBIndexAudience->setCurrentIndex(indexAdults);
    // Unticking emits itemChanged, which reaches CKMeasuresClick unless loading; that happens
    // inside this hold.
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
    // The breakdowns were just reset, so enabled states are worked out again.
    ApplyEnablingRules();
  }
  emit ReportWanted();
}

// ------------------------------------------------- stations kept and changed

TSelectionPanel::TStationChoices TSelectionPanel::KeepStationChoices() const {
  // Records each station list's choice as a cube handle (0 for the placeholder) and the ticked
  // stations by GUID. RefillStationChoices turns both back into choices after the lists are
  // rebuilt.
  TStationChoices kept;
  for (QComboBox *list : stationLists()) {
    const TLocalCubeObject *chosen = EntryObject(list, list->currentIndex());
    kept.chosen.emplace_back(list, chosen ? chosen->Handle() : TCubeHandle(0));
  }
  for (const TLocalStation *station : m_stationsSelector.TickedStations())
    kept.tickedGuids << station->GUID;
  return kept;
}

// The four TSA-style lists are rebuilt from the cube. The TSA choice is restored first,
// RefillStationLists then rebuilds the lists that follow it, and only then are their kept choices
// looked up.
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
        // A handle found nowhere, or only at position 0, leaves the list at its placeholder.
        const int at = FindObject(list, ResolveCubeHandle(handle));
        list->setCurrentIndex(at > 0 ? at : 0);
      }
  };
  choose(ui->CBTSAStation);
  // The lists that follow the TSA station, then their choices.
  RefillStationLists();
  // The TSA list is skipped because its choice was restored before the following lists were
  // rebuilt.
  for (const auto &[list, handle] : kept.chosen)
    if (list != ui->CBTSAStation)
      choose(list);
  TCheckListModel &selectorList = m_stationsSelector.Stations();
  for (int row = 0; row < selectorList.Count(); ++row) {
    const auto *station = selectorList.ObjectAs<TLocalStation>(row);
    // Every row is set explicitly, so ticks left by the refill are replaced by exactly the kept
    // GUIDs.
    selectorList.SetTicked(row, station && kept.tickedGuids.contains(station->GUID));
  }
}

// Each station list's entry is removed and added again, so it lands in its sorted place under the
// new name, and a chosen entry stays chosen. The selector only has its row's text changed.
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
    // Removing the chosen entry changes the current index. The blocker keeps that change from
    // reaching listeners such as the tool-tip connection.
    const QSignalBlocker quiet(list);
    const bool chosen = list->currentIndex() == at;
    list->removeItem(at);
    AddSorted(list, everyStation.contains(list) ? station->DisplayName() : station->name, station);
    if (chosen)
      list->setCurrentIndex(FindObject(list, station));
  }
}

// Answers true when the station was ticked in the selector or chosen in any list. The caller can
// tell from that whether the report's choices changed. A chosen entry moves to the placeholder
// before it is removed.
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

// The entries past the placeholder that hold a station, each with the text the list shows for it.
std::vector<TStationOffer> TSelectionPanel::OffersOf(const QComboBox *list) {
  std::vector<TStationOffer> offers;
  for (int i = 1; i < list->count(); ++i)
    if (auto *station = dynamic_cast<TLocalStation *>(EntryObject(list, i)))
      offers.push_back({list->itemText(i), station});
  return offers;
}

// ------------------------------------------------ audiences kept and changed

TSelectionPanel::TAudienceChoices TSelectionPanel::KeepAudienceChoices() const {
  // Audiences are kept as the texts shown and the ticked GUIDs, because refillAudienceLists
  // rebuilds both lists and the selector.
  TAudienceChoices kept;
  for (const TLocalDemographic *a : m_audiencesSelector.TickedAudiences())
    kept.tickedGuids << a->GUID;
  kept.audienceText = ui->CBAudience->currentText();
  kept.indexAudienceText = ui->CBIndexAudience->currentText();
  return kept;
}

// A kept text that is no longer offered falls back to Adults when orAdults is set. Without that
// fallback, the index audience is left with no entry chosen (index -1). Ticks are only added, onto
// a selector list that the refill has just cleared.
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

// Texts change in place, so the audience lists are not re-sorted, unlike the station lists.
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
  // A TSA choice made here is the user's own, so the record of an automatic choice is dropped and
  // restoreTsaAfterPlaces will not undo it.
  RunCubeCommand(m_dialogs, Cube(), [&](TLocalRadioCube &) {
    m_placesTsa = nullptr; // the user's own choice now
    RefillStationLists();
    emit ReportWanted();
  });
}

// The selectors' creator filter changed. Station lists are rebuilt through CBTSAStationClick,
// which also asks for the report, and audiences are rebuilt and reselected by their upper-cased
// texts, if they are still offered.
void TSelectionPanel::RGUserAllClick() {
  RunCubeCommand(m_dialogs, Cube(), [&](TLocalRadioCube &) {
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
    // The audiences' tick flags, like the stations', outlive the filter:
    // an audience it hid comes back ticked.
    TCheckListModel &list = m_audiencesSelector.Audiences();
    for (int row = 0; row < list.Count(); ++row)
      if (const auto *a = list.ObjectAs<TLocalDemographic>(row); a && a->ticked)
        list.SetTicked(row, true);
  });
}

// A first Down at its placeholder also clears Across and "Then down". A question that does not
// break down further disables "Then down" but keeps its choice.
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
    restoreTsaAfterPlaces();
    emit ReportWanted();
  });
}

void TSelectionPanel::CBBreakDown1Change() {
  RunCommand(m_dialogs, [&] {
    if (ui->CBBreakDown1->currentIndex() == 0)
      ui->CBBreakAcross->setCurrentIndex(0);
    applyBreakdownRules(Chosen<TLocalTAVROQuestion>(ui->CBBreakDown1));
    restoreTsaAfterPlaces();
    emit ReportWanted();
  });
}

void TSelectionPanel::CBBreakAcrossClick() {
  RunCommand(m_dialogs, [&] {
    applyBreakdownRules(Chosen<TLocalTAVROQuestion>(ui->CBBreakAcross));
    restoreTsaAfterPlaces();
    emit ReportWanted();
  });
}

// Every simple list is routed here. Any of their choices clears Across whenever there is no first
// Down.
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

// Rebuilds the crossover day parts for the chosen group under "- Any -". Unlike the other handlers
// it does not ask for the report.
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
    // Choosing a day part clears the time band.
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
    // toggled fires for changes made from code too, so no report is asked for while loading.
    ui->CBPeriodicity->setEnabled(!ui->CKUseOwnPeriod->isChecked());
    if (!m_loading)
      emit ReportWanted();
  });
}

void TSelectionPanel::CKSupressRefreshClick() {
  RunCommand(m_dialogs, [&] {
    // Unticking the box asks for the report; ticking it only enables the refresh action.
    ui->RefreshReportAction->setEnabled(true);
    if (!m_loading && !ui->CKSupressRefresh->isChecked())
      emit ReportWanted();
  });
}

void TSelectionPanel::PBStationSelectorClick() {
  RunCommand(m_dialogs, [&] {
    ui->RefreshReportAction->setEnabled(true);
    // The report is asked for after the dialog closes, whatever the user did in it.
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
      // The dialog is scoped so that it is destroyed before the groups are read back.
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

// The breakdown ids come from r; everything else is read from the controls. A list at index -1
// reads as position 0 through std::max.
TReportSelection TSelectionPanel::ReadSelection(const TTavroReport &r) {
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
  // With the survey list enabled a single survey is used. With it disabled (a survey breakdown),
  // the selector's ticked surveys are used instead.
  if (s.surveyListInUse) {
    // Reading has one side effect: an empty survey choice is set to the first survey.
    if (ui->CBSurvey->currentIndex() < 0 && ui->CBSurvey->count() > 0)
      ui->CBSurvey->setCurrentIndex(0);
    s.survey = ChosenLive<TLocalSurvey>(ui->CBSurvey);
  } else {
    s.tickedSurveys = m_surveysSelector.TickedSurveys();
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

  // Stations and audiences are collected only while their selector button is shown, which
  // ShowBreakdownControls ties to a breakdown by stations or audiences.
  if (ui->PBStationSelector->isVisibleTo(m_window))
    s.collectedStations = m_stationsSelector.TickedStations();
  if (ui->PBAudienceSelector->isVisibleTo(m_window))
    s.collectedAudiences = m_audiencesSelector.TickedAudiences();

  s.periodicityValue = ui->CBPeriodicity->currentData().toInt();
  s.useOwnPeriod = ui->CKUseOwnPeriod->isChecked();
  s.whereListenedPosition = std::max(0, ui->CBWhereListened->currentIndex());
  s.whereListenedValue = ui->CBWhereListened->currentData().toInt();
  s.platformPosition = std::max(0, ui->CBPlatform->currentIndex());
  // Position 3 ("04") gives 4 weeks.
  s.extendedReachWeeks = ui->CBExtendedReachWeeks->currentIndex() + 1;
  s.sortAscending = ui->CKSortSurvAscending->isChecked();
  // Measure items are in measure order, so item i is measure i.
  for (int i = 0; i < MeasureCount && i < ui->CKMeasures->count(); ++i)
    s.measures[size_t(i)] = ui->CKMeasures->item(i)->checkState() == Qt::Checked;
  return s;
}

TReportConditions TSelectionPanel::ReadConditions(const QString &producer) const {
  // Each condition is the list's text plus whether something past its placeholder is chosen.
  auto control = [](const QComboBox *list) {
    return TConditionControl{list->currentText(), list->currentIndex() > 0};
  };
  TReportConditions c;
  // Who produced the report: the user logged in.
  c.producer = producer;
  c.tsaStation = control(ui->CBTSAStation);
  c.awareStation = control(ui->CBAwareStation);
  c.firstPrefStation = control(ui->CBFirstPrefStation);
  c.secondPrefStation = control(ui->CBSecondPrefStation);
  c.reportingStation = control(ui->CBStation);
  c.reportingPeriod = ReportingPeriodCondition(ui->CBPeriodicity->currentText(),
                                               ui->CBPeriodicity->currentIndex() > 0,
                                               ui->CKUseOwnPeriod->isChecked());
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

void TSelectionPanel::WriteDefinition(TTavroReport &r, const TReportSelection &selection) const {
  // Every single choice as its list shows it, none at a placeholder: a
  // choice kept from before a list went back to its placeholder would
  // come back when the report is saved and loaded.
  r.reportingStation = selection.reportingStation;
  r.notListenedStation = selection.notListenedStation;
  r.listenedStation = selection.listenedStation;
  r.audience = selection.audience;
  r.tsaStation = selection.tsaStation;
  // "All Week" (position 0) is stored as -1, the form SetChoicesFromReport clamps back to the
  // first entry.
  r.dayOfWeek = selection.dayOfWeek > 0 ? selection.dayOfWeek : -1;
  // A time band position is stored only when a band is actually chosen; otherwise -1.
  r.timeBandIndex = selection.timeBand ? ui->CBTimeBand->currentIndex() : -1;
  r.periodicityIndex = ui->CBPeriodicity->currentIndex();
  r.useOwnPeriod = ui->CKUseOwnPeriod->isChecked();
  r.outputTab = ui->TabOutput->currentIndex();
  r.whereListenedIndex = selection.whereListenedPosition;
  for (int i = 0; i < MeasureCount; ++i)
    r.MeasureFlag(i) = selection.measures[size_t(i)];
  r.extendedReachWeeks = selection.extendedReachWeeks;
  r.indexStation = selection.indexStation;
  r.indexAudience = selection.indexAudience;
  r.dayPartGroup = selection.dayPartGroup;
  // The day part is stored by ID (0 for none) and found again by ID on loading.
  r.dayPartId = selection.dayPart ? selection.dayPart->ID : 0;
  r.awareStation = selection.awareStation;
  r.firstPrefStation = selection.firstPrefStation;
  r.secondPrefStation = selection.secondPrefStation;
  r.surveyId = selection.survey ? selection.survey->ID : 0;
  r.tickedSurveyIds.clear();
  for (const TLocalSurvey *survey : m_surveysSelector.TickedSurveys())
    r.tickedSurveyIds.push_back(survey->ID);
  r.platformIndex = selection.platformPosition;
  r.audienceList = TTavroReport::AudienceListText(selection.collectedAudiences);
  r.stationList = TTavroReport::StationListText(selection.collectedStations);
}

void TSelectionPanel::ShowBreakdownControls(const TTavroReport &r) {
  // The controls shown depend on the report's three breakdown ids. A survey breakdown shows the
  // survey selector and disables the single survey list.
  const std::initializer_list<int> ids = {r.downQuestionId, r.down2QuestionId, r.acrossQuestionId};
  const bool bySurvey = std::find(ids.begin(), ids.end(), int(DimSurveys)) != ids.end();
  ui->PBSurveySelector->setVisible(bySurvey);
  ui->CKSortSurvAscending->setVisible(bySurvey);
  ui->CBSurvey->setEnabled(!bySurvey);
  ui->PBStationSelector->setVisible(std::find(ids.begin(), ids.end(), int(DimStations)) !=
                                    ids.end());
  ui->PBAudienceSelector->setVisible(std::find(ids.begin(), ids.end(), int(DimAudiences)) !=
                                     ids.end());
  // "Daily Averages" is shown for time bands or day parts in "Then down" or Across; a first Down
  // does not count.
  ui->CKDailyAverages->setVisible(isAny(DimTimeBands, {r.down2QuestionId, r.acrossQuestionId}));
  if (isAny(DimDayParts, {r.down2QuestionId, r.acrossQuestionId})) {
    ui->CBDayPart->setEnabled(false);
    ui->CBDayPart->setCurrentIndex(0);
    ui->CKDailyAverages->setVisible(true);
  } else {
    ui->CBDayPart->setEnabled(true);
  }
}

// Sets the controls from a loaded report and answers what could not be restored. That answer
// starts with r.unresolved and adds, for example, TSA Station "<name>" when the list does not
// offer that station now.
QStringList TSelectionPanel::SetChoicesFromReport(const TTavroReport &r) {
  QStringList notRestored = r.unresolved;
  // A choice the file holds that the list (filtered by the TSA station or
  // the selectors' filters) does not offer now.
  auto select = [&](QComboBox *list, const TLocalCubeObject *object, const char *caption,
                    const QString &name) {
    // The placeholder is chosen first, so a choice that cannot be found leaves the list at
    // "nothing chosen".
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
    const auto held = HoldReports();
    // Older files carry 21 of the 25 flags: "Extended Reach" ends unticked
    // and the last three keep their ticks; files from before the last three
    // measures carry 25 and those keep theirs.
    const int stored = r.allMeasuresStored ? r.storedMeasures : 22;
    for (int i = 0; i < stored && i < ui->CKMeasures->count(); ++i)
      ui->CKMeasures->item(i)->setCheckState(
          r.MeasureFlag(i) && (r.allMeasuresStored || i != 21) ? Qt::Checked : Qt::Unchecked);
    // The last matching entry is chosen. When nothing matches, the list keeps its current choice;
    // Across starts at 1 so its placeholder is never matched.
    auto selectQuestion = [](QComboBox *list, const TLocalTAVROQuestion *q, int from) {
      for (int i = from; i < list->count(); ++i)
        if (EntryObject(list, i) == q)
          list->setCurrentIndex(i);
    };
    selectQuestion(ui->CBBreakDown, r.downQuestion, 0);
    selectQuestion(ui->CBBreakDown1, r.down2Question, 0);
    selectQuestion(ui->CBBreakAcross, r.acrossQuestion, 1);
    // Four periodicity entries, so positions 0..3.
    ui->CBPeriodicity->setCurrentIndex(std::clamp(r.periodicityIndex, 0, 3));
    // A file without this value leaves the box and the periodicity list as they are.
    if (r.useOwnPeriod) {
      ui->CKUseOwnPeriod->setChecked(*r.useOwnPeriod);
      ui->CBPeriodicity->setEnabled(!*r.useOwnPeriod);
    }
    ui->TabOutput->setCurrentIndex(std::clamp(r.outputTab, 0, ui->TabOutput->count() - 1));

    // The station lists follow the TSA station; fill them for it first.
    m_placesTsa = nullptr; // the file's choice
    selectStation(ui->CBTSAStation, r.tsaStation, "TSA Station");
    // The TSA station is chosen before the refill, so the following lists offer its competitors
    // when their own choices are looked up.
    RefillStationLists();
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
    // A week count outside 1..list size is ignored, leaving the current choice.
    if (r.extendedReachWeeks >= 1 && r.extendedReachWeeks <= ui->CBExtendedReachWeeks->count())
      ui->CBExtendedReachWeeks->setCurrentIndex(r.extendedReachWeeks - 1);
    if (r.surveyId != 0)
      if (const int at = FindObject(ui->CBSurvey, m_cube()->surveys.FindByID(r.surveyId), 0);
          at >= 0)
        ui->CBSurvey->setCurrentIndex(at);
    if (!r.tickedSurveyIds.empty())
      m_surveysSelector.TickSurveys(r.tickedSurveyIds);

    // The group is chosen first so FillDayParts lists its day parts; a day part whose ID is not
    // found leaves the placeholder.
    const int group = FindObject(ui->CBDaypartGroup, r.dayPartGroup);
    if (group >= 0)
      ui->CBDaypartGroup->setCurrentIndex(group);
    FillDayParts();
    for (int i = 1; i < ui->CBDayPart->count(); ++i)
      if (auto *dayPart = dynamic_cast<TLocalDayPart *>(EntryObject(ui->CBDayPart, i));
          dayPart && dayPart->ID == r.dayPartId) {
        ui->CBDayPart->setCurrentIndex(i);
        break;
      }
    m_stationsSelector.Sets().TickListedIn(r.stationList);
    m_audiencesSelector.Sets().TickListedIn(r.audienceList);
    // A "Then down" without a first Down cannot be shown, so it is reported as not restored.
    if (r.down2Question && !r.downQuestion)
      notRestored << QStringLiteral("Then down \"%1\" (the report has no first Down)")
                         .arg(r.down2Question->name);
    // Breakdowns and stations were set under the hold without their handlers, so enabled states
    // are worked out once at the end.
    ApplyEnablingRules();
  }
  return notRestored;
}

void TSelectionPanel::FillFixedLists() {
  // Position 3, "Yearly", is the default; it carries 4.
  fillCarried(ui->CBPeriodicity, {{"Auto", 0}, {"Quarterly", 1}, {"Half Yearly", 2}, {"Yearly", 4}},
              3);
  fillCarried(
      ui->CBWhereListened,
      {{"Anywhere", 0}, {"At home", 1}, {"In the Car", 2}, {"Elsewhere", 4}, {"At Work", 8}}, 0);
  fillCarried(ui->CBDayOfWeek,
              {{"All Week", 0},
               {"Monday", 1},
               {"Tuesday", 2},
               {"Wednesday", 3},
               {"Thursday", 4},
               {"Friday", 5},
               {"Saturday", 6},
               {"Sunday", 7}},
              0);
  ui->CBPlatform->clear();
  // The platform entries carry no data: ReadSelection and WriteDefinition use their position.
  ui->CBPlatform->addItems({QStringLiteral("Any"), QStringLiteral("AM/FM"), QStringLiteral("DAB"),
                            QStringLiteral("Digital TV"), QStringLiteral("Internet"),
                            QStringLiteral("Analogue Not Stated"),
                            QStringLiteral("Digital Not Stated"), QStringLiteral("Any Digital")});
  ui->CBExtendedReachWeeks->clear();
  // Two-digit week labels "01".."52"; a position plus 1 is the number of weeks.
  for (int week = 1; week <= 52; ++week)
    ui->CBExtendedReachWeeks->addItem(QStringLiteral("%1").arg(week, 2, 10, QLatin1Char('0')));
  ui->CBExtendedReachWeeks->setCurrentIndex(3);
  ui->CKMeasures->clear();
  // One checkable item per measure, in measure order, all unticked.
  for (const TMeasure &measure : Measures) {
    auto *item = new QListWidgetItem(QString(measure.caption), ui->CKMeasures);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  // Five columns, sized so that every caption shows without scrolling.
  sizeMeasureList(ui->CKMeasures, 5);
}

void TSelectionPanel::ReadDefaults(TMyIniFile &store) {
  {
    // The two boxes' handlers must not start a report now.
    const auto hold = HoldReports();
    ui->CKUseOwnPeriod->setChecked(
        store.ReadBool(DefaultsSection, QStringLiteral("Use Own Period"), true));
    ui->CKSupressRefresh->setChecked(
        store.ReadBool(DefaultsSection, QStringLiteral("Supress Refresh"), false));
  }
  m_excludedDown.clear();
  m_excludedAcross.clear();
  store.ReadSection(ExcludedDownSection, m_excludedDown);
  store.ReadSection(ExcludedAcrossSection, m_excludedAcross);
  // With no Across exclusions stored, Town, Postcode, Age and Area are used and written back as
  // names with empty values, so the store holds them from then on.
  if (m_excludedAcross.isEmpty()) {
    m_excludedAcross = {QStringLiteral("Town"), QStringLiteral("Postcode"), QStringLiteral("Age"),
                        QStringLiteral("Area")};
    for (const QString &name : m_excludedAcross)
      store.WriteString(ExcludedAcrossSection, name, QString());
  }
}

} // namespace tavro
