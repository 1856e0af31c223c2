#pragma once
// Slows down guessing of passwords. Failed log-ins are counted per user name
// and per peer address; once a few have failed, each further attempt on that
// name (or from that address) gets its turn only some time after the one
// before, the time doubling with every failure, and after many failures the
// name or address is refused outright for a while. Attempts still being
// checked count as failures until they are decided, so a burst of attempts
// sent at once is spaced out like a sequence. Names and addresses that fail
// nothing are never slowed down. Safe to use from several threads.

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
  int blockAfter = 10; // this many failures in a row refuse every attempt for blockFor
  std::chrono::seconds blockFor{15 * 60};
  std::chrono::seconds forgetAfter{15 * 60}; // failures older than this no longer count
  std::chrono::milliseconds maxWait{30000};  // an attempt that would wait longer is refused

  /// The time between two attempts after `failures` failures.
  std::chrono::milliseconds Spacing(int failures) const;
};

class TLoginThrottle {
public:
  using Clock = std::chrono::steady_clock;

  explicit TLoginThrottle(TThrottlePolicy perName = {},
                          TThrottlePolicy perAddress = DefaultAddressPolicy(),
                          std::size_t maxRecords = 100000);

  /// Replaces the policies (the service's options); records stay.
  void SetPolicies(TThrottlePolicy perName, TThrottlePolicy perAddress);

  /// The time at which the password of an attempt may be checked (`now`
  /// when it need not wait), or nothing when the attempt is refused. Every
  /// admitted attempt must be followed by failed() or succeeded().
  std::optional<Clock::time_point> Admit(const std::string &name, const std::string &address,
                                         Clock::time_point now);
  void Failed(const std::string &name, const std::string &address, Clock::time_point now);
  void Succeeded(const std::string &name, const std::string &address, Clock::time_point now);
  /// An admitted attempt that was neither (the check itself failed).
  void Cancelled(const std::string &name, const std::string &address, Clock::time_point now);

  /// Names and addresses with failures on record.
  std::size_t Records() const;

  /// Many users may share an address (an office behind one router): more
  /// failures are allowed from an address than for a name.
  static TThrottlePolicy DefaultAddressPolicy();

private:
  struct TRecord {
    int failures = 0;
    int pending = 0; // admitted, not decided yet
    Clock::time_point lastFailure{};
    Clock::time_point nextTurn{};
    Clock::time_point blockedUntil{};
  };
  using TTable = std::unordered_map<std::string, TRecord>;

  TRecord *find(TTable &table, const std::string &key, const TThrottlePolicy &policy,
                Clock::time_point now);
  TRecord &get(TTable &table, const std::string &key, const TThrottlePolicy &policy,
               Clock::time_point now);
  void decided(TTable &table, const std::string &key, const TThrottlePolicy &policy, bool failed,
               Clock::time_point now);
  void prune(TTable &table, const TThrottlePolicy &policy, Clock::time_point now);

  TThrottlePolicy m_name, m_address;
  std::size_t m_maxRecords;
  mutable std::mutex m_mutex;
  TTable m_names, m_addresses;
};

} // namespace tavro::server
