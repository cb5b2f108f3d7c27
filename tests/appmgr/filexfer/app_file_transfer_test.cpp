// App file transfer over a temporary file tree: inbound promotion, outbound staging with its
// ids, limits and events, and the list file.
#include "appmgr/filexfer/app_file_transfer.h"
#include "appmgr/filexfer/filexfer_control_hooks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/msg_types.h"
#include "base/util/crc.h"
#include "host/fs/public_file.h"
#include "support/services/named_queue.h"
#include "services/appdata/app_data.h"
#include "support/base/temp_tree.h"

namespace {

using zv::appmgr::AppFileTransfer;
using zv::test::NamedQueue;

// Runs files through an AppFileTransfer in both directions and checks the result from outside: the
// folders on disk, the messages in an app's queue and the reports to a callback. An inbound file
// goes from the app's transfer folder to its stage or pending folder and is read through a handle
// of the AppDataStore. An outbound file is copied to outgoing/stage, gets an id and stays until it
// is replaced, unstaged or ended by an event. A new transfer gets outgoing_init() before anything
// is staged through it. Folder apps/5 on the host is /system/approot/5 to the transfer.
constexpr uint32_t app = 5;

struct Reported {
  uint16_t file_id;
  uint32_t app;
  std::string path;
  std::string name;
};
// record_report() has no context argument, so its record sits at file scope. SetUp() clears it,
// otherwise a size check such as the 2 in the staging test would also count the reports of earlier
// tests.
std::vector<Reported> s_reported;

void record_report(uint16_t file_id, uint32_t app_id, const char* path, const char* name) {
  s_reported.push_back({file_id, app_id, path, name});
}

// Builds a UUID from the app id: app 5 becomes 05000000-0000-0000-0000-0000000000a2. App 9 is the
// one the registry does not know; its bytes are filled in all the same, so a caller has to go by
// the status.
ZvStatus uuid_of(uint32_t app_id, ZvUuid* out) {
  *out = ZvUuid{};
  out->bytes[0] = static_cast<uint8_t>(app_id);
  out->bytes[15] = 0xA2;
  return app_id == 9 ? kzv_not_found : kzv_ok;
}
ZvStatus build_of(uint32_t app_id, uint64_t* out) {
  *out = 0x8000000000000000ull | (0x1000u + app_id);
  return kzv_ok;
}
constexpr zv::appmgr::AppIdentity identity{uuid_of, build_of, build_of, nullptr};

class FileTransferTest : public zv::test::TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    s_reported.clear();
    std::filesystem::create_directories(host("apps"));
    restart();
    // restart() does not set the identity, so a test that restarts goes on with a transfer that
    // has none. That is enough for staging and unstaging, but the UUIDs and build ids in the list
    // file come from it.
    m_transfer->set_identity(&identity);
    ASSERT_EQ(m_transfer->outgoing_init(), kzv_ok);
  }
  void TearDown() override {
    m_installed.reset();
    m_transfer.reset();
    TempTree::TearDown();
  }

  // A transfer of its own, installed for the calls and the release callbacks, as after a
  // restart.
  void restart() {
    // The assignment below builds the new transfer before it destroys the old one, so the
    // installation must let go of the old one first. m_app_data is kept; only the transfer is made
    // anew.
    m_installed.reset();
    m_transfer = std::make_unique<AppFileTransfer>(m_app_data, record_report);
    m_installed.emplace(*m_transfer);
  }

  // A received file in the app's transfer folder, completed as inbound.
  ZvStatus receive(const std::string& name, const std::string& content, uint32_t to = app) {
    write_file(host("apps/" + std::to_string(to) + "/transfer/" + name), content);
    return m_transfer->complete_inbound(
        ("/system/approot/" + std::to_string(to) + "/transfer/" + name).c_str(), to);
  }

  // The app's own file to stage.
  std::string source(const std::string& content, uint32_t owner = app) {
    // There is one source file per app, so each call overwrites the last. Files staged earlier are
    // not affected, because stage() copies: b.txt still has its own content after a.txt was staged
    // from the same path.
    write_file(host("apps/" + std::to_string(owner) + "/private/data/src.bin"), content);
    return "/private/data/src.bin";
  }

  ZvStatus stage(const std::string& name, uint16_t* id, uint32_t as = app) {
    // The source path is the same text for each app but names a file in that app's own folder, so
    // the acting app is switched along with the id passed to stage(). App 5 is put back before
    // returning, also when staging was refused.
    act_as(as);
    const std::string from = source("content of " + name, as);
    const ZvStatus status = m_transfer->stage(from.c_str(), name.c_str(), id, as);
    act_as(app);
    return status;
  }

  std::string staged_path(const std::string& name, uint32_t owner = app) {
    return host("apps/" + std::to_string(owner) + "/outgoing/stage/" + name);
  }

  std::string read_inbound(int32_t handle) {
    ZvAppDataSize size{};
    EXPECT_EQ(m_app_data.size(handle, app, &size), kzv_ok);
    std::string bytes(size.count, '\0');
    uint32_t count = 0;
    EXPECT_EQ(m_app_data.read(handle, app, 0, bytes.data(), size.count, &count), kzv_ok);
    return bytes;
  }

  // The (event, file id) pairs of the subtype-1 messages, and the count of subtype-0 ones.
  struct Heard {
    std::vector<std::pair<uint32_t, uint16_t>> events;
    int new_files = 0;
  };
  // Draining takes the messages out, so each call tells what came since the previous one: the
  // first test hears 3 new files and later just 1.
  Heard heard(const NamedQueue& queue) {
    Heard result;
    for (const ZvVosQueueMsg& message : queue.drain()) {
      EXPECT_EQ(message.type, kzv_msg_appfiletransfer);
      if (message.subtype == 0) {
        ++result.new_files;
      } else {
        uint32_t event = 0;
        uint16_t id = 0;
        // An event message carries the event in payload bytes 0 to 3 and the file id in bytes 4
        // and 5. Copying them out does not depend on how the payload is aligned.
        std::memcpy(&event, message.payload, 4);
        std::memcpy(&id, message.payload + 4, 2);
        result.events.emplace_back(event, id);
      }
    }
    return result;
  }

  zv::services::AppDataStore m_app_data;
  std::unique_ptr<AppFileTransfer> m_transfer;
  std::optional<AppFileTransfer::Install> m_installed;
};

