#pragma once
// The user's own items (audiences, combination stations, day-part groups
// and day parts), the station queries and the saved sets. Every change runs
// in one transaction; standard items (those of no user) are never changed
// here. Refusals throw EItemRefused with a message for the user.

#include "server/store.h"
#include "server/users.h"

#include <array>
#include <stdexcept>
#include <string>

namespace tavro::server {

class EItemRefused : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

using TSegments = std::array<int, 14>;

// Audiences
void AddAudience(TDb &db, const TUser &user, const std::string &selection, const std::string &name,
                 bool published, bool permanent);
void UpdateAudience(TDb &db, const std::string &guid, const std::string &selection,
                    const std::string &name);
void DeleteAudience(TDb &db, const std::string &guid);

// Combination stations. The stored name carries the periodicity suffix
// " (Q)", " (H)" or " (Y)" the analyser strips when editing.
void AddCombination(TDb &db, const TUser &user, const std::string &stationString,
                    const std::string &name, bool published, bool permanent, int periodicity);
void UpdateCombination(TDb &db, const std::string &guid, const std::string &stationString,
                       const std::string &name, bool permanent, int periodicity);
void DeleteCombination(TDb &db, const std::string &guid);

// Day-part groups and day parts
std::string AddDayPartGroup(TDb &db, const TUser &user, const std::string &name, bool published,
                            bool permanent);
void UpdateDayPartGroup(TDb &db, const std::string &guid, const std::string &name);
void DeleteDayPartGroup(TDb &db, const std::string &guid);
std::string AddDayPart(TDb &db, const std::string &groupGuid, const std::string &name,
                       const TSegments &segments);
void UpdateDayPart(TDb &db, int groupId, int dayPartId, const std::string &name,
                   const TSegments &segments);
void DeleteDayPart(TDb &db, int dayPartId);

// Station queries. Lists are station numbers or postcode texts, each
// followed by ",".
std::string StationCompetitors(TDb &db, int stationId, bool includeNational,
                               bool includeCommercial);
std::string PostcodeStations(TDb &db, int postcodeId);
std::string StationPostcodes(TDb &db, const std::string &industryCode);
std::string MajorPostcodeStations(TDb &db, const std::string &majorCode);
std::string StationNotes(TDb &db, int stationId);
void SetStationNotes(TDb &db, int stationId, const std::string &notes);
std::string IndustryCodes(TDb &db, int stationId, int surveyId);

// Saved sets ("STATIONSET" and "AUDIENCESET")
std::string UserGroups(TDb &db, const TUser &user, const std::string &type, bool company);
std::string GroupMembers(TDb &db, const std::string &groupGuid);
void SaveGroup(TDb &db, const TUser &user, const std::string &type, const std::string &name,
               const std::string &members);
void DeleteGroup(TDb &db, const TUser &user, const std::string &type, const std::string &name);

/// A set name for the analyser's set lists: the characters XML or the
/// service-text decoder would take apart as %xx escapes.
std::string EncodeSetName(const std::string &name);

} // namespace tavro::server
