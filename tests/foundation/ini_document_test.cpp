/*
 * Checks IniDocument, an ordered ini model with names matched without regard to case. SetValue,
 * AddSection and the Remove calls build and edit a document, and ToText or ToUtf8 writes it. Parse
 * reads the escaped form strictly and reports the failing line. ParseTolerant keeps bad lines and
 * writes them back. ParsePlain reads an older dialect where backslashes are plain text. Most tests
 * write a document, parse it again and compare, so the writer and the strict parser must stay in
 * step.
 */
#include "foundation/ini_document.h"

#include "hostile_texts.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Shows characters below 0x20 or above 0x7E as <hex>, so a failure message stays on one readable
// line.
std::string show(const QString &s) {
  QString out;
  for (QChar c : s)
    out += c.unicode() < 0x20 || c.unicode() > 0x7E ? QStringLiteral("<%1>").arg(c.unicode(), 0, 16)
                                                    : QString(c);
  return out.toStdString();
}

// Writes the document as UTF-8 and parses it strictly. On failure it reports the parser's error
// with the written text and returns an empty document, so the caller's comparisons fail instead of
// crashing.
IniDocument reparsed(const IniDocument &doc) {
  QString error;
  const auto again = IniDocument::Parse(doc.ToUtf8(), &error);
  EXPECT_TRUE(again.has_value()) << error.toStdString() << "\n" << doc.ToText().toStdString();
  return again.value_or(IniDocument());
}

TEST(IniDocument, HostileTextsSurviveAsSectionKeyAndValue) {
  for (const QString &text : testing::HostileTexts()) {
    SCOPED_TRACE(show(text));
    // place picks which of section (0), key (1) or value (2) holds the hostile text. The other two
    // stay plain.
    for (int place = 0; place < 3; ++place) {
      IniDocument doc;
      doc.SetValue(QStringLiteral("First"), QStringLiteral("before"), QStringLiteral("1"));
      const QString section = place == 0 ? text : QStringLiteral("S");
      const QString key = place == 1 ? text : QStringLiteral("k");
      const QString value = place == 2 ? text : QStringLiteral("v");
      doc.SetValue(section, key, value);
      doc.SetValue(section, QStringLiteral("after"), QStringLiteral("2"));

      // Each key is one line of the file, whatever the text holds.
      const QString written = doc.ToText();
      // With plain texts, the output is "[First]\nbefore=1\n\n[S]\nk=v\nafter=2\n": two lines, a
      // blank separator, then three lines, six newlines in all. Any extra newline means a text was
      // not escaped.
      EXPECT_EQ(written.count(QLatin1Char('\n')), 6) << show(written);
      EXPECT_FALSE(written.contains(QLatin1Char('\r')));

      // Checks equality of the whole document, not only this key. Nothing may be lost or added
      // around the hostile text.
      const IniDocument back = reparsed(doc);
      EXPECT_EQ(back, doc) << show(written);
      EXPECT_EQ(back.Value(section, key), value);
      // The hostile key keeps its place before "after", so escaping must not change the order of
      // keys.
      EXPECT_EQ(back.Keys(section), (QStringList{key, QStringLiteral("after")}));
    }
  }
}

TEST(IniDocument, AllHostileTextsTogetherKeepTheirOrder) {
  IniDocument doc;
  QStringList keys;
  for (const QString &text : testing::HostileTexts()) {
    // Each text is also a section of its own, so the file holds dozens of sections with hostile
    // headers.
    doc.SetValue(text, text, text);
    doc.SetValue(QStringLiteral("All"), text, text);
    keys.append(text);
  }
  const IniDocument back = reparsed(doc);
  EXPECT_EQ(back, doc);
  EXPECT_EQ(back.Keys(QStringLiteral("All")), keys);
}

