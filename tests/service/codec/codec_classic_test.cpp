// Our containers against the classic programs (written apart from the
// codec, in the shape of the old C programs): the classic decoders read
// both methods' bit streams, including LZHUF's tree rebuilds on long
// inputs, which a round trip through our own encoder and decoder alone
// cannot show; and our encoders write exactly the classic encoders' bytes.

#include "classic_decoders.h"
#include "classic_encoders.h"
#include "codec_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

using namespace codec_test;
using tavro::TCompressMode;

namespace {

struct Sample {
  const char *name;
  Bytes data;
};

// Ordinary text: the project's own documents, one after another and
// repeated to `size` bytes (empty if they cannot be read).
Bytes projectDocs(std::size_t size) {
  std::vector<std::filesystem::path> files;
  for (const auto &entry : std::filesystem::directory_iterator(TAVRO_DOCS_DIR))
    if (entry.path().extension() == ".md")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  Bytes once;
  for (const auto &file : files) {
    std::ifstream in(file, std::ios::binary);
    once.insert(once.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  Bytes out;
  while (!once.empty() && out.size() < size)
    out.insert(out.end(), once.begin(), once.end());
  out.resize(std::min(out.size(), size));
  return out;
}

// Mostly literals whose commonest bytes change every 3000 bytes: the
// symbols near the root of LZHUF's tree trade places again and again
// between rebuilds, which the decoder's table of the tree's top levels
// has to follow.
Bytes shiftingCommonest() {
  std::mt19937 rng(21);
  Bytes out;
  for (int part = 0; part < 40; ++part) {
    const auto common = static_cast<std::uint8_t>(rng());
    const auto second = static_cast<std::uint8_t>(rng());
    for (int i = 0; i < 3000; ++i) {
      const unsigned draw = rng() % 8;
      out.push_back(draw < 4 ? common : draw < 6 ? second : static_cast<std::uint8_t>(rng()));
    }
  }
  return out;
}

std::vector<Sample> samples() {
  Bytes mixed = RandomBytes(20000, 4);
  const Bytes text = QuestionListXml(150000, 9);
  mixed.insert(mixed.end(), text.begin(), text.end());
  mixed.insert(mixed.end(), 70000, ' ');
  mixed.insert(mixed.end(), 5000, 0);
  // Blocks of different kinds side by side: the encoder takes several
  // full blocks at once, and here those of one batch take different ways
  // (stored, runs, text, runs cut by the block's end).
  Bytes patchwork;
  for (int block = 0; block < 13; ++block) {
    Bytes part;
    switch (block % 4) {
    case 0:
      part = QuestionListXml(32768, static_cast<std::uint32_t>(block));
      break;
    case 1:
      part = RandomBytes(32768, static_cast<std::uint32_t>(block));
      break;
    case 2:
      part = QuestionListXml(32768 - 5000, static_cast<std::uint32_t>(block));
      part.insert(part.begin() + 10000, 5000, '-');
      break;
    default:
      part = QuestionListXml(32768 - 20, static_cast<std::uint32_t>(block));
      part.insert(part.end(), 20, ' ');
    }
    patchwork.insert(patchwork.end(), part.begin(), part.end());
  }
  return {
      {"OneByte", BytesOf("a")},
      // The encoder takes the last blocks together as well: two, the
      // second too short for a single item of its own; three, the last
      // half full; and four and a half (three, then two).
      {"OneBlockAndTen", QuestionListXml(32768 + 10, 14)},
      {"TwoBlocksAndAHalf", QuestionListXml(5 * std::size_t{16384}, 15)},
      {"ProjectDocs", projectDocs(9 * std::size_t{16384})},
      {"ThreeBlocks", QuestionListXml(3 * std::size_t{32768}, 11)},
      {"ThreeBlocksAndOneByte", QuestionListXml(3 * std::size_t{32768} + 1, 12)},
      {"SevenBlocksLessOne", QuestionListXml(7 * 32768 - 1, 13)},
      {"Patchwork", patchwork},
      {"Spaces", Repeated(300, ' ')},
      {"QuestionList1MiB", QuestionListXml(1 << 20)},
      {"Random200000", RandomBytes(200000, 8)},
      {"Mixed", mixed},
      {"ShiftingCommonest", shiftingCommonest()},
  };
}

void PrintTo(const Sample &s, std::ostream *os) { *os << s.name; }

class ClassicDecoders : public testing::TestWithParam<Sample> {};

TEST_P(ClassicDecoders, ReadOurLzhufStreams) {
  const Bytes &input = GetParam().data;
  ASSERT_FALSE(input.empty()) << "the sample could not be made";
  const Bytes packed = Compress(input, TCompressMode::Good);
  const Bytes decoded =
      classic::DecodeLzhuf(std::span(packed).subspan(8), static_cast<long>(input.size()));
  EXPECT_TRUE(decoded == input);
}

// The other way round: the classic encoder's LZHUF stream, in our
// container, decodes back to the input.
TEST_P(ClassicDecoders, OurDecoderReadsTheClassicLzhufStream) {
  const Bytes &input = GetParam().data;
  Bytes packed = Compress(input, TCompressMode::Good);
  packed.resize(8); // our container's head
  const Bytes body = classic::EncodeLzhuf(input);
  packed.insert(packed.end(), body.begin(), body.end());
  tavro::Tlzrw1 codec;
  EXPECT_TRUE(codec.Decompress(packed) == input);
}

TEST_P(ClassicDecoders, ReadOurLzrw1khBlocks) {
  const Bytes &input = GetParam().data;
  const Bytes packed = Compress(input, TCompressMode::Fast);
  EXPECT_TRUE(classic::DecodeLzrw1kh(std::span(packed).subspan(8)) == input);
}

TEST_P(ClassicDecoders, OurEncodersWriteTheClassicEncodersBytes) {
  const Bytes &input = GetParam().data;
  const Bytes lzhuf = Compress(input, TCompressMode::Good);
  EXPECT_TRUE(Bytes(lzhuf.begin() + 8, lzhuf.end()) == classic::EncodeLzhuf(input)) << "LZHUF";
  const Bytes kh = Compress(input, TCompressMode::Fast);
  EXPECT_TRUE(Bytes(kh.begin() + 8, kh.end()) == classic::EncodeLzrw1kh(input)) << "LZRW1/KH";
}

INSTANTIATE_TEST_SUITE_P(Codec, ClassicDecoders, testing::ValuesIn(samples()),
                         [](const auto &info) { return std::string(info.param.name); });

// Hand-made LZRW1/KH blocks, items our encoder seldom or never writes in
// that order, decoded by our decoder and by the classic one.
struct KhItem {
  enum { Literal, Copy, Run } kind;
  unsigned a; // the byte; the distance; the count
  unsigned b; // -; the length; the byte
};

Bytes khBlockOf(const std::vector<KhItem> &items) {
  Bytes data = {0x40};
  std::size_t control = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i % 16 == 0) {
      control = data.size();
      data.insert(data.end(), {0, 0});
    }
    const KhItem &item = items[i];
    if (item.kind != KhItem::Literal)
      data[control + (i % 16) / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    switch (item.kind) {
    case KhItem::Literal:
      data.push_back(static_cast<std::uint8_t>(item.a));
      break;
    case KhItem::Copy: {
      const unsigned code = item.a << 4 | (item.b - 3);
      data.insert(data.end(),
                  {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)});
      break;
    }
    case KhItem::Run: {
      const unsigned count = item.a - 16;
      data.insert(data.end(),
                  {0, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count),
                   static_cast<std::uint8_t>(item.b)});
      break;
    }
    }
  }
  // Framed as in a container: the 16-bit length first.
  Bytes framed = {static_cast<std::uint8_t>(data.size()),
                  static_cast<std::uint8_t>(data.size() >> 8)};
  framed.insert(framed.end(), data.begin(), data.end());
  return framed;
}

