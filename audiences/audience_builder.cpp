/*
 * Pure functions behind the audience builder, with no window of their own. They turn the question
 * settings text into tabs of cube questions, size the boxes and flow them into rows, and normalise
 * the text of a range edit. They also encode the bottom-row extras as selection text, read them
 * back out of a parsed TTempDemo, and decide whether OK may be pressed. ExtrasText and TakeExtras
 * work as a pair: extras taken from a loaded demo are appended again to its FinalText by
 * BuilderSelection.
 */
#include "audiences/audience_builder.h"

#include "cube/local_radio_cube.h"
#include "foundation/settings_store.h"
#include "foundation/text_utils.h"

namespace tavro {

std::vector<TQuestionTab> ReadQuestionTabs(const QString &settingsText, const TLocalRadioCube &cube,
                                           bool decode) {
  const IniDocument layout =
      TMyIniFile::ParseText(decode ? DecodeServiceText(settingsText) : settingsText);
  const QString section = QStringLiteral("QuestionTabs");
  std::vector<TQuestionTab> tabs;
  // A key whose items all fail still yields a tab, one with no questions.
  for (const QString &caption : layout.Keys(section)) {
    TQuestionTab tab{caption, {}};
    const QString value = layout.Value(section, caption).value_or(QString());
    for (const QString &item : value.split(QLatin1Char(','))) {
      bool ok = false;
      const int id = item.trimmed().toInt(&ok);
      // Items such as " 12 " are trimmed first; "abc", "-3" and "500" are dropped before any cube
      // lookup.
      if (!ok || id < 0 || id > MaxTabQuestion)
        continue;
      if (TLocalTAVROQuestion *q = cube.questions.FindByID(id))
        tab.questions.push_back(q);
    }
    tabs.push_back(std::move(tab));
  }
  return tabs;
}

QSize QuestionBoxSize(int listed) {
  return QSize(listed < 15 ? 230 : 160, listed > 24 ? 100 : 140);
}

std::vector<QRect> FlowQuestionBoxes(int count, QSize size, int tabWidth) {
  std::vector<QRect> boxes;
  boxes.reserve(size_t(std::max(0, count)));
  int left = 10;
  int top = 4;
  for (int i = 0; i < count; ++i) {
    // The i > 0 test keeps the first box on the first row even when the tab is narrower than a
    // box. Example: 230-wide boxes on a 500-wide tab go to x 10 and 242; then 474 + 232 > 500, so
    // the third box starts a new row at (10, 148).
    if (i > 0 && left + size.width() + 2 > tabWidth) {
      left = 10;
      top += size.height() + 4;
    }
    boxes.emplace_back(QPoint(left, top), size);
    left += size.width() + 2;
  }
  return boxes;
}

QString QuestionBoxCaption(const TLocalTAVROQuestion &question) {
  if (question.name.contains(QLatin1String("Newspapers:")))
    return question.name.mid(11, 99).trimmed();
  return question.name;
}

QString RangeEditValue(const QString &text) {
  qsizetype digits = 0;
  // Only ASCII digits count, so any other Unicode digit ends the run.
  while (digits < text.size() && text.at(digits).isDigit() && text.at(digits).unicode() < 128)
    ++digits;
  if (digits == 0)
    return QStringLiteral("0");
  // Leading zeros and numbers beyond int are read as the digits say.
  bool ok = false;
  const qlonglong value = text.left(digits).toLongLong(&ok);
  // "007x" gives "7"; twenty nines overflow toLongLong, which then fails, so the digits are kept
  // as typed.
  return ok ? QString::number(value) : text.left(digits);
}

int ListeningPlaceCode(int position) {
  static constexpr int codes[] = {0, 1, 8, 2};
  // Position 0 ("Any") and any position out of range give code 0, which ExtrasText treats as no
  // choice; position 2 gives 8.
  return position >= 1 && position <= 3 ? codes[position] : 0;
}

int ListeningPlacePosition(int code) {
  // No position has code 0, so code 0 or an unknown code falls back to position 0.
  for (int position = 1; position <= 3; ++position)
    if (ListeningPlaceCode(position) == code)
      return position;
  return 0;
}

QString ExtrasText(const TBuilderExtras &e) {
  QString text;
  auto coded = [&](int question, int n) {
    // Every %2 takes the same value, so the code is written three times, e.g. listening place code
    // 8 as "-5,8,8,8,0,~".
    text += QStringLiteral("%1,%2,%2,%2,0,~").arg(question).arg(n);
  };
  auto marked = [&](int marker, const QString &guid) {
    text += QStringLiteral("%1,%2,0,0,~").arg(marker).arg(guid);
  };
  if (const int code = ListeningPlaceCode(e.listeningPlace))
    coded(ListeningPlaceQuestion, code);
  if (e.platform >= 1 && e.platform <= 7)
    coded(PlatformQuestion, e.platform);
  if (!e.listenToGuid.isEmpty())
    marked(ListenersMarker, e.listenToGuid);
  if (!e.dontListenToGuid.isEmpty())
    marked(NotListenersMarker, e.dontListenToGuid);
  if (!e.dayPartGuid.isEmpty())
    marked(DayPartMarker, e.dayPartGuid);
  return text;
}

namespace {

// The GUID of a station or day-part entry kept as "marker,GUID,0,0,".
QString markerGuid(const TTempCondition &c) { return c.keptText.section(QLatin1Char(','), 1, 1); }

void takeFrom(TTempOrPart &part, TBuilderExtras &extras) {
  // The loop walks backwards so that RemoveCondition(i) only shifts entries already visited.
  // Within a part the earliest matching entry is seen last and wins; TakeExtras visits the
  // trailing part last, so its entries override those of the parts.
  for (int i = part.Count() - 1; i >= 0; --i) {
    const TTempCondition &c = part.Conditions()[size_t(i)];
    bool ok = false;
    const int low = c.low.toInt(&ok);
    if (c.questionId == ListeningPlaceQuestion && ok) {
      extras.listeningPlace = ListeningPlacePosition(low);
    } else if (c.questionId == PlatformQuestion && ok) {
      // A platform outside 1..7 reads as "Any".
      extras.platform = low >= 1 && low <= 7 ? low : 0;
    } else if (c.IsMarker()) {
      // Any marker other than the two station markers is read as a day part.
      const QString guid = markerGuid(c);
      if (c.questionId == ListenersMarker)
        extras.listenToGuid = guid;
      else if (c.questionId == NotListenersMarker)
        extras.dontListenToGuid = guid;
      else
        extras.dayPartGuid = guid;
      // Only marker entries are removed; listening place and platform conditions stay in the part.
      part.RemoveCondition(i);
    }
  }
}

} // namespace

TBuilderExtras TakeExtras(TTempDemo &demo) {
  TBuilderExtras extras;
  for (int p = 0; p < demo.PartCount(); ++p)
    takeFrom(demo.Part(p), extras);
  takeFrom(demo.Trailing(), extras);
  return extras;
}

QString BuilderSelection(const TTempDemo &demo, const TBuilderExtras &extras) {
  return demo.FinalText() + ExtrasText(extras);
}

bool CanAcceptAudience(const QString &name, const QString &cubeString, bool newName,
                       bool nameTaken) {
  // A name made only of blanks fails, and an unchanged name passes even when it is taken.
  return !name.trimmed().isEmpty() && !cubeString.isEmpty() && !(newName && nameTaken);
}

} // namespace tavro
