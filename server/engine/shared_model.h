#pragma once
// The one survey model of a running service, shared by every request, and
// swapped for a new one when the survey waves change (import-survey,
// remove-survey) while the service runs. The service's operations
// (server/operations.cpp) take it once per request; its start-up
// (server/main.cpp) reads it before saying it is ready.
//
// Quirks: the store's meta table counts the changes of the waves (the
// survey generation). A request passes its own connection, on which the
// count is read once; when it is newer than the model's, the new model is
// read beside the old one and then put in its place. Requests that wait
// meanwhile get the new model; a request that holds the old one finishes
// with it, so no request mixes two models. The model is read from its file
// beside the database when that holds the same waves (model_file.h), else
// from the store, and the file is then written for the next start, on a
// thread of its own once the model is in place (the service says it is
// ready meanwhile); the service waits for it before it ends.

#include "server/engine/survey_model.h"

#include <functional>
#include <memory>
#include <string>

namespace tavro::server {
class TDb;
} // namespace tavro::server

namespace tavro::engine {

using server::TDb;

/// The survey of the store at `dbPath`, read on first use (on its own
/// connection). With `db`, the model is read afresh when the survey
/// generation `db` sees is newer than the one it was read at.
std::shared_ptr<const TSurveyModel> SharedModel(const std::string &dbPath, TDb *db = nullptr);

/// The survey generation of the store `db`: 0 before any wave was
/// imported or removed.
std::int64_t SurveyGenerationOf(TDb *db);
/// The store's survey token (renewed with every change of the waves);
/// empty for a store that has none yet.
std::string SurveyTokenOf(TDb *db);
/// Where the survey model file of the store at `dbPath` is kept
/// (model_file.h): "<dbPath>.model"; empty for a store without a file.
std::string ModelFilePath(const std::string &dbPath);

/// The survey generation of the model in place; -1 before one is read.
std::int64_t SharedModelGeneration();

/// Writes the model file SharedModel asked for, if one is still pending,
/// and waits until it is written: before the process ends.
void FinishModelFile();

/// Where SharedModel says that it put a new model in place (the service's
/// log); nothing is said without one.
void SetModelLog(std::function<void(const std::string &)> log);

} // namespace tavro::engine
