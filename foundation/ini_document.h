// An ini text held in memory: sections in the order they were first
// written, and per section its keys in the order they were first written.
// The settings stores keep their files in this form, and the question
// layout the analysis service sends is read with it.
//
// Two dialects are read:
//
// Escaped (the settings store files, written by toText):
//
//     [Section name]
//     key=value
//
//   Lines end in LF when written; CR LF and lone CR are read as well.
//   Blank lines and lines whose first non-blank character is ';' or '#'
//   are comments. Spaces and tabs around a section name, a key and a value
//   are not part of them. Keys before the first section header are
//   ignored. A later header of an existing section continues it; a key
//   given twice keeps its first position and its last value. Names and
//   values are stored as UTF-8, and everything a user can type survives
//   the trip through the file, by these backslash escapes:
//
//     \\  backslash            \n  line feed     \r  carriage return
//     \t  tab                  \s  a space at either end of a name or value
//     \=  "=" inside a key     \[  \]  brackets in a section name
//     \;  \#  a key beginning with ';' or '#' (and "\[" for one beginning
//             with '[', so that it reads as neither comment nor header)
//     \xHH    any other control character U+0000..U+001F, U+007F..U+009F
//     \uHHHH  a UTF-16 surrogate without its partner
//
//     \"  a quote opening a value that also ends in one (a value in
//             quotes, "like this", is read without them)
//
//   Everything else, including spaces inside a text, quotes, '~', ',' and
//   non-ASCII letters, is written as it is. Every escape above is accepted
//   in any of the three places. The text cannot be parsed when a non-blank
//   line is neither comment, section header nor "key=value", when a header
//   lacks its closing ']' or has text after it, when a backslash starts
//   none of the escapes above, or when bytes are not valid UTF-8.
//
// Plain (ini text from elsewhere, such as the service's question layout):
//   the same lines, but without escapes: a backslash is an ordinary
//   character, and a line that is neither comment, header nor key=value
//   is skipped. Plain text never fails to parse.
//
// Section names and keys are matched without regard to letter case, the
// way the Windows registry and Windows ini files match them; the spelling
// first written is the one kept.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavro {

class IniDocument {
public:
  // Reads text of the escaped dialect. Returns nothing when the text
  // cannot be parsed, with the reason (and line number) in *error.
  static std::optional<IniDocument> Parse(const QString &text, QString *error = nullptr);
  // The same for UTF-8 bytes, such as a file's contents; a leading
  // byte-order mark is skipped.
  static std::optional<IniDocument> Parse(const QByteArray &utf8, QString *error = nullptr);
  // The escaped dialect read as a settings store reads it: a line that
  // cannot be read is kept in the document as it stands (written back
  // unchanged, in its place) and reported in `ignored` as "line N: text",
  // as are keys before the first section. Fails only on bytes that are not
  // UTF-8.
  static std::optional<IniDocument> ParseTolerant(const QByteArray &utf8, QStringList &ignored,
                                                  QString *error = nullptr);
  // Reads text of the plain dialect.
  static IniDocument ParsePlain(const QString &text);

  // The escaped dialect, one blank line between sections, LF line ends.
  QString ToText() const;
  QByteArray ToUtf8() const;

  bool IsEmpty() const { return m_sections.isEmpty(); }
  QStringList SectionNames() const;
  bool HasSection(const QString &section) const;
  bool HasKey(const QString &section, const QString &key) const;
  // The section's keys in order; empty when the section is missing.
  QStringList Keys(const QString &section) const;
  // The value, or nothing when the section or the key is missing.
  std::optional<QString> Value(const QString &section, const QString &key) const;

  // Adds the section at the end unless it exists.
  void AddSection(const QString &section);
  // Creates the section if needed; a new key goes to the section's end,
  // an existing key keeps its position.
  void SetValue(const QString &section, const QString &key, const QString &value);
  // Removes the lines kept as they stood (unreadable lines, and lines
  // before the first section) and answers them in file order.
  QStringList TakeUnreadLines();
  // Return whether anything was removed.
  bool RemoveKey(const QString &section, const QString &key);
  bool RemoveSection(const QString &section);

  friend bool operator==(const IniDocument &a, const IniDocument &b);

private:
  struct Entry {
    QString key; // the whole line, for a line kept as it stands
    QString value;
    bool raw = false; // a line that could not be read, kept as it stands
  };
  struct Section {
    QString name;
    QList<Entry> entries;
    QHash<QString, qsizetype> index; // folded key -> position in entries
  };

  static std::optional<IniDocument> parse(QStringView text, QString *error, QStringList *ignored);
  const Section *findSection(const QString &name) const;
  Section *findSection(const QString &name);
  Section &sectionFor(const QString &name);

  QStringList m_preamble; // lines before the first section, kept as they stand
  QList<Section> m_sections;
  QHash<QString, qsizetype> m_index; // folded section name -> position
};

} // namespace tavro
