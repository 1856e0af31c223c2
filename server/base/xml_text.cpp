/*
 * Reads UTF-8 one sequence at a time and checks each code point against XML 1.0's allowed ranges.
 * XmlSafeText uses both to replace only what does not pass.
 */
#include "server/base/xml_text.h"

namespace tavro::server {

bool IsXmlChar(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// at must lie inside text. Overlong forms fail through least: C0 80 decodes to 0, which is under
// 0x80, so the answer has length 0.
std::pair<std::uint32_t, std::size_t> DecodeUtf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80)
    return {lead, 1};
  std::size_t len = 0;
  std::uint32_t c = 0, least = 0;
  if ((lead & 0xE0) == 0xC0) {
    len = 2, c = lead & 0x1Fu, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3, c = lead & 0x0Fu, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4, c = lead & 0x07u, least = 0x10000;
  } else {
    return {0, 0};
  }
  if (at + len > text.size())
    return {0, 0};
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80)
      return {0, 0};
    c = (c << 6) | (byte(at + k) & 0x3Fu);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return {0, 0};
  return {c, len};
}

std::string XmlSafeText(std::string_view text) {
  std::string out;
  bool mended = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, len] = DecodeUtf8(text, i);
    // The output is only built from the first bad character on: the good prefix is copied once,
    // and later pieces are appended. A bad lone byte advances by 1, so each stray byte gets its
    // own U+FFFD.
    if (len == 0 || !IsXmlChar(c)) {
      if (!mended)
        out.assign(text.substr(0, i));
      mended = true;
      out += "\xEF\xBF\xBD"; // U+FFFD
      i += len == 0 ? 1 : len;
      continue;
    }
    if (mended)
      out.append(text.substr(i, len));
    i += len;
  }
  return mended ? out : std::string(text);
}

} // namespace tavro::server
