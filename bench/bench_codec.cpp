// The payload codec next to the classic programs it is held to: for each
// input, method and direction, how many times faster ours is.
//
// Two yardsticks, both printed:
//   - "C -O3": the classic C programs (LZHUF by Okumura and Yoshizaki,
//     LZRW1-KH by Haenen) in bench/classic/, reading from and writing to
//     plain memory buffers, compiled -O3 as C;
//   - "C++ port": their C++ transcription in tests/service/codec (buffered
//     streams, output through std::vector), the yardstick of earlier
//     figures.
// Both encoders' output must be byte for byte ours, and every decoder must
// give the input back; the benchmark checks that before it times anything.
//
// Timing: ours and the yardsticks take turns, round after round, the order
// turned every round, each side running the same number of times in a
// round. A round's figure is yardstick time / our time; printed are the
// median of those figures with their minimum and maximum, and the load
// average before and after. Other work on the machine slows every side of
// a round alike, so the figures compare runs made under different loads;
// absolute times do not and are not printed. Built as the packages are
// (build/, RelWithDebInfo with the codec itself at -O3), it measures what
// ships.
//
// Inputs:
//   - the question list the demo service sends (Get_QuestionListCompressed:
//     QuestionListText() in Windows-1252), from a demo store written by the
//     service's own demo writer, and the same for the demo enlarged to 2000
//     questions (--demo-questions, as for measuring large surveys);
//   - ordinary text: the GNU GPL 3 from /usr/share/common-licenses, repeated
//     to 1 MiB.
//
//   bench-codec [--rounds N] [--round-ms MS] [--filter TEXT] [--save DIR]
//
// --save writes the inputs into DIR as files (for profiling with the
// tavro-codec tool) and times nothing.

#include "bench/classic/classic.h"
#include "server/items/list_texts.h"
#include "server/store/schema.h"
#include "server/store/store.h"
#include "server/surveys/demo_survey.h"
#include "service/codec/tlzrw1.h"
#include "tests/service/codec/classic_decoders.h"
#include "tests/service/codec/classic_encoders.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

struct TInput {
  std::string name;
  Bytes data;
};

// The demo survey's question list as the service sends it (before
// compression). `questions` and `answers` of zero keep the demo's own.
Bytes DemoQuestionList(int questions, int answers) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("tavro-bench-codec-" + std::to_string(::getpid()) + ".db");
  std::string text;
  {
    tavro::server::TDb db(path.string(), true);
    tavro::server::Migrate(db);
    tavro::server::TDemoOptions options;
    options.respondentsPerSurvey = 10; // the question list does not depend on them
    options.questions = questions;
    options.answers = answers;
    const std::atomic<bool> cancel{false};
    tavro::server::CreateDemo(db, options, cancel);
    text = tavro::server::ToWindows1252(tavro::server::QuestionListText(db));
  }
  for (const char *suffix : {"", "-wal", "-shm", "-journal"})
    std::filesystem::remove(path.string() + suffix);
  return Bytes(text.begin(), text.end());
}

