/*
 * Builds the inputs the codec tests feed in, and containers assembled by hand for the decoder. The
 * seeded generators give the same bytes on every run. Container and KhBlock write the
 * little-endian header and the block framing, Concat joins pieces, and Compress runs a codec set
 * to one mode. Everything is inline in a header, so each test file that includes it can use it
 * without link clashes.
 */
#pragma once

// Inputs and container builders shared by the codec tests.

#include "service/codec/tlzrw1.h"

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace codec_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline Bytes Repeated(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

// std::mt19937 with a given seed gives the same sequence on every platform, so each seed names one
// fixed input; only the low 8 bits of each draw are kept.
inline Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto &b : out)
    b = static_cast<std::uint8_t>(rng());
  return out;
}

// Text shaped like the question list the service sends.
inline Bytes QuestionListXml(std::size_t n, std::uint32_t seed = 7) {
  static const char *const names[] = {"AGE",
                                      "SEX",
                                      "REGION",
                                      "HOUSEHOLD SIZE",
                                      "EDUCATION",
                                      "INCOME",
                                      "LISTENED YESTERDAY",
                                      "STATION HEARD",
                                      "DAYPART",
                                      "WEEKDAY"};
  static const char *const answers[] = {"15-24",      "25-34",      "35-49",      "50+", "male",
                                        "female",     "North",      "South",      "yes", "no",
                                        "Radio Eins", "Klassik FM", "06:00-09:00"};
  // Appends whole question elements with random names, types and answers until the text reaches n
  // bytes, then cuts it to exactly n, usually inside an element; an n shorter than the prolog
  // gives just the prolog's first n bytes.
  std::mt19937 rng(seed);
  std::string s = "<?xml version=\"1.0\"?><questions>";
  int question = 1;
  while (s.size() < n) {
    s += "<question id=\"" + std::to_string(question++) + "\" text=\"" + names[rng() % 10] +
         "\" type=\"" + std::to_string(rng() % 3) + "\">";
    const unsigned count = 2 + rng() % 8;
    for (unsigned a = 1; a <= count; ++a)
      s += "<answer id=\"" + std::to_string(a) + "\" text=\"" + answers[rng() % 13] +
           "\" weight=\"" + std::to_string(rng() % 100000) + "\"/>";
    s += "</question>";
  }
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

// Writes v lowest byte first, e.g. 0x00000100 becomes 00 01 00 00, the order le32 in the
// round-trip test reads back.
inline void AppendLe32(Bytes &out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Container header followed by `payload`.
inline Bytes Container(std::uint32_t tag, std::uint32_t size, const Bytes &payload = {}) {
  Bytes out;
  AppendLe32(out, tag);
  AppendLe32(out, size);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// LZRW1/KH block as stored: 16-bit length, then the block data.
inline Bytes KhBlock(std::initializer_list<std::uint8_t> data) {
  Bytes out;
  // The block length goes as two bytes, low byte first, which is the order the layout test reads.
  out.push_back(static_cast<std::uint8_t>(data.size()));
  out.push_back(static_cast<std::uint8_t>(data.size() >> 8));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Uses a fresh codec on each call, so no mode setting carries over between cases.
inline Bytes Compress(const Bytes &in, tavro::TCompressMode mode) {
  tavro::Tlzrw1 codec;
  codec.CompressMode = mode;
  return codec.Compress(in);
}

} // namespace codec_test
