#pragma once
// Preferred sort orders: the order a user fixed for the rows of a Down
// breakdown, kept in "AnalyserSettings.ini", section "Sort Orders", as the
// row labels each followed by "~". One key per breakdown: the question's
// name, and for a station or audience breakdown the loaded set's name, for
// a day-part breakdown the chosen group's name. The result table applies
// them (SortResult); TfrmPreferredSort edits them.

#include <QString>
#include <QStringList>

namespace tavro {

class TResultTable;

/// What the key of a breakdown depends on.
struct TSortOrderKeyParts {
  QString questionName;     // the Down question's name
  int questionId = 0;       // the Down question's number
  QString dayPartGroupName; // the chosen day-part group; empty for none
  QString stationSetName;   // the loaded station set; empty for none
  QString audienceSetName;  // the loaded audience set; empty for none
};

/// The key: "Day Part - group" for a day-part breakdown with a group
/// chosen; "Audience - set" and "Station - set" (also with no set loaded:
/// "Station - "); otherwise the question's name.
QString SortOrderKey(const TSortOrderKeyParts &parts);

/// The stored order of a key (empty when none).
QString ReadSortOrder(const QString &key);
/// Writes the entries, each followed by "~".
void WriteSortOrder(const QString &key, const QStringList &entries);
/// Removes the key (and only it).
void ClearSortOrder(const QString &key);

/// The order the result table applies for a breakdown: the key's value,
/// for a station, audience or day-part breakdown with nothing stored under
/// its own key the value of the plain question name, and the days in
/// calendar order for "Day of Week" without a stored order.
QString PreferredOrderFor(const TSortOrderKeyParts &parts);

/// The entries the dialog shows: the stored ones in their order, then
/// every current label not among them, in the report's order.
QStringList MergedSortEntries(const QString &storedValue, const QStringList &currentLabels);

/// The labels of a result table's rows (the first column), without its
/// totals row and without rows labelled "Total".
QStringList RowLabels(const TResultTable &table);

} // namespace tavro
