// The audience model: editing, the selection string both ways, the English
// sentence and the explanation.

#include "audience_fixture.h"
#include "audiences/temp_demo.h"
#include "qt_gtest_printers.h"

#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

class TempDemoTest : public testing::Test {
protected:
  AudienceCube c;
  TLocalRadioCube &cube = c.cube;
};

TEST_F(TempDemoTest, AnswersAddAndRemoveKeepingOtherConditions) {
  TTempDemo demo(cube);
  TTempOrPart &part = demo.LastPart();
  part.AddAnswer(c.region, c.Answer(c.region, 3));
  EXPECT_EQ(part.CubeText(), "12,3,3,3,0,~");
  part.AddAnswer(c.region, c.Answer(c.region, 5));
  EXPECT_EQ(part.CubeText(), "12,3,3,3,7,3,5,~");
  part.AddAnswer(c.region, c.Answer(c.region, 5)); // already chosen: no change
  EXPECT_EQ(part.CubeText(), "12,3,3,3,7,3,5,~");
  part.SetRange(c.age, QStringLiteral("><"), QStringLiteral("15"), QStringLiteral("44"));
  part.RemoveAnswer(c.region, c.Answer(c.region, 3));
  EXPECT_EQ(part.CubeText(), "12,5,5,5,7,5,~6,15,15,44,5,~");
  part.RemoveAnswer(c.region, c.Answer(c.region, 5));
  EXPECT_EQ(part.CubeText(), "6,15,15,44,5,~");
  part.RemoveAnswer(c.region, c.Answer(c.region, 5)); // no condition: nothing happens
  EXPECT_EQ(demo.CubeText(), "6,15,15,44,5,~");
}

TEST_F(TempDemoTest, SetRangeRules) {
  TTempDemo demo(cube);
  TTempOrPart &part = demo.LastPart();
  part.SetRange(c.age, QStringLiteral("><"), QStringLiteral("15"), QString());
  EXPECT_EQ(part.CubeText(), "6,15,15,15,5,~");
  part.SetRange(c.age, QStringLiteral("<>"), QStringLiteral("20"), QStringLiteral("30"));
  EXPECT_EQ(part.CubeText(), "6,20,20,30,6,~") << "updated in place, not appended";
  part.SetRange(c.age, QStringLiteral("><"), QString(), QString());
  EXPECT_TRUE(part.IsEmpty());
  EXPECT_THROW(part.SetRange(c.age, QStringLiteral("Between"), QStringLiteral("1"), {}),
               ESelectionError);
}

TEST_F(TempDemoTest, SeveralPartsAndEmptyLastPart) {
  TTempDemo demo(cube);
  demo.LastPart().SetRange(c.age, QStringLiteral("><"), QStringLiteral("15"), QStringLiteral("99"));
  demo.AddPart().AddAnswer(c.region, c.Answer(c.region, 3));
  EXPECT_EQ(demo.CubeText(), "(6,15,15,99,5,~)#(12,3,3,3,0,~)");
  EXPECT_EQ(demo.EnglishText(), "(AGE is between 15 and 99) or (REGION is = North)");
  demo.AddPart();
  EXPECT_EQ(demo.CubeText(), "(6,15,15,99,5,~)#(12,3,3,3,0,~)#()");
  EXPECT_EQ(demo.EnglishText(), "(AGE is between 15 and 99) or (REGION is = North) or ()");
}

// Selection strings read with Parse: the text written back and the
// English sentence.
struct ParseCase {
  const char *input;
  const char *cubeText;
  const char *finalText;
  const char *english;
};

class ParseTable : public TempDemoTest, public testing::WithParamInterface<ParseCase> {};

TEST_P(ParseTable, ReadsAndWritesBack) {
  const ParseCase &p = GetParam();
  TTempDemo demo(cube);
  demo.Parse(QString::fromLatin1(p.input));
  EXPECT_EQ(demo.CubeText(), QString::fromLatin1(p.cubeText));
  EXPECT_EQ(demo.FinalText(), QString::fromLatin1(p.finalText));
  EXPECT_EQ(demo.EnglishText(), QString::fromLatin1(p.english));
}

