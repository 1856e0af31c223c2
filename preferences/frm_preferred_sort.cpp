/*
 * Shows a breakdown's rows as a list to reorder: entries move by drag and drop inside the list, by
 * the Move Up and Move Down buttons, or by Ctrl+Up and Ctrl+Down, and all but dragging go through
 * move. EditSortOrder fills the list with the stored order merged with the current labels and runs
 * the dialog through IUserDialogs. It then acts on the result code: Accepted writes the list's
 * order, ClearResult clears the stored order, and any other result leaves it.
 */
#include "preferences/frm_preferred_sort.h"

#include "foundation/user_dialogs.h"
#include "preferences/preferred_sort.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavro {

TfrmPreferredSort::TfrmPreferredSort(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfrmPreferredSort"));
  setWindowTitle(QStringLiteral("Preferred Sort Order"));
  auto *outer = new QVBoxLayout(this);
  auto *hint = new QLabel(
      QStringLiteral("Drag the rows into the order the report should show them in."), this);
  hint->setWordWrap(true);
  outer->addWidget(hint);
  auto *body = new QHBoxLayout;
  LBPreferredSort = new QListWidget(this);
  LBPreferredSort->setObjectName(QStringLiteral("LBPreferredSort"));
  LBPreferredSort->setAccessibleName(QStringLiteral("Rows in their preferred order"));
  // InternalMove with MoveAction reorders items within the list instead of copying them, so
  // dragging never adds or drops an entry.
  LBPreferredSort->setDragDropMode(QAbstractItemView::InternalMove);
  LBPreferredSort->setDefaultDropAction(Qt::MoveAction);
  LBPreferredSort->setSelectionMode(QAbstractItemView::SingleSelection);
  body->addWidget(LBPreferredSort, 1);
  auto *moves = new QVBoxLayout;
  auto button = [this](const char *name, const char *text) {
    auto *b = new QPushButton(QLatin1String(text), this);
    b->setObjectName(QLatin1String(name));
    // Without auto-default a focused move button does not become the default button, so Enter
    // still presses OK.
    b->setAutoDefault(false);
    return b;
  };
  QPushButton *up = button("PBMoveUp", "Move &Up");
  up->setToolTip(QStringLiteral("Ctrl+Up"));
  QPushButton *down = button("PBMoveDown", "Move &Down");
  down->setToolTip(QStringLiteral("Ctrl+Down"));
  moves->addWidget(up);
  moves->addWidget(down);
  moves->addStretch();
  body->addLayout(moves);
  outer->addLayout(body);
  auto *buttons = new QHBoxLayout;
  QPushButton *clear = button("PBClear", "Clear");
  clear->setToolTip(QStringLiteral("Forget the order: the report shows its natural order"));
  QPushButton *ok = button("PBOK", "OK");
  ok->setDefault(true);
  QPushButton *cancel = button("PBCancel", "Cancel");
  buttons->addWidget(clear);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  outer->addLayout(buttons);

  // Ctrl+Up and Ctrl+Down move the chosen entry.
  auto *upKey = new QAction(this);
  // The actions are added to the dialog with the default window shortcut context, so the keys work
  // whichever child has focus.
  upKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
  auto *downKey = new QAction(this);
  downKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
  addAction(upKey);
  addAction(downKey);
  connect(upKey, &QAction::triggered, this, &TfrmPreferredSort::MoveUpClick);
  connect(downKey, &QAction::triggered, this, &TfrmPreferredSort::MoveDownClick);
  connect(up, &QPushButton::clicked, this, &TfrmPreferredSort::MoveUpClick);
  connect(down, &QPushButton::clicked, this, &TfrmPreferredSort::MoveDownClick);
  connect(clear, &QPushButton::clicked, this, &TfrmPreferredSort::PBClearClick);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(420, 460);
}

void TfrmPreferredSort::SetEntries(const QStringList &entries) {
  LBPreferredSort->clear();
  LBPreferredSort->addItems(entries);
  // Selecting the first entry lets the move keys act at once; an empty list has no current row,
  // and move then does nothing.
  if (LBPreferredSort->count() > 0)
    LBPreferredSort->setCurrentRow(0);
}

QStringList TfrmPreferredSort::Entries() const {
  QStringList entries;
  for (int i = 0; i < LBPreferredSort->count(); ++i)
    entries << LBPreferredSort->item(i)->text();
  return entries;
}

void TfrmPreferredSort::move(int by) {
  const int row = LBPreferredSort->currentRow();
  // With three entries and row 2 current, moving down gives 3, which is out of range, so nothing
  // changes; row -1, no entry chosen, is ignored too.
  const int to = row + by;
  if (row < 0 || to < 0 || to >= LBPreferredSort->count())
    return;
  // takeItem removes the item and hands it back, and insertItem puts it at the new place; the
  // current row follows it so repeated presses keep moving the same entry.
  QListWidgetItem *item = LBPreferredSort->takeItem(row);
  LBPreferredSort->insertItem(to, item);
  LBPreferredSort->setCurrentRow(to);
}

void TfrmPreferredSort::MoveUpClick() { move(-1); }
void TfrmPreferredSort::MoveDownClick() { move(1); }
// The result is ClearResult rather than Accepted, so EditSortOrder can tell it apart from OK and
// Cancel.
void TfrmPreferredSort::PBClearClick() { done(ClearResult); }

void TfrmPreferredSort::EditSortOrder(IUserDialogs &dialogs, const QString &key,
                                      const QStringList &labels, QWidget *parent) {
  TfrmPreferredSort dialog(parent);
  dialog.SetEntries(MergedSortEntries(ReadSortOrder(key), labels));
  const int result = dialogs.ExecModal(dialog);
  if (result == QDialog::Accepted)
    WriteSortOrder(key, dialog.Entries());
  else if (result == ClearResult)
    ClearSortOrder(key);
}

} // namespace tavro
