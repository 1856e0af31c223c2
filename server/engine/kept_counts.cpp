/*
 * Keeps shared, immutable results in one list ordered from most to least recently used. Two
 * multimaps map a key's settings string to list positions, one for base figures and one for set
 * listening. A hit moves to the front by splice, which leaves every iterator stored in the indexes
 * valid. Keeping pushes to the front and then drops from the back until the held bytes fit the
 * budget. One mutex guards the list, both indexes and the counters.
 */
#include "server/engine/kept_counts.h"

#include <algorithm>

namespace tavro::engine {

// Flag lists match only with the same count and, pair by pair, the same size; equal addresses skip
// the byte compare, so flags that are the very same bytes are matched without reading them.
bool TBaseKey::SameFlags(const TBaseKey &other) const {
  if (flags.size() != other.flags.size())
    return false;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    const TFlagsRef &a = flags[i], &b = other.flags[i];
    if (a.size != b.size)
      return false;
    if (a.data != b.data && !std::equal(a.data, a.data + a.size, b.data))
      return false;
  }
  return true;
}

// Estimates an entry's footprint: the key object, its settings bytes, and each flag reference with
// its bytes, counted even when those bytes are shared with others.
std::size_t TBaseKey::Bytes() const {
  std::size_t n = sizeof(*this) + settings.size();
  for (const TFlagsRef &f : flags)
    n += sizeof f + f.size;
  return n;
}

std::shared_ptr<const TBaseFigures> TKeptCounts::Base(const TBaseKey &key) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Several keys can share settings and differ only in flags, so every entry under these settings
  // is compared.
  auto [from, to] = m_bases.equal_range(key.settings);
  for (auto it = from; it != to; ++it)
    if (it->second->key.SameFlags(key)) {
      m_entries.splice(m_entries.begin(), m_entries, it->second);
      ++m_hits;
      return it->second->base;
    }
  ++m_misses;
  return nullptr;
}

void TKeptCounts::KeepBase(TBaseKey key, std::shared_ptr<const TBaseFigures> figures) {
  // The flags the key only points at are copied, outside the lock.
  for (TFlagsRef &f : key.flags)
    if (!f.owner) {
      // Copied so that the kept key never points at bytes the caller may later free or change.
      auto copy = std::make_shared<const std::vector<std::uint8_t>>(f.data, f.data + f.size);
      f.data = copy->data();
      f.owner = std::move(copy);
    }
  TEntry entry;
  // Sized before the lock is taken: the key after its flags are copied, plus the figure vectors by
  // element count.
  entry.bytes = key.Bytes() + sizeof(TBaseFigures) + figures->pop.size() * sizeof(TPopAcc) +
                figures->all.size() * sizeof(TAllAcc);
  entry.key = std::move(key);
  entry.base = std::move(figures);
  std::lock_guard<std::mutex> lock(m_mutex);
  // Two requests missing the same figures at once both count them; the
  // later one's copy is dropped.
  auto [from, to] = m_bases.equal_range(entry.key.settings);
  for (auto it = from; it != to; ++it)
    if (it->second->key.SameFlags(entry.key))
      return;
  keep(std::move(entry), m_bases);
}

std::shared_ptr<const std::vector<std::int32_t>> TKeptCounts::findSet(const std::string &key) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (auto it = m_sets.find(key); it != m_sets.end()) {
    m_entries.splice(m_entries.begin(), m_entries, it->second);
    ++m_hits;
    return it->second->set;
  }
  ++m_misses;
  return nullptr;
}

std::shared_ptr<const std::vector<std::int32_t>>
TKeptCounts::keepSet(const std::string &key,
                     std::shared_ptr<const std::vector<std::int32_t>> made) {
  TEntry entry;
  entry.key.settings = key;
  entry.bytes = entry.key.Bytes() + made->size() * sizeof(std::int32_t);
  entry.set = made;
  std::lock_guard<std::mutex> lock(m_mutex);
  // Another thread kept the same set after this one missed; its copy is returned so every caller
  // shares one vector, and `made` is dropped.
  if (auto it = m_sets.find(key); it != m_sets.end())
    return it->second->set;
  keep(std::move(entry), m_sets);
  return made;
}

void TKeptCounts::keep(TEntry entry,
                       std::unordered_multimap<std::string, TEntries::iterator> &index) {
  // An entry larger than the whole budget is not kept; keeping it would empty the list.
  if (entry.bytes > m_budget)
    return;
  m_bytes += entry.bytes;
  m_entries.push_front(std::move(entry));
  index.emplace(m_entries.front().key.settings, m_entries.begin());
  dropBeyondBudget();
}

void TKeptCounts::dropBeyondBudget() {
  while (m_bytes > m_budget) {
    const auto last = std::prev(m_entries.end());
    // Entries with base figures are indexed in m_bases and the rest in m_sets; only the index item
    // pointing at this very entry is erased, since others may share its settings.
    auto &index = last->base ? m_bases : m_sets;
    auto [from, to] = index.equal_range(last->key.settings);
    for (auto it = from; it != to; ++it)
      if (it->second == last) {
        index.erase(it);
        break;
      }
    m_bytes -= last->bytes;
    m_entries.erase(last);
  }
}

std::size_t TKeptCounts::Hits() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_hits;
}

std::size_t TKeptCounts::Misses() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_misses;
}

std::size_t TKeptCounts::HeldBytes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bytes;
}

} // namespace tavro::engine
