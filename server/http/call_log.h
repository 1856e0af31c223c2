#pragma once
// One line per service call on stderr: time, user, operation, duration and
// outcome. Lines from concurrent calls never interleave. When stderr is
// systemd's journal (as under the service's unit) the journal stamps each
// line itself, so the lines carry no time of their own, and warnings are
// marked with the journal's warning priority. A call that failed on the
// service's side (its outcome "failed: ...") is a warning; a refused one
// is the client's mistake, and is not. Health checks (isReady, GET
// /health, GET /metrics) are left out unless the service's
// log-health-checks asks for them.

#include <string>

namespace tavro::server {

void LogCall(const std::string &user, const std::string &operation, double milliseconds,
             const std::string &outcome);

/// Whether health checks are logged (log-health-checks); off at first.
void SetHealthChecksLogged(bool logged);
bool HealthChecksLogged();

/// A free-form line with the same time stamp, for start-up and shutdown.
/// A text starting "warning:" is logged as a warning. A text of several
/// lines is logged as one, its lines joined by "; ".
void LogLine(const std::string &text);

/// Whether `fd` is the journal stream named by `journalStream` (the
/// "DEVICE:INODE" systemd puts in $JOURNAL_STREAM).
bool IsJournalStream(const char *journalStream, int fd);

/// An operation marks its call logged (on the thread serving it); the
/// server takes the mark after dispatch, and logs a call no operation took.
void MarkCallLogged();
bool TakeCallLogged();

} // namespace tavro::server
