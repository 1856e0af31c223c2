#pragma once
// Survey waves in and out of the store: the administration commands
// import-survey, surveys, remove-survey and export-survey of tavro-service
// (server/main.cpp). A wave comes as a survey bundle, a folder or a .zip of
// a manifest survey.ini and CSV files (docs/survey-data.md), or with an SPSS
// respondents.sav in place of respondents.csv, questions.csv and
// answers.csv (server/surveys/sav_respondents.h).
//
// Quirks: the whole bundle is read and checked before anything is written,
// and then written in one transaction, so a refused or failed import leaves
// the database as it was; the running service reads the new wave when the
// transaction commits (the survey generation in the meta table changes).
// Stations, postcodes, questions and the other metadata are shared by all
// waves: an import adds what is new and updates what it names again, and
// never removes any. A bundle is self-contained: everything its files name
// must be in its own files. Diaries are checked and credited per
// respondent once the whole diary.csv is read: overlaps are of the minutes
// written, and a segment counts for a station after the wave's
// credit_minutes of it (kept in surveys.credit_minutes; 1, any touch, for
// waves stored before), once per station unless overlapping records are
// allowed. What is stored is segments, so the rule cannot be changed
// afterwards without importing the wave again.

#include "server/store/store.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavro::server {

/// The largest file of a bundle read, unless --max-file-mib says otherwise.
inline constexpr std::uint64_t kDefaultMaxBundleFileMiB = 2048;

/// The meta key counting the changes of the survey waves.
inline constexpr const char *kSurveyGenerationKey = "survey_generation";

struct TImportOptions {
  bool dryRun = false;      // check only
  std::string replaceIdent; // the wave the bundle replaces; empty adds a new one
  std::uint64_t maxFileBytes = kDefaultMaxBundleFileMiB << 20;
};

struct TImportResult {
  bool ok = false;                 // imported (or, with dryRun, would be)
  std::vector<std::string> errors; // the first TIssues::kMaxErrors
  std::size_t errorCount = 0;
  std::vector<std::string> warnings;

  int surveyId = 0;
  std::string name, ident;
  std::size_t respondents = 0;
  double population = 0; // the sum of the weights
  std::size_t diaryRecords = 0;
  std::size_t stations = 0;
  std::size_t questions = 0;
  double seconds = 0;
};

/// Reads, checks and (unless dryRun) adds the wave of the bundle at `path`.
/// Refusals are in the result; throws EStoreError only when the database
/// fails.
TImportResult ImportSurvey(TDb &db, const std::string &path, const TImportOptions &options);

/// The summary lines import-survey prints.
std::string ImportReport(const TImportResult &result, bool dryRun);

struct TSurveyWave {
  int id = 0;
  std::string ident, name, fieldworkStart;
  std::size_t respondents = 0;
  double population = 0;
  std::size_t diaryRecords = 0;
  int creditMinutes = 1; // the crediting rule (survey.ini's credit_minutes)
};

/// The waves of the store in ID order.
std::vector<TSurveyWave> ListSurveys(TDb &db);
/// The wave `ident`; throws std::runtime_error naming it when there is none.
TSurveyWave SurveyWaveOf(TDb &db, const std::string &ident);

/// Removes a wave and its respondents; the shared metadata stays. Throws
/// std::runtime_error when there is no such wave.
TSurveyWave RemoveSurvey(TDb &db, const std::string &ident);

/// Writes the wave as a bundle into the folder `dir` (made when missing;
/// files of the same names are replaced) that imports back to the same
/// figures. Throws std::runtime_error when there is no such wave or a
/// file cannot be written.
TSurveyWave ExportSurvey(TDb &db, const std::string &ident, const std::string &dir);

/// The survey generation of the store (0 before any import or removal).
std::int64_t SurveyGeneration(TDb &db);

// The broadcast day, as the bundle's times give it.

/// The segment (0-83) of a minute of the broadcast day (0 = 04:00).
int SegmentOfMinute(int minute);
/// The minute of the broadcast day a segment starts at.
int SegmentStartMinute(int segment);
/// "HH:MM" of a minute of the broadcast day (1440, its end, is "04:00").
std::string ClockOfMinute(int minute);

} // namespace tavro::server
