#pragma once
// Characters as XML allows them: which code points a document may hold,
// reading one UTF-8 sequence strictly, and a text made fit for a document.
//
// Used by the request check (server/http/xml_bounds.h), which refuses what is
// not fit, and by the list answers (server/items/list_texts.h), which mend what an
// earlier release stored before that check existed, so that one bad name
// can never make a colleague's whole list unreadable.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tavro::server {

/// Whether XML 1.0 allows the character in a document.
bool IsXmlChar(std::uint32_t c);

/// The character the UTF-8 sequence at text[at] encodes and its length in
/// bytes; length 0 for a sequence that is not UTF-8 (overlong forms and
/// encoded surrogates included).
std::pair<std::uint32_t, std::size_t> DecodeUtf8(std::string_view text, std::size_t at);

/// The text with every byte that is not UTF-8, and every character XML does
/// not allow, replaced by U+FFFD; the text itself when it is fit.
std::string XmlSafeText(std::string_view text);

} // namespace tavro::server
