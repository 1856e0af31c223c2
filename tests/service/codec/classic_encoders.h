#pragma once

// The two encoders as the classic public-domain programs publish them:
// LZHUF's Encode() (Okumura and Yoshizaki: binary search trees over the
// ring buffer, adaptive Huffman codes, Putcode) and LZRW1-KH's
// Compression() (Kurt Haenen: one 4096-entry hash table per 32768-byte
// block) with its block-writing loop. Their file I/O is replaced by
// buffered reads and writes in memory (a byte at a time through inline
// buffer access, as stdio's getc and putc macros would), so that they are
// a fair yardstick. They produce the bit streams that follow the
// container's 8-byte header: the codec's output must equal theirs.

#include <cstdint>
#include <span>
#include <vector>

namespace classic {

std::vector<std::uint8_t> EncodeLzhuf(std::span<const std::uint8_t> input);
std::vector<std::uint8_t> EncodeLzrw1kh(std::span<const std::uint8_t> input);

} // namespace classic
