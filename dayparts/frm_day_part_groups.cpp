/*
 * Holds two dialogs: a small name editor (TfrmDPGEdit) and the day-part group manager. The manager
 * lists the cube's named groups in LBGroups, each item carrying its GUID, and shows the selected
 * group's day parts in LVDayParts, one row per day part in the group's order, with a DayText
 * column per weekday. Each button handler runs in RunCommand, checks the selection and, for
 * changes, mayChange, then calls the service or cube, reloads and refills the lists, and selects
 * the group again by GUID. showDayParts and LVDayPartsClick enable the buttons from what is
 * selected.
 */
#include "dayparts/frm_day_part_groups.h"

#include "cube/item_rights.h"
#include "cube/local_radio_cube.h"
#include "dayparts/day_part_rules.h"
#include "dayparts/frm_day_parts.h"
#include "foundation/user_dialogs.h"
#include "widgets/named_widgets.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace tavro {

namespace {
// Data roles: the group GUID on list items, the day-part ID on column 0 of tree rows.
constexpr int GuidRole = Qt::UserRole + 1;
constexpr int IdRole = Qt::UserRole + 2;

} // namespace

// ------------------------------------------------------------ TfrmDPGEdit

TfrmDPGEdit::TfrmDPGEdit(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfrmDPGEdit"));
  setWindowTitle(QStringLiteral("Day Part Groups"));
  auto *outer = new QVBoxLayout(this);
  auto *details = new QGroupBox(QStringLiteral("Details"), this);
  auto *row = new QHBoxLayout(details);
  auto *label = new QLabel(QStringLiteral("&Name"), details);
  EBDPGName = new QLineEdit(details);
  EBDPGName->setObjectName(QStringLiteral("EBDPGName"));
  EBDPGName->setAccessibleName(QStringLiteral("Group name"));
  label->setBuddy(EBDPGName);
  row->addWidget(label);
  row->addWidget(EBDPGName, 1);
  outer->addWidget(details);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  PBOK = NamedButton(this, "PBOK", "OK", "OK");
  PBOK->setDefault(true);
  QPushButton *cancel = NamedButton(this, "PBCancel", "Cancel", "Cancel");
  buttons->addWidget(PBOK);
  buttons->addWidget(cancel);
  outer->addLayout(buttons);
  connect(EBDPGName, &QLineEdit::textChanged, this,
          [this](const QString &text) { PBOK->setEnabled(!text.trimmed().isEmpty()); });
  connect(PBOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Disabled while the field is empty; EditGroupName's setText fires textChanged, which enables OK
  // for a non-blank name.
  PBOK->setEnabled(false);
  resize(360, sizeHint().height());
}

// The name is replaced only on OK, with the text as typed, untrimmed; on cancel it is left as it
// was.
bool TfrmDPGEdit::EditGroupName(IUserDialogs &dialogs, QString &name, QWidget *parent) {
  TfrmDPGEdit edit(parent);
  edit.EBDPGName->setText(name);
  edit.EBDPGName->setFocus();
  if (dialogs.ExecModal(edit) != QDialog::Accepted)
    return false;
  name = edit.EBDPGName->text();
  return true;
}

// ------------------------------------------------------ TfrmDayPartGroups

TfrmDayPartGroups::TfrmDayPartGroups(TLocalRadioCube &cube, IUserDialogs &dialogs, QWidget *parent)
    : QDialog(parent), m_cube(cube), m_dialogs(dialogs) {
  setObjectName(QStringLiteral("TfrmDayPartGroups"));
  setWindowTitle(QStringLiteral("Day Part Groups"));
  auto *outer = new QVBoxLayout(this);
  auto *body = new QHBoxLayout;

  auto *groupsBox = new QGroupBox(QStringLiteral("Day Part Groups"), this);
  auto *groupsLayout = new QVBoxLayout(groupsBox);
  LBGroups = new QListWidget(groupsBox);
  LBGroups->setObjectName(QStringLiteral("LBGroups"));
  LBGroups->setAccessibleName(QStringLiteral("Day part groups"));
  groupsLayout->addWidget(LBGroups);
  auto *groupButtons = new QHBoxLayout;
  PBAdd = NamedButton(groupsBox, "PBAdd", "Add", "Add a group");
  PBEdit = NamedButton(groupsBox, "PBEdit", "Edit", "Rename the group");
  PBDelete = NamedButton(groupsBox, "PBDelete", "Delete", "Delete the group");
  Button2 = NamedButton(groupsBox, "Button2", "Save As", "Copy the group under a new name");
  for (QPushButton *b : {PBAdd, PBEdit, PBDelete, Button2})
    groupButtons->addWidget(b);
  groupsLayout->addLayout(groupButtons);
  body->addWidget(groupsBox, 1);

  auto *partsBox = new QGroupBox(QStringLiteral("Day Parts"), this);
  auto *partsLayout = new QVBoxLayout(partsBox);
  LVDayParts = new QTreeWidget(partsBox);
  LVDayParts->setObjectName(QStringLiteral("LVDayParts"));
  LVDayParts->setAccessibleName(QStringLiteral("Day parts of the group"));
  LVDayParts->setRootIsDecorated(false);
  LVDayParts->setAllColumnsShowFocus(true);
  LVDayParts->setSelectionBehavior(QAbstractItemView::SelectRows);
  LVDayParts->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Mon"), QStringLiteral("Tue"),
                               QStringLiteral("Wed"), QStringLiteral("Thu"), QStringLiteral("Fri"),
                               QStringLiteral("Sat"), QStringLiteral("Sun")});
  LVDayParts->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid #d0d0d0; "
                                           "border-bottom: 1px solid #d0d0d0; }"));
  LVDayParts->header()->setStretchLastSection(true);
  // Widths come from sample texts, so they follow the font; 12 pixels of padding each.
  const int nameWidth = fontMetrics().horizontalAdvance(QStringLiteral("Breakfast weekdays")) + 12;
  const int dayWidth = fontMetrics().horizontalAdvance(QStringLiteral("00:00-00:00")) + 12;
  LVDayParts->setColumnWidth(0, nameWidth);
  for (int c = 1; c <= 7; ++c)
    LVDayParts->setColumnWidth(c, dayWidth);
  // Every day seen without scrolling sideways: the table asks for the
  // width of its columns, the groups' list takes what is left.
  LVDayParts->setMinimumWidth(nameWidth + 7 * dayWidth + 2 * LVDayParts->frameWidth() +
                              LVDayParts->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4);
  partsLayout->addWidget(LVDayParts);
  auto *partButtons = new QHBoxLayout;
  PBNewDP = NamedButton(partsBox, "PBNewDP", "Add", "Add a day part");
  PBEditDayPart = NamedButton(partsBox, "PBEditDayPart", "Edit", "Edit the day part");
  PBDeleteDayPart = NamedButton(partsBox, "PBDeleteDayPart", "Delete", "Delete the day part");
  // Disabled until showDayParts finds a selected group.
  for (QPushButton *b : {PBNewDP, PBEditDayPart, PBDeleteDayPart}) {
    partButtons->addWidget(b);
    b->setEnabled(false);
  }
  partButtons->addStretch();
  partsLayout->addLayout(partButtons);
  body->addWidget(partsBox, 3);
  outer->addLayout(body);

  auto *bottom = new QHBoxLayout;
  bottom->addStretch();
  QPushButton *ok = NamedButton(this, "PBOK", "OK", "Close");
  ok->setDefault(true);
  bottom->addWidget(ok);
  outer->addLayout(bottom);

  connect(LBGroups, &QListWidget::itemSelectionChanged, this, &TfrmDayPartGroups::LBGroupsClick);
  connect(LVDayParts, &QTreeWidget::itemSelectionChanged, this,
          &TfrmDayPartGroups::LVDayPartsClick);
  connect(LVDayParts, &QTreeWidget::itemDoubleClicked, this, [this] {
    // A double-click edits only when both a group and a day part are selected.
    if (SelectedGroup() && SelectedDayPart())
      PBEditDayPartClick();
  });
  connect(PBAdd, &QPushButton::clicked, this, &TfrmDayPartGroups::PBAddClick);
  connect(PBEdit, &QPushButton::clicked, this, &TfrmDayPartGroups::PBEditClick);
  connect(PBDelete, &QPushButton::clicked, this, &TfrmDayPartGroups::PBDeleteClick);
  connect(Button2, &QPushButton::clicked, this, &TfrmDayPartGroups::Button2Click);
  connect(PBNewDP, &QPushButton::clicked, this, &TfrmDayPartGroups::PBNewDPClick);
  connect(PBEditDayPart, &QPushButton::clicked, this, &TfrmDayPartGroups::PBEditDayPartClick);
  connect(PBDeleteDayPart, &QPushButton::clicked, this, &TfrmDayPartGroups::PBDeleteDayPartClick);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  PBEdit->setEnabled(false);
  PBDelete->setEnabled(false);
  // Every group from the start, the survey's own too, as after Add: a list
  // that grew with an unrelated command hid groups the user could use.
  fillGroups();
  // At least 1200 wide, wider if the layout's minimum demands it.
  resize(std::max(1200, minimumSizeHint().width()), 480);
}

