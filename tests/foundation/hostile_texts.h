// Texts a user could type as a section name, key or value that an ini file
// would mangle if written carelessly.
#pragma once

#include <QList>
#include <QString>

namespace tavro::testing {

// Returns a new list by value on each call. The ini tests use every entry as a section name, a key
// and a value. They also use all entries together in one list of keys, so the entries must stay
// distinct even when case is ignored.
inline QList<QString> HostileTexts() {
  // Covers the empty string, spaces at the ends, the ini characters = ; # [ ], backslash sequences
  // that look like escapes, line breaks, control characters and NUL, non-ASCII text, a character
  // outside the BMP, a lone surrogate, a byte order mark and no-break spaces.
  return {
      QString(),
      QStringLiteral(" "),
      QStringLiteral("   "),
      QStringLiteral("  leading"),
      QStringLiteral("trailing  "),
      QStringLiteral(" both ends "),
      QStringLiteral("inner  spaces stay"),
      QStringLiteral("a=b"),
      QStringLiteral("="),
      QStringLiteral("  =  "),
      QStringLiteral(";semicolon"),
      QStringLiteral("#hash"),
      QStringLiteral("[bracketed]"),
      QStringLiteral("["),
      QStringLiteral("]"),
      QStringLiteral("]["),
      QStringLiteral("a~b~"),
      QStringLiteral("1,2,3,"),
      QStringLiteral("\"double\" 'single'"),
      QStringLiteral("back\\slash"),
      QStringLiteral("\\"),
      QStringLiteral("ends with \\"),
      QStringLiteral("\\n \\s \\x41 \\="),
      QStringLiteral("line\nfeed"),
      QStringLiteral("cr\rcrlf\r\n"),
      QStringLiteral("\ttabs\t"),
      QStringLiteral("\x01\x1f\x7f"),
      QString(QChar(0)) + QStringLiteral("nul"),
      QStringLiteral("next\u0085line"),
      QStringLiteral("Gr\u00fc\u00dfe \u20ac \u00a3"),
      QStringLiteral("\u65e5\u672c\u8a9e"),
      QStringLiteral("\U0001F600 emoji"),
      QString(QChar(0xD800)) + QStringLiteral("lone surrogate"),
      QStringLiteral("\u00a0no-break spaces\u00a0"),
      QString(QChar(0xFEFF)) + QStringLiteral("bom"),
      QStringLiteral("%41&amp;"),
  };
}

} // namespace tavro::testing
