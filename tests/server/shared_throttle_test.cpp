// The log-in throttle shared through the store: replicas of the service
// stand here as throttles of their own, each on its own connection to one
// SQLite file, on a clock of the test's own. Whatever replicas the
// failures of a name or an address are spread over, each answers as one
// throttle that saw them all would.

#include "server/access/login_throttle.h"
#include "server/access/shared_throttle.h"
#include "server/store/schema.h"
#include "server/store/store.h"

#include "scratch_store.h"
#include "service_process.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace tavro::server;
using namespace std::chrono_literals;

namespace {

using Clock = TLoginThrottle::Clock;
using TKind = TLoginThrottle::TAdmission::TKind;
using TAdmission = TLoginThrottle::TAdmission;
using TMoment = TSharedThrottle::TMoment;

const std::string kAddress = "192.0.2.7";

// One replica: its connection, its own records and the shared layer.
struct TReplica {
  explicit TReplica(const std::string &path)
      : db(path, false), shared(local, [this](const std::string &line) { log.push_back(line); }) {}
  TDb db;
  TLoginThrottle local;
  std::vector<std::string> log;
  TSharedThrottle shared;
};

// What the attempts of a test go through: a replica, or for comparison one
// throttle alone.
struct TGate {
  std::function<TAdmission(const std::string &name, Clock::time_point now)> admit;
  std::function<void(const std::string &name, Clock::time_point now)> fail;
};

// Admits an attempt, asking again whenever it is told to wait: the time
// it waited, or nothing when it is locked out. `now` moves to its turn.
std::optional<std::chrono::milliseconds> Turn(const TGate &gate, const std::string &name,
                                              Clock::time_point &now) {
  const Clock::time_point asked = now;
  for (int asks = 0; asks < 10000; ++asks) {
    const TAdmission a = gate.admit(name, now);
    if (a.kind == TKind::Locked)
      return std::nullopt;
    if (a.kind == TKind::Go)
      return std::chrono::duration_cast<std::chrono::milliseconds>(now - asked);
    EXPECT_GT(a.askAgainAt, now);
    now = a.askAgainAt;
  }
  ADD_FAILURE() << "never admitted";
  return std::nullopt;
}

// Attempts by the gates named in `order` (an index each), failing as soon
// as their turn comes: the waits they had (-1 ms: locked out).
std::vector<std::chrono::milliseconds> FailInTurn(const std::vector<TGate> &gates,
                                                  const std::vector<int> &order,
                                                  const std::function<std::string(int)> &nameOf,
                                                  Clock::time_point &now) {
  std::vector<std::chrono::milliseconds> waits;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const TGate &gate = gates[static_cast<std::size_t>(order[i])];
    const std::string name = nameOf(static_cast<int>(i));
    auto wait = Turn(gate, name, now);
    waits.push_back(wait.value_or(-1ms));
    if (wait)
      gate.fail(name, now);
  }
  return waits;
}

class SharedThrottle : public tavro::test::ScratchStoreTest {
protected:
  void TearDown() override {
    m_replicas.clear();
    ScratchStoreTest::TearDown();
  }

  TReplica &replica(std::size_t i) {
    while (m_replicas.size() <= i)
      m_replicas.push_back(std::make_unique<TReplica>(m_path));
    return *m_replicas[i];
  }

  /// The test's clock on the wall: a whole millisecond, moving with `now`.
  TMoment moment(Clock::time_point now) const {
    return {now, m_wall0 + (now - Clock::time_point{})};
  }

  TGate gate(std::size_t i) {
    TReplica &r = replica(i);
    return {[&r, this](const std::string &name, Clock::time_point now) {
              return r.shared.Admit(r.db, name, kAddress, moment(now));
            },
            [&r, this](const std::string &name, Clock::time_point now) {
              r.shared.Failed(r.db, name, kAddress, moment(now));
            }};
  }

