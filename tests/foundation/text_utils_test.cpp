/*
 * Tests the text helpers: version strings with build marks, the temporary folder and unique
 * temporary file names, a trailing separator, and replacement that rescans from the start. It also
 * covers percent and entity decoding of service text, delimited fields, caption mnemonics, natural
 * ordering with a collator, and loose item-name equality. Most tests run a table of cases and
 * print the failing input beside each expectation. Replacement is also checked against a literal
 * restart loop on random texts.
 */
#include "foundation/text_utils.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace tavro {
namespace {

TEST(VersionText, NumbersAndBuildMarks) {
  // The cases show 0x8 adds P, 0x20 adds S and 0x2 adds X, always in that order inside one pair of
  // brackets. 0x1, 0x4 and 0x10 add nothing, and with no mark there are no brackets.
  const struct {
    unsigned flags;
    const char *expected;
  } cases[] = {
      {0x0, "3.1.0.12"},
      {0x8 | 0x2, "3.1.0.12 (PX)"},
      {0x20, "3.1.0.12 (S)"},
      {0x2 | 0x20 | 0x8, "3.1.0.12 (PSX)"},
      {0x1 | 0x4 | 0x10, "3.1.0.12"}, // other flags carry no mark
      {0x2 | 0x1, "3.1.0.12 (X)"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(VersionText(3, 1, 0, 12, c.flags), QString::fromLatin1(c.expected)) << c.flags;
  // Each number is printed in full, with no padding.
  EXPECT_EQ(VersionText(10, 0, 200, 65535, 0), QStringLiteral("10.0.200.65535"));
}

TEST(VersionText, ThisBuildHasFourNumbers) {
  // The running build's numbers are unknown, so only the shape is checked: four numbers, then
  // optional marks in P, S, X order.
  const QRegularExpression form(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+( \\(P?S?X?\\))?$"));
  EXPECT_TRUE(form.match(VersionText()).hasMatch()) << VersionText().toStdString();
}

TEST(TempFolder, EndsWithSeparatorAndExists) {
  const QString folder = TempFolder();
  EXPECT_TRUE(folder.endsWith(QLatin1Char('/')));
  // Exactly one trailing slash, never two.
  EXPECT_FALSE(folder.endsWith(QStringLiteral("//")));
  EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST(TempFileName, CreatesDistinctEmptyFiles) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const struct {
    QString folder;
    QString prefix;
    QString namePrefix;
  } cases[] = {
      {dir.path(), QStringLiteral("report"), QStringLiteral("rep")},
      {dir.path() + QLatin1Char('/'), QStringLiteral("x"), QStringLiteral("x")},
      {dir.path(), QString(), QString()},
      {dir.path(), QStringLiteral("\u00e9t\u00e9s"), QStringLiteral("\u00e9t\u00e9")},
  };
  QSet<QString> seen;
  for (const auto &c : cases) {
    const QRegularExpression form(
        QStringLiteral("^%1[0-9A-F]+\\.tmp$").arg(QRegularExpression::escape(c.namePrefix)));
    for (int i = 0; i < 50; ++i) {
      const QString name = TempFileName(c.folder, c.prefix);
      const QFileInfo info(name);
      EXPECT_EQ(info.absolutePath(), dir.path());
      EXPECT_TRUE(form.match(info.fileName()).hasMatch()) << name.toStdString();
      EXPECT_TRUE(info.isFile());
      // Each call creates its file empty, so a name is already taken when it is returned.
      EXPECT_EQ(info.size(), 0);
      EXPECT_FALSE(seen.contains(name)) << name.toStdString();
      seen.insert(name);
    }
  }
  // The folder holds exactly the 200 names returned, so no call leaves an extra file.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), seen.size());
}

TEST(TempFileName, FailureNamesErrorFolderAndPrefix) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString missing = dir.path() + QStringLiteral("/no/such/folder");
  try {
    TempFileName(missing, QStringLiteral("abcd"));
    FAIL() << "expected an error";
  } catch (const ETempFileError &e) {
    // The message carries the errno value, the folder and the full prefix, not the three-character
    // cut used in names.
    EXPECT_EQ(
        QString::fromUtf8(e.what()),
        QStringLiteral("Error %1, cannot access folder %2, prefix abcd").arg(ENOENT).arg(missing));
  }
}

TEST(WithTrailingBackslash, AppendsSeparatorOnlyWhenMissing) {
  const struct {
    const char *path;
    const char *expected;
  } cases[] = {
      {"", ""},
      {"/tmp", "/tmp/"},
      {"/tmp/", "/tmp/"},
      {"/", "/"},
      {"relative/dir", "relative/dir/"},
      {"odd\\", "odd\\/"}, // a backslash is an ordinary character here
  };
  // The separator added is "/": a trailing backslash does not count as one, and empty text stays
  // empty.
  for (const auto &c : cases)
    EXPECT_EQ(WithTrailingBackslash(QString::fromUtf8(c.path)), QString::fromUtf8(c.expected))
        << c.path;
}

struct ReplaceCase {
  const char *text;
  const char *pattern;
  const char *replacement;
  const char *expected;
};

TEST(ReplaceAll, RestartsFromTheBeginningAfterEachReplacement) {
  // Each replacement restarts the search from the beginning, so replacing can create new matches.
  // "aaaabbbb" with "ab" removed becomes "aaabbb", "aabb", "ab", then "". "xyy" with "xy" to "zx"
  // gives "zxy", whose new "xy" gives "zzx". An empty pattern leaves the text as it is, and
  // matching is case-sensitive.
  const ReplaceCase cases[] = {
      {"", "a", "b", ""},
      {"abc", "", "x", "abc"},
      {"abc", "x", "y", "abc"},
      {"a&amp;b&amp;c", "&amp;", "&", "a&b&c"},
      {"&amp;amp;", "&amp;", "&", "&"},
      {"&amp;amp;amp;lt;", "&amp;", "&", "&lt;"},
      {"aaa", "aa", "b", "ba"},
      {"aaaabbbb", "ab", "", ""}, // each removal joins a new "ab"
      {"abbb", "ab", "a", "a"},   // the replacement joins the text after it
      {"xyy", "xy", "zx", "zzx"}, // a new occurrence starts inside the replacement
      {"axbyc", "x", "longer", "alongerbyc"},
      {"ab", "ab", "", ""},
      {"aab", "ab", "b", "b"},
      {"CaseCASEcase", "case", "-", "CaseCASE-"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ReplaceAll(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern),
                         QString::fromUtf8(c.replacement)),
              QString::fromUtf8(c.expected))
        << c.text << " / " << c.pattern << " / " << c.replacement;
  }
}

// The literal algorithm: find the leftmost occurrence, replace it, start over.
QString replaceByRestarting(QString text, const QString &pattern, const QString &replacement) {
  // Ends only if every replacement shortens the text, which is why the random test keeps
  // replacements shorter than patterns.
  for (qsizetype at; (at = text.indexOf(pattern)) >= 0;)
    text.replace(at, pattern.size(), replacement);
  return text;
}

TEST(ReplaceAll, AgreesWithRestartingSearchOnRandomTexts) {
  // Replacements shorter than the pattern, so the literal algorithm
  // always ends.
  QRandomGenerator random(20240611);
  // Three letters make overlaps and newly joined occurrences frequent.
  const auto word = [&](int length) {
    QString s;
    for (int i = 0; i < length; ++i)
      s += QLatin1Char(char('a' + random.bounded(3)));
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    const QString pattern = word(1 + random.bounded(4));
    // Length from 0 up to the pattern's length minus one.
    const QString replacement = word(random.bounded(int(pattern.size())));
    const QString text = word(random.bounded(40));
    EXPECT_EQ(ReplaceAll(text, pattern, replacement),
              replaceByRestarting(text, pattern, replacement))
        << text.toStdString() << " / " << pattern.toStdString() << " / "
        << replacement.toStdString();
  }
}

TEST(ReplaceAll, LargeTextWithManyOccurrences) {
  QString text;
  QString expected;
  // With 200000 occurrences, rescanning already processed text after each replacement would take
  // time growing with the square of that count.
  for (int i = 0; i < 200000; ++i) {
    text += QStringLiteral("x&amp;y ");
    expected += QStringLiteral("x&y ");
  }
  EXPECT_EQ(ReplaceAll(text, QStringLiteral("&amp;"), QStringLiteral("&")), expected);
}

TEST(ReplaceAll, ReplacementContainingPatternReplacesOncePerOccurrence) {
  // The restart rule alone would never end here, since each ".." holds a new "."; the expected
  // result replaces each original occurrence once.
  EXPECT_EQ(ReplaceAll(QStringLiteral("a.b.c"), QStringLiteral("."), QStringLiteral("..")),
            QStringLiteral("a..b..c"));
}

TEST(DecodeServiceText, PercentEscapesThenEntities) {
  // Percent escapes are decoded first, each to one character, so "%e9t%E9" gives two separate
  // accented letters, and hex digits may be either case. Entities come after, so "%26lt;" becomes
  // "&lt;" and then "<". A "%" without two hex digits stays, as in "%%41", where only the second
  // "%" gives "A". Output of the percent step is not rescanned by it: "%2541" ends as "%41".
  const struct {
    QString text;
    QString expected;
  } cases[] = {
      {QStringLiteral("a%41b"), QStringLiteral("aAb")},
      {QStringLiteral("%26lt;"), QStringLiteral("<")},
      {QStringLiteral("%A3 10"), QStringLiteral("\u00a3 10")},
      {QStringLiteral("%80"), QStringLiteral("\u20ac")},
      {QStringLiteral("%e9t%E9"), QStringLiteral("\u00e9t\u00e9")},
      {QStringLiteral("%20%2B+"), QStringLiteral(" ++")}, // no "+" for space
      {QStringLiteral("100%"), QStringLiteral("100%")},   // "%" without two hex digits stays
      {QStringLiteral("%4"), QStringLiteral("%4")},
      {QStringLiteral("%zz%4g"), QStringLiteral("%zz%4g")},
      {QStringLiteral("%%41"), QStringLiteral("%A")},
      {QStringLiteral("%2541"), QStringLiteral("%41")}, // decoded text is not scanned again
      {QStringLiteral("&#37;41"), QStringLiteral("%41")},
      {QStringLiteral("%00"), QString(QChar(0))},
      {QStringLiteral("&#163;&#34;x&#34;"), QStringLiteral("\u00a3\"x\"")},
      {QString(), QString()},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DecodeServiceText(c.text), c.expected) << c.text.toStdString();
}

TEST(DecodeEntities, OnlyTheSevenKnownEntitiesInOrder) {
  // The cases decode &amp;, &lt;, &gt;, &#34;, &#39;, &#37; and &#163;, while others such as
  // "&quot;" and "&#38;" stay. &amp; goes first, so "&amp;lt;" becomes "<". &#37; goes last, so a
  // "%" it produces is final.
  const struct {
    const char *text;
    const char *expected;
  } cases[] = {
      {"&quot;", "&quot;"},
      {"&#38;", "&#38;"},
      {"&amp;lt;", "<"},
      {"&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},
      {"&#34;x&#34; &#39;y&#39;", "\"x\" 'y'"},
      {"50&#37;", "50%"},
      {"&amp;#37;", "%"},     // "&amp;" comes first, "&#37;" last
      {"&#37;amp;", "%amp;"}, // a "%" made last is not decoded further
      {"&#37;41", "%41"},     // and no %xx step here
      {"&amp", "&amp"},
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DecodeEntities(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
  EXPECT_EQ(DecodeEntities(QStringLiteral("&#163;")), QString(QChar(0x00A3)));
}

TEST(FieldOf, FieldsBetweenDelimiters) {
  // Fields are numbered from 1, and a number below 1 or past the last field gives empty text.
  // Delimiters may be several characters and are found left to right: in "a|||b" with "||" the
  // first two bars split, leaving "|b" as field 2. An empty delimiter makes the whole text field
  // 1.
  const struct {
    const char *text;
    const char *delimiter;
    int n;
    const char *expected;
  } cases[] = {
      {"a,b,c", ",", 1, "a"},      {"a,b,c", ",", 2, "b"}, {"a,b,c", ",", 3, "c"},
      {"a,b,c", ",", 4, ""},       {"abc", ",", 1, "abc"}, {"abc", ",", 2, ""},
      {"a,b,c", ",", 0, ""},       {"a,b,c", ",", -1, ""}, {"", ",", 1, ""},
      {"a,,c", ",", 2, ""},        {"a,b,", ",", 3, ""},   {",a", ",", 1, ""},
      {"x||y", "||", 2, "y"},      {"x||y", "||", 1, "x"}, {"a|||b", "||", 2, "|b"},
      {"one~two~", "~", 2, "two"}, {"abc", "", 1, "abc"},  {"abc", "", 2, ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FieldOf(QString::fromUtf8(c.text), QString::fromUtf8(c.delimiter), c.n),
              QString::fromUtf8(c.expected))
        << c.text << " / " << c.delimiter << " / " << c.n;
}

} // namespace
} // namespace tavro

namespace tavro {
namespace {

TEST(CaptionText, MnemonicMarkersGoADoubledAmpersandStays) {
  // A single "&" is dropped, even at the end, and "&&" becomes one "&". Pairs are taken left to
  // right, so "&&&Both" yields "&" and then drops the third "&" before "B".
  const struct {
    const char *caption;
    const char *text;
  } cases[] = {
      {"&Save", "Save"},  {"Save &As...", "Save As..."}, {"R&&D", "R&D"}, {"&&&Both", "&Both"},
      {"Plain", "Plain"}, {"Ends in &", "Ends in "},     {"", ""}};
  for (const auto &c : cases)
    EXPECT_EQ(CaptionText(QString::fromUtf8(c.caption)), QString::fromUtf8(c.text)) << c.caption;
}

} // namespace
} // namespace tavro

TEST(NaturalCompare, DigitsCompareByValueTheRestByTheCollator) {
  QCollator collator;
  // Case-insensitive collation, so "aa3" and "AA20" differ only by their numbers.
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  struct TCase {
    const char *a, *b;
    int sign;
  };
  // Digit runs compare by value even beyond 64-bit range, as the twenty-one-digit case needs. The
  // rest goes through the collator, so "B1" follows "AA99" on letters before numbers matter.
  const TCase cases[] = {
      {"AA2", "AA10", -1},   {"AA10", "AA9", 1},
      {"AA1", "AB1", -1},    {"aa3", "AA20", -1},
      {"5-9", "10-14", -1},  {"Age 100", "Age 20", 1},
      {"AA", "AA1", -1},     {"AA07", "AA7", 0},
      {"B1", "AA99", 1},     {"", "A", -1},
      {"X1Y2", "X1Y10", -1}, {"99999999999999999999", "100000000000000000000", -1},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const int got =
        tavro::NaturalCompare(QString::fromLatin1(c.a), QString::fromLatin1(c.b), collator);
    // Equal values such as "AA07" and "AA7" must still not compare equal; only a nonzero result is
    // required, not its sign.
    if (c.sign == 0)
      EXPECT_NE(got, 0) << "equal by value, still ordered by the text";
    else
      EXPECT_EQ(got < 0 ? -1 : 1, c.sign);
    const int back =
        tavro::NaturalCompare(QString::fromLatin1(c.b), QString::fromLatin1(c.a), collator);
    // Reads as (got < 0) == (back > 0): swapping the arguments must flip the sign.
    EXPECT_EQ(got<0, back> 0) << "the order is the same both ways";
  }
}

TEST(SameItemName, BlanksAroundAndLetterCaseDoNotMakeANewName) {
  struct TCase {
    const char *a, *b;
    bool same;
  };
  // Blanks around a name, tabs included, and letter case, accented letters included, are ignored.
  // Blanks inside still count, so a doubled or missing space makes a different name, while empty
  // text equals a run of blanks.
  const TCase cases[] = {
      {"Students", "students ", true}, {"Planner Combi", "planner combi", true},
      {" \tNorth", "NORTH", true},     {"\u00c9t\u00e9", "\u00e9T\u00c9", true},
      {"Students", "Student", false},  {"Planner Combi", "PlannerCombi", false},
      {"Gold  FM", "Gold FM", false},  {"", "  ", true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    // Checked in both argument orders.
    EXPECT_EQ(tavro::SameItemName(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.same);
    EXPECT_EQ(tavro::SameItemName(QString::fromUtf8(c.b), QString::fromUtf8(c.a)), c.same);
  }
}
