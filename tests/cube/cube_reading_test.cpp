// Reading the service's answer texts into the cube: the attribute rule, the
// cutting of answers and every list reader, fed with small text fixtures.

#include "cube/attribute_reading.h"
#include "cube/local_radio_cube.h"

#include "cube_test_support.h"
#include "foundation/settings_store.h"
#include "service/codec/tlzrw1.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::CubeTest;

// A cube that reads texts without a service.
std::unique_ptr<TLocalRadioCube> offlineCube(const QString &user = QStringLiteral("{USER}")) {
  // A default connection has no service. The user GUID is set because the station and day-part
  // readers read nothing when it is empty.
  auto cube = std::make_unique<TLocalRadioCube>(TCubeConnection{});
  cube->userGUID = user;
  return cube;
}

QStringList answerTexts(const TLocalTAVROQuestion *q) {
  QStringList out;
  // Lists each answer as "code=name" in order, so a whole answer list can be compared in one
  // check.
  for (const TLocalQuestionAnswer *a : q->answers)
    out << QStringLiteral("%1=%2").arg(a->code).arg(a->name);
  return out;
}

// ------------------------------------------------------------ attributes

struct AttributeCase {
  // The element text, the attribute name searched for, and the value expected back.
  const char *element;
  const char *name;
  const char *expected;
};

TEST(CubeAttributeReading, FollowsTheOneRule) {
  // A name matches in any letter case, but only after a space and only when "=" and a double quote
  // follow at once. The value runs to the next double quote, or to the end of the text, and comes
  // back undecoded. The first match wins, and a missing attribute gives "".
  const AttributeCase cases[] = {
      {R"(<S ID="1" NAME="Alpha"/>)", "NAME", "Alpha"},
      {R"(<s name="lower"/>)", "NAME", "lower"}, // names match in any case
      {R"(<S NAME="x"/>)", "name", "x"},
      {R"(<S NAME="MiXed Case"/>)", "NAME", "MiXed Case"}, // value as written
      {R"(<S SHORTNAME="a" NAME="b"/>)", "NAME", "b"},     // needs the space before it
      {R"(<S NAME="first" NAME="second"/>)", "NAME", "first"},
      {R"(<S NAME ="spaced"/>)", "NAME", ""}, // "=" must follow directly
      {R"(<S NAME='single'/>)", "NAME", ""},
      {R"(<S NAME="unclosed)", "NAME", "unclosed"},                // runs to the end
      {R"(<S NAME="Radio &amp; Co"/>)", "NAME", "Radio &amp; Co"}, // not decoded
      {R"(<S ID="1"/>)", "NAME", ""},
      {R"(<S GUID="{G}" ID="7"/>)", "ID", "7"},
      {R"(<S NAME=""/>)", "NAME", ""},
  };
  for (const AttributeCase &c : cases)
    EXPECT_EQ(ReadAttribute(QString::fromUtf8(c.element), QString::fromUtf8(c.name)),
              QString::fromUtf8(c.expected))
        << c.element << " / " << c.name;
}

TEST(CubeAttributeReading, OnlyAsciiLettersFoldCase) {
  // A non-ASCII letter in the text does not shift what is read, and a
  // letter that folds to "K" only in Unicode does not match "K".
  EXPECT_EQ(ReadAttribute(u"<S NAME=\"\u00DF\" KEY=\"v\"/>", u"KEY"), QStringLiteral("v"));
  EXPECT_EQ(ReadAttribute(u"<S \u212AEY=\"w\"/>", u"KEY"), QString());
  // The search starts at index 2, so "bc" at index 1 is skipped. "BC" at index 4 is the first
  // match in any ASCII case.
  EXPECT_EQ(IndexOfIgnoringAsciiCase(u"abcABC", u"Bc", 2), 4);
}

TEST(CubeAttributeReading, NumbersAndFlags) {
  const struct {
    const char *value;
    int number;
  } cases[] = {{"12", 12}, {"-3", -3}, {"", 0}, {"abc", 0}, {"1.5", 0}, {"0x10", 0}, {"7a", 0}};
  // The whole value must be a decimal integer with an optional sign. An empty value, letters, a
  // fraction, hex or trailing letters all read as 0.
  for (const auto &c : cases) {
    const QString element = QStringLiteral("<S V=\"%1\"/>").arg(QString::fromUtf8(c.value));
    EXPECT_EQ(ReadIntAttribute(element, u"V"), c.number) << c.value;
    // A flag is true exactly when the value reads as a nonzero number.
    EXPECT_EQ(ReadBoolAttribute(element, u"V"), c.number != 0) << c.value;
  }
  // "true" is not a number, so it reads as 0 and gives false.
  EXPECT_FALSE(ReadBoolAttribute(u"<S V=\"true\"/>", u"V"));
}

