/*
 * Turns the service's arguments, with a configuration file's arguments placed before them, into
 * one TServerOptions or an error message. FindConfigFile picks the file: the one --config names,
 * or else the system's. ReadConfigFile turns the file's "name = value" lines into arguments
 * through ConfigArguments, and checks each option alone by calling ParseOptions again.
 * TArgumentReader then reads the combined list once, in order, writing into the same options and
 * error text through tables of text, flag and number options and through handlers for the command
 * words. CombinationError checks the options that depend on one another, and the database path
 * gets its default last.
 */
#include "server/options.h"

#include "server/base/net_address.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace tavro::server {

namespace {

// Parses text as a base-10 long within min..max inclusive, and writes out only on success. For
// example, "8080" with 0..65535 gives 8080, while "8080x", "" or "70000" give false and leave out
// unchanged.
bool ToInt(const std::string &text, long min, long max, long &out) {
  // An empty text is refused here because strtol reads nothing from it and leaves end at the
  // terminator, which the later tests could take as the number 0.
  if (text.empty())
    return false;
  char *end = nullptr;
  // errno is reset because strtol sets it only on failure; ERANGE from an overflowing text such as
  // "99999999999999999999" then rejects it.
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  // end must reach the terminator, so trailing characters are refused. strtol itself still accepts
  // leading whitespace and a sign, and a negative number is then refused only by min.
  if (errno != 0 || *end != '\0' || v < min || v > max)
    return false;
  out = v;
  return true;
}

// The commands on one user, by their names (and the older names kept for
// scripts written against earlier releases).
std::optional<TServerOptions::TCommand> UserCommandNamed(const std::string &name) {
  using C = TServerOptions::TCommand;
  // A linear lookup over a small table. Several names map to the same command (disable and
  // disableuser both give DisableUser), and a name not listed yields nullopt, so readOne goes on
  // to the other commands.
  static const std::pair<const char *, C> commands[] = {
      {"adduser", C::AddUser},       {"passwd", C::Password},         {"allow", C::Allow},
      {"disable", C::DisableUser},   {"enable", C::EnableUser},       {"deluser", C::DeleteUser},
      {"unlock", C::Unlock},         {"disableuser", C::DisableUser}, {"enableuser", C::EnableUser},
      {"deleteuser", C::DeleteUser},
  };
  for (const auto &[n, c] : commands)
    if (name == n)
      return c;
  return std::nullopt;
}

std::string Trim(const std::string &s) {
  // Removes spaces, tabs and carriage returns from both ends, the last for files with CRLF line
  // ends. For example, "  port = 8080\r" becomes "port = 8080", and a text of only these
  // characters becomes empty.
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos)
    return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// The options a configuration file may set: those of serving.
bool IsConfigOption(const std::string &name) {
  // Names without the leading dashes, as ConfigArguments sees them. --company, --admin, --allow,
  // --dry-run, --replace, --max-file-mib, --config and the --demo-* sizes are absent, so a file
  // naming them is refused as unknown.
  static const char *const names[] = {"listen",
                                      "port",
                                      "db",
                                      "store",
                                      "demo",
                                      "seed",
                                      "respondents",
                                      "workers",
                                      "login-workers",
                                      "tls-cert",
                                      "tls-key",
                                      "trusted-proxy",
                                      "max-request-kib",
                                      "max-buffered-mib",
                                      "max-unsent-mib",
                                      "max-connections-per-address",
                                      "max-connections",
                                      "max-cells",
                                      "respondents-per-thread",
                                      "max-answer-kib",
                                      "login-failures",
                                      "metrics-from",
                                      "log-health-checks"};
  for (const char *n : names)
    if (name == n)
      return true;
  return false;
}

} // namespace

