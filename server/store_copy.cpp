/*
 * Copies a tavro-service store from a SQLite file into another store, SQLite or PostgreSQL.
 * CopyStore checks the source first (layout version, tables, user and company names), migrates the
 * target to the current layout and refuses a target that already holds users or survey waves. It
 * then copies the tables of kTables row by row inside one transaction, in that order, so a
 * referenced row exists before rows that refer to it. The declared type of each source column
 * decides how its values are read and bound, and the result pairs each table with its row count.
 */
#include "server/store_copy.h"

#include "server/access/users.h"
#include "server/store/schema.h"

#include <cstdio>

namespace tavro::server {

namespace {

// Every table of the layout, each after the tables it refers to.
constexpr const char *kTables[] = {"meta",
                                   "companies",
                                   "users",
                                   "regions",
                                   "areas",
                                   "towns",
                                   "postcodes",
                                   "stations",
                                   "station_postcodes",
                                   "station_notes",
                                   "surveys",
                                   "questions",
                                   "answers",
                                   "question_groups",
                                   "question_subgroups",
                                   "subgroup_questions",
                                   "question_tabs",
                                   "audiences",
                                   "daypart_groups",
                                   "dayparts",
                                   "timebands",
                                   "respondents",
                                   "user_groups",
                                   "sessions",
                                   "rate_card",
                                   "login_failures"};

struct TColumn {
  std::string name;
  // Kind stays Text for any declared type ColumnsOf does not recognise, including an empty one.
  enum class TKind { Integer, Real, Text, Blob } kind = TKind::Text;
};

// The columns of a table of the source, with the kind its values are
// copied as.
std::vector<TColumn> ColumnsOf(TDb &from, const std::string &table) {
  std::vector<TColumn> out;
  auto st = from.Prepare("SELECT name, upper(type) FROM pragma_table_info(?) ORDER BY cid");
  st.Bind(1, table);
  while (st.Step()) {
    TColumn c;
    c.name = st.Text(0);
    const std::string type = st.Text(1);
    // The INT test comes first, so "INTEGER" and "BIGINT" are Integer; "DOUBLE PRECISION" is Real
    // and "VARCHAR(20)" falls through to Text.
    if (type.find("INT") != std::string::npos)
      c.kind = TColumn::TKind::Integer;
    else if (type == "REAL" || type.find("DOUBLE") != std::string::npos)
      c.kind = TColumn::TKind::Real;
    else if (type == "BLOB" || type == "BYTEA")
      c.kind = TColumn::TKind::Blob;
    out.push_back(std::move(c));
  }
  return out;
}

// False when the query returns no row or a first value of zero or less.
bool Holds(TDb &db, const char *sql) {
  auto st = db.Prepare(sql);
  return st.Step() && st.Integer(0) > 0;
}

// A name as a message shows it: control bytes as \xNN, at most 80 bytes.
std::string Printable(const std::string &name) {
  std::string out;
  // For example "a\tb" becomes "a\x09b"; a name over 80 bytes is cut to its first 80 and shown
  // with "..." after it.
  for (unsigned char c : name.substr(0, 80)) {
    if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return name.size() > 80 ? out + "..." : out;
}

// The source holds a tavro-service database of this release's layout, and
// no name adduser would refuse; throws EStoreError otherwise. Only read.
void CheckSource(TDb &from) {
  if (!from.HasTable("schema_version"))
    throw EStoreError("the database to copy from is not a tavro-service database");
  auto st = from.Prepare("SELECT COALESCE(MAX(version), 0) FROM schema_version");
  // An empty schema_version gives MAX NULL, read as 0 through COALESCE, which never equals the
  // current version.
  const int version = st.Step() ? static_cast<int>(st.Integer(0)) : 0;
  st.Reset();
  if (version != CurrentSchemaVersion())
    throw EStoreError("the database to copy from has layout version " + std::to_string(version) +
                      ", this release " + std::to_string(CurrentSchemaVersion()) +
                      "; serve it once with this release (which upgrades it), then copy it");
  for (const char *table : kTables)
    if (!from.HasTable(table))
      throw EStoreError(std::string("the database to copy from has no table ") + table +
                        "; is it a tavro-service database?");
  auto users = from.Prepare("SELECT name FROM users ORDER BY id");
  while (users.Step()) {
    const std::string name = users.Text(0);
    // An empty problem means adduser would accept the name; the first refused name stops the copy
    // before anything is written.
    if (const std::string problem = UserNameProblem(name); !problem.empty())
      throw EStoreError("the database to copy from has a user named \"" + Printable(name) +
                        "\": " + problem + "; delete or replace that user there first");
  }
  auto companies = from.Prepare("SELECT name FROM companies ORDER BY id");
  while (companies.Step()) {
    const std::string name = companies.Text(0);
    // Any byte below 0x20, or 0x7F, in a company name refuses the whole copy.
    for (unsigned char c : name)
      if (c < 0x20 || c == 0x7f)
        throw EStoreError("the database to copy from has a company named \"" + Printable(name) +
                          "\" with control characters");
  }
}

} // namespace

std::vector<std::pair<std::string, long long>> CopyStore(TDb &from, TDb &to) {
  if (from.BackEnd() != TDb::TBackEnd::SQLite)
    throw EStoreError("the store to copy from must be a SQLite database file");
  CheckSource(from);
  // Migrating before counting means the users and surveys tables exist in a new target when Holds
  // queries them.
  Migrate(to);
  if (Holds(to, "SELECT count(*) FROM users") || Holds(to, "SELECT count(*) FROM surveys"))
    throw EStoreError("the store to copy into already holds users or survey waves; copy into a "
                      "new, empty database");
  std::vector<std::pair<std::string, long long>> copied;
  // Any error before Commit leaves the target as Migrate left it, because the transaction rolls
  // back.
  TTransaction tx(to);
  // What the target's layout wrote itself (its survey token) gives way to
  // the source's.
  to.ExecScript("DELETE FROM meta");
  for (const char *table : kTables) {
    if (!from.HasTable(table))
      continue;
    const std::vector<TColumn> columns = ColumnsOf(from, table);
    std::string names, marks;
    for (const auto &c : columns) {
      // Columns id and name give "id, name" and "?, ?", so parameter N matches column N-1.
      names += (names.empty() ? "" : ", ") + c.name;
      marks += marks.empty() ? "?" : ", ?";
    }
    auto read = from.Prepare("SELECT " + names + " FROM " + table);
    auto write =
        to.Prepare(std::string("INSERT INTO ") + table + "(" + names + ") VALUES(" + marks + ")");
    long long rows = 0;
    while (read.Step()) {
      for (std::size_t i = 0; i < columns.size(); ++i) {
        const int col = static_cast<int>(i);
        const int mark = col + 1;
        // NULL is tested before the kind, so a NULL integer is bound as NULL rather than read as
        // 0.
        if (read.IsNull(col)) {
          write.BindNull(mark);
          continue;
        }
        switch (columns[i].kind) {
        case TColumn::TKind::Integer:
          write.Bind(mark, read.Integer(col));
          break;
        case TColumn::TKind::Real:
          write.Bind(mark, read.Real(col));
          break;
        case TColumn::TKind::Blob: {
          // The view lasts only until read steps again, so it is bound before the next Step.
          const std::string_view bytes = read.Blob(col);
          write.BindBlob(mark, bytes.data(), bytes.size());
          break;
        }
        case TColumn::TKind::Text:
          write.Bind(mark, read.Text(col));
          break;
        }
      }
      // One prepared insert serves every row: Reset readies it for the next row's parameters, and
      // on PostgreSQL the second run prepares it on the server.
      write.Run();
      write.Reset();
      ++rows;
    }
    // A table with no rows is still listed, with a count of 0.
    copied.emplace_back(table, rows);
  }
  // Committing once makes every copied table appear in the target together.
  tx.Commit();
  return copied;
}

} // namespace tavro::server
