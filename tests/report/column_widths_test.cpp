// The dragged column widths kept by heading.

#include "report/column_widths.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Headings with '=', '&', a newline, a non-ASCII letter and a literal "%25" are set to widths 60,
// 70, 80, 90 and 100, because width grows by 10 before each Set. Station is then set again, to
// 240.
TEST(ColumnWidths, HeadingsOfAnyTextSurviveTheRoundTrip) {
  const QStringList headings{QStringLiteral("Station"), QStringLiteral("Cume %"),
                             QStringLiteral("a=b&c"), QStringLiteral("Two\nlines"),
                             QStringLiteral("Ōtautahi 100%25")};
  TColumnWidths widths;
  int width = 50;
  for (const QString &heading : headings)
    widths.Set(heading, width += 10);
  widths.Set(QStringLiteral("Station"), 240); // dragged again: newest
  // Writing with ToText and reading with FromText must give back both the same text and the same
  // widths.
  const TColumnWidths read = TColumnWidths::FromText(widths.ToText());
  EXPECT_EQ(read.ToText(), widths.ToText());
  EXPECT_EQ(read.Find(QStringLiteral("Station")), 240);
  EXPECT_EQ(read.Find(QStringLiteral("a=b&c")), 80);
  EXPECT_EQ(read.Find(QStringLiteral("Two\nlines")), 90);
  EXPECT_EQ(read.Find(QStringLiteral("Ōtautahi 100%25")), 100);
  EXPECT_FALSE(read.Find(QStringLiteral("Share %")).has_value());
}

// With Limit + 5 headings set in order, c0 to c4 are dropped and c5 is kept: the oldest go first.
TEST(ColumnWidths, KeepsOnlyTheNewestAndSkipsWhatCannotBeRead) {
  TColumnWidths widths;
  for (int i = 0; i < TColumnWidths::Limit + 5; ++i)
    widths.Set(QStringLiteral("c%1").arg(i), 60);
  EXPECT_FALSE(widths.Find(QStringLiteral("c4")).has_value());
  EXPECT_TRUE(widths.Find(QStringLiteral("c5")).has_value());

  // Six entries are given: an empty one, an empty heading, a width that is not a number, "Cume %"
  // escaped, a negative width and a heading with no '='. Only "Cume%20%25=80" survives, escaped
  // again on output.
  const TColumnWidths read =
      TColumnWidths::FromText(QStringLiteral("&=5&Station=abc&Cume%20%25=80&Share=-3&Rank"));
  EXPECT_EQ(read.ToText(), QStringLiteral("Cume%20%25=80"));
  EXPECT_TRUE(TColumnWidths::FromText(QString()).IsEmpty());
}

} // namespace
} // namespace tavro
