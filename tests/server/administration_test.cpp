// tavro-service's administration commands, its backups and the
// permissions of what it writes.

#include "server/store/schema.h"
#include "server/store/store.h"
#include "service_process.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

using namespace tavro;
using namespace tavro::test;

namespace {

bool Succeeded(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// The users line of `name` in the output of "users"; empty when absent.
std::string UserLine(const ServiceProcess &service, const std::string &name) {
  std::string out;
  EXPECT_TRUE(Succeeded(service.Command({"users"}, {}, &out)));
  for (std::size_t pos = 0; pos < out.size();) {
    auto eol = out.find('\n', pos);
    std::string line = out.substr(pos, eol - pos);
    if (line.rfind(name + "\t", 0) == 0)
      return line;
    pos = eol == std::string::npos ? out.size() : eol + 1;
  }
  return {};
}

unsigned Mode(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

int SchemaVersion(const std::string &path) {
  server::TDb db(path, false);
  auto st = db.Prepare("SELECT MAX(version) FROM schema_version");
  return st.Step() ? static_cast<int>(st.Integer(0)) : -1;
}

} // namespace

// Today's command names and the older ones scripts may still use do the
// same, on a user with a company, the administrator flag and a network.
TEST(Administration, UserCommandsUnderTheirNamesAndTheOlderOnes) {
  ServiceProcess service;
  auto ws = service.Proxy();
  struct TNames {
    const char *disable, *enable, *remove;
  } names[] = {{"disable", "enable", "deluser"}, {"disableuser", "enableuser", "deleteuser"}};
  for (const auto &n : names) {
    SCOPED_TRACE(n.disable);
    ASSERT_TRUE(Succeeded(service.Command({"adduser", "Pat", "--company", "Acme Radio", "--admin",
                                           "--allow", "127.0.0.1, 10.0.0.0/8"},
                                          "first\n")));
    EXPECT_EQ(UserLine(service, "Pat"),
              "Pat\tcompany=Acme Radio\tadmin\tfrom=127.0.0.1, 10.0.0.0/8\tsessions=0");
    EXPECT_EQ(ws->login2("Pat", "first", "pc").size(), 64);

    ASSERT_TRUE(Succeeded(service.Command({n.disable, "Pat"})));
    EXPECT_NE(UserLine(service, "Pat").find("admin,disabled"), std::string::npos);
    EXPECT_EQ(ws->login2("Pat", "first", "pc").toStdString(), "-799"); // as a wrong password
    ASSERT_TRUE(Succeeded(service.Command({n.enable, "Pat"})));
    EXPECT_EQ(ws->login2("Pat", "first", "pc").size(), 64);

    ASSERT_TRUE(Succeeded(service.Command({"passwd", "Pat"}, "second\n")));
    EXPECT_EQ(ws->login2("Pat", "first", "pc").toStdString(), "-799");
    EXPECT_EQ(ws->login2("Pat", "second", "pc").size(), 64);

    ASSERT_TRUE(Succeeded(service.Command({n.remove, "Pat"})));
    EXPECT_EQ(UserLine(service, "Pat"), "");
    EXPECT_EQ(ws->login2("Pat", "second", "pc").toStdString(), "-799");
    // Commands on a user who is not there fail and say so.
    EXPECT_FALSE(Succeeded(service.Command({n.disable, "Pat"})));
  }
  EXPECT_FALSE(Succeeded(service.Command({"adduser", "NoPassword"}, "\n")));
}

// Runs tavro-service with ARGS, its error output with its output.
int TavroService(const std::vector<std::string> &args, const std::string &input,
                 std::string *output) {
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1",
                                   BinDir() + "/tavro-service"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, input, output);
}

// What an administrator types is checked: names and companies without
// control characters (which garble the "users" listing), and every
// command but adduser on a database that is there (a typo in --db must not
// create an empty one and list nobody).
TEST(Administration, CommandsRefuseControlCharactersAndMissingDatabases) {
  ServiceProcess service;
  const struct {
    const char *what;
    std::vector<std::string> args;
  } bad[] = {
      {"a tab in a name", {"adduser", "Tab\tName"}},
      {"a line end in a name", {"adduser", "Line\nName"}},
      {"an escape in a name", {"adduser", "Esc\x1b[2JName"}},
      {"a control character in a company", {"adduser", "Clean", "--company", "Acme\x07Radio"}},
      {"DEL in a company", {"adduser", "Clean", "--company", "Acme\x7fRadio"}},
  };
  std::string before;
  ASSERT_TRUE(Succeeded(service.Command({"users"}, {}, &before)));
  for (const auto &c : bad) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"--db", service.DatabasePath().toStdString()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string out;
    EXPECT_FALSE(Succeeded(TavroService(args, "secret\n", &out)));
    EXPECT_NE(out.find("control character"), std::string::npos) << out;
  }
  std::string after;
  ASSERT_TRUE(Succeeded(service.Command({"users"}, {}, &after)));
  EXPECT_EQ(after, before);

