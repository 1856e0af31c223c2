/*
 * Reads each measure's decimal places from the analyser settings store, in measure order, falling
 * back to the measure's default when no value is stored.
 */
#include "report/measures.h"

#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"

namespace tavro {

TDecimalsTable ReadDecimalsTable() {
  TMyIniFile store{AnalyserSettingsStore};
  TDecimalsTable table{};
  for (int i = 0; i < MeasureCount; ++i)
    table[i] = store.ReadInteger(ConfigurationSection, Measures[i].decimalsKey,
                                 Measures[i].defaultDecimals);
  return table;
}

} // namespace tavro
