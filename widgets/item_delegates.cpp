/*
 * Decides how a station or audience entry looks and applies that look when a list view draws the
 * entry. Each delegate resolves the entry's handle to its object. The look built from that object
 * then overwrites the text, font and colours that the base delegate set.
 */
#include "widgets/item_delegates.h"

#include "cube/local_cube_entities.h"

namespace tavro {

TEntryLook StationLook(const TLocalStation &station, bool markTrading) {
  TEntryLook look;
  look.text =
      markTrading
          ? (station.trading != 0 ? QStringLiteral("(T) ") : QStringLiteral("(R) ")) + station.name
          : station.name;
  look.highlightedColor = Qt::yellow;
  // No longer reporting takes precedence over combination: such a station is red italic even with
  // a make-up string.
  if (station.noLongerReporting) {
    look.italic = true;
    look.color = Qt::red;
  } else if (!station.makeUpString.isEmpty()) {
    look.bold = true;
    look.color = Qt::blue;
  } else {
    look.color = Qt::black;
  }
  return look;
}

TEntryLook AudienceLook(const TLocalDemographic &audience) {
  TEntryLook look;
  look.text = audience.name;
  // An owner of -1 is drawn as a standard audience; any other owner is drawn as a user's own.
  if (audience.owner == -1) {
    look.color = Qt::black;
    look.highlightedColor = Qt::white;
  } else {
    look.bold = true;
    look.color = Qt::blue;
    look.highlightedColor = Qt::yellow;
  }
  return look;
}

namespace {

void apply(QStyleOptionViewItem *option, const TEntryLook &look) {
  option->text = look.text;
  option->font.setBold(look.bold);
  option->font.setItalic(look.italic);
  option->palette.setColor(QPalette::Text, look.color);
  option->palette.setColor(QPalette::HighlightedText, look.highlightedColor);
}

template <class T>
T *objectOf(const QModelIndex &index) {
  return dynamic_cast<T *>(ResolveCubeHandle(index.data(CubeObjectRole).value<TCubeHandle>()));
}

} // namespace

void TStationItemDelegate::initStyleOption(QStyleOptionViewItem *option,
                                           const QModelIndex &index) const {
  // Base options come first, so the model's text and font are filled in. An entry whose handle
  // resolves to no station keeps them unchanged.
  QStyledItemDelegate::initStyleOption(option, index);
  if (const auto *station = objectOf<TLocalStation>(index))
    apply(option, StationLook(*station, m_markTrading));
}

void TAudienceItemDelegate::initStyleOption(QStyleOptionViewItem *option,
                                            const QModelIndex &index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (const auto *audience = objectOf<TLocalDemographic>(index))
    apply(option, AudienceLook(*audience));
}

} // namespace tavro
