/*
 * Keeps two tables of failure records, one keyed by the lower-cased name and address and one by
 * address, all behind one mutex. Admit() reads both to answer Go, Wait or Locked, and on Go adds a
 * pending attempt to each record. Failed(), Succeeded() or Cancelled() then settle that pending
 * attempt; decided() is where a failure raises the count, moves the next turn out and may set a
 * lock. Learn() merges counts from other processes, and the unlock calls clear failures by
 * wall-clock time. find() and prune() drop stale records so each table stays near maxRecords.
 */
#include "server/access/login_throttle.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace tavro::server {

namespace {

std::string Lower(std::string s) {
  for (auto &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

} // namespace

// Zero below the free failures. From there the first spacing doubles once per failure past the
// free ones, and the loop stops at the cap so large counts cannot overflow. With the defaults (3
// free, 1 s, 16 s): 3 failures give 1 s, 4 give 2 s, 5 give 4 s, and 7 or more give 16 s.
std::chrono::milliseconds TThrottlePolicy::Spacing(int failures) const {
  if (failures < freeFailures)
    return std::chrono::milliseconds(0);
  std::chrono::milliseconds s = firstSpacing;
  for (int k = freeFailures; k < failures && s < maxSpacing; ++k)
    s *= 2;
  return std::min(s, maxSpacing);
}

// The address keeps the name's spacing times and lock length, but it allows 10 free failures and
// locks only after 40.
TThrottlePolicy TLoginThrottle::DefaultAddressPolicy() {
  TThrottlePolicy p;
  p.freeFailures = 10;
  p.blockAfter = 40;
  return p;
}

// A record bound below 16 is raised to 16.
TLoginThrottle::TLoginThrottle(TThrottlePolicy perName, TThrottlePolicy perAddress,
                               std::size_t maxRecords)
    : m_name(perName), m_address(perAddress), m_maxRecords(std::max<std::size_t>(maxRecords, 16)) {}

std::size_t TLoginThrottle::Records() const {
  std::lock_guard lock(m_mutex);
  return m_names.size() + m_addresses.size();
}

void TLoginThrottle::SetPolicies(TThrottlePolicy perName, TThrottlePolicy perAddress) {
  std::lock_guard lock(m_mutex);
  m_name = perName;
  m_address = perAddress;
}

// Looks a key up without creating it. An expired record is erased on the way, so callers see it as
// absent. A record with pending attempts or a running lock is not dropped here.
TLoginThrottle::TRecord *TLoginThrottle::find(TTable &table, const std::string &key,
                                              const TThrottlePolicy &policy,
                                              Clock::time_point now) {
  auto it = table.find(key);
  if (it == table.end())
    return nullptr;
  TRecord &r = it->second;
  // Old failures are forgotten once nothing is pending or blocked.
  if (r.pending == 0 && r.blockedUntil <= now && r.failures > 0 &&
      now - r.lastFailure >= policy.forgetAfter) {
    table.erase(it);
    return nullptr;
  }
  return &r;
}

// Finds or creates the record. The table is pruned only when a new key would meet the bound, and
// the key is then inserted even if pruning freed nothing.
TLoginThrottle::TRecord &TLoginThrottle::get(TTable &table, const std::string &key,
                                             const TThrottlePolicy &policy, Clock::time_point now) {
  if (TRecord *r = find(table, key, policy, now))
    return *r;
  if (table.size() >= m_maxRecords)
    prune(table, policy, now);
  return table[key];
}

void TLoginThrottle::prune(TTable &table, const TThrottlePolicy &policy, Clock::time_point now) {
  for (auto it = table.begin(); it != table.end();) {
    const TRecord &r = it->second;
    // Idle means nothing pending, no running lock, and either no failures or only forgotten ones.
    bool idle = r.pending == 0 && r.blockedUntil <= now &&
                (r.failures == 0 || now - r.lastFailure >= policy.forgetAfter);
    it = idle ? table.erase(it) : std::next(it);
  }
  if (table.size() < m_maxRecords)
    return;
  // Still full (many names failing at once): forget the oldest tenth of
  // what is not in use right now.
  std::vector<std::pair<Clock::time_point, std::string>> byAge;
  for (const auto &[key, r] : table)
    if (r.pending == 0)
      byAge.emplace_back(r.lastFailure, key);
  // Sorted oldest last failure first. Records with pending attempts are left out, but locked ones
  // may be dropped. With a bound of 100000, up to 10000 go; with 16, one goes.
  std::sort(byAge.begin(), byAge.end());
  const std::size_t drop = std::max<std::size_t>(1, m_maxRecords / 10);
  for (std::size_t i = 0; i < byAge.size() && i < drop; ++i)
    table.erase(byAge[i].second);
}

namespace {

// How often an attempt waiting for another one at its name or address asks
// again.
constexpr std::chrono::milliseconds kAskAgain{50};

} // namespace

std::string TLoginThrottle::NameKey(const std::string &name, const std::string &address) {
  return Lower(name) + '\n' + address;
}

TThrottlePolicy TLoginThrottle::NamePolicy() const {
  std::lock_guard lock(m_mutex);
  return m_name;
}

TThrottlePolicy TLoginThrottle::AddressPolicy() const {
  std::lock_guard lock(m_mutex);
  return m_address;
}

// A missing record, or one whose failures plus pending attempts are still under the free failures,
// goes now. Counting pending attempts matters: with 3 free failures, 2 failures and one attempt in
// flight, the next caller is already spaced.
TLoginThrottle::Clock::time_point
TLoginThrottle::turnOf(const TRecord *r, const TThrottlePolicy &policy, Clock::time_point now) {
  if (!r || r->failures + r->pending < policy.freeFailures)
    return now;
  // Past the free failures one attempt at a time, each after its spacing.
  if (r->pending > 0)
    return std::max(now + kAskAgain, r->nextTurn);
  return std::max(now, r->nextTurn);
}

// The name's lock refuses the attempt whatever the address. The address's lock and spacing count
// only for a name with failures here. On Go both records gain a pending attempt, created if
// absent, which the caller must settle.
TLoginThrottle::TAdmission
TLoginThrottle::Admit(const std::string &name, const std::string &address, Clock::time_point now) {
  const std::string key = NameKey(name, address);
  std::lock_guard lock(m_mutex);
  TRecord *n = find(m_names, key, m_name, now);
  TRecord *a = find(m_addresses, address, m_address, now);
  TAdmission out;
  if (n && n->blockedUntil > now) {
    out.kind = TAdmission::TKind::Locked;
    out.lockedFor = n->blockedUntil - now;
    out.nameLocked = true;
    return out;
  }
  // A name that has not failed here is not under attack: what others
  // failed from its address (an office behind one router) neither locks
  // nor spaces it. Its first failure puts it under the address's rule.
  const bool underAttack = n && n->failures > 0;
  if (underAttack && a && a->blockedUntil > now) {
    out.kind = TAdmission::TKind::Locked;
    out.lockedFor = a->blockedUntil - now;
    return out;
  }
  // The later of the two turns wins. A name without failures here ignores the address's turn.
  const Clock::time_point turn =
      std::max(turnOf(n, m_name, now), underAttack ? turnOf(a, m_address, now) : now);
  if (turn > now) {
    out.kind = TAdmission::TKind::Wait;
    out.askAgainAt = turn;
    return out;
  }
  // These flags are computed before the pending counts rise, so each marks an attempt that entered
  // as the one spaced attempt at a time.
  out.nameSpaced = n && n->failures + n->pending >= m_name.freeFailures;
  out.addressSpaced = underAttack && a && a->failures + a->pending >= m_address.freeFailures;
  ++(n ? *n : get(m_names, key, m_name, now)).pending;
  ++(a ? *a : get(m_addresses, address, m_address, now)).pending;
  return out;
}

// Settles one pending attempt of a record. A record that is no longer there is left alone, and
// pending never goes below zero.
void TLoginThrottle::decided(TTable &table, const std::string &key, const TThrottlePolicy &policy,
                             bool failed, Clock::time_point now,
                             std::chrono::system_clock::time_point wallNow) {
  auto it = table.find(key);
  if (it == table.end())
    return;
  TRecord &r = it->second;
  if (r.pending > 0)
    --r.pending;
  if (failed) {
    ++r.failures;
    r.lastFailure = now;
    r.lastFailureWall = wallNow;
    if (r.failures >= policy.blockAfter)
      r.blockedUntil = now + policy.blockFor;
    // The next turn never moves earlier. With the name defaults, the third failure gives now + 1
    // s, and the tenth locks for 15 minutes and spaces by 16 s.
    r.nextTurn = std::max(r.nextTurn, now + policy.Spacing(r.failures));
  }
  // A record with no failures and nothing in flight carries nothing; erasing it keeps clean names
  // from filling the table.
  if (r.failures == 0 && r.pending == 0)
    table.erase(it);
}

void TLoginThrottle::Failed(const std::string &name, const std::string &address,
                            Clock::time_point now, std::chrono::system_clock::time_point wallNow) {
  std::lock_guard lock(m_mutex);
  decided(m_names, NameKey(name, address), m_name, true, now, wallNow);
  decided(m_addresses, address, m_address, true, now, wallNow);
}

void TLoginThrottle::Succeeded(const std::string &name, const std::string &address,
                               Clock::time_point now) {
  std::lock_guard lock(m_mutex);
  // The name's failures at this address are forgiven; the address's stay,
  // so that an attacker cannot wipe them with a log-in of their own.
  auto it = m_names.find(NameKey(name, address));
  if (it != m_names.end()) {
    TRecord &r = it->second;
    // Other attempts of this name here are still in flight, so the record stays for their pending
    // counts, with failures, turn and lock cleared. Otherwise the record is erased.
    if (r.pending > 1) {
      --r.pending;
      r.failures = 0;
      r.nextTurn = {};
      r.blockedUntil = {};
    } else {
      m_names.erase(it);
    }
  }
  // The address only loses this pending attempt; its failures stay.
  decided(m_addresses, address, m_address, false, now, {});
  // Addresses that log users in go first; the memory of them stays bounded.
  if (m_known.size() >= m_maxRecords) {
    std::erase_if(m_known, [&](const auto &k) { return now - k.second >= std::chrono::hours(24); });
    if (m_known.size() >= m_maxRecords)
      m_known.clear();
  }
  m_known[address] = now;
}

// Releases the pending attempt on both records without counting a failure, so a broken check
// neither punishes nor forgives.
void TLoginThrottle::Cancelled(const std::string &name, const std::string &address,
                               Clock::time_point now) {
  std::lock_guard lock(m_mutex);
  decided(m_names, NameKey(name, address), m_name, false, now, {});
  decided(m_addresses, address, m_address, false, now, {});
}

void TLoginThrottle::Learn(const std::string &name, const std::string &address,
                           const std::optional<TKnown> &nameAtAddress,
                           const std::optional<TKnown> &ofAddress, Clock::time_point now) {
  std::lock_guard lock(m_mutex);
  if (nameAtAddress)
    learn(m_names, NameKey(name, address), m_name, *nameAtAddress, now);
  if (ofAddress)
    learn(m_addresses, address, m_address, *ofAddress, now);
}

void TLoginThrottle::learn(TTable &table, const std::string &key, const TThrottlePolicy &policy,
                           const TKnown &known, Clock::time_point now) {
  TRecord *r = find(table, key, policy, now);
  // Forgiven elsewhere: as Succeeded() and Unlock() forget here.
  if (r && known.forgivenAt && r->failures > 0 && r->lastFailure <= *known.forgivenAt) {
    if (r->pending > 0) {
      r->failures = 0;
      r->nextTurn = {};
      r->blockedUntil = {};
    } else {
      table.erase(key);
      r = nullptr;
    }
  }
  // Remote failures count only while they lock or are younger than forgetAfter. Stale ones are
  // ignored, even when the local record was just erased.
  const bool counts = known.failures > 0 &&
                      (known.blockedUntil > now || now - known.lastFailure < policy.forgetAfter);
  if (!counts)
    return;
  if (!r)
    r = &get(table, key, policy, now);
  // Merging by maximum means learning the same state twice changes nothing. The next turn follows
  // the remote count: 5 name failures last at t give at least t + 4 s with the defaults.
  r->failures = std::max(r->failures, known.failures);
  r->lastFailure = std::max(r->lastFailure, known.lastFailure);
  r->lastFailureWall = std::max(r->lastFailureWall, known.lastFailureWall);
  r->blockedUntil = std::max(r->blockedUntil, known.blockedUntil);
  r->nextTurn = std::max(r->nextTurn, known.lastFailure + policy.Spacing(known.failures));
}

// Matches every address of the name by the key's prefix, so the name is compared lower-cased. A
// record whose last wall-clock failure is after asOf has failed again since and is kept. Records
// with attempts in flight are reset rather than erased.
bool TLoginThrottle::Unlock(const std::string &name, std::chrono::system_clock::time_point asOf) {
  const std::string prefix = Lower(name) + '\n';
  std::lock_guard lock(m_mutex);
  bool any = false;
  for (auto it = m_names.begin(); it != m_names.end();) {
    TRecord &r = it->second;
    if (it->first.compare(0, prefix.size(), prefix) != 0 || r.failures == 0 ||
        r.lastFailureWall > asOf) {
      ++it;
      continue;
    }
    any = true;
    if (r.pending > 0) {
      r.failures = 0;
      r.nextTurn = {};
      r.blockedUntil = {};
      ++it;
    } else {
      it = m_names.erase(it);
    }
  }
  return any;
}

// Uses the same rule for one address record; the names' records at that address stay.
bool TLoginThrottle::UnlockAddress(const std::string &address,
                                   std::chrono::system_clock::time_point asOf) {
  std::lock_guard lock(m_mutex);
  auto it = m_addresses.find(address);
  if (it == m_addresses.end() || it->second.failures == 0 || it->second.lastFailureWall > asOf)
    return false;
  TRecord &r = it->second;
  if (r.pending > 0) {
    r.failures = 0;
    r.nextTurn = {};
    r.blockedUntil = {};
  } else {
    m_addresses.erase(it);
  }
  return true;
}

int TLoginThrottle::AddressFailures(const std::string &address, Clock::time_point now) {
  std::lock_guard lock(m_mutex);
  // find() may erase a record whose failures have aged out, so such an address counts zero.
  const TRecord *r = find(m_addresses, address, m_address, now);
  return r ? r->failures : 0;
}

int TLoginThrottle::AddressRank(const std::string &address, Clock::time_point now) {
  std::lock_guard lock(m_mutex);
  const TRecord *r = find(m_addresses, address, m_address, now);
  const int failures = r ? r->failures : 0;
  auto known = m_known.find(address);
  // A known address falls back to the failure-based rank once it reaches its free failures. With
  // the default address policy, a known address with 9 failures ranks 0 and one with 10 ranks 2.
  if (known != m_known.end() && now - known->second < std::chrono::hours(24) &&
      failures < m_address.freeFailures)
    return 0;
  return failures == 0 ? 1 : 2;
}

} // namespace tavro::server
