#pragma once
// The report as tab-separated text ("Export to Text"), the grid as CSV
// (the tool bar's "Export to CSV"), and the heading lines they share with
// the spreadsheet export.
//
// The text: optionally the heading lines (the selections behind the
// result, one "Label = text" line per control), then one line per grid
// row (per grid column with "Invert Output"), its cells trimmed of blanks
// and control characters at both ends and joined by one TAB. No quoting:
// a TAB inside a cell stays. Lines end in "\n" while the text is built
// (that is what the clipboard gets); the file has CR LF after every line,
// UTF-8 without a byte-order mark.
//
// The heading lines differ from the HTML conditions block: no line is left
// out for a control at its first entry, and there are no preference lines.

#include "report/report_conditions.h"
#include "report/result_table.h"

#include <QString>
#include <QStringList>

namespace tavro {

/// The text with blanks and control characters (anything up to U+0020)
/// removed at both ends.
QString TrimCell(const QString &text);

enum class THeadingKind {
  Text,     // the text export: with the "Aware Station" line
  Workbook, // the spreadsheet export: without it
};

/// The heading lines, without line ends. `today` is the date as shown.
QStringList HeadingLines(const TReportConditions &conditions, const QString &today,
                         THeadingKind kind);

/// The grid's lines: trimmed cells joined by TAB, transposed when `invert`.
QStringList GridLines(const TResultTable &table, bool invert);

/// The grid as a CSV file holds it (the tool bar's "Export to CSV"):
/// trimmed cells separated by commas, quoted as RFC 4180 says (a cell
/// holding a comma, a quote or a line end is put in quotes, its quotes
/// doubled), every row ended by CR LF, UTF-8 without a byte-order mark.
QByteArray GridAsCsv(const TResultTable &table, bool invert);

/// The whole text as built: heading lines when `withHeading`, then the
/// grid lines, every line ended by "\n".
QString ReportAsText(const TReportConditions &conditions, const TResultTable &table,
                     const QString &today, bool withHeading);

/// The text as the file holds it: every line ended by CR LF, UTF-8, no
/// byte-order mark.
QByteArray TextFileBytes(const QString &text);

} // namespace tavro
