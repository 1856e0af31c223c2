/*
 * Runs the station commands of the Standard Report: the Search buttons placed beside four station
 * lists, the stations popup menu (notes and combination stations), the combination builder, the
 * postcode lookups and the clean-up of stations the service no longer holds. Each command reads
 * the current cube through the selection panel and the focused station through the stations
 * selector, and one lazily made search dialog serves every search. A command that changes the cube
 * keeps the panel's station choices first and refills the lists from them after the change. A
 * deletion goes to the service before any list is touched. A refusal by the service lets the user
 * retry, and any other error ends the command.
 */
#include "report/station_commands.h"

#include "audiences/frm_stations_selector.h"
#include "cube/local_radio_cube.h"
#include "foundation/cp1252.h"
#include "foundation/text_utils.h"
#include "foundation/user_dialogs.h"
#include "output/output_files.h"
#include "report/cube_commands.h"
#include "report/selection_panel.h"
#include "service/soap/service_error.h"
#include "stations/combination_rules.h"
#include "stations/frm_postcode_lookups.h"
#include "stations/frm_station_search.h"
#include "stations/frm_tsa_builder.h"
#include "widgets/combo_lists.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <algorithm>

namespace tavro {

namespace {

// Shown when copying and the chosen name, taken together with the periodicity, already belongs to
// a station.
const QString NameTakenText = QStringLiteral("A Station with that name already exists");

// The layout under `root` (at any depth) that holds `widget` directly.
QLayout *layoutHolding(QLayout *root, QWidget *widget) {
  // Depth first: an item that is a widget or spacer answers no layout, so its branch ends at this
  // test. The first layout whose own items include the widget wins.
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
  // When the list sits in no layout, holder is null and neither branch runs, so the button is only
  // reparented below.
  QLayout *holder = layoutHolding(list->parentWidget()->layout(), list);
  auto *row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  // In a form the list's field cell becomes a row holding the list (stretching) and the button, so
  // the label still lines up with both.
  if (auto *form = qobject_cast<QFormLayout *>(holder)) {
    int at = -1;
    QFormLayout::ItemRole role{};
    // The position is read before removeWidget, because removing the list empties the cell that
    // the row goes into.
    form->getWidgetPosition(list, &at, &role);
    form->removeWidget(list);
    row->addWidget(list, 1);
    row->addWidget(button);
    form->setLayout(at, role, row);
  } else if (auto *box = qobject_cast<QBoxLayout *>(holder)) {
    // In a box layout the button simply takes the next index after the list.
    const int at = box->indexOf(list);
    box->insertWidget(at + 1, button);
  }
  // Parented explicitly so the button belongs to the list's parent whichever branch ran, or none.
  button->setParent(list->parentWidget());
}

// Keeps a button enabled exactly while its list is (a search into a list
// the window has disabled would change a choice the report ignores).
class TFollowEnabled : public QObject {
public:
  // Parented to the button, so the filter dies with it. The current state is copied here because
  // the filter sees only later changes.
  TFollowEnabled(QWidget *list, QWidget *button) : QObject(button), m_button(button) {
    list->installEventFilter(this);
    button->setEnabled(list->isEnabled());
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::EnabledChange)
      m_button->setEnabled(static_cast<QWidget *>(watched)->isEnabled());
    // Returns false, so the list still handles every event itself.
    return false;
  }

private:
  QWidget *m_button;
};

QPushButton *searchButton(QWidget *owner, const char *name, const QString &hint) {
  // The text is "Search" on all four buttons, so the hint goes into both the tooltip and the
  // accessible name to tell them apart.
  auto *b = new QPushButton(QStringLiteral("Search"), owner);
  b->setObjectName(QLatin1String(name));
  b->setToolTip(hint);
  b->setAccessibleName(hint);
  b->setAutoDefault(false);
  return b;
}

// A refusal by the service (a fault): nothing was stored, the user may
// change the combination and try again. Anything else ends the command.
bool refused(const std::exception &e) {
  // Only an EServiceError of kind Fault counts. Callers rethrow every other exception, which ends
  // the command.
  const auto *error = dynamic_cast<const EServiceError *>(&e);
  return error && error->ErrorKind() == EServiceError::Kind::Fault;
}

// The focused station of the selector when it is a combination station.
TLocalStation *focusedCombination(const TfrmStationsSelector &selector) {
  TLocalStation *focused = selector.FocusedStation();
  // A combination is recognised by a non-empty makeUpString; an ordinary or absent focused station
  // gives null, and the menu commands then do nothing.
  return focused && !focused->makeUpString.isEmpty() ? focused : nullptr;
}

} // namespace

