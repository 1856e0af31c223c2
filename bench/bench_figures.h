#pragma once
// Small readings the benches print beside their figures: the machine's
// load average and this process's memory (from /proc).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace tavro::bench {

/// The one-minute load average, 0 when unknown.
inline double LoadAverage() {
  double one = 0;
  if (FILE *f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &one) != 1)
      one = 0;
    std::fclose(f);
  }
  return one;
}

/// A line of /proc/self/status in MiB ("VmRSS:", "VmHWM:"), 0 when unknown.
inline double StatusMiB(const char *key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0)
      return std::atof(line.c_str() + std::strlen(key)) / 1024;
  return 0;
}

} // namespace tavro::bench
