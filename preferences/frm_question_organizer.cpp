/*
 * Edits which questions of a cube sit on which tab: a list of tabs, the questions on no tab, and
 * the questions of the chosen tab, with buttons to move selections between the last two, add a tab
 * and save. TQuestionOrganizer holds the layout; the dialog only mirrors it, refilling the
 * question lists after each change through showAvailable and showTabs. List rows are passed to the
 * organizer as positions, so each list's rows must stay in the organizer's order. Each handler's
 * work runs through RunCommand with the user-dialogs object.
 */
#include "preferences/frm_question_organizer.h"

#include "cube/local_radio_cube.h"
#include "foundation/user_dialogs.h"
#include "widgets/named_widgets.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavro {

TfrmQuestionOrganizer::TfrmQuestionOrganizer(const TLocalRadioCube &cube, IUserDialogs &dialogs,
                                             QWidget *parent)
    : QDialog(parent), m_organizer(cube), m_dialogs(dialogs) {
  setObjectName(QStringLiteral("TfrmQuestionOrganizer"));
  setWindowTitle(QStringLiteral("frmQuestionOrganizer"));
  auto *grid = new QGridLayout(this);
  auto list = [this](const char *name, const char *accessible, bool many) {
    auto *l = new QListWidget(this);
    l->setObjectName(QLatin1String(name));
    l->setAccessibleName(QLatin1String(accessible));
    if (many)
      l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return l;
  };
  lbTabs = list("lbTabs", "Tabs", false);
  lbAvail = list("lbAvail", "Questions on no tab", true);
  lbSelected = list("lbSelected", "Questions of the chosen tab", true);
  auto button = [this](const char *name, const char *text, const char *accessible) {
    return NamedButton(this, name, QLatin1String(text), QLatin1String(accessible));
  };
  QPushButton *toTab = button("Button1", ">", "Put the chosen questions on the tab");
  QPushButton *fromTab = button("Button2", "<", "Take the chosen questions off the tab");
  QPushButton *add = button("Button3", "Add", "Add a tab");
  QPushButton *save = button("Button4", "Save", "Save the layout");

  auto *tabsCaption = new QLabel(QStringLiteral("tabs"), this);
  tabsCaption->setBuddy(lbTabs);
  grid->addWidget(tabsCaption, 0, 0);
  grid->addWidget(lbTabs, 1, 0);
  grid->addWidget(new QLabel(QStringLiteral("Available questions"), this), 0, 1);
  grid->addWidget(lbAvail, 1, 1);
  auto *moves = new QVBoxLayout;
  moves->addStretch();
  moves->addWidget(toTab);
  moves->addWidget(fromTab);
  moves->addStretch();
  grid->addLayout(moves, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Questions on the tab"), this), 0, 3);
  grid->addWidget(lbSelected, 1, 3);
  auto *buttons = new QVBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(save);
  buttons->addStretch();
  grid->addLayout(buttons, 1, 4);
  // The question lists get twice the spare width of the tab list; the button columns get none.
  grid->setColumnStretch(1, 2);
  grid->setColumnStretch(3, 2);
  grid->setColumnStretch(0, 1);

  // Any change of the current tab, by mouse or by keys, refills the list of that tab's questions.
  connect(lbTabs, &QListWidget::currentRowChanged, this, &TfrmQuestionOrganizer::lbTabsClick);
  connect(toTab, &QPushButton::clicked, this, &TfrmQuestionOrganizer::Button1Click);
  connect(fromTab, &QPushButton::clicked, this, &TfrmQuestionOrganizer::Button2Click);
  connect(add, &QPushButton::clicked, this, &TfrmQuestionOrganizer::Button3Click);
  connect(save, &QPushButton::clicked, this, &TfrmQuestionOrganizer::Button4Click);

  // The rows of lbTabs follow the organizer's tab order, and the handlers rely on that when they
  // pass currentRow as a tab index.
  for (const TQuestionOrganizer::TTab &tab : m_organizer.Tabs())
    lbTabs->addItem(tab.caption);
  showAvailable();
  resize(900, 520);
}

std::vector<int> TfrmQuestionOrganizer::selectedRows(const QListWidget *list) const {
  std::vector<int> rows;
  // These are positions within the list, which match the organizer's own order because each list
  // is refilled from the organizer after every change.
  for (const QListWidgetItem *item : list->selectedItems())
    rows.push_back(list->row(item));
  return rows;
}

void TfrmQuestionOrganizer::showAvailable() {
  lbAvail->clear();
  for (const TLocalTAVROQuestion *q : m_organizer.Available())
    lbAvail->addItem(q->name);
}

void TfrmQuestionOrganizer::showTabs() {
  lbSelected->clear();
  const int tab = lbTabs->currentRow();
  // With no current row (-1, as before any tab is chosen) or a row past the organizer's tabs, the
  // list stays empty.
  if (tab < 0 || size_t(tab) >= m_organizer.Tabs().size())
    return;
  for (const TLocalTAVROQuestion *q : m_organizer.Tabs()[size_t(tab)].questions)
    lbSelected->addItem(q->name);
}

void TfrmQuestionOrganizer::lbTabsClick() {
  RunCommand(m_dialogs, [&] { showTabs(); });
}

void TfrmQuestionOrganizer::Button1Click() {
  RunCommand(m_dialogs, [&] {
    if (lbTabs->currentRow() < 0)
      return; // no tab chosen: nothing to put the questions on
    // Rows of lbAvail index the organizer's available questions; both lists are refilled
    // afterwards because the move changes both.
    m_organizer.MoveToTab(lbTabs->currentRow(), selectedRows(lbAvail));
    showAvailable();
    showTabs();
  });
}

void TfrmQuestionOrganizer::Button2Click() {
  RunCommand(m_dialogs, [&] {
    if (lbTabs->currentRow() < 0)
      return;
    m_organizer.MoveToAvailable(lbTabs->currentRow(), selectedRows(lbSelected));
    showAvailable();
    showTabs();
  });
}

void TfrmQuestionOrganizer::Button3Click() {
  RunCommand(m_dialogs, [&] {
    QString caption;
    // If the prompt is cancelled, nothing is added; otherwise the caption goes to the organizer
    // and becomes the last row of lbTabs.
    if (!m_dialogs.InputQuery(QStringLiteral("New Tab"), QStringLiteral("Enter new tab"), caption))
      return;
    m_organizer.AddTab(caption);
    lbTabs->addItem(caption);
  });
}

void TfrmQuestionOrganizer::Button4Click() {
  // Save writes the organizer's current layout; the dialog's own code writes nothing.
  RunCommand(m_dialogs, [&] { m_organizer.Save(); });
}

} // namespace tavro
