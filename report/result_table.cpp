/*
 * Builds the widget-free result table and reads cells, figures and copies back out of it.
 * BuildResultTable splits the ordered answer, formats each value field through its column's format
 * and collects the figures with their row and column. It then constructs the table, which pads the
 * rows, and only afterwards attaches the figures with SetFigure. The figure arrays are allocated
 * on the first SetFigure from the final row count, so a table without figures keeps them empty.
 */
#include "report/result_table.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavro {

TResultTable::TResultTable(QList<QStringList> rows, int labelColumns, bool totalsShown)
    : m_rows(std::move(rows)), m_labelColumns(labelColumns), m_totalsShown(totalsShown) {
  // The first pass finds the widest row and the second pads the others: rows of 3 and 5 fields
  // both end up with 5 cells, so any in-range column can be indexed directly.
  for (const QStringList &row : m_rows)
    m_columns = std::max(m_columns, int(row.size()));
  for (QStringList &row : m_rows)
    while (row.size() < m_columns)
      row << QString();
}

QString TResultTable::Cell(int row, int column) const {
  if (row < 0 || row >= RowCount() || column < 0 || column >= m_columns)
    return {};
  return m_rows[row][column];
}

std::optional<TFigure> TResultTable::Figure(int row, int column) const {
  // An empty m_values means no cell has a figure yet, and it must be checked before indexing.
  if (m_values.empty() || row < 0 || row >= RowCount() || column < 0 || column >= m_columns)
    return std::nullopt;
  // Row-major: in a 4-column table, cell (2, 3) sits at 2*4+3 = 11.
  const size_t at = size_t(row) * size_t(m_columns) + size_t(column);
  if (std::isnan(m_values[at]))
    return std::nullopt;
  return TFigure{m_values[at], m_places[at]};
}

void TResultTable::SetFigure(int row, int column, TFigure figure) {
  if (row < 0 || row >= RowCount() || column < 0 || column >= m_columns)
    return;
  if (m_values.empty()) {
    // Every slot starts as NaN, meaning no figure, with 0 places.
    m_values.assign(size_t(RowCount()) * size_t(m_columns),
                    std::numeric_limits<double>::quiet_NaN());
    m_places.assign(m_values.size(), 0);
  }
  const size_t at = size_t(row) * size_t(m_columns) + size_t(column);
  // A non-finite value is stored as NaN, which Figure then reports as no figure.
  m_values[at] =
      std::isfinite(figure.value) ? figure.value : std::numeric_limits<double>::quiet_NaN();
  // Clamping keeps the places within 0..15, small enough for a signed char.
  m_places[at] = static_cast<signed char>(std::clamp(figure.places, 0, 15));
}

TResultTable TResultTable::Transposed() const {
  QList<QStringList> rows;
  rows.reserve(m_columns);
  for (int c = 0; c < m_columns; ++c) {
    QStringList row;
    row.reserve(m_rows.size());
    for (const QStringList &source : m_rows)
      row << source[c];
    rows << row;
  }
  TResultTable transposed(std::move(rows), m_labelColumns, m_totalsShown);
  if (!m_values.empty()) {
    const size_t count = m_values.size();
    transposed.m_values.resize(count);
    transposed.m_places.resize(count);
    const auto rowCount = size_t(RowCount());
    for (size_t r = 0; r < rowCount; ++r)
      for (size_t c = 0; c < size_t(m_columns); ++c) {
        // The transposed table is rowCount wide, so (r, c) moves to c*rowCount+r. For 3 rows by 2
        // columns, (1, 0) at index 2 moves to 0*3+1 = 1.
        transposed.m_values[c * rowCount + r] = m_values[r * size_t(m_columns) + c];
        transposed.m_places[c * rowCount + r] = m_places[r * size_t(m_columns) + c];
      }
  }
  return transposed;
}

double TResultTable::ChartValue(int row, int column) const {
  const std::optional<TFigure> figure = Figure(row, column);
  return figure ? figure->value : 0.0;
}