TEST_F(FileTransferTest, SameNameWaitsInPendingUntilTheStagedFileIsReleased) {
  NamedQueue queue("filexfer app");
  ASSERT_EQ(m_transfer->register_queue(queue.handle(), app), kzv_ok);
  ASSERT_EQ(receive("a.txt", "first"), kzv_ok);
  ASSERT_EQ(receive("a.txt", "second"), kzv_ok);
  ASSERT_EQ(receive("a.txt", "third"), kzv_ok);  // replaces the pending one
  // Each completed file is announced, also the second one, whose content the third replaces before
  // the app can open it. There can therefore be more messages than files left to open.
  EXPECT_EQ(heard(queue).new_files, 3);
  EXPECT_EQ(read_file(host("apps/5/stage/a.txt")), "first");
  EXPECT_EQ(read_file(host("apps/5/pending/a.txt")), "third");

  char path[102] = {};
  const int32_t handle = m_transfer->open_inbound(path, sizeof path, app);
  ASSERT_GT(handle, 0);
  EXPECT_STREQ(path, "/stage/a.txt");
  EXPECT_EQ(read_inbound(handle), "first");
  // Removing the file through the store is what frees the name: the release callback moves the
  // pending a.txt to the stage folder and announces it, which is the single message expected next.
  // The transfer has to be installed for this.
  ASSERT_EQ(m_app_data.remove(handle, app), kzv_ok);

  EXPECT_EQ(heard(queue).new_files, 1);
  EXPECT_FALSE(std::filesystem::exists(host("apps/5/pending/a.txt")));
  const int32_t next = m_transfer->open_inbound(path, sizeof path, app);
  ASSERT_GT(next, 0);
  EXPECT_EQ(read_inbound(next), "third");
  ASSERT_EQ(m_app_data.remove(next, app), kzv_ok);
  EXPECT_EQ(m_transfer->open_inbound(path, sizeof path, app), -kzv_index_out_of_range);
}

TEST_F(FileTransferTest, OpenInboundChecksItsBuffer) {
  char path[102] = {};
  EXPECT_EQ(m_transfer->open_inbound(nullptr, sizeof path, app), -1);
  // The buffer must hold at least 102 bytes. A size of 101 is refused even though no file waits,
  // so the arguments are checked first; with good arguments, having nothing to open gives the
  // negated status instead.
  EXPECT_EQ(m_transfer->open_inbound(path, 101, app), -1);
  EXPECT_EQ(m_transfer->open_inbound(path, sizeof path, app), -kzv_index_out_of_range);
}