TEST(CubeAttributeReading, FloatUsesTheUserNumberFormatAndRefusesNonNumbers) {
  const QLocale saved;
  QLocale::setDefault(QLocale::c());
  // The decimal separator follows the default locale: with C, "1.25" reads as 1.25.
  EXPECT_DOUBLE_EQ(ReadFloatAttribute(u"<T FACTOR=\"1.25\"/>", u"FACTOR"), 1.25);
  // Unlike the integer reader, a value that is not a number, or a missing attribute, throws
  // ECubeError instead of giving 0.
  EXPECT_THROW(ReadFloatAttribute(u"<T FACTOR=\"x\"/>", u"FACTOR"), ECubeError);
  EXPECT_THROW(ReadFloatAttribute(u"<T ID=\"1\"/>", u"FACTOR"), ECubeError);
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // With the German locale the comma is the separator, so "1,25" gives 1.25.
  EXPECT_DOUBLE_EQ(ReadFloatAttribute(u"<T FACTOR=\"1,25\"/>", u"FACTOR"), 1.25);
  QLocale::setDefault(saved);
}

TEST(CubeAttributeReading, CuttingAnAnswer) {
  const struct {
    const char *answer;
    const char *expected;
  } cases[] = {
      {"<STATIONLIST><STATION ID=\"1\"/></STATIONLIST>tail", "<STATION ID=\"1\"/>"},
      {"<STATIONLIST a=\"b\">x</STATIONLIST></STATIONLIST>", "x"},
      {"<STATIONLIST><STATION ID=\"1\"/>", ""}, // no closing tag: nothing
      {"no tag</STATIONLIST>", ""},             // the first ">" is the closing tag's
      {"no tag", ""},
      {"", ""},
  };
  // The cut takes what follows the first ">" up to the first closing tag. In the second case it
  // stops at the first of the two closing tags and gives "x".
  for (const auto &c : cases)
    EXPECT_EQ(CutAnswer(QString::fromUtf8(c.answer), u"</STATIONLIST>"),
              QString::fromUtf8(c.expected))
        << c.answer;
}

// -------------------------------------------------------------- questions

TEST_F(CubeTest, QuestionsWithAnswersRolesAndDroppedIDs) {
  auto cube = offlineCube();
  const QString text = QStringLiteral(
      "<QUESTIONLIST>"
      "<QUESTION ID=\"3\" NAME=\"Age\"><ANSWER ID=\"1\" NAME=\"15-24\"/>"
      "<ANSWER ID=\"2\" NAME=\"25+\"/></QUESTION>"
      "<QUESTION ID=\"52\" NAME=\"Dropped A\"><ANSWER ID=\"1\" NAME=\"x\"/></QUESTION>"
      "<QUESTION ID=\"-11\" NAME=\"Platform\"><ANSWER ID=\"1\" NAME=\"FM\"/>"
      "<ANSWER ID=\"9\" NAME=\"DAB\"/></QUESTION>"
      "<QUESTION ID=\"53\" NAME=\"Dropped B\"></QUESTION>"
      "<QUESTION ID=\"64\" NAME=\"Dropped C\"></QUESTION>"
      "<QUESTION ID=\"-9\" NAME=\"Audience\"></QUESTION>"
      "</QUESTIONLIST>");
  cube->ReadQuestions(text);
  // Of the six questions, 52, 53 and 64 are left out. That leaves 3, -11 and -9 in the order they
  // were read.
  ASSERT_EQ(cube->questions.Count(), 3);
  EXPECT_EQ(cube->questions.Items(0)->name, QStringLiteral("Age"));
  EXPECT_EQ(answerTexts(cube->questions.Items(0)), QStringList({"1=15-24", "2=25+"}));
  const TLocalTAVROQuestion *platform = cube->questions.Items(1);
  EXPECT_EQ(platform->ID, -11);
  // Question -11 gets a third answer, 7 "Any Digital", after the two it was sent.
  EXPECT_EQ(answerTexts(platform), QStringList({"1=FM", "9=DAB", "7=Any Digital"}));
  EXPECT_EQ(cube->questions.Items(2)->ID, -9);
  // Question -9 is kept even though it has no answers.
  EXPECT_TRUE(cube->questions.Items(2)->answers.IsEmpty());
}

