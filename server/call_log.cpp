#include "server/call_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace tavro::server {

namespace {

std::mutex g_logMutex;

std::string Now() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03d", buf, static_cast<int>(ms.count()));
  return out;
}

// Log fields come from requests: keep them short and on one line.
std::string Clean(const std::string &text) {
  std::string out;
  for (char c : text.substr(0, 160))
    out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  if (text.size() > 160)
    out += "...";
  return out;
}

} // namespace

void LogCall(const std::string &user, const std::string &operation, double milliseconds,
             const std::string &outcome) {
  std::string line =
      Now() + " user=" + (user.empty() ? "-" : Clean(user)) + " op=" + Clean(operation);
  char dur[32];
  std::snprintf(dur, sizeof dur, " %.1fms ", milliseconds);
  line += dur + Clean(outcome) + "\n";
  std::lock_guard lock(g_logMutex);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void LogLine(const std::string &text) {
  std::string line = Now() + " " + text + "\n";
  std::lock_guard lock(g_logMutex);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

} // namespace tavro::server
