// The cube's loaders: fetching each list from the service and reading the
// answer into the cube.

#include "cube/attribute_reading.h"
#include "cube/local_radio_cube.h"
#include "cube/settings_snapshot.h"
#include "foundation/cp1252.h"
#include "foundation/text_utils.h"

#include "service/codec/tlzrw1.h"

#include <QSet>

#include <algorithm>
#include <map>
#include <set>

namespace tavro {

namespace {

// Every loader takes a null progress; steps are only counted when one is given.
void step(TCubeProgress *progress) {
  if (progress)
    progress->StepBy(1);
}

} // namespace

// ------------------------------------------------------------------- Load

void TLocalRadioCube::Load(TCubeProgress *progress, const TCubeStatus &status) {
  // Messages go out only when a status callback is set.
  const auto show = [&status](const char *text) {
    if (status)
      status(QString::fromLatin1(text));
  };
  show("Loading Daypart Groups");
  LoadDayPartGroups();
  show("Loading Question Groups");
  LoadQuestionGroups();
  // Questions come before audiences, because loadAudiences fills the answers of the audiences
  // question found in the question list.
  LoadQuestions(progress, status);
  show("Getting Stations");
  LoadStations(progress);
  show("Getting Demos");
  // Only exceptions derived from std::exception are caught here; the time bands and surveys below
  // still load.
  try {
    LoadAudiences(progress);
  } catch (const std::exception &) {
    // The audiences are loaded again at login; start-up goes on.
  }
  LoadTimeBands();
  LoadSurveys();
  if (progress)
    progress->Fill();
}

// -------------------------------------------------------------- questions

QString TLocalRadioCube::QuestionListText(const QByteArray &compressed) {
  // Tlzrw1 unpacks the answer. The text ends at the first zero byte and is decoded as CP1252.
  const auto *data = reinterpret_cast<const std::uint8_t *>(compressed.constData());
  const std::vector<std::uint8_t> bytes =
      Tlzrw1().Decompress(std::span<const std::uint8_t>(data, size_t(compressed.size())));
  // Without a zero byte, zero is end() and every byte is kept.
  const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t(0));
  return FromCp1252(
      QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(zero - bytes.begin())));
}

void TLocalRadioCube::LoadQuestions(TCubeProgress *progress, const TCubeStatus &status) {
  const QString text = QuestionListText(Service().Get_QuestionListCompressed());
  if (status)
    status(QStringLiteral("Loading Questions"));
  // The bar is reset to 50 steps only when a status callback is given too; otherwise it keeps its
  // range and each question still steps it.
  if (status && progress) {
    progress->SetMaximum(50);
    progress->SetPosition(0);
  }
  ReadQuestions(text, progress);
}

void TLocalRadioCube::ReadQuestions(const QString &text, TCubeProgress *progress) {
  // Attributes are read from the first 150 characters of a question and
  // the first 100 of an answer, so that reading never scans the rest of
  // the (large) list.
  static const QString kQuestion = QStringLiteral("<QUESTION ");
  static const QString kQuestionEnd = QStringLiteral("</QUESTION>");
  static const QString kAnswer = QStringLiteral("<ANSWER");
  const QStringView all(text);
  // Searching from p + 1 finds each "<QUESTION " once. "</QUESTION>" never matches because of its
  // "/".
  for (qsizetype p = text.indexOf(kQuestion); p >= 0; p = text.indexOf(kQuestion, p + 1)) {
    step(progress);
    auto question = std::make_unique<TLocalTAVROQuestion>();
    // mid clamps at the end of the text. An attribute beyond these 150 characters reads as empty,
    // or as a later occurrence within them.
    const QStringView head = all.mid(p, 150);
    question->ID = ReadIntAttribute(head, u"ID");
    question->name = ReadAttribute(head, u"NAME");
    const qsizetype end = text.indexOf(kQuestionEnd, p);
    // An unclosed question gets an empty body and so no answers from the list, though the platform
    // answer below is still added.
    const QStringView body = end < 0 ? QStringView() : all.mid(p, end - p);
    for (qsizetype a = body.indexOf(kAnswer); a >= 0; a = body.indexOf(kAnswer, a + 1)) {
      // Offsets in body are relative to p, so p + a is the answer's place in the whole text.
      // Because the head is cut from the whole text, a short answer's head can reach past the
      // question's end.
      const QStringView answerHead = all.mid(p + a, 100);
      question->answers.Add(std::make_unique<TLocalQuestionAnswer>(
          ReadAttribute(answerHead, u"NAME"), ReadIntAttribute(answerHead, u"ID")));
    }
    // The platform question gets "Any Digital" with ID 7 after its listed answers.
    if (question->ID == DimPlatform)
      question->answers.Add(
          std::make_unique<TLocalQuestionAnswer>(QStringLiteral("Any Digital"), 7));
    // Three questions of the survey are never offered in the analyser.
    if (question->ID == 52 || question->ID == 53 || question->ID == 64)
      continue;
    questions.Add(std::move(question));
  }
}

