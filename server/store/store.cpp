#include "server/store/store.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace tavro::server {

namespace {

// An I/O error of SQLite's does not always keep the system error behind it
// (a write over the file size limit, over a quota, to a file system that
// went read-only): the disk of the database is looked at instead.
EStoreError::Kind DiskKind(sqlite3 *db) {
  const char *file = sqlite3_db_filename(db, "main");
  if (!file || !*file)
    return EStoreError::Kind::Other;
  const std::string path = file;
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  struct statvfs disk {};
  if (statvfs(folder.c_str(), &disk) == 0) {
    if (disk.f_flag & ST_RDONLY)
      return EStoreError::Kind::ReadOnly;
    if (static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize < (1u << 20))
      return EStoreError::Kind::DiskFull;
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    for (const char *suffix : {"", "-wal", "-journal"}) {
      struct stat st {};
      if (stat((path + suffix).c_str(), &st) == 0 &&
          static_cast<rlim_t>(st.st_size) + (64u << 10) >= limit.rlim_cur)
        return EStoreError::Kind::DiskFull;
    }
  }
  return EStoreError::Kind::Other;
}

// What the last failure of `db` means for the caller. A full disk shows as
// SQLITE_FULL, or as a write error.
EStoreError::Kind KindOf(sqlite3 *db) {
  if (!db)
    return EStoreError::Kind::Other;
  const int code = sqlite3_extended_errcode(db) & 0xFF;
  const int sys = sqlite3_system_errno(db);
  if (code == SQLITE_FULL)
    return EStoreError::Kind::DiskFull;
  if (code == SQLITE_IOERR && (sys == ENOSPC || sys == EFBIG || sys == EDQUOT))
    return EStoreError::Kind::DiskFull;
  if (code == SQLITE_READONLY || (code == SQLITE_IOERR && sys == EROFS))
    return EStoreError::Kind::ReadOnly;
  if (code == SQLITE_IOERR)
    return DiskKind(db);
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
    return EStoreError::Kind::Busy;
  return EStoreError::Kind::Other;
}

// SQLite's message, with the codes an administrator needs for I/O errors.
std::string Message(sqlite3 *db, const char *text) {
  std::string out = text;
  if (db && (sqlite3_extended_errcode(db) & 0xFF) == SQLITE_IOERR)
    out += " (SQLite code " + std::to_string(sqlite3_extended_errcode(db)) + ", system error " +
           std::to_string(sqlite3_system_errno(db)) + ")";
  return out;
}

[[noreturn]] void Fail(sqlite3 *db, const std::string &what) {
  throw EStoreError(what + ": " + (db ? Message(db, sqlite3_errmsg(db)) : "out of memory"),
                    KindOf(db));
}

} // namespace

namespace {

class TSqliteStatement final : public IStatement {
public:
  TSqliteStatement(sqlite3 *db, std::string_view sql) : m_db(db) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr) !=
        SQLITE_OK)
      Fail(db, "cannot prepare \"" + std::string(sql) + "\"");
  }
  ~TSqliteStatement() override { sqlite3_finalize(m_stmt); }
  TSqliteStatement(const TSqliteStatement &) = delete;
  TSqliteStatement &operator=(const TSqliteStatement &) = delete;

  void Bind(int i, std::int64_t v) override { check(sqlite3_bind_int64(m_stmt, i, v)); }
  void Bind(int i, double v) override { check(sqlite3_bind_double(m_stmt, i, v)); }
  void Bind(int i, std::string_view v) override {
    check(sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
  }
  void BindBlob(int i, const void *data, std::size_t size) override {
    if (size == 0) // an empty blob, not NULL
      check(sqlite3_bind_zeroblob(m_stmt, i, 0));
    else
      check(sqlite3_bind_blob(m_stmt, i, data, static_cast<int>(size), SQLITE_TRANSIENT));
  }
  void BindNull(int i) override { check(sqlite3_bind_null(m_stmt, i)); }
  int ParameterCount() const override { return sqlite3_bind_parameter_count(m_stmt); }

  bool Step() override {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
      return true;
    if (rc == SQLITE_DONE)
      return false;
    Fail(m_db, "query failed");
  }
  void Run() override {
    while (Step()) {
    }
    sqlite3_reset(m_stmt);
  }
  void Reset() override {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
  }

  std::int64_t Integer(int col) const override { return sqlite3_column_int64(m_stmt, col); }
  double Real(int col) const override { return sqlite3_column_double(m_stmt, col); }
  bool IsNull(int col) const override { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }
  std::string Text(int col) const override {
    const unsigned char *p = sqlite3_column_text(m_stmt, col);
    if (!p)
      return {};
    return std::string(reinterpret_cast<const char *>(p),
                       static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, col)));
  }
  std::string_view Blob(int col) override {
    const void *p = sqlite3_column_blob(m_stmt, col);
    const int n = sqlite3_column_bytes(m_stmt, col);
    if (!p || n <= 0)
      return {};
    return {static_cast<const char *>(p), static_cast<std::size_t>(n)};
  }

