#include "audiences/temp_demo.h"

#include "cube/local_radio_cube.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace tavro {

namespace {

struct TOperatorTexts {
  const char *internal;
  const char *caption;
  const char *english;
};

constexpr std::array<TOperatorTexts, SelectionOperatorCount> Operators = {{
    {"=", "=", " = "},
    {">", ">", " > "},
    {"<", "<", " < "},
    {">=", ">=", " >= "},
    {"<=", "<=", " <= "},
    {"><", "Between", " between "},
    {"<>", "<>", " <> "},
    {"in", "In", ""},
}};

bool validCode(int code) { return code >= 0 && code < SelectionOperatorCount; }

bool isMarkerId(int id) {
  return id == ListenersMarker || id == NotListenersMarker || id == DayPartMarker;
}

QString answerName(const TTempCondition &c, int index) {
  return index < int(c.answers.size()) ? c.answers[size_t(index)]->name : QString();
}

// Reads one decimal integer field; raises ESelectionError naming the
// condition and the field otherwise.
int integerField(const QStringList &fields, int index, const QString &condition, const char *what) {
  bool ok = false;
  const int value = fields.at(index).trimmed().toInt(&ok);
  if (!ok)
    throw ESelectionError(QStringLiteral("Cannot read the audience condition \"%1~\": the %2 "
                                         "(field %3) \"%4\" is not a whole number.")
                              .arg(condition, QLatin1String(what))
                              .arg(index + 1)
                              .arg(fields.at(index)));
  return value;
}

// A value field: a decimal number, whole or with a fraction.
void numberField(const QStringList &fields, int index, const QString &condition, const char *what) {
  bool ok = false;
  fields.at(index).trimmed().toDouble(&ok);
  if (!ok)
    throw ESelectionError(QStringLiteral("Cannot read the audience condition \"%1~\": the %2 "
                                         "(field %3) \"%4\" is not a number.")
                              .arg(condition, QLatin1String(what))
                              .arg(index + 1)
                              .arg(fields.at(index)));
}

// Reads one condition (the text before its "~").
TTempCondition readCondition(const TLocalRadioCube &cube, const QString &condition) {
  // Every field ends with ","; what follows the last "," is no field.
  QStringList fields = condition.split(QLatin1Char(','));
  fields.removeLast();
  if (fields.isEmpty())
    throw ESelectionError(
        QStringLiteral("Cannot read the audience condition \"%1~\": it has no question number.")
            .arg(condition));

  TTempCondition c;
  c.questionId = integerField(fields, 0, condition, "question number");

  if (isMarkerId(c.questionId)) {
    // Station and day-part entries: question, GUID, 0, 0. Only the service
    // reads them; they are kept as they stand.
    if (fields.size() < 2 || fields.at(1).trimmed().isEmpty())
      throw ESelectionError(QStringLiteral("Cannot read the audience condition \"%1~\": the "
                                           "station or day part is missing.")
                                .arg(condition));
    c.keptText = condition;
    return c;
  }

  if (fields.size() < 5)
    throw ESelectionError(QStringLiteral("Cannot read the audience condition \"%1~\": it has %2 "
                                         "fields where question, low, low, high and operator "
                                         "are needed.")
                              .arg(condition)
                              .arg(fields.size()));
  numberField(fields, 1, condition, "low value");
  numberField(fields, 3, condition, "high value");
  c.op = integerField(fields, 4, condition, "operator");
  if (!validCode(c.op))
    throw ESelectionError(QStringLiteral("Cannot read the audience condition \"%1~\": the "
                                         "operator %2 is not one of 0 to 7.")
                              .arg(condition)
                              .arg(c.op));
  std::vector<int> codes;
  if (c.op == opIn)
    for (int i = 5; i < fields.size(); ++i)
      codes.push_back(integerField(fields, i, condition, "answer code"));

  c.question = cube.questions.FindByID(c.questionId);
  if (!c.question) {
    // A question this survey does not have: kept for the service to judge.
    c.keptText = condition;
    return c;
  }
  c.low = fields.at(1);
  c.high = fields.at(3);
  if (c.op == opGreater || c.op == opGreaterEqual)
    c.high = QStringLiteral("99");
  else if (c.op == opLess || c.op == opLessEqual)
    c.low = QStringLiteral("0");

  if (c.op == opEqual) {
    for (TLocalQuestionAnswer *a : c.question->answers)
      if (QString::number(a->code) == c.low)
        c.answers.push_back(a);
  } else if (c.op == opIn) {
    for (int code : codes) {
      bool found = false;
      for (TLocalQuestionAnswer *a : c.question->answers)
        if (a->code == code) {
          c.answers.push_back(a);
          found = true;
        }
      if (!found)
        c.unknownCodes.push_back(code);
    }
  }
  return c;
}

} // namespace

