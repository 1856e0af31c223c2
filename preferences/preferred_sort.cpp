/*
 * Builds the keys under which a breakdown's preferred row order is stored, reads, writes and
 * clears those orders in the "Sort Orders" section of the analyser settings, and turns a stored
 * value plus the report's current rows into the list the sort dialog edits. A stored value is a
 * run of entries each ending in "~". PreferredOrderFor falls back from the specific key to the
 * plain question name and, for "Day of Week", to DayOfWeekOrder.
 */
#include "preferences/preferred_sort.h"

#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"
#include "report/result_table.h"
#include "report/result_text.h"

namespace tavro {

namespace {
const QString Section = QStringLiteral("Sort Orders");
constexpr int DayPartsQuestion = -4;
} // namespace

QString SortOrderKey(const TSortOrderKeyParts &p) {
  const QString join = QStringLiteral(" - ");
  // A day-part breakdown is recognised by question number or by name, but gets the group suffix
  // only when a group is chosen; otherwise it falls through to the plain name.
  if ((p.questionId == DayPartsQuestion || p.questionName == QLatin1String("Day Part")) &&
      !p.dayPartGroupName.isEmpty())
    return p.questionName + join + p.dayPartGroupName;
  if (p.questionName == QLatin1String("Audience"))
    return p.questionName + join + p.audienceSetName;
  if (p.questionName == QLatin1String("Station"))
    return p.questionName + join + p.stationSetName;
  return p.questionName;
}

QString ReadSortOrder(const QString &key) {
  return TMyIniFile(AnalyserSettingsStore).ReadString(Section, key, QString());
}

void WriteSortOrder(const QString &key, const QStringList &entries) {
  QString value;
  for (const QString &entry : entries)
    value += entry + QLatin1Char('~');
  TMyIniFile(AnalyserSettingsStore).WriteString(Section, key, value);
}

void ClearSortOrder(const QString &key) {
  TMyIniFile(AnalyserSettingsStore).DeleteKey(Section, key);
}

QString PreferredOrderFor(const TSortOrderKeyParts &parts) {
  QString order = ReadSortOrder(SortOrderKey(parts));
  // Falls back to the question's own name, so one order can serve every set or group of that
  // question.
  if (order.isEmpty())
    order = ReadSortOrder(parts.questionName);
  if (order.isEmpty() && parts.questionName == QLatin1String("Day of Week"))
    order = DayOfWeekOrder();
  return order;
}

QStringList MergedSortEntries(const QString &storedValue, const QStringList &currentLabels) {
  QString value = storedValue;
  for (const QString &label : currentLabels)
    if (!(QLatin1Char('~') + value).contains(QLatin1Char('~') + label + QLatin1Char('~')))
      value += label + QLatin1Char('~');
  QStringList entries = value.split(QLatin1Char('~'));
  // Splitting "B~A~" gives "B", "A" and an empty last piece; an empty value gives just that empty
  // piece, so the result is then empty.
  entries.removeLast(); // after the last "~"
  return entries;
}

QStringList RowLabels(const TResultTable &table) {
  QStringList labels;
  // With totals shown, the last row is left out: for six rows, rows 1 to 4 are read, row 0 never.
  const int last = table.RowCount() - (table.TotalsShown() ? 1 : 0);
  for (int r = 1; r < last; ++r) {
    const QString label = table.Cell(r, 0);
    if (label.trimmed() != QLatin1String("Total"))
      labels << label;
  }
  return labels;
}

} // namespace tavro
