#include "report/result_text.h"

#include "foundation/text_utils.h"

#include <QCollator>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace tavro {

namespace {

// The measure position of a sort code, or -1.
constexpr int positionOfCode(int code) {
  for (int i = 0; i < MeasureCount; ++i)
    if (Measures[size_t(i)].sortCode == code)
      return i;
  return -1;
}

// Every code 1..SortCodeCount names exactly one measure.
constexpr bool everyCodeNamed() {
  for (int code = 1; code <= SortCodeCount; ++code)
    if (positionOfCode(code) < 0)
      return false;
  return true;
}
static_assert(everyCodeNamed());

struct TStoredLine {
  QString key;
  QString line;
  QString compareText;          // key + "#" + line, as the rows are compared
  std::optional<double> number; // the key column's value, when it is one
};

} // namespace

// The answer's columns follow the measure list's order, so a measure's
// column is 1 + the ticked measures before it.
int SortKeyColumn(int code, const TMeasureFlags &flags) {
  if (code <= 0)
    return 0;
  int position = positionOfCode(code);
  if (position < 0)
    position = MeasureCount; // not a measure's code: after every measure
  int column = 1;
  for (int i = 0; i < position; ++i)
    if (flags[size_t(i)])
      ++column;
  return column;
}

std::optional<int> SortCodeOfColumn(int column, const TMeasureFlags &flags) {
  if (column <= 0)
    return 0;
  int count = 0;
  for (int i = 0; i < MeasureCount; ++i)
    if (flags[size_t(i)] && ++count == column) {
      if (Measures[size_t(i)].sortCode > 0)
        return Measures[size_t(i)].sortCode;
      return std::nullopt;
    }
  return std::nullopt;
}

QString DayOfWeekOrder() {
  return QStringLiteral("Monday~~~~Tuesday~~~Wednesday~Thursday~~Friday~~~~Saturday~~Sunday~~~~");
}

QString HeaderLine(const QString &answer) {
  const qsizetype at = answer.indexOf(RowSeparator);
  return at < 0 ? answer : answer.left(at + RowSeparator.size());
}

QString SortResult(const QString &answer, const TSortState &sort, const TMeasureFlags &flags,
                   const QString &preferredOrder) {
  if (answer.isEmpty())
    return {};
  const bool preferred = sort.sortColumn == 0 && !preferredOrder.isEmpty();
  if (sort.sortDirection == 2 && !preferred)
    return answer;

  const QString order = QLatin1Char('~') + (preferred ? preferredOrder : QString());
  const int keyColumn = SortKeyColumn(sort.sortColumn, flags);

  const qsizetype headerEnd = answer.indexOf(RowSeparator);
  if (headerEnd < 0)
    return answer;
  QString result = answer.left(headerEnd + RowSeparator.size());

  QStringList lines = answer.mid(headerEnd + RowSeparator.size()).split(RowSeparator);
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  QString totals;
  if (!lines.isEmpty() && lines.last().contains(QLatin1String("zz"))) {
    const QString last = lines.takeLast();
    const qsizetype at = last.indexOf(QLatin1String("zz("));
    // A last row that merely has "zz" in its label keeps its whole text.
    totals = at < 0 ? last : last.mid(at);
  }

  std::vector<TStoredLine> stored;
  stored.reserve(size_t(lines.size()));
  for (const QString &line : lines) {
    // Field keyColumn with the "~" that ends it.
    qsizetype start = 0;
    for (int f = 0; f < keyColumn && start >= 0; ++f) {
      start = line.indexOf(QLatin1Char('~'), start);
      if (start >= 0)
        ++start;
    }
    QString field;
    if (start >= 0) {
      const qsizetype end = line.indexOf(QLatin1Char('~'), start);
      field = end < 0 ? line.mid(start) : line.mid(start, end - start + 1);
    }
    QString key;
    const qsizetype inOrder = order.indexOf(field);
    if (!field.isEmpty() && inOrder >= 0)
      key = QString::number(100000 + inOrder + 1);
    else if (keyColumn > 0)
      key = field.size() >= 19 ? field : QString(19 - field.size(), QLatin1Char('0')) + field;
    else
      key = field == QLatin1String("Total~") ? QStringLiteral("zzzzzzzz") : field;
    // Values sort by their number: the service writes them at full
    // precision, and zero-padded texts of different lengths would put
    // 1234.5 before 999.125.
    std::optional<double> number;
    if (keyColumn > 0 && inOrder < 0)
      number = ReadAnswerNumber(field.endsWith(QLatin1Char('~')) ? field.chopped(1) : field);
    stored.push_back({key, line, key + QLatin1Char('#') + line, number});
  }

  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(stored.begin(), stored.end(), [&](const TStoredLine &a, const TStoredLine &b) {
    if (a.number && b.number && *a.number != *b.number)
      return *a.number < *b.number;
    if (a.number.has_value() != b.number.has_value())
      return a.number.has_value(); // numbers before texts, as padded digits sort
    // Digits within labels compare as numbers: postcode areas AA1, AA2,
    // ..., AA10.
    return NaturalCompare(a.compareText, b.compareText, collator) < 0;
  });
  // The rows are kept whole: the key is held apart from the line, so a
  // label with "#" in it is never cut.
  if (sort.sortDirection == 1)
    std::reverse(stored.begin(), stored.end());
  for (const TStoredLine &s : stored)
    result += s.line + RowSeparator;
  if (!totals.isNull())
    result += totals + RowSeparator;
  return result;
}

