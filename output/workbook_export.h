#pragma once
// "Export to Excel": the report as a worksheet of a real .xlsx workbook
// (written with libxlsxwriter), opened with the desktop's spreadsheet
// program.
//
// A sheet holds, from A1 on, the heading lines (the selections behind the
// result) as text, then the grid, one row per line and one field per cell
// (transposed with "Invert Output"). Unlike pasted text it stays
// workable: a cell with a figure is a numeric cell holding the whole
// figure as the service sent it, under a number format that shows the
// places the grid shows ("#,##0.00"), so the sheet looks like the grid
// while a planner's sums work on the exact figures. Percentages stay
// percentage points as the grid shows them (12.3456 under "#,##0.00", not
// 0.123456 under "0.00%"): the sheet reads like the grid, and a formula
// that worked on the figures shown keeps working. Texts such as "n/a" and
// "-" stay texts, labels stay texts even when they look like numbers, the
// table's heading row is bold, panes are frozen below it and right of the
// labels, and columns are as wide as their cells. Cells are trimmed and a
// TAB inside one becomes a blank.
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

#include "report/report_conditions.h"
#include "report/result_table.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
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
  /// Kind::Number: the whole figure and its format code ("#,##0.00").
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

/// The number format code for `decimals` places as the grid shows them:
/// "#,##0" and "#,##0.00" for 0 and 2.
QString NumberFormatCode(int decimals);

/// What one value cell of the grid becomes: with a figure its number under
/// the format of its places, else its text (empty when there is none).
/// `shown` is the cell's text, kept for the clipboard and the widths.
TSheetCell ValueCell(const QString &shown, const std::optional<TFigure> &figure);

/// The sheet for the report: heading lines (the spreadsheet's set), then
/// the grid, its figures as numbers.
TWorkbookSheet BuildWorkbookSheet(const TReportConditions &conditions, const TResultTable &table,
                                  const QString &today);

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