TEST_F(CubeTest, QuestionAttributesAreReadFromTheElementsHead) {
  auto cube = offlineCube();
  // 160 characters of padding push NAME beyond the part of the question element that is searched,
  // so the name reads empty. ID comes before the padding and is still found. 100 characters do the
  // same to an answer's NAME.
  const QString padding(160, QLatin1Char('x'));
  const QString answerPadding(100, QLatin1Char('y'));
  const QString text =
      QStringLiteral("<QUESTION ID=\"4\" PAD=\"%1\" NAME=\"Too far\">"
                     "<ANSWER ID=\"1\" PAD=\"%2\" NAME=\"far\"/>"
                     "<ANSWER ID=\"2\" NAME=\"near\"/></QUESTION>"
                     "<QUESTION ID=\"5\" NAME=\"Unclosed\"><ANSWER ID=\"1\" NAME=\"lost\"/>")
          .arg(padding, answerPadding);
  cube->ReadQuestions(text);
  ASSERT_EQ(cube->questions.Count(), 2);
  EXPECT_EQ(cube->questions.Items(0)->ID, 4);
  EXPECT_EQ(cube->questions.Items(0)->name, QString());
  EXPECT_EQ(answerTexts(cube->questions.Items(0)), QStringList({"1=", "2=near"}));
  // Without its closing tag a question has no body and so no answers.
  EXPECT_EQ(cube->questions.Items(1)->name, QStringLiteral("Unclosed"));
  EXPECT_TRUE(cube->questions.Items(1)->answers.IsEmpty());
}

TEST(CubeQuestionListText, DecompressedUpToTheFirstZeroByteAsWindows1252) {
  // The byte 0xA3 comes out as U+00A3, as the expected text shows. The zero byte ends the text, so
  // the question after it is not read.
  const QByteArray plain = QByteArray("<QUESTION ID=\"1\" NAME=\"Spend \xA3\"></QUESTION>") +
                           QByteArray(1, '\0') + QByteArray("<QUESTION ID=\"2\" NAME=\"junk\">");
  // Containers made in either compression mode are opened by the same reader.
  for (TCompressMode mode : {TCompressMode::Good, TCompressMode::Fast}) {
    Tlzrw1 codec;
    codec.CompressMode = mode;
    const std::vector<std::uint8_t> packed = codec.Compress(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t *>(plain.constData()), size_t(plain.size())));
    const QString text = TLocalRadioCube::QuestionListText(
        QByteArray(reinterpret_cast<const char *>(packed.data()), qsizetype(packed.size())));
    EXPECT_EQ(text, QStringLiteral("<QUESTION ID=\"1\" NAME=\"Spend \u00A3\"></QUESTION>"));
  }
  // Bytes that are not a container throw ECodecError.
  EXPECT_THROW(TLocalRadioCube::QuestionListText(QByteArray("not a container")), ECodecError);
}

// --------------------------------------------------------------- stations

TEST_F(CubeTest, StationFieldsAsRead) {
  auto cube = offlineCube(QStringLiteral("{ME}"));
  // The category for IC7 is stored beforehand, so reading the station picks it up through its
  // industry code.
  TMyIniFile(QStringLiteral("stationcategories.ini"))
      .WriteString(QStringLiteral("Categories"), QStringLiteral("IC7"), QStringLiteral("Rock;"));
  cube->ReadStations(QStringLiteral(
      "<STATIONLIST>"
      "<STATION ID=\"7\" GUID=\"{S7}\" NAME=\" Radio &amp; Co \" INDUSTRYCODE=\"IC7\" "
      "FINGERPRINT=\"fp\" ISCOMMERCIAL=\"1\" ISNATIONAL=\"0\" TRADING=\"1\" SPONSORSHIP=\"2\" "
      "AIRTIME=\"3\" CREATOR=\"{OTHER}\" NOLONGERREPORTING=\"0\" PERIODICITY=\"4\" "
      "COMBIMAKEUPSTRING=\"1,2,\"/>"
      "<station id=\"8\" name=\"Lower\" isnational=\"1\"/>"
      "</STATIONLIST>"));
  // Tags are found by a search that minds letter case; only attribute
  // names are matched without it. The lower-case element is no station.
  ASSERT_EQ(cube->stations.Count(), 1);
  const TLocalStation *s = cube->stations.Items(0);
  EXPECT_EQ(s->ID, 7);
  EXPECT_EQ(s->GUID, QStringLiteral("{S7}"));
  // The name is trimmed and &amp; is decoded, unlike the raw value ReadAttribute returns.
  EXPECT_EQ(s->name, QStringLiteral("Radio & Co"));
  EXPECT_EQ(s->industryCode, QStringLiteral("IC7"));
  EXPECT_EQ(s->fingerprint, QStringLiteral("fp"));
  EXPECT_TRUE(s->commercial);
  EXPECT_FALSE(s->national);
  EXPECT_EQ(s->trading, 1);
  EXPECT_EQ(s->sponsorship, 2);
  EXPECT_EQ(s->airtime, 3);
  EXPECT_EQ(s->creator, QStringLiteral("{OTHER}"));
  EXPECT_TRUE(s->noLongerReporting); // the attribute's presence counts, not its value
  EXPECT_EQ(s->periodicity, 4);
  EXPECT_EQ(s->makeUpString, QStringLiteral("1,2,"));
  EXPECT_EQ(s->CategoryText(), QStringLiteral("Rock;"));
  // The display name ends in " (T)" here, while the stations of the next case, read without these
  // attributes, end in " (R)".
  EXPECT_EQ(s->DisplayName(), QStringLiteral("Radio & Co (T)"));
}

