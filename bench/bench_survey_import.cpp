// "tavro-service import-survey" on a wave of the size of a national survey:
// 100,000 respondents with 40 questions and about 850,000 diary records in
// CSV files, generated here (deterministically) into a temporary folder;
// then the same wave with its respondents in an SPSS respondents.sav
// (written with ReadStat) in place of respondents.csv, questions.csv and
// answers.csv; and both once more with 156 more single-coded questions (203
// variables in the .sav).
// The command runs as a process of its own, as an administrator runs it;
// its wall time and peak resident memory are printed, for the check alone
// (--dry-run) and for the import into a new database, and then the time
// the service takes to read the imported wave (what a running service
// spends before it swaps a new wave in). A plain program that prints its
// figures:
//
//   bench-survey-import [--respondents N] [--keep DIR]

#include <readstat.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

// SplitMix64: the same wave on every run.
class TRandom {
public:
  explicit TRandom(std::uint64_t seed) : m_state(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  bool Chance(double p) { return static_cast<double>(Next() >> 11) * 0x1p-53 < p; }

private:
  std::uint64_t m_state;
};

constexpr int kStations = 150, kPostcodes = 600, kQuestions = 40;

// respondents.sav written beside respondents.csv, with the same values:
// respondent, weight, postcode, Q<q> (Q<q>_1 and Q<q>_2 for the
// multi-coded questions) and `extra` more questions after the 40.
class TSavWriter {
public:
  TSavWriter(const fs::path &path, int respondents, int extra)
      : m_file(std::fopen(path.string().c_str(), "wb")), m_extra(extra) {
    if (!m_file) {
      std::perror("respondents.sav");
      std::exit(1);
    }
    m_writer = readstat_writer_init();
    readstat_set_data_writer(m_writer, [](const void *data, size_t len, void *ctx) -> ssize_t {
      return static_cast<ssize_t>(std::fwrite(data, 1, len, static_cast<std::FILE *>(ctx)));
    });
    m_id = readstat_add_variable(m_writer, "respondent", READSTAT_TYPE_DOUBLE, 0);
    m_weight = readstat_add_variable(m_writer, "weight", READSTAT_TYPE_DOUBLE, 0);
    m_postcode = readstat_add_variable(m_writer, "postcode", READSTAT_TYPE_STRING, 8);
    for (int q = 1; q <= kQuestions + extra; ++q) {
      readstat_label_set_t *labels = readstat_add_label_set(m_writer, READSTAT_TYPE_DOUBLE,
                                                            ("labels" + std::to_string(q)).c_str());
      for (int c = 1; c <= 2 + q % 8; ++c)
        readstat_label_double_value(
            labels, c,
            ("Answer " + std::to_string(c) + " of question " + std::to_string(q)).c_str());
      const bool multi = q <= kQuestions && q % 10 == 0;
      for (int k = 1; k <= (multi ? 2 : 1); ++k) {
        const std::string name =
            "Q" + std::to_string(q) + (multi ? "_" + std::to_string(k) : std::string());
        readstat_variable_t *v =
            readstat_add_variable(m_writer, name.c_str(), READSTAT_TYPE_DOUBLE, 0);
        readstat_variable_set_label(v, ("Question " + std::to_string(q)).c_str());
        readstat_variable_set_label_set(v, labels);
        m_questions.push_back(v);
      }
    }
    readstat_writer_set_compression(m_writer, READSTAT_COMPRESS_ROWS);
    readstat_begin_writing_sav(m_writer, m_file, respondents);
  }
  ~TSavWriter() {
    readstat_end_writing(m_writer);
    readstat_writer_free(m_writer);
    std::fclose(m_file);
  }
  // One case: `codes` holds a value per question variable, 0 for none.
  void Row(int id, double weight, const std::string &postcode, const std::vector<int> &codes) {
    readstat_begin_row(m_writer);
    readstat_insert_double_value(m_writer, m_id, id);
    readstat_insert_double_value(m_writer, m_weight, weight);
    readstat_insert_string_value(m_writer, m_postcode, postcode.c_str());
    for (std::size_t i = 0; i < m_questions.size(); ++i) {
      if (i < codes.size() && codes[i] > 0)
        readstat_insert_double_value(m_writer, m_questions[i], codes[i]);
      else
        readstat_insert_missing_value(m_writer, m_questions[i]);
    }
    readstat_end_row(m_writer);
  }
  int Extra() const { return m_extra; }

private:
  std::FILE *m_file;
  int m_extra;
  readstat_writer_t *m_writer = nullptr;
  readstat_variable_t *m_id = nullptr, *m_weight = nullptr, *m_postcode = nullptr;
  std::vector<readstat_variable_t *> m_questions;
};

std::FILE *Create(const fs::path &dir, const char *name) {
  std::FILE *f = std::fopen((dir / name).string().c_str(), "w");
  if (!f) {
    std::perror(name);
    std::exit(1);
  }
  return f;
}

std::string Clock(int minutes) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", (minutes / 60) % 24, minutes % 60);
  return buf;
}

