// The service's guards as plain functions: address lists, the log-in
// throttle (on a clock of the test's own) and the XML shape check.

#include "server/login_throttle.h"
#include "server/net_address.h"
#include "server/store.h"
#include "server/xml_bounds.h"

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

// Attempts for one name from one address, each failing as soon as its turn
// comes: the waits it had.
std::vector<std::chrono::milliseconds> FailInTurn(TLoginThrottle &t, const std::string &name,
                                                  const std::string &address, int attempts,
                                                  Clock::time_point &now) {
  std::vector<std::chrono::milliseconds> waits;
  for (int i = 0; i < attempts; ++i) {
    auto turn = t.Admit(name, address, now);
    if (!turn) {
      waits.push_back(-1ms);
      continue;
    }
    waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(*turn - now));
    now = *turn;
    t.Failed(name, address, now);
  }
  return waits;
}

TEST(LoginThrottle, FailuresOfANameSpaceItsAttemptsThenRefuseThemForAWhile) {
  TLoginThrottle t;
  Clock::time_point now{};
  auto waits = FailInTurn(t, "demo", "192.0.2.7", 11, now);
  // Three free failures, then doubling waits up to 16 s; the tenth failure
  // blocks the name.
  const std::vector<std::chrono::milliseconds> expected = {
      0ms, 0ms, 0ms, 1000ms, 2000ms, 4000ms, 8000ms, 16000ms, 16000ms, 16000ms, -1ms};
  EXPECT_EQ(waits, expected);
  // Blocked even with the right password, from anywhere, for 15 minutes.
  EXPECT_FALSE(t.Admit("DEMO", "198.51.100.1", now + 14min));
  // Then the name starts afresh.
  EXPECT_EQ(t.Admit("demo", "198.51.100.1", now + 16min), now + 16min);
}

TEST(LoginThrottle, OtherNamesAndAddressesAreNotSlowedDown) {
  TLoginThrottle t;
  Clock::time_point now{};
  FailInTurn(t, "demo", "192.0.2.7", 8, now);
  EXPECT_EQ(t.Admit("colleague", "198.51.100.1", now), now);
  // The same address with another name counts the address's failures only,
  // which allow more.
  EXPECT_EQ(t.Admit("colleague", "192.0.2.7", now), now);
}

TEST(LoginThrottle, ABurstSentAtOnceIsSpacedLikeASequence) {
  TLoginThrottle t;
  const Clock::time_point now{};
  std::vector<std::optional<Clock::time_point>> turns;
  for (int i = 0; i < 10; ++i)
    turns.push_back(t.Admit("demo", "192.0.2.7", now));
  // Each attempt still being checked counts as a failure for the next.
  EXPECT_EQ(turns[0], now);
  EXPECT_EQ(turns[2], now);
  EXPECT_EQ(turns[3], now + 1s);
  EXPECT_EQ(turns[4], now + 3s);
  EXPECT_EQ(turns[5], now + 7s);
  EXPECT_EQ(turns[6], now + 15s);
  // Waits beyond 30 s are refused outright.
  EXPECT_FALSE(turns[7]);
  EXPECT_FALSE(turns[9]);
}

TEST(LoginThrottle, ASuccessForgivesTheNameButNotTheAddress) {
  TThrottlePolicy name, address;
  address.freeFailures = 5;
  address.blockAfter = 6;
  TLoginThrottle t(name, address);
  Clock::time_point now{};
  FailInTurn(t, "demo", "192.0.2.7", 5, now);
  auto turn = t.Admit("demo", "192.0.2.7", now);
  ASSERT_TRUE(turn);
  now = *turn;
  t.Succeeded("demo", "192.0.2.7", now);
  // The name waits no more...
  EXPECT_EQ(t.Admit("demo", "198.51.100.1", now), now);
  t.Cancelled("demo", "198.51.100.1", now);
  // ...but the address keeps its five failures: one more blocks it.
  turn = t.Admit("colleague", "192.0.2.7", now);
  ASSERT_TRUE(turn);
  t.Failed("colleague", "192.0.2.7", *turn);
  EXPECT_FALSE(t.Admit("someone", "192.0.2.7", *turn + 1s));
}

TEST(LoginThrottle, OldFailuresAreForgottenAndTheRecordsStayBounded) {
  TLoginThrottle t(TThrottlePolicy{}, TLoginThrottle::DefaultAddressPolicy(), 100);
  Clock::time_point now{};
  FailInTurn(t, "demo", "192.0.2.7", 5, now);
  EXPECT_GT(*t.Admit("demo", "192.0.2.7", now) - now, 0ms);
  t.Cancelled("demo", "192.0.2.7", now);
  EXPECT_EQ(t.Admit("demo", "192.0.2.7", now + 16min), now + 16min);
  t.Cancelled("demo", "192.0.2.7", now + 16min);
  // A spray of names, each failing once: the records are pruned to the
  // bound, and the names failing most recently are kept.
  now += 20min;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "user" + std::to_string(i);
    const std::string address = "198.51.100." + std::to_string(i % 250);
    t.Admit(name, address, now);
    t.Failed(name, address, now);
    now += 1ms;
  }
  EXPECT_LE(t.Records(), 2u * 100u);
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
  auto waiting = t.Admit("demo", "192.0.2.7", now);
  ASSERT_TRUE(waiting);
  EXPECT_GT(*waiting, now);
  // The address has failed too, but too few times to be spaced.
  EXPECT_EQ(t.Admit("colleague", "192.0.2.7", now), now);
}
