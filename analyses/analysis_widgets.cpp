#include "analyses/analysis_widgets.h"

#include "app/text_utils.h"
#include "cube/local_cube_entities.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QGridLayout>
#include <QPainter>
#include <QRadioButton>
#include <QStyledItemDelegate>

namespace tavro {

namespace {

constexpr int ObjectRole = Qt::UserRole + 1;

// Draws the entries of an analysis's station list (see the file comment).
// Kept inside this file: the selectors have a delegate of their own for
// lists whose entries carry handles, not objects.
class TAnalysisStationDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *painter, const QStyleOptionViewItem &option,
             const QModelIndex &index) const override;
};

bool isCombination(const TLocalStation *station) {
  return station && !station->makeUpString.isEmpty();
}

void TAnalysisStationDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const {
  const auto *station = dynamic_cast<const TLocalStation *>(
      reinterpret_cast<TLocalCubeObject *>(index.data(ObjectRole).value<quintptr>()));
  const bool combination = isCombination(station);
  const bool highlighted = option.state & (QStyle::State_Selected | QStyle::State_MouseOver);
  painter->save();
  painter->fillRect(option.rect, highlighted ? option.palette.highlight() : option.palette.base());
  QFont font = option.font;
  font.setBold(combination);
  painter->setFont(font);
  painter->setPen(highlighted ? QColor(Qt::yellow)
                              : (combination ? QColor(Qt::blue) : QColor(Qt::black)));
  painter->drawText(option.rect.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(Qt::DisplayRole).toString());
  painter->restore();
}

} // namespace

QComboBox *NamedCombo(QWidget *owner, const char *name, const QString &accessible) {
  auto *list = new QComboBox(owner);
  list->setObjectName(QLatin1String(name));
  list->setAccessibleName(accessible);
  list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  list->setMinimumContentsLength(18);
  list->setMaxVisibleItems(20);
  return list;
}

void AddObject(QComboBox *list, const QString &text, TLocalCubeObject *object) {
  list->addItem(text);
  list->setItemData(list->count() - 1, QVariant::fromValue(quintptr(object)), ObjectRole);
}

void AddObjectSorted(QComboBox *list, const QString &text, TLocalCubeObject *object) {
  int at = list->count();
  while (at > 0 && list->itemText(at - 1).compare(text, Qt::CaseInsensitive) > 0)
    --at;
  list->insertItem(at, text);
  list->setItemData(at, QVariant::fromValue(quintptr(object)), ObjectRole);
}

TLocalCubeObject *ObjectAt(const QComboBox *list, int index) {
  if (index < 0 || index >= list->count())
    return nullptr;
  return reinterpret_cast<TLocalCubeObject *>(list->itemData(index, ObjectRole).value<quintptr>());
}

int FindTextNoCase(const QComboBox *list, const QString &text) {
  const QString wanted = text.trimmed();
  for (int i = 0; i < list->count(); ++i)
    if (list->itemText(i).trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

TRadioGroup::TRadioGroup(QWidget *owner, const char *name, const QString &title,
                         const QStringList &captions, int columns)
    : QGroupBox(title, owner), m_group(new QButtonGroup(this)) {
  setObjectName(QLatin1String(name));
  setAccessibleName(CaptionText(title));
  auto *grid = new QGridLayout(this);
  const int rows = int((captions.size() + columns - 1) / columns);
  for (int i = 0; i < captions.size(); ++i) {
    auto *button = new QRadioButton(captions[i], this);
    button->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(i));
    button->setAccessibleName(CaptionText(captions[i]));
    m_group->addButton(button, i);
    grid->addWidget(button, i % rows, i / rows);
  }
  if (!captions.isEmpty())
    m_group->button(0)->setChecked(true);
  connect(m_group, &QButtonGroup::idClicked, this, &TRadioGroup::clicked);
}

int TRadioGroup::ItemIndex() const { return m_group->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  if (QAbstractButton *b = m_group->button(index))
    b->setChecked(true);
}

void TRadioGroup::Click(int index) {
  if (QAbstractButton *b = m_group->button(index))
    b->click();
}

int TRadioGroup::Count() const { return int(m_group->buttons().size()); }

void UseStationDrawing(QComboBox *list) {
  list->view()->setItemDelegate(new TAnalysisStationDelegate(list));
  // The chosen entry, shown in the closed list, follows the same rule.
  auto follow = [list](int index) {
    const bool combination = isCombination(dynamic_cast<TLocalStation *>(ObjectAt(list, index)));
    QFont font = list->font();
    font.setBold(combination);
    list->setFont(font);
    QPalette palette = list->palette();
    palette.setColor(QPalette::ButtonText, combination ? QColor(Qt::blue) : QColor(Qt::black));
    palette.setColor(QPalette::Text, combination ? QColor(Qt::blue) : QColor(Qt::black));
    list->setPalette(palette);
  };
  QObject::connect(list, &QComboBox::currentIndexChanged, list, follow);
}

} // namespace tavro