TStationCommands::TStationCommands(IUserDialogs &dialogs, TSelectionPanel &panel,
                                   TfrmStationsSelector &selector, TSearchLists lists,
                                   std::function<bool()> exportComboAreasOffered, QWidget *window)
    : QObject(window), m_dialogs(dialogs), m_panel(panel), m_selector(selector), m_lists(lists),
      m_exportComboAreasOffered(std::move(exportComboAreasOffered)), m_window(window) {
  // The selector's own searches run through the same dialog as the buttons, so it is made once and
  // shared.
  m_selector.SetStationSearch([this](const std::vector<TStationOffer> &offers, int &id) {
    return runStationSearch(offers, id);
  });
  // Done at construction, so the window's lists and their layouts must already exist.
  addSearchButtons();
}

QList<QAction *> TStationCommands::AddMenuCommands(QMenu *menu) {
  // Makes one named menu entry and connects it to a command of this object.
  auto action = [&](const char *name, const char *text, void (TStationCommands::*command)()) {
    QAction *a = menu->addAction(QLatin1String(text));
    a->setObjectName(QLatin1String(name));
    connect(a, &QAction::triggered, this, command);
    return a;
  };
  menu->setObjectName(QStringLiteral("popupStations"));
  action("ViewNotes1", "View Notes", &TStationCommands::ViewNotes1Click);
  action("AddNote1", "Add Note", &TStationCommands::AddNote1Click);
  QAction *edit =
      action("EditCombination1", "Edit Combination", &TStationCommands::EditCombination1Click);
  QAction *copy =
      action("CopyCombiStation1", "Copy Combi Station", &TStationCommands::CopyCombiStation1Click);
  QAction *exportAreas = action("ExportComboAreasetc1", "Export Combo Areas etc",
                                &TStationCommands::ExportComboAreasetc1Click);
  QAction *remove = action("DeleteCombinationStation1", "Delete Combination Station",
                           &TStationCommands::DeleteCombinationStation1Click);
  // Offered only where "IAmZenbo" says so (read after the menu is made).
  exportAreas->setVisible(false);
  // Read each time the menu opens, so a change of the setting shows without rebuilding the menu.
  connect(menu, &QMenu::aboutToShow, this,
          [this, exportAreas] { exportAreas->setVisible(m_exportComboAreasOffered()); });
  // Only the four combination commands are answered; the two notes commands stay in the menu
  // alone.
  return {edit, copy, exportAreas, remove};
}

void TStationCommands::addSearchButtons() {
  // One row per station list: the button's object name, its hint and its handler. The loop below
  // places and wires each row.
  const struct {
    QComboBox *list;
    const char *name;
    QString hint;
    void (TStationCommands::*command)();
  } searches[] = {
      {m_lists.tsaStation, "PBTSAStationSearch", QStringLiteral("Search for a TSA station"),
       &TStationCommands::PBTSAStationSearchClick},
      {m_lists.reportingStation, "PBReportingStationSearch",
       QStringLiteral("Search for a reporting station"),
       &TStationCommands::PBReportingStationSearchClick},
      {m_lists.listenTo, "Button1", QStringLiteral("Search for a station listened to"),
       &TStationCommands::Button1Click},
      {m_lists.dontListenTo, "Button2", QStringLiteral("Search for a station not listened to"),
       &TStationCommands::Button2Click},
  };
  for (const auto &s : searches) {
    QPushButton *b = searchButton(s.list->parentWidget(), s.name, s.hint);
    placeBeside(s.list, b);
    // Owned by the button (its parent), so no handle is kept.
    new TFollowEnabled(s.list, b);
    connect(b, &QPushButton::clicked, this, s.command);
  }
}

// ------------------------------------------------------------ the search

bool TStationCommands::runStationSearch(const std::vector<TStationOffer> &offers, int &stationID) {
  // Made on first use and kept. The cube is set before every search because the window's cube
  // changes, for example at login.
  if (!m_stationSearch)
    m_stationSearch = new TfrmStationSearch(m_dialogs, m_window);
  m_stationSearch->SetCube(m_panel.Cube());
  return m_stationSearch->SearchStation(offers, stationID);
}

