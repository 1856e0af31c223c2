// Feeds arbitrary bytes to the container decoder. Codec errors are the
// expected answer to most inputs; crashes, sanitizer reports and a
// successful decode of the wrong length are findings.

#include "service/codec/tlzrw1.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  try {
    const std::vector<std::uint8_t> decoded = tavro::Tlzrw1().Decompress(std::span(data, size));
    const std::uint32_t announced = std::uint32_t{data[4]} | std::uint32_t{data[5]} << 8 |
                                    std::uint32_t{data[6]} << 16 | std::uint32_t{data[7]} << 24;
    if (decoded.size() != announced)
      __builtin_trap();
  } catch (const tavro::ECodecError &) {
  }
  return 0;
}
