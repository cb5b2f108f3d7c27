/*
 * Checks the file calls offered to apps: descriptors, directory ids, copies, paths and the file
 * ids kept in side files. The acting process decides how a path maps into the temporary tree and
 * which open entries a call may reach, so tests switch between apps 5 and 6 and the system process
 * before they call. Descriptors and directory ids sit in tables of the host context and stay there
 * until their owner closes them. The results are checked against the real files and descriptors of
 * the host.
 */
#include "host/fs/public_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "support/base/temp_tree.h"
#include "support/host/host_context_scope.h"

namespace {

namespace fs = std::filesystem;

class PublicFile : public zv::test::TempTree {
 protected:
  // The base class makes the tree first; both apps then get the data directory that /private/data
  // maps to.
  void SetUp() override {
    TempTree::SetUp();
    fs::create_directories(host("apps/5/private/data"));
    fs::create_directories(host("apps/6/private/data"));
  }
  // Closing works for one process at a time, so it is repeated for each process the tests act as.
  // The host context is a member and still exists here; the tree is taken down last. Descriptors
  // left open would otherwise stay open in the test program.
  void TearDown() override {
    for (ZvProcessId process : {5u, 6u, 112u}) {
      Zv_Vos_ProcessSetDefaultId(process);
      EXPECT_EQ(Zvpub_File_closeall(), 0);
    }
    TempTree::TearDown();
  }

  static bool fd_is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

  // The calls reach the open files of a host context of the test's own.
  zv::test::HostContextScope m_host;
};

// The two low bits choose the access, and 0x0008, 0x0200 and 0x0400 add append, create and
// truncate. So 0x0209 is 0x0200 + 0x0008 + 0x0001: create, append, write only.
TEST(PublicFileFlags, DeviceFlagsTranslateBitByBit) {
  struct Case {
    uint32_t device;
    int host;
  };
  const Case cases[] = {
      {0x0000, O_RDONLY},
      {0x0001, O_WRONLY},
      {0x0002, O_RDWR},
      {0x0008, O_RDONLY | O_APPEND},
      {0x0200, O_RDONLY | O_CREAT},
      {0x0400, O_RDONLY | O_TRUNC},
      {0x0209, O_WRONLY | O_CREAT | O_APPEND},
      {0x0601, O_WRONLY | O_CREAT | O_TRUNC},
      {0x0002 | 0x0040 | 0x0100 | 0x0800 | 0x8000, O_RDWR},  // other bits are dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.device);
    EXPECT_EQ(zv_file_host_flags(c.device), c.host);
  }
}

TEST_F(PublicFile, DescriptorsReadWriteSeekAndStat) {
  EXPECT_EQ(Zvpub_File_open("/private/data/f.bin", 0), -1);  // absent, no create
  int fd = Zvpub_File_open("/private/data/f.bin", 0x0209);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Zvpub_File_write(fd, "hello", 5), 5);
  ASSERT_EQ(Zvpub_File_close(fd), 0);
  fd = Zvpub_File_open("/private/data/f.bin", 0x0209);  // appends
  ASSERT_EQ(Zvpub_File_write(fd, " world", 6), 6);
  ZvFileStat status{};
  ASSERT_EQ(Zvpub_File_fstat(fd, &status), 0);
  // The second open kept the 5 bytes already there and the write went to the end: 5 + 6 = 11.
  EXPECT_EQ(status.size, 11u);
  ASSERT_EQ(Zvpub_File_close(fd), 0);
  EXPECT_EQ(read_file(host("apps/5/private/data/f.bin")), "hello world");
  // The calls pass no mode, so the API chooses it: the owner may read and write but not execute.
  EXPECT_EQ(fs::status(host("apps/5/private/data/f.bin")).permissions() & fs::perms::owner_all,
            fs::perms::owner_read | fs::perms::owner_write);

  fd = Zvpub_File_open("/private/data/f.bin", 0x0002);
  // Offset 6 is the w of "hello world". The zeroed buffer of 8 ends the 5 bytes read as a string.
  ASSERT_EQ(Zvpub_File_lseek(fd, 6, SEEK_SET), 6);
  char buffer[8] = {};
  ASSERT_EQ(Zvpub_File_read(fd, buffer, 5), 5);
  EXPECT_STREQ(buffer, "world");
  ASSERT_EQ(Zvpub_File_close(fd), 0);

