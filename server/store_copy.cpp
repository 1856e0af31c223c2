#include "server/store_copy.h"

#include "server/schema.h"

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

bool Holds(TDb &db, const char *sql) {
  auto st = db.Prepare(sql);
  return st.Step() && st.Integer(0) > 0;
}

} // namespace

std::vector<std::pair<std::string, long long>> CopyStore(TDb &from, TDb &to) {
  if (from.BackEnd() != TDb::TBackEnd::SQLite)
    throw EStoreError("the store to copy from must be a SQLite database file");
  Migrate(from);
  Migrate(to);
  if (Holds(to, "SELECT count(*) FROM users") || Holds(to, "SELECT count(*) FROM surveys"))
    throw EStoreError("the store to copy into already holds users or survey waves; copy into a "
                      "new, empty database");
  std::vector<std::pair<std::string, long long>> copied;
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
          const std::string_view bytes = read.Blob(col);
          write.BindBlob(mark, bytes.data(), bytes.size());
          break;
        }
        case TColumn::TKind::Text:
          write.Bind(mark, read.Text(col));
          break;
        }
      }
      write.Run();
      write.Reset();
      ++rows;
    }
    copied.emplace_back(table, rows);
  }
  tx.Commit();
  return copied;
}

} // namespace tavro::server