private:
  void check(int rc) const {
    if (rc != SQLITE_OK)
      Fail(m_db, "bind");
  }

  sqlite3 *m_db;
  sqlite3_stmt *m_stmt = nullptr;
};

class TSqliteConnection final : public IConnection {
public:
  TSqliteConnection(const std::string &path, bool create, bool readOnly) {
    // A file its owner may not write is read only, even by root.
    if (struct stat st{}; !readOnly && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                          (st.st_mode & S_IWUSR) == 0)
      readOnly = true;
    // Created here, not by SQLite, so that no umask leaves it readable by
    // others.
    if (create && !readOnly) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0)
        ::close(fd);
      else if (errno != EEXIST)
        throw EStoreError("cannot create database " + path + ": " + std::strerror(errno),
                          errno == ENOSPC  ? EStoreError::Kind::DiskFull
                          : errno == EROFS ? EStoreError::Kind::ReadOnly
                                           : EStoreError::Kind::Other);
    }
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      SQLITE_OPEN_NOMUTEX | (create && !readOnly ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
      std::string msg =
          "cannot open database " + path + ": " + (m_db ? sqlite3_errmsg(m_db) : "out of memory");
      sqlite3_close(m_db);
      m_db = nullptr;
      throw EStoreError(msg);
    }
    sqlite3_busy_timeout(m_db, 10000);
    if (readOnly)
      return;
    try {
      ExecScript("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL;");
    } catch (const EStoreError &e) {
      sqlite3_close(m_db);
      m_db = nullptr;
      throw EStoreError("cannot use database " + path + ": " + e.what(), e.ErrorKind());
    }
  }
  ~TSqliteConnection() override { sqlite3_close_v2(m_db); }
  TSqliteConnection(const TSqliteConnection &) = delete;
  TSqliteConnection &operator=(const TSqliteConnection &) = delete;

  std::unique_ptr<IStatement> Prepare(std::string_view sql) override {
    return std::make_unique<TSqliteStatement>(m_db, sql);
  }
  void ExecScript(const char *sql) override {
    char *err = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = Message(m_db, err ? err : "unknown error");
      sqlite3_free(err);
      throw EStoreError(msg, KindOf(m_db));
    }
  }
  int Changes() const override { return sqlite3_changes(m_db); }
  bool HasTable(const std::string &name) override {
    TSqliteStatement st(m_db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    st.Bind(1, name);
    return st.Step();
  }
  void Begin(bool write) override { ExecScript(write ? "BEGIN IMMEDIATE" : "BEGIN"); }
  std::pair<std::int64_t, std::int64_t> ChangeStamp() override {
    TSqliteStatement st(m_db, "PRAGMA data_version");
    const std::int64_t version = st.Step() ? st.Integer(0) : 0;
    return {version, sqlite3_total_changes64(m_db)};
  }
  std::string Path() const override {
    const char *file = sqlite3_db_filename(m_db, "main");
    return file ? file : "";
  }
  sqlite3 *SqliteHandle() override { return m_db; }

private:
  sqlite3 *m_db = nullptr;
};

std::atomic<std::int64_t> g_nextSerial{1};

std::mutex g_logMutex;
std::function<void(const std::string &)> g_log;
std::atomic<std::int64_t> g_reconnects{0};

} // namespace

