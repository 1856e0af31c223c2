#include "report/result_table.h"

namespace tavro {

TResultTable::TResultTable(QList<QStringList> rows, int labelColumns, bool totalsShown)
    : m_rows(std::move(rows)), m_labelColumns(labelColumns), m_totalsShown(totalsShown) {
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
  return TResultTable(std::move(rows), m_labelColumns, m_totalsShown);
}

double TResultTable::ChartValue(int row, int column, const QLocale &locale) const {
  return ChartValueOf(Cell(row, column), locale);
}

double ChartValueOf(const QString &text, const QLocale &locale) {
  QString t = text.trimmed();
  t.remove(locale.groupSeparator());
  bool ok = false;
  const double value = locale.toDouble(t, &ok);
  return ok ? value : 0.0;
}

QString CellsAsText(const TResultTable &table, const std::vector<int> &rows,
                    const std::vector<int> &columns) {
  QString text;
  for (int r : rows) {
    QStringList cells;
    for (int c : columns)
      cells << table.Cell(r, c).trimmed().replace(QLatin1Char('\t'), QLatin1Char(' '));
    text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
  }
  return text;
}

QString CellsAsHtml(const TResultTable &table, const std::vector<int> &rows,
                    const std::vector<int> &columns) {
  QString html = QStringLiteral("<table>\n");
  for (int r : rows) {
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
  const std::optional<int> measure = MeasureOfTitle(shown, true);
  if (!measure)
    return shown;
  return shown + QLatin1Char('\n') + QString(Measures[size_t(*measure)].unit);
}

TResultTable BuildResultTable(const QString &orderedAnswer, const TGridOptions &options,
                              const QLocale &locale) {
  const QList<QStringList> lines = SplitAnswer(orderedAnswer);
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
  const TColumnFormat untitled = ColumnFormat(QString(), options.decimals, options.format);
  for (qsizetype r = 1; r < lines.size(); ++r) {
    const QStringList &fields = lines[r];
    QStringList row;
    row.reserve(fields.size());
    for (qsizetype c = 0; c < fields.size(); ++c)
      row << (c == 0 ? fields[c]
                     : FormatCell(fields[c], c < titles.size() ? formats[size_t(c)] : untitled,
                                  locale));
    rows << row;
  }

  // A single call's answer ends with its totals line: label it by its
  // periodicity digit, or leave it out when the Down question's totals are
  // switched off. A last row that is no totals line keeps its label.
  bool totals = false;
  if (rows.size() > 1 && !options.secondDownInUse &&
      rows.last().value(0).startsWith(QLatin1String("zz("))) {
    rows.last()[0] = TotalsLabel(rows.last()[0]);
    totals = true;
  }
  if (totals && !options.totalsEnabled) {
    rows.removeLast();
    totals = false;
  }
  return TResultTable(std::move(rows), options.secondDownInUse ? 2 : 1, totals);
}

} // namespace tavro
