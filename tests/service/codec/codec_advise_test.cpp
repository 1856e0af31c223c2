// The ratio rule that picks a method for the producing side.

#include "codec_test_support.h"

#include <gtest/gtest.h>

using namespace codec_test;
using tavro::TCompressMode;
using tavro::Tlzrw1;

namespace {

TEST(CodecAdvise, SmallInputsGetGoodAndSetTheMode) {
  for (std::size_t n : {0u, 1u, 98303u}) {
    Tlzrw1 codec;
    codec.CompressMode = TCompressMode::Fast;
    std::string report;
    EXPECT_EQ(codec.Advise(Repeated(n, 'x'), &report), TCompressMode::Good) << n;
    EXPECT_EQ(report, "Lzrw1 recommends GOOD compression :  small file !!");
    EXPECT_EQ(codec.CompressMode, TCompressMode::Good);
  }
}

// Each sample of 32768 equal bytes compresses to a 38-byte block.
TEST(CodecAdvise, VeryCompressibleLargeInputGetsFast) {
  Tlzrw1 codec;
  std::string report;
  EXPECT_EQ(codec.Advise(Repeated(98304, 'x'), &report), TCompressMode::Fast);
  EXPECT_EQ(report, "Lzrw1 recommends FAST compression : 0%.");
  EXPECT_EQ(codec.Advise(QuestionListXml(1 << 20), &report), TCompressMode::Fast);
  EXPECT_EQ(report.rfind("Lzrw1 recommends FAST compression : ", 0), 0u) << report;
}

TEST(CodecAdvise, IncompressibleLargeInputGetsGood) {
  Tlzrw1 codec;
  std::string report;
  EXPECT_EQ(codec.Advise(RandomBytes(300000, 9), &report), TCompressMode::Good);
  // Stored blocks: 2 x 32769 bytes for 2 x 32768.
  EXPECT_EQ(report, "Lzrw1 recommends GOOD compression : 100%.");
}

TEST(CodecAdvise, ThresholdIsAStrictPercentageLimit) {
  // Samples: 65536 bytes to 76. Fast needs 76 < 65536 * T / 100.
  const Bytes input = Repeated(200000, 'x');
  const struct {
    int threshold;
    TCompressMode expected;
  } cases[] = {{0, TCompressMode::Good},
               {-5, TCompressMode::Good},
               {1, TCompressMode::Fast},
               {40, TCompressMode::Fast}};
  for (const auto &c : cases) {
    Tlzrw1 codec;
    codec.Threshold = c.threshold;
    EXPECT_EQ(codec.Advise(input), c.expected) << c.threshold;
  }

  // Text where the limit falls between thresholds: find the percentage,
  // then check both sides of it.
  const Bytes text = QuestionListXml(400000);
  Tlzrw1 codec;
  std::string report;
  codec.Advise(text, &report);
  const int percent = std::stoi(report.substr(report.find(": ") + 2));
  ASSERT_GT(percent, 0);
  codec.Threshold = percent;
  EXPECT_EQ(codec.Advise(text), TCompressMode::Good);
  codec.Threshold = percent + 2;
  EXPECT_EQ(codec.Advise(text), TCompressMode::Fast);
}

// For 6 x 32768 bytes the samples are the blocks starting at 65536 and
// 131072; only they count.
TEST(CodecAdvise, SamplesComeFromTheMiddleThirdsOnBlockBorders) {
  const std::size_t block = 32768;
  auto build = [&](bool samplesCompressible) {
    Bytes out;
    for (std::size_t i = 0; i < 6; ++i) {
      const bool sample = i == 2 || i == 4;
      const Bytes part = sample == samplesCompressible
                             ? Repeated(block, 'c')
                             : RandomBytes(block, static_cast<std::uint32_t>(i));
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  };
  Tlzrw1 codec;
  EXPECT_EQ(codec.Advise(build(true)), TCompressMode::Fast);
  EXPECT_EQ(codec.Advise(build(false)), TCompressMode::Good);
}

TEST(CodecAdvise, AutoCompressionOfASmallInputLeavesTheModeAtGood) {
  Tlzrw1 codec;
  codec.CompressMode = TCompressMode::Auto;
  codec.Compress(BytesOf("small"));
  EXPECT_EQ(codec.CompressMode, TCompressMode::Good);
}

} // namespace
