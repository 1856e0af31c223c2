/*
 * Helpers for the main window's drop-down lists: each entry after the placeholder stores its cube
 * object's handle in a custom item role, and lookups resolve that handle back to the object,
 * giving none when it has been deleted. AddSorted keeps entries in case-insensitive text order,
 * ShowEntriesWhole sizes the drop-down after every change of entries, and the Find functions
 * search by object or by upper-cased text.
 */
#include "report/combo_lists.h"

#include <QAbstractItemView>
#include <QCollator>
#include <QStyle>
#include <QTimer>

namespace tavro {

namespace {

// A role of its own keeps the handle apart from the item's display and user data.
constexpr int ObjectRole = Qt::UserRole + 1;

const QCollator &textOrder() {
  // Built once on first use and shared by every sort.
  static const QCollator collator = [] {
    QCollator c;
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  return collator;
}

// An entry keeps its object's handle, not its address: the object may be
// deleted by a reload of its cube list before the list is refilled.
QVariant entryData(const TLocalCubeObject *object) {
  // An entry without an object carries handle 0.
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
  list->setItemData(list->count() - 1, entryData(object), ObjectRole);
}

void AddSorted(QComboBox *list, const QString &text, TLocalCubeObject *object) {
  // Binary search for the first entry after the placeholder that sorts
  // after `text`.
  int low = 1, high = list->count();
  // Finds the first entry sorting after text; equal texts compare as not greater, so a new entry
  // goes after them. With "a" and "c" after the placeholder, "B" lands at position 2.
  while (low < high) {
    const int mid = (low + high) / 2;
    if (textOrder().compare(list->itemText(mid), text) <= 0)
      low = mid + 1;
    else
      high = mid;
  }
  list->insertItem(low, text);
  list->setItemData(low, entryData(object), ObjectRole);
}

TLocalCubeObject *EntryObject(const QComboBox *list, int index) {
  if (index < 0 || index >= list->count())
    return nullptr;
  return ResolveCubeHandle(list->itemData(index, ObjectRole).value<TCubeHandle>());
}

void ShowEntriesWhole(QComboBox *list) {
  auto fit = [list] {
    // The flag merges many inserted rows, as while filling a list, into a single measurement on
    // the next turn of the event loop.
    if (list->property("tavroFitPending").toBool())
      return;
    list->setProperty("tavroFitPending", true);
    QTimer::singleShot(0, list, [list] {
      list->setProperty("tavroFitPending", false);
      int widest = 0;
      const QFontMetrics metrics = list->view()->fontMetrics();
      for (int i = 0; i < list->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(list->itemText(i)));
      // Besides the widest text, room is left for the view's frame on both sides, a scroll bar and
      // a margin of 16 pixels.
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
  if (!object)
    return -1;
  // Starting at 1 or later skips the placeholder even when from is 0.
  for (int i = std::max(from, 1); i < list->count(); ++i)
    if (EntryObject(list, i) == object)
      return i;
  return -1;
}

int FindTextUpper(const QComboBox *list, const QString &text) {
  const QString wanted = text.toUpper();
  for (int i = 0; i < list->count(); ++i)
    if (list->itemText(i).trimmed().toUpper() == wanted)
      return i;
  return -1;
}

} // namespace tavro
