/*
 * Runs the station counterpart of the audience selector: a check list with a station delegate,
 * three filter groups (user/all, trading, airtime), and saved station sets through m_sets. Accepts
 * checks a station against the three groups' current positions for whoever fills the list, and a
 * click in any group re-emits FilterClicked. A mouse press or a right click makes a row current,
 * and the combination actions are enabled only when that station has a make-up string. The search
 * button runs a search function supplied by the caller over the listed entries, then ticks, shows
 * and scrolls to the station it picks.
 */
#include "audiences/frm_stations_selector.h"

#include "audiences/frm_set_selector.h"
#include "cube/local_radio_cube.h"
#include "foundation/user_dialogs.h"
#include "ui_frm_stations_selector.h"
#include "widgets/item_delegates.h"

#include <QButtonGroup>
#include <QMenu>
#include <QMouseEvent>

namespace tavro {

TfrmStationsSelector::TfrmStationsSelector(IUserDialogs &dialogs, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmStationsSelector>()), m_dialogs(dialogs),
      m_sets(TSetKind::Stations, m_list, dialogs), m_userAll(new QButtonGroup(this)),
      m_trading(new QButtonGroup(this)), m_airtime(new QButtonGroup(this)) {
  ui->setupUi(this);
  ui->CKDisplayStations->setModel(&m_list);
  ui->CKDisplayStations->setItemDelegate(new TStationItemDelegate(ui->CKDisplayStations));
  // The delegate adds the trading mark; the accessible name says it too.
  m_list.SetShownText([this](int row) {
    const TLocalStation *station = m_list.ObjectAs<TLocalStation>(row);
    // Rows without a station fall back to the list's own text.
    return station ? StationLook(*station).text : m_list.Text(row);
  });
  ui->CKDisplayStations->setUniformItemSizes(true);
  ui->CKDisplayStations->viewport()->installEventFilter(this);

  m_userAll->addButton(ui->RBAll, ufAll);
  m_userAll->addButton(ui->RBUser, ufUser);
  m_trading->addButton(ui->RBTrading, tfTrading);
  m_trading->addButton(ui->RBReporting, tfReporting);
  m_trading->addButton(ui->RBTradingAll, tfAll);
  m_airtime->addButton(ui->RBAirtime, afAirtime);
  m_airtime->addButton(ui->RBSponsorship, afSponsorship);
  m_airtime->addButton(ui->RBAirtimeAll, afAll);
  // All three groups emit the same signal, so a listener has to read back all three positions.
  for (QButtonGroup *g : {m_userAll, m_trading, m_airtime})
    connect(g, &QButtonGroup::idClicked, this, &TfrmStationsSelector::FilterClicked);

  connect(&m_list, &TCheckListModel::CheckClicked, this,
          &TfrmStationsSelector::CKDisplayStationsClick);
  connect(ui->CKDisplayStations, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &pos) {
            if (!m_menu)
              return;
            // A context menu raised from the keyboard comes without a mouse press, so the actions
            // are refreshed here as well.
            enableCombinationActions();
            m_menu->popup(ui->CKDisplayStations->viewport()->mapToGlobal(pos));
          });
  connect(ui->PBClearStationSet, &QPushButton::clicked, this,
          &TfrmStationsSelector::PBClearStationSetClick);
  connect(ui->PBSaveStationSet, &QPushButton::clicked, this,
          &TfrmStationsSelector::PBSaveStationSetClick);
  connect(ui->PBLoadStationSet, &QPushButton::clicked, this,
          &TfrmStationsSelector::PBLoadStationSetClick);
  connect(ui->PBStationListSearch, &QPushButton::clicked, this,
          &TfrmStationsSelector::PBStationListSearchClick);
  connect(ui->PBDone, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmStationsSelector::~TfrmStationsSelector() = default;

int TfrmStationsSelector::AddStation(TLocalStation *station) {
  return m_list.Add(station->name, station);
}

std::vector<TLocalStation *> TfrmStationsSelector::TickedStations() const {
  std::vector<TLocalStation *> stations;
  for (int row : m_list.TickedRows())
    if (auto *s = m_list.ObjectAs<TLocalStation>(row))
      stations.push_back(s);
  return stations;
}

int TfrmStationsSelector::UserAll() const { return m_userAll->checkedId(); }
// Like UserAll and Airtime, this answers -1 when no button in the group is checked.
int TfrmStationsSelector::Trading() const { return m_trading->checkedId(); }
int TfrmStationsSelector::Airtime() const { return m_airtime->checkedId(); }

bool TfrmStationsSelector::Accepts(const TLocalStation &station, const QString &userGUID) const {
  return StationPassesFilters(station, userGUID, UserAll(), Trading(), Airtime());
}

TLocalStation *TfrmStationsSelector::FocusedStation() const {
  const QModelIndex current = ui->CKDisplayStations->currentIndex();
  return current.isValid() ? m_list.ObjectAs<TLocalStation>(current.row()) : nullptr;
}

void TfrmStationsSelector::CKDisplayStationsClick() { m_sets.ListClick(); }

void TfrmStationsSelector::PBClearStationSetClick() { m_sets.ClearSetClick(); }

void TfrmStationsSelector::PBSaveStationSetClick() { m_sets.SaveSetClick(); }

void TfrmStationsSelector::PBLoadStationSetClick() {
  m_sets.LoadSetClick([this](QString &currentSetName) {
    TLocalRadioCube *cube = m_sets.Cube();
    if (!cube)
      throw std::logic_error("TfrmStationsSelector: no cube to load the set from");
    TfrmStationSetSelector chooser(m_dialogs, cube->Service(), cube->userGUID, this);
    return chooser.ChooseSet(currentSetName);
  });
}

void TfrmStationsSelector::SetStationMenu(QMenu *menu, QList<QAction *> combinationActions) {
  m_menu = menu;
  m_combinationActions = std::move(combinationActions);
}

void TfrmStationsSelector::SetStationSearch(TStationSearch search) {
  m_search = std::move(search);
  // An empty search function disables the button, and the click handler returns early if none is
  // set.
  ui->PBStationListSearch->setEnabled(bool(m_search));
}

bool TfrmStationsSelector::eventFilter(QObject *watched, QEvent *event) {
  if (watched == ui->CKDisplayStations->viewport() && event->type() == QEvent::MouseButtonPress) {
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QModelIndex index = ui->CKDisplayStations->indexAt(mouse->position().toPoint());
    if (index.isValid())
      CKDisplayStationsMouseDown(index.row());
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmStationsSelector::CKDisplayStationsMouseDown(int row) {
  ui->CKDisplayStations->setCurrentIndex(m_list.index(row));
  enableCombinationActions();
}

void TfrmStationsSelector::enableCombinationActions() {
  const TLocalStation *station = FocusedStation();
  // With no focused station, every combination action is disabled.
  const bool combination = station && !station->makeUpString.isEmpty();
  for (QAction *action : m_combinationActions)
    action->setEnabled(combination);
}

void TfrmStationsSelector::PBStationListSearchClick() {
  RunCommand(m_dialogs, [&] {
    if (!m_search)
      return;
    std::vector<TStationOffer> offers;
    // Offers are built in list order, pairing each row's text with its station object, which may
    // be null.
    offers.reserve(size_t(m_list.Count()));
    for (int row = 0; row < m_list.Count(); ++row)
      offers.push_back({m_list.Text(row), m_list.ObjectAs<TLocalStation>(row)});
    // The search writes the chosen station ID into id; when it answers false, the list stays as it
    // was.
    int id = -1;
    if (!m_search(offers, id))
      return;
    for (int row = 0; row < m_list.Count(); ++row) {
      const TLocalStation *station = m_list.ObjectAs<TLocalStation>(row);
      // Only the first row whose station has that ID is ticked, because of the break below.
      if (station && station->ID == id) {
        ui->CKDisplayStations->setCurrentIndex(m_list.index(row));
        ui->CKDisplayStations->scrollTo(m_list.index(row));
        m_list.SetTicked(row, true);
        // The tick is passed on to m_sets, just as a click in the list would pass it.
        CKDisplayStationsClick();
        break;
      }
    }
  });
}

} // namespace tavro
