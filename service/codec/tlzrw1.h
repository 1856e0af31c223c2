#pragma once

// Tlzrw1: the codec of compressed service payloads.
//
// A payload travels in a small container: a 4-byte method tag, the
// uncompressed size (signed 32-bit) and the compressed data, all integers
// little-endian. Two methods exist:
//   - LZRW1/KH ("WRZL", 0x4C5A5257): independent blocks of at most 32768
//     decoded bytes, each prefixed with its 16-bit length;
//   - LZHUF ("!HZL", 0x4C5A4821): one LZSS + adaptive Huffman bit stream.
//
// The client only decodes; the encoder is used by the reference service and
// the command-line tool. Every failure throws ECodecError whose what() is
// the message shown to the user.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavro {

class ECodecError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Good = LZHUF (smaller), Fast = LZRW1/KH (much faster to decode),
// Auto = let Advise choose from the input.
enum class TCompressMode { Good, Fast, Auto };

class Tlzrw1 {
public:
  static constexpr std::uint32_t Lzrw1khTag = 0x4C5A5257; // bytes "WRZL"
  static constexpr std::uint32_t LzhufTag = 0x4C5A4821;   // bytes "!HZL"

  // Largest uncompressed size the decoder accepts. Larger (or negative)
  // size fields are rejected before any memory is reserved.
  static constexpr std::int32_t MaxDecodedSize = 256 * 1024 * 1024;

  // Encoder settings.
  TCompressMode CompressMode = TCompressMode::Good;
  int Threshold = 40; // ratio threshold of Advise, in percent

  // Decodes one container. The span overload appends the decoded bytes to
  // `out` and answers their count; on failure `out` keeps whatever had
  // been decoded when the error was found.
  std::vector<std::uint8_t> Decompress(std::span<const std::uint8_t> in) const;
  std::size_t Decompress(std::span<const std::uint8_t> in, std::vector<std::uint8_t> &out) const;
  // Reads `in` to its end and writes the decoded bytes to `out`.
  std::size_t Decompress(std::istream &in, std::ostream &out) const;

  // Encodes `in` as one container with CompressMode (Auto runs Advise).
  // The span overload appends the container to `out`.
  std::vector<std::uint8_t> Compress(std::span<const std::uint8_t> in);
  void Compress(std::span<const std::uint8_t> in, std::vector<std::uint8_t> &out);
  // Reads `in` to its end, writes the container to `out`, answers its size.
  std::size_t Compress(std::istream &in, std::ostream &out);

  // Chooses a method for `in` by compressing two samples with LZRW1/KH and
  // comparing the result with Threshold. Inputs of at most 98303 bytes get
  // Good, and CompressMode is set to Good as well. `report`, when given,
  // receives the recommendation text ("Lzrw1 recommends ...").
  TCompressMode Advise(std::span<const std::uint8_t> in, std::string *report = nullptr);
};

} // namespace tavro
