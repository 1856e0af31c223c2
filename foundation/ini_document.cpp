/*
 * Reads and writes ini text as an IniDocument: sections in file order, each with its entries in
 * order, plus hashes from case-folded names to positions so that lookups ignore case. parse serves
 * both the strict Parse, which fails at the first unreadable line and gives its number, and
 * ParseTolerant, which keeps such lines as raw entries or preamble lines and lists them.
 * ParsePlain takes lines at face value, with no escapes. ToText writes names and values through
 * escape so that Parse reads the same document back.
 */
#include "foundation/ini_document.h"

#include "foundation/text_utils.h"

#include <QStringDecoder>

namespace tavro {

namespace {

enum class Place { Section, Key, Value };

QString folded(const QString &name) { return name.toCaseFolded(); }

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Spaces and tabs around a piece of a line are not part of it.
QStringView trimBlanks(QStringView s) {
  qsizetype begin = 0;
  qsizetype end = s.size();
  while (begin < end && isBlank(s[begin]))
    ++begin;
  while (end > begin && isBlank(s[end - 1]))
    --end;
  return s.mid(begin, end - begin);
}

// C0 controls, DEL and the C1 range get a \xNN escape; tab, CR and LF are caught earlier by their
// own escapes.
bool needsHexEscape(char16_t u) { return u < 0x20 || (u >= 0x7F && u <= 0x9F); }

void appendHex(QString &out, char c, unsigned value, int digits) {
  out += QLatin1Char('\\');
  out += QLatin1Char(c);
  out += QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// Example: a value of two spaces, a=b and one space becomes \s\sa=b\s, while the same text as a
// key becomes \s\sa\=b\s, since only keys escape '='.
QString escape(const QString &text, Place place) {
  const qsizetype n = text.size();
  // Spaces of the leading and the trailing run would be trimmed away on
  // reading, so they are escaped; spaces inside stay readable.
  qsizetype lead = 0;
  while (lead < n && text[lead] == QLatin1Char(' '))
    ++lead;
  qsizetype trail = n;
  while (trail > lead && text[trail - 1] == QLatin1Char(' '))
    --trail;

  QString out;
  out.reserve(n + 8);
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    const char16_t u = c.unicode();
    if (c == QLatin1Char(' ')) {
      out += (i < lead || i >= trail) ? QStringLiteral("\\s") : QStringLiteral(" ");
      continue;
    }
    switch (u) {
    case '\\':
      out += QStringLiteral("\\\\");
      continue;
    case '\n':
      out += QStringLiteral("\\n");
      continue;
    case '\r':
      out += QStringLiteral("\\r");
      continue;
    case '\t':
      out += QStringLiteral("\\t");
      continue;
    default:
      break;
    }
    if (needsHexEscape(u)) {
      appendHex(out, 'x', u, 2);
      continue;
    }
    if (c.isSurrogate()) {
      const bool paired = c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate();
      if (paired) {
        out += c;
        out += text[++i];
      } else {
        appendHex(out, 'u', u, 4);
      }
      continue;
    }
    // A value in quotes would lose them on reading (quotes around a whole
    // value are taken off, as other ini readers do), so its first is escaped.
    const bool quotedValue =
        place == Place::Value && i == 0 && u == '"' && n >= 2 && text[n - 1] == QLatin1Char('"');
    // Keys escape every '=' (the first unescaped one splits key from value) and a leading ';', '#'
    // or '[' that would make the line a comment or a header; section names escape both brackets.
    const bool escaped =
        quotedValue ||
        (place == Place::Key && (u == '=' || (i == 0 && (u == ';' || u == '#' || u == '[')))) ||
        (place == Place::Section && (u == '[' || u == ']'));
    if (escaped)
      out += QLatin1Char('\\');
    out += c;
  }
  return out;
}

// Undoes escape(); returns nothing on a bad escape, with the reason.
std::optional<QString> unescape(QStringView s, QString &error) {
  QString out;
  out.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (c != QLatin1Char('\\')) {
      out += c;
      continue;
    }
    if (i + 1 >= s.size()) {
      error = QStringLiteral("backslash at the end of a text");
      return std::nullopt;
    }
    // An escape is accepted wherever it stands, whatever the place; any other character after a
    // backslash fails the whole text.
    const QChar e = s[++i];
    switch (e.unicode()) {
    case '\\':
      out += QLatin1Char('\\');
      continue;
    case '"':
      out += QLatin1Char('"');
      continue;
    case 'n':
      out += QLatin1Char('\n');
      continue;
    case 'r':
      out += QLatin1Char('\r');
      continue;
    case 't':
      out += QLatin1Char('\t');
      continue;
    case 's':
      out += QLatin1Char(' ');
      continue;
    case '=':
    case ';':
    case '#':
    case '[':
    case ']':
      out += e;
      continue;
    case 'x':
    case 'u': {
      const int digits = e == QLatin1Char('x') ? 2 : 4;
      // i stands on the letter, so the digits are at i+1 to i+digits, and the last must be inside:
      // "\x4" at the end of a text is incomplete.
      if (i + digits >= s.size()) {
        error = QStringLiteral("incomplete \\%1 escape").arg(e);
        return std::nullopt;
      }
      unsigned value = 0;
      for (int d = 1; d <= digits; ++d) {
        const int v = HexDigitValue(s[i + d]);
        if (v < 0) {
          error = QStringLiteral("bad \\%1 escape").arg(e);
          return std::nullopt;
        }
        value = value * 16 + unsigned(v);
      }
      out += QChar(char16_t(value));
      i += digits;
      continue;
    }
    default:
      error = QStringLiteral("unknown escape \\%1").arg(e);
      return std::nullopt;
    }
  }
  return out;
}

// Position of the first `wanted` character not escaped by a backslash, or -1.
qsizetype findUnescaped(QStringView s, QChar wanted, qsizetype from) {
  // A backslash skips the character after it: in a\=b=c the '=' found is at position 4.
  for (qsizetype i = from; i < s.size(); ++i) {
    if (s[i] == QLatin1Char('\\'))
      ++i;
    else if (s[i] == wanted)
      return i;
  }
  return -1;
}

// Calls onLine for every line of the text, without its line end.
template <typename F>
bool forEachLine(QStringView text, F onLine) {
  qsizetype start = 0;
  int number = 1;
  const qsizetype n = text.size();
  // The loop runs while start <= n, so an empty text, or one ending in a line break, still yields
  // a final empty line.
  while (start <= n) {
    qsizetype end = start;
    while (end < n && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r'))
      ++end;
    if (!onLine(text.mid(start, end - start), number))
      return false;
    if (end >= n)
      break;
    // CR LF counts as one line end, and a lone CR or LF as one each: "a\r\nb" gives lines "a" and
    // "b", while "a\n\rb" gives "a", an empty line and "b".
    if (text[end] == QLatin1Char('\r') && end + 1 < n && text[end + 1] == QLatin1Char('\n'))
      ++end;
    start = end + 1;
    ++number;
  }
  return true;
}

// An empty line counts as a comment, which is what lets parse and ParsePlain read line[0]
// afterwards.
bool isComment(QStringView line) {
  return line.isEmpty() || line[0] == QLatin1Char(';') || line[0] == QLatin1Char('#');
}

QStringView withoutBom(QStringView text) {
  if (!text.isEmpty() && text[0] == QChar(0xFEFF))
    return text.mid(1);
  return text;
}

} // namespace

namespace {

// A value written in quotes ("http://...") is read without them.
QStringView withoutQuotes(QStringView value) {
  // The quotes come off only when the trimmed value both starts and ends with one; a value written
  // with an escaped first quote starts with a backslash and keeps both quotes.
  if (value.size() >= 2 && value.front() == QLatin1Char('"') && value.back() == QLatin1Char('"'))
    return value.mid(1, value.size() - 2);
  return value;
}

} // namespace

std::optional<IniDocument> IniDocument::parse(QStringView text, QString *error,
                                              QStringList *ignored) {
  IniDocument doc;
  // Empty until the first valid header; key=value lines before it have no section.
  std::optional<QString> current; // section the following keys belong to
  QString problem;
  // In the tolerant reading a line that cannot be read stays in the
  // document as it stands and is reported; the strict one fails.
  const auto keepAsItIs = [&](QStringView rawLine, int number) {
    if (!ignored)
      return false;
    ignored->append(QStringLiteral("line %1: %2").arg(number).arg(rawLine.toString()));
    // The unread line is stored as a raw Entry with the whole line in its key field; it is never
    // put in the section's index, so lookups and Keys do not see it.
    if (current)
      doc.sectionFor(*current).entries.append(Entry{rawLine.toString(), {}, true});
    else
      doc.m_preamble.append(rawLine.toString());
    problem.clear();
    return true;
  };
  const bool ok = forEachLine(withoutBom(text), [&](QStringView rawLine, int number) {
    const QStringView line = trimBlanks(rawLine);
    if (isComment(line)) {
      // Comments are kept only where lines are kept at all.
      return true;
    }
    if (line[0] == QLatin1Char('[')) {
      const qsizetype close = findUnescaped(line, QLatin1Char(']'), 1);
      if (close < 0) {
        problem = QStringLiteral("section header without \"]\"");
      } else if (close != line.size() - 1) {
        problem = QStringLiteral("text after a section header");
      } else if (auto name = unescape(trimBlanks(line.mid(1, close - 1)), problem)) {
        doc.AddSection(*name);
        current = *name;
        return true;
      }
    } else {
      const qsizetype eq = findUnescaped(line, QLatin1Char('='), 0);
      if (eq < 0) {
        problem = QStringLiteral("line is neither a section header nor key=value");
      } else {
        auto key = unescape(trimBlanks(line.left(eq)), problem);
        // The value is read only when the key was; on a bad key, `problem` already holds the key's
        // reason.
        auto value =
            key ? unescape(withoutQuotes(trimBlanks(line.mid(eq + 1))), problem) : std::nullopt;
        if (value) {
          // In the strict reading a key=value line before any section is dropped without error;
          // the tolerant reading keeps it in the preamble but does not list it as ignored.
          if (current)
            doc.SetValue(*current, *key, *value);
          else if (ignored)
            doc.m_preamble.append(rawLine.toString());
          return true;
        }
      }
    }
    if (keepAsItIs(rawLine, number))
      return true;
    problem = QStringLiteral("line %1: %2").arg(number).arg(problem);
    return false;
  });
  if (!ok) {
    if (error)
      *error = problem;
    return std::nullopt;
  }
  return doc;
}

std::optional<IniDocument> IniDocument::Parse(const QString &text, QString *error) {
  return parse(text, error, nullptr);
}

std::optional<IniDocument> IniDocument::ParseTolerant(const QByteArray &utf8, QStringList &ignored,
                                                      QString *error) {
  // The whole byte array is decoded first, so a single bad sequence fails the reading before any
  // line is looked at.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(utf8);
  if (decoder.hasError()) {
    if (error)
      *error = QStringLiteral("the text is not valid UTF-8");
    return std::nullopt;
  }
  return parse(text, error, &ignored);
}

std::optional<IniDocument> IniDocument::Parse(const QByteArray &utf8, QString *error) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(utf8);
  if (decoder.hasError()) {
    if (error)
      *error = QStringLiteral("the text is not valid UTF-8");
    return std::nullopt;
  }
  return Parse(text, error);
}