INSTANTIATE_TEST_SUITE_P(
    Strings, ParseTable,
    testing::Values(
        // The default audience of a new report.
        ParseCase{"6,15,15,99,5,~", "6,15,15,99,5,~", "6,15,15,99,5,~", "AGE is between 15 and 99"},
        // ">=" and ">" set high to 99, "<" and "<=" set low to 0.
        ParseCase{"6,35,35,50,3,~", "6,35,35,99,3,~", "6,35,35,99,3,~", "AGE is >= 35"},
        ParseCase{"6,35,35,50,1,~", "6,35,35,99,1,~", "6,35,35,99,1,~", "AGE is > 35"},
        ParseCase{"6,35,35,50,2,~", "6,0,0,50,2,~", "6,0,0,50,2,~", "AGE is < 0"},
        ParseCase{"6,35,35,50,4,~", "6,0,0,50,4,~", "6,0,0,50,4,~", "AGE is <= 0"},
        // Field 3 is not read: the low value is written twice.
        ParseCase{"6,15,0,99,5,~", "6,15,15,99,5,~", "6,15,15,99,5,~", "AGE is between 15 and 99"},
        // "=" names the answer; on a question with fewer than two answers the value.
        ParseCase{"2,2,2,2,0,~", "2,2,2,2,0,~", "2,2,2,2,0,~", "SEX is = Female"},
        ParseCase{"20,1,1,1,0,~", "20,1,1,1,0,~", "20,1,1,1,0,~", "INCOME is = 1"},
        ParseCase{"2,1,1,1,6,~", "2,1,1,1,6,~", "2,1,1,1,6,~", "SEX is <> 1"},
        // Codes the question has no answer for stay with the condition.
        ParseCase{"2,9,9,9,0,~", "2,9,9,9,0,~", "2,9,9,9,0,~", "SEX is = 9"},
        ParseCase{"12,3,3,3,7,3,99,5,~", "12,3,3,3,7,3,5,99,~", "12,3,3,3,7,3,5,99,~",
                  "REGION is North or South or answer 99"},
        // "in": answers in the string's order, each written once.
        ParseCase{"12,7,7,7,7,7,3,7,~", "12,7,7,7,7,7,3,~", "12,7,7,7,7,7,3,~",
                  "REGION is Wales or North or Wales"},
        ParseCase{"12,3,3,3,7,3,5,~2,1,1,1,0,~", "12,3,3,3,7,3,5,~2,1,1,1,0,~",
                  "12,3,3,3,7,3,5,~2,1,1,1,0,~", "REGION is North or South and SEX is = Male"},
        // Two parts, one of them empty.
        ParseCase{"(6,15,15,99,5,~)#(12,3,3,3,0,~)", "(6,15,15,99,5,~)#(12,3,3,3,0,~)",
                  "(6,15,15,99,5,~)#(12,3,3,3,0,~)",
                  "(AGE is between 15 and 99) or (REGION is = North)"},
        ParseCase{"(2,2,2,2,0,~)#()", "(2,2,2,2,0,~)#()", "(2,2,2,2,0,~)#()",
                  "(SEX is = Female) or ()"},
        // Listening place and platform: kept by CubeText, left to the
        // builder by FinalText; the listening place has no English.
        ParseCase{"6,15,15,99,5,~-5,8,8,8,0,~-11,7,7,7,0,~",
                  "6,15,15,99,5,~-5,8,8,8,0,~-11,7,7,7,0,~", "6,15,15,99,5,~",
                  "AGE is between 15 and 99 and Platform is = Any Digital"},
        // Station and day-part entries stay where they stand.
        ParseCase{"6,15,15,99,5,~-5,1,1,1,0,~-1,{S-1},0,0,~-101,{S-2},0,0,~-102,{D-1},0,0,~",
                  "6,15,15,99,5,~-5,1,1,1,0,~-1,{S-1},0,0,~-101,{S-2},0,0,~-102,{D-1},0,0,~",
                  "6,15,15,99,5,~-1,{S-1},0,0,~-101,{S-2},0,0,~-102,{D-1},0,0,~",
                  "AGE is between 15 and 99"},
        // Extras after the closing parenthesis of several parts.
        ParseCase{"(6,15,15,99,5,~)#(2,1,1,1,0,~)-5,2,2,2,0,~-1,{S-1},0,0,~",
                  "(6,15,15,99,5,~)#(2,1,1,1,0,~)-5,2,2,2,0,~-1,{S-1},0,0,~",
                  "(6,15,15,99,5,~)#(2,1,1,1,0,~)-1,{S-1},0,0,~",
                  "(AGE is between 15 and 99) or (SEX is = Male)"},
        // A question the cube does not have is kept as it was written.
        ParseCase{"77,4,9,4,0,~6,15,15,99,5,~", "77,4,9,4,0,~6,15,15,99,5,~",
                  "77,4,9,4,0,~6,15,15,99,5,~",
                  "question 77 is not in this survey and AGE is between 15 and 99"},
        // The empty string is an empty audience.
        ParseCase{"", "", "", ""}));

