#pragma once
// The drawing of the selectors' lists.
//
// Stations: "(T) " before a trading station's name, "(R) " before any
// other; a station no longer reporting in red italics, otherwise a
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

TEntryLook StationLook(const TLocalStation &station);
TEntryLook AudienceLook(const TLocalDemographic &audience);

class TStationItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;

protected:
  void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

class TAudienceItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;

protected:
  void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

} // namespace tavro
