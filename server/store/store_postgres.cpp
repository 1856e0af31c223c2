// The PostgreSQL back end of the store (libpq). Statements keep SQLite's
// parameter marks in the source and get PostgreSQL's here; each statement
// is sent with its parameters as text of unspecified type (blobs as binary
// bytea), so the server gives each the type of what it meets, as SQLite's
// loose typing did. Results come back as text and are read as the caller
// asks: a boolean result reads as 1 or 0, a bytea as its bytes.

#include "server/store/store.h"

#include <libpq-fe.h>

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace tavro::server {

namespace {

constexpr Oid kByteaOid = 17;
constexpr Oid kTextOid = 25;
// The key of the one lock every writing transaction takes: writers follow
// each other across all replicas, as they do on one SQLite file.
constexpr const char *kWriterLock = "SELECT pg_advisory_xact_lock(7386727001)";

/// SQLite's "?" and "?N" marks as PostgreSQL's "$N", outside quoted text
/// and comments. A bare "?" takes the number after the largest so far, as
/// in SQLite. `count` gets the largest number used.
std::string Translate(std::string_view sql, int &count, std::vector<bool> &used) {
  std::string out;
  out.reserve(sql.size() + 16);
  count = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = sql.find(c, i + 1);
      const std::size_t stop = end == std::string_view::npos ? sql.size() : end + 1;
      out.append(sql.substr(i, stop - i));
      i = stop - 1;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const std::size_t end = sql.find('\n', i);
      const std::size_t stop = end == std::string_view::npos ? sql.size() : end;
      out.append(sql.substr(i, stop - i));
      i = stop - 1;
    } else if (c == '?') {
      int n = 0;
      std::size_t j = i + 1;
      while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9')
        n = n * 10 + (sql[j++] - '0');
      if (j == i + 1)
        n = count + 1;
      count = std::max(count, n);
      if (used.size() < static_cast<std::size_t>(n))
        used.resize(static_cast<std::size_t>(n), false);
      used[static_cast<std::size_t>(n - 1)] = true;
      out += '$';
      out += std::to_string(n);
      i = j - 1;
    } else {
      out += c;
    }
  }
  return out;
}

EStoreError::Kind KindOfState(const char *state) {
  const std::string s = state ? state : "";
  if (s == "53100")
    return EStoreError::Kind::DiskFull;
  if (s == "25006")
    return EStoreError::Kind::ReadOnly;
  if (s == "40001" || s == "40P01" || s == "55P03" || s == "57014")
    return EStoreError::Kind::Busy;
  if (s.rfind("08", 0) == 0 || s == "57P01" || s == "57P02" || s == "57P03")
    return EStoreError::Kind::Unavailable;
  return EStoreError::Kind::Other;
}

std::string Trimmed(const char *text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
    s.pop_back();
  return s;
}

// A message of the server on one line: its lines joined by "; ", each
// run of blanks one space, other control characters left out; at most
// 2000 characters.
std::string NoticeLine(const char *message) {
  std::string out;
  bool blank = false;
  for (const char *p = message ? message : ""; *p && out.size() < 2000; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '\n' || c == '\r') {
      while (!out.empty() && out.back() == ' ')
        out.pop_back();
      if (!out.empty() && p[1] != '\0' && out.back() != ';')
        out += ';';
      blank = !out.empty();
    } else if (c == ' ' || c == '\t') {
      blank = !out.empty();
    } else if (c >= 0x20 && c != 0x7F) {
      if (blank)
        out += ' ';
      blank = false;
      out += static_cast<char>(c);
    }
  }
  while (!out.empty() && (out.back() == ';' || out.back() == ' '))
    out.pop_back();
  return out;
}

// The bytes of a bytea value in text form.
std::string Unescaped(const char *text) {
  std::size_t size = 0;
  unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &size);
  if (!bytes)
    throw EStoreError("out of memory reading a blob");
  std::string out(reinterpret_cast<const char *>(bytes), size);
  PQfreemem(bytes);
  return out;
}

struct TResultDeleter {
  void operator()(PGresult *r) const { PQclear(r); }
};
using TResult = std::unique_ptr<PGresult, TResultDeleter>;