std::vector<std::string> ConfigArguments(const std::string &text, std::vector<int> *lines) {
  std::vector<std::string> args;
  std::istringstream in(text);
  std::string line;
  // number counts every line read, blank and comment lines included, so messages point at the real
  // line of the file.
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = "line " + std::to_string(number) + ": ";
    // Everything from the first '#' on is dropped before trimming, even a '#' inside quotes, so a
    // value cannot contain one.
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty())
      continue;
    // The line splits at the first '=', so the value may itself contain '=' signs.
    const auto eq = line.find('=');
    if (eq == std::string::npos)
      throw std::runtime_error(where + "\"" + line + "\" is not \"name = value\"");
    const std::string name = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    // A pair of surrounding double quotes is removed, which lets a value be empty ("") or keep
    // spaces at its ends; a lone quote stays.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // The name is checked against the allowed list here, and a name not on it is refused whatever
    // its value.
    if (!IsConfigOption(name))
      throw std::runtime_error(where + "unknown option \"" + name + "\"");
    // A boolean becomes a bare flag when true and adds no argument when false. A false therefore
    // leaves the option as the command line sets it.
    if (name == "demo") {
      if (value == "true" || value == "yes" || value == "1")
        args.push_back("--demo");
      else if (value != "false" && value != "no" && value != "0")
        throw std::runtime_error(where + "demo is true or false");
      // resize fills only the newly added entries with this line, keeping lines as long as args;
      // when nothing was added it changes nothing.
      if (lines)
        lines->resize(args.size(), number);
      continue;
    }
    // Follows the same rule as demo, with its own message.
    if (name == "log-health-checks") {
      if (value == "yes" || value == "true" || value == "1")
        args.push_back("--log-health-checks");
      else if (value != "no" && value != "false" && value != "0")
        throw std::runtime_error(where + "log-health-checks is yes or no");
      if (lines)
        lines->resize(args.size(), number);
      continue;
    }
    // Every other option becomes "--name" followed by its value, even an empty value;
    // ReadConfigFile then parses the pair through ParseOptions.
    args.push_back("--" + name);
    args.push_back(value);
    if (lines)
      lines->resize(args.size(), number);
  }
  return args;
}

