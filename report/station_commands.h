#pragma once
// TStationCommands: the main window's station commands. Combination
// stations (new, edit, copy, delete, export), the station search beside
// the station lists and in the stations selector, the postcode lookups and
// the station notes. TfrmMain makes one, connects its menu and tool bar
// actions to it and builds the report when it emits ReportWanted; the
// stations selector's menu and the "Search" buttons are made here.
//
// Each change goes to the service first; a refusal is shown and the
// builder opens again with the user's work. Afterwards the station lists
// are refilled through the selection panel with the user's choices and
// ticks kept. Beyond that:
//   - a deletion asks the service first, so a refused one changes nothing;
//     the station then leaves every list and the cube;
//   - an edited combination's competitors are asked for again, since its
//     area changed;
//   - the builder also offers the parts of an edited combination that the
//     station filters leave out of "TSA Station", so no part is lost;
//   - "View Notes" says so when a station has no notes;
//   - a station chosen in the search that the target list does not hold
//     (the filters leave it out) is named in a message;
//   - the search dialog is made on first use and kept for the window's
//     life.
//
// Every public command runs inside RunCommand and may be connected
// straight to a signal.

#include "stations/station_offer.h"

#include <QList>
#include <QObject>

#include <functional>
#include <vector>

class QAction;
class QComboBox;
class QMenu;
class QWidget;

namespace tavro {

class IUserDialogs;
class TfrmStationSearch;
class TfrmStationsSelector;
class TSelectionPanel;
class TCombiStation;

class TStationCommands : public QObject {
  Q_OBJECT
public:
  /// The lists a "Search" button is put beside.
  struct TSearchLists {
    QComboBox *tsaStation;
    QComboBox *reportingStation;
    QComboBox *listenTo;
    QComboBox *dontListenTo;
  };
  /// `exportComboAreasOffered` answers whether "Export Combo Areas etc"
  /// is offered when the station menu opens; `window` parents the dialogs.
  TStationCommands(IUserDialogs &dialogs, TSelectionPanel &panel, TfrmStationsSelector &selector,
                   TSearchLists lists, std::function<bool()> exportComboAreasOffered,
                   QWidget *window);

  /// Adds the station menu's commands to `menu`; answers those offered
  /// only over a combination station.
  QList<QAction *> AddMenuCommands(QMenu *menu);
  /// The station search, kept from its first use; none before.
  TfrmStationSearch *StationSearch() const { return m_stationSearch; }

  void CombiStationActionExecute();
  void EditCombination1Click();
  void CopyCombiStation1Click();
  void DeleteCombinationStation1Click();
  /// Takes the stations the service no longer has (a colleague deleted a
  /// combination) out of every list, the selector and the cube, and says
  /// once which of them were chosen or ticked. Answers whether a choice
  /// changed.
  bool DropVanishedStations();
  void ExportComboAreasetc1Click();
  void ViewNotes1Click();
  void AddNote1Click();
  void LookupStationFromPostcodeActionExecute();
  void LookupPostcodesFromStationActionExecute();
  void PBTSAStationSearchClick();
  void PBReportingStationSearchClick();
  void Button1Click(); // "Search" beside "Listeners to"
  void Button2Click(); // "Search" beside "Not listeners to"

signals:
  /// A station in use changed: the report should be built again.
  void ReportWanted();

private:
  void addSearchButtons();
  bool runStationSearch(const std::vector<TStationOffer> &offers, int &stationID);
  /// Runs the search and chooses its station in `target`.
  bool searchInto(const std::vector<TStationOffer> &offers, QComboBox *target);
  /// Runs the builder until the user cancels or `store` succeeds; a
  /// refusal by the service is shown and the builder opens again.
  bool runCombinationBuilder(TCombiStation &combi, int &periodicity,
                             const std::function<void()> &store);

  IUserDialogs &m_dialogs;
  TSelectionPanel &m_panel;
  TfrmStationsSelector &m_selector;
  TSearchLists m_lists;
  std::function<bool()> m_exportComboAreasOffered;
  QWidget *m_window;
  TfrmStationSearch *m_stationSearch = nullptr; // a child of the window
};

} // namespace tavro