// Only a plain file of the app's own transfer folder is promoted.
TEST_F(FileTransferTest, InboundPromotionRefusesPathsThatLeaveTheAppsFolders) {
  write_file(host("apps/5/transfer/a"), "x");
  write_file(host("apps/5/transfer/sub/b"), "y");
  write_file(host("apps/6/transfer/c"), "z");
  const char* refused[] = {
      "/system/approot/5/transfer/sub/b",
      "/system/approot/5/transfer/../transfer/a",
      "/system/approot/5/transfer/..",
      "/system/approot/5/transfer/.",
      "/system/approot/5/transfer/",
      "/system/approot/5/transfer/sub\\b",
      "/system/approot/6/transfer/c",
      "/system/approot/5/elsewhere/a",
      "/system/staging/transfer/a",
  };
  for (const char* path : refused) {
    SCOPED_TRACE(path);
    EXPECT_EQ(m_transfer->complete_inbound(path, app), kzv_invalid_param);
  }
  EXPECT_FALSE(std::filesystem::exists(host("apps/5/stage")));
  EXPECT_TRUE(std::filesystem::exists(host("apps/6/transfer/c")));
}

TEST_F(FileTransferTest, QueueRegistrations) {
  EXPECT_EQ(m_transfer->register_queue(0, app), kzv_invalid_param);
  EXPECT_EQ(m_transfer->unregister_queue(0), kzv_invalid_param);
  NamedQueue queue("filexfer reg");
  EXPECT_EQ(m_transfer->unregister_queue(queue.handle()), kzv_invalid_handle);
  ASSERT_EQ(m_transfer->register_queue(queue.handle(), app), kzv_ok);
  EXPECT_EQ(m_transfer->register_queue(queue.handle(), app), kzv_invalid_handle);
  EXPECT_EQ(m_transfer->unregister_queue(queue.handle()), kzv_ok);
  // The slot is free again: the app no longer hears anything.
  ASSERT_EQ(receive("x", "1"), kzv_ok);
  EXPECT_TRUE(queue.drain().empty());
  EXPECT_EQ(m_transfer->register_queue(queue.handle(), app), kzv_ok);

  // Nine more apps, each with its queue: the registry is full.
  std::vector<std::unique_ptr<NamedQueue>> others;
  // App 5 holds one slot. Apps 20 to 28 take nine more, which makes ten, and app 29 is turned away
  // with kzv_no_mem. The queues are kept in others so that the registered handles stay live
  // through the loop.
  for (uint32_t other = 20; other < 30; ++other) {
    // As the system: the queue table counts at most ten apps' own queues.
    act_as(112);
    others.push_back(std::make_unique<NamedQueue>(("filexfer q" + std::to_string(other)).c_str(), 2));
    EXPECT_EQ(m_transfer->register_queue(others.back()->handle(), other),
              other < 29 ? kzv_ok : kzv_no_mem);
  }
  act_as(app);
}

