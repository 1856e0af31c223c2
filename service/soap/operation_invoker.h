#pragma once
// Calling any operation of the service by name with text arguments, as an
// administrator does with tavro-call. Arguments are given by wire name;
// missing ones are sent as empty text, 0 or false.

#include "service/soap/qeltavrows.h"
#include "service/soap/service_operations.h"

#include <QMap>
#include <stdexcept>

namespace tavro {

/// Bad arguments for an operation: unknown name, or a value that is not of
/// the parameter's type.
class EArgumentError : public std::invalid_argument {
public:
  using std::invalid_argument::invalid_argument;
};

struct TInvokeResult {
  TResultType type = TResultType::None;
  QString text;      // TResultType::String
  bool flag = false; // TResultType::Boolean
  QByteArray bytes;  // TResultType::Bytes
};

/// Checks the arguments against the operation's parameters and converts
/// them. Integers are decimal; Booleans are true/false, 1/0 or yes/no.
/// Raises EArgumentError.
QMap<QString, QVariant> ConvertArguments(const TOperationSpec &op,
                                         const QMap<QString, QString> &args);

/// Calls the operation. Raises EArgumentError before anything is sent, or
/// EServiceError when the call fails.
TInvokeResult InvokeOperation(IQELTavroWS &service, const TOperationSpec &op,
                              const QMap<QString, QString> &args);

} // namespace tavro
