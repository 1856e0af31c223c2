// Our containers against the classic programs (written apart from the
// codec, in the shape of the old C programs): the classic decoders read
// both methods' bit streams, including LZHUF's tree rebuilds on long
// inputs, which a round trip through our own encoder and decoder alone
// cannot show; and our encoders write exactly the classic encoders' bytes.

#include "classic_decoders.h"
#include "classic_encoders.h"
#include "codec_test_support.h"

#include <gtest/gtest.h>

using namespace codec_test;
using tavro::TCompressMode;

namespace {

struct Sample {
  const char *name;
  Bytes data;
};

std::vector<Sample> samples() {
  Bytes mixed = RandomBytes(20000, 4);
  const Bytes text = QuestionListXml(150000, 9);
  mixed.insert(mixed.end(), text.begin(), text.end());
  mixed.insert(mixed.end(), 70000, ' ');
  mixed.insert(mixed.end(), 5000, 0);
  return {
      {"OneByte", BytesOf("a")},
      {"Spaces", Repeated(300, ' ')},
      {"QuestionList1MiB", QuestionListXml(1 << 20)},
      {"Random200000", RandomBytes(200000, 8)},
      {"Mixed", mixed},
  };
}

void PrintTo(const Sample &s, std::ostream *os) { *os << s.name; }

class ClassicDecoders : public testing::TestWithParam<Sample> {};

TEST_P(ClassicDecoders, ReadOurLzhufStreams) {
  const Bytes &input = GetParam().data;
  const Bytes packed = Compress(input, TCompressMode::Good);
  const Bytes decoded =
      classic::DecodeLzhuf(std::span(packed).subspan(8), static_cast<long>(input.size()));
  EXPECT_TRUE(decoded == input);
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

} // namespace
