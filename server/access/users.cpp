#include "server/access/users.h"

#include "server/access/sessions.h"
#include "server/base/xml_text.h"
#include "server/store/schema.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace tavro::server {

namespace {

std::string Trim(const std::string &s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos)
    return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

void CheckAddresses(const std::string &list) {
  std::string bad;
  if (!AddressListValid(list, &bad))
    throw EStoreError("\"" + bad +
                      "\" is neither an address nor a network (such as 192.0.2.7 or 10.1.0.0/16)");
}

// A hash of nothing any password gives, verified in place of a user's when
// the name is unknown.
const std::string &DecoyHash() {
  static const std::string hash = [] {
    unsigned char random[32];
    randombytes_buf(random, sizeof random);
    return HashPassword(std::string(reinterpret_cast<const char *>(random), sizeof random));
  }();
  return hash;
}

// The next code point of UTF-8 `s` at `i` (moved past it); -1 when the
// bytes there are not UTF-8.
long NextCodePoint(const std::string &s, std::size_t &i) {
  const auto [cp, len] = DecodeUtf8(s, i);
  if (len == 0)
    return -1;
  i += len;
  return static_cast<long>(cp);
}

// Characters that show nothing, or look like a plain space, in a name:
// control characters, format characters (zero-width spaces and joiners,
// direction marks, the byte-order mark, tags), fillers and variation
// selectors, separators other than the plain space, and code points that
// are no characters.
bool Invisible(long cp) {
  static constexpr std::pair<long, long> kRanges[] = {
      {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},   {0x034F, 0x034F},
      {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
      {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x115F, 0x1160},   {0x1680, 0x1680},
      {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x2000, 0x200F},   {0x2028, 0x202F},
      {0x205F, 0x206F},   {0x2800, 0x2800},   {0x3000, 0x3000},   {0x3164, 0x3164},
      {0xD800, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
      {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0xFFFE, 0xFFFF},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
      {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF}};
  if ((cp & 0xFFFE) == 0xFFFE) // the last two code points of every plane
    return true;
  for (const auto &[first, last] : kRanges)
    if (cp >= first && cp <= last)
      return true;
  return false;
}

std::int64_t UserIdByName(TDb &db, const std::string &name) {
  auto st = db.Prepare("SELECT id FROM users WHERE name = ?");
  st.Bind(1, name);
  if (!st.Step())
    throw EStoreError("there is no user named \"" + name + "\"");
  return st.Integer(0);
}

} // namespace

std::string UserNameProblem(const std::string &name) {
  if (Trim(name).empty())
    return "a user needs a name";
  // Four bytes at most to a character: longer is too long whatever it holds.
  if (name.size() > 4 * kMaxUserNameLength)
    return "a user name has at most " + std::to_string(kMaxUserNameLength) + " characters";
  std::size_t characters = 0;
  for (std::size_t i = 0; i < name.size(); ++characters) {
    const long cp = NextCodePoint(name, i);
    if (cp < 0)
      return "a user name must be UTF-8 text";
    // Control characters would garble the users listing and the log.
    if (cp < 0x20 || cp == 0x7F)
      return "a user name must not contain control characters";
    if (Invisible(cp)) {
      char code[24];
      std::snprintf(code, sizeof code, "U+%04lX", static_cast<unsigned long>(cp));
      return std::string("a user name must not contain invisible characters or spaces other than "
                         "the plain one (it holds ") +
             code + ")";
    }
  }
  if (characters > kMaxUserNameLength)
    return "a user name has at most " + std::to_string(kMaxUserNameLength) + " characters";
  return {};
}

bool UserStoredAs(TDb &db, const std::string &name) {
  // The store's comparison folds case, and PostgreSQL's ignores invisible
  // characters as well: the names found are compared byte for byte.
  auto st = db.Prepare("SELECT name FROM users WHERE name = ?");
  st.Bind(1, name);
  while (st.Step())
    if (st.Text(0) == name)
      return true;
  return false;
}

std::string NewGuid() {
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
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
  if (const std::string problem = UserNameProblem(u.name); !problem.empty())
    throw EStoreError(problem);
  // Control characters would garble the users listing and the log.
  for (unsigned char c : u.company)
    if (c < 0x20 || c == 0x7f)
      throw EStoreError("the company must not contain control characters");
  CheckAddresses(u.allowedAddresses);
  std::string hash = HashPassword(u.password);
  TTransaction tx(db);
  {
    auto st = db.Prepare("SELECT 1 FROM users WHERE name = ?");
    st.Bind(1, u.name);
    if (st.Step())
      throw EStoreError("a user named \"" + u.name + "\" already exists");
  }
  std::int64_t company = 0;
  if (!u.company.empty()) {
    db.Prepare("INSERT INTO companies(name) VALUES(?) ON CONFLICT DO NOTHING")
        .Bind(1, u.company)
        .Run();
    auto st = db.Prepare("SELECT id FROM companies WHERE name = ?");
    st.Bind(1, u.company);
    if (st.Step())
      company = st.Integer(0);
  }
  TUser user;
  user.name = u.name;
  user.guid = NewGuid();
  user.admin = u.admin;
  user.companyId = company;
  auto ins =
      db.Prepare("INSERT INTO users(name, password_hash, guid, company_id, "
                 "allowed_addresses, disabled, is_admin) VALUES(?, ?, ?, ?, ?, ?, ?) RETURNING id");
  ins.Bind(1, u.name).Bind(2, hash).Bind(3, user.guid);
  if (company)
    ins.Bind(4, company);
  else
    ins.BindNull(4);
  ins.Bind(5, Trim(u.allowedAddresses)).Bind(6, u.disabled ? 1 : 0).Bind(7, u.admin ? 1 : 0);
  user.id = ins.Returned();
  tx.Commit();
  return user;
}

TLoginCheck CheckLogin(TDb &db, const std::string &name, const std::string &password,
                       const TNetAddress &peer) {
  TLoginCheck out;
  auto st = db.Prepare("SELECT id, password_hash, allowed_addresses, disabled FROM users "
                       "WHERE name = ?");
  st.Bind(1, name);
  const bool known = st.Step();
  const std::int64_t id = known ? st.Integer(0) : 0;
  const std::string hash = known ? st.Text(1) : DecoyHash();
  const std::string allowed = known ? st.Text(2) : std::string();
  const bool disabled = known && st.Integer(3) != 0;
  st.Reset();
  // The password is checked first: only the right password from an address
  // the user is not bound to learns that, so that the answers tell nobody
  // which names exist or are bound. Unknown names cost the same time.
  std::string bad;
  const bool addressAllowed = AddressAllowed(allowed, peer, &bad);
  const bool passwordRight =
      crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
  if (!known) {
    out.refusal = kLoginBadPassword;
    out.note = "unknown user";
  } else if (!passwordRight) {
    out.refusal = kLoginBadPassword;
    out.note = "wrong password";
  } else if (disabled) {
    // Answered as a wrong password: the answer must not tell that the
    // password was right.
    out.refusal = kLoginBadPassword;
    out.note = "the user is disabled (answered as a wrong password)";
  } else if (!addressAllowed) {
    out.refusal = kLoginHostRefused;
    out.note = "address " + AddressText(peer) + " is not in the user's list";
    if (!bad.empty())
      out.note += " (\"" + bad + "\" there is not an address)";
  } else {
    out.user = UserById(db, id);
  }
  return out;
}

std::string LockedAnswer(std::chrono::steady_clock::duration left) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left).count();
  const long long minutes = std::max<long long>(1, (seconds + 59) / 60);
  return std::string(kLoginLocked) + ":" + std::to_string(minutes);
}

