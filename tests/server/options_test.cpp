// tavro-service's configuration file and its ready notification to
// systemd, as plain functions and on the running service.

#include "server/http/call_log.h"
#include "server/options.h"
#include "server/systemd_notify.h"
#include "service_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace tavro;
using namespace tavro::server;
using namespace tavro::test;

namespace {

// Copies the C strings into std::string so an expected argument list compares equal, element by
// element, with what ConfigArguments returns.
std::vector<std::string> Join(std::initializer_list<const char *> words) {
  return {words.begin(), words.end()};
}

// A Unix datagram socket standing in for systemd's notification socket.
class TNotifySocket {
public:
  // Binds a datagram socket under `name`; a name starting with '@' is an abstract address,
  // anything else a filesystem path. Bound() tells whether bind succeeded, and tests check it
  // before relying on the socket.
  explicit TNotifySocket(const std::string &name) : m_name(name) {
    // SOCK_CLOEXEC keeps processes started while the socket is open from inheriting its
    // descriptor.
    m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, name.data(), name.size());
    // For an abstract name the '@' is replaced by a NUL byte, so no file is made. For a path, any
    // file left there by an earlier run is removed first, because bind refuses an address whose
    // file exists.
    if (name[0] == '@')
      a.sun_path[0] = '\0';
    else
      std::filesystem::remove(name);
    // The length is the offset of sun_path plus the name's bytes, with no terminating NUL. For
    // "@tavro-notify-42" that is the offset plus 16, and the leading NUL counts as part of the
    // abstract name.
    m_bound = bind(m_fd, reinterpret_cast<sockaddr *>(&a),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())) == 0;
  }
  // Only a filesystem name (one starting with '/') leaves a file to remove; an abstract address
  // disappears with the descriptor.
  ~TNotifySocket() {
    close(m_fd);
    if (m_name[0] == '/')
      std::filesystem::remove(m_name);
  }
  bool Bound() const { return m_bound; }
  // The next datagram within `ms`; empty when none came.
  std::string Receive(int ms) {
    // A poll result of zero (timeout) or below (error) both give the empty string, which the tests
    // read as "no message came".
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
      return {};
    // A datagram longer than 4096 bytes would be cut to the buffer's size by recv.
    char buf[4096];
    const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
    // A failed recv or an empty datagram also yields the empty string.
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }

private:
  // Kept so the destructor can tell a path from an abstract name.
  std::string m_name;
  int m_fd = -1;
  // Stays false unless bind returned 0.
  bool m_bound = false;
};

} // namespace

// Each "name = value" line becomes "--name value". The expected list shows that leading blanks,
// text after '#', blank lines, quotes around a value and a trailing "\r" are all dropped, and that
// "demo = true" gives the bare flag "--demo".
TEST(ServiceConfiguration, LinesBecomeTheOptionsTheyName) {
  EXPECT_EQ(ConfigArguments("# tavro-service\n"
                            "listen = 0.0.0.0\n"
                            "  port=8081   # a comment\n"
                            "\n"
                            "db = \"/var/lib/tavro/tavro.db\"\n"
                            "demo = true\n"
                            "trusted-proxy = 127.0.0.1\r\n"),
            Join({"--listen", "0.0.0.0", "--port", "8081", "--db", "/var/lib/tavro/tavro.db",
                  "--demo", "--trusted-proxy", "127.0.0.1"}));
  // A false boolean adds nothing, not even the flag.
  EXPECT_TRUE(ConfigArguments("demo = false\n").empty());
  struct TCase {
    const char *text, *message;
  } bad[] = {
      {"port 8080\n", "line 1: \"port 8080\" is not \"name = value\""},
      {"\nprot = 8080\n", "line 2: unknown option \"prot\""},
      {"admin = true\n",
       "line 1: unknown option \"admin\""}, // administration stays on the command line
      {"demo = maybe\n", "line 1: demo is true or false"},
  };
  for (const auto &b : bad) {
    try {
      ConfigArguments(b.text);
      // Reached only if ConfigArguments returned instead of throwing.
      ADD_FAILURE() << b.text;
    } catch (const std::runtime_error &e) {
      EXPECT_EQ(std::string(e.what()), b.message);
    }
  }
}

