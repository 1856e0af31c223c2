/*
 * Keeps user accounts. AddUser stores a libsodium password hash and the user's company. Login
 * checks name, password, disabled flag and allowed hosts, in that order, and answers with the GUID
 * or an error code. UserByGuid turns that GUID back into a TUser on each later call.
 */
#include "server/users.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tavro::server {

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Strips only spaces and tabs at both ends; a string of nothing else gives empty, so
// find_last_not_of is only reached when a kept character exists.
std::string Trim(const std::string &s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos)
    return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// A blank list lets any host in; otherwise each comma-separated entry is trimmed and compared
// without case, e.g. allowed "PC1, pc2" and host " PC2" match on the second entry. An empty host
// matches nothing, and a trailing comma adds only an empty entry that never matches.
bool HostAllowed(const std::string &allowed, const std::string &host) {
  if (Trim(allowed).empty())
    return true;
  std::string want = Lower(Trim(host));
  std::size_t pos = 0;
  while (pos <= allowed.size()) {
    std::size_t comma = allowed.find(',', pos);
    if (comma == std::string::npos)
      comma = allowed.size();
    if (Lower(Trim(allowed.substr(pos, comma - pos))) == want && !want.empty())
      return true;
    pos = comma + 1;
  }
  return false;
}

} // namespace

std::string NewGuid() {
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  // Sets the version nibble here and the RFC 4122 variant bits on the next line; the other bits
  // stay random.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char out[40];
  std::snprintf(out, sizeof out,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return out;
}

std::string HashPassword(const std::string &password) {
  char out[crypto_pwhash_STRBYTES];
  // Interactive limits: a log-in stays well under a second.
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw EStoreError("out of memory while hashing a password");
  return out;
}

TUser AddUser(TDb &db, const TNewUser &u) {
  if (Trim(u.name).empty())
    throw EStoreError("a user needs a name");
  // Hashed before the transaction opens, so the slow hash does not run while the transaction is
  // held.
  std::string hash = HashPassword(u.password);
  TTransaction tx(db);
  {
    auto st = db.prepare("SELECT 1 FROM users WHERE name = ?");
    st.bind(1, u.name);
    if (st.step())
      throw EStoreError("a user named \"" + u.name + "\" already exists");
  }
  std::int64_t company = 0;
  if (!u.company.empty()) {
    // An existing company of that name is reused rather than doubled; the SELECT then reads its id
    // either way.
    db.prepare("INSERT OR IGNORE INTO companies(name) VALUES(?)").bind(1, u.company).run();
    auto st = db.prepare("SELECT id FROM companies WHERE name = ?");
    st.bind(1, u.company);
    if (st.step())
      company = st.integer(0);
  }
  TUser user;
  user.name = u.name;
  user.guid = u.admin ? kAdminGuid : NewGuid();
  user.admin = u.admin;
  user.companyId = company;
  auto ins = db.prepare("INSERT INTO users(name, password_hash, guid, company_id, allowed_hosts, "
                        "disabled, is_admin) VALUES(?, ?, ?, ?, ?, ?, ?)");
  ins.bind(1, u.name).bind(2, hash).bind(3, user.guid);
  // A company id of 0 is stored as NULL, which UserByGuid reads back as 0.
  if (company)
    ins.bind(4, company);
  else
    ins.bindNull(4);
  ins.bind(5, u.allowedHosts).bind(6, u.disabled ? 1 : 0).bind(7, u.admin ? 1 : 0).run();
  user.id = db.lastInsertId();
  tx.commit();
  return user;
}

std::string Login(TDb &db, const std::string &name, const std::string &password,
                  const std::string &host) {
  auto st =
      db.prepare("SELECT password_hash, guid, allowed_hosts, disabled FROM users WHERE name = ?");
  st.bind(1, name);
  if (!st.step()) {
    // Spend the same effort as for a known user, so the answer time does
    // not tell which user names exist.
    (void)HashPassword(password);
    return kLoginBadPassword;
  }
  std::string hash = st.text(0);
  // The checks run in this order so that a wrong password gets the same answer as an unknown name,
  // and the disabled and host codes are only told to a caller who knows the password.
  if (crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) != 0)
    return kLoginBadPassword;
  if (st.integer(3) != 0)
    return kLoginDisabled;
  if (!HostAllowed(st.text(2), host))
    return kLoginHostRefused;
  return st.text(1);
}

TUser UserByGuid(TDb &db, const std::string &guid) {
  auto st = db.prepare("SELECT id, name, guid, COALESCE(company_id, 0), is_admin, disabled "
                       "FROM users WHERE guid = ?");
  st.bind(1, guid);
  if (!st.step())
    throw EUnknownUser("unknown user GUID \"" + guid + "\"; please log in again");
  // A disabled user is refused here too, so disabling an account also stops calls that carry a
  // GUID it got earlier.
  if (st.integer(5) != 0)
    throw EUnknownUser("the user of GUID \"" + guid + "\" is disabled; please log in again");
  TUser u;
  u.id = st.integer(0);
  u.name = st.text(1);
  u.guid = st.text(2);
  u.companyId = st.integer(3);
  u.admin = st.integer(4) != 0;
  return u;
}

} // namespace tavro::server
