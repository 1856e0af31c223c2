#include "server/engine/store_read.h"

namespace tavro::engine {

namespace {

TDb Open(const std::string &address) {
  try {
    return TDb(address, false, true);
  } catch (const server::EStoreError &e) {
    throw EDataError(std::string("cannot read the survey data: ") + e.what());
  }
}

} // namespace

server::TStmt TQuery::prepare(TDb *db, std::string_view sql) {
  try {
    return db->Prepare(sql);
  } catch (const server::EStoreError &e) {
    throw EDataError(std::string("cannot read the survey data: ") + e.what());
  }
}

TQuery::TQuery(TDb *db, std::string_view sql) : m_stmt(prepare(db, sql)) {}

TQuery &TQuery::Bind(int i, std::int64_t v) {
  m_stmt.Bind(i, v);
  return *this;
}

TQuery &TQuery::Bind(int i, std::string_view v) {
  m_stmt.Bind(i, v);
  return *this;
}

bool TQuery::Step() {
  try {
    return m_stmt.Step();
  } catch (const server::EStoreError &e) {
    throw EDataError(std::string("cannot read the survey data: ") + e.what());
  }
}

TReadDb::TReadDb(const std::string &address) : m_db(Open(address)) {}

} // namespace tavro::engine
