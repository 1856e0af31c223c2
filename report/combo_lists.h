#pragma once
// The main window's drop-down lists: position 0 is a placeholder meaning
// "nothing chosen"; every other entry carries its cube object by handle,
// so an entry whose object was deleted by a reload reads as no object.

#include "cube/cube_object.h"

#include <QComboBox>

namespace tavro {

/// Empties the list and gives it its placeholder, selected.
void ResetList(QComboBox *list, const QString &placeholder);

/// Appends an entry carrying `object`.
void AddEntry(QComboBox *list, const QString &text, TLocalCubeObject *object);

/// Inserts an entry in text order (letter case ignored), after the
/// placeholder; entries of equal text keep the order they came in.
void AddSorted(QComboBox *list, const QString &text, TLocalCubeObject *object);

/// The object of the entry at `index`; none for a placeholder.
TLocalCubeObject *EntryObject(const QComboBox *list, int index);

/// The object of the chosen entry, as T; none at a placeholder.
template <class T>
T *Chosen(const QComboBox *list) {
  return dynamic_cast<T *>(EntryObject(list, list->currentIndex()));
}

/// The object of the chosen entry, as T. An entry whose object is gone (a
/// reload of its cube list deleted it) falls back to the placeholder: the
/// list is set to position 0 and none is answered.
template <class T>
T *ChosenLive(QComboBox *list) {
  T *object = Chosen<T>(list);
  if (!object && list->currentIndex() > 0 && !EntryObject(list, list->currentIndex()))
    list->setCurrentIndex(0);
  return object;
}

/// Keeps the list's drop-down as wide as its longest entry (measured once
/// per change of the entries, after the change) and its tooltip showing
/// the whole chosen text, so that no entry is shown cut.
void ShowEntriesWhole(QComboBox *list);

/// The first entry from `from` on that carries `object`; -1 when none.
int FindObject(const QComboBox *list, const TLocalCubeObject *object, int from = 1);

/// The first entry whose text, upper-cased and trimmed, equals `text`
/// upper-cased; -1 when none.
int FindTextUpper(const QComboBox *list, const QString &text);

} // namespace tavro