// "--port 9001" comes before "--config" on the command line, yet it still beats the file's "port =
// 9000". The file's other values (listen, db, workers) fill in the rest.
TEST(ServiceConfiguration, TheCommandLineOverridesTheFile) {
  // Naming the file after the process id keeps concurrent test runs from sharing it.
  const std::string file =
      (std::filesystem::temp_directory_path() / ("tavro-conf-" + std::to_string(getpid())))
          .string();
  // The temporary ofstream is flushed and closed at the end of the statement, so the file is
  // complete before ParseOptions reads it.
  std::ofstream(file) << "port = 9000\nlisten = ::\ndb = /srv/tavro.db\nworkers = 3\n";
  const char *argv[] = {"tavro-service", "--port", "9001", "--config", file.c_str(), "users"};
  std::string error;
  // The const_cast only matches the char** type of main-style arguments.
  auto o = ParseOptions(6, const_cast<char **>(argv), error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->port, 9001);
  EXPECT_EQ(o->listen, "::");
  EXPECT_EQ(o->db, "/srv/tavro.db");
  EXPECT_EQ(o->workers, 3);
  EXPECT_EQ(o->command, TServerOptions::TCommand::Users);
  EXPECT_EQ(o->configFile, file);

  // A value that does not do names the file and its line.
  std::ofstream(file) << "# ports\n\nport = 70000\n";
  EXPECT_FALSE(ParseOptions(5, const_cast<char **>(argv), error));
  EXPECT_NE(error.find(file + ", line 3: --port: \"70000\""), std::string::npos) << error;
  std::filesystem::remove(file);
  // With the file removed, the same arguments fail on reading it.
  EXPECT_FALSE(ParseOptions(5, const_cast<char **>(argv), error));
  EXPECT_NE(error.find("cannot read the configuration file"), std::string::npos) << error;
}

// Installed, the administration commands find the service's database
// without being told: the system's configuration file serves when neither
// --db nor --config is given.
TEST(ServiceConfiguration, TheSystemFileServesWhenNoDatabaseIsNamed) {
  // Passed to ParseOptions as its fourth argument, as the system configuration file. This way the
  // test never depends on a real file elsewhere on the machine.
  const std::string system =
      (std::filesystem::temp_directory_path() / ("tavro-system-" + std::to_string(getpid())))
          .string();
  const std::string other = system + "-other";
  std::ofstream(system) << "db = /srv/system.db\nport = 9100\n";
  std::ofstream(other) << "db = /srv/other.db\n";
  // Traced cases. With only "users" the system file supplies db and becomes configFile. An
  // explicit --db wins and leaves configFile empty. --config picks its own file instead of the
  // system one. A missing system file falls back to DefaultDatabasePath() with configFile empty.
  const struct {
    std::vector<const char *> args;
    std::string systemFile;
    std::string db, configFile;
  } cases[] = {
      {{"users"}, system, "/srv/system.db", system},
      {{"--db", "/srv/named.db", "users"}, system, "/srv/named.db", ""},
      {{"--config", other.c_str(), "users"}, system, "/srv/other.db", other},
      {{"users"}, system + "-none", DefaultDatabasePath(), ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.front());
    // argv[0] is the program name, and the case's arguments follow it.
    std::vector<const char *> argv = {"tavro-service"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string error;
    auto o = ParseOptions(static_cast<int>(argv.size()), const_cast<char **>(argv.data()), error,
                          c.systemFile);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->db, c.db);
    EXPECT_EQ(o->configFile, c.configFile);
  }
  std::filesystem::remove(system);
  std::filesystem::remove(other);
}

// A typo in the configuration file is one line naming the file, the line
// and the option, without the usage text.
TEST(ServiceConfiguration, ATypoInTheFileIsOneLine) {
  const std::string file =
      (std::filesystem::temp_directory_path() / ("tavro-typo-" + std::to_string(getpid())))
          .string();
  for (const std::string &text :
       {std::string("port = 8080\nprot = 8081\n"), std::string("port = 8080\nworkers = many\n")}) {
    SCOPED_TRACE(text);
    std::ofstream(file) << text;
    std::string out;
    // The shell merges stderr into the captured output with 2>&1, then exec replaces itself with
    // the service, so the status is the service's own. The path after the script becomes $0, and
    // the remaining words become "$@".
    const int status = RunProgram({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1",
                                   BinDir() + "/tavro-service", "--config", file, "users"},
                                  "", &out);
    // Exit status 2 marks a configuration mistake.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << out;
    // Exactly one newline means the whole output is a single line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find(file + ", line 2: "), std::string::npos) << out;
    EXPECT_EQ(out.find("usage"), std::string::npos) << out;
  }
  std::filesystem::remove(file);
}

