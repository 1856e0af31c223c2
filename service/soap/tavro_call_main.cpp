// tavro-call: calls one operation of the analysis service and prints its
// answer, so that an administrator can check a server by hand.
//
//   tavro-call [--endpoint BASE] OPERATION [NAME=VALUE ...]
//
// A text answer is printed as it is, a Boolean as true/false, a byte array
// is written raw to standard output. Exit 1 with the message on standard
// error when the call fails, 2 for wrong usage.

#include "service/soap/operation_invoker.h"
#include "service/soap/service_address.h"
#include "service/soap/soap_service_proxy.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <unistd.h>

using namespace tavro;

namespace {

void usage() {
  std::cerr << "usage: tavro-call [--endpoint BASE] OPERATION [NAME=VALUE ...]\n"
               "       tavro-call --list\n"
               "BASE defaults to "
            << DefaultLiveEndpoint().toStdString() << "\n";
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

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);

  QString endpoint;
  if (!args.isEmpty() && args.first() == QLatin1String("--list")) {
    listOperations();
    return 0;
  }
  while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
    const QString option = args.takeFirst();
    if (option == QLatin1String("--endpoint") && !args.isEmpty()) {
      endpoint = args.takeFirst();
    } else if (option.startsWith(QLatin1String("--endpoint="))) {
      endpoint = option.mid(11);
    } else {
      usage();
      return 2;
    }
  }
  if (args.isEmpty()) {
    usage();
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
    const auto service = CreateServiceProxy(false, endpoint);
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
    std::cerr << e.message().toStdString() << '\n';
    return 1;
  }
}
