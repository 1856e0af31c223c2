/*
 * Builds the plain-text and CSV forms of a report's grid and the heading lines that go above them.
 * TrimCell cleans every cell. GridLines and GridAsCsv walk the table's rows, after transposing the
 * table when the output is inverted. ReportAsText joins the heading and grid lines with "\n".
 * TextFileBytes then rewrites that text with CR LF line ends as UTF-8 for a file.
 */
#include "output/text_export.h"

namespace tavro {

QString TrimCell(const QString &text) {
  // Two indices move inward past every code unit up to U+0020; for a cell of blanks only, they
  // meet and the result is empty.
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && text.at(first).unicode() <= 0x20)
    ++first;
  while (last > first && text.at(last - 1).unicode() <= 0x20)
    --last;
  return text.mid(first, last - first);
}

QStringList HeadingLines(const TReportConditions &c, const QString &today, THeadingKind kind) {
  QStringList lines;
  const auto line = [&lines](const char *label, const QString &text) {
    lines << QLatin1String(label) + text;
  };
  line("Produced by ", c.producer);
  line("On ", today);
  line("TSA Station = ", c.tsaStation.text);
  // Only the text kind gets the "Aware Station" line; the Workbook kind skips it.
  if (kind == THeadingKind::Text)
    line("Aware Station = ", c.awareStation.text);
  line("Reporting Station = ", c.reportingStation.text);
  line("Reporting Period = ", c.reportingPeriod.text);
  line("Where Listened = ", c.whereListened.text);
  line("DayPart Group = ", c.dayPartGroup.text);
  line("DayPart = ", c.dayPart.text);
  line("Listeners To = ", c.listenersTo.text);
  line("Not Listeners To = ", c.notListenersTo.text);
  line("Audience = ", c.audience.text);
  // The two index lines appear only when some index measure is in use.
  if (c.AnyIndexMeasure()) {
    line("Index Station = ", c.indexStation.text);
    line("Index Audience = ", c.indexAudience.text);
  }
  if (c.surveyEnabled)
    line("TAVRO Survey = ", c.survey.text);
  line("Day of Week = ", c.dayOfWeek.text);
  line("Time Band = ", c.timeBand.text);
  return lines;
}

QStringList GridLines(const TResultTable &table, bool invert) {
  const TResultTable shown = invert ? table.Transposed() : table;
  QStringList lines;
  for (const QStringList &cells : shown.Rows()) {
    QStringList trimmed;
    for (const QString &cell : cells)
      trimmed << TrimCell(cell);
    lines << trimmed.join(QLatin1Char('\t'));
  }
  return lines;
}

QByteArray GridAsCsv(const TResultTable &table, bool invert) {
  const TResultTable shown = invert ? table.Transposed() : table;
  QByteArray bytes;
  for (const QStringList &cells : shown.Rows()) {
    QStringList fields;
    for (const QString &cell : cells) {
      QString field = TrimCell(cell);
      // For example, the cell a"b,c is written as "a""b,c", while a cell without a comma, quote or
      // line end goes out bare.
      if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
          field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'))) {
        field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
      }
      fields << field;
    }
    // Every row, the last included, ends in CR LF.
    bytes += fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
  }
  return bytes;
}

QString ReportAsText(const TReportConditions &conditions, const TResultTable &table,
                     const QString &today, bool withHeading) {
  QStringList lines;
  if (withHeading)
    lines = HeadingLines(conditions, today, THeadingKind::Text);
  lines += GridLines(table, conditions.invertOutput);
  QString text;
  for (const QString &line : lines)
    text += line + QLatin1Char('\n');
  return text;
}

QByteArray TextFileBytes(const QString &text) {
  // Split into lines as a text editor would: "\n" ends a line, and a last
  // piece without one is a line too.
  QStringList lines = text.split(QLatin1Char('\n'));
  // For example, "a\nb\n" splits into "a", "b" and an empty piece, which is dropped, giving
  // "a\r\nb\r\n"; "a\nb" keeps both pieces, and empty text gives no bytes at all.
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  QByteArray bytes;
  for (const QString &line : lines)
    bytes += line.toUtf8() + "\r\n";
  return bytes;
}

} // namespace tavro
