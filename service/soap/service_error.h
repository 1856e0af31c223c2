#pragma once
// The one error every failed service call raises: no connection, an HTTP
// status, a SOAP fault or an answer that cannot be read.

#include <QString>
#include <stdexcept>

namespace tavro {

class EServiceError : public std::runtime_error {
public:
  enum class Kind { Transport, Http, Fault, BadAnswer };

  EServiceError(Kind kind, const QString &message, int code = 0)
      : std::runtime_error(message.toStdString()), m_kind(kind), m_code(code), m_message(message) {}

  Kind ErrorKind() const { return m_kind; }
  /// gSOAP's error code, or the HTTP status for Kind::Http.
  int Code() const { return m_code; }
  const QString &Message() const { return m_message; }

private:
  Kind m_kind;
  int m_code;
  QString m_message;
};

} // namespace tavro
