// tavro-service: the reference analysis service of the TAVRO Analyser.
//
//   tavro-service [--config FILE] [--listen ADDR] [--port N] [--db PATH] [--demo] ...
//   tavro-service [--db PATH] adduser NAME [--company C] [--admin] [--allow LIST]
//   tavro-service [--db PATH] disable|enable|deluser|passwd|unlock NAME
//   tavro-service [--db PATH] unlock --address ADDRESS
//   tavro-service [--db PATH] allow NAME LIST
//   tavro-service [--db PATH] users
//   tavro-service [--db PATH] backup FILE
//   tavro-service [--db PATH] import-survey BUNDLE [--dry-run] [--replace IDENT]
//   tavro-service [--db PATH] surveys | remove-survey IDENT | export-survey IDENT DIR
//
// Under systemd (Type=notify) the service says it is ready once it listens
// and has read the survey model; its log goes to standard error, which the
// journal keeps.

#include "server/access/users.h"
#include "server/base/net_address.h"
#include "server/engine/budget.h"
#include "server/engine/report.h"
#include "server/engine/shared_model.h"
#include "server/file_owner.h"
#include "server/http/call_log.h"
#include "server/http/metrics.h"
#include "server/http/service_state.h"
#include "server/http/soap_server.h"
#include "server/items/user_items.h"
#include "server/options.h"
#include "server/reload.h"
#include "server/store/schema.h"
#include "server/store_copy.h"
#include "server/surveys/demo_survey.h"
#include "server/surveys/survey_import.h"
#include "server/systemd_notify.h"

#include "tavro_build_info.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace tavro::server;

