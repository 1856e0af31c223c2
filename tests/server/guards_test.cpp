// The service's guards as plain functions: address lists, the log-in
// throttle (on a clock of the test's own) and the XML shape check.

#include "server/access/login_throttle.h"
#include "server/access/users.h"
#include "server/base/net_address.h"
#include "server/http/xml_bounds.h"
#include "server/store/store.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

using namespace tavro::server;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------- addresses

struct TAllowCase {
  const char *list;
  const char *address;
  bool allowed;
};

void PrintTo(const TAllowCase &c, std::ostream *os) {
  *os << c.address << " in \"" << c.list << "\"";
}

class AddressLists : public ::testing::TestWithParam<TAllowCase> {};

TEST_P(AddressLists, AllowWhatTheyName) {
  const auto &c = GetParam();
  auto address = ParseAddress(c.address);
  ASSERT_TRUE(address) << c.address;
  EXPECT_EQ(AddressAllowed(c.list, *address), c.allowed);
}

INSTANTIATE_TEST_SUITE_P(Cases, AddressLists,
                         ::testing::Values(TAllowCase{"", "203.0.113.9", true},
                                           TAllowCase{"192.0.2.7", "192.0.2.7", true},
                                           TAllowCase{"192.0.2.7", "192.0.2.8", false},
                                           TAllowCase{" 10.0.0.0/8 , 192.0.2.7", "10.200.3.4",
                                                      true},
                                           TAllowCase{"10.0.0.0/8", "11.0.0.1", false},
                                           TAllowCase{"192.0.2.128/25", "192.0.2.127", false},
                                           TAllowCase{"192.0.2.128/25", "192.0.2.200", true},
                                           TAllowCase{"0.0.0.0/0", "198.51.100.1", true},
                                           TAllowCase{"2001:db8::/32", "2001:db8:1::5", true},
                                           TAllowCase{"2001:db8::/32", "2001:db9::5", false},
                                           // IPv4 seen through an IPv6 socket is the IPv4 address.
                                           TAllowCase{"192.0.2.7", "::ffff:192.0.2.7", true},
                                           TAllowCase{"::ffff:192.0.2.0/120", "192.0.2.99", true},
                                           TAllowCase{"192.0.2.7", "::1", false},
                                           // Host names (from older databases) match nothing.
                                           TAllowCase{"office-pc", "192.0.2.7", false},
                                           TAllowCase{"office-pc, 192.0.2.7", "192.0.2.7", true}));

TEST(AddressListsRead, RefuseWhatIsNotAnAddressOrANetwork) {
  for (const char *bad : {"office-pc", "10.0.0.0/33", "10.0.0.0/", "2001:db8::/129", "1.2.3",
                          "192.0.2.7/8x", "10.0.0.0/-1"}) {
    std::string entry;
    EXPECT_FALSE(AddressListValid(std::string("192.0.2.1, ") + bad, &entry)) << bad;
    EXPECT_EQ(entry, bad);
  }
  EXPECT_TRUE(AddressListValid(" 192.0.2.1 ,10.0.0.0/8,, ::1 "));
}

// The trusted proxies: a list of addresses and networks, with commas or
// blanks; an entry given twice, or one that is no address, refuses it.
TEST(AddressListsRead, TrustedProxiesAreAListOfAddressesAndNetworks) {
  const struct {
    const char *list;
    int ranges;      // -1: refused
    const char *why; // part of the refusal
    const char *in;  // an address inside, when any
    const char *out; // one outside
  } cases[] = {
      {"192.0.2.10", 1, "", "192.0.2.10", "192.0.2.11"},
      {"192.0.2.10,192.0.2.11", 2, "", "192.0.2.11", "192.0.2.12"},
      {"192.0.2.10 192.0.2.11", 2, "", "192.0.2.11", "192.0.2.12"},
      {"192.0.2.0/28, 2001:db8::/64", 2, "", "2001:db8::5", "192.0.2.16"},
      {"192.0.2.10, 192.0.2.10", -1, "given twice", nullptr, nullptr},
      {"192.0.2.10, 192.0.2.10/32", -1, "given twice", nullptr, nullptr},
      {"192.0.2.10, haproxy.example", -1, "\"haproxy.example\" is not an address", nullptr,
       nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.list);
    std::string why;
    const auto ranges = ParseRangeList(c.list, why);
    if (c.ranges < 0) {
      EXPECT_FALSE(ranges);
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
      continue;
    }
    ASSERT_TRUE(ranges) << why;
    EXPECT_EQ(int(ranges->size()), c.ranges);
    EXPECT_TRUE(InRanges(*ranges, *ParseAddress(c.in)));
    EXPECT_FALSE(InRanges(*ranges, *ParseAddress(c.out)));
  }
}