// A configuration file that cannot be read, or a mistake on the command
// line, is one line that says why; --help has the options.
TEST(ServiceConfiguration, WhatCannotBeUsedIsOneLineSayingWhy) {
  // `said` is a piece that must appear in the single line of output, not the whole message.
  const struct {
    std::vector<std::string> args;
    const char *said;
  } cases[] = {
      {{"--config", "/nonexistent/tavro.conf", "users"},
       "cannot read the configuration file /nonexistent/tavro.conf: No such file or directory"},
      {{"--config", "/tmp", "users"}, "cannot read the configuration file /tmp: it is a folder"},
      {{"--port", "eighty"}, "--port"},
      {{"--trusted-proxy", "192.0.2.1, 192.0.2.1"}, "192.0.2.1 is given twice"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.said);
    // The same shell wrapper as above, so the service's stderr is captured.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1",
                                     BinDir() + "/tavro-service"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string out;
    const int status = RunProgram(argv, "", &out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
  }
}

// Each alias maps to the same command as its long name. For rejected cases the command field is
// never compared, and C::Serve only fills the slot.
TEST(ServiceConfiguration, CommandNamesAndTheirArguments) {
  using C = TServerOptions::TCommand;
  struct TCase {
    std::vector<const char *> args;
    bool ok;
    C command;
  } cases[] = {
      {{"disable", "kim"}, true, C::DisableUser},
      {{"disableuser", "kim"}, true, C::DisableUser},
      {{"enable", "kim"}, true, C::EnableUser},
      {{"enableuser", "kim"}, true, C::EnableUser},
      {{"deluser", "kim"}, true, C::DeleteUser},
      {{"deleteuser", "kim"}, true, C::DeleteUser},
      {{"backup", "/tmp/x.db"}, true, C::Backup},
      {{"backup"}, false, C::Serve},
      {{"--version"}, true, C::Version},
      {{"users", "backup", "f"}, false, C::Serve},
      {{"deluser"}, false, C::Serve},
      {{"disable", "kim", "--admin"}, false, C::Serve},
      {{"import-survey", "/srv/wave"}, true, C::ImportSurvey},
      {{"import-survey", "w.zip", "--dry-run", "--replace", "WM-1", "--max-file-mib", "9"},
       true,
       C::ImportSurvey},
      {{"import-survey"}, false, C::Serve},
      {{"import-survey", "--dry-run"}, false, C::Serve},
      {{"surveys"}, true, C::Surveys},
      {{"remove-survey", "WM-1"}, true, C::RemoveSurvey},
      {{"remove-survey"}, false, C::Serve},
      {{"export-survey", "WM-1", "/tmp/wm"}, true, C::ExportSurvey},
      {{"export-survey", "WM-1"}, false, C::Serve},
      {{"users", "--dry-run"}, false, C::Serve},
      {{"surveys", "--replace", "WM-1"}, false, C::Serve},
      {{"surveys", "users"}, false, C::Serve},
  };
  for (const auto &k : cases) {
    std::vector<const char *> argv = {"tavro-service"};
    argv.insert(argv.end(), k.args.begin(), k.args.end());
    std::string error;
    auto o = ParseOptions(static_cast<int>(argv.size()), const_cast<char **>(argv.data()), error);
    SCOPED_TRACE(k.args[0]);
    // ASSERT stops the loop at the first case whose acceptance differs, so later cases are not
    // reported after a mismatch.
    ASSERT_EQ(o.has_value(), k.ok) << error;
    if (o) {
      EXPECT_EQ(o->command, k.command);
    }
  }
}

namespace {

// ParseOptions on "tavro-service ARGS"; `error` gets its message.
std::optional<TServerOptions> Parse(std::vector<std::string> args, std::string &error) {
  // `args` is taken by value, so the buffers that a.data() points into live until ParseOptions
  // returns. Since C++17, data() on a non-const string gives a writable char*.
  std::vector<char *> argv = {const_cast<char *>("tavro-service")};
  for (auto &a : args)
    argv.push_back(a.data());
  // Passes an empty system configuration file name explicitly, rather than leaving it to
  // ParseOptions' default.
  return ParseOptions(static_cast<int>(argv.size()), argv.data(), error, "");
}

// One row per numeric option: its inclusive range and an accessor that reads the parsed field as
// long long.
struct TNumberCase {
  const char *option;
  long long min, max;
  long long (*field)(const TServerOptions &);
  // Arguments the largest value needs beside it (a demo size goes with
  // another).
  std::vector<std::string> withMax;
};

// F is a pointer to a data member. Reading o.*F and widening it to long long lets fields of
// different integer types share one function-pointer type. For example,
// Field<&TServerOptions::port> returns the parsed port.
template <auto F>
long long Field(const TServerOptions &o) {
  return static_cast<long long>(o.*F);
}

class NumberOptions : public ::testing::TestWithParam<TNumberCase> {};

} // namespace

// Each number option takes the numbers of its range into its own field and
// refuses the ones just outside, and text, naming the range.
TEST_P(NumberOptions, TakeTheirRangeIntoTheirField) {
  const TNumberCase &c = GetParam();
  const std::string option = c.option;
  // Both ends of the range must be accepted and land in the option's own field.
  for (const long long v : {c.min, c.max}) {
    std::vector<std::string> args = {option, std::to_string(v)};
    // Only the maximum gets the companion arguments, since a large demo-question or demo-answer
    // count is refused without the other (see OptionsThatGoTogether).
    if (v == c.max)
      args.insert(args.end(), c.withMax.begin(), c.withMax.end());
    std::string error;
    const auto o = Parse(args, error);
    ASSERT_TRUE(o) << v << ": " << error;
    EXPECT_EQ(c.field(*o), v);
  }
  const std::string range =
      " is not a number from " + std::to_string(c.min) + " to " + std::to_string(c.max);
  // Rejected inputs are one below the minimum, one above the maximum, trailing junk and the empty
  // string. For --port the message reads: --port: "65536" is not a number from 0 to 65535.
  for (const std::string &text :
       {std::to_string(c.min - 1), std::to_string(c.max + 1), std::string("12x"), std::string()}) {
    std::string error;
    EXPECT_FALSE(Parse({option, text}, error));
    EXPECT_EQ(error, option + ": \"" + text + "\"" + range);
  }
  std::string error;
  // With no value following, the message is only "needs a value", and no range is given.
  EXPECT_FALSE(Parse({option}, error));
  EXPECT_EQ(error, option + " needs a value");
}

// The ranges are inclusive. --seed reaches 4294967295, the largest unsigned 32-bit value.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberOptions,
    ::testing::Values(
        TNumberCase{"--port", 0, 65535, Field<&TServerOptions::port>, {}},
        TNumberCase{"--seed", 0, 4294967295LL, Field<&TServerOptions::seed>, {}},
        TNumberCase{"--respondents", 10, 1000000, Field<&TServerOptions::respondents>, {}},
        TNumberCase{"--workers", 1, 256, Field<&TServerOptions::workers>, {}},
        TNumberCase{"--login-workers", 1, 64, Field<&TServerOptions::loginWorkers>, {}},
        TNumberCase{
            "--demo-stations", kDemoStations, 9000, Field<&TServerOptions::demoStations>, {}},
        TNumberCase{"--demo-questions",
                    kDemoQuestions,
                    20000,
                    Field<&TServerOptions::demoQuestions>,
                    {"--demo-answers", "1000000"}},
        TNumberCase{"--demo-answers",
                    kDemoAnswers,
                    1000000,
                    Field<&TServerOptions::demoAnswers>,
                    {"--demo-questions", "20000"}},
        TNumberCase{
            "--demo-audiences", kDemoAudiences, 100000, Field<&TServerOptions::demoAudiences>, {}},
        TNumberCase{"--max-request-kib", 64, 65536, Field<&TServerOptions::maxRequestKiB>, {}},
        TNumberCase{"--max-buffered-mib", 1, 65536, Field<&TServerOptions::maxBufferedMiB>, {}},
        TNumberCase{"--max-connections-per-address",
                    1,
                    100000,
                    Field<&TServerOptions::maxConnectionsPerPeer>,
                    {}},
        TNumberCase{"--max-connections", 16, 1000000, Field<&TServerOptions::maxConnections>, {}},
        TNumberCase{"--max-cells", 1000, 1000000000, Field<&TServerOptions::maxCells>, {}},
        TNumberCase{"--respondents-per-thread",
                    1,
                    1000000000,
                    Field<&TServerOptions::respondentsPerThread>,
                    {}},
        TNumberCase{"--max-answer-kib", 1, 4194304, Field<&TServerOptions::maxAnswerKiB>, {}},
        TNumberCase{"--login-failures", 4, 1000, Field<&TServerOptions::loginFailures>, {}},
        TNumberCase{"--max-file-mib",
                    1,
                    1048576,
                    [](const TServerOptions &o) -> long long {
                      // Reads the field through a lambda with the same cast that Field applies.
                      return static_cast<long long>(o.maxFileMiB);
                    },
                    {}}),
    [](const ::testing::TestParamInfo<TNumberCase> &info) {
      // Builds the test name from letters and digits only, as gtest's parameter names allow;
      // "--max-file-mib" becomes "maxfilemib".
      std::string name;
      for (const char *p = info.param.option; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
          name += *p;
      return name;
    });

// Options that only mean something together, or with one command, are
// refused apart, with what they need.
TEST(ServiceConfiguration, OptionsThatGoTogether) {
  // An empty `error` means the arguments must be accepted and must leave the error string empty.
  // The buffer pair shows the unit rule: 1 MiB is 1024 KiB, so a 1024 KiB request fits and a 1025
  // KiB one does not.
  const struct {
    std::vector<std::string> args;
    const char *error; // empty: accepted
  } cases[] = {
      {{"--demo-answers", "1358"}, "--demo-answers above 1357 needs --demo-questions above 43"},
      {{"--demo-questions", "45", "--demo-answers", "1358"},
       "--demo-answers: the 2 added questions need at least 1359 answers in all"},
      {{"--demo-questions", "45", "--demo-answers", "1359"}, ""},
      {{"--tls-cert", "c.pem"}, "--tls-cert and --tls-key go together"},
      {{"--tls-key", "k.pem"}, "--tls-cert and --tls-key go together"},
      {{"--tls-cert", "c.pem", "--tls-key", "k.pem"}, ""},
      {{"--admin"}, "--company, --admin and --allow go with adduser"},
      {{"--company", "Demo Media", "users"}, "--company, --admin and --allow go with adduser"},
      {{"--allow", "192.0.2.7"}, "--company, --admin and --allow go with adduser"},
      {{"adduser", "kim", "--admin", "--company", "Demo Media", "--allow", "192.0.2.7"}, ""},
      {{"allow", "kim", "192.0.2.7"}, ""},
      {{"--dry-run"}, "--dry-run and --replace go with import-survey"},
      {{"export-survey", "WM-1", "/tmp/wm", "--replace", "WM-2"},
       "--dry-run and --replace go with import-survey"},
      {{"--max-buffered-mib", "1", "--max-request-kib", "1025"},
       "--max-buffered-mib must hold at least one request of --max-request-kib"},
      {{"--max-buffered-mib", "1", "--max-request-kib", "1024"}, ""},
      {{"--listen"}, "--listen needs a value"},
      {{"--prot", "8080"}, "unknown argument \"--prot\""},
      {{"allow", "kim"}, "allow needs a list of addresses and networks (\"\" for any)"},
      {{"restore"}, "restore needs the backup to read"},
      {{"export-survey", "WM-1", "--dry-run"}, "export-survey needs the folder to write"},
      {{"backup", "f", "adduser", "kim"}, "one command at a time"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.front());
    std::string error;
    const auto o = Parse(c.args, error);
    // The options must be present exactly when no message is expected.
    EXPECT_EQ(o.has_value(), *c.error == '\0');
    EXPECT_EQ(error, c.error);
  }
  // --help stops with neither options nor an error; --version stops reading.
  std::string error = "x";
  // The unknown "--prot" after "--help" is never reached, and no error is reported.
  EXPECT_FALSE(Parse({"--port", "1", "--help", "--prot"}, error));
  EXPECT_EQ(error, "");
  // --version still returns the options read before it (port 1) and ignores what follows.
  const auto version = Parse({"--port", "1", "--version", "--prot"}, error);
  ASSERT_TRUE(version);
  EXPECT_EQ(version->command, TServerOptions::TCommand::Version);
  EXPECT_EQ(version->port, 1);
}

TEST(SystemdNotify, SendsTheStateToTheSocketNamedInTheEnvironment) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("tavro-notify-" + std::to_string(getpid())))
          .string();
  const std::string abstract = "@tavro-notify-" + std::to_string(getpid());
  // Covers both a filesystem path and an abstract name.
  for (const std::string &name : {path, abstract}) {
    SCOPED_TRACE(name);
    TNotifySocket socket(name);
    ASSERT_TRUE(socket.Bound());
    // The last argument, 1, overwrites any value left by an earlier pass of the loop.
    setenv("NOTIFY_SOCKET", name.c_str(), 1);
    // The state string must arrive as one datagram, byte for byte.
    EXPECT_TRUE(NotifySystemd("READY=1\nSTATUS=serving"));
    EXPECT_EQ(socket.Receive(5000), "READY=1\nSTATUS=serving");
  }
  unsetenv("NOTIFY_SOCKET");
  // Without NOTIFY_SOCKET, or with one naming a socket nobody bound, NotifySystemd reports false.
  EXPECT_FALSE(NotifySystemd("READY=1"));
  setenv("NOTIFY_SOCKET", (path + "-nobody").c_str(), 1);
  EXPECT_FALSE(NotifySystemd("READY=1"));
  // Unset so the variable does not leak into later tests or the services they start.
  unsetenv("NOTIFY_SOCKET");
}

