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

#include "server/access/users.h"
#include "server/access/visibility.h"
#include "server/store/store.h"

#include <string>

namespace tavro::server {

// Who reads a list decides what it holds. Without a viewer (the analyser's
// start-up load, before the log-in) only the standard items; a user sees the
// standard items, their own and those published within their company; an
// administrator sees every user's items. CREATOR is the viewer's session
// token for the viewer's own items (the analyser compares it with its user
// GUID), "0" for standard items, and the owner's public GUID otherwise.

// Every list reads through the access room's Scope (server/access/visibility.h).

/// Which station list: the one the analyser asks for by user
/// (Get_UserStationList2), or the whole list (Get_StationList).
enum class TStationList { User, Everything };

/// Stations. An administrator's user list holds every station whose
/// industry code is not "0" (so no other user's combination stations) and
/// the administrator's own.
std::string StationListText(TDb &db, const TUser *viewer, TStationList which);

/// Audiences.
std::string DemographicListText(TDb &db, const TUser *viewer);

/// Day-part groups with their day parts.
std::string DayPartGroupListText(TDb &db, const TUser *viewer);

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
