#pragma once
// The audience model: an audience as the user composes it in the audience
// builder, and its text form, the selection string, which the service
// receives as `searchString` and the cube keeps as an audience's SELSTRING.
//
// Selection string grammar. "," ends each field, "~" ends each condition,
// "#" stands between or-parts:
//   condition  = question "," low "," low "," high "," op "," {code ","} "~"
//   one part   = its conditions, written one after another (all must hold)
//   many parts = "(" part ")" "#" "(" part ")" ...   (any part may hold)
// followed by the extras the builder appends: listening place
// ("-5,n,n,n,0,~"), platform ("-11,n,n,n,0,~"), listeners to a station
// ("-1,GUID,0,0,~"), not listeners to a station ("-101,GUID,0,0,~") and
// day part ("-102,GUID,0,0,~").
//
// Reading a string (Parse) keeps everything it cannot interpret, so that
// editing an audience never loses part of it:
//   - the four-field station and day-part entries (-1, -101, -102) are kept
//     as text where they stand;
//   - a condition on a question the cube does not have is kept as text;
//   - answer codes of an "in" condition that the question does not have
//     are kept with the condition (TTempCondition::unknownCodes);
//   - with several parts, the entries after the last closing parenthesis
//     (the extras) are read into a trailing part that is written back after
//     the parts (see TTempDemo::Trailing).
// Kept conditions are written back exactly as they were read. A condition
// whose question number, value, operator or answer code is not a number,
// whose operator is not 0 to 7, or that has too few fields, makes Parse
// raise ESelectionError and leave the model as it was.

#include "cube/local_cube_entities.h"

#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

namespace tavro {

class TLocalRadioCube;

// A selection string that cannot be read.
class ESelectionError : public std::runtime_error {
public:
  explicit ESelectionError(const QString &message)
      : std::runtime_error(message.toStdString()), m_message(message) {}
  const QString &Message() const { return m_message; }

private:
  QString m_message;
};

// The operators of a condition, by code.
enum TSelectionOperator : int {
  opEqual = 0,
  opGreater = 1,
  opLess = 2,
  opGreaterEqual = 3,
  opLessEqual = 4,
  opBetween = 5,
  opNotEqual = 6,
  opIn = 7,
};
inline constexpr int SelectionOperatorCount = 8;

// The text of an operator inside the model ("=", ">", "<", ">=", "<=",
// "><", "<>", "in"), its caption for users ("=", ... "Between", "<>",
// "In") and its English text (" = ", " > ", ..., " between ", " <> ";
// empty for "in", whose answers are joined by " or "). Empty for a code
// outside 0 to 7.
QString OperatorInternalText(int code);
QString OperatorCaption(int code);
QString OperatorEnglishText(int code);
// The code of an internal text; -1 when there is none.
int OperatorCodeOfText(const QString &internalText);

// Question numbers with a meaning of their own in selection strings.
inline constexpr int ListeningPlaceQuestion = -5;
inline constexpr int PlatformQuestion = -11;
inline constexpr int ListenersMarker = -1;
inline constexpr int NotListenersMarker = -101;
inline constexpr int DayPartMarker = -102;

// One condition of an or-part.
struct TTempCondition {
  // The cube's question, not owned. None for a condition kept as text.
  TLocalTAVROQuestion *question = nullptr;
  // The question number (also of a condition kept as text).
  int questionId = 0;
  // The chosen answers, in the order they were chosen; not owned.
  std::vector<TLocalQuestionAnswer *> answers;
  // Codes of an "in" condition read from a string that the question has
  // no answer for (the survey's answers changed): written back after the
  // answers' codes, so that the audience keeps its meaning.
  std::vector<int> unknownCodes;
  int op = opEqual;
  QString low;
  QString high;
  // For a condition kept as text: the condition as it was read, without
  // its "~". Empty for every other condition.
  QString keptText;

  bool IsKeptText() const { return question == nullptr; }
  // A station or day-part entry (-1, -101, -102).
  bool IsMarker() const {
    return question == nullptr && (questionId == ListenersMarker ||
                                   questionId == NotListenersMarker || questionId == DayPartMarker);
  }
};

// One or-part: conditions that must all hold. A question occurs at most
// once among the conditions the editing operations make.
class TTempOrPart {
public:
  const std::vector<TTempCondition> &Conditions() const { return m_conditions; }
  int Count() const { return int(m_conditions.size()); }
  bool IsEmpty() const { return m_conditions.empty(); }
  // The condition on the question, or none.
  const TTempCondition *ConditionOf(const TLocalTAVROQuestion *question) const;
  void RemoveCondition(int index);
  void Clear() { m_conditions.clear(); }

