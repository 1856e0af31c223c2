#pragma once
// The Standard Report: getData_V5 answered from the in-memory survey.

#include "server/engine/request.h"
#include "server/engine/selection.h"
#include "server/engine/survey_model.h"
#include "server/engine/viewer.h"

#include <cstddef>
#include <string>

namespace tavro::server {
class TDb;
} // namespace tavro::server

namespace tavro::engine {

using server::TDb;

/// The answer text of getData_V5: the heading line, one line per row and
/// the totals line, lines ended by the two characters "\" and "n", fields
/// separated by "~". `db` is read for the metadata (stations, day parts,
/// questions). The stations and day parts it names by GUID are those the
/// viewer may see (visibility.h); another user's private item is refused as
/// one this service does not know. Throws ERequestError for a request that
/// cannot be answered.
std::string GetDataV5(const TSurveyModel &model, TDb *db, const TViewer &viewer,
                      const TDataRequest &request);

/// A request over more respondents than this is counted by several threads
/// (at most one per core, at most four), each taking a run of respondents.
void SetRespondentsPerWorker(std::size_t respondents);

/// Whether requests the station passes can count are counted that way (the
/// default) or by the general pass over each respondent's diary, which
/// counts every request; for comparing the two.
void UseStationPasses(bool on);

} // namespace tavro::engine
