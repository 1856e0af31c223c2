/*
 * Reads an SPSS system file of respondents through readstat callbacks. It turns the question
 * variables into out->questions and each case into a TSavRespondent handed to the caller's
 * function. ReadSavRespondents fills a TContext that every handler shares: OnVariable and
 * OnValueLabel collect variables and label sets. On the first value, Start checks the respondent,
 * weight and postcode variables, builds the questions and assigns value slots. OnValue stores one
 * case's values; a change of row, or the end of the parse, runs FinishCase, which checks the
 * answer codes, hands the respondent on and resets the slots.
 */
#include "server/surveys/sav_respondents.h"

#include <readstat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

namespace tavro::server {

namespace {

// Q<number> or Q<number>_<k>: the question number; false for other names.
bool QuestionOfName(const std::string &name, int &question) {
  // The prefix is case-insensitive: "q12" and "Q12_3" both give 12.
  if (name.size() < 2 || (name[0] != 'q' && name[0] != 'Q'))
    return false;
  std::size_t i = 1;
  long v = 0;
  // The 100000 bound stops the number before long can overflow; a longer number then fails the
  // underscore test below, and anything over 32767 is refused anyway.
  while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && v < 100000)
    v = v * 10 + (name[i++] - '0');
  // i == 1 means no digit followed the Q, so "Qx" or "Q_1" is not a question.
  if (i == 1 || v > 32767)
    return false;
  if (i < name.size()) {
    // A suffix must be an underscore and at least one digit, so "Q5_" and "Q5a" are refused.
    if (name[i] != '_' || i + 1 == name.size())
      return false;
    for (std::size_t k = i + 1; k < name.size(); ++k)
      if (!std::isdigit(static_cast<unsigned char>(name[k])))
        return false;
  }
  question = static_cast<int>(v);
  return true;
}

// One file variable as OnVariable saw it; Other variables get no slot and are skipped.
struct TVariable {
  std::string name, label, labelSet;
  bool numeric = false;
  int question = 0; // 0: not a question
  enum { Other, Respondent, Weight, Postcode, Question } role = Other;
};

struct TValue {
  bool missing = true;
  double number = 0;
  std::string text;
};

// The context lives only for one ReadSavRespondents call, and its pointers refer to that call's
// arguments.
struct TContext {
  std::string respondent, weight, postcode;
  std::vector<TVariable> variables;
  std::map<std::string, std::vector<std::pair<int, std::string>>> labelSets;
  TIssues *issues = nullptr;
  const std::string *respondentVariable = nullptr, *weightVariable = nullptr,
                    *postcodeVariable = nullptr;
  TSavRespondents *out = nullptr;
  const std::function<void(TSavRespondent &)> *onRespondent = nullptr;
  bool failed = false;  // a handler refused the file, with its message
  bool started = false; // the variables were checked, the questions made
  // The case being read: the values of the variables the import uses
  // (slot[variable], -1 for the rest), so that memory holds one case.
  std::vector<int> slot;
  std::vector<TValue> values;
  // Indices of the respondent, weight and postcode variables, in that order; Start refuses the
  // file unless all three are set, so FinishCase uses them unchecked.
  int roles[3] = {-1, -1, -1};
  std::vector<int> questionOf; // per variable: its question in out->questions, -1 none
  // The question variables, those of one question together (in the order
  // of its first), so that a case's answers come grouped by question.
  std::vector<std::size_t> questionVariables;
  TSavRespondent resp;
  // Row of the case being collected, -1 before the first value.
  long current = -1;
};

const std::string kFile = "respondents.sav";

int OnVariable(int index, readstat_variable_t *variable, const char *labels, void *ctx) {
  auto &c = *static_cast<TContext *>(ctx);
  const char *name = readstat_variable_get_name(variable);
  // An empty name aborts the parse; failed tells ReadSavRespondents the message is already given.
  if (!name || !*name || index < 0) {
    c.issues->Error(kFile + ": variable " + std::to_string(index + 1) +
                    " has no name (it starts with a zero byte); is the file damaged?");
    c.failed = true;
    return READSTAT_HANDLER_ABORT;
  }
  TVariable v;
  v.name = name;
  const char *label = readstat_variable_get_label(variable);
  v.label = label ? label : "";
  v.labelSet = labels ? labels : "";
  v.numeric = readstat_variable_get_type(variable) != READSTAT_TYPE_STRING;
  const std::string lower = AsciiLower(v.name);
  // The configured names were lowered, so matching ignores case; a role name wins over the
  // Q<number> pattern, so a weight variable named Q1 is no question.
  if (lower == c.respondent)
    v.role = TVariable::Respondent;
  else if (lower == c.weight)
    v.role = TVariable::Weight;
  else if (lower == c.postcode)
    v.role = TVariable::Postcode;
  else if (QuestionOfName(v.name, v.question))
    v.role = TVariable::Question;
  // Variables are kept by file index; a gap stays an unnamed TVariable that Start reports.
  if (static_cast<std::size_t>(index) >= c.variables.size())
    c.variables.resize(static_cast<std::size_t>(index) + 1);
  c.variables[static_cast<std::size_t>(index)] = std::move(v);
  return READSTAT_HANDLER_OK;
}

int OnValueLabel(const char *set, readstat_value_t value, const char *label, void *ctx) {
  auto &c = *static_cast<TContext *>(ctx);
  if (!set)
    return READSTAT_HANDLER_OK;
  double code = 0;
  // Labels of string values are kept only when the text is a number followed by nothing but
  // blanks: "3  " gives 3, while "3a" or "" are dropped.
  if (readstat_value_type(value) == READSTAT_TYPE_STRING) {
    // A string question's labels: of the values that are whole numbers.
    const char *text = readstat_string_value(value);
    char *end = nullptr;
    code = text ? std::strtod(text, &end) : NAN;
    if (!text || end == text ||
        (*end && std::string(end).find_first_not_of(' ') != std::string::npos))
      return READSTAT_HANDLER_OK;
  } else {
    code = readstat_double_value(value);
  }
  // Only whole codes within ±32767 are kept; duplicates may gather here and are removed in Start.
  if (code == std::floor(code) && std::fabs(code) <= 32767)
    c.labelSets[set].emplace_back(static_cast<int>(code), label ? label : "");
  return READSTAT_HANDLER_OK;
}

// Whole values below 1e15 print without a fraction (3.0 as "3"); others get 17 significant digits,
// enough for a double to read back the same.
std::string NumberText(double v) {
  char buf[64];
  if (v == std::floor(v) && std::fabs(v) < 1e15)
    std::snprintf(buf, sizeof buf, "%.0f", v);
  else
    std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Once every variable is known: their roles checked, the questions made,
// and the slots of the variables a case's values are kept for. False (with
// the reasons) when the file cannot be used.
bool Start(TContext &c) {
  // Marked first, so Start runs at most once, whichever caller reaches it.
  c.started = true;
  for (std::size_t i = 0; i < c.variables.size(); ++i) {
    const TVariable &v = c.variables[i];
    if (v.name.empty()) {
      c.issues->Error(kFile + ": variable " + std::to_string(i + 1) + " has no name");
      return false;
    }
    // When several variables match a role, such as "ID" and "id", the last one wins.
    if (v.role == TVariable::Respondent)
      c.roles[0] = static_cast<int>(i);
    else if (v.role == TVariable::Weight)
      c.roles[1] = static_cast<int>(i);
    else if (v.role == TVariable::Postcode)
      c.roles[2] = static_cast<int>(i);
  }
  // The caller's own spelling of each name is used in the messages.
  const std::string *names[3] = {c.respondentVariable, c.weightVariable, c.postcodeVariable};
  bool bad = false;
  for (int k = 0; k < 3; ++k)
    if (c.roles[k] < 0) {
      c.issues->Error(kFile + ": the variable " + *names[k] + " is missing");
      bad = true;
    }
  // FinishCase reads the weight as a number, so a string weight is refused here.
  if (c.roles[1] >= 0 && !c.variables[static_cast<std::size_t>(c.roles[1])].numeric) {
    c.issues->Error(kFile + ": the weight variable " + *names[1] + " is not numeric");
    bad = true;
  }
  if (bad)
    return false;

  // Questions in the order of their first variable.
  std::map<int, std::size_t> questionIndex;
  std::string skipped;
  // Only variables with a role get a slot, numbered densely: id, age, Q1_1, Q1_2, weight give
  // slots 0, -1, 1, 2, 3.
  c.slot.assign(c.variables.size(), -1);
  int slots = 0;
  for (std::size_t i = 0; i < c.variables.size(); ++i) {
    const TVariable &v = c.variables[i];
    if (v.role == TVariable::Other) {
      // The list stops growing past 2000 characters, keeping the warning bounded.
      if (skipped.size() < 2000)
        skipped += (skipped.empty() ? "" : ", ") + v.name;
      continue;
    }
    c.slot[i] = slots++;
    if (v.role != TVariable::Question || questionIndex.count(v.question))
      continue;
    questionIndex[v.question] = c.out->questions.size();
    TSavQuestion q;
    q.id = v.question;
    // "Q12_3" gives the short name "Q12"; the label, when present, becomes the name.
    q.shortName = v.name.substr(0, v.name.find('_'));
    q.name = v.label.empty() ? q.shortName : v.label;
    // Every variable of the question has the label set of its first.
    if (auto it = c.labelSets.find(v.labelSet); it != c.labelSets.end() && !it->second.empty()) {
      // Sorted by code so FinishCase can binary-search it; of duplicate codes, the pair whose
      // label sorts first is kept.
      q.answers = it->second;
      std::sort(q.answers.begin(), q.answers.end());
      q.answers.erase(std::unique(q.answers.begin(), q.answers.end(),
                                  [](const auto &a, const auto &b) { return a.first == b.first; }),
                      q.answers.end());
    }
    c.out->questions.push_back(std::move(q));
  }
  c.questionOf.assign(c.variables.size(), -1);
  for (std::size_t i = 0; i < c.variables.size(); ++i)
    if (c.variables[i].role == TVariable::Question) {
      c.questionOf[i] = static_cast<int>(questionIndex[c.variables[i].question]);
      c.questionVariables.push_back(i);
    }
  // The sort is stable, so file order holds within a question: Q2_1, Q1_1, Q2_2 become Q2_1, Q2_2,
  // Q1_1, Q2 having been made first.
  std::stable_sort(
      c.questionVariables.begin(), c.questionVariables.end(),
      [&c](std::size_t a, std::size_t b) { return c.questionOf[a] < c.questionOf[b]; });
  c.values.assign(static_cast<std::size_t>(slots), TValue{});
  if (!skipped.empty())
    c.issues->Warning(kFile +
                      ": variables that are not questions (Q<number>) were skipped: " + skipped);
  return true;
}

// The case read so far, handed on.
void FinishCase(TContext &c) {
  // Only valid for variables with a slot, which the three roles and all questions have.
  auto valueOf = [&c](int variable) -> const TValue & {
    return c.values[static_cast<std::size_t>(c.slot[static_cast<std::size_t>(variable)])];
  };
  auto textOf = [&c](int variable, const TValue &v) {
    if (v.missing)
      return std::string();
    return c.variables[static_cast<std::size_t>(variable)].numeric ? NumberText(v.number) : v.text;
  };
  // The callback receives this same object for every case, so whatever it keeps must be copied
  // before the next case overwrites it.
  TSavRespondent &resp = c.resp; // its memory kept from case to case
  resp.answers.clear();
  // Rows count from 0, cases from 1.
  resp.caseNumber = c.current + 1;
  resp.key = textOf(c.roles[0], valueOf(c.roles[0]));
  const TValue &w = valueOf(c.roles[1]);
  // A missing weight becomes 0.
  resp.weight = w.missing ? 0 : w.number;
  resp.postcode = textOf(c.roles[2], valueOf(c.roles[2]));
  resp.keyVariable = c.variables[static_cast<std::size_t>(c.roles[0])].name;
  resp.weightVariable = c.variables[static_cast<std::size_t>(c.roles[1])].name;
  resp.postcodeVariable = c.variables[static_cast<std::size_t>(c.roles[2])].name;
  bool rowBad = false;
  for (const std::size_t i : c.questionVariables) {
    const TVariable &v = c.variables[i];
    const TValue &value = c.values[static_cast<std::size_t>(c.slot[i])];
    if (value.missing)
      continue;
    double code = value.number;
    auto where = [&] {
      return kFile + " case " + std::to_string(resp.caseNumber) + ", variable " + v.name + ": ";
    };
    // String answers must parse completely; trailing blanks were already trimmed in OnValue, so
    // "12" passes and "12 a" does not.
    if (!v.numeric) {
      char *end = nullptr;
      code = std::strtod(value.text.c_str(), &end);
      if (end == value.text.c_str() || *end) {
        c.issues->Error(where() + "\"" + value.text + "\" is not a whole answer code");
        rowBad = true;
        continue;
      }
    }
    // A code such as 2.5 or 40000 is an error; the case is marked refused, but its other answers
    // are still collected.
    if (code != std::floor(code) || std::fabs(code) > 32767) {
      c.issues->Error(where() + NumberText(code) + " is not a whole answer code");
      rowBad = true;
      continue;
    }
    // The value labels are the answers: a question with any takes no other
    // code.
    const TSavQuestion &q = c.out->questions[static_cast<std::size_t>(c.questionOf[i])];
    // Only the code is compared, matching the sort order of q.answers.
    if (!q.answers.empty() &&
        !std::binary_search(q.answers.begin(), q.answers.end(),
                            std::pair<int, std::string>{static_cast<int>(code), {}},
                            [](const auto &a, const auto &b) { return a.first < b.first; })) {
      c.issues->Error(where() + "answer " + NumberText(code) + " is not an answer of question " +
                      std::to_string(q.id) + " (a value label of " +
                      c.variables[i].name.substr(0, c.variables[i].name.find('_')) + ")");
      rowBad = true;
      continue;
    }
    resp.answers.emplace_back(v.question, static_cast<int>(code));
  }
  // OnValue leaves a slot untouched for a missing value, so every slot is reset here or the next
  // case would inherit this one's values.
  for (TValue &value : c.values) {
    value.missing = true;
    value.text.clear();
  }
  // A refused respondent is still handed on, with its valid answers.
  resp.refused = rowBad;
  (*c.onRespondent)(resp);
}

int OnValue(int row, readstat_variable_t *variable, readstat_value_t value, void *ctx) {
  auto &c = *static_cast<TContext *>(ctx);
  // The first value is where every variable is taken as known, so the checks run then.
  if (!c.started && !Start(c)) {
    c.failed = true;
    return READSTAT_HANDLER_ABORT;
  }
  // A new row means the previous case is complete.
  if (row != c.current) {
    if (c.current >= 0)
      FinishCase(c);
    c.current = row;
  }
  const int index = readstat_variable_get_index(variable);
  // Values of variables without a slot are ignored.
  if (index < 0 || static_cast<std::size_t>(index) >= c.slot.size() ||
      c.slot[static_cast<std::size_t>(index)] < 0)
    return READSTAT_HANDLER_OK;
  TValue &v = c.values[static_cast<std::size_t>(c.slot[static_cast<std::size_t>(index)])];
  // A missing value leaves the slot missing, as the reset left it.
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

} // namespace

// Fills out.questions and calls each once per case; returns false with the reasons in issues when
// the file cannot be used.
bool ReadSavRespondents(const std::string &path, const std::string &respondentVariable,
                        const std::string &weightVariable, const std::string &postcodeVariable,
                        TSavRespondents &out, const std::function<void(TSavRespondent &)> &each,
                        TIssues &issues) {
  TContext c;
  c.respondent = AsciiLower(respondentVariable);
  c.weight = AsciiLower(weightVariable);
  c.postcode = AsciiLower(postcodeVariable);
  c.respondentVariable = &respondentVariable;
  c.weightVariable = &weightVariable;
  c.postcodeVariable = &postcodeVariable;
  c.issues = &issues;
  c.out = &out;
  c.onRespondent = &each;
  readstat_parser_t *parser = readstat_parser_init();
  readstat_set_variable_handler(parser, OnVariable);
  readstat_set_value_label_handler(parser, OnValueLabel);
  readstat_set_value_handler(parser, OnValue);
  // Text arrives as UTF-8 whatever the file's own code page.
  readstat_set_handler_character_encoding(parser, "UTF-8");
  const readstat_error_t error = readstat_parse_sav(parser, path.c_str(), &c);
  readstat_parser_free(parser);
  // A handler's abort also makes readstat return an error; checking failed first keeps only the
  // handler's own message.
  if (c.failed)
    return false;
  if (error != READSTAT_OK) {
    issues.Error(kFile + ": not a readable SPSS system file (" + readstat_error_message(error) +
                 ")");
    return false;
  }
  // A file of no cases has its variables checked all the same.
  if (!c.started && !Start(c))
    return false;
  // The last case has no following row to trigger it.
  if (c.current >= 0)
    FinishCase(c);
  return true;
}

} // namespace tavro::server