namespace {

std::atomic<bool> g_stop{false};
std::atomic<bool> g_reload{false};
// The command line, read again with the configuration file on a reload.
int g_argc = 0;
char **g_argv = nullptr;
std::mutex g_stopMutex;
std::condition_variable g_stopCv;

void openAndMigrate(const std::string &path, bool serving);

// Opens the store, creating a SQLite file that is not there, and brings it
// to this release's layout. `serving`: for the service, which serves a
// database its owner may not write as it is (its changes refused); the
// commands refuse one.
void OpenAndMigrate(const std::string &path, bool serving = false) {
  try {
    openAndMigrate(path, serving);
  } catch (const EStoreError &e) {
    // Whatever fails names the database.
    if (std::string(e.what()).find(path) != std::string::npos)
      throw;
    throw EStoreError("database " + TDb::Shown(path) + ": " + e.what(), e.ErrorKind());
  }
}

// Why the SQLite file `path` is not a tavro-service database; empty when
// it is one. Only read.
std::string DatabaseProblem(const std::string &path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    return std::string("cannot be read: ") + std::strerror(errno);
  if (!S_ISREG(st.st_mode))
    return "is not a file";
  if (st.st_size == 0)
    return "is an empty file, not a tavro-service database";
  try {
    TDb db(path, false, true);
    if (!db.HasTable("schema_version"))
      return "is not a tavro-service database (it has no schema_version table)";
  } catch (const EStoreError &e) {
    return std::string("is not a tavro-service database (") + e.what() + ")";
  }
  return {};
}

void openAndMigrate(const std::string &path, bool serving) {
  if (TDb::IsServerAddress(path)) {
    TDb db(path, true);
    Migrate(db);
    return;
  }
  std::filesystem::path p(path);
  if (p.has_parent_path() && !std::filesystem::exists(p.parent_path())) {
    std::filesystem::create_directories(p.parent_path());
    std::filesystem::permissions(p.parent_path(), std::filesystem::perms::owner_all);
  }
  // A file that is there must be a database of ours: another program's
  // file, or an empty one, is never turned into one.
  if (struct stat st{}; stat(path.c_str(), &st) == 0) {
    if (const std::string problem = DatabaseProblem(path); !problem.empty())
      throw EStoreError(path + " " + problem +
                        "; give the path of a tavro-service database, or of a file that is not "
                        "there yet to start a new one");
    // Write protection is the administrator's to set: kept, and nothing
    // is written (even by root).
    if ((st.st_mode & S_IWUSR) == 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      if (!serving)
        throw EStoreError(path + " is write-protected (mode " + mode +
                          "): this command would change it; make it writable (chmod u+w) first "
                          "if that is meant");
      TDb db(path, false, true);
      auto version = db.Prepare("SELECT COALESCE(MAX(version), 0) FROM schema_version");
      if (!version.Step() || version.Integer(0) != CurrentSchemaVersion())
        throw EStoreError(path + " is write-protected (mode " + mode +
                          ") and of another release's layout, which this release would "
                          "upgrade; make it writable (chmod u+w) to upgrade it");
      LogLine("warning: the database " + path + " is write-protected (mode " + mode +
              "): it is served as it is, and log-ins and changes are refused");
      return;
    }
  }
  TDb db(path, true);
  // A database an earlier release left readable by others is made private:
  // it holds password hashes. What its owner may do stays as it was.
  for (const char *suffix : {"", "-wal", "-shm"}) {
    const std::string file = path + suffix;
    struct stat st {};
    if (stat(file.c_str(), &st) == 0 && (st.st_mode & 077) &&
        chmod(file.c_str(), st.st_mode & 07700) == 0)
      LogLine("made " + file + " readable by its owner only");
  }
  const std::string backup = Migrate(db);
  if (!backup.empty())
    LogLine("the database's layout was upgraded; the database as it was is in " + backup);
}

// Reads the password from stdin; without echo when stdin is a terminal.
std::string ReadPassword() {
  bool tty = isatty(STDIN_FILENO);
  termios old{};
  if (tty) {
    std::fprintf(stderr, "Password: ");
    tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string password;
  std::getline(std::cin, password);
  if (tty) {
    tcsetattr(STDIN_FILENO, TCSANOW, &old);
    std::fprintf(stderr, "\n");
  }
  if (!password.empty() && password.back() == '\r')
    password.pop_back();
  return password;
}

// A lock beside the database: every serving service holds it shared, and
// restore exclusively while it replaces the database. The descriptor, or
// -1 when the lock is held the other way (or cannot be had).
int LockDatabase(const std::string &path, bool exclusive) {
  const std::string file = path + ".lock";
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    throw EStoreError("cannot open " + file + ": " + std::strerror(errno));
  if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The first problem PRAGMA integrity_check finds in a database file;
// empty when it is sound. A file only read leaves no side files of its own
// behind when it has none; one opened to write removes them at the end.
std::string IntegrityProblem(const std::string &file, bool write) {
  sqlite3 *db = nullptr;
  std::string problem;
  if (sqlite3_open_v2(file.c_str(), &db, write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY,
                      nullptr) != SQLITE_OK) {
    problem = db ? sqlite3_errmsg(db) : "out of memory";
  } else {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK ||
        sqlite3_step(st) != SQLITE_ROW)
      problem = sqlite3_errmsg(db);
    else if (const auto *text = sqlite3_column_text(st, 0);
             !text || std::string(reinterpret_cast<const char *>(text)) != "ok")
      problem = text ? reinterpret_cast<const char *>(text) : "no answer";
    sqlite3_finalize(st);
    if (problem.empty() && sqlite3_exec(db, "SELECT 1 FROM schema_version LIMIT 1", nullptr,
                                        nullptr, nullptr) != SQLITE_OK)
      problem = "it is not a tavro-service database";
  }
  sqlite3_close(db);
  return problem;
}

// Puts a backup in the database's place. A -wal or -shm file left by the
// old database (a service killed hard leaves them) would be replayed onto
// the backup at its next opening, mixing the pages of two databases: they
// go, and the result is checked.
int Restore(const TServerOptions &o) {
  if (TDb::IsServerAddress(o.db)) {
    std::fprintf(stderr,
                 "tavro-service: a PostgreSQL store is restored with pg_restore (pg_restore "
                 "--clean --if-exists -d DATABASE FILE), with every replica stopped\n");
    return 1;
  }
  const int lock = LockDatabase(o.db, true);
  if (lock < 0) {
    std::fprintf(stderr,
                 "tavro-service: a service is running on %s: stop it first (sudo systemctl "
                 "stop tavro-service), restore, then start it again\n",
                 o.db.c_str());
    return 1;
  }
  struct TUnlock {
    int fd;
    ~TUnlock() { ::close(fd); }
  } unlock{lock};
  if (auto problem = IntegrityProblem(o.backupFile, false); !problem.empty()) {
    std::fprintf(stderr, "tavro-service: %s is not a sound backup (%s); nothing was changed\n",
                 o.backupFile.c_str(), problem.c_str());
    return 1;
  }
  const std::string part = o.db + ".restoring";
  std::filesystem::copy_file(o.backupFile, part, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(part, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write);
  if (const int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  std::vector<std::string> removed;
  for (const char *side : {"-wal", "-shm", "-journal"})
    if (std::filesystem::remove(o.db + side))
      removed.push_back(o.db + side);
  std::filesystem::rename(part, o.db);
  OpenAndMigrate(o.db);
  if (auto problem = IntegrityProblem(o.db, true); !problem.empty()) {
    std::fprintf(stderr, "tavro-service: the restored %s fails its check: %s\n", o.db.c_str(),
                 problem.c_str());
    return 1;
  }
  std::printf("restored %s from %s", o.db.c_str(), o.backupFile.c_str());
  for (std::size_t i = 0; i < removed.size(); ++i)
    std::printf("%s%s", i == 0 ? "; removed the old " : ", ", removed[i].c_str());
  std::printf("; the database is sound\n");
  return 0;
}

// The commands on the survey waves. They write while a service may be
// serving the same database: each change is one transaction, which the
// service notices and reads between two requests.
int SurveyCommand(const TServerOptions &o) {
  using C = TServerOptions::TCommand;
  // A dry run on a database that is not there yet checks against an empty
  // one in memory, and creates nothing.
  const bool inMemory = o.command == C::ImportSurvey && o.dryRun && !TDb::IsServerAddress(o.db) &&
                        !std::filesystem::exists(o.db);
  // An import that starts a database takes it away again when the bundle
  // is refused, so that a mistake leaves no empty database behind.
  const bool starts = o.command == C::ImportSurvey && !inMemory && !TDb::IsServerAddress(o.db) &&
                      !std::filesystem::exists(o.db);
  struct TStarted {
    const std::string &path;
    bool keep = false;
    ~TStarted() {
      if (keep)
        return;
      std::error_code ec;
      for (const char *side : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(path + side, ec);
    }
  };
  std::optional<TStarted> started; // goes after `db` is closed
  if (starts)
    started.emplace(TStarted{o.db});
  if (!inMemory)
    OpenAndMigrate(o.db);
  TDb db(inMemory ? ":memory:" : o.db, false);
  if (inMemory)
    Migrate(db);
  switch (o.command) {
  case C::ImportSurvey: {
    TImportOptions options;
    options.dryRun = o.dryRun;
    options.replaceIdent = o.replaceIdent;
    options.maxFileBytes = o.maxFileMiB << 20;
    const TImportResult r = ImportSurvey(db, o.bundle, options);
    if (started && r.ok)
      started->keep = true;
    const std::string report = ImportReport(r, o.dryRun);
    std::fputs(report.c_str(), r.ok ? stdout : stderr);
    return r.ok ? 0 : 1;
  }
  case C::Surveys:
    for (const auto &w : ListSurveys(db))
      std::printf("%s\tid=%d\tname=%s\tfieldwork=%s\trespondents=%zu\tpopulation=%.0f\t"
                  "diary=%zu\tcredit_minutes=%d\n",
                  w.ident.c_str(), w.id, w.name.c_str(), w.fieldworkStart.c_str(), w.respondents,
                  w.population, w.diaryRecords, w.creditMinutes);
    return 0;
  case C::RemoveSurvey: {
    const TSurveyWave w = RemoveSurvey(db, o.surveyIdent);
    std::printf("removed %s (%s) with its %zu respondents\n", w.ident.c_str(), w.name.c_str(),
                w.respondents);
    return 0;
  }
  case C::ExportSurvey: {
    const TSurveyWave w = ExportSurvey(db, o.surveyIdent, o.bundle);
    std::printf("exported %s (%s): %zu respondents, %zu diary records, into %s\n", w.ident.c_str(),
                w.name.c_str(), w.respondents, w.diaryRecords, o.bundle.c_str());
    return 0;
  }
  default:
    return 1;
  }
}

// "unlock --address A": the failures of the address are forgiven in the
// store, where the running service (and every replica) reads them on the
// next log-in from it.
int UnlockAddress(TDb &db, const std::string &text) {
  const auto address = ParseAddress(text);
  if (!address) {
    std::fprintf(stderr, "tavro-service: \"%s\" is not an address (such as 192.0.2.7)\n",
                 text.c_str());
    return 1;
  }
  const std::string key = ThrottleKey(*address);
  if (TSharedThrottle::ForgiveAddress(db, key, std::chrono::system_clock::now()))
    std::printf("unlocked %s: its failed log-ins are forgotten\n", key.c_str());
  else
    std::printf("%s has no failed log-ins on record\n", key.c_str());
  return 0;
}

int UserCommand(const TServerOptions &o) {
  using C = TServerOptions::TCommand;
  if (o.command == C::Restore)
    return Restore(o);
  // Only adduser and import-survey start a database: any other command on
  // a path that is not there is a typo, which must not create an empty
  // database.
  if (o.command != C::AddUser && o.command != C::ImportSurvey && o.command != C::ImportStore &&
      !TDb::IsServerAddress(o.db) && !std::filesystem::exists(o.db)) {
    std::fprintf(stderr,
                 "tavro-service: there is no database %s (only adduser and import-survey start "
                 "a new one; is --db or the configuration's db right?)\n",
                 o.db.c_str());
    return 1;
  }
  if (o.command == C::ImportSurvey || o.command == C::Surveys || o.command == C::RemoveSurvey ||
      o.command == C::ExportSurvey)
    return SurveyCommand(o);
  if (o.command == C::ImportStore) {
    int sourceLock = -1;
    struct TRelease {
      int &fd;
      ~TRelease() {
        if (fd >= 0)
          ::close(fd);
      }
    } release{sourceLock};
    if (!std::filesystem::exists(o.backupFile)) {
      std::fprintf(stderr, "tavro-service: there is no database %s to copy\n",
                   o.backupFile.c_str());
      return 1;
    }
    // The source is only read, and only while no service serves it (which
    // holds its lock file shared).
    const std::string lockFile = o.backupFile + ".lock";
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) {
      // A lock this user may not open: whether a service holds it is not
      // known, so nothing is copied.
      std::fprintf(stderr,
                   "tavro-service: cannot tell whether a service is running on %s (%s: %s): run "
                   "this as the service's user or as root, with the service stopped\n",
                   o.backupFile.c_str(), lockFile.c_str(), std::strerror(errno));
      return 1;
    }
    if (fd >= 0) {
      const bool inUse = flock(fd, LOCK_EX | LOCK_NB) != 0;
      if (inUse) {
        ::close(fd);
        std::fprintf(stderr,
                     "tavro-service: a service is running on %s: stop it first, then copy\n",
                     o.backupFile.c_str());
        return 1;
      }
      sourceLock = fd; // held until the copy is done
    }
    if (const std::string problem = DatabaseProblem(o.backupFile); !problem.empty()) {
      std::fprintf(stderr, "tavro-service: %s %s; nothing was copied\n", o.backupFile.c_str(),
                   problem.c_str());
      return 1;
    }
    OpenAndMigrate(o.db);
    TDb from(o.backupFile, false, true);
    TDb to(o.db, false);
    const auto copied = CopyStore(from, to);
    std::printf("copied %s into %s:", o.backupFile.c_str(), TDb::Shown(o.db).c_str());
    for (std::size_t i = 0; i < copied.size(); ++i)
      std::printf("%s %s %lld", i == 0 ? "" : ",", copied[i].first.c_str(), copied[i].second);
    std::printf("\n");
    return 0;
  }
  if (o.command == C::Backup) {
    // The running service's database is read, never created or migrated.
    TDb db(o.db, false);
    BackupDatabase(db, o.backupFile);
    std::printf("backed up %s to %s\n", o.db.c_str(), o.backupFile.c_str());
    return 0;
  }
  OpenAndMigrate(o.db);
  std::string password;
  if (o.command == C::AddUser || o.command == C::Password) {
    password = ReadPassword();
    if (password.empty()) {
      std::fprintf(stderr, "tavro-service: an empty password is not allowed\n");
      return 1;
    }
  }
  TDb db(o.db, false);
  switch (o.command) {
  case C::AddUser: {
    TNewUser nu;
    nu.name = o.user;
    nu.password = password;
    nu.company = o.company;
    nu.allowedAddresses = o.addresses;
    nu.admin = o.admin;
    TUser u = AddUser(db, nu);
    std::printf("added %s %s\n", u.admin ? "administrator" : "user", u.name.c_str());
    break;
  }
  case C::DisableUser:
    SetUserDisabled(db, o.user, true);
    std::printf("disabled %s; their sessions have ended\n", o.user.c_str());
    break;
  case C::EnableUser:
    SetUserDisabled(db, o.user, false);
    std::printf("enabled %s\n", o.user.c_str());
    break;
  case C::DeleteUser:
    DeleteUser(db, o.user);
    std::printf("deleted %s with their items and sessions\n", o.user.c_str());
    break;
  case C::Unlock:
    if (!o.unlockAddress.empty())
      return UnlockAddress(db, o.unlockAddress);
    std::printf("unlocked %s: their failed log-ins are forgotten\n",
                UnlockUser(db, o.user).c_str());
    break;
  case C::Password:
    SetPassword(db, o.user, password);
    std::printf("new password for %s; their sessions have ended\n", o.user.c_str());
    break;
  case C::Allow:
    SetAllowedAddresses(db, o.user, o.addresses);
    std::printf("%s may log in from %s\n", o.user.c_str(),
                o.addresses.empty() ? "any address" : o.addresses.c_str());
    break;
  case C::Users:
    for (const auto &u : ListUsers(db))
      std::printf("%s\tcompany=%s\t%s%s\tfrom=%s\tsessions=%d\n", u.name.c_str(),
                  u.company.empty() ? "-" : u.company.c_str(), u.admin ? "admin" : "user",
                  u.disabled ? ",disabled" : "",
                  u.allowedAddresses.empty() ? "any" : u.allowedAddresses.c_str(), u.sessions);
    break;
  case C::HeldNotes:
    for (const auto &n : HeldNotes(db))
      std::printf("%d\t%s\t%s\n", n.station, n.stationName.c_str(), n.notes.c_str());
    break;
  case C::GiveNotes: {
    char *end = nullptr;
    const long station = std::strtol(o.noteStation.c_str(), &end, 10);
    if (*end != '\0' || station < 0 || station > 9998) {
      std::fprintf(stderr, "tavro-service: \"%s\" is no station number\n", o.noteStation.c_str());
      return 1;
    }
    GiveHeldNotes(db, static_cast<int>(station), o.noteCompany);
    std::printf("gave the held note of station %ld to %s\n", station, o.noteCompany.c_str());
    break;
  }
  case C::Serve:
  case C::Backup:
  case C::Restore:
  case C::ImportSurvey:
  case C::Surveys:
  case C::RemoveSurvey:
  case C::ExportSurvey:
  case C::ImportStore:
  case C::Version:
    break;
  }
  return 0;
}

// Waits for SIGINT or SIGTERM, which stop the service, and SIGHUP, which
// asks for a reload; every other thread has blocked them.
void SignalThread(sigset_t set) {
  for (;;) {
    int sig = 0;
    sigwait(&set, &sig);
    std::lock_guard lock(g_stopMutex);
    if (sig == SIGHUP) {
      g_reload = true;
      g_stopCv.notify_all();
      continue;
    }
    LogLine(std::string("stopping on ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"));
    g_stop = true;
    g_stopCv.notify_all();
    return;
  }
}

// What the options decide beyond the connections: failed log-ins and what
// a request may cost.
void ApplyPolicies(const TServerOptions &o) {
  TThrottlePolicy perName;
  perName.blockAfter = o.loginFailures;
  TThrottlePolicy perAddress = TLoginThrottle::DefaultAddressPolicy();
  perAddress.blockAfter = std::max(perAddress.blockAfter, 4 * o.loginFailures);
  State().throttle.SetPolicies(perName, perAddress);
  tavro::engine::SetBudget({o.maxCells, o.maxAnswerKiB * 1024});
  SetMetricsFrom(o.metricsFrom);
  SetHealthChecksLogged(o.logHealthChecks);
}

// SIGHUP: the configuration file and the command line read again; what
// may change while serving is taken, each change said in the log, and
// what needs a restart said as such. A file that no longer reads changes
// nothing.
void ReloadOptions(TServerOptions &current, TSoapServer &server) {
  NotifySystemd("RELOADING=1");
  std::string error;
  auto next = ParseOptions(g_argc, g_argv, error, kSystemConfigFile);
  if (!next) {
    LogLine("warning: reload: " + (error.empty() ? std::string("no options") : error) +
            "; nothing changed");
    NotifySystemd("READY=1");
    return;
  }
  TServerOptions taken;
  std::vector<std::string> lines = ReloadChanges(current, *next, taken);
  ApplyPolicies(taken);
  if (const std::string problem =
          server.Reload(LiveSettingsOf(taken), taken.tlsCertificate, taken.tlsKey);
      !problem.empty()) {
    lines.push_back("warning: " + problem + "; the TLS certificate in use stays");
    taken.tlsCertificate = current.tlsCertificate;
    taken.tlsKey = current.tlsKey;
  } else if (server.Tls()) {
    lines.push_back("read the TLS certificate " + taken.tlsCertificate + " again");
  }
  LogLine("reloaded " + (next->configFile.empty() ? std::string("the options") : next->configFile) +
          (lines.empty() ? ": nothing changed" : ""));
  for (const std::string &line : lines)
    LogLine(line.rfind("warning: ", 0) == 0 ? line : "  " + line);
  current = taken;
  NotifySystemd("READY=1");
}

// Opens and migrates the store. A PostgreSQL store that cannot be reached
// yet (its server starting with the machine, the network not up) is tried
// again every few seconds until it answers or the service is stopped.
// False when stopped first.
bool OpenStore(const std::string &store) {
  for (int attempt = 1;; ++attempt) {
    try {
      OpenAndMigrate(store, true);
      if (attempt > 1)
        LogLine("reached the store at " + TDb::Shown(store));
      return true;
    } catch (const EStoreError &e) {
      if (e.ErrorKind() != EStoreError::Kind::Unavailable)
        throw;
      if (attempt == 1 || attempt % 12 == 0)
        LogLine(std::string("warning: ") + e.what() + "; trying again every 5 s");
      NotifySystemd("STATUS=waiting for the store at " + TDb::Shown(store));
    }
    std::unique_lock lock(g_stopMutex);
    if (g_stopCv.wait_for(lock, std::chrono::seconds(5), [] { return g_stop.load(); }))
      return false;
  }
}

int Serve(TServerOptions o) {
  SetStoreLog([](const std::string &line) { LogLine(line); });
  if (!OpenStore(o.db))
    return 0;
  // Held shared while serving, so that restore refuses meanwhile. A lock
  // file the service cannot open (made by another user) does not stop it.
  try {
    if (!TDb::IsServerAddress(o.db) && LockDatabase(o.db, false) < 0)
      throw EStoreError("the database " + o.db + " is being restored");
  } catch (const EStoreError &e) {
    if (std::string(e.what()).rfind("cannot open", 0) != 0)
      throw;
    LogLine(std::string("warning: ") + e.what() + "; restore cannot tell that this service runs");
  }

  TServiceState &state = State();
  state.dbPath = o.db;
  state.listenAddress = o.listen;
  ApplyPolicies(o);
  tavro::engine::SetRespondentsPerWorker(o.respondentsPerThread);

  TServerConfig config;
  config.workers = o.workers;
  config.loginWorkers = o.loginWorkers;
  config.limits.maxRequestBytes = o.maxRequestKiB * 1024;
  ApplyLiveSettings(config, LiveSettingsOf(o));
  config.loginRank = [](const TNetAddress &peer) {
    return State().throttle.AddressRank(ThrottleKey(peer), std::chrono::steady_clock::now());
  };
  config.tlsCertificate = o.tlsCertificate;
  config.tlsKey = o.tlsKey;
  TSoapServer server(config);
  server.Bind(o.listen, o.port);
  state.port = server.Port();
  state.tls = server.Tls();
  server.Start();
  std::printf("listening on %s\n", BaseAddress().c_str());
  std::fflush(stdout);
  if (!o.configFile.empty())
    LogLine("options read from " + o.configFile);
  LogLine("database " + TDb::Shown(o.db) + ", " + std::to_string(o.workers) + " workers, " +
          std::to_string(o.loginWorkers) + " for log-ins");
  // Passwords and session tokens cross the network in clear over plain
  // HTTP: fine on this machine, not beyond it.
  auto listen = ParseAddress(o.listen);
  const bool local = o.listen == "localhost" || (listen && IsLoopback(*listen));
  if (!server.Tls() && !local)
    LogLine("warning: serving plain HTTP on " + o.listen +
            ": passwords and sessions cross the network unencrypted; use --tls-cert and "
            "--tls-key, or a TLS reverse proxy (see the README)");

  {
    TDb db(o.db, false);
    const bool hasWaves = [&] {
      auto st = db.Prepare("SELECT count(*) FROM surveys");
      return st.Step() && st.Integer(0) > 0;
    }();
    if (o.demo && !HasDemo(db) && hasWaves)
      LogLine("the database holds imported survey waves: the demo survey is not added");
    else if (o.demo && !HasDemo(db)) {
      LogLine("creating the demo survey (seed " + std::to_string(o.seed) + ", " +
              std::to_string(o.respondents) + " respondents per survey)");
      auto t0 = std::chrono::steady_clock::now();
      TDemoOptions demo;
      demo.seed = o.seed;
      demo.respondentsPerSurvey = o.respondents;
      demo.stations = o.demoStations;
      demo.questions = o.demoQuestions;
      demo.answers = o.demoAnswers;
      demo.audiences = o.demoAudiences;
      if (CreateDemo(db, demo, g_stop)) {
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f s", s);
        LogLine(std::string("demo survey created in ") + buf);
      }
    }
  }
  {
    TDb db(o.db, false);
    auto st = db.Prepare("SELECT count(*) FROM surveys");
    if (st.Step() && st.Integer(0) == 0)
      LogLine("the database holds no survey yet: an administrator loads one with "
              "\"tavro-service import-survey BUNDLE\" (see \"Loading your survey data\" in the "
              "README), or start with --demo to create the demo survey");
  }
  if (!g_stop) {
    // The survey model is read before the service says it is ready, so the
    // first report a user asks for does not wait for it.
    try {
      const auto t0 = std::chrono::steady_clock::now();
      tavro::engine::SetModelLog([](const std::string &line) { LogLine(line); });
      tavro::engine::SharedModel(o.db);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.2f s",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      LogLine(std::string("survey model read in ") + buf);
    } catch (const std::exception &e) {
      LogLine(std::string("survey model not read yet: ") + e.what());
    }
    state.ready = true;
    LogLine("ready");
    NotifySystemd("READY=1\nSTATUS=serving on " + BaseAddress());
  }

  std::unique_lock lock(g_stopMutex);
  for (;;) {
    g_stopCv.wait(lock, [] { return g_stop.load() || g_reload.load(); });
    if (g_stop)
      break;
    g_reload = false;
    lock.unlock();
    ReloadOptions(o, server);
    lock.lock();
  }
  lock.unlock();
  NotifySystemd("STOPPING=1");
  server.Stop();
  tavro::engine::FinishModelFile();
  LogLine("stopped");
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  g_argc = argc;
  g_argv = argv;
  std::string error;
  bool inConfig = false;
  auto options = ParseOptions(argc, argv, error, kSystemConfigFile, &inConfig);
  if (!options) {
    if (error.empty()) {
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    }
    // A mistake is told in one line; --help has the options.
    if (inConfig)
      std::fprintf(stderr, "tavro-service: %s\n", error.c_str());
    else
      std::fprintf(stderr, "tavro-service: %s (tavro-service --help lists the options)\n",
                   error.c_str());
    return 2;
  }
  if (options->command == TServerOptions::TCommand::Version) {
    std::printf("tavro-service %s\n", tavro::build::VersionLine);
    return 0;
  }
  // The database and its backups hold password hashes: nothing the service
  // writes is for other users to read.
  umask(077);
  signal(SIGPIPE, SIG_IGN);
  // A file size limit shows as a full disk (reported to the caller), not
  // as the end of the process.
  signal(SIGXFSZ, SIG_IGN);
  // Every connection is a file descriptor: use what the system allows.
  if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  try {
    if (options->command != TServerOptions::TCommand::Serve) {
      // Run as root, the files made or written stay the database owner's.
      const TFileOwnerGuard owner(TDb::IsServerAddress(options->db) ? std::string() : options->db);
      return UserCommand(*options);
    }

    // Block the stop signals in every thread; one thread waits for them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(SignalThread, set).detach();
    return Serve(*options);
  } catch (const std::exception &e) {
    // A database this user cannot use: whose it is and who asks.
    const std::string owner =
        TDb::IsServerAddress(options->db) ? std::string() : OwnerProblem(options->db);
    std::fprintf(stderr, "tavro-service: %s%s\n", e.what(),
                 owner.empty() ? "" : ("; " + options->db + ": " + owner).c_str());
    return 1;
  }
}
