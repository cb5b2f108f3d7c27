/*
 * Builds exercise-history files as CBOR in memory and checks which exercises end up in the ring,
 * which record is current and how new summaries are placed. The helpers make one complete
 * exercise, alter or drop a member of it, and serialize a list of them. The first two tests hand
 * those bytes straight to the reader with a fixed present time. The fixture tests go through
 * ExerciseHistory instead: the file, if there is one, has to be on disk before init(), and add()
 * then moves on from the record that init() left current.
 */
#include "services/exhist/exercise_history.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/codec/smo.h"
#include "support/host/host_test_support.h"
#include "support/base/temp_tree.h"

namespace {

using zv::services::ExerciseRing;
using Exercise = std::vector<std::pair<const char*, int64_t>>;

// Serves both as the present time given to the reader and, times 1000, as the start of the manual
// clock. Exercise times are judged against it, so the tests don't depend on the real date.
constexpr uint32_t now_s = 1'700'000'000;

// Every member the file carries, with values that pass the rules.
Exercise exercise(int64_t t) {
  return {{"t", t},  {"e", 500},  {"x", 3},   {"ah", 120}, {"ph", 170},
          {"d", 5000}, {"eg", 40}, {"cb", 350}, {"s", 6000}, {"u", 1},
          {"pm", 300}, {"ps", 280}, {"as", 7}};
}

// Works on its own copy, so calls can be chained from one base. Keys are compared as strings
// because comparing two const char* would compare addresses. A key that isn't there leaves the
// exercise unchanged.
Exercise with(Exercise base, const char* key, int64_t value) {
  for (auto& member : base) {
    if (std::string(member.first) == key) member.second = value;
  }
  return base;
}

Exercise without(Exercise base, const char* key) {
  std::erase_if(base, [&](const auto& member) { return std::string(member.first) == key; });
  return base;
}

// Members are written in the order given, and nothing is checked against the rules, so invalid
// exercises can be built as easily as valid ones.
std::vector<uint8_t> history_file(int64_t version, const std::vector<Exercise>& exercises) {
  ZvSmoNode* root = Zv_Smo_CreateObject(nullptr);
  EXPECT_EQ(Zv_Smo_AddChild(root, "v", 0, Zv_Smo_CreateInteger(nullptr, version)),
            ZV_SMO_SUCCESS);
  ZvSmoNode* list = Zv_Smo_CreateArray(nullptr);
  for (const Exercise& members : exercises) {
    ZvSmoNode* map = Zv_Smo_CreateObject(nullptr);
    for (const auto& [key, value] : members) {
      EXPECT_EQ(Zv_Smo_AddChild(map, key, 0, Zv_Smo_CreateInteger(nullptr, value)),
                ZV_SMO_SUCCESS);
    }
    EXPECT_EQ(Zv_Smo_AddChild(list, nullptr, 0, map), ZV_SMO_SUCCESS);
  }
  EXPECT_EQ(Zv_Smo_AddChild(root, "h", 0, list), ZV_SMO_SUCCESS);
  uint32_t size = 0;
  // The first call has no buffer and yields the size; the second fills a buffer of exactly that
  // size.
  EXPECT_EQ(Zv_Smo_Serialize(root, ZV_SMO_FORMAT_CBOR, nullptr, &size), ZV_SMO_SUCCESS);
  std::vector<uint8_t> bytes(size);
  EXPECT_EQ(Zv_Smo_Serialize(root, ZV_SMO_FORMAT_CBOR, bytes.data(), &size), ZV_SMO_SUCCESS);
  // Freeing the root is enough, since the list, the maps and the integers were all attached below
  // it.
  static_cast<void>(Zv_Smo_Free(root));
  return bytes;
}

// Gives the times in record order, not sorted by time, so a test can also see which record each
// exercise took.
std::vector<uint32_t> valid_times(const ExerciseRing& ring) {
  std::vector<uint32_t> times;
  for (const auto& record : ring.records) {
    if (record.valid != 0) times.push_back(record.summary.t);
  }
  return times;
}

TEST(ExerciseHistoryReader, LoadsTheExercisesThatPassTheRules) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<uint32_t> times;
    uint32_t current;
  };
  // A skipped exercise leaves no hole: with u of 2 in the first, the second lands in record 0.
  // With four valid exercises 400 is dropped although it is the latest, because the three records
  // are already taken, and current stays at 2, the record of 300. A time equal to now_s passes and
  // one second more does not. An empty ring also reports current 0, so the list of times is what
  // tells it from a ring with one exercise.
  const Case cases[] = {
      {"version 2 loads nothing", history_file(2, {exercise(100)}), {}, 0},
      {"four exercises: the first three",
       history_file(1, {exercise(100), exercise(200), exercise(300), exercise(400)}),
       {100, 200, 300}, 2},
      {"u of 2 is skipped and the next takes its record",
       history_file(1, {with(exercise(100), "u", 2), exercise(200)}), {200}, 0},
      {"a time in the future is skipped",
       history_file(1, {exercise(now_s + 1), exercise(now_s)}), {now_s}, 0},
      {"the latest time is current", history_file(1, {exercise(100), exercise(300), exercise(200)}),
       {100, 300, 200}, 1},
      {"equal times: the earlier record", history_file(1, {exercise(50), exercise(50)}),
       {50, 50}, 0},
      {"a negative value is skipped",
       history_file(1, {with(exercise(100), "eg", -1), exercise(150)}), {150}, 0},
      {"a missing member is skipped", history_file(1, {without(exercise(100), "as"), exercise(160)}),
       {160}, 0},
      {"any value where the rule allows it", history_file(1, {with(exercise(170), "x", -5)}),
       {170}, 0},
      {"no history member", history_file(1, {}), {}, 0},
      {"not CBOR", {0xFF, 0x00, 0x01}, {}, 0},
      {"empty file", {}, {}, 0},
      {"a root that is not a map", {0x82, 0x01, 0x01}, {}, 0},
      {"a version that is text", {0xA1, 0x61, 'v', 0x61, '1'}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExerciseRing ring =
        zv::services::read_exercise_history(c.file.data(), static_cast<uint32_t>(c.file.size()), now_s);
    EXPECT_EQ(valid_times(ring), c.times);
    EXPECT_EQ(ring.current, c.current);
  }
}

