// The model's kept counts (kept_counts.h): base figures found by their
// settings and by the content of their respondent flags wherever those
// live, never for flags or settings that differ; set listening made once
// per key; the oldest entries dropped beyond the byte budget. And the
// exact sums (TSum, count.h) the kept figures and every count are made of.

#include "server/engine/kept_counts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace tavro::engine;

namespace {

TBaseKey KeyOf(const std::string &settings, const std::vector<std::uint8_t> &flags,
               std::shared_ptr<const void> owner = nullptr) {
  TBaseKey key;
  key.settings = settings;
  key.flags.push_back({std::move(owner), flags.data(), flags.size()});
  return key;
}

std::shared_ptr<const TBaseFigures> FiguresOf(double pop) {
  auto f = std::make_shared<TBaseFigures>();
  f->pop.push_back({TSum::Weight(pop), 1});
  f->all.push_back({TSum::Weight(pop / 2), TSum::Weight(pop), TSum()});
  return f;
}

TEST(KeptCountsTest, BaseFiguresAreFoundByTheirSettingsAndFlagContent) {
  TKeptCounts kept;
  std::vector<std::uint8_t> flags(1000, 0);
  for (std::size_t r = 0; r < flags.size(); r += 3)
    flags[r] = 1;
  kept.KeepBase(KeyOf("rows", flags), FiguresOf(42));
  flags.assign(flags.size(), 7); // the request's own flags go away after it

  std::vector<std::uint8_t> same(1000, 0);
  for (std::size_t r = 0; r < same.size(); r += 3)
    same[r] = 1;
  std::vector<std::uint8_t> oneMore = same;
  oneMore[998] = 1;
  const std::vector<std::uint8_t> shorter(same.begin(), same.end() - 1);
  struct TCase {
    const char *name;
    TBaseKey key;
    bool found;
  };
  const TCase cases[] = {
      {"the same flags elsewhere", KeyOf("rows", same), true},
      {"one respondent more", KeyOf("rows", oneMore), false},
      {"one respondent fewer at the end", KeyOf("rows", shorter), false},
      {"other settings", KeyOf("rowz", same), false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = kept.Base(c.key);
    ASSERT_EQ(got != nullptr, c.found);
    if (got) {
      EXPECT_EQ(got->pop.at(0).pop.Value(), 42);
    }
  }
  EXPECT_EQ(kept.Hits(), 1u);
  EXPECT_EQ(kept.Misses(), 3u);
}

TEST(KeptCountsTest, SharedFlagsAreMatchedWhereTheyLive) {
  // Flags with an owner (an audience of the compiled-audience cache) are
  // kept by reference: the entry holds them alive, unchanged.
  TKeptCounts kept;
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(500, 1);
  kept.KeepBase(KeyOf("a", *shared, shared), FiguresOf(1));
  const std::vector<std::uint8_t> *where = shared.get();
  shared.reset();
  EXPECT_NE(kept.Base(KeyOf("a", *where)), nullptr);
  EXPECT_EQ(kept.Base(KeyOf("a", std::vector<std::uint8_t>(500, 0))), nullptr);
}

TEST(KeptCountsTest, SetListeningIsMadeOncePerKey) {
  TKeptCounts kept;
  int made = 0;
  auto make = [&] {
    ++made;
    return std::vector<std::int32_t>(10, made);
  };
  const auto first = kept.SetListening("work", make);
  const auto again = kept.SetListening("work", make);
  const auto other = kept.SetListening("dab", make);
  EXPECT_EQ(made, 2);
  EXPECT_EQ(first, again);
  EXPECT_EQ(first->at(0), 1);
  EXPECT_EQ(other->at(0), 2);
}

TEST(KeptCountsTest, TheLeastRecentlyUsedGoBeyondTheBudget) {
  const std::vector<std::uint8_t> flags(4000, 1);
  const std::size_t one = KeyOf("k0", flags).Bytes();
  TKeptCounts kept(3 * one + 600); // room for about three entries
  for (int k = 0; k < 3; ++k)
    kept.KeepBase(KeyOf("k" + std::to_string(k), flags), FiguresOf(k));
  ASSERT_NE(kept.Base(KeyOf("k0", flags)), nullptr); // now the most recent
  kept.KeepBase(KeyOf("k3", flags), FiguresOf(3));
  EXPECT_LE(kept.HeldBytes(), 3 * one + 600);
  EXPECT_NE(kept.Base(KeyOf("k0", flags)), nullptr);
  EXPECT_EQ(kept.Base(KeyOf("k1", flags)), nullptr) << "the least recently used";
  EXPECT_NE(kept.Base(KeyOf("k3", flags)), nullptr);
  TKeptCounts tiny(10);
  tiny.KeepBase(KeyOf("big", flags), FiguresOf(1));
  EXPECT_EQ(tiny.Base(KeyOf("big", flags)), nullptr) << "larger than the whole budget";
  EXPECT_EQ(tiny.HeldBytes(), 0u);
}

TEST(ExactSums, WeightsAreTakenExactlyAndSumsInAnyOrderAgree) {
  // Weights of 1/8 and more are held exactly, whatever their fraction.
  for (double w :
       {0.125, 1.0, 121.433, 121.43300000000001, 2999.75, 1.0 / 3, 65536.0 + 1.0 / 7, -4.5, 0.0})
    EXPECT_EQ(TSum::Weight(w).Value(), w) << w;
  // Smaller ones lose only what lies below 2^-56.
  for (double w : {1e-3, 1.0 / 3000, 1e-9}) {
    SCOPED_TRACE(w);
    EXPECT_LE(w - TSum::Weight(w).Value(), std::ldexp(1.0, -56));
    EXPECT_GE(w - TSum::Weight(w).Value(), 0.0);
  }
  EXPECT_EQ(TSum::Weight(1e-30).Value(), 0.0);
  // Beyond any population, or not a number: held at 2^40, so sums stay
  // whole.
  for (double w :
       {1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(TSum::Weight(w).Value(), std::ldexp(1.0, 40)) << w;
  EXPECT_EQ(TSum::Weight(3.5) * 6, TSum::Weight(21.0));

  // Weight times quarter-hours over many respondents, added in any order
  // and split anywhere: the same bits; in doubles they would differ.
  std::mt19937 random(42);
  std::uniform_real_distribution<double> weight(0.3, 5000.0);
  std::uniform_int_distribution<int> quarterHours(0, 672);
  std::vector<std::pair<double, int>> terms(20000);
  for (auto &t : terms)
    t = {weight(random), quarterHours(random)};
  auto sum = [&](std::size_t split) {
    TSum first, second;
    for (std::size_t i = 0; i < terms.size(); ++i)
      (i < split ? first : second) += TSum::Weight(terms[i].first) * terms[i].second;
    return second + first;
  };
  const TSum want = sum(0);
  bool doublesDiffer = false;
  double inOrder = 0;
  for (const auto &t : terms)
    inOrder += t.first * t.second;
  for (int round = 0; round < 5; ++round) {
    std::shuffle(terms.begin(), terms.end(), random);
    EXPECT_EQ(sum(terms.size() / (round + 2)), want) << "round " << round;
    double shuffled = 0;
    for (const auto &t : terms)
      shuffled += t.first * t.second;
    doublesDiffer |= shuffled != inOrder;
  }
  EXPECT_TRUE(doublesDiffer) << "the terms are not ones whose order would matter";
  EXPECT_NEAR(want.Value(), inOrder, 1e-12 * inOrder);
}

} // namespace
