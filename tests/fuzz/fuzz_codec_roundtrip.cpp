// Encodes arbitrary bytes with both methods and checks that decoding
// gives them back. An odd first byte tiles the rest of the input to more
// than two blocks, so block borders and the LZHUF tree rebuild get their
// share.

#include "service/codec/tlzrw1.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::vector<std::uint8_t> input(data + 1, data + size);
    if ((data[0] & 1) != 0 && !input.empty()) {
        const std::size_t target = 65536 + data[0] * 16;
        while (input.size() < target)
            input.insert(input.end(), data + 1, data + std::min(size, target - input.size() + 1));
    }
    for (tavro::TCompressMode mode : {tavro::TCompressMode::Good, tavro::TCompressMode::Fast}) {
        tavro::Tlzrw1 codec;
        codec.CompressMode = mode;
        const std::vector<std::uint8_t> decoded = codec.Decompress(codec.Compress(input));
        if (decoded != input)
            __builtin_trap();
    }
    return 0;
}