bool TStationCommands::searchInto(const std::vector<TStationOffer> &offers, QComboBox *target) {
  // Index 0 of every station list is its placeholder, so the scan starts at 1 and matches by
  // station ID.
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
  // The name shown is the offer's text, falling back to the number: when the search answers 42 and
  // no offer holds station 42, the message reads "42 is not offered…".
  QString name = QString::number(id);
  for (const TStationOffer &offer : offers)
    if (offer.station && offer.station->ID == id)
      name = offer.text;
  m_dialogs.ShowMessage(
      QStringLiteral("%1 is not offered in that list: the station filters leave it out.")
          .arg(name));
  return false;
}

void TStationCommands::PBTSAStationSearchClick() {
  RunCubeCommand(m_dialogs, m_panel.Cube(), [&](TLocalRadioCube &cube) {
    // Every station, by name as the other searches list them (the cube
    // holds them by number).
    std::vector<TStationOffer> offers;
    // Offers every cube station, not only the entries of "TSA Station", so a station the filters
    // leave out ends at the message in searchInto.
    for (TLocalStation *station : cube.stations)
      offers.push_back({station->DisplayName(), station});
    // Natural order puts "Station 2" before "Station 10"; the stable sort keeps cube order for
    // equal names.
    std::stable_sort(offers.begin(), offers.end(),
                     [](const TStationOffer &a, const TStationOffer &b) {
                       return NaturalCompare(a.text, b.text, TextOrder()) < 0;
                     });
    // A list set from code fires no handler, so the TSA handler is called here to refill the
    // dependent lists and ask for the report.
    if (searchInto(offers, m_lists.tsaStation))
      m_panel.CBTSAStationClick();
  });
}

void TStationCommands::PBReportingStationSearchClick() {
  RunCommand(m_dialogs, [&] {
    // The reporting station's entries are offered, and the chosen station then runs the handler a
    // user's choice would have run.
    if (searchInto(TSelectionPanel::OffersOf(m_lists.reportingStation), m_lists.reportingStation))
      m_panel.CBPeriodicityClick();
  });
}

void TStationCommands::Button1Click() {
  RunCommand(m_dialogs, [&] {
    // Searches the entries of "Reporting Station" and chooses the match in "Listen To", followed
    // by the handler a user's choice would run.
    if (searchInto(TSelectionPanel::OffersOf(m_lists.reportingStation), m_lists.listenTo))
      m_panel.CBPeriodicityClick();
  });
}

void TStationCommands::Button2Click() {
  RunCommand(m_dialogs, [&] {
    // The same for "Don't Listen To": reporting-station offers, then the handler a user's choice
    // would run.
    if (searchInto(TSelectionPanel::OffersOf(m_lists.reportingStation), m_lists.dontListenTo))
      m_panel.CBPeriodicityClick();
  });
}

// ------------------------------------------------- combination stations

