/*
 * Keeps column widths by heading, newest first and at most Limit of them, and converts them to and
 * from one line of text. Set moves a heading to the front, so the order records recency, and
 * FromText replays the pairs oldest first through Set to rebuild the same order.
 */
#include "report/column_widths.h"

#include <QStringList>
#include <QUrl>

namespace tavro {

namespace {

// Every character that would end a heading or a pair is encoded.
QString encoded(const QString &text) {
  // Percent-encoding leaves only unreserved characters, so "=" and "&" in a heading cannot split a
  // pair.
  return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString decoded(const QString &text) {
  return QUrl::fromPercentEncoding(text.toLatin1());
}

} // namespace

void TColumnWidths::Set(const QString &heading, int width) {
  if (heading.isEmpty() || width <= 0)
    return;
  // A heading appears once: setting it again moves it to the front with its new width.
  m_widths.removeIf([&](const QPair<QString, int> &entry) { return entry.first == heading; });
  m_widths.prepend({heading, width});
  while (m_widths.size() > Limit)
    m_widths.removeLast();
}

std::optional<int> TColumnWidths::Find(const QString &heading) const {
  for (const auto &[name, width] : m_widths)
    if (name == heading)
      return width;
  return std::nullopt;
}

QString TColumnWidths::ToText() const {
  QStringList pairs;
  for (const auto &[name, width] : m_widths)
    pairs << encoded(name) + QLatin1Char('=') + QString::number(width);
  return pairs.join(QLatin1Char('&'));
}

TColumnWidths TColumnWidths::FromText(const QString &text) {
  TColumnWidths widths;
  const QStringList pairs = text.split(QLatin1Char('&'), Qt::SkipEmptyParts);
  // Read oldest first, so Set leaves the newest at the head again.
  for (auto pair = pairs.crbegin(); pair != pairs.crend(); ++pair) {
    // Since headings are encoded, the last "=" is the separator; "=80" with no heading and pieces
    // without "=" are skipped.
    const qsizetype equals = pair->lastIndexOf(QLatin1Char('='));
    if (equals <= 0)
      continue;
    bool ok = false;
    const int width = pair->mid(equals + 1).toInt(&ok);
    // A width that is not a number is skipped, and Set drops widths of zero or below.
    if (ok)
      widths.Set(decoded(pair->left(equals)), width);
  }
  return widths;
}

} // namespace tavro
