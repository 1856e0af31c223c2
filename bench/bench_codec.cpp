// Throughput of the payload codec on question-list-like XML of 1 MiB and
// 16 MiB. Bytes processed are counted on the uncompressed side for both
// directions, so encode and decode figures compare directly.
//
// The "Classic" coders are the old C programs as published (LZHUF by
// Okumura and Yoshizaki, LZRW1-KH by Haenen), their file I/O replaced by
// buffered reads and writes in memory; they are the yardstick the codec is
// held to (and the encoders' output must be byte for byte theirs).

#include "service/codec/tlzrw1.h"
#include "tests/service/codec/classic_decoders.h"
#include "tests/service/codec/classic_encoders.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Deterministic XML shaped like the service's question list: questions
// with attributes and a handful of answers each, names and numbers varying.
Bytes questionList(std::size_t size) {
  static const char *const questions[] = {"AGE",
                                          "SEX",
                                          "REGION",
                                          "HOUSEHOLD SIZE",
                                          "EDUCATION",
                                          "NET INCOME",
                                          "OCCUPATION",
                                          "LISTENED YESTERDAY",
                                          "STATIONS HEARD LAST 14 DAYS",
                                          "STATIONS HEARD YESTERDAY",
                                          "DAY PART",
                                          "WEEKDAY",
                                          "CAR RADIO",
                                          "INTERNET RADIO",
                                          "FEDERAL STATE",
                                          "COMMUNITY SIZE",
                                          "MARITAL STATUS",
                                          "CHILDREN UNDER 14",
                                          "MAIN EARNER",
                                          "LANGUAGE"};
  static const char *const answers[] = {"15-24",
                                        "25-34",
                                        "35-44",
                                        "45-54",
                                        "55-64",
                                        "65+",
                                        "male",
                                        "female",
                                        "yes",
                                        "no",
                                        "North",
                                        "South",
                                        "East",
                                        "West",
                                        "up to 2,000",
                                        "2,000 - 5,000",
                                        "5,000 - 20,000",
                                        "over 100,000",
                                        "Radio Eins",
                                        "Antenne 1",
                                        "Klassik Radio",
                                        "Deutschlandfunk",
                                        "05:00 - 06:00",
                                        "06:00 - 09:00",
                                        "09:00 - 12:00",
                                        "Monday - Friday",
                                        "Saturday",
                                        "Sunday",
                                        "full time",
                                        "part time",
                                        "retired",
                                        "student",
                                        "single",
                                        "married",
                                        "1 person",
                                        "2 persons",
                                        "3 persons",
                                        "4 or more persons"};
  std::mt19937 rng(20240611);
  std::string s = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<questionlist survey=\"MA "
                  "2024 Radio II\">\r\n";
  unsigned id = 1;
  while (s.size() < size) {
    const char *name = questions[rng() % std::size(questions)];
    s += "<question id=\"" + std::to_string(id++) + "\" text=\"" + name + "\" group=\"" +
         std::to_string(1 + rng() % 12) + "\" multiple=\"" + (rng() % 4 == 0 ? "1" : "0") +
         "\" base=\"" + std::to_string(rng() % 60000) + "\">\r\n";
    const unsigned count = 2 + rng() % 11;
    for (unsigned a = 1; a <= count; ++a) {
      s += "  <answer id=\"" + std::to_string(a) + "\" text=\"" +
           answers[rng() % std::size(answers)] + "\" cases=\"" + std::to_string(rng() % 25000) +
           "\" weight=\"" + std::to_string(rng() % 1000) + "." + std::to_string(rng() % 100) +
           "\"/>\r\n";
    }
    s += "</question>\r\n";
  }
  s.resize(size);
  return Bytes(s.begin(), s.end());
}

const Bytes &payload(std::size_t size) {
  static std::map<std::size_t, Bytes> cache;
  auto it = cache.find(size);
  if (it == cache.end())
    it = cache.emplace(size, questionList(size)).first;
  return it->second;
}

