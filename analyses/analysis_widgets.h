#pragma once
// Small pieces the further analyses' dialogs share: lists whose entries
// carry cube objects, radio groups read by index, and the delegate that
// draws station lists (a combination station in bold; blue text for a
// combination, black for any other, yellow for the highlighted entry).
//
// The dialogs are modal and keep the cube they were given; an entry's
// object stays valid while the dialog is open, except audiences after a
// reload, which the dialog that reloads refills at once.

#include <QComboBox>
#include <QGroupBox>
#include <QStringList>

class QButtonGroup;

namespace tavro {

class TLocalCubeObject;
class TLocalStation;

/// A drop-down list with its object name and accessible name.
QComboBox *NamedCombo(QWidget *owner, const char *name, const QString &accessible);

/// Appends an entry carrying `object` (none for a placeholder).
void AddObject(QComboBox *list, const QString &text, TLocalCubeObject *object);
/// Inserts an entry in text order, letter case ignored; equal texts keep
/// the order they came in.
void AddObjectSorted(QComboBox *list, const QString &text, TLocalCubeObject *object);
/// The object of the entry at `index`; none for a placeholder or -1.
TLocalCubeObject *ObjectAt(const QComboBox *list, int index);
template <class T>
T *ChosenObject(const QComboBox *list) {
  return dynamic_cast<T *>(ObjectAt(list, list->currentIndex()));
}
/// The first entry whose trimmed text equals `text` trimmed, letter case
/// ignored; -1 when none.
int FindTextNoCase(const QComboBox *list, const QString &text);

/// A titled group of radio buttons, one per caption, read and set by
/// index. Emits `clicked(index)` when the user picks one.
class TRadioGroup : public QGroupBox {
  Q_OBJECT
public:
  TRadioGroup(QWidget *owner, const char *name, const QString &title, const QStringList &captions,
              int columns = 1);
  int ItemIndex() const;
  /// Selects an entry without emitting `clicked`.
  void SetItemIndex(int index);
  /// Selects an entry as a click would.
  void Click(int index);
  int Count() const;

signals:
  void clicked(int index);

private:
  QButtonGroup *m_group;
};

/// Gives a drop-down list the station delegate, for its pop-up entries and
/// its chosen entry alike.
void UseStationDrawing(QComboBox *list);

} // namespace tavro
