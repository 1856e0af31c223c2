/*
 * Spaces out and blocks log-in attempts per lower-cased name and per address, using two tables of
 * records under one mutex, each with its own policy. Admit either refuses an attempt or returns
 * the time it may go ahead, and it counts the attempt as pending in both records. Each admitted
 * attempt is closed by Failed, Succeeded or Cancelled, which take back that pending count.
 * Failures stretch the spacing and can block a key. Records are dropped once idle and forgotten,
 * or pruned when a table reaches its size limit.
 */
#include "server/login_throttle.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace tavro::server {

namespace {

// Lower-cases byte by byte, so names differing only in ASCII case share one record.
std::string Lower(std::string s) {
  for (auto &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

} // namespace

// Below freeFailures there is no wait. Past it, firstSpacing doubles once per failure, capped at
// maxSpacing: with freeFailures 10 and 12 failures, the loop doubles twice (k = 10, 11), giving
// four times firstSpacing.
std::chrono::milliseconds TThrottlePolicy::Spacing(int failures) const {
  if (failures < freeFailures)
    return std::chrono::milliseconds(0);
  std::chrono::milliseconds s = firstSpacing;
  for (int k = freeFailures; k < failures && s < maxSpacing; ++k)
    s *= 2;
  return std::min(s, maxSpacing);
}

// Addresses get more free failures and a later block than the default, since many users can share
// one address; the other fields keep their defaults.
TThrottlePolicy TLoginThrottle::DefaultAddressPolicy() {
  TThrottlePolicy p;
  p.freeFailures = 10;
  p.blockAfter = 40;
  return p;
}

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

// A stale record is erased here rather than returned, so callers see an absent key and start over
// from zero failures.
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

TLoginThrottle::TRecord &TLoginThrottle::get(TTable &table, const std::string &key,
                                             const TThrottlePolicy &policy, Clock::time_point now) {
  if (TRecord *r = find(table, key, policy, now))
    return *r;
  // Pruning happens only before a new key is inserted, so an existing record is never lost to its
  // own lookup.
  if (table.size() >= m_maxRecords)
    prune(table, policy, now);
  return table[key];
}

void TLoginThrottle::prune(TTable &table, const TThrottlePolicy &policy, Clock::time_point now) {
  for (auto it = table.begin(); it != table.end();) {
    const TRecord &r = it->second;
    // A record is idle with nothing pending, no block in force, and no failures or only forgotten
    // ones.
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
  std::sort(byAge.begin(), byAge.end());
  // With a limit of 16 this drops 1 record; records with pending attempts are never candidates.
  const std::size_t drop = std::max<std::size_t>(1, m_maxRecords / 10);
  for (std::size_t i = 0; i < byAge.size() && i < drop; ++i)
    table.erase(byAge[i].second);
}

std::optional<TLoginThrottle::Clock::time_point> TLoginThrottle::Admit(const std::string &nameIn,
                                                                       const std::string &address,
                                                                       Clock::time_point now) {
  const std::string name = Lower(nameIn);
  std::lock_guard lock(m_mutex);
  TRecord *n = find(m_names, name, m_name, now);
  TRecord *a = find(m_addresses, address, m_address, now);
  // Either key being blocked refuses the attempt outright, without recording it.
  if ((n && n->blockedUntil > now) || (a && a->blockedUntil > now))
    return std::nullopt;
  Clock::time_point turn = now;
  if (n)
    turn = std::max(turn, n->nextTurn);
  if (a)
    turn = std::max(turn, a->nextTurn);
  // The attempt must wait for the later of both turns, and it is refused if that wait exceeds
  // either policy's maxWait.
  if (turn - now > m_name.maxWait || turn - now > m_address.maxWait)
    return std::nullopt;
  // The attempt counts as a failure until it is decided: the next one waits
  // as if it had failed.
  TRecord &rn = n ? *n : get(m_names, name, m_name, now);
  TRecord &ra = a ? *a : get(m_addresses, address, m_address, now);
  // A record with nothing to space keeps its turn: an attempt waiting for
  // its name's turn does not hold up others from the same address.
  ++rn.pending;
  ++ra.pending;
  // Pending attempts are added to failures, so several concurrent attempts each push the next turn
  // further out.
  if (auto s = m_name.Spacing(rn.failures + rn.pending); s.count() > 0)
    rn.nextTurn = std::max(rn.nextTurn, turn + s);
  if (auto s = m_address.Spacing(ra.failures + ra.pending); s.count() > 0)
    ra.nextTurn = std::max(ra.nextTurn, turn + s);
  return turn;
}

void TLoginThrottle::decided(TTable &table, const std::string &key, const TThrottlePolicy &policy,
                             bool failed, Clock::time_point now) {
  auto it = table.find(key);
  // The record may already have been pruned or forgotten; the outcome is then dropped.
  if (it == table.end())
    return;
  TRecord &r = it->second;
  if (r.pending > 0)
    --r.pending;
  if (failed) {
    ++r.failures;
    r.lastFailure = now;
    if (r.failures >= policy.blockAfter)
      r.blockedUntil = now + policy.blockFor;
    r.nextTurn = std::max(r.nextTurn, now + policy.Spacing(r.failures));
  }
  // A record with no failures and nothing pending carries no information, so it is removed.
  if (r.failures == 0 && r.pending == 0)
    table.erase(it);
}

void TLoginThrottle::Failed(const std::string &name, const std::string &address,
                            Clock::time_point now) {
  std::lock_guard lock(m_mutex);
  decided(m_names, Lower(name), m_name, true, now);
  decided(m_addresses, address, m_address, true, now);
}

void TLoginThrottle::Succeeded(const std::string &nameIn, const std::string &address,
                               Clock::time_point now) {
  const std::string name = Lower(nameIn);
  std::lock_guard lock(m_mutex);
  // The name's failures are forgiven; the address's stay, so that an
  // attacker cannot wipe them with a log-in of their own.
  auto it = m_names.find(name);
  if (it != m_names.end()) {
    // Other attempts on the name are still in flight, so the record stays to hold their pending
    // counts, but with its failures and block cleared.
    if (it->second.pending > 1) {
      --it->second.pending;
      it->second.failures = 0;
      it->second.blockedUntil = {};
    } else {
      m_names.erase(it);
    }
  }
  decided(m_addresses, address, m_address, false, now);
}

// A cancelled attempt only releases its pending count; it adds no failure.
void TLoginThrottle::Cancelled(const std::string &name, const std::string &address,
                               Clock::time_point now) {
  std::lock_guard lock(m_mutex);
  decided(m_names, Lower(name), m_name, false, now);
  decided(m_addresses, address, m_address, false, now);
}

} // namespace tavro::server
