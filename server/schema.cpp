/*
 * Keeps the store's SQLite layout current through numbered migration scripts, and reads and writes
 * the meta key-value table. The schema_version table holds one row per migration applied. Migrate
 * reads the highest version from it and, for an older database that holds data, first writes a
 * backup copy. It then applies the missing scripts one at a time, each in its own transaction,
 * until the wanted version is reached. Migration 3 creates the survey token in meta, and
 * RenewSurveyToken replaces it.
 */
#include "server/schema.h"

#include <array>

namespace tavro::server {

namespace {

// Migration N (counting from 1) takes the database from version N - 1 to N.
// Released migrations are never edited: a change of layout is a new entry.
constexpr std::array kMigrations = {
    // 1: the first layout.
    R"SQL(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);

CREATE TABLE companies(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);

-- allowed_hosts: comma-separated host names the user may log in from,
-- compared without regard to case; empty allows every host.
CREATE TABLE users(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT NOT NULL,
  guid TEXT NOT NULL UNIQUE,
  company_id INTEGER REFERENCES companies(id),
  allowed_hosts TEXT NOT NULL DEFAULT '',
  disabled INTEGER NOT NULL DEFAULT 0,
  is_admin INTEGER NOT NULL DEFAULT 0);

CREATE TABLE regions(id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE areas(id INTEGER PRIMARY KEY, code TEXT NOT NULL UNIQUE, name TEXT NOT NULL,
  region_id INTEGER NOT NULL REFERENCES regions(id));
CREATE TABLE towns(id INTEGER PRIMARY KEY, name TEXT NOT NULL,
  area_id INTEGER NOT NULL REFERENCES areas(id));
CREATE TABLE postcodes(id INTEGER PRIMARY KEY, code TEXT NOT NULL UNIQUE,
  area_id INTEGER NOT NULL REFERENCES areas(id),
  town_id INTEGER NOT NULL REFERENCES towns(id),
  population INTEGER NOT NULL);

-- id is the station number (0 to 9998). owner_id is NULL for the stations of
-- the survey and the creating user for combination stations, whose make-up
-- string is in makeup.
CREATE TABLE stations(
  id INTEGER PRIMARY KEY CHECK (id BETWEEN 0 AND 9998),
  guid TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  industry_code TEXT NOT NULL,
  fingerprint TEXT NOT NULL DEFAULT '',
  is_commercial INTEGER NOT NULL DEFAULT 0,
  is_national INTEGER NOT NULL DEFAULT 0,
  trading INTEGER NOT NULL DEFAULT 0,
  sponsorship INTEGER NOT NULL DEFAULT 0,
  airtime INTEGER NOT NULL DEFAULT 0,
  periodicity INTEGER NOT NULL DEFAULT 1,
  no_longer_reporting INTEGER NOT NULL DEFAULT 0,
  makeup TEXT NOT NULL DEFAULT '',
  owner_id INTEGER REFERENCES users(id) ON DELETE CASCADE,
  published INTEGER NOT NULL DEFAULT 0,
  permanent INTEGER NOT NULL DEFAULT 1,
  notes TEXT NOT NULL DEFAULT '');

-- The total survey area of each station.
CREATE TABLE station_postcodes(
  station_id INTEGER NOT NULL REFERENCES stations(id) ON DELETE CASCADE,
  postcode_id INTEGER NOT NULL REFERENCES postcodes(id),
  PRIMARY KEY(station_id, postcode_id)) WITHOUT ROWID;
CREATE INDEX station_postcodes_by_postcode ON station_postcodes(postcode_id);

CREATE TABLE surveys(id INTEGER PRIMARY KEY, name TEXT NOT NULL, ident TEXT NOT NULL,
  fieldwork_start TEXT NOT NULL);

CREATE TABLE questions(id INTEGER PRIMARY KEY, name TEXT NOT NULL,
  short_name TEXT NOT NULL DEFAULT '', position INTEGER NOT NULL);
CREATE TABLE answers(
  question_id INTEGER NOT NULL REFERENCES questions(id) ON DELETE CASCADE,
  code INTEGER NOT NULL, name TEXT NOT NULL,
  PRIMARY KEY(question_id, code)) WITHOUT ROWID;

CREATE TABLE question_groups(id INTEGER PRIMARY KEY, name TEXT NOT NULL,
  position INTEGER NOT NULL);
CREATE TABLE question_subgroups(id INTEGER PRIMARY KEY,
  group_id INTEGER NOT NULL REFERENCES question_groups(id) ON DELETE CASCADE,
  name TEXT NOT NULL, position INTEGER NOT NULL);
CREATE TABLE subgroup_questions(
  subgroup_id INTEGER NOT NULL REFERENCES question_subgroups(id) ON DELETE CASCADE,
  question_id INTEGER NOT NULL REFERENCES questions(id),
  position INTEGER NOT NULL,
  PRIMARY KEY(subgroup_id, question_id)) WITHOUT ROWID;

-- The audience builder's layout: one tab per row, its questions as
-- comma-separated IDs.
CREATE TABLE question_tabs(name TEXT PRIMARY KEY, position INTEGER NOT NULL,
  question_ids TEXT NOT NULL);

-- owner_id NULL: a standard audience, shown to everyone and never changed by
-- users.
CREATE TABLE audiences(
  id INTEGER PRIMARY KEY,
  guid TEXT NOT NULL UNIQUE,
  owner_id INTEGER REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  selstring TEXT NOT NULL,
  published INTEGER NOT NULL DEFAULT 0,
  permanent INTEGER NOT NULL DEFAULT 1);

CREATE TABLE daypart_groups(
  id INTEGER PRIMARY KEY,
  guid TEXT NOT NULL UNIQUE,
  owner_id INTEGER REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  published INTEGER NOT NULL DEFAULT 0,
  permanent INTEGER NOT NULL DEFAULT 1);
-- segments: the 14 start and end segments, Monday start first, comma-separated.
CREATE TABLE dayparts(
  id INTEGER PRIMARY KEY,
  guid TEXT NOT NULL UNIQUE,
  group_id INTEGER NOT NULL REFERENCES daypart_groups(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  segments TEXT NOT NULL);

CREATE TABLE timebands(id INTEGER PRIMARY KEY, name TEXT NOT NULL, start INTEGER NOT NULL,
  duration INTEGER NOT NULL, factor REAL NOT NULL);

-- answers: pairs of little-endian 16-bit question ID and answer code.
-- diary: 7-byte records: station number (16 bits, little endian), day
-- (0 Monday .. 6 Sunday), first segment, last segment, place, platform.
CREATE TABLE respondents(
  id INTEGER PRIMARY KEY,
  survey_id INTEGER NOT NULL REFERENCES surveys(id),
  postcode_id INTEGER NOT NULL REFERENCES postcodes(id),
  weight REAL NOT NULL,
  answers BLOB NOT NULL,
  diary BLOB NOT NULL);
CREATE INDEX respondents_by_survey ON respondents(survey_id);

-- Saved station and audience sets.
CREATE TABLE user_groups(
  id INTEGER PRIMARY KEY,
  guid TEXT NOT NULL UNIQUE,
  owner_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  group_type TEXT NOT NULL,
  name TEXT NOT NULL,
  members TEXT NOT NULL,
  UNIQUE(owner_id, group_type, name));
)SQL",

    // 2: sessions. A log-in now starts a session whose random token the
    // analyser sends with every call; a user's GUID is no longer a
    // credential, so every user (the administrator's "1" too) gets a fresh
    // random one, shown to others only as the creator of shared items.
    // Users are bound to the network addresses they connect from, not to
    // the host name the analyser reports.
    R"SQL(
-- allowed_addresses: comma-separated addresses and networks (192.0.2.7,
-- 10.1.0.0/16, 2001:db8::/32) the user may log in from; empty allows every
-- address. Host names kept from version 1 match no address.
ALTER TABLE users RENAME COLUMN allowed_hosts TO allowed_addresses;
UPDATE users SET guid = (SELECT '{' || substr(h, 1, 8) || '-' || substr(h, 9, 4) || '-' ||
  substr(h, 13, 4) || '-' || substr(h, 17, 4) || '-' || substr(h, 21) || '}'
  FROM (SELECT hex(randomblob(16)) AS h WHERE users.id = users.id));

-- token_hash: BLAKE2b of the token; the token itself is never stored.
-- Times are Unix seconds.
CREATE TABLE sessions(
  token_hash BLOB PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created INTEGER NOT NULL,
  last_used INTEGER NOT NULL,
  peer TEXT NOT NULL DEFAULT '') WITHOUT ROWID;
CREATE INDEX sessions_by_user ON sessions(user_id, last_used);
)SQL",
    // 3: the survey token, a random name of the survey waves the store
    // holds, renewed whenever they change; the survey model file beside the
    // database is used only when it names the same waves.
    R"SQL(
INSERT OR IGNORE INTO meta(key, value) VALUES('survey_token', lower(hex(randomblob(16))));
)SQL",
};

// The highest migration applied, or 0 when the table is empty: MAX over no rows is NULL, and
// COALESCE turns it into 0. The schema_version table must already exist.
int Version(TDb &db) {
  auto st = db.Prepare("SELECT COALESCE(MAX(version), 0) FROM schema_version");
  return st.Step() ? static_cast<int>(st.Integer(0)) : 0;
}

} // namespace

