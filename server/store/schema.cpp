/*
 * Keeps the versioned database layout for SQLite and PostgreSQL and brings a store up to a
 * requested version. kMigrations lists every step as a pair of SQL scripts, one per back end;
 * Migrate applies the missing ones one per transaction, records each in schema_version and first
 * copies an older store that has a file aside with BackupDatabase. The meta table holds single
 * key/value settings, read through MetaValue and written through SetMetaValue, which
 * RenewSurveyToken uses to store a fresh random survey_token.
 */
#include "server/store/schema.h"

#include <sodium.h>

#include <array>
#include <ctime>

namespace tavro::server {

namespace {

// Migration N (counting from 1) takes the database from version N - 1 to N,
// in the SQL of each back end. Released migrations are never edited: a
// change of layout is a new entry.
struct TMigration {
  // Run when the store is SQLite.
  const char *sqlite;
  // Run when the store is PostgreSQL; Migrate picks one of the two by back end.
  const char *postgres;
};

// Migration N sits at index N - 1 and CurrentSchemaVersion is the number of entries, so appending
// one raises the version by one. In migration 2 the 32 upper-case digits of SQLite's
// hex(randomblob(16)) are cut 8-4-4-4-12 and put in braces, the same form
// upper(gen_random_uuid()::text) gives on PostgreSQL. Migrations 3 and 4 keep a token or rate_card
// already present (INSERT OR IGNORE, ON CONFLICT DO NOTHING, IF NOT EXISTS). In migration 6 a note
// on a station owned by user 12 of company 3 goes to holder 3; had user 12 no company, to holder
// -12.
constexpr std::array kMigrations = {
    // 1: the first layout.
    TMigration{R"SQL(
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
               R"SQL(
-- Case-blind names, as SQLite's NOCASE.
CREATE COLLATION IF NOT EXISTS tavro_nocase (provider = icu, locale = 'und-u-ks-level2',
  deterministic = false);

-- A row given no id gets the next of its table's sequence; a row given one
-- moves the sequence past it, so ids given and ids taken never meet (as
-- SQLite's INTEGER PRIMARY KEY).
CREATE FUNCTION tavro_row_id() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  seq text := quote_ident(TG_TABLE_NAME || '_id_seq');
  taken bigint;
BEGIN
  IF NEW.id IS NULL THEN
    NEW.id := nextval(seq);
  ELSE
    taken := nextval(seq);
    IF NEW.id > taken THEN
      PERFORM setval(seq, NEW.id);
    END IF;
  END IF;
  RETURN NEW;
END $$;

CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);

CREATE TABLE companies(id BIGINT PRIMARY KEY, name TEXT NOT NULL UNIQUE);

CREATE TABLE users(
  id BIGINT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE tavro_nocase,
  password_hash TEXT NOT NULL,
  guid TEXT NOT NULL UNIQUE,
  company_id BIGINT REFERENCES companies(id),
  allowed_hosts TEXT NOT NULL DEFAULT '',
  disabled BIGINT NOT NULL DEFAULT 0,
  is_admin BIGINT NOT NULL DEFAULT 0);

CREATE TABLE regions(id BIGINT PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE areas(id BIGINT PRIMARY KEY, code TEXT NOT NULL UNIQUE, name TEXT NOT NULL,
  region_id BIGINT NOT NULL REFERENCES regions(id));
CREATE TABLE towns(id BIGINT PRIMARY KEY, name TEXT NOT NULL,
  area_id BIGINT NOT NULL REFERENCES areas(id));
CREATE TABLE postcodes(id BIGINT PRIMARY KEY, code TEXT NOT NULL UNIQUE,
  area_id BIGINT NOT NULL REFERENCES areas(id),
  town_id BIGINT NOT NULL REFERENCES towns(id),
  population BIGINT NOT NULL);

CREATE TABLE stations(
  id BIGINT PRIMARY KEY CHECK (id BETWEEN 0 AND 9998),
  guid TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  industry_code TEXT NOT NULL,
  fingerprint TEXT NOT NULL DEFAULT '',
  is_commercial BIGINT NOT NULL DEFAULT 0,
  is_national BIGINT NOT NULL DEFAULT 0,
  trading BIGINT NOT NULL DEFAULT 0,
  sponsorship BIGINT NOT NULL DEFAULT 0,
  airtime BIGINT NOT NULL DEFAULT 0,
  periodicity BIGINT NOT NULL DEFAULT 1,
  no_longer_reporting BIGINT NOT NULL DEFAULT 0,
  makeup TEXT NOT NULL DEFAULT '',
  owner_id BIGINT REFERENCES users(id) ON DELETE CASCADE,
  published BIGINT NOT NULL DEFAULT 0,
  permanent BIGINT NOT NULL DEFAULT 1,
  notes TEXT NOT NULL DEFAULT '');

CREATE TABLE station_postcodes(
  station_id BIGINT NOT NULL REFERENCES stations(id) ON DELETE CASCADE,
  postcode_id BIGINT NOT NULL REFERENCES postcodes(id),
  PRIMARY KEY(station_id, postcode_id));
CREATE INDEX station_postcodes_by_postcode ON station_postcodes(postcode_id);

CREATE TABLE surveys(id BIGINT PRIMARY KEY, name TEXT NOT NULL, ident TEXT NOT NULL,
  fieldwork_start TEXT NOT NULL);

CREATE TABLE questions(id BIGINT PRIMARY KEY, name TEXT NOT NULL,
  short_name TEXT NOT NULL DEFAULT '', position BIGINT NOT NULL);
CREATE TABLE answers(
  question_id BIGINT NOT NULL REFERENCES questions(id) ON DELETE CASCADE,
  code BIGINT NOT NULL, name TEXT NOT NULL,
  PRIMARY KEY(question_id, code));

CREATE TABLE question_groups(id BIGINT PRIMARY KEY, name TEXT NOT NULL,
  position BIGINT NOT NULL);
CREATE TABLE question_subgroups(id BIGINT PRIMARY KEY,
  group_id BIGINT NOT NULL REFERENCES question_groups(id) ON DELETE CASCADE,
  name TEXT NOT NULL, position BIGINT NOT NULL);
CREATE TABLE subgroup_questions(
  subgroup_id BIGINT NOT NULL REFERENCES question_subgroups(id) ON DELETE CASCADE,
  question_id BIGINT NOT NULL REFERENCES questions(id),
  position BIGINT NOT NULL,
  PRIMARY KEY(subgroup_id, question_id));

CREATE TABLE question_tabs(name TEXT PRIMARY KEY, position BIGINT NOT NULL,
  question_ids TEXT NOT NULL);

CREATE TABLE audiences(
  id BIGINT PRIMARY KEY,
  guid TEXT NOT NULL UNIQUE,
  owner_id BIGINT REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  selstring TEXT NOT NULL,
  published BIGINT NOT NULL DEFAULT 0,
  permanent BIGINT NOT NULL DEFAULT 1);

CREATE TABLE daypart_groups(
  id BIGINT PRIMARY KEY,
  guid TEXT NOT NULL UNIQUE,
  owner_id BIGINT REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  published BIGINT NOT NULL DEFAULT 0,
  permanent BIGINT NOT NULL DEFAULT 1);
CREATE TABLE dayparts(
  id BIGINT PRIMARY KEY,
  guid TEXT NOT NULL UNIQUE,
  group_id BIGINT NOT NULL REFERENCES daypart_groups(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  segments TEXT NOT NULL);

CREATE TABLE timebands(id BIGINT PRIMARY KEY, name TEXT NOT NULL, start BIGINT NOT NULL,
  duration BIGINT NOT NULL, factor DOUBLE PRECISION NOT NULL);

CREATE TABLE respondents(
  id BIGINT PRIMARY KEY,
  survey_id BIGINT NOT NULL REFERENCES surveys(id),
  postcode_id BIGINT NOT NULL REFERENCES postcodes(id),
  weight DOUBLE PRECISION NOT NULL,
  answers BYTEA NOT NULL,
  diary BYTEA NOT NULL);
CREATE INDEX respondents_by_survey ON respondents(survey_id);

CREATE TABLE user_groups(
  id BIGINT PRIMARY KEY,
  guid TEXT NOT NULL UNIQUE,
  owner_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  group_type TEXT NOT NULL,
  name TEXT NOT NULL,
  members TEXT NOT NULL,
  UNIQUE(owner_id, group_type, name));

DO $$
DECLARE t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['companies', 'users', 'regions', 'areas', 'towns', 'postcodes',
      'stations', 'surveys', 'questions', 'question_groups', 'question_subgroups', 'audiences',
      'daypart_groups', 'dayparts', 'timebands', 'respondents', 'user_groups'] LOOP
    EXECUTE format('CREATE SEQUENCE %I MINVALUE 0 START 1', t || '_id_seq');
    EXECUTE format('CREATE TRIGGER tavro_row_id BEFORE INSERT ON %I FOR EACH ROW '
                   'EXECUTE FUNCTION tavro_row_id()', t);
  END LOOP;
END $$;
)SQL"},

    // 2: sessions. A log-in now starts a session whose random token the
    // analyser sends with every call; a user's GUID is no longer a
    // credential, so every user (the administrator's "1" too) gets a fresh
    // random one, shown to others only as the creator of shared items.
    // Users are bound to the network addresses they connect from, not to
    // the host name the analyser reports.
    TMigration{R"SQL(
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
               R"SQL(
ALTER TABLE users RENAME COLUMN allowed_hosts TO allowed_addresses;
UPDATE users SET guid = '{' || upper(gen_random_uuid()::text) || '}';

CREATE TABLE sessions(
  token_hash BYTEA PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created BIGINT NOT NULL,
  last_used BIGINT NOT NULL,
  peer TEXT NOT NULL DEFAULT '');
CREATE INDEX sessions_by_user ON sessions(user_id, last_used);
)SQL"},
    // 3: the survey token, a random name of the survey waves the store
    // holds, renewed whenever they change; the survey model file beside the
    // database is used only when it names the same waves.
    TMigration{R"SQL(
INSERT OR IGNORE INTO meta(key, value) VALUES('survey_token', lower(hex(randomblob(16))));
)SQL",
               R"SQL(
INSERT INTO meta(key, value) VALUES('survey_token', md5(gen_random_uuid()::text))
  ON CONFLICT DO NOTHING;
)SQL"},
    // 4: the rate card made part of the layout (it came with the demo and
    // imports before); of PostgreSQL, the store version the replicas watch.
    TMigration{R"SQL(
CREATE TABLE IF NOT EXISTS rate_card(station_id INTEGER PRIMARY KEY REFERENCES stations(id)
  ON DELETE CASCADE, spot_rate REAL NOT NULL);
)SQL",
               R"SQL(
CREATE TABLE IF NOT EXISTS rate_card(station_id BIGINT PRIMARY KEY REFERENCES stations(id)
  ON DELETE CASCADE, spot_rate DOUBLE PRECISION NOT NULL);

-- n grows with every committed change to what the engine keeps read (its
-- catalog: stations, day parts, time bands, surveys, questions, rates): the
-- replicas read it again when it moved. Users' saved sets, sessions and
-- log-ins leave it alone.
CREATE TABLE store_version(n BIGINT NOT NULL);
INSERT INTO store_version VALUES(1);
-- Once per transaction: an import's many statements move it once.
CREATE FUNCTION tavro_store_changed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF COALESCE(current_setting('tavro.store_changed', true), '') <> '1' THEN
    UPDATE store_version SET n = n + 1;
    PERFORM set_config('tavro.store_changed', '1', true);
  END IF;
  RETURN NULL;
END $$;
DO $$
DECLARE t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['stations', 'station_postcodes', 'dayparts', 'timebands', 'surveys',
      'questions', 'answers', 'rate_card'] LOOP
    EXECUTE format('CREATE TRIGGER tavro_store_changed AFTER INSERT OR UPDATE OR DELETE OR '
                   'TRUNCATE ON %I FOR EACH STATEMENT EXECUTE FUNCTION tavro_store_changed()', t);
  END LOOP;
END $$;
)SQL"},
    // 5: failed log-ins, counted across every process serving the store
    // (server/access/shared_throttle.h). No change trigger on PostgreSQL: log-ins
    // write here often, and the replicas' kept catalogs do not depend on it.
    TMigration{R"SQL(
-- key: the lower-case name, a newline and the address, or the address
-- alone; name: the lower-case name, NULL for an address. Times are Unix
-- milliseconds. failures counts those since forgiven (the last success of
-- the name at the address, or unlock of the name); turn_until: an attempt
-- past the free failures is being checked until then, and the others wait.
CREATE TABLE login_failures(
  key TEXT PRIMARY KEY,
  name TEXT,
  failures INTEGER NOT NULL DEFAULT 0,
  last_failure INTEGER NOT NULL DEFAULT 0,
  blocked_until INTEGER NOT NULL DEFAULT 0,
  forgiven INTEGER NOT NULL DEFAULT 0,
  turn_until INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;
CREATE INDEX login_failures_by_name ON login_failures(name);
)SQL",
               R"SQL(
CREATE TABLE login_failures(
  key TEXT PRIMARY KEY,
  name TEXT,
  failures BIGINT NOT NULL DEFAULT 0,
  last_failure BIGINT NOT NULL DEFAULT 0,
  blocked_until BIGINT NOT NULL DEFAULT 0,
  forgiven BIGINT NOT NULL DEFAULT 0,
  turn_until BIGINT NOT NULL DEFAULT 0);
CREATE INDEX login_failures_by_name ON login_failures(name);
)SQL"},
    // 6: station notes kept per company. Before, a station had one note
    // that every user who saw it read and wrote, rivals included. A
    // combination station's note goes to its owner's company (only they
    // and administrators could write it); who wrote a survey station's
    // note was never recorded, so it stays in stations.notes, shown to
    // nobody, until an administrator passes it on (give-notes).
    TMigration{R"SQL(
-- holder: the company's id, or minus the user's id for a user of no company.
CREATE TABLE station_notes(
  station_id INTEGER NOT NULL REFERENCES stations(id) ON DELETE CASCADE,
  holder INTEGER NOT NULL,
  notes TEXT NOT NULL,
  PRIMARY KEY(station_id, holder)) WITHOUT ROWID;
INSERT INTO station_notes(station_id, holder, notes)
  SELECT s.id, COALESCE(u.company_id, -u.id), s.notes FROM stations s
  JOIN users u ON u.id = s.owner_id WHERE s.notes != '';
UPDATE stations SET notes = '' WHERE owner_id IS NOT NULL AND notes != '';
)SQL",
               R"SQL(
CREATE TABLE station_notes(
  station_id BIGINT NOT NULL REFERENCES stations(id) ON DELETE CASCADE,
  holder BIGINT NOT NULL,
  notes TEXT NOT NULL,
  PRIMARY KEY(station_id, holder));
INSERT INTO station_notes(station_id, holder, notes)
  SELECT s.id, COALESCE(u.company_id, -u.id), s.notes FROM stations s
  JOIN users u ON u.id = s.owner_id WHERE s.notes != '';
UPDATE stations SET notes = '' WHERE owner_id IS NOT NULL AND notes != '';
)SQL"},
    // 7: each wave's crediting rule, the minutes of listening to a station
    // a segment needs to count for it (survey.ini's credit_minutes). The
    // waves stored before it counted any touch, which is 1.
    TMigration{R"SQL(
ALTER TABLE surveys ADD COLUMN credit_minutes INTEGER NOT NULL DEFAULT 1;
)SQL",
               R"SQL(
ALTER TABLE surveys ADD COLUMN credit_minutes BIGINT NOT NULL DEFAULT 1;
)SQL"},
};

