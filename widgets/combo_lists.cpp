/*
 * Fills, searches and draws the drop-down lists whose entries carry cube objects. AddEntry and
 * AddSorted store each object as a handle under CubeObjectRole. EntryObject turns that handle back
 * into an object through ResolveCubeHandle, and FindObject and UseStationDrawing read entries
 * through it. ShowEntriesWhole and UseStationDrawing connect to the list's own signals and keep
 * working on every later change.
 */
#include "widgets/combo_lists.h"

#include "cube/local_cube_entities.h"
#include "foundation/text_utils.h"
#include "widgets/item_delegates.h"

#include <QAbstractItemView>
#include <QCollator>
#include <QStyle>
#include <QTimer>

namespace tavro {

namespace {

// An entry keeps its object's handle, not its address: the object may be
// deleted by a reload of its cube list before the list is refilled.
QVariant entryData(const TLocalCubeObject *object) {
  // A null object is stored as handle 0, so a placeholder entry carries a handle like any other
  // entry.
  return QVariant::fromValue(object ? object->Handle() : TCubeHandle(0));
}

} // namespace

void ResetList(QComboBox *list, const QString &placeholder) {
  list->clear();
  list->addItem(placeholder);
  list->setCurrentIndex(0);
}

void AddEntry(QComboBox *list, const QString &text, TLocalCubeObject *object) {
  list->addItem(text);
  list->setItemData(list->count() - 1, entryData(object), CubeObjectRole);
}

void AddSorted(QComboBox *list, const QString &text, TLocalCubeObject *object, int from) {
  // Binary search for the first entry from `from` on that sorts after
  // `text`.
  int low = std::clamp(from, 0, int(list->count())), high = list->count();
  // Equal text counts as before `text` (compare <= 0), so a new entry goes after all entries of
  // the same text. With "Alpha", "beta", "Gamma" at 1 to 3, inserting "Beta" moves low past "beta"
  // to 3 and inserts before "Gamma". A `from` past the end is clamped to count and appends.
  while (low < high) {
    const int mid = (low + high) / 2;
    if (TextOrder().compare(list->itemText(mid), text) <= 0)
      low = mid + 1;
    else
      high = mid;
  }
  list->insertItem(low, text);
  list->setItemData(low, entryData(object), CubeObjectRole);
}

TLocalCubeObject *EntryObject(const QComboBox *list, int index) {
  // A negative index, such as the current index of an empty list, gives no object instead of a
  // read outside the list.
  if (index < 0 || index >= list->count())
    return nullptr;
  return ResolveCubeHandle(list->itemData(index, CubeObjectRole).value<TCubeHandle>());
}

void ShowEntriesWhole(QComboBox *list) {
  auto fit = [list] {
    // The flag gathers all changes made before the event loop runs again into one measurement:
    // filling entry by entry emits rowsInserted per entry, but only the first schedules the timer.
    if (list->property("tavroFitPending").toBool())
      return;
    list->setProperty("tavroFitPending", true);
    QTimer::singleShot(0, list, [list] {
      list->setProperty("tavroFitPending", false);
      int widest = 0;
      const QFontMetrics metrics = list->view()->fontMetrics();
      for (int i = 0; i < list->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(list->itemText(i)));
      // Widest text plus both frame sides, a scroll bar and 16 pixels of margin; only the open
      // list's minimum width is raised.
      list->view()->setMinimumWidth(widest + 2 * list->view()->frameWidth() +
                                    list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16);
    });
  };
  QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list, fit);
  QObject::connect(list->model(), &QAbstractItemModel::modelReset, list, fit);
  QObject::connect(list, &QComboBox::currentTextChanged, list,
                   [list](const QString &text) { list->setToolTip(text); });
}

int FindObject(const QComboBox *list, const TLocalCubeObject *object, int from) {
  // A null object is refused first, since entries that carry no object would otherwise match it.
  if (!object)
    return -1;
  // Position 0 is skipped even when `from` is 0 or negative.
  for (int i = std::max(from, 1); i < list->count(); ++i)
    if (EntryObject(list, i) == object)
      return i;
  return -1;
}

int FindTextNoCase(const QComboBox *list, const QString &text) {
  const QString wanted = text.trimmed();
  // Unlike FindObject, this scan starts at position 0, so the placeholder's text can match.
  for (int i = 0; i < list->count(); ++i)
    if (list->itemText(i).trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

QComboBox *NamedCombo(QWidget *owner, const char *name, const QString &accessible) {
  auto *list = new QComboBox(owner);
  list->setObjectName(QLatin1String(name));
  list->setAccessibleName(accessible);
  // The closed box is sized for 18 characters, not for its longest entry.
  list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  list->setMinimumContentsLength(18);
  list->setMaxVisibleItems(20);
  return list;
}

void UseStationDrawing(QComboBox *list) {
  list->view()->setItemDelegate(new TStationItemDelegate(list, false));
  // The chosen entry, shown in the closed list, follows the same rule.
  auto follow = [list](int index) {
    const auto *station = dynamic_cast<const TLocalStation *>(EntryObject(list, index));
    // A placeholder or an entry that is not a station gets plain black text, undoing the look of
    // the station chosen before.
    const TEntryLook look =
        station ? StationLook(*station, false) : TEntryLook{{}, false, false, Qt::black, {}};
    QFont font = list->font();
    font.setBold(look.bold);
    font.setItalic(look.italic);
    list->setFont(font);
    QPalette palette = list->palette();
    palette.setColor(QPalette::ButtonText, look.color);
    palette.setColor(QPalette::Text, look.color);
    list->setPalette(palette);
  };
  QObject::connect(list, &QComboBox::currentIndexChanged, list, follow);
}

} // namespace tavro
