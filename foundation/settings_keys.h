#pragma once
// Names of the settings stores, sections and keys shared by several parts
// of the program.

#include <QLatin1String>

namespace tavro {

inline constexpr QLatin1String AnalyserSettingsStore{"AnalyserSettings.ini"};
inline constexpr QLatin1String StandaloneStore{"standalone.ini"};
inline constexpr QLatin1String QELAnalyserStore{"QELAnalyser.ini"};
inline constexpr QLatin1String StationCategoriesStore{"stationcategories.ini"};
inline constexpr QLatin1String QuestionSettingsStore{"questionsettings.ini"};

inline constexpr QLatin1String ConfigurationSection{"Configuration"};
inline constexpr QLatin1String DefaultsSection{"Defaults"};
inline constexpr QLatin1String ExcludedDownSection{"Excluded Down Questions"};
inline constexpr QLatin1String ExcludedAcrossSection{"Excluded Across Questions"};

inline constexpr QLatin1String PrimaryAddressKey{"WSAddress"};
inline constexpr QLatin1String SecondaryAddressKey{"WSAddress1"};

} // namespace tavro