// The demo sizes in this text come from kDemoStations, kDemoQuestions, kDemoAnswers and
// kDemoAudiences. These are the same constants kNumberOptions uses as the lowest values of the
// --demo-* options, so the help and the limits agree.
std::string UsageText() {
  return "usage: tavro-service [--config FILE] [--listen ADDR] [--port N] [--store STORE]\n"
         "                     [--demo] [--seed N]\n"
         "                     [--respondents N] [--workers N] [--login-workers N]\n"
         "                     [--tls-cert FILE --tls-key FILE] [--trusted-proxy LIST]\n"
         "                     [--max-request-kib N] [--max-buffered-mib N]\n"
         "                     [--max-unsent-mib N]\n"
         "                     [--max-connections N] [--max-connections-per-address N]\n"
         "                     [--max-cells N] [--max-answer-kib N]\n"
         "                     [--respondents-per-thread N]\n"
         "                     [--login-failures N]\n"
         "                     [--metrics-from LIST] [--log-health-checks]\n"
         "                     [--demo-stations N] [--demo-questions N] [--demo-answers N]\n"
         "                     [--demo-audiences N]\n"
         "       tavro-service [--store STORE] adduser NAME [--company NAME] [--admin]\n"
         "                     [--allow LIST]\n"
         "       tavro-service [--store STORE] disable|enable|deluser|passwd|unlock NAME\n"
         "       tavro-service [--store STORE] unlock --address ADDRESS\n"
         "       tavro-service [--store STORE] allow NAME LIST\n"
         "       tavro-service [--store STORE] users\n"
         "       tavro-service [--store STORE] held-notes | give-notes STATION COMPANY\n"
         "       tavro-service [--store STORE] backup FILE\n"
         "       tavro-service [--store STORE] restore FILE\n"
         "       tavro-service [--store STORE] import-store FILE\n"
         "       tavro-service [--store STORE] import-survey BUNDLE [--dry-run] [--replace IDENT]\n"
         "                     [--max-file-mib N]\n"
         "       tavro-service [--store STORE] surveys\n"
         "       tavro-service [--store STORE] remove-survey IDENT\n"
         "       tavro-service [--store STORE] export-survey IDENT DIR\n"
         "       tavro-service --version | --help\n"
         "\n"
         "  --config FILE      read options from FILE first (\"name = value\" lines, such as\n"
         "                     \"port = 8080\" or \"demo = true\"); the command line wins\n"
         "  --listen ADDR      address to listen on (default 127.0.0.1)\n"
         "  --port N           port to listen on (default 8080; 0 picks a free port)\n"
         "  --store STORE      the database: a SQLite file (default\n"
         "                     $XDG_DATA_HOME/tavro/tavro.db), or a PostgreSQL database\n"
         "                     shared by replicas, postgresql://USER@HOST[:PORT]/NAME\n"
         "  --db PATH          the same as --store\n"
         "  --demo             create the demo survey when the database has none\n"
         "  --seed N           seed of the demo survey (default 20240101)\n"
         "  --respondents N    respondents per demo survey (default 12000)\n"
         "  --workers N        worker threads serving requests (default 8)\n"
         "  --login-workers N  threads checking passwords of log-ins (default 2)\n"
         "  --tls-cert FILE    serve HTTPS with this PEM certificate (chain)...\n"
         "  --tls-key FILE     ...and this PEM private key\n"
         "  --trusted-proxy LIST  reverse proxies (addresses and networks such as\n"
         "                     192.0.2.10,192.0.2.11 or 192.0.2.0/28) forward the\n"
         "                     analysers' calls: their address is the last of the\n"
         "                     X-Forwarded-For header\n"
         "  --max-request-kib N   largest request body accepted, in KiB (default 1024)\n"
         "  --max-buffered-mib N  requests held in memory at once, in all, in MiB\n"
         "                     (default 64); one address may hold a quarter\n"
         "  --max-unsent-mib N answers waiting for their clients to read them, in all,\n"
         "                     in MiB (default 256); one address may hold a quarter\n"
         "  --max-connections N   connections held at once, in all (default 4096)\n"
         "  --max-connections-per-address N  connections one address may hold at once\n"
         "                     (default 512)\n"
         "  --max-cells N      figures one request may compute (default 2000000)\n"
         "  --respondents-per-thread N  a report over more respondents is counted by\n"
         "                     several threads, one per N (default 60000, at most one\n"
         "                     per core and four); the figures are the same either way\n"
         "  --max-answer-kib N largest answer of a report or analysis, in KiB (default\n"
         "                     65536)\n"
         "  --login-failures N failed log-ins of one user name from one address after\n"
         "                     which the name is locked there for 15 minutes (default 10)\n"
         "  --metrics-from LIST  addresses and networks that may read GET /metrics, such as\n"
         "                     \"127.0.0.1, 10.1.0.0/16\", or \"any\" (default: this\n"
         "                     machine only, 127.0.0.0/8 and ::1); GET /health is open\n"
         "  --log-health-checks  log the health checks too (isReady, GET /health and\n"
         "                     GET /metrics), which are left out by default\n"
         "\n"
         "User administration (the password is read from standard input):\n"
         "  adduser NAME       add a user; --company NAME puts them in a company (sharing\n"
         "                     published items), --admin makes them an administrator,\n"
         "                     --allow LIST binds them to addresses and networks; a\n"
         "                     name has at most 64 characters, none of them invisible\n"
         "  disable NAME       refuse the user's log-ins and end their sessions\n"
         "  enable NAME        let a disabled user log in again\n"
         "  deluser NAME       remove the user, their items and their sessions\n"
         "  passwd NAME        set a new password; the user's sessions end\n"
         "  unlock NAME        lift the locks of the name after failed log-ins, in the\n"
         "                     running service too\n"
         "  unlock --address A lift the lock of the address A after failed log-ins from\n"
         "                     it (names that failed there keep theirs); a name that has\n"
         "                     not failed from A is never locked for A's failures\n"
         "  allow NAME LIST    bind the user to addresses and networks, such as\n"
         "                     \"192.0.2.7, 10.1.0.0/16\"; \"\" allows any address\n"
         "  users              list the users\n"
         "  held-notes         list the notes on survey stations written before notes\n"
         "                     were kept per company: who wrote them is not known, so\n"
         "                     nobody sees them until they are given to a company\n"
         "  give-notes STATION COMPANY  give the held note of a station to a company (added\n"
         "                     to the company's own note on it, if any)\n"
         "  backup FILE        write a consistent copy of the database to FILE while the\n"
         "                     service runs (a backup is also taken before the database\n"
         "                     is upgraded to a new release's layout)\n"
         "  restore FILE       put a backup in the database's place, with the service\n"
         "                     stopped: checks the backup, removes the old database's\n"
         "                     -wal and -shm files, and checks the result\n"
         "\n"
         "Survey data (while the service runs; it takes a new wave without a restart):\n"
         "  import-survey BUNDLE  check a survey bundle (a folder or .zip of survey.ini and\n"
         "                     CSV files, described in /usr/share/doc/tavro-service/\n"
         "                     survey-data.md) and add its wave in one transaction;\n"
         "                     nothing is written when anything is wrong\n"
         "    --dry-run        only check, and print what would be imported\n"
         "    --replace IDENT  the bundle replaces the wave IDENT (kept until the new one\n"
         "                     is whole)\n"
         "    --max-file-mib N refuse files of the bundle larger than N MiB (default 2048);\n"
         "                     a .zip member is read only up to it, a CSV record may\n"
         "                     take 1 MiB, a .sav is read one case at a time, and only\n"
         "                     regular files of a bundle folder are read (no symbolic\n"
         "                     links)\n"
         "  surveys            list the survey waves\n"
         "  remove-survey IDENT  remove a wave and its respondents\n"
         "  export-survey IDENT DIR  write a wave as a bundle into the folder DIR\n"
         "  import-store FILE  copy everything of the SQLite database FILE (users, items,\n"
         "                     sessions, survey waves) into the store, which must be new\n"
         "\n"
         "Larger demo metadata (for measuring large surveys; respondents answer only\n"
         "the demo's own questions):\n"
         "  --demo-stations N  stations in all; more than the demo's " +
         std::to_string(kDemoStations) +
         " adds local\n"
         "                     stations covering a few postcode districts each\n"
         "  --demo-questions N questions in all; more than the demo's " +
         std::to_string(kDemoQuestions) +
         " adds survey\n"
         "                     questions in a group of their own\n"
         "  --demo-answers N   answers over all questions (default " +
         std::to_string(kDemoAnswers) +
         "); the added\n"
         "                     answers are shared among the added questions, each of\n"
         "                     which needs at least one\n"
         "  --demo-audiences N standard audiences in all; more than the demo's " +
         std::to_string(kDemoAudiences) +
         "\n"
         "                     adds audiences over the demo's questions\n";
}