  // Adds an answer: a question without a condition gets one with this
  // answer, operator "=" and low = high = the answer's code; otherwise an
  // answer not yet chosen is appended and the operator becomes "in".
  void AddAnswer(TLocalTAVROQuestion *question, TLocalQuestionAnswer *answer);
  // Removes every occurrence of the answer. Low and high become the code
  // of the first answer left; without answers left the condition goes.
  void RemoveAnswer(TLocalTAVROQuestion *question, TLocalQuestionAnswer *answer);
  // A range: an empty high takes the value of low; both empty remove the
  // question's condition; otherwise the condition is made or updated with
  // the operator of `operatorText` (an internal text, "><" for between).
  // An unknown operator text raises ESelectionError.
  void SetRange(TLocalTAVROQuestion *question, const QString &operatorText, const QString &low,
                QString high);

  // "question,low,low,high,op," + (for "in") each answer code once + "~"
  // per condition; kept conditions as they were read.
  QString CubeText() const;
  // CubeText without the conditions on the listening place (-5) and the
  // platform (-11), which the builder writes from its own controls.
  QString FinalText() const;
  // The conditions as an English sentence, e.g. "AGE is between 15 and 99
  // and SEX is = Female"; the listening place and the station and day-part
  // entries are left out; a condition on a question not in the cube reads
  // "question N is not in this survey".
  QString EnglishText() const;

  // Reads the conditions of one part (no parentheses) and appends them.
  // Raises ESelectionError as described at the top.
  void Parse(const TLocalRadioCube &cube, QString text);

private:
  QString text(bool final) const;
  TTempCondition *find(const TLocalTAVROQuestion *question);

  std::vector<TTempCondition> m_conditions;
};

// A whole audience definition: one or more or-parts, any of which may
// hold. Created with one empty part; the builder edits the last part.
class TTempDemo {
public:
  explicit TTempDemo(const TLocalRadioCube &cube);

  const TLocalRadioCube &Cube() const { return m_cube; }
  int PartCount() const { return int(m_parts.size()); }
  TTempOrPart &Part(int index) { return *m_parts.at(size_t(index)); }
  const TTempOrPart &Part(int index) const { return *m_parts.at(size_t(index)); }
  TTempOrPart &LastPart() { return *m_parts.back(); }
  // Appends an empty part and answers it.
  TTempOrPart &AddPart();

  // The entries that followed the last closing parenthesis of a string
  // with several parts (the builder's extras), read as conditions; written
  // back after the parts. Empty for a string with one part, whose extras
  // are conditions of that part.
  TTempOrPart &Trailing() { return m_trailing; }
  const TTempOrPart &Trailing() const { return m_trailing; }

  // One part: its text. Several: "(" + part 1 + ")#(" + part 2 + ... + ")".
  // The trailing entries follow in both.
  QString CubeText() const;
  QString FinalText() const;
  // One part: its sentence; several: "(" + 1 + ") or (" + 2 + ... + ")".
  // Trailing entries that give a sentence follow after " and ".
  QString EnglishText() const;

  // Replaces the definition by the one of the selection string. On
  // ESelectionError the definition stays as it was.
  void Parse(const QString &selection);

private:
  QString joined(bool final) const;

  const TLocalRadioCube &m_cube;
  std::vector<std::unique_ptr<TTempOrPart>> m_parts;
  TTempOrPart m_trailing;
};

// The explanation of a stored selection string, as the main window's
// "Explain" command shows it: one line per condition ("AGE between 15 and
// 99", "SEX = Female", "REGION in North,South"), or-parts separated by a
// line " or " (each line break written as line feed and carriage return).
// Fields that are not numbers and questions not in the cube are passed
// over; it never fails. The station and day-part entries read "Listeners
// to NAME", "Not listeners to NAME" and "Daypart NAME" when the cube knows
// the station or day part.
QString ExplainSelection(const TLocalRadioCube &cube, const QString &selection);

} // namespace tavro
