/*
 * Checks the Windows-1252 helpers: Cp1252ToChar for one byte, and FromCp1252 and ToCp1252 for
 * whole texts. The tests cover single mappings, a round trip of all 256 bytes, and what ToCp1252
 * writes for characters it cannot encode.
 */
#include "foundation/cp1252.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(Cp1252, BytesGiveTheirWindowsCharacters) {
  const struct {
    unsigned char byte;
    char16_t ch;
  } cases[] = {
      {0x00, 0x0000}, {0x41, 0x0041}, {0x7F, 0x007F}, {0x80, 0x20AC}, {0x81, 0x0081},
      {0x82, 0x201A}, {0x8A, 0x0160}, {0x8D, 0x008D}, {0x8E, 0x017D}, {0x8F, 0x008F},
      {0x90, 0x0090}, {0x91, 0x2018}, {0x96, 0x2013}, {0x99, 0x2122}, {0x9D, 0x009D},
      {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xA3, 0x00A3}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
  };
  for (const auto &c : cases) {
    // Each pair is checked three ways: the single-byte lookup, decoding one byte, and encoding the
    // character back to that byte.
    EXPECT_EQ(Cp1252ToChar(c.byte).unicode(), c.ch) << "byte " << int(c.byte);
    EXPECT_EQ(FromCp1252(QByteArray(1, char(c.byte))), QString(QChar(c.ch)));
    EXPECT_EQ(ToCp1252(QString(QChar(c.ch))), QByteArray(1, char(c.byte)));
  }
}

TEST(Cp1252, EveryByteSurvivesTheRoundTrip) {
  QByteArray all;
  for (int b = 0; b < 256; ++b)
    all.append(char(b));
  const QString text = FromCp1252(all);
  // Decoding 256 bytes gives 256 characters, so each byte becomes exactly one character and none
  // is dropped.
  ASSERT_EQ(text.size(), 256);
  EXPECT_EQ(ToCp1252(text), all);
}

TEST(Cp1252, UnmappableCharactersBecomeQuestionMarks) {
  const struct {
    QString text;
    QByteArray bytes;
  } cases[] = {
      {QStringLiteral("caf\u00e9 \u20ac5"), QByteArray("caf\xe9 \x80"
                                                       "5")},
      {QString(QChar(0x0080)), QByteArray("?")},                     // C1 control with a 1252 glyph
      {QString(QChar(0x2603)), QByteArray("?")},                     // snowman
      {QStringLiteral("a\U0001F600b"), QByteArray("a?b")},           // one '?' per code point
      {QString(QChar(0xD800)) + QLatin1Char('x'), QByteArray("?x")}, // lone surrogate
      {QString(), QByteArray()},
  };
  // Characters that cannot be encoded become '?' while their neighbours are kept. An empty text
  // gives empty bytes.
  for (const auto &c : cases)
    EXPECT_EQ(ToCp1252(c.text), c.bytes) << c.text.toStdString();
}

} // namespace
} // namespace tavro