// Takes the base from XDG_DATA_HOME, else from HOME plus /.local/share, else "./.local/share". For
// example, with no XDG_DATA_HOME and HOME=/home/u the result is
// /home/u/.local/share/tavro/tavro.db.
std::string DefaultDatabasePath() {
  const char *xdg = std::getenv("XDG_DATA_HOME");
  std::string base;
  // A variable that is set but empty counts as unset.
  if (xdg && *xdg)
    base = xdg;
  else {
    const char *home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.local/share";
  }
  return base + "/tavro/tavro.db";
}

namespace {

// The configuration file to read first: the one --config names, or without
// --config and --db the system's when it exists. False when --config has no
// value.
bool FindConfigFile(int argc, char **argv, const std::string &systemConfig, std::string &file,
                    std::string &error) {
  // named records whether --db, --store or --config appear anywhere; any of them keeps the system
  // configuration from being read.
  bool named = false;
  // The scan looks at every word, values included, and a later --config overwrites the file named
  // by an earlier one.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--db" || a == "--store" || a == "--config") {
      named = true;
      // A --config that is the last word has no value and fails the whole parse here.
      if (a == "--config" && i + 1 < argc)
        file = argv[i + 1];
      else if (a == "--config") {
        error = "--config needs a value";
        return false;
      }
    }
  }
  // The system file is taken only when it exists, so a missing one is no error. When nothing
  // applies, file stays as it was and true is returned.
  if (!named && !systemConfig.empty() && std::filesystem::exists(systemConfig))
    file = systemConfig;
  return true;
}

// The arguments a configuration file stands for. Each option of the file is
// parsed on its own first, so that a value that does not do is told with
// the file's line (and `inConfig` is set).
bool ReadConfigFile(const std::string &path, std::vector<std::string> &args, std::string &error,
                    bool *inConfig) {
  // errno is saved at once, before is_directory and the read can change it, so the message names
  // the opening's failure.
  std::ifstream file(path);
  const int why = errno;
  std::stringstream text;
  // A folder is caught on its own and reported as such, and its contents are not read.
  const bool folder = std::filesystem::is_directory(path);
  if (!folder)
    text << file.rdbuf();
  // Failing to open the file and naming a folder both return false with inConfig set, so the
  // caller can tell a file problem from a command-line one.
  if (!file || folder) {
    error = "cannot read the configuration file " + path + ": " +
            (folder ? std::string("it is a folder") : std::string(std::strerror(why)));
    if (inConfig)
      *inConfig = true;
    return false;
  }
  // Parallel to args: entry k is the file line of args[k], as filled by ConfigArguments.
  std::vector<int> lines; // of the arguments
  try {
    // Malformed lines come back as exceptions whose text already starts with "line N: ", and the
    // path is put before it.
    args = ConfigArguments(text.str(), &lines);
  } catch (const std::exception &e) {
    error = path + ", " + e.what();
    if (inConfig)
      *inConfig = true;
    return false;
  }
  // Walks the arguments one option at a time, so each value meets the same table limits and
  // messages as on the command line but is tied to its line in the file.
  for (std::size_t k = 0; k < args.size();) {
    // The two booleans are the only arguments ConfigArguments emits alone; every other option
    // takes two words. min keeps the slice within args.
    const std::size_t n = args[k] == "--demo" || args[k] == "--log-health-checks" ? 1 : 2;
    // A program name comes first because ParseOptions, like main's argv, starts reading at index
    // 1.
    std::vector<std::string> one = {"tavro-service"};
    one.insert(one.end(), args.begin() + static_cast<std::ptrdiff_t>(k),
               args.begin() + static_cast<std::ptrdiff_t>(std::min(k + n, args.size())));
    // Pointers into the strings of one, which outlives the call; data() of a non-const string
    // gives the char pointer argv needs.
    std::vector<char *> oneArgv;
    oneArgv.reserve(one.size());
    for (auto &word : one)
      oneArgv.push_back(word.data());
    std::string oneError;
    // An empty systemConfig and the absence of --config keep this inner parse from looking for a
    // file again. Its options are thrown away and only its error counts; a refusal without a
    // message is not treated as an error.
    if (!ParseOptions(static_cast<int>(oneArgv.size()), oneArgv.data(), oneError, "") &&
        !oneError.empty()) {
      error = path + ", line " + std::to_string(lines[k]) + ": " + oneError;
      if (inConfig)
        *inConfig = true;
      return false;
    }
    k += n;
  }
  return true;
}