TEST_F(FileTransferTest, StagingGivesIdsReportsAndReplacesTheSameName) {
  NamedQueue queue("filexfer out");
  ASSERT_EQ(m_transfer->register_queue(queue.handle(), app), kzv_ok);
  uint16_t first = 0;
  uint16_t second = 0;
  uint16_t again = 0;
  ASSERT_EQ(stage("b.txt", &first), kzv_ok);
  ASSERT_EQ(stage("a.txt", &second), kzv_ok);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(read_file(staged_path("b.txt")), "content of b.txt");
  ASSERT_EQ(s_reported.size(), 2u);
  EXPECT_EQ(s_reported[0].file_id, 1);
  EXPECT_EQ(s_reported[0].app, app);
  EXPECT_EQ(s_reported[0].path, "/system/approot/5/outgoing/stage/b.txt");
  EXPECT_EQ(s_reported[0].name, "b.txt");

  // Staging a name again gives the new file a new id, 3, and ends the old one with event 4 for id
  // 1. The app therefore still has two files, ids 2 and 3.
  ASSERT_EQ(stage("b.txt", &again), kzv_ok);
  EXPECT_EQ(again, 3);
  EXPECT_EQ(heard(queue).events, (std::vector<std::pair<uint32_t, uint16_t>>{{4, 1}}));

  ZvAppFileTransferItem items[20] = {};
  uint32_t count = 0;
  ASSERT_EQ(m_transfer->enumerate(20, items, &count, app), kzv_ok);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(items[0].name, "a.txt");
  EXPECT_EQ(items[0].file_id, 2);
  EXPECT_STREQ(items[1].name, "b.txt");
  EXPECT_EQ(items[1].file_id, 3);
  EXPECT_EQ(m_transfer->enumerate(1, items, &count, app), kzv_ok);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(m_transfer->enumerate(21, items, &count, app), kzv_invalid_param);
  EXPECT_EQ(m_transfer->enumerate(0, items, &count, app), kzv_invalid_param);

  // Ids run from 1 to 800, and a number outside that is a bad parameter. Id 1 is in range but went
  // away when b.txt was replaced, so it is looked up and not found.
  EXPECT_EQ(m_transfer->unstage(0, app), kzv_invalid_param);
  EXPECT_EQ(m_transfer->unstage(801, app), kzv_invalid_param);
  EXPECT_EQ(m_transfer->unstage(1, app), kzv_index_out_of_range);
  EXPECT_EQ(m_transfer->unstage(2, 6), kzv_index_out_of_range);  // another app's file
  EXPECT_EQ(m_transfer->unstage(2, app), kzv_ok);
  EXPECT_FALSE(std::filesystem::exists(staged_path("a.txt")));
  EXPECT_EQ(heard(queue).events, (std::vector<std::pair<uint32_t, uint16_t>>{{4, 2}}));
}

TEST_F(FileTransferTest, StagingRefusesNamesAndSourcesOutsideTheApp) {
  write_file(host("apps/6/private/data/secret"), "other app");
  write_file(host("Resources/murvik_em_kv_112.bin"), "system store");
  // A valid source, so the cases that use it can fail on the name alone. The two files written
  // above exist, so their refusal is not that of a missing file.
  const std::string from = source("mine");
  struct Case {
    std::string source;
    std::string name;
    ZvStatus expected;
  } const cases[] = {
      {from, "../escape", kzv_invalid_param},
      {from, "sub/x", kzv_invalid_param},
      {from, "sub\\x", kzv_invalid_param},
      {from, "..", kzv_invalid_param},
      {from, ".", kzv_invalid_param},
      {from, "", kzv_invalid_param},
      {from, std::string(65, 'n'), kzv_invalid_param},
      {"", "x", kzv_invalid_param},
      {"/system/apps/6/private/data/secret", "x", kzv_error},
      {"/Resources/murvik_em_kv_112.bin", "x", kzv_error},
      {"/private/data/none", "x", kzv_error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " as " + c.name);
    uint16_t id = 0;
    EXPECT_EQ(m_transfer->stage(c.source.c_str(), c.name.c_str(), &id, app), c.expected);
  }
  EXPECT_TRUE(s_reported.empty());
  EXPECT_FALSE(std::filesystem::exists(host("apps/5/outgoing/escape")));
  EXPECT_FALSE(std::filesystem::exists(staged_path("x")));
  uint16_t id = 0;
  // 64 characters is the longest name taken, and 65 was refused above. The list file has 65 bytes
  // for a name, which leaves room for a final zero.
  EXPECT_EQ(m_transfer->stage(from.c_str(), std::string(64, 'n').c_str(), &id, app), kzv_ok);
  EXPECT_EQ(m_transfer->stage(from.c_str(), "x", nullptr, app), kzv_invalid_param);
}

TEST_F(FileTransferTest, StagingTakesOnlyARegularFileWithinTheInboundBound) {
  uint16_t first = 0;
  ASSERT_EQ(stage("same", &first), kzv_ok);
  s_reported.clear();
  const std::string large = host("apps/5/private/data/large.bin");
  write_file(large, "");
  std::filesystem::resize_file(large, zv::appmgr::AppFileTransfer::max_inbound_file + 1);
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here. The test
  // can only get past the loop if stage() does not wait for one.
  ASSERT_EQ(mkfifo(host("apps/5/private/data/fifo").c_str(), 0600), 0);
  for (const char* source : {"/private/data/large.bin", "/private/data/fifo"}) {
    SCOPED_TRACE(source);
    uint16_t id = 0;
    EXPECT_EQ(m_transfer->stage(source, "same", &id, app), kzv_invalid_param);
  }
  // Refused before anything was copied or replaced: the file staged first is still there.
  EXPECT_TRUE(s_reported.empty());
  EXPECT_EQ(read_file(staged_path("same")), "content of same");
  std::filesystem::resize_file(large, zv::appmgr::AppFileTransfer::max_inbound_file);
  uint16_t id = 0;
  ASSERT_EQ(m_transfer->stage("/private/data/large.bin", "large", &id, app), kzv_ok);
  EXPECT_EQ(std::filesystem::file_size(staged_path("large")),
            zv::appmgr::AppFileTransfer::max_inbound_file);
}