// The service says it is ready only once it answers, as a unit of
// Type=notify expects.
TEST(SystemdNotify, TheServiceSaysReadyWhenItAnswers) {
  // An abstract name leaves no file to clean up.
  const std::string name = "@tavro-service-ready-" + std::to_string(getpid());
  TNotifySocket socket(name);
  ASSERT_TRUE(socket.Bound());
  // Set just before the service starts so it inherits the variable, and unset right after so later
  // processes do not.
  setenv("NOTIFY_SOCKET", name.c_str(), 1);
  ServiceProcess::Options options;
  // The test itself waits below, up to two minutes, for the READY datagram.
  options.waitUntilReady = false;
  ServiceProcess service(options);
  unsetenv("NOTIFY_SOCKET");
  ASSERT_TRUE(service.Started()) << service.StartError().toStdString();
  std::string message = socket.Receive(120000);
  // rfind at position 0 checks that the message starts with "READY=1\n".
  ASSERT_EQ(message.rfind("READY=1\n", 0), 0u) << message;
  EXPECT_NE(message.find("STATUS=serving on " + service.BaseAddress().toStdString()),
            std::string::npos)
      << message;
  // Once READY has arrived, the service must already answer.
  EXPECT_TRUE(service.Proxy()->isReady());
  service.Stop();
  // Stopping the service must send "STOPPING=1" as the next datagram.
  EXPECT_EQ(socket.Receive(5000), "STOPPING=1");
}

// Under the unit, stderr is the journal, named by device and inode.
TEST(ServiceLog, TheJournalIsKnownByTheDeviceAndInodeOfTheStream) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("tavro-journal-" + std::to_string(getpid())))
          .string();
  // A fresh file gives the descriptor its own device and inode to compare against.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  const std::string device = std::to_string(st.st_dev), inode = std::to_string(st.st_ino);
  // "device:inode" in decimal is the stream value that matches `fd`.
  const std::string same = device + ":" + inode;
  // Same device with a different inode must not match.
  const std::string other = device + ":" + std::to_string(st.st_ino + 1);
  // nullptr stands for an unset variable. Only the exact "device:inode" of `fd` counts as the
  // journal; empty text and text that cannot be read as a pair do not.
  struct TCase {
    const char *stream;
    bool journal;
  } cases[] = {
      {nullptr, false},       {"", false}, {"garbage", false}, {same.c_str(), true},
      {other.c_str(), false},
  };
  for (const auto &k : cases)
    EXPECT_EQ(IsJournalStream(k.stream, fd), k.journal) << (k.stream ? k.stream : "(unset)");
  close(fd);
  std::filesystem::remove(path);
}