namespace store_detail {

std::unique_ptr<IConnection> OpenSqlite(const std::string &path, bool create, bool readOnly) {
  return std::make_unique<TSqliteConnection>(path, create, readOnly);
}

void Log(const std::string &text) {
  std::function<void(const std::string &)> log;
  {
    std::lock_guard<std::mutex> lock(g_logMutex);
    log = g_log;
  }
  if (log)
    log(text);
}

void CountReconnect() { g_reconnects.fetch_add(1, std::memory_order_relaxed); }

} // namespace store_detail

std::int64_t StoreReconnects() { return g_reconnects.load(std::memory_order_relaxed); }

void SetStoreLog(std::function<void(const std::string &)> log) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_log = std::move(log);
}

bool TDb::IsServerAddress(const std::string &address) {
  return address.rfind("postgresql://", 0) == 0 || address.rfind("postgres://", 0) == 0;
}

std::string TDb::Shown(const std::string &address) {
  if (!IsServerAddress(address))
    return address;
  // postgresql://user:password@host/... shows as postgresql://user@host/...
  const auto scheme = address.find("://") + 3;
  const auto at = address.find('@', scheme);
  const auto colon = address.find(':', scheme);
  if (at == std::string::npos || colon == std::string::npos || colon > at)
    return address;
  return address.substr(0, colon) + address.substr(at);
}

TDb::TDb(const std::string &address, bool create, bool readOnly)
    : m_serial(g_nextSerial++),
      m_backEnd(IsServerAddress(address) ? TBackEnd::PostgreSQL : TBackEnd::SQLite) {
  m_impl = m_backEnd == TBackEnd::PostgreSQL ? store_detail::OpenPostgres(address)
                                             : store_detail::OpenSqlite(address, create, readOnly);
}

TDb::~TDb() = default;

void BackupDatabase(TDb &db, const std::string &file) {
  if (db.BackEnd() == TDb::TBackEnd::PostgreSQL)
    throw EStoreError("a PostgreSQL store is backed up with pg_dump (pg_dump -Fc -f FILE DATABASE) "
                      "and restored with pg_restore, not by the service");
  const std::string temporary = file + ".part";
  std::remove(temporary.c_str());
  {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
      throw EStoreError("cannot write " + temporary + ": " + std::strerror(errno),
                        errno == ENOSPC ? EStoreError::Kind::DiskFull : EStoreError::Kind::Other);
    ::close(fd);
  }
  sqlite3 *target = nullptr;
  auto fail = [&](const std::string &what) {
    std::string msg = what + ": " + (target ? sqlite3_errmsg(target) : "out of memory");
    EStoreError::Kind kind = KindOf(target);
    sqlite3_close(target);
    std::remove(temporary.c_str());
    throw EStoreError(msg, kind);
  };
  if (sqlite3_open_v2(temporary.c_str(), &target, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    fail("cannot open " + temporary);
  sqlite3_backup *backup = sqlite3_backup_init(target, "main", db.SqliteHandle(), "main");
  if (!backup)
    fail("cannot back up to " + temporary);
  // One step copies every page under one read transaction: a consistent
  // copy, while writers go on (the database is in WAL mode).
  int rc;
  while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED)
    sqlite3_sleep(50);
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE)
    fail("backup to " + temporary + " failed");
  // The copy stands alone: one file, no journal beside it.
  if (sqlite3_exec(target, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
    fail("cannot finish " + temporary);
  sqlite3_close(target);
  if (std::rename(temporary.c_str(), file.c_str()) != 0) {
    const int e = errno;
    std::remove(temporary.c_str());
    throw EStoreError("cannot rename " + temporary + " to " + file + ": " + std::strerror(e));
  }
}

TTransaction::TTransaction(TDb &db) : m_db(db) { m_db.Begin(true); }

TTransaction::~TTransaction() {
  if (!m_done) {
    try {
      m_db.ExecScript("ROLLBACK");
    } catch (...) {
    }
  }
}

void TTransaction::Commit() {
  m_db.ExecScript("COMMIT");
  m_done = true;
}

} // namespace tavro::server
