/*
 * Builds the "Combination TSA" dialog and turns the user's three lists into a combination.
 * BuildCombination drops the offers without a station, and when editing also the combination's
 * own. It shares the rest between Available, Include and Exclude with SplitByMakeUp, then hands
 * over to Run, which opens the dialog modally and on OK rebuilds combi from Include and Exclude.
 * Each list item carries its station as a cube handle under StationRole. StationOf and the
 * delegate resolve that handle back, so an item whose station is gone gives none. Moves, selection
 * changes, name edits and period changes rerun updateButtons and checkName, which keep the arrows,
 * Save as and OK in step.
 */
#include "stations/frm_tsa_builder.h"

#include "cube/local_radio_cube.h"
#include "stations/combination_rules.h"
#include "widgets/named_widgets.h"
#include "widgets/qt_user_dialogs.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace tavro {

namespace {

// The item data role that stores each entry's TCubeHandle, kept apart from the display text.
constexpr int StationRole = Qt::UserRole + 1;
// Shared by the warning label and the message box of Save as, so both say the same thing.
const QString NameTakenText = QStringLiteral("A Station with that name already exists");

// "Available": combination stations in bold blue, others in black; the
// selected entries' text in yellow either way.
class TAvailableDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

protected:
  // The base class runs first, so the text and default font are already set. Entries that do not
  // resolve to a TLocalStation keep the default look.
  void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const auto *station = dynamic_cast<const TLocalStation *>(
        ResolveCubeHandle(index.data(StationRole).value<TCubeHandle>()));
    if (!station)
      return;
    const TAvailableLook look = AvailableLook(*station);
    option->font.setBold(look.bold);
    option->palette.setColor(QPalette::Text, look.color);
    option->palette.setColor(QPalette::HighlightedText, look.selectedColor);
  }
};

// Both buttons get a fixed width of 40. The stretches above and below centre the pair beside the
// list they serve.
QVBoxLayout *arrowColumn(QPushButton *add, QPushButton *remove) {
  auto *column = new QVBoxLayout;
  column->addStretch();
  for (QPushButton *b : {add, remove}) {
    b->setFixedWidth(40);
    column->addWidget(b);
  }
  column->addStretch();
  return column;
}

} // namespace

// A station counts as a combination when its makeUpString is non-empty; that makes it bold blue,
// and anything else regular black.
TAvailableLook AvailableLook(const TLocalStation &station) {
  TAvailableLook look;
  look.bold = !station.makeUpString.isEmpty();
  look.color = look.bold ? QColor(0x00, 0x00, 0xFF) : QColor(Qt::black);
  look.selectedColor = QColor(0xFF, 0xFF, 0x00);
  return look;
}

