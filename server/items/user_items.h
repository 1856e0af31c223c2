#pragma once
// The user's own items (audiences, combination stations, day-part groups
// and day parts), the station queries and the saved sets. Every operation
// acts for a caller, the user of the call's session: a user changes and
// deletes only their own items, an administrator any user's, and standard
// items (those of no user) nobody. Reads follow the list rules of
// server/items/list_texts.h. Every change runs in one transaction. Refusals throw
// EItemRefused with a message for the user.

#include "server/access/users.h"
#include "server/access/visibility.h"
#include "server/store/store.h"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavro::server {

class EItemRefused : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// Bounds of what users store.
struct TItemLimits {
  static constexpr std::size_t kName = 200; // characters of a name
  static constexpr std::size_t kSelection =
      std::size_t{16} * 1024; // an audience's selection string
  static constexpr std::size_t kStationString = std::size_t{16} * 1024;
  static constexpr std::size_t kNotes = std::size_t{16} * 1024;
  static constexpr std::size_t kSetMembers = std::size_t{512} * 1024; // a saved set's member list
  static constexpr int kAudiences = 500;                              // per user
  static constexpr int kCombinations = 100;                           // per user
  static constexpr int kDayPartGroups = 100;                          // per user
  static constexpr int kDayPartsPerGroup = 100;
  static constexpr int kSets = 500; // per user and set type
};

using TSegments = std::array<int, 14>;

// Audiences
void AddAudience(TDb &db, const TUser &caller, const std::string &selection,
                 const std::string &name, bool published, bool permanent);
void UpdateAudience(TDb &db, const TUser &caller, const std::string &guid,
                    const std::string &selection, const std::string &name);
void DeleteAudience(TDb &db, const TUser &caller, const std::string &guid);

// Combination stations. The stored name carries the periodicity suffix
// " (Q)", " (H)" or " (Y)" the analyser strips when editing. A station
// string names stations the caller can see, each once.
void AddCombination(TDb &db, const TUser &caller, const std::string &stationString,
                    const std::string &name, bool published, bool permanent, int periodicity);
void UpdateCombination(TDb &db, const TUser &caller, const std::string &guid,
                       const std::string &stationString, const std::string &name, bool permanent,
                       int periodicity);
void DeleteCombination(TDb &db, const TUser &caller, const std::string &guid);

// Day-part groups and day parts
std::string AddDayPartGroup(TDb &db, const TUser &caller, const std::string &name, bool published,
                            bool permanent);
void UpdateDayPartGroup(TDb &db, const TUser &caller, const std::string &guid,
                        const std::string &name);
void DeleteDayPartGroup(TDb &db, const TUser &caller, const std::string &guid);
std::string AddDayPart(TDb &db, const TUser &caller, const std::string &groupGuid,
                       const std::string &name, const TSegments &segments);
void UpdateDayPart(TDb &db, const TUser &caller, int groupId, int dayPartId,
                   const std::string &name, const TSegments &segments);
void DeleteDayPart(TDb &db, const TUser &caller, int dayPartId);

// Station queries, on stations the caller can see. Lists are station
// numbers or postcode texts, each followed by ",".
std::string StationCompetitors(TDb &db, const TUser &caller, int stationId, bool includeNational,
                               bool includeCommercial);
std::string PostcodeStations(TDb &db, int postcodeId);
std::string StationPostcodes(TDb &db, const std::string &industryCode);
std::string MajorPostcodeStations(TDb &db, const std::string &majorCode);
/// Notes on a station are kept per company: the users of one company read
/// and write one note, their company's (a user of no company has their
/// own); nobody reads another company's. An empty text removes the note.
std::string StationNotes(TDb &db, const TUser &caller, int stationId);
void SetStationNotes(TDb &db, const TUser &caller, int stationId, const std::string &notes);
/// Notes on survey stations kept from before notes were per company, whose
/// writer is not known: nobody reads them until an administrator gives one
/// to a company (added below that company's own note, if it has one).
struct THeldNote {
  int station = 0;
  std::string stationName, notes;
};
std::vector<THeldNote> HeldNotes(TDb &db);
/// Throws EItemRefused when the station holds no note or the company does
/// not exist.
void GiveHeldNotes(TDb &db, int stationId, const std::string &company);

std::string IndustryCodes(TDb &db, const TUser &caller, int stationId, int surveyId);

// Numbers of stations and audiences in analysis requests: a number of
// another user's item the caller cannot see is refused as if it named
// nothing (numbers are counted through easily, GUIDs are not); numbers of
// nothing at all are left to the analysis, which says so itself.
void CheckStationNumber(TDb &db, const TUser &caller, int id);
void CheckAudienceNumber(TDb &db, const TUser &caller, int id);
void CheckDayPartGroupNumber(TDb &db, const TUser &caller, int id);
/// Numbers each followed by "," (text between them that is not a number is
/// left to the analysis).
void CheckStationNumbers(TDb &db, const TUser &caller, const std::string &list);
void CheckAudienceNumbers(TDb &db, const TUser &caller, const std::string &list);

// Saved sets ("STATIONSET" and "AUDIENCESET"). A user's company sees the
// user's sets.
std::string UserGroups(TDb &db, const TUser &user, const std::string &type, bool company);
std::string GroupMembers(TDb &db, const TUser &caller, const std::string &groupGuid);
void SaveGroup(TDb &db, const TUser &user, const std::string &type, const std::string &name,
               const std::string &members);
void DeleteGroup(TDb &db, const TUser &user, const std::string &type, const std::string &name);

/// A set name for the analyser's set lists: the characters XML or the
/// service-text decoder would take apart as %xx escapes.
std::string EncodeSetName(const std::string &name);

} // namespace tavro::server