const Bytes &container(std::size_t size, tavro::TCompressMode mode) {
  static std::map<std::pair<std::size_t, tavro::TCompressMode>, Bytes> cache;
  const auto key = std::make_pair(size, mode);
  auto it = cache.find(key);
  if (it == cache.end()) {
    tavro::Tlzrw1 codec;
    codec.CompressMode = mode;
    it = cache.emplace(key, codec.Compress(payload(size))).first;
  }
  return it->second;
}

void reportRatio(benchmark::State &state, std::size_t size, tavro::TCompressMode mode) {
  state.counters["ratio_%"] =
      100.0 * static_cast<double>(container(size, mode).size()) / static_cast<double>(size);
}

void BM_Decode(benchmark::State &state, tavro::TCompressMode mode) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const Bytes &packed = container(size, mode);
  const tavro::Tlzrw1 codec;
  if (codec.Decompress(packed) != payload(size)) {
    state.SkipWithError("decoded payload differs");
    return;
  }
  for (auto _ : state) {
    Bytes out = codec.Decompress(packed);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
  reportRatio(state, size, mode);
}

void BM_Encode(benchmark::State &state, tavro::TCompressMode mode) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const Bytes &input = payload(size);
  tavro::Tlzrw1 codec;
  codec.CompressMode = mode;
  for (auto _ : state) {
    Bytes out = codec.Compress(input);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
  reportRatio(state, size, mode);
}

void BM_ClassicDecode(benchmark::State &state, tavro::TCompressMode mode) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const Bytes &packed = container(size, mode);
  const std::span<const std::uint8_t> body(packed.data() + 8, packed.size() - 8);
  auto decode = [&] {
    return mode == tavro::TCompressMode::Good ? classic::DecodeLzhuf(body, static_cast<long>(size))
                                              : classic::DecodeLzrw1kh(body);
  };
  if (decode() != payload(size)) {
    state.SkipWithError("classic decoder disagrees");
    return;
  }
  for (auto _ : state) {
    Bytes out = decode();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
}

void BM_ClassicEncode(benchmark::State &state, tavro::TCompressMode mode) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const Bytes &input = payload(size);
  auto encode = [&] {
    return mode == tavro::TCompressMode::Good ? classic::EncodeLzhuf(input)
                                              : classic::EncodeLzrw1kh(input);
  };
  const Bytes &ours = container(size, mode);
  if (encode() != Bytes(ours.begin() + 8, ours.end())) {
    state.SkipWithError("the classic encoder writes other bytes");
    return;
  }
  for (auto _ : state) {
    Bytes out = encode();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
}

constexpr std::int64_t MiB = 1 << 20;

BENCHMARK_CAPTURE(BM_Decode, Lzrw1kh, tavro::TCompressMode::Fast)
    ->Arg(MiB)
    ->Arg(16 * MiB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ClassicDecode, Lzrw1kh, tavro::TCompressMode::Fast)
    ->Arg(MiB)
    ->Arg(16 * MiB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, Lzhuf, tavro::TCompressMode::Good)
    ->Arg(MiB)
    ->Arg(16 * MiB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ClassicDecode, Lzhuf, tavro::TCompressMode::Good)
    ->Arg(MiB)
    ->Arg(16 * MiB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, Lzrw1kh, tavro::TCompressMode::Fast)
    ->Arg(MiB)
    ->Arg(16 * MiB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ClassicEncode, Lzrw1kh, tavro::TCompressMode::Fast)
    ->Arg(MiB)
    ->Arg(16 * MiB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, Lzhuf, tavro::TCompressMode::Good)
    ->Arg(MiB)
    ->Arg(16 * MiB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ClassicEncode, Lzhuf, tavro::TCompressMode::Good)
    ->Arg(MiB)
    ->Arg(16 * MiB)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
