#pragma once
// The set-up the engine's test suites share: the fixture survey written to
// a private store, the engine's model read from it, and the plain-SQL
// oracle over the same store; plus small helpers for reading answers and
// writing oracle conditions.

#include "server/engine/store_read.h"
#include "server/engine/survey_model.h"
#include "tests/engine/fixture_survey.h"
#include "tests/engine/sql_oracle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace tavro::test {

/// A suite over the fixture survey: one store per suite, removed after it.
class TEngineFixture : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    s_path = (std::filesystem::temp_directory_path() /
              ("tavro-engine-test-" + std::to_string(::getpid()) + ".db"))
                 .string();
    WriteFixtureSurvey(s_path, {});
    s_db = std::make_unique<engine::TReadDb>(s_path);
    s_model = engine::TSurveyModel::Load(s_db->Handle());
    s_oracle = std::make_unique<TSqlOracle>(s_path);
  }
  static void TearDownTestSuite() {
    s_oracle.reset();
    s_db.reset();
    s_model.reset();
    std::filesystem::remove(s_path);
  }

  static inline std::string s_path;
  static inline std::unique_ptr<engine::TReadDb> s_db;
  static inline std::shared_ptr<const engine::TSurveyModel> s_model;
  static inline std::unique_ptr<TSqlOracle> s_oracle;
};

/// The pieces of `s` between occurrences of `sep` (an empty piece after a
/// trailing separator).
inline std::vector<std::string> Split(const std::string &s, const std::string &sep) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    std::size_t p = s.find(sep, at);
    if (p == std::string::npos) {
      out.push_back(s.substr(at));
      return out;
    }
    out.push_back(s.substr(at, p - at));
    at = p + sep.size();
  }
}

/// An oracle condition on respondent r: some answer to question q meets
/// `cond` (on ans.code).
inline std::string HasAnswer(int q, const std::string &cond) {
  return "EXISTS(SELECT 1 FROM ans WHERE ans.rid = r.rid AND ans.q = " + std::to_string(q) +
         " AND (" + cond + "))";
}

} // namespace tavro::test