// Writes the bundle; answers the number of diary records. Each of `savs`
// gets the same respondents, and `wide` their respondents.csv,
// questions.csv and answers.csv with `extra` more questions (as the .sav of
// as many extra questions has them).
long WriteWave(const fs::path &dir, int respondents, const std::vector<TSavWriter *> &savs,
               const fs::path &wide, int extra) {
  TRandom rng(20260301);
  fs::create_directories(dir);
  std::FILE *f = Create(dir, "survey.ini");
  std::fprintf(f, "name = Benchmark wave\nident = BENCH-1\nfieldwork_start = 2026-01-05\n");
  std::fclose(f);
  f = Create(dir, "postcodes.csv");
  std::fprintf(f, "postcode,town,area,region,population\n");
  for (int p = 0; p < kPostcodes; ++p)
    std::fprintf(f, "P%03d,Town %d,A%02d,Region %d,%d\n", p, p / 6, p / 20, p / 120,
                 5000 + rng.Below(20000));
  std::fclose(f);
  f = Create(dir, "stations.csv");
  std::fprintf(f, "number,name,industry_code,commercial,national,periodicity\n");
  for (int s = 1; s <= kStations; ++s)
    std::fprintf(f, "%d,Station %d,%d,%d,%d,1\n", s, s, 5000 + s, s % 3 != 0, s <= 10);
  std::fclose(f);
  f = Create(dir, "station_areas.csv");
  std::fprintf(f, "station,postcode\n");
  for (int s = 1; s <= kStations; ++s)
    for (int p = 0; p < kPostcodes; ++p)
      if (s <= 10 || p % (kStations - 10) == s - 11)
        std::fprintf(f, "%d,P%03d\n", s, p);
  std::fclose(f);
  for (const auto &[to, last] : {std::pair{dir, kQuestions}, std::pair{wide, kQuestions + extra}}) {
    f = Create(to, "questions.csv");
    std::FILE *a = Create(to, "answers.csv");
    std::fprintf(f, "number,name,short_name,group,subgroup\n");
    std::fprintf(a, "question,code,label\n");
    for (int q = 1; q <= last; ++q) {
      std::fprintf(f, "%d,Question %d,Q%d,Group %d,Subgroup %d\n", q, q, q, q / 10, q / 5);
      for (int c = 1; c <= 2 + q % 8; ++c)
        std::fprintf(a, "%d,%d,Answer %d of question %d\n", q, c, c, q);
    }
    std::fclose(f);
    std::fclose(a);
  }

  f = Create(dir, "respondents.csv");
  std::FILE *w = Create(wide, "respondents.csv");
  std::FILE *d = Create(dir, "diary.csv");
  std::fprintf(f, "respondent,weight,postcode");
  std::fprintf(w, "respondent,weight,postcode");
  for (int q = 1; q <= kQuestions + extra; ++q) {
    if (q <= kQuestions)
      std::fprintf(f, ",%d", q);
    std::fprintf(w, ",%d", q);
  }
  std::fprintf(f, "\n");
  std::fprintf(w, "\n");
  std::fprintf(d, "respondent,station,day,start,end,place,platform\n");
  static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  // Three slots a day that never overlap: breakfast, daytime, drive.
  struct TSlot {
    int from, to; // clock minutes of the possible starts
    double p;
  };
  static const TSlot slots[] = {{360, 480, 0.62}, {600, 840, 0.36}, {960, 1080, 0.24}};
  long records = 0;
  std::vector<int> values;
  for (int r = 1; r <= respondents; ++r) {
    const int postcode = rng.Below(kPostcodes);
    const double weight = 400.0 + rng.Below(400000) / 1000.0;
    // The row goes to both respondents.csv, the wide one with more.
    char text[64];
    std::string line;
    std::snprintf(text, sizeof text, "%d,%.6f,P%03d", r, weight, postcode);
    line = text;
    values.clear();
    for (int q = 1; q <= kQuestions; ++q) {
      const int codes = 2 + q % 8;
      if (q % 10 == 0) {
        const int a = 1 + rng.Below(codes), b = 1 + rng.Below(codes);
        line += "," + std::to_string(a) + ";" + std::to_string(b);
        values.push_back(a);
        values.push_back(b);
      } else {
        values.push_back(1 + rng.Below(codes));
        line += "," + std::to_string(values.back());
      }
    }
    std::fprintf(f, "%s\n", line.c_str());
    for (int q = kQuestions + 1; q <= kQuestions + extra; ++q)
      line += "," + std::to_string(1 + (r + q) % (2 + q % 8));
    std::fprintf(w, "%s\n", line.c_str());
    char code[8];
    std::snprintf(code, sizeof code, "P%03d", postcode);
    for (TSavWriter *sav : savs) {
      std::vector<int> all = values;
      for (int q = kQuestions + 1; q <= kQuestions + sav->Extra(); ++q)
        all.push_back(1 + (r + q) % (2 + q % 8));
      // The weight as the CSV writes it, so that both sum alike.
      std::snprintf(text, sizeof text, "%.6f", weight);
      sav->Row(r, std::strtod(text, nullptr), code, all);
    }
    // A national station, or the local one of the postcode.
    const int home = 11 + postcode % (kStations - 10);
    for (int day = 0; day < 7; ++day)
      for (const TSlot &s : slots) {
        if (!rng.Chance(s.p))
          continue;
        const int start = s.from + 15 * rng.Below((s.to - s.from) / 15);
        const int length = 15 * (1 + rng.Below(8));
        const int station = rng.Chance(0.5) ? 1 + rng.Below(10) : home;
        std::fprintf(d, "%d,%d,%s,%s,%s,%d,%d\n", r, station, days[day], Clock(start).c_str(),
                     Clock(start + length).c_str(), 1 + rng.Below(3), 1 + rng.Below(4));
        ++records;
      }
  }
  std::fclose(f);
  std::fclose(w);
  std::fclose(d);
  return records;
}

