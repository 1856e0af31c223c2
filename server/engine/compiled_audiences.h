#pragma once
// Audiences compiled against one survey model, kept between requests.
//
// Compiling an audience walks every respondent of the surveys in scope
// once per condition; the data pump asks for the same audiences in every
// one of its calls (one per station), so compiling them again each time
// was most of its service time. Each model owns one of these caches
// (TSurveyModel::CompiledAudiences), so a new survey wave starts with an
// empty one. The key is the audience's selection string, the surveys in
// scope and TCatalog::compileKey, the fingerprint of everything in the
// catalog a compile reads (stations' make-ups, day parts, time bands,
// questions): a user editing a combination station or a day part changes
// the key, so nothing stale is ever handed out. Failures are not kept; a
// faulty audience throws its error on every request.
//
// Used by report.cpp (audience breakdowns) and analyses.cpp (the further
// analyses' audiences). An entry that names users' stations or day parts
// is handed to a request only when the request's user may see each of them
// (visibility.h); otherwise the audience is compiled for that user, which
// refuses what they may not see. Thread-safe; entries are immutable once made and
// shared, and the least recently used are dropped beyond a byte budget.

#include "server/engine/filters.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavro::engine {

/// One audience compiled for the surveys in scope.
struct TCompiledAudience {
  std::vector<TPart> parts;        // prepared (TPart::Prepare), at least one
  std::vector<std::uint8_t> anyOk; // per respondent: admitted by some part
  bool limitsListening = false;    // some part limits the listening counted
  /// Users' stations and day parts the selection names (by GUID): a later
  /// request finds the entry only when its own user may see them all.
  std::vector<std::pair<TItemKind, std::string>> ownedItems;

  std::size_t Bytes() const;
};

class TCompiledAudiences {
public:
  /// 128 MiB: the demo's full data pump at 100,000 respondents per survey
  /// and eight surveys (26 audiences) needs about a fifth of it.
  static constexpr std::size_t kDefaultBudget = std::size_t(128) << 20;

  explicit TCompiledAudiences(std::size_t budgetBytes = kDefaultBudget) : m_budget(budgetBytes) {}

  /// The audience compiled for `scope`, from the cache or compiled now.
  /// `what` names the audience in errors (ERequestError).
  std::shared_ptr<const TCompiledAudience> Get(const TContext &cx, const std::string &selstring,
                                               const std::string &what, TMask scope);

  /// Counters for tests and the log.
  std::size_t Hits() const;
  std::size_t Misses() const;
  std::size_t HeldBytes() const;

private:
  struct TEntry {
    std::string key;
    std::shared_ptr<const TCompiledAudience> audience;
    std::size_t bytes = 0;
  };
  mutable std::mutex m_mutex;
  std::list<TEntry> m_entries; // most recently used first
  std::unordered_map<std::string, std::list<TEntry>::iterator> m_byKey;
  std::size_t m_budget;
  std::size_t m_bytes = 0, m_hits = 0, m_misses = 0;
};

/// The audience from its model's cache (cx.m.CompiledAudiences()).
inline std::shared_ptr<const TCompiledAudience> CachedAudience(const TContext &cx,
                                                               const std::string &selstring,
                                                               const std::string &what,
                                                               TMask scope) {
  return cx.m.CompiledAudiences().Get(cx, selstring, what, scope);
}

/// Compiles an audience without the cache.
TCompiledAudience CompileAudience(const TContext &cx, const std::string &selstring,
                                  const std::string &what, TMask scope);

} // namespace tavro::engine
