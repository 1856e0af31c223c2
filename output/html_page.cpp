#include "output/html_page.h"

#include "output/output_files.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <vector>

namespace tavro {

namespace {

QString escaped(const QString &text) { return text.toHtmlEscaped(); }

QString row(const QString &label, const QString &text) {
  return QStringLiteral("<tr><td>") + escaped(label + text) + QStringLiteral("</td></tr>");
}

enum class TCharset { Undeclared, Utf8, Other };

// The character set a template declares; `page` has one character per
// unit of the template (its bytes read as Latin-1, or its text).
TCharset declaredCharset(const QString &page) {
  static const QRegularExpression charset(
      QStringLiteral(R"(charset\s*=\s*["']?\s*([A-Za-z0-9_.:-]+))"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = charset.match(page);
  if (!m.hasMatch())
    return TCharset::Undeclared;
  const QString name = m.captured(1).toLower();
  return name == QLatin1String("utf-8") || name == QLatin1String("utf8") ? TCharset::Utf8
                                                                         : TCharset::Other;
}

// Every character beyond ASCII as a numeric character reference.
QByteArray asciiWithReferences(const QString &text) {
  QByteArray out;
  out.reserve(text.size());
  for (const char32_t c : text.toUcs4()) {
    if (c < 0x80)
      out += char(c);
    else
      out += "&#" + QByteArray::number(uint(c)) + ';';
  }
  return out;
}

// Where a charset declaration goes: after the first <head ...> tag, else
// after the first <html ...> tag, else at the start.
qsizetype metaPosition(const QString &page) {
  for (const char *tag : {"head", "html"}) {
    const QRegularExpression open(QStringLiteral("<%1(\\s[^>]*)?>").arg(QLatin1String(tag)),
                                  QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = open.match(page);
    if (m.hasMatch())
      return m.capturedEnd();
  }
  return 0;
}

// What goes where in a template: the blocks at the first of their
// placeholders and, when it declares no character set, the declaration.
// Both places are found in the template itself, so a block that happens to
// hold a placeholder's text is never filled in turn. From the back, so
// that replacing them one after the other keeps the earlier positions.
struct TPlace {
  qsizetype at;
  qsizetype length;
  const QString *block; // null for the declaration
};
std::vector<TPlace> placesIn(const QString &page, TCharset charset, const QString &conditions,
                             const QString &data) {
  std::vector<TPlace> places;
  for (const auto &[placeholder, block] : {std::pair{QLatin1String("[CONDITIONS]"), &conditions},
                                           std::pair{QLatin1String("[DATA]"), &data}}) {
    const qsizetype at = page.indexOf(placeholder);
    if (at >= 0)
      places.push_back({at, placeholder.size(), block});
  }
  if (charset == TCharset::Undeclared)
    places.push_back({metaPosition(page), 0, nullptr});
  std::sort(places.begin(), places.end(), [](const TPlace &a, const TPlace &b) {
    // At one position the placeholder goes before the insertion.
    return a.at != b.at ? a.at > b.at : a.length > b.length;
  });
  return places;
}

const QLatin1String Utf8Declaration{"<meta charset=\"utf-8\">"};

} // namespace

QByteArray DefaultHtmlTemplate() {
  return QByteArrayLiteral(
      "<HTML><BODY><TABLE>[CONDITIONS]</TABLE><BR><BR><TABLE>[DATA]</TABLE></BODY></HTML>");
}

QString ConditionsRows(const TReportConditions &c, const QString &today) {
  QString rows = QStringLiteral("<tr><td>Produced by</td><td>") + escaped(c.producer) +
                 QStringLiteral("</td></tr>");
  rows += row(QStringLiteral("On "), today);
  const auto optional = [&rows](const char *label, const TConditionControl &control) {
    if (control.chosen)
      rows += row(QLatin1String(label), control.text);
  };
  optional("TSA Station = ", c.tsaStation);
  optional("Aware Station = ", c.awareStation);
  optional("First Preference Station = ", c.firstPrefStation);
  optional("Second Preference Station = ", c.secondPrefStation);
  optional("Reporting Station = ", c.reportingStation);
  rows += row(QStringLiteral("Reporting Period = "), c.reportingPeriod.text);
  optional("Where Listened = ", c.whereListened);
  if (c.dayPartGroup.chosen) { // the day part comes with its group, even at "- None -"
    rows += row(QStringLiteral("DayPart Group = "), c.dayPartGroup.text);
    rows += row(QStringLiteral("DayPart = "), c.dayPart.text);
  }
  optional("Listeners To = ", c.listenersTo);
  optional("Not Listeners To = ", c.notListenersTo);
  rows += row(QStringLiteral("Audience = "), c.audience.text);
  if (c.AnyIndexMeasure()) {
    rows += row(QStringLiteral("Index Station = "), c.indexStation.text);
    rows += row(QStringLiteral("Index Audience = "), c.indexAudience.text);
  }
  if (c.surveyEnabled)
    rows += row(QStringLiteral("TAVRO Survey = "), c.survey.text);
  optional("Day of Week = ", c.dayOfWeek);
  optional("Time Band = ", c.timeBand);
  return rows;
}

QString DataRows(const TResultTable &table, bool invert, int blockColumns) {
  const TResultTable shown = invert ? table.Transposed() : table;
  // Inverted, the first column holds the headings: the label of each row.
  const int labels = std::clamp(invert ? 1 : table.LabelColumns(), 0, shown.ColumnCount());
  const int values = shown.ColumnCount() - labels;
  const int perBlock = blockColumns > 0 && blockColumns < values ? blockColumns : values;
  QString rows;
  for (int first = labels; first < shown.ColumnCount() || first == labels;
       first += std::max(perBlock, 1)) {
    if (first > labels)
      rows += QStringLiteral("<tr><td>&nbsp;</td></tr>"); // between column blocks
    for (const QStringList &cells : shown.Rows()) {
      rows += QStringLiteral("<tr>");
      // Without the blanks the grid keeps before headings for its sort
      // buttons.
      const auto cell = [&](int c) {
        rows +=
            QStringLiteral("<td>") + escaped(cells.value(c).trimmed()) + QStringLiteral("</td>");
      };
      for (int c = 0; c < labels; ++c)
        cell(c);
      for (int c = first; c < std::min<int>(first + perBlock, int(cells.size())); ++c)
        cell(c);
      rows += QStringLiteral("</tr>");
    }
    if (perBlock <= 0)
      break;
  }
  return rows;
}

QByteArray FillHtmlTemplate(const QByteArray &htmlTemplate, const QString &conditions,
                            const QString &data) {
  const QString bytes = QString::fromLatin1(htmlTemplate); // one character per byte
  const TCharset charset = declaredCharset(bytes);
  QByteArray page = htmlTemplate;
  for (const TPlace &p : placesIn(bytes, charset, conditions, data))
    page.replace(p.at, p.length,
                 !p.block                     ? QByteArray(Utf8Declaration.data())
                 : charset == TCharset::Other ? asciiWithReferences(*p.block)
                                              : p.block->toUtf8());
  return page;
}

QString FillHtmlTemplateText(const QString &templateText, const QString &conditions,
                             const QString &data) {
  QString page = templateText;
  for (const TPlace &p : placesIn(templateText, declaredCharset(templateText), conditions, data))
    page.replace(p.at, p.length, p.block ? *p.block : QString(Utf8Declaration));
  return page;
}

QByteArray ReportAsHtml(const QString &templatePath, const TReportConditions &conditions,
                        const TResultTable &table, const QString &today, int blockColumns) {
  const QString conditionsBlock = ConditionsRows(conditions, today);
  const QString dataBlock = DataRows(table, conditions.invertOutput, blockColumns);
  return FillHtmlTemplate(ReadOrCreateTemplate(templatePath, DefaultHtmlTemplate()),
                          conditionsBlock, dataBlock);
}

TPrintSource PrintSourceOf(const QString &templatePath, const TReportConditions &conditions,
                           const TResultTable &table, const QString &today) {
  TPrintSource source;
  source.htmlTemplate = ReadOrCreateTemplate(templatePath, DefaultHtmlTemplate());
  source.conditions = ConditionsRows(conditions, today);
  source.table = table;
  source.invert = conditions.invertOutput;
  return source;
}

QString DecodeHtmlPage(const QByteArray &page) {
  QStringDecoder decoder = QStringDecoder::decoderForHtml(page);
  if (!decoder.isValid())
    decoder = QStringDecoder(QStringDecoder::Utf8);
  return decoder.decode(page);
}

} // namespace tavro