// Stores n into the member Field of o, cast to that member's type. The range in kNumberOptions is
// checked before this runs, so the cast receives only values the table allows.
template <auto Field>
void SetNumber(TServerOptions &o, long n) {
  o.*Field = static_cast<std::remove_reference_t<decltype(o.*Field)>>(n);
}

// The options that take a number, with the numbers they take.
struct TNumberOption {
  // The name with its leading dashes, matched against the whole argument.
  const char *name;
  // Inclusive bounds handed to ToInt: --port 0 is allowed, and 65536 is not.
  long min, max;
  // Writes the accepted number into its field, through one SetNumber instance per option.
  void (*set)(TServerOptions &, long);
};
// readOne searches this table after the text options and flags. The --demo-* options take the
// demo's own sizes as their minimum, so the demo can only be enlarged, and CombinationError counts
// the added items from those same constants.
const TNumberOption kNumberOptions[] = {
    {"--port", 0, 65535, SetNumber<&TServerOptions::port>},
    {"--seed", 0, 4294967295L, SetNumber<&TServerOptions::seed>},
    {"--respondents", 10, 1000000, SetNumber<&TServerOptions::respondents>},
    {"--workers", 1, 256, SetNumber<&TServerOptions::workers>},
    {"--demo-stations", kDemoStations, 9000, SetNumber<&TServerOptions::demoStations>},
    {"--demo-questions", kDemoQuestions, 20000, SetNumber<&TServerOptions::demoQuestions>},
    {"--demo-answers", kDemoAnswers, 1000000, SetNumber<&TServerOptions::demoAnswers>},
    {"--demo-audiences", kDemoAudiences, 100000, SetNumber<&TServerOptions::demoAudiences>},
    {"--login-workers", 1, 64, SetNumber<&TServerOptions::loginWorkers>},
    {"--max-request-kib", 64, 65536, SetNumber<&TServerOptions::maxRequestKiB>},
    {"--max-buffered-mib", 1, 65536, SetNumber<&TServerOptions::maxBufferedMiB>},
    {"--max-unsent-mib", 4, 65536, SetNumber<&TServerOptions::maxUnsentMiB>},
    {"--max-connections-per-address", 1, 100000, SetNumber<&TServerOptions::maxConnectionsPerPeer>},
    {"--max-connections", 16, 1000000, SetNumber<&TServerOptions::maxConnections>},
    {"--max-cells", 1000, 1000000000, SetNumber<&TServerOptions::maxCells>},
    {"--respondents-per-thread", 1, 1000000000, SetNumber<&TServerOptions::respondentsPerThread>},
    {"--max-answer-kib", 1, 4194304, SetNumber<&TServerOptions::maxAnswerKiB>},
    {"--login-failures", 4, 1000, SetNumber<&TServerOptions::loginFailures>},
    {"--max-file-mib", 1, 1048576, SetNumber<&TServerOptions::maxFileMiB>},
};

// The options that take a text.
const std::pair<const char *, std::string TServerOptions::*> kTextOptions[] = {
    {"--listen", &TServerOptions::listen},
    {"--db", &TServerOptions::db},
    {"--store", &TServerOptions::db},
    {"--tls-cert", &TServerOptions::tlsCertificate},
    {"--tls-key", &TServerOptions::tlsKey},
    {"--trusted-proxy", &TServerOptions::trustedProxy},
    {"--company", &TServerOptions::company},
    {"--allow", &TServerOptions::addresses},
    {"--replace", &TServerOptions::replaceIdent},
    {"--metrics-from", &TServerOptions::metricsFrom},
};