// The current version is the number of scripts, 3 here, so appending a script raises it by one.
int CurrentSchemaVersion() { return static_cast<int>(kMigrations.size()); }

// Migrates to the newest layout this code knows.
std::string Migrate(TDb &db) { return Migrate(db, CurrentSchemaVersion()); }

// Returns the path of the backup it wrote, or an empty string when none was written.
std::string Migrate(TDb &db, int version) {
  // A database that is up to date is only read, so that a read-only one
  // can still be served (its changes are refused one by one).
  std::string backup;
  {
    // Looking the table up in sqlite_master does not create it, so an up-to-date read-only
    // database needs no write at all.
    auto st = db.Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = "
                         "'schema_version'");
    if (st.Step()) {
      const int have = Version(db);
      // A database already at or past the wanted version, and not newer than this code, returns
      // here untouched. A newer one falls through and is refused inside the loop.
      if (have >= version && have <= CurrentSchemaVersion())
        return backup;
      // An older layout holding data: kept as it was, in case the new
      // release has to be rolled back.
      if (have > 0 && have < version && !db.Path().empty()) {
        // For example, a database at "/data/tavro.db" at version 1 is copied to
        // "/data/tavro.db.schema-1.bak".
        backup = db.Path() + ".schema-" + std::to_string(have) + ".bak";
        // The copy is made before any migration writes, so it keeps the old layout. A new database
        // (version 0) gets no backup, and neither does one whose Path is empty.
        BackupDatabase(db, backup);
      }
    }
  }
  // This creates the version table in a fresh database, which therefore starts at version 0 and
  // runs every script.
  db.ExecScript("CREATE TABLE IF NOT EXISTS schema_version("
                "version INTEGER PRIMARY KEY, applied TEXT NOT NULL)");
  // Each pass applies exactly one migration. The script and the row recording it are committed in
  // one transaction.
  for (;;) {
    TTransaction tx(db);
    // The version is read again inside the transaction, after the previous pass's commit.
    int have = Version(db);
    if (have > CurrentSchemaVersion())
      throw EStoreError("the database has schema version " + std::to_string(have) +
                        ", newer than this release understands (" +
                        std::to_string(CurrentSchemaVersion()) + ")");
    // A wanted version lower than the database's does nothing, since only forward scripts exist.
    if (have >= version)
      return backup;
    // Migration N sits at index N - 1. A database at version 1 therefore runs kMigrations[1], the
    // sessions script, and is then recorded as 2.
    db.ExecScript(kMigrations[static_cast<std::size_t>(have)]);
    // The applied time is SQLite's datetime('now'), which is in UTC.
    db.Prepare("INSERT INTO schema_version(version, applied) VALUES(?, datetime('now'))")
        .Bind(1, have + 1)
        .Run();
    tx.Commit();
  }
}

// The value stored under key, or fallback when meta has no such row.
std::string MetaValue(TDb &db, const std::string &key, const std::string &fallback) {
  auto st = db.Prepare("SELECT value FROM meta WHERE key = ?");
  st.Bind(1, key);
  return st.Step() ? st.Text(0) : fallback;
}

// Writes 16 random bytes as 32 lower-case hex characters, the same form migration 3 creates.
// Because key is the primary key, the upsert replaces any existing token rather than adding a
// second row.
void RenewSurveyToken(TDb &db) {
  db.ExecScript("INSERT INTO meta(key, value) VALUES('survey_token', lower(hex(randomblob(16)))) "
                "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
}

// Inserts the entry or overwrites an existing value, so each key keeps a single row.
void SetMetaValue(TDb &db, const std::string &key, const std::string &value) {
  db.Prepare("INSERT INTO meta(key, value) VALUES(?, ?) "
             "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
      .Bind(1, key)
      .Bind(2, value)
      .Run();
}

} // namespace tavro::server