bool TStationCommands::runCombinationBuilder(TCombiStation &combi, int &periodicity,
                                             const std::function<void()> &store) {
  // Callers run inside RunCubeCommand, so a cube exists. The builder searches through the same
  // shared dialog.
  TLocalRadioCube &cube = *m_panel.Cube();
  TfrmTSABuilder builder(
      cube, m_dialogs,
      [this](const std::vector<TStationOffer> &offers, int &id) {
        return runStationSearch(offers, id);
      },
      m_window);
  // The stations of "TSA Station", and any part of the combination the
  // filters leave out of it, so that editing never drops a part.
  std::vector<TStationOffer> offers = TSelectionPanel::OffersOf(m_lists.tsaStation);
  const TMakeUpIDs parts = ReadMakeUp(combi.makeUpString);
  // Both included and excluded parts count. IDs above MaxStationID are never looked up as
  // stations, so such a part adds no offer.
  for (const std::vector<int> *ids : {&parts.included, &parts.excluded})
    for (int id : *ids) {
      TLocalStation *part =
          id <= TLocalStationList::MaxStationID ? cube.stations.StationByID(id) : nullptr;
      if (part && FindObject(m_lists.tsaStation, part) < 0)
        offers.push_back({part->DisplayName(), part});
    }
  if (!builder.BuildCombination(offers, combi, periodicity))
    return false;
  // Answers true only once store succeeded. A refusal shows the service's text and reopens the
  // builder on the combination as edited; cancelling there answers false.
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

void TStationCommands::CombiStationActionExecute() {
  RunCubeCommand(m_dialogs, m_panel.Cube(), [&](TLocalRadioCube &cube) {
    TCombiStation combi;
    int periodicity = 0;
    // Kept before the cube changes, so the refill can restore every list choice and tick.
    const TSelectionPanel::TStationChoices kept = m_panel.KeepStationChoices();
    if (!runCombinationBuilder(combi, periodicity,
                               [&] { cube.AddCombiStation(combi, true, true, periodicity); }))
      return;
    m_panel.RefillStationChoices(kept);
  });
}

void TStationCommands::EditCombination1Click() {
  RunCubeCommand(m_dialogs, m_panel.Cube(), [&](TLocalRadioCube &cube) {
    TLocalStation *focused = focusedCombination(m_selector);
    if (!focused || !MayChange(m_dialogs, cube, focused->name, focused->creator, false))
      return;
    // After the builder the station is read again through this reference, and the local copy is
    // updated only when it still answers one.
    const TCubeRef<TLocalStation> station = focused;
    TCombiStation combi;
    combi.GUID = focused->GUID;
    combi.makeUpString = focused->makeUpString;
    combi.stationID = focused->ID;
    combi.name = focused->name;
    int periodicity = focused->periodicity;
    const TSelectionPanel::TStationChoices kept = m_panel.KeepStationChoices();
    if (!runCombinationBuilder(combi, periodicity, [&] {
          // A stationID of -1 means the builder made a new station of it ("Save as …"); any other
          // ID updates the stored combination in place.
          if (combi.stationID == -1)
            cube.AddCombiStation(combi, true, true, periodicity);
          else
            cube.UpdateCombiStation(combi, true, periodicity);
        }))
      return;
    if (combi.stationID == -1) { // "Save as ..."
      // The edited station is unchanged, so only the lists are refilled for the new one and no
      // report is asked for.
      m_panel.RefillStationChoices(kept);
      return;
    }
    if (TLocalStation *edited = station.Get()) {
      // The local station is brought in line with what was stored: the name joins the trimmed name
      // with the periodicity, then the station moves to its sorted place in every list.
      edited->periodicity = periodicity;
      edited->name = StoredCombinationName(combi.name.trimmed(), periodicity);
      edited->makeUpString = combi.StationString();
      // Its area changed: its competitors are asked for again when needed.
      edited->competitorsText.clear();
      edited->competitors.clear();
      m_panel.RenameStationEverywhere(edited);
    }
    // Asked even when the reference no longer answers a station.
    emit ReportWanted();
  });
}

void TStationCommands::CopyCombiStation1Click() {
  RunCubeCommand(m_dialogs, m_panel.Cube(), [&](TLocalRadioCube &cube) {
    const TCubeRef<TLocalStation> original = focusedCombination(m_selector);
    if (!original)
      return;
    // A period the service takes: 1, 2 or 4 (an unknown one is quarterly).
    const int periodicity = PeriodicityOfChoice(ChoiceOfPeriodicity(original->periodicity));
    // The name survives each pass, so the query shows what was last typed. Cancel ends the
    // command, while an empty or taken name warns and asks again.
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
      if (CombinationNameTaken(name, periodicity, cube.stations)) {
        m_dialogs.MessageDlg(NameTakenText, TMsgDlgType::Warning, mbOK);
        continue;
      }
      std::vector<int> unknown;
      const TCombiStation copy = CopyOfCombination(*original, cube.stations, name, &unknown);
      // Any part not in the cube's station list stops the copy, naming all of them, for example
      // "station 12, 40".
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
      // Taken just before the change, so a retried name still refills from the same choices.
      const TSelectionPanel::TStationChoices kept = m_panel.KeepStationChoices();
      try {
        cube.AddCombiStation(copy, false, true, periodicity);
      } catch (const std::exception &e) {
        if (!refused(e))
          throw;
        m_dialogs.MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::Error, mbOK);
        // A refused copy asks for another name, the last one shown again.
        continue;
      }
      m_panel.RefillStationChoices(kept);
      return;
    }
  });
}

void TStationCommands::DeleteCombinationStation1Click() {
  RunCubeCommand(m_dialogs, m_panel.Cube(), [&](TLocalRadioCube &cube) {
    TLocalStation *focused = focusedCombination(m_selector);
    if (!focused || !MayChange(m_dialogs, cube, focused->name, focused->creator, false) ||
        !ConfirmDeletion(m_dialogs, QStringLiteral("combination station"), focused->name))
      return;
    const TCubeRef<TLocalStation> station = focused;
    // The service first: a refused deletion leaves every list as it was.
    cube.DeleteStation(focused->GUID);
    // When the reference no longer answers a station once the service has deleted it, the command
    // stops there.
    TLocalStation *gone = station.Get();
    if (!gone)
      return;
    // Read before removal, which takes the station out of "TSA Station" too.
    const bool wasTSA = Chosen<TLocalStation>(m_lists.tsaStation) == gone;
    const bool affected = m_panel.RemoveStationEverywhere(gone);
    gone->ticked = false;
    cube.ForgetStation(gone);
    if (wasTSA)
      m_panel.RefillStationLists();
    // The report is asked for only when the station was chosen or ticked somewhere.
    if (affected)
      emit ReportWanted();
  });
}

