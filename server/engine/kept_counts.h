#pragma once
// Counts of a survey model kept between requests: what a Standard Report
// counted that no reporting station changes.
//
// The data pump asks the same report once per station: its population,
// sample and all-radio figures, and each respondent's listening to the
// report's station set, are the same in every one of those calls. The
// station passes (station_count.cpp) keep them here after the first call
// and from then on count only the listeners of the reporting station.
//
// Base figures are keyed by everything they are counted from: a byte string
// of the request's settings (listening, surveys, breakdown values, area,
// listener filters, commercial stations, which figures are wanted) and the
// per-respondent flags (who the request admits, who is in each audience of
// a breakdown). Flags are matched by address when they are the very same
// bytes (an audience from the model's compiled-audience cache, which an
// entry keeps alive) and by content otherwise, so a rebuilt audience or a
// request compiled afresh finds its entry and nothing stale is handed out.
// Set listening is keyed by the listening counted and the station set.
//
// Each model owns one of these (TSurveyModel::KeptCounts), so a new survey
// wave starts empty. Thread-safe; entries are immutable once made and
// shared, and the least recently used are dropped beyond a byte budget.

#include "server/engine/count.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavro::engine {

/// Per-respondent flags a key refers to: `data` .. `data + size`, held
/// alive by `owner` when the key is kept (without one, a kept key copies
/// them).
struct TFlagsRef {
  std::shared_ptr<const void> owner;
  const std::uint8_t *data = nullptr;
  std::size_t size = 0;
};

struct TBaseKey {
  std::string settings;
  std::vector<TFlagsRef> flags;

  /// Appends the bytes of a trivially copyable value to the settings.
  template <class T>
  void Put(const T &v) {
    settings.append(reinterpret_cast<const char *>(&v), sizeof v);
  }
  bool SameFlags(const TBaseKey &other) const;
  std::size_t Bytes() const;
};

/// The figures of a request that no reporting station changes.
struct TBaseFigures {
  std::vector<TPopAcc> pop;
  std::vector<TAllAcc> all;
};

class TKeptCounts {
public:
  /// 64 MiB: the demo's data pump at 100,000 respondents per survey and
  /// eight surveys keeps about 35 MiB (counting the audiences' flags its
  /// keys share with the compiled-audience cache).
  static constexpr std::size_t kDefaultBudget = std::size_t(64) << 20;

  explicit TKeptCounts(std::size_t budgetBytes = kDefaultBudget) : m_budget(budgetBytes) {}

  /// The base figures kept for `key`, nullptr when none are.
  std::shared_ptr<const TBaseFigures> Base(const TBaseKey &key);
  /// Keeps base figures for `key` (copying the flags it does not own).
  void KeepBase(TBaseKey key, std::shared_ptr<const TBaseFigures> figures);

  /// Each respondent's counted quarter-hours of the station set the key
  /// names, kept or made now by `make`.
  template <class Make>
  std::shared_ptr<const std::vector<std::int32_t>> SetListening(const std::string &key,
                                                                Make &&make) {
    if (auto kept = findSet(key))
      return kept;
    auto made = std::make_shared<const std::vector<std::int32_t>>(make());
    return keepSet(key, std::move(made));
  }

  /// Counters for tests and the log.
  std::size_t Hits() const;
  std::size_t Misses() const;
  std::size_t HeldBytes() const;

private:
  struct TEntry {
    TBaseKey key; // set listening: the settings alone
    std::shared_ptr<const TBaseFigures> base;
    std::shared_ptr<const std::vector<std::int32_t>> set;
    std::size_t bytes = 0;
  };
  using TEntries = std::list<TEntry>;

  std::shared_ptr<const std::vector<std::int32_t>> findSet(const std::string &key);
  std::shared_ptr<const std::vector<std::int32_t>>
  keepSet(const std::string &key, std::shared_ptr<const std::vector<std::int32_t>> made);
  void keep(TEntry entry, std::unordered_multimap<std::string, TEntries::iterator> &index);
  void dropBeyondBudget();

  mutable std::mutex m_mutex;
  TEntries m_entries; // most recently used first
  std::unordered_multimap<std::string, TEntries::iterator> m_bases, m_sets;
  std::size_t m_budget;
  std::size_t m_bytes = 0, m_hits = 0, m_misses = 0;
};

} // namespace tavro::engine