// The options that take nothing.
const std::pair<const char *, bool TServerOptions::*> kFlags[] = {
    {"--demo", &TServerOptions::demo},
    {"--admin", &TServerOptions::admin},
    {"--dry-run", &TServerOptions::dryRun},
    {"--log-health-checks", &TServerOptions::logHealthChecks},
};

// Reads the arguments one after another into the options.
class TArgumentReader {
public:
  enum class TEnd {
    All,     // every argument read
    Version, // --version: the rest is not read
    Refused  // a bad argument (`error` says which), or --help (`error` empty)
  };

  // Keeps references to the arguments, the options and the error text, so all three must outlive
  // the reader; ParseOptions uses it as a temporary within one statement.
  TArgumentReader(const std::vector<std::string> &args, TServerOptions &options, std::string &error)
      : m_args(args), m_o(options), m_error(error) {}

  // Reads every argument in order. The helpers advance m_at past the values they consume, and the
  // loop's increment then moves to the next option. Later values overwrite earlier ones, which is
  // how the command line wins over the file.
  TEnd ReadAll() {
    for (m_at = 0; m_at < m_args.size(); ++m_at) {
      m_arg = m_args[m_at];
      // --help stops at once and leaves the error empty, so the refusal carries no message.
      if (m_arg == "--help" || m_arg == "-h")
        return TEnd::Refused;
      // --version ends the reading with the command set. ParseOptions then returns the options
      // without the combination checks, so anything after --version is ignored, even an unknown
      // word.
      if (m_arg == "--version") {
        m_o.command = TServerOptions::TCommand::Version;
        return TEnd::Version;
      }
      if (!readOne())
        return TEnd::Refused;
    }
    return TEnd::All;
  }

private:
  // Matches m_arg against the option tables first, then against the command words. The first match
  // decides, and a word matching none is an unknown argument.
  bool readOne() {
    for (const auto &[name, field] : kTextOptions)
      if (m_arg == name)
        return value(m_o.*field);
    // A flag only ever becomes true, so repeating it changes nothing and no later argument turns
    // it off.
    for (const auto &[name, field] : kFlags)
      if (m_arg == name) {
        m_o.*field = true;
        return true;
      }
    // A number option is found by name, then takes the next word as its value, checked against the
    // table's range.
    for (const TNumberOption &option : kNumberOptions)
      if (m_arg == option.name) {
        long n = 0;
        if (!number(option.min, option.max, n))
          return false;
        option.set(m_o, n);
        return true;
      }
    // User commands are tried first, then the backup and survey commands, then the three commands
    // handled inline; each of them goes through firstCommand.
    if (auto command = UserCommandNamed(m_arg))
      return userCommand(*command);
    if (m_arg == "backup" || m_arg == "restore" || m_arg == "import-store")
      return backupCommand();
    if (m_arg == "import-survey" || m_arg == "remove-survey" || m_arg == "export-survey" ||
        m_arg == "surveys")
      return surveyCommand();
    if (m_arg == "users") {
      if (!firstCommand())
        return false;
      m_o.command = TServerOptions::TCommand::Users;
      return true;
    }
    if (m_arg == "held-notes") {
      if (!firstCommand())
        return false;
      m_o.command = TServerOptions::TCommand::HeldNotes;
      return true;
    }
    // give-notes takes two operands in order, the station and then the company, and neither may be
    // empty or start with "--".
    if (m_arg == "give-notes") {
      if (!firstCommand() || !operand(m_o.noteStation, "the station's number") ||
          !operand(m_o.noteCompany, "the company to give them to"))
        return false;
      m_o.command = TServerOptions::TCommand::GiveNotes;
      return true;
    }
    m_error = "unknown argument \"" + m_arg + "\"";
    return false;
  }

  // True when a word follows the current one; next moves m_at onto that word and returns it.
  bool hasNext() const { return m_at + 1 < m_args.size(); }
  const std::string &next() { return m_args[++m_at]; }

  // Takes the following word as the option's value whatever it is, including an empty word or one
  // starting with "--". For example, "--listen --port" sets listen to "--port".
  bool value(std::string &out) {
    if (!hasNext()) {
      m_error = m_arg + " needs a value";
      return false;
    }
    out = next();
    return true;
  }