namespace {

std::string UnlockKey(const std::string &name) {
  std::string key = "unlock:";
  for (char c : name)
    key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

} // namespace

std::string UnlockUser(TDb &db, const std::string &name) {
  TTransaction tx(db);
  auto st = db.Prepare("SELECT name FROM users WHERE name = ?");
  st.Bind(1, name);
  if (!st.Step())
    throw EStoreError("there is no user named \"" + name + "\"");
  std::string stored = st.Text(0);
  st.Reset();
  // In milliseconds: failures in the same second before the unlock are lifted.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  SetMetaValue(db, UnlockKey(stored), std::to_string(ms.count()));
  tx.Commit();
  return stored;
}

std::optional<std::chrono::system_clock::time_point> LastUnlock(TDb &db, const std::string &name) {
  const std::string value = MetaValue(db, UnlockKey(name));
  if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
      value.size() > 18)
    return std::nullopt;
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(std::stoll(value)));
}

TUser UserById(TDb &db, std::int64_t id) {
  auto st = db.Prepare("SELECT id, name, guid, COALESCE(company_id, 0), is_admin FROM users "
                       "WHERE id = ? AND disabled = 0");
  st.Bind(1, id);
  if (!st.Step())
    throw EStoreError("there is no enabled user " + std::to_string(id));
  TUser u;
  u.id = st.Integer(0);
  u.name = st.Text(1);
  u.guid = st.Text(2);
  u.companyId = st.Integer(3);
  u.admin = st.Integer(4) != 0;
  return u;
}

