#pragma once
// Radio groups read by index, for the further analyses' dialogs (their
// drop-down lists are those of widgets/combo_lists.h).

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;

namespace tavro {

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

} // namespace tavro
