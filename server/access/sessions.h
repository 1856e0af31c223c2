#pragma once
// Sessions: a successful log-in starts one and answers its token, which the
// analyser keeps as its user GUID and sends with every later call (in the
// HTTP header "Authorization: Bearer <token>", and as userGUID where an
// operation has one). A session ends after a day without use, when its user
// is disabled, deleted or given a new password, and the oldest go when a
// user holds too many. Only a hash of each token is stored.

#include "server/access/users.h"
#include "server/store/store.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tavro::server {

/// A session ends after this long without a call.
inline constexpr std::int64_t kSessionIdleSeconds = std::int64_t{24} * 60 * 60;
/// At most this many sessions per user (one account may be shared by an
/// office); a new log-in ends the least recently used.
inline constexpr int kMaxSessionsPerUser = 256;

/// A call came with a token that names no open session.
class ESessionRefused : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// Starts a session for the user and answers its token (64 hexadecimal
/// digits). Expired sessions of every user are cleared on the way.
std::string StartSession(TDb &db, const TUser &user, const std::string &peer);

/// The user of an open session, with `session` set to the token; marks the
/// session used. Throws ESessionRefused for unknown, expired and ended
/// sessions and for users disabled since.
TUser SessionUser(TDb &db, const std::string &token);

/// Ends every session of a user.
void EndSessions(TDb &db, std::int64_t userId);

/// Whether a text has the form of a token (so that it is worth a look-up).
bool LooksLikeToken(const std::string &text);

} // namespace tavro::server
