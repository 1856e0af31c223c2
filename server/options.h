#pragma once
// Command line of tavro-service.

#include <cstdint>
#include <optional>
#include <string>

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
  // Size of the demo's metadata; the defaults are what the demo itself
  // holds, and larger values add generated stations, questions (with their
  // answers) and standard audiences, for measuring large surveys.
  int demoStations = kDemoStations;
  int demoQuestions = kDemoQuestions;
  int demoAnswers = kDemoAnswers; // over all questions
  int demoAudiences = kDemoAudiences;
  std::string addUser; // "adduser NAME": add a user and exit
};

/// Parses argv. Returns nothing and fills `error` on a bad command line;
/// `error` is empty and nothing returned when help was asked for.
std::optional<TServerOptions> ParseOptions(int argc, char **argv, std::string &error);

/// The usage text printed for --help and after a bad command line.
std::string UsageText();

/// $XDG_DATA_HOME/tavro/tavro.db, or ~/.local/share/tavro/tavro.db.
std::string DefaultDatabasePath();

} // namespace tavro::server
