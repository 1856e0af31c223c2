#pragma once
// The answer text of a Standard Report request and the operations on it
// that need no window: ordering its rows, joining the answers of a series
// of calls, and formatting one value.
//
// The answer: lines ended by the two characters backslash and "n", fields
// separated by "~", the heading line first; a single call's answer ends
// with a totals line whose label begins "zz(" and the periodicity digit.

#include "report/measures.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace tavro {

/// The row separator of answer texts: backslash and "n".
inline constexpr QLatin1String RowSeparator{"\\n"};

/// Which measures are ticked, in measure order.
using TMeasureFlags = std::array<bool, MeasureCount>;

/// The sort state of a report: sortColumn is 0 for the row label or a
/// measure code 1..15; sortDirection 0 ascending, 1 descending, 2 none.
struct TSortState {
  int sortColumn = 0;
  int sortDirection = 0;
};

/// Field position of sort code `code` among the answer's columns: 0 for
/// the label; for a measure code, 1 + the ticked measures before that
/// measure in the measure list.
int SortKeyColumn(int code, const TMeasureFlags &flags);

/// The sort code of the measure shown in column `column` (1-based among
/// the ticked measures), or nothing when that column's measure has no code.
std::optional<int> SortCodeOfColumn(int column, const TMeasureFlags &flags);

/// The answer with its data rows ordered: by the preferred order (a text of
/// "~"-ended labels) when one is given and the sort column is the label,
/// else by the sort column; the heading stays first and the totals line
/// last. With sortDirection 2 and no preferred order nothing changes.
QString SortResult(const QString &answer, const TSortState &sort, const TMeasureFlags &flags,
                   const QString &preferredOrder = QString());

/// The built-in order of the days of the week, used when a "Day of Week"
/// breakdown has no stored order.
QString DayOfWeekOrder();

/// Appends the rows of one answer of a series of calls to `accumulator`,
/// each prefixed by `label` and "~": the heading line, the totals line and
/// anything after it, and a last fragment without a row separator are left
/// out.
void AppendSubRows(QString &accumulator, const QString &label, const QString &subAnswer);

/// The heading line of an answer, up to and including its first row
/// separator (the whole text when it has none).
QString HeaderLine(const QString &answer);

/// Reads a value of an answer: "." as the decimal separator first (the
/// service's form), then the user's locale.
std::optional<double> ReadAnswerNumber(const QString &text, const QLocale &locale = QLocale());

/// The measure a column title names: the title trimmed; with an Across
/// breakdown the part after the last "-"; "Share" and "TSA Population"
/// mapped to their measure captions. Answers the measure's position, or
/// nothing when the title names no measure.
std::optional<int> MeasureOfTitle(const QString &title, bool acrossChosen);

struct TFormatOptions {
  bool acrossChosen = false;
  bool dailyAverages = false; // "Daily Averages" shown and ticked
  /// Decimals for a column whose title names no measure.
  int fallbackDecimals = 2;
};

/// The text shown for one value cell: the number with the measure's decimal
/// places and thousands separators of `locale`, Impacts and Hours divided
/// by 7 for daily averages. Text that is not a number is shown unchanged.
QString FormatCell(const QString &text, const QString &title, const TDecimalsTable &decimals,
                   const TFormatOptions &options, const QLocale &locale = QLocale());

/// How the value cells of one column are shown (FormatCell's rule worked
/// out once per column rather than once per cell).
struct TColumnFormat {
  int places = 2;
  bool perDay = false; // divided by 7
};
TColumnFormat ColumnFormat(const QString &title, const TDecimalsTable &decimals,
                           const TFormatOptions &options);
QString FormatCell(const QString &text, const TColumnFormat &format,
                   const QLocale &locale = QLocale());

/// The figure of a value cell: its number at the precision the service
/// sent it (divided by 7 already for daily averages) and the decimal
/// places its text shows it with. Percentages are percentage points
/// (12.34 for 12.34 %), as the grid shows them.
struct TFigure {
  double value = 0;
  int places = 0;
  bool operator==(const TFigure &) const = default;
};

/// A value of the answer as a cell of a column of `format` shows it: the
/// text FormatCell writes and the figure behind it (none for a text that
/// is no number, nor for a number that is not finite).
struct TShownValue {
  QString text;
  std::optional<TFigure> figure;
};
TShownValue ShowValue(const QString &text, const TColumnFormat &format,
                      const QLocale &locale = QLocale());

/// The totals label for a totals line label "zz(D)...": "Total (Q)" for
/// D = 1, "Total (H)" for 2, "Total (Y)" otherwise.
QString TotalsLabel(const QString &totalsLineLabel);

/// Splits an answer into lines of fields (a last line without a row
/// separator counts too; an empty last line does not).
QList<QStringList> SplitAnswer(const QString &answer);

} // namespace tavro