class TPgConnection final : public IConnection {
public:
  explicit TPgConnection(const std::string &address) : m_shown(TDb::Shown(address)) {
    // The address's own settings win over these defaults.
    const char *keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char *values[] = {"10", "tavro-service", address.c_str(), nullptr};
    m_conn = PQconnectdbParams(keys, values, 1);
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
      std::string why = m_conn ? Trimmed(PQerrorMessage(m_conn)) : "out of memory";
      PQfinish(m_conn);
      m_conn = nullptr;
      throw EStoreError("cannot connect to the store at " + m_shown + ": " + why,
                        EStoreError::Kind::Unavailable);
    }
    // Kept by PQreset: a connection opened again tells its notices the
    // same way.
    PQsetNoticeReceiver(m_conn, &TPgConnection::noticed, this);
    settle();
  }
  ~TPgConnection() override { PQfinish(m_conn); }
  TPgConnection(const TPgConnection &) = delete;
  TPgConnection &operator=(const TPgConnection &) = delete;

  std::unique_ptr<IStatement> Prepare(std::string_view sql) override;

  void ExecScript(const char *sql) override {
    ensureConnected();
    TResult r(PQexec(m_conn, sql));
    // A BEGIN on a connection that died unseen changed nothing: it is sent
    // again on a new one.
    if (PQstatus(m_conn) != CONNECTION_OK && std::string_view(sql).starts_with("BEGIN")) {
      reconnect();
      r.reset(PQexec(m_conn, sql));
    }
    check(r.get(), sql);
  }
  int Changes() const override { return m_changes; }
  bool HasTable(const std::string &name) override {
    const char *values[] = {name.c_str()};
    TResult r = Exec("SELECT 1 FROM pg_tables WHERE schemaname = current_schema() AND "
                     "tablename = $1",
                     1, values, nullptr, nullptr, nullptr);
    return PQntuples(r.get()) > 0;
  }
  void Begin(bool write) override {
    if (write) {
      ExecScript("BEGIN");
      ExecScript(kWriterLock);
    } else {
      ExecScript("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    }
  }
  std::pair<std::int64_t, std::int64_t> ChangeStamp() override {
    if (!m_hasVersion && !(m_hasVersion = HasTable("store_version")))
      return {0, 0};
    TResult r = Exec("SELECT n FROM store_version", 0, nullptr, nullptr, nullptr, nullptr);
    return {PQntuples(r.get()) > 0 ? std::atoll(PQgetvalue(r.get(), 0, 0)) : 0, 0};
  }
  std::string Path() const override { return {}; }
  sqlite3 *SqliteHandle() override { return nullptr; }

  /// Prepares `sql` on the server under `name`, for statements run again
  /// and again (their plan is made once).
  void PrepareNamed(const std::string &name, const std::string &sql, int n, const Oid *types) {
    ensureConnected();
    TResult r(PQprepare(m_conn, name.c_str(), sql.c_str(), n, types));
    check(r.get(), sql);
  }
  TResult ExecNamed(const std::string &name, const std::string &sql, int n,
                    const char *const *values, const int *lengths, const int *formats) {
    ensureConnected();
    TResult r(PQexecPrepared(m_conn, name.c_str(), n, values, lengths, formats, 0));
    check(r.get(), sql);
    return r;
  }
  void Deallocate(const std::string &name) {
    if (PQstatus(m_conn) != CONNECTION_OK)
      return;
    const std::string sql = "DEALLOCATE " + name;
    TResult r(PQexec(m_conn, sql.c_str())); // a failure leaves a name unused, no more
  }
  /// Counts the connections made: statements prepared on an earlier one
  /// are gone with it.
  std::int64_t Connects() const { return m_connects; }
  std::string NextName() { return "tavro_" + std::to_string(++m_names); }

  /// Runs one statement; the result holds rows, or is an error thrown.
  TResult Exec(const std::string &sql, int n, const char *const *values, const int *lengths,
               const int *formats, const Oid *types) {
    ensureConnected();
    TResult r(PQexecParams(m_conn, sql.c_str(), n, types, values, lengths, formats, 0));
    check(r.get(), sql);
    return r;
  }

private:
  /// What the server says besides its answers (a WARNING, with its DETAIL
  /// and HINT on lines of their own): one warning line of the log.
  static void noticed(void *self, const PGresult *notice) {
    const auto *conn = static_cast<const TPgConnection *>(self);
    store_detail::Log("warning: the store at " + conn->m_shown +
                      " says: " + NoticeLine(PQresultErrorMessage(notice)));
  }

  void settle() {
    TResult r(PQexec(m_conn, "SET client_min_messages = warning; SET TIME ZONE 'UTC'"));
    check(r.get(), "SET");
  }

  /// A connection the server closed while it lay idle (a restart of
  /// PostgreSQL) is opened again before anything is sent on it, so no
  /// statement is lost with it. One that breaks inside a transaction takes
  /// the transaction with it: that is an error for the caller.
  void ensureConnected() {
    const bool ended = PQstatus(m_conn) != CONNECTION_OK ||
                       (PQtransactionStatus(m_conn) == PQTRANS_IDLE && idleConnectionEnded());
    if (ended)
      reconnect();
  }

  /// Whether an idle connection was ended by the server. PostgreSQL says
  /// goodbye ("terminating connection due to administrator command") and
  /// then closes; both are read here, the goodbye alone enough: nothing is
  /// expected on an idle connection, and an error on it means its end.
  bool idleConnectionEnded() {
    const int fd = PQsocket(m_conn);
    bool spoke = false;
    for (int reads = 0; reads < 8; ++reads) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0)
        break;
      spoke = true;
      if (PQconsumeInput(m_conn) == 0 || PQstatus(m_conn) != CONNECTION_OK)
        return true;
    }
    return spoke && *PQerrorMessage(m_conn) != '\0';
  }

  void reconnect() {
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK) {
      if (!m_lost)
        store_detail::Log("warning: lost the connection to the store at " + m_shown + ": " +
                          Trimmed(PQerrorMessage(m_conn)));
      m_lost = true;
      throw EStoreError("the store at " + m_shown +
                            " cannot be reached: " + Trimmed(PQerrorMessage(m_conn)),
                        EStoreError::Kind::Unavailable);
    }
    settle();
    ++m_connects;
    store_detail::CountReconnect();
    store_detail::Log("reconnected to the store at " + m_shown);
    m_lost = false;
  }

  void check(PGresult *r, std::string_view sql) {
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
      const char *tuples = PQcmdTuples(r);
      m_changes = tuples && *tuples ? std::atoi(tuples) : 0;
      return;
    }
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    EStoreError::Kind kind = KindOfState(state);
    if (PQstatus(m_conn) != CONNECTION_OK)
      kind = EStoreError::Kind::Unavailable;
    std::string what = r ? Trimmed(PQresultErrorMessage(r)) : Trimmed(PQerrorMessage(m_conn));
    if (kind == EStoreError::Kind::Unavailable) {
      if (!m_lost)
        store_detail::Log("warning: lost the connection to the store at " + m_shown + ": " + what);
      m_lost = true;
    }
    throw EStoreError("query failed: " + what + " (in \"" + std::string(sql.substr(0, 200)) + "\")",
                      kind);
  }

  PGconn *m_conn = nullptr;
  std::string m_shown;
  int m_changes = 0;
  bool m_lost = false;
  bool m_hasVersion = false;
  std::int64_t m_connects = 0;
  std::int64_t m_names = 0;
};

