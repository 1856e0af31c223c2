#pragma once
// The engine's own small reading helper over SQLite: the engine only reads
// the store, and keeps no dependency on the service's store layer.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace tavro::engine {

class EDataError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TQuery {
public:
  TQuery(sqlite3 *db, std::string_view sql);
  ~TQuery();
  TQuery(const TQuery &) = delete;
  TQuery &operator=(const TQuery &) = delete;

  TQuery &Bind(int i, std::int64_t v);
  TQuery &Bind(int i, std::string_view v);
  bool Step();

  std::int64_t Integer(int col) const;
  double Real(int col) const;
  std::string Text(int col) const;
  bool IsNull(int col) const;
  /// The bytes of a BLOB column; valid until the next step.
  std::string_view Blob(int col) const;

private:
  sqlite3 *m_db;
  sqlite3_stmt *m_stmt = nullptr;
};

/// A read-only connection of its own, for loading.
class TReadDb {
public:
  explicit TReadDb(const std::string &path);
  ~TReadDb();
  TReadDb(const TReadDb &) = delete;
  TReadDb &operator=(const TReadDb &) = delete;
  sqlite3 *Handle() const { return m_db; }

private:
  sqlite3 *m_db = nullptr;
};

} // namespace tavro::engine
