#pragma once
// TResultTable: the Standard Report's result as the grid shows it, free of
// widgets. Row 0 holds the column headings, column 0 (and column 1 for a
// second Down breakdown) the row labels; every other cell is a value
// formatted as displayed. The grid, the chart, the HTML page, printing,
// the text and spreadsheet exports and the presentation slides all read
// this one table, never the widgets.
//
// A value cell that shows a number also carries its figure (TFigure): the
// number as exact as the service sent it and the places its text shows.
// Each output takes what it needs: the grid, the HTML page, printing and
// the text exports the shown text; the workbook the whole figure under a
// number format of its places; the charts the figure's value. Nothing
// reads a figure back out of its text. Cells that show no number ("n/a",
// "-", labels, headings) have no figure. BuildResultTable makes a cell's
// text and figure together from the service's value and its column's
// format (ShowValue: the measure's places, daily averages divided by 7,
// the locale's separators), so the two never disagree.
//
// BuildResultTable turns an ordered answer text (SortResult's output) into
// the table: it is the first half of filling the grid, the view only sizes
// its columns afterwards.
//
// Quirks kept from the grid: headings carry nine leading blanks (room for
// the sort button); a single call's totals line is labelled "Total (Q)",
// "Total (H)" or "Total (Y)" by its periodicity digit and left out when the
// Down question's totals are switched off.

#include "report/result_text.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tavro {

/// What filling the grid needs besides the answer.
struct TGridOptions {
  TDecimalsTable decimals{};
  TFormatOptions format;
  bool secondDownInUse = false;
  /// Totals setting of the Down question (true without one).
  bool totalsEnabled = true;
};

class TResultTable {
public:
  TResultTable() = default;
  /// `rows` are made rectangular: short rows are padded with empty cells.
  /// No cell has a figure until SetFigure gives it one.
  TResultTable(QList<QStringList> rows, int labelColumns, bool totalsShown);

  bool IsEmpty() const { return m_rows.isEmpty(); }
  /// Rows including the heading row.
  int RowCount() const { return int(m_rows.size()); }
  int ColumnCount() const { return m_columns; }
  /// The cell as displayed; empty outside the table.
  QString Cell(int row, int column) const;
  /// The cell's figure; nothing for a cell that shows no number and
  /// outside the table.
  std::optional<TFigure> Figure(int row, int column) const;
  /// Gives a cell inside the table its figure (a non-finite value takes
  /// it away).
  void SetFigure(int row, int column, TFigure figure);
  const QList<QStringList> &Rows() const { return m_rows; }
  /// Row 0: the column headings as displayed.
  QStringList Headings() const { return m_rows.value(0); }

  /// Columns before this one hold labels (1, or 2 with a second Down).
  int LabelColumns() const { return m_labelColumns; }
  /// Whether the last row is the totals row of a single call's answer.
  bool TotalsShown() const { return m_totalsShown; }

  /// Rows become columns ("Invert Output"): cell (r, c) moves to (c, r).
  /// The flags stay as they are (a shown totals row becomes the last
  /// column).
  TResultTable Transposed() const;

  /// The value a chart plots for a cell: its figure's value, 0 for a cell
  /// without one.
  double ChartValue(int row, int column) const;

private:
  QList<QStringList> m_rows;
  /// Row by row, RowCount() x ColumnCount() once a cell has a figure; a
  /// cell without one holds NaN.
  std::vector<double> m_values;
  std::vector<signed char> m_places;
  int m_columns = 0;
  int m_labelColumns = 1;
  bool m_totalsShown = false;
};

/// Some cells of a table: the given table rows (row 0 is the headings) and
/// columns, in the order given, as TAB-separated lines ending in "\n"
/// (cells trimmed, a TAB inside a cell written as a blank) ...
QString CellsAsText(const TResultTable &table, const std::vector<int> &rows,
                    const std::vector<int> &columns);
/// ... and as an HTML table (texts escaped; the heading row, when row 0
/// is among the rows, in <th> cells), for pasting into a spreadsheet or a
/// word processor.
QString CellsAsHtml(const TResultTable &table, const std::vector<int> &rows,
                    const std::vector<int> &columns);

/// The tooltip of a column heading: the title, and for a measure what its
/// figures count ("Reach\npeople, 000s"). Across titles ("15-24 - Reach")
/// name their measure after the last "-".
QString HeadingTooltip(const QString &title);

/// The table the grid shows for an ordered answer text: headings, labels,
/// values formatted with the decimals (in `locale`) and carrying their
/// figures, the totals label or the totals row left out. An empty text
/// gives an empty table.
TResultTable BuildResultTable(const QString &orderedAnswer, const TGridOptions &options,
                              const QLocale &locale = QLocale());

} // namespace tavro