bool TStationCommands::DropVanishedStations() {
  TLocalRadioCube *cube = m_panel.Cube();
  if (!cube)
    return false;
  // Answers false with no cube, nothing gone or nothing chosen, and true only after a chosen
  // station was removed and the user told.
  const std::vector<TLocalStation *> gone = cube->StationsGoneFromService();
  if (gone.empty())
    return false;
  QStringList chosen;
  bool tsaGone = false;
  for (TLocalStation *station : gone) {
    // Accumulates over every gone station, so the lists are refilled once at the end.
    tsaGone = tsaGone || Chosen<TLocalStation>(m_lists.tsaStation) == station;
    if (m_panel.RemoveStationEverywhere(station))
      chosen << station->name;
    station->ticked = false;
    cube->ForgetStation(station);
  }
  if (tsaGone)
    m_panel.RefillStationLists();
  if (chosen.isEmpty())
    return false;
  // Singular or plural by count: with one station the message starts "A station you chose is no
  // longer on the service …" and ends with its name.
  m_dialogs.MessageDlg(QStringLiteral("%1 no longer on the service (deleted by its owner), so "
                                      "it was taken out of your lists and choices: %2.")
                           .arg(chosen.size() == 1 ? QStringLiteral("A station you chose is")
                                                   : QStringLiteral("Stations you chose are"),
                                chosen.join(QStringLiteral(", "))),
                       TMsgDlgType::Information, mbOK);
  return true;
}

void TStationCommands::ExportComboAreasetc1Click() {
  RunCubeCommand(m_dialogs, m_panel.Cube(), [&](TLocalRadioCube &cube) {
    const TCubeRef<TLocalStation> combination = focusedCombination(m_selector);
    if (!combination)
      return;
    const QString path =
        m_dialogs.SaveFileName(QStringLiteral("Export Combo Areas etc"), QString(),
                               QStringLiteral("Text files (*.txt)"), QStringLiteral("txt"));
    if (path.isEmpty() || !combination)
      return;
    // The export text is converted to Windows-1252 and written as one whole file.
    WriteFileWhole(path, ToCp1252(CombinationExportText(*combination, cube.stations)));
  });
}

// ------------------------------------------------ notes and postcodes

void TStationCommands::ViewNotes1Click() {
  RunCubeCommand(m_dialogs, m_panel.Cube(), [&](TLocalRadioCube &cube) {
    // Works on any focused station, combination or not. Empty notes give a message naming the
    // station.
    const TLocalStation *station = m_selector.FocusedStation();
    if (!station)
      return;
    const QString name = station->name;
    const QString notes = cube.GetStationNotes(station->ID);
    m_dialogs.ShowMessage(notes.isEmpty() ? QStringLiteral("There are no notes for %1.").arg(name)
                                          : notes);
  });
}

void TStationCommands::AddNote1Click() {
  RunCubeCommand(m_dialogs, m_panel.Cube(), [&](TLocalRadioCube &cube) {
    const TLocalStation *station = m_selector.FocusedStation();
    if (!station)
      return;
    const int id = station->ID;
    // A combination's notes are changed by those who may change it: asked
    // before the user writes them, not refused after.
    if (!station->makeUpString.isEmpty() &&
        !MayChange(m_dialogs, cube, station->name, station->creator, false))
      return;
    // The stored notes fill the editor first, and cancelling leaves them unchanged.
    QString notes = cube.GetStationNotes(id);
    if (!m_dialogs.InputLines(QStringLiteral("Enter Notes"), QStringLiteral("Notes"), notes))
      return;
    cube.SetStationNotes(id, -1, notes);
  });
}

void TStationCommands::LookupStationFromPostcodeActionExecute() {
  // Both lookups open their dialog through RunCubeDialog with the window's current cube.
  RunCubeDialog<TfrmPostCodeStationLookup>(m_dialogs, m_panel.Cube(), m_window);
}

void TStationCommands::LookupPostcodesFromStationActionExecute() {
  RunCubeDialog<TfrmStationPostCodeLookup>(m_dialogs, m_panel.Cube(), m_window);
}

} // namespace tavro
