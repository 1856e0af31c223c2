// The exact bytes of containers: what the encoder writes for known inputs
// and what the decoder makes of hand-built data.

#include "codec_test_support.h"

#include <gtest/gtest.h>

using namespace codec_test;
using tavro::ECodecError;
using tavro::TCompressMode;
using tavro::Tlzrw1;

namespace {

constexpr std::uint32_t Kh = Tlzrw1::Lzrw1khTag;
constexpr std::uint32_t Lzh = Tlzrw1::LzhufTag;

std::string messageOf(const Bytes &data) {
  try {
    Tlzrw1().Decompress(data);
  } catch (const ECodecError &e) {
    return e.what();
  }
  return "(no error)";
}

TEST(Lzrw1khFormat, TagBytesSpellWrzl) {
  const Bytes encoded = Compress(BytesOf("x"), TCompressMode::Fast);
  EXPECT_TRUE(Bytes(encoded.begin(), encoded.begin() + 4) == BytesOf("WRZL"));
  const Bytes packed = Compress(BytesOf("x"), TCompressMode::Good);
  EXPECT_TRUE(Bytes(packed.begin(), packed.begin() + 4) == BytesOf("!HZL"));
}

TEST(Lzrw1khFormat, EmptyInputIsOneStoredBlockHoldingOnlyTheFlag) {
  const Bytes expected = {0x57, 0x52, 0x5A, 0x4C, 0, 0, 0, 0, 0x01, 0x00, 0x80};
  EXPECT_TRUE(Compress({}, TCompressMode::Fast) == expected);
  EXPECT_TRUE(Tlzrw1().Decompress(expected).empty());
}

// 32760 bytes as eight runs of 4095, then one literal and a copy of the
// remaining seven at distance 1; the input fills the block, so a block of
// 0 bytes (just the flag) follows.
TEST(Lzrw1khFormat, BlockOfOneRepeatedByteIsRunItemsAndAnEmptyFinalBlock) {
  const Bytes input = Repeated(32768, 'x');
  Bytes data = {0x40, 0xFF, 0x40};
  for (int i = 0; i < 8; ++i)
    data.insert(data.end(), {0x00, 0x0F, 0xEF, 'x'}); // 4095 = 0x0FEF + 16
  data.push_back('x');
  data.insert(data.end(), {0x00, 0x14}); // distance 1, length 7
  Bytes expected = Container(Kh, 32768);
  expected.push_back(static_cast<std::uint8_t>(data.size()));
  expected.push_back(0);
  expected.insert(expected.end(), data.begin(), data.end());
  expected.insert(expected.end(), {0x01, 0x00, 0x80});

  EXPECT_TRUE(Compress(input, TCompressMode::Fast) == expected);
  EXPECT_TRUE(Tlzrw1().Decompress(expected) == input);
}

TEST(Lzrw1khFormat, IncompressibleBlocksAreStored) {
  for (std::size_t n : {1u, 2u, 3u, 1000u, 32768u}) {
    const Bytes input = RandomBytes(n, static_cast<std::uint32_t>(n));
    const Bytes encoded = Compress(input, TCompressMode::Fast);
    ASSERT_GE(encoded.size(), 11 + n) << n;
    EXPECT_EQ(encoded[8] | encoded[9] << 8, static_cast<int>(n + 1)) << n;
    EXPECT_EQ(encoded[10], 0x80) << n;
    EXPECT_TRUE(
        Bytes(encoded.begin() + 11, encoded.begin() + 11 + static_cast<std::ptrdiff_t>(n)) == input)
        << n;
    EXPECT_TRUE(Tlzrw1().Decompress(encoded) == input) << n;
  }
}

// Blocks worked out by hand from the encoding rules.
struct EncodedBlock {
  const char *name;
  Bytes input;
  Bytes block;
};

void PrintTo(const EncodedBlock &c, std::ostream *os) { *os << c.name; }

Bytes text(std::string_view a, std::size_t runLength = 0, std::uint8_t run = 'z',
           std::string_view b = {}) {
  Bytes out = BytesOf(a);
  out.insert(out.end(), runLength, run);
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

const EncodedBlock encodedBlocks[] = {
    // Four literals, a copy of "abcd" (distance 4, length 4), a run of 30.
    {"LiteralsCopyAndRun",
     text("abcdabcd", 30),
     {0x40, 0x0C, 0x00, 'a', 'b', 'c', 'd', 0x00, 0x41, 0x00, 0x00, 0x0E, 'z'}},
    // "abq" and "aca" share hash slot 1360: the second "abq" finds "aca"
    // in the slot and stays a literal.
    {"HashCollisionLosesTheOlderString",
     text("abqacaabq", 30),
     {0x40, 0x00, 0x40, 'a', 'b', 'q', 'a', 'c', 'a', 'a', 'b', 'q', 0x00, 0x00, 0x0E, 'z'}},
    // Copies are at most 18 bytes; the 17th item starts a new control word.
    {"LongestCopyAndSecondControlWord",
     text("abcdefghijklmnopqrstabcdefghijklmnopqrst", 30),
     {0x40, 0x00, 0x00, 'a',  'b', 'c', 'd', 'e', 'f',  'g',  'h', 'i', 'j',  'k',  'l',  'm', 'n',
      'o',  'p',  0x09, 0x00, 'q', 'r', 's', 't', 0x01, 0x4F, 's', 't', 0x00, 0x00, 0x0E, 'z'}},
    // Runs leave the hash table alone, so "abc" is still found 4095 bytes
    // back...
    {"CopyFromDistance4095",
     text("abc", 4092, 'z', "abc"),
     {0x40, 0x18, 0x00, 'a', 'b', 'c', 0x00, 0x0F, 0xEC, 'z', 0xFF, 0xF0}},
    // ...but not 4096 bytes back.
    {"NoCopyFromDistance4096",
     text("abc", 4093, 'z', "abc"),
     {0x40, 0x10, 0x00, 'a', 'b', 'c', 0x00, 0x0F, 0xED, 'z', 'a', 'b', 'c'}},
    // Fifteen equal bytes are no run; they become a literal and a copy at
    // distance 1.
    {"FifteenEqualBytesAreACopy",
     text("", 15, 'e', "0123456789abcdefghij"),
     {0x40, 0x40, 0x00, 'e', 0x00, 0x1B, '0',  '1',  '2', '3', '4', '5', '6', '7',
      '8',  '9',  'a',  'b', 'c',  'd',  0x00, 0x00, 'e', 'f', 'g', 'h', 'i', 'j'}},
};

class Lzrw1khEncoder : public testing::TestWithParam<EncodedBlock> {};

TEST_P(Lzrw1khEncoder, WritesTheExpectedBlock) {
  const EncodedBlock &c = GetParam();
  Bytes block = {static_cast<std::uint8_t>(c.block.size()),
                 static_cast<std::uint8_t>(c.block.size() >> 8)};
  block.insert(block.end(), c.block.begin(), c.block.end());
  const Bytes expected = Container(Kh, static_cast<std::uint32_t>(c.input.size()), block);
  EXPECT_TRUE(Compress(c.input, TCompressMode::Fast) == expected)
      << testing::PrintToString(Compress(c.input, TCompressMode::Fast));
  EXPECT_TRUE(Tlzrw1().Decompress(expected) == c.input);
}

INSTANTIATE_TEST_SUITE_P(Lzrw1kh, Lzrw1khEncoder, testing::ValuesIn(encodedBlocks),
                         [](const auto &info) { return std::string(info.param.name); });

struct HandBuilt {
  const char *name;
  Bytes blocks;
  Bytes expected;
};

Bytes literals(std::string_view text) { return BytesOf(text); }

const HandBuilt handBuilt[] = {
    {"CopyDistance1Length18RepeatsLastByte", KhBlock({0x40, 0x40, 0x00, 'z', 0x00, 0x1F}),
     Repeated(19, 'z')},
    {"OverlappingCopyDistance3", KhBlock({0x40, 0x10, 0x00, 'a', 'b', 'c', 0x00, 0x32}),
     literals("abcabcab")},
    {"CopyDistance10Length18",
     KhBlock({0x40, 0x00, 0x20, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0x00, 0xAF}),
     literals("0123456789012345678901234567")},
    {"RunItemUsesAllThreeCountBytes", KhBlock({0x40, 0x80, 0x00, 0x00, 0x01, 0x02, 'q'}),
     Repeated(274, 'q')},
    {"ShortestRun", KhBlock({0x40, 0x80, 0x00, 0x00, 0x00, 0x00, 'r'}), Repeated(16, 'r')},
    {"StoredBlock", KhBlock({0x80, 'h', 'e', 'y'}), literals("hey")},
    // Any flag other than 0x80 means compressed.
    {"OtherFlagIsCompressed", KhBlock({0x00, 0x00, 0x00, 'o', 'k'}), literals("ok")},
    // Seventeen items: sixteen literals, a second control word, one copy.
    {"SecondControlWord", KhBlock({0x40, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e',  'f',  'g',  'h', 'i',
                                   'j',  'k',  'l',  'm', 'n', 'o', 'p', 0x80, 0x00, 0x00, 0x10}),
     literals("abcdefghijklmnopppp")},
    {"ZeroLengthBlock", KhBlock({}), {}},
    {"BlockOfOnlyTheFlag", KhBlock({0x40}), {}},
    {"CompressedBlockTooShortForItsControlWord", KhBlock({0x40, 0xFF}), {}},
    {"ControlWordWithoutItems", KhBlock({0x40, 0xFF, 0xFF}), {}},
};

void PrintTo(const HandBuilt &c, std::ostream *os) { *os << c.name; }

class HandBuiltBlocks : public testing::TestWithParam<HandBuilt> {};

TEST_P(HandBuiltBlocks, DecodeToTheExpectedBytes) {
  const HandBuilt &c = GetParam();
  const Bytes data = Container(Kh, static_cast<std::uint32_t>(c.expected.size()), c.blocks);
  Bytes decoded;
  ASSERT_NO_THROW(decoded = Tlzrw1().Decompress(data));
  EXPECT_TRUE(decoded == c.expected) << std::string(decoded.begin(), decoded.end());
}

INSTANTIATE_TEST_SUITE_P(Lzrw1kh, HandBuiltBlocks, testing::ValuesIn(handBuilt),
                         [](const auto &info) { return std::string(info.param.name); });

// A full block must be followed by another; decoding stops only after a
// short one, and bytes after that are not looked at.
TEST(Lzrw1khFormat, DecodingStopsAfterTheFirstShortBlock) {
  Bytes full = {0x01, 0x80, 0x80}; // stored block of 32768 bytes: length 32769
  full.insert(full.end(), 32768, 'f');
  const Bytes twoBlocks = Concat({full, KhBlock({0x80, 'e', 'n', 'd'})});

  Bytes expected(32768, 'f');
  expected.insert(expected.end(), {'e', 'n', 'd'});
  EXPECT_TRUE(Tlzrw1().Decompress(Container(Kh, 32771, twoBlocks)) == expected);
  EXPECT_TRUE(Tlzrw1().Decompress(Container(Kh, 32771, Concat({twoBlocks, BytesOf("trailing")}))) ==
              expected);

  EXPECT_EQ(messageOf(Container(Kh, 32768, full)), "Lzrw1 : Error reading from input stream !");
}

TEST(CodecContainerHeader, ShortOrUnknownHeadersFail) {
  struct {
    Bytes data;
    const char *message;
  } const cases[] = {
      {{}, "Lzrw1 : Error reading from input stream !"},
      {{0x57, 0x52, 0x5A}, "Lzrw1 : Error reading from input stream !"},
      {BytesOf("ABCD"), "Lzrw1 decompression : input stream contains no valid header !"},
      {{'A', 'B', 'C', 'D', 0x01, 0, 0, 0, 0x01, 0x00, 0x80},
       "Lzrw1 decompression : input stream contains no valid header !"},
      {BytesOf("LZRW"), "Lzrw1 decompression : input stream contains no valid header !"},
      {{0x57, 0x52, 0x5A, 0x4C, 0x00, 0x00, 0x00}, "Lzrw1 : Error reading from input stream !"},
      {{0x21, 0x48, 0x5A, 0x4C, 0x00}, "Lzrw1 : Error reading from input stream !"},
      {{0x57, 0x52, 0x5A, 0x4C, 0x00, 0x00, 0x00, 0x00},
       "Lzrw1 : Error reading from input stream !"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(messageOf(c.data), c.message) << testing::PrintToString(c.data);
}

Bytes withSizeField(Bytes data, std::uint32_t size) {
  for (int i = 0; i < 4; ++i)
    data[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  return data;
}

TEST(CodecContainerHeader, WrongSizeFieldFailsWithTheMethodsSizeMessage) {
  const Bytes input = QuestionListXml(5000);
  // LZRW1/KH always decodes all its blocks.
  const Bytes kh = Compress(input, TCompressMode::Fast);
  for (std::uint32_t size : {0u, 1u, 4999u, 5001u, 40000u})
    EXPECT_EQ(messageOf(withSizeField(kh, size)),
              "Lzrw1 (decompression LZRW1/KH) : Original and compressed sizes do not match !")
        << size;
  // LZHUF decodes until the size is reached: a larger size runs out of
  // stream.
  const Bytes lzh = Compress(input, TCompressMode::Good);
  for (std::uint32_t size : {5001u, 5100u, 40000u})
    EXPECT_EQ(messageOf(withSizeField(lzh, size)),
              "Lzrw1 (LZH decompression) : Original and compressed sizes do not match !")
        << size;
}

// The LZHUF stream has no end marker: with a smaller size field decoding
// stops early, and succeeds unless the last match runs past the size.
TEST(CodecContainerHeader, SmallerLzhufSizeFieldStopsDecodingEarly) {
  const Bytes input = Repeated(60, 'a'); // 'a', then a 59-byte match at distance 1
  const Bytes lzh = Compress(input, TCompressMode::Good);
  EXPECT_TRUE(Tlzrw1().Decompress(withSizeField(lzh, 1)) == Repeated(1, 'a'));
  EXPECT_TRUE(Tlzrw1().Decompress(withSizeField(lzh, 0)).empty());
  EXPECT_EQ(messageOf(withSizeField(lzh, 30)),
            "Lzrw1 (LZH decompression) : Original and compressed sizes do not match !");
}

TEST(CodecContainerHeader, EmptyLzhufPayloadIsJustTheHeader) {
  const Bytes expected = {0x21, 0x48, 0x5A, 0x4C, 0, 0, 0, 0};
  EXPECT_TRUE(Compress({}, TCompressMode::Good) == expected);
  EXPECT_TRUE(Tlzrw1().Decompress(expected).empty());
}

// Bit streams worked out by hand from the LZHUF algorithm. In the fresh
// tree node k has parent 314 + k / 2, and an odd node is a 1 bit.
//   'a' (leaf 97): path 625 623 619 611 594 561 495 362 97
//                  -> 1111 0110 1, padded: F6 80.
//   second 'a': 'a' has moved to node 313 (path 625 623 618 608 588 549
//               470 313 -> 1100 0101).
//   "    ": the four spaces match the spaces the ring starts with at
//          distance 1: symbol 257 (leaf 257, path 625 622 616 604 581 535
//          442 257 -> 1000 1101), position 0 -> 000 + 000000.
struct KnownStream {
  const char *name;
  Bytes input;
  Bytes stream;
};

const KnownStream knownStreams[] = {
    {"SingleByte", BytesOf("a"), {0xF6, 0x80}},
    {"TwoLiterals", BytesOf("aa"), {0xF6, 0xE2, 0x80}},
    {"MatchIntoInitialSpaces", BytesOf("    "), {0x8D, 0x00, 0x00}},
};

void PrintTo(const KnownStream &c, std::ostream *os) { *os << c.name; }

class LzhufKnownStreams : public testing::TestWithParam<KnownStream> {};

TEST_P(LzhufKnownStreams, EncoderWritesTheStream) {
  const KnownStream &c = GetParam();
  EXPECT_TRUE(Compress(c.input, TCompressMode::Good) ==
              Container(Lzh, static_cast<std::uint32_t>(c.input.size()), c.stream));
}

TEST_P(LzhufKnownStreams, DecoderReadsTheStream) {
  const KnownStream &c = GetParam();
  EXPECT_TRUE(Tlzrw1().Decompress(
                  Container(Lzh, static_cast<std::uint32_t>(c.input.size()), c.stream)) == c.input);
}

INSTANTIATE_TEST_SUITE_P(Lzhuf, LzhufKnownStreams, testing::ValuesIn(knownStreams),
                         [](const auto &info) { return std::string(info.param.name); });

// The ring starts as 4036 spaces followed (backwards from the first write
// position) by 60 zero bytes; a match may copy from both.
TEST(LzhufFormat, MatchesReachIntoTheInitialRing) {
  // Symbol 257, a 4-byte match (code 1000 1101 in the fresh tree), at
  // position 4035 = distance 4036, the oldest space: upper six bits 63
  // (code 1111 1111), low six bits 000011.
  const Bytes stream = {0x8D, 0xFF, 0x0C}; // 10001101 11111111 000011 00
  const Bytes decoded = Tlzrw1().Decompress(Container(Lzh, 4, stream));
  EXPECT_TRUE(decoded == Repeated(4, ' '));
  // Position 4036 reaches one byte further back, into the zeros; the
  // rest of the match continues with the spaces.
  const Bytes zeroStream = {0x8D, 0xFF, 0x10}; // low bits 000100 = position 4036
  EXPECT_TRUE(Tlzrw1().Decompress(Container(Lzh, 4, zeroStream)) == (Bytes{0, ' ', ' ', ' '}));
}

} // namespace
