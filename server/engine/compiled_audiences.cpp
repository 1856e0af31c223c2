/*
 * Compiles an audience's selection string into prepared or-parts, a per-respondent admission
 * vector and the list of users' stations and day parts it names, and keeps the results in a
 * least-recently-used cache limited by a byte budget. Get builds a key, looks it up under the
 * mutex and moves a hit to the front of the list. A hit is handed out only if the viewer can see
 * every named item; otherwise it is compiled again for that viewer. A miss is compiled outside the
 * lock, inserted at the front, and entries are evicted from the back until the held bytes fit the
 * budget again.
 */
#include "server/engine/compiled_audiences.h"

namespace tavro::engine {

// Counts the struct, anyOk, and each part's struct and respondentOk; the ownedItems strings and
// any other memory the parts hold are not counted.
std::size_t TCompiledAudience::Bytes() const {
  std::size_t n = sizeof(*this) + anyOk.size();
  for (const TPart &p : parts)
    n += sizeof(TPart) + p.respondentOk.size();
  return n;
}

namespace {

// The users' stations and day parts a selection names.
std::vector<std::pair<TItemKind, std::string>> OwnedItems(const TContext &cx,
                                                          const TSelection &selection) {
  // Duplicate GUIDs are kept, one per condition naming them; items the catalog lacks or does not
  // mark as owned are left out.
  std::vector<std::pair<TItemKind, std::string>> out;
  for (const TOrPart &part : selection.parts)
    for (const TCondition &c : part.conditions) {
      if (c.question == kQStation || c.question == kQNotStation) {
        const TStation *s = cx.cat.StationByGuid(c.guid);
        if (s && s->owned)
          out.emplace_back(TItemKind::Station, c.guid);
      } else if (c.question == kQDayPartMarker) {
        const TDayPart *d = cx.cat.DayPartByGuid(c.guid);
        if (d && d->owned)
          out.emplace_back(TItemKind::DayPart, c.guid);
      }
    }
  return out;
}

// Checks each item through the context's own lookups rather than the catalog's, stopping at the
// first one they do not find; an audience naming no owned items is seen by every viewer.
bool SeesAll(const TContext &cx, const TCompiledAudience &a) {
  for (const auto &[kind, guid] : a.ownedItems)
    if (kind == TItemKind::Station ? !cx.StationByGuid(guid) : !cx.DayPartByGuid(guid))
      return false;
  return true;
}

} // namespace

TCompiledAudience CompileAudience(const TContext &cx, const std::string &selstring,
                                  const std::string &what, TMask scope) {
  TCompiledAudience a;
  TSelection selection = ParseSelection(selstring, what);
  a.ownedItems = OwnedItems(cx, selection);
  a.parts = AudienceParts(cx, std::move(selection), what, scope);
  // Every part's respondentOk is read at each of these indices, so it must cover all respondents
  // of the model.
  a.anyOk.assign(cx.m.RespondentCount(), 0);
  for (const TPart &p : a.parts) {
    a.limitsListening |= !p.events.CountsAll();
    for (std::size_t r = 0; r < a.anyOk.size(); ++r)
      a.anyOk[r] |= p.respondentOk[r];
  }
  return a;
}

std::shared_ptr<const TCompiledAudience> TCompiledAudiences::Get(const TContext &cx,
                                                                 const std::string &selstring,
                                                                 const std::string &what,
                                                                 TMask scope) {
  // `what` only labels errors, so it is not part of the key; two callers with the same selection
  // and scope share one entry.
  std::string key = selstring;
  key.push_back('\0');
  key.append(reinterpret_cast<const char *>(&scope), sizeof scope);
  key.append(reinterpret_cast<const char *>(&cx.cat.compileKey), sizeof cx.cat.compileKey);
  std::shared_ptr<const TCompiledAudience> found;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto it = m_byKey.find(key); it != m_byKey.end()) {
      // Moves the hit to the front of the list; splicing keeps the map's iterators valid.
      m_entries.splice(m_entries.begin(), m_entries, it->second);
      ++m_hits;
      found = it->second->audience;
    } else {
      ++m_misses;
    }
  }
  // Outside the lock: seeing an owned item reads the store.
  if (found) {
    // A hit counts in m_hits even when this viewer then gets a fresh compile, and that copy is
    // never cached.
    if (SeesAll(cx, *found))
      return found;
    // Compiling for this viewer throws the error of the item they may not see.
    return std::make_shared<const TCompiledAudience>(CompileAudience(cx, selstring, what, scope));
  }
  // Compiled outside the lock: other requests go on meanwhile. Two requests
  // missing the same audience at once both compile it; the later one's
  // copy replaces nothing and is dropped.
  auto made =
      std::make_shared<const TCompiledAudience>(CompileAudience(cx, selstring, what, scope));
  const std::size_t bytes = made->Bytes();
  // An audience larger than the whole budget would evict everything, itself included, so it is
  // returned uncached.
  if (bytes > m_budget)
    return made;
  std::lock_guard<std::mutex> lock(m_mutex);
  // Another request inserted this key while we compiled; its copy is returned so every caller
  // shares one object.
  if (auto it = m_byKey.find(key); it != m_byKey.end())
    return it->second->audience;
  m_entries.push_front({key, made, bytes});
  m_byKey.emplace(std::move(key), m_entries.begin());
  m_bytes += bytes;
  // The new entry sits at the front with bytes no greater than the budget, so eviction stops
  // before reaching it.
  while (m_bytes > m_budget) {
    const TEntry &last = m_entries.back();
    m_bytes -= last.bytes;
    // The map entry is erased while `last` still exists, since its key lives inside the list
    // element.
    m_byKey.erase(last.key);
    m_entries.pop_back();
  }
  return made;
}

std::size_t TCompiledAudiences::Hits() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_hits;
}

std::size_t TCompiledAudiences::Misses() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_misses;
}

std::size_t TCompiledAudiences::HeldBytes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bytes;
}

} // namespace tavro::engine
