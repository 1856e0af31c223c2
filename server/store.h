#pragma once
// A thin layer over SQLite: one connection, prepared statements with bound
// parameters, and transactions that roll back unless committed. Every
// thread that touches the database opens its own TDb.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace tavro::server {

/// A failure of the database. kind() tells the failures a user or an
/// administrator can do something about from the rest.
class EStoreError : public std::runtime_error {
public:
  enum class Kind {
    Other,
    DiskFull, // no room left on the disk (or over the file size or quota limit)
    ReadOnly, // the database file or its file system cannot be written
    Busy,     // other writers held the database longer than the busy time-out
  };
  explicit EStoreError(const std::string &what, Kind kind = Kind::Other)
      : std::runtime_error(what), m_kind(kind) {}
  Kind ErrorKind() const { return m_kind; }

private:
  Kind m_kind;
};

class TStmt {
public:
  TStmt(sqlite3 *db, std::string_view sql);
  ~TStmt();
  TStmt(TStmt &&other) noexcept;
  TStmt(const TStmt &) = delete;
  TStmt &operator=(const TStmt &) = delete;
  TStmt &operator=(TStmt &&) = delete;

  // Parameters count from 1, as in SQLite.
  TStmt &Bind(int i, std::int64_t v);
  TStmt &Bind(int i, int v) { return Bind(i, static_cast<std::int64_t>(v)); }
  TStmt &Bind(int i, double v);
  TStmt &Bind(int i, std::string_view v);
  TStmt &Bind(int i, const char *v) { return Bind(i, std::string_view(v)); }
  TStmt &Bind(int i, const std::string &v) { return Bind(i, std::string_view(v)); }
  TStmt &BindBlob(int i, const void *data, std::size_t size);
  TStmt &BindNull(int i);
  /// The largest parameter number the statement uses.
  int ParameterCount() const;

  /// Steps once: true when a row is ready to be read.
  bool Step();
  /// Steps a statement that returns no rows.
  void Run();
  /// Ready for new parameters and another run.
  void Reset();

  // Columns count from 0.
  std::int64_t Integer(int col) const;
  double Real(int col) const;
  std::string Text(int col) const;
  bool IsNull(int col) const;

private:
  sqlite3 *m_db;
  sqlite3_stmt *m_stmt = nullptr;
};

class TDb {
public:
  /// Opens (creating when asked) the database file with WAL journalling,
  /// foreign keys on and a busy time-out, so concurrent writers wait for
  /// each other instead of failing. A new file is readable by its owner
  /// only (it holds password hashes); SQLite gives its journal files the
  /// same permissions.
  TDb(const std::string &path, bool create);
  ~TDb();
  TDb(const TDb &) = delete;
  TDb &operator=(const TDb &) = delete;

  TStmt Prepare(std::string_view sql) { return TStmt(m_db, sql); }
  /// Runs fixed SQL text without parameters (schema, pragmas).
  void ExecScript(const char *sql);
  std::int64_t LastInsertId() const;
  int Changes() const;
  sqlite3 *Handle() { return m_db; }
  /// The file of the main database.
  std::string Path() const;

private:
  sqlite3 *m_db = nullptr;
};

/// BEGIN IMMEDIATE on construction, ROLLBACK on destruction unless commit()
/// was called: a change is written entirely or not at all.
class TTransaction {
public:
  explicit TTransaction(TDb &db);
  ~TTransaction();
  TTransaction(const TTransaction &) = delete;
  TTransaction &operator=(const TTransaction &) = delete;
  void Commit();

private:
  TDb &m_db;
  bool m_done = false;
};

/// Writes a consistent copy of the database to `file` while others go on
/// reading and writing it (SQLite's online backup). The copy is written
/// under a temporary name beside `file` and renamed when complete, so
/// `file` is either the old content or a whole copy; it is readable by its
/// owner only. Throws EStoreError.
void BackupDatabase(TDb &db, const std::string &file);

} // namespace tavro::server
