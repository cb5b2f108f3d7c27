#include "base/fs/kv_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <vector>

#include "support/base/temp_tree.h"

namespace {

namespace fs = std::filesystem;

class KvStore : public zv::test::TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    act_as(kzv_app_id_system);
    fs::create_directories(host("Resources"));
  }
  void TearDown() override {
    for (ZvHandle handle : m_open) static_cast<void>(Zv_Kv_Close(handle));
    TempTree::TearDown();
  }

  ZvHandle open_store(uint32_t store) {
    ZvHandle handle = 0;
    EXPECT_EQ(Zv_Kv_Open(store, &handle), kzv_ok);
    m_open.push_back(handle);
    return handle;
  }

  std::string store_file(uint32_t store) const {
    return host("Resources/murvik_em_kv_" + std::to_string(store) + ".bin");
  }

  static std::vector<uint8_t> value(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 31);
    return bytes;
  }

  std::vector<ZvHandle> m_open;
  zv::fs::KvStores m_stores;
  zv::fs::KvStores::Install m_install{m_stores};
};

TEST_F(KvStore, OpenCreatesAnEmptyStoreFile) {
  ASSERT_FALSE(fs::exists(store_file(112)));
  open_store(112);
  ASSERT_TRUE(fs::exists(store_file(112)));
  EXPECT_EQ(fs::file_size(store_file(112)), 0u);
  EXPECT_EQ(Zv_Kv_Open(112, nullptr), kzv_invalid_param);
}

TEST_F(KvStore, ValuesRoundTrip) {
  const ZvHandle kv = open_store(120);
  struct Case {
    uint16_t key;
    uint16_t length;
  };
  const Case cases[] = {{0, 2}, {5, 100}, {300, 2926}, {1, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto data = value(c.length, static_cast<uint8_t>(c.key));
    ASSERT_EQ(Zv_Kv_Write(kv, c.key, c.length, data.data()), kzv_ok);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::vector<uint8_t> buffer(3000, 0);
    uint16_t length = 0;
    ASSERT_EQ(Zv_Kv_Read(kv, c.key, static_cast<uint16_t>(buffer.size()), &length, buffer.data()),
              kzv_ok);
    ASSERT_EQ(length, c.length);
    buffer.resize(length);
    EXPECT_EQ(buffer, value(c.length, static_cast<uint8_t>(c.key)));
  }
}

TEST_F(KvStore, SlotLayoutOnDisk) {
  const ZvHandle kv = open_store(114);
  const auto data = value(10, 7);
  ASSERT_EQ(Zv_Kv_Write(kv, 3, 10, data.data()), kzv_ok);
  const std::string raw = read_file(store_file(114));
  ASSERT_EQ(raw.size(), 3u * 2930 + 4 + 10);
  EXPECT_EQ(static_cast<uint8_t>(raw[3 * 2930]), 10);  // length, little-endian
  EXPECT_EQ(static_cast<uint8_t>(raw[3 * 2930 + 1]), 0);
  EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 3 * 2930 + 4, raw.end()), data);

  ASSERT_EQ(Zv_Kv_Delete(kv, 3), kzv_ok);
  const std::string deleted = read_file(store_file(114));
  EXPECT_EQ(static_cast<uint8_t>(deleted[3 * 2930]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(deleted[3 * 2930 + 1]), 0xFF);
  uint8_t buffer[16];
  uint16_t length = 0;
  EXPECT_EQ(Zv_Kv_Read(kv, 3, sizeof buffer, &length, buffer), kzv_kv_key_not_found);
}

TEST_F(KvStore, LengthRules) {
  const ZvHandle kv = open_store(112);
  const auto data = value(2928, 1);
  ASSERT_EQ(Zv_Kv_Write(kv, 4, 8, data.data()), kzv_ok);
  const auto size_before = fs::file_size(store_file(112));
  EXPECT_EQ(Zv_Kv_Write(kv, 4, 2928, data.data()), kzv_kv_invalid_length);
  EXPECT_EQ(Zv_Kv_Write(kv, 4, 7, data.data()), kzv_kv_invalid_length);
  // A write of length 0 is refused and leaves the stored value alone.
  EXPECT_EQ(Zv_Kv_Write(kv, 4, 0, data.data()), kzv_kv_invalid_length);
  EXPECT_EQ(Zv_Kv_Write(kv, 9, 0, data.data()), kzv_kv_invalid_length);
  EXPECT_EQ(fs::file_size(store_file(112)), size_before);
  uint8_t buffer[8];
  uint16_t length = 0;
  ASSERT_EQ(Zv_Kv_Read(kv, 4, sizeof buffer, &length, buffer), kzv_ok);
  EXPECT_EQ(length, 8);
}

