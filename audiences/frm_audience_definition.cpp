/*
 * A modal dialog that edits one audience definition: its name, the conditions held in a TTempDemo,
 * and the bottom-row extras. The constructor fetches the question settings, builds the fixed
 * controls, then builds one scrolling tab per settings key with a box for each question, either a
 * tick list of answers or a between/and pair of edits. Box edits go through answerChanged or
 * rangeChanged into part m_part of the demo, and each command ends in refresh, which redraws the
 * part list, the English and cube texts and the OK state. m_loading is raised while code fills the
 * boxes, so their change signals do not write back. Execute resets everything, loads a selection,
 * and returns the new name and selection text.
 */
#include "audiences/frm_audience_definition.h"

#include "cube/local_radio_cube.h"
#include "foundation/text_utils.h"
#include "foundation/user_dialogs.h"

#include <algorithm>

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCollator>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <vector>

namespace tavro {

namespace {

// Every drop-down starts with this entry holding empty data, so index 0 means no choice; extras()
// and addSorted both rely on that.
const QString Select = QStringLiteral(" - Select - ");
const QString DefaultSelection = QStringLiteral("6,15,15,99,5,~");

// A radio group in four columns; positions are the button ids.
QButtonGroup *radioGroup(QWidget *owner, const QString &name, const QString &title,
                         const QStringList &captions, QVBoxLayout *into) {
  // Button ids are positions, so checkedId maps straight onto TBuilderExtras. Eight captions fill
  // two rows, with caption 5 at row 1, column 1.
  auto *box = new QGroupBox(title, owner);
  box->setObjectName(name);
  auto *grid = new QGridLayout(box);
  grid->setContentsMargins(6, 2, 6, 2);
  grid->setVerticalSpacing(0);
  auto *group = new QButtonGroup(box);
  group->setObjectName(name + QStringLiteral("Group"));
  for (int i = 0; i < captions.size(); ++i) {
    auto *button = new QRadioButton(captions[i], box);
    button->setObjectName(name + QString::number(i));
    grid->addWidget(button, i / 4, i % 4);
    group->addButton(button, i);
  }
  // Position 0 is checked at once, so from then on the exclusive group always answers an id.
  group->button(0)->setChecked(true);
  into->addWidget(box);
  return group;
}

// A drop-down of entries kept in name order after its first entry.
void addSorted(QComboBox *list, const QString &text, const QString &guid) {
  // One case-insensitive collator, built on first use, serves every list.
  static const QCollator collator = [] {
    QCollator c;
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  // Starting at 1 keeps the first entry on top, and a name equal to one already present goes after
  // it. Example: [Select, Alpha, Gamma] plus "beta" inserts at 2.
  int at = 1;
  while (at < list->count() && collator.compare(list->itemText(at), text) <= 0)
    ++at;
  list->insertItem(at, text, guid);
}

} // namespace

namespace {
// The hourglass while the dialog is being built.
struct TBuildingCursor {
  // Sets the wait cursor for the object's lifetime. The destructor restores it even when the
  // guarded call throws, and nested guards stack.
  TBuildingCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBuildingCursor() { QApplication::restoreOverrideCursor(); }
  TBuildingCursor(const TBuildingCursor &) = delete;
  TBuildingCursor &operator=(const TBuildingCursor &) = delete;
};
// Runs as the argument of the delegating constructor, so the cursor also covers the service call
// made before the dialog is built.
QString fetchSettings(TLocalRadioCube &cube) {
  const TBuildingCursor cursor;
  return cube.Service().questionIniContents();
}
} // namespace

TfrmAudienceDefinition::TfrmAudienceDefinition(TLocalRadioCube &cube, IUserDialogs &dialogs,
                                               QWidget *parent)
    : TfrmAudienceDefinition(cube, dialogs, fetchSettings(cube), parent) {}

// Takes the settings text ready-made, so building needs no service call; m_demo starts empty over
// the same cube.
TfrmAudienceDefinition::TfrmAudienceDefinition(TLocalRadioCube &cube, IUserDialogs &dialogs,
                                               const QString &questionSettings, QWidget *parent)
    : QDialog(parent), m_cube(cube), m_dialogs(dialogs), m_demo(std::make_unique<TTempDemo>(cube)) {
  const TBuildingCursor cursor;
  setObjectName(QStringLiteral("TfrmAudienceDefinition"));
  setWindowTitle(QStringLiteral("Audience Definition"));
  buildControls();
  buildTabs(ReadQuestionTabs(questionSettings, cube));
  fillStationsAndDayParts();
  resize(1016, 668);
}

TfrmAudienceDefinition::~TfrmAudienceDefinition() = default;

void TfrmAudienceDefinition::buildControls() {
  auto *outer = new QVBoxLayout(this);

  // Along the top: the name, the warning, "or" and its hint.
  auto *top = new QHBoxLayout;
  auto *nameBox = new QGroupBox(QStringLiteral("Name"), this);
  auto *nameLayout = new QHBoxLayout(nameBox);
  nameLayout->setContentsMargins(6, 2, 6, 2);
  EBDescription = new QLineEdit(nameBox);
  EBDescription->setObjectName(QStringLiteral("EBDescription"));
  EBDescription->setAccessibleName(QStringLiteral("Audience name"));
  EBDescription->setMinimumWidth(260);
  nameLayout->addWidget(EBDescription);
  // Hidden until EBDescriptionChange finds the name taken by another audience.
  pnlWarning = new QLabel(QStringLiteral("An audience with that name already exists"), nameBox);
  pnlWarning->setObjectName(QStringLiteral("pnlWarning"));
  pnlWarning->setStyleSheet(QStringLiteral("color: #a00000; font-weight: bold"));
  pnlWarning->hide();
  nameLayout->addWidget(pnlWarning);
  top->addWidget(nameBox, 1);
  Button1 = new QPushButton(QStringLiteral("or"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setAccessibleName(QStringLiteral("Start an alternative (or)"));
  const QString orHint = QStringLiteral(
      "Use this button to create 'ored' conditions. E.g. is housewife or is main income earner");
  Button1->setToolTip(orHint);
  top->addWidget(Button1);
  auto *partLabel = new QLabel(QStringLiteral("&Part"), this);
  CBPart = new QComboBox(this);
  CBPart->setObjectName(QStringLiteral("CBPart"));
  CBPart->setAccessibleName(QStringLiteral("Part shown"));
  CBPart->setToolTip(QStringLiteral("The alternative the boxes show and change"));
  partLabel->setBuddy(CBPart);
  top->addWidget(partLabel);
  top->addWidget(CBPart);
  auto *hint = new QLabel(orHint, this);
  hint->setWordWrap(true);
  hint->setMaximumWidth(320);
  top->addWidget(hint);
  CBSurveys = new QComboBox(this);
  CBSurveys->setObjectName(QStringLiteral("CBSurveys"));
  CBSurveys->hide();
  top->addWidget(CBSurveys);
  outer->addLayout(top);

  memoEnglish = new QLineEdit(this);
  memoEnglish->setObjectName(QStringLiteral("memoEnglish"));
  memoEnglish->setAccessibleName(QStringLiteral("The audience in words"));
  memoEnglish->setReadOnly(true);
  outer->addWidget(memoEnglish);

  PCGroups = new QTabWidget(this);
  PCGroups->setObjectName(QStringLiteral("PCGroups"));
  PCGroups->setAccessibleName(QStringLiteral("Question tabs"));
  PCGroups->setUsesScrollButtons(true);
  outer->addWidget(PCGroups, 1);

  // Along the bottom: stations and day part, the cube string, the place
  // and platform groups, the buttons and the version.
  auto *lists = new QGridLayout;
  // Each list sits under its label in its own column, and the label is its buddy, so the label's
  // mnemonic focuses the list.
  auto combo = [&](const char *name, const char *caption, int column) {
    auto *label = new QLabel(QLatin1String(caption), this);
    auto *list = new QComboBox(this);
    list->setObjectName(QLatin1String(name));
    list->setAccessibleName(QLatin1String(caption));
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list->setMinimumContentsLength(16);
    label->setBuddy(list);
    lists->addWidget(label, 0, column);
    lists->addWidget(list, 1, column);
    return list;
  };
  CBListenTo = combo("CBListenTo", "Listeners to", 0);
  CBDontListenTo = combo("CBDontListenTo", "Not listeners to", 1);
  CBDaypartSets = combo("CBDaypartSets", "Daypart Set", 2);
  CBDaypart = combo("CBDaypart", "Daypart", 3);
  outer->addLayout(lists);

  auto *cubeBox = new QGroupBox(QStringLiteral("Cube string"), this);
  auto *cubeLayout = new QHBoxLayout(cubeBox);
  cubeLayout->setContentsMargins(6, 2, 6, 2);
  EBCubeString = new QLineEdit(cubeBox);
  EBCubeString->setObjectName(QStringLiteral("EBCubeString"));
  EBCubeString->setAccessibleName(QStringLiteral("Cube string"));
  EBCubeString->setReadOnly(true);
  cubeLayout->addWidget(EBCubeString);
  outer->addWidget(cubeBox);

  auto *bottom = new QHBoxLayout;
  auto *groups = new QVBoxLayout;
  RGWhereListened =
      radioGroup(this, QStringLiteral("RGWhereListened"), QStringLiteral("Where Listened"),
                 {QStringLiteral("Any"), QStringLiteral("At Home"),
                  QStringLiteral("At Work/Elsewhere"), QStringLiteral("In Car/Van/Lorry")},
                 groups);
  RGListeningPlatform =
      radioGroup(this, QStringLiteral("RGListeningPlatform"), QStringLiteral("Platform"),
                 {QStringLiteral("Any"), QStringLiteral("AM/FM"), QStringLiteral("DAB"),
                  QStringLiteral("Digital TV"), QStringLiteral("Internet"),
                  QStringLiteral("Analogue Not Stated"), QStringLiteral("Digital Not Stated"),
                  QStringLiteral("Any Digital")},
                 groups);
  bottom->addLayout(groups, 1);
  auto *buttons = new QVBoxLayout;
  PBOK = new QPushButton(QStringLiteral("OK"), this);
  PBOK->setObjectName(QStringLiteral("PBOK"));
  PBOK->setDefault(true);
  // Starts disabled; only EBDescriptionChange turns it on.
  PBOK->setEnabled(false);
  PBClear = new QPushButton(QStringLiteral("Clear"), this);
  PBClear->setObjectName(QStringLiteral("PBClear"));
  PBCancel = new QPushButton(QStringLiteral("Cancel"), this);
  PBCancel->setObjectName(QStringLiteral("PBCancel"));
  for (QPushButton *b : {PBOK, PBClear, PBCancel})
    buttons->addWidget(b);
  buttons->addStretch();
  lblVersion = new QLabel(this);
  lblVersion->setObjectName(QStringLiteral("lblVersion"));
  buttons->addWidget(lblVersion);
  bottom->addLayout(buttons);
  outer->addLayout(bottom);

  connect(EBDescription, &QLineEdit::textChanged, this,
          &TfrmAudienceDefinition::EBDescriptionChange);
  // The cube string is watched as well, because refresh writes it and OK depends on it.
  connect(EBCubeString, &QLineEdit::textChanged, this,
          &TfrmAudienceDefinition::EBDescriptionChange);
  connect(Button1, &QPushButton::clicked, this, &TfrmAudienceDefinition::Button1Click);
  // activated fires only on a user's choice, so refresh setting the index does not re-enter
  // CBPartChange.
  connect(CBPart, &QComboBox::activated, this, &TfrmAudienceDefinition::CBPartChange);
  connect(PBClear, &QPushButton::clicked, this, &TfrmAudienceDefinition::PBClearClick);
  connect(PBOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(PBCancel, &QPushButton::clicked, this, &QDialog::reject);
  // currentIndexChanged also fires on changes made by code, so when loadString or Execute set the
  // day part set list, CBDaypart is refilled before a day part is picked.
  connect(CBDaypartSets, &QComboBox::currentIndexChanged, this,
          &TfrmAudienceDefinition::CBDaypartSetsChange);
}

void TfrmAudienceDefinition::buildTabs(const std::vector<TQuestionTab> &tabs) {
  m_tabs.reserve(tabs.size());
  for (const TQuestionTab &layout : tabs) {
    TTab tab;
    tab.scroll = new QScrollArea(PCGroups);
    tab.scroll->setObjectName(QStringLiteral("tab ") + layout.caption);
    // The page keeps the size layOutTab gives it, and the area scrolls over it.
    tab.scroll->setWidgetResizable(false);
    tab.page = new QWidget;
    tab.page->hide(); // shown with all its boxes at the end
    tab.boxSize = QuestionBoxSize(int(layout.questions.size()));
    for (TLocalTAVROQuestion *question : layout.questions) {
      auto box = std::make_unique<TBox>();
      box->question = question;
      box->box = new QGroupBox(QuestionBoxCaption(*question), tab.page);
      box->box->setObjectName(QStringLiteral("box%1").arg(question->ID));
      box->box->setToolTip(question->name);
      // Answers in code order.
      std::vector<TLocalQuestionAnswer *> answers(question->answers.begin(),
                                                  question->answers.end());
      // Answers are listed by code; stable_sort keeps the cube's order for equal codes.
      std::stable_sort(answers.begin(), answers.end(),
                       [](const auto *a, const auto *b) { return a->code < b->code; });
      TBox *b = box.get();
      // A question with two or more answers gets a tick list; one with fewer gets a between/and
      // pair of edits.
      if (answers.size() >= 2) {
        auto *layout = new QVBoxLayout(box->box);
        layout->setContentsMargins(4, 2, 4, 4);
        box->answers = new QListWidget(box->box);
        box->answers->setAccessibleName(question->name);
        box->answers->setUniformItemSizes(true);
        for (TLocalQuestionAnswer *answer : answers) {
          auto *item = new QListWidgetItem(answer->name, box->answers);
          item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
          item->setCheckState(Qt::Unchecked);
          // The answer's code is stored on the item, and answerChanged and showPart find the
          // answer by that code, not by row.
          item->setData(Qt::UserRole, answer->code);
        }
        layout->addWidget(box->answers);
        // itemChanged also fires when code sets a check state, which is why answerChanged checks
        // m_loading.
        connect(box->answers, &QListWidget::itemChanged, this, [this, b] { answerChanged(*b); });
      } else {
        auto edit = [&](const char *label, int y) {
          auto *caption = new QLabel(QLatin1String(label), box->box);
          // Captions and edits are placed by fixed geometry inside the box, with the second pair
          // 40 pixels lower.
          caption->setGeometry(14, 14 + y, 60, 20);
          auto *e = new QLineEdit(box->box);
          e->setGeometry(14, 34 + y, 60, 20);
          e->setAccessibleName(question->name + QLatin1Char(' ') + QLatin1String(label));
          caption->setBuddy(e);
          return e;
        };
        box->low = edit("Between", 0);
        box->high = edit("And", 40);
        if (question->name == QLatin1String("AGE")) {
          // These defaults live only in the edits: setText does not fire textEdited, so the part
          // gets no AGE range until the user types.
          box->low->setText(QStringLiteral("15"));
          box->high->setText(QStringLiteral("99"));
        }
        // textEdited fires for user typing only, so texts set by showPart or rangeChanged never
        // come back here.
        connect(box->low, &QLineEdit::textEdited, this, [this, b] { rangeChanged(*b); });
        connect(box->high, &QLineEdit::textEdited, this, [this, b] { rangeChanged(*b); });
      }
      // emplace keeps the first box when a question ID appears on two tabs, and BoxOf then answers
      // that one.
      m_boxOf.emplace(question->ID, b);
      tab.boxes.push_back(b);
      // m_boxes owns every box. The pointer b, held by the tab and by the lambdas, stays valid
      // because the TBox lives on the heap.
      m_boxes.push_back(std::move(box));
    }
    tab.scroll->setWidget(tab.page);
    // A "&" in a caption is shown, not taken as a shortcut mark.
    PCGroups->addTab(tab.scroll,
                     QString(layout.caption).replace(QLatin1Char('&'), QStringLiteral("&&")));
    m_tabs.push_back(tab);
  }
  // Tabs are laid out only once every tab exists, and each page is then shown in one step.
  for (TTab &tab : m_tabs) {
    layOutTab(tab);
    tab.page->show();
  }
}

void TfrmAudienceDefinition::layOutTab(TTab &tab) {
  // Pages other than the current one are sized only when shown: the width
  // comes from the tab control, less its frame and the scroll bar.
  const int available = PCGroups->width() - 2 * tab.scroll->frameWidth() -
                        style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 8;
  // The width never drops below one box plus 12, so every row holds at least one box. Example: a
  // 1000-wide control with a 1-pixel frame and a 16-pixel scroll bar leaves 974, which fits five
  // 160-wide boxes, at x 10, 172, 334, 496 and 658.
  const int width = std::max(tab.boxSize.width() + 12, available);
  const std::vector<QRect> places = FlowQuestionBoxes(int(tab.boxes.size()), tab.boxSize, width);
  int bottom = 0;
  for (size_t i = 0; i < places.size(); ++i) {
    tab.boxes[i]->box->setGeometry(places[i]);
    bottom = std::max(bottom, places[i].bottom());
  }
  // QRect::bottom is the last pixel row, so the page ends 8 pixels below the lowest box.
  tab.page->resize(width, bottom + 8);
}

void TfrmAudienceDefinition::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // The real width is known only once the dialog is shown, so every tab flows again here.
  for (TTab &tab : m_tabs)
    layOutTab(tab);
}

void TfrmAudienceDefinition::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  // The boxes flow again to the new width.
  for (TTab &tab : m_tabs)
    layOutTab(tab);
}

void TfrmAudienceDefinition::fillStationsAndDayParts() {
  for (QComboBox *list : {CBListenTo, CBDontListenTo}) {
    // Stations go into both station lists, in name order, after the empty first entry.
    list->addItem(Select, QString());
    for (const TLocalStation *station : m_cube.stations)
      addSorted(list, station->name, station->GUID);
  }
  CBDaypartSets->addItem(Select, QString());
  for (const TLocalDayPartGroup *group : m_cube.dayPartGroups)
    if (!group->name.isEmpty())
      addSorted(CBDaypartSets, group->name, group->GUID);
  CBDaypart->addItem(Select, QString());
}

void TfrmAudienceDefinition::CBDaypartSetsChange() {
  // The list is rebuilt on each change of set: "- None -" with empty data at index 0, then the
  // chosen group's named day parts. With no set chosen, or a GUID the cube no longer has, only "-
  // None -" remains.
  CBDaypart->clear();
  CBDaypart->addItem(QStringLiteral("- None -"), QString());
  if (CBDaypartSets->currentIndex() > 0)
    if (const TLocalDayPartGroup *group =
            m_cube.dayPartGroups.FindByGUID(CBDaypartSets->currentData().toString()))
      for (const TLocalDayPart *dayPart : group->dayParts)
        if (!dayPart->name.isEmpty())
          addSorted(CBDaypart, dayPart->name, dayPart->GUID);
  CBDaypart->setCurrentIndex(0);
}

void TfrmAudienceDefinition::answerChanged(TBox &box) {
  if (m_loading)
    return;
  RunCommand(m_dialogs, [&] {
    TTempOrPart &part = m_demo->Part(m_part);
    // The whole box is pushed to the part, not only the changed item, so the part ends up matching
    // the ticks exactly.
    for (int i = 0; i < box.answers->count(); ++i) {
      const QListWidgetItem *item = box.answers->item(i);
      TLocalQuestionAnswer *answer = nullptr;
      // A linear search by the stored code. When two answers share a code the last one is used,
      // and an item that matches none is skipped.
      for (TLocalQuestionAnswer *a : box.question->answers)
        if (a->code == item->data(Qt::UserRole).toInt())
          answer = a;
      if (!answer)
        continue;
      if (item->checkState() == Qt::Checked)
        part.AddAnswer(box.question, answer);
      else
        part.RemoveAnswer(box.question, answer);
    }
    refresh();
  });
}

void TfrmAudienceDefinition::rangeChanged(TBox &box) {
  if (m_loading)
    return;
  RunCommand(m_dialogs, [&] {
    // Both edits are normalised, e.g. "018" becomes "18" and an empty edit becomes "0", before the
    // range is set with the "><" operator.
    const QString low = RangeEditValue(box.low->text());
    const QString high = RangeEditValue(box.high->text());
    {
      // m_loading is raised while the edits are rewritten and restored when the block ends.
      const QScopedValueRollback loading(m_loading, true);
      if (box.low->text() != low)
        box.low->setText(low);
      if (box.high->text() != high)
        box.high->setText(high);
    }
    m_demo->Part(m_part).SetRange(box.question, QStringLiteral("><"), low, high);
    refresh();
  });
}

void TfrmAudienceDefinition::Button1Click() {
  RunCommand(m_dialogs, [&] {
    m_demo->AddPart();
    // AddPart appends, so the new alternative is the last one; refresh then rebuilds CBPart
    // because the part count changed.
    showPart(m_demo->PartCount() - 1); // a new, empty alternative
    refresh();
  });
}

void TfrmAudienceDefinition::PBClearClick() {
  RunCommand(m_dialogs, [&] {
    // A fresh demo replaces the conditions; the radio groups and drop-downs are left as they are.
    m_demo = std::make_unique<TTempDemo>(m_cube);
    showPart(0);
    refresh();
    // Cleared after refresh, which has just written the empty demo's English text.
    memoEnglish->clear();
  });
}

void TfrmAudienceDefinition::CBPartChange(int index) {
  RunCommand(m_dialogs, [&] {
    // The combo's index is the 0-based part number.
    showPart(index);
    refresh();
  });
}

// The boxes show part `index`: its answers ticked and its ranges filled,
// every other box empty.
void TfrmAudienceDefinition::showPart(int index) {
  // Clamped so that a stale index still names an existing part.
  m_part = std::clamp(index, 0, m_demo->PartCount() - 1);
  // Raised so that setCheckState here does not trigger answerChanged.
  const QScopedValueRollback loading(m_loading, true);
  const TTempOrPart &part = m_demo->Part(m_part);
  for (const auto &b : m_boxes) {
    const TTempCondition *c = part.ConditionOf(b->question);
    if (b->answers) {
      for (int i = 0; i < b->answers->count(); ++i) {
        QListWidgetItem *item = b->answers->item(i);
        const int code = item->data(Qt::UserRole).toInt();
        bool chosen = false;
        // An item is ticked when the part's condition for this question holds an answer with the
        // item's code.
        if (c)
          for (const TLocalQuestionAnswer *a : c->answers)
            chosen = chosen || a->code == code;
        item->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
      }
    } else {
      // A question with no condition in this part shows empty edits.
      b->low->setText(c ? c->low : QString());
      b->high->setText(c ? c->high : QString());
    }
  }
}

void TfrmAudienceDefinition::refresh() {
  // The list is rebuilt only when the part count changed; its items read like "2 of 3".
  if (CBPart->count() != m_demo->PartCount()) {
    CBPart->clear();
    for (int p = 1; p <= m_demo->PartCount(); ++p)
      CBPart->addItem(QStringLiteral("%1 of %2").arg(p).arg(m_demo->PartCount()));
  }
  CBPart->setCurrentIndex(m_part);
  CBPart->setEnabled(m_demo->PartCount() > 1);
  memoEnglish->setText(m_demo->EnglishText());
  // Shows the start of a long text, while the tooltip gives the whole of it.
  memoEnglish->setCursorPosition(0);
  memoEnglish->setToolTip(memoEnglish->text());
  // Setting the same text fires no textChanged, so the explicit call below keeps the OK state
  // current either way.
  EBCubeString->setText(m_demo->CubeText());
  EBDescriptionChange();
}

void TfrmAudienceDefinition::EBDescriptionChange() {
  const QString name = EBDescription->text();
  const bool taken = m_cube.AudienceNameExists(name);
  // An audience edited under its own name (however spelt) keeps it; a
  // new audience, or a new name for one, must not be another's.
  const bool newName = m_newAudience || !SameItemName(name, m_originalName);
  const bool clash = newName && taken;
  // A clash turns the name field cyan and shows the warning. Example: an audience edited as "Men
  // 15+" and retyped as "men 15+ " is not a new name under SameItemName, so its taken name does
  // not block OK.
  EBDescription->setStyleSheet(clash ? QStringLiteral("background-color: #00ffff")
                                     : QStringLiteral("background-color: #ffffff"));
  pnlWarning->setVisible(clash);
  PBOK->setEnabled(CanAcceptAudience(name, EBCubeString->text(), newName, taken));
}

TBuilderExtras TfrmAudienceDefinition::extras() const {
  TBuilderExtras e;
  // checkedId is -1 when no button is checked, and max turns that into position 0.
  e.listeningPlace = std::max(0, RGWhereListened->checkedId());
  e.platform = std::max(0, RGListeningPlatform->checkedId());
  // Index 0 is the empty first entry, so only a real choice gives a GUID.
  e.listenToGuid =
      CBListenTo->currentIndex() > 0 ? CBListenTo->currentData().toString() : QString();
  e.dontListenToGuid =
      CBDontListenTo->currentIndex() > 0 ? CBDontListenTo->currentData().toString() : QString();
  // CBDaypart's index 0 holds empty data, so it means no day part.
  e.dayPartGuid = CBDaypart->currentIndex() > 0 ? CBDaypart->currentData().toString() : QString();
  return e;
}

QString TfrmAudienceDefinition::SelectionText() const {
  return BuilderSelection(*m_demo, extras());
}

QGroupBox *TfrmAudienceDefinition::BoxOf(int questionId) const {
  const auto it = m_boxOf.find(questionId);
  // nullptr for a question that is on no tab.
  return it == m_boxOf.end() ? nullptr : it->second->box;
}

void TfrmAudienceDefinition::selectGuid(QComboBox *list, const QString &guid,
                                        const QString &unknownCaption) {
  // An empty GUID leaves the list where it was.
  if (guid.isEmpty())
    return;
  int at = list->findData(guid);
  // Example: a station GUID missing from the list is appended at the end, unsorted, as "Station
  // <GUID>" with the GUID as its data, so SelectionText writes it back unchanged.
  if (at < 0) {
    // An item the lists lack (deleted, or not this user's): kept.
    list->addItem(unknownCaption.arg(guid), guid);
    at = list->count() - 1;
  }
  list->setCurrentIndex(at);
}

void TfrmAudienceDefinition::loadString(const QString &selection) {
  const QScopedValueRollback loading(m_loading, true);
  // Parse replaces the demo's parts, and TakeExtras then strips out the station and day-part
  // entries, which the bottom row holds from now on.
  m_demo->Parse(selection);
  const TBuilderExtras loaded = TakeExtras(*m_demo);
  // The last part shows: editing goes on there.
  showPart(m_demo->PartCount() - 1);
  // TakeExtras answers positions within the groups' ranges, so button() always finds a button.
  RGWhereListened->button(loaded.listeningPlace)->setChecked(true);
  RGListeningPlatform->button(loaded.platform)->setChecked(true);
  selectGuid(CBListenTo, loaded.listenToGuid, QStringLiteral("Station %1"));
  selectGuid(CBDontListenTo, loaded.dontListenToGuid, QStringLiteral("Station %1"));
  if (!loaded.dayPartGuid.isEmpty()) {
    // The day part's group first, then the day part in it.
    for (const TLocalDayPartGroup *group : m_cube.dayPartGroups)
      for (const TLocalDayPart *dayPart : group->dayParts)
        if (dayPart->GUID == loaded.dayPartGuid)
          CBDaypartSets->setCurrentIndex(std::max(0, CBDaypartSets->findData(group->GUID)));
    selectGuid(CBDaypart, loaded.dayPartGuid, QStringLiteral("Day part %1"));
  }
}

bool TfrmAudienceDefinition::Execute(QString &name, QString &selection) {
  // An empty name marks a new audience; m_originalName lets EBDescriptionChange accept an edited
  // audience's own name.
  m_newAudience = name.isEmpty();
  m_originalName = name;
  m_demo = std::make_unique<TTempDemo>(m_cube);
  RGWhereListened->button(0)->setChecked(true);
  RGListeningPlatform->button(0)->setChecked(true);
  // Resetting the set list to 0 refills CBDaypart through CBDaypartSetsChange whenever its index
  // actually changes.
  for (QComboBox *list : {CBListenTo, CBDontListenTo, CBDaypartSets, CBDaypart})
    list->setCurrentIndex(0);
  EBDescription->setText(name);
  showPart(0);
  if (!selection.isEmpty())
    loadString(selection);
  refresh();
  lblVersion->setText(QStringLiteral("Version: ") + VersionText());
  // The dialog runs through IUserDialogs; on cancel, name and selection are left untouched.
  if (m_dialogs.ExecModal(*this) != QDialog::Accepted)
    return false;
  name = EBDescription->text().trimmed();
  selection = SelectionText();
  // The accepted selection is also placed on the clipboard.
  QGuiApplication::clipboard()->setText(selection);
  return true;
}

} // namespace tavro