TEST(AddressKeys, OneIpv6MachineCountsAsOneAddress) {
  EXPECT_EQ(ThrottleKey(*ParseAddress("2001:db8:1:2:aaaa::1")),
            ThrottleKey(*ParseAddress("2001:db8:1:2:bbbb::9")));
  EXPECT_NE(ThrottleKey(*ParseAddress("2001:db8:1:2::1")),
            ThrottleKey(*ParseAddress("2001:db8:1:3::1")));
  EXPECT_EQ(ThrottleKey(*ParseAddress("192.0.2.7")), "192.0.2.7");
  EXPECT_TRUE(IsLoopback(*ParseAddress("127.0.0.5")));
  EXPECT_TRUE(IsLoopback(*ParseAddress("::1")));
  EXPECT_FALSE(IsLoopback(*ParseAddress("192.0.2.7")));
}

// ----------------------------------------------------------------- throttle

using Clock = TLoginThrottle::Clock;

using TKind = TLoginThrottle::TAdmission::TKind;

// Admits an attempt, asking again whenever it is told to wait: the time it
// waited, or nothing when it is locked out. `now` moves to its turn.
std::optional<std::chrono::milliseconds> Turn(TLoginThrottle &t, const std::string &name,
                                              const std::string &address, Clock::time_point &now) {
  const Clock::time_point asked = now;
  for (;;) {
    auto a = t.Admit(name, address, now);
    if (a.kind == TKind::Locked)
      return std::nullopt;
    if (a.kind == TKind::Go)
      return std::chrono::duration_cast<std::chrono::milliseconds>(now - asked);
    EXPECT_GT(a.askAgainAt, now);
    now = a.askAgainAt;
  }
}

// Attempts for one name from one address, each failing as soon as its turn
// comes: the waits it had (-1 ms: locked out).
std::vector<std::chrono::milliseconds> FailInTurn(TLoginThrottle &t, const std::string &name,
                                                  const std::string &address, int attempts,
                                                  Clock::time_point &now) {
  std::vector<std::chrono::milliseconds> waits;
  for (int i = 0; i < attempts; ++i) {
    auto wait = Turn(t, name, address, now);
    waits.push_back(wait.value_or(-1ms));
    if (wait)
      t.Failed(name, address, now);
  }
  return waits;
}

TEST(LoginThrottle, FailuresOfANameSpaceItsAttemptsThenLockItWhereTheyCameFrom) {
  TLoginThrottle t;
  Clock::time_point now{};
  auto waits = FailInTurn(t, "demo", "192.0.2.7", 11, now);
  // Three free failures, then doubling waits up to 16 s; the tenth failure
  // locks the name at that address.
  const std::vector<std::chrono::milliseconds> expected = {
      0ms, 0ms, 0ms, 1000ms, 2000ms, 4000ms, 8000ms, 16000ms, 16000ms, 16000ms, -1ms};
  EXPECT_EQ(waits, expected);
  // Locked there for 15 minutes, whatever the case of the name...
  auto locked = t.Admit("DEMO", "192.0.2.7", now + 14min);
  EXPECT_EQ(locked.kind, TKind::Locked);
  EXPECT_TRUE(locked.nameLocked);
  EXPECT_EQ(locked.lockedFor, 1min);
  // ...but not at another address, nor for another name at this one.
  EXPECT_EQ(t.Admit("demo", "198.51.100.1", now).kind, TKind::Go);
  t.Cancelled("demo", "198.51.100.1", now);
  EXPECT_EQ(t.Admit("colleague", "192.0.2.7", now + 16s).kind, TKind::Go);
  t.Cancelled("colleague", "192.0.2.7", now + 16s);
  // Then the name starts afresh.
  EXPECT_EQ(t.Admit("demo", "192.0.2.7", now + 16min).kind, TKind::Go);
}