// -------------------------------------------------------- question groups

void TLocalRadioCube::LoadQuestionGroups() {
  loadQuestionGroups([this] { return Service().Get_QuestionGroupListA(0); });
}

// Runs the same loader on an answer the caller supplies instead of one fetched from the service.
void TLocalRadioCube::ReadQuestionGroups(const QString &answer) {
  loadQuestionGroups([&answer] { return answer; });
}

void TLocalRadioCube::loadQuestionGroups(const Fetch &fetch) {
  questionGroups.Clear();
  const QString text = CutAnswer(fetch(), u"</QUESTIONGROUPLIST>");
  QStringView rest(text);
  // This search never matches "</QUESTIONSUBGROUP>", since the letters after "QUESTION" differ.
  for (qsizetype g = rest.indexOf(u"</QUESTIONGROUP>"); g >= 0;
       g = rest.indexOf(u"</QUESTIONGROUP>")) {
    // A group's text runs from the previous group's end to its own closing tag. Its ID and NAME
    // are therefore the first in that stretch: the group tag's own when it carries them.
    QStringView group = rest.left(g);
    rest = rest.mid(g + 15); // what remains starts with the closing tag's ">"
    TLocalQuestionGroup *qg = questionGroups.Add();
    qg->ID = ReadIntAttribute(group, u"ID");
    qg->name = ReadAttribute(group, u"NAME");
    while (group.contains(u"<QUESTIONSUBGROUP ")) {
      // Dropping the "<" means the next search moves past this subgroup's tag. The NAME is read
      // before the cut at ">", from the tag onwards.
      group = group.mid(group.indexOf(u"<QUESTIONSUBGROUP") + 1);
      TLocalQuestionSubGroup *sub = qg->subGroups.Add();
      sub->name = ReadAttribute(group, u"NAME");
      group = group.mid(group.indexOf(QLatin1Char('>')) + 1);
      const qsizetype subEnd = group.indexOf(u"</QUESTIONSUB");
      // A subgroup without "</QUESTIONSUB" gets an empty body and so no questions.
      QStringView body = subEnd < 0 ? QStringView() : group.left(subEnd);
      // Blanks between the last question and the closing tag make no
      // question of their own.
      while (!body.trimmed().isEmpty()) {
        // Each pass takes one question, reading from the start of what is left of the body. The
        // required leading space means " NAME=\"" is not found inside SHORTNAME="...".
        TLocalTAVROQuestion *q = sub->questions.Add();
        q->ID = ReadIntAttribute(body, u"ID");
        q->name = ReadAttribute(body, u"NAME");
        q->shortName = ReadAttribute(body, u"SHORTNAME");
        const qsizetype qEnd = body.indexOf(u"</QUESTION>");
        QStringView answers;
        if (qEnd < 0) {
          // An unclosed question takes the rest of the body.
          answers = body;
          body = QStringView();
        } else {
          answers = body.left(qEnd);
          // 11 is the length of "</QUESTION>", so the body continues right after the tag.
          body = body.mid(qEnd + 11);
        }
        for (qsizetype a = answers.indexOf(u"<ANSWER"); a >= 0; a = answers.indexOf(u"<ANSWER")) {
          // Dropping the "<" makes the next search find the following answer. The attributes are
          // read from this answer onwards.
          answers = answers.mid(a + 1);
          q->answers.Add(std::make_unique<TLocalQuestionAnswer>(ReadAttribute(answers, u"NAME"),
                                                                ReadIntAttribute(answers, u"ID")));
        }
      }
      // Without the closing tag, indexOf gives -1 and mid(0) leaves group unchanged. The cuts
      // above have already passed this subgroup's tag, so the loop still ends.
      group = group.mid(group.indexOf(u"</QUESTIONSUBGROUP>") + 1);
    }
  }
}