TfrmTSABuilder::TfrmTSABuilder(TLocalRadioCube &cube, IUserDialogs &dialogs, TStationSearch search,
                               QWidget *parent)
    : QDialog(parent), m_cube(cube), m_dialogs(dialogs), m_search(std::move(search)) {
  setObjectName(QStringLiteral("TfrmTSABuilder"));
  setWindowTitle(QStringLiteral("Combination TSA"));
  auto *outer = new QVBoxLayout(this);

  auto *nameRow = new QHBoxLayout;
  auto *nameLabel = new QLabel(QStringLiteral("&Name"), this);
  EBName = new QLineEdit(this);
  EBName->setObjectName(QStringLiteral("EBName"));
  EBName->setAccessibleName(QStringLiteral("Name of the combination"));
  nameLabel->setBuddy(EBName);
  auto *periodLabel = new QLabel(QStringLiteral("&Period"), this);
  CBPeriod = new QComboBox(this);
  CBPeriod->setObjectName(QStringLiteral("CBPeriod"));
  CBPeriod->setAccessibleName(QStringLiteral("Reporting period"));
  // Items follow the order of PeriodChoices. ChoiceOfPeriodicity and PeriodicityOfChoice convert
  // between an index and a periodicity.
  for (const char *choice : PeriodChoices)
    CBPeriod->addItem(QLatin1String(choice));
  periodLabel->setBuddy(CBPeriod);
  nameRow->addWidget(nameLabel);
  nameRow->addWidget(EBName, 1);
  nameRow->addWidget(periodLabel);
  nameRow->addWidget(CBPeriod);
  outer->addLayout(nameRow);
  pnlWarning = new QLabel(NameTakenText, this);
  pnlWarning->setObjectName(QStringLiteral("pnlWarning"));
  pnlWarning->setAccessibleName(QStringLiteral("Warning"));
  pnlWarning->setStyleSheet(
      QStringLiteral("QLabel { background: #FFFFC0; color: #A00000; padding: 3px; }"));
  // Hidden until checkName finds that the name of a new combination is already taken.
  pnlWarning->hide();
  outer->addWidget(pnlWarning);

  LBAvailable = NamedListWidget(this, "LBAvailable", "Available stations",
                                QAbstractItemView::ExtendedSelection);
  LBAvailable->setItemDelegate(new TAvailableDelegate(LBAvailable));
  LBSelected = NamedListWidget(this, "LBSelected", "Included stations",
                               QAbstractItemView::ExtendedSelection);
  LBExcluded = NamedListWidget(this, "LBExcluded", "Excluded stations",
                               QAbstractItemView::ExtendedSelection);
  PBAddStation =
      NamedButton(this, "PBAddStation", QStringLiteral(">"), "Include the selected stations");
  PBRemoveStation = NamedButton(this, "PBRemoveStation", QStringLiteral("<"),
                                "Take the selected stations out of Include");
  PBAddExclusion =
      NamedButton(this, "PBAddExclusion", QStringLiteral(">"), "Exclude the selected stations");
  PBRemoveExclusion = NamedButton(this, "PBRemoveExclusion", QStringLiteral("<"),
                                  "Take the selected stations out of Exclude");
  PBReportingStationSearch =
      NamedButton(this, "PBReportingStationSearch", QStringLiteral("&Search"),
                  "Search for an available station");

  auto *grid = new QGridLayout;
  auto *availableLabel = new QLabel(QStringLiteral("&Available"), this);
  availableLabel->setBuddy(LBAvailable);
  auto *includeLabel = new QLabel(QStringLiteral("&Include"), this);
  includeLabel->setBuddy(LBSelected);
  auto *excludeLabel = new QLabel(QStringLiteral("&Exclude"), this);
  excludeLabel->setBuddy(LBExcluded);
  grid->addWidget(availableLabel, 0, 0);
  // Available spans grid rows 1 to 3 in column 0. The include arrows sit beside Include in row 1,
  // and the exclude arrows beside Exclude in row 3.
  grid->addWidget(LBAvailable, 1, 0, 3, 1);
  grid->addWidget(PBReportingStationSearch, 4, 0, Qt::AlignLeft);
  grid->addLayout(arrowColumn(PBAddStation, PBRemoveStation), 1, 1);
  grid->addLayout(arrowColumn(PBAddExclusion, PBRemoveExclusion), 3, 1);
  grid->addWidget(includeLabel, 0, 2);
  grid->addWidget(LBSelected, 1, 2);
  grid->addWidget(excludeLabel, 2, 2);
  grid->addWidget(LBExcluded, 3, 2);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(1, 1);
  grid->setRowStretch(3, 1);
  outer->addLayout(grid, 1);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  PBSaveAs = NamedButton(this, "PBSaveAs", QStringLiteral("Save &as ..."),
                         "Save as a new combination under another name");
  PBOK = NamedButton(this, "PBOK", QStringLiteral("OK"), "Keep the combination");
  PBOK->setDefault(true);
  PBOK->setEnabled(false);
  QPushButton *cancel = NamedButton(this, "PBCancel", QStringLiteral("Cancel"), "Cancel");
  buttons->addWidget(PBSaveAs);
  buttons->addWidget(PBOK);
  buttons->addWidget(cancel);
  outer->addLayout(buttons);

  connect(PBAddStation, &QPushButton::clicked, this, &TfrmTSABuilder::PBAddStationClick);
  connect(PBRemoveStation, &QPushButton::clicked, this, &TfrmTSABuilder::PBRemoveStationClick);
  connect(PBAddExclusion, &QPushButton::clicked, this, &TfrmTSABuilder::PBAddExclusionClick);
  connect(PBRemoveExclusion, &QPushButton::clicked, this, &TfrmTSABuilder::PBRemoveExclusionClick);
  connect(PBReportingStationSearch, &QPushButton::clicked, this,
          &TfrmTSABuilder::PBReportingStationSearchClick);
  connect(PBSaveAs, &QPushButton::clicked, this, &TfrmTSABuilder::PBSaveAsClick);
  connect(PBOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(EBName, &QLineEdit::textChanged, this, &TfrmTSABuilder::EBNameChange);
  // Changing the period reruns the name check, because whether a name is taken depends on the
  // period.
  connect(CBPeriod, &QComboBox::currentIndexChanged, this, &TfrmTSABuilder::checkName);
  for (QListWidget *list : {LBAvailable, LBSelected, LBExcluded})
    connect(list, &QListWidget::itemSelectionChanged, this, &TfrmTSABuilder::updateButtons);
  // A double-click in Available always includes the station; there is no double-click route to
  // Exclude.
  connect(LBAvailable, &QListWidget::itemDoubleClicked, this, &TfrmTSABuilder::PBAddStationClick);
  connect(LBSelected, &QListWidget::itemDoubleClicked, this, &TfrmTSABuilder::PBRemoveStationClick);
  connect(LBExcluded, &QListWidget::itemDoubleClicked, this,
          &TfrmTSABuilder::PBRemoveExclusionClick);

  // Disabled when no search function was given, and never enabled later.
  PBReportingStationSearch->setEnabled(bool(m_search));
  updateButtons();
  resize(900, 600);
  KeepTitleVisible(*this);
}

bool TfrmTSABuilder::BuildCombination(const std::vector<TStationOffer> &source,
                                      TCombiStation &combi, int &periodicity) {
  // A name that is empty after its suffix is removed marks a new combination.
  const QString name = NameWithoutSuffix(combi.name);
  m_newStation = name.isEmpty();
  m_stationID = combi.stationID;
  // A combination cannot include itself: it is not offered.
  std::vector<TStationOffer> offers;
  // Editing means an existing name plus a non-empty GUID; only then is the combination's own offer
  // left out. Offers without a station are always dropped, which fillList relies on since it reads
  // each offer's station.
  const bool editing = !m_newStation && !combi.GUID.isEmpty();
  for (const TStationOffer &offer : source)
    if (offer.station && !(editing && offer.station->GUID == combi.GUID))
      offers.push_back(offer);
  // The split's positions index into the filtered offers, not into source, so fillList is given
  // offers.
  const TMakeUpSplit split = SplitByMakeUp(offers, combi.makeUpString);
  fillList(LBAvailable, offers, split.available);
  fillList(LBSelected, offers, split.included);
  fillList(LBExcluded, offers, split.excluded);
  {
    // Blocked so currentIndexChanged does not run checkName against the previous name. The check
    // runs once the new name is in place.
    const QSignalBlocker quiet(CBPeriod);
    CBPeriod->setCurrentIndex(ChoiceOfPeriodicity(periodicity));
  }
  EBName->setText(name);
  checkName();
  return Run(combi, periodicity);
}

bool TfrmTSABuilder::Run(TCombiStation &combi, int &periodicity) {
  // Reset on every run, so a reopen after a refusal keeps the original station number unless Save
  // as is chosen again.
  m_savedAs = false;
  updateButtons();
  checkName();
  EBName->setFocus();
  if (m_dialogs.ExecModal(*this) != QDialog::Accepted)
    return false;
  combi.name = EBName->text();
  combi.Clear();
  // Included and excluded stations are added in their lists' order. Entries whose station no
  // longer resolves are skipped.
  for (int row = 0; row < LBSelected->count(); ++row)
    if (TLocalStation *station = StationOf(*LBSelected, row))
      combi.AddIncludedStation(station);
  for (int row = 0; row < LBExcluded->count(); ++row)
    if (TLocalStation *station = StationOf(*LBExcluded, row))
      combi.AddExcludedStation(station);
  // -1 asks for a new station after Save as. Otherwise the number the dialog was opened with is
  // returned.
  combi.stationID = m_savedAs ? -1 : m_stationID;
  periodicity = chosenPeriodicity();
  return true;
}

// Each position indexes source, and each offer there must have a station, because its handle is
// stored on the item.
void TfrmTSABuilder::fillList(QListWidget *list, const std::vector<TStationOffer> &source,
                              const std::vector<int> &positions) {
  list->clear();
  for (int at : positions) {
    const TStationOffer &offer = source[size_t(at)];
    auto *item = new QListWidgetItem(offer.text, list);
    item->setData(StationRole, QVariant::fromValue(offer.station->Handle()));
  }
}

// Answers nullptr for a row with no item, or for a handle that no longer resolves to a
// TLocalStation.
TLocalStation *TfrmTSABuilder::StationOf(const QListWidget &list, int row) {
  const QListWidgetItem *item = list.item(row);
  return item ? dynamic_cast<TLocalStation *>(
                    ResolveCubeHandle(item->data(StationRole).value<TCubeHandle>()))
              : nullptr;
}

// Walking from the last row down keeps the lower rows' indexes valid while items are taken. Each
// item is appended, so selected rows 1 and 3 arrive as 3 and then 1, unselected.
void TfrmTSABuilder::move(QListWidget *from, QListWidget *to) {
  // From the last entry to the first, each to the end of the target.
  for (int row = from->count() - 1; row >= 0; --row) {
    QListWidgetItem *item = from->item(row);
    if (!item->isSelected())
      continue;
    from->takeItem(row);
    item->setSelected(false);
    to->addItem(item);
  }
  updateButtons();
  // OK depends on how many stations Include holds, so the name check runs after every move.
  checkName();
}

void TfrmTSABuilder::PBAddStationClick() { move(LBAvailable, LBSelected); }
void TfrmTSABuilder::PBRemoveStationClick() { move(LBSelected, LBAvailable); }
void TfrmTSABuilder::PBAddExclusionClick() { move(LBAvailable, LBExcluded); }
void TfrmTSABuilder::PBRemoveExclusionClick() { move(LBExcluded, LBAvailable); }

void TfrmTSABuilder::updateButtons() {
  const bool available = !LBAvailable->selectedItems().isEmpty();
  PBAddStation->setEnabled(available);
  PBAddExclusion->setEnabled(available);
  PBRemoveStation->setEnabled(!LBSelected->selectedItems().isEmpty());
  PBRemoveExclusion->setEnabled(!LBExcluded->selectedItems().isEmpty());
  // Save as needs at least one included station.
  PBSaveAs->setEnabled(LBSelected->count() > 0);
}

int TfrmTSABuilder::chosenPeriodicity() const {
  // An empty period box gives index -1, which is clamped to the first choice.
  return PeriodicityOfChoice(std::max(0, CBPeriod->currentIndex()));
}

// The name is checked with the chosen periodicity against the cube's stations. The cyan field and
// the warning appear only for a new combination, so an edited one keeps its own name without a
// warning; CombinationOkEnabled decides OK.
void TfrmTSABuilder::checkName() {
  const QString name = EBName->text();
  const bool taken = CombinationNameTaken(name, chosenPeriodicity(), m_cube.stations);
  PBOK->setEnabled(CombinationOkEnabled(name, LBSelected->count(), m_newStation, taken));
  const bool warn = m_newStation && taken;
  EBName->setStyleSheet(warn ? QStringLiteral("QLineEdit { background: #00FFFF; }") : QString());
  pnlWarning->setVisible(warn);
}

void TfrmTSABuilder::EBNameChange() { checkName(); }

// Available's entries are offered in their current order. The chosen id is matched to the first
// row whose station has that ID, and the selection is replaced by that one row.
void TfrmTSABuilder::PBReportingStationSearchClick() {
  RunCommand(m_dialogs, [&] {
    if (!m_search)
      return;
    std::vector<TStationOffer> offers;
    offers.reserve(static_cast<std::size_t>(LBAvailable->count()));
    for (int row = 0; row < LBAvailable->count(); ++row)
      offers.push_back({LBAvailable->item(row)->text(), StationOf(*LBAvailable, row)});
    int id = -1;
    // A cancelled search leaves Available and its selection unchanged.
    if (!m_search(offers, id))
      return;
    for (int row = 0; row < LBAvailable->count(); ++row) {
      const TLocalStation *station = StationOf(*LBAvailable, row);
      if (station && station->ID == id) {
        LBAvailable->clearSelection();
        LBAvailable->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        LBAvailable->scrollToItem(LBAvailable->item(row));
        LBAvailable->setFocus();
        break;
      }
    }
    updateButtons();
  });
}

// A cancelled query or an empty name keeps the dialog open with nothing changed. A taken name
// shows the warning and also keeps the dialog open.
void TfrmTSABuilder::PBSaveAsClick() {
  QString name;
  if (!m_dialogs.InputQuery(QStringLiteral("Save as"), QStringLiteral("Enter new name"), name))
    return;
  if (name.isEmpty())
    return;
  if (CombinationNameTaken(name, chosenPeriodicity(), m_cube.stations)) {
    m_dialogs.MessageDlg(NameTakenText, TMsgDlgType::Warning, mbOK);
    return;
  }
  m_savedAs = true;
  // setText reruns checkName through textChanged before accept, and Run then answers station
  // number -1.
  EBName->setText(name);
  accept();
}

} // namespace tavro