// No escapes, quotes or errors here: "[ a ]" names section "a", a line's text up to its first '='
// is the key, and lines outside a section or without '=' are skipped.
IniDocument IniDocument::ParsePlain(const QString &text) {
  IniDocument doc;
  QString current;
  bool inSection = false;
  forEachLine(withoutBom(text), [&](QStringView rawLine, int) {
    const QStringView line = trimBlanks(rawLine);
    if (isComment(line))
      return true;
    // A header must start with '[' and end with ']'; the text between is trimmed but not
    // unescaped.
    if (line[0] == QLatin1Char('[') && line.back() == QLatin1Char(']') && line.size() >= 2) {
      current = trimBlanks(line.mid(1, line.size() - 2)).toString();
      doc.AddSection(current);
      inSection = true;
      return true;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq >= 0 && inSection)
      doc.SetValue(current, trimBlanks(line.left(eq)).toString(),
                   trimBlanks(line.mid(eq + 1)).toString());
    return true;
  });
  return doc;
}

QStringList IniDocument::TakeUnreadLines() {
  // Returns the preamble first, then each section's raw lines in order, and leaves the document
  // with only the entries that were read.
  QStringList lines = std::exchange(m_preamble, {});
  for (Section &section : m_sections) {
    QList<Entry> kept;
    for (Entry &entry : section.entries) {
      if (entry.raw)
        lines.append(entry.key);
      else
        kept.append(std::move(entry));
    }
    // A section that lost nothing keeps its index; the others are reindexed because positions
    // shifted.
    if (kept.size() == section.entries.size())
      continue;
    section.entries = std::move(kept);
    section.index.clear();
    for (qsizetype i = 0; i < section.entries.size(); ++i)
      section.index.insert(folded(section.entries[i].key), i);
  }
  return lines;
}

