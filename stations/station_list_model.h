#pragma once
// The rows of the station dialogs' lists: a fixed set of entries (texts
// with their stations, held by handle) of which some are shown, in a given
// order. Refiltering replaces the shown rows in one model reset, which is
// what keeps typing in "Station Search" quick on a thousand stations.
//
// Used by TfrmStationSearch for its result list and its full list.

#include "cube/cube_object.h"
#include "stations/station_offer.h"

#include <QAbstractListModel>

#include <vector>

namespace tavro {

class TStationListModel : public QAbstractListModel {
  Q_OBJECT
public:
  /// StationRole answers the entry station's TCubeHandle.
  enum Roles { StationRole = Qt::UserRole + 1 };

  explicit TStationListModel(QObject *parent = nullptr);

  /// New entries, all shown in their order.
  void SetEntries(const std::vector<TStationOffer> &offers);
  /// Shows these entries (positions in the entries), in this order.
  void SetRows(const std::vector<int> &rows);

  int EntryCount() const { return int(m_texts.size()); }
  const QString &EntryText(int entry) const { return m_texts.at(size_t(entry)); }
  /// The entry's station; none when it is gone.
  TLocalStation *EntryStation(int entry) const;
  /// The entry shown at a row; -1 outside the rows.
  int EntryAt(int row) const;
  const std::vector<int> &Rows() const { return m_rows; }

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;

private:
  std::vector<QString> m_texts;
  std::vector<TCubeHandle> m_stations;
  std::vector<int> m_rows;
};

} // namespace tavro