TEST_F(KvStore, AbsentKeys) {
  const ZvHandle kv = open_store(7);
  const auto data = value(4, 1);
  ASSERT_EQ(Zv_Kv_Write(kv, 5, 4, data.data()), kzv_ok);
  uint8_t buffer[8];
  uint16_t length = 0;
  EXPECT_EQ(Zv_Kv_Read(kv, 6, sizeof buffer, &length, buffer), kzv_kv_key_not_found);  // past EOF
  EXPECT_EQ(Zv_Kv_Read(kv, 2, sizeof buffer, &length, buffer), kzv_kv_key_not_found);  // zeros
}

TEST_F(KvStore, PartialAndOffsetReads) {
  const ZvHandle kv = open_store(112);
  const auto data = value(100, 3);
  ASSERT_EQ(Zv_Kv_Write(kv, 20, 100, data.data()), kzv_ok);
  uint8_t buffer[60];
  uint16_t length = 0;
  ASSERT_EQ(Zv_Kv_Read(kv, 20, sizeof buffer, &length, buffer), kzv_kv_more_data_than_allocated);
  EXPECT_EQ(length, 60);
  EXPECT_TRUE(std::equal(buffer, buffer + 60, data.begin()));
  ASSERT_EQ(Zv_Kv_ReadOffset(kv, 20, 60, sizeof buffer, &length, buffer), kzv_ok);
  EXPECT_EQ(length, 40);
  EXPECT_TRUE(std::equal(buffer, buffer + 40, data.begin() + 60));
  EXPECT_EQ(Zv_Kv_ReadOffset(kv, 20, 100, sizeof buffer, &length, buffer), kzv_error);
  EXPECT_EQ(Zv_Kv_Read(kv, 20, sizeof buffer, nullptr, nullptr), kzv_invalid_param);
}

TEST_F(KvStore, LengthAboveTheSlotReadsAsAbsentNotIntoTheNextSlot) {
  const ZvHandle kv = open_store(112);
  const auto data = value(2926, 9);
  ASSERT_EQ(Zv_Kv_Write(kv, 1, 2926, data.data()), kzv_ok);
  ASSERT_EQ(Zv_Kv_Write(kv, 2, 2926, data.data()), kzv_ok);
  {
    // A damaged length word: 3,000 bytes would run into key 2's slot.
    FILE* raw = std::fopen(store_file(112).c_str(), "r+b");
    ASSERT_NE(raw, nullptr);
    std::fseek(raw, 2930, SEEK_SET);
    const uint8_t word[2] = {0xB8, 0x0B};
    std::fwrite(word, 1, 2, raw);
    std::fclose(raw);
  }
  std::vector<uint8_t> buffer(4000);
  uint16_t length = 0;
  EXPECT_EQ(Zv_Kv_Read(kv, 1, 4000, &length, buffer.data()), kzv_kv_key_not_found);
  EXPECT_EQ(Zv_Kv_Read(kv, 2, 4000, &length, buffer.data()), kzv_ok);
}

TEST_F(KvStore, AWriteThatFailsMidwayLeavesTheKeyAbsent) {
  const ZvHandle kv = open_store(112);
  const auto small = value(8, 1);
  ASSERT_EQ(Zv_Kv_Write(kv, 0, 8, small.data()), kzv_ok);

  // The file may not grow beyond the middle of key 10's value: the host write fails there.
  const auto big = value(2000, 2);
  struct sigaction ignore {};
  struct sigaction saved_action {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &saved_action), 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = 10 * 2930 + 4 + 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const ZvStatus status = Zv_Kv_Write(kv, 10, 2000, big.data());
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  ASSERT_EQ(sigaction(SIGXFSZ, &saved_action, nullptr), 0);

  EXPECT_EQ(status, kzv_error);
  std::vector<uint8_t> buffer(3000);
  uint16_t length = 0;
  EXPECT_EQ(Zv_Kv_Read(kv, 10, 3000, &length, buffer.data()), kzv_kv_key_not_found);
  // The store goes on working.
  ASSERT_EQ(Zv_Kv_Write(kv, 11, 2000, big.data()), kzv_ok);
  ASSERT_EQ(Zv_Kv_Read(kv, 11, 3000, &length, buffer.data()), kzv_ok);
  EXPECT_EQ(length, 2000);
  ASSERT_EQ(Zv_Kv_Read(kv, 0, 3000, &length, buffer.data()), kzv_ok);
  EXPECT_EQ(length, 8);
}