void SetUserDisabled(TDb &db, const std::string &name, bool disabled) {
  TTransaction tx(db);
  const std::int64_t id = UserIdByName(db, name);
  db.Prepare("UPDATE users SET disabled = ? WHERE id = ?")
      .Bind(1, disabled ? 1 : 0)
      .Bind(2, id)
      .Run();
  if (disabled)
    EndSessions(db, id);
  tx.Commit();
}

void DeleteUser(TDb &db, const std::string &name) {
  TTransaction tx(db);
  const std::int64_t id = UserIdByName(db, name);
  // Items and sessions go with the user (ON DELETE CASCADE); so do the
  // station notes of a user of no company, which were theirs alone.
  db.Prepare("DELETE FROM station_notes WHERE holder = ?").Bind(1, -id).Run();
  db.Prepare("DELETE FROM users WHERE id = ?").Bind(1, id).Run();
  tx.Commit();
}

void SetAllowedAddresses(TDb &db, const std::string &name, const std::string &addresses) {
  CheckAddresses(addresses);
  TTransaction tx(db);
  const std::int64_t id = UserIdByName(db, name);
  db.Prepare("UPDATE users SET allowed_addresses = ? WHERE id = ?")
      .Bind(1, Trim(addresses))
      .Bind(2, id)
      .Run();
  tx.Commit();
}

void SetPassword(TDb &db, const std::string &name, const std::string &password) {
  const std::string hash = HashPassword(password);
  TTransaction tx(db);
  const std::int64_t id = UserIdByName(db, name);
  db.Prepare("UPDATE users SET password_hash = ? WHERE id = ?").Bind(1, hash).Bind(2, id).Run();
  EndSessions(db, id);
  tx.Commit();
}

std::vector<TUserSummary> ListUsers(TDb &db) {
  auto st = db.Prepare(
      "SELECT u.name, COALESCE(c.name, ''), u.allowed_addresses, u.is_admin, u.disabled, "
      "(SELECT count(*) FROM sessions s WHERE s.user_id = u.id AND s.last_used >= ?) "
      "FROM users u LEFT JOIN companies c ON c.id = u.company_id ORDER BY u.name");
  st.Bind(1, static_cast<std::int64_t>(std::time(nullptr)) - kSessionIdleSeconds);
  std::vector<TUserSummary> out;
  while (st.Step())
    out.push_back({st.Text(0), st.Text(1), st.Text(2), st.Integer(3) != 0, st.Integer(4) != 0,
                   static_cast<int>(st.Integer(5))});
  return out;
}

} // namespace tavro::server
