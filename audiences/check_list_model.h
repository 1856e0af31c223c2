#pragma once
// The entries of a selector's check list: a text, the cube object the entry
// stands for (held by handle: an object deleted by a reload of its cube
// list reads as none) and a tick. The main window fills the lists from
// the cube; the selectors and the report build read the ticks.
//
// A view may draw an entry with more than its text (the stations' "(T) "
// mark); SetShownText tells the model what is shown, which is then the
// entry's accessible name, so a screen reader says what the eye reads.
//
// A tick the user sets or clears (through a view) is announced by
// checkClicked; ticks set from code (SetTicked) are not, just as setting a
// tick from code fires no click handler.

#include "cube/cube_object.h"

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace tavro {

class TCheckListModel : public QAbstractListModel {
  Q_OBJECT
public:
  // ObjectRole answers the entry object's TCubeHandle.
  enum Roles { ObjectRole = CubeObjectRole };

  // A sorted list keeps its entries in the order of their texts, letter
  // case ignored; entries of equal text stay in the order they were added.
  explicit TCheckListModel(bool sorted = false, QObject *parent = nullptr);

  // Adds an entry, unticked, and answers its row.
  int Add(const QString &text, TLocalCubeObject *object);
  // Removes the entry at `row` (nothing outside the list).
  void Remove(int row);
  void Clear();

  int Count() const { return int(m_entries.size()); }
  QString Text(int row) const { return entry(row).text; }
  void SetText(int row, const QString &text);
  // What a view shows for the entry at a row; the text when not set.
  void SetShownText(std::function<QString(int row)> shownText) {
    m_shownText = std::move(shownText);
  }
  TLocalCubeObject *Object(int row) const { return entry(row).object.Get(); }
  template <class T>
  T *ObjectAs(int row) const {
    return dynamic_cast<T *>(Object(row));
  }
  // The first row whose object is `object`; -1 when none.
  int RowOf(const TLocalCubeObject *object) const;

  bool Ticked(int row) const { return entry(row).ticked; }
  void SetTicked(int row, bool ticked);
  void SetAllTicked(bool ticked);
  QStringList TickedTexts() const;
  std::vector<int> TickedRows() const;

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  bool setData(const QModelIndex &index, const QVariant &value, int role) override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
  // The user ticked or unticked the entry.
  void CheckClicked(int row);

private:
  struct Entry {
    QString text;
    TCubeRef<TLocalCubeObject> object;
    bool ticked = false;
  };
  const Entry &entry(int row) const;

  bool m_sorted;
  std::vector<Entry> m_entries;
  std::function<QString(int row)> m_shownText;
};

} // namespace tavro
