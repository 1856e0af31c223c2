#pragma once
// Small readings the benches print beside their figures: the machine's
// load average, this process's memory (from /proc), and the median of a
// bench's per-round figures.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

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

/// The median of the figures, 0 for none.
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty()      ? 0
         : v.size() % 2 ? v[v.size() / 2]
                        : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace tavro::bench
