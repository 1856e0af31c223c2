// The survey model file: a model read back from it answers every report as
// the model read from the store does, and a file of other waves or a
// damaged one is refused with a reason, never trusted.

#include "server/engine/model_file.h"
#include "server/engine/report.h"
#include "tests/engine/engine_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

using namespace tavro::engine;
using namespace tavro::test;

namespace {

const TModelStamp kStamp{7, "3f2a9c"};

std::span<const std::uint8_t> Span(const std::string &bytes) {
  return {reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()};
}

class ModelFileTest : public TEngineFixture {
protected:
  // Reports that between them read every array of the model: stations
  // by day and segment, answers as rows, places, platforms, audiences.
  static std::vector<TDataRequest> reports() {
    std::vector<TDataRequest> out;
    auto base = [] {
      TDataRequest rq;
      rq.searchString = "-6,44,0,0,0,~";
      rq.measures.fill(true);
      rq.measures[mCostEfficiency] = false;
      return rq;
    };
    for (const char *down : {"-99", "6", "-5", "-7", "-8", "-11"}) {
      TDataRequest rq = base();
      rq.breakString = down;
      out.push_back(rq);
    }
    TDataRequest audiences = base();
    audiences.breakString = "-9";
    audiences.sDemographics =
        "<DEMOGRAPHICLIST><DEMOGRAPHIC GUID=\"{A-1}\" NAME=\"Young\" SELSTRING=\"6,15,15,34,5,~\"/>"
        "<DEMOGRAPHIC GUID=\"{A-2}\" NAME=\"At work\" SELSTRING=\"-5,8,8,8,0,~\"/>"
        "</DEMOGRAPHICLIST>";
    out.push_back(audiences);
    TDataRequest pooled = base();
    pooled.numSurveys = 2;
    pooled.sSelectDay = "-7,1,0,0,0,~";
    out.push_back(pooled);
    return out;
  }
  static std::vector<std::string> answers(const TSurveyModel &m) {
    std::vector<std::string> out;
    for (const TDataRequest &rq : reports()) {
      try {
        out.push_back(GetDataV5(m, s_db->Handle(), TViewer::Bureau(), rq));
      } catch (const std::exception &e) {
        out.push_back(std::string("refused: ") + e.what());
      }
    }
    return out;
  }
};

TEST_F(ModelFileTest, AModelReadBackAnswersAsTheStoreDoes) {
  const std::string bytes = ModelBytes(kStamp, *s_model);
  std::string why;
  const auto back = ReadModelBytes(Span(bytes), kStamp, &why);
  ASSERT_NE(back, nullptr) << why;
  EXPECT_EQ(ModelBytes(kStamp, *back), bytes);
  const std::vector<std::string> fromStore = answers(*s_model);
  for (const std::string &a : fromStore)
    EXPECT_EQ(a.rfind("refused", 0), std::string::npos) << a;
  EXPECT_EQ(answers(*back), fromStore);

  // The same through a file on disk.
  const std::string path = s_path + ".model-test";
  WriteModelFile(path, kStamp, *s_model);
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const auto fromFile = ReadModelFile(path, kStamp, &why);
  ASSERT_NE(fromFile, nullptr) << why;
  EXPECT_EQ(answers(*fromFile), answers(*s_model));
  std::filesystem::remove(path);
  EXPECT_EQ(ReadModelFile(path, kStamp, &why), nullptr);
  EXPECT_TRUE(why.empty()) << "no file is no fault: " << why;
}

TEST_F(ModelFileTest, OtherWavesAndCutFilesAreRefused) {
  const std::string bytes = ModelBytes(kStamp, *s_model);
  std::string why;
  EXPECT_EQ(ReadModelBytes(Span(bytes), {8, kStamp.token}, &why), nullptr);
  EXPECT_EQ(why, "it holds other survey waves");
  EXPECT_EQ(ReadModelBytes(Span(bytes), {kStamp.generation, "3f2a9d"}, &why), nullptr);
  EXPECT_EQ(why, "it holds other survey waves");
  for (std::size_t cut :
       {std::size_t(0), std::size_t(5), bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
    EXPECT_EQ(ReadModelBytes(Span(bytes.substr(0, cut)), kStamp, &why), nullptr) << cut;
    EXPECT_FALSE(why.empty());
  }
  EXPECT_EQ(ReadModelBytes(Span(bytes + "x"), kStamp, &why), nullptr);
  EXPECT_EQ(why, "it does not end where it should");
  // A length past the end of the file is refused before anything of that
  // size is allocated.
  std::string huge = bytes;
  const std::size_t firstLength = 8 + 4 + 4 + 8 + 4 + kStamp.token.size();
  for (std::size_t k = 0; k < 8; ++k)
    huge[firstLength + k] = '\x7f';
  EXPECT_EQ(ReadModelBytes(Span(huge), kStamp, &why), nullptr);
  EXPECT_EQ(why, "an array's length does not fit the file");
}

// Contents changed in place keep the file's shape (every length and offset
// fits) but not its checksum: a weight doubled, a listening record moved
// to another day, an answer changed. Each is refused, and so is a file of
// the version before the checksum.
TEST_F(ModelFileTest, ContentsChangedInPlaceAreRefused) {
  const std::string bytes = ModelBytes(kStamp, *s_model);
  // Where an array's first elements are in the file.
  auto at = [&](const auto &v) {
    const std::string first(reinterpret_cast<const char *>(v.data()), 4 * sizeof(v[0]));
    const auto pos = bytes.find(first);
    EXPECT_NE(pos, std::string::npos);
    return pos;
  };
  const struct {
    const char *name;
    std::function<void(std::string &)> change;
  } cases[] = {
      {"a weight doubled",
       [&](std::string &b) {
         const double doubled = s_model->weight[0] * 2;
         std::memcpy(b.data() + at(s_model->weight), &doubled, sizeof doubled);
       }},
      {"a record on another day",
       [&](std::string &b) {
         b[at(s_model->evDay)] = static_cast<char>((s_model->evDay[0] + 1) % kDays);
       }},
      {"the last byte before the end",
       [&](std::string &b) { b[b.size() - 8 - sizeof(std::uint64_t) - 1] ^= 1; }},
      {"an earlier version", [&](std::string &b) { b[7] = '1'; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string changed = bytes;
    c.change(changed);
    ASSERT_NE(changed, bytes);
    std::string why;
    EXPECT_EQ(ReadModelBytes(Span(changed), kStamp, &why), nullptr);
    EXPECT_FALSE(why.empty());
  }
  std::string doubled = bytes;
  cases[0].change(doubled);
  std::string why;
  ReadModelBytes(Span(doubled), kStamp, &why);
  EXPECT_EQ(why, "its contents are not what was written (the checksum differs)");
}

// The layout's week of all radio counts each (day, segment) of a respondent
// once, and it lists exactly the respondents with two records in one
// segment, with the days they do so on: worked out here record by record.
// The fixture's random diaries share segments, between stations and within
// one, so the lists are not empty (the damage below needs two entries).
TEST_F(ModelFileTest, TheLayoutCountsASharedSegmentOnceAndListsWhoShares) {
  const TSurveyModel &m = *s_model;
  const TStationLayout &L = m.byStation;
  std::vector<std::uint32_t> sharing;
  std::vector<std::uint8_t> sharingDays;
  for (std::size_t r = 0; r < m.RespondentCount(); ++r) {
    std::map<std::pair<int, int>, int> records; // (day, segment) -> records in it
    for (std::uint32_t e = m.eventStart[r]; e < m.eventStart[r + 1]; ++e)
      for (int sg = m.evFirst[e]; sg <= m.evLast[e]; ++sg)
        ++records[{m.evDay[e], sg}];
    int qh = 0;
    std::uint8_t days = 0;
    for (const auto &[at, n] : records) {
      qh += SegmentQuarterHours(at.second);
      if (n > 1)
        days |= static_cast<std::uint8_t>(1u << at.first);
    }
    ASSERT_EQ(L.weekQh[r], qh) << "respondent " << r;
    if (days) {
      sharing.push_back(static_cast<std::uint32_t>(r));
      sharingDays.push_back(days);
    }
  }
  EXPECT_EQ(L.sharing, sharing);
  EXPECT_EQ(L.sharingDays, sharingDays);
  EXPECT_GE(sharing.size(), 2u);
}

// Damage of the kind the engine would index out of bounds with: each is
// made in a copy of the model, written, and must be refused on reading.
struct TDamage {
  const char *name;
  std::function<void(TSurveyModel &)> damage;
};

class ModelFileDamage : public ModelFileTest, public testing::WithParamInterface<TDamage> {};

TEST_P(ModelFileDamage, IsRefused) {
  TSurveyModel damaged = *s_model;
  GetParam().damage(damaged);
  std::string why;
  EXPECT_EQ(ReadModelBytes(Span(ModelBytes(kStamp, damaged)), kStamp, &why), nullptr);
  EXPECT_FALSE(why.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Arrays, ModelFileDamage,
    testing::Values(
        TDamage{"SurveysOutOfOrder",
                [](TSurveyModel &m) { std::swap(m.surveyIds.front(), m.surveyIds.back()); }},
        TDamage{"SurveyPastTheRespondents", [](TSurveyModel &m) { m.surveyFirst.back() += 1; }},
        TDamage{"RespondentOfAnotherSurvey", [](TSurveyModel &m) { m.surveyIndex[0] = 9; }},
        TDamage{"ShortWeights", [](TSurveyModel &m) { m.weight.pop_back(); }},
        TDamage{"DiaryOffsetPastTheRecords", [](TSurveyModel &m) { m.eventStart[1] = 1u << 30; }},
        TDamage{"DayEight", [](TSurveyModel &m) { m.evDay[0] = 7; }},
        TDamage{"SegmentsBackwards",
                [](TSurveyModel &m) {
                  m.evFirst[0] = 10;
                  m.evLast[0] = 9;
                }},
        TDamage{"ShortAnswerColumn",
                [](TSurveyModel &m) {
                  auto &c = m.AnswerColumnOf(m.AnswerColumns().begin()->first);
                  if (c.IsMulti())
                    c.multiStart.pop_back();
                  else
                    c.single.pop_back();
                }},
        TDamage{"StationWithoutNumber",
                [](TSurveyModel &m) { m.byStation.denseOf[m.evStation[0]] = -1; }},
        TDamage{"BlockPastItsSurvey", [](TSurveyModel &m) { m.byStation.blocks[0].count += 1; }},
        TDamage{"RecordPastItsBlock",
                [](TSurveyModel &m) { m.byStation.records[0].respondent = 60000; }},
        TDamage{"RecordEndingAfterTheDay",
                [](TSurveyModel &m) { m.byStation.records[0].end = 85; }},
        TDamage{"GroupsPastTheRecords",
                [](TSurveyModel &m) { m.byStation.groupStart.back() += 1; }},
        TDamage{"ListenerPastItsBlock", [](TSurveyModel &m) { m.byStation.listener[0] = 60000; }},
        TDamage{"ShortPlaces", [](TSurveyModel &m) { m.byStation.place.pop_back(); }},
        TDamage{"ShortWeekSums", [](TSurveyModel &m) { m.byStation.weekQh.pop_back(); }},
        // The fixture's diaries overlap, so some respondents share a segment.
        TDamage{"SharingPastTheRespondents",
                [](TSurveyModel &m) {
                  m.byStation.sharing.back() = static_cast<std::uint32_t>(m.RespondentCount());
                }},
        TDamage{"SharingOutOfOrder",
                [](TSurveyModel &m) {
                  std::swap(m.byStation.sharing.front(), m.byStation.sharing.back());
                }},
        TDamage{"SharingWithoutItsDays",
                [](TSurveyModel &m) { m.byStation.sharingDays.pop_back(); }}),
    [](const testing::TestParamInfo<TDamage> &info) { return std::string(info.param.name); });

} // namespace