  // Reads the value and converts it with ToInt. For example, "--port 70000" leaves the message
  // "--port: "70000" is not a number from 0 to 65535".
  bool number(long min, long max, long &out) {
    std::string text;
    if (!value(text))
      return false;
    if (!ToInt(text, min, max, out)) {
      m_error = m_arg + ": \"" + text + "\" is not a number from " + std::to_string(min) + " to " +
                std::to_string(max);
      return false;
    }
    return true;
  }

  // A command's operand: present, not empty and not an option.
  bool operand(std::string &out, const char *what) {
    // rfind with position 0 only tests whether the word starts with "--".
    if (!hasNext() || m_args[m_at + 1].empty() || m_args[m_at + 1].rfind("--", 0) == 0) {
      m_error = m_arg + " needs " + what;
      return false;
    }
    out = next();
    return true;
  }

  // A command is accepted only while command is still Serve, so a second command word, as in
  // "users backup f", is refused.
  bool firstCommand() {
    if (m_o.command == TServerOptions::TCommand::Serve)
      return true;
    m_error = "one command at a time";
    return false;
  }

  bool userCommand(TServerOptions::TCommand command) {
    if (!firstCommand())
      return false;
    // The word after unlock tells "unlock --address A" from "unlock NAME". m_at is moved onto
    // --address, so operand reads the address after it.
    if (command == TServerOptions::TCommand::Unlock && hasNext() &&
        m_args[m_at + 1] == "--address") {
      ++m_at;
      if (!operand(m_o.unlockAddress, "an address (such as 192.0.2.7)"))
        return false;
      m_o.command = command;
      return true;
    }
    // A user name must be present and not empty, but unlike operand's words it may start with
    // "--".
    if (!hasNext() || m_args[m_at + 1].empty()) {
      m_error = m_arg + " needs a user name";
      return false;
    }
    m_o.user = next();
    m_o.command = command;
    // allow also takes the list, which may be the empty word; the usage text describes that as
    // allowing any address.
    if (m_arg == "allow") {
      if (!hasNext()) {
        m_error = "allow needs a list of addresses and networks (\"\" for any)";
        return false;
      }
      m_o.addresses = next();
    }
    return true;
  }

  // backup, restore and import-store all keep their one file in backupFile, and the file word must
  // not be empty.
  bool backupCommand() {
    if (!firstCommand())
      return false;
    using C = TServerOptions::TCommand;
    const C command = m_arg == "backup"    ? C::Backup
                      : m_arg == "restore" ? C::Restore
                                           : C::ImportStore;
    if (!hasNext() || m_args[m_at + 1].empty()) {
      m_error = command == C::Backup    ? "backup needs the file to write"
                : command == C::Restore ? "restore needs the backup to read"
                                        : "import-store needs the database file to copy";
      return false;
    }
    m_o.backupFile = next();
    m_o.command = command;
    return true;
  }

  // surveys takes nothing. The other three take the operands the usage text lists, with
  // export-survey reading its ident first and then the folder.
  bool surveyCommand() {
    using C = TServerOptions::TCommand;
    if (!firstCommand())
      return false;
    if (m_arg == "import-survey") {
      if (!operand(m_o.bundle, "the bundle to read (a folder or a .zip)"))
        return false;
      m_o.command = C::ImportSurvey;
    } else if (m_arg == "remove-survey") {
      if (!operand(m_o.surveyIdent, "the ident of the wave (see \"surveys\")"))
        return false;
      m_o.command = C::RemoveSurvey;
    } else if (m_arg == "export-survey") {
      if (!operand(m_o.surveyIdent, "the ident of the wave (see \"surveys\")") ||
          !operand(m_o.bundle, "the folder to write"))
        return false;
      m_o.command = C::ExportSurvey;
    } else {
      m_o.command = C::Surveys;
    }
    return true;
  }

  // These three are borrowed from the caller through the constructor.
  const std::vector<std::string> &m_args;
  TServerOptions &m_o;
  std::string &m_error;
  // The index of the word being read; the helpers move it forward over the values they consume.
  std::size_t m_at = 0;
  std::string m_arg; // the argument being read
};

