#pragma once
// "Export to Excel": the report as a worksheet of a real .xlsx workbook
// (written with libxlsxwriter), opened with the desktop's spreadsheet
// program.
//
// A sheet holds, from A1 on, the heading lines (the selections behind the
// result) as text, then the grid, one row per line and one field per cell
// (transposed with "Invert Output"). Unlike pasted text it stays
// workable: values are numeric cells (thousands separators removed, the
// measure's decimal places as the number format, "12.5%" as 0.125 shown
// as a percentage), texts such as "n/a" stay texts, labels stay texts even
// when they look like numbers, the table's heading row is bold, panes are
// frozen below it and right of the labels, and columns are as wide as
// their cells. Cells are trimmed and a TAB inside one becomes a blank.
//
// TWorkbookSession gathers one program run's exports in one workbook in
// the user's documents folder ("TAVRO Exports"), named by the date and
// time of its first export; each export adds a sheet and rewrites the file
// in one step with every sheet of the session. What the user did to the
// file is never overwritten: when it was changed or removed since it was
// last written, the next export starts a new session workbook; while a
// spreadsheet program has it open (its lock file lies beside it), the
// session goes on in a new workbook holding all its sheets, which the
// program can open afresh.

#include "report/measures.h"
#include "report/report_conditions.h"
#include "report/result_table.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tavro {

struct TSheetCell {
  enum class Kind { Empty, Text, Number };
  Kind kind = Kind::Empty;
  /// The text as the grid shows it (trimmed, TABs as blanks).
  QString text;
  /// Kind::Number: the value and its format code ("#,##0.00", "0.0%").
  double number = 0;
  QString numberFormat;
};

struct TWorkbookSheet {
  /// The wanted sheet name; the session makes it valid and unique.
  QString name;
  QStringList headingLines;
  /// The table as the sheet shows it (already transposed when inverted).
  QList<QList<TSheetCell>> table;
  /// Leading table rows that are headings (bold, frozen).
  int headerRows = 1;
  /// Leading table columns that are labels (frozen).
  int headerColumns = 1;
};

/// Reads a value as the grid shows it: thousands separators and the
/// decimal point of `locale` (or the service's plain form). Nothing for
/// texts, and for "nan" or "inf".
std::optional<double> ReadShownNumber(const QString &text, const QLocale &locale);

/// The number format code for `decimals` places as the grid shows them:
/// "#,##0" and "#,##0.00" for 0 and 2, "0.0%" for a percentage with 1.
QString NumberFormatCode(int decimals, bool percent = false);

/// What one value cell of the grid becomes: a number with `decimals`
/// places (the places shown in the text when `decimals` is negative), a
/// percentage when it ends in "%", else text.
TSheetCell ValueCell(const QString &shown, int decimals, const QLocale &locale);

/// The sheet for the report: heading lines (the spreadsheet's set), then
/// the grid, values typed by the decimals of each column's measure.
TWorkbookSheet BuildWorkbookSheet(const TReportConditions &conditions, const TResultTable &table,
                                  const TDecimalsTable &decimals, const QString &today,
                                  const QLocale &locale = QLocale());

/// A sheet as the clipboard gets it: heading lines, then the table's cells
/// joined by TAB, every line ended by "\n".
QString SheetAsText(const TWorkbookSheet &sheet);

/// A sheet name the format accepts, unlike every name of `taken` (compared
/// without regard to case): at most 31 characters, none of []:*?/\,
/// no apostrophe first or last, not "History", not empty.
QString SheetName(const QString &wanted, const QStringList &taken);

/// Writes the workbook in one step (a temporary file beside it renamed
/// over it). Raises EOutputError naming the workbook; no file is left
/// behind on failure.
void WriteWorkbook(const QString &path, const QList<TWorkbookSheet> &sheets);

/// <documents>/TAVRO Exports.
QString DefaultExportFolder();

class TWorkbookSession {
public:
  /// `folder` is created when the first export needs it; `clock` gives
  /// the time that names a new workbook.
  explicit TWorkbookSession(QString folder,
                            std::function<QDateTime()> clock = &QDateTime::currentDateTime);

  /// Adds the sheet to the session's workbook, or to a new one (see
  /// above), writes it and answers its path. On failure (EOutputError)
  /// the session is as it was.
  QString AddSheet(TWorkbookSheet sheet);

  /// The workbook last written; empty before the first export.
  const QString &Path() const { return m_path; }
  const QList<TWorkbookSheet> &Sheets() const { return m_sheets; }
  const QString &Folder() const { return m_folder; }

private:
  bool unchangedSinceWritten() const;
  bool openElsewhere() const;
  QString newWorkbookPath() const;

  QString m_folder;
  std::function<QDateTime()> m_clock;
  QString m_path;
  QList<TWorkbookSheet> m_sheets;
  QByteArray m_writtenHash;
};

} // namespace tavro