  fd = Zvpub_File_open("/private/data/f.bin", 0x0601);  // truncates
  ASSERT_EQ(Zvpub_File_close(fd), 0);
  ZvFileStat after{};
  ASSERT_EQ(Zvpub_File_stat("/private/data/f.bin", &after), 0);
  EXPECT_EQ(after.size, 0u);
  EXPECT_NE(after.mtime, 0u);
  EXPECT_EQ(after.reserved_0[0], 0u);

  // A sparse file past 4 GiB: its size saturates rather than wrapping to a small one.
  fs::resize_file(host("apps/5/private/data/f.bin"), (uint64_t{1} << 32) + 10);
  ASSERT_EQ(Zvpub_File_stat("/private/data/f.bin", &after), 0);
  // Cut down to 32 bits, 2^32 + 10 would come out as 10.
  EXPECT_EQ(after.size, UINT32_MAX);
  // Shrinks the file again, since it is renamed and copied below and the copy would otherwise
  // cover 4 GiB.
  fs::resize_file(host("apps/5/private/data/f.bin"), 0);

  // The marker 99 shows that a failed stat leaves the caller's struct as it was.
  ZvFileStat untouched{};
  untouched.size = 99;
  EXPECT_EQ(Zvpub_File_stat("/private/data/none", &untouched), -1);
  EXPECT_EQ(untouched.size, 99u);
  EXPECT_EQ(Zvpub_File_fstat(-1, &untouched), -1);

  EXPECT_TRUE(Zvpub_File_exists("/private/data/f.bin"));
  EXPECT_EQ(Zvpub_File_rename("/private/data/f.bin", "/private/data/g.bin"), 0);
  EXPECT_FALSE(Zvpub_File_exists("/private/data/f.bin"));
  EXPECT_EQ(Zvpub_File_copy("/private/data/g.bin", "/private/data/h.bin"), 0);
  EXPECT_EQ(Zvpub_File_copy("/private/data/none", "/private/data/h.bin"), -1);
  EXPECT_EQ(Zvpub_File_unlink("/private/data/g.bin"), 0);
  EXPECT_FALSE(Zvpub_File_exists("/private/data/g.bin"));
  // Read-only rows refuse writes.
  write_file(host("apps/5/assets/app.js"), "js");
  // The file was just written, so the -1 comes from the read-only area and not from a missing
  // file.
  EXPECT_EQ(Zvpub_File_open("/mnt/assets/app.js", 0x0001), -1);
  EXPECT_EQ(Zvpub_File_unlink("/mnt/assets/app.js"), -1);
}

