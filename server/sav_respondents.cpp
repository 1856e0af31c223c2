/*
 * Reads an SPSS system file of respondents through ReadStat's callback parser, and turns it into
 * questions and respondents. During readstat_parse_sav, three handlers fill one shared TContext.
 * They record the variables with their roles (respondent, weight, postcode or a Q<number>
 * question), the whole-number value labels of each label set, and the values of every row.
 * Afterwards ReadSavRespondents checks that the three role variables are present and that the
 * weight is numeric. It then builds one question per question number from its first variable, and
 * one respondent per row. Rows holding a question value that is not a whole code are left out, and
 * each problem is reported through issues.
 */
#include "server/sav_respondents.h"

#include <readstat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

namespace tavro::server {

namespace {

// Q<number> or Q<number>_<k>: the question number; false for other names.
bool QuestionOfName(const std::string &name, int &question) {
  // A name needs a leading Q in either case and at least one digit. For example, "Q12_3" gives 12,
  // while "Qx" and "Q" give false.
  if (name.size() < 2 || (name[0] != 'q' && name[0] != 'Q'))
    return false;
  std::size_t i = 1;
  long v = 0;
  // Stopping at 100000 keeps v from overflowing on a long run of digits. Any value that large then
  // fails the 32767 check below.
  while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && v < 100000)
    v = v * 10 + (name[i++] - '0');
  if (i == 1 || v > 32767)
    return false;
  // The only suffix allowed is '_' followed by digits: "Q12_3" is accepted, while "Q12_", "Q12a"
  // and "Q12_3b" are refused.
  if (i < name.size()) {
    if (name[i] != '_' || i + 1 == name.size())
      return false;
    for (std::size_t k = i + 1; k < name.size(); ++k)
      if (!std::isdigit(static_cast<unsigned char>(name[k])))
        return false;
  }
  question = static_cast<int>(v);
  return true;
}

// One column of the file. labelSet names the entry in TContext::labelSets that holds its answer
// labels, and role is chosen once in OnVariable.
struct TVariable {
  std::string name, label, labelSet;
  bool numeric = false;
  int question = 0; // 0: not a question
  enum { Other, Respondent, Weight, Postcode, Question } role = Other;
};

// One cell. It stays missing unless OnValue sees a value present, and a string of blanks alone
// also counts as missing.
struct TValue {
  bool missing = true;
  double number = 0;
  std::string text;
};

// State shared by the handlers through the ctx pointer. The role names are held in lower case for
// matching, and variables and rows are stored by the index ReadStat reports.
struct TContext {
  std::string respondent, weight, postcode;
  std::vector<TVariable> variables;
  std::map<std::string, std::vector<std::pair<int, std::string>>> labelSets;
  std::vector<std::vector<TValue>> rows;
  TIssues *issues = nullptr;
};

int OnVariable(int index, readstat_variable_t *variable, const char *labels, void *ctx) {
  auto &c = *static_cast<TContext *>(ctx);
  TVariable v;
  v.name = readstat_variable_get_name(variable);
  const char *label = readstat_variable_get_label(variable);
  v.label = label ? label : "";
  v.labelSet = labels ? labels : "";
  v.numeric = readstat_variable_get_type(variable) != READSTAT_TYPE_STRING;
  const std::string lower = AsciiLower(v.name);
  // Both sides are compared after AsciiLower, so "RESPID" matches "respid". The roles are tried in
  // this order, so a variable takes at most one. A Q<number> variable becomes a question only if
  // it is numeric; otherwise it stays Other and is later listed as skipped.
  if (lower == c.respondent)
    v.role = TVariable::Respondent;
  else if (lower == c.weight)
    v.role = TVariable::Weight;
  else if (lower == c.postcode)
    v.role = TVariable::Postcode;
  else if (QuestionOfName(v.name, v.question) && v.numeric)
    v.role = TVariable::Question;
  // Growing to the reported index places each variable at its position in the file, whatever order
  // the callbacks come in.
  if (static_cast<std::size_t>(index) >= c.variables.size())
    c.variables.resize(static_cast<std::size_t>(index) + 1);
  c.variables[static_cast<std::size_t>(index)] = std::move(v);
  return READSTAT_HANDLER_OK;
}

int OnValueLabel(const char *set, readstat_value_t value, const char *label, void *ctx) {
  auto &c = *static_cast<TContext *>(ctx);
  if (readstat_value_type(value) == READSTAT_TYPE_STRING)
    return READSTAT_HANDLER_OK;
  // Only whole numeric codes within ±32767 are kept, the same range the row check accepts. A code
  // of 1.5, or any string value, has no label stored.
  const double code = readstat_double_value(value);
  if (code == std::floor(code) && std::fabs(code) <= 32767)
    c.labelSets[set].emplace_back(static_cast<int>(code), label ? label : "");
  return READSTAT_HANDLER_OK;
}

int OnValue(int row, readstat_variable_t *variable, readstat_value_t value, void *ctx) {
  auto &c = *static_cast<TContext *>(ctx);
  // Rows grow on demand. A row's values are sized to at least the number of variables, so the
  // later cells of that row need no further resizing.
  if (static_cast<std::size_t>(row) >= c.rows.size())
    c.rows.resize(static_cast<std::size_t>(row) + 1);
  auto &values = c.rows[static_cast<std::size_t>(row)];
  const auto index = static_cast<std::size_t>(readstat_variable_get_index(variable));
  if (index >= values.size())
    values.resize(c.variables.size() > index ? c.variables.size() : index + 1);
  TValue &v = values[index];
  // The cell is created before this check, so a value ReadStat judges missing leaves a cell with
  // missing set.
  if (readstat_value_is_missing(value, variable))
    return READSTAT_HANDLER_OK;
  v.missing = false;
  if (readstat_value_type(value) == READSTAT_TYPE_STRING) {
    const char *s = readstat_string_value(value);
    v.text = s ? s : "";
    // SPSS pads strings with blanks.
    v.text.erase(v.text.find_last_not_of(' ') + 1);
    v.missing = v.text.empty();
  } else {
    v.number = readstat_double_value(value);
  }
  return READSTAT_HANDLER_OK;
}

// Whole values below 1e15 print with no decimal point, so 1234.0 becomes "1234". Other values
// print with 17 significant digits, enough to read back the same double.
std::string NumberText(double v) {
  char buf[64];
  if (v == std::floor(v) && std::fabs(v) < 1e15)
    std::snprintf(buf, sizeof buf, "%.0f", v);
  else
    std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

} // namespace

bool ReadSavRespondents(const std::string &path, const std::string &respondentVariable,
                        const std::string &weightVariable, const std::string &postcodeVariable,
                        TSavRespondents &out, TIssues &issues) {
  // Messages always name the file respondents.sav, whatever path was given.
  const std::string file = "respondents.sav";
  TContext c;
  c.respondent = AsciiLower(respondentVariable);
  c.weight = AsciiLower(weightVariable);
  c.postcode = AsciiLower(postcodeVariable);
  c.issues = &issues;
  readstat_parser_t *parser = readstat_parser_init();
  readstat_set_variable_handler(parser, OnVariable);
  readstat_set_value_label_handler(parser, OnValueLabel);
  readstat_set_value_handler(parser, OnValue);
  // Text arrives as UTF-8 whatever the file's own code page.
  readstat_set_handler_character_encoding(parser, "UTF-8");
  // All the handlers run with &c before this returns. The parser is freed whether or not parsing
  // succeeded.
  const readstat_error_t error = readstat_parse_sav(parser, path.c_str(), &c);
  readstat_parser_free(parser);
  if (error != READSTAT_OK) {
    issues.Error(file + ": not a readable SPSS system file (" + readstat_error_message(error) +
                 ")");
    return false;
  }
  // The variable indexes of the respondent, weight and postcode variables, or -1 when absent. If
  // two names differ only in case, the later variable wins.
  int roles[3] = {-1, -1, -1};
  for (std::size_t i = 0; i < c.variables.size(); ++i) {
    const TVariable &v = c.variables[i];
    if (v.role == TVariable::Respondent)
      roles[0] = static_cast<int>(i);
    else if (v.role == TVariable::Weight)
      roles[1] = static_cast<int>(i);
    else if (v.role == TVariable::Postcode)
      roles[2] = static_cast<int>(i);
  }
  const std::string names[3] = {respondentVariable, weightVariable, postcodeVariable};
  // Every missing role variable is reported before returning, not just the first one found.
  bool bad = false;
  for (int k = 0; k < 3; ++k)
    if (roles[k] < 0) {
      issues.Error(file + ": the variable " + names[k] + " is missing");
      bad = true;
    }
  if (roles[1] >= 0 && !c.variables[static_cast<std::size_t>(roles[1])].numeric) {
    issues.Error(file + ": the weight variable " + names[1] + " is not numeric");
    bad = true;
  }
  if (bad)
    return false;

  // Questions in the order of their first variable.
  std::map<int, std::size_t> questionIndex;
  // The names of variables with no role, joined with ", " into a single warning.
  std::string skipped;
  for (const TVariable &v : c.variables) {
    if (v.role == TVariable::Other) {
      skipped += (skipped.empty() ? "" : ", ") + v.name;
      continue;
    }
    // Only the first variable of each question number makes a question. Q5_1 and Q5_2 give one
    // question 5, which takes Q5_1's label and answer labels.
    if (v.role != TVariable::Question || questionIndex.count(v.question))
      continue;
    questionIndex[v.question] = out.questions.size();
    TSavQuestion q;
    q.id = v.question;
    // The short name drops the "_k" suffix: "Q5_2" gives "Q5". A variable with no label is named
    // by this short name.
    q.shortName = v.name.substr(0, v.name.find('_'));
    q.name = v.label.empty() ? q.shortName : v.label;
    if (auto it = c.labelSets.find(v.labelSet); it != c.labelSets.end()) {
      q.answers = it->second;
      // The labels are sorted by code and then by label text. unique then keeps one entry per
      // code, the one whose label sorts first.
      std::sort(q.answers.begin(), q.answers.end());
      q.answers.erase(std::unique(q.answers.begin(), q.answers.end(),
                                  [](const auto &a, const auto &b) { return a.first == b.first; }),
                      q.answers.end());
    }
    out.questions.push_back(std::move(q));
  }
  if (!skipped.empty())
    issues.Warning(file +
                   ": variables that are not questions (Q<number>) were skipped: " + skipped);

  // Each row gives one respondent. caseNumber is the row's position counted from 1, and it is used
  // in the messages.
  for (std::size_t r = 0; r < c.rows.size(); ++r) {
    auto &values = c.rows[r];
    // Padding a short row to the full variable count keeps the role indexes in range. The padded
    // cells stay missing.
    values.resize(c.variables.size());
    TSavRespondent resp;
    resp.caseNumber = static_cast<long>(r) + 1;
    const TValue &id = values[static_cast<std::size_t>(roles[0])];
    // The key and the postcode are kept as text. A numeric one goes through NumberText, and a
    // missing one becomes an empty string. A missing weight becomes 0.
    resp.key = id.missing ? std::string()
                          : (c.variables[static_cast<std::size_t>(roles[0])].numeric
                                 ? NumberText(id.number)
                                 : id.text);
    const TValue &w = values[static_cast<std::size_t>(roles[1])];
    resp.weight = w.missing ? 0 : w.number;
    const TValue &pc = values[static_cast<std::size_t>(roles[2])];
    resp.postcode = pc.missing ? std::string()
                               : (c.variables[static_cast<std::size_t>(roles[2])].numeric
                                      ? NumberText(pc.number)
                                      : pc.text);
    bool rowBad = false;
    for (std::size_t i = 0; i < c.variables.size(); ++i) {
      const TVariable &v = c.variables[i];
      if (v.role != TVariable::Question || values[i].missing)
        continue;
      const double code = values[i].number;
      // A code that is not a whole number, or lies beyond ±32767, marks the row bad. Checking goes
      // on, so every bad cell of the row is reported.
      if (code != std::floor(code) || std::fabs(code) > 32767) {
        issues.Error(file + " case " + std::to_string(resp.caseNumber) + ", variable " + v.name +
                     ": " + NumberText(code) + " is not a whole answer code");
        rowBad = true;
        continue;
      }
      // Codes are grouped by question number in variable order. Q5_1 = 2 and Q5_2 = 4 give
      // question 5 the codes {2, 4}.
      auto it = std::find_if(resp.answers.begin(), resp.answers.end(),
                             [&](const auto &a) { return a.first == v.question; });
      if (it == resp.answers.end())
        resp.answers.push_back({v.question, {static_cast<int>(code)}});
      else
        it->second.push_back(static_cast<int>(code));
    }
    // A bad row is left out, yet the function still returns true. Its errors reach the caller only
    // through issues.
    if (!rowBad)
      out.respondents.push_back(std::move(resp));
  }
  return true;
}

} // namespace tavro::server
