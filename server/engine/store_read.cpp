/*
 * Wraps statement preparation, stepping and connection opening in Reading, so store failures there
 * come out as EDataError; binding and column reads pass straight through to the statement.
 */
#include "server/engine/store_read.h"

namespace tavro::engine {

TQuery::TQuery(TDb *db, std::string_view sql) : m_stmt(Reading([&] { return db->Prepare(sql); })) {}

TQuery &TQuery::Bind(int i, std::int64_t v) {
  m_stmt.Bind(i, v);
  return *this;
}

TQuery &TQuery::Bind(int i, std::string_view v) {
  m_stmt.Bind(i, v);
  return *this;
}

bool TQuery::Step() {
  return Reading([&] { return m_stmt.Step(); });
}

TReadDb::TReadDb(const std::string &address)
    : m_db(Reading([&] { return TDb(address, false, true); })) {}

} // namespace tavro::engine