// Values wider than their field pass the rules and lose their high bits: 0x12345 becomes 0x2345 in
// 16 bits, 0x1FF becomes 0xFF in 8, and 0x1'0000'0007 becomes 7 in 32. ps is stored twice, cut to
// 0xABCD and whole in ps_full.
TEST(ExerciseHistoryReader, FieldsTakeTheLowPartOfTheirValues) {
  Exercise members = with(exercise(1234), "x", 0x12345);
  members = with(members, "ps", 0x1ABCD);
  members = with(members, "d", 0x1'0000'0007);
  members = with(members, "ah", 0x1FF);
  const std::vector<uint8_t> file = history_file(1, {members});
  const ExerciseRing ring =
      zv::services::read_exercise_history(file.data(), static_cast<uint32_t>(file.size()), now_s);
  ASSERT_EQ(ring.records[0].valid, 1);
  const ZvExerciseSummary& summary = ring.records[0].summary;
  EXPECT_EQ(summary.t, 1234u);
  EXPECT_EQ(summary.x, 0x2345);
  EXPECT_EQ(summary.ps, 0xABCD);
  EXPECT_EQ(summary.ps_full, 0x1ABCDu);
  EXPECT_EQ(summary.d, 7u);
  EXPECT_EQ(summary.ah, 0xFF);
  EXPECT_EQ(summary.u, 1u);
  EXPECT_EQ(summary.as, 7u);
  // The file has no member for these bytes, so they must come out as zero and not as leftover
  // memory.
  for (uint8_t byte : summary.library) EXPECT_EQ(byte, 0);
}

class ExerciseHistoryTest : public zv::test::TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    act_as(kzv_app_id_system);
  }
  void write_history(const std::vector<uint8_t>& bytes) {
    write_file(host("service/exhist/exhist.cbor"), std::string(bytes.begin(), bytes.end()));
  }

  // Widened to 64 bits before the multiplication, because 1,700,000,000,000 doesn't fit in 32.
  zv::test::ManualClock m_clock{uint64_t{now_s} * 1000};
  zv::services::ExerciseHistory m_history{m_clock};
};

TEST_F(ExerciseHistoryTest, StartReadsTheFileUnderSystemService) {
  write_history(history_file(1, {exercise(100), exercise(300), exercise(200)}));
  m_history.init();
  const ExerciseRing ring = m_history.ring();
  EXPECT_EQ(valid_times(ring), (std::vector<uint32_t>{100, 300, 200}));
  EXPECT_EQ(ring.current, 1u);

  // The next summary goes after the current one and becomes current.
  ZvExerciseSummary added{};
  added.t = 400;
  ASSERT_EQ(m_history.add(&added), kzv_ok);
  EXPECT_EQ(m_history.ring().current, 2u);
  // The new summary replaces 200 in record 2, not the oldest time, 100: the place depends on the
  // current index alone.
  EXPECT_EQ(valid_times(m_history.ring()), (std::vector<uint32_t>{100, 300, 400}));
  EXPECT_EQ(m_history.add(nullptr), kzv_invalid_param);
}

TEST_F(ExerciseHistoryTest, WithoutAFileTheRingStartsEmptyAndFillsFromRecordZero) {
  m_history.init();
  EXPECT_TRUE(valid_times(m_history.ring()).empty());
  const uint32_t times[] = {10, 20, 30, 40};
  // In an empty ring current is already 0, yet the first summary goes into record 0 and not 1. The
  // fourth wraps round from record 2 to 0 and replaces the time 10.
  const uint32_t expected_current[] = {0, 1, 2, 0};
  for (size_t i = 0; i < std::size(times); ++i) {
    SCOPED_TRACE(i);
    ZvExerciseSummary added{};
    added.t = times[i];
    ASSERT_EQ(m_history.add(&added), kzv_ok);
    EXPECT_EQ(m_history.ring().current, expected_current[i]);
    EXPECT_EQ(m_history.ring().records[expected_current[i]].summary.t, times[i]);
  }
}

}  // namespace
