#pragma once
// The engine's reading helpers over the store's connections (SQLite or
// PostgreSQL): statements whose failures are the engine's EDataError, and a
// read-only connection of its own for loading a survey model.

#include "server/store/store.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavro::engine {

using server::TDb;

class EDataError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// Runs `read`, a reading of the store: a failure of the store comes out
/// as the engine's EDataError.
template <class F>
decltype(auto) Reading(F &&read) {
  try {
    return read();
  } catch (const server::EStoreError &e) {
    throw EDataError(std::string("cannot read the survey data: ") + e.what());
  }
}

class TQuery {
public:
  TQuery(TDb *db, std::string_view sql);
  TQuery(const TQuery &) = delete;
  TQuery &operator=(const TQuery &) = delete;

  TQuery &Bind(int i, std::int64_t v);
  TQuery &Bind(int i, std::string_view v);
  bool Step();

  std::int64_t Integer(int col) const { return m_stmt.Integer(col); }
  double Real(int col) const { return m_stmt.Real(col); }
  std::string Text(int col) const { return m_stmt.Text(col); }
  bool IsNull(int col) const { return m_stmt.IsNull(col); }
  /// The bytes of a BLOB column; valid until the next step.
  std::string_view Blob(int col) { return m_stmt.Blob(col); }

private:
  server::TStmt m_stmt;
};

/// A read-only connection of its own, for loading.
class TReadDb {
public:
  explicit TReadDb(const std::string &address);
  TReadDb(const TReadDb &) = delete;
  TReadDb &operator=(const TReadDb &) = delete;
  TDb *Handle() { return &m_db; }

private:
  TDb m_db;
};

} // namespace tavro::engine
