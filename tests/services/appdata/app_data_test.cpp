// App data objects over files in a temporary tree and over memory blocks.
#include "services/appdata/app_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/base/temp_tree.h"

namespace {

// The same 5 is written out in the "apps/5" and "/system/approot/5" paths below, so the id and the
// paths must change together.
constexpr uint32_t app = 5;

class AppDataTest : public zv::test::TempTree {
 protected:
  void SetUp() override {
    // This override hides the base fixture's SetUp, so it has to be called by name, and before
    // folders are made under host().
    TempTree::SetUp();
    // The app's own folders, as its start creates them.
    std::filesystem::create_directories(host("apps/5/private/data"));
  }

  // Hands the store a malloc block, because std::free is the release function passed with it. The
  // block passes to the store when the returned handle is positive.
  int32_t memory_object(const std::string& bytes, uint32_t owner = app) {
    void* copy = std::malloc(bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());
    const int32_t handle =
        m_store.new_from_memory(copy, static_cast<uint32_t>(bytes.size()), owner, std::free);
    if (handle <= 0) std::free(copy);  // a refused block stays the caller's
    return handle;
  }

  // Asks the size first, reads that much from offset 0, then trims the string to the count really
  // read. A short read therefore shows up as a wrong string in the caller's comparison.
  std::string read_all(int32_t handle, uint32_t caller = app) {
    ZvAppDataSize size{};
    EXPECT_EQ(m_store.size(handle, caller, &size), kzv_ok);
    std::string bytes(size.count * size.element_size, '\0');
    uint32_t count = 0;
    EXPECT_EQ(m_store.read(handle, caller, 0, bytes.data(), size.count, &count), kzv_ok);
    bytes.resize(count);
    return bytes;
  }