TEST_F(FileTransferTest, PerAppAndAppCountLimits) {
  uint16_t id = 0;
  for (int i = 0; i < 20; ++i) ASSERT_EQ(stage("f" + std::to_string(i), &id), kzv_ok);
  EXPECT_EQ(stage("f20", &id), kzv_buffer_too_small);
  // Replacing a staged name is not a 21st file.
  EXPECT_EQ(stage("f3", &id), kzv_ok);
  // Apps 10 to 48 are 39 apps and with app 5 make 40. App 60 would be the next and is refused,
  // while app 10 already counts and may stage a second file.
  for (uint32_t other = 10; other < 49; ++other) ASSERT_EQ(stage("g", &id, other), kzv_ok);
  EXPECT_EQ(stage("g", &id, 60), kzv_no_mem);  // a 41st app
  EXPECT_EQ(stage("g2", &id, 10), kzv_ok);      // an app that has files may add more
}

TEST_F(FileTransferTest, RestartKeepsTheIdsOfStagedFiles) {
  uint16_t ids[7] = {};
  for (int i = 0; i < 7; ++i) ASSERT_EQ(stage("f" + std::to_string(i), &ids[i]), kzv_ok);
  for (uint16_t id : {1, 2, 4, 5, 6}) ASSERT_EQ(m_transfer->unstage(id, app), kzv_ok);
  // A file that carries no id is not a staged file.
  write_file(staged_path("stray"), "no id");

  restart();
  ASSERT_EQ(m_transfer->outgoing_init(), kzv_ok);
  std::vector<uint16_t> next;
  for (int i = 0; i < 3; ++i) {
    uint16_t id = 0;
    ASSERT_EQ(stage("n" + std::to_string(i), &id), kzv_ok);
    next.push_back(id);
  }
  // Unstaging left id 3 on f2 and id 7 on f6. Numbering after the restart begins at 1 and steps
  // over the 3 that is still in use, which gives 1, 2, 4.
  EXPECT_EQ(next, (std::vector<uint16_t>{1, 2, 4}));
}

TEST_F(FileTransferTest, IdsWrapFrom800To1) {
  uint16_t id = 0;
  ASSERT_EQ(stage("a", &id), kzv_ok);
  ASSERT_EQ(id, 1);
  // The staged file's id becomes 799; after a restart 800 is next, then 1 again.
  act_as(112);
  ASSERT_EQ(Zvpub_FileProps_SetFileId(0, "/system/approot/5/outgoing/stage/a", 799), 0);
  act_as(app);
  restart();
  ASSERT_EQ(m_transfer->outgoing_init(), kzv_ok);
  ASSERT_EQ(stage("b", &id), kzv_ok);
  EXPECT_EQ(id, 1);
  ASSERT_EQ(m_transfer->unstage(1, app), kzv_ok);
  // Id 1 was freed a moment ago but is not given out again at once: c gets 2, and each further
  // staging of c replaces the last one under the next id, 3 and then 4.
  for (uint16_t expected = 2; expected <= 4; ++expected) {
    ASSERT_EQ(stage("c", &id), kzv_ok);
    EXPECT_EQ(id, expected);
  }
}