  TAdmission admit(std::size_t i, const std::string &name, Clock::time_point now) {
    TReplica &r = replica(i);
    return r.shared.Admit(r.db, name, kAddress, moment(now));
  }
  /// Whether an attempt would go now; one that would is taken back.
  bool goes(std::size_t i, const std::string &name, Clock::time_point now) {
    const bool go = admit(i, name, now).kind == TKind::Go;
    if (go) {
      TReplica &r = replica(i);
      r.shared.Cancelled(r.db, name, kAddress, moment(now));
    }
    return go;
  }

  std::string column(const std::string &sql) {
    TDb db(m_path, false);
    auto st = db.Prepare(sql);
    std::string out;
    while (st.Step())
      out += (out.empty() ? "" : ",") + st.Text(0);
    return out;
  }

  std::vector<std::unique_ptr<TReplica>> m_replicas;
  const std::chrono::system_clock::time_point m_wall0 =
      std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
};

// A case's description as its name.
template <class T>
std::string CaseName(const ::testing::TestParamInfo<T> &info) {
  std::string name;
  for (char ch : std::string(info.param.what))
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

// ------------------------------------------------ failures spread over replicas

struct TSpreadCase {
  const char *what;
  std::vector<int> replicas; // the replica of each attempt, in order
  bool manyNames;            // twenty names in turn; false: one name
};

void PrintTo(const TSpreadCase &c, std::ostream *os) { *os << c.what; }

std::vector<int> Alternating(int replicas, int attempts) {
  std::vector<int> out;
  for (int i = 0; i < attempts; ++i)
    out.push_back(i % replicas);
  return out;
}

class SpreadFailures : public SharedThrottle, public ::testing::WithParamInterface<TSpreadCase> {};

// Waits, the lock and its time left are those of one throttle that got
// every attempt, at every replica.
TEST_P(SpreadFailures, SpaceAndLockAsIfOneReplicaSawThemAll) {
  const TSpreadCase &c = GetParam();
  auto nameOf = [&](int i) { return c.manyNames ? "user" + std::to_string(i % 20) : "demo"; };
  TLoginThrottle alone;
  const std::vector<TGate> one = {
      {[&](const std::string &name, Clock::time_point now) {
         return alone.Admit(name, kAddress, now);
       },
       [&](const std::string &name, Clock::time_point now) { alone.Failed(name, kAddress, now); }}};
  Clock::time_point aloneNow{};
  const auto expected = FailInTurn(one, std::vector<int>(c.replicas.size(), 0), nameOf, aloneNow);
  ASSERT_EQ(expected.back(), -1ms) << "the case should end locked out";

  std::vector<TGate> gates;
  for (std::size_t i = 0; i < 3; ++i)
    gates.push_back(gate(i));
  Clock::time_point now{};
  EXPECT_EQ(FailInTurn(gates, c.replicas, nameOf, now), expected);
  ASSERT_EQ(now, aloneNow);

  // (A name that has not failed there is never held up by the address.)
  const std::string next = c.manyNames ? "user1" : "demo";
  const TAdmission reference = alone.Admit(next, kAddress, now + 1min);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TAdmission a = admit(i, next, now + 1min);
    EXPECT_EQ(a.kind, TKind::Locked);
    EXPECT_EQ(a.nameLocked, reference.nameLocked);
    EXPECT_EQ(a.lockedFor, reference.lockedFor);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpreadFailures,
    ::testing::Values(TSpreadCase{"one name, alternately at two", Alternating(2, 11), false},
                      TSpreadCase{"one name, in turn at three", Alternating(3, 11), false},
                      TSpreadCase{"one name, free failures at one and the rest at another",
                                  {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1},
                                  false},
                      TSpreadCase{"twenty names in turn from one address, alternately at two",
                                  Alternating(2, 41), true}),
    CaseName<TSpreadCase>);

// ------------------------------------------------------- turns across replicas

struct TTurnCase {
  const char *what;
  // How the attempt that holds the turn at replica 1 ends.
  std::function<void(TReplica &, const TMoment &)> end;
  std::chrono::milliseconds expectedWait; // of the next attempt, at replica 0
};

void PrintTo(const TTurnCase &c, std::ostream *os) { *os << c.what; }

class TurnsAcrossReplicas : public SharedThrottle,
                            public ::testing::WithParamInterface<TTurnCase> {};

// Past the free failures one attempt at a time, whichever replica it came
// to: the others wait until it has ended, then for its spacing.
TEST_P(TurnsAcrossReplicas, AreTakenOneAtATime) {
  const TTurnCase &c = GetParam();
  Clock::time_point now{};
  const std::vector<TGate> first = {gate(0)};
  FailInTurn(
      first, {0, 0, 0}, [](int) { return "demo"; }, now);
  now += TThrottlePolicy{}.Spacing(3);
  // Replica 1 takes the turn; replica 0 is asked to wait, however often it
  // asks, until that attempt ends.
  ASSERT_EQ(admit(1, "demo", now).kind, TKind::Go);
  const TAdmission waiting = admit(0, "demo", now);
  ASSERT_EQ(waiting.kind, TKind::Wait);
  EXPECT_FALSE(goes(0, "demo", waiting.askAgainAt));
  c.end(replica(1), moment(now));
  Clock::time_point then = now;
  EXPECT_EQ(Turn(first[0], "demo", then), c.expectedWait);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TurnsAcrossReplicas,
    ::testing::Values(TTurnCase{"failed: the spacing of one more failure",
                                [](TReplica &r, const TMoment &at) {
                                  r.shared.Failed(r.db, "demo", kAddress, at);
                                },
                                TThrottlePolicy{}.Spacing(4)},
                      TTurnCase{"cancelled: at once",
                                [](TReplica &r, const TMoment &at) {
                                  r.shared.Cancelled(r.db, "demo", kAddress, at);
                                },
                                0ms},
                      TTurnCase{"succeeded: at once",
                                [](TReplica &r, const TMoment &at) {
                                  r.shared.Succeeded(r.db, "demo", kAddress, at);
                                },
                                0ms},
                      TTurnCase{"never (its process died): once the turn is no longer held",
                                [](TReplica &, const TMoment &) {}, TSharedThrottle::kTurnHeld}),
    CaseName<TTurnCase>);

// --------------------------------------------------- forgiving and forgetting

// A success at one replica forgives the name at the address at every
// replica, and its failures count from nothing again; the address keeps
// its count everywhere.
TEST_F(SharedThrottle, ASuccessAtOneReplicaForgivesTheNameAtAll) {
  Clock::time_point now{};
  const std::vector<TGate> both = {gate(0), gate(1)};
  FailInTurn(
      both, Alternating(2, 6), [](int) { return "demo"; }, now);
  ASSERT_FALSE(goes(1, "demo", now)) << "six failures should space the next attempt";
  ASSERT_TRUE(Turn(both[0], "demo", now));
  replica(0).shared.Succeeded(replica(0).db, "demo", kAddress, moment(now));

  EXPECT_TRUE(goes(1, "demo", now));
  const std::vector<std::chrono::milliseconds> waits = FailInTurn(
      both, {1, 0, 1, 0}, [](int) { return "demo"; }, now);
  const std::vector<std::chrono::milliseconds> afresh = {0ms, 0ms, 0ms,
                                                         TThrottlePolicy{}.Spacing(3)};
  EXPECT_EQ(waits, afresh);
  admit(1, "colleague", now); // (reads the store)
  EXPECT_EQ(replica(0).local.AddressFailures(kAddress, now), 10);
  EXPECT_EQ(replica(1).local.AddressFailures(kAddress, now), 10);
}

// The administrator's unlock, taken in at one replica, reaches the others
// through the store; it lifts the failures before it only, and only the
// name's.
TEST_F(SharedThrottle, AnUnlockAtOneReplicaLiftsTheNamesLockAtAll) {
  Clock::time_point now{};
  const std::vector<TGate> both = {gate(0), gate(1)};
  FailInTurn(
      both, Alternating(2, 10), [](int) { return "demo"; }, now);
  FailInTurn(
      both, Alternating(2, 10), [](int) { return "colleague"; }, now);
  now += 16s; // past the address's own spacing
  TReplica &second = replica(1);
  EXPECT_FALSE(second.shared.Unlock(second.db, "Demo", moment(now).wall - 1h));
  EXPECT_EQ(admit(0, "demo", now).kind, TKind::Locked);
  EXPECT_TRUE(second.shared.Unlock(second.db, "Demo", moment(now).wall));
  EXPECT_TRUE(goes(0, "demo", now));
  EXPECT_TRUE(goes(1, "demo", now));
  EXPECT_EQ(admit(0, "colleague", now).kind, TKind::Locked);
  EXPECT_EQ(admit(1, "colleague", now).kind, TKind::Locked);
}

// Failures older than the policy forgets no longer count, at any replica:
// the next ones are free again. Their rows go from the store once a replica
// writes again.
TEST_F(SharedThrottle, OldFailuresAreForgottenAndTheirRowsDeleted) {
  Clock::time_point now{};
  const std::vector<TGate> both = {gate(0), gate(1)};
  FailInTurn(
      both, {0}, [](int) { return "colleague"; }, now);
  FailInTurn(
      both, Alternating(2, 6), [](int) { return "demo"; }, now);
  now += TThrottlePolicy{}.forgetAfter;
  const std::vector<std::chrono::milliseconds> free = {0ms, 0ms, 0ms};
  EXPECT_EQ(FailInTurn(
                both, {1, 0, 1}, [](int) { return "demo"; }, now),
            free);
  EXPECT_EQ(column("SELECT key FROM login_failures ORDER BY key"), kAddress + ",demo\n" + kAddress);
  EXPECT_EQ(column("SELECT failures FROM login_failures ORDER BY key"), "3,3");
}

// The administrator's address unlock, written to the store by a command of
// its own, lifts the address's lock at every replica; the names that failed
// there keep their own failures, and a name that did not fail there was
// never locked.
TEST_F(SharedThrottle, AnAddressUnlockInTheStoreLiftsTheAddressLockAtAll) {
  Clock::time_point now{};
  const std::vector<TGate> both = {gate(0), gate(1)};
  FailInTurn(
      both, Alternating(2, 10), [](int) { return "demo"; }, now);
  FailInTurn(
      both, Alternating(2, 40), [](int i) { return "user" + std::to_string(i % 20); }, now);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(admit(i, "user1", now).kind, TKind::Locked);
    EXPECT_TRUE(goes(i, "colleague", now));
  }
  {
    TDb command(m_path, false);
    EXPECT_FALSE(TSharedThrottle::ForgiveAddress(command, kAddress, moment(now).wall - 1h));
    EXPECT_TRUE(TSharedThrottle::ForgiveAddress(command, kAddress, moment(now).wall));
  }
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(goes(i, "user1", now));
    EXPECT_EQ(admit(i, "demo", now).kind, TKind::Locked);
    EXPECT_EQ(replica(i).local.AddressFailures(kAddress, now), 0);
  }
}