// Copies check both ends like every other call an app makes: reading another app's files or
// writing into a read-only or system area is refused; a system process may copy anything.
TEST_F(PublicFile, CopyIsRefusedWhereTheAppMayNotReadOrWrite) {
  write_file(host("apps/6/assets/secret.js"), "theirs");
  write_file(host("apps/5/assets/app.js"), "mine");
  struct Case {
    const char* from;
    const char* to;
    int expected;
  };
  // The order counts: the first row makes copy.js, the source of the last two, so those fail
  // because of their target. In the second row the target is allowed and the source belongs to app
  // 6.
  const Case cases[] = {
      {"/system/apps/5/assets/app.js", "/private/data/copy.js", 0},
      {"/system/apps/6/assets/secret.js", "/private/data/stolen.js", -1},
      {"/private/data/copy.js", "/mnt/assets/app2.js", -1},
      {"/private/data/copy.js", "/system/staging/app_install.tmp", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    act_as(5);
    EXPECT_EQ(Zvpub_File_copy(c.from, c.to), c.expected);
  }
  // A refused copy must not leave even an empty target behind.
  EXPECT_FALSE(fs::exists(host("apps/5/private/data/stolen.js")));
  act_as(kzv_app_id_system);
  char target[kzv_vfs_path_size];
  // The fixture makes data directories for apps 5 and 6 only, so the system process's own is
  // looked up through the path map and created before the copy.
  ASSERT_EQ(zv_vfs_map("/private/data/got.js", target, nullptr), 0);
  fs::create_directories(fs::path(target).parent_path());
  EXPECT_EQ(Zvpub_File_copy("/system/apps/6/assets/secret.js", "/private/data/got.js"), 0);
  EXPECT_TRUE(Zvpub_File_exists("/private/data/got.js"));
}

// An app's descriptor number may name any descriptor of the process (a socket, a store file);
// only those the file API opened are reachable through it.
TEST_F(PublicFile, DescriptorsTheApiDidNotOpenAreRefused) {
  const std::string path = host("apps/5/private/data/system.bin");
  write_file(path, "kept");
  // Opened directly on the host, so the API's table does not know this descriptor.
  const int foreign = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(foreign, 0);
  char byte = 0;
  ZvFileStat status{};
  EXPECT_EQ(Zvpub_File_write(foreign, "x", 1), -1);
  EXPECT_EQ(Zvpub_File_read(foreign, &byte, 1), -1);
  EXPECT_EQ(Zvpub_File_lseek(foreign, 2, SEEK_SET), -1);
  EXPECT_EQ(Zvpub_File_fstat(foreign, &status), -1);
  EXPECT_EQ(Zvpub_File_close(foreign), -1);
  EXPECT_TRUE(fd_is_open(foreign));
  // The offset is still 0, so none of the refused calls read, wrote or moved anything before
  // saying no.
  EXPECT_EQ(::lseek(foreign, 0, SEEK_CUR), 0);
  EXPECT_EQ(read_file(path), "kept");
  ::close(foreign);

  // The same file is accepted once it is opened through the API: what counts is who opened the
  // descriptor, not which file it names.
  const int fd = Zvpub_File_open("/private/data/system.bin", 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Zvpub_File_close(fd), 0);
  EXPECT_EQ(Zvpub_File_read(fd, &byte, 1), -1);  // closed: no longer the API's
}

// Descriptor numbers and directory ids are small and easily guessed: another app must not
// read, write, seek, stat or close them, nor list or close another app's directory. A system
// process still reaches every entry.
TEST_F(PublicFile, AppsReachOnlyTheirOwnDescriptorsAndDirectories) {
  write_file(host("apps/6/private/data/secret"), "theirs");
  act_as(6);
  // App 6 keeps both entries open while the test acts as the other processes, so they must survive
  // all of app 5's attempts.
  const int fd = Zvpub_File_open("/private/data/secret", 0x0002);
  const int dir = Zvpub_File_opendir("/private/data");
  ASSERT_GE(fd, 0);
  ASSERT_GE(dir, 0);

  act_as(5);
  char buffer[8] = {};
  ZvFileStat status{};
  ZvFileDirent entry{};
  ZvFileDirent* out = &entry;
  EXPECT_EQ(Zvpub_File_read(fd, buffer, sizeof buffer), -1);
  EXPECT_EQ(Zvpub_File_write(fd, "x", 1), -1);
  EXPECT_EQ(Zvpub_File_lseek(fd, 3, SEEK_SET), -1);
  EXPECT_EQ(Zvpub_File_fstat(fd, &status), -1);
  EXPECT_EQ(Zvpub_File_close(fd), -1);
  // Errno is checked before another file call can change it. Another app's descriptor gives the
  // same error as one that is not open.
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(fd_is_open(fd));
  // Another app's directory looks like one at its end: the call succeeds and sets the pointer to
  // null.
  ASSERT_EQ(Zvpub_File_readdir(dir, &entry, &out), 0);
  EXPECT_EQ(out, nullptr);
  // Closing it also reports success but does nothing, as the next line proves: if app 6 holds id
  // 0, a new directory gets 1 and not 0.
  EXPECT_EQ(Zvpub_File_closedir(dir), 0);
  EXPECT_EQ(Zvpub_File_opendir("/private/data"), dir == 0 ? 1 : 0);  // still taken

  act_as(kzv_app_id_system);
  // The system process reaches the entry. An offset of 0 shows that app 5's seek to 3 had no
  // effect, and a move by 0 leaves the position for the read below.
  EXPECT_EQ(Zvpub_File_lseek(fd, 0, SEEK_CUR), 0);
  act_as(6);
  ASSERT_EQ(Zvpub_File_read(fd, buffer, sizeof buffer), 6);
  EXPECT_STREQ(buffer, "theirs");
  out = &entry;
  ASSERT_EQ(Zvpub_File_readdir(dir, &entry, &out), 0);
  EXPECT_NE(out, nullptr);
  EXPECT_EQ(Zvpub_File_close(fd), 0);
  EXPECT_EQ(Zvpub_File_closedir(dir), 0);
}

// Directory ids come from a table of five, and a new directory takes the lowest free one.
TEST_F(PublicFile, DirectoryIdsRunOutAtFiveAndAreReused) {
  std::vector<int> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(Zvpub_File_opendir("/private/data"));
  EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3, 4}));
  testing::internal::CaptureStdout();
  EXPECT_EQ(Zvpub_File_opendir("/private/data"), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Out of directory ids"), std::string::npos);
  EXPECT_EQ(Zvpub_File_closedir(2), 0);
  EXPECT_EQ(Zvpub_File_opendir("/private/data"), 2);
  EXPECT_EQ(Zvpub_File_closedir(2), 0);
  // Closing an id that is free is no error and must not disturb the table.
  EXPECT_EQ(Zvpub_File_closedir(2), 0);  // not in use
  EXPECT_EQ(Zvpub_File_opendir("/private/data/none"), -1);  // the id stays free
  EXPECT_EQ(Zvpub_File_opendir("/private/data"), 2);
}