// Plain text is written unchanged, including '=', ';' and '~' inside a value. Escapes are used
// only where the expected strings show them. Spaces at the ends become \s. '=' in a key becomes
// \=. Brackets in a section name are escaped. A leading ';' in a key is escaped but '#' is not. A
// backslash is doubled. A newline becomes \n. Control characters get named or \x escapes.
TEST(IniDocument, PlainTextIsWrittenAsItIs) {
  const struct {
    QString section, key, value, expected;
  } cases[] = {
      {QStringLiteral("Sort Orders"), QStringLiteral("Audience List"), QStringLiteral("Men~Women~"),
       QStringLiteral("[Sort Orders]\nAudience List=Men~Women~\n")},
      {QStringLiteral("Configuration"), QStringLiteral("WSAddress"),
       QStringLiteral("http://host:8080/ws?a=b"),
       QStringLiteral("[Configuration]\nWSAddress=http://host:8080/ws?a=b\n")},
      {QStringLiteral("Categories"), QStringLiteral("Caf\u00e9 Radio"),
       QStringLiteral("Talk; News"), QStringLiteral("[Categories]\nCaf\u00e9 Radio=Talk; News\n")},
      // Escapes appear only where a text would otherwise be misread.
      {QStringLiteral(" S "), QStringLiteral("a=b"), QStringLiteral(" x y "),
       QStringLiteral("[\\sS\\s]\na\\=b=\\sx y\\s\n")},
      {QStringLiteral("[x]"), QStringLiteral(";k#"), QStringLiteral("C:\\dir\n2"),
       QStringLiteral("[\\[x\\]]\n\\;k#=C:\\\\dir\\n2\n")},
      {QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("\x01\t"),
       QStringLiteral("[S]\nk=\\x01\\t\n")},
  };
  for (const auto &c : cases) {
    IniDocument doc;
    doc.SetValue(c.section, c.key, c.value);
    EXPECT_EQ(doc.ToText(), c.expected);
  }
}

TEST(IniDocument, SectionsAreSeparatedByABlankLine) {
  IniDocument doc;
  doc.SetValue(QStringLiteral("B"), QStringLiteral("x"), QStringLiteral("1"));
  doc.SetValue(QStringLiteral("A"), QStringLiteral("y"), QStringLiteral("2"));
  doc.AddSection(QStringLiteral("Empty"));
  // Every section after the first follows one blank line. An empty section is written as its
  // header alone. An empty document writes nothing at all.
  EXPECT_EQ(doc.ToText(), QStringLiteral("[B]\nx=1\n\n[A]\ny=2\n\n[Empty]\n"));
  EXPECT_EQ(reparsed(doc), doc);
  EXPECT_EQ(IniDocument().ToText(), QString());
}

// One text mixing a byte order mark, CRLF, a lone CR and LF line ends, comments, a key before any
// section, padded headers and keys, a repeated key, and a second header "[tabs]" that matches
// "Tabs" without regard to case.
TEST(IniDocument, ParsingIsLenientAboutLayout) {
  const QString text = QStringLiteral("\ufeff"
                                      "orphan=ignored\r\n"
                                      "; a comment\r\n"
                                      "\r\n"
                                      "  [ Tabs ]  \r\n"
                                      "# another comment\r\n"
                                      "News = 1,2,3,\r\n"
                                      "\tSport=4,5,\t\r"
                                      "news=9,\n"
                                      "[Other]\n"
                                      "empty=\n"
                                      "[tabs]\n"
                                      "Music=6\n");
  QString error;
  const auto doc = IniDocument::Parse(text, &error);
  ASSERT_TRUE(doc.has_value()) << error.toStdString();
  // "[tabs]" adds to the existing "Tabs" section rather than making a new one, so only two
  // sections appear.
  EXPECT_EQ(doc->SectionNames(), (QStringList{QStringLiteral("Tabs"), QStringLiteral("Other")}));
  // A key given twice keeps its first place and spelling and its last value.
  EXPECT_EQ(
      doc->Keys(QStringLiteral("Tabs")),
      (QStringList{QStringLiteral("News"), QStringLiteral("Sport"), QStringLiteral("Music")}));
  EXPECT_EQ(doc->Value(QStringLiteral("Tabs"), QStringLiteral("News")), QStringLiteral("9,"));
  // The tab before "Sport" and the tab before the lone CR are both trimmed.
  EXPECT_EQ(doc->Value(QStringLiteral("Tabs"), QStringLiteral("Sport")), QStringLiteral("4,5,"));
  EXPECT_EQ(doc->Value(QStringLiteral("Other"), QStringLiteral("empty")), QString());
  // A key before the first header belongs to no section and is dropped without an error.
  EXPECT_FALSE(doc->HasKey(QStringLiteral("Tabs"), QStringLiteral("orphan")));
}

