/*
 * Reads a settings store once into an in-memory INI document and answers lookups from that copy. A
 * missing or unreadable file, or text that fails to parse, leaves the document
 * default-constructed, and ReadString then answers the caller's defaults.
 */
#include "cube/settings_snapshot.h"

#include "foundation/settings_store.h"

#include <QFile>

namespace tavro {

TSettingsSnapshot::TSettingsSnapshot(const QString &storeName) {
  QFile file(TMyIniFile::StoreFilePath(storeName));
  if (!file.open(QIODevice::ReadOnly))
    return;
  if (std::optional<IniDocument> doc = IniDocument::Parse(file.readAll()))
    m_document = std::move(*doc);
}

std::optional<QString> TSettingsSnapshot::Value(const QString &section, const QString &key) const {
  return m_document.Value(section, key);
}

QString TSettingsSnapshot::ReadString(const QString &section, const QString &key,
                                      const QString &defaultValue) const {
  // A key that is present with an empty value answers empty, not the default.
  return Value(section, key).value_or(defaultValue);
}

} // namespace tavro
