/*
 * Keeps each offered entry's text and station handle in two parallel vectors, plus a list of the
 * entry positions shown, so a view row maps to an entry through m_rows. SetEntries replaces the
 * entries and shows all of them in order; SetRows then picks and orders the shown ones. Both work
 * inside one model reset.
 */
#include "stations/station_list_model.h"

#include "cube/local_cube_entities.h"

#include <numeric>

namespace tavro {

TStationListModel::TStationListModel(QObject *parent) : QAbstractListModel(parent) {}

void TStationListModel::SetEntries(const std::vector<TStationOffer> &offers) {
  beginResetModel();
  m_texts.clear();
  m_stations.clear();
  m_texts.reserve(offers.size());
  m_stations.reserve(offers.size());
  for (const TStationOffer &offer : offers) {
    m_texts.push_back(offer.text);
    // An offer without a station is kept as handle 0, so both vectors stay the same length as the
    // texts.
    m_stations.push_back(offer.station ? offer.station->Handle() : TCubeHandle(0));
  }
  m_rows.resize(offers.size());
  std::iota(m_rows.begin(), m_rows.end(), 0);
  endResetModel();
}

void TStationListModel::SetRows(const std::vector<int> &rows) {
  beginResetModel();
  m_rows.clear();
  // Positions outside the entries are dropped, so EntryAt yields a valid entry or -1.
  for (int entry : rows)
    if (entry >= 0 && entry < EntryCount())
      m_rows.push_back(entry);
  endResetModel();
}

TLocalStation *TStationListModel::EntryStation(int entry) const {
  if (entry < 0 || entry >= EntryCount())
    return nullptr;
  return dynamic_cast<TLocalStation *>(ResolveCubeHandle(m_stations[size_t(entry)]));
}

int TStationListModel::EntryAt(int row) const {
  return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)] : -1;
}

int TStationListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TStationListModel::data(const QModelIndex &index, int role) const {
  const int entry = index.isValid() ? EntryAt(index.row()) : -1;
  if (entry < 0)
    return {};
  switch (role) {
  case Qt::DisplayRole:
  case Qt::AccessibleTextRole:
  case Qt::ToolTipRole:
    return m_texts[size_t(entry)];
  case StationRole:
    return QVariant::fromValue(m_stations[size_t(entry)]);
  default:
    return {};
  }
}

} // namespace tavro
