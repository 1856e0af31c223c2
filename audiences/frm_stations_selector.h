#pragma once
// TfrmStationsSelector, "Select Stations": the check list of stations for
// reports over many stations, with its filters and saved station sets.
//
// The main window creates it once, fills its list (Stations()) from the
// cube, shows it modally from "Select Stations" and reads its ticks when
// it builds a request. Clicks in the three filter groups are announced by
// filterClicked (the main window refills the lists then).

#include "audiences/check_list_model.h"
#include "audiences/selector_sets.h"
#include "stations/station_offer.h"

#include <QDialog>

#include <memory>

class QAction;
class QButtonGroup;
class QMenu;

namespace Ui {
class TfrmStationsSelector;
}

namespace tavro {

class IUserDialogs;
class TLocalRadioCube;
class TLocalStation;

class TfrmStationsSelector : public QDialog {
  Q_OBJECT
public:
  explicit TfrmStationsSelector(IUserDialogs &dialogs, QWidget *parent = nullptr);
  ~TfrmStationsSelector() override;

  // The cube whose service keeps the saved sets.
  void SetCube(TLocalRadioCube *cube) { m_sets.SetCube(cube); }

  // The list of CKDisplayStations: one entry per station, its text the
  // station's plain name.
  TCheckListModel &Stations() { return m_list; }
  // Adds a station (unticked) and answers its row.
  int AddStation(TLocalStation *station);
  // The ticked stations in list order.
  std::vector<TLocalStation *> TickedStations() const;

  TSelectorSets &Sets() { return m_sets; }
  const QString &CurrentSetName() const { return m_sets.CurrentSetName(); }
  const QString &OrderText() const { return m_sets.OrderText(); }

  // The filters: TUserAllFilter, TTradingFilter, TAirtimeFilter positions.
  int UserAll() const;
  int Trading() const;
  int Airtime() const;
  // Whether a station passes the three filters for this user.
  bool Accepts(const TLocalStation &station, const QString &userGUID) const;

  // The main window's station menu, shown on a right click in the list.
  // `combinationActions` are enabled only over a combination station.
  void SetStationMenu(QMenu *menu, QList<QAction *> combinationActions = {});
  // The entry under the pointer or with the focus; none when the list is empty.
  TLocalStation *FocusedStation() const;
  // The station search "Search" runs; the button is disabled without one.
  void SetStationSearch(TStationSearch search);

public slots:
  void CKDisplayStationsClick();
  void PBClearStationSetClick();
  void PBSaveStationSetClick();
  void PBLoadStationSetClick();
  // Offers every entry to the station search; the station picked is
  // selected and ticked, as if clicked (its tick counts in the order).
  void PBStationListSearchClick();
  // A mouse press on the row: it becomes the focused entry, and the
  // combination commands of the menu are enabled over a combination.
  void CKDisplayStationsMouseDown(int row);

signals:
  // A click in RGUserAll, RGTrading or RGAirtimeSponsorship.
  void FilterClicked();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  // Escape and the window's close button act as Done: the ticks are the
  // user's choice as they stand, nothing to cancel.
  void reject() override { accept(); }

private:
  void enableCombinationActions();

  std::unique_ptr<Ui::TfrmStationsSelector> ui;
  IUserDialogs &m_dialogs;
  TCheckListModel m_list;
  TSelectorSets m_sets;
  QButtonGroup *m_userAll;
  QButtonGroup *m_trading;
  QButtonGroup *m_airtime;
  QMenu *m_menu = nullptr;
  QList<QAction *> m_combinationActions;
  TStationSearch m_search;
};

} // namespace tavro
