/*
 * Tests how the process manager starts apps on threads of their own and reports when they end. A
 * recording function takes the place of the app runner and notes the process id and arguments it
 * sees, and writes a small file. The tests create apps, wait for the exit notices on a queue, and
 * then compare the records and files. That wait comes first because it is what tells the test that
 * the app thread has finished writing.
 */
#include "host/devices/process_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/base/temp_tree.h"
#include "support/host/host_test_support.h"
#include "base/fs/vfs.h"
#include "base/msg_types.h"
#include "base/vos/thread.h"
#include "support/host/host_context_scope.h"

namespace {

using zv::test::TestQueue;

// What one app thread saw. The arguments are copied into strings, so they stay readable after the
// thread has ended.
struct Seen {
  ZvProcessId process = 0;
  std::vector<std::string> argv;
  bool argv_terminated = false;
};
// Indexed by app id, so apps running at the same time write to different entries. An id used with
// the recording function must be below 112.
Seen s_seen[112];

// Stands in for the app runner: records what the app thread sees and writes a file through
// the app's own view of the file system.
int recording_entry(int argc, char** argv) {
  // The first argument is the app id as decimal text, which picks the entry without asking the
  // manager.
  Seen& seen = s_seen[std::atoi(argv[0])];
  seen.process = Zv_Vos_ProcessGetCurrentId();
  for (int i = 0; i < argc; ++i) seen.argv.emplace_back(argv[i]);
  // Reads one entry past the last argument, which is where C programs expect a null pointer.
  seen.argv_terminated = argv[argc] == nullptr;
  if (FILE* file = zv_vfs_fopen("notes.txt", "w"); file != nullptr) {
    std::fputs(argv[0], file);
    std::fclose(file);
  }
  return 0;
}

class ProcessManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(m_saved_cwd, sizeof m_saved_cwd), nullptr);
    m_root = zv::test::make_temp_dir("zv_procmgr");
    // The apps tree is created relative to the working directory, so moving there keeps its files
    // inside the temporary directory.
    ASSERT_EQ(chdir(m_root.c_str()), 0);
    zv::host::set_app_entry(recording_entry);
  }
  void TearDown() override {
    zv::host::set_app_entry(nullptr);
    // Go back before deleting, so the process is not left in a directory that no longer exists.
    EXPECT_EQ(chdir(m_saved_cwd), 0);
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

  // Exit notices until `count` arrived; each wait is bounded so a lost thread fails the test.
  std::multiset<int32_t> exits(const TestQueue& listener, size_t count) {
    // Apps may end in any order, so ids are compared as a set; duplicates are kept, so a notice
    // sent twice would show up.
    std::multiset<int32_t> ids;
    while (ids.size() < count) {
      const auto notice = listener.receive(10000);
      if (!notice) {
        ADD_FAILURE() << "no exit notice within 10 s";
        break;
      }
      EXPECT_EQ(notice->type, kzv_msg_proc_state);
      EXPECT_EQ(notice->subtype, kzv_proc_state_change_exit);
      ids.insert(notice->payload_as<int32_t>());
    }
    return ids;
  }

  std::string read(const std::string& relative) const {
    std::ifstream in(m_root + "/" + relative);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  char m_saved_cwd[PATH_MAX];
  std::string m_root;
  zv::host::ProcessManager manager;
};

// App 5 has no argument list and app 6 has two arguments. Both write a file of the same name, and
// finding "5" and "6" in separate places shows that each app has its own root.
TEST_F(ProcessManagerTest, AppsRunUnderTheirIdWithTheirOwnRootsAndReportTheirExit) {
  TestQueue listener;
  manager.register_listener(listener.handle());
  const char* const args[] = {"a", "b", nullptr};
  manager.create(5, nullptr);
  manager.create(6, args);

  EXPECT_EQ(exits(listener, 2), (std::multiset<int32_t>{5, 6}));
  EXPECT_EQ(s_seen[5].process, 5u);
  EXPECT_EQ(s_seen[6].process, 6u);
  EXPECT_EQ(s_seen[5].argv, std::vector<std::string>{"5"});
  EXPECT_EQ(s_seen[6].argv, (std::vector<std::string>{"6", "a", "b"}));
  EXPECT_TRUE(s_seen[6].argv_terminated);
  EXPECT_EQ(read("apps/5/private/data/notes.txt"), "5");
  EXPECT_EQ(read("apps/6/private/data/notes.txt"), "6");
  manager.unregister_listener(listener.handle());
}

TEST_F(ProcessManagerTest, AnEmptyArgumentListIsNoArguments) {
  TestQueue listener;
  manager.register_listener(listener.handle());
  // A list that holds nothing but its terminator must act like a null list: the app still gets its
  // id as the sole argument.
  const char* const empty[] = {nullptr};
  manager.create(7, empty);
  EXPECT_EQ(exits(listener, 1), std::multiset<int32_t>{7});
  EXPECT_EQ(s_seen[7].argv, std::vector<std::string>{"7"});
}

TEST(ProcessManagerShim, CreateWritesTheAppIdAsProcessId) {
  zv::test::HostContextScope host;  // the calls reach its devices
  TestQueue listener;
  zv::host::set_app_entry(nullptr);  // no runner: the app ends at once
  ASSERT_EQ(Zvsys_ProcessMgr_RegisterListener(listener.handle()), kzv_ok);
  uint16_t process = 0;
  testing::internal::CaptureStdout();
  ASSERT_EQ(Zvsys_ProcessMgr_Create(42, 0, nullptr, &process), kzv_ok);
  EXPECT_EQ(process, 42);
  // The app ends on its own thread, so output stays captured until its notice has arrived.
  const auto notice = listener.receive(10000);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->payload_as<int32_t>(), 42);
  ASSERT_EQ(Zvsys_ProcessMgr_UnregisterListener(listener.handle()), kzv_ok);
}

// Each death check runs in a child process, so handle 3 is still registered here for the second
// one. Both a second registration and removing a handle that is not the registered one must end
// the process.
TEST(ProcessManagerDeathTest, ListenerMisuseIsFatal) {
  zv::host::ProcessManager manager;
  manager.register_listener(3);
  EXPECT_DEATH(manager.register_listener(4), "");
  EXPECT_DEATH(manager.unregister_listener(4), "");
}

}  // namespace
