#pragma once
// TfrmCategorizeStations, "Categorize Stations": attaches the user's own
// category names to stations. For the category chosen in "Category", the
// offered stations stand in "Available" or "Selected" by name; ">" and "<"
// move the selected ones across, "New" starts a category. OK keeps the
// changes, Cancel leaves every category text as it was.
//
// Created for one use by "Station Search" ("Categorise"). The dialog works
// on copies of the category texts and gives them to the stations on OK
// (with the other stations of the same industry code, which share one
// stored text; see SetSharedCategoryText), so nothing changes before OK.
//
// Choices beyond the rules in stations/station_search_rules.h:
//   - a new category's name may not be empty or hold ";"; a name already
//     offered chooses that category instead of adding it twice;
//   - double-clicking an entry moves it to the other list.

#include "cube/cube_object.h"
#include "stations/station_offer.h"

#include <QDialog>

#include <vector>

class QComboBox;
class QListWidget;
class QPushButton;

namespace tavro {

class IUserDialogs;
class TLocalRadioCube;
class TLocalStation;

class TfrmCategorizeStations : public QDialog {
  Q_OBJECT
public:
  TfrmCategorizeStations(TLocalRadioCube &cube, IUserDialogs &dialogs, QWidget *parent = nullptr);

  /// Lets the user edit the categories of the offered stations (each
  /// station once, however often offered). True on OK.
  bool CategorizeStations(const std::vector<TStationOffer> &offers);

  // Named after the controls they belong to.
  void CBCategoriesClick();
  void PBNewClick();
  void PBAddClick();
  void PBRemoveClick();

  /// The category text the dialog holds for a station now (before OK).
  QString WorkingText(const TLocalStation *station) const;

private:
  struct Offered {
    TCubeRef<TLocalStation> station;
    QString original; // its category text when the dialog opened
    QString text;     // the working copy
  };
  void showCategory();
  void move(QListWidget *from, QListWidget *to, bool adding);
  void updateButtons();

  TLocalRadioCube &m_cube;
  IUserDialogs &m_dialogs;
  std::vector<Offered> m_offered;

  QComboBox *CBCategories = nullptr;
  QPushButton *PBNew = nullptr;
  QListWidget *LBAvailable = nullptr;
  QListWidget *LBSelected = nullptr;
  QPushButton *PBAdd = nullptr;
  QPushButton *PBRemove = nullptr;
};

} // namespace tavro
