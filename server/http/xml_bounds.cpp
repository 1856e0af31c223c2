/*
 * Screens a request body before the XML parser sees it. CheckXmlText walks the bytes once,
 * refusing any UTF-8 sequence or numeric character reference that is not an allowed XML character.
 * CheckXmlBounds runs that check first, then makes one more linear pass that counts start tags,
 * depth, attributes, namespace declarations and name lengths against TXmlBounds. Each returns a
 * message for the client, or nothing when the body passes; well-formedness stays the parser's job.
 */
#include "server/http/xml_bounds.h"

#include "server/base/xml_text.h"

#include <algorithm>
#include <cstdint>

namespace tavro::server {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameEnd(char c) { return IsSpace(c) || c == '>' || c == '/' || c == '='; }

// The character a reference "&#...;" at b[i] names; nothing when it is no
// number reference or its number is out of range.
std::optional<std::uint32_t> NumberReference(std::string_view b, std::size_t i, std::size_t &end) {
  // i is at the '&'; digits start after "&#", or after an 'x' for hex. Example: "&#x41;" gives 65
  // with end at the ';'.
  std::size_t k = i + 2;
  const bool hex = k < b.size() && (b[k] == 'x' || b[k] == 'X');
  if (hex)
    ++k;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; k < b.size() && b[k] != ';'; ++k, ++digits) {
    const char c = b[k];
    int d = -1;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    // Refusing a tenth digit keeps value within 64 bits before the range check; an early return
    // leaves end at the caller's value.
    if (d < 0 || digits > 8)
      return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
  }
  end = k;
  // No digits, no ';' before the body ends, or a value above U+10FFFF fails, as "&#;" does.
  if (digits == 0 || k >= b.size() || value > 0x10FFFF)
    return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

} // namespace

std::optional<std::string> CheckXmlText(std::string_view b) {
  for (std::size_t i = 0; i < b.size();) {
    if (b[i] == '&' && i + 1 < b.size() && b[i + 1] == '#') {
      std::size_t end = i;
      const auto c = NumberReference(b, i, end);
      // The quoted excerpt is capped at 16 bytes, so a long run of digits cannot swell the
      // message.
      if (!c || !IsXmlChar(*c))
        return "the request holds the character reference \"" +
               std::string(b.substr(i, std::min<std::size_t>(end - i + 1, 16))) +
               "\", which names no character a text may hold";
      i = end + 1;
      continue;
    }
    // A length of 0 from DecodeUtf8 marks bytes that start no valid UTF-8 sequence.
    const auto [c, len] = DecodeUtf8(b, i);
    if (len == 0)
      return "the request holds bytes that are not UTF-8 text (at byte " + std::to_string(i) +
             "); send text as UTF-8";
    if (!IsXmlChar(c))
      return "the request holds the control character " + std::to_string(c) + " (at byte " +
             std::to_string(i) + "), which no text may hold";
    i += len;
  }
  return std::nullopt;
}

std::optional<std::string> CheckXmlBounds(std::string_view b, const TXmlBounds &bounds) {
  if (auto bad = CheckXmlText(b))
    return bad;
  const std::size_t n = b.size();
  long long elements = 0, namespaces = 0;
  int depth = 0;
  std::size_t i = 0;
  // Moves i past the next end marker, or to the body's end when there is none, so an unclosed
  // comment or tag ends the scan.
  auto skipTo = [&](std::string_view end) {
    std::size_t p = b.find(end, i);
    i = p == std::string_view::npos ? n : p + end.size();
  };
  while (i < n) {
    std::size_t lt = b.find('<', i);
    if (lt == std::string_view::npos)
      break;
    i = lt + 1;
    if (i >= n)
      break;
    const char c = b[i];
    if (c == '?') {
      skipTo("?>");
      continue;
    }
    if (c == '!') {
      // Comments and CDATA sections are skipped whole, so tags written inside them are not
      // counted. Any other "<!", such as a DOCTYPE or an entity declaration, is refused.
      if (b.substr(i, 3) == "!--")
        skipTo("-->");
      else if (b.substr(i, 8) == "![CDATA[")
        skipTo("]]>");
      else
        return std::string("the request holds a document type declaration, which is not accepted");
      continue;
    }
    if (c == '/') {
      skipTo(">");
      // Depth never drops below zero, so stray end tags cannot buy room for deeper nesting later.
      if (depth > 0)
        --depth;
      continue;
    }
    // A start tag: its name, then its attributes up to ">" or "/>".
    if (++elements > bounds.maxElements)
      return "the request has more than " + std::to_string(bounds.maxElements) +
             " XML elements; at most " + std::to_string(bounds.maxElements) + " are accepted";
    std::size_t nameStart = i;
    while (i < n && !IsNameEnd(b[i]))
      ++i;
    if (i - nameStart > bounds.maxNameLength)
      return "the request has an XML name longer than " + std::to_string(bounds.maxNameLength) +
             " characters";
    int attributes = 0;
    bool selfClosing = false;
    while (i < n) {
      while (i < n && IsSpace(b[i]))
        ++i;
      if (i >= n)
        break;
      if (b[i] == '>') {
        ++i;
        break;
      }
      if (b[i] == '/') {
        ++i;
        if (i < n && b[i] == '>') {
          selfClosing = true;
          ++i;
          break;
        }
        continue;
      }
      // An attribute: name, "=", quoted value.
      std::size_t attrStart = i;
      while (i < n && !IsNameEnd(b[i]))
        ++i;
      if (i == attrStart) { // a stray "=" or the like; the parser will refuse it
        ++i;
        continue;
      }
      if (i - attrStart > bounds.maxNameLength)
        return "the request has an XML name longer than " + std::to_string(bounds.maxNameLength) +
               " characters";
      if (++attributes > bounds.maxAttributesPerElement)
        return "the request has an XML element with more than " +
               std::to_string(bounds.maxAttributesPerElement) + " attributes; at most " +
               std::to_string(bounds.maxAttributesPerElement) + " are accepted";
      std::string_view attr = b.substr(attrStart, i - attrStart);
      if (attr == "xmlns" || attr.substr(0, 6) == "xmlns:") {
        if (++namespaces > bounds.maxNamespaceDeclarations)
          return "the request has more than " + std::to_string(bounds.maxNamespaceDeclarations) +
                 " namespace declarations; at most " +
                 std::to_string(bounds.maxNamespaceDeclarations) + " are accepted";
      }
      while (i < n && IsSpace(b[i]))
        ++i;
      if (i < n && b[i] == '=') {
        ++i;
        while (i < n && IsSpace(b[i]))
          ++i;
        // The value is jumped over to its closing quote, so a '>' inside it does not end the tag;
        // an unclosed quote runs to the body's end.
        if (i < n && (b[i] == '"' || b[i] == '\'')) {
          const char quote = b[i++];
          std::size_t close = b.find(quote, i);
          i = close == std::string_view::npos ? n : close + 1;
        }
      }
    }
    // Self-closing elements count toward maxElements but not depth: "<a><b/></a>" has two elements
    // and reaches depth 1.
    if (!selfClosing && ++depth > bounds.maxDepth)
      return "the request nests XML elements more than " + std::to_string(bounds.maxDepth) +
             " deep; at most " + std::to_string(bounds.maxDepth) + " levels are accepted";
  }
  return std::nullopt;
}

} // namespace tavro::server