// -------------------------------------------------------- day-part groups

void TLocalRadioCube::LoadDayPartGroups() {
  loadDayPartGroups([this] { return Service().Get_planningDayPartGroupList2(userGUID); });
}

void TLocalRadioCube::ReadDayPartGroups(const QString &answer) {
  loadDayPartGroups([&answer] { return answer; });
}

void TLocalRadioCube::loadDayPartGroups(const Fetch &fetch) {
  dayPartGroups.Clear();
  // With no user, the list stays empty and the day-parts question keeps its answers.
  if (userGUID.isEmpty())
    return;
  const QString text = CutAnswer(fetch(), u"</DAYPARTGROUPS>");
  QStringView rest(text);
  for (qsizetype g = rest.indexOf(u"</DAYPARTGROUP>"); g >= 0;
       g = rest.indexOf(u"</DAYPARTGROUP>")) {
    QStringView group = rest.left(g);
    // "</DAYPARTGROUP>" is exactly 15 characters, so unlike the question groups, rest starts after
    // the whole tag. The search also misses the container's "</DAYPARTGROUPS>".
    rest = rest.mid(g + 15);
    TLocalDayPartGroup *dg = dayPartGroups.Add();
    // The group's attributes are read from the whole group text, so a
    // group tag without GUID takes its first day part's.
    dg->ID = ReadIntAttribute(group, u"ID");
    dg->name = ReadAttribute(group, u"NAME");
    dg->GUID = ReadAttribute(group, u"GUID");
    if (dg->GUID.isEmpty())
      dg->GUID = QStringLiteral("{0000-00000") + QString::number(dg->ID) + QLatin1Char('}');
    dg->permanent = ReadBoolAttribute(group, u"PERMANENT");
    dg->userID = ReadIntAttribute(group, u"USERID");
    dg->creator = ReadAttribute(group, u"CREATOR");
    for (qsizetype d = group.indexOf(u"<DAYPART "); d >= 0; d = group.indexOf(u"<DAYPART ")) {
      // "<DAYPART " also skips "<DAYPARTGROUP". Cutting 8 characters removes only "<DAYPART", so
      // the text starts with the space that " ID=\"" needs.
      group = group.mid(d + 8);
      auto dp = std::make_unique<TLocalDayPart>();
      dp->ID = ReadIntAttribute(group, u"ID");
      dp->GUID = ReadAttribute(group, u"GUID");
      dp->name = ReadAttribute(group, u"NAME");
      // Each day part's attributes are read from its tag to the group's end, so a missing one
      // comes from a later day part.
      for (int i = 0; i < 14; ++i)
        dp->segments[size_t(i)] =
            ReadIntAttribute(group, QString::fromLatin1(DayPartSegmentAttribute(i)));
      dg->dayParts.Add(std::move(dp));
    }
  }

  if (TLocalTAVROQuestion *q = questions.LastWithID(DimDayParts)) {
    // The day-parts question's answers are replaced by one entry per group, with its name and ID,
    // in list order.
    q->answers.Clear();
    for (const TLocalDayPartGroup *dg : dayPartGroups)
      q->answers.Add(std::make_unique<TLocalQuestionAnswer>(dg->name, dg->ID));
  }

  // Day parts are listed by their start times, Monday first: each start
  // segment plus 100 in decimal, then the name, compared as texts. A day
  // without time gives "99", which sorts after every "1xx".
  for (TLocalDayPartGroup *dg : dayPartGroups) {
    std::vector<std::pair<QString, TLocalDayPart *>> keyed;
    for (TLocalDayPart *dp : dg->dayParts) {
      QString key;
      for (int day = 0; day < 7; ++day)
        key += QString::number(dp->segments[2 * size_t(day)] + 100) + QLatin1Char(',');
      key += dp->name;
      keyed.emplace_back(std::move(key), dp);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
      return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
    });
    std::vector<TLocalDayPart *> order;
    order.reserve(keyed.size());
    for (const auto &k : keyed)
      order.push_back(k.second);
    dg->dayParts.Reorder(order);
  }
}

