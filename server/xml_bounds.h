#pragma once
// A cheap look at a request body before the XML parser sees it. The parser
// spends time that grows faster than the input on some shapes (tens of
// thousands of namespace declarations, attributes or nesting levels), so a
// body is first counted in one pass, and refused with a message naming what
// is out of bounds. The pass reads XML only as far as counting needs:
// comments, CDATA and processing instructions are skipped, quoted attribute
// values may hold any character, and document type declarations are
// refused outright (a SOAP message never has one).

#include <optional>
#include <string>
#include <string_view>

namespace tavro::server {

struct TXmlBounds {
  int maxElements = 4000;            // start tags in all
  int maxDepth = 32;                 // elements open at once
  int maxNamespaceDeclarations = 32; // xmlns attributes in all
  int maxAttributesPerElement = 32;
  std::size_t maxNameLength = 256; // of an element or attribute name
};

/// Nothing when the body is within the bounds, else what is wrong, for the
/// caller ("the request has 40000 namespace declarations; at most 32 are
/// accepted").
std::optional<std::string> CheckXmlBounds(std::string_view body, const TXmlBounds &bounds = {});

} // namespace tavro::server