// The time as SQLite's datetime('now') writes it.
std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // gmtime_r fills this caller's own tm rather than the static one gmtime returns, and gives UTC
  // fields.
  gmtime_r(&now, &tm);
  // The text is 19 characters for four-digit years, well inside the 32-byte buffer.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// MAX over an empty table is NULL and COALESCE makes it 0, so a new table reads as version 0 and
// migration 1 comes first.
int Version(TDb &db) {
  auto st = db.Prepare("SELECT COALESCE(MAX(version), 0) FROM schema_version");
  return st.Step() ? static_cast<int>(st.Integer(0)) : 0;
}

} // namespace

// With the seven migrations listed, this is 7.
int CurrentSchemaVersion() { return static_cast<int>(kMigrations.size()); }

// Targets the newest version; the overload below takes an explicit target.
std::string Migrate(TDb &db) { return Migrate(db, CurrentSchemaVersion()); }

// Returns the path of the backup it wrote, or an empty string when none was written. With have 5
// and version 7 it applies migrations 6 and 7 in two transactions; a target at or below have
// applies nothing.
std::string Migrate(TDb &db, int version) {
  // A database that is up to date is only read, so that a read-only one
  // can still be served (its changes are refused one by one).
  std::string backup;
  // Before schema_version exists no version can be read, so a new store skips the check and backup
  // and goes straight to the loop.
  if (db.HasTable("schema_version")) {
    const int have = Version(db);
    // With seven migrations, a store at 7 asked for 7 returns here untouched; a store at 8 falls
    // through to the loop, which throws.
    if (have >= version && have <= CurrentSchemaVersion())
      return backup;
    // An older layout holding data: kept as it was, in case the new
    // release has to be rolled back. (A PostgreSQL store is the
    // administrator's to back up with pg_dump.)
    if (have > 0 && have < version && !db.Path().empty()) {
      // A file store.db at version 3 is copied to store.db.schema-3.bak before any migration runs,
      // so the copy holds the layout as found.
      backup = db.Path() + ".schema-" + std::to_string(have) + ".bak";
      BackupDatabase(db, backup);
    }
  }
  const bool postgres = db.BackEnd() == TDb::TBackEnd::PostgreSQL;
  // Each round applies exactly one migration and commits it, so a failure keeps the ones before
  // it: from 5, a failure in migration 7 leaves the store at 6.
  for (;;) {
    // Replicas starting together on one new store wait for each other
    // here: the first migrates, the rest find it done.
    TTransaction tx(db);
    // Created inside the transaction, so when several processes start together the first creates
    // it and the others wait for its lock.
    db.ExecScript("CREATE TABLE IF NOT EXISTS schema_version("
                  "version INTEGER PRIMARY KEY, applied TEXT NOT NULL)");
    // Read again inside the transaction, after any other process's migration has committed, so no
    // migration is applied twice.
    int have = Version(db);
    // A higher version was written by a newer release; the throw leaves tx uncommitted and its
    // destructor rolls it back.
    if (have > CurrentSchemaVersion())
      throw EStoreError("the database has schema version " + std::to_string(have) +
                        ", newer than this release understands (" +
                        std::to_string(CurrentSchemaVersion()) + ")");
    // tx is never committed on this path, so its destructor rolls back this round, which wrote
    // nothing beyond the table creation above.
    if (have >= version)
      return backup;
    // have is both the version held and the index of the next step: at version 5, kMigrations[5]
    // is migration 6.
    const TMigration &m = kMigrations[static_cast<std::size_t>(have)];
    // Should the script throw, tx is never committed, so the migration and its version row are
    // written together or not at all.
    db.ExecScript(postgres ? m.postgres : m.sqlite);
    // Records have + 1 with the UTC time it was applied.
    db.Prepare("INSERT INTO schema_version(version, applied) VALUES(?, ?)")
        .Bind(1, have + 1)
        .Bind(2, UtcNow())
        .Run();
    // Makes the migration and its row visible together; the next round rereads the version.
    tx.Commit();
  }
}