// --------------------------------------------------------------- stations

void TLocalRadioCube::LoadStations(TCubeProgress *progress) {
  loadStations(progress, [this] {
    // User "1" gets the full station list; any other user gets their own.
    return userGUID == QLatin1String("1") ? Service().Get_StationList()
                                          : Service().Get_UserStationList2(userGUID);
  });
}

std::vector<TLocalStation *> TLocalRadioCube::StationsGoneFromService() {
  if (userGUID.isEmpty())
    return {};
  QString answer = userGUID == QLatin1String("1") ? Service().Get_StationList()
                                                  : Service().Get_UserStationList2(userGUID);
  // The one fetched answer feeds both the reload and the comparison below, so both see the same
  // list.
  loadStations(nullptr, [&answer] { return answer; });
  const QString text = CutAnswer(answer, u"</STATIONLIST>");
  if (text.indexOf(QLatin1String("<STATION")) < 0)
    return {}; // an answer without stations says nothing of what is gone
  QSet<QString> listed;
  static const QString kStation = QStringLiteral("<STATION");
  const QStringView all(text);
  for (qsizetype p = text.indexOf(kStation); p >= 0; p = text.indexOf(kStation, p + 1)) {
    const qsizetype close = text.indexOf(QLatin1String("/>"), p);
    // The GUID is read only from the station's own tag, up to its "/>".
    listed.insert(ReadAttribute(close < 0 ? all.mid(p) : all.mid(p, close + 2 - p), u"GUID"));
  }
  std::vector<TLocalStation *> gone;
  // Stations without a GUID are never reported as gone.
  for (TLocalStation *s : stations)
    if (!s->GUID.isEmpty() && !listed.contains(s->GUID))
      gone.push_back(s);
  return gone;
}

void TLocalRadioCube::ReadStations(const QString &answer, TCubeProgress *progress) {
  loadStations(progress, [&answer] { return answer; });
}

