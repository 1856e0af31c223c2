#include "service/codec/tlzrw1.h"

#include "service/codec/codec_messages.h"
#include "service/codec/lzhuf.h"
#include "service/codec/lzrw1kh.h"

#include <algorithm>
#include <istream>
#include <limits>
#include <memory>
#include <new>
#include <ostream>

namespace tavro {

namespace {

using namespace codec_detail;

constexpr std::size_t HeaderSize = 8;
constexpr std::size_t SmallInputLimit = 98303; // Advise answers Good up to this size

std::uint32_t loadLe32(const std::uint8_t *p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

void appendLe32(std::vector<std::uint8_t> &out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 24));
}

[[noreturn]] void fail(const char *message) { throw ECodecError(message); }

// Grows `out` by `extra` bytes (zero-filled), reporting a failure to get the
// memory with the codec's message.
void growBy(std::vector<std::uint8_t> &out, std::size_t extra) {
  try {
    out.resize(out.size() + extra);
  } catch (const std::bad_alloc &) {
    fail(msg::NoBufferMemory);
  } catch (const std::length_error &) {
    fail(msg::NoBufferMemory);
  }
}

// On every way out of a decoder, cut `out` back to what was really decoded
// (the decoders work in zero-filled room reserved ahead).
class OutputTrim {
public:
  OutputTrim(std::vector<std::uint8_t> &out, std::size_t base) : out_(out), base_(base) {}
  ~OutputTrim() { out_.resize(base_ + kept); }
  OutputTrim(const OutputTrim &) = delete;
  OutputTrim &operator=(const OutputTrim &) = delete;

  std::size_t kept = 0;

private:
  std::vector<std::uint8_t> &out_;
  std::size_t base_;
};

void checkSizeField(std::int32_t size, const char *mismatchMessage) {
  if (size < 0)
    fail(mismatchMessage);
  if (size > Tlzrw1::MaxDecodedSize)
    fail(msg::SizeTooLarge);
}

std::size_t decodeLzrw1kh(std::span<const std::uint8_t> payload, std::int32_t sizeField,
                          std::vector<std::uint8_t> &out) {
  checkSizeField(sizeField, msg::KhSizeMismatch);
  const std::size_t size = static_cast<std::size_t>(sizeField);

  // A block item expands at most about 1000-fold, so a short input with a
  // large size field gets only the room it can actually fill.
  const std::size_t base = out.size();
  const std::size_t expected = std::min<std::uint64_t>(size, std::uint64_t{payload.size()} * 1024);
  try {
    out.reserve(base + expected + KhBlockSize + KhDecodeSlack);
  } catch (const std::exception &) {
    fail(msg::NoBufferMemory);
  }

  OutputTrim trim(out, base);
  std::vector<std::uint8_t> discard; // once the output exceeds the size field
  std::size_t written = 0;
  std::size_t pos = 0;
  for (;;) {
    if (payload.size() - pos < 2)
      fail(msg::ReadError);
    const std::size_t length = std::size_t{payload[pos]} | std::size_t{payload[pos + 1]} << 8;
    pos += 2;
    if (payload.size() - pos < length)
      fail(msg::ReadError);
    const std::uint8_t *block = payload.data() + pos;
    pos += length;

    // Decode straight into the output while it can still match the size
    // field; beyond that only the outcome matters (a size mismatch,
    // unless the rest of the input is unreadable).
    std::uint8_t *dst;
    const bool keep = written <= size;
    if (keep) {
      if (out.size() < base + written + KhBlockSize + KhDecodeSlack)
        growBy(out, base + written + KhBlockSize + KhDecodeSlack - out.size());
      dst = out.data() + base + written;
    } else {
      if (discard.empty())
        growBy(discard, KhBlockSize + KhDecodeSlack);
      dst = discard.data();
    }

    const std::size_t n = KhDecodeBlock(block, length, dst);
    written += n;
    if (keep)
      trim.kept = written;
    if (n < KhBlockSize)
      break;
  }
  if (written != size)
    fail(msg::KhSizeMismatch);
  return written;
}

std::size_t decodeLzhuf(std::span<const std::uint8_t> payload, std::int32_t sizeField,
                        std::vector<std::uint8_t> &out) {
  checkSizeField(sizeField, msg::LzhSizeMismatch);
  const std::size_t size = static_cast<std::size_t>(sizeField);
  // More than the stream could possibly produce: decoding would only run
  // past its end.
  if (size > std::uint64_t{payload.size()} * LzhMaxExpansion)
    fail(msg::LzhSizeMismatch);

  const std::size_t base = out.size();
  growBy(out, size + LzhDecodeSlack);
  OutputTrim trim(out, base);

  const LzhDecodeResult result = LzhDecode(payload, out.data() + base, size);
  trim.kept = result.written;
  if (result.overrun || result.written != size)
    fail(msg::LzhSizeMismatch);
  return result.written;
}

std::vector<std::uint8_t> readAll(std::istream &in) {
  std::vector<std::uint8_t> data;
  char chunk[65536];
  try {
    // The header on its own first: bytes of a read that fails are lost,
    // and the tag decides the message.
    std::streamsize want = static_cast<std::streamsize>(HeaderSize);
    while (in) {
      in.read(chunk, want);
      data.insert(data.end(), chunk, chunk + in.gcount());
      want = sizeof chunk;
    }
  } catch (const std::bad_alloc &) {
    fail(msg::NoBufferMemory);
  }
  if (in.bad()) {
    // A container whose LZHUF stream cannot be read has its own message.
    const bool lzh = data.size() >= 4 && loadLe32(data.data()) == Tlzrw1::LzhufTag;
    fail(lzh ? msg::LzhReadError : msg::ReadError);
  }
  return data;
}

void writeAll(std::ostream &out, const std::vector<std::uint8_t> &data) {
  out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
  out.flush();
  if (!out)
    fail(msg::WriteError);
}

} // namespace

