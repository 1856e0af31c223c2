#pragma once
// TfrmStationSearch, "Station Search": finds one station among those a
// caller offers, by a piece of its name or by one of the user's categories,
// narrowed by the trading and airtime/sponsorship groups, and answers its
// number. "Categorise" opens "Categorize Stations" on the offered stations.
//
// The main window creates it on first use and keeps it, so the radio
// settings stay from one search to the next; every run starts with an empty
// search text. The combination builder and the stations selector reach it
// through the main window (TStationSearch).
//
// Choices beyond the rules in stations/station_search_rules.h:
//   - a run opens with the name filter applied to the empty search text,
//     so the list agrees with the groups as they were left and shows each
//     text once;
//   - Down in the search text moves to the first listed station, Return
//     there confirms it.

#include "stations/station_list_model.h"
#include "stations/station_search_rules.h"

#include <QDialog>

#include <vector>

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QListView;
class QPushButton;
class QRadioButton;

namespace tavro {

class IUserDialogs;
class TLocalRadioCube;

class TfrmStationSearch : public QDialog {
  Q_OBJECT
public:
  explicit TfrmStationSearch(IUserDialogs &dialogs, QWidget *parent = nullptr);

  /// The cube whose stations the categories are shared with; set by the
  /// owner before each run (the owner's cube may be replaced).
  void SetCube(TLocalRadioCube *cube) { m_cube = cube; }

  /// Shows the offers, in their order, and lets the user pick one. True, with the chosen
  /// station's number, when the user confirms a selected station.
  bool SearchStation(const std::vector<TStationOffer> &offers, int &stationID);

  // Named after the controls they belong to.
  void EBSearchChange();
  void RGTradingClick();
  void CBCategoriesClick();
  void RBNameClick();
  void RBCategoryClick();
  void PBCategoriseClick();
  void LBStationsDblClick();

  /// The texts listed now, in order (tests and the benchmark read them).
  QStringList ListedTexts() const;
  /// The station of the selected entry; none without a selection.
  TLocalStation *SelectedStation() const;
  /// Selects the listed entry at `row` (as a click does).
  void SelectRow(int row);

protected:
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void filterByName();
  void fillCategories();
  void updateOk();

  IUserDialogs &m_dialogs;
  TLocalRadioCube *m_cube = nullptr;
  std::vector<TSearchEntry> m_entries;
  TStationListModel *m_listed = nullptr;
  TStationListModel *m_all = nullptr;

  QLineEdit *EBSearch = nullptr;
  QRadioButton *RBName = nullptr;
  QRadioButton *RBCategory = nullptr;
  QComboBox *CBCategories = nullptr;
  QButtonGroup *m_trading = nullptr;
  QButtonGroup *m_airtime = nullptr;
  QListView *LBStations = nullptr;
  QComboBox *CBStations = nullptr;
  QPushButton *PBCategorise = nullptr;
  QPushButton *PBOK = nullptr;
};

} // namespace tavro
