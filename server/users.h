#pragma once
// Users of the service: password hashes, log-in answers and look-up of the
// GUID every later call carries.

#include "server/store.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace tavro::server {

/// The log-in answers the analyser understands.
inline constexpr const char *kLoginBadPassword = "-799";
inline constexpr const char *kLoginHostRefused = "-798";
inline constexpr const char *kLoginDisabled = "-1";
/// The administrator logs in with this fixed GUID and sees every station.
inline constexpr const char *kAdminGuid = "1";

struct TUser {
  std::int64_t id = 0;
  std::string name;
  std::string guid;
  std::int64_t companyId = 0; // 0: no company
  bool admin = false;
};

/// A call named a user the service does not know (or no longer lets in).
class EUnknownUser : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// A fresh random GUID in the usual braced form.
std::string NewGuid();

/// Salted slow hash of a password (libsodium's crypto_pwhash_str).
std::string HashPassword(const std::string &password);

struct TNewUser {
  std::string name;
  std::string password;
  std::string company;      // created when missing; empty: none
  std::string allowedHosts; // comma-separated; empty: any host
  bool disabled = false;
  bool admin = false;
};

/// Adds a user in its own transaction; fails with EStoreError when the name
/// is taken.
TUser AddUser(TDb &db, const TNewUser &user);

/// The answer of login2: an error code or the user's GUID.
std::string Login(TDb &db, const std::string &name, const std::string &password,
                  const std::string &host);

/// The enabled user with this GUID; throws EUnknownUser otherwise.
TUser UserByGuid(TDb &db, const std::string &guid);

} // namespace tavro::server
