/*
 * Runs the category dialog on working copies of the category texts. CategorizeStations loads each
 * offered station once into m_offered with its current category text, fills the category box and
 * executes the dialog modally. While it is open, showCategory sorts the stations into the two
 * lists for the current category, and move rewrites the working text of each station it moves.
 * Only after OK are the changed texts given to the cube through SetSharedCategoryText. List items
 * carry their index into m_offered, so m_offered must not be reordered or shrunk while the lists
 * are shown.
 */
#include "stations/frm_categorize_stations.h"

#include "cube/local_radio_cube.h"
#include "stations/station_search_rules.h"
#include "widgets/named_widgets.h"
#include "widgets/qt_user_dialogs.h"

#include <QCollator>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace tavro {

namespace {

// The item data role that holds an entry's index into m_offered.
constexpr int OfferedRole = Qt::UserRole + 1;

} // namespace

TfrmCategorizeStations::TfrmCategorizeStations(TLocalRadioCube &cube, IUserDialogs &dialogs,
                                               QWidget *parent)
    : QDialog(parent), m_cube(cube), m_dialogs(dialogs) {
  setObjectName(QStringLiteral("TfrmCategorizeStations"));
  setWindowTitle(QStringLiteral("Categorize Stations"));
  auto *outer = new QVBoxLayout(this);

  auto *categoryRow = new QHBoxLayout;
  auto *categoryLabel = new QLabel(QStringLiteral("&Category"), this);
  CBCategories = new QComboBox(this);
  CBCategories->setObjectName(QStringLiteral("CBCategories"));
  CBCategories->setAccessibleName(QStringLiteral("Category"));
  CBCategories->setMinimumContentsLength(20);
  categoryLabel->setBuddy(CBCategories);
  PBNew = NamedButton(this, "PBNew", QStringLiteral("&New"), "New category");
  categoryRow->addWidget(categoryLabel);
  categoryRow->addWidget(CBCategories, 1);
  categoryRow->addWidget(PBNew);
  outer->addLayout(categoryRow);

  auto *lists = new QGridLayout;
  auto *availableLabel = new QLabel(QStringLiteral("&Available"), this);
  auto *selectedLabel = new QLabel(QStringLiteral("&Selected"), this);
  LBAvailable = NamedListWidget(this, "LBAvailable", "Available: stations not in the category",
                                QAbstractItemView::ExtendedSelection);
  LBSelected = NamedListWidget(this, "LBSelected", "Selected: stations in the category",
                               QAbstractItemView::ExtendedSelection);
  availableLabel->setBuddy(LBAvailable);
  selectedLabel->setBuddy(LBSelected);
  PBAdd =
      NamedButton(this, "PBAdd", QStringLiteral(">"), "Put the selected stations in the category");
  PBRemove =
      NamedButton(this, "PBRemove", QStringLiteral("<"), "Take the selected stations out of it");
  // Both arrow buttons get one fixed narrow width so the middle column stays small.
  for (QPushButton *b : {PBAdd, PBRemove})
    b->setFixedWidth(40);
  auto *arrows = new QVBoxLayout;
  arrows->addStretch();
  arrows->addWidget(PBAdd);
  arrows->addWidget(PBRemove);
  arrows->addStretch();
  lists->addWidget(availableLabel, 0, 0);
  lists->addWidget(selectedLabel, 0, 2);
  lists->addWidget(LBAvailable, 1, 0);
  lists->addLayout(arrows, 1, 1);
  lists->addWidget(LBSelected, 1, 2);
  outer->addLayout(lists, 1);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  QPushButton *ok = NamedButton(this, "PBOK", QStringLiteral("OK"), "Keep the categories");
  ok->setDefault(true);
  QPushButton *cancel = NamedButton(this, "PBCancel", QStringLiteral("Cancel"), "Cancel");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  outer->addLayout(buttons);

  // activated fires only on a user's choice, not on setCurrentIndex, which is why
  // CategorizeStations and PBNewClick call showCategory themselves.
  connect(CBCategories, &QComboBox::activated, this, &TfrmCategorizeStations::CBCategoriesClick);
  connect(PBNew, &QPushButton::clicked, this, &TfrmCategorizeStations::PBNewClick);
  connect(PBAdd, &QPushButton::clicked, this, &TfrmCategorizeStations::PBAddClick);
  connect(PBRemove, &QPushButton::clicked, this, &TfrmCategorizeStations::PBRemoveClick);
  connect(LBAvailable, &QListWidget::itemSelectionChanged, this,
          &TfrmCategorizeStations::updateButtons);
  connect(LBSelected, &QListWidget::itemSelectionChanged, this,
          &TfrmCategorizeStations::updateButtons);
  // A double-click reaches the same move as the arrow button, so it moves every selected entry of
  // that list.
  connect(LBAvailable, &QListWidget::itemDoubleClicked, this, &TfrmCategorizeStations::PBAddClick);
  connect(LBSelected, &QListWidget::itemDoubleClicked, this,
          &TfrmCategorizeStations::PBRemoveClick);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Called once here so both arrows start disabled: the box is still empty and nothing is
  // selected.
  updateButtons();
  resize(640, 480);
  KeepTitleVisible(*this);
}

