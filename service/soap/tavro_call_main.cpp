// tavro-call: calls one operation of the analysis service and prints its
// answer, so that an administrator can check a server by hand.
//
//   tavro-call [--endpoint BASE] [--user NAME] OPERATION [NAME=VALUE ...]
//   tavro-call --list | --help | --version
//
// With --user the password is read from standard input (without echo on a
// terminal), login2 starts a session, and the operation is called in it:
// its session goes in the Authorization header and replaces the value of a
// userGUID argument given as "-" or left out.
//
// A text answer is printed as it is, a Boolean as true/false, a byte array
// is written raw to standard output. Exit 1 with the message on standard
// error when the call fails, 2 for wrong usage.

#include "foundation/tool_endpoints.h"
#include "service/soap/operation_invoker.h"
#include "service/soap/service_address.h"
#include "service/soap/soap_service_proxy.h"

#include "tavro_build_info.h"

#include <QCoreApplication>
#include <QStringList>
#include <QSysInfo>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

using namespace tavro;

namespace {

// The password from standard input; without echo when it is a terminal.
std::string readPassword() {
  const bool tty = isatty(STDIN_FILENO);
  termios old{};
  if (tty) {
    std::cerr << "Password: " << std::flush;
    tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string password;
  std::getline(std::cin, password);
  if (tty) {
    tcsetattr(STDIN_FILENO, TCSANOW, &old);
    std::cerr << '\n';
  }
  if (!password.empty() && password.back() == '\r')
    password.pop_back();
  return password;
}

const char *loginRefusal(const QString &answer) {
  if (answer == QLatin1String("-799"))
    return "invalid user name or password";
  if (answer == QLatin1String("-798"))
    return "this user may not log in from this address";
  if (answer == QLatin1String("-1"))
    return "the log-in was refused (the user is disabled)";
  return nullptr;
}

// "-797:<minutes>": the name is locked here for a while.
std::string lockedRefusal(const QString &answer) {
  if (!answer.startsWith(QLatin1String("-797:")))
    return {};
  return "too many failed log-ins; try again in " + answer.mid(5).toStdString() + " minutes";
}

void usage(std::ostream &out) {
  out << "usage: tavro-call [--endpoint BASE] [--user NAME] OPERATION [NAME=VALUE ...]\n"
         "       tavro-call --list | --help | --version\n"
         "Without --endpoint: the first that answers of the analyser's servers of this\n"
         "user and the service configured on this machine (/etc/tavro/tavro-service.conf);\n"
         "when none is named, "
      << DefaultLiveEndpoint().toStdString() << "\n";
}

void help() {
  usage(std::cout);
  std::cout << "\nCalls one operation of the analysis service and prints its answer.\n"
               "\n"
               "  --endpoint BASE  the service's base address, such as\n"
               "                   http://server:8080/webservices/qeltavws.dll\n"
               "  --user NAME      log in as NAME first (the password is read from standard\n"
               "                   input) and call the operation in that session; a userGUID\n"
               "                   argument given as \"-\" or left out is the new session\n"
               "  --list           list the operations with their arguments\n"
               "  --help, -h       show this help\n"
               "  --version        show the version\n"
               "\n"
               "A text answer is printed as it is, a Boolean as true or false, a byte array\n"
               "raw. Exit status 0 on success, 1 when the call fails (the message on standard\n"
               "error), 2 for a wrong command line.\n"
               "\n"
               "Example: tavro-call --endpoint http://localhost:8080/webservices/qeltavws.dll "
               "isReady\n";
}

void listOperations() {
  static const char *const typeNames[] = {"string", "integer", "boolean"};
  for (const TOperationSpec &op : ServiceOperations()) {
    QStringList params;
    for (const TParamSpec &p : op.params)
      params << p.name + QLatin1Char(':') + QLatin1String(typeNames[int(p.type)]);
    std::cout << op.name.toStdString() << "(" << params.join(QStringLiteral(", ")).toStdString()
              << ")\n";
  }
}

// Without --endpoint: the first of the addresses this user's analyser and
// this machine's service name that answers isReady; an error naming every
// address tried when none does.
std::unique_ptr<IQELTavroWS> answeringService() {
  QStringList tried;
  QString problem;
  const QStringList endpoints = ToolEndpoints(QString::fromLatin1(kServiceConfigFile), &problem);
  if (!problem.isEmpty())
    std::cerr << "tavro-call: " << problem.toStdString() << "\n";
  for (const QString &address : endpoints) {
    try {
      auto service = CreateServiceProxy(false, address);
      if (service->isReady())
        return service;
      tried << address + QStringLiteral(" (not ready)");
    } catch (const EServiceError &e) {
      tried << address + QStringLiteral(" (") + e.Message() + QLatin1Char(')');
    }
  }
  throw EServiceError(EServiceError::Kind::Transport,
                      QStringLiteral("no service answered at any address tried; give --endpoint. "
                                     "Tried: ") +
                          tried.join(QStringLiteral("; ")));
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);

  QString endpoint, user;
  if (!args.isEmpty() && args.first() == QLatin1String("--list")) {
    listOperations();
    return 0;
  }
  if (!args.isEmpty() &&
      (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h"))) {
    help();
    return 0;
  }
  if (!args.isEmpty() && args.first() == QLatin1String("--version")) {
    std::cout << "tavro-call " << build::VersionLine << "\n";
    return 0;
  }
  while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
    const QString option = args.takeFirst();
    if (option == QLatin1String("--endpoint") && !args.isEmpty()) {
      endpoint = args.takeFirst();
    } else if (option.startsWith(QLatin1String("--endpoint="))) {
      endpoint = option.mid(11);
    } else if (option == QLatin1String("--user") && !args.isEmpty()) {
      user = args.takeFirst();
    } else if (option.startsWith(QLatin1String("--user="))) {
      user = option.mid(7);
    } else {
      usage(std::cerr);
      return 2;
    }
  }
  if (args.isEmpty()) {
    usage(std::cerr);
    return 2;
  }

  const QString name = args.takeFirst();
  const TOperationSpec *op = FindOperation(name);
  if (!op) {
    std::cerr << "tavro-call: unknown operation " << name.toStdString()
              << " (tavro-call --list shows them)\n";
    return 2;
  }
  QMap<QString, QString> values;
  for (const QString &arg : args) {
    const qsizetype eq = arg.indexOf(QLatin1Char('='));
    if (eq <= 0) {
      std::cerr << "tavro-call: argument \"" << arg.toStdString() << "\" is not NAME=VALUE\n";
      return 2;
    }
    values.insert(arg.left(eq), arg.mid(eq + 1));
  }

  try {
    const auto service =
        endpoint.isEmpty() ? answeringService() : CreateServiceProxy(false, endpoint);
    if (!user.isEmpty()) {
      const std::string password = readPassword();
      const QString answer =
          service->login2(user, QString::fromStdString(password), QSysInfo::machineHostName());
      if (const char *refusal = loginRefusal(answer)) {
        std::cerr << "tavro-call: " << refusal << " (" << answer.toStdString() << ")\n";
        return 1;
      }
      if (const std::string locked = lockedRefusal(answer); !locked.empty()) {
        std::cerr << "tavro-call: " << locked << "\n";
        return 1;
      }
      // The operation runs in the new session.
      for (const TParamSpec &p : op->params)
        if (p.name == QLatin1String("userGUID") &&
            values.value(p.name, QStringLiteral("-")) == QLatin1String("-"))
          values.insert(p.name, answer);
    }
    const TInvokeResult result = InvokeOperation(*service, *op, values);
    switch (result.type) {
    case TResultType::String:
      // As it is; a line end only for a person reading a terminal.
      std::cout << result.text.toStdString();
      if (isatty(STDOUT_FILENO) && !result.text.endsWith(QLatin1Char('\n')))
        std::cout << '\n';
      break;
    case TResultType::Boolean:
      std::cout << (result.flag ? "true" : "false") << '\n';
      break;
    case TResultType::Bytes:
      std::fwrite(result.bytes.constData(), 1, size_t(result.bytes.size()), stdout);
      break;
    case TResultType::None:
      break;
    }
    std::cout.flush();
    return std::ferror(stdout) ? 1 : 0;
  } catch (const EArgumentError &e) {
    std::cerr << "tavro-call: " << e.what() << '\n';
    return 2;
  } catch (const EServiceError &e) {
    std::cerr << e.Message().toStdString() << '\n';
    return 1;
  }
}