std::vector<std::uint8_t> Tlzrw1::Decompress(std::span<const std::uint8_t> in) const {
  std::vector<std::uint8_t> out;
  Decompress(in, out);
  return out;
}

std::size_t Tlzrw1::Decompress(std::span<const std::uint8_t> in,
                               std::vector<std::uint8_t> &out) const {
  if (in.size() < 4)
    fail(msg::ReadError);
  const std::uint32_t tag = loadLe32(in.data());
  if (tag != Lzrw1khTag && tag != LzhufTag)
    fail(msg::NoHeader);
  if (in.size() < HeaderSize)
    fail(msg::ReadError);
  const auto size = static_cast<std::int32_t>(loadLe32(in.data() + 4));
  const std::span<const std::uint8_t> payload = in.subspan(HeaderSize);
  return tag == Lzrw1khTag ? decodeLzrw1kh(payload, size, out) : decodeLzhuf(payload, size, out);
}

std::size_t Tlzrw1::Decompress(std::istream &in, std::ostream &out) const {
  const std::vector<std::uint8_t> data = readAll(in);
  std::vector<std::uint8_t> decoded;
  try {
    Decompress(data, decoded);
  } catch (const ECodecError &) {
    // The output keeps what had been decoded before the error.
    out.write(reinterpret_cast<const char *>(decoded.data()),
              static_cast<std::streamsize>(decoded.size()));
    throw;
  }
  writeAll(out, decoded);
  return decoded.size();
}

std::vector<std::uint8_t> Tlzrw1::Compress(std::span<const std::uint8_t> in) {
  std::vector<std::uint8_t> out;
  Compress(in, out);
  return out;
}