TEST_F(KvStore, AnOverwriteThatFailsMidwayLeavesTheKeyAbsentNotTorn) {
  const ZvHandle kv = open_store(112);
  const auto old_value = value(100, 1);
  const auto new_value = value(2000, 2);
  ASSERT_EQ(Zv_Kv_Write(kv, 10, 100, old_value.data()), kzv_ok);
  ZvStatus status = kzv_ok;
  {
    // The new value stops a thousand bytes in; the old length word still stands.
    zv::test::FileSizeLimit limit(10 * 2930 + 4 + 1000);
    status = Zv_Kv_Write(kv, 10, 2000, new_value.data());
  }
  EXPECT_EQ(status, kzv_error);
  std::vector<uint8_t> buffer(3000);
  uint16_t length = 0;
  EXPECT_EQ(Zv_Kv_Read(kv, 10, 3000, &length, buffer.data()), kzv_kv_key_not_found);
}

TEST_F(KvStore, SeparateOpensSeeEachOthersWrites) {
  const ZvHandle goals = open_store(112);
  const ZvHandle alarms = open_store(112);
  EXPECT_NE(goals, alarms);
  const auto data = value(16, 4);
  ASSERT_EQ(Zv_Kv_Write(goals, 257, 16, data.data()), kzv_ok);
  uint8_t buffer[16];
  uint16_t length = 0;
  ASSERT_EQ(Zv_Kv_Read(alarms, 257, sizeof buffer, &length, buffer), kzv_ok);
  EXPECT_TRUE(std::equal(buffer, buffer + 16, data.begin()));
  ASSERT_EQ(Zv_Kv_Delete(alarms, 257), kzv_ok);
  EXPECT_EQ(Zv_Kv_Read(goals, 257, sizeof buffer, &length, buffer), kzv_kv_key_not_found);
}

TEST_F(KvStore, AReadAfterAnotherOpensWriteSeesTheNewValue) {
  const ZvHandle settings = open_store(112);
  const ZvHandle alarms = open_store(112);
  const auto first = value(16, 1);
  const auto second = value(16, 2);
  uint8_t buffer[16];
  uint16_t length = 0;
  // The first read fills whatever the reading stream buffers; the second must not be answered
  // from there.
  ASSERT_EQ(Zv_Kv_Write(settings, 263, 16, first.data()), kzv_ok);
  ASSERT_EQ(Zv_Kv_Read(alarms, 263, sizeof buffer, &length, buffer), kzv_ok);
  ASSERT_TRUE(std::equal(buffer, buffer + 16, first.begin()));

  ASSERT_EQ(Zv_Kv_Write(settings, 263, 16, second.data()), kzv_ok);
  ASSERT_EQ(Zv_Kv_Read(alarms, 263, sizeof buffer, &length, buffer), kzv_ok);
  EXPECT_TRUE(std::equal(buffer, buffer + 16, second.begin()));
  ASSERT_EQ(Zv_Kv_Delete(settings, 263), kzv_ok);
  EXPECT_EQ(Zv_Kv_Read(alarms, 263, sizeof buffer, &length, buffer), kzv_kv_key_not_found);
}

