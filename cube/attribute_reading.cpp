/*
 * Reads attributes from XML-like text by plain searching. IndexOfIgnoringAsciiCase finds the
 * pattern of a space, the name and =" for ReadAttribute, which cuts the value up to the next
 * quote. The int, bool and float readers convert that text, and CutAnswer trims an answer down to
 * the inside of its container.
 */
#include "cube/attribute_reading.h"

#include "cube/cube_support.h"

#include <QLocale>

namespace tavro {

namespace {

// Only a-z are folded, so letters outside ASCII must match exactly: "é" and "É" differ.
inline char16_t foldAscii(char16_t c) {
  return (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c;
}

} // namespace

qsizetype IndexOfIgnoringAsciiCase(QStringView text, QStringView needle, qsizetype from) {
  const qsizetype n = text.size();
  const qsizetype m = needle.size();
  if (from < 0)
    from = 0;
  // An empty needle matches at from itself, so from == n still gives n, and a from past the end
  // gives -1.
  if (m == 0)
    return from <= n ? from : -1;
  const char16_t first = foldAscii(needle[0].unicode());
  // Stopping at i + m <= n keeps every text[i + k] below inside the text.
  for (qsizetype i = from; i + m <= n; ++i) {
    if (foldAscii(text[i].unicode()) != first)
      continue;
    qsizetype k = 1;
    while (k < m && foldAscii(text[i + k].unicode()) == foldAscii(needle[k].unicode()))
      ++k;
    if (k == m)
      return i;
  }
  return -1;
}

QString ReadAttribute(QStringView element, QStringView name) {
  QString pattern;
  pattern.reserve(name.size() + 3);
  pattern += QLatin1Char(' ');
  pattern += name;
  pattern += QLatin1String("=\"");
  // The leading space keeps one name from matching inside another. In `<X GUID="a" ID="5"/>`,
  // asking for ID finds " ID=\"" before 5, not "ID=\"" inside GUID.
  const qsizetype at = IndexOfIgnoringAsciiCase(element, pattern);
  if (at < 0)
    return {};
  const qsizetype start = at + pattern.size();
  const qsizetype end = element.indexOf(QLatin1Char('"'), start);
  return (end < 0 ? element.mid(start) : element.mid(start, end - start)).toString();
}

int ReadIntAttribute(QStringView element, QStringView name) {
  bool ok = false;
  const int value = ReadAttribute(element, name).toInt(&ok, 10);
  return ok ? value : 0;
}

bool ReadBoolAttribute(QStringView element, QStringView name) {
  return ReadIntAttribute(element, name) != 0;
}

double ReadFloatAttribute(QStringView element, QStringView name) {
  const QString text = ReadAttribute(element, name);
  bool ok = false;
  const double value = QLocale().toDouble(text, &ok);
  if (!ok)
    throw ECubeError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
  return value;
}

QString CutAnswer(const QString &answer, QStringView closingTag) {
  const qsizetype open = answer.indexOf(QLatin1Char('>'));
  // Without any ">", open is -1 and the whole answer is searched.
  const QStringView inside = QStringView(answer).mid(open + 1);
  const qsizetype close = inside.indexOf(closingTag);
  if (close < 0)
    return {};
  return inside.left(close).toString();
}

} // namespace tavro