TEST(IniDocument, TextsThatCannotBeParsed) {
  const struct {
    const char *text;
    int line;
  } cases[] = {
      {"[open", 1},
      {"[a]\n[b]c", 2},
      {"[a]\njust words", 2},
      {"[a]\nk=bad \\q escape", 2},
      {"[a]\nk=ends in \\", 2},
      {"[a]\n\nk=\\x4", 3},
      {"[a]\nk=\\xZZ", 2},
      {"[a]\nk=\\u12", 2},
      {"[a\\]", 1},
      {"[a]\nk\\=v", 2},
  };
  for (const auto &c : cases) {
    QString error;
    EXPECT_FALSE(IniDocument::Parse(QString::fromUtf8(c.text), &error).has_value()) << c.text;
    EXPECT_TRUE(error.startsWith(QStringLiteral("line %1:").arg(c.line)))
        << c.text << " -> " << error.toStdString();
  }
  QString error;
  // Bytes that are not valid UTF-8 fail before any line is read, so only a nonempty error is
  // required.
  EXPECT_FALSE(IniDocument::Parse(QByteArray("[a]\nk=\xff\xfe"), &error).has_value());
  EXPECT_FALSE(error.isEmpty());
}

// What a settings store reads from the same texts: every good line, and
// the bad one written back as it stood.
TEST(IniDocument, TolerantReadingKeepsTheBadLineAndTheRest) {
  const struct {
    const char *text;
    const char *bad;
  } cases[] = {
      {"[a]\nx=1\n[open\ny=2\n", "[open"},
      {"[a]\nx=1\njust words\ny=2\n", "just words"},
      {"[a]\nx=1\nk=bad \\q escape\ny=2\n", "k=bad \\q escape"},
      {"[a]\nx=1\n[b]c\ny=2\n", "[b]c"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    QStringList ignored;
    const auto doc = IniDocument::ParseTolerant(QByteArray(c.text), ignored);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(ignored, QStringList{QStringLiteral("line 3: ") + QString::fromUtf8(c.bad)});
    EXPECT_EQ(doc->Keys(QStringLiteral("a")),
              (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    EXPECT_EQ(doc->Value(QStringLiteral("a"), QStringLiteral("y")), QStringLiteral("2"));
    EXPECT_EQ(doc->ToUtf8(), QByteArray(c.text));
  }
  QStringList ignored;
  EXPECT_FALSE(IniDocument::ParseTolerant(QByteArray("[a]\nk=\xff\xfe"), ignored).has_value());
}

// Quotes are stripped only when they open and close the whole value. A lone opening quote or
// quotes inside the value stay. The writer must therefore protect a value that starts and ends
// with quotes, or the read-back would lose them.
TEST(IniDocument, QuotesAroundAValueAreNotPartOfIt) {
  const auto doc =
      IniDocument::Parse(QStringLiteral("[a]\nq=\"http://x/\"\nhalf=\"open\nin=a \"b\" c\n"));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->Value(QStringLiteral("a"), QStringLiteral("q")), QStringLiteral("http://x/"));
  EXPECT_EQ(doc->Value(QStringLiteral("a"), QStringLiteral("half")), QStringLiteral("\"open"));
  EXPECT_EQ(doc->Value(QStringLiteral("a"), QStringLiteral("in")), QStringLiteral("a \"b\" c"));
  // A value that is itself in quotes keeps them through the file.
  IniDocument quoted;
  quoted.SetValue(QStringLiteral("a"), QStringLiteral("q"), QStringLiteral("\"kept\""));
  const auto back = IniDocument::Parse(quoted.ToText());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Value(QStringLiteral("a"), QStringLiteral("q")), QStringLiteral("\"kept\""));
}

// ParsePlain returns a document, not an optional, so nothing here can fail. A key before any
// section, a line without '=' and the unclosed "[broken" header are skipped. After "[broken",
// Lifestyle still goes to QuestionTabs. "\\n" stays two characters. Spaces around '=' are trimmed.
// Only the first '=' splits, so "a=b=c" gives the value "b=c".
TEST(IniDocument, PlainDialectTakesBackslashesLiterally) {
  const auto doc = IniDocument::ParsePlain(QStringLiteral("x=before any section\n"
                                                          "[QuestionTabs]\n"
                                                          "Radio\\TV = 12,7,\n"
                                                          "not a key line\n"
                                                          "[broken\n"
                                                          "Lifestyle=3,\\n4,\n"
                                                          "[Other]\n"
                                                          "a=b=c\n"));
  EXPECT_EQ(doc.SectionNames(),
            (QStringList{QStringLiteral("QuestionTabs"), QStringLiteral("Other")}));
  EXPECT_EQ(doc.Keys(QStringLiteral("QuestionTabs")),
            (QStringList{QStringLiteral("Radio\\TV"), QStringLiteral("Lifestyle")}));
  EXPECT_EQ(doc.Value(QStringLiteral("QuestionTabs"), QStringLiteral("Radio\\TV")),
            QStringLiteral("12,7,"));
  EXPECT_EQ(doc.Value(QStringLiteral("QuestionTabs"), QStringLiteral("Lifestyle")),
            QStringLiteral("3,\\n4,"));
  EXPECT_EQ(doc.Value(QStringLiteral("Other"), QStringLiteral("a")), QStringLiteral("b=c"));
}

// Three spellings of one section and key become one entry. The first spelling of each name is
// kept, with the last value. Case folding also covers non-ASCII letters, as the accented key
// shows.
TEST(IniDocument, NamesMatchWithoutRegardToCase) {
  IniDocument doc;
  doc.SetValue(QStringLiteral("Defaults"), QStringLiteral("UserName"), QStringLiteral("ann"));
  doc.SetValue(QStringLiteral("DEFAULTS"), QStringLiteral("username"), QStringLiteral("bob"));
  doc.SetValue(QStringLiteral("defaults"), QStringLiteral("\u00c9T\u00c9"), QStringLiteral("1"));
  EXPECT_EQ(doc.SectionNames(), QStringList{QStringLiteral("Defaults")});
  EXPECT_EQ(doc.Keys(QStringLiteral("defaults")),
            (QStringList{QStringLiteral("UserName"), QStringLiteral("\u00c9T\u00c9")}));
  EXPECT_EQ(doc.Value(QStringLiteral("Defaults"), QStringLiteral("USERNAME")),
            QStringLiteral("bob"));
  EXPECT_TRUE(doc.HasKey(QStringLiteral("Defaults"), QStringLiteral("\u00e9t\u00e9")));
}

TEST(IniDocument, RemovingKeepsTheRestInOrder) {
  IniDocument doc;
  for (const char *key : {"a", "b", "c", "d"})
    doc.SetValue(QStringLiteral("S"), QString::fromLatin1(key), QString::fromLatin1(key).toUpper());
  doc.SetValue(QStringLiteral("T"), QStringLiteral("x"), QStringLiteral("1"));
  doc.SetValue(QStringLiteral("U"), QStringLiteral("y"), QStringLiteral("2"));

  // RemoveKey matches without regard to case and returns false once the key is gone or the section
  // is missing.
  EXPECT_TRUE(doc.RemoveKey(QStringLiteral("s"), QStringLiteral("B")));
  EXPECT_FALSE(doc.RemoveKey(QStringLiteral("S"), QStringLiteral("b")));
  EXPECT_FALSE(doc.RemoveKey(QStringLiteral("missing"), QStringLiteral("a")));
  EXPECT_EQ(doc.Value(QStringLiteral("S"), QStringLiteral("d")), QStringLiteral("D"));
  EXPECT_EQ(doc.Value(QStringLiteral("S"), QStringLiteral("b")), std::nullopt);
  doc.SetValue(QStringLiteral("S"), QStringLiteral("c"), QStringLiteral("C2"));
  doc.SetValue(QStringLiteral("S"), QStringLiteral("b"), QStringLiteral("B2"));
  // Setting an existing key c keeps its place. Setting the removed key b again appends it at the
  // end.
  EXPECT_EQ(doc.Keys(QStringLiteral("S")), (QStringList{QStringLiteral("a"), QStringLiteral("c"),
                                                        QStringLiteral("d"), QStringLiteral("b")}));
  EXPECT_EQ(doc.Value(QStringLiteral("S"), QStringLiteral("c")), QStringLiteral("C2"));

  // An emptied section stays, as a registry key without values does.
  EXPECT_TRUE(doc.RemoveKey(QStringLiteral("T"), QStringLiteral("x")));
  EXPECT_TRUE(doc.HasSection(QStringLiteral("T")));

  EXPECT_TRUE(doc.RemoveSection(QStringLiteral("t")));
  EXPECT_FALSE(doc.RemoveSection(QStringLiteral("T")));
  EXPECT_EQ(doc.SectionNames(), (QStringList{QStringLiteral("S"), QStringLiteral("U")}));
  EXPECT_EQ(doc.Value(QStringLiteral("U"), QStringLiteral("y")), QStringLiteral("2"));
  // Keys of a missing section is empty, not an error.
  EXPECT_TRUE(doc.Keys(QStringLiteral("T")).isEmpty());
}

} // namespace
} // namespace tavro
