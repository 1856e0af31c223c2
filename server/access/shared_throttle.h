#pragma once
// The log-in throttle of every process serving one store: replicas of the
// service on one PostgreSQL database, or a service and an administrator's
// command on one SQLite file. Failed log-ins are written to the store's
// login_failures table as well as to this process's TLoginThrottle, so that
// guesses spread over the replicas count as if they all came to one; login2
// uses it with the calling thread's connection.
//
// Each attempt first reads what the store holds of its name at its address
// and of its address, and the local records take it in (the larger count
// and the later times win; failures forgiven elsewhere are forgotten). A
// failure is added to both rows, a success forgives the name at the
// address and the administrator's unlock the name everywhere: the rows
// stay, with no failures and the time of the forgiveness, so that the
// other processes forget their own copies as they read them; the
// administrator's "unlock --address" forgives an address's row the same way. An attempt
// past the free failures holds the row's turn while its password is
// checked (at most kTurnHeld, should its process die meanwhile), so
// attempts at several replicas take turns as those at one do.
//
// Quirks: the store keeps wall-clock Unix milliseconds, turned into this
// process's steady clock as they are read, so the machines' clocks must
// agree (as NTP keeps them). Rows are written one statement at a time, in
// no transaction, which on PostgreSQL would wait for every writer of the
// store (an import). When the store fails, the local records decide
// alone: an attempt they refuse is refused, and they keep the failures the
// store missed once it answers again; a warning is logged the first time
// only (a read-only store fails every write). The rows are not watched for
// the replicas' kept catalogs (no change trigger); rows older than the
// policies' forgetAfter are deleted now and then, and beyond a fixed number
// of rows (kMaxStoredRecords) the oldest are, whatever their age. Names
// longer than a user name can be never get here (login2 refuses them).

#include "server/access/login_throttle.h"
#include "server/store/store.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tavro::server {

class TSharedThrottle {
public:
  using Clock = TLoginThrottle::Clock;
  using TAdmission = TLoginThrottle::TAdmission;

  /// A moment on both clocks: the steady one of this process's records and
  /// the wall clock of the store's.
  struct TMoment {
    Clock::time_point steady;
    std::chrono::system_clock::time_point wall;
    static TMoment Now();
  };

  /// The longest an attempt holds its turn in the store.
  static constexpr std::chrono::seconds kTurnHeld{20};
  /// How soon an attempt waiting for another process's turn asks again.
  static constexpr std::chrono::milliseconds kAskAgain{200};

  /// The most rows the store keeps; beyond it the oldest are deleted.
  static constexpr std::int64_t kMaxStoredRecords = 100000;

  /// `local` is this process's throttle (kept by reference, its policies
  /// are the store's too); `log` gets the warnings. The store keeps at most
  /// `maxStoredRecords` rows.
  explicit TSharedThrottle(TLoginThrottle &local, std::function<void(const std::string &)> log = {},
                           std::int64_t maxStoredRecords = kMaxStoredRecords);

  // As TLoginThrottle's, with the store of `db` too. Store failures are
  // logged, never thrown.
  TAdmission Admit(TDb &db, const std::string &name, const std::string &address, TMoment now);
  void Failed(TDb &db, const std::string &name, const std::string &address, TMoment now);
  void Succeeded(TDb &db, const std::string &name, const std::string &address, TMoment now);
  void Cancelled(TDb &db, const std::string &name, const std::string &address, TMoment now);
  /// Forgives the name's failures before `asOf` here and in the store; true
  /// when there were any.
  bool Unlock(TDb &db, const std::string &name, std::chrono::system_clock::time_point asOf);

  /// Forgives the address's failures before `asOf` (its lock and spacing)
  /// here and in the store; the names keep theirs. True when there were any.
  bool UnlockAddress(TDb &db, const std::string &address,
                     std::chrono::system_clock::time_point asOf);
  /// The same in the store only, for the administrator's command; the
  /// running processes forget their copies as they read the row. Throws
  /// EStoreError.
  static bool ForgiveAddress(TDb &db, const std::string &address,
                             std::chrono::system_clock::time_point asOf);

private:
  // `name`: the lower-case name of a name's row; null for an address's.
  bool claimTurn(TDb &db, const std::string &key, const std::string *name, TMoment now);
  void releaseTurns(TDb &db, const std::string &nameKey, const std::string &address);
  std::optional<TLoginThrottle::TKnown> added(TDb &db, const std::string &key,
                                              const std::string *name,
                                              const TThrottlePolicy &policy, TMoment now);
  void prune(TDb &db, TMoment now);
  void storeFailed(const EStoreError &e);

  TLoginThrottle &m_local;
  std::function<void(const std::string &)> m_log;
  std::atomic<bool> m_warned{false};
  std::int64_t m_maxStored;
  std::atomic<std::int64_t> m_nextPrune{0};  // wall-clock milliseconds
  std::atomic<std::int64_t> m_sincePrune{0}; // failures here since the last pruning
};

} // namespace tavro::server