// key is the meta table's primary key, so at most one row matches; none gives fallback.
std::string MetaValue(TDb &db, const std::string &key, const std::string &fallback) {
  auto st = db.Prepare("SELECT value FROM meta WHERE key = ?");
  st.Bind(1, key);
  return st.Step() ? st.Text(0) : fallback;
}

void RenewSurveyToken(TDb &db) {
  // libsodium must be initialised before its random generator is used; a negative result means it
  // could not start, and a repeated call after success is harmless.
  if (sodium_init() < 0)
    throw EStoreError("cannot start libsodium");
  // 16 random bytes, the same size as the randomblob(16) of migration 3.
  unsigned char raw[16];
  randombytes_buf(raw, sizeof raw);
  // Two hex digits per byte plus the terminating NUL: 2 × 16 + 1 = 33; sodium_bin2hex writes
  // lower-case digits, the same form as lower(hex(...)) in migration 3.
  char hex[2 * sizeof raw + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  // Replaces whatever token was stored before.
  SetMetaValue(db, "survey_token", hex);
}

void SetMetaValue(TDb &db, const std::string &key, const std::string &value) {
  // One statement inserts a new key or replaces the value of an existing one; SQLite and
  // PostgreSQL both accept this ON CONFLICT ... DO UPDATE form with excluded, so no back-end
  // switch is needed.
  db.Prepare("INSERT INTO meta(key, value) VALUES(?, ?) "
             "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
      .Bind(1, key)
      .Bind(2, value)
      .Run();
}

} // namespace tavro::server
