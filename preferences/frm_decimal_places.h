#pragma once
// TfrmDecimalPlaces, "Decimal Places" (User > "Decimals"): a spin box per
// measure (0 to 100) in two columns. OK writes all 25; Cancel writes
// nothing. Created for one use by the main window, which reloads its
// decimals and rebuilds the report afterwards whatever the answer.

#include "report/measures.h"

#include <QDialog>

#include <array>

class QSpinBox;

namespace tavro {

class IUserDialogs;

class TfrmDecimalPlaces : public QDialog {
  Q_OBJECT
public:
  explicit TfrmDecimalPlaces(QWidget *parent = nullptr);

  /// Reads the stored places (2 where none is stored), runs the dialog and
  /// on OK writes all 25 back. Answers whether OK was pressed.
  static bool EditDecimalPlaces(IUserDialogs &dialogs, QWidget *parent = nullptr);

  /// The spin box of a measure (position in the measure list).
  QSpinBox *SpinOf(int measure) const { return m_spins[size_t(measure)]; }
  TDecimalsTable Places() const;
  void SetPlaces(const TDecimalsTable &places);

private:
  std::array<QSpinBox *, MeasureCount> m_spins{};
};

} // namespace tavro