TEST_F(FileTransferTest, PhoneEventsEndTransfers) {
  NamedQueue queue("filexfer events");
  ASSERT_EQ(m_transfer->register_queue(queue.handle(), app), kzv_ok);
  uint16_t id = 0;
  ASSERT_EQ(stage("a", &id), kzv_ok);
  EXPECT_EQ(m_transfer->notify_application(id, 0), kzv_error);
  EXPECT_EQ(m_transfer->notify_application(id, 1), kzv_ok);
  EXPECT_EQ(m_transfer->notify_application(id, 9), kzv_ok);
  EXPECT_TRUE(std::filesystem::exists(staged_path("a")));
  // manage() ends the transfer: argument 1 removes the file and reaches the app as event 2, and
  // argument 2 for the next file arrives as event 3.
  EXPECT_EQ(m_transfer->manage(id, 1), kzv_ok);
  EXPECT_FALSE(std::filesystem::exists(staged_path("a")));
  EXPECT_EQ(m_transfer->notify_application(id, 2), kzv_ok);  // gone: nothing happens
  ASSERT_EQ(stage("b", &id), kzv_ok);
  EXPECT_EQ(m_transfer->manage(id, 2), kzv_ok);
  EXPECT_EQ(m_transfer->manage(id, 0), kzv_not_found);
  EXPECT_EQ(heard(queue).events, (std::vector<std::pair<uint32_t, uint16_t>>{{1, 1}, {2, 1}, {3, 2}}));
}

TEST_F(FileTransferTest, ListFileHoldsOneRecordPerStagedFile) {
  write_file(host("apps/list.dat"), "old list");
  act_as(112);
  std::string path;
  // Starts at a value the call must overwrite, as 0 is the right answer when nothing is staged. In
  // that case the path is still given, but the old list stays as it is.
  uint32_t count = 99;
  ASSERT_EQ(m_transfer->freeze_list(path, count), kzv_ok);
  EXPECT_EQ(path, "/system/approot/list.dat");
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(read_file(host("apps/list.dat")), "old list");
  act_as(app);

  uint16_t id = 0;
  ASSERT_EQ(stage("one", &id), kzv_ok);
  ASSERT_EQ(stage("two", &id, 7), kzv_ok);
  ASSERT_EQ(stage("skipped", &id, 9), kzv_ok);  // the registry does not know app 9
  act_as(112);  // the phone side's view: every app's files
  ASSERT_EQ(m_transfer->freeze_list(path, count), kzv_ok);
  EXPECT_EQ(count, 2u);
  const std::string list = read_file(host("apps/list.dat"));
  // A record is 99 bytes: UUID 16, build id 8, file id 2, name 65, size 4 and CRC 4. The fields
  // follow each other without padding, at offsets 0, 16, 24, 26, 91 and 95.
  ASSERT_EQ(list.size(), 2u * 99u);
  struct Expected {
    uint32_t app;
    uint16_t id;
    std::string name;
  } const expected[] = {{5, 1, "one"}, {7, 2, "two"}};
  // Fields read at their offsets, little-endian as the file lays them out.
  const auto field = [&list](size_t record, size_t offset, size_t size) {
    uint64_t value = 0;
    for (size_t byte = 0; byte < size; ++byte) {
      // A char may be signed, so the byte 0xA2 goes through uint8_t to stay 162 instead of turning
      // negative. Byte 0 is the lowest: 02 00 at offset 24 gives id 2.
      value |= uint64_t{static_cast<uint8_t>(list[record * 99 + offset + byte])} << (8 * byte);
    }
    return value;
  };
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(field(i, 0, 1), expected[i].app);  // the UUID's first byte
    EXPECT_EQ(field(i, 15, 1), 0xA2u);
    EXPECT_EQ(field(i, 16, 8), 0x8000000000000000ull | (0x1000u + expected[i].app));
    EXPECT_EQ(field(i, 24, 2), expected[i].id);
    EXPECT_EQ(list.substr(i * 99 + 26, 65), expected[i].name + std::string(65 - expected[i].name.size(), '\0'));
    const std::string content = "content of " + expected[i].name;
    EXPECT_EQ(field(i, 91, 4), content.size());
    EXPECT_EQ(field(i, 95, 4), Zvutil_Crc32(0, static_cast<uint32_t>(content.size()),
                                            reinterpret_cast<const uint8_t*>(content.data()),
                                            false));
  }
}

TEST_F(FileTransferTest, FrontEndFileArrivesAsInbound) {
  const std::string outside = extra_dir("zv_frontend") + "/photo.jpg";
  write_file(outside, "jpeg bytes");
  NamedQueue queue("filexfer host");
  ASSERT_EQ(m_transfer->register_queue(queue.handle(), app), kzv_ok);
  ASSERT_EQ(m_transfer->receive_from_host(app, "photo.jpg", outside.c_str()), kzv_ok);
  EXPECT_EQ(read_file(host("apps/5/stage/photo.jpg")), "jpeg bytes");
  EXPECT_EQ(heard(queue).new_files, 1);
  EXPECT_EQ(m_transfer->receive_from_host(app, "../x", outside.c_str()), kzv_invalid_param);
  EXPECT_EQ(m_transfer->receive_from_host(app, "y", (outside + ".none").c_str()), kzv_error);
  // The copy was written under a temporary name and renamed: nothing else is left behind.
  EXPECT_TRUE(std::filesystem::is_empty(host("apps/5/transfer")));
}

