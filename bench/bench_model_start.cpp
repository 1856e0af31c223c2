// The service's start-up on a large survey: the survey model read from the
// store (parsing every respondent's answers and diary, then laying the
// records out by station) against the same model read from its model file
// (server/engine/model_file.h). Each reading runs in a process of its own,
// so that its CPU time and peak memory are its own; the two alternate in
// rounds, and the figures are medians with the ratio per round.
//
//   bench-model-start [ROUNDS]        (default 5; TAVRO_BENCH_RESPONDENTS)

#include "bench/bench_demo_store.h"
#include "bench/bench_figures.h"
#include "server/engine/model_file.h"
#include "server/engine/store_read.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace tavro::engine;

namespace {

struct TReading {
  double cpu = 0, wall = 0, peakMiB = 0, afterMiB = 0;
};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Reads the model in a child process and answers what that cost it.
TReading InChild(bool fromFile, const std::string &db, const std::string &file,
                 const TModelStamp &stamp) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0)
    std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    TReading r;
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::shared_ptr<const TSurveyModel> m;
    if (fromFile) {
      m = ReadModelFile(file, stamp);
    } else {
      TReadDb read(db);
      m = TSurveyModel::Load(read.Handle());
    }
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cpu = CpuSeconds() - cpu0;
    r.peakMiB = tavro::bench::StatusMiB("VmHWM:");
    r.afterMiB = tavro::bench::StatusMiB("VmRSS:");
    if (!m)
      r.cpu = -1;
    (void)!write(pipeFds[1], &r, sizeof r);
    _exit(0);
  }
  close(pipeFds[1]);
  TReading r;
  if (read(pipeFds[0], &r, sizeof r) != sizeof r)
    r.cpu = -1;
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int respondents = tavro::bench::BenchRespondents();
  const std::string db = tavro::bench::BenchDemoStore(respondents);
  const std::string file = db + ".bench-model";
  const TModelStamp stamp{1, "bench"};
  {
    TReadDb read(db);
    const auto model = TSurveyModel::Load(read.Handle());
    WriteModelFile(file, stamp, *model);
    std::printf("survey model: %zu respondents in %d surveys, %zu diary records, %.0f MB; "
                "model file %.0f MB\n",
                model->RespondentCount(), model->SurveyCount(), model->evStation.size(),
                double(model->MemoryBytes()) / 1e6, double(std::filesystem::file_size(file)) / 1e6);
  }
  const double load0 = tavro::bench::LoadAverage();
  std::vector<double> storeCpu, fileCpu, storeWall, fileWall, ratio, storePeak, filePeak,
      storeAfter, fileAfter;
  for (int r = 0; r < rounds; ++r) {
    // The order turns each round, so neither always runs first.
    TReading a, b;
    if (r % 2 == 0) {
      a = InChild(false, db, file, stamp);
      b = InChild(true, db, file, stamp);
    } else {
      b = InChild(true, db, file, stamp);
      a = InChild(false, db, file, stamp);
    }
    if (a.cpu < 0 || b.cpu < 0) {
      std::fprintf(stderr, "a reading failed\n");
      return 1;
    }
    storeCpu.push_back(a.cpu);
    fileCpu.push_back(b.cpu);
    storeWall.push_back(a.wall);
    fileWall.push_back(b.wall);
    storePeak.push_back(a.peakMiB);
    filePeak.push_back(b.peakMiB);
    storeAfter.push_back(a.afterMiB);
    fileAfter.push_back(b.afterMiB);
    ratio.push_back(a.cpu / std::max(b.cpu, 1e-6));
  }
  std::printf("%d rounds, medians (load average %.2f before, %.2f after)\n", rounds, load0,
              tavro::bench::LoadAverage());
  std::printf("  %-28s %8s %8s %12s %12s\n", "", "CPU s", "wall s", "peak MiB", "after MiB");
  std::printf("  %-28s %8.3f %8.3f %12.0f %12.0f\n", "from the store", Median(storeCpu),
              Median(storeWall), Median(storePeak), Median(storeAfter));
  std::printf("  %-28s %8.3f %8.3f %12.0f %12.0f\n", "from the model file", Median(fileCpu),
              Median(fileWall), Median(filePeak), Median(fileAfter));
  std::printf("  CPU, store / file, per round: median %.1fx (min %.1fx, max %.1fx)\n",
              Median(ratio), *std::min_element(ratio.begin(), ratio.end()),
              *std::max_element(ratio.begin(), ratio.end()));
  std::filesystem::remove(file);
  return 0;
}
