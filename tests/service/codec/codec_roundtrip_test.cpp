// Encoding then decoding gives back the input, for both methods and for
// inputs that stress block borders, runs, matches and the LZHUF ring.

#include "codec_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace codec_test;
using tavro::TCompressMode;
using tavro::Tlzrw1;

namespace {

// One named input; make builds its bytes anew on each call, so cases share no buffer and a fixed
// seed gives the same bytes every run.
struct Input {
  const char *name;
  std::function<Bytes()> make;
};

// Runs of every interesting length (around 16 and 4095) between literals.
Bytes mixedRuns() {
  // Each run repeats one random byte `run` times and is followed by one more random byte, so every
  // run borders a literal; the fixed seed 3 makes a failure reproducible.
  Bytes out;
  std::mt19937 rng(3);
  for (std::size_t run :
       {1u, 2u, 3u, 15u, 16u, 17u, 18u, 19u, 4094u, 4095u, 4096u, 4111u, 9000u, 40000u}) {
    out.insert(out.end(), run, static_cast<std::uint8_t>(rng()));
    out.push_back(static_cast<std::uint8_t>(rng()));
  }
  return out;
}

// Repeats at distances up to and beyond the 4095/4096-byte windows.
Bytes farRepeats() {
  // Copies of one 3000-byte chunk are separated by `gap` random bytes, so each copy starts 3000 +
  // gap bytes after the one before: gaps 1095, 1096 and 1097 give distances 4095, 4096 and 4097,
  // and gap 0 puts two copies back to back.
  const Bytes chunk = RandomBytes(3000, 11);
  Bytes out;
  for (std::size_t gap : {0u, 1000u, 1095u, 1096u, 1097u, 5000u}) {
    out.insert(out.end(), chunk.begin(), chunk.end());
    const Bytes filler = RandomBytes(gap, static_cast<std::uint32_t>(gap));
    out.insert(out.end(), filler.begin(), filler.end());
  }
  return out;
}

// Every byte value, then short repeating patterns.
Bytes patterns() {
  // All 256 byte values once, then 700 bytes for each period from 2 to 39, which is 256 + 38 × 700
  // = 26856 bytes in all.
  Bytes out;
  for (int i = 0; i < 256; ++i)
    out.push_back(static_cast<std::uint8_t>(i));
  for (int period = 2; period < 40; ++period)
    for (int i = 0; i < 700; ++i)
      out.push_back(static_cast<std::uint8_t>('a' + i % period));
  return out;
}

// Literals from small alphabets that move on every `length` bytes: the
// LZHUF tree keeps reordering, also near its root, where the decoder
// takes a shortcut that must follow every change.
Bytes shiftingAlphabets(int segments, int length) {
  // Segment s draws from width = 2 + s % 5 values starting at base = s * 7 % 200. For example,
  // segment 3 uses the bytes 21 to 25. Since base < 200 and width <= 6, the cast never wraps.
  std::mt19937 rng(5);
  Bytes out;
  for (int segment = 0; segment < segments; ++segment) {
    const unsigned base = static_cast<unsigned>(segment * 7 % 200);
    const unsigned width = 2 + static_cast<unsigned>(segment % 5);
    for (int i = 0; i < length; ++i)
      out.push_back(static_cast<std::uint8_t>(base + rng() % width));
  }
  return out;
}

// Sizes 32767, 32768 and 32769 sit on the 32768-byte block border the layout test checks, and
// 65536 fills exactly two blocks; the empty, one-byte and two-byte inputs give the smallest
// containers.
const Input inputs[] = {
    {"Empty", [] { return Bytes{}; }},
    {"OneByte", [] { return Bytes{0x41}; }},
    {"TwoBytes",
     [] {
       return Bytes{0x00, 0xFF};
     }},
    {"ThreeEqual", [] { return BytesOf("aaa"); }},
    {"Block32767", [] { return QuestionListXml(32767); }},
    {"Block32768", [] { return QuestionListXml(32768); }},
    {"Block32769", [] { return QuestionListXml(32769); }},
    {"Blocks65536", [] { return QuestionListXml(65536); }},
    {"RepeatedByte100000", [] { return Repeated(100000, 'x'); }},
    {"Spaces5000", [] { return Repeated(5000, ' '); }},
    {"Zeros5000", [] { return Repeated(5000, 0); }},
    {"Random70000", [] { return RandomBytes(70000, 1); }},
    {"QuestionList300000", [] { return QuestionListXml(300000); }},
    {"MixedRuns", mixedRuns},
    {"FarRepeats", farRepeats},
    {"Patterns", patterns},
    {"ShiftingAlphabets4x500", [] { return shiftingAlphabets(4, 500); }},
    {"ShiftingAlphabets8x500", [] { return shiftingAlphabets(8, 500); }},
};

struct Case {
  TCompressMode mode;
  const Input *input;
};

// Every input under both explicit modes, Good first: 2 × 18 = 36 cases. Each holds a pointer into
// the static inputs array, which outlives the tests.
std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (TCompressMode mode : {TCompressMode::Good, TCompressMode::Fast})
    for (const Input &input : inputs)
      cases.push_back({mode, &input});
  return cases;
}