  const std::string missing = service.Folder().toStdString() + "/typo.db";
  for (const std::vector<std::string> &command :
       std::vector<std::vector<std::string>>{{"users"},
                                             {"disable", "demo"},
                                             {"enable", "demo"},
                                             {"deluser", "demo"},
                                             {"passwd", "demo"},
                                             {"allow", "demo", ""},
                                             {"unlock", "demo"},
                                             {"backup", missing + ".copy"}}) {
    SCOPED_TRACE(command.front());
    std::vector<std::string> args = {"--db", missing};
    args.insert(args.end(), command.begin(), command.end());
    std::string out;
    EXPECT_FALSE(Succeeded(TavroService(args, "secret\n", &out)));
    EXPECT_NE(out.find(missing), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(missing));
  }
  // adduser starts a new database.
  std::string out;
  EXPECT_TRUE(Succeeded(TavroService({"--db", missing, "adduser", "First"}, "secret\n", &out)))
      << out;
  EXPECT_TRUE(std::filesystem::exists(missing));
}

// A database its user may only read (as the unprivileged "nobody" here):
// the service and its commands fail naming the file, not with SQLite's
// bare "attempt to write a readonly database".
struct TScratch {
  TScratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavro-admin-XXXXXX").string();
    if (mkdtemp(pattern.data()))
      path = pattern;
  }
  ~TScratch() { std::filesystem::remove_all(path); }
  TScratch(const TScratch &) = delete;
  TScratch &operator=(const TScratch &) = delete;
  std::string path;
};

// The service as another user (nobody) runs from a copy in a folder every
// user may enter: the build folder may be one only root can (a tree in
// /root). Empty when no copy can be made.
constexpr uid_t kNobody = 65534;

std::string CopyForOthers(const std::filesystem::path &folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path copy = folder / "tavro-service";
  std::filesystem::copy_file(BinDir() + "/tavro-service", copy,
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec || chmod(copy.c_str(), 0755) != 0 || chmod(folder.c_str(), 0755) != 0)
    return {};
  return copy.string();
}

// Runs `program` with `args` as nobody; its output and errors in `out`.
int AsNobody(const std::string &program, const std::vector<std::string> &args, std::string *out,
             const std::string &input = {}) {
  std::vector<std::string> argv = {"/usr/bin/setpriv",        "--reuid=65534", "--regid=65534",
                                   "--clear-groups",          "/bin/sh",       "-c",
                                   "exec \"$0\" \"$@\" 2>&1", program};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, input, out);
}

