#pragma once
// The respondents of a survey wave from an SPSS system file
// (respondents.sav), read with ReadStat: used by the survey import
// (server/surveys/survey_import.cpp) in place of respondents.csv, questions.csv and
// answers.csv.
//
// Quirks: a variable named Q<number> (Q1, q12, Q-5 is not allowed) is
// question <number>: its variable label is the question's name (its name
// when it has none), its value labels the answers, and a value without a
// label is refused naming the variable and the case. A string variable is
// a question as well, its values whole numbers as text. Variables
// Q<number>_<k> are more answers of the same multi-coded question, each
// holding one code or nothing. The respondent, weight and postcode
// variables are the ones survey.ini names; the postcode may be a string or
// a number. Other variables are skipped with a warning. System-missing and
// user-missing values are no answer. Problems go to the TIssues, naming the
// variable and the case (counting from 1); a variable without a name (a
// damaged file) is one. Memory holds one case at a time, of the variables
// the import uses only: the respondents are handed on as they are read.

#include "server/surveys/bundle_files.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tavro::server {

struct TSavQuestion {
  int id = 0;
  std::string name, shortName;
  std::vector<std::pair<int, std::string>> answers; // code, label in code order
};

struct TSavRespondent {
  long caseNumber = 0;
  std::string key, postcode;
  // The names of the respondent, weight and postcode variables as the
  // file writes them, for messages.
  std::string keyVariable, weightVariable, postcodeVariable;
  double weight = 0;
  // Question and code, the codes of a question together in the order of
  // its variables.
  std::vector<std::pair<int, int>> answers;
  bool refused = false; // an answer of the case was refused (and told)
};

struct TSavRespondents {
  std::vector<TSavQuestion> questions; // in the file's order
};

/// Reads `path`: the questions into `out`, then each respondent handed to
/// `each` as its case is read (one with a bad answer code as `refused`,
/// for its other fields to be checked);
/// false (with the reasons in `issues`) when the file cannot be used.
bool ReadSavRespondents(const std::string &path, const std::string &respondentVariable,
                        const std::string &weightVariable, const std::string &postcodeVariable,
                        TSavRespondents &out, const std::function<void(TSavRespondent &)> &each,
                        TIssues &issues);

} // namespace tavro::server
