/*
 * Writes log lines to stderr. Each line is built whole, then written under one mutex with a single
 * fputs and a flush, so lines from concurrent calls stay apart. When stderr is the systemd
 * journal, as JOURNAL_STREAM's device and inode show, the time stamp is left out and warning lines
 * carry a priority prefix.
 */
#include "server/call_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace tavro::server {

namespace {

std::mutex g_logMutex;

bool ToJournal() {
  // The check runs once per process, and the static keeps the answer.
  static const bool journal = IsJournalStream(std::getenv("JOURNAL_STREAM"), STDERR_FILENO);
  return journal;
}

// The time stamp and the space after it; nothing for the journal.
std::string Now() {
  if (ToJournal())
    return {};
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03d ", buf, static_cast<int>(ms.count()));
  return out;
}

// Log fields come from requests: keep them short and on one line.
std::string Clean(const std::string &text) {
  std::string out;
  // Fields are cut to 160 bytes and control bytes become '?', so a request field cannot break a
  // line in two. Bytes of 0x80 and up pass unchanged.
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
      Now() + "user=" + (user.empty() ? "-" : Clean(user)) + " op=" + Clean(operation);
  char dur[32];
  std::snprintf(dur, sizeof dur, " %.1fms ", milliseconds);
  line += dur + Clean(outcome) + "\n";
  std::lock_guard lock(g_logMutex);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void LogLine(const std::string &text) {
  const bool warning = text.rfind("warning:", 0) == 0;
  // The "<4>" prefix marks the line as a warning for the journal, and only lines starting with
  // "warning:" get it.
  std::string line = (warning && ToJournal() ? "<4>" : "") + Now() + text + "\n";
  std::lock_guard lock(g_logMutex);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

bool IsJournalStream(const char *journalStream, int fd) {
  if (!journalStream || !*journalStream)
    return false;
  unsigned long long device = 0, inode = 0;
  // JOURNAL_STREAM reads "device:inode", and fd counts as the journal only when both numbers match
  // its fstat.
  if (std::sscanf(journalStream, "%llu:%llu", &device, &inode) != 2)
    return false;
  struct stat st {};
  return fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}

} // namespace tavro::server
