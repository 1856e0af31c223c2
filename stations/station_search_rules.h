#pragma once
// The rules of the station search and of station categories that need no
// window: the name and category filters of "Station Search", the category
// names a set of stations offers, and the edits of a category text. The
// dialogs (stations/frm_station_search.h, stations/frm_categorize_stations.h)
// show them.
//
// A category text holds category names each followed by ";" ("News;Local;").
// A station belongs to category c when ";"+c+";" occurs in ";"+text: whole
// names, letter case counting. The search's category filter is looser on
// purpose: it lists every station whose text contains the category name
// anywhere, letter case ignored, so "News" also finds "Newstalk;".
//
// The category store ("stationcategories.ini", section "Categories") keeps
// one text per industry code, so stations sharing a code share their
// categories: SetSharedCategoryText gives the new text to every station of
// the code at once, and what the user sees is what the store will hold
// (otherwise the station written last at the end of the run would decide).

#include <QString>
#include <QStringList>

#include <vector>

namespace tavro {

class TLocalStation;
class TLocalStationList;

/// Positions of the search's "Trading" group.
enum TSearchTrading : int { stTrading = 0, stReporting = 1, stTradingAll = 2 };
/// Positions of the search's "Airtime / Sponsorship" group.
enum TSearchAirtime : int { saAirtime = 0, saSponsorship = 1, saAirtimeAll = 2 };

/// What the filters read of one offered entry.
struct TSearchEntry {
  QString text;
  int trading = 0;
  int sponsorship = 0;
  int airtime = 0;
  QString categoryText;
};

/// The name filter: positions of the entries, in order, whose text
/// contains `search` (letter case ignored; an empty search takes all),
/// whose text is not listed yet (letter case ignored), and that pass the
/// trading and airtime choices.
std::vector<int> FilterByName(const std::vector<TSearchEntry> &entries, const QString &search,
                              int trading, int airtime);

/// The category filter, on choosing `category`: of the entries `listed`
/// now, those whose category text contains `search` stay (none when the
/// search is empty); then every entry whose category text contains the
/// category name (letter case ignored both times) and whose text is not
/// listed yet is added in entry order. The trading and airtime choices do
/// not apply.
std::vector<int> FilterByCategory(const std::vector<TSearchEntry> &entries,
                                  const std::vector<int> &listed, const QString &search,
                                  const QString &category);

/// The category names of these texts: every ";"-ended name, without
/// repeats, in the order first met. Empty names are skipped.
QStringList CategoryNames(const QStringList &categoryTexts);

/// Whether the text holds the whole name `category`.
bool InCategory(const QString &categoryText, const QString &category);
/// The text with `category` and its ";" added at its end (unchanged when
/// already in); a text whose last name lacks its ";" gets one first.
QString WithCategory(const QString &categoryText, const QString &category);
/// The text with every whole `category` and its ";" taken out.
QString WithoutCategory(const QString &categoryText, const QString &category);

/// Why `name` cannot be a new category (empty when it can): it is empty
/// or holds ";", which ends a name in the category texts.
QString CategoryNameProblem(const QString &name);

/// Gives `text` to the station and to every station of `stations` with
/// the same industry code, and writes it to the category store. A station
/// without an industry code changes alone and is not stored.
void SetSharedCategoryText(TLocalStationList &stations, TLocalStation &station,
                           const QString &text);

} // namespace tavro