// Gives names such as Lzhuf_Empty or Lzrw1kh_Empty; gtest accepts only letters, digits and
// underscores, and every Input name keeps to those.
std::string caseName(const testing::TestParamInfo<Case> &info) {
  return std::string(info.param.mode == TCompressMode::Good ? "Lzhuf_" : "Lzrw1kh_") +
         info.param.input->name;
}

// Reads the four bytes at `at` as a little-endian 32-bit value; the caller must make sure at + 4
// <= b.size().
std::uint32_t le32(const Bytes &b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

// Found by argument-dependent lookup, so gtest prints a failing case by method and input name
// instead of the struct's raw bytes.
void PrintTo(const Case &c, std::ostream *os) {
  *os << (c.mode == TCompressMode::Good ? "LZHUF " : "LZRW1/KH ") << c.input->name;
}

class RoundTrip : public testing::TestWithParam<Case> {};

TEST_P(RoundTrip, DecodesBackToTheInput) {
  const Bytes input = GetParam().input->make();
  const Bytes encoded = Compress(input, GetParam().mode);

  // The container starts with an 8-byte header, the method's tag at offset 0 and the input length
  // at offset 4, both little-endian; even the empty input gets one.
  ASSERT_GE(encoded.size(), 8u);
  EXPECT_EQ(le32(encoded, 0),
            GetParam().mode == TCompressMode::Good ? Tlzrw1::LzhufTag : Tlzrw1::Lzrw1khTag);
  EXPECT_EQ(le32(encoded, 4), input.size());

  // A fresh codec decodes, so the method must be taken from the tag in the data and not from any
  // setting of the encoder.
  const Bytes decoded = Tlzrw1().Decompress(encoded);
  ASSERT_EQ(decoded.size(), input.size());
  EXPECT_TRUE(decoded == input);
}

INSTANTIATE_TEST_SUITE_P(Codec, RoundTrip, testing::ValuesIn(allCases()), caseName);

// The block layout the decoder relies on: every block but the last covers
// exactly 32768 input bytes, the last fewer, and no block is longer than
// its input plus the flag byte.
void PrintTo(const Input *input, std::ostream *os) { *os << input->name; }

class Lzrw1khLayout : public testing::TestWithParam<const Input *> {};

TEST_P(Lzrw1khLayout, BlocksCoverTheInputInFullBlocks) {
  const Bytes input = GetParam()->make();
  const Bytes encoded = Compress(input, TCompressMode::Fast);

  // Walks the blocks after the 8-byte header. Each block is a little-endian 16-bit length followed
  // by that many bytes, the first of which is a flag.
  std::size_t pos = 8;
  std::size_t blocks = 0;
  while (pos < encoded.size()) {
    ASSERT_LE(pos + 2, encoded.size());
    const std::size_t length = encoded[pos] | encoded[pos + 1] << 8;
    pos += 2;
    ASSERT_LE(pos + length, encoded.size());
    // The input bytes that block number `blocks` should cover: 32768 for a full block, and the
    // remainder for the last one. For 65536 input bytes, block 2 covers min(32768, 65536 - 65536)
    // = 0, so its length must be exactly 1, the flag byte alone.
    const std::size_t covered =
        std::min<std::size_t>(32768, input.size() - std::min(input.size(), blocks * 32768));
    EXPECT_LE(length, covered + 1) << "block " << blocks;
    EXPECT_GE(length, 1u) << "block " << blocks;
    // A block flagged 0x80 must carry its input bytes unchanged after the flag, so its length is
    // covered + 1; every other block must be flagged 0x40.
    if (encoded[pos] == 0x80)
      EXPECT_EQ(length, covered + 1) << "stored block " << blocks;
    else
      EXPECT_EQ(encoded[pos], 0x40) << "block " << blocks;
    pos += length;
    ++blocks;
  }
  EXPECT_EQ(pos, encoded.size());
  // One block per full 32768 bytes, plus a final shorter one even when it covers nothing: 32767
  // bytes give 1 block, 32768 give 2, and the empty input gives 1.
  EXPECT_EQ(blocks, input.size() / 32768 + 1);
}

std::vector<const Input *> allInputs() {
  std::vector<const Input *> out;
  for (const Input &input : inputs)
    out.push_back(&input);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Codec, Lzrw1khLayout, testing::ValuesIn(allInputs()),
                         [](const auto &info) { return std::string(info.param->name); });

// Auto picks the method for each input, and the notes in the table give the expected choice; a
// default codec must still decode each result.
TEST(CodecRoundTrip, AutoModeChoosesByInputAndStillDecodes) {
  struct {
    Bytes input;
    std::uint32_t expectedTag;
  } const cases[] = {
      {QuestionListXml(1000), Tlzrw1::LzhufTag},   // small: always Good
      {Repeated(200000, 'q'), Tlzrw1::Lzrw1khTag}, // large and very compressible
      {RandomBytes(200000, 5), Tlzrw1::LzhufTag},  // large and incompressible
  };
  for (const auto &c : cases) {
    Tlzrw1 codec;
    codec.CompressMode = TCompressMode::Auto;
    const Bytes encoded = codec.Compress(c.input);
    EXPECT_EQ(le32(encoded, 0), c.expectedTag) << c.input.size();
    EXPECT_TRUE(Tlzrw1().Decompress(encoded) == c.input);
  }
}

// The stream Compress must write the same container as the buffer overload and return the number
// of bytes written. Decompress then reads `packed` from its start, because the writes never moved
// the stringstream's read position, and it returns the decoded length.
TEST(CodecRoundTrip, StreamOverloadsMatchTheBufferOnes) {
  const Bytes input = QuestionListXml(50000);
  for (TCompressMode mode : {TCompressMode::Good, TCompressMode::Fast}) {
    Tlzrw1 codec;
    codec.CompressMode = mode;
    std::stringstream plain(std::string(input.begin(), input.end()));
    std::stringstream packed;
    const std::size_t packedSize = codec.Compress(plain, packed);
    const std::string container = packed.str();
    EXPECT_EQ(packedSize, container.size());
    EXPECT_TRUE(Bytes(container.begin(), container.end()) == codec.Compress(input));

    std::stringstream unpacked;
    EXPECT_EQ(codec.Decompress(packed, unpacked), input.size());
    const std::string text = unpacked.str();
    EXPECT_TRUE(Bytes(text.begin(), text.end()) == input);
  }
}

// Decompress into an existing vector appends after the three bytes already there and returns only
// the number of bytes it added.
TEST(CodecRoundTrip, DecodedBytesAreAppendedToExistingOutput) {
  const Bytes input = QuestionListXml(40000);
  for (TCompressMode mode : {TCompressMode::Good, TCompressMode::Fast}) {
    Bytes out = {1, 2, 3};
    EXPECT_EQ(Tlzrw1().Decompress(Compress(input, mode), out), input.size());
    ASSERT_EQ(out.size(), input.size() + 3);
    EXPECT_TRUE(Bytes(out.begin(), out.begin() + 3) == (Bytes{1, 2, 3}));
    EXPECT_TRUE(Bytes(out.begin() + 3, out.end()) == input);
  }
}

} // namespace
