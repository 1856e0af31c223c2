#include "service/codec/lzrw1kh.h"

#include "service/codec/codec_messages.h"
#include "service/codec/tlzrw1.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavro::codec_detail {

namespace {

constexpr std::uint8_t FlagStored = 0x80;
constexpr std::uint8_t FlagCompressed = 0x40;
constexpr std::size_t MaxRun = 4095;
constexpr std::size_t MinRun = 16;
constexpr std::size_t MaxDistance = 4095;
constexpr std::size_t MinMatch = 3;
constexpr std::size_t MaxMatch = 18;
constexpr std::size_t PlainAhead = 22;

inline std::size_t hashOfKey(std::uint32_t key) { return ((40543u * key) >> 4) & (KhHashSize - 1); }

inline std::size_t hashOf(const std::uint8_t *p) {
  return hashOfKey(((std::uint32_t{p[0]} << 4 ^ p[1]) << 4) ^ p[2]);
}

// hashOf() for the bytes p[0..3] read as one little-endian word.
inline std::size_t hashOfWord(std::uint32_t w) {
  return hashOfKey((w & 0xFF) << 8 ^ (w >> 4 & 0xFF0) ^ (w >> 16 & 0xFF));
}

inline void copy8(std::uint8_t *dst, const std::uint8_t *src) {
  std::uint64_t v;
  std::memcpy(&v, src, 8);
  std::memcpy(dst, &v, 8);
}

[[noreturn]] void fail(const char *message) { throw ECodecError(message); }

inline std::uint64_t load64(const std::uint8_t *p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

#if defined(__SSE2__)
inline __m128i load128(const std::uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Bit i set where a[i] and b[i] differ, for i < 16.
inline unsigned differing16(__m128i a, __m128i b) {
  return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) & 0xFFFF;
}
#endif

// Bytes 0..15 at p are all the same: a run item starts here.
inline bool startsRun(const std::uint8_t *p) {
#if defined(__SSE2__)
  // Each of bytes 0..14 equals the next one.
  return (differing16(load128(p), load128(p + 1)) & 0x7FFF) == 0;
#else
  // The first comparison covers bytes 0..8, the second 7..15.
  return load64(p) == load64(p + 1) && load64(p + 7) == load64(p + 8);
#endif
}

// Length of the common prefix of a and b, at most MaxMatch (18); both
// have 18 readable bytes. Little-endian only: the first differing byte is
// the lowest set byte of the difference of two words.
inline std::size_t commonLength(const std::uint8_t *a, const std::uint8_t *b) {
  const std::uint64_t head = load64(a) ^ load64(b);
  if (head != 0)
    return static_cast<std::size_t>(std::countr_zero(head)) / 8;
  const std::uint64_t middle = load64(a + 8) ^ load64(b + 8);
  if (middle != 0)
    return 8 + static_cast<std::size_t>(std::countr_zero(middle)) / 8;
  return a[16] != b[16] ? 16 : a[17] != b[17] ? 17 : 18;
}

// commonLength() without branches, for 22 readable bytes: a branch on
// the length would be mispredicted as often as not.
inline std::size_t commonLengthUnbranched(const std::uint8_t *a, const std::uint8_t *b) {
#if defined(__SSE2__)
  // One bit per differing byte: 16 from one vector comparison, then bytes
  // 16 and 17, and a stop bit at 18 (which also spares the count of
  // trailing zeros the branch compilers add for a zero word).
  std::uint16_t a16;
  std::uint16_t b16;
  std::memcpy(&a16, a + 16, 2);
  std::memcpy(&b16, b + 16, 2);
  const unsigned tail = static_cast<unsigned>(a16 ^ b16);
  const unsigned differing = differing16(load128(a), load128(b)) |
                             static_cast<unsigned>((tail & 0xFF) != 0) << 16 |
                             static_cast<unsigned>((tail >> 8) != 0) << 17 | 1u << 18;
  return static_cast<std::size_t>(std::countr_zero(differing));
#else
  // Parts of 7, 7 and 4 bytes, each with a set bit just above it, so that
  // no count of trailing zeros meets a zero word.
  constexpr std::uint64_t Seven = (std::uint64_t{1} << 56) - 1;
  constexpr std::uint64_t Four = (std::uint64_t{1} << 32) - 1;
  const auto equalBytes = [](std::uint64_t difference, std::uint64_t stop) {
    return static_cast<std::size_t>(std::countr_zero(difference | stop)) / 8;
  };
  const std::size_t head = equalBytes((load64(a) ^ load64(b)) & Seven, Seven + 1);
  const std::size_t middle = equalBytes((load64(a + 7) ^ load64(b + 7)) & Seven, Seven + 1);
  const std::size_t tail = equalBytes((load64(a + 14) ^ load64(b + 14)) & Four, Four + 1);
  // A part counts only if the ones before it were equal throughout
  // (7 = 0b111 bytes).
  const std::size_t headEqual = 0 - (head >> 2 & head >> 1 & head & 1);
  const std::size_t middleEqual = headEqual & (0 - (middle >> 2 & middle >> 1 & middle & 1));
  return head + (middle & headEqual) + (tail & middleEqual);
#endif
}

// Copies a match of `length` <= MaxMatch bytes from `distance` bytes back
// (distance <= what has been written). May write up to 24 bytes: the
// caller keeps that much room.
inline void copyMatch(std::uint8_t *op, std::size_t distance, std::size_t length) {
  const std::uint8_t *from = op - distance;
  if (distance >= 16) {
    // Source and destination of the first 16 bytes do not overlap; the
    // last step reads only bytes before op + 16, all final by then.
    std::memcpy(op, from, 16);
    copy8(op + 16, from + 16);
  } else if (distance >= 8) {
    // Each 8-byte step reads only bytes that are already final.
    copy8(op, from);
    copy8(op + 8, from + 8);
    copy8(op + 16, from + 16);
  } else if (distance == 1) {
    const std::uint64_t v = 0x0101010101010101ull * op[-1];
    std::memcpy(op, &v, 8);
    std::memcpy(op + 8, &v, 8);
    std::memcpy(op + 16, &v, 8);
  } else {
    for (std::size_t i = 0; i < length; ++i)
      op[i] = from[i];
  }
}

} // namespace

namespace {

// Where the encoder stands in a block: what changes from item to item.
// Passed by value, and small enough (16 bytes) to travel in registers.
struct TKhCursor {
  std::uint32_t pos = 0;        // next input byte
  std::uint32_t out = 3;        // next output byte
  std::uint32_t controlPos = 1; // control word of the current group
  std::uint32_t control = 0;    // its bits so far
};

// Writes a copy item and moves past the bytes it copies.
inline void putCopy(std::uint8_t *dst, TKhCursor &c, std::size_t distance, std::size_t length) {
  const std::size_t item = distance << 4 | (length - MinMatch);
  dst[c.out] = static_cast<std::uint8_t>(item >> 8);
  dst[c.out + 1] = static_cast<std::uint8_t>(item);
  c.out += 2;
  c.control = c.control << 1 | 1;
  c.pos += static_cast<std::uint32_t>(length);
}

// Writes a literal item.
inline void putLiteral(std::uint8_t *dst, TKhCursor &c, std::uint8_t byte) {
  dst[c.out++] = byte;
  c.control <<= 1;
  ++c.pos;
}

// The next item is neither a run nor near the end of the block: the bytes
// the word-wise comparisons read lie ahead, and the first 16 are not all
// the same.
inline bool isPlain(const std::uint8_t *src, std::size_t n, std::size_t pos) {
  return std::endian::native == std::endian::little && n - pos >= PlainAhead &&
         !startsRun(src + pos);
}

// A plain item: a literal or a copy.
inline TKhCursor plainItem(const std::uint8_t *src, std::uint8_t *dst, std::int16_t *hash,
                           TKhCursor c) {
  const std::uint8_t *const a = src + c.pos;
  std::int16_t &slot = hash[hashOf(a)];
  const std::ptrdiff_t candidate = slot;
  slot = static_cast<std::int16_t>(c.pos);
  const std::size_t distance = c.pos - static_cast<std::size_t>(candidate);
  if (candidate >= 0 && distance <= MaxDistance) {
    const std::size_t length = commonLength(a, src + candidate);
    if (length >= MinMatch) {
      putCopy(dst, c, distance, length);
      return c;
    }
  }
  putLiteral(dst, c, *a);
  return c;
}

// The same without a branch on what the item turns out to be (see
// KhEncodeBlocks). A literal writes a second, meaningless byte that the
// next item or control word overwrites.
inline TKhCursor plainItemUnbranched(const std::uint8_t *src, std::uint8_t *dst, std::int16_t *hash,
                                     TKhCursor c) {
  const std::uint8_t *const a = src + c.pos;
  std::uint32_t head;
  std::memcpy(&head, a, 4);
  std::int16_t &slot = hash[hashOfWord(head)];
  const std::ptrdiff_t candidate = slot;
  slot = static_cast<std::int16_t>(c.pos);
  const std::size_t distance = c.pos - static_cast<std::size_t>(candidate);
  // All ones when the slot names an earlier position within reach;
  // without one the block's start stands in and the length is dropped.
  const std::size_t known =
      0 - static_cast<std::size_t>((candidate >= 0) & (distance <= MaxDistance));
  const std::size_t length =
      commonLengthUnbranched(a, src + (static_cast<std::size_t>(candidate) & known)) & known;
  // All ones for a copy (length 3..18), zero for a literal.
  const std::size_t copy = 0 - ((length + 16 - MinMatch) >> 4);
  const auto item = static_cast<unsigned>(distance << 4 | (length - MinMatch));
  dst[c.out] = static_cast<std::uint8_t>(((item >> 8) & copy) | (head & ~copy));
  dst[c.out + 1] = static_cast<std::uint8_t>(item);
  c.out += 1 + (copy & 1);
  c.pos += 1 + ((length - 1) & copy);
  c.control = c.control << 1 | static_cast<unsigned>(copy & 1);
  return c;
}

// Any item that is not plain: a run, or an item near the block's end
// where every comparison minds the end.
[[gnu::noinline]] TKhCursor otherItem(const std::uint8_t *src, std::size_t n, std::uint8_t *dst,
                                      std::int16_t *hash, TKhCursor c) {
  const std::size_t pos = c.pos;
  const std::uint8_t current = src[pos];
  const std::size_t runLimit = std::min(MaxRun, n - pos);
  std::size_t run = 1;
  if (runLimit >= 16 && src[pos + 1] == current) {
    // Whole words while they repeat the byte.
    const std::uint64_t same = 0x0101010101010101ull * current;
    run = 1;
    while (run + 8 <= runLimit) {
      std::uint64_t w;
      std::memcpy(&w, src + pos + run, 8);
      if (w != same) {
        if constexpr (std::endian::native == std::endian::little)
          run += static_cast<std::size_t>(std::countr_zero(w ^ same)) / 8;
        else
          while (src[pos + run] == current)
            ++run;
        goto counted;
      }
      run += 8;
    }
    while (run < runLimit && src[pos + run] == current)
      ++run;
  counted:;
  } else {
    while (run < runLimit && src[pos + run] == current)
      ++run;
  }

  if (run >= MinRun) {
    const std::size_t stored = run - MinRun;
    dst[c.out] = 0;
    dst[c.out + 1] = static_cast<std::uint8_t>(stored >> 8);
    dst[c.out + 2] = static_cast<std::uint8_t>(stored);
    dst[c.out + 3] = current;
    c.out += 4;
    c.control = c.control << 1 | 1;
    c.pos += run;
  } else {
    // A match needs three bytes; with fewer left there is nothing
    // worth hashing.
    std::size_t length = 0;
    std::size_t distance = 0;
    if (n - pos >= MinMatch) {
      std::int16_t &slot = hash[hashOf(src + pos)];
      const std::int32_t candidate = slot;
      slot = static_cast<std::int16_t>(pos);
      if (candidate >= 0 && pos - static_cast<std::size_t>(candidate) <= MaxDistance) {
        const std::size_t limit = std::min(MaxMatch, n - pos);
        const std::uint8_t *a = src + pos;
        const std::uint8_t *b = src + candidate;
        if constexpr (std::endian::native == std::endian::little) {
          // Eight bytes at a time while a whole word lies within the
          // limit (never past the input), then byte by byte.
          while (length + 8 <= limit) {
            std::uint64_t x, y;
            std::memcpy(&x, a + length, 8);
            std::memcpy(&y, b + length, 8);
            if (x != y) {
              length += static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
              goto matched;
            }
            length += 8;
          }
        }
        while (length < limit && a[length] == b[length])
          ++length;
      matched:;
        distance = pos - static_cast<std::size_t>(candidate);
      }
    }
    if (length >= MinMatch)
      putCopy(dst, c, distance, length);
    else
      putLiteral(dst, c, current);
  }
  return c;
}

inline TKhCursor anyItem(const std::uint8_t *src, std::size_t n, std::uint8_t *dst,
                         std::int16_t *hash, TKhCursor c) {
  return isPlain(src, n, c.pos) ? plainItem(src, dst, hash, c) : otherItem(src, n, dst, hash, c);
}

// The block may go on: more input, and it still shrinks.
inline bool isOpen(std::size_t n, const TKhCursor &c) { return c.pos < n && c.out <= n; }

// Closes a complete group of 16 items and opens the next.
inline void nextGroup(std::uint8_t *dst, TKhCursor &c) {
  dst[c.controlPos] = static_cast<std::uint8_t>(c.control >> 8);
  dst[c.controlPos + 1] = static_cast<std::uint8_t>(c.control);
  c.controlPos = c.out;
  c.out += 2;
  c.control = 0;
}

// Writes the last control word and answers the block's length (a stored
// block if it did not shrink).
std::size_t finishBlock(const std::uint8_t *src, std::size_t n, std::uint8_t *dst, TKhCursor c,
                        unsigned items) {
  c.control <<= 16 - items;
  dst[c.controlPos] = static_cast<std::uint8_t>(c.control >> 8);
  dst[c.controlPos + 1] = static_cast<std::uint8_t>(c.control);
  if (c.out <= n)
    return c.out;
  dst[0] = FlagStored;
  if (n != 0)
    std::memcpy(dst + 1, src, n);
  return n + 1;
}

// Encodes from `c` (after `items` items of the current group) to the end
// of the block.
std::size_t encodeRest(const std::uint8_t *src, std::size_t n, std::uint8_t *dst,
                       std::int16_t *hash, TKhCursor c, unsigned items) {
  while (isOpen(n, c)) {
    if (items == 16) {
      nextGroup(dst, c);
      items = 0;
    }
    c = anyItem(src, n, dst, hash, c);
    ++items;
  }
  return finishBlock(src, n, dst, c, items);
}

// f(0), f(1), ... f(Count - 1), written out rather than looped over, so
// that each block's cursor can live in registers of its own.
template <std::size_t Count, typename F>
inline void forEachBlock(F &&f) {
  [&]<std::size_t... K>(std::index_sequence<K...>) { (f(K), ...); }
  (std::make_index_sequence<Count>());
}

// KhEncodeBlocks() for Count blocks; the last has `lastSize` bytes.
template <std::size_t Count>
void encodeBlocksTogether(const std::uint8_t *src, std::size_t lastSize, std::uint8_t *dst,
                          std::int16_t *hash, std::size_t *lengths) {
  constexpr std::size_t N = KhBlockSize;
  const auto sizeOf = [lastSize](std::size_t k) { return k + 1 == Count ? lastSize : N; };
  std::fill_n(hash, Count * KhHashSize, std::int16_t{-1});
  std::array<TKhCursor, Count> c{};
  forEachBlock<Count>([&](std::size_t k) { dst[k * KhEncodeBufferSize] = FlagCompressed; });

  // In step while every block is open: item i of each block in turn, so
  // that all blocks are at the same item of their groups.
  unsigned items = 0;
  for (;;) {
    bool open = true;
    bool plain = true;
    forEachBlock<Count>([&](std::size_t k) {
      open &= isOpen(sizeOf(k), c[k]);
      plain &= isPlain(src + k * N, sizeOf(k), c[k].pos);
    });
    if (!open)
      break;
    if (items == 16) {
      forEachBlock<Count>([&](std::size_t k) { nextGroup(dst + k * KhEncodeBufferSize, c[k]); });
      items = 0;
    }
    // Without a branch on the item's kind three blocks keep the processor
    // busy; two do not, and do better with the branches predicted.
    forEachBlock<Count>([&](std::size_t k) {
      const std::uint8_t *const blockSrc = src + k * N;
      std::uint8_t *const blockDst = dst + k * KhEncodeBufferSize;
      std::int16_t *const blockHash = hash + k * KhHashSize;
      c[k] = plain && Count >= 3 ? plainItemUnbranched(blockSrc, blockDst, blockHash, c[k])
                                 : anyItem(blockSrc, sizeOf(k), blockDst, blockHash, c[k]);
    });
    ++items;
  }
  forEachBlock<Count>([&](std::size_t k) {
    lengths[k] = encodeRest(src + k * N, sizeOf(k), dst + k * KhEncodeBufferSize,
                            hash + k * KhHashSize, c[k], items);
  });
}

// Decodes the run item at `ip` (its four bytes are there) into `op`.
inline void runItem(const std::uint8_t *&ip, std::uint8_t *&op, const std::uint8_t *outEnd) {
  const std::size_t count = (std::size_t{ip[1]} << 8 | ip[2]) + MinRun;
  if (static_cast<std::size_t>(outEnd - op) < count)
    fail(msg::KhBlockTooLong);
  std::memset(op, ip[3], count);
  op += count;
  ip += 4;
}

} // namespace

std::size_t KhEncodeBlock(const std::uint8_t *src, std::size_t n, std::uint8_t *dst,
                          std::int16_t *hash) {
  std::fill_n(hash, KhHashSize, std::int16_t{-1});
  dst[0] = FlagCompressed;
  return encodeRest(src, n, dst, hash, TKhCursor{}, 0);
}

std::size_t KhEncodeBlocks(const std::uint8_t *src, std::size_t size, std::uint8_t *dst,
                           std::int16_t *hash, std::size_t *lengths) {
  static_assert(KhBlocksTogether == 3);
  const std::size_t count = (size + KhBlockSize - 1) / KhBlockSize;
  const std::size_t lastSize = size - (count - 1) * KhBlockSize;
  switch (count) {
  case 1:
    lengths[0] = KhEncodeBlock(src, size, dst, hash);
    break;
  case 2:
    encodeBlocksTogether<2>(src, lastSize, dst, hash, lengths);
    break;
  default:
    encodeBlocksTogether<3>(src, lastSize, dst, hash, lengths);
  }
  return count;
}

// Malformed blocks are refused rather than decoded into garbage:
//   - a copy item whose distance reaches before the block's first byte
//     (msg::KhCopyBeforeBlock),
//   - any item, or a stored block, that takes the block past 32768 bytes
//     (msg::KhBlockTooLong),
//   - a control word, copy or run item cut off by the end of the block
//     (msg::KhItemCut). A control word must be followed by an item.
//
// Two loops share the work. A group of 16 items whose largest possible
// size (4 bytes an item) lies within the block and whose largest possible
// output without runs (18 bytes an item) fits the room left is decoded
// without any bounds checks but the copies' distance; literals in a row
// go in one 16-byte copy. Everything else - the block's last groups, and
// the rest of a group after a run - goes item by item with every check.
std::size_t KhDecodeBlock(const std::uint8_t *src, std::size_t len, std::uint8_t *dst) {
  if (len < 2)
    return 0;

  if (src[0] == FlagStored) {
    const std::size_t n = len - 1;
    if (n > KhBlockSize)
      fail(msg::KhBlockTooLong);
    std::memcpy(dst, src + 1, n);
    return n;
  }

  // A compressed block too short to hold its first control word has no
  // items.
  if (len < 3)
    return 0;

  const std::uint8_t *ip = src + 3;
  const std::uint8_t *const end = src + len;
  std::uint8_t *op = dst;
  std::uint8_t *const outEnd = dst + KhBlockSize;
  unsigned control = unsigned{src[1]} << 8 | src[2];
  unsigned itemsLeft = 16;

  // Room a group needs for the unchecked loop: its items, plus the 16
  // bytes a literal copy may read and write beyond them.
  constexpr std::ptrdiff_t GroupInput = 16 * 4 + 16;
  constexpr std::ptrdiff_t GroupOutput = 16 * MaxMatch + 16;

  while (ip < end) {
    if (itemsLeft == 0) {
      if (end - ip < 3)
        fail(msg::KhItemCut);
      control = unsigned{ip[0]} << 8 | ip[1];
      ip += 2;
      itemsLeft = 16;
    }

    if (itemsLeft == 16 && end - ip >= GroupInput && outEnd - op >= GroupOutput) {
      // The group's control bits at the top of a 32-bit word: the
      // literals ahead are its leading zeros.
      std::uint32_t bits = control << 16;
      unsigned left = 16;
      for (;;) {
        const auto literals = std::min<unsigned>(std::countl_zero(bits), left);
        std::memcpy(op, ip, 16);
        op += literals;
        ip += literals;
        bits <<= literals;
        left -= literals;
        if (left == 0)
          break;
        bits <<= 1;
        --left;

        const unsigned a = ip[0];
        const unsigned b = ip[1];
        const std::size_t distance = a << 4 | b >> 4;
        if (distance == 0) {
          // A run may fill the rest of the room: the group goes on item
          // by item.
          runItem(ip, op, outEnd);
          break;
        }
        const std::size_t length = (b & 15) + MinMatch;
        ip += 2;
        if (distance > static_cast<std::size_t>(op - dst))
          fail(msg::KhCopyBeforeBlock);
        copyMatch(op, distance, length);
        op += length;
      }
      itemsLeft = left;
      control = bits >> 16;
      continue;
    }

    if ((control & 0x8000) == 0) {
      if (op == outEnd)
        fail(msg::KhBlockTooLong);
      *op++ = *ip++;
    } else {
      if (end - ip < 2)
        fail(msg::KhItemCut);
      const unsigned a = ip[0];
      const unsigned b = ip[1];
      const std::size_t distance = a << 4 | b >> 4;
      if (distance != 0) {
        const std::size_t length = (b & 15) + MinMatch;
        ip += 2;
        if (distance > static_cast<std::size_t>(op - dst))
          fail(msg::KhCopyBeforeBlock);
        if (static_cast<std::size_t>(outEnd - op) < length)
          fail(msg::KhBlockTooLong);
        copyMatch(op, distance, length);
        op += length;
      } else {
        if (end - ip < 4)
          fail(msg::KhItemCut);
        runItem(ip, op, outEnd);
      }
    }
    control <<= 1;
    --itemsLeft;
  }
  return static_cast<std::size_t>(op - dst);
}

} // namespace tavro::codec_detail