TEST_F(TempDemoTest, ParseTakesTheFirstQuestionOfANumber) {
  TTempDemo demo(cube);
  demo.Parse(QStringLiteral("12,3,3,3,0,~"));
  ASSERT_EQ(demo.Part(0).Count(), 1);
  EXPECT_EQ(demo.Part(0).Conditions()[0].question, c.region);
  EXPECT_EQ(demo.Part(0).Conditions()[0].answers.size(), 1u);
}

TEST_F(TempDemoTest, ParsedAudiencesCanBeEdited) {
  TTempDemo demo(cube);
  demo.Parse(QStringLiteral("(6,15,15,99,5,~)#(12,3,3,3,0,~)-102,{D-1},0,0,~"));
  demo.LastPart().AddAnswer(c.region, c.Answer(c.region, 7));
  demo.LastPart().RemoveAnswer(c.region, c.Answer(c.region, 3));
  EXPECT_EQ(demo.CubeText(), "(6,15,15,99,5,~)#(12,7,7,7,7,7,~)-102,{D-1},0,0,~");
}

// Strings Parse refuses, with the model left as it was.
class ParseErrors : public TempDemoTest, public testing::WithParamInterface<const char *> {};

TEST_P(ParseErrors, RefusesAndKeepsTheModel) {
  TTempDemo demo(cube);
  demo.Parse(QStringLiteral("(6,15,15,99,5,~)#(2,1,1,1,0,~)"));
  try {
    demo.Parse(QString::fromLatin1(GetParam()));
    FAIL() << "no error for " << GetParam();
  } catch (const ESelectionError &e) {
    EXPECT_FALSE(e.Message().isEmpty());
  }
  EXPECT_EQ(demo.CubeText(), "(6,15,15,99,5,~)#(2,1,1,1,0,~)");
}

INSTANTIATE_TEST_SUITE_P(Strings, ParseErrors,
                         testing::Values("x,15,15,99,5,~",      // question
                                         "6,15,15,99,five,~",   // operator
                                         "6,15,15,99,9,~",      // operator out of range
                                         "6,fifteen,15,99,5,~", // low
                                         "6,15,15,,5,~",        // high
                                         "12,3,3,3,7,3,x,~",    // answer code
                                         "6,15,15,99,~",        // too few fields
                                         "6,15,15,99,5,",       // no "~"
                                         "6,15,15,99,5,~7",     // text after the last "~"
                                         "-1,,0,0,~",           // station entry without GUID
                                         "(6,15,15,99,5,~)#12,3,3,3,0,~",
                                         "(6,15,15,99,5,~#(2,1,1,1,0,~)",
                                         "(6,15,15,99,5,~)#(2,1,1,1,0,~)-5,x,x,x,0,~"));

TEST_F(TempDemoTest, ExplainsEachConditionOnALine) {
  EXPECT_EQ(ExplainSelection(cube, QStringLiteral("6,15,15,99,5,~2,2,2,2,0,~12,3,3,3,7,5,3,~")),
            "AGE between 15 and 99\nSEX = Female\nREGION in North,South");
  EXPECT_EQ(ExplainSelection(cube, QStringLiteral("(6,15,15,99,5,~)#(20,1,1,1,0,~)")),
            "AGE between 15 and 99\n\r or \n\rINCOME = Any");
  EXPECT_EQ(ExplainSelection(cube, QStringLiteral("  6,35,35,99,3,~  ")), "AGE >= 35");
  // Extras after the closing parenthesis are explained with the last part.
  EXPECT_EQ(ExplainSelection(cube, QStringLiteral("(6,15,15,99,5,~)#(2,1,1,1,0,~)-11,2,2,2,0,~")),
            "AGE between 15 and 99\n\r or \n\rSEX = Male\nPlatform = DAB");
}

TEST_F(TempDemoTest, ExplanationPassesOverWhatItCannotRead) {
  // An unknown question and a field that is not a number.
  EXPECT_EQ(ExplainSelection(cube, QStringLiteral("77,1,1,1,0,~6,15,15,99,5,~")),
            "AGE between 15 and 99");
  EXPECT_EQ(ExplainSelection(cube, QStringLiteral("6,15,15,99,5,~6,x,x,x,x,~")),
            "AGE between 15 and 99\nAGE between 15 and 99")
      << "values not read keep those of the condition before";
  EXPECT_EQ(ExplainSelection(cube, QStringLiteral("garbage")), "");
  EXPECT_EQ(ExplainSelection(cube, QStringLiteral("6,15,15,99,5,~-1,{S-1},0,0,~-102,{D-1},0,0,~"
                                                  "-101,{nowhere},0,0,~")),
            "AGE between 15 and 99\nListeners to Radio One\nDaypart Breakfast");
}

} // namespace
