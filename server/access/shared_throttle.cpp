#include "server/access/shared_throttle.h"

#include <algorithm>
#include <climits>

namespace tavro::server {

namespace {

using std::chrono::milliseconds;
using TKnown = TLoginThrottle::TKnown;

std::int64_t Ms(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count();
}

std::int64_t Ms(std::chrono::milliseconds d) { return d.count(); }

/// A time of the store (wall-clock milliseconds) on this process's steady
/// clock.
TSharedThrottle::Clock::time_point Steady(std::int64_t ms, const TSharedThrottle::TMoment &now) {
  return now.steady + std::chrono::duration_cast<TSharedThrottle::Clock::duration>(
                          milliseconds(ms) - now.wall.time_since_epoch());
}

/// A row's failures, last_failure, blocked_until and forgiven, from column
/// `col` on.
TKnown KnownOf(const TStmt &st, int col, const TSharedThrottle::TMoment &now) {
  TKnown k;
  k.failures = static_cast<int>(std::clamp<std::int64_t>(st.Integer(col), 0, INT_MAX));
  const std::int64_t last = st.Integer(col + 1);
  k.lastFailure = Steady(last, now);
  k.lastFailureWall = std::chrono::system_clock::time_point(milliseconds(last));
  k.blockedUntil = Steady(st.Integer(col + 2), now);
  if (const std::int64_t forgiven = st.Integer(col + 3); forgiven > 0)
    k.forgivenAt = Steady(forgiven, now);
  return k;
}

/// The lower-case name of a name's key.
std::string NameOfKey(const std::string &key) { return key.substr(0, key.rfind('\n')); }

// One more failure of a key. A row whose last failure is as old as the
// policy forgets (?5), and that no longer blocks, starts afresh, as a
// record of TLoginThrottle does; the lock (?7) comes with the policy's
// count (?6). The turn an attempt held is given up.
constexpr const char *kAddFailure = R"SQL(
INSERT INTO login_failures(key, name, failures, last_failure, blocked_until)
  VALUES(?1, ?2, 1, ?3, ?4)
ON CONFLICT(key) DO UPDATE SET
  failures = CASE WHEN login_failures.last_failure <= ?5 AND login_failures.blocked_until <= ?3
    THEN 1 ELSE login_failures.failures + 1 END,
  last_failure = CASE WHEN login_failures.last_failure > ?3 THEN login_failures.last_failure
    ELSE ?3 END,
  blocked_until = CASE WHEN ?6 <= (CASE WHEN login_failures.last_failure <= ?5
      AND login_failures.blocked_until <= ?3 THEN 1 ELSE login_failures.failures + 1 END)
    AND login_failures.blocked_until < ?7 THEN ?7 ELSE login_failures.blocked_until END,
  turn_until = 0
RETURNING failures, last_failure, blocked_until, forgiven
)SQL";

} // namespace

TSharedThrottle::TMoment TSharedThrottle::TMoment::Now() {
  return {Clock::now(), std::chrono::system_clock::now()};
}

TSharedThrottle::TSharedThrottle(TLoginThrottle &local,
                                 std::function<void(const std::string &)> log,
                                 std::int64_t maxStoredRecords)
    : m_local(local), m_log(std::move(log)),
      m_maxStored(std::max<std::int64_t>(maxStoredRecords, 10)) {}