// A FIFO blocked the caller for good and a device never ended: only a regular file of a
// bounded size is read, and nothing of a refused one reaches the app.
TEST_F(FileTransferTest, FrontEndPathThatIsNoRegularFileOrTooLargeIsRefused) {
  const std::string dir = extra_dir("zv_frontend_odd");
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = dir + "/large.bin";
  write_file(large, "");
  std::filesystem::resize_file(large, zv::appmgr::AppFileTransfer::max_inbound_file + 1);
  NamedQueue queue("filexfer odd");
  ASSERT_EQ(m_transfer->register_queue(queue.handle(), app), kzv_ok);
  // None of these is a regular file of allowed size: a FIFO nobody writes to, an endless device, a
  // directory and a file one byte over the bound.
  for (const std::string& path : {fifo, std::string("/dev/zero"), dir, large}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(m_transfer->receive_from_host(app, "odd.bin", path.c_str()), kzv_invalid_param);
  }
  EXPECT_FALSE(std::filesystem::exists(host("apps/5/stage/odd.bin")));
  EXPECT_TRUE(!std::filesystem::exists(host("apps/5/transfer")) ||
              std::filesystem::is_empty(host("apps/5/transfer")));
  EXPECT_EQ(heard(queue).new_files, 0);
  // The largest file taken arrives whole.
  std::filesystem::resize_file(large, zv::appmgr::AppFileTransfer::max_inbound_file);
  ASSERT_EQ(m_transfer->receive_from_host(app, "large.bin", large.c_str()), kzv_ok);
  EXPECT_EQ(std::filesystem::file_size(host("apps/5/stage/large.bin")),
            zv::appmgr::AppFileTransfer::max_inbound_file);
}

TEST_F(FileTransferTest, StartDeletesCopiesAKillLeftUnfinished) {
  // The prefix .incoming- marks a copy in progress, and outgoing_init() removes such files.
  // notes.txt has no prefix and stays, although it was never promoted.
  write_file(host("apps/5/transfer/.incoming-photo.jpg"), "half a pho");
  write_file(host("apps/5/transfer/notes.txt"), "whole");
  m_transfer = std::make_unique<AppFileTransfer>(m_app_data, record_report);
  ASSERT_EQ(m_transfer->outgoing_init(), kzv_ok);
  EXPECT_FALSE(std::filesystem::exists(host("apps/5/transfer/.incoming-photo.jpg")));
  EXPECT_EQ(read_file(host("apps/5/transfer/notes.txt")), "whole");
}

}  // namespace

namespace {

ZvStatus named(uint32_t, char* out) {
  std::strcpy(out, "Tides");
  return kzv_ok;
}
// A missing name is no failure: the descriptor is written without the name key. broken_name()
// returns a different error, and that fails the whole descriptor.
ZvStatus unnamed(uint32_t, char*) { return kzv_kv_key_not_found; }
ZvStatus broken_name(uint32_t, char*) { return kzv_error; }

TEST(AppDescriptor, WritesUuidBuildIdAndNameWhenTheRegistryHasOne) {
  struct Case {
    ZvStatus (*name)(uint32_t, char*);
    uint32_t app;
    ZvStatus status;
    std::string text;
  } const cases[] = {
      {named, 5, kzv_ok,
       R"({"uuid":"05000000-0000-0000-0000-0000000000a2","buildID":"8000000000001005","name":"Tides"})"},
      {unnamed, 5, kzv_ok,
       R"({"uuid":"05000000-0000-0000-0000-0000000000a2","buildID":"8000000000001005"})"},
      {broken_name, 5, kzv_error, ""},
      {named, 9, kzv_error, ""},  // the registry does not know the app
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const zv::appmgr::AppIdentity with_name{uuid_of, build_of, build_of, c.name};
    char buffer[256] = "left over";
    EXPECT_EQ(zv::appmgr::write_app_descriptor(with_name, c.app, buffer, sizeof buffer), c.status);
    if (c.status == kzv_ok) {
      EXPECT_EQ(std::string(buffer), c.text);
    }
  }
}

}  // namespace
