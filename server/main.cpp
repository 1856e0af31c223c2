// tavro-service: the reference analysis service of the TAVRO Analyser.
//
//   tavro-service [--listen ADDR] [--port N] [--db PATH] [--demo] ...
//   tavro-service [--db PATH] adduser NAME

#include "server/call_log.h"
#include "server/demo_survey.h"
#include "server/engine/shared_model.h"
#include "server/options.h"
#include "server/schema.h"
#include "server/service_state.h"
#include "server/soap_server.h"
#include "server/users.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

using namespace tavro::server;

namespace {

std::atomic<bool> g_stop{false};
std::mutex g_stopMutex;
std::condition_variable g_stopCv;

void OpenAndMigrate(const std::string &path) {
  std::filesystem::path p(path);
  if (p.has_parent_path())
    std::filesystem::create_directories(p.parent_path());
  TDb db(path, true);
  Migrate(db);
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

int AddUserCommand(const TServerOptions &o) {
  OpenAndMigrate(o.db);
  std::string password = ReadPassword();
  if (password.empty()) {
    std::fprintf(stderr, "tavro-service: an empty password is not allowed\n");
    return 1;
  }
  TDb db(o.db, false);
  TNewUser nu;
  nu.name = o.addUser;
  nu.password = password;
  TUser u = AddUser(db, nu);
  std::printf("added user %s with GUID %s\n", u.name.c_str(), u.guid.c_str());
  return 0;
}

// Waits for SIGINT or SIGTERM, which every other thread has blocked.
void SignalThread(sigset_t set) {
  int sig = 0;
  sigwait(&set, &sig);
  LogLine(std::string("stopping on ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"));
  g_stop = true;
  g_stopCv.notify_all();
}

int Serve(const TServerOptions &o) {
  OpenAndMigrate(o.db);

  TServiceState &state = State();
  state.dbPath = o.db;
  state.listenAddress = o.listen;

  TSoapServer server(o.workers);
  server.bind(o.listen, o.port);
  state.port = server.port();
  server.start();
  std::printf("listening on %s\n", BaseAddress().c_str());
  std::fflush(stdout);
  LogLine("database " + o.db + ", " + std::to_string(o.workers) + " workers");

  {
    TDb db(o.db, false);
    if (o.demo && !HasDemo(db)) {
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
    auto st = db.prepare("SELECT count(*) FROM surveys");
    if (st.step() && st.integer(0) == 0)
      LogLine("the database holds no survey yet; start with --demo to create the demo survey");
  }
  if (!g_stop) {
    // The survey model is read before the service says it is ready, so the
    // first report a user asks for does not wait for it.
    try {
      const auto t0 = std::chrono::steady_clock::now();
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
  }

  std::unique_lock lock(g_stopMutex);
  g_stopCv.wait(lock, [] { return g_stop.load(); });
  lock.unlock();
  server.stop();
  LogLine("stopped");
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  std::string error;
  auto options = ParseOptions(argc, argv, error);
  if (!options) {
    if (error.empty()) {
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    }
    std::fprintf(stderr, "tavro-service: %s\n\n%s", error.c_str(), UsageText().c_str());
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  try {
    if (!options->addUser.empty())
      return AddUserCommand(*options);

    // Block the stop signals in every thread; one thread waits for them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(SignalThread, set).detach();
    return Serve(*options);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "tavro-service: %s\n", e.what());
    return 1;
  }
}