TLocalDayPartGroup *TfrmDayPartGroups::SelectedGroup() const {
  const QListWidgetItem *item = LBGroups->currentItem();
  // The item must be both current and selected; a current item with its selection cleared counts
  // as none.
  if (!item || !item->isSelected())
    return nullptr;
  return m_cube.dayPartGroups.FindByGUID(item->data(GuidRole).toString());
}

TLocalDayPart *TfrmDayPartGroups::SelectedDayPart() const {
  TLocalDayPartGroup *group = SelectedGroup();
  const QTreeWidgetItem *item = LVDayParts->currentItem();
  if (!group || !item || !item->isSelected())
    return nullptr;
  // The tree row is used as the index into dayParts, which holds because showDayParts adds the
  // rows in that order. The const_cast is there because indexOfTopLevelItem takes a non-const
  // item.
  const int row = LVDayParts->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item));
  return row >= 0 && row < group->dayParts.Count() ? group->dayParts.Items(row) : nullptr;
}

void TfrmDayPartGroups::fillGroups() {
  // Blocking signals keeps the refill from calling LBGroupsClick; no group is selected afterwards
  // until chooseGroup runs.
  const QSignalBlocker quiet(LBGroups);
  LBGroups->clear();
  for (const TLocalDayPartGroup *group : m_cube.dayPartGroups) {
    // Unnamed groups are not listed, and groupNamesBut skips them too.
    if (group->name.isEmpty())
      continue;
    auto *item = new QListWidgetItem(group->name, LBGroups);
    item->setData(GuidRole, group->GUID);
  }
  // Sorting by name breaks any link between row and cube order, so items are found by their GUID
  // role.
  LBGroups->sortItems();
}