  zv::services::AppDataStore m_store;
};

// The release callback is a plain function pointer that receives just the path, so what it saw is
// kept in a global. It outlives a test and must be cleared before use.
std::vector<std::string> s_released;
void record_release(const char* path) { s_released.emplace_back(path); }

TEST_F(AppDataTest, MemoryReadsStopAtTheEndOfTheObject) {
  const int32_t handle = memory_object("0123456789");
  ASSERT_GT(handle, 0);
  // A read that runs past the end is cut, not refused: offset 8 with length 5 in a 10-byte object
  // gives the 2 bytes "89". Offsets at the end (10) and beyond it (200) succeed with no bytes.
  struct Case {
    uint32_t offset;
    uint32_t length;
    std::string expected;
  } const cases[] = {{0, 10, "0123456789"}, {8, 5, "89"}, {10, 5, ""}, {200, 5, ""}, {3, 2, "34"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    char buffer[16] = {};
    // Starts at a value no case expects, so a read that returns nothing must really store 0 here.
    uint32_t count = 99;
    EXPECT_EQ(m_store.read(handle, app, c.offset, buffer, c.length, &count), kzv_ok);
    EXPECT_EQ(std::string(buffer, count), c.expected);
  }
}

TEST_F(AppDataTest, SlotsAndPerAppQuotaAreLimited) {
  std::vector<int32_t> handles;
  for (int i = 0; i < 10; ++i) handles.push_back(memory_object("x"));
  for (int32_t handle : handles) ASSERT_GT(handle, 0);
  // The app's 11th live object: the handle table's quota.
  EXPECT_EQ(memory_object("x"), -kzv_no_mem);
  EXPECT_EQ(m_store.in_use(), 10u);
  // Ten more objects under owner 126 go past the first app's quota without being refused, which
  // shows that the quota is counted per owner. They bring the total to 20.
  for (int i = 0; i < 10; ++i) ASSERT_GT(memory_object("y", 126), 0);
  // All 20 slots are taken.
  EXPECT_EQ(memory_object("z", 126), -kzv_no_mem);
  // Removing one object gives back both a slot and a place in the app's quota, going from 20 to 19
  // and from 10 to 9, so the next creation works.
  ASSERT_EQ(m_store.remove(handles[0], app), kzv_ok);
  EXPECT_GT(memory_object("x"), 0);
}

TEST_F(AppDataTest, HandlesAreTheOwnersAndDieOnce) {
  const int32_t handle = memory_object("abc");
  ZvAppDataSize size{};
  // A stranger gets the same kzv_invalid_handle as for a handle that is already gone. The refused
  // remove() must leave the object readable for its owner.
  EXPECT_EQ(m_store.size(handle, 6, &size), kzv_invalid_handle);
  EXPECT_EQ(m_store.remove(handle, 6), kzv_invalid_handle);
  EXPECT_EQ(read_all(handle), "abc");
  // System processes reach every app's objects.
  EXPECT_EQ(read_all(handle, 112), "abc");
  EXPECT_EQ(m_store.remove(handle, app), kzv_ok);
  // A second remove of the same handle is refused, so a double delete cannot reach the release
  // step again.
  EXPECT_EQ(m_store.remove(handle, app), kzv_invalid_handle);
  EXPECT_EQ(m_store.in_use(), 0u);
}

TEST_F(AppDataTest, FileObjectReadsTheFileAndDeletesItWhenOwned) {
  write_file(host("apps/5/stage/in.txt"), "hello file");
  write_file(host("apps/5/stage/kept.txt"), "kept");
  s_released.clear();
  // The flag after the path decides whether the store owns the file. With true the file is deleted
  // together with the object, with false it stays. The release callback runs in both cases.
  const int32_t owned = m_store.new_from_file("/system/approot/5/stage/in.txt", true, app,
                                              record_release);
  const int32_t borrowed = m_store.new_from_file("/system/approot/5/stage/kept.txt", false, app,
                                                 record_release);
  EXPECT_EQ(read_all(owned), "hello file");
  char buffer[8] = {};
  uint32_t count = 0;
  // "hello file" has 10 bytes, so a read of 8 from offset 6 stops at the end with the 4 bytes
  // "file".
  EXPECT_EQ(m_store.read(owned, app, 6, buffer, sizeof buffer, &count), kzv_ok);
  EXPECT_EQ(std::string(buffer, count), "file");
  EXPECT_EQ(m_store.remove(owned, app), kzv_ok);
  EXPECT_EQ(m_store.remove(borrowed, app), kzv_ok);
  EXPECT_FALSE(std::filesystem::exists(host("apps/5/stage/in.txt")));
  EXPECT_TRUE(std::filesystem::exists(host("apps/5/stage/kept.txt")));
  // The callback receives the path as it was given to new_from_file(), not the host path, and in
  // the order of the removes.
  EXPECT_EQ(s_released, (std::vector<std::string>{"/system/approot/5/stage/in.txt",
                                                  "/system/approot/5/stage/kept.txt"}));
}

TEST_F(AppDataTest, MissingFileHasNoSize) {
  const int32_t handle = m_store.new_from_file("/system/approot/5/stage/none", false, app, nullptr);
  ZvAppDataSize size{};
  // The result is kzv_error and not kzv_invalid_handle: the handle itself is accepted, and the
  // missing file shows when the object is used.
  EXPECT_EQ(m_store.size(handle, app, &size), kzv_error);
  char byte = 0;
  uint32_t count = 0;
  EXPECT_EQ(m_store.read(handle, app, 0, &byte, 1, &count), kzv_error);
}

TEST_F(AppDataTest, SavingAnOwnedFileMovesItAndDeletesTheHandle) {
  write_file(host("apps/5/stage/in.txt"), "moved");
  // The target exists already, so the save has to replace its content and not fail or append.
  write_file(host("apps/5/private/data/out.txt"), "old content");
  const int32_t handle =
      m_store.new_from_file("/system/approot/5/stage/in.txt", true, app, nullptr);
  // The target is a path as the app sees it and lands in that app's folder on the host. A save
  // that succeeds also uses up the handle, so the caller must not remove it afterwards.
  EXPECT_EQ(m_store.save(handle, app, "/private/data/out.txt"), kzv_ok);
  EXPECT_EQ(read_file(host("apps/5/private/data/out.txt")), "moved");
  EXPECT_FALSE(std::filesystem::exists(host("apps/5/stage/in.txt")));
  EXPECT_EQ(m_store.in_use(), 0u);
  EXPECT_EQ(m_store.remove(handle, app), kzv_invalid_handle);
}

TEST_F(AppDataTest, SavingABorrowedFileCopiesIt) {
  write_file(host("apps/5/stage/in.txt"), "copied");
  const int32_t handle =
      m_store.new_from_file("/system/approot/5/stage/in.txt", false, app, nullptr);
  // The source is not the store's to move, so the same save call must leave it in place with its
  // content.
  EXPECT_EQ(m_store.save(handle, app, "/private/data/copy.txt"), kzv_ok);
  EXPECT_EQ(read_file(host("apps/5/private/data/copy.txt")), "copied");
  EXPECT_EQ(read_file(host("apps/5/stage/in.txt")), "copied");
}

TEST_F(AppDataTest, SavingMemoryWritesItsBytes) {
  // The explicit length 3 keeps the zero byte in the middle. Built from the literal alone, the
  // string would end after "a".
  const int32_t handle = memory_object(std::string("a\0b", 3));
  EXPECT_EQ(m_store.save(handle, app, "/private/data/msg.bin"), kzv_ok);
  EXPECT_EQ(read_file(host("apps/5/private/data/msg.bin")), std::string("a\0b", 3));
  EXPECT_EQ(m_store.in_use(), 0u);
}

// A save to a path the app may not write touches nothing there and keeps the object.
TEST_F(AppDataTest, SaveToAPathTheAppMayNotWriteIsRefused) {
  // Each protected file starts with known content, so the checks after the loop notice a write, a
  // truncation or a deletion.
  write_file(host("apps/6/private/data/theirs.txt"), "other app");
  write_file(host("apps/5/assets/asset.txt"), "read-only asset");
  write_file(host("Resources/murvik_em_kv_112.bin"), "system store");
  const char* refused[] = {
      "/system/apps/6/private/data/theirs.txt",  // another app's folder
      "/mnt/assets/asset.txt",                    // a read-only mount
      "/Resources/murvik_em_kv_112.bin",          // a system file
      "/stage/in.txt",                            // the app's own read-only stage
  };
  // Both kinds of ownership are tried because a save moves an owned file and copies a borrowed
  // one, and each must be refused before it touches anything.
  for (const bool owned : {true, false}) {
    for (const char* path : refused) {
      SCOPED_TRACE(std::string(path) + (owned ? " owned" : " borrowed"));
      write_file(host("apps/5/stage/in.txt"), "source");
      const int32_t file = m_store.new_from_file("/system/approot/5/stage/in.txt", owned, app,
                                                 nullptr);
      EXPECT_EQ(m_store.save(file, app, path), kzv_error);
      const int32_t memory = memory_object("memory");
      EXPECT_EQ(m_store.save(memory, app, path), kzv_error);
      EXPECT_EQ(read_all(file), "source");
      EXPECT_EQ(read_all(memory), "memory");
      // Both objects are removed in every round. Two ownerships times four paths make 8 rounds
      // with 2 objects each, and the 16 objects would break the quota of 10.
      ASSERT_EQ(m_store.remove(memory, app), kzv_ok);
      // Release without deleting the source, so the next case starts the same way.
      std::filesystem::rename(host("apps/5/stage/in.txt"), host("apps/5/stage/saved"));
      ASSERT_EQ(m_store.remove(file, app), kzv_ok);
      // Puts the source back under its own name. After the last round nothing writes it again, and
      // the final check on in.txt reads it.
      std::filesystem::rename(host("apps/5/stage/saved"), host("apps/5/stage/in.txt"));
    }
  }
  EXPECT_EQ(read_file(host("apps/6/private/data/theirs.txt")), "other app");
  EXPECT_EQ(read_file(host("apps/5/assets/asset.txt")), "read-only asset");
  EXPECT_EQ(read_file(host("Resources/murvik_em_kv_112.bin")), "system store");
  EXPECT_EQ(read_file(host("apps/5/stage/in.txt")), "source");
}

// The release callback runs outside the store's lock: it may create the next object.
int32_t s_next_handle = 0;
// The callback cannot capture anything, so it finds the store through this pointer, which is set
// just for the test that needs it.
zv::services::AppDataStore* s_store = nullptr;
void create_next(const char*) {
  s_next_handle = s_store->new_from_file("/system/approot/5/stage/next", false, app, nullptr);
}

TEST_F(AppDataTest, ReleaseCallbackMayCreateAnotherObject) {
  s_store = &m_store;
  const int32_t handle = m_store.new_from_file("/system/approot/5/stage/a", false, app,
                                               create_next);
  ASSERT_EQ(m_store.remove(handle, app), kzv_ok);
  EXPECT_GT(s_next_handle, 0);
  // The first object is gone and the one made inside the callback is alive, which leaves exactly
  // one.
  EXPECT_EQ(m_store.in_use(), 1u);
  // The store is a member of the fixture and dies with it, so the pointer must not outlast the
  // test.
  s_store = nullptr;
}

TEST_F(AppDataTest, TakeReadsTheWholeObjectAndDeletesIt) {
  const int32_t handle = memory_object("abc");
  uint8_t buffer[3] = {};
  // A wrong length must fail without using up the object, since the next line takes it with the
  // right one. Reader 112 is not the owner but gets through as a system process.
  EXPECT_EQ(m_store.take(handle, 112, buffer, 2), kzv_error);  // not its size
  EXPECT_EQ(m_store.take(handle, 112, buffer, 3), kzv_ok);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "abc");
  EXPECT_EQ(m_store.in_use(), 0u);
}

}  // namespace