QString IniDocument::ToText() const {
  QString out;
  for (const QString &line : m_preamble)
    out += line + QLatin1Char('\n');
  // A blank line goes between sections, and one also separates the first section from a preamble
  // that has lines.
  bool first = m_preamble.isEmpty();
  for (const Section &section : m_sections) {
    if (!first)
      out += QLatin1Char('\n');
    first = false;
    out += QLatin1Char('[') + escape(section.name, Place::Section) + QStringLiteral("]\n");
    for (const Entry &entry : section.entries) {
      if (entry.raw) {
        out += entry.key + QLatin1Char('\n');
        continue;
      }
      out += escape(entry.key, Place::Key) + QLatin1Char('=') + escape(entry.value, Place::Value) +
             QLatin1Char('\n');
    }
  }
  return out;
}

QByteArray IniDocument::ToUtf8() const {
  // Lone surrogates are escaped, so the conversion loses nothing.
  return ToText().toUtf8();
}

QStringList IniDocument::SectionNames() const {
  QStringList names;
  names.reserve(m_sections.size());
  for (const Section &section : m_sections)
    names.append(section.name);
  return names;
}

bool IniDocument::HasSection(const QString &section) const {
  return findSection(section) != nullptr;
}

bool IniDocument::HasKey(const QString &section, const QString &key) const {
  const Section *s = findSection(section);
  return s && s->index.contains(folded(key));
}