void TfrmDayPartGroups::chooseGroup(const QString &guid, const QString &name) {
  for (int i = 0; i < LBGroups->count(); ++i) {
    QListWidgetItem *item = LBGroups->item(i);
    // Matches by GUID when one is given, else by name ignoring case; with no match the selection
    // stays as it is.
    if ((!guid.isEmpty() && item->data(GuidRole).toString() == guid) ||
        (guid.isEmpty() && item->text().compare(name, Qt::CaseInsensitive) == 0)) {
      LBGroups->setCurrentItem(item);
      // SelectedGroup needs the item selected as well as current.
      item->setSelected(true);
      break;
    }
  }
  showDayParts();
}

void TfrmDayPartGroups::showDayParts() {
  // Blocking signals keeps LVDayPartsClick from running, so the day-part buttons are set by hand
  // below.
  const QSignalBlocker quiet(LVDayParts);
  LVDayParts->clear();
  TLocalDayPartGroup *group = SelectedGroup();
  PBEdit->setEnabled(group);
  PBDelete->setEnabled(group);
  PBNewDP->setEnabled(group);
  PBEditDayPart->setEnabled(false);
  PBDeleteDayPart->setEnabled(false);
  if (!group)
    return;
  for (const TLocalDayPart *dayPart : group->dayParts) {
    QStringList columns{dayPart->name};
    for (int d = 0; d < 7; ++d)
      columns << DayText(dayPart->segments, d);
    auto *item = new QTreeWidgetItem(LVDayParts, columns);
    for (int c = 0; c < columns.size(); ++c)
      item->setToolTip(c, columns[c]); // "... & ..." texts may be wider than their column
    // The ID travels with the row, but SelectedDayPart finds the day part by row index.
    item->setData(0, IdRole, dayPart->ID);
  }
}