// A range delete reads the range once and marks absent exactly the keys in it that hold a
// value; keys around it, and keys past the end of the file or in a hole, are left alone.
TEST_F(KvStore, DeleteRangeRemovesTheValuesInTheRangeOnly) {
  const ZvHandle kv = open_store(114);
  const ZvHandle other = open_store(114);
  const auto data = value(6, 9);
  // Keys 63 and 128 border the range 64..127; 64, 100 and 127 are in it; key 1000 makes the
  // range lie well inside the file, with holes between the values.
  for (uint16_t key : {63, 64, 100, 127, 128, 1000}) {
    ASSERT_EQ(Zv_Kv_Write(kv, key, 6, data.data()), kzv_ok);
  }
  ASSERT_EQ(Zv_Kv_DeleteRange(other, 64, 64), kzv_ok);
  uint8_t buffer[8];
  uint16_t length = 0;
  for (uint16_t key : {64, 100, 127}) {
    EXPECT_EQ(Zv_Kv_Read(kv, key, sizeof buffer, &length, buffer), kzv_kv_key_not_found)
        << "key " << key;
  }
  for (uint16_t key : {63, 128, 1000}) {
    EXPECT_EQ(Zv_Kv_Read(kv, key, sizeof buffer, &length, buffer), kzv_ok) << "key " << key;
  }
  const std::string raw = read_file(store_file(114));
  EXPECT_EQ(static_cast<uint8_t>(raw[100 * 2930]), 0xFF) << "marked as a single delete marks";
  EXPECT_EQ(static_cast<uint8_t>(raw[101 * 2930]), 0) << "an empty slot is not written";

  const auto size = fs::file_size(store_file(114));
  EXPECT_EQ(Zv_Kv_DeleteRange(kv, 2000, 64), kzv_ok) << "past the end";
  EXPECT_EQ(Zv_Kv_DeleteRange(kv, 200, 64), kzv_ok) << "in a hole";
  EXPECT_EQ(fs::file_size(store_file(114)), size) << "nothing written for either";
  EXPECT_EQ(Zv_Kv_DeleteRange(kv, 0xFFC0, 0x41), kzv_invalid_param);
  EXPECT_EQ(Zv_Kv_DeleteRange(0, 0, 1), kzv_invalid_param);
}

TEST_F(KvStore, HandlesAndCallers) {
  ZvHandle handle = 0;
  ASSERT_EQ(Zv_Kv_Open(112, &handle), kzv_ok);
  ASSERT_EQ(Zv_Kv_Close(handle), kzv_ok);
  uint8_t buffer[4];
  uint16_t length = 0;
  EXPECT_EQ(Zv_Kv_Read(handle, 1, sizeof buffer, &length, buffer), kzv_invalid_param);
  EXPECT_EQ(Zv_Kv_Write(handle, 1, 4, buffer), kzv_invalid_param);
  EXPECT_EQ(Zv_Kv_Delete(handle, 1), kzv_invalid_param);
  EXPECT_EQ(Zv_Kv_Close(handle), kzv_invalid_handle);

  // Apps may not create shared handles, so they cannot open stores.
  act_as(5);
  handle = 77;
  EXPECT_EQ(Zv_Kv_Open(5, &handle), kzv_error);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(Zv_Kv_Iterate(handle, nullptr, nullptr), kzv_ok);
  EXPECT_EQ(Zv_Kv_GetAppStorePath(5, nullptr, 0), kzv_error);
}

// Store files as the start-up reads meet them: values, holes, a deleted key, a damaged length
// word, and files cut short inside a value or inside a length word.
class KvStartupReads : public KvStore {
 protected:
  struct Answer {
    ZvStatus status;
    uint16_t length;
    std::vector<uint8_t> bytes;
    bool operator==(const Answer&) const = default;
  };
  struct Probe {
    uint16_t offset;
    uint16_t size;
  };

  // Every probed key read every probed way, through a new open.
  std::vector<Answer> answers(uint32_t store) {
    static constexpr uint16_t keys[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 2000, 2001, 0xFFFF};
    static constexpr Probe probes[] = {{0, 3000}, {0, 60}, {60, 60}, {98, 2}, {200, 100}};
    const ZvHandle kv = open_store(store);
    std::vector<Answer> out;
    for (uint16_t key : keys) {
      for (const Probe& p : probes) {
        Answer a{kzv_ok, 0xEEEE, std::vector<uint8_t>(p.size, 0xCC)};
        a.status = Zv_Kv_ReadOffset(kv, key, p.offset, p.size, &a.length, a.bytes.data());
        out.push_back(std::move(a));
      }
    }
    return out;
  }

  // Writes `bytes` at `position` of the store file, making it when missing.
  void put_raw(uint32_t store, uint64_t position, const std::vector<uint8_t>& bytes) {
    FILE* raw = std::fopen(store_file(store).c_str(), fs::exists(store_file(store)) ? "r+b" : "w+b");
    ASSERT_NE(raw, nullptr);
    std::fseek(raw, static_cast<long>(position), SEEK_SET);
    std::fwrite(bytes.data(), 1, bytes.size(), raw);
    std::fclose(raw);
  }
  void put_value(uint32_t store, uint16_t key, uint16_t length_word, size_t value_bytes,
                 uint8_t seed) {
    std::vector<uint8_t> slot = {static_cast<uint8_t>(length_word),
                                 static_cast<uint8_t>(length_word >> 8), 0, 0};
    const auto data = value(value_bytes, seed);
    slot.insert(slot.end(), data.begin(), data.end());
    put_raw(store, uint64_t{key} * 2930, slot);
  }
};