TEST_F(PublicFile, ReadDirListsNamesThenEnds) {
  write_file(host("apps/5/private/data/one"), "1");
  write_file(host("apps/5/private/data/two"), "2");
  const int id = Zvpub_File_opendir("/private/data");
  ASSERT_GE(id, 0);
  // The order of directory entries is not fixed, so the names are compared as a set.
  std::set<std::string> names;
  ZvFileDirent entry{};
  // A marker in the part of the entry that belongs to the caller; it must survive every call.
  entry.caller_fields[0] = 0x5A;
  for (;;) {
    // The pointer is set again for each round because the call reports the end by making it null.
    // The return value is 0 in both cases, so it cannot end the loop.
    ZvFileDirent* out = &entry;
    ASSERT_EQ(Zvpub_File_readdir(id, &entry, &out), 0);
    if (out == nullptr) break;
    EXPECT_EQ(out, &entry);
    names.insert(out->name);
  }
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "one", "two"}));
  EXPECT_EQ(entry.caller_fields[0], 0x5A);
  ZvFileDirent* out = &entry;
  // Reading on after the end gives the end again, and so does reading an id that has been closed.
  ASSERT_EQ(Zvpub_File_readdir(id, &entry, &out), 0);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(Zvpub_File_closedir(id), 0);
  out = &entry;
  ASSERT_EQ(Zvpub_File_readdir(id, &entry, &out), 0);
  EXPECT_EQ(out, nullptr);
}

TEST_F(PublicFile, CloseAllClosesOnlyTheCallingAppsEntries) {
  act_as(5);
  // 0x0201 creates the file and opens it for writing, so neither app needs an existing one.
  const int mine = Zvpub_File_open("/private/data/a", 0x0201);
  const int my_dir = Zvpub_File_opendir("/private/data");
  act_as(6);
  const int theirs = Zvpub_File_open("/private/data/b", 0x0201);
  const int their_dir = Zvpub_File_opendir("/private/data");
  ASSERT_GE(mine, 0);
  ASSERT_GE(theirs, 0);
  ASSERT_GE(my_dir, 0);
  ASSERT_GE(their_dir, 0);

  act_as(5);
  EXPECT_EQ(Zvpub_File_closeall(), 0);
  // The number is checked on the host itself, which shows that the descriptor was really closed
  // and not just dropped from the table.
  EXPECT_FALSE(fd_is_open(mine));
  EXPECT_TRUE(fd_is_open(theirs));
  ZvFileDirent entry{};
  ZvFileDirent* out = nullptr;
  act_as(6);  // only the owner may read its directory
  ASSERT_EQ(Zvpub_File_readdir(their_dir, &entry, &out), 0);
  EXPECT_NE(out, nullptr);
  ASSERT_EQ(Zvpub_File_readdir(my_dir, &entry, &out), 0);
  EXPECT_EQ(out, nullptr);

  // Still acting as app 6, so this time its own entries are closed.
  EXPECT_EQ(Zvpub_File_closeall(), 0);
  EXPECT_FALSE(fd_is_open(theirs));
}