void TfrmDayPartGroups::LBGroupsClick() {
  RunCommand(m_dialogs, [&] { showDayParts(); });
}

void TfrmDayPartGroups::LVDayPartsClick() {
  const bool chosen = SelectedDayPart() != nullptr;
  PBEditDayPart->setEnabled(chosen);
  PBDeleteDayPart->setEnabled(chosen);
}

// Add and Save As pass no GUID, so every named group counts against the new name.
QStringList TfrmDayPartGroups::groupNamesBut(const QString &guid) const {
  QStringList names;
  for (const TLocalDayPartGroup *group : m_cube.dayPartGroups)
    if (group->GUID != guid && !group->name.isEmpty())
      names << group->name;
  return names;
}

bool TfrmDayPartGroups::askGroupName(QString &name, const QString &guid) {
  // Until the name is one the service will take, or the user cancels; the
  // typed name comes back each time.
  while (true) {
    if (!TfrmDPGEdit::EditGroupName(m_dialogs, name, this))
      return false;
    const QString problem = DayPartGroupNameProblem(name, groupNamesBut(guid));
    if (problem.isEmpty()) {
      // Only the accepted name is trimmed; on retries the editor shows the text as typed.
      name = name.trimmed();
      return true;
    }
    // After the warning, the loop reopens the editor with the rejected name.
    m_dialogs.MessageDlg(problem, TMsgDlgType::Warning, mbOK);
  }
}

// Asked before a group or its day parts are edited, as for every item of
// another's: a standard group (no owner) or a colleague's.
bool TfrmDayPartGroups::mayChange(const TLocalDayPartGroup &group) const {
  // A creator of "0" or a userID of -1 marks a standard group, checked with no owner name.
  const bool standard = group.creator == QLatin1String("0") || group.userID == -1;
  return MayChange(m_dialogs, m_cube, group.name, standard ? QString() : group.creator, standard);
}

void TfrmDayPartGroups::PBAddClick() {
  RunCommand(m_dialogs, [&] {
    QString name;
    if (!askGroupName(name, QString()))
      return;
    // The service returns the new group's GUID; the cube is reloaded before the list so that
    // chooseGroup can find it.
    const QString guid = m_cube.Service().addDayPartGroup2(m_cube.userGUID, name, true, true);
    m_cube.LoadDayPartGroups();
    fillGroups();
    chooseGroup(guid, name);
  });
}

void TfrmDayPartGroups::PBEditClick() {
  RunCommand(m_dialogs, [&] {
    const TLocalDayPartGroup *group = SelectedGroup();
    if (!group || !mayChange(*group))
      return;
    const QString guid = group->GUID;
    QString name = group->name;
    if (!askGroupName(name, guid))
      return;
    m_cube.UpdateDayPartGroup(guid, name); // reloads the groups
    fillGroups();
    // Chosen by GUID, because sorting may have moved the renamed group.
    chooseGroup(guid);
  });
}

void TfrmDayPartGroups::PBDeleteClick() {
  RunCommand(m_dialogs, [&] {
    const TLocalDayPartGroup *group = SelectedGroup();
    if (!group || !mayChange(*group) ||
        !ConfirmDeletion(m_dialogs, QStringLiteral("day part group"), group->name))
      return;
    m_cube.DeleteDayPartGroup(group->GUID);
    // The list item is removed directly instead of refilling the list; currentRow is still the
    // deleted group's row.
    delete LBGroups->takeItem(LBGroups->currentRow());
    LBGroups->clearSelection();
    LBGroups->setCurrentItem(nullptr);
    showDayParts();
  });
}

