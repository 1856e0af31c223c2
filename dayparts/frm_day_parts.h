#pragma once
// TfrmDayParts, "Day Part Definition": the day part editor. Edits a copy
// of a day part's name and times on the segment grid (TDayPartGrid); OK
// copies them into the day part. Nothing is sent to the service here: the
// day-part group dialog stores the result. Created for one use.

#include <QDialog>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavro {

class IUserDialogs;
class TDayPartGrid;
class TLocalDayPart;

class TfrmDayParts : public QDialog {
  Q_OBJECT
public:
  explicit TfrmDayParts(QWidget *parent = nullptr);

  /// Shows the editor on the day part; true on OK, when its name and 14
  /// segment values have been replaced by the edited ones.
  static bool EditDayPart(IUserDialogs &dialogs, TLocalDayPart &dayPart, QWidget *parent = nullptr);

  TDayPartGrid &Grid() const { return *SGDayParts; }
  void Load(const TLocalDayPart &dayPart);
  void StoreInto(TLocalDayPart &dayPart) const;

  void PBClearClick();

private:
  void showTimes();
  void EBDayPartNameChange();

  QLineEdit *EBDayPartName = nullptr;
  TDayPartGrid *SGDayParts = nullptr;
  std::array<QLabel *, 7> m_times{}; // timesmon ... timessun
  QPushButton *PBOK = nullptr;
  QPushButton *PBClear = nullptr;
  QPushButton *PBCancel = nullptr;
};

} // namespace tavro