TEST_F(CubeTest, StationDefaultsAndFilters) {
  const QString list = QStringLiteral("<STATIONLIST>"
                                      "<STATION ID=\"1\" NAME=\"Zero code\" INDUSTRYCODE=\"0\"/>"
                                      "<STATION ID=\"2\" NAME=\"Plain\" INDUSTRYCODE=\"22\"/>"
                                      "</STATIONLIST>");
  const struct {
    const char *user;
    QStringList names;
  } cases[] = {
      {"1", {"Plain"}}, // user "1" drops industry code "0"
      {"{U}", {"Zero code", "Plain"}},
      {"", {}}, // no user, no stations
  };
  // User "1" drops the station with industry code "0", and an empty user reads no stations at all.
  for (const auto &c : cases) {
    auto cube = offlineCube(QString::fromUtf8(c.user));
    cube->ReadStations(list);
    QStringList names;
    for (const TLocalStation *s : cube->stations)
      names << s->name;
    EXPECT_EQ(names, c.names) << c.user;
    for (const TLocalStation *s : cube->stations) {
      EXPECT_EQ(s->creator, QString::fromUtf8(c.user)); // missing CREATOR: the user
      EXPECT_EQ(s->periodicity, 0);
      EXPECT_FALSE(s->noLongerReporting);
      EXPECT_EQ(s->DisplayName(), s->name + QStringLiteral(" (R)"));
    }
  }
}

TEST_F(CubeTest, AStationReadAgainIsKeptInPlaceAndNewOnesAppended) {
  auto cube = offlineCube();
  cube->ReadStations(QStringLiteral("<STATIONLIST><STATION ID=\"5\" NAME=\"A\"/>"
                                    "<STATION ID=\"9\" NAME=\"B\"/></STATIONLIST>"));
  TLocalStation *a = cube->stations.Items(0);
  const TCubeHandle handle = a->Handle();
  // The second answer renames 5, puts 3 between 5 and 9, and repeats 9.
  cube->ReadStations(QStringLiteral("<STATIONLIST><STATION ID=\"5\" NAME=\"A renamed\"/>"
                                    "<STATION ID=\"3\" NAME=\"C\"/>"
                                    "<STATION ID=\"9\" NAME=\"B\"/></STATIONLIST>"));
  ASSERT_EQ(cube->stations.Count(), 3);
  // Station 5 is the same object with the same handle and keeps the name "A", because a station
  // already held is not updated from a later answer with the same GUID.
  EXPECT_EQ(cube->stations.Items(0), a);
  EXPECT_EQ(a->name, QStringLiteral("A"));
  EXPECT_EQ(a->Handle(), handle);
  // The new station 3 is appended after 9 rather than placed where it stood in the answer, and the
  // ID table finds it there.
  EXPECT_EQ(cube->stations.Items(2)->name, QStringLiteral("C"));
  EXPECT_EQ(cube->stations.StationByID(3), cube->stations.Items(2));
}