TEST_F(KvStartupReads, AnswersEqualTheFileReads) {
  struct Case {
    const char* name;
    uint64_t cut;  // the file's size at the end, 0 to leave it
  };
  const Case cases[] = {
      {"whole", 0},
      {"cut inside key 3's value", 3 * 2930 + 4 + 1000},
      {"cut inside key 2's length word", 2 * 2930 + 1},
      {"cut at key 1's slot", 2930},
      {"empty", 1},  // cut to nothing below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t store = 120;
    fs::remove(store_file(store));
    put_value(store, 0, 100, 100, 1);
    put_value(store, 2, 2, 2, 2);
    put_value(store, 3, 2926, 2926, 3);
    put_value(store, 5, 0xFFFF, 40, 5);  // deleted, with its old bytes
    put_value(store, 7, 3000, 2926, 7);  // a damaged length word
    put_value(store, 8, 0, 20, 8);
    put_value(store, 2000, 8, 8, 9);  // after a long hole
    if (c.cut != 0) fs::resize_file(store_file(store), c.cut == 1 ? 0 : c.cut);

    const std::vector<Answer> from_file = answers(store);
    Zv_Kv_BeginStartupReads();
    const std::vector<Answer> at_startup = answers(store);
    const std::vector<Answer> again = answers(store);  // the loaded copy
    Zv_Kv_EndStartupReads();
    ASSERT_EQ(from_file.size(), at_startup.size());
    for (size_t i = 0; i < from_file.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(at_startup[i], from_file[i]);
      EXPECT_EQ(again[i], from_file[i]);
    }
  }
}

// The store is read once: a change made to the file behind the stores' back is not seen until
// the start-up reads end, while the stores' own writes, through any open, are.
TEST_F(KvStartupReads, OneLoadServesEveryOpenAndFollowsTheirWrites) {
  put_value(112, 257, 16, 16, 1);
  Zv_Kv_BeginStartupReads();
  const ZvHandle goals = open_store(112);
  const ZvHandle alarms = open_store(112);
  uint8_t buffer[64];
  uint16_t length = 0;
  ASSERT_EQ(Zv_Kv_Read(goals, 257, sizeof buffer, &length, buffer), kzv_ok);
  put_value(112, 257, 16, 16, 2);  // behind the stores' back
  ASSERT_EQ(Zv_Kv_Read(alarms, 257, sizeof buffer, &length, buffer), kzv_ok);
  EXPECT_TRUE(std::equal(buffer, buffer + 16, value(16, 1).begin()));

  const auto data = value(32, 3);
  ASSERT_EQ(Zv_Kv_Write(goals, 900, 32, data.data()), kzv_ok);  // grows the file
  ASSERT_EQ(Zv_Kv_Read(alarms, 900, sizeof buffer, &length, buffer), kzv_ok);
  EXPECT_EQ(length, 32);
  EXPECT_TRUE(std::equal(buffer, buffer + 32, data.begin()));
  ASSERT_EQ(Zv_Kv_Delete(alarms, 900), kzv_ok);
  EXPECT_EQ(Zv_Kv_Read(goals, 900, sizeof buffer, &length, buffer), kzv_kv_key_not_found);
  ASSERT_EQ(Zv_Kv_Write(goals, 900, 32, data.data()), kzv_ok);
  ASSERT_EQ(Zv_Kv_DeleteRange(alarms, 899, 3), kzv_ok);
  EXPECT_EQ(Zv_Kv_Read(goals, 900, sizeof buffer, &length, buffer), kzv_kv_key_not_found);

  Zv_Kv_EndStartupReads();
  ASSERT_EQ(Zv_Kv_Read(alarms, 257, sizeof buffer, &length, buffer), kzv_ok);
  EXPECT_TRUE(std::equal(buffer, buffer + 16, value(16, 2).begin()));
}