// Many failures from an address lock it for the names that failed there;
// a name that has not (a colleague in the same office) goes at once, and
// its first failure puts it under the lock too. The administrator's
// address unlock lifts the lock.
TEST(LoginThrottle, ManyFailuresFromAnAddressLockItForTheNamesThatFailedThere) {
  TLoginThrottle t;
  Clock::time_point now{};
  for (int i = 0; i < 20; ++i)
    FailInTurn(t, "user" + std::to_string(i), "192.0.2.7", 1, now);
  // Twenty failures: past the address's free ones, but only for the names
  // that failed.
  EXPECT_EQ(t.Admit("user1", "192.0.2.7", now).kind, TKind::Wait);
  const auto clean = t.Admit("demo", "192.0.2.7", now);
  EXPECT_EQ(clean.kind, TKind::Go);
  EXPECT_FALSE(clean.addressSpaced);
  t.Succeeded("demo", "192.0.2.7", now);
  for (int i = 20; i < 40; ++i)
    FailInTurn(t, "user" + std::to_string(i % 20), "192.0.2.7", 1, now);
  auto locked = t.Admit("user1", "192.0.2.7", now);
  EXPECT_EQ(locked.kind, TKind::Locked);
  EXPECT_FALSE(locked.nameLocked);
  EXPECT_EQ(t.Admit("colleague", "192.0.2.7", now).kind, TKind::Go);
  t.Failed("colleague", "192.0.2.7", now);
  EXPECT_EQ(t.Admit("colleague", "192.0.2.7", now).kind, TKind::Locked);
  EXPECT_EQ(t.Admit("user1", "198.51.100.1", now).kind, TKind::Go);
  t.Cancelled("user1", "198.51.100.1", now);

  EXPECT_FALSE(t.UnlockAddress("192.0.2.7", std::chrono::system_clock::now() - 1h));
  EXPECT_FALSE(t.UnlockAddress("198.51.100.1", std::chrono::system_clock::now()));
  EXPECT_TRUE(t.UnlockAddress("192.0.2.7", std::chrono::system_clock::now()));
  EXPECT_EQ(t.AddressFailures("192.0.2.7", now), 0);
  EXPECT_EQ(t.Admit("user1", "192.0.2.7", now).kind, TKind::Go);
}

TEST(LoginThrottle, ABurstSentAtOnceIsCheckedLikeASequence) {
  TLoginThrottle t;
  const Clock::time_point now{};
  std::vector<TLoginThrottle::TAdmission> burst;
  for (int i = 0; i < 10; ++i)
    burst.push_back(t.Admit("demo", "192.0.2.7", now));
  // The free failures' worth at once, the rest one at a time.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(burst[static_cast<std::size_t>(i)].kind, i < 3 ? TKind::Go : TKind::Wait) << i;
  for (int i = 0; i < 3; ++i)
    t.Failed("demo", "192.0.2.7", now);
  // Three failures: the next attempt a second after them, and only one.
  EXPECT_EQ(t.Admit("demo", "192.0.2.7", now + 999ms).kind, TKind::Wait);
  EXPECT_EQ(t.Admit("demo", "192.0.2.7", now + 1s).kind, TKind::Go);
  EXPECT_EQ(t.Admit("demo", "192.0.2.7", now + 10s).kind, TKind::Wait);
  t.Failed("demo", "192.0.2.7", now + 10s);
  EXPECT_EQ(t.Admit("demo", "192.0.2.7", now + 11s).kind, TKind::Wait);
  EXPECT_EQ(t.Admit("demo", "192.0.2.7", now + 12s).kind, TKind::Go);
}