class TPgStatement final : public IStatement {
public:
  TPgStatement(TPgConnection &conn, std::string_view sql) : m_conn(conn) {
    std::vector<bool> used;
    m_sql = Translate(sql, m_count, used);
    used.resize(static_cast<std::size_t>(m_count), false);
    m_values.resize(static_cast<std::size_t>(m_count));
    m_null.assign(static_cast<std::size_t>(m_count), true);
    m_formats.assign(static_cast<std::size_t>(m_count), 0);
    m_types.assign(static_cast<std::size_t>(m_count), 0);
    // A number the text skips (SQLite lets "?1" and "?3" go without "?2")
    // is a parameter nothing gives a type: say text.
    for (std::size_t k = 0; k < used.size(); ++k)
      if (!used[k])
        m_types[k] = kTextOid;
  }

  void Bind(int i, std::int64_t v) override { set(i, std::to_string(v), 0, 0); }
  void Bind(int i, double v) override {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    set(i, text, 0, 0);
  }
  void Bind(int i, std::string_view v) override { set(i, std::string(v), 0, 0); }
  void BindBlob(int i, const void *data, std::size_t size) override {
    set(i, std::string(static_cast<const char *>(data), size), 1, kByteaOid);
  }
  void BindNull(int i) override {
    at(i);
    m_null[static_cast<std::size_t>(i - 1)] = true;
  }
  int ParameterCount() const override { return m_count; }

