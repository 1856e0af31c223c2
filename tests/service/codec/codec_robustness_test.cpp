// Damaged and hostile containers: the decoder answers with a codec error
// and never reads or writes outside its buffers (run these under the
// sanitizer build to check the latter).

#include "codec_test_support.h"

#include <gtest/gtest.h>

using namespace codec_test;
using tavro::ECodecError;
using tavro::TCompressMode;
using tavro::Tlzrw1;

namespace {

constexpr std::uint32_t Kh = Tlzrw1::Lzrw1khTag;
constexpr std::uint32_t Lzh = Tlzrw1::LzhufTag;

// Messages are compared whole with EXPECT_EQ and EXPECT_STREQ, so spacing and punctuation must
// match the codec's text exactly.
constexpr char ReadError[] = "Lzrw1 : Error reading from input stream !";
constexpr char KhSize[] =
    "Lzrw1 (decompression LZRW1/KH) : Original and compressed sizes do not match !";
constexpr char LzhSize[] =
    "Lzrw1 (LZH decompression) : Original and compressed sizes do not match !";
constexpr char TooLarge[] =
    "Lzrw1 decompression : uncompressed size exceeds the limit of 256 MiB !";
constexpr char CopyBeforeBlock[] =
    "Lzrw1 (decompression LZRW1/KH) : Copy item reaches before the start of its block !";
constexpr char BlockTooLong[] =
    "Lzrw1 (decompression LZRW1/KH) : Block decodes to more than 32768 bytes !";
constexpr char ItemCut[] = "Lzrw1 (decompression LZRW1/KH) : Block ends inside an item !";

// Only ECodecError is caught; any other exception escapes and fails the test, and a successful
// decode returns "(no error)".
std::string messageOf(const Bytes &data) {
  try {
    Tlzrw1().Decompress(data);
  } catch (const ECodecError &e) {
    return e.what();
  }
  return "(no error)";
}

// Every proper prefix of a valid container is an error, whatever the
// method: LZRW1/KH misses a block or part of one (a read error), LZHUF
// needs bits beyond the end (a size mismatch once the header is complete).
TEST(CodecTruncation, EveryPrefixOfAValidContainerFails) {
  const Bytes text = QuestionListXml(600);
  // Padding 2000 bytes of XML with 'x' to 33000 goes past 32768, so the Fast container needs more
  // than one block.
  Bytes twoBlocks = QuestionListXml(2000);
  twoBlocks.resize(33000, 'x');
  const struct {
    const char *name;
    Bytes container;
    const char *messageAfterHeader;
  } cases[] = {
      {"Lzrw1khText", Compress(text, TCompressMode::Fast), ReadError},
      {"Lzrw1khTwoBlocks", Compress(twoBlocks, TCompressMode::Fast), ReadError},
      {"Lzrw1khEmpty", Compress({}, TCompressMode::Fast), ReadError},
      {"LzhufText", Compress(text, TCompressMode::Good), LzhSize},
      {"LzhufRuns", Compress(Repeated(3000, 'r'), TCompressMode::Good), LzhSize},
      {"LzhufSingleByte", Compress(BytesOf("a"), TCompressMode::Good), LzhSize},
  };
  for (const auto &c : cases) {
    // The full container must decode first, so every failure below comes from the cut and not from
    // the data.
    ASSERT_NO_THROW(Tlzrw1().Decompress(c.container)) << c.name;
    for (std::size_t n = 0; n < c.container.size(); ++n) {
      const Bytes prefix(c.container.begin(), c.container.begin() + static_cast<std::ptrdiff_t>(n));
      // The first 8 bytes are the 4-byte tag and 4-byte size, and any cut inside them is a read
      // error; past the header, LZRW1/KH reports a read error and LZHUF a size mismatch.
      EXPECT_EQ(messageOf(prefix), n < 8 ? ReadError : c.messageAfterHeader)
          << c.name << " cut at " << n;
    }
  }
}

TEST(CodecTruncation, LzhufStreamEndingEarlyIsASizeMismatch) {
  // "a" is two bytes of stream; asking for more output must not decode
  // the zero bits after the end into bytes.
  EXPECT_EQ(messageOf(Container(Lzh, 2, {0xF6, 0x80})), LzhSize);
  // With size 50 the decoder must stop at the end of the two stream bytes instead of producing 48
  // more bytes from padding bits.
  EXPECT_EQ(messageOf(Container(Lzh, 50, {0xF6, 0x80})), LzhSize);
  const Bytes text = Compress(QuestionListXml(5000), TCompressMode::Good);
  // Dropping only the last stream byte of a real container is enough to cause a size mismatch.
  EXPECT_EQ(messageOf(Bytes(text.begin(), text.end() - 1)), LzhSize);
}

struct HostileSize {
  const char *name;
  std::uint32_t tag;
  std::uint32_t size;
  const char *message;
};

// Sizes with the top bit set end in the method's size message, while 0x7FFFFFFF and 0x10000001,
// both above 0x10000000 (256 MiB), hit the limit; exactly 256 MiB passes the limit check and then
// fails on the tiny payload.
const HostileSize hostileSizes[] = {
    {"Lzrw1khMinusOne", Kh, 0xFFFFFFFF, KhSize},
    {"Lzrw1khMostNegative", Kh, 0x80000000, KhSize},
    {"Lzrw1khLargestPositive", Kh, 0x7FFFFFFF, TooLarge},
    {"Lzrw1khJustAboveLimit", Kh, 0x10000001, TooLarge},
    {"Lzrw1khAtLimitButTinyInput", Kh, 0x10000000, KhSize},
    {"LzhufMinusOne", Lzh, 0xFFFFFFFF, LzhSize},
    {"LzhufMostNegative", Lzh, 0x80000000, LzhSize},
    {"LzhufLargestPositive", Lzh, 0x7FFFFFFF, TooLarge},
    {"LzhufJustAboveLimit", Lzh, 0x10000001, TooLarge},
    {"LzhufAtLimitButTinyInput", Lzh, 0x10000000, LzhSize},
};

void PrintTo(const HostileSize &c, std::ostream *os) { *os << c.name; }

class HostileSizes : public testing::TestWithParam<HostileSize> {};

TEST_P(HostileSizes, AreRejected) {
  const HostileSize &c = GetParam();
  // Each payload decodes correctly on its own, a stored "hi" block or the two-byte LZHUF stream
  // for "a", so only the size field can cause the error.
  const Bytes payload = c.tag == Kh ? KhBlock({0x80, 'h', 'i'}) : Bytes{0xF6, 0x80};
  EXPECT_EQ(messageOf(Container(c.tag, c.size, payload)), c.message);
}

INSTANTIATE_TEST_SUITE_P(Codec, HostileSizes, testing::ValuesIn(hostileSizes),
                         [](const auto &info) { return std::string(info.param.name); });

// Returns the items only; callers put the 0x40 flag and a control word in front so that all eight
// count as runs.
Bytes eightLongRuns() {
  Bytes items;
  for (int i = 0; i < 8; ++i)
    items.insert(items.end(), {0x00, 0x0F, 0xEF, 'x'}); // 8 x 4095 = 32760 bytes
  return items;
}

// Adds the block length as 16 bits, low byte first, and the length includes the flag byte; for
// example, the 32769 bytes of fullStored get the prefix 0x01 0x80.
Bytes block(const Bytes &data) {
  Bytes out = {static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(data.size() >> 8)};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

struct Malformed {
  const char *name;
  Bytes blocks;
  const char *message;
};

std::vector<Malformed> malformedBlocks() {
  const Bytes runs = eightLongRuns();
  Bytes fullStored = {0x80};
  fullStored.insert(fullStored.end(), 32768, 's');
  Bytes sixteenLiterals(16, 'l');

  // The same faults inside a group with room to spare on both sides,
  // which the decoder takes without per-item checks: 15 literals and a
  // copy from 16 bytes back, then filler.
  const Bytes copyTooFarInLongGroup =
      block(Concat({{0x40, 0x00, 0x01}, Bytes(15, 'l'), {0x01, 0x00}, Bytes(90, 'f')}));
  // 7 runs and 9 literals (28674 bytes), then a group that opens with a
  // run of 4095 where only 4094 bytes are left.
  const Bytes runTooLongInLongGroup = block(Concat({{0x40, 0xFE, 0x00},
                                                    Bytes(runs.begin(), runs.begin() + 28),
                                                    Bytes(9, 'l'),
                                                    {0x80, 0x00, 0x00, 0x0F, 0xEF, 'y'},
                                                    Bytes(90, 'f')}));

  // Each case goes exactly one step past a rule: a copy reaching back further than the current
  // block has produced (even when the previous block is full), output past 32768 bytes by a run,
  // literal, copy or stored byte, or an item or control word cut off by the block end.
  return {
      {"CopyAtBlockStart", KhBlock({0x40, 0x80, 0x00, 0x00, 0x10}), CopyBeforeBlock},
      {"CopyFurtherBackThanOutputInLongGroup", copyTooFarInLongGroup, CopyBeforeBlock},
      {"RunBeyond32768InLongGroup", runTooLongInLongGroup, BlockTooLong},
      {"CopyFurtherBackThanOutput", KhBlock({0x40, 0x20, 0x00, 'a', 'b', 0x00, 0x30}),
       CopyBeforeBlock},
      {"CopyMaximumDistance", KhBlock({0x40, 0x40, 0x00, 'a', 0xFF, 0xF0}), CopyBeforeBlock},
      {"CopyIntoPreviousBlock",
       Concat({block(fullStored), KhBlock({0x40, 0x80, 0x00, 0x00, 0x10})}), CopyBeforeBlock},
      {"RunsBeyond32768", block(Concat({{0x40, 0xFF, 0x80}, runs, {0x00, 0x0F, 0xEF, 'x'}})),
       BlockTooLong},
      {"LiteralBeyond32768",
       block(Concat({{0x40, 0xFF, 0x00}, runs, Bytes(8, 'l'), {0x00, 0x00}, {'l'}})), BlockTooLong},
      {"CopyBeyond32768", block(Concat({{0x40, 0xFF, 0x80}, runs, {0x00, 0x16}})), BlockTooLong},
      {"StoredBeyond32768", block(Concat({fullStored, {'!'}})), BlockTooLong},
      {"CopyItemCut", KhBlock({0x40, 0x40, 0x00, 'a', 0x00}), ItemCut},
      {"RunItemCut", KhBlock({0x40, 0x80, 0x00, 0x00, 0x00, 0x05}), ItemCut},
      {"ControlWordCut", block(Concat({{0x40, 0x00, 0x00}, sixteenLiterals, {0x00}})), ItemCut},
      {"ControlWordWithoutItem", block(Concat({{0x40, 0x00, 0x00}, sixteenLiterals, {0x00, 0x00}})),
       ItemCut},
  };
}

void PrintTo(const Malformed &c, std::ostream *os) { *os << c.name; }

class MalformedBlocks : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedBlocks, AreRefusedWithTheirMessage) {
  const Malformed &c = GetParam();
  // The size field is not reached: the block itself is refused.
  EXPECT_EQ(messageOf(Container(Kh, 40000, c.blocks)), c.message);
}

INSTANTIATE_TEST_SUITE_P(Lzrw1kh, MalformedBlocks, testing::ValuesIn(malformedBlocks()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Lzrw1khBlocks, ExactlyFullBlockIsAccepted) {
  // 8 x 4095 + 8 literals = 32768: the limit itself is fine.
  const Bytes full = block(Concat({{0x40, 0xFF, 0x00}, eightLongRuns(), Bytes(8, 'l')}));
  Bytes expected(32760, 'x');
  expected.insert(expected.end(), 8, 'l');
  // A block of exactly 32768 bytes must be followed by another block, so an empty stored block
  // (just the flag) ends the stream.
  EXPECT_TRUE(Tlzrw1().Decompress(Container(Kh, 32768, Concat({full, KhBlock({0x80})}))) ==
              expected);
}

TEST(CodecFailedDecoding, KeepsWhatWasDecodedBeforeTheError) {
  // First block fine, second refused.
  Bytes first = {0x80};
  first.insert(first.end(), 32768, 'k');
  const Bytes data =
      Container(Kh, 40000, Concat({block(first), KhBlock({0x40, 0x80, 0x00, 0x00, 0x10})}));
  Bytes out = {'>'};
  // Decompress appends to out: the existing '>' stays, and the first block's 32768 bytes remain
  // after the second block throws, giving 32769.
  EXPECT_THROW(Tlzrw1().Decompress(data, out), ECodecError);
  ASSERT_EQ(out.size(), 32769u);
  EXPECT_EQ(out.front(), '>');
  EXPECT_EQ(out.back(), 'k');
}

// Arbitrary payloads behind both tags: either an error or exactly the
// announced number of bytes.
TEST(CodecGarbage, RandomPayloadsFailCleanlyOrDecodeToTheirSize) {
  // A fixed seed makes every round reproducible; round % 3 chooses a random payload or a mutated
  // real container, and round % 2 chooses the tag.
  std::mt19937 rng(2024);
  const Bytes realKh = Compress(QuestionListXml(3000), TCompressMode::Fast);
  const Bytes realLzh = Compress(QuestionListXml(3000), TCompressMode::Good);
  for (int round = 0; round < 3000; ++round) {
    Bytes data;
    switch (round % 3) {
    case 0: // random bytes
      // Sizes stay below 70000, far under the 256 MiB limit, so these rounds exercise decoding
      // rather than the size check.
      data = Container(round % 2 ? Kh : Lzh, rng() % 70000, RandomBytes(rng() % 300, rng()));
      break;
    case 1: // a real container with a few bytes changed
    case 2:
      data = round % 2 ? realKh : realLzh;
      for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0; --flips)
        data[8 + rng() % (data.size() - 8)] = static_cast<std::uint8_t>(rng());
      break;
    }
    const std::uint32_t size =
        data[4] | data[5] << 8 | data[6] << 16 | static_cast<std::uint32_t>(data[7]) << 24;
    try {
      // A successful decode must produce exactly the announced size; an ECodecError is also
      // acceptable, and any other exception fails the test.
      const Bytes decoded = Tlzrw1().Decompress(data);
      EXPECT_EQ(decoded.size(), size) << "round " << round;
    } catch (const ECodecError &) {
    }
  }
}

// Delivers `data`, then fails like a broken connection.
class FailingBuffer : public std::streambuf {
public:
  explicit FailingBuffer(Bytes data) : data_(std::move(data)) {
    char *begin = reinterpret_cast<char *>(data_.data());
    // The get area covers all of data_, so the stream delivers those bytes without calling
    // underflow; the first read past them reaches underflow.
    setg(begin, begin, begin + data_.size());
  }

protected:
  // The istream turns this exception into a failed read, and the codec must report it with its own
  // read message rather than let runtime_error escape.
  int_type underflow() override { throw std::runtime_error("connection lost"); }

private:
  Bytes data_;
};

TEST(CodecStreams, UnreadableInputGetsTheReadMessageOfItsMethod) {
  const struct {
    std::uint32_t tag;
    const char *message;
  } cases[] = {
      {Kh, "Lzrw1 : Error reading from input stream !"},
      {Lzh, "Lzrw1 : Error reading from input stream ! (LZH)"},
  };
  for (const auto &c : cases) {
    // Size 100 with two payload bytes makes the decoder read past the delivered data; unlike the
    // in-memory LZHUF cases, which end in a size mismatch, a failing stream gets the read message
    // with " (LZH)" appended.
    FailingBuffer buffer(Container(c.tag, 100, {0x01, 0x02}));
    std::istream in(&buffer);
    std::stringstream out;
    try {
      Tlzrw1().Decompress(in, out);
      ADD_FAILURE() << "no error";
    } catch (const ECodecError &e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(CodecStreams, RefusingOutputGetsTheWriteMessage) {
  const Bytes encoded = Compress(BytesOf("hello"), TCompressMode::Fast);
  std::stringstream in(std::string(encoded.begin(), encoded.end()));
  // A stream constructed with a null buffer starts with badbit set, so every write to it fails.
  std::ostream refusing(nullptr);
  try {
    Tlzrw1().Decompress(in, refusing);
    FAIL() << "no error";
  } catch (const ECodecError &e) {
    EXPECT_STREQ(e.what(), "Lzrw1 : Error writing to output stream !");
  }
}

} // namespace