TEST_F(PublicFile, ConcurrentOpensAndClosesKeepTheTablesConsistent) {
  act_as(kzv_app_id_system);
  fs::create_directories(host("apps/112/private/data"));
  // Gives the system process a place for /private/data, the directory made just above; the workers
  // open their files there.
  zv::fs::vfs_set_process_dirs(kzv_app_id_system, "apps/112/", "/private/data/");
  constexpr int threads = 4;
  constexpr int rounds = 200;
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // The thread number is captured by value because the loop changes it while the workers run.
    // The counter is shared by reference, so it has to be atomic and must outlive the threads,
    // which are joined before it is read.
    workers.emplace_back([t, &failures] {
      const std::string path = "/private/data/t" + std::to_string(t);
      for (int i = 0; i < rounds; ++i) {
        // Each worker has a file of its own, but all four share the descriptor and directory
        // tables for their 200 rounds.
        const int fd = Zvpub_File_open(path.c_str(), 0x0201);
        const int dir = Zvpub_File_opendir("/private/data");
        if (fd < 0 || Zvpub_File_close(fd) != 0) ++failures;
        // A negative directory id is passed over, as there is nothing to close.
        if (dir >= 0 && Zvpub_File_closedir(dir) != 0) ++failures;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(failures.load(), 0);
  // Every id is free again and nothing is left to close.
  std::vector<int> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(Zvpub_File_opendir("/private/data"));
  EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(Zvpub_File_closeall(), 0);
  // After closeall has freed the five ids, numbering starts at 0 again.
  EXPECT_EQ(Zvpub_File_opendir("/private/data"), 0);
}

TEST_F(PublicFile, FileIdsLiveInTheVersionAttribute) {
  write_file(host("apps/5/private/data/x/file"), "x");
  ASSERT_EQ(Zvpub_FileProps_Open(), 0);
  // The id goes low byte first into a file named version in x.xattr beside x, so 0x0102 is stored
  // as 02 01. The slash at the end of the path is dropped; with it the side directory would land
  // inside x.
  EXPECT_EQ(Zvpub_FileProps_SetFileId(0, "/private/data/x/", 0x0102), 0);
  EXPECT_EQ(read_file(host("apps/5/private/data/x.xattr/version")), std::string("\x02\x01", 2));
  uint16_t id = 0;
  EXPECT_EQ(Zvpub_FileProps_GetFileId(0, "/private/data/x", &id), 0);
  EXPECT_EQ(id, 0x0102);
  EXPECT_EQ(Zvpub_FileProps_GetFileId(0, "/private/data/none", &id), -1);
  write_file(host("apps/5/private/data/odd.xattr/version"), "abc");
  // A side file longer than two bytes is accepted and one of a single byte is refused. Only the
  // side files exist here, so the file they belong to is not needed for a read.
  EXPECT_EQ(Zvpub_FileProps_GetFileId(0, "/private/data/odd", &id), 0);
  write_file(host("apps/5/private/data/short.xattr/version"), "a");
  EXPECT_EQ(Zvpub_FileProps_GetFileId(0, "/private/data/short", &id), -1);
}

// File ids are side files written beside the file: an app must not plant or read them in
// another app's directory, the staging area or beside a system store.
TEST_F(PublicFile, FileIdsStayWithinWhatTheAppMaySee) {
  write_file(host("apps/5/outgoing/stage/mine.txt"), "m");
  write_file(host("apps/6/private/data/theirs.txt"), "t");
  // The explicit length keeps the zero byte, which would otherwise end the string after one byte.
  write_file(host("apps/6/private/data/theirs.txt.xattr/version"), std::string("\x07\x00", 2));
  write_file(host("staging/app_install.tmp"), "s");
  write_file(host("Resources/murvik_em_kv_112.bin"), "kv");
  struct Case {
    const char* path;
    const char* side_file;
    bool allowed;
  };
  const Case cases[] = {
      {"/outgoing/stage/mine.txt", "apps/5/outgoing/stage/mine.txt.xattr/version", true},
      {"/system/apps/6/private/data/theirs.txt", "apps/6/private/data/theirs.txt.xattr/version",
       false},
      {"/system/staging/app_install.tmp", "staging/app_install.tmp.xattr/version", false},
      {"/mnt/sysassets/murvik_em_kv_112.bin", "Resources/murvik_em_kv_112.bin.xattr/version",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Needed in every round, because the previous one ended as the system process, which may write
    // everywhere.
    act_as(5);
    // Taken before the refused write, to compare the side file with afterwards.
    const std::string before = read_file(host(c.side_file));
    EXPECT_EQ(Zvpub_FileProps_SetFileId(0, c.path, 0x0304), c.allowed ? 0 : -1);
    uint16_t id = 0;
    EXPECT_EQ(Zvpub_FileProps_GetFileId(0, c.path, &id), c.allowed ? 0 : -1);
    if (c.allowed) {
      EXPECT_EQ(id, 0x0304);
    } else {
      // A refused read leaves the caller's value as it was.
      EXPECT_EQ(id, 0);
      EXPECT_EQ(read_file(host(c.side_file)), before);
    }
    act_as(kzv_app_id_system);  // system services set ids anywhere
    EXPECT_EQ(Zvpub_FileProps_SetFileId(0, c.path, 0x0506), 0);
  }
}

// The id lies beside the file the path names: "/system/apps/6/.." is the apps directory, so
// its side file must not land inside app 6's directory.
TEST_F(PublicFile, FileIdsLieBesideTheFileThePathNames) {
  act_as(5);
  // The path is resolved before the suffix is added, so the id belongs to /system/apps and is
  // found under that name below. Adding the suffix to the path as written would give
  // apps/6/...xattr.
  EXPECT_EQ(Zvpub_FileProps_SetFileId(0, "/system/apps/6/..", 0x0909), 0);
  EXPECT_FALSE(fs::exists(host("apps/6/...xattr")));
  uint16_t id = 0;
  EXPECT_EQ(Zvpub_FileProps_GetFileId(0, "/system/apps", &id), 0);
  EXPECT_EQ(id, 0x0909);
}

TEST_F(PublicFile, RealpathAndNoOps) {
  char out[64];
  // A relative path starts at /private/data and "a/.." cancels out. Neither a nor notes.txt has
  // been created, so the result does not depend on their existence.
  ASSERT_EQ(Zvpub_File_realpath("a/../notes.txt", out, sizeof out), 0);
  EXPECT_STREQ(out, "/private/data/notes.txt");
  testing::internal::CaptureStdout();
  // "/private/data/notes.txt" has 23 characters and needs 24 bytes, so 8 are too few. The failure
  // is reported as 7, not as -1.
  EXPECT_EQ(Zvpub_File_realpath("notes.txt", out, 8), 7);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to get realpath for \"notes.txt\""),
            std::string::npos);

  testing::internal::CaptureStdout();
  // These three calls print a line and report success without touching the disk, so the directory
  // named for removal is still there afterwards.
  EXPECT_EQ(Zvpub_File_rm_r("/private/data"), 0);
  EXPECT_EQ(Zvpub_File_mkdir_r("/private/data/q"), 0);
  EXPECT_EQ(Zvpub_File_mkdir("/private/data/q"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Zvpub_File_rm_r: no-op for simulator \r\n"
            "Zvpub_File_mkdir_r: no-op for simulator \r\n"
            "Zvpub_File_mkdir: no-op for simulator \r\n");
  EXPECT_TRUE(fs::exists(host("apps/5/private/data")));

  void* memory = Zv_Heap_Alloc(32);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(Zv_Heap_Free(memory), 0);
}

}  // namespace