std::vector<KhItem> literals(std::string_view text) {
  std::vector<KhItem> items;
  for (const char c : text)
    items.push_back({KhItem::Literal, static_cast<unsigned char>(c), 0});
  return items;
}

struct HandMade {
  const char *name;
  std::vector<KhItem> items;
};

std::vector<HandMade> handMadeBlocks() {
  const std::vector<KhItem> history = literals("0123456789abcdefghijklmnopqrstuv");
  // Every distance from 1 to 24 with every length, each copy after a
  // literal so that overlapping copies start from a fresh pattern.
  std::vector<KhItem> allCopies = history;
  for (unsigned distance = 1; distance <= 24; ++distance)
    for (unsigned length = 3; length <= 18; ++length) {
      allCopies.push_back({KhItem::Literal, 'A' + length, 0});
      allCopies.push_back({KhItem::Copy, distance, length});
    }
  // Runs in the middle of groups, with copies reaching across them.
  std::vector<KhItem> runs = history;
  for (unsigned k = 0; k < 40; ++k) {
    runs.push_back({KhItem::Run, 16 + k * 7, 'a' + k % 26});
    runs.push_back({KhItem::Copy, 20 + k, 3 + k % 16});
    const std::vector<KhItem> more = literals("xyz");
    runs.insert(runs.end(), more.begin(), more.begin() + k % 4);
  }
  // Literals in rows of every length from 0 to 17 between copies.
  std::vector<KhItem> literalRows = history;
  for (unsigned row = 0; row <= 17; ++row) {
    for (unsigned k = 0; k < row; ++k)
      literalRows.push_back({KhItem::Literal, 'K' + k, 0});
    literalRows.push_back({KhItem::Copy, 9 + row, 3 + row % 16});
  }
  return {{"EveryCopyShape", allCopies}, {"RunsAmidGroups", runs}, {"LiteralRows", literalRows}};
}

void PrintTo(const HandMade &h, std::ostream *os) { *os << h.name; }

class ClassicKhBlocks : public testing::TestWithParam<HandMade> {};

TEST_P(ClassicKhBlocks, DecodeAsTheClassicDecoderReadsThem) {
  const Bytes block = khBlockOf(GetParam().items);
  const Bytes expected = classic::DecodeLzrw1kh(block);
  ASSERT_LT(expected.size(), 32768u); // one short block: the container ends with it
  const Bytes ours = tavro::Tlzrw1().Decompress(
      Container(tavro::Tlzrw1::Lzrw1khTag, static_cast<std::uint32_t>(expected.size()), block));
  EXPECT_TRUE(ours == expected);
}

INSTANTIATE_TEST_SUITE_P(Codec, ClassicKhBlocks, testing::ValuesIn(handMadeBlocks()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
