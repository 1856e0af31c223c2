#pragma once
// The operations of the analysis service that the analyser calls: their
// names, parameters in wire order with their types, and result types.
// tavro-call is driven by this table, and the wire tests check every entry
// against what the generated proxy really sends.

#include <QString>
#include <QStringView>
#include <vector>

namespace tavro {

enum class TParamType { String, Integer, Boolean };
enum class TResultType { None, String, Boolean, Bytes };

struct TParamSpec {
  QString name;
  TParamType type;
};

struct TOperationSpec {
  QString name;
  std::vector<TParamSpec> params;
  TResultType result;
};

/// All 41 operations, in a stable order.
const std::vector<TOperationSpec> &ServiceOperations();

/// The operation of that name (exact, case-sensitive), or nullptr.
const TOperationSpec *FindOperation(QStringView name);

/// The SOAPAction header of an operation.
QString SoapActionOf(const QString &operation);

inline constexpr const char *ServiceNamespace = "urn:qeltavrowsIntf-IQELTavroWS";

} // namespace tavro