// A colleague deleted combination 1001 and made a new one, which the
// service numbered 1001 as well (older services did): the reload shows the
// new one, not the old.
TEST_F(CubeTest, AReloadReplacesAStationWhoseGuidChanged) {
  auto cube = offlineCube();
  cube->ReadStations(QStringLiteral(
      "<STATIONLIST><STATION ID=\"5\" GUID=\"{S5}\" NAME=\"Standard\"/>"
      "<STATION ID=\"1001\" GUID=\"{OLD}\" NAME=\"Old combi\" COMBIMAKEUPSTRING=\"5,\"/>"
      "</STATIONLIST>"));
  const TCubeHandle old = cube->stations.StationByID(1001)->Handle();
  cube->ReadStations(QStringLiteral(
      "<STATIONLIST><STATION ID=\"5\" GUID=\"{S5}\" NAME=\"Standard\"/>"
      "<STATION ID=\"1001\" GUID=\"{NEW}\" NAME=\"New combi\" COMBIMAKEUPSTRING=\"5,\"/>"
      "</STATIONLIST>"));
  // ID 1001 comes back with a new GUID, so the station is replaced instead of updated, and the
  // count stays at 2.
  ASSERT_EQ(cube->stations.Count(), 2);
  const TLocalStation *now = cube->stations.StationByID(1001);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->GUID, QStringLiteral("{NEW}"));
  EXPECT_EQ(now->name, QStringLiteral("New combi"));
  // The old handle resolving to nothing shows that the old station object was destroyed.
  EXPECT_EQ(ResolveCubeHandle(old), nullptr) << "the old station is gone, not renamed";
}

TEST_F(CubeTest, StationWithAnIDOutsideTheTableIsKeptButNotFound) {
  auto cube = offlineCube();
  cube->ReadStations(QStringLiteral("<STATIONLIST><STATION ID=\"10000\" NAME=\"Big\"/>"
                                    "<STATION ID=\"-2\" NAME=\"Negative\"/>"
                                    "<STATION ID=\"9998\" NAME=\"Last\"/></STATIONLIST>"));
  // IDs 10000 and -2 each give one "bad id" message while being read; 9998 gives none.
  EXPECT_EQ(messages, QStringList({"bad id", "bad id"}));
  // All three stations are kept in the list, but the ID table only holds IDs it can index.
  ASSERT_EQ(cube->stations.Count(), 3);
  messages.clear();
  EXPECT_EQ(cube->stations.StationByID(10000), nullptr);
  EXPECT_EQ(cube->stations.StationByID(-2), nullptr);
  EXPECT_EQ(messages, QStringList({"10000 index out of range in station list",
                                   "-2 index out of range in station list"}));
  EXPECT_EQ(cube->stations.StationByID(9998)->name, QStringLiteral("Last"));
}

TEST_F(CubeTest, AHostileListOfBadIDsGivesAFewMessagesAndOneList) {
  auto cube = offlineCube();
  QString list = QStringLiteral("<STATIONLIST>");
  // A thousand IDs from 20000 up, all of them beyond the table.
  for (int i = 0; i < 1000; ++i)
    list += QStringLiteral("<STATION ID=\"%1\" NAME=\"S%1\"/>").arg(20000 + i);
  cube->ReadStations(list + QStringLiteral("</STATIONLIST>"));
  // The summary counts 997 more, so BadIDMessagesShown is 3 single messages.
  ASSERT_EQ(messages.size(), TLocalStationList::BadIDMessagesShown + 1)
      << messages.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(messages.front(), QStringLiteral("bad id"));
  EXPECT_TRUE(messages.back().startsWith(QStringLiteral("bad id: 997 more stations")));
  // The summary lists IDs starting at 20003 and closes with "and 947 more", which means 997 - 947
  // = 50 IDs are listed.
  EXPECT_TRUE(messages.back().contains(QStringLiteral("20003, 20004")));
  EXPECT_TRUE(messages.back().endsWith(QStringLiteral("and 947 more")));
  // All 1000 stations are still kept, even though none can be found by ID.
  EXPECT_EQ(cube->stations.Count(), 1000);
}

// -------------------------------------------------------------- audiences

