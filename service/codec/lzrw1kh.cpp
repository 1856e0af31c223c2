#include "service/codec/lzrw1kh.h"

#include "service/codec/codec_messages.h"
#include "service/codec/tlzrw1.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tavro::codec_detail {

namespace {

constexpr std::uint8_t FlagStored = 0x80;
constexpr std::uint8_t FlagCompressed = 0x40;
constexpr std::size_t MaxRun = 4095;
constexpr std::size_t MinRun = 16;
constexpr std::size_t MaxDistance = 4095;
constexpr std::size_t MinMatch = 3;
constexpr std::size_t MaxMatch = 18;

inline std::size_t hashOf(const std::uint8_t *p) {
  const std::uint32_t key = ((std::uint32_t{p[0]} << 4 ^ p[1]) << 4) ^ p[2];
  return ((40543u * key) >> 4) & (KhHashSize - 1);
}

inline void copy8(std::uint8_t *dst, const std::uint8_t *src) {
  std::uint64_t v;
  std::memcpy(&v, src, 8);
  std::memcpy(dst, &v, 8);
}

[[noreturn]] void fail(const char *message) { throw ECodecError(message); }

} // namespace

std::size_t KhEncodeBlock(const std::uint8_t *src, std::size_t n, std::uint8_t *dst,
                          std::int16_t *hash) {
  std::fill_n(hash, KhHashSize, std::int16_t{-1});

  dst[0] = FlagCompressed;
  std::size_t controlPos = 1;
  std::size_t out = 3;
  unsigned control = 0;
  unsigned items = 0;
  std::size_t pos = 0;

  while (pos < n && out <= n) {
    if (items == 16) {
      dst[controlPos] = static_cast<std::uint8_t>(control >> 8);
      dst[controlPos + 1] = static_cast<std::uint8_t>(control);
      controlPos = out;
      out += 2;
      control = 0;
      items = 0;
    }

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
      dst[out] = 0;
      dst[out + 1] = static_cast<std::uint8_t>(stored >> 8);
      dst[out + 2] = static_cast<std::uint8_t>(stored);
      dst[out + 3] = current;
      out += 4;
      control = control << 1 | 1;
      pos += run;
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
      if (length >= MinMatch) {
        const std::size_t item = distance << 4 | (length - MinMatch);
        dst[out] = static_cast<std::uint8_t>(item >> 8);
        dst[out + 1] = static_cast<std::uint8_t>(item);
        out += 2;
        control = control << 1 | 1;
        pos += length;
      } else {
        dst[out++] = current;
        control <<= 1;
        ++pos;
      }
    }
    ++items;
  }

  control <<= 16 - items;
  dst[controlPos] = static_cast<std::uint8_t>(control >> 8);
  dst[controlPos + 1] = static_cast<std::uint8_t>(control);

  if (out <= n)
    return out;
  dst[0] = FlagStored;
  if (n != 0)
    std::memcpy(dst + 1, src, n);
  return n + 1;
}

// Malformed blocks are refused rather than decoded into garbage:
//   - a copy item whose distance reaches before the block's first byte
//     (msg::KhCopyBeforeBlock),
//   - any item, or a stored block, that takes the block past 32768 bytes
//     (msg::KhBlockTooLong),
//   - a control word, copy or run item cut off by the end of the block
//     (msg::KhItemCut). A control word must be followed by an item.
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

  while (ip < end) {
    if (itemsLeft == 0) {
      if (end - ip < 3)
        fail(msg::KhItemCut);
      control = unsigned{ip[0]} << 8 | ip[1];
      ip += 2;
      itemsLeft = 16;
      // Sixteen literals in a row: one check for the whole group.
      if (control == 0 && end - ip >= 16 && outEnd - op >= 16) {
        copy8(op, ip);
        copy8(op + 8, ip + 8);
        op += 16;
        ip += 16;
        itemsLeft = 0;
        continue;
      }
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
        const std::uint8_t *from = op - distance;
        if (distance >= 8) {
          // Each 8-byte step reads only bytes that are already
          // final; the last step may spill into the slack.
          copy8(op, from);
          copy8(op + 8, from + 8);
          if (length > 16)
            copy8(op + 16, from + 16);
        } else if (distance == 1) {
          std::memset(op, op[-1], length);
        } else {
          for (std::size_t i = 0; i < length; ++i)
            op[i] = from[i];
        }
        op += length;
      } else {
        if (end - ip < 4)
          fail(msg::KhItemCut);
        const std::size_t count = (std::size_t{b} << 8 | ip[2]) + MinRun;
        if (static_cast<std::size_t>(outEnd - op) < count)
          fail(msg::KhBlockTooLong);
        std::memset(op, ip[3], count);
        op += count;
        ip += 4;
      }
    }
    control <<= 1;
    --itemsLeft;
  }
  return static_cast<std::size_t>(op - dst);
}

} // namespace tavro::codec_detail
