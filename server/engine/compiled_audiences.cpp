#include "server/engine/compiled_audiences.h"

namespace tavro::engine {

std::size_t TCompiledAudience::Bytes() const {
  std::size_t n = sizeof(*this) + anyOk.size();
  for (const TPart &p : parts)
    n += sizeof(TPart) + p.respondentOk.size();
  return n;
}

TCompiledAudience CompileAudience(const TContext &cx, const std::string &selstring,
                                  const std::string &what, TMask scope) {
  TCompiledAudience a;
  a.parts = AudienceParts(cx, selstring, what, scope);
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
  std::string key = selstring;
  key.push_back('\0');
  key.append(reinterpret_cast<const char *>(&scope), sizeof scope);
  key.append(reinterpret_cast<const char *>(&cx.cat.compileKey), sizeof cx.cat.compileKey);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto it = m_byKey.find(key); it != m_byKey.end()) {
      m_entries.splice(m_entries.begin(), m_entries, it->second);
      ++m_hits;
      return it->second->audience;
    }
    ++m_misses;
  }
  // Compiled outside the lock: other requests go on meanwhile. Two requests
  // missing the same audience at once both compile it; the later one's
  // copy replaces nothing and is dropped.
  auto made =
      std::make_shared<const TCompiledAudience>(CompileAudience(cx, selstring, what, scope));
  const std::size_t bytes = made->Bytes();
  if (bytes > m_budget)
    return made;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (auto it = m_byKey.find(key); it != m_byKey.end())
    return it->second->audience;
  m_entries.push_front({key, made, bytes});
  m_byKey.emplace(std::move(key), m_entries.begin());
  m_bytes += bytes;
  while (m_bytes > m_budget) {
    const TEntry &last = m_entries.back();
    m_bytes -= last.bytes;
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
