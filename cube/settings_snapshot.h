// One reading of a settings store, for loops that look up many keys.
//
// TMyIniFile reads its file afresh for every value, which is right for
// the odd setting but costs a file read per station when the station list
// looks up the categories of a thousand stations. A snapshot reads the
// store's file once; a file that is missing or cannot be read answers
// nothing for every key, as the store itself would.
#pragma once

#include "foundation/ini_document.h"

#include <QString>

#include <optional>

namespace tavro {

class TSettingsSnapshot {
public:
  explicit TSettingsSnapshot(const QString &storeName);

  std::optional<QString> Value(const QString &section, const QString &key) const;
  QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;

private:
  IniDocument m_document;
};

} // namespace tavro
