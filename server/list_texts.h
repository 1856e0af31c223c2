#pragma once
// The list answers of the service, in the XML-like forms the analyser reads
// by plain text search.
//
// The analyser finds an attribute at the first occurrence of a space, its
// name and `="`, and takes the value up to the next double quote, without
// decoding entities; only station names are entity-decoded. So every value
// is written as it is stored, a double quote can never appear in a value,
// and station names are written entity-encoded. Containers and elements are
// written without white space between them: the analyser's cutting counts
// on it.

#include "server/store.h"
#include "server/users.h"

#include <string>

namespace tavro::server {

/// Station list: every station when `user` is null or an administrator,
/// otherwise the survey's stations and the user's (and published company)
/// combination stations.
std::string StationListText(TDb &db, const TUser *user);

/// Audiences: the standard ones, and with a user also the user's own and
/// those published within the user's company.
std::string DemographicListText(TDb &db, const TUser *user);

/// Day-part groups with their day parts, on the same visibility rule.
std::string DayPartGroupListText(TDb &db, const TUser &user);

std::string QuestionGroupListText(TDb &db);
/// The question list (UTF-8; sent compressed in Windows-1252).
std::string QuestionListText(TDb &db);
std::string TimeBandListText(TDb &db);
std::string SurveyListText(TDb &db);

/// The audience builder's tab layout as ini text, with "%" and "&" escaped
/// for the analyser's service-text decoder.
std::string QuestionIniText(TDb &db);

/// "&", "<", ">", '"' and "'" as the entities the analyser decodes.
std::string EncodeEntities(const std::string &text);

/// UTF-8 text as Windows-1252 bytes; characters without a byte become "?".
std::string ToWindows1252(const std::string &utf8);

} // namespace tavro::server