TSharedThrottle::TAdmission TSharedThrottle::Admit(TDb &db, const std::string &name,
                                                   const std::string &address, TMoment now) {
  const std::string key = TLoginThrottle::NameKey(name, address);
  bool read = false;
  try {
    std::optional<TKnown> atAddress, ofAddress;
    auto st = db.Prepare("SELECT key, failures, last_failure, blocked_until, forgiven "
                         "FROM login_failures WHERE key = ?1 OR key = ?2");
    st.Bind(1, key).Bind(2, address);
    while (st.Step())
      (st.Text(0) == key ? atAddress : ofAddress) = KnownOf(st, 1, now);
    m_local.Learn(name, address, atAddress, ofAddress, now.steady);
    read = true;
  } catch (const EStoreError &e) {
    storeFailed(e);
  }
  TAdmission admission = m_local.Admit(name, address, now.steady);
  if (!read || admission.kind != TAdmission::TKind::Go ||
      (!admission.nameSpaced && !admission.addressSpaced))
    return admission;
  // Past the free failures, one attempt at a time in every process: this
  // one takes the turn of its name and of its address, or waits for the
  // attempt elsewhere that has it.
  try {
    const std::string folded = NameOfKey(key);
    const bool nameTurn = !admission.nameSpaced || claimTurn(db, key, &folded, now);
    const bool addressTurn =
        nameTurn && (!admission.addressSpaced || claimTurn(db, address, nullptr, now));
    if (addressTurn)
      return admission;
    if (nameTurn && admission.nameSpaced)
      releaseTurns(db, key, {});
  } catch (const EStoreError &e) {
    storeFailed(e);
    return admission;
  }
  m_local.Cancelled(name, address, now.steady);
  TAdmission wait;
  wait.kind = TAdmission::TKind::Wait;
  wait.askAgainAt = now.steady + kAskAgain;
  return wait;
}

bool TSharedThrottle::claimTurn(TDb &db, const std::string &key, const std::string *name,
                                TMoment now) {
  auto st = db.Prepare("INSERT INTO login_failures(key, name, turn_until) VALUES(?1, ?2, ?3) "
                       "ON CONFLICT(key) DO UPDATE SET turn_until = ?3 "
                       "WHERE login_failures.turn_until <= ?4");
  st.Bind(1, key);
  if (name)
    st.Bind(2, *name);
  else
    st.BindNull(2);
  st.Bind(3, Ms(now.wall + kTurnHeld)).Bind(4, Ms(now.wall)).Run();
  return db.Changes() > 0;
}

void TSharedThrottle::releaseTurns(TDb &db, const std::string &nameKey,
                                   const std::string &address) {
  db.Prepare("UPDATE login_failures SET turn_until = 0 "
             "WHERE (key = ?1 OR key = ?2) AND turn_until > 0")
      .Bind(1, nameKey)
      .Bind(2, address)
      .Run();
}

std::optional<TKnown> TSharedThrottle::added(TDb &db, const std::string &key,
                                             const std::string *name, const TThrottlePolicy &policy,
                                             TMoment now) {
  const std::int64_t at = Ms(now.wall);
  const std::int64_t blockedUntil = at + Ms(policy.blockFor);
  auto st = db.Prepare(kAddFailure);
  st.Bind(1, key);
  if (name)
    st.Bind(2, *name);
  else
    st.BindNull(2);
  st.Bind(3, at)
      .Bind(4, policy.blockAfter <= 1 ? blockedUntil : std::int64_t{0})
      .Bind(5, at - Ms(policy.forgetAfter))
      .Bind(6, policy.blockAfter)
      .Bind(7, blockedUntil);
  std::optional<TKnown> known;
  if (st.Step())
    known = KnownOf(st, 0, now);
  st.Reset();
  return known;
}

void TSharedThrottle::Failed(TDb &db, const std::string &name, const std::string &address,
                             TMoment now) {
  m_local.Failed(name, address, now.steady, now.wall);
  const std::string key = TLoginThrottle::NameKey(name, address);
  try {
    // Each row on its own: no transaction, which on PostgreSQL would wait
    // for every other writer of the store.
    const std::string folded = NameOfKey(key);
    auto atAddress = added(db, key, &folded, m_local.NamePolicy(), now);
    auto ofAddress = added(db, address, nullptr, m_local.AddressPolicy(), now);
    // What the others failed meanwhile counts at once.
    m_local.Learn(name, address, atAddress, ofAddress, now.steady);
    prune(db, now);
  } catch (const EStoreError &e) {
    storeFailed(e);
  }
}

void TSharedThrottle::Succeeded(TDb &db, const std::string &name, const std::string &address,
                                TMoment now) {
  m_local.Succeeded(name, address, now.steady);
  try {
    // The name's failures at this address are forgiven everywhere; the
    // address keeps its own.
    db.Prepare("UPDATE login_failures SET failures = 0, blocked_until = 0, turn_until = 0, "
               "forgiven = CASE WHEN forgiven > ?2 THEN forgiven ELSE ?2 END WHERE key = ?1")
        .Bind(1, TLoginThrottle::NameKey(name, address))
        .Bind(2, Ms(now.wall))
        .Run();
    releaseTurns(db, {}, address);
  } catch (const EStoreError &e) {
    storeFailed(e);
  }
}

