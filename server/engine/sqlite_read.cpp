/*
 * Wraps the SQLite calls the engine reads through, turning every failure into an EDataError that
 * carries SQLite's message. TReadDb opens a read-only connection, and a TQuery prepares one
 * statement on that connection. Callers bind parameters, call Step once per row and read the
 * columns between steps.
 */
#include "server/engine/sqlite_read.h"

#include <sqlite3.h>

namespace tavro::engine {

TQuery::TQuery(sqlite3 *db, std::string_view sql) : m_db(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr) !=
      SQLITE_OK)
    throw EDataError(std::string("cannot read the survey data: ") + sqlite3_errmsg(db));
}

TQuery::~TQuery() { sqlite3_finalize(m_stmt); }

TQuery &TQuery::Bind(int i, std::int64_t v) {
  sqlite3_bind_int64(m_stmt, i, v);
  return *this;
}

TQuery &TQuery::Bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT has SQLite copy the bytes, so the view may end before Step.
  sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  return *this;
}

// True per row, false once done; a busy store past the timeout or any other error throws.
bool TQuery::Step() {
  int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW)
    return true;
  if (rc == SQLITE_DONE)
    return false;
  throw EDataError(std::string("cannot read the survey data: ") + sqlite3_errmsg(m_db));
}

std::int64_t TQuery::Integer(int col) const { return sqlite3_column_int64(m_stmt, col); }
double TQuery::Real(int col) const { return sqlite3_column_double(m_stmt, col); }
bool TQuery::IsNull(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }

// A NULL column gives an empty string. The length comes from sqlite3_column_bytes, taken after the
// text, so zero bytes inside survive.
std::string TQuery::Text(int col) const {
  const unsigned char *p = sqlite3_column_text(m_stmt, col);
  return p ? std::string(reinterpret_cast<const char *>(p),
                         static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, col)))
           : std::string();
}

std::string_view TQuery::Blob(int col) const {
  const void *p = sqlite3_column_blob(m_stmt, col);
  int n = sqlite3_column_bytes(m_stmt, col);
  return p ? std::string_view(static_cast<const char *>(p), static_cast<std::size_t>(n))
           : std::string_view();
}

TReadDb::TReadDb(const std::string &path) {
  if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    // A failed open can still return a handle, which must be closed; only a null one means out of
    // memory.
    std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
    sqlite3_close(m_db);
    throw EDataError("cannot open the survey data " + path + ": " + msg);
  }
  // A step waits up to 10 s on a writer's lock before failing as busy.
  sqlite3_busy_timeout(m_db, 10000);
}

TReadDb::~TReadDb() { sqlite3_close(m_db); }

} // namespace tavro::engine