struct TRun {
  int status = -1;
  double seconds = 0;
  long maxRssKiB = 0;
};

// Runs the command with its output in `log`.
TRun Run(const std::vector<std::string> &args, const std::string &log) {
  std::vector<char *> argv;
  argv.reserve(args.size() + 1);
  for (const auto &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  TRun run;
  std::fflush(stdout);
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen(log.c_str(), "w", stdout) == nullptr || dup2(fileno(stdout), 2) < 0)
      _exit(126);
    execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  rusage usage{};
  wait4(pid, &run.status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  run.maxRssKiB = usage.ru_maxrss;
  return run;
}

// The service on the imported database: the time it takes to read the
// survey model, which is what a running service spends before it swaps a
// new wave in.
void ServiceModelTime(const std::string &service, const std::string &db, const std::string &log) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen(log.c_str(), "w", stderr) == nullptr ||
        std::freopen("/dev/null", "w", stdout) == nullptr)
      _exit(126);
    execl(service.c_str(), service.c_str(), "--db", db.c_str(), "--port", "0",
          static_cast<char *>(nullptr));
    _exit(127);
  }
  std::string line;
  for (int i = 0; i < 600 && line.empty(); ++i) {
    usleep(100000);
    if (std::FILE *f = std::fopen(log.c_str(), "r")) {
      char buf[512];
      while (std::fgets(buf, sizeof buf, f))
        if (std::strstr(buf, "survey model read in"))
          line = buf;
      std::fclose(f);
    }
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  std::printf("service: %s", line.empty() ? "did not read the survey model\n" : line.c_str());
}

} // namespace

