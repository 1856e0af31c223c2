// Encodes arbitrary bytes with both methods and checks that decoding
// gives them back and that the encoders wrote the classic programs' bytes.
// For LZRW1/KH an odd first byte tiles the rest of the input to more than
// one or two blocks (bit 1 of the first byte chooses), so block borders and
// the blocks the encoder takes together get their share (LZHUF keeps the
// input as it is: its encoder is too slow for that here).

#include "service/codec/tlzrw1.h"
#include "tests/service/codec/classic_encoders.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

void checkRoundTrip(tavro::TCompressMode mode, const std::vector<std::uint8_t> &input) {
  tavro::Tlzrw1 codec;
  codec.CompressMode = mode;
  const std::vector<std::uint8_t> packed = codec.Compress(input);
  if (codec.Decompress(packed) != input)
    __builtin_trap();
  // (The classic programs' wrappers copy from the input: not with none.)
  if (input.empty())
    return;
  const std::vector<std::uint8_t> classic = mode == tavro::TCompressMode::Good
                                                ? classic::EncodeLzhuf(input)
                                                : classic::EncodeLzrw1kh(input);
  if (!std::equal(packed.begin() + 8, packed.end(), classic.begin(), classic.end()))
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  std::vector<std::uint8_t> input(data + 1, data + size);
  checkRoundTrip(tavro::TCompressMode::Good, input);

  if ((data[0] & 1) != 0 && !input.empty()) {
    const std::size_t target = ((data[0] & 2) != 0 ? 32768 : 65536) + data[0] * 16;
    while (input.size() < target)
      input.insert(input.end(), data + 1, data + std::min(size, target - input.size() + 1));
  }
  checkRoundTrip(tavro::TCompressMode::Fast, input);
  return 0;
}