TEST(LoginThrottle, ABurstOfTheRightPasswordGoesOnOnceOneSucceeds) {
  TLoginThrottle t;
  Clock::time_point now{};
  FailInTurn(t, "demo", "192.0.2.7", 3, now); // a typo, three times
  EXPECT_EQ(t.Admit("demo", "192.0.2.7", now + 1s).kind, TKind::Go);
  EXPECT_EQ(t.Admit("demo", "192.0.2.7", now + 1s).kind, TKind::Wait);
  t.Succeeded("demo", "192.0.2.7", now + 1s);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(t.Admit("demo", "192.0.2.7", now + 1s).kind, TKind::Go) << i;
}

TEST(LoginThrottle, ASuccessForgivesTheNameButNotTheAddress) {
  TThrottlePolicy name, address;
  address.freeFailures = 5;
  address.blockAfter = 6;
  TLoginThrottle t(name, address);
  Clock::time_point now{};
  FailInTurn(t, "demo", "192.0.2.7", 5, now);
  ASSERT_TRUE(Turn(t, "demo", "192.0.2.7", now));
  t.Succeeded("demo", "192.0.2.7", now);
  // The name waits no more...
  EXPECT_EQ(t.Admit("demo", "192.0.2.7", now).kind, TKind::Go);
  t.Cancelled("demo", "192.0.2.7", now);
  // ...but the address keeps its five failures: one more locks it.
  ASSERT_TRUE(Turn(t, "colleague", "192.0.2.7", now));
  t.Failed("colleague", "192.0.2.7", now);
  EXPECT_EQ(t.Admit("colleague", "192.0.2.7", now + 1s).kind, TKind::Locked);
  EXPECT_EQ(t.Admit("someone", "192.0.2.7", now + 1s).kind, TKind::Go); // failed nothing there
  t.Cancelled("someone", "192.0.2.7", now + 1s);
  EXPECT_EQ(t.AddressFailures("192.0.2.7", now), 6);
  EXPECT_EQ(t.AddressFailures("198.51.100.1", now), 0);
}

TEST(LoginThrottle, UnlockForgetsTheNamesFailuresBeforeItAtEveryAddress) {
  TLoginThrottle t;
  Clock::time_point now{};
  FailInTurn(t, "demo", "192.0.2.7", 10, now);
  FailInTurn(t, "demo", "198.51.100.1", 10, now);
  FailInTurn(t, "colleague", "192.0.2.7", 10, now);
  // An unlock from before the failures lifts nothing.
  EXPECT_FALSE(t.Unlock("Demo", std::chrono::system_clock::now() - 1h));
  EXPECT_EQ(t.Admit("demo", "192.0.2.7", now).kind, TKind::Locked);
  EXPECT_TRUE(t.Unlock("Demo", std::chrono::system_clock::now()));
  // (The address's own spacing still holds for its 16 seconds.)
  now += 16s;
  EXPECT_EQ(t.Admit("demo", "192.0.2.7", now).kind, TKind::Go);
  EXPECT_EQ(t.Admit("demo", "198.51.100.1", now).kind, TKind::Go);
  EXPECT_EQ(t.Admit("colleague", "192.0.2.7", now).kind, TKind::Locked);
}

TEST(LoginThrottle, OldFailuresAreForgottenAndTheRecordsStayBounded) {
  TLoginThrottle t(TThrottlePolicy{}, TLoginThrottle::DefaultAddressPolicy(), 100);
  Clock::time_point now{};
  FailInTurn(t, "demo", "192.0.2.7", 5, now);
  EXPECT_EQ(t.Admit("demo", "192.0.2.7", now).kind, TKind::Wait);
  EXPECT_EQ(t.Admit("demo", "192.0.2.7", now + 16min).kind, TKind::Go);
  t.Cancelled("demo", "192.0.2.7", now + 16min);
  // A spray of names, each failing once: the records are pruned to the
  // bound, and the names failing most recently are kept.
  now += 20min;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "user" + std::to_string(i);
    const std::string address = "198.51.100." + std::to_string(i % 250);
    ASSERT_TRUE(Turn(t, name, address, now));
    t.Failed(name, address, now);
    now += 1ms;
  }
  EXPECT_LE(t.Records(), 2u * 100u);
}