// `path` repeated to `size` bytes (empty if it cannot be read).
Bytes Repeated(const char *path, std::size_t size) {
  std::ifstream in(path, std::ios::binary);
  const Bytes once{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Bytes out;
  if (once.empty())
    return out;
  while (out.size() < size)
    out.insert(out.end(), once.begin(), once.end());
  out.resize(size);
  return out;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

double Seconds(const std::function<void()> &f, int times) {
  const auto start = Clock::now();
  for (int i = 0; i < times; ++i)
    f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct TOptions {
  int rounds = 21;
  double roundSeconds = 0.05; // each side's share of a round, about
  std::string filter;
  std::string saveTo;
};

struct TSide {
  const char *name;
  std::function<void()> run;
};

// Runs `ours` and each yardstick in interleaved rounds and prints a line
// per yardstick.
void Compare(const std::string &label, const std::function<void()> &ours,
             const std::vector<TSide> &yardsticks, const TOptions &options) {
  if (!options.filter.empty() && label.find(options.filter) == std::string::npos)
    return;
  // Repetitions so that the slowest side takes about roundSeconds; the
  // first calls also warm the caches.
  ours();
  double once = Seconds(ours, 1);
  for (const TSide &y : yardsticks) {
    y.run();
    once = std::max(once, Seconds(y.run, 1));
  }
  const int times = std::max(1, static_cast<int>(options.roundSeconds / std::max(once, 1e-7)));

  const std::string loadBefore = LoadAverage();
  const std::size_t sides = yardsticks.size() + 1;
  std::vector<std::vector<double>> ratios(yardsticks.size());
  std::vector<double> took(sides);
  for (int round = 0; round < options.rounds; ++round) {
    for (std::size_t k = 0; k < sides; ++k) {
      const std::size_t side = round % 2 == 0 ? k : sides - 1 - k;
      took[side] = Seconds(side == 0 ? ours : yardsticks[side - 1].run, times);
    }
    for (std::size_t y = 0; y < yardsticks.size(); ++y)
      ratios[y].push_back(took[y + 1] / took[0]);
  }
  const std::string loadAfter = LoadAverage();
  for (std::size_t y = 0; y < yardsticks.size(); ++y) {
    std::vector<double> &r = ratios[y];
    std::sort(r.begin(), r.end());
    std::printf("%-40s vs %-9s %6.2fx  (%5.2f - %5.2f)  %3d x %-5d  load %s -> %s\n", label.c_str(),
                yardsticks[y].name, r[r.size() / 2], r.front(), r.back(), options.rounds, times,
                loadBefore.c_str(), loadAfter.c_str());
  }
  std::fflush(stdout);
}

Bytes Body(const Bytes &container) { return Bytes(container.begin() + 8, container.end()); }

Bytes CEncode(bool lzhuf, const Bytes &data) {
  Bytes out(lzhuf ? classic_lzhuf_encode_bound(data.size())
                  : classic_lzrw1kh_encode_bound(data.size()));
  out.resize(lzhuf ? classic_lzhuf_encode(data.data(), data.size(), out.data())
                   : classic_lzrw1kh_encode(data.data(), data.size(), out.data()));
  return out;
}

// Checks that ours and the classic programs agree on `input`, then times
// both methods in both directions. Returns false on a disagreement.
bool Run(const TInput &input, const TOptions &options) {
  const Bytes &data = input.data;
  bool agree = true;
  for (const bool lzhuf : {true, false}) {
    tavro::Tlzrw1 codec;
    codec.CompressMode = lzhuf ? tavro::TCompressMode::Good : tavro::TCompressMode::Fast;
    const Bytes packed = codec.Compress(data);
    const Bytes body = Body(packed);
    const char *method = lzhuf ? "LZHUF" : "LZRW1/KH";

    // The C programs write into buffers made once, as a program reusing
    // its buffers would; ours returns a new vector each time.
    Bytes cOut(std::max(lzhuf ? classic_lzhuf_encode_bound(data.size())
                              : classic_lzrw1kh_encode_bound(data.size()),
                        data.size()));
    std::size_t cSize = 0;
    auto cEncode = [&] {
      cSize = lzhuf ? classic_lzhuf_encode(data.data(), data.size(), cOut.data())
                    : classic_lzrw1kh_encode(data.data(), data.size(), cOut.data());
    };
    auto cDecode = [&] {
      cSize = lzhuf ? classic_lzhuf_decode(body.data(), body.size(), cOut.data(),
                                           static_cast<long>(data.size()))
                    : classic_lzrw1kh_decode(body.data(), body.size(), cOut.data(), data.size());
    };
    auto portEncode = [&] {
      return lzhuf ? classic::EncodeLzhuf(data) : classic::EncodeLzrw1kh(data);
    };
    auto portDecode = [&] {
      return lzhuf ? classic::DecodeLzhuf(body, static_cast<long>(data.size()))
                   : classic::DecodeLzrw1kh(body);
    };
    cDecode();
    const bool cDecodes =
        cSize == data.size() && std::equal(data.begin(), data.end(), cOut.begin());
    if (CEncode(lzhuf, data) != body || portEncode() != body || codec.Decompress(packed) != data ||
        portDecode() != data || !cDecodes) {
      std::printf("%s, %s: ours and the classic programs disagree\n", input.name.c_str(), method);
      agree = false;
      continue;
    }

    const std::string label = input.name + ", " + method;
    const double percent = 100.0 * static_cast<double>(packed.size()) /
                           static_cast<double>(std::max<std::size_t>(data.size(), 1));
    std::printf("%s: %zu bytes, packed to %.1f %%\n", label.c_str(), data.size(), percent);
    Bytes sink;
    Compare(
        label + " encode", [&] { sink = codec.Compress(data); },
        {{"C -O3", cEncode}, {"C++ port", [&] { sink = portEncode(); }}}, options);
    Compare(
        label + " decode", [&] { sink = codec.Decompress(packed); },
        {{"C -O3", cDecode}, {"C++ port", [&] { sink = portDecode(); }}}, options);
  }
  return agree;
}

} // namespace

int main(int argc, char **argv) {
  TOptions options;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds") == 0)
      options.rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--round-ms") == 0)
      options.roundSeconds = std::max(1, std::atoi(argv[i + 1])) / 1000.0;
    else if (std::strcmp(argv[i], "--filter") == 0)
      options.filter = argv[i + 1];
    else if (std::strcmp(argv[i], "--save") == 0)
      options.saveTo = argv[i + 1];
  }
  if (argc % 2 == 0) {
    std::fprintf(stderr, "usage: %s [--rounds N] [--round-ms MS] [--filter TEXT] [--save DIR]\n",
                 argv[0]);
    return 2;
  }

  std::vector<TInput> inputs;
  inputs.push_back({"demo question list", DemoQuestionList(0, 0)});
  inputs.push_back({"large demo question list", DemoQuestionList(2000, 60000)});
  Bytes text = Repeated("/usr/share/common-licenses/GPL-3", 1 << 20);
  if (text.empty())
    std::printf("(no /usr/share/common-licenses/GPL-3: ordinary text left out)\n");
  else
    inputs.push_back({"GPL-3 text", std::move(text)});

  if (!options.saveTo.empty()) {
    for (const TInput &input : inputs) {
      std::string name = input.name;
      std::replace(name.begin(), name.end(), ' ', '-');
      std::ofstream out(options.saveTo + "/" + name, std::ios::binary);
      out.write(reinterpret_cast<const char *>(input.data.data()),
                static_cast<std::streamsize>(input.data.size()));
    }
    return 0;
  }

  std::printf("ratio = yardstick time / our time per round: median (min - max), rounds x runs "
              "per side and round, load average before -> after\n");
  bool agree = true;
  for (const TInput &input : inputs)
    agree &= Run(input, options);
  return agree ? 0 : 1;
}
