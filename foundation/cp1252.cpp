#include "foundation/cp1252.h"

#include <array>

namespace tavro {

namespace {

// Characters of bytes 0x80..0x9F; every other byte has the character of
// the same number (ASCII below, Latin-1 above).
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

// The byte of a character, or -1 when the code page has none.
int byteOf(char32_t ch) {
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
    return int(ch);
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == ch)
      return int(0x80 + i);
  }
  return -1;
}

} // namespace

QChar Cp1252ToChar(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F)
    return QChar(kHighControls[byte - 0x80]);
  return QChar(char16_t(byte));
}

QString FromCp1252(const QByteArray &bytes) {
  QString text(bytes.size(), Qt::Uninitialized);
  QChar *out = text.data();
  for (qsizetype i = 0; i < bytes.size(); ++i)
    out[i] = Cp1252ToChar(static_cast<unsigned char>(bytes[i]));
  return text;
}

QByteArray ToCp1252(const QString &text) {
  QByteArray bytes;
  bytes.reserve(text.size());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    char32_t ch = c.unicode();
    if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
      // A character outside the basic plane: one '?' for the pair.
      ch = QChar::surrogateToUcs4(c, text[i + 1]);
      ++i;
    }
    const int b = byteOf(ch);
    bytes.append(b < 0 ? '?' : char(b));
  }
  return bytes;
}

} // namespace tavro
