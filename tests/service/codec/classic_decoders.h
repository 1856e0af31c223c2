#pragma once

// The two decoders written the way the classic public-domain C programs
// do it (a byte at a time through buffered input and output, one bit per
// call, 16-bit tree tables, a separate ring buffer, byte loops). The tests
// use them as an independent reading of the bit format, the benchmarks as
// the yardstick for the codec's own decoders. They take the container's payload (after the 8-byte
// header); they check nothing and expect well-formed input.

#include <cstdint>
#include <span>
#include <vector>

namespace classic {

std::vector<std::uint8_t> DecodeLzhuf(std::span<const std::uint8_t> payload, long textsize);
std::vector<std::uint8_t> DecodeLzrw1kh(std::span<const std::uint8_t> payload);

} // namespace classic
