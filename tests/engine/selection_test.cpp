// Selection strings and XML fragments as the analyser writes them.

#include "server/engine/selection.h"

#include <gtest/gtest.h>

using namespace tavro::engine;

namespace {

// Each case gives the expected number of parts and of conditions in each part. The empty string
// parses to no parts. Conditions after the last bracketed part are added to every part, so in the
// fifth case each of the two parts has its own condition plus two extras, 3 in all.
TEST(Selection, ParsesConditionsPartsAndExtras) {
  struct TCase {
    std::string text;
    std::size_t parts;
    std::vector<std::size_t> conditionsPerPart;
  };
  for (const TCase &c : std::vector<TCase>{
           {"", 0, {}},
           {"6,15,15,99,5,~", 1, {1}},
           {"6,15,15,99,5,~7,2,2,2,0,~", 1, {2}},
           {"(6,15,15,99,5,~)#(12,3,3,3,0,~)", 2, {1, 1}},
           {"(6,15,15,99,5,~)#()", 2, {1, 0}},
           // extras after the last part hold for every part
           {"(7,1,1,1,0,~)#(6,15,15,34,5,~)-5,1,1,1,0,~-1,{S-1},0,0,~", 2, {3, 3}},
           {"9,0,0,0,7,1,3,~-102,{D-1},0,0,~", 1, {2}},
       }) {
    // All cases share one loop, so the trace tags any failure with the string that caused it.
    SCOPED_TRACE(c.text);
    TSelection s = ParseSelection(c.text, "test");
    // This is an ASSERT rather than an EXPECT, so a wrong part count ends the test before parts or
    // conditionsPerPart is indexed past its end.
    ASSERT_EQ(s.parts.size(), c.parts);
    for (std::size_t k = 0; k < c.parts; ++k)
      EXPECT_EQ(s.parts[k].conditions.size(), c.conditionsPerPart[k]);
  }
}

// For the first condition, Holds must accept every value in pass and reject every value in fail.
// With 15,15,99 and code 5, both 15 and 99 pass while 14 and 100 fail, so both bounds are
// inclusive.
TEST(Selection, OperatorsAndValueRules) {
  struct TCase {
    std::string text;
    std::vector<long> pass, fail;
  };
  for (const TCase &c : std::vector<TCase>{
           {"6,15,15,99,5,~", {15, 40, 99}, {14, 100}},
           {"6,30,30,30,0,~", {30}, {29, 31}},
           {"6,30,30,5,1,~", {31, 150}, {30}}, // ">" keeps low, high becomes 99
           {"6,30,30,40,2,~", {0, 39}, {40}},  // "<" compares with high
           {"6,30,30,5,3,~", {30}, {29}},
           {"6,30,30,40,4,~", {40}, {41}},
           {"6,30,30,30,6,~", {29, 31}, {30}},
           {"9,0,0,0,7,1,3,3,~", {1, 3}, {2, 0}},
       }) {
    SCOPED_TRACE(c.text);
    // at() throws when the string yields no part or no condition, so such a case fails instead of
    // reading out of range.
    const TCondition k = ParseSelection(c.text, "test").parts.at(0).conditions.at(0);
    for (long v : c.pass)
      EXPECT_TRUE(k.Holds(v)) << v;
    for (long v : c.fail)
      EXPECT_FALSE(k.Holds(v)) << v;
  }
  // The list form repeats 3, yet values holds 1 and 3 once each, in their first order.
  auto in = ParseSelection("9,0,0,0,7,1,3,3,~", "test").parts[0].conditions[0];
  EXPECT_EQ(in.values, (std::vector<long>{1, 3})) << "each code once";
  // A negative question keeps its second field as a GUID string instead of a number.
  auto marker = ParseSelection("-101,{S-9},0,0,~", "test").parts[0].conditions[0];
  EXPECT_EQ(marker.question, kQNotStation);
  EXPECT_EQ(marker.guid, "{S-9}");
}

// Every string here must raise ERequestError. They cover a missing or lone ~, a non-numeric field,
// too few fields, code 8 in the fifth field, unbalanced or doubled brackets, parts not joined by
// #, and an empty second field.
TEST(Selection, MalformedStringsAreRefused) {
  for (const char *bad : {"6,15,15,99,5,", "x,1,1,1,0,~", "6,15,15,99,~", "6,1,1,1,8,~",
                          "(6,1,1,1,0,~", "(6,1,1,1,0,~)(7,1,1,1,0,~)", "6,1,1,1,0,~)",
                          "((6,1,1,1,0,~))", "9,0,0,0,7,a,~", "-1,,0,0,~", "~"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseSelection(bad, "the audience"), ERequestError);
  }
}

// Conjoin pairs each part of a with each part of b, giving 2 × 3 = 6 parts of two conditions each.
// An empty left side gives b's three parts unchanged instead of none.
TEST(Selection, ConjoinJoinsEveryPairOfParts) {
  TSelection a = ParseSelection("(7,1,1,1,0,~)#(7,2,2,2,0,~)", "a");
  TSelection b = ParseSelection("(8,1,1,1,0,~)#(8,2,2,2,0,~)#(8,3,3,3,0,~)", "b");
  TSelection c = Conjoin(a, b);
  ASSERT_EQ(c.parts.size(), 6u);
  for (const auto &p : c.parts)
    EXPECT_EQ(p.conditions.size(), 2u);
  EXPECT_EQ(Conjoin(TSelection{}, b).parts.size(), 3u);
}

TEST(Elements, AttributesQuotesAndSelectedMark) {
  // NAME holds unescaped quotes, so its value must run up to the quote that precedes the next
  // attribute.
  auto aud = ReadElements("<DEMOGRAPHICLIST><DEMOGRAPHIC GUID=\"{A}\" NAME=\"Say \"hi\" there\" "
                          "SELSTRING=\"(7,1,1,1,0,~)#(7,2,2,2,0,~)\"/></DEMOGRAPHICLIST>",
                          "DEMOGRAPHIC", "list");
  ASSERT_EQ(aud.size(), 1u);
  // Looking up "guid" finds GUID, so attribute names match regardless of case.
  EXPECT_EQ(aud[0].Attr("guid"), "{A}");
  EXPECT_EQ(aud[0].AudienceName(), "Say \"hi\" there");
  EXPECT_EQ(aud[0].LastAttr("SELSTRING"), "(7,1,1,1,0,~)#(7,2,2,2,0,~)");
  // As Get_DemographicList2 writes it: CREATOR after SELSTRING.
  for (const char *creator : {" CREATOR=\"{U-1}\"", " CREATOR=\"0\"", "  creator=\"\" "}) {
    SCOPED_TRACE(creator);
    auto listed = ReadElements(std::string("<DEMOGRAPHIC ID=\"3\" GUID=\"{A}\" OWNER=\"-1\" "
                                           "NAME=\"Say \"hi\" there\" SELSTRING=\"7,1,1,1,0,~\"") +
                                   creator + "/>",
                               "DEMOGRAPHIC", "the audience");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].LastAttr("SELSTRING"), "7,1,1,1,0,~");
    EXPECT_EQ(listed[0].AudienceName(), "Say \"hi\" there");
  }

  auto parts = ReadElements("<DAYPARTGROUP><DAYPART ID=\"1\" NAME=\"A\"/><DAYPART ID=\"2\" "
                            "NAME=\"B\" SELECTED/></DAYPARTGROUP>",
                            "DAYPART", "group");
  // The DAYPARTGROUP tag begins with "DAYPART" but must not count as one of the elements.
  ASSERT_EQ(parts.size(), 2u) << "DAYPARTGROUP is not a DAYPART";
  EXPECT_FALSE(parts[0].selected);
  // A bare SELECTED with no value sets selected.
  EXPECT_TRUE(parts[1].selected);
  EXPECT_EQ(parts[1].Attr("NAME"), "B");

  // Empty text gives an empty result. Non-empty text with no matching element, or with an unclosed
  // element, throws.
  EXPECT_TRUE(ReadElements("", "STATION", "x").empty());
  EXPECT_THROW(ReadElements("<STATIONLIST></STATIONLIST>", "STATION", "x"), ERequestError);
  EXPECT_THROW(ReadElements("<STATION GUID=\"a\"", "STATION", "x"), ERequestError);
}

} // namespace