bool TfrmCategorizeStations::CategorizeStations(const std::vector<TStationOffer> &offers) {
  m_offered.clear();
  QStringList texts;
  QSet<TCubeHandle> offered;
  for (const TStationOffer &offer : offers) {
    // Stations are tracked by handle in a set, so an offer without a station, or a second offer of
    // the same station, adds nothing.
    if (!offer.station || offered.contains(offer.station->Handle()))
      continue;
    offered.insert(offer.station->Handle());
    m_offered.push_back(
        {offer.station, offer.station->CategoryText(), offer.station->CategoryText()});
    texts << offer.station->CategoryText();
  }
  CBCategories->clear();
  // The categories on offer come only from the texts of the offered stations. With none, the box
  // stays empty and the arrows stay disabled.
  CBCategories->addItems(CategoryNames(texts));
  if (CBCategories->count() > 0)
    CBCategories->setCurrentIndex(0);
  showCategory();
  // On Cancel nothing is written back, so the stations keep their texts and false is returned.
  if (m_dialogs.ExecModal(*this) != QDialog::Accepted)
    return false;
  // Only the texts the user changed: a station sharing its industry code
  // with a changed one has taken that text already.
  for (const Offered &o : m_offered)
    if (TLocalStation *station = o.station.Get(); station && o.text != o.original)
      SetSharedCategoryText(m_cube.stations, *station, o.text);
  return true;
}

void TfrmCategorizeStations::showCategory() {
  LBAvailable->clear();
  LBSelected->clear();
  const QString category = CBCategories->currentText();
  // Both lists sorted once by name, letter case ignored; later moves go
  // to the end.
  std::vector<std::pair<QString, int>> byName;
  // Entries whose station reference no longer resolves are left out of both lists but stay in
  // m_offered, so the indices stored in the items remain valid.
  for (int i = 0; i < int(m_offered.size()); ++i)
    if (const TLocalStation *station = m_offered[size_t(i)].station.Get())
      byName.emplace_back(station->name, i);
  QCollator order;
  order.setCaseSensitivity(Qt::CaseInsensitive);
  // stable_sort keeps equal names in offer order.
  std::stable_sort(byName.begin(), byName.end(), [&](const auto &a, const auto &b) {
    return order.compare(a.first, b.first) < 0;
  });
  for (const auto &[name, i] : byName) {
    QListWidget *list = InCategory(m_offered[size_t(i)].text, category) ? LBSelected : LBAvailable;
    auto *item = new QListWidgetItem(name, list);
    item->setData(OfferedRole, i);
  }
  updateButtons();
}

void TfrmCategorizeStations::CBCategoriesClick() { showCategory(); }

void TfrmCategorizeStations::PBNewClick() {
  QString name;
  if (!m_dialogs.InputQuery(QStringLiteral("New Category"), QStringLiteral("Enter name"), name))
    return;
  if (const QString problem = CategoryNameProblem(name); !problem.isEmpty()) {
    m_dialogs.MessageDlg(problem, TMsgDlgType::Warning, mbOK);
    return;
  }
  // The match is exact and case-sensitive, so "Pop" chooses an offered "Pop" but is added beside
  // an offered "pop".
  int at = CBCategories->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (at < 0) {
    CBCategories->addItem(name);
    at = CBCategories->count() - 1;
  }
  CBCategories->setCurrentIndex(at);
  showCategory();
}

void TfrmCategorizeStations::move(QListWidget *from, QListWidget *to, bool adding) {
  const QString category = CBCategories->currentText();
  // With an empty category text nothing moves.
  if (category.isEmpty())
    return;
  // From the last entry to the first, each to the end of the other list.
  for (int row = from->count() - 1; row >= 0; --row) {
    QListWidgetItem *item = from->item(row);
    if (!item->isSelected())
      continue;
    Offered &o = m_offered[size_t(item->data(OfferedRole).toInt())];
    o.text = adding ? WithCategory(o.text, category) : WithoutCategory(o.text, category);
    from->takeItem(row);
    // The selection is cleared so the moved entry arrives unselected and does not enable the arrow
    // toward its new list.
    item->setSelected(false);
    to->addItem(item);
  }
  updateButtons();
}

void TfrmCategorizeStations::PBAddClick() { move(LBAvailable, LBSelected, true); }

void TfrmCategorizeStations::PBRemoveClick() { move(LBSelected, LBAvailable, false); }

void TfrmCategorizeStations::updateButtons() {
  // currentIndex is -1 while the box is empty.
  const bool category = CBCategories->currentIndex() >= 0;
  PBAdd->setEnabled(category && !LBAvailable->selectedItems().isEmpty());
  PBRemove->setEnabled(category && !LBSelected->selectedItems().isEmpty());
}

// Searches m_offered linearly; a station that was not offered gives an empty text.
QString TfrmCategorizeStations::WorkingText(const TLocalStation *station) const {
  for (const Offered &o : m_offered)
    if (o.station.Get() == station)
      return o.text;
  return {};
}

} // namespace tavro