QString OperatorInternalText(int code) {
  return validCode(code) ? QString::fromLatin1(Operators[size_t(code)].internal) : QString();
}

QString OperatorCaption(int code) {
  return validCode(code) ? QString::fromLatin1(Operators[size_t(code)].caption) : QString();
}

QString OperatorEnglishText(int code) {
  return validCode(code) ? QString::fromLatin1(Operators[size_t(code)].english) : QString();
}

int OperatorCodeOfText(const QString &internalText) {
  for (int i = 0; i < SelectionOperatorCount; ++i)
    if (internalText == QLatin1String(Operators[size_t(i)].internal))
      return i;
  return -1;
}

// ------------------------------------------------------------ TTempOrPart

const TTempCondition *TTempOrPart::ConditionOf(const TLocalTAVROQuestion *question) const {
  for (const TTempCondition &c : m_conditions)
    if (c.question && c.question == question)
      return &c;
  return nullptr;
}

TTempCondition *TTempOrPart::find(const TLocalTAVROQuestion *question) {
  return const_cast<TTempCondition *>(std::as_const(*this).ConditionOf(question));
}

void TTempOrPart::RemoveCondition(int index) {
  if (index < 0 || index >= Count())
    throw ESelectionError(QStringLiteral("There is no condition %1 in this part.").arg(index));
  m_conditions.erase(m_conditions.begin() + index);
}

void TTempOrPart::AddAnswer(TLocalTAVROQuestion *question, TLocalQuestionAnswer *answer) {
  TTempCondition *c = find(question);
  if (!c) {
    TTempCondition n;
    n.question = question;
    n.questionId = question->ID;
    n.answers.push_back(answer);
    n.op = opEqual;
    n.low = n.high = QString::number(answer->code);
    m_conditions.push_back(std::move(n));
    return;
  }
  if (std::find(c->answers.begin(), c->answers.end(), answer) == c->answers.end()) {
    c->answers.push_back(answer);
    c->op = opIn;
  }
}

void TTempOrPart::RemoveAnswer(TLocalTAVROQuestion *question, TLocalQuestionAnswer *answer) {
  TTempCondition *c = find(question);
  if (!c)
    return;
  std::erase(c->answers, answer);
  if (!c->answers.empty()) {
    c->low = c->high = QString::number(c->answers.front()->code);
    return;
  }
  m_conditions.erase(m_conditions.begin() + (c - m_conditions.data()));
}

void TTempOrPart::SetRange(TLocalTAVROQuestion *question, const QString &operatorText,
                           const QString &low, QString high) {
  if (high.isEmpty())
    high = low;
  TTempCondition *c = find(question);
  if (low.isEmpty() && high.isEmpty()) {
    if (c)
      m_conditions.erase(m_conditions.begin() + (c - m_conditions.data()));
    return;
  }
  const int code = OperatorCodeOfText(operatorText);
  if (code < 0)
    throw ESelectionError(QStringLiteral("\"%1\" is not an operator.").arg(operatorText));
  if (!c) {
    TTempCondition n;
    n.question = question;
    n.questionId = question->ID;
    m_conditions.push_back(std::move(n));
    c = &m_conditions.back();
  }
  c->low = low;
  c->high = high;
  c->op = code;
}

QString TTempOrPart::text(bool final) const {
  QString s;
  for (const TTempCondition &c : m_conditions) {
    if (final && (c.questionId == ListeningPlaceQuestion || c.questionId == PlatformQuestion))
      continue;
    if (c.IsKeptText()) {
      s += c.keptText + QLatin1Char('~');
      continue;
    }
    s += QString::number(c.question->ID) + QLatin1Char(',') + c.low + QLatin1Char(',') + c.low +
         QLatin1Char(',') + c.high + QLatin1Char(',') + QString::number(c.op) + QLatin1Char(',');
    if (c.op == opIn) {
      std::vector<int> written;
      for (const TLocalQuestionAnswer *a : c.answers) {
        if (std::find(written.begin(), written.end(), a->code) != written.end())
          continue;
        written.push_back(a->code);
        s += QString::number(a->code) + QLatin1Char(',');
      }
      for (int code : c.unknownCodes) {
        if (std::find(written.begin(), written.end(), code) != written.end())
          continue;
        written.push_back(code);
        s += QString::number(code) + QLatin1Char(',');
      }
    }
    s += QLatin1Char('~');
  }
  return s;
}

QString TTempOrPart::CubeText() const { return text(false); }

QString TTempOrPart::FinalText() const { return text(true); }

