/*
 * Scans a request body once, with one index jumping from each "<" to the next. It counts start
 * tags, open depth, namespace declarations, attributes per element and name lengths against
 * TXmlBounds. The first bound crossed ends the scan with its message. Text between tags is never
 * read.
 */
#include "server/xml_bounds.h"

namespace tavro::server {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameEnd(char c) { return IsSpace(c) || c == '>' || c == '/' || c == '='; }

} // namespace

std::optional<std::string> CheckXmlBounds(std::string_view b, const TXmlBounds &bounds) {
  const std::size_t n = b.size();
  long long elements = 0, namespaces = 0;
  int depth = 0;
  std::size_t i = 0;
  // Moves i just past the next end marker, or to the end of the body when there is none, so an
  // unclosed comment or CDATA ends the scan without a refusal.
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
      // An end tag closes one level; depth never drops below zero, so stray end tags are not
      // refused here.
      if (depth > 0)
        --depth;
      continue;
    }
    // A start tag: its name, then its attributes up to ">" or "/>".
    if (++elements > bounds.maxElements)
      return "the request has more than " + std::to_string(bounds.maxElements) +
             " XML elements; at most " + std::to_string(bounds.maxElements) + " are accepted";
    std::size_t nameStart = i;
    // A name runs until whitespace, ">", "/" or "="; in "<a b='1'/>" it is "a", one character.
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
      // Here b[i] can only be "=", since whitespace, ">" and "/" were handled above; stepping over
      // it keeps the loop moving.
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
      // Both the default declaration and prefixed ones count, and the count runs over the whole
      // body, not per element.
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
        // A quoted value is skipped up to the matching quote, so ">" or "<" inside it does not end
        // the tag; a missing closing quote runs to the end of the body.
        if (i < n && (b[i] == '"' || b[i] == '\'')) {
          const char quote = b[i++];
          std::size_t close = b.find(quote, i);
          i = close == std::string_view::npos ? n : close + 1;
        }
      }
    }
    // Only a tag that stays open adds a level: with maxDepth 32, the 33rd element open at once is
    // refused, while "<a/>" leaves depth unchanged.
    if (!selfClosing && ++depth > bounds.maxDepth)
      return "the request nests XML elements more than " + std::to_string(bounds.maxDepth) +
             " deep; at most " + std::to_string(bounds.maxDepth) + " levels are accepted";
  }
  return std::nullopt;
}

} // namespace tavro::server
