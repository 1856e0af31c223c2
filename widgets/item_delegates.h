#pragma once
// The drawing of the program's station and audience lists: the selectors'
// lists and the drop-down lists of the windows and the further analyses.
// An entry names its cube object by handle under CubeObjectRole.
//
// Stations: "(T) " before a trading station's name, "(R) " before any
// other (where the list marks them: the selectors do, the drop-down lists
// of the analyses do not); a station no longer reporting in red italics, otherwise a
// combination station in bold blue, otherwise regular black; the
// highlighted entry's text in yellow in every case.
//
// Audiences: a standard audience in regular black (white when
// highlighted), a user's own audience in bold blue (yellow when
// highlighted).

#include <QColor>
#include <QString>
#include <QStyledItemDelegate>

namespace tavro {

class TLocalStation;
class TLocalDemographic;

// How an entry is drawn, apart from the widget style.
struct TEntryLook {
  QString text;
  bool bold = false;
  bool italic = false;
  QColor color;            // text colour
  QColor highlightedColor; // text colour of the highlighted entry
};

TEntryLook StationLook(const TLocalStation &station, bool markTrading = true);
TEntryLook AudienceLook(const TLocalDemographic &audience);

class TStationItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  explicit TStationItemDelegate(QObject *parent = nullptr, bool markTrading = true)
      : QStyledItemDelegate(parent), m_markTrading(markTrading) {}

protected:
  void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
  bool m_markTrading;
};

class TAudienceItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;

protected:
  void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

} // namespace tavro
