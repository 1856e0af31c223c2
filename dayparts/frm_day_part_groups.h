#pragma once
// TfrmDayPartGroups, "Day Part Groups": the user's day-part groups and
// their day parts. Add, rename (TfrmDPGEdit), copy ("Save As") and delete
// groups; add, edit (TfrmDayParts) and delete day parts. Every change goes
// to the service at once; a refusal is shown and the lists stay as they
// were. The main window refreshes its day-part lists after the dialog.
//
// Choices beyond the rules of the day-part groups:
//   - "Save As" with no group chosen does nothing;
//   - after renaming or copying a group, that group (not the last entry of
//     the list) is chosen, so that the next day part goes where the user
//     expects it;
//   - a day part just added is read back from the service, so that it
//     has its number and can be edited and deleted at once.

#include <QDialog>
#include <QString>

class QListWidget;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace tavro {

class IUserDialogs;
class TLocalDayPartGroup;
class TLocalDayPart;
class TLocalRadioCube;

/// "Day Part Groups": asks for a group's name.
class TfrmDPGEdit : public QDialog {
  Q_OBJECT
public:
  explicit TfrmDPGEdit(QWidget *parent = nullptr);
  /// Shows `name`; true on OK, with the name in `name`.
  static bool EditGroupName(IUserDialogs &dialogs, QString &name, QWidget *parent = nullptr);
  QLineEdit &NameEdit() const { return *EBDPGName; }

private:
  QLineEdit *EBDPGName = nullptr;
  QPushButton *PBOK = nullptr;
};

class TfrmDayPartGroups : public QDialog {
  Q_OBJECT
public:
  TfrmDayPartGroups(TLocalRadioCube &cube, IUserDialogs &dialogs, QWidget *parent = nullptr);

  void LBGroupsClick();
  void LVDayPartsClick();
  void PBAddClick();
  void PBEditClick();
  void PBDeleteClick();
  void Button2Click(); // "Save As"
  void PBNewDPClick();
  void PBEditDayPartClick();
  void PBDeleteDayPartClick();

  TLocalDayPartGroup *SelectedGroup() const;
  TLocalDayPart *SelectedDayPart() const;

private:
  /// Whether the user goes on to change `group` (see cube/item_rights.h).
  bool mayChange(const TLocalDayPartGroup &group) const;
  /// The names of every group but the one of `guid`.
  QStringList groupNamesBut(const QString &guid) const;
  /// Asks for a group's name until it is free (the group `guid` may keep
  /// its own); false when cancelled.
  bool askGroupName(QString &name, const QString &guid);
  /// Refills the group list: every group with a name, sorted.
  void fillGroups();
  /// Chooses the group with this GUID (or, without one, the first entry
  /// of that name) and shows its day parts.
  void chooseGroup(const QString &guid, const QString &name = QString());
  void showDayParts();

  TLocalRadioCube &m_cube;
  IUserDialogs &m_dialogs;
  QListWidget *LBGroups = nullptr;
  QTreeWidget *LVDayParts = nullptr;
  QPushButton *PBAdd = nullptr;
  QPushButton *PBEdit = nullptr;
  QPushButton *PBDelete = nullptr;
  QPushButton *Button2 = nullptr;
  QPushButton *PBNewDP = nullptr;
  QPushButton *PBEditDayPart = nullptr;
  QPushButton *PBDeleteDayPart = nullptr;
};

} // namespace tavro
