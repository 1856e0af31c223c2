#pragma once

// LZRW1/KH block coder: one block holds at most 32768 decoded bytes and
// never refers to an earlier block. Tlzrw1 (tlzrw1.cpp) is its only user:
// it cuts the input into blocks and frames them. Quirks: both directions
// work on raw buffers and may write past the block's end (see the sizes
// below), and the encoder's output must stay byte for byte the classic
// LZRW1-KH program's.

#include <cstddef>
#include <cstdint>

namespace tavro::codec_detail {

inline constexpr std::size_t KhBlockSize = 32768;
// The encoder may run a few bytes past the input length before it notices
// that the block does not shrink, and a stored block needs one extra byte.
inline constexpr std::size_t KhEncodeBufferSize = KhBlockSize + 16;
// Copies are done in 8- and 16-byte steps and may write up to 21 bytes
// past the block's last decoded byte; the destination must have this much
// room after KhBlockSize.
inline constexpr std::size_t KhDecodeSlack = 32;
inline constexpr std::size_t KhHashSize = 4096;

// Encodes n <= KhBlockSize bytes of `src` into `dst` (KhEncodeBufferSize
// bytes) and answers the block length. `hash` is KhHashSize entries of
// scratch space. Blocks that would not shrink are stored (flag 0x80).
std::size_t KhEncodeBlock(const std::uint8_t *src, std::size_t n, std::uint8_t *dst,
                          std::int16_t *hash);

// How many blocks KhEncodeBlocks() encodes at once, at most.
inline constexpr std::size_t KhBlocksTogether = 3;

// Encodes the `size` bytes at `src` (0 < size <= KhBlocksTogether *
// KhBlockSize) as consecutive blocks, all full but maybe the last one,
// exactly as KhEncodeBlock() would one by one. Block k goes to dst + k *
// KhEncodeBufferSize, uses the scratch space hash + k * KhHashSize, and
// its length is lengths[k]; answers the number of blocks. Taking the same
// item of each block in turn gives the processor independent work to
// overlap while one block waits on its hash table or its comparisons.
std::size_t KhEncodeBlocks(const std::uint8_t *src, std::size_t size, std::uint8_t *dst,
                           std::int16_t *hash, std::size_t *lengths);

// Decodes the block data `src` of length `len` into `dst`, which has room
// for KhBlockSize + KhDecodeSlack bytes, and answers the decoded length.
// Throws ECodecError for items the format cannot express.
std::size_t KhDecodeBlock(const std::uint8_t *src, std::size_t len, std::uint8_t *dst);

} // namespace tavro::codec_detail
