/*
 * Writes each measure's decimal places under that measure's key in the configuration section of
 * the settings store, and checks at compile time the dialog's column layout.
 */
#include "preferences/decimal_places.h"

#include "foundation/settings_keys.h"
#include "foundation/settings_store.h"

namespace tavro {

void WriteDecimalPlaces(const TDecimalsTable &places) {
  TMyIniFile store(AnalyserSettingsStore);
  for (int i = 0; i < MeasureCount; ++i)
    store.WriteInteger(ConfigurationSection, Measures[size_t(i)].decimalsKey, places[size_t(i)]);
}

} // namespace tavro

namespace tavro {
namespace {
// The two columns hold every measure once.
constexpr bool everyMeasureOnce() {
  // Any measure position counted other than once fails the build through the assertion below.
  std::array<int, MeasureCount> seen{};
  for (int p : DecimalsLeftColumn)
    ++seen[size_t(p)];
  for (int p : DecimalsRightColumn)
    ++seen[size_t(p)];
  for (int n : seen)
    if (n != 1)
      return false;
  return true;
}
static_assert(everyMeasureOnce());
} // namespace
} // namespace tavro
