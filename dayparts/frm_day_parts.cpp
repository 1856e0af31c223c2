/*
 * Builds the day part editor: a name field, the segment grid with one times label per weekday
 * beside it, and Clear, OK and Cancel buttons. Editing the name or changing the grid refreshes the
 * labels and checks again whether OK may be used. Load fills the widgets from a day part and
 * StoreInto copies them back. EditDayPart joins these around one modal run through IUserDialogs
 * and writes to the day part only when the dialog is accepted.
 */
#include "dayparts/frm_day_parts.h"

#include "cube/local_cube_entities.h"
#include "dayparts/day_part_grid.h"
#include "foundation/user_dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavro {

TfrmDayParts::TfrmDayParts(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfrmDayParts"));
  setWindowTitle(QStringLiteral("Day Part Definition"));
  auto *outer = new QVBoxLayout(this);
  auto *nameRow = new QHBoxLayout;
  auto *nameLabel = new QLabel(QStringLiteral("&Name"), this);
  EBDayPartName = new QLineEdit(this);
  EBDayPartName->setObjectName(QStringLiteral("EBDayPartName"));
  EBDayPartName->setAccessibleName(QStringLiteral("Day part name"));
  nameLabel->setBuddy(EBDayPartName);
  nameRow->addWidget(nameLabel);
  nameRow->addWidget(EBDayPartName, 1);
  outer->addLayout(nameRow);

  // The grid, with each day's times to the right of its row.
  auto *gridRow = new QHBoxLayout;
  SGDayParts = new TDayPartGrid(this);
  gridRow->addWidget(SGDayParts, 0, Qt::AlignTop);
  auto *labels = new QVBoxLayout;
  labels->setSpacing(0);
  // A spacing of the grid's caption height, then a fixed RowHeight for each label, lines each
  // label up with its day's row of the grid.
  labels->addSpacing(TDayPartGrid::CaptionHeight);
  static const char *const names[7] = {"timesmon", "timestue", "timeswed", "timesthu",
                                       "timesfri", "timessat", "timessun"};
  for (int d = 0; d < 7; ++d) {
    m_times[size_t(d)] = new QLabel(this);
    m_times[size_t(d)]->setObjectName(QLatin1String(names[d]));
    m_times[size_t(d)]->setFixedHeight(TDayPartGrid::RowHeight);
    m_times[size_t(d)]->setMinimumWidth(
        fontMetrics().horizontalAdvance(QStringLiteral("00:00 - 00:00")) + 8);
    labels->addWidget(m_times[size_t(d)]);
  }
  labels->addStretch();
  gridRow->addLayout(labels);
  outer->addLayout(gridRow);
  auto *hint = new QLabel(QStringLiteral("Drag over the grid to add times, or use the arrow keys "
                                         "with Shift and press Space."),
                          this);
  hint->setWordWrap(true);
  outer->addWidget(hint);

  auto *buttons = new QHBoxLayout;
  PBClear = new QPushButton(QStringLiteral("Clear"), this);
  PBClear->setObjectName(QStringLiteral("PBClear"));
  PBClear->setAutoDefault(false);
  buttons->addWidget(PBClear);
  buttons->addStretch();
  PBOK = new QPushButton(QStringLiteral("OK"), this);
  PBOK->setObjectName(QStringLiteral("PBOK"));
  PBOK->setDefault(true); // Enter finishes the editing
  PBCancel = new QPushButton(QStringLiteral("Cancel"), this);
  PBCancel->setObjectName(QStringLiteral("PBCancel"));
  PBCancel->setAutoDefault(false);
  buttons->addWidget(PBOK);
  buttons->addWidget(PBCancel);
  outer->addLayout(buttons);

  connect(EBDayPartName, &QLineEdit::textChanged, this, &TfrmDayParts::EBDayPartNameChange);
  // A grid change alters both the per-day labels and whether any time is set, so both are
  // refreshed.
  connect(SGDayParts, &TDayPartGrid::Changed, this, [this] {
    showTimes();
    EBDayPartNameChange();
  });
  connect(PBClear, &QPushButton::clicked, this, &TfrmDayParts::PBClearClick);
  connect(PBOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(PBCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Run once at the start, so a fresh editor with no name begins with OK disabled and the labels
  // filled.
  EBDayPartNameChange();
  showTimes();
}

void TfrmDayParts::Load(const TLocalDayPart &dayPart) {
  EBDayPartName->setText(dayPart.name);
  SGDayParts->SetTimes(dayPart.segments);
  showTimes();
  // setText has already triggered EBDayPartNameChange through textChanged if the text changed, but
  // that was before the new times were in the grid; this call checks again with both in place.
  EBDayPartNameChange();
}

void TfrmDayParts::StoreInto(TLocalDayPart &dayPart) const {
  // The name is stored as typed; only the OK check trims it.
  dayPart.segments = SGDayParts->Times();
  dayPart.name = EBDayPartName->text();
}

void TfrmDayParts::showTimes() {
  for (int d = 0; d < 7; ++d)
    m_times[size_t(d)]->setText(DayTimesLabel(SGDayParts->Times(), d));
}

void TfrmDayParts::EBDayPartNameChange() {
  // A day part needs a name and some time of the week.
  const bool named = !EBDayPartName->text().trimmed().isEmpty();
  bool timed = false;
  for (int d = 0; d < 7; ++d)
    timed = timed || DayTimesLabel(SGDayParts->Times(), d) != QLatin1String("-");
  PBOK->setEnabled(named && timed);
  PBOK->setToolTip(!named   ? QStringLiteral("Give the day part a name first")
                   : !timed ? QStringLiteral("Draw the day part's times on the grid first")
                            : QString());
}

void TfrmDayParts::PBClearClick() {
  SGDayParts->Clear();
  showTimes();
  EBDayPartNameChange();
}

// The editor lives on the stack for this one run; on Cancel, or any result other than Accepted,
// `dayPart` is left as it was.
bool TfrmDayParts::EditDayPart(IUserDialogs &dialogs, TLocalDayPart &dayPart, QWidget *parent) {
  TfrmDayParts editor(parent);
  editor.Load(dayPart);
  if (dialogs.ExecModal(editor) != QDialog::Accepted)
    return false;
  editor.StoreInto(dayPart);
  return true;
}

} // namespace tavro