TEST_F(CubeTest, AudiencesAndTheAnswersOfQuestionMinus9) {
  auto cube = offlineCube(QStringLiteral("{ME}"));
  cube->ReadQuestions(QStringLiteral(
      "<QUESTION ID=\"-9\" NAME=\"First\"><ANSWER ID=\"1\" NAME=\"old\"/></QUESTION>"
      "<QUESTION ID=\"-9\" NAME=\"Audience\"><ANSWER ID=\"1\" NAME=\"old\"/></QUESTION>"));
  cube->ReadAudiences(QStringLiteral(
      "<DEMOGRAPHICLIST>"
      "<DEMOGRAPHIC ID=\"11\" GUID=\"{A}\" OWNER=\"-1\" NAME=\"Adults 15+\" SELSTRING=\"1,0,1,~\"/>"
      "<DEMOGRAPHIC ID=\"12\" GUID=\"{B}\" NAME=\"No condition\"/>"
      "<DEMOGRAPHIC id=\"13\" owner=\"5\" GUID=\"{C}\" NAME=\"Lower\" SELSTRING=\"2,0,1,~\" "
      "CREATOR=\"{X}\"/>"
      "</DEMOGRAPHICLIST>"));
  // Of the three demographics, "No condition" has no SELSTRING and is dropped, leaving two.
  ASSERT_EQ(cube->audiences.Count(), 2);
  const TLocalDemographic *a = cube->audiences.Items(0);
  EXPECT_EQ(a->ID, 11);
  EXPECT_EQ(a->owner, -1);
  EXPECT_EQ(a->GUID, QStringLiteral("{A}"));
  EXPECT_EQ(a->selectionString, QStringLiteral("1,0,1,~"));
  // A missing CREATOR takes the cube's user, {ME}.
  EXPECT_EQ(a->creator, QStringLiteral("{ME}"));
  // ID and OWNER are read only when written in upper case.
  const TLocalDemographic *c = cube->audiences.Items(1);
  EXPECT_EQ(c->ID, 0);
  EXPECT_EQ(c->owner, 0);
  EXPECT_EQ(c->creator, QStringLiteral("{X}"));
  // Only the last question -9 gets the audiences as answers.
  EXPECT_EQ(answerTexts(cube->questions.Items(0)), QStringList({"1=old"}));
  // Each answer uses the audience's ID as code and its name, so the lower-case entry shows code 0.
  EXPECT_EQ(answerTexts(cube->questions.Items(1)), QStringList({"11=Adults 15+", "0=Lower"}));
}

TEST_F(CubeTest, AudienceReadingReplacesOrKeeps) {
  const QString one = QStringLiteral("<L><DEMOGRAPHIC ID=\"1\" NAME=\"One\" SELSTRING=\"s\"/></L>");
  auto cube = offlineCube();
  cube->ReadQuestions(QStringLiteral("<QUESTION ID=\"-9\" NAME=\"Audience\"></QUESTION>"));
  cube->ReadAudiences(one);
  cube->ReadAudiences(one);
  // Reading the same answer twice still gives one audience and one answer, because each read
  // replaces the lists instead of adding to them.
  EXPECT_EQ(cube->audiences.Count(), 1);
  EXPECT_EQ(cube->questions.Items(0)->answers.Count(), 1);
  // User "-1": the answers of -9 go, the audiences stay.
  cube->userGUID = QStringLiteral("-1");
  cube->ReadAudiences(QString());
  EXPECT_EQ(cube->audiences.Count(), 1);
  EXPECT_EQ(cube->questions.Items(0)->answers.Count(), 0);
  // An empty answer empties the list.
  cube->userGUID = QStringLiteral("{U}");
  cube->ReadAudiences(QString());
  EXPECT_EQ(cube->audiences.Count(), 0);
  // The name check finds nothing once the list is empty.
  EXPECT_TRUE(cube->AudienceNameExists(QStringLiteral("one")) == false);
}

// -------------------------------------------------------- question groups

TEST_F(CubeTest, QuestionGroupTree) {
  auto cube = offlineCube();
  // Groups hold subgroups, subgroups hold questions, and questions hold answers. The newline
  // between elements is read past.
  cube->ReadQuestionGroups(QStringLiteral(
      "<QUESTIONGROUPLIST>"
      "<QUESTIONGROUP ID=\"1\" NAME=\"People\">"
      "<QUESTIONSUBGROUP NAME=\"Basics\">"
      "<QUESTION ID=\"3\" NAME=\"Age\" SHORTNAME=\"Ag\"><ANSWER ID=\"1\" NAME=\"Young\"/>"
      "<ANSWER ID=\"2\" NAME=\"Old\"/></QUESTION>"
      "<QUESTION ID=\"4\" NAME=\"Sex\" SHORTNAME=\"Sx\"></QUESTION>\n"
      "</QUESTIONSUBGROUP>"
      "<QUESTIONSUBGROUP NAME=\"More\"><QUESTION ID=\"5\" NAME=\"Work\"></QUESTION>"
      "</QUESTIONSUBGROUP>"
      "</QUESTIONGROUP>"
      "<QUESTIONGROUP ID=\"2\" NAME=\"Empty\"></QUESTIONGROUP>"
      "</QUESTIONGROUPLIST>"));
  ASSERT_EQ(cube->questionGroups.Count(), 2);
  const TLocalQuestionGroup *g = cube->questionGroups.Items(0);
  EXPECT_EQ(g->ID, 1);
  EXPECT_EQ(g->name, QStringLiteral("People"));
  ASSERT_EQ(g->subGroups.Count(), 2);
  const TLocalQuestionSubGroup *basics = g->subGroups.Items(0);
  EXPECT_EQ(basics->name, QStringLiteral("Basics"));
  ASSERT_EQ(basics->questions.Count(), 2);
  EXPECT_EQ(basics->questions.Items(0)->shortName, QStringLiteral("Ag"));
  EXPECT_EQ(answerTexts(basics->questions.Items(0)), QStringList({"1=Young", "2=Old"}));
  EXPECT_EQ(basics->questions.Items(1)->name, QStringLiteral("Sex"));
  EXPECT_TRUE(basics->questions.Items(1)->answers.IsEmpty());
  EXPECT_EQ(g->subGroups.Items(1)->questions.Items(0)->ID, 5);
  // A group with an empty body has no subgroups.
  EXPECT_EQ(cube->questionGroups.Items(1)->subGroups.Count(), 0);

  // Reading again replaces the tree.
  cube->ReadQuestionGroups(QStringLiteral("<QUESTIONGROUPLIST></QUESTIONGROUPLIST>"));
  EXPECT_EQ(cube->questionGroups.Count(), 0);
}

