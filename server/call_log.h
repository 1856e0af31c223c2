#pragma once
// One line per service call on stderr: time, user, operation, duration and
// outcome. Lines from concurrent calls never interleave.

#include <string>

namespace tavro::server {

void LogCall(const std::string &user, const std::string &operation, double milliseconds,
             const std::string &outcome);

/// A free-form line with the same time stamp, for start-up and shutdown.
void LogLine(const std::string &text);

} // namespace tavro::server
