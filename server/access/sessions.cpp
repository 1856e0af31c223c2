/*
 * Issues and checks log-in session tokens kept in the sessions table. StartSession() draws a
 * random token, stores only its hash with the user and peer, and hands the token to the caller.
 * SessionUser() hashes a presented token to find its user, refuses disabled users and idle
 * sessions, and refreshes the last use. EndSessions() drops every session of a user.
 */
#include "server/access/sessions.h"

#include <sodium.h>

#include <ctime>

namespace tavro::server {

namespace {

constexpr std::size_t kTokenBytes = 32;
// A session's last use is written back at most this often, so that a busy
// session does not turn every call into a write.
constexpr std::int64_t kTouchSeconds = 60;

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Hashes into 32 bytes with no key. The database holds only this raw hash as a blob, never the
// token itself.
std::string TokenHash(const std::string &token) {
  unsigned char h[32];
  crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char *>(token.data()),
                     token.size(), nullptr, 0);
  return std::string(reinterpret_cast<const char *>(h), sizeof h);
}

} // namespace

// Accepts exactly 64 lowercase hex digits, the form StartSession() produces, so malformed input is
// refused before hashing or querying.
bool LooksLikeToken(const std::string &text) {
  if (text.size() != 2 * kTokenBytes)
    return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return false;
  return true;
}

std::string StartSession(TDb &db, const TUser &user, const std::string &peer) {
  unsigned char raw[kTokenBytes];
  randombytes_buf(raw, sizeof raw);
  char hex[2 * kTokenBytes + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  std::string token = hex;
  const std::string hash = TokenHash(token);
  const std::int64_t now = Now();

  // One transaction first purges idle sessions of every user. It then trims this user's sessions
  // to the kMaxSessionsPerUser - 1 most recently used, so with the new one the user holds at most
  // kMaxSessionsPerUser.
  TTransaction tx(db);
  db.Prepare("DELETE FROM sessions WHERE last_used < ?").Bind(1, now - kSessionIdleSeconds).Run();
  db.Prepare("DELETE FROM sessions WHERE user_id = ?1 AND token_hash NOT IN (SELECT token_hash "
             "FROM sessions WHERE user_id = ?1 ORDER BY last_used DESC LIMIT ?2)")
      .Bind(1, user.id)
      .Bind(2, kMaxSessionsPerUser - 1)
      .Run();
  db.Prepare("INSERT INTO sessions(token_hash, user_id, created, last_used, peer) "
             "VALUES(?, ?, ?, ?, ?)")
      .BindBlob(1, hash.data(), hash.size())
      .Bind(2, user.id)
      .Bind(3, now)
      .Bind(4, now)
      .Bind(5, peer)
      .Run();
  tx.Commit();
  return token;
}

TUser SessionUser(TDb &db, const std::string &token) {
  if (!LooksLikeToken(token))
    throw ESessionRefused("the session token is not valid; please log in again");
  const std::string hash = TokenHash(token);
  auto st = db.Prepare("SELECT u.id, u.name, u.guid, COALESCE(u.company_id, 0), u.is_admin, "
                       "u.disabled, s.last_used FROM sessions s JOIN users u ON u.id = s.user_id "
                       "WHERE s.token_hash = ?");
  st.BindBlob(1, hash.data(), hash.size());
  if (!st.Step())
    throw ESessionRefused("the session is unknown or has ended; please log in again");
  TUser u;
  u.id = st.Integer(0);
  u.name = st.Text(1);
  u.guid = st.Text(2);
  u.companyId = st.Integer(3);
  u.admin = st.Integer(4) != 0;
  u.session = token;
  const bool disabled = st.Integer(5) != 0;
  const std::int64_t lastUsed = st.Integer(6);
  // The statement is reset before further statements run on the database.
  st.Reset();
  const std::int64_t now = Now();
  // A disabled user is refused before the idle check, and the session row stays in place.
  if (disabled)
    throw ESessionRefused("the user of this session is disabled");
  if (lastUsed < now - kSessionIdleSeconds) {
    // The expired row is deleted as a best effort; a store error here does not replace the
    // refusal.
    try {
      db.Prepare("DELETE FROM sessions WHERE token_hash = ?")
          .BindBlob(1, hash.data(), hash.size())
          .Run();
    } catch (const EStoreError &) {
    }
    throw ESessionRefused("the session has expired after a day without use; please log in again");
  }
  if (now - lastUsed >= kTouchSeconds) {
    // Best effort: a database that cannot be written still serves reads.
    try {
      db.Prepare("UPDATE sessions SET last_used = ? WHERE token_hash = ?")
          .Bind(1, now)
          .BindBlob(2, hash.data(), hash.size())
          .Run();
    } catch (const EStoreError &) {
    }
  }
  return u;
}

void EndSessions(TDb &db, std::int64_t userId) {
  db.Prepare("DELETE FROM sessions WHERE user_id = ?").Bind(1, userId).Run();
}

} // namespace tavro::server
