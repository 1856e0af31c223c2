/*
 * Parses, prints and matches IPv4 and IPv6 addresses for log-in checks. Both ways in, text through
 * ParseAddress and a socket through AddressOf, pass IPv6 bytes through FromV6, so an IPv4-mapped
 * address becomes plain IPv4 and matches IPv4 lists. ParseRange adds an optional /bits to an
 * address. ParseRangeList reads a whole list strictly, while AddressAllowed and AddressListValid
 * read a stored list entry by entry. Every match ends in InNetwork.
 */
#include "server/base/net_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace tavro::server {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// These are the first twelve bytes of an IPv4-mapped IPv6 address (::ffff:a.b.c.d).
constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

TNetAddress FromV6(const std::uint8_t *b) {
  TNetAddress a;
  if (std::memcmp(b, kMapped, sizeof kMapped) == 0) {
    std::memcpy(a.bytes.data(), b + 12, 4);
    return a;
  }
  a.v6 = true;
  std::memcpy(a.bytes.data(), b, 16);
  return a;
}

} // namespace

std::optional<TNetAddress> ParseAddress(std::string_view text) {
  std::string s(Trim(text));
  // The length cap lies well above the longest valid address text and bounds the copy.
  if (s.empty() || s.size() > 64)
    return std::nullopt;
  TNetAddress a;
  if (inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1)
    return a;
  std::uint8_t b[16];
  if (inet_pton(AF_INET6, s.c_str(), b) == 1)
    return FromV6(b);
  return std::nullopt;
}

std::optional<TNetAddress> AddressOf(const sockaddr *address) {
  if (!address)
    return std::nullopt;
  if (address->sa_family == AF_INET) {
    TNetAddress a;
    const auto *in = reinterpret_cast<const sockaddr_in *>(address);
    std::memcpy(a.bytes.data(), &in->sin_addr, 4);
    return a;
  }
  if (address->sa_family == AF_INET6) {
    const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(address);
    return FromV6(reinterpret_cast<const std::uint8_t *>(&in6->sin6_addr));
  }
  return std::nullopt;
}

std::string AddressText(const TNetAddress &address) {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), buf, sizeof buf);
  return buf;
}

bool InNetwork(const TNetAddress &address, const TNetAddress &network, int prefix) {
  // Families must match, so an IPv6 address never lies in an IPv4 network, and prefixes outside 0
  // to the family's bits match nothing.
  if (address.v6 != network.v6 || prefix < 0 || prefix > address.Bits())
    return false;
  int full = prefix / 8, rest = prefix % 8;
  if (std::memcmp(address.bytes.data(), network.bytes.data(), static_cast<std::size_t>(full)) != 0)
    return false;
  if (rest == 0)
    return true;
  const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (address.bytes[static_cast<std::size_t>(full)] & mask) ==
         (network.bytes[static_cast<std::size_t>(full)] & mask);
}

std::optional<std::vector<TNetRange>> ParseRangeList(std::string_view text, std::string &error) {
  std::vector<TNetRange> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Commas, spaces and tabs all separate entries, and runs of them give empty entries, which are
    // skipped.
    const std::size_t end = text.find_first_of(", \t", pos);
    const std::string_view entry =
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    if (entry.empty())
      continue;
    auto range = ParseRange(entry);
    if (!range) {
      error = "\"" + std::string(entry) + "\" is not an address or a network";
      return std::nullopt;
    }
    for (const TNetRange &seen : out)
      if (seen.prefix == range->prefix && InNetwork(range->network, seen.network, seen.prefix)) {
        error = std::string(entry) + " is given twice";
        return std::nullopt;
      }
    out.push_back(*range);
  }
  return out;
}

bool InRanges(const std::vector<TNetRange> &ranges, const TNetAddress &address) {
  for (const TNetRange &r : ranges)
    if (InNetwork(address, r.network, r.prefix))
      return true;
  return false;
}

std::optional<TNetRange> ParseRange(std::string_view text) {
  text = Trim(text);
  const auto slash = text.find('/');
  auto address = ParseAddress(text.substr(0, slash));
  if (!address)
    return std::nullopt;
  // A bare address is a network of all its bits: /32 for IPv4, /128 for IPv6.
  TNetRange r{*address, address->Bits()};
  if (slash != std::string_view::npos) {
    std::string_view bits = Trim(text.substr(slash + 1));
    // Allowing at most three digits keeps n small for an int, and the range check below does the
    // rest.
    if (bits.empty() || bits.size() > 3)
      return std::nullopt;
    int n = 0;
    for (char c : bits) {
      if (c < '0' || c > '9')
        return std::nullopt;
      n = n * 10 + (c - '0');
    }
    // An IPv4 network written in its mapped IPv6 form keeps its IPv4 bits.
    const bool mapped = !address->v6 && text.substr(0, slash).find(':') != std::string_view::npos;
    if (mapped)
      n -= 96;
    if (n < 0 || n > address->Bits())
      return std::nullopt;
    r.prefix = n;
  }
  return r;
}

namespace {

// Calls f(entry) for each non-empty entry; stops when f answers true.
template <class F>
bool AnyEntry(std::string_view list, F &&f) {
  // The list is split on commas only, with blanks trimmed around each entry. pos runs up to size
  // inclusive, so the text after the last comma is read too.
  std::size_t pos = 0;
  while (pos <= list.size()) {
    std::size_t comma = list.find(',', pos);
    if (comma == std::string_view::npos)
      comma = list.size();
    std::string_view entry = Trim(list.substr(pos, comma - pos));
    if (!entry.empty() && f(entry))
      return true;
    pos = comma + 1;
  }
  return false;
}

} // namespace

bool AddressAllowed(std::string_view list, const TNetAddress &address, std::string *badEntry) {
  // A blank list means no binding at all.
  if (Trim(list).empty())
    return true;
  return AnyEntry(list, [&](std::string_view entry) {
    auto range = ParseRange(entry);
    if (!range) {
      // Only the first bad entry is recorded, and only among the entries read before a match ends
      // the walk.
      if (badEntry && badEntry->empty())
        *badEntry = std::string(entry);
      return false;
    }
    return InNetwork(address, range->network, range->prefix);
  });
}

bool AddressListValid(std::string_view list, std::string *badEntry) {
  // The walk stops at the first entry that ParseRange refuses.
  return !AnyEntry(list, [&](std::string_view entry) {
    if (ParseRange(entry))
      return false;
    if (badEntry)
      *badEntry = std::string(entry);
    return true;
  });
}

bool IsLoopback(const TNetAddress &address) {
  // For IPv4 any 127.x.x.x address counts, for IPv6 only ::1.
  if (!address.v6)
    return address.bytes[0] == 127;
  static const std::uint8_t kOne[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(address.bytes.data(), kOne, 16) == 0;
}

std::string ThrottleKey(const TNetAddress &address) {
  if (!address.v6)
    return AddressText(address);
  TNetAddress net = address;
  // This zeroes the last eight bytes, so 2001:db8::1 and 2001:db8::2 both count under
  // 2001:db8::/64.
  std::fill(net.bytes.begin() + 8, net.bytes.end(), std::uint8_t{0});
  return AddressText(net) + "/64";
}

} // namespace tavro::server
