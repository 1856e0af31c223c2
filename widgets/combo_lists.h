#pragma once
// The drop-down lists of the main window and the further analyses: every
// entry carries its cube object by handle (CubeObjectRole), so an entry
// whose object was deleted by a reload reads as no object. In the main
// window position 0 is a placeholder meaning "nothing chosen"; an entry
// with no object is a placeholder wherever it stands.

#include "cube/cube_object.h"

#include <QComboBox>

namespace tavro {

/// A drop-down list with its object name and accessible name, wide enough
/// for a usual name and showing 20 entries when open.
QComboBox *NamedCombo(QWidget *owner, const char *name, const QString &accessible);

/// Empties the list and gives it its placeholder, selected.
void ResetList(QComboBox *list, const QString &placeholder);

/// Appends an entry carrying `object`.
void AddEntry(QComboBox *list, const QString &text, TLocalCubeObject *object);

/// Inserts an entry in text order (letter case ignored) among the entries
/// from position `from` on (after the placeholder by default); entries of
/// equal text keep the order they came in.
void AddSorted(QComboBox *list, const QString &text, TLocalCubeObject *object, int from = 1);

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

/// The first entry whose trimmed text equals `text` trimmed, letter case
/// ignored; -1 when none.
int FindTextNoCase(const QComboBox *list, const QString &text);

/// Draws the list's entries, open and chosen alike, as station lists are
/// drawn (TStationItemDelegate, without the trading marks): a combination
/// station in bold blue.
void UseStationDrawing(QComboBox *list);

} // namespace tavro