int main(int argc, char **argv) {
  int respondents = 100000;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--respondents") && i + 1 < argc)
      respondents = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--keep") && i + 1 < argc)
      keep = argv[++i];
    else {
      std::fprintf(stderr, "usage: bench-survey-import [--respondents N] [--keep DIR]\n");
      return 2;
    }
  }
  const fs::path self = fs::canonical("/proc/self/exe");
  const std::string service = (self.parent_path() / "tavro-service").string();
  std::string tmpl = (fs::temp_directory_path() / "tavro-bench-import-XXXXXX").string();
  const fs::path dir = keep.empty() ? fs::path(mkdtemp(tmpl.data())) : fs::path(keep);
  const fs::path bundle = dir / "wave", db = dir / "import.db";
  fs::remove(db);

  auto t0 = std::chrono::steady_clock::now();
  // The wave's CSV bundle, its .sav bundle, and both with 156 more
  // questions (203 variables in the .sav).
  const fs::path savBundle = dir / "wave-sav", csvWide = dir / "wave-203",
                 savWide = dir / "wave-sav-203";
  constexpr int kExtra = 203 - 47;
  long records = 0;
  {
    for (const fs::path &to : {bundle, savBundle, csvWide, savWide})
      fs::create_directories(to);
    TSavWriter same(savBundle / "respondents.sav", respondents, 0);
    TSavWriter wide(savWide / "respondents.sav", respondents, kExtra);
    records = WriteWave(bundle, respondents, {&same, &wide}, csvWide, kExtra);
  }
  for (const auto &e : fs::directory_iterator(bundle)) {
    const std::string name = e.path().filename().string();
    const bool respondentFile =
        name == "respondents.csv" || name == "questions.csv" || name == "answers.csv";
    for (const fs::path &to : {savBundle, csvWide, savWide})
      if (!respondentFile)
        fs::copy_file(e.path(), to / name, fs::copy_options::overwrite_existing);
  }
  const double written =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::uintmax_t bytes = 0;
  for (const auto &e : fs::directory_iterator(bundle))
    bytes += e.file_size();
  std::printf("wave: %d respondents, %ld diary records, %.1f MiB of CSV (written in %.1f s)\n",
              respondents, records, static_cast<double>(bytes) / (1 << 20), written);

  const std::string log = (dir / "import.log").string();
  auto show = [&](const TRun &run) {
    if (run.status == 0)
      return;
    std::string command = "head -20 '" + log + "'";
    if (std::system(command.c_str()) != 0)
      std::fprintf(stderr, "see %s\n", log.c_str());
  };
  const TRun check =
      Run({service, "--db", db.string(), "import-survey", bundle.string(), "--dry-run"}, log);
  show(check);
  std::printf("import-survey --dry-run: %.2f s, peak RSS %.1f MiB, exit %d\n", check.seconds,
              static_cast<double>(check.maxRssKiB) / 1024, WEXITSTATUS(check.status));
  const TRun import = Run({service, "--db", db.string(), "import-survey", bundle.string()}, log);
  show(import);
  std::printf("import-survey: %.2f s, peak RSS %.1f MiB, exit %d (target: under 2 s and 100 "
              "MiB)\n",
              import.seconds, static_cast<double>(import.maxRssKiB) / 1024,
              WEXITSTATUS(import.status));
  std::printf("database: %.1f MiB\n", static_cast<double>(fs::file_size(db)) / (1 << 20));
  // The same wave from SPSS files: within 1.5 times the time and memory
  // of its CSV bundle is the aim.
  auto importOf = [&](const fs::path &wave) {
    const fs::path waveDb = dir / (wave.filename().string() + ".db");
    fs::remove(waveDb);
    const TRun run = Run({service, "--db", waveDb.string(), "import-survey", wave.string()}, log);
    show(run);
    return run;
  };
  const TRun wideCsv = importOf(csvWide);
  std::printf("import-survey of wave-203 (CSV, %d questions): %.2f s, peak RSS %.1f MiB, exit %d\n",
              kQuestions + kExtra, wideCsv.seconds, static_cast<double>(wideCsv.maxRssKiB) / 1024,
              WEXITSTATUS(wideCsv.status));
  for (const auto &[sav, csv] : {std::pair{savBundle, import}, std::pair{savWide, wideCsv}}) {
    const TRun run = importOf(sav);
    std::printf("import-survey of %s (respondents.sav, %.1f MiB): %.2f s (%.2f x its CSV), peak "
                "RSS %.1f MiB (%.2f x its CSV), exit %d\n",
                sav.filename().c_str(),
                static_cast<double>(fs::file_size(sav / "respondents.sav")) / (1 << 20),
                run.seconds, run.seconds / csv.seconds, static_cast<double>(run.maxRssKiB) / 1024,
                static_cast<double>(run.maxRssKiB) / static_cast<double>(csv.maxRssKiB),
                WEXITSTATUS(run.status));
  }
  if (import.status == 0 && std::system(("cat '" + log + "'").c_str()) != 0)
    return 1;
  if (import.status == 0)
    ServiceModelTime(service, db.string(), (dir / "service.log").string());
  if (keep.empty())
    fs::remove_all(dir);
  return import.status == 0 && check.status == 0 ? 0 : 1;
}
