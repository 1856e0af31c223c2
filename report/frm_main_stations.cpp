// The main window's station commands: combination stations (new, edit,
// copy, delete, export), the station search beside the station lists and
// in the stations selector, the postcode lookups and the station notes.
// Each change goes to the service first; a refusal is shown and the
// builder opens again with the user's work. Afterwards the station lists
// are refilled with the user's choices and ticks kept.
//
// Choices of these commands beyond the rules in stations/:
//   - after a new, copied or saved-as combination every list keeps its
//     chosen station and the stations selector its ticks;
//   - a deletion asks the service first, so a refused one changes nothing;
//     the station then leaves every list and the cube;
//   - an edited combination's competitors are asked for again, since its
//     area changed;
//   - the builder also offers the parts of an edited combination that the
//     station filters leave out of "TSA Station", so no part is lost;
//   - "View Notes" says so when a station has no notes;
//   - a station chosen in the search that the target list does not hold
//     (the filters leave it out) is named in a message.

#include "app/combo_lists.h"
#include "audiences/frm_stations_selector.h"
#include "foundation/cp1252.h"
#include "foundation/user_dialogs.h"
#include "output/output_files.h"
#include "report/frm_main.h"
#include "service/soap/service_error.h"
#include "stations/combination_rules.h"
#include "stations/frm_postcode_lookups.h"
#include "stations/frm_station_search.h"
#include "stations/frm_tsa_builder.h"
#include "ui_frm_main.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>

namespace tavro {

namespace {

const QString NameTakenText = QStringLiteral("A Station with that name already exists");

// The layout under `root` (at any depth) that holds `widget` directly.
QLayout *layoutHolding(QLayout *root, QWidget *widget) {
  if (!root)
    return nullptr;
  if (root->indexOf(widget) >= 0)
    return root;
  for (int i = 0; i < root->count(); ++i)
    if (QLayout *found = layoutHolding(root->itemAt(i)->layout(), widget))
      return found;
  return nullptr;
}

// Puts `button` to the right of `list`, in the list's place.
void placeBeside(QComboBox *list, QPushButton *button) {
  QLayout *holder = layoutHolding(list->parentWidget()->layout(), list);
  auto *row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  if (auto *form = qobject_cast<QFormLayout *>(holder)) {
    int at = -1;
    QFormLayout::ItemRole role{};
    form->getWidgetPosition(list, &at, &role);
    form->removeWidget(list);
    row->addWidget(list, 1);
    row->addWidget(button);
    form->setLayout(at, role, row);
  } else if (auto *box = qobject_cast<QBoxLayout *>(holder)) {
    const int at = box->indexOf(list);
    box->insertWidget(at + 1, button);
  }
  button->setParent(list->parentWidget());
}

// Keeps a button enabled exactly while its list is (a search into a list
// the window has disabled would change a choice the report ignores).
class TFollowEnabled : public QObject {
public:
  TFollowEnabled(QWidget *list, QWidget *button) : QObject(button), m_button(button) {
    list->installEventFilter(this);
    button->setEnabled(list->isEnabled());
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::EnabledChange)
      m_button->setEnabled(static_cast<QWidget *>(watched)->isEnabled());
    return false;
  }

private:
  QWidget *m_button;
};

QPushButton *searchButton(QWidget *owner, const char *name, const QString &hint) {
  auto *b = new QPushButton(QStringLiteral("Search"), owner);
  b->setObjectName(QLatin1String(name));
  b->setToolTip(hint);
  b->setAccessibleName(hint);
  b->setAutoDefault(false);
  return b;
}

// The entries of a station list after its placeholder, with their stations.
std::vector<TStationOffer> offersOf(const QComboBox *list) {
  std::vector<TStationOffer> offers;
  for (int i = 1; i < list->count(); ++i)
    if (auto *station = dynamic_cast<TLocalStation *>(EntryObject(list, i)))
      offers.push_back({list->itemText(i), station});
  return offers;
}

// A refusal by the service (a fault): nothing was stored, the user may
// change the combination and try again. Anything else ends the command.
bool refused(const std::exception &e) {
  const auto *error = dynamic_cast<const EServiceError *>(&e);
  return error && error->ErrorKind() == EServiceError::Kind::Fault;
}

} // namespace