// Deletes answered from the loaded copy leave the file exactly as deletes made on the file
// do: single deletes of a value, of a deleted key, of an empty slot and past the end, and
// range deletes over values, holes, a damaged length word and a length word the file's end
// cuts.
TEST_F(KvStartupReads, DeletesLeaveTheFileAsWithoutTheLoadedCopy) {
  struct Case {
    const char* name;
    uint16_t first;
    uint16_t count;  // 0: a single delete of `first`
  };
  const Case cases[] = {
      {"a value", 0, 0},
      {"a deleted key", 5, 0},
      {"an empty slot", 4, 0},
      {"past the end", 300, 0},
      {"a range over all", 0, 64},
      {"a range in a hole", 100, 64},
      {"a range past the end", 210, 64},
      {"a range ending in a cut word", 200, 3},
  };
  const uint32_t store = 120;
  const auto make_file = [&] {
    fs::remove(store_file(store));
    put_value(store, 0, 100, 100, 1);
    put_value(store, 3, 2926, 2926, 3);
    put_value(store, 5, 0xFFFF, 40, 5);
    put_value(store, 7, 3000, 20, 7);  // a damaged length word
    put_value(store, 8, 0, 20, 8);
    put_value(store, 200, 8, 8, 9);
    put_raw(store, 201 * 2930, {0x10});  // key 201's length word, cut after one byte
  };
  const auto run = [&](const Case& c) {
    ZvHandle kv = 0;
    EXPECT_EQ(Zv_Kv_Open(store, &kv), kzv_ok);
    uint8_t buffer[4];
    uint16_t length = 0;
    static_cast<void>(Zv_Kv_Read(kv, 2, sizeof buffer, &length, buffer));  // loads the copy
    EXPECT_EQ(c.count == 0 ? Zv_Kv_Delete(kv, c.first) : Zv_Kv_DeleteRange(kv, c.first, c.count),
              kzv_ok);
    EXPECT_EQ(Zv_Kv_Close(kv), kzv_ok);
    return read_file(store_file(store));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_file();
    const std::string on_file = run(c);
    make_file();
    Zv_Kv_BeginStartupReads();
    const std::string with_copy = run(c);
    Zv_Kv_EndStartupReads();
    EXPECT_EQ(with_copy.size(), on_file.size());
    EXPECT_TRUE(with_copy == on_file);
  }

  // A key the copy shows deleted is not written again: a value put behind the stores' back
  // after the load survives the delete.
  make_file();
  Zv_Kv_BeginStartupReads();
  const ZvHandle kv = open_store(store);
  uint8_t buffer[64];
  uint16_t length = 0;
  ASSERT_EQ(Zv_Kv_Read(kv, 5, sizeof buffer, &length, buffer), kzv_kv_key_not_found);
  put_value(store, 5, 40, 40, 6);
  ASSERT_EQ(Zv_Kv_Delete(kv, 5), kzv_ok);
  Zv_Kv_EndStartupReads();
  EXPECT_EQ(Zv_Kv_Read(kv, 5, sizeof buffer, &length, buffer), kzv_ok);
}

// A write that fails leaves the file's bytes unknown to the loaded copy: the reads after it
// answer as the file does (the key absent, not its old value).
TEST_F(KvStartupReads, AFailedWriteLeavesTheReadsToTheFile) {
  const ZvHandle kv = open_store(112);
  const auto old_value = value(100, 1);
  ASSERT_EQ(Zv_Kv_Write(kv, 10, 100, old_value.data()), kzv_ok);
  Zv_Kv_BeginStartupReads();
  std::vector<uint8_t> buffer(3000);
  uint16_t length = 0;
  ASSERT_EQ(Zv_Kv_Read(kv, 10, 3000, &length, buffer.data()), kzv_ok);
  const auto new_value = value(2000, 2);
  ZvStatus status = kzv_ok;
  {
    zv::test::FileSizeLimit limit(10 * 2930 + 4 + 1000);
    status = Zv_Kv_Write(kv, 10, 2000, new_value.data());
  }
  EXPECT_EQ(status, kzv_error);
  EXPECT_EQ(Zv_Kv_Read(kv, 10, 3000, &length, buffer.data()), kzv_kv_key_not_found);
  ASSERT_EQ(Zv_Kv_Write(kv, 11, 100, old_value.data()), kzv_ok);
  ASSERT_EQ(Zv_Kv_Read(kv, 11, 3000, &length, buffer.data()), kzv_ok);
  EXPECT_EQ(length, 100);
  Zv_Kv_EndStartupReads();
}

}  // namespace
