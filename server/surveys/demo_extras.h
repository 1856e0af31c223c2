#pragma once
// What the demo survey carries for the audience engine beyond the
// respondents' demographics and diaries: a rate card for the stations that
// sell airtime, and each respondent's station awareness and first, second
// and third preferred stations, derived from their own listening.

#include "server/store/store.h"

namespace tavro::server {

// Questions the extras add; their answer codes are station numbers.
constexpr int kQFirstPreference = 901;
constexpr int kQSecondPreference = 902;
constexpr int kQThirdPreference = 903;
constexpr int kQAwareness = 904;

/// Adds the rate card and the preference and awareness answers to the
/// survey in `db`, replacing earlier ones. Runs inside the caller's
/// transaction when there is one.
void AddDemoExtras(TDb &db);

} // namespace tavro::server