// However many names fail, the store keeps no more rows than its cap: the
// oldest go first, a lock last.
TEST_F(SharedThrottle, TheStoreKeepsNoMoreRowsThanItsCap) {
  TLoginThrottle local;
  TSharedThrottle capped(local, {}, 50);
  TDb db(m_path, false);
  Clock::time_point now{};
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(capped.Admit(db, "demo", kAddress, moment(now)).kind, TKind::Go);
    capped.Failed(db, "demo", kAddress, moment(now));
    now += 20s;
  }
  ASSERT_EQ(capped.Admit(db, "demo", kAddress, moment(now)).kind, TKind::Locked);
  for (int i = 0; i < 300; ++i) {
    const std::string name = "user" + std::to_string(i);
    const std::string address = "198.51." + std::to_string(i / 250) + "." + std::to_string(i % 250);
    ASSERT_EQ(capped.Admit(db, name, address, moment(now)).kind, TKind::Go);
    capped.Failed(db, name, address, moment(now));
    now += 1ms;
  }
  EXPECT_LE(std::stoi(column("SELECT count(*) FROM login_failures")), 50 + 2 * 5);
  EXPECT_EQ(column("SELECT failures FROM login_failures WHERE name = 'demo'"), "10");
}

// ------------------------------------------------------------- store failures

