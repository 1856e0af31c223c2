#pragma once
// The survey model written to a file once per set of survey waves, so that
// the service's start-up (and its swap to new waves) reads the engine's
// arrays as they are instead of parsing every respondent's answers and
// diary out of the store and sorting the records by station again.
//
// SharedModel (shared_model.cpp) keeps the file beside the database, as
// "<database>.model", and uses it only when its header names the store's
// survey generation and survey token (meta table); otherwise it reads the
// store and writes the file afresh. The token is renewed with every change
// of the waves (an import, a removal, the demo's creation), so a restored
// or copied database never meets a file of other waves.
//
// The file is the arrays one after the other, each with its length in
// bytes, in this machine's byte order (the header says which), and at the
// end a checksum (64-bit xxHash) of everything before it. Reading checks
// every length against what is left of the file before it allocates, the
// checksum (contents changed in place, such as a weight doubled, keep the
// file's shape), and every offset and code the engine indexes with before
// the model is used: a damaged file is refused (ReadModelFile answers null
// with the reason; the service then reads the store and writes the file
// anew, and its log says why), never trusted. Arrays are read straight
// into their final place, so reading needs no more memory than the model
// itself; the checksum is taken as they are read. A file of an earlier
// version (without the checksum) is refused the same way.
//
// Quirk: a new array in TSurveyModel or TStationLayout must be added to
// their VisitArrays, which this file and its checks walk.

#include "server/engine/survey_model.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tavro::engine {

/// What identifies the waves a model file holds.
struct TModelStamp {
  std::int64_t generation = 0;
  std::string token;
  bool operator==(const TModelStamp &) const = default;
};

/// The model in the file at `path` when its stamp is `stamp` and it is
/// whole and sound; null otherwise, with the reason in `why` (left empty
/// when there is no file).
std::shared_ptr<const TSurveyModel> ReadModelFile(const std::string &path, const TModelStamp &stamp,
                                                  std::string *why = nullptr);

/// The same from bytes in memory (the fuzzer's way in).
std::shared_ptr<const TSurveyModel> ReadModelBytes(std::span<const std::uint8_t> bytes,
                                                   const TModelStamp &stamp, std::string *why);

/// Writes the model to `path` in one step (a temporary file renamed over
/// it), readable by its owner only. Raises EDataError.
void WriteModelFile(const std::string &path, const TModelStamp &stamp, const TSurveyModel &model);

/// The model as the file's bytes (for tests and the fuzzer's seeds).
std::string ModelBytes(const TModelStamp &stamp, const TSurveyModel &model);

} // namespace tavro::engine