// Addresses that logged someone in within a day (and failed little) come
// first, then those without failures, then the rest.
TEST(LoginThrottle, AddressesTakeTheirTurnByWhatTheyDid) {
  TLoginThrottle t;
  Clock::time_point now{};
  EXPECT_EQ(t.AddressRank("192.0.2.1", now), 1);
  ASSERT_TRUE(Turn(t, "demo", "192.0.2.1", now));
  t.Succeeded("demo", "192.0.2.1", now);
  EXPECT_EQ(t.AddressRank("192.0.2.1", now), 0);
  FailInTurn(t, "demo", "192.0.2.1", 2, now); // a typo or two
  EXPECT_EQ(t.AddressRank("192.0.2.1", now), 0);
  // A day later the success is old and the typos forgotten.
  EXPECT_EQ(t.AddressRank("192.0.2.1", now + 25h), 1);
  FailInTurn(t, "x", "198.51.100.1", 1, now);
  EXPECT_EQ(t.AddressRank("198.51.100.1", now), 2);
  FailInTurn(t, "y", "192.0.2.1", 10, now); // many failures outweigh the success
  EXPECT_EQ(t.AddressRank("192.0.2.1", now), 2);
}

// New user names: at most 64 characters, printable, nothing invisible.
TEST(UserNames, RefuseWhatIsTooLongOrShowsNothing) {
  const struct {
    std::string name;
    bool accepted;
  } cases[] = {
      {"demo", true},
      {"Anna-Lena O'Brien", true},
      {"Zo\xc3\xab M\xc3\xbcller", true}, // Zoë Müller
      {"\xe7\x94\xb0\xe4\xb8\xad", true}, // 田中
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
      {std::string(100000, 'a'), false},
      {[] {
         std::string s;
         for (int i = 0; i < 64; ++i)
           s += "\xc3\xab";
         return s;
       }(),
       true}, // 64 characters of two bytes
      {"", false},
      {"   ", false},
      {"ad\xe2\x80\x8bmin", false}, // zero-width space
      {"ad\xe2\x80\x8dmin", false}, // zero-width joiner
      {"\xe2\x80\xae"
       "admin",
       false},                          // right-to-left override
      {"ad\xc2\xadmin", false},         // soft hyphen
      {"admin\xef\xbb\xbf", false},     // byte-order mark
      {"ad\xc2\xa0min", false},         // no-break space
      {"ad\xe3\x85\xa4min", false},     // Hangul filler
      {"admin\xef\xb8\x8f", false},     // variation selector
      {"ad\xf3\xa0\x80\x81min", false}, // a tag character
      {"ad\xc2\x85min", false},         // a C1 control
      {"Tab\tName", false},
      {"Esc\x1b[2J", false},
      {"ad\xffmin", false},     // not UTF-8
      {"ad\xc0\xafmin", false}, // an overlong form
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name.substr(0, 80));
    EXPECT_EQ(UserNameProblem(c.name).empty(), c.accepted) << UserNameProblem(c.name);
  }
}

// The lock's answer counts whole minutes, rounded up, at least one.
TEST(LoginThrottle, ALockedAnswerGivesTheMinutesLeft) {
  const struct {
    Clock::duration left;
    const char *answer;
  } cases[] = {{15min, "-797:15"}, {14min + 1s, "-797:15"}, {61s, "-797:2"},
               {60s, "-797:1"},    {1s, "-797:1"},          {0s, "-797:1"}};
  for (const auto &c : cases)
    EXPECT_EQ(LockedAnswer(c.left), c.answer);
}

// ---------------------------------------------------------------- XML shape

std::string Envelope(const std::string &body, const std::string &extraNamespaces = {}) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" " +
         extraNamespaces + "xmlns:ns=\"urn:qeltavrowsIntf-IQELTavroWS\"><SOAP-ENV:Body>" + body +
         "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::string Repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

struct TShapeCase {
  const char *what;
  std::string body;
  const char *refusal; // part of the message; "" when accepted
};

void PrintTo(const TShapeCase &c, std::ostream *os) { *os << c.what; }