void TSharedThrottle::Cancelled(TDb &db, const std::string &name, const std::string &address,
                                TMoment now) {
  m_local.Cancelled(name, address, now.steady);
  try {
    releaseTurns(db, TLoginThrottle::NameKey(name, address), address);
  } catch (const EStoreError &e) {
    storeFailed(e);
  }
}

bool TSharedThrottle::Unlock(TDb &db, const std::string &name,
                             std::chrono::system_clock::time_point asOf) {
  bool any = m_local.Unlock(name, asOf);
  try {
    db.Prepare("UPDATE login_failures SET failures = 0, blocked_until = 0, "
               "forgiven = CASE WHEN forgiven > ?2 THEN forgiven ELSE ?2 END "
               "WHERE name = ?1 AND failures > 0 AND last_failure <= ?2")
        .Bind(1, NameOfKey(TLoginThrottle::NameKey(name, {})))
        .Bind(2, Ms(asOf))
        .Run();
    any = db.Changes() > 0 || any;
  } catch (const EStoreError &e) {
    storeFailed(e);
  }
  return any;
}

bool TSharedThrottle::ForgiveAddress(TDb &db, const std::string &address,
                                     std::chrono::system_clock::time_point asOf) {
  db.Prepare("UPDATE login_failures SET failures = 0, blocked_until = 0, turn_until = 0, "
             "forgiven = CASE WHEN forgiven > ?2 THEN forgiven ELSE ?2 END "
             "WHERE key = ?1 AND name IS NULL AND failures > 0 AND last_failure <= ?2")
      .Bind(1, address)
      .Bind(2, Ms(asOf))
      .Run();
  return db.Changes() > 0;
}

bool TSharedThrottle::UnlockAddress(TDb &db, const std::string &address,
                                    std::chrono::system_clock::time_point asOf) {
  bool any = m_local.UnlockAddress(address, asOf);
  try {
    any = ForgiveAddress(db, address, asOf) || any;
  } catch (const EStoreError &e) {
    storeFailed(e);
  }
  return any;
}

void TSharedThrottle::prune(TDb &db, TMoment now) {
  // At most once a minute in each process, or after a tenth of the cap's
  // failures here.
  const std::int64_t at = Ms(now.wall);
  std::int64_t due = m_nextPrune.load();
  const bool many = ++m_sincePrune >= m_maxStored / 10;
  if ((at < due && !many) || !m_nextPrune.compare_exchange_strong(due, at + 60000))
    return;
  m_sincePrune = 0;
  // A forgiveness is kept as long as a process may hold failures from
  // before it.
  db.Prepare("DELETE FROM login_failures WHERE blocked_until <= ?3 AND turn_until <= ?3 AND "
             "(name IS NOT NULL AND last_failure <= ?1 AND forgiven <= ?1 OR "
             "name IS NULL AND last_failure <= ?2 AND forgiven <= ?2)")
      .Bind(1, at - Ms(m_local.NamePolicy().forgetAfter))
      .Bind(2, at - Ms(m_local.AddressPolicy().forgetAfter))
      .Bind(3, at)
      .Run();
  // Whatever their age, no more rows than the cap (names sprayed from many
  // addresses): the oldest go first, locks last.
  auto count = db.Prepare("SELECT count(*) FROM login_failures");
  const std::int64_t rows = count.Step() ? count.Integer(0) : 0;
  count.Reset();
  if (rows <= m_maxStored)
    return;
  db.Prepare("DELETE FROM login_failures WHERE key IN (SELECT key FROM login_failures "
             "ORDER BY CASE WHEN blocked_until > ?1 OR turn_until > ?1 THEN 1 ELSE 0 END, "
             "last_failure, forgiven LIMIT " +
             std::to_string(rows - m_maxStored) + ")")
      .Bind(1, at)
      .Run();
}

void TSharedThrottle::storeFailed(const EStoreError &e) {
  if (!m_warned.exchange(true) && m_log)
    m_log(std::string("warning: the log-in records shared with other processes cannot be read "
                      "or written (") +
          e.what() + "); failed log-ins count in this process alone while that lasts");
}

} // namespace tavro::server