void TLocalRadioCube::loadStations(TCubeProgress *progress, const Fetch &fetch) {
  if (userGUID.isEmpty())
    return;
  // Taken before this answer is read, so it holds only the stations already in the cube.
  std::map<int, QString> known; // station number -> GUID held
  for (const TLocalStation *s : stations)
    known.emplace(s->ID, s->GUID);
  const QString text = CutAnswer(fetch(), u"</STATIONLIST>");
  // The category text is looked up in the "Categories" section under the station's industry code;
  // an unknown code gives an empty text.
  const TSettingsSnapshot categories(QStringLiteral("stationcategories.ini"));
  if (progress) {
    progress->SetPosition(0);
    progress->SetMaximum(790);
  }
  static const QString kStation = QStringLiteral("<STATION");
  const QStringView all(text);
  for (qsizetype p = text.indexOf(kStation); p >= 0; p = text.indexOf(kStation, p + 1)) {
    step(progress);
    auto station = std::make_unique<TLocalStation>();
    const qsizetype close = text.indexOf(QLatin1String("/>"), p);
    // The element ends with its "/>", so a later station's attributes are never read. An unclosed
    // tag runs to the end of the text.
    const QStringView e = close < 0 ? all.mid(p) : all.mid(p, close + 2 - p);
    station->commercial = ReadBoolAttribute(e, u"ISCOMMERCIAL");
    station->national = ReadBoolAttribute(e, u"ISNATIONAL");
    station->industryCode = ReadAttribute(e, u"INDUSTRYCODE");
    station->fingerprint = ReadAttribute(e, u"FINGERPRINT");
    station->trading = ReadIntAttribute(e, u"TRADING");
    station->sponsorship = ReadIntAttribute(e, u"SPONSORSHIP");
    station->airtime = ReadIntAttribute(e, u"AIRTIME");
    station->creator = ReadAttribute(e, u"CREATOR");
    if (station->creator.isEmpty())
      station->creator = userGUID;
    station->InitCategoryText(
        categories.ReadString(QStringLiteral("Categories"), station->industryCode, QString()));
    station->ID = ReadIntAttribute(e, u"ID");
    station->GUID = ReadAttribute(e, u"GUID");
    // NAME alone is trimmed and has its entities decoded.
    station->name = DecodeEntities(ReadAttribute(e, u"NAME").trimmed());
    // Set by the word's presence anywhere in the element, not by an attribute value.
    station->noLongerReporting = e.contains(u"NOLONGERREPORTING");
    station->periodicity = ReadIntAttribute(e, u"PERIODICITY");
    station->makeUpString = ReadAttribute(e, u"COMBIMAKEUPSTRING");
    // User "1" drops stations with industry code "0" after reading them in full.
    if (userGUID == QLatin1String("1") && station->industryCode == QLatin1String("0"))
      continue;
    const auto held = known.find(station->ID);
    // For example, a held station 40 with GUID A against an incoming 40 with GUID A is kept as is.
    // With GUID B, the held one is removed and the incoming one added.
    if (held != known.end()) {
      // Held already, unless both know their GUIDs and these differ.
      if (held->second.isEmpty() || station->GUID.isEmpty() || held->second == station->GUID)
        continue;
      // The number now belongs to another station (a combination deleted
      // and another made since the last load): the new one replaces it.
      stations.Remove(stations.StationByID(station->ID));
    }
    stations.Add(std::move(station));
  }
  stations.ReportBadIDs();
}

// -------------------------------------------------------------- audiences

void TLocalRadioCube::LoadAudiences(TCubeProgress *progress) {
  loadAudiences(progress, [this] { return Service().Get_DemographicList2(userGUID); });
}

void TLocalRadioCube::ReadAudiences(const QString &answer, TCubeProgress *progress) {
  loadAudiences(progress, [&answer] { return answer; });
}

void TLocalRadioCube::loadAudiences(TCubeProgress *progress, const Fetch &fetch) {
  TLocalTAVROQuestion *audienceQuestion = questions.LastWithID(DimAudiences);
  // The question's answers are cleared even for user "-1", while the audiences list keeps its
  // entries in that case.
  if (audienceQuestion)
    audienceQuestion->answers.Clear();
  if (userGUID == QLatin1String("-1"))
    return;
  QString text;
  try {
    text = fetch();
  } catch (const std::exception &) {
    // No audiences rather than no cube.
    text.clear();
  }
  audiences.Clear();
  if (progress) {
    progress->SetPosition(0);
    progress->SetMaximum(100);
  }
  // Items: the first starts at the third character; each ends with the
  // "/" of the next "/>", and the next starts after that "/>".
  const QStringView all(text);
  qsizetype start = 2;
  for (qsizetype close = text.indexOf(QLatin1String("/>"), start); close >= 0;
       close = text.indexOf(QLatin1String("/>"), start)) {
    const QStringView item = all.mid(start, close + 1 - start);
    start = close + 2;
    step(progress);
    auto audience = std::make_unique<TLocalDemographic>();
    // Without the exact text, the ID keeps the value the new object was built with, rather than
    // the 0 that ReadIntAttribute gives for a missing attribute.
    if (item.contains(u" ID=\""))
      audience->ID = ReadIntAttribute(item, u"ID");
    if (item.contains(u"OWNER="))
      audience->owner = ReadIntAttribute(item, u"OWNER");
    audience->GUID = ReadAttribute(item, u"GUID");
    audience->name = ReadAttribute(item, u"NAME");
    audience->selectionString = ReadAttribute(item, u"SELSTRING");
    audience->creator = ReadAttribute(item, u"CREATOR");
    if (audience->creator.isEmpty())
      audience->creator = userGUID;
    // An audience without a selection string is neither stored nor offered as an answer.
    if (audience->selectionString.isEmpty())
      continue;
    // Add returns the stored object, which is still used after the unique_ptr has moved.
    TLocalDemographic *added = audiences.Add(std::move(audience));
    if (audienceQuestion)
      audienceQuestion->answers.Add(std::make_unique<TLocalQuestionAnswer>(added->name, added->ID));
  }
  if (progress)
    progress->Fill();
}

