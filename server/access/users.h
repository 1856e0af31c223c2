#pragma once
// Users of the service: password hashes, the check of a log-in, and the
// administration the service's command line offers. A user's GUID is no
// credential: log-ins start sessions (server/access/sessions.h), and the GUID only
// tells other users' items apart in the lists.
//
// New names are checked by UserNameProblem() (adduser, import-store, and
// log-in before anything of a failed attempt is recorded); names stored
// before that check existed stay usable. A disabled user's log-in is
// answered as a wrong password, whether the password was right or not.

#include "server/base/net_address.h"
#include "server/store/store.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavro::server {

/// The log-in answers the analyser understands.
inline constexpr const char *kLoginBadPassword = "-799";
inline constexpr const char *kLoginHostRefused = "-798";
/// Disabled users: no longer answered (a disabled user's log-in is answered
/// kLoginBadPassword, so that the answer does not confirm the password);
/// kept for the analyser, which still understands it.
inline constexpr const char *kLoginRefused = "-1";
/// A name locked at an address (or an address locked) after repeated
/// failures: "-797:<minutes>", the whole minutes the lock has left, rounded
/// up (see LockedAnswer()).
inline constexpr const char *kLoginLocked = "-797";

/// The answer for a lock with `left` to run: "-797:<minutes>", at least 1.
std::string LockedAnswer(std::chrono::steady_clock::duration left);

/// The most characters (code points) a user name may have.
inline constexpr std::size_t kMaxUserNameLength = 64;

/// Why `name` cannot be a new user's name: empty, longer than
/// kMaxUserNameLength characters, not UTF-8, or holding control, format
/// (such as zero-width) or other invisible characters, or spaces other
/// than the plain one. Empty when it can.
std::string UserNameProblem(const std::string &name);

/// Whether a user's name is stored exactly as `name`, byte for byte (the
/// store's own comparison folds case, and PostgreSQL's ignores invisible
/// characters).
bool UserStoredAs(TDb &db, const std::string &name);

struct TUser {
  std::int64_t id = 0;
  std::string name;
  std::string guid;           // public: what others see as the creator of the user's items
  std::int64_t companyId = 0; // 0: no company
  bool admin = false;
  std::string session; // the session token the call came with; empty when none
};

/// A fresh random GUID in the usual braced form.
std::string NewGuid();

/// Salted slow hash of a password (libsodium's crypto_pwhash_str).
std::string HashPassword(const std::string &password);

struct TNewUser {
  std::string name;
  std::string password;
  std::string company;          // created when missing; empty: none
  std::string allowedAddresses; // addresses and networks; empty: any
  bool disabled = false;
  bool admin = false;
};

/// Adds a user in its own transaction; fails with EStoreError when the name
/// is taken or the address list does not read.
TUser AddUser(TDb &db, const TNewUser &user);

struct TLoginCheck {
  std::string refusal; // one of the codes above; empty when the user may log in
  TUser user;          // the user, when known
  std::string note;    // for the log: why a log-in was refused
};

/// Checks a log-in from the connection's peer address. Unknown names cost
/// as much time as known ones, so answer times tell no names; a disabled
/// user is answered as a wrong password, after the same work.
TLoginCheck CheckLogin(TDb &db, const std::string &name, const std::string &password,
                       const TNetAddress &peer);

/// The enabled user with this row number; throws EStoreError otherwise.
TUser UserById(TDb &db, std::int64_t id);

// Administration. Each fails with EStoreError for an unknown user name.

/// Disabling a user ends the user's sessions; enabling lets them log in again.
void SetUserDisabled(TDb &db, const std::string &name, bool disabled);
/// Removes the user with every item of theirs and their sessions.
void DeleteUser(TDb &db, const std::string &name);
/// Binds the user to these addresses and networks (empty: any address).
void SetAllowedAddresses(TDb &db, const std::string &name, const std::string &addresses);
/// Lifts the locks of the user's name after failed log-ins, in the running
/// service too (which reads the time of the unlock from the database on its
/// next locked attempt); answers the name as stored.
std::string UnlockUser(TDb &db, const std::string &name);
/// The time of the user's last unlock; none when never unlocked.
std::optional<std::chrono::system_clock::time_point> LastUnlock(TDb &db, const std::string &name);
/// A new password; the user's sessions end.
void SetPassword(TDb &db, const std::string &name, const std::string &password);

struct TUserSummary {
  std::string name, company, allowedAddresses;
  bool admin = false, disabled = false;
  int sessions = 0; // open (unexpired) sessions
};
std::vector<TUserSummary> ListUsers(TDb &db);

} // namespace tavro::server