// What is wrong with options that do not go together; empty when nothing is.
std::string CombinationError(const TServerOptions &o) {
  // The added answers go to the added questions, at least one each; without
  // added questions the answers stay as the demo's.
  const int addedQuestions = o.demoQuestions - kDemoQuestions;
  // For example, three added questions need at least three added answers: --demo-answers of
  // kDemoAnswers + 2 is refused, while kDemoAnswers + 3 is accepted.
  const int addedAnswers = o.demoAnswers - kDemoAnswers;
  // Added answers with no added questions would have nowhere to go.
  if (addedAnswers > 0 && addedQuestions == 0)
    return "--demo-answers above " + std::to_string(kDemoAnswers) +
           " needs --demo-questions above " + std::to_string(kDemoQuestions);
  if (addedQuestions > 0 && addedAnswers < addedQuestions)
    return "--demo-answers: the " + std::to_string(addedQuestions) +
           " added questions need at least " + std::to_string(kDemoAnswers + addedQuestions) +
           " answers in all";
  // Both TLS files must be given, or neither.
  if (o.tlsCertificate.empty() != o.tlsKey.empty())
    return "--tls-cert and --tls-key go together";
  // The list is parsed here only to find errors, and an empty list skips the check.
  if (std::string why; !o.trustedProxy.empty() && !ParseRangeList(o.trustedProxy, why))
    return "--trusted-proxy: " + why;
  const bool adding = o.command == TServerOptions::TCommand::AddUser;
  // --allow is also accepted with the allow command, because that command stores its list in the
  // same addresses field.
  if (!adding && (o.admin || !o.company.empty() ||
                  (!o.addresses.empty() && o.command != TServerOptions::TCommand::Allow)))
    return "--company, --admin and --allow go with adduser";
  // These two options apply only to import-survey.
  if ((o.dryRun || !o.replaceIdent.empty()) && o.command != TServerOptions::TCommand::ImportSurvey)
    return "--dry-run and --replace go with import-survey";
  // The buffer total is in MiB and the request limit in KiB, hence the factor 1024. So 1 MiB holds
  // one 1024 KiB request, but --max-buffered-mib 1 with --max-request-kib 2048 is refused.
  if (o.maxBufferedMiB * 1024 < o.maxRequestKiB)
    return "--max-buffered-mib must hold at least one request of --max-request-kib";
  // "any" skips the parsing; otherwise AddressListValid puts the first bad entry in bad.
  if (std::string bad; o.metricsFrom != "any" && !AddressListValid(o.metricsFrom, &bad))
    return "--metrics-from: \"" + bad +
           "\" is not an address or network (such as 192.0.2.7 or 10.1.0.0/16), nor \"any\"";
  // A list made only of spaces, tabs and commas is refused, an empty list included.
  if (o.metricsFrom.find_first_not_of(" \t,") == std::string::npos)
    return "--metrics-from needs addresses or networks, or \"any\"";
  return {};
}

} // namespace

// Returns the options, or nullopt with error holding the message; nullopt with an empty error
// means --help was given. inConfig, when given, tells whether the message concerns the
// configuration file.
std::optional<TServerOptions> ParseOptions(int argc, char **argv, std::string &error,
                                           const std::string &systemConfig, bool *inConfig) {
  TServerOptions o;
  // Both outputs are reset first, so values from an earlier call never show.
  error.clear();
  if (inConfig)
    *inConfig = false;
  // A configuration file's options come first, so the command line wins.
  // Without --config and --db (or --store), the installed service's file serves, so that
  // the administration commands find its database.
  if (!FindConfigFile(argc, argv, systemConfig, o.configFile, error))
    return std::nullopt;
  // The file's arguments come first and the command line's are appended, so a later command-line
  // value overwrites the file's.
  std::vector<std::string> args;
  if (!o.configFile.empty() && !ReadConfigFile(o.configFile, args, error, inConfig))
    return std::nullopt;
  // Starts at 1 to skip the program name. FindConfigFile has already handled --config, so --config
  // and the word after it are skipped here.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--config") {
      ++i;
      continue;
    }
    args.emplace_back(argv[i]);
  }
  // The temporary reader writes into o and error.
  switch (TArgumentReader(args, o, error).ReadAll()) {
  case TArgumentReader::TEnd::Refused:
    return std::nullopt;
  // Returns the options as read so far, without the combination checks or a default database path.
  case TArgumentReader::TEnd::Version:
    return o;
  case TArgumentReader::TEnd::All:
    break;
  }
  // Combinations are checked only after all arguments are read, so the order of the words does not
  // affect them.
  error = CombinationError(o);
  if (!error.empty())
    return std::nullopt;
  // The default path is filled in after the checks, and only when neither --db, --store nor the
  // file gave one.
  if (o.db.empty())
    o.db = DefaultDatabasePath();
  return o;
}

} // namespace tavro::server
