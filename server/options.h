#pragma once
// Command line of tavro-service.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro::server {

// What the demo survey holds of each; the --demo-* options may ask for more.
inline constexpr int kDemoStations = 154;
inline constexpr int kDemoQuestions = 43;
inline constexpr int kDemoAnswers = 1357;
inline constexpr int kDemoAudiences = 26;

struct TServerOptions {
  std::string listen = "127.0.0.1";
  int port = 8080;   // 0 picks a free port
  std::string db;    // empty: DefaultDatabasePath()
  bool demo = false; // create the demo survey when the database has none
  std::uint32_t seed = 20240101;
  int respondents = 12000; // per survey of the demo
  int workers = 8;
  int loginWorkers = 2; // threads that check passwords, apart from the workers
  std::size_t maxRequestKiB = 1024;
  std::size_t maxBufferedMiB = 64; // request bodies held at once, in all
  std::size_t maxUnsentMiB = 256;  // answers waiting for their readers, in all
  // An office behind one address (NAT, a proxy) is 200 analysers or more,
  // each with a few connections at once (the data pump keeps four); the
  // limit only stops one address from taking every connection. Slow
  // senders are dropped by the request deadline, not by this.
  std::size_t maxConnectionsPerPeer = 512;
  std::size_t maxConnections = 4096; // in all
  std::size_t maxCells = 2'000'000;  // figures one request may compute
  // A report over more respondents than this is counted by several threads
  // (at most one per core, at most four); the figures are the same either way.
  std::size_t respondentsPerThread = 60000;
  std::size_t maxAnswerKiB = 65536;   // largest answer of an analysis
  int loginFailures = 10;             // failed log-ins of one name before it is refused for a while
  std::string tlsCertificate, tlsKey; // PEM files; both or neither
  std::string trustedProxy;           // address of a reverse proxy in front of the service
  // Who may read GET /metrics: addresses and networks (as for "allow"), or
  // "any"; this machine only by default.
  std::string metricsFrom = "127.0.0.0/8, ::1";
  bool logHealthChecks = false; // log isReady, GET /health and GET /metrics too
  // Size of the demo's metadata; the defaults are what the demo itself
  // holds, and larger values add generated stations, questions (with their
  // answers) and standard audiences, for measuring large surveys.
  int demoStations = kDemoStations;
  int demoQuestions = kDemoQuestions;
  int demoAnswers = kDemoAnswers; // over all questions
  int demoAudiences = kDemoAudiences;

  // Administration instead of serving: "adduser NAME" (password on
  // standard input) with --company, --admin and --allow; "disable NAME",
  // "enable NAME", "deluser NAME" (the older "disableuser", "enableuser" and
  // "deleteuser" still work), "allow NAME LIST" (addresses and networks; ""
  // for any), "unlock NAME" or "unlock --address ADDRESS", "passwd NAME", "users", and "backup
  // FILE"; the survey waves: "import-survey BUNDLE" with --dry-run, --replace IDENT and
  // --max-file-mib N, "surveys", "remove-survey IDENT" and "export-survey
  // IDENT DIR"; "import-store FILE" (a SQLite database into an empty store).
  // "--version" prints the version.
  enum class TCommand {
    Serve,
    AddUser,
    DisableUser,
    EnableUser,
    DeleteUser,
    Unlock,
    Allow,
    Password,
    Users,
    HeldNotes,
    GiveNotes,
    Backup,
    Restore,
    ImportSurvey,
    Surveys,
    RemoveSurvey,
    ExportSurvey,
    ImportStore,
    Version
  };
  TCommand command = TCommand::Serve;
  std::string user;                     // the command's user name
  std::string addresses;                // allow LIST, adduser --allow LIST
  std::string unlockAddress;            // unlock --address ADDRESS (no user name then)
  std::string company;                  // adduser --company NAME
  bool admin = false;                   // adduser --admin
  std::string backupFile;               // backup FILE, restore FILE, import-store FILE
  std::string configFile;               // --config FILE: where the options were read from
  std::string bundle;                   // import-survey BUNDLE, export-survey IDENT DIR (the DIR)
  std::string surveyIdent;              // remove-survey IDENT, export-survey IDENT
  std::string noteStation, noteCompany; // give-notes STATION COMPANY
  std::string replaceIdent;             // import-survey --replace IDENT
  bool dryRun = false;                  // import-survey --dry-run
  std::uint64_t maxFileMiB = 2048;      // import-survey --max-file-mib N
};

/// Reads a configuration file of "name = value" lines (the long options
/// without their dashes; "demo = true" for a flag; '#' starts a comment)
/// into the arguments they stand for, in order. Throws std::runtime_error
/// naming the line that does not read.
std::vector<std::string> ConfigArguments(const std::string &text,
                                         std::vector<int> *lines = nullptr);

/// The configuration file of the installed service.
inline constexpr const char *kSystemConfigFile = "/etc/tavro/tavro-service.conf";

/// Parses argv. "--config FILE" reads that file's options first, so the
/// command line overrides them; without --config and --db, `systemConfig`
/// is read when it exists. Returns nothing and fills `error` on a bad
/// command line (an error in a configuration file begins with the file's
/// name and the line, and `inConfig` is set); `error` is empty and nothing
/// returned when help was asked for.
std::optional<TServerOptions> ParseOptions(int argc, char **argv, std::string &error,
                                           const std::string &systemConfig = kSystemConfigFile,
                                           bool *inConfig = nullptr);

/// The usage text printed for --help and after a bad command line.
std::string UsageText();

/// $XDG_DATA_HOME/tavro/tavro.db, or ~/.local/share/tavro/tavro.db.
std::string DefaultDatabasePath();

} // namespace tavro::server
