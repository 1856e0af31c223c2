/*
 * Shared body of the station and audience set choosers: the kind a subclass passes picks which
 * saved sets are listed, and for audiences it also changes the title and the list's object name.
 * fill loads the set names into the list model and their guids into m_guids, which are kept as
 * parallel lists by row, and leaves OK and Delete disabled until a row is chosen. ChooseSet fills
 * before running the dialog, and on OK looks up the chosen row's guid to fetch that set's members.
 */
#include "audiences/frm_set_selector.h"

#include "cube/local_radio_cube.h"
#include "foundation/user_dialogs.h"
#include "ui_frm_set_selector.h"

#include <QButtonGroup>
#include <QStringListModel>

namespace tavro {

TfrmSetSelector::TfrmSetSelector(TSetKind kind, IUserDialogs &dialogs, IQELTavroWS &service,
                                 const QString &userGUID, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmSetSelector>()), m_kind(kind),
      m_dialogs(dialogs), m_service(service), m_userGUID(userGUID),
      m_names(new QStringListModel(this)) {
  ui->setupUi(this);
  if (kind == TSetKind::Audiences) {
    setWindowTitle(QStringLiteral("Audience Set Selector ..."));
    ui->LBStationSets->setObjectName(QStringLiteral("LBAudienceSets"));
  }
  ui->LBStationSets->setModel(m_names);
  auto *groupType = new QButtonGroup(this);
  groupType->addButton(ui->RBGroupUser, 0);
  groupType->addButton(ui->RBGroupAll, 1);
  connect(groupType, &QButtonGroup::idClicked, this, &TfrmSetSelector::RGGroupTypeClick);
  // Both signals are connected: currentChanged follows keyboard moves, and clicked also covers a
  // click on the row that is already current.
  connect(ui->LBStationSets->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TfrmSetSelector::SetsListClick);
  connect(ui->LBStationSets, &QListView::clicked, this, &TfrmSetSelector::SetsListClick);
  connect(ui->pbOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->pbDelete, &QPushButton::clicked, this, &TfrmSetSelector::pbDeleteClick);
  connect(ui->pbCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmSetSelector::~TfrmSetSelector() = default;

TfrmStationSetSelector::TfrmStationSetSelector(IUserDialogs &dialogs, IQELTavroWS &service,
                                               const QString &userGUID, QWidget *parent)
    : TfrmSetSelector(TSetKind::Stations, dialogs, service, userGUID, parent) {}

TfrmAudienceSetSelector::TfrmAudienceSetSelector(IUserDialogs &dialogs, IQELTavroWS &service,
                                                 const QString &userGUID, QWidget *parent)
    : TfrmSetSelector(TSetKind::Audiences, dialogs, service, userGUID, parent) {}

QStringList TfrmSetSelector::SetNames() const { return m_names->stringList(); }

int TfrmSetSelector::ChosenRow() const {
  const QModelIndex current = ui->LBStationSets->currentIndex();
  return current.isValid() ? current.row() : -1;
}

void TfrmSetSelector::enableChoice(bool enabled) {
  ui->pbOK->setEnabled(enabled);
  ui->pbDelete->setEnabled(enabled);
}

void TfrmSetSelector::fill() {
  // An unreadable answer leaves the list empty; a failing call leaves it
  // as it was.
  const std::vector<TSavedSet> sets = [&] {
    try {
      return FetchSets(m_service, m_userGUID, m_kind, ui->RBGroupAll->isChecked());
    } catch (const ESetListError &) {
      m_names->setStringList({});
      m_guids.clear();
      enableChoice(false);
      throw;
    }
  }();
  QStringList names;
  m_guids.clear();
  for (const TSavedSet &s : sets) {
    names << s.name;
    m_guids << s.guid;
  }
  m_names->setStringList(names);
  // After a refill no row is chosen, so OK and Delete stay off until the user picks one.
  enableChoice(false);
}

void TfrmSetSelector::RGGroupTypeClick() { fill(); }

void TfrmSetSelector::SetsListClick() { enableChoice(ChosenRow() >= 0); }

void TfrmSetSelector::pbDeleteClick() {
  const int row = ChosenRow();
  if (row < 0)
    return;
  // The question names the set, as the other deletions do.
  const QString name = m_names->stringList().at(row);
  if (m_dialogs.MessageDlg(
          QStringLiteral("Are you sure you wish to delete this set ?\n\n\"%1\"").arg(name),
          TMsgDlgType::Confirmation, mbYes | mbNo) != mrYes)
    return;
  // The set is deleted by name, not guid; when DeleteSet throws, the row is still in both lists.
  DeleteSet(m_service, m_userGUID, m_kind, name);
  // Names and guids lose the same row, so they stay parallel.
  m_names->removeRows(row, 1);
  m_guids.removeAt(row);
  // Clearing the current index means ChosenRow answers -1 and no stale row stays chosen.
  ui->LBStationSets->setCurrentIndex({});
  enableChoice(false);
}

std::optional<QString> TfrmSetSelector::ChooseSet(QString &currentSetName) {
  fill();
  if (m_dialogs.ExecModal(*this) != mrOk)
    return std::nullopt;
  const int row = ChosenRow();
  // An OK with no row chosen answers none, just as Cancel does.
  if (row < 0)
    return std::nullopt;
  const QStringList members = FetchSetMembers(m_service, m_guids.at(row));
  // The name is written only after the member fetch succeeds, so a failing fetch leaves
  // currentSetName unchanged.
  currentSetName = m_names->stringList().at(row);
  return CommaText(members);
}

} // namespace tavro