  bool Step() override {
    if (!m_result) {
      execute();
      m_row = -1;
    }
    return ++m_row < PQntuples(m_result.get());
  }
  void Run() override {
    execute();
    m_result.reset();
  }
  void Reset() override {
    m_result.reset();
    m_null.assign(m_null.size(), true);
  }
  ~TPgStatement() override {
    if (!m_name.empty() && m_preparedOn == m_conn.Connects())
      m_conn.Deallocate(m_name);
  }
  TPgStatement(const TPgStatement &) = delete;
  TPgStatement &operator=(const TPgStatement &) = delete;

  std::int64_t Integer(int col) const override {
    const char *v = value(col);
    if (*v == 't')
      return 1;
    if (*v == 'f')
      return 0;
    return std::strtoll(v, nullptr, 10);
  }
  double Real(int col) const override { return std::strtod(value(col), nullptr); }
  std::string Text(int col) const override {
    if (m_result && PQftype(m_result.get(), col) == kByteaOid)
      return Unescaped(value(col)); // a blob's bytes, as SQLite gives them
    return std::string(value(col),
                       static_cast<std::size_t>(PQgetlength(m_result.get(), m_row, col)));
  }
  std::string_view Blob(int col) override {
    if (PQftype(m_result.get(), col) != kByteaOid)
      return {value(col), static_cast<std::size_t>(PQgetlength(m_result.get(), m_row, col))};
    m_blob = Unescaped(value(col));
    return m_blob;
  }
  bool IsNull(int col) const override {
    return !m_result || PQgetisnull(m_result.get(), m_row, col) != 0;
  }

private:
  std::size_t at(int i) const {
    if (i < 1 || i > m_count)
      throw EStoreError("bind: no parameter " + std::to_string(i) + " in \"" + m_sql + "\"");
    return static_cast<std::size_t>(i - 1);
  }
  void set(int i, std::string v, int format, Oid type) {
    const std::size_t k = at(i);
    m_values[k] = std::move(v);
    m_null[k] = false;
    m_formats[k] = format;
    if (m_types[k] != kTextOid) // a skipped number keeps its text type
      m_types[k] = type;
  }
  const char *value(int col) const {
    if (!m_result || m_row < 0 || m_row >= PQntuples(m_result.get()))
      return "";
    return PQgetvalue(m_result.get(), m_row, col);
  }
  void execute() {
    std::vector<const char *> values(m_values.size());
    std::vector<int> lengths(m_values.size());
    for (std::size_t k = 0; k < m_values.size(); ++k) {
      values[k] = m_null[k] ? nullptr : m_values[k].data();
      lengths[k] = static_cast<int>(m_values[k].size());
    }
    // Run once, a statement is sent with its text; run again, it is
    // prepared on the server the first time round.
    if (++m_runs == 1) {
      m_result = m_conn.Exec(m_sql, m_count, values.data(), lengths.data(), m_formats.data(),
                             m_types.data());
      return;
    }
    if (m_name.empty() || m_preparedOn != m_conn.Connects()) {
      if (m_name.empty())
        m_name = m_conn.NextName();
      m_conn.PrepareNamed(m_name, m_sql, m_count, m_types.data());
      m_preparedOn = m_conn.Connects();
    }
    m_result =
        m_conn.ExecNamed(m_name, m_sql, m_count, values.data(), lengths.data(), m_formats.data());
  }

  TPgConnection &m_conn;
  std::string m_sql;
  int m_count = 0;
  std::vector<std::string> m_values;
  std::vector<bool> m_null;
  std::vector<int> m_formats;
  std::vector<Oid> m_types;
  TResult m_result;
  int m_row = -1;
  std::string m_blob;
  int m_runs = 0;
  std::string m_name;
  std::int64_t m_preparedOn = -1;
};

std::unique_ptr<IStatement> TPgConnection::Prepare(std::string_view sql) {
  return std::make_unique<TPgStatement>(*this, sql);
}

} // namespace

namespace store_detail {

std::unique_ptr<IConnection> OpenPostgres(const std::string &address) {
  return std::make_unique<TPgConnection>(address);
}

} // namespace store_detail

} // namespace tavro::server
