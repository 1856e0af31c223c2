#include "server/options.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace tavro::server {

namespace {

bool ToInt(const std::string &text, long min, long max, long &out) {
  if (text.empty())
    return false;
  char *end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max)
    return false;
  out = v;
  return true;
}

} // namespace

std::string UsageText() {
  return "usage: tavro-service [--listen ADDR] [--port N] [--db PATH] [--demo] [--seed N]\n"
         "                     [--respondents N] [--workers N]\n"
         "                     [--demo-stations N] [--demo-questions N] [--demo-answers N]\n"
         "                     [--demo-audiences N]\n"
         "       tavro-service [--db PATH] adduser NAME   (password read from stdin)\n"
         "\n"
         "  --listen ADDR      address to listen on (default 127.0.0.1)\n"
         "  --port N           port to listen on (default 8080; 0 picks a free port)\n"
         "  --db PATH          database file (default $XDG_DATA_HOME/tavro/tavro.db)\n"
         "  --demo             create the demo survey when the database has none\n"
         "  --seed N           seed of the demo survey (default 20240101)\n"
         "  --respondents N    respondents per demo survey (default 12000)\n"
         "  --workers N        worker threads serving requests (default 8)\n"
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

std::string DefaultDatabasePath() {
  const char *xdg = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (xdg && *xdg)
    base = xdg;
  else {
    const char *home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.local/share";
  }
  return base + "/tavro/tavro.db";
}

std::optional<TServerOptions> ParseOptions(int argc, char **argv, std::string &error) {
  TServerOptions o;
  error.clear();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string &out) {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    auto number = [&](long min, long max, long &out) {
      std::string text;
      if (!value(text))
        return false;
      if (!ToInt(text, min, max, out)) {
        error = a + ": \"" + text + "\" is not a number from " + std::to_string(min) + " to " +
                std::to_string(max);
        return false;
      }
      return true;
    };
    long n = 0;
    if (a == "--help" || a == "-h")
      return std::nullopt;
    if (a == "--listen") {
      if (!value(o.listen))
        return std::nullopt;
    } else if (a == "--port") {
      if (!number(0, 65535, n))
        return std::nullopt;
      o.port = static_cast<int>(n);
    } else if (a == "--db") {
      if (!value(o.db))
        return std::nullopt;
    } else if (a == "--demo") {
      o.demo = true;
    } else if (a == "--seed") {
      if (!number(0, 4294967295L, n))
        return std::nullopt;
      o.seed = static_cast<std::uint32_t>(n);
    } else if (a == "--respondents") {
      if (!number(10, 1000000, n))
        return std::nullopt;
      o.respondents = static_cast<int>(n);
    } else if (a == "--workers") {
      if (!number(1, 256, n))
        return std::nullopt;
      o.workers = static_cast<int>(n);
    } else if (a == "--demo-stations") {
      if (!number(kDemoStations, 9000, n))
        return std::nullopt;
      o.demoStations = static_cast<int>(n);
    } else if (a == "--demo-questions") {
      if (!number(kDemoQuestions, 20000, n))
        return std::nullopt;
      o.demoQuestions = static_cast<int>(n);
    } else if (a == "--demo-answers") {
      if (!number(kDemoAnswers, 1000000, n))
        return std::nullopt;
      o.demoAnswers = static_cast<int>(n);
    } else if (a == "--demo-audiences") {
      if (!number(kDemoAudiences, 100000, n))
        return std::nullopt;
      o.demoAudiences = static_cast<int>(n);
    } else if (a == "adduser") {
      if (i + 1 >= argc || std::string(argv[i + 1]).empty()) {
        error = "adduser needs a user name";
        return std::nullopt;
      }
      o.addUser = argv[++i];
    } else {
      error = "unknown argument \"" + a + "\"";
      return std::nullopt;
    }
  }
  // The added answers go to the added questions, at least one each; without
  // added questions the answers stay as the demo's.
  const int addedQuestions = o.demoQuestions - kDemoQuestions;
  const int addedAnswers = o.demoAnswers - kDemoAnswers;
  if (addedAnswers > 0 && addedQuestions == 0) {
    error = "--demo-answers above " + std::to_string(kDemoAnswers) +
            " needs --demo-questions above " + std::to_string(kDemoQuestions);
    return std::nullopt;
  }
  if (addedQuestions > 0 && addedAnswers < addedQuestions) {
    error = "--demo-answers: the " + std::to_string(addedQuestions) +
            " added questions need at least " + std::to_string(kDemoAnswers + addedQuestions) +
            " answers in all";
    return std::nullopt;
  }
  if (o.db.empty())
    o.db = DefaultDatabasePath();
  return o;
}

} // namespace tavro::server
