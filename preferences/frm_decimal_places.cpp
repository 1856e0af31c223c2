/*
 * Builds the "Decimal Places" dialog: one labelled spin box per measure, laid out in the two
 * column orders, each kept in m_spins at its measure-list position. Because of that, Places and
 * SetPlaces walk the array in measure order whatever the layout. EditDecimalPlaces seeds the boxes
 * from the stored table, runs the dialog through IUserDialogs and writes every value back only on
 * OK.
 */
#include "preferences/frm_decimal_places.h"

#include "foundation/user_dialogs.h"
#include "preferences/decimal_places.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tavro {

TfrmDecimalPlaces::TfrmDecimalPlaces(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfrmDecimalPlaces"));
  setWindowTitle(QStringLiteral("Decimal Places"));
  auto *outer = new QVBoxLayout(this);
  auto *grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  // Each layout column takes two grid columns, label then spin box, so the right column lands in
  // grid columns 2 and 3.
  auto place = [&](int measure, int row, int column) {
    const TMeasure &m = Measures[size_t(measure)];
    const QString key = QString(m.decimalsKey); // "ReachPlaces"
    auto *spin = new QSpinBox(this);
    spin->setObjectName(QStringLiteral("EB") + key);
    spin->setAccessibleName(QString(m.caption) + QStringLiteral(" decimal places"));
    // The spin box clamps values outside this range, so SetPlaces cannot put a stored value beyond
    // it into the dialog, and Places only answers values inside it.
    spin->setRange(MinDecimalPlaces, MaxDecimalPlaces);
    auto *label = new QLabel(QString(m.caption), this);
    label->setBuddy(spin);
    grid->addWidget(label, row, column * 2);
    grid->addWidget(spin, row, column * 2 + 1);
    m_spins[size_t(measure)] = spin;
  };
  for (size_t r = 0; r < DecimalsLeftColumn.size(); ++r)
    place(DecimalsLeftColumn[r], int(r), 0);
  for (size_t r = 0; r < DecimalsRightColumn.size(); ++r)
    place(DecimalsRightColumn[r], int(r), 1);
  outer->addLayout(grid);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("PBOK"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("PBCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  outer->addWidget(buttons);
}

TDecimalsTable TfrmDecimalPlaces::Places() const {
  TDecimalsTable places{};
  for (int i = 0; i < MeasureCount; ++i)
    places[size_t(i)] = m_spins[size_t(i)]->value();
  return places;
}

void TfrmDecimalPlaces::SetPlaces(const TDecimalsTable &places) {
  for (int i = 0; i < MeasureCount; ++i)
    m_spins[size_t(i)]->setValue(places[size_t(i)]);
}

bool TfrmDecimalPlaces::EditDecimalPlaces(IUserDialogs &dialogs, QWidget *parent) {
  TfrmDecimalPlaces dialog(parent);
  // Seeding before the dialog runs means OK writes back every value, untouched ones included,
  // while Cancel writes nothing.
  dialog.SetPlaces(ReadDecimalsTable());
  if (dialogs.ExecModal(dialog) != QDialog::Accepted)
    return false;
  WriteDecimalPlaces(dialog.Places());
  return true;
}

} // namespace tavro
