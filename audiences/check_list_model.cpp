/*
 * A flat list model of entries, each holding a text, a cube object reference and a tick, kept in a
 * vector in row order. Row accessors go through entry(), which throws std::out_of_range for a bad
 * row, while Remove and the model overrides quietly ignore one. Ticks change in two ways:
 * SetTicked and SetAllTicked, called from code, emit only dataChanged, while setData, reached from
 * a view, also emits CheckClicked.
 */
#include "audiences/check_list_model.h"

#include "cube/cube_object.h"

#include <stdexcept>

namespace tavro {

TCheckListModel::TCheckListModel(bool sorted, QObject *parent)
    : QAbstractListModel(parent), m_sorted(sorted) {}

const TCheckListModel::Entry &TCheckListModel::entry(int row) const {
  if (row < 0 || row >= Count())
    throw std::out_of_range("check list row " + std::to_string(row) + " of " +
                            std::to_string(Count()));
  return m_entries[size_t(row)];
}

int TCheckListModel::Add(const QString &text, TLocalCubeObject *object) {
  // The scan runs back from the end past entries whose text sorts after the new one, so a new
  // entry lands after any equal text. Example: "a", "c" plus "B" gives row 1.
  int row = Count();
  if (m_sorted)
    while (row > 0 &&
           QString::compare(m_entries[size_t(row - 1)].text, text, Qt::CaseInsensitive) > 0)
      --row;
  beginInsertRows({}, row, row);
  m_entries.insert(m_entries.begin() + row, Entry{text, object, false});
  endInsertRows();
  return row;
}

void TCheckListModel::Remove(int row) {
  if (row < 0 || row >= Count())
    return;
  beginRemoveRows({}, row, row);
  m_entries.erase(m_entries.begin() + row);
  endRemoveRows();
}

void TCheckListModel::Clear() {
  beginResetModel();
  m_entries.clear();
  endResetModel();
}

void TCheckListModel::SetText(int row, const QString &text) {
  // Called only for its range check; in a sorted list the row is not moved after the text changes.
  entry(row);
  m_entries[size_t(row)].text = text;
  emit dataChanged(index(row), index(row), {Qt::DisplayRole});
}

int TCheckListModel::RowOf(const TLocalCubeObject *object) const {
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].object.Get() == object)
      return int(i);
  return -1;
}

void TCheckListModel::SetTicked(int row, bool ticked) {
  entry(row);
  // An unchanged tick emits nothing.
  if (m_entries[size_t(row)].ticked == ticked)
    return;
  m_entries[size_t(row)].ticked = ticked;
  emit dataChanged(index(row), index(row), {Qt::CheckStateRole});
}

void TCheckListModel::SetAllTicked(bool ticked) {
  for (Entry &e : m_entries)
    e.ticked = ticked;
  // One signal covers every row, including rows whose tick did not change; an empty list emits
  // nothing.
  if (!m_entries.empty())
    emit dataChanged(index(0), index(Count() - 1), {Qt::CheckStateRole});
}

QStringList TCheckListModel::TickedTexts() const {
  QStringList texts;
  for (const Entry &e : m_entries)
    if (e.ticked)
      texts << e.text;
  return texts;
}

std::vector<int> TCheckListModel::TickedRows() const {
  std::vector<int> rows;
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].ticked)
      rows.push_back(int(i));
  return rows;
}

int TCheckListModel::rowCount(const QModelIndex &parent) const {
  // A row has no children, as in any flat list.
  return parent.isValid() ? 0 : Count();
}

QVariant TCheckListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= Count())
    return {};
  const Entry &e = m_entries[size_t(index.row())];
  switch (role) {
  case Qt::DisplayRole:
    return e.text;
  case Qt::AccessibleTextRole:
    return m_shownText ? m_shownText(index.row()) : e.text;
  case Qt::CheckStateRole:
    return e.ticked ? Qt::Checked : Qt::Unchecked;
  case ObjectRole:
    return QVariant::fromValue(e.object.Handle());
  default:
    return {};
  }
}

bool TCheckListModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= Count())
    return false;
  const int row = index.row();
  // Any value other than Qt::Checked, PartiallyChecked included, clears the tick. Both signals go
  // out even when the tick did not change.
  m_entries[size_t(row)].ticked = value.toInt() == Qt::Checked;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  emit CheckClicked(row);
  return true;
}

Qt::ItemFlags TCheckListModel::flags(const QModelIndex &index) const {
  if (!index.isValid())
    return Qt::NoItemFlags;
  // Every valid row can be ticked by the user, and that tick reaches the model through setData.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

} // namespace tavro