void Tlzrw1::Compress(std::span<const std::uint8_t> in, std::vector<std::uint8_t> &out) {
  if (in.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    fail(msg::InputTooLarge);

  TCompressMode mode = CompressMode;
  if (mode == TCompressMode::Auto)
    mode = Advise(in);

  appendLe32(out, mode == TCompressMode::Fast ? Lzrw1khTag : LzhufTag);
  appendLe32(out, static_cast<std::uint32_t>(in.size()));

  if (mode != TCompressMode::Fast) {
    LzhEncode(in, out);
    return;
  }

  // Room for the blocks encoded together and their hash tables (the
  // encoder fills both before reading them).
  const std::size_t together = std::min(KhBlocksTogether, in.size() / KhBlockSize + 1);
  std::unique_ptr<std::int16_t[]> hash;
  std::unique_ptr<std::uint8_t[]> block;
  try {
    hash = std::make_unique_for_overwrite<std::int16_t[]>(KhHashSize * together);
  } catch (const std::bad_alloc &) {
    fail(msg::NoHashTable);
  }
  try {
    block = std::make_unique_for_overwrite<std::uint8_t[]>(KhEncodeBufferSize * together);
    out.reserve(out.size() + in.size() + in.size() / KhBlockSize * 2 + 4);
  } catch (const std::bad_alloc &) {
    fail(msg::NoBufferMemory);
  }
  auto append = [&](const std::uint8_t *data, std::size_t length) {
    out.push_back(static_cast<std::uint8_t>(length));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.insert(out.end(), data, data + length);
  };

  // Blocks of 32768 input bytes; the last block is always shorter, so an
  // input of a multiple of 32768 bytes ends with a block of 0 bytes. Up to
  // KhBlocksTogether blocks go at a time.
  std::size_t pos = 0;
  for (;;) {
    const std::size_t chunk = std::min(KhBlocksTogether * KhBlockSize, in.size() - pos);
    if (chunk == 0) {
      append(block.get(), KhEncodeBlock(in.data() + pos, 0, block.get(), hash.get()));
      break;
    }
    std::size_t lengths[KhBlocksTogether];
    const std::size_t count =
        KhEncodeBlocks(in.data() + pos, chunk, block.get(), hash.get(), lengths);
    for (std::size_t k = 0; k < count; ++k)
      append(block.get() + k * KhEncodeBufferSize, lengths[k]);
    pos += chunk;
    if (chunk % KhBlockSize != 0)
      break;
  }
}

std::size_t Tlzrw1::Compress(std::istream &in, std::ostream &out) {
  const std::vector<std::uint8_t> data = readAll(in);
  const std::vector<std::uint8_t> container = Compress(data);
  writeAll(out, container);
  return container.size();
}

TCompressMode Tlzrw1::Advise(std::span<const std::uint8_t> in, std::string *report) {
  if (in.size() <= SmallInputLimit) {
    CompressMode = TCompressMode::Good;
    if (report != nullptr)
      *report = "Lzrw1 recommends GOOD compression :  small file !!";
    return TCompressMode::Good;
  }

  // Two samples from the middle thirds, aligned to the block grid, show
  // how well LZRW1/KH does on this input.
  std::unique_ptr<std::int16_t[]> hash;
  std::unique_ptr<std::uint8_t[]> block;
  try {
    hash = std::make_unique<std::int16_t[]>(KhHashSize);
    block = std::make_unique<std::uint8_t[]>(KhEncodeBufferSize);
  } catch (const std::bad_alloc &) {
    fail(msg::NoHashTable);
  }

  const std::size_t size = in.size();
  std::uint64_t sampled = 0;
  std::uint64_t compressed = 0;
  for (const std::size_t from : {size / 3, 2 * size / 3}) {
    const std::size_t start = from / KhBlockSize * KhBlockSize;
    const std::size_t length = std::min(KhBlockSize, size - start);
    sampled += length;
    compressed += KhEncodeBlock(in.data() + start, length, block.get(), hash.get());
  }

  const std::int64_t limit = static_cast<std::int64_t>(sampled) * Threshold / 100;
  const bool fast = static_cast<std::int64_t>(compressed) < limit;
  if (report != nullptr) {
    *report =
        fast ? "Lzrw1 recommends FAST compression : " : "Lzrw1 recommends GOOD compression : ";
    *report += std::to_string(compressed * 100 / sampled);
    *report += "%.";
  }
  return fast ? TCompressMode::Fast : TCompressMode::Good;
}

} // namespace tavro