void TfrmDayPartGroups::Button2Click() {
  RunCommand(m_dialogs, [&] {
    const TLocalDayPartGroup *group = SelectedGroup();
    if (!group)
      return; // nothing to copy
    QString name;
    // Asks until the name passes or the user cancels; the typed text is offered again each time.
    while (true) {
      if (!m_dialogs.InputQuery(QStringLiteral("Save As .."), QStringLiteral("Enter new name"),
                                name))
        return;
      const QString problem = DayPartGroupNameProblem(name, groupNamesBut(QString()));
      if (problem.isEmpty())
        break;
      m_dialogs.MessageDlg(problem, TMsgDlgType::Warning, mbOK);
    }
    name = name.trimmed();
    // The copy is made under the trimmed name, and the returned GUID selects it after the reload.
    const QString guid = m_cube.CopyDayPartGroup(*group, name);
    m_cube.LoadDayPartGroups();
    fillGroups();
    chooseGroup(guid);
  });
}

void TfrmDayPartGroups::PBNewDPClick() {
  RunCommand(m_dialogs, [&] {
    const TLocalDayPartGroup *group = SelectedGroup();
    if (!group || !mayChange(*group))
      return;
    // The GUID is kept because the lists are rebuilt after LoadDayPartGroups, and the group is
    // found again by it.
    const QString groupGuid = group->GUID;
    QString name;
    if (!m_dialogs.InputQuery(QStringLiteral("Day Part Name"), QStringLiteral("Name"), name))
      return;
    TLocalDayPart dayPart;
    dayPart.name = name;
    // The name is asked first, then the day-part editor sets the times; cancelling either adds
    // nothing.
    if (!TfrmDayParts::EditDayPart(m_dialogs, dayPart, this))
      return;
    m_cube.Service().addDayPart2(groupGuid, dayPart.name, dayPart.Segments());
    // Read back, so that the new day part has its number.
    m_cube.LoadDayPartGroups();
    fillGroups();
    chooseGroup(groupGuid);
  });
}

void TfrmDayPartGroups::PBEditDayPartClick() {
  RunCommand(m_dialogs, [&] {
    const TLocalDayPartGroup *group = SelectedGroup();
    TLocalDayPart *dayPart = SelectedDayPart();
    if (!group || !dayPart || !mayChange(*group))
      return;
    // A copy is edited, so cancelling leaves the cube's day part unchanged.
    TLocalDayPart edited;
    edited.name = dayPart->name;
    edited.segments = dayPart->segments;
    if (!TfrmDayParts::EditDayPart(m_dialogs, edited, this))
      return;
    m_cube.UpdateDayPart(group->ID, dayPart->ID, edited.name, edited.Segments());
    // The service has it: the cube follows.
    dayPart->name = edited.name;
    dayPart->segments = edited.segments;
    const QString guid = group->GUID;
    // The row is saved before showDayParts clears the tree, so the edited day part can be made
    // current again.
    const int row = LVDayParts->indexOfTopLevelItem(LVDayParts->currentItem());
    showDayParts();
    chooseGroup(guid);
    if (QTreeWidgetItem *item = LVDayParts->topLevelItem(row))
      LVDayParts->setCurrentItem(item);
  });
}

void TfrmDayPartGroups::PBDeleteDayPartClick() {
  RunCommand(m_dialogs, [&] {
    const TLocalDayPart *dayPart = SelectedDayPart();
    const TLocalDayPartGroup *group = SelectedGroup();
    // Confirmation is asked only after the rights check passes.
    if (!dayPart || (group && !mayChange(*group)) ||
        !ConfirmDeletion(m_dialogs, QStringLiteral("day part"), dayPart->name))
      return;
    m_cube.DeleteDayPart(dayPart->ID);
    // The rows are rebuilt from the selected group as the cube holds it.
    showDayParts();
  });
}

} // namespace tavro