class XmlShape : public ::testing::TestWithParam<TShapeCase> {};

TEST_P(XmlShape, IsCheckedBeforeParsing) {
  const auto &c = GetParam();
  auto problem = CheckXmlBounds(c.body);
  if (!*c.refusal)
    EXPECT_FALSE(problem) << *problem;
  else {
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(c.refusal), std::string::npos) << *problem;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlShape,
    ::testing::Values(
        TShapeCase{"a real request",
                   Envelope("<ns:login2><username xsi:type=\"xsd:string\">demo</username>"
                            "<password>d&gt;<![CDATA[<<<]]></password><credentials/></ns:login2>"),
                   ""},
        TShapeCase{"quoted values and comments hide their markup",
                   Envelope("<!-- <a><b><c> --><ns:isReady a='x<y>z' b=\"/>\"/>"), ""},
        TShapeCase{"many namespace declarations",
                   Envelope("<ns:isReady " + Repeat("xmlns:b=\"urn:b\" ", 20) + "/>",
                            Repeat("xmlns:a=\"urn:a\" ", 20)),
                   "namespace declarations"},
        TShapeCase{"namespace declarations spread over elements",
                   Envelope(Repeat("<x xmlns=\"urn:x\"/>", 40)), "namespace declarations"},
        TShapeCase{"deep nesting", Envelope(Repeat("<x>", 40) + Repeat("</x>", 40)), "deep"},
        TShapeCase{"many elements", Envelope(Repeat("<x/>", 5000)), "elements"},
        TShapeCase{"many attributes", Envelope("<x " + Repeat("a=\"1\" ", 40) + "/>"),
                   "attributes"},
        TShapeCase{"a long name", Envelope("<" + std::string(300, 'n') + "/>"), "name"},
        TShapeCase{"a document type",
                   "<!DOCTYPE x [<!ENTITY a \"aaaa\">]>" + Envelope("<ns:isReady/>"),
                   "document type"}),
    [](const auto &info) {
      std::string name;
      for (char c : std::string(info.param.what))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

} // namespace

// ------------------------------------------------------------ store errors

TEST(StoreErrors, TellAFullDatabaseAndAReadOnlyOneFromOtherFailures) {
  char folder[] = "/tmp/tavro-store-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/t.db";
  {
    TDb db(path, true);
    db.ExecScript("CREATE TABLE t(x BLOB)");
    // A database that may not grow stands for a full disk.
    db.ExecScript("PRAGMA max_page_count = 8");
    EStoreError::Kind kind = EStoreError::Kind::Other;
    try {
      for (int i = 0; i < 100; ++i)
        db.Prepare("INSERT INTO t VALUES(zeroblob(4096))").Run();
    } catch (const EStoreError &e) {
      kind = e.ErrorKind();
    }
    EXPECT_EQ(kind, EStoreError::Kind::DiskFull);
  }
  {
    TDb db(path, false);
    db.ExecScript("PRAGMA query_only = 1");
    try {
      db.Prepare("INSERT INTO t VALUES(1)").Run();
      ADD_FAILURE() << "written";
    } catch (const EStoreError &e) {
      EXPECT_EQ(e.ErrorKind(), EStoreError::Kind::ReadOnly) << e.what();
    }
    try {
      db.Prepare("SELECT * FROM nowhere").Step();
      ADD_FAILURE() << "read";
    } catch (const EStoreError &e) {
      EXPECT_EQ(e.ErrorKind(), EStoreError::Kind::Other) << e.what();
    }
  }
  std::filesystem::remove_all(folder);
}

TEST(LoginThrottle, AnAttemptWaitingForItsNamesTurnHoldsUpNoOtherName) {
  TLoginThrottle t;
  Clock::time_point now{};
  FailInTurn(t, "demo", "192.0.2.7", 5, now);
  EXPECT_EQ(t.Admit("demo", "192.0.2.7", now).kind, TKind::Wait);
  // The address has failed too, but too few times to be spaced.
  EXPECT_EQ(t.Admit("colleague", "192.0.2.7", now).kind, TKind::Go);
}
