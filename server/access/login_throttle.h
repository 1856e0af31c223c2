#pragma once
// Slows down guessing of passwords. Failed log-ins are counted per user name
// at an address and per address. Once a few have failed, each further
// attempt there gets its turn only some time after the failure before, the
// time doubling with every failure, and after many failures the name (at
// that address) or the address is locked for a while. Attempts beyond the
// free failures are checked one at a time, so a burst sent at once is spaced
// like a sequence, while a burst of right passwords goes through as soon as
// the first of them succeeds. A name that fails at one address is never
// slowed down or locked at another, and names and addresses that fail
// nothing are never slowed down. Safe to use from several threads.
//
// The records are this process's own. Processes serving one store share
// theirs through server/access/shared_throttle.h, which feeds what the others
// recorded in with Learn() and asks Admit() whether an attempt it let
// through is one past the free failures (which go one at a time across
// the processes too).
//
// Quirk: the address's spacing and lock apply only to names that have
// failed at that address themselves. A name without failures there is
// never slowed down or refused for what others failed from its address
// (colleagues behind one router), so an attack from an address gets one
// guess per name while the address is locked. UnlockAddress() lifts an
// address's lock (the administrator's "unlock --address").

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tavro::server {

struct TThrottlePolicy {
  int freeFailures = 3;                         // failures before the spacing starts
  std::chrono::milliseconds firstSpacing{1000}; // doubled with each further failure
  std::chrono::milliseconds maxSpacing{16000};
  int blockAfter = 10; // this many failures in a row lock for blockFor
  std::chrono::seconds blockFor{15 * 60};
  std::chrono::seconds forgetAfter{15 * 60}; // failures older than this no longer count

  /// The time between two attempts after `failures` failures.
  std::chrono::milliseconds Spacing(int failures) const;
};

class TLoginThrottle {
public:
  using Clock = std::chrono::steady_clock;

  /// What Admit() decides for an attempt.
  struct TAdmission {
    enum class TKind { Go, Wait, Locked };
    TKind kind = TKind::Go;
    Clock::time_point askAgainAt{}; // Wait: when to call Admit() again
    Clock::duration lockedFor{};    // Locked: the time the lock has left
    bool nameLocked = false;        // Locked: the name at this address, not the address
    // Go: the one attempt at a time past the free failures of the name at
    // this address, of the address.
    bool nameSpaced = false;
    bool addressSpaced = false;
  };

  /// What is known elsewhere (another process) of a name at an address or
  /// of an address, in this process's clock.
  struct TKnown {
    int failures = 0; // since forgivenAt
    Clock::time_point lastFailure{};
    Clock::time_point blockedUntil{};
    std::chrono::system_clock::time_point lastFailureWall{};
    /// The last success of the name at the address or unlock of the name:
    /// failures before it are forgiven.
    std::optional<Clock::time_point> forgivenAt;
  };

  explicit TLoginThrottle(TThrottlePolicy perName = {},
                          TThrottlePolicy perAddress = DefaultAddressPolicy(),
                          std::size_t maxRecords = 100000);

  /// Replaces the policies (the service's options); records stay.
  void SetPolicies(TThrottlePolicy perName, TThrottlePolicy perAddress);

  /// Whether the password of an attempt may be checked now. An attempt told
  /// to wait asks again at its time; every attempt let through must be
  /// followed by Failed(), Succeeded() or Cancelled().
  TAdmission Admit(const std::string &name, const std::string &address, Clock::time_point now);
  void Failed(const std::string &name, const std::string &address, Clock::time_point now,
              std::chrono::system_clock::time_point wallNow = std::chrono::system_clock::now());
  void Succeeded(const std::string &name, const std::string &address, Clock::time_point now);
  /// An attempt let through that was neither (the check itself failed).
  void Cancelled(const std::string &name, const std::string &address, Clock::time_point now);

  /// Forgets the failures of a name at every address that came before
  /// `asOf` (the administrator's unlock); the addresses keep theirs. True
  /// when there were any.
  bool Unlock(const std::string &name, std::chrono::system_clock::time_point asOf);

  /// Forgets the failures of an address (its lock and spacing) that came
  /// before `asOf`; the names keep theirs. True when there were any.
  bool UnlockAddress(const std::string &address, std::chrono::system_clock::time_point asOf);

  /// Takes in what is known elsewhere of the name at the address and of
  /// the address: failures forgiven there are forgotten here too, then the
  /// larger count and the later times win. Failures older than the
  /// policy's forgetAfter (and no longer blocking) are not taken in.
  void Learn(const std::string &name, const std::string &address,
             const std::optional<TKnown> &nameAtAddress, const std::optional<TKnown> &ofAddress,
             Clock::time_point now);

  /// Failures on record for an address.
  int AddressFailures(const std::string &address, Clock::time_point now);

  /// The turn of a log-in from an address, lower first: 0 for an address
  /// that logged someone in within the last day and has failed less than
  /// its free failures, 1 for one without failures, 2 for the rest.
  int AddressRank(const std::string &address, Clock::time_point now);

  /// Records of names at addresses and of addresses.
  std::size_t Records() const;

  TThrottlePolicy NamePolicy() const;
  TThrottlePolicy AddressPolicy() const;

  /// The key of a name at an address: the name in lower case, a newline,
  /// the address (which never holds a newline).
  static std::string NameKey(const std::string &name, const std::string &address);

  /// Many users may share an address (an office behind one router): more
  /// failures are allowed from an address than for a name.
  static TThrottlePolicy DefaultAddressPolicy();

private:
  struct TRecord {
    int failures = 0;
    int pending = 0; // let through, not decided yet
    Clock::time_point lastFailure{};
    Clock::time_point nextTurn{};
    Clock::time_point blockedUntil{};
    std::chrono::system_clock::time_point lastFailureWall{}; // for unlocking
  };
  using TTable = std::unordered_map<std::string, TRecord>;

  TRecord *find(TTable &table, const std::string &key, const TThrottlePolicy &policy,
                Clock::time_point now);
  TRecord &get(TTable &table, const std::string &key, const TThrottlePolicy &policy,
               Clock::time_point now);
  void decided(TTable &table, const std::string &key, const TThrottlePolicy &policy, bool failed,
               Clock::time_point now, std::chrono::system_clock::time_point wallNow);
  void learn(TTable &table, const std::string &key, const TThrottlePolicy &policy,
             const TKnown &known, Clock::time_point now);
  static Clock::time_point turnOf(const TRecord *r, const TThrottlePolicy &policy,
                                  Clock::time_point now);
  void prune(TTable &table, const TThrottlePolicy &policy, Clock::time_point now);

  TThrottlePolicy m_name, m_address;
  std::size_t m_maxRecords;
  mutable std::mutex m_mutex;
  TTable m_names; // by lower-case name, a newline and the address
  TTable m_addresses;
  std::unordered_map<std::string, Clock::time_point> m_known; // address: its last log-in
};

} // namespace tavro::server