void AppendSubRows(QString &accumulator, const QString &label, const QString &subAnswer) {
  const qsizetype headerEnd = subAnswer.indexOf(RowSeparator);
  if (headerEnd < 0)
    return;
  QStringView rest = QStringView(subAnswer).mid(headerEnd + RowSeparator.size());
  const qsizetype totals = rest.indexOf(QLatin1String("zz("));
  if (totals >= 0)
    rest = rest.left(totals);
  qsizetype at;
  while ((at = rest.indexOf(RowSeparator)) >= 0) {
    accumulator += label;
    accumulator += QLatin1Char('~');
    accumulator += rest.left(at + RowSeparator.size());
    rest = rest.mid(at + RowSeparator.size());
  }
}

std::optional<double> ReadAnswerNumber(const QString &text, const QLocale &locale) {
  // The service's plain form ("-1234.5") read directly: a report holds
  // hundreds of thousands of them.
  if (!text.isEmpty() && text.size() < 40) {
    char bytes[40];
    bool plain = true;
    for (qsizetype i = 0; i < text.size() && plain; ++i) {
      const char16_t ch = text.at(i).unicode();
      plain = (ch >= u'0' && ch <= u'9') || ch == u'.' || ch == u'-';
      bytes[i] = char(ch);
    }
    if (plain) {
      double value = 0;
      const char *end = bytes + text.size();
      const auto [at, error] = std::from_chars(bytes, end, value);
      if (error == std::errc() && at == end)
        return value;
    }
  }
  const QString t = text.trimmed();
  if (t.isEmpty())
    return std::nullopt;
  bool ok = false;
  const double c = QLocale::c().toDouble(t, &ok);
  if (ok)
    return c;
  const double l = locale.toDouble(t, &ok);
  if (ok)
    return l;
  return std::nullopt;
}

std::optional<int> MeasureOfTitle(const QString &title, bool acrossChosen) {
  QString name = title.trimmed();
  if (acrossChosen) {
    qsizetype dash;
    while ((dash = name.indexOf(QLatin1Char('-'))) >= 0)
      name = name.mid(dash + 1);
    name = name.trimmed();
  }
  if (name == QLatin1String("Share"))
    name = QStringLiteral("Market Share");
  else if (name == QLatin1String("TSA Population"))
    name = QStringLiteral("Population");
  for (int i = 0; i < MeasureCount; ++i)
    if (name.compare(Measures[size_t(i)].caption, Qt::CaseInsensitive) == 0)
      return i;
  return std::nullopt;
}

TColumnFormat ColumnFormat(const QString &title, const TDecimalsTable &decimals,
                           const TFormatOptions &options) {
  TColumnFormat format;
  const std::optional<int> measure = MeasureOfTitle(title, options.acrossChosen);
  if (options.dailyAverages && measure) {
    const QLatin1String caption = Measures[size_t(*measure)].caption;
    // The week's totals; Hours per Head is the week's hours of a person.
    // AQH Audience and Rating are averages of a quarter-hour: no day's.
    format.perDay = caption == QLatin1String("Impacts") || caption == QLatin1String("Hours") ||
                    caption == QLatin1String("Hours per Head");
  }
  format.places =
      std::clamp(measure ? decimals[size_t(*measure)] : options.fallbackDecimals, 0, 15);
  return format;
}

TShownValue ShowValue(const QString &text, const TColumnFormat &format, const QLocale &locale) {
  const std::optional<double> read = ReadAnswerNumber(text, locale);
  if (!read)
    return {text, std::nullopt};
  const double value = format.perDay ? *read / 7.0 : *read;
  TShownValue shown{locale.toString(value, 'f', format.places), std::nullopt};
  if (std::isfinite(value))
    shown.figure = TFigure{value, format.places};
  return shown;
}

QString FormatCell(const QString &text, const TColumnFormat &format, const QLocale &locale) {
  return ShowValue(text, format, locale).text;
}

QString FormatCell(const QString &text, const QString &title, const TDecimalsTable &decimals,
                   const TFormatOptions &options, const QLocale &locale) {
  return FormatCell(text, ColumnFormat(title, decimals, options), locale);
}

QString TotalsLabel(const QString &totalsLineLabel) {
  const QChar digit = totalsLineLabel.size() > 3 ? totalsLineLabel.at(3) : QChar();
  if (digit == QLatin1Char('1'))
    return QStringLiteral("Total (Q)");
  if (digit == QLatin1Char('2'))
    return QStringLiteral("Total (H)");
  return QStringLiteral("Total (Y)");
}

QList<QStringList> SplitAnswer(const QString &answer) {
  QList<QStringList> rows;
  QStringList lines = answer.split(RowSeparator);
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  for (const QString &line : lines) {
    QStringList fields = line.split(QLatin1Char('~'));
    // A line ends with its last field; a trailing "~" adds no empty field.
    if (fields.size() > 1 && fields.last().isEmpty())
      fields.removeLast();
    rows.push_back(fields);
  }
  return rows;
}

} // namespace tavro