QString TTempOrPart::EnglishText() const {
  // "AGE is between 15 and 99": one blank after "is" whatever the
  // operator's own text starts with.
  auto opText = [](int op) { return OperatorEnglishText(op).trimmed() + QLatin1Char(' '); };
  QString s;
  for (const TTempCondition &c : m_conditions) {
    if (c.questionId == ListeningPlaceQuestion || c.IsMarker())
      continue;
    if (c.IsKeptText()) {
      s += QStringLiteral("question %1 is not in this survey").arg(c.questionId);
      s += QStringLiteral(" and ");
      continue;
    }
    s += c.question->name + QStringLiteral(" is ");
    switch (c.op) {
    case opEqual:
    case opNotEqual:
      s += opText(c.op);
      // The value itself when no answer has it.
      s += c.question->answers.Count() < 2 || c.answers.empty() ? c.low : answerName(c, 0);
      break;
    case opGreater:
    case opLess:
    case opGreaterEqual:
    case opLessEqual:
      s += opText(c.op) + c.low;
      break;
    case opBetween:
      s += opText(c.op) + c.low + QStringLiteral(" and ") + c.high;
      break;
    case opIn: {
      QStringList names;
      for (const TLocalQuestionAnswer *a : c.answers)
        names << a->name;
      for (int code : c.unknownCodes)
        names << QStringLiteral("answer %1").arg(code);
      s += names.join(QStringLiteral(" or "));
      break;
    }
    default:
      break;
    }
    s += QStringLiteral(" and ");
  }
  if (s.size() > 5)
    s.chop(5);
  return s;
}

void TTempOrPart::Parse(const TLocalRadioCube &cube, QString text) {
  std::vector<TTempCondition> read;
  qsizetype end;
  while ((end = text.indexOf(QLatin1Char('~'))) >= 0) {
    read.push_back(readCondition(cube, text.left(end)));
    text.remove(0, end + 1);
  }
  if (!text.trimmed().isEmpty())
    throw ESelectionError(
        QStringLiteral("Cannot read the audience condition \"%1\": it does not end with \"~\".")
            .arg(text));
  for (TTempCondition &c : read)
    m_conditions.push_back(std::move(c));
}

// -------------------------------------------------------------- TTempDemo

TTempDemo::TTempDemo(const TLocalRadioCube &cube) : m_cube(cube) { AddPart(); }

TTempOrPart &TTempDemo::AddPart() {
  m_parts.push_back(std::make_unique<TTempOrPart>());
  return *m_parts.back();
}

QString TTempDemo::joined(bool final) const {
  auto partText = [final](const TTempOrPart &p) { return final ? p.FinalText() : p.CubeText(); };
  QString s;
  if (m_parts.size() == 1) {
    s = partText(*m_parts.front());
  } else {
    QStringList texts;
    for (const auto &p : m_parts)
      texts << QLatin1Char('(') + partText(*p) + QLatin1Char(')');
    s = texts.join(QLatin1Char('#'));
  }
  return s + partText(m_trailing);
}

QString TTempDemo::CubeText() const { return joined(false); }

QString TTempDemo::FinalText() const { return joined(true); }

QString TTempDemo::EnglishText() const {
  QString s;
  if (m_parts.size() == 1) {
    s = m_parts.front()->EnglishText();
  } else {
    QStringList texts;
    for (const auto &p : m_parts)
      texts << QLatin1Char('(') + p->EnglishText() + QLatin1Char(')');
    s = texts.join(QStringLiteral(" or "));
  }
  const QString trailing = m_trailing.EnglishText();
  if (!trailing.isEmpty())
    s += QStringLiteral(" and ") + trailing;
  return s;
}

void TTempDemo::Parse(const QString &selection) {
  std::vector<std::unique_ptr<TTempOrPart>> parts;
  TTempOrPart trailing;
  if (!selection.startsWith(QLatin1Char('('))) {
    parts.push_back(std::make_unique<TTempOrPart>());
    parts.back()->Parse(m_cube, selection);
  } else {
    const QStringList pieces = selection.split(QLatin1Char('#'));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
      QString piece = pieces.at(i);
      QString after;
      if (i == pieces.size() - 1) {
        // The extras follow the closing parenthesis of the last part.
        const qsizetype close = piece.indexOf(QLatin1Char(')'));
        if (close < 0 || !piece.startsWith(QLatin1Char('(')))
          throw ESelectionError(
              QStringLiteral("Cannot read the audience \"%1\": the part \"%2\" is not enclosed "
                             "in parentheses.")
                  .arg(selection, piece));
        after = piece.mid(close + 1);
        piece = piece.left(close + 1);
      } else if (!piece.startsWith(QLatin1Char('(')) || !piece.endsWith(QLatin1Char(')'))) {
        throw ESelectionError(QStringLiteral("Cannot read the audience \"%1\": the part \"%2\" "
                                             "is not enclosed in parentheses.")
                                  .arg(selection, piece));
      }
      parts.push_back(std::make_unique<TTempOrPart>());
      parts.back()->Parse(m_cube, piece.mid(1, piece.size() - 2));
      if (!after.isEmpty())
        trailing.Parse(m_cube, after);
    }
  }
  m_parts = std::move(parts);
  m_trailing = std::move(trailing);
}

