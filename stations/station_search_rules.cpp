/*
 * Filters offered entries for the station search and edits category texts made of names each ended
 * by ";". FilterByName walks all entries; FilterByCategory walks the listed positions first and
 * then all entries. Both skip an entry whose case-folded text is already in their set of folded
 * texts, so each text is listed once. The category edits compare with a ";" put in front of the
 * text, so the first name matches like the others. SetSharedCategoryText hands a new text to every
 * station that has the same industry code.
 */
#include "stations/station_search_rules.h"

#include "cube/local_cube_entities.h"

#include <QSet>

namespace tavro {

namespace {

const QLatin1Char Semicolon(';');

// stTrading keeps entries with trading 1 and stReporting those with 0; stTradingAll or any other
// value keeps every entry.
bool passesTrading(const TSearchEntry &e, int trading) {
  switch (trading) {
  case stTrading:
    return e.trading == 1;
  case stReporting:
    return e.trading == 0;
  default:
    return true;
  }
}

// saSponsorship tests the sponsorship flag and saAirtime the airtime flag; any other value keeps
// every entry.
bool passesAirtime(const TSearchEntry &e, int airtime) {
  switch (airtime) {
  case saSponsorship:
    return e.sponsorship == 1;
  case saAirtime:
    return e.airtime == 1;
  default:
    return true;
  }
}

} // namespace

std::vector<int> FilterByName(const std::vector<TSearchEntry> &entries, const QString &search,
                              int trading, int airtime) {
  std::vector<int> rows;
  QSet<QString> listed;
  listed.reserve(qsizetype(entries.size()));
  for (int i = 0; i < int(entries.size()); ++i) {
    const TSearchEntry &e = entries[size_t(i)];
    if (!search.isEmpty() && !e.text.contains(search, Qt::CaseInsensitive))
      continue;
    if (!passesTrading(e, trading) || !passesAirtime(e, airtime))
      continue;
    // The text is recorded only after the filters pass, so a hidden entry does not block a later
    // entry with the same text.
    const QString folded = e.text.toCaseFolded();
    if (listed.contains(folded))
      continue;
    listed.insert(folded);
    rows.push_back(i);
  }
  return rows;
}

std::vector<int> FilterByCategory(const std::vector<TSearchEntry> &entries,
                                  const std::vector<int> &listed, const QString &search,
                                  const QString &category) {
  std::vector<int> rows;
  QSet<QString> texts;
  for (int i : listed) {
    if (i < 0 || i >= int(entries.size()))
      continue;
    const TSearchEntry &e = entries[size_t(i)];
    // An empty search keeps none of the listed entries, so only the category's entries follow, and
    // none at all when the category is empty too.
    if (search.isEmpty() || !e.categoryText.contains(search, Qt::CaseInsensitive))
      continue;
    rows.push_back(i);
    // The kept entries' folded texts, so the category pass below adds no text twice.
    texts.insert(e.text.toCaseFolded());
  }
  if (category.isEmpty())
    return rows;
  for (int i = 0; i < int(entries.size()); ++i) {
    const TSearchEntry &e = entries[size_t(i)];
    if (!e.categoryText.contains(category, Qt::CaseInsensitive))
      continue;
    const QString folded = e.text.toCaseFolded();
    if (texts.contains(folded))
      continue;
    texts.insert(folded);
    rows.push_back(i);
  }
  return rows;
}

QStringList CategoryNames(const QStringList &categoryTexts) {
  QStringList names;
  QSet<QString> seen;
  for (const QString &text : categoryTexts) {
    // Only names ended by ";" count: a tail without one is not a name yet.
    const QStringList parts = text.split(Semicolon);
    // The last part is whatever follows the final ";" (empty for "News;Local;"), so the loop stops
    // one part short.
    for (qsizetype p = 0; p + 1 < parts.size(); ++p) {
      const QString &name = parts[p];
      if (name.isEmpty() || seen.contains(name))
        continue;
      seen.insert(name);
      names << name;
    }
  }
  return names;
}

bool InCategory(const QString &categoryText, const QString &category) {
  if (category.isEmpty())
    return false;
  // Example: "News;Local;" becomes ";News;Local;", which holds ";Local;" but not ";Loc;".
  return (Semicolon + categoryText).contains(Semicolon + category + Semicolon);
}

QString WithCategory(const QString &categoryText, const QString &category) {
  if (category.isEmpty() || InCategory(categoryText, category))
    return categoryText;
  // An empty text or one ending in ";" takes the name at once: "News" plus "Local" gives
  // "News;Local;".
  const bool ended = categoryText.isEmpty() || categoryText.endsWith(Semicolon);
  return categoryText + (ended ? QString() : QString(Semicolon)) + category + Semicolon;
}

QString WithoutCategory(const QString &categoryText, const QString &category) {
  if (category.isEmpty())
    return categoryText;
  QString text = Semicolon + categoryText;
  const QString whole = Semicolon + category + Semicolon;
  // Each replacement may bring the next occurrence's leading ";" back, so
  // repeat until none is left ("News;News;" loses both).
  for (qsizetype at = text.indexOf(whole); at >= 0; at = text.indexOf(whole, at))
    text.replace(at, whole.size(), QString(Semicolon));
  // Drops the ";" put in front above.
  return text.mid(1);
}

QString CategoryNameProblem(const QString &name) {
  if (name.trimmed().isEmpty())
    return QStringLiteral("A category needs a name.");
  if (name.contains(Semicolon))
    return QStringLiteral("A category name cannot contain \";\".");
  return {};
}

void SetSharedCategoryText(TLocalStationList &stations, TLocalStation &station,
                           const QString &text) {
  // Written once to the store (not at all without a code), then given to
  // the code's other stations.
  station.SetCategoryText(text);
  if (station.industryCode.isEmpty())
    return;
  for (TLocalStation *other : stations)
    if (other != &station && other->industryCode == station.industryCode)
      other->InitCategoryText(text);
}

} // namespace tavro