struct TBreakCase {
  const char *what;
  const char *breakSql, *repairSql;
  bool onOtherConnection; // run on a connection of its own, else on the replica's
  const char *postgresBreakSql = nullptr, *postgresRepairSql = nullptr; // when they differ
};

void PrintTo(const TBreakCase &c, std::ostream *os) { *os << c.what; }

class BrokenStore : public SharedThrottle, public ::testing::WithParamInterface<TBreakCase> {
protected:
  void runSql(const char *sql) {
    if (tavro::test::OnPostgres() && GetParam().postgresBreakSql)
      sql = sql == GetParam().breakSql ? GetParam().postgresBreakSql : GetParam().postgresRepairSql;
    if (GetParam().onOtherConnection) {
      TDb db(m_path, false);
      db.ExecScript(sql);
    } else {
      replica(0).db.ExecScript(sql);
    }
  }
};

// A replica whose store fails decides by its own records: what they lock
// stays locked, failures meanwhile count there and are kept when the store
// answers again, nothing is thrown, and one warning says so.
TEST_P(BrokenStore, LetsNoLockedNameIn) {
  Clock::time_point now{};
  const std::vector<TGate> both = {gate(0), gate(1)};
  FailInTurn(
      both, Alternating(2, 10), [](int) { return "demo"; }, now);
  ASSERT_EQ(admit(0, "demo", now).kind, TKind::Locked);

  runSql(GetParam().breakSql);
  EXPECT_EQ(admit(0, "demo", now).kind, TKind::Locked);
  auto waits = FailInTurn(
      both, std::vector<int>(11, 0), [](int) { return "colleague"; }, now);
  EXPECT_EQ(waits.back(), -1ms);
  replica(0).shared.Succeeded(replica(0).db, "other", kAddress, moment(now));
  EXPECT_FALSE(replica(0).shared.Unlock(replica(0).db, "nobody", moment(now).wall));
  ASSERT_EQ(replica(0).log.size(), 1u);
  EXPECT_EQ(replica(0).log[0].rfind("warning:", 0), 0u) << replica(0).log[0];

  runSql(GetParam().repairSql);
  EXPECT_EQ(admit(0, "colleague", now).kind, TKind::Locked);
  EXPECT_EQ(replica(0).local.AddressFailures(kAddress, now), 20);
  EXPECT_EQ(admit(0, "demo", now).kind, TKind::Locked);
  EXPECT_EQ(admit(1, "demo", now).kind, TKind::Locked);
  EXPECT_EQ(replica(0).log.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenStore,
    ::testing::Values(TBreakCase{"the rows cannot be read",
                                 "ALTER TABLE login_failures RENAME TO login_failures_away",
                                 "ALTER TABLE login_failures_away RENAME TO login_failures", true},
                      TBreakCase{"the rows cannot be written", "PRAGMA query_only = 1",
                                 "PRAGMA query_only = 0", false,
                                 "SET default_transaction_read_only = on",
                                 "SET default_transaction_read_only = off"}),
    CaseName<TBreakCase>);

} // namespace
