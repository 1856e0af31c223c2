// The payload codec next to the classic programs it is held to: for each
// input, method and direction, how many times faster ours is.
//
// The "classic" coders are the old C programs as published (LZHUF by
// Okumura and Yoshizaki, LZRW1-KH by Haenen), their file I/O replaced by
// buffered reads and writes in memory (tests/service/codec). Their encoders'
// output must be byte for byte ours; the benchmark checks that, and that
// both decoders give the input back, before it times anything.
//
// Timing: ours and the classic program take turns, round after round, the
// order swapped every round (ours first, then classic first), each round
// running both the same number of times. A round's figure is classic time /
// our time; printed are the median of those figures with their minimum and
// maximum, and the load average beside them. Other work on the machine
// slows both sides of a round alike, so the figures compare runs made under
// different loads; absolute times do not and are not printed.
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

// Runs `ours` and `classic` in alternating rounds and prints one line.
void Compare(const std::string &label, const std::function<void()> &ours,
             const std::function<void()> &classic, const TOptions &options) {
  if (!options.filter.empty() && label.find(options.filter) == std::string::npos)
    return;
  // Repetitions so that the slower side takes about roundSeconds; the
  // first calls also warm the caches.
  ours();
  classic();
  const double once = std::max(Seconds(ours, 1), Seconds(classic, 1));
  const int times = std::max(1, static_cast<int>(options.roundSeconds / std::max(once, 1e-7)));

  const std::string loadBefore = LoadAverage();
  std::vector<double> ratios;
  for (int round = 0; round < options.rounds; ++round) {
    double oursTime, classicTime;
    if (round % 2 == 0) {
      oursTime = Seconds(ours, times);
      classicTime = Seconds(classic, times);
    } else {
      classicTime = Seconds(classic, times);
      oursTime = Seconds(ours, times);
    }
    ratios.push_back(classicTime / oursTime);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("%-40s %6.2fx  (%5.2f - %5.2f)  %3d x %-5d  load %s -> %s\n", label.c_str(),
              ratios[ratios.size() / 2], ratios.front(), ratios.back(), options.rounds, times,
              loadBefore.c_str(), LoadAverage().c_str());
  std::fflush(stdout);
}

Bytes Body(const Bytes &container) { return Bytes(container.begin() + 8, container.end()); }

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

    auto classicEncode = [&] {
      return lzhuf ? classic::EncodeLzhuf(data) : classic::EncodeLzrw1kh(data);
    };
    auto classicDecode = [&] {
      return lzhuf ? classic::DecodeLzhuf(body, static_cast<long>(data.size()))
                   : classic::DecodeLzrw1kh(body);
    };
    if (classicEncode() != body || codec.Decompress(packed) != data || classicDecode() != data) {
      std::printf("%s, %s: ours and the classic program disagree\n", input.name.c_str(), method);
      agree = false;
      continue;
    }

    const std::string label = input.name + ", " + method;
    const double percent = 100.0 * static_cast<double>(packed.size()) /
                           static_cast<double>(std::max<std::size_t>(data.size(), 1));
    std::printf("%s: %zu bytes, packed to %.1f %%\n", label.c_str(), data.size(), percent);
    Bytes sink;
    Compare(
        label + " encode", [&] { sink = codec.Compress(data); }, [&] { sink = classicEncode(); },
        options);
    Compare(
        label + " decode", [&] { sink = codec.Decompress(packed); },
        [&] { sink = classicDecode(); }, options);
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

  std::printf("ratio = classic time / our time per round: median (min - max), rounds x runs "
              "per side and round, load average before -> after\n");
  bool agree = true;
  for (const TInput &input : inputs)
    agree &= Run(input, options);
  return agree ? 0 : 1;
}