// -------------------------------------------------------- day-part groups

QString dayPart(int id, const char *name, int monStart, const char *extra = "") {
  // Monday ends four segments after it starts, or at -1 when there is no start. extra adds
  // attributes just before "/>".
  return QStringLiteral("<DAYPART ID=\"%1\" NAME=\"%2\" MONDAYSTART=\"%3\" MONDAYEND=\"%4\"%5/>")
      .arg(id)
      .arg(QString::fromUtf8(name))
      .arg(monStart)
      .arg(monStart < 0 ? -1 : monStart + 4)
      .arg(QString::fromUtf8(extra));
}

TEST_F(CubeTest, DayPartGroupsTheirGUIDsAndQuestionMinus4) {
  auto cube = offlineCube();
  cube->ReadQuestions(QStringLiteral(
      "<QUESTION ID=\"-4\" NAME=\"Day parts\"><ANSWER ID=\"99\" NAME=\"old\"/></QUESTION>"));
  cube->ReadDayPartGroups(
      QStringLiteral("<DAYPARTGROUPS>"
                     "<DAYPARTGROUP ID=\"3\" NAME=\"Mine\" GUID=\"{G3}\" PERMANENT=\"1\" "
                     "USERID=\"42\">%1</DAYPARTGROUP>"
                     "<DAYPARTGROUP ID=\"4\" NAME=\"No GUID\"></DAYPARTGROUP>"
                     "<DAYPARTGROUP ID=\"5\" NAME=\"Borrowed\">%2</DAYPARTGROUP>"
                     "</DAYPARTGROUPS>")
          .arg(dayPart(31, "Breakfast", 8, " GUID=\"{D31}\" TUESDAYSTART=\"9\""),
               dayPart(51, "Late", 70, " GUID=\"{D51}\"")));
  ASSERT_EQ(cube->dayPartGroups.Count(), 3);
  // Group 3 keeps its own GUID, reads PERMANENT as a flag and reads USERID as a number.
  const TLocalDayPartGroup *g = cube->dayPartGroups.Items(0);
  EXPECT_EQ(g->GUID, QStringLiteral("{G3}"));
  EXPECT_TRUE(g->permanent);
  EXPECT_EQ(g->userID, 42);
  ASSERT_EQ(g->dayParts.Count(), 1);
  const TLocalDayPart *dp = g->dayParts.Items(0);
  EXPECT_EQ(dp->ID, 31);
  EXPECT_EQ(dp->GUID, QStringLiteral("{D31}"));
  EXPECT_EQ(dp->name, QStringLiteral("Breakfast"));
  EXPECT_EQ(dp->StartBand(0), 8);
  EXPECT_EQ(dp->EndBand(0), 12);
  EXPECT_EQ(dp->StartBand(1), 9);
  EXPECT_EQ(dp->EndBand(1), 0); // a missing segment attribute reads as 0
  // Group 4 has neither a GUID nor day parts and gets "{0000-000004}". Group 5 has no GUID of its
  // own and shows its day part's GUID, {D51}.
  EXPECT_EQ(cube->dayPartGroups.Items(1)->GUID, QStringLiteral("{0000-000004}"));
  EXPECT_EQ(cube->dayPartGroups.Items(2)->GUID, QStringLiteral("{D51}"));
  // Question -4's old answer 99 is replaced by one answer per group, with the group ID as code and
  // the group name as name.
  EXPECT_EQ(answerTexts(cube->questions.Items(0)),
            QStringList({"3=Mine", "4=No GUID", "5=Borrowed"}));

  // Without a user nothing is read, and question -4 keeps its answers.
  cube->userGUID.clear();
  cube->ReadDayPartGroups(QStringLiteral("<DAYPARTGROUPS></DAYPARTGROUPS>"));
  EXPECT_EQ(cube->dayPartGroups.Count(), 0);
  EXPECT_EQ(cube->questions.Items(0)->answers.Count(), 3);
}

