#pragma once
// Network addresses of the service's callers: the peer address of a
// connection as text, and the address lists that bind a user to the
// networks they may log in from ("192.0.2.7, 10.1.0.0/16, 2001:db8::/32").
// IPv4 addresses seen through an IPv6 socket (::ffff:192.0.2.7) count as
// the IPv4 address they carry.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sockaddr;

namespace tavro::server {

struct TNetAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{}; // IPv4 in the first four
  int Bits() const { return v6 ? 128 : 32; }
  bool operator==(const TNetAddress &) const = default;
};

/// "192.0.2.7", "2001:db8::1", "::ffff:192.0.2.7" (read as IPv4); nothing
/// for anything else, host names included.
std::optional<TNetAddress> ParseAddress(std::string_view text);

/// The address of a socket address (AF_INET or AF_INET6).
std::optional<TNetAddress> AddressOf(const sockaddr *address);

/// The usual text form ("192.0.2.7", "2001:db8::1").
std::string AddressText(const TNetAddress &address);

/// Whether the address lies in the network of `prefix` bits at `network`.
bool InNetwork(const TNetAddress &address, const TNetAddress &network, int prefix);

/// One entry of an address list: an address, or a network as address/bits.
struct TNetRange {
  TNetAddress network;
  int prefix = 0;
};
std::optional<TNetRange> ParseRange(std::string_view text);

/// A list of addresses and networks, separated by commas or blanks, read
/// whole: nothing and the first bad entry in `error` ("... is not an
/// address or a network"), or an entry given twice (also as a network
/// written another way, such as 10.0.0.1 and 10.0.0.1/32).
std::optional<std::vector<TNetRange>> ParseRangeList(std::string_view text, std::string &error);

/// Whether `address` lies in one of `ranges`.
bool InRanges(const std::vector<TNetRange> &ranges, const TNetAddress &address);

/// Whether `address` is allowed by a comma-separated list of addresses and
/// networks. An empty list allows every address. Entries that are neither
/// (host names of older databases) match nothing; the first such entry is
/// put into `badEntry` when given.
bool AddressAllowed(std::string_view list, const TNetAddress &address,
                    std::string *badEntry = nullptr);

/// Whether every entry of a list reads as an address or a network; the
/// first that does not goes into `badEntry`.
bool AddressListValid(std::string_view list, std::string *badEntry = nullptr);

/// Whether the address is a loopback address (127.0.0.0/8, ::1).
bool IsLoopback(const TNetAddress &address);

/// The key failed log-ins from this address count under: the address
/// itself, or its /64 network for IPv6 (one machine can hold a whole /64).
std::string ThrottleKey(const TNetAddress &address);

} // namespace tavro::server