QString CellsAsText(const TResultTable &table, const std::vector<int> &rows,
                    const std::vector<int> &columns) {
  QString text;
  for (int r : rows) {
    QStringList cells;
    for (int c : columns)
      cells << table.Cell(r, c).trimmed().replace(QLatin1Char('\t'), QLatin1Char(' '));
    // Every line, the last included, ends with "\n".
    text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
  }
  return text;
}

QString CellsAsHtml(const TResultTable &table, const std::vector<int> &rows,
                    const std::vector<int> &columns) {
  QString html = QStringLiteral("<table>\n");
  for (int r : rows) {
    // Only table row 0 gets <th> cells, wherever it appears in `rows`.
    const QLatin1String cell = r == 0 ? QLatin1String("th") : QLatin1String("td");
    html += QStringLiteral("<tr>");
    for (int c : columns)
      html += QStringLiteral("<%1>%2</%1>").arg(cell, table.Cell(r, c).trimmed().toHtmlEscaped());
    html += QStringLiteral("</tr>\n");
  }
  return html + QStringLiteral("</table>\n");
}

QString HeadingTooltip(const QString &title) {
  QString shown = title.trimmed();
  // Passing true takes the measure name from after the last "-".
  const std::optional<int> measure = MeasureOfTitle(shown, true);
  if (!measure)
    return shown;
  return shown + QLatin1Char('\n') + QString(Measures[size_t(*measure)].unit);
}

TResultTable BuildResultTable(const QString &orderedAnswer, const TGridOptions &options,
                              const QLocale &locale) {
  const QList<QStringList> lines = SplitAnswer(orderedAnswer);
  // An answer with no lines gives the default empty table.
  if (lines.isEmpty())
    return {};
  const QStringList &titles = lines.first();

  QList<QStringList> rows;
  rows.reserve(lines.size());
  QStringList heading;
  for (const QString &title : titles)
    heading << QStringLiteral("         ") + title;
  rows << heading;
  std::vector<TColumnFormat> formats;
  formats.reserve(size_t(titles.size()));
  for (const QString &title : titles)
    formats.push_back(ColumnFormat(title, options.decimals, options.format));
  // Fields beyond the titles are formatted as under an empty title.
  const TColumnFormat untitled = ColumnFormat(QString(), options.decimals, options.format);
  struct TPlacedFigure {
    int row;
    int column;
    TFigure figure;
  };
  std::vector<TPlacedFigure> figures;
  for (qsizetype r = 1; r < lines.size(); ++r) {
    const QStringList &fields = lines[r];
    QStringList row;
    row.reserve(fields.size());
    // The label field is kept exactly as sent and is never read as a number.
    row << fields.value(0);
    for (qsizetype c = 1; c < fields.size(); ++c) {
      TShownValue shown =
          ShowValue(fields[c], c < titles.size() ? formats[size_t(c)] : untitled, locale);
      row << std::move(shown.text);
      if (shown.figure)
        figures.push_back({int(rows.size()), int(c), *shown.figure});
    }
    rows << row;
  }

  // A single call's answer ends with its totals line: label it by its
  // periodicity digit, or leave it out when the Down question's totals are
  // switched off. A last row that is no totals line keeps its label.
  bool totals = false;
  // With a second Down in use, no totals label is applied and the table's totals flag stays false.
  if (rows.size() > 1 && !options.secondDownInUse &&
      rows.last().value(0).startsWith(QLatin1String("zz("))) {
    rows.last()[0] = TotalsLabel(rows.last()[0]);
    totals = true;
  }
  if (totals && !options.totalsEnabled) {
    rows.removeLast();
    totals = false;
  }
  TResultTable table(std::move(rows), options.secondDownInUse ? 2 : 1, totals);
  for (const TPlacedFigure &f : figures)
    table.SetFigure(f.row, f.column, f.figure); // the totals row's are dropped with it
  return table;
}

} // namespace tavro
