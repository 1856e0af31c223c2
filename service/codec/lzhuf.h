#pragma once

// LZHUF: LZSS over a 4096-byte ring buffer with 3..60 byte matches, whose
// literals and match lengths are coded with an adaptive Huffman tree and
// whose match positions use a fixed prefix code for the upper six bits.
// The bit stream is the one of the widely used LZHUF program (Okumura and
// Yoshizaki), without its leading size field.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavro::codec_detail {

// Matches are copied in 8-byte steps and the last one may run past the
// requested size: the destination needs this much room beyond `size`.
inline constexpr std::size_t LzhDecodeSlack = 64;

// Each input bit yields at most 6 output bytes (a 60-byte match costs at
// least a 1-bit symbol and a 9-bit position), so a stream of n bytes can
// never decode to more than this.
inline constexpr std::uint64_t LzhMaxExpansion = 48;

// Appends the bit stream for `in` to `out`; nothing for an empty input.
void LzhEncode(std::span<const std::uint8_t> in, std::vector<std::uint8_t> &out);

struct LzhDecodeResult {
  std::size_t written; // may exceed `size` by up to 59 if the last match overshoots
  bool overrun;        // decoding needed bits beyond the end of the input
};

// Decodes until at least `size` bytes have been written to `dst` (which has
// room for size + LzhDecodeSlack bytes) or the stream runs out.
LzhDecodeResult LzhDecode(std::span<const std::uint8_t> in, std::uint8_t *dst, std::size_t size);

} // namespace tavro::codec_detail