// ------------------------------------------------------ time bands, surveys

void TLocalRadioCube::LoadTimeBands() { ReadTimeBands(Service().Get_TimeBandList()); }

void TLocalRadioCube::ReadTimeBands(const QString &answer) {
  const QString text = CutAnswer(answer, u"</TIMEBANDLIST>");
  QStringView rest(text);
  for (qsizetype t = rest.indexOf(u"<TIMEBAND "); t >= 0; t = rest.indexOf(u"<TIMEBAND ")) {
    TLocalTimeBand *band = timeBands.Add();
    // Cutting 3 characters moves the next search past this tag. Attributes are read from here to
    // the end, so a band without one takes a later band's.
    rest = rest.mid(t + 3);
    band->ID = ReadIntAttribute(rest, u"ID");
    band->name = ReadAttribute(rest, u"NAME");
    band->start = ReadIntAttribute(rest, u"START");
    band->duration = ReadIntAttribute(rest, u"DURATION");
    // A missing or non-numeric FACTOR throws ECubeError, leaving this band partly filled and
    // ending the load. Load does not catch this.
    band->factor = ReadFloatAttribute(rest, u"FACTOR");
  }
}

void TLocalRadioCube::LoadSurveys() { ReadSurveys(Service().Get_surveyList()); }

void TLocalRadioCube::ReadSurveys(const QString &answer) {
  // Each survey becomes the entry "ID+1000,name,ident"; the entries are
  // sorted as texts and taken from the last, so surveys come newest
  // first (for IDs below 9000). A name holding "," loses its tail to
  // the ident.
  const QString text = CutAnswer(answer, u"</SURVEYLIST>");
  QStringView rest(text);
  QStringList entries;
  while (rest.contains(u"<SURVEY ")) {
    rest = rest.mid(rest.indexOf(u"<SURVEY") + 1);
    // For example, ID 5, name "Wave 1" and ident "W1" give "1005,Wave 1,W1".
    entries << QString::number(ReadIntAttribute(rest, u"ID") + 1000) + QLatin1Char(',') +
                   ReadAttribute(rest, u"NAME") + QLatin1Char(',') + ReadAttribute(rest, u"IDENT");
  }
  std::stable_sort(entries.begin(), entries.end(), [](const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
    const QString &entry = *it;
    const qsizetype first = entry.indexOf(QLatin1Char(','));
    // The entry's own second comma splits name from ident.
    const qsizetype second = entry.indexOf(QLatin1Char(','), first + 1);
    TLocalSurvey *survey = surveys.Add();
    // Subtracting the 1000 added above restores the ID.
    survey->ID = entry.left(first).toInt() - 1000;
    survey->name = entry.mid(first + 1, second - first - 1);
    survey->ident = entry.mid(second + 1);
  }
}

} // namespace tavro
