// The audience builder's rules without its window: question tabs from the
// question settings, box sizes and places, range texts, extras and the OK
// rule.

#include "audience_fixture.h"
#include "audiences/audience_builder.h"
#include "qt_gtest_printers.h"

#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// Only the [QuestionTabs] section counts. In "Who", the empty item, 99 and -5 give no question,
// leaving 6 and 2. "&amp;" in a key becomes "&", and "Empty=" still makes a tab with no questions.
TEST(QuestionTabs, ReadInFileOrderSkippingWhatCannotStandOnATab) {
  AudienceCube f;
  // As the service sends it: %xx-escaped; "=" in a key and "&amp;" decoded.
  const QString text =
      QStringLiteral("[TerminationDates]%0D%0Ax=1%0D%0A[QuestionTabs]%0D%0AWho=6,2,,99,-5,%0D%0A"
                     "Where &amp; how=12, 20%0D%0AEmpty=%0D%0A");
  const std::vector<TQuestionTab> tabs = ReadQuestionTabs(text, f.cube);
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_EQ(tabs[0].caption, QStringLiteral("Who"));
  EXPECT_EQ(tabs[0].questions, (std::vector<TLocalTAVROQuestion *>{f.age, f.sex}));
  EXPECT_EQ(tabs[1].caption, QStringLiteral("Where & how"));
  EXPECT_EQ(tabs[1].questions, (std::vector<TLocalTAVROQuestion *>{f.region, f.income}));
  EXPECT_TRUE(tabs[2].questions.empty());
  // No text means no tabs.
  EXPECT_TRUE(ReadQuestionTabs(QString(), f.cube).empty());
}

TEST(QuestionBoxes, SizesAndPlaces) {
  // 14 gives 230 wide, 15 to 24 give 160 by 140, and from 25 the height drops to 100.
  EXPECT_EQ(QuestionBoxSize(14), QSize(230, 140));
  EXPECT_EQ(QuestionBoxSize(15), QSize(160, 140));
  EXPECT_EQ(QuestionBoxSize(24), QSize(160, 140));
  EXPECT_EQ(QuestionBoxSize(25), QSize(160, 100));
  // Three boxes of 160 fit a tab 480 wide only twice in a row.
  const std::vector<QRect> places = FlowQuestionBoxes(3, QSize(160, 140), 480);
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[0], QRect(10, 4, 160, 140));
  EXPECT_EQ(places[1], QRect(172, 4, 160, 140));
  EXPECT_EQ(places[2], QRect(10, 148, 160, 140));
  // A tab narrower than a box still gets one box per row.
  const std::vector<QRect> narrow = FlowQuestionBoxes(2, QSize(160, 140), 50);
  EXPECT_EQ(narrow[1].topLeft(), QPoint(10, 148));
}

TEST(QuestionBoxes, NewspaperCaptionsLoseTheirPrefix) {
  TLocalTAVROQuestion q;
  q.name = QStringLiteral("Newspapers: Daily Record");
  EXPECT_EQ(QuestionBoxCaption(q), QStringLiteral("Daily Record"));
  q.name = QStringLiteral("Social Grade");
  EXPECT_EQ(QuestionBoxCaption(q), QStringLiteral("Social Grade"));
}

struct RangeCase {
  const char *text;
  const char *value;
};

class RangeEditTest : public testing::TestWithParam<RangeCase> {};

// Only leading digits count: a sign or blank first gives "0", and "007" loses its zeros.
TEST_P(RangeEditTest, KeepsTheLeadingNumber) {
  EXPECT_EQ(RangeEditValue(QString::fromUtf8(GetParam().text)),
            QString::fromUtf8(GetParam().value));
}

INSTANTIATE_TEST_SUITE_P(Cases, RangeEditTest,
                         testing::Values(RangeCase{"12abc", "12"}, RangeCase{"", "0"},
                                         RangeCase{"abc", "0"}, RangeCase{"007", "7"},
                                         RangeCase{"99", "99"}, RangeCase{"-5", "0"},
                                         RangeCase{" 5", "0"}));

TEST(BuilderExtras, EachChoiceWritesItsEntryInOrder) {
  TBuilderExtras e;
  // Default extras write nothing.
  EXPECT_EQ(ExtrasText(e), QString());
  e.listeningPlace = 2; // At Work/Elsewhere
  EXPECT_EQ(ExtrasText(e), QStringLiteral("-5,8,8,8,0,~"));
  e.listeningPlace = 3;
  e.platform = 7;
  // Each choice's entry is written in a fixed order: place (-5), platform (-11), listen to (-1),
  // don't listen to (-101), daypart (-102).
  EXPECT_EQ(ExtrasText(e), QStringLiteral("-5,2,2,2,0,~-11,7,7,7,0,~"));
  e.listeningPlace = 1;
  e.platform = 0;
  e.listenToGuid = QStringLiteral("{S-1}");
  e.dontListenToGuid = QStringLiteral("{S-2}");
  e.dayPartGuid = QStringLiteral("{D-1}");
  EXPECT_EQ(ExtrasText(e),
            QStringLiteral("-5,1,1,1,0,~-1,{S-1},0,0,~-101,{S-2},0,0,~-102,{D-1},0,0,~"));
}

// One selection without parts and one with "(...)#(...)" parts: TakeExtras pulls out the trailing
// entries, and BuilderSelection puts each back once, giving the text unchanged.
TEST(BuilderExtras, ALoadedStringsExtrasChooseTheBottomRowAndAreWrittenOnce) {
  AudienceCube f;
  for (const QString &selection :
       {QStringLiteral("2,1,1,1,0,~-5,8,8,8,0,~-11,7,7,7,0,~-1,{S-1},0,0,~-102,{D-1},0,0,~"),
        QStringLiteral("(2,1,1,1,0,~)#(12,3,3,3,0,~)-5,8,8,8,0,~-11,7,7,7,0,~-1,{S-1},0,0,~"
                       "-102,{D-1},0,0,~")}) {
    SCOPED_TRACE(selection.toStdString());
    TTempDemo demo(f.cube);
    demo.Parse(selection);
    const TBuilderExtras e = TakeExtras(demo);
    EXPECT_EQ(e.listeningPlace, 2);
    EXPECT_EQ(e.platform, 7);
    EXPECT_EQ(e.listenToGuid, QStringLiteral("{S-1}"));
    EXPECT_EQ(e.dayPartGuid, QStringLiteral("{D-1}"));
    EXPECT_TRUE(e.dontListenToGuid.isEmpty());
    EXPECT_EQ(BuilderSelection(demo, e), selection);
  }
}

// Going by the cases: name, string, whether the audience is new, whether the name is taken; a
// taken name blocks only a new audience.
TEST(BuilderOk, NeedsANameAStringAndForANewAudienceAFreeName) {
  EXPECT_TRUE(
      CanAcceptAudience(QStringLiteral("A"), QStringLiteral("6,15,15,99,5,~"), true, false));
  EXPECT_FALSE(CanAcceptAudience(QString(), QStringLiteral("6,15,15,99,5,~"), true, false));
  // Blanks alone are no name (the service would refuse it after the work).
  EXPECT_FALSE(
      CanAcceptAudience(QStringLiteral("   "), QStringLiteral("6,15,15,99,5,~"), false, false));
  EXPECT_FALSE(CanAcceptAudience(QStringLiteral("A"), QString(), true, false));
  EXPECT_FALSE(CanAcceptAudience(QStringLiteral("A"), QStringLiteral("x"), true, true));
  EXPECT_TRUE(CanAcceptAudience(QStringLiteral("A"), QStringLiteral("x"), false, true));
}

} // namespace
