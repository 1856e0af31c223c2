#pragma once
// A cheap look at a request body before the XML parser sees it. The parser
// spends time that grows faster than the input on some shapes (tens of
// thousands of namespace declarations, attributes or nesting levels), so a
// body is first counted in one pass, and refused with a message naming what
// is out of bounds. The pass reads XML only as far as counting needs:
// comments, CDATA and processing instructions are skipped, quoted attribute
// values may hold any character, and document type declarations are
// refused outright (a SOAP message never has one).
//
// The same pass refuses text no XML document may hold, before anything of
// it can be stored: bytes that are not UTF-8 (overlong forms and encoded
// surrogates included), control characters other than tab and line ends,
// and character references to any of these (such as "&#xD800;"). Stored,
// such a name would make every list that shows it unreadable to the
// analysers of the owner's colleagues.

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

/// Nothing when every character of the body, written out or referred to by
/// number, is one an XML text may hold; else what is wrong.
std::optional<std::string> CheckXmlText(std::string_view body);

} // namespace tavro::server
