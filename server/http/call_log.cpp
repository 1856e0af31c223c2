/*
 * Writes service log lines to stderr; each line is built whole first, then written and flushed
 * under one mutex so concurrent lines never mix. Whether stderr is the journal is decided once;
 * when it is, time stamps are left out and warnings carry the journal's "<4>" priority prefix. A
 * per-thread flag lets an operation tell the server it logged its own call.
 */
#include "server/http/call_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace tavro::server {

namespace {

std::mutex g_logMutex;
std::atomic<bool> g_healthChecksLogged{false};

bool ToJournal() {
  // Read once; later changes to JOURNAL_STREAM or to stderr are not seen.
  static const bool journal = IsJournalStream(std::getenv("JOURNAL_STREAM"), STDERR_FILENO);
  return journal;
}

// The time stamp and the space after it; nothing for the journal.
std::string Now() {
  if (ToJournal())
    return {};
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  // Milliseconds within the second: 12.345 seconds since the epoch gives 345.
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
  // Control bytes and DEL become '?', and bytes at 0x80 and above pass; a field of 200 bytes keeps
  // 160 and gains "...".
  for (char c : text.substr(0, 160))
    out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  if (text.size() > 160)
    out += "...";
  return out;
}

// A text of many lines (libpq's messages go on in a line of their own)
// as one: each line end, with the blanks that follow it, becomes "; ".
std::string OneLine(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') {
      out += text[i];
      continue;
    }
    // Skips a run of line ends and blanks, so "a\r\n  b" becomes "a; b"; a run at the end of the
    // text adds nothing.
    while (i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r' ||
                                   text[i + 1] == ' ' || text[i + 1] == '\t'))
      ++i;
    if (i + 1 < text.size())
      out += "; ";
  }
  return out;
}

} // namespace

void SetHealthChecksLogged(bool logged) { g_healthChecksLogged = logged; }
bool HealthChecksLogged() { return g_healthChecksLogged; }

void LogCall(const std::string &user, const std::string &operation, double milliseconds,
             const std::string &outcome) {
  const bool warning = outcome.rfind("failed", 0) == 0;
  std::string line = (warning && ToJournal() ? "<4>" : "") + Now() + (warning ? "warning: " : "") +
                     "user=" + (user.empty() ? "-" : Clean(user)) + " op=" + Clean(operation);
  char dur[32];
  std::snprintf(dur, sizeof dur, " %.1fms ", milliseconds);
  line += dur + Clean(outcome) + "\n";
  std::lock_guard lock(g_logMutex);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void LogLine(const std::string &text) {
  const bool warning = text.rfind("warning:", 0) == 0;
  std::string line = (warning && ToJournal() ? "<4>" : "") + Now() + OneLine(text) + "\n";
  std::lock_guard lock(g_logMutex);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

bool IsJournalStream(const char *journalStream, int fd) {
  if (!journalStream || !*journalStream)
    return false;
  unsigned long long device = 0, inode = 0;
  // Both numbers must parse; a text such as "12" alone is not a journal stream.
  if (std::sscanf(journalStream, "%llu:%llu", &device, &inode) != 2)
    return false;
  struct stat st {};
  return fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}

namespace {
thread_local bool t_callLogged = false;
} // namespace

void MarkCallLogged() { t_callLogged = true; }

// Reads and clears the mark, so the next call on this thread starts unmarked.
bool TakeCallLogged() {
  bool v = t_callLogged;
  t_callLogged = false;
  return v;
}

} // namespace tavro::server