QList<QAction *> TfrmMain::createStationCommands(QMenu *stationMenu) {
  auto action = [&](const char *name, const char *text, void (TfrmMain::*slot)()) {
    QAction *a = stationMenu->addAction(QLatin1String(text));
    a->setObjectName(QLatin1String(name));
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  stationMenu->setObjectName(QStringLiteral("popupStations"));
  action("ViewNotes1", "View Notes", &TfrmMain::ViewNotes1Click);
  action("AddNote1", "Add Note", &TfrmMain::AddNote1Click);
  QAction *edit = action("EditCombination1", "Edit Combination", &TfrmMain::EditCombination1Click);
  QAction *copy =
      action("CopyCombiStation1", "Copy Combi Station", &TfrmMain::CopyCombiStation1Click);
  QAction *exportAreas = action("ExportComboAreasetc1", "Export Combo Areas etc",
                                &TfrmMain::ExportComboAreasetc1Click);
  QAction *remove = action("DeleteCombinationStation1", "Delete Combination Station",
                           &TfrmMain::DeleteCombinationStation1Click);
  // Offered only where "IAmZenbo" says so (read after the menu is made).
  exportAreas->setVisible(false);
  connect(stationMenu, &QMenu::aboutToShow, this,
          [this, exportAreas] { exportAreas->setVisible(m_exportComboAreasVisible); });
  m_stationsSelector->SetStationSearch([this](const std::vector<TStationOffer> &offers, int &id) {
    return runStationSearch(offers, id);
  });

  connect(ui->CombinationStationsAction, &QAction::triggered, this,
          &TfrmMain::CombiStationActionExecute);
  connect(ui->CombiStationsButtonAction, &QAction::triggered, this,
          &TfrmMain::CombiStationActionExecute);
  connect(ui->LookupStationFromPostcodeAction, &QAction::triggered, this,
          &TfrmMain::LookupStationFromPostcodeActionExecute);
  connect(ui->LookupPostcodesFromStationAction, &QAction::triggered, this,
          &TfrmMain::LookupPostcodesFromStationActionExecute);

  // "Search" beside the station lists.
  const struct {
    QComboBox *list;
    const char *name;
    QString hint;
    void (TfrmMain::*slot)();
  } searches[] = {
      {ui->CBTSAStation, "PBTSAStationSearch", QStringLiteral("Search for a TSA station"),
       &TfrmMain::PBTSAStationSearchClick},
      {ui->CBStation, "PBReportingStationSearch", QStringLiteral("Search for a reporting station"),
       &TfrmMain::PBReportingStationSearchClick},
      {ui->CBListenTo, "Button1", QStringLiteral("Search for a station listened to"),
       &TfrmMain::Button1Click},
      {ui->CBDontListenTo, "Button2", QStringLiteral("Search for a station not listened to"),
       &TfrmMain::Button2Click},
  };
  for (const auto &s : searches) {
    QPushButton *b = searchButton(s.list->parentWidget(), s.name, s.hint);
    placeBeside(s.list, b);
    new TFollowEnabled(s.list, b);
    connect(b, &QPushButton::clicked, this, s.slot);
  }
  return {edit, copy, exportAreas, remove};
}

// ------------------------------------------------------------ the search

bool TfrmMain::runStationSearch(const std::vector<TStationOffer> &offers, int &stationID) {
  if (!m_stationSearch)
    m_stationSearch = new TfrmStationSearch(m_dialogs, this);
  m_stationSearch->SetCube(m_cube.get());
  return m_stationSearch->SearchStation(offers, stationID);
}

bool TfrmMain::searchInto(const std::vector<TStationOffer> &offers, QComboBox *target) {
  int id = -1;
  if (!runStationSearch(offers, id))
    return false;
  for (int i = 1; i < target->count(); ++i) {
    const auto *station = dynamic_cast<const TLocalStation *>(EntryObject(target, i));
    if (station && station->ID == id) {
      target->setCurrentIndex(i);
      return true;
    }
  }
  QString name = QString::number(id);
  for (const TStationOffer &offer : offers)
    if (offer.station && offer.station->ID == id)
      name = offer.text;
  m_dialogs.ShowMessage(
      QStringLiteral("%1 is not offered in that list: the station filters leave it out.")
          .arg(name));
  return false;
}

void TfrmMain::PBTSAStationSearchClick() {
  RunCommand(m_dialogs, [&] {
    if (!m_cube)
      return;
    std::vector<TStationOffer> offers;
    for (TLocalStation *station : m_cube->stations)
      offers.push_back({station->DisplayName(), station});
    if (searchInto(offers, ui->CBTSAStation))
      CBTSAStationClick();
  });
}

void TfrmMain::PBReportingStationSearchClick() {
  RunCommand(m_dialogs, [&] {
    if (searchInto(offersOf(ui->CBStation), ui->CBStation))
      CBPeriodicityClick();
  });
}

void TfrmMain::Button1Click() {
  RunCommand(m_dialogs, [&] {
    if (searchInto(offersOf(ui->CBStation), ui->CBListenTo))
      CBPeriodicityClick();
  });
}

void TfrmMain::Button2Click() {
  RunCommand(m_dialogs, [&] {
    if (searchInto(offersOf(ui->CBStation), ui->CBDontListenTo))
      CBPeriodicityClick();
  });
}

TfrmStationSearch *TfrmMain::StationSearch() const { return m_stationSearch; }

// ------------------------------------------------- combination stations

TfrmMain::TStationChoices TfrmMain::keepStationChoices() const {
  TStationChoices kept;
  for (QComboBox *list :
       {ui->CBTSAStation, ui->CBStation, ui->CBIndexStation, ui->CBListenTo, ui->CBDontListenTo,
        ui->CBAwareStation, ui->CBFirstPrefStation, ui->CBSecondPrefStation}) {
    const TLocalCubeObject *chosen = EntryObject(list, list->currentIndex());
    kept.chosen.emplace_back(list, chosen ? chosen->Handle() : TCubeHandle(0));
  }
  for (const TLocalStation *station : m_stationsSelector->TickedStations())
    kept.tickedGuids << station->GUID;
  return kept;
}

void TfrmMain::refillStationChoices(const TStationChoices &kept) {
  const QString user = m_cube->userGUID;
  const bool ownStations = m_stationsSelector->UserAll() == ufUser;
  const QList<QComboBox *> everyStation = {ui->CBTSAStation, ui->CBAwareStation,
                                           ui->CBFirstPrefStation, ui->CBSecondPrefStation};
  for (QComboBox *list : everyStation)
    fillStation(list, list == ui->CBTSAStation);
  for (TLocalStation *station : m_cube->stations) {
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
  refillStationLists();
  for (const auto &[list, handle] : kept.chosen)
    if (list != ui->CBTSAStation)
      choose(list);
  TCheckListModel &selectorList = m_stationsSelector->Stations();
  for (int row = 0; row < selectorList.Count(); ++row) {
    const auto *station = selectorList.ObjectAs<TLocalStation>(row);
    selectorList.SetTicked(row, station && kept.tickedGuids.contains(station->GUID));
  }
}

bool TfrmMain::runCombinationBuilder(TCombiStation &combi, int &periodicity,
                                     const std::function<void()> &store) {
  TfrmTSABuilder builder(
      *m_cube, m_dialogs,
      [this](const std::vector<TStationOffer> &offers, int &id) {
        return runStationSearch(offers, id);
      },
      this);
  // The stations of "TSA Station", and any part of the combination the
  // filters leave out of it, so that editing never drops a part.
  std::vector<TStationOffer> offers = offersOf(ui->CBTSAStation);
  const TMakeUpIDs parts = ReadMakeUp(combi.makeUpString);
  for (const std::vector<int> *ids : {&parts.included, &parts.excluded})
    for (int id : *ids) {
      TLocalStation *part =
          id <= TLocalStationList::MaxStationID ? m_cube->stations.StationByID(id) : nullptr;
      if (part && FindObject(ui->CBTSAStation, part) < 0)
        offers.push_back({part->DisplayName(), part});
    }
  if (!builder.BuildCombination(offers, combi, periodicity))
    return false;
  for (;;) {
    try {
      store();
      return true;
    } catch (const std::exception &e) {
      if (!refused(e))
        throw;
      m_dialogs.MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::Error, mbOK);
    }
    if (!builder.Run(combi, periodicity))
      return false;
  }
}

void TfrmMain::CombiStationActionExecute() {
  RunCommand(m_dialogs, [&] {
    if (!m_cube)
      return;
    TCombiStation combi;
    int periodicity = 0;
    const TStationChoices kept = keepStationChoices();
    if (!runCombinationBuilder(combi, periodicity,
                               [&] { m_cube->AddCombiStation(combi, true, true, periodicity); }))
      return;
    refillStationChoices(kept);
  });
}

void TfrmMain::EditCombination1Click() {
  RunCommand(m_dialogs, [&] {
    TLocalStation *focused = m_stationsSelector->FocusedStation();
    if (!m_cube || !focused || focused->makeUpString.isEmpty() ||
        !mayChange(focused->name, focused->creator, false))
      return;
    const TCubeRef<TLocalStation> station = focused;
    TCombiStation combi;
    combi.GUID = focused->GUID;
    combi.makeUpString = focused->makeUpString;
    combi.stationID = focused->ID;
    combi.name = focused->name;
    int periodicity = focused->periodicity;
    const TStationChoices kept = keepStationChoices();
    if (!runCombinationBuilder(combi, periodicity, [&] {
          if (combi.stationID == -1)
            m_cube->AddCombiStation(combi, true, true, periodicity);
          else
            m_cube->UpdateCombiStation(combi, true, periodicity);
        }))
      return;
    if (combi.stationID == -1) { // "Save as ..."
      refillStationChoices(kept);
      return;
    }
    if (TLocalStation *edited = station.Get()) {
      edited->periodicity = periodicity;
      edited->name = StoredCombinationName(combi.name.trimmed(), periodicity);
      edited->makeUpString = combi.StationString();
      // Its area changed: its competitors are asked for again when needed.
      edited->competitorsText.clear();
      edited->competitors.clear();
      renameStationEverywhere(edited);
    }
    BuildReport();
  });
}

void TfrmMain::renameStationEverywhere(TLocalStation *station) {
  TCheckListModel &selectorList = m_stationsSelector->Stations();
  if (const int row = selectorList.RowOf(station); row >= 0)
    selectorList.SetText(row, station->name);
  // The lists of every station show the trading mark; those that follow
  // the TSA station the plain name. Each entry goes to its sorted place.
  const QList<QComboBox *> everyStation = {ui->CBTSAStation, ui->CBAwareStation,
                                           ui->CBFirstPrefStation, ui->CBSecondPrefStation};
  for (QComboBox *list :
       {ui->CBTSAStation, ui->CBStation, ui->CBIndexStation, ui->CBListenTo, ui->CBDontListenTo,
        ui->CBAwareStation, ui->CBFirstPrefStation, ui->CBSecondPrefStation}) {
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

void TfrmMain::CopyCombiStation1Click() {
  RunCommand(m_dialogs, [&] {
    const TCubeRef<TLocalStation> original = m_stationsSelector->FocusedStation();
    if (!m_cube || !original || original->makeUpString.isEmpty())
      return;
    // A period the service takes: 1, 2 or 4 (an unknown one is quarterly).
    const int periodicity = PeriodicityOfChoice(ChoiceOfPeriodicity(original->periodicity));
    QString name;
    for (;;) {
      if (!m_dialogs.InputQuery(QStringLiteral("Enter New Station Name"), QStringLiteral("Name"),
                                name))
        return;
      if (name.trimmed().isEmpty()) {
        m_dialogs.MessageDlg(QStringLiteral("A combination station needs a name."),
                             TMsgDlgType::Warning, mbOK);
        continue;
      }
      if (CombinationNameTaken(name, periodicity, m_cube->stations)) {
        m_dialogs.MessageDlg(NameTakenText, TMsgDlgType::Warning, mbOK);
        continue;
      }
      std::vector<int> unknown;
      const TCombiStation copy = CopyOfCombination(*original, m_cube->stations, name, &unknown);
      if (!unknown.empty()) {
        QStringList ids;
        for (int id : unknown)
          ids << QString::number(id);
        m_dialogs.MessageDlg(QStringLiteral("%1 cannot be copied: station %2 of it is not in your "
                                            "station list.")
                                 .arg(original->name, ids.join(QStringLiteral(", "))),
                             TMsgDlgType::Error, mbOK);
        return;
      }
      const TStationChoices kept = keepStationChoices();
      try {
        m_cube->AddCombiStation(copy, false, true, periodicity);
      } catch (const std::exception &e) {
        if (!refused(e))
          throw;
        m_dialogs.MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::Error, mbOK);
        continue;
      }
      refillStationChoices(kept);
      return;
    }
  });
}

void TfrmMain::DeleteCombinationStation1Click() {
  RunCommand(m_dialogs, [&] {
    TLocalStation *focused = m_stationsSelector->FocusedStation();
    if (!m_cube || !focused || focused->makeUpString.isEmpty() ||
        !mayChange(focused->name, focused->creator, false))
      return;
    const TCubeRef<TLocalStation> station = focused;
    // The service first: a refused deletion leaves every list as it was.
    m_cube->DeleteStation(focused->GUID);
    TLocalStation *gone = station.Get();
    if (!gone)
      return;
    bool affected = false;
    TCheckListModel &selectorList = m_stationsSelector->Stations();
    if (const int row = selectorList.RowOf(gone); row >= 0) {
      affected = selectorList.Ticked(row);
      selectorList.Remove(row);
    }
    const bool wasTSA = Chosen<TLocalStation>(ui->CBTSAStation) == gone;
    for (QComboBox *list :
         {ui->CBStation, ui->CBTSAStation, ui->CBAwareStation, ui->CBListenTo, ui->CBDontListenTo,
          ui->CBIndexStation, ui->CBFirstPrefStation, ui->CBSecondPrefStation}) {
      const int at = FindObject(list, gone);
      if (at < 0)
        continue;
      if (list->currentIndex() == at) {
        list->setCurrentIndex(0);
        affected = true;
      }
      list->removeItem(at);
    }
    gone->ticked = false;
    m_cube->ForgetStation(gone);
    if (wasTSA)
      refillStationLists();
    if (affected)
      BuildReport();
  });
}

void TfrmMain::ExportComboAreasetc1Click() {
  RunCommand(m_dialogs, [&] {
    const TCubeRef<TLocalStation> combination = m_stationsSelector->FocusedStation();
    if (!m_cube || !combination || combination->makeUpString.isEmpty())
      return;
    const QString path =
        m_dialogs.SaveFileName(QStringLiteral("Export Combo Areas etc"), QString(),
                               QStringLiteral("Text files (*.txt)"), QStringLiteral("txt"));
    if (path.isEmpty() || !combination)
      return;
    WriteFileWhole(path, ToCp1252(CombinationExportText(*combination, m_cube->stations)));
  });
}

// ------------------------------------------------ notes and postcodes

void TfrmMain::ViewNotes1Click() {
  RunCommand(m_dialogs, [&] {
    const TLocalStation *station = m_stationsSelector->FocusedStation();
    if (!m_cube || !station)
      return;
    const QString name = station->name;
    const QString notes = m_cube->GetStationNotes(station->ID);
    m_dialogs.ShowMessage(notes.isEmpty() ? QStringLiteral("There are no notes for %1.").arg(name)
                                          : notes);
  });
}

void TfrmMain::AddNote1Click() {
  RunCommand(m_dialogs, [&] {
    const TLocalStation *station = m_stationsSelector->FocusedStation();
    if (!m_cube || !station)
      return;
    const int id = station->ID;
    QString notes = m_cube->GetStationNotes(id);
    if (!m_dialogs.InputQuery(QStringLiteral("Enter Notes"), QStringLiteral("Notes"), notes))
      return;
    m_cube->SetStationNotes(id, -1, notes);
  });
}

void TfrmMain::LookupStationFromPostcodeActionExecute() {
  RunCommand(m_dialogs, [&] {
    if (!m_cube)
      return;
    TfrmPostCodeStationLookup lookup(*m_cube, this);
    m_dialogs.ExecModal(lookup);
  });
}

void TfrmMain::LookupPostcodesFromStationActionExecute() {
  RunCommand(m_dialogs, [&] {
    if (!m_cube)
      return;
    TfrmStationPostCodeLookup lookup(*m_cube, this);
    m_dialogs.ExecModal(lookup);
  });
}

} // namespace tavro