uid_t Owner(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

#define SKIP_UNLESS_ROOT()                                                                         \
  if (::geteuid() != 0)                                                                            \
  GTEST_SKIP() << "needs root, to act as another user"

TEST(Administration, AReadOnlyDatabaseIsNamedWhenItCannotBeUsed) {
  if (OnPostgres())
    GTEST_SKIP() << "SQLite only: a read-only database file";
  SKIP_UNLESS_ROOT();
  ServiceProcess service;
  ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
  ASSERT_EQ(service.Stop(), 0);
  const auto folder =
      std::filesystem::temp_directory_path() / ("tavro-readonly-" + std::to_string(::getpid()));
  const std::string program = CopyForOthers(folder / "bin");
  ASSERT_FALSE(program.empty());
  const std::string db = (folder / "tavro.db").string();
  std::filesystem::copy_file(service.DatabasePath().toStdString(), db);
  ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown(db.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(db.c_str(), 0444), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  for (const std::vector<std::string> &args :
       std::vector<std::vector<std::string>>{{"--db", db, "users"}, {"--db", db, "--port", "0"}}) {
    SCOPED_TRACE(args.back());
    std::string out;
    EXPECT_FALSE(Succeeded(AsNobody(program, args, &out)));
    EXPECT_NE(out.find(db), std::string::npos) << out;
    EXPECT_EQ(out.find("Permission denied\n"), std::string::npos) << "it ran at all: " << out;
  }
  std::filesystem::remove_all(folder);
}

// Commands run as root leave the database its owner's: a new one is its
// folder's owner's, an existing one stays whose it was, side files too; a
// service that cannot open a database says whose it is and as whom it
// runs; import-store refuses a source whose lock it may not open.
TEST(Administration, RootCommandsLeaveTheDatabaseItsOwners) {
  if (OnPostgres())
    GTEST_SKIP() << "SQLite only: database files";
  SKIP_UNLESS_ROOT();
  TScratch scratch;
  const std::filesystem::path folder = std::filesystem::path(scratch.path) / "var";
  std::filesystem::create_directories(folder);
  const std::string program = CopyForOthers(std::filesystem::path(scratch.path) / "bin");
  ASSERT_FALSE(program.empty());
  ASSERT_EQ(chmod(scratch.path.c_str(), 0755), 0);
  ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
  const std::string db = (folder / "tavro.db").string();

  std::string out;
  ASSERT_TRUE(Succeeded(TavroService({"--db", db, "adduser", "Robin"}, "robin\n", &out))) << out;
  ASSERT_TRUE(Succeeded(TavroService({"--db", db, "passwd", "Robin"}, "robin2\n", &out))) << out;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(Owner(entry.path().string()), kNobody) << entry.path() << " is root's";
  EXPECT_EQ(Mode(db), 0600u);
  EXPECT_TRUE(Succeeded(AsNobody(program, {"--db", db, "users"}, &out))) << out;
  EXPECT_NE(out.find("Robin"), std::string::npos) << out;

  // A database root owns: the service run as nobody says whose it is.
  ASSERT_EQ(chown(db.c_str(), 0, 0), 0);
  EXPECT_FALSE(Succeeded(AsNobody(program, {"--db", db, "--port", "0"}, &out)));
  EXPECT_NE(out.find("owned by root:root with mode 0600"), std::string::npos) << out;
  EXPECT_NE(out.find("runs as nobody"), std::string::npos) << out;

  // A lock file nobody may not open: nobody's import-store copies nothing.
  ASSERT_EQ(chown(db.c_str(), kNobody, kNobody), 0);
  const std::string lock = db + ".lock";
  std::ofstream(lock).flush();
  ASSERT_EQ(chown(lock.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(lock.c_str(), 0600), 0);
  const std::string into = scratch.path + "/copy.db";
  ASSERT_EQ(chmod(scratch.path.c_str(), 0777), 0);
  EXPECT_FALSE(Succeeded(AsNobody(program, {"--db", into, "import-store", db}, &out)));
  EXPECT_NE(out.find("cannot tell whether a service is running"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(into));
}

// The backup is a whole database that a service can serve, taken while the
// service runs and users keep logging in; it and the database are for
// their owner's eyes only.
TEST(Administration, BackupOfARunningServiceIsAWholeDatabase) {
  if (OnPostgres())
    GTEST_SKIP() << "SQLite only: the backup command of a database file";
  ServiceProcess service;
  const std::string db = service.DatabasePath().toStdString();
  EXPECT_EQ(Mode(db), 0600u);
  EXPECT_EQ(Mode(db + "-wal"), 0600u);
  ASSERT_TRUE(Succeeded(service.Command({"adduser", "Robin"}, "robin\n")));

  std::atomic<bool> done{false};
  std::thread writer([&] {
    auto ws = service.Proxy();
    while (!done)
      ws->login2("demo", "demo", "pc"); // each log-in writes a session
  });
  const std::string copy = service.Folder().toStdString() + "/copy.db";
  std::string out;
  const int status = service.Command({"backup", copy}, {}, &out);
  done = true;
  writer.join();
  ASSERT_TRUE(Succeeded(status)) << out;
  EXPECT_EQ(Mode(copy), 0600u);
  EXPECT_FALSE(std::filesystem::exists(copy + ".part"));
  EXPECT_FALSE(std::filesystem::exists(copy + "-wal")); // the copy stands alone

  std::string check;
  RunProgram({"/usr/bin/sqlite3", copy, "PRAGMA integrity_check;"}, "", &check);
  EXPECT_EQ(check, "ok\n");
  ServiceProcess restored(ServiceProcess::Options::OnDatabase(QString::fromStdString(copy), false));
  ASSERT_TRUE(restored.Started()) << restored.StartError().toStdString();
  auto ws = restored.Proxy();
  EXPECT_EQ(ws->login2("Robin", "robin", "pc").size(), 64);
  EXPECT_TRUE(restored.Session("demo")->Get_surveyList().startsWith("<SURVEYLIST>"));

  // A backup of a database that is not there creates nothing.
  EXPECT_FALSE(Succeeded(
      RunProgram({BinDir() + "/tavro-service", "--db", service.Folder().toStdString() + "/none.db",
                  "backup", service.Folder().toStdString() + "/none-copy.db"},
                 "")));
  EXPECT_FALSE(std::filesystem::exists(service.Folder().toStdString() + "/none.db"));
  EXPECT_FALSE(std::filesystem::exists(service.Folder().toStdString() + "/none-copy.db"));
}

// A service killed hard leaves its -wal and -shm beside the database. A
// backup copied over the database would have those replayed onto it (the
// log carries no mark of the database it belongs to), mixing pages of two
// databases; restore refuses while a service runs, checks the backup,
// removes the side files and leaves a sound database of the backup.
TEST(Administration, RestorePutsBackABackupWithoutStaleSideFiles) {
  if (OnPostgres())
    GTEST_SKIP() << "SQLite only: the restore command of a database file";
  ServiceProcess service;
  const std::string db = service.DatabasePath().toStdString();
  const std::string copy = service.Folder().toStdString() + "/copy.db";
  ASSERT_TRUE(Succeeded(service.Command({"adduser", "Before"}, "before\n")));
  ASSERT_TRUE(Succeeded(service.Command({"backup", copy})));
  ASSERT_TRUE(Succeeded(service.Command({"adduser", "After"}, "after\n")));
  service.Proxy()->login2("After", "after", "pc"); // a write of the service's own

  std::string out;
  EXPECT_FALSE(Succeeded(TavroService({"--db", db, "restore", copy}, "", &out)));
  EXPECT_NE(out.find("stop it first"), std::string::npos) << out;
  EXPECT_NE(UserLine(service, "After"), "");

  ASSERT_EQ(kill(service.Pid(), SIGKILL), 0);
  service.Stop();
  ASSERT_TRUE(std::filesystem::exists(db + "-wal"));

  // What is not a sound database is refused, and nothing changes.
  const std::string junk = service.Folder().toStdString() + "/junk.db";
  std::ofstream(junk) << "not a database";
  EXPECT_FALSE(Succeeded(TavroService({"--db", db, "restore", junk}, "", &out)));
  EXPECT_NE(out.find(junk), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(db + "-wal"));

  EXPECT_TRUE(Succeeded(TavroService({"--db", db, "restore", copy}, "", &out))) << out;
  EXPECT_FALSE(std::filesystem::exists(db + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(db + "-shm"));
  EXPECT_EQ(Mode(db), 0600u);
  std::string check;
  RunProgram({"/usr/bin/sqlite3", db, "PRAGMA integrity_check;"}, "", &check);
  EXPECT_EQ(check, "ok\n");
  EXPECT_NE(UserLine(service, "Before"), "");
  EXPECT_EQ(UserLine(service, "After"), "");
  ServiceProcess restored(ServiceProcess::Options::OnDatabase(QString::fromStdString(db), false));
  ASSERT_TRUE(restored.Started()) << restored.StartError().toStdString();
  EXPECT_EQ(restored.Proxy()->login2("Before", "before", "pc").size(), 64);
}

// An upgrade keeps the database as the earlier release left it.
TEST(Administration, AnEarlierLayoutIsBackedUpBeforeItIsUpgraded) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("tavro-upgrade-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string db = (folder / "tavro.db").string();
  ASSERT_GT(server::CurrentSchemaVersion(), 1);
  {
    server::TDb old(db, true);
    server::Migrate(old, 1);
    server::SetMetaValue(old, "written-by", "release one");
  }
  std::string out;
  ASSERT_TRUE(Succeeded(RunProgram({BinDir() + "/tavro-service", "--db", db, "users"}, "", &out)))
      << out;
  const std::string backup = db + ".schema-1.bak";
  ASSERT_TRUE(std::filesystem::exists(backup));
  EXPECT_EQ(Mode(backup), 0600u);
  EXPECT_EQ(SchemaVersion(backup), 1);
  EXPECT_EQ(SchemaVersion(db), server::CurrentSchemaVersion());
  {
    server::TDb kept(backup, false);
    EXPECT_EQ(server::MetaValue(kept, "written-by"), "release one");
  }
  // Nothing to upgrade the second time: no other backup. A database an
  // earlier release left readable by others becomes private.
  std::filesystem::remove(backup);
  ASSERT_EQ(chmod(db.c_str(), 0644), 0);
  ASSERT_TRUE(Succeeded(RunProgram({BinDir() + "/tavro-service", "--db", db, "users"}, "", &out)));
  EXPECT_FALSE(std::filesystem::exists(backup));
  EXPECT_EQ(Mode(db), 0600u);
  std::filesystem::remove_all(folder);
}

// Notes written when a station had one note for everyone: a combination's
// goes to its owner's company (or to its owner alone, of no company); a
// survey station's, whose writer was never recorded, is held back from
// everyone until the administrator gives it to a company.
TEST(Administration, NotesOfAnEarlierLayoutGoToTheirCompanyOrAreHeldBack) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("tavro-notes-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string db = (folder / "tavro.db").string();
  ASSERT_GE(server::CurrentSchemaVersion(), 6);
  {
    server::TDb old(db, true);
    server::Migrate(old, 5);
    old.ExecScript(R"SQL(
INSERT INTO companies(id, name) VALUES(7, 'Acme Radio'), (8, 'Rival FM');
INSERT INTO users(id, name, password_hash, guid, company_id)
  VALUES(1, 'acme', 'x', '{U-1}', 7), (2, 'loner', 'x', '{U-2}', NULL);
INSERT INTO stations(id, guid, name, industry_code, notes, owner_id, makeup) VALUES
  (100, '{S-100}', 'Survey Station', 'S100', 'whose plan is this?', NULL, ''),
  (101, '{S-101}', 'Acme Combination', 'C101', 'acme plan', 1, '100,'),
  (102, '{S-102}', 'Loner Combination', 'C102', 'loner plan', 2, '100,');
)SQL");
  }
  std::string out;
  ASSERT_TRUE(
      Succeeded(RunProgram({BinDir() + "/tavro-service", "--db", db, "held-notes"}, "", &out)))
      << out;
  EXPECT_EQ(out, "100\tSurvey Station\twhose plan is this?\n");
  {
    const std::string rows = StoreQuery(db, "SELECT station_id, holder, notes FROM station_notes "
                                            "ORDER BY station_id");
    EXPECT_EQ(rows, "101|7|acme plan\n102|-2|loner plan") << rows;
  }
  // Given to a company that already keeps a note there: both are kept.
  StoreQuery(db, "INSERT INTO station_notes VALUES(100, 8, 'rival note')", true);
  EXPECT_FALSE(Succeeded(RunProgram(
      {BinDir() + "/tavro-service", "--db", db, "give-notes", "100", "No Such Co"}, "", &out)));
  ASSERT_TRUE(Succeeded(RunProgram(
      {BinDir() + "/tavro-service", "--db", db, "give-notes", "100", "Rival FM"}, "", &out)))
      << out;
  EXPECT_EQ(StoreQuery(db, "SELECT notes FROM station_notes WHERE station_id = 100"),
            "rival note\n\nwhose plan is this?");
  ASSERT_TRUE(
      Succeeded(RunProgram({BinDir() + "/tavro-service", "--db", db, "held-notes"}, "", &out)));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(Succeeded(RunProgram(
      {BinDir() + "/tavro-service", "--db", db, "give-notes", "100", "Rival FM"}, "", &out)));
  std::filesystem::remove_all(folder);
}

namespace {

// The number and GUID of the station called `name` in a station list.
std::pair<int, QString> StationNamed(const QString &list, const QString &name) {
  const QRegularExpression rx(QStringLiteral("<STATION ID=\"(\\d+)\" GUID=\"([^\"]*)\" NAME=\"%1\"")
                                  .arg(QRegularExpression::escape(name)));
  auto m = rx.match(list);
  return m.hasMatch() ? std::pair{m.captured(1).toInt(), m.captured(2)} : std::pair{-1, QString()};
}

} // namespace

// A deleted combination's number is never given to a new one, whoever
// deletes it and whether or not the service has been restarted meanwhile:
// an analyser that still lists the old station would take the new one for
// it.
TEST(Administration, StationNumbersAreNeverGivenTwice) {
  ServiceProcess first;
  ASSERT_TRUE(first.Started()) << first.StartError().toStdString();
  std::set<int> given;
  auto make = [&](IQELTavroWS &ws, const QString &name) {
    ws.addStation2(ws.SessionToken(), "1,2,", name, true, true, 1);
    auto [number, guid] = StationNamed(ws.Get_UserStationList2(ws.SessionToken()), name + " (Q)");
    EXPECT_GE(number, 1000) << name.toStdString();
    EXPECT_TRUE(given.insert(number).second) << name.toStdString() << " got " << number;
    return guid;
  };
  {
    auto demo = first.Session("demo");
    auto colleague = first.Session("colleague");
    const QString kept = make(*demo, "Kept");
    // The newest deleted by its owner, then one a colleague made and
    // deleted: the highest number and one below a station still there.
    demo->deleteStation2(make(*demo, "Newest"));
    const QString theirs = make(*colleague, "Theirs");
    make(*demo, "Above");
    colleague->deleteStation2(theirs);
    demo->deleteStation2(make(*demo, "Again"));
    make(*colleague, "After");
    EXPECT_FALSE(kept.isEmpty());
  }
  ASSERT_EQ(first.Stop(), 0) << first.Log();
  ServiceProcess second(ServiceProcess::Options::OnDatabase(first.DatabasePath(), false));
  ASSERT_TRUE(second.Started()) << second.StartError().toStdString();
  auto demo = second.Session("demo");
  // The highest number given before the restart was deleted.
  auto colleague = second.Session("colleague");
  colleague->deleteStation2(
      StationNamed(colleague->Get_UserStationList2(colleague->SessionToken()), "After (Q)").second);
  make(*demo, "Restarted");
  EXPECT_EQ(given.size(), 7u);
}

namespace {

std::string FileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh temporary folder, removed with the object.

} // namespace

// A file given as the database that is there but is not one of ours (an
// empty file, text, another program's SQLite database) is refused by the
// service and by every command, and left as it was; a path that is not
// there still starts a new database.
TEST(Administration, AnExistingFileThatIsNoDatabaseIsRefusedNotTurnedIntoOne) {
  TScratch scratch;
  const std::string empty = scratch.path + "/empty.db", text = scratch.path + "/notes.txt",
                    other = scratch.path + "/other.sqlite";
  std::ofstream(empty).flush();
  std::ofstream(text) << "just some notes\n";
  ASSERT_EQ(StoreQuery(other, "CREATE TABLE notes(x); INSERT INTO notes VALUES('kept');", true),
            "");
  for (const std::string &file : {empty, text, other}) {
    SCOPED_TRACE(file);
    const std::string before = FileBytes(file);
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"adduser", "First"}, {"users"}, {"--port", "0", "--listen", "127.0.0.1"}}) {
      SCOPED_TRACE(args.front());
      std::vector<std::string> all = {"/usr/bin/timeout", "30", BinDir() + "/tavro-service", "--db",
                                      file};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
      argv.insert(argv.end(), all.begin(), all.end());
      std::string out;
      EXPECT_EQ(RunProgram(argv, "secret\n", &out) >> 8, 1) << out;
      EXPECT_NE(out.find(file), std::string::npos) << out;
      EXPECT_NE(out.find("not a tavro-service database"), std::string::npos) << out;
      EXPECT_EQ(FileBytes(file), before);
    }
  }
  const std::string fresh = scratch.path + "/new/tavro.db";
  std::string out;
  EXPECT_TRUE(Succeeded(TavroService({"--db", fresh, "adduser", "First"}, "secret\n", &out)))
      << out;
}

// A database its administrator made write-protected (0444) stays so: the
// service serves it as it is, says so in its log and writes nothing to it,
// even as root; commands that would change it refuse.
TEST(Administration, AWriteProtectedDatabaseIsServedAsItIsAndNeverWritten) {
  if (OnPostgres())
    GTEST_SKIP() << "SQLite only: a database file's mode";
  ServiceProcess first;
  ASSERT_TRUE(first.Started()) << first.StartError().toStdString();
  const std::string db = first.DatabasePath().toStdString();
  ASSERT_EQ(first.Stop(), 0);
  ASSERT_EQ(chmod(db.c_str(), 0444), 0);
  const std::string before = FileBytes(db);
  {
    ServiceProcess second(ServiceProcess::Options::OnDatabase(first.DatabasePath(), false));
    ASSERT_TRUE(second.Started()) << second.StartError().toStdString();
    EXPECT_NE(second.Log().find("write-protected (mode 0444)"), std::string::npos) << second.Log();
    try {
      second.Proxy()->login2("demo", "demo", "pc"); // a session would be written
    } catch (const std::exception &) {
    }
    std::string out;
    EXPECT_FALSE(Succeeded(TavroService({"--db", db, "adduser", "Second"}, "secret\n", &out)));
    EXPECT_NE(out.find("write-protected"), std::string::npos) << out;
    EXPECT_EQ(second.Stop(), 0);
  }
  EXPECT_EQ(Mode(db), 0444u);
  EXPECT_TRUE(FileBytes(db) == before) << "the database was written";
  chmod(db.c_str(), 0600);
}

// import-store only reads its source: another program's SQLite file is
// refused and left as it was, a database a service is serving is refused
// until it stops, and names adduser would refuse are not copied.
TEST(Administration, ImportStoreOnlyReadsATavroDatabaseNoServiceServes) {
  if (OnPostgres())
    GTEST_SKIP() << "SQLite only: the source of import-store is a database file";
  TScratch scratch;
  const std::string other = scratch.path + "/other.sqlite";
  ASSERT_EQ(StoreQuery(other, "CREATE TABLE notes(x); INSERT INTO notes VALUES('kept');", true),
            "");
  const std::string empty = scratch.path + "/empty.db";
  std::ofstream(empty).flush();
  int target = 0;
  auto copy = [&](const std::string &source, std::string &out) {
    const std::string into = scratch.path + "/target" + std::to_string(++target) + ".db";
    return TavroService({"--db", into, "import-store", source}, "", &out);
  };
  for (const std::string &source : {other, empty}) {
    SCOPED_TRACE(source);
    const std::string before = FileBytes(source);
    std::string out;
    EXPECT_FALSE(Succeeded(copy(source, out))) << out;
    EXPECT_NE(out.find("not a tavro-service database"), std::string::npos) << out;
    EXPECT_EQ(FileBytes(source), before);
  }
  EXPECT_EQ(StoreQuery(other, "SELECT count(*) FROM sqlite_master WHERE name = 'users'"), "0");

  ServiceProcess service;
  ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
  const std::string db = service.DatabasePath().toStdString();
  std::string out;
  EXPECT_FALSE(Succeeded(copy(db, out))) << out;
  EXPECT_NE(out.find("stop it first"), std::string::npos) << out;
  ASSERT_EQ(service.Stop(), 0);

  const std::string odd = scratch.path + "/odd.db";
  std::filesystem::copy_file(db, odd);
  StoreQuery(odd, "UPDATE users SET name = 'Line' || char(10) || 'Break' WHERE name = 'demo'",
             true);
  EXPECT_FALSE(Succeeded(copy(odd, out))) << out;
  EXPECT_NE(out.find("Line\\x0ABreak"), std::string::npos) << out;
  EXPECT_NE(out.find("control characters"), std::string::npos) << out;

  const std::string before = FileBytes(db);
  EXPECT_TRUE(Succeeded(copy(db, out))) << out;
  EXPECT_NE(out.find("respondents"), std::string::npos) << out;
  EXPECT_TRUE(FileBytes(db) == before) << "the source was written";
}