QStringList IniDocument::Keys(const QString &section) const {
  QStringList names;
  if (const Section *s = findSection(section)) {
    names.reserve(s->entries.size());
    for (const Entry &entry : s->entries)
      if (!entry.raw)
        names.append(entry.key);
  }
  return names;
}

std::optional<QString> IniDocument::Value(const QString &section, const QString &key) const {
  const Section *s = findSection(section);
  if (!s)
    return std::nullopt;
  const auto it = s->index.constFind(folded(key));
  if (it == s->index.cend())
    return std::nullopt;
  return s->entries[*it].value;
}

void IniDocument::AddSection(const QString &section) { sectionFor(section); }

// The first spelling of a key is kept: setting "Name" after "name" changes the value but not the
// written key, and a key repeated in a file ends with its last value.
void IniDocument::SetValue(const QString &section, const QString &key, const QString &value) {
  Section &s = sectionFor(section);
  const QString k = folded(key);
  const auto it = s.index.constFind(k);
  if (it != s.index.cend()) {
    s.entries[*it].value = value;
    return;
  }
  s.index.insert(k, s.entries.size());
  s.entries.append(Entry{key, value, false});
}

bool IniDocument::RemoveKey(const QString &section, const QString &key) {
  Section *s = findSection(section);
  if (!s)
    return false;
  const auto it = s->index.constFind(folded(key));
  if (it == s->index.cend())
    return false;
  // Removing shifts the later positions, so the index is rebuilt, leaving raw entries out as parse
  // does.
  s->entries.removeAt(*it);
  s->index.clear();
  for (qsizetype i = 0; i < s->entries.size(); ++i)
    if (!s->entries[i].raw)
      s->index.insert(folded(s->entries[i].key), i);
  return true;
}

bool IniDocument::RemoveSection(const QString &section) {
  const auto it = m_index.constFind(folded(section));
  if (it == m_index.cend())
    return false;
  m_sections.removeAt(*it);
  m_index.clear();
  for (qsizetype i = 0; i < m_sections.size(); ++i)
    m_index.insert(folded(m_sections[i].name), i);
  return true;
}

// Unlike lookups, equality is exact: order, spelling and case of names, and raw flags all count.
bool operator==(const IniDocument &a, const IniDocument &b) {
  if (a.m_sections.size() != b.m_sections.size() || a.m_preamble != b.m_preamble)
    return false;
  for (qsizetype i = 0; i < a.m_sections.size(); ++i) {
    const auto &x = a.m_sections[i];
    const auto &y = b.m_sections[i];
    if (x.name != y.name || x.entries.size() != y.entries.size())
      return false;
    for (qsizetype j = 0; j < x.entries.size(); ++j) {
      if (x.entries[j].key != y.entries[j].key || x.entries[j].value != y.entries[j].value ||
          x.entries[j].raw != y.entries[j].raw)
        return false;
    }
  }
  return true;
}

const IniDocument::Section *IniDocument::findSection(const QString &name) const {
  const auto it = m_index.constFind(folded(name));
  return it == m_index.cend() ? nullptr : &m_sections[*it];
}

IniDocument::Section *IniDocument::findSection(const QString &name) {
  const auto it = m_index.constFind(folded(name));
  return it == m_index.cend() ? nullptr : &m_sections[*it];
}

// Returns the section of that folded name if there is one, or appends a new empty one under the
// spelling given, so the first spelling stays.
IniDocument::Section &IniDocument::sectionFor(const QString &name) {
  const QString k = folded(name);
  const auto it = m_index.constFind(k);
  if (it != m_index.cend())
    return m_sections[*it];
  m_index.insert(k, m_sections.size());
  m_sections.append(Section{name, {}, {}});
  return m_sections.last();
}

} // namespace tavro