TEST_F(CubeTest, DayPartsAreSortedByTheirStartSegments) {
  auto cube = offlineCube();
  // The Monday starts are -1, 12, 8, 40 and 40.
  cube->ReadDayPartGroups(
      QStringLiteral("<DAYPARTGROUPS><DAYPARTGROUP ID=\"1\" NAME=\"G\">%1%2%3%4%5"
                     "</DAYPARTGROUP></DAYPARTGROUPS>")
          .arg(dayPart(1, "No Monday", -1), dayPart(2, "Twelve", 12), dayPart(3, "Eight", 8),
               dayPart(4, "b same", 40), dayPart(5, "A same", 40)));
  // The keys are 100 plus the Monday start, compared as text, so 99 from the missing start sorts
  // after 140. The two starts of 40 are ordered by name.
  QStringList names;
  for (const TLocalDayPart *dp : cube->dayPartGroups.Items(0)->dayParts)
    names << dp->name;
  // 108 < 112 < 140 (names compared without case) < 99.
  EXPECT_EQ(names, QStringList({"Eight", "Twelve", "A same", "b same", "No Monday"}));
}

// ------------------------------------------------------ time bands, surveys

TEST_F(CubeTest, TimeBands) {
  const QLocale saved;
  QLocale::setDefault(QLocale::c());
  auto cube = offlineCube();
  // With the C locale the factors read with a decimal point.
  cube->ReadTimeBands(QStringLiteral(
      "<TIMEBANDLIST><TIMEBAND ID=\"0\" NAME=\"04:00\" START=\"400\" DURATION=\"30\" "
      "FACTOR=\"0.5\"/><TIMEBAND ID=\"1\" NAME=\"04:30\" START=\"430\" DURATION=\"30\" "
      "FACTOR=\"2\"/></TIMEBANDLIST>"));
  ASSERT_EQ(cube->timeBands.Count(), 2);
  EXPECT_EQ(cube->timeBands.Items(1)->ID, 1);
  EXPECT_EQ(cube->timeBands.Items(1)->name, QStringLiteral("04:30"));
  EXPECT_EQ(cube->timeBands.Items(1)->start, 430);
  EXPECT_EQ(cube->timeBands.Items(1)->duration, 30);
  EXPECT_DOUBLE_EQ(cube->timeBands.Items(0)->factor, 0.5);
  // A factor that is not a number throws ECubeError from the float reader, and the exception
  // leaves ReadTimeBands.
  EXPECT_THROW(cube->ReadTimeBands(QStringLiteral(
                   "<TIMEBANDLIST><TIMEBAND ID=\"2\" FACTOR=\"half\"/></TIMEBANDLIST>")),
               ECubeError);
  QLocale::setDefault(saved);
}

TEST_F(CubeTest, SurveysComeNewestFirst) {
  auto cube = offlineCube();
  // Surveys end up ordered by ID from highest to lowest: 15, 12, 3.
  cube->ReadSurveys(QStringLiteral("<SURVEYLIST>"
                                   "<SURVEY ID=\"12\" NAME=\"Survey 12\" IDENT=\"S12\"/>"
                                   "<SURVEY ID=\"15\" NAME=\"Spring, late\" IDENT=\"S15\"/>"
                                   "<SURVEY ID=\"3\" NAME=\"Old\" IDENT=\"S3\"/>"
                                   "</SURVEYLIST>"));
  ASSERT_EQ(cube->surveys.Count(), 3);
  const TLocalSurvey *s = cube->surveys.Items(0);
  EXPECT_EQ(s->ID, 15);
  EXPECT_EQ(s->name, QStringLiteral("Spring"));     // up to the comma
  EXPECT_EQ(s->ident, QStringLiteral(" late,S15")); // the rest joins the ident
  EXPECT_EQ(cube->surveys.Items(1)->ID, 12);
  EXPECT_EQ(cube->surveys.Items(1)->ident, QStringLiteral("S12"));
  EXPECT_EQ(cube->surveys.Items(2)->ID, 3);
}

} // namespace
} // namespace tavro
