/*
 * Builds the "Station Search" dialog and runs one search per SearchStation call. SearchStation
 * copies each offer's trading, sponsorship, airtime flags and category text into m_entries and
 * loads the offers into both models: m_all keeps every entry, and m_listed shows only the rows the
 * filters pick. The search text, the two radio groups and the category box each recompute
 * m_listed's rows through FilterByName or FilterByCategory. Every refilter ends in updateOk, so OK
 * is enabled only while a listed station is selected. Categorise rebuilds the offers from m_all,
 * runs the categorize dialog on the cube given to SetCube, then rereads the category texts and
 * filters again.
 */
#include "stations/frm_station_search.h"

#include "cube/local_radio_cube.h"
#include "foundation/text_utils.h"
#include "stations/frm_categorize_stations.h"
#include "widgets/named_widgets.h"
#include "widgets/qt_user_dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include <iterator>

namespace tavro {

namespace {

// Makes a radio button with a mnemonic caption. Its object name is set, and NameAfterCaption gives
// it an accessible name built from the caption and `accessible`.
QRadioButton *radio(QWidget *owner, const char *name, const char *text, const char *accessible) {
  auto *b = new QRadioButton(QLatin1String(text), owner);
  b->setObjectName(QLatin1String(name));
  NameAfterCaption(b, QLatin1String(text), QLatin1String(accessible));
  return b;
}

// A radio group of three choices in three columns, the last chosen.
QGroupBox *radioGroup(QWidget *owner, const char *name, const QString &title, QButtonGroup *group,
                      std::initializer_list<QRadioButton *> buttons) {
  auto *box = new QGroupBox(title, owner);
  box->setObjectName(QLatin1String(name));
  box->setAccessibleName(CaptionText(title));
  auto *row = new QHBoxLayout(box);
  // Ids are 0, 1 and 2 in the order given, so checkedId() reports the chosen column. For example,
  // "A&ll" in the trading group answers 2, and the filters receive these ids.
  int id = 0;
  for (QRadioButton *b : buttons) {
    // The buttons are created on the dialog. Reparenting them here puts them inside the group box,
    // so they lay out in its row.
    b->setParent(box);
    row->addWidget(b);
    group->addButton(b, id++);
  }
  (*std::prev(buttons.end()))->setChecked(true);
  return box;
}

} // namespace

TfrmStationSearch::TfrmStationSearch(IUserDialogs &dialogs, QWidget *parent)
    : QDialog(parent), m_dialogs(dialogs), m_listed(new TStationListModel(this)),
      m_all(new TStationListModel(this)), m_trading(new QButtonGroup(this)),
      m_airtime(new QButtonGroup(this)) {
  setObjectName(QStringLiteral("TfrmStationSearch"));
  setWindowTitle(QStringLiteral("Station Search"));
  auto *outer = new QVBoxLayout(this);

  auto *searchFor = new QLabel(QStringLiteral("&Search for"), this);
  outer->addWidget(searchFor);
  auto *searchRow = new QHBoxLayout;
  EBSearch = new QLineEdit(this);
  EBSearch->setObjectName(QStringLiteral("EBSearch"));
  EBSearch->setAccessibleName(QStringLiteral("Search for"));
  EBSearch->setClearButtonEnabled(true);
  EBSearch->installEventFilter(this);
  searchFor->setBuddy(EBSearch);
  searchRow->addWidget(EBSearch, 1);
  RBName = radio(this, "RBName", "&Name", "Search by name");
  RBCategory = radio(this, "RBCategory", "&Category", "Search by category");
  RBName->setChecked(true);
  searchRow->addWidget(RBName);
  searchRow->addWidget(RBCategory);
  CBCategories = new QComboBox(this);
  CBCategories->setObjectName(QStringLiteral("CBCategories"));
  CBCategories->setAccessibleName(QStringLiteral("Category"));
  CBCategories->setMinimumContentsLength(14);
  CBCategories->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // Stays hidden while the name search is chosen. RBCategoryClick shows it and RBNameClick hides
  // it again.
  CBCategories->hide();
  searchRow->addWidget(CBCategories);
  outer->addLayout(searchRow);

  auto *groups = new QHBoxLayout;
  // Both groups open on their last choice (All). Their settings are never reset by SearchStation,
  // so they carry over from run to run.
  groups->addWidget(radioGroup(this, "RGTrading", QStringLiteral("Trading"), m_trading,
                               {radio(this, "RBTrading", "&Trading", "Trading stations"),
                                radio(this, "RBReporting", "&Reporting", "Reporting stations"),
                                radio(this, "RBTradingAll", "A&ll", "Trading and reporting")}));
  groups->addWidget(
      radioGroup(this, "RGAirtimeSponsorship", QStringLiteral("Airtime / Sponsorship"), m_airtime,
                 {radio(this, "RBAirtime", "A&irtime", "Airtime stations"),
                  radio(this, "RBSponsorship", "S&ponsorship", "Sponsorship stations"),
                  radio(this, "RBAirtimeAll", "All", "Airtime and sponsorship")}));
  outer->addLayout(groups);

  auto *stationsLabel = new QLabel(QStringLiteral("Stati&ons"), this);
  outer->addWidget(stationsLabel);
  LBStations = new QListView(this);
  LBStations->setObjectName(QStringLiteral("LBStations"));
  LBStations->setAccessibleName(QStringLiteral("Stations found"));
  LBStations->setModel(m_listed);
  LBStations->setUniformItemSizes(true);
  LBStations->setSelectionMode(QAbstractItemView::SingleSelection);
  LBStations->setEditTriggers(QAbstractItemView::NoEditTriggers);
  stationsLabel->setBuddy(LBStations);
  outer->addWidget(LBStations, 1);
  // Every offered entry, as given; never shown.
  CBStations = new QComboBox(this);
  CBStations->setObjectName(QStringLiteral("CBStations"));
  CBStations->setModel(m_all);
  CBStations->hide();

  auto *buttons = new QHBoxLayout;
  PBCategorise = NamedButton(this, "PBCategorise", "Cate&gorise", "Categorise the stations");
  buttons->addWidget(PBCategorise);
  buttons->addStretch();
  PBOK = NamedButton(this, "PBOK", "OK", "Choose the selected station");
  PBOK->setDefault(true);
  // Starts disabled. updateOk switches it whenever the selection or the listed rows change.
  PBOK->setEnabled(false);
  QPushButton *cancel = NamedButton(this, "PBCancel", "Cancel", "Cancel");
  buttons->addWidget(PBOK);
  buttons->addWidget(cancel);
  outer->addLayout(buttons);

  connect(EBSearch, &QLineEdit::textChanged, this, &TfrmStationSearch::EBSearchChange);
  connect(m_trading, &QButtonGroup::idClicked, this, &TfrmStationSearch::RGTradingClick);
  connect(m_airtime, &QButtonGroup::idClicked, this, &TfrmStationSearch::RGTradingClick);
  connect(CBCategories, &QComboBox::activated, this, &TfrmStationSearch::CBCategoriesClick);
  connect(RBName, &QRadioButton::clicked, this, &TfrmStationSearch::RBNameClick);
  connect(RBCategory, &QRadioButton::clicked, this, &TfrmStationSearch::RBCategoryClick);
  connect(PBCategorise, &QPushButton::clicked, this, &TfrmStationSearch::PBCategoriseClick);
  connect(LBStations, &QListView::doubleClicked, this, &TfrmStationSearch::LBStationsDblClick);
  // Keyboard and mouse selection both pass through the selection model, so either one keeps OK in
  // step.
  connect(LBStations->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TfrmStationSearch::updateOk);
  connect(PBOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(620, 520);
  KeepTitleVisible(*this);
}

// Offers without a station keep TSearchEntry's defaults for the flags and the category text.
bool TfrmStationSearch::SearchStation(const std::vector<TStationOffer> &offers, int &stationID) {
  m_entries.clear();
  m_entries.reserve(offers.size());
  for (const TStationOffer &offer : offers) {
    TSearchEntry e;
    e.text = offer.text;
    if (const TLocalStation *s = offer.station) {
      e.trading = s->trading;
      e.sponsorship = s->sponsorship;
      e.airtime = s->airtime;
      e.categoryText = s->CategoryText();
    }
    m_entries.push_back(std::move(e));
  }
  {
    // Blocks textChanged, so clearing the text does not filter before the models hold this run's
    // offers. The single filterByName below then applies once.
    const QSignalBlocker quiet(EBSearch);
    EBSearch->clear();
  }
  // Both models get every offer. m_listed is narrowed afterwards by SetRows, while m_all keeps the
  // full list for Categorise.
  m_all->SetEntries(offers);
  m_listed->SetEntries(offers);
  fillCategories();
  filterByName();
  EBSearch->setFocus();
  // A cancel, or an OK reached with no station selected, answers false and leaves stationID
  // untouched.
  if (m_dialogs.ExecModal(*this) != QDialog::Accepted)
    return false;
  const TLocalStation *chosen = SelectedStation();
  if (!chosen)
    return false;
  stationID = chosen->ID;
  return true;
}

// Passes the search text and both groups' checked ids (0, 1 or 2) to FilterByName, then updates OK
// for the new rows.
void TfrmStationSearch::filterByName() {
  m_listed->SetRows(
      FilterByName(m_entries, EBSearch->text(), m_trading->checkedId(), m_airtime->checkedId()));
  updateOk();
}

// Names come from the category texts of all entries, not only the listed ones. The first name is
// chosen so a switch to category search filters at once. With no names the box stays empty, and
// CBCategoriesClick then does nothing.
void TfrmStationSearch::fillCategories() {
  QStringList texts;
  for (const TSearchEntry &e : m_entries)
    texts << e.categoryText;
  CBCategories->clear();
  CBCategories->addItems(CategoryNames(texts));
  if (CBCategories->count() > 0)
    CBCategories->setCurrentIndex(0);
}

void TfrmStationSearch::updateOk() { PBOK->setEnabled(SelectedStation() != nullptr); }

void TfrmStationSearch::EBSearchChange() { filterByName(); }

void TfrmStationSearch::RGTradingClick() { filterByName(); }

// Passes the rows listed now, the search text and the chosen category to FilterByCategory.
void TfrmStationSearch::CBCategoriesClick() {
  // The index is -1 when the box holds no category, and the list is then left as it is.
  if (CBCategories->currentIndex() < 0)
    return;
  m_listed->SetRows(
      FilterByCategory(m_entries, m_listed->Rows(), EBSearch->text(), CBCategories->currentText()));
  updateOk();
}

// Switching the kind of search shows its result at once: the list of the
// category already chosen, or the name search's again.
void TfrmStationSearch::RBNameClick() {
  CBCategories->hide();
  filterByName();
}

void TfrmStationSearch::RBCategoryClick() {
  CBCategories->show();
  CBCategoriesClick();
}

// Without a cube set by SetCube, the button does nothing.
void TfrmStationSearch::PBCategoriseClick() {
  RunCommand(m_dialogs, [&] {
    if (!m_cube)
      return;
    std::vector<TStationOffer> offers;
    // The offers are rebuilt from m_all, so the categorize dialog sees every offered entry, not
    // only the listed ones.
    offers.reserve(static_cast<std::size_t>(m_all->EntryCount()));
    for (int i = 0; i < m_all->EntryCount(); ++i)
      offers.push_back({m_all->EntryText(i), m_all->EntryStation(i)});
    TfrmCategorizeStations categorize(*m_cube, m_dialogs, this);
    categorize.CategorizeStations(offers);
    // Index i names the same offer in m_entries and in m_all, since SearchStation filled both from
    // the same offers in the same order. Entries without a station keep their old text.
    for (int i = 0; i < int(m_entries.size()); ++i)
      if (const TLocalStation *s = m_all->EntryStation(i))
        m_entries[size_t(i)].categoryText = s->CategoryText();
    // The list shows what the box says.
    fillCategories();
    // Refilters with whichever kind of search is active, so the list matches the refreshed box.
    if (RBCategory->isChecked())
      CBCategoriesClick();
    else
      filterByName();
  });
}

// A double-click accepts only when it left a station selected; an entry without a station is
// ignored.
void TfrmStationSearch::LBStationsDblClick() {
  if (SelectedStation())
    accept();
}

// Rows() holds entry indexes, not view rows, so each is mapped to its text through the model.
QStringList TfrmStationSearch::ListedTexts() const {
  QStringList texts;
  for (int entry : m_listed->Rows())
    texts << m_listed->EntryText(entry);
  return texts;
}

TLocalStation *TfrmStationSearch::SelectedStation() const {
  const QModelIndexList selected = LBStations->selectionModel()->selectedIndexes();
  if (selected.isEmpty())
    return nullptr;
  // The view row is turned into an entry index with EntryAt, because the listed rows are a subset
  // of the entries. An entry without a station gives nullptr.
  return m_listed->EntryStation(m_listed->EntryAt(selected.first().row()));
}

// Setting the current index and then ClearAndSelect leaves exactly this row selected. The
// selection change runs updateOk.
void TfrmStationSearch::SelectRow(int row) {
  const QModelIndex index = m_listed->index(row);
  LBStations->setCurrentIndex(index);
  LBStations->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
}

// Focus is set again on every show, so each run starts typing in the search text.
void TfrmStationSearch::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  EBSearch->setFocus();
}

// Down in the search text, with at least one listed row, moves focus to the list, selects its
// first row and consumes the key. With an empty list, the key goes on to the line edit as usual.
bool TfrmStationSearch::eventFilter(QObject *watched, QEvent *event) {
  if (watched == EBSearch && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down && m_listed->rowCount() > 0) {
    LBStations->setFocus();
    SelectRow(0);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

} // namespace tavro
