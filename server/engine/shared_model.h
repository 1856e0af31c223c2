#pragma once
// The one survey model of a running service, shared by every request.

#include "server/engine/survey_model.h"

#include <memory>
#include <string>

namespace tavro::engine {

/// The survey of the store at `dbPath`, read on first use (on its own
/// connection) and kept for the life of the process.
std::shared_ptr<const TSurveyModel> SharedModel(const std::string &dbPath);

} // namespace tavro::engine
