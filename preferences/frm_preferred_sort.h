#pragma once
// TfrmPreferredSort, "Preferred Sort Order": the rows of a Down breakdown
// in the order the user wants them. The entries are dragged into place,
// or moved with "Move Up" / "Move Down" (Ctrl+Up / Ctrl+Down). OK stores
// the order under the breakdown's key; "Clear" removes that key; Cancel
// leaves it. Created for one use from the result table's menu.

#include <QDialog>
#include <QStringList>

class QListWidget;

namespace tavro {

class IUserDialogs;

class TfrmPreferredSort : public QDialog {
  Q_OBJECT
public:
  explicit TfrmPreferredSort(QWidget *parent = nullptr);

  /// Shows the stored order of `key` merged with the report's current
  /// `labels`, and stores, clears or leaves it as the user says.
  static void EditSortOrder(IUserDialogs &dialogs, const QString &key, const QStringList &labels,
                            QWidget *parent = nullptr);

  /// The dialog's result for "Clear".
  static constexpr int ClearResult = 2;

  void SetEntries(const QStringList &entries);
  QStringList Entries() const;

  void MoveUpClick();
  void MoveDownClick();
  void PBClearClick();

private:
  void move(int by);

  QListWidget *LBPreferredSort = nullptr;
};

} // namespace tavro