// -------------------------------------------------------- ExplainSelection

namespace {

// Cuts the text before the next "," (the whole text when there is none)
// and answers it as an integer.
bool takeInteger(QString &rest, int &value) {
  const qsizetype comma = rest.indexOf(QLatin1Char(','));
  const QString field = comma < 0 ? rest : rest.left(comma);
  rest = comma < 0 ? QString() : rest.mid(comma + 1);
  if (comma < 0)
    return false;
  bool ok = false;
  const int v = field.trimmed().toInt(&ok);
  if (ok)
    value = v;
  return ok;
}

QString explainMarker(const TLocalRadioCube &cube, int id, const QString &rest) {
  const QString guid = rest.section(QLatin1Char(','), 0, 0).trimmed();
  if (id == DayPartMarker) {
    for (const TLocalDayPartGroup *g : cube.dayPartGroups)
      for (const TLocalDayPart *d : g->dayParts)
        if (d->GUID == guid)
          return QStringLiteral("Daypart ") + d->name;
    return {};
  }
  for (const TLocalStation *s : cube.stations)
    if (s->GUID == guid)
      return (id == ListenersMarker ? QStringLiteral("Listeners to ")
                                    : QStringLiteral("Not listeners to ")) +
             s->name;
  return {};
}

} // namespace

QString ExplainSelection(const TLocalRadioCube &cube, const QString &selection) {
  static const QString lineBreak = QStringLiteral("\n\r");
  QString result;
  QString rest = selection.trimmed() + QLatin1Char('#');
  bool firstPart = true;
  // Values carried from one condition to the next when a field cannot be read.
  int low = 0, high = 0, op = 0;
  while (rest.trimmed().size() > 1) {
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    QString part = rest.left(hash);
    rest.remove(0, hash + 1);
    if (part.startsWith(QLatin1Char('('))) {
      // The extras after the closing parenthesis of the last part are
      // explained with that part.
      const qsizetype close = part.indexOf(QLatin1Char(')'));
      part =
          close < 0 ? part.mid(1, part.size() - 2) : part.mid(1, close - 1) + part.mid(close + 1);
    }
    if (!firstPart)
      result += lineBreak + QStringLiteral(" or ") + lineBreak;
    firstPart = false;

    QStringList lines;
    while (!part.trimmed().isEmpty()) {
      const qsizetype tilde = part.indexOf(QLatin1Char('~'));
      QString condition = tilde < 0 ? part : part.left(tilde);
      part = tilde < 0 ? QString() : part.mid(tilde + 1);
      int id = 0;
      if (!takeInteger(condition, id))
        continue;
      if (isMarkerId(id)) {
        const QString line = explainMarker(cube, id, condition);
        if (!line.isEmpty())
          lines << line;
        continue;
      }
      const TLocalTAVROQuestion *q = cube.questions.FindByID(id);
      if (!q)
        continue;
      // Field 2 is skipped; field 3 is low, 4 high, 5 the operator; what is
      // left of the condition is its answer list. Reading stops at the
      // first field that is not a whole number.
      int skipped = 0;
      takeInteger(condition, skipped);
      if (takeInteger(condition, low) && takeInteger(condition, high))
        takeInteger(condition, op);
      QString line = q->name + (op == opIn ? QStringLiteral(" in ") : OperatorEnglishText(op));
      if (op == opBetween) {
        line += QString::number(low) + QStringLiteral(" and ") + QString::number(high);
      } else if (op == opIn) {
        std::vector<int> codes;
        for (const QString &c : condition.split(QLatin1Char(','))) {
          bool ok = false;
          const int code = c.trimmed().toInt(&ok);
          if (ok)
            codes.push_back(code);
        }
        QStringList names;
        for (const TLocalQuestionAnswer *a : q->answers)
          if (std::find(codes.begin(), codes.end(), a->code) != codes.end())
            names << a->name;
        line += names.join(QLatin1Char(','));
      } else if (q->answers.IsEmpty()) {
        line += QString::number(low);
      } else {
        for (const TLocalQuestionAnswer *a : q->answers)
          if (a->code == low) {
            line += a->name;
            break;
          }
      }
      lines << line;
    }
    result += lines.join(QLatin1Char('\n'));
  }
  return result;
}

} // namespace tavro
