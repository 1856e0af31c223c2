#pragma once
// The service's database layer: one connection, prepared statements with
// bound parameters, and transactions that roll back unless committed. Every
// thread that touches the database opens its own TDb.
//
// Two back ends answer the same interface. A file path is a SQLite
// database, the default for one machine. A "postgresql://" address is a
// PostgreSQL database that several service processes (replicas) share.
// Statements are written once, in the SQL both understand: "?" and "?N"
// parameters, ON CONFLICT clauses, RETURNING instead of the last row ID.
// Quirks of PostgreSQL the layer hides: parameters go as text and take the
// type of the column they meet; a connection that broke (the server
// restarted) is opened again by the next statement outside a transaction,
// and the store log says so; transactions take one lock of the whole
// store, so writers follow each other as they do on SQLite.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

struct sqlite3;

namespace tavro::server {

/// A failure of the database. kind() tells the failures a user or an
/// administrator can do something about from the rest.
class EStoreError : public std::runtime_error {
public:
  enum class Kind {
    Other,
    DiskFull,    // no room left on the disk (or over the file size or quota limit)
    ReadOnly,    // the database file or its file system cannot be written
    Busy,        // other writers held the database longer than the busy time-out
    Unavailable, // the database server cannot be reached (down, restarting)
  };
  explicit EStoreError(const std::string &what, Kind kind = Kind::Other)
      : std::runtime_error(what), m_kind(kind) {}
  Kind ErrorKind() const { return m_kind; }

private:
  Kind m_kind;
};

/// One statement of a back end; TStmt forwards to it.
class IStatement {
public:
  virtual ~IStatement() = default;
  virtual void Bind(int i, std::int64_t v) = 0;
  virtual void Bind(int i, double v) = 0;
  virtual void Bind(int i, std::string_view v) = 0;
  virtual void BindBlob(int i, const void *data, std::size_t size) = 0;
  virtual void BindNull(int i) = 0;
  virtual int ParameterCount() const = 0;
  virtual bool Step() = 0;
  virtual void Run() = 0;
  virtual void Reset() = 0;
  virtual std::int64_t Integer(int col) const = 0;
  virtual double Real(int col) const = 0;
  virtual std::string Text(int col) const = 0;
  virtual std::string_view Blob(int col) = 0;
  virtual bool IsNull(int col) const = 0;
};

class TStmt {
public:
  explicit TStmt(std::unique_ptr<IStatement> impl) : m_impl(std::move(impl)) {}

  // Parameters count from 1, as in SQLite.
  TStmt &Bind(int i, std::int64_t v) {
    m_impl->Bind(i, v);
    return *this;
  }
  TStmt &Bind(int i, int v) { return Bind(i, static_cast<std::int64_t>(v)); }
  TStmt &Bind(int i, double v) {
    m_impl->Bind(i, v);
    return *this;
  }
  TStmt &Bind(int i, std::string_view v) {
    m_impl->Bind(i, v);
    return *this;
  }
  TStmt &Bind(int i, const char *v) { return Bind(i, std::string_view(v)); }
  TStmt &Bind(int i, const std::string &v) { return Bind(i, std::string_view(v)); }
  TStmt &BindBlob(int i, const void *data, std::size_t size) {
    m_impl->BindBlob(i, data, size);
    return *this;
  }
  TStmt &BindNull(int i) {
    m_impl->BindNull(i);
    return *this;
  }
  /// The largest parameter number the statement uses.
  int ParameterCount() const { return m_impl->ParameterCount(); }

  /// Steps once: true when a row is ready to be read.
  bool Step() { return m_impl->Step(); }
  /// Steps a statement that returns no rows.
  void Run() { m_impl->Run(); }
  /// Runs an INSERT ... RETURNING id: the ID of the new row.
  std::int64_t Returned() {
    if (!m_impl->Step())
      throw EStoreError("the insert returned no row");
    const std::int64_t id = m_impl->Integer(0);
    m_impl->Reset();
    return id;
  }
  /// Ready for new parameters and another run.
  void Reset() { m_impl->Reset(); }

