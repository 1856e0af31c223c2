#pragma once
// TfrmTSABuilder, "Combination TSA": builds or edits a combination station
// from the stations of a source list. "Available", "Include" and "Exclude"
// hold the stations by name; the arrow buttons move the selected ones (from
// the last to the first, so several arrive in reverse order). The name is
// checked against the cube's stations as it is typed; OK needs a name and
// an included station, and for a new combination a name no station has.
// "Save as ..." stores the work as a new combination under another name.
//
// Created for one command by the main window. BuildCombination opens it on
// a combination; when the service refuses what the user made, the command
// shows why and calls Run again, which reopens the dialog as the user left
// it.
//
// Choices beyond the rules in stations/combination_rules.h:
//   - the arrow buttons follow the selection of their source list (also
//     when it is made with the keyboard);
//   - the name is checked again when the period changes, since the stored
//     name carries its suffix;
//   - "Save as ..." needs an included station, and refuses a name that is
//     taken, saying so, and keeps the dialog open;
//   - when editing, the combination itself is not offered (the service
//     will not let a combination include itself).

#include "cube/local_cube_entities.h"
#include "stations/station_offer.h"

#include <QColor>
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tavro {

class IUserDialogs;
class TLocalRadioCube;

/// How "Available" draws a station: a combination bold in blue (0000FF),
/// any other regular in black; the text of a selected entry in yellow
/// (FFFF00) either way.
struct TAvailableLook {
  bool bold = false;
  QColor color;
  QColor selectedColor;
};
TAvailableLook AvailableLook(const TLocalStation &station);

class TfrmTSABuilder : public QDialog {
  Q_OBJECT
public:
  /// `search` runs the station search for "Search"; without one the
  /// button is disabled.
  TfrmTSABuilder(TLocalRadioCube &cube, IUserDialogs &dialogs, TStationSearch search = {},
                 QWidget *parent = nullptr);

  /// Opens the dialog on `combi` (its make-up string, name and station
  /// number), the stations of `source` shared out by the make-up string.
  /// On OK the combination holds the name and the included and excluded
  /// stations, `periodicity` the chosen period, and true is answered; its
  /// station number is -1 when "Save as ..." asked for a new station.
  bool BuildCombination(const std::vector<TStationOffer> &source, TCombiStation &combi,
                        int &periodicity);
  /// Shows the dialog again as the user left it (after a refusal).
  bool Run(TCombiStation &combi, int &periodicity);

  /// Whether the dialog makes a new combination (opened without a name).
  bool IsNewStation() const { return m_newStation; }

  // Named after the controls they belong to.
  void PBAddStationClick();
  void PBRemoveStationClick();
  void PBAddExclusionClick();
  void PBRemoveExclusionClick();
  void PBReportingStationSearchClick();
  void PBSaveAsClick();
  void EBNameChange();

  /// The station of a list entry; none when it is gone.
  static TLocalStation *StationOf(const QListWidget &list, int row);

private:
  void fillList(QListWidget *list, const std::vector<TStationOffer> &source,
                const std::vector<int> &positions);
  void move(QListWidget *from, QListWidget *to);
  void updateButtons();
  void checkName();
  int chosenPeriodicity() const;

  TLocalRadioCube &m_cube;
  IUserDialogs &m_dialogs;
  TStationSearch m_search;
  bool m_newStation = true;
  bool m_savedAs = false;
  int m_stationID = -1;

  QListWidget *LBAvailable = nullptr;
  QListWidget *LBSelected = nullptr;
  QListWidget *LBExcluded = nullptr;
  QPushButton *PBAddStation = nullptr;
  QPushButton *PBRemoveStation = nullptr;
  QPushButton *PBAddExclusion = nullptr;
  QPushButton *PBRemoveExclusion = nullptr;
  QPushButton *PBReportingStationSearch = nullptr;
  QLineEdit *EBName = nullptr;
  QComboBox *CBPeriod = nullptr;
  QPushButton *PBOK = nullptr;
  QPushButton *PBSaveAs = nullptr;
  QLabel *pnlWarning = nullptr;
};

} // namespace tavro