  // Columns count from 0.
  std::int64_t Integer(int col) const { return m_impl->Integer(col); }
  double Real(int col) const { return m_impl->Real(col); }
  std::string Text(int col) const { return m_impl->Text(col); }
  /// The bytes of a BLOB column; valid until the next step.
  std::string_view Blob(int col) { return m_impl->Blob(col); }
  bool IsNull(int col) const { return m_impl->IsNull(col); }

private:
  std::unique_ptr<IStatement> m_impl;
};

/// One connection of a back end; TDb forwards to it.
class IConnection {
public:
  virtual ~IConnection() = default;
  virtual std::unique_ptr<IStatement> Prepare(std::string_view sql) = 0;
  virtual void ExecScript(const char *sql) = 0;
  virtual int Changes() const = 0;
  virtual bool HasTable(const std::string &name) = 0;
  virtual void Begin(bool write) = 0;
  virtual std::pair<std::int64_t, std::int64_t> ChangeStamp() = 0;
  virtual std::string Path() const = 0;
  virtual sqlite3 *SqliteHandle() = 0;
};

class TDb {
public:
  enum class TBackEnd { SQLite, PostgreSQL };

  /// Opens the store at `address`. A SQLite file is opened (created when
  /// asked) with WAL journalling, foreign keys on and a busy time-out, so
  /// concurrent writers wait for each other instead of failing; a new file
  /// is readable by its owner only (it holds password hashes), and SQLite
  /// gives its journal files the same permissions. A PostgreSQL address is
  /// connected to; `create` has no meaning there (the database is the
  /// administrator's). `readOnly` opens a SQLite file for reading only;
  /// so is a file its owner may not write (mode 0444, say), whoever opens
  /// it: the administrator's write protection holds for root too.
  TDb(const std::string &address, bool create, bool readOnly = false);
  ~TDb();
  TDb(const TDb &) = delete;
  TDb &operator=(const TDb &) = delete;

  /// Whether `address` names a PostgreSQL database rather than a file.
  static bool IsServerAddress(const std::string &address);
  /// The address as it may be shown: a PostgreSQL password left out.
  static std::string Shown(const std::string &address);

  TStmt Prepare(std::string_view sql) { return TStmt(m_impl->Prepare(sql)); }
  /// Runs fixed SQL text without parameters (schema, pragmas).
  void ExecScript(const char *sql) { m_impl->ExecScript(sql); }
  /// Rows the last statement changed.
  int Changes() const { return m_impl->Changes(); }
  bool HasTable(const std::string &name) { return m_impl->HasTable(name); }
  /// Starts a transaction; a writing one waits for the other writers.
  void Begin(bool write) { m_impl->Begin(write); }
  /// Changes whenever a change to the store is committed, by any
  /// connection (of PostgreSQL: a change to what the engine's catalog
  /// reads).
  std::pair<std::int64_t, std::int64_t> ChangeStamp() { return m_impl->ChangeStamp(); }
  /// A number of this connection, never given to another in this process.
  std::int64_t Serial() const { return m_serial; }
  TBackEnd BackEnd() const { return m_backEnd; }
  /// SQLite only: the file of the main database, and the connection.
  std::string Path() const { return m_impl->Path(); }
  sqlite3 *SqliteHandle() { return m_impl->SqliteHandle(); }

private:
  std::unique_ptr<IConnection> m_impl;
  std::int64_t m_serial;
  TBackEnd m_backEnd;
};

/// BEGIN on construction, ROLLBACK on destruction unless commit() was
/// called: a change is written entirely or not at all. Writers follow each
/// other.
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

/// Where the store tells of connections lost and found again, and of what
/// PostgreSQL says besides its answers (its warnings, one line each): the
/// service log; nothing is told until one is set.
void SetStoreLog(std::function<void(const std::string &)> log);

/// How often this process found a connection to a PostgreSQL store broken
/// and opened it again, for the service's metrics.
std::int64_t StoreReconnects();

/// Writes a consistent copy of a SQLite database to `file` while others go
/// on reading and writing it (SQLite's online backup). The copy is written
/// under a temporary name beside `file` and renamed when complete, so
/// `file` is either the old content or a whole copy; it is readable by its
/// owner only. A PostgreSQL store is backed up with pg_dump instead: the
/// error says so. Throws EStoreError.
void BackupDatabase(TDb &db, const std::string &file);

namespace store_detail {
std::unique_ptr<IConnection> OpenSqlite(const std::string &path, bool create, bool readOnly);
std::unique_ptr<IConnection> OpenPostgres(const std::string &address);
void Log(const std::string &text);
void CountReconnect();
} // namespace store_detail

} // namespace tavro::server
