/*
 * Tests the monitor that copies edited resource files from watched source folders over their
 * counterparts in target folders and then asks an app to reload its views. The first tests parse
 * path lists and call AssetSync directly, with file times set by hand, so that the counts don't
 * depend on timing. The later ones start real monitors, edit files, and wait on the app's message
 * queue for the reload request before they look at the target. Each test has its own temporary
 * root, a fake window manager and one app; hooks record the error messages.
 */
#include "plix/assets/asset_monitor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "support/plix/fake_app_framework.h"
#include "host/sdl/key_service.h"
#include "support/plix/plix_test_support.h"

namespace zv::plix::test {
namespace {

// An upper bound for a request that should come: a passing test goes on as soon as the message
// arrives, and only a failing one waits the full ten seconds.
constexpr uint32_t watchdog_ms = 10000;

// Moves a time by whole seconds, back when negative; the nanoseconds stay, so the result remains a
// valid timespec.
timespec shifted(timespec time, int seconds) {
  time.tv_sec += seconds;
  return time;
}

// The wall clock, because the results are compared with file modification times, which count from
// the same epoch.
timespec realtime() {
  timespec time{};
  clock_gettime(CLOCK_REALTIME, &time);
  return time;
}

// One app: its record with a real queue, its context, under the fake window manager.
struct App {
  // The context is made from the address of record, so the record must stay in place as long as
  // the context lives. Each queue has room for eight window manager messages.
  explicit App(const char* queue_name) {
    context = glue_create_context(&record);
    EXPECT_NE(context, nullptr);
    EXPECT_EQ(context_set_platform(context, &record), 0);
    record.queue = Zv_Vos_MsgQueueCreate(queue_name, 8, sizeof(ZvWmMsg));
    EXPECT_GT(record.queue, 0);
  }
  // The context goes first, while the queue named in its record still exists.
  ~App() {
    EXPECT_EQ(glue_destroy_context(context), 0);
    static_cast<void>(Zv_Vos_MsgQueueDelete(record.queue));
  }
  // A copy would destroy the same context and delete the same queue a second time.
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The code of the next request posted to the app, or -1 when none comes within the time.
  int next_request(uint32_t timeout_ms = watchdog_ms) const {
    ZvVosQueueMsg message{};
    // A timeout of 0 only polls, which lets a test assert that nothing is waiting.
    if (zv::vos::receive(record.queue, timeout_ms, message) != kzv_ok) return -1;
    EXPECT_EQ(message.type, kzv_msg_wm);
    ZvWmMsg wm{};
    std::memcpy(&wm, message.payload, sizeof wm);
    EXPECT_EQ(wm.kind, 4096u);
    // The request code is the first four bytes of the message data; memcpy reads it whatever the
    // alignment of the buffer.
    uint32_t code = 0;
    std::memcpy(&code, wm.data, sizeof code);
    return static_cast<int>(code);
  }

  FakeAppRecord record;
  PlixContext* context = nullptr;
};

class AssetTest : public testing::Test {
 protected:
  std::string host(const std::string& relative) const { return m_root.host(relative); }
  void write(const std::string& relative, const std::string& content) const {
    m_root.write(relative, content);
  }
  // A missing file gives no value, which keeps it apart from an empty one when a test expects that
  // nothing was created.
  std::optional<std::string> read(const std::string& relative) const {
    std::ifstream in(host(relative), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void set_mtime(const std::string& relative, timespec time) const {
    const timespec times[2] = {time, time};
    ASSERT_EQ(utimensat(AT_FDCWD, host(relative).c_str(), times, 0), 0);
  }
  // Writes in place and stamps the file's last-write time before it is closed.
  void write_stamped(const std::string& relative, const std::string& content, timespec time) const {
    const int fd = ::open(host(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    // The time is set through the open descriptor, so a monitor that reacts to the close already
    // finds the final stamp.
    const timespec times[2] = {time, time};
    ASSERT_EQ(futimens(fd, times), 0);
    ASSERT_EQ(::close(fd), 0);
  }
  // Saves the way editors do: a new dot-named file (which the monitor ignores) renamed over
  // the old one.
  void save_by_rename(const std::string& folder, const std::string& name, const std::string& content) const {
    // The folder must be empty or end in '/', as the names are simply joined. Both names are in
    // one folder, so the rename replaces the old file in a single step.
    write(folder + "." + name + ".saving", content);
    std::filesystem::rename(host(folder + "." + name + ".saving"), host(folder + name));
  }
  // Lists entries at any depth whose name begins with a dot, which is how a left-over temporary
  // copy would show up. The folder must exist, or the iterator throws.
  std::vector<std::string> dot_files(const std::string& relative) const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::recursive_directory_iterator(host(relative))) {
      if (item.path().filename().string()[0] == '.') names.push_back(item.path().string());
    }
    return names;
  }
  PlixAssetSlots slots(const std::string& list) const {
    PlixAssetSlots out{};
    // Parsing is expected to return 0 even when a path in the list is too long; such an entry
    // shows only in its empty slot and in the recorded message.
    EXPECT_EQ(parse_asset_paths(m_app.context, list.c_str(), &out), 0);
    return out;
  }
  bool has_message(const std::string& text) const {
    for (const RecordedMessage& m : m_hooks.messages) {
      if (m.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

  HookScope m_hooks;  // first: the window manager's hooks extend its table
  FakeWindowManager m_wm;
  TempRoot m_root;
  // Declared last, so the app is built when the hooks, the window manager and the root are in
  // place, and is destroyed before them.
  App m_app{"appq_assets"};
};

TEST_F(AssetTest, PathListsBecomeSlotsBelowTheRoot) {
  const std::filesystem::path root = m_root.root();
  const std::string parent = root.parent_path().string();
  // Folders above the root, without a trailing '/' (the file-system root is "").
  std::string grandparent = root.parent_path().parent_path().string();
  // For a root such as /tmp/x the grandparent is "/", and joining it with "/up2" would give
  // "//up2" instead of the expected "/up2".
  if (grandparent == "/") grandparent.clear();
  struct Case {
    std::string list;
    std::vector<std::string> slots;
  };
  // A trailing '/' is dropped except when it is the whole path, a drive letter counts as absolute,
  // and an empty entry still takes its slot, so later entries keep their position. There are five
  // slots; the sixth path is ignored.
  const Case cases[] = {
      {"/abs/dir/", {"/abs/dir"}},
      {"rel/views", {m_root.root() + "/rel/views"}},
      {"../up;../../up2/", {parent + "/up", grandparent + "/up2"}},
      {"C:/assets;/", {"C:/assets", "/"}},
      {"a;;b", {m_root.root() + "/a", "", m_root.root() + "/b"}},
      {"/1;/2;/3;/4;/5;/6", {"/1", "/2", "/3", "/4", "/5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const PlixAssetSlots parsed = slots(c.list);
    for (int i = 0; i < kplix_asset_slots; ++i) {
      const std::string expected = i < static_cast<int>(c.slots.size()) ? c.slots[i] : "";
      EXPECT_EQ(parsed.path[i], expected) << i;
    }
  }
  // The overlong second path leaves its slot empty and is reported, while the first path is kept.
  const PlixAssetSlots cut = slots("/ok;/" + std::string(300, 'x'));
  EXPECT_STREQ(cut.path[0], "/ok");
  EXPECT_STREQ(cut.path[1], "");
  EXPECT_TRUE(has_message("Error 7 Invalid path"));
}

TEST_F(AssetTest, ChangedFilesAreCopiedOverTheirCounterpartsAndNothingElse) {
  struct Case {
    const char* name;
    std::string source;
    std::optional<std::string> target;  // none: no counterpart
    bool target_written_since;          // by someone else, after this monitor's last reload
    int count;
    std::optional<std::string> after;
  };
  const std::string big(40000, 'b');
  // The two large cases guard the comparison: in one the sizes differ by a byte, 40000 against
  // 39999, and in the other both files have 40001 bytes and differ only in the last. Names that
  // begin with a dot or contain '#' are ignored. An equal target written since the last reload
  // counts without being copied.
  const Case cases[] = {
      {"edited.gui", "new", "old", false, 1, "new"},
      {"unchanged.gui", "same", "same", false, 0, "same"},
      {"copied-by-another.gui", "same", "same", true, 1, "same"},
      {"new.png", "fresh", std::nullopt, false, 0, std::nullopt},
      {"draft#2.gui", "new", "old", false, 0, "old"},
      {".swap.gui", "new", "old", false, 0, "old"},
      {"longer.gui", big, big.substr(1), false, 1, big},
      {"late-difference.bin", big + "x", big + "y", false, 1, big + "x"},
  };
  const timespec since = realtime();
  AssetSync sync(slots(host("src")), slots(host("dst")), since);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a folder of its own, so the returned count concerns its file alone.
    const std::string folder = std::to_string(n++) + "/";
    write("src/" + folder + c.name, c.source);
    std::filesystem::create_directories(host("dst/" + folder));
    if (c.target.has_value()) {
      write("dst/" + folder + c.name, *c.target);
      ASSERT_EQ(::chmod(host("dst/" + folder + c.name).c_str(), 0640), 0);
      // The target was written a moment ago, after since; without the stamp five seconds earlier,
      // unchanged.gui would count as copied by another.
      set_mtime("dst/" + folder + c.name, shifted(since, c.target_written_since ? 5 : -5));
    }
    struct stat before {};
    // Without a target this fails and leaves the structure zeroed, which does no harm because
    // inodes are compared only where a target exists.
    static_cast<void>(::stat(host("dst/" + folder + c.name).c_str(), &before));
    // The first argument is the length of the source root with its '/'. What follows it in the
    // folder's path, such as "0/", is the part looked up below the target root.
    EXPECT_EQ(sync.sync_asset_dir(host("src/").size(), host("src/" + folder)), c.count);
    EXPECT_EQ(read("dst/" + folder + c.name), c.after);
    struct stat after {};
    if (c.target.has_value() && ::stat(host("dst/" + folder + c.name).c_str(), &after) == 0) {
      EXPECT_EQ(after.st_mode & 07777, 0640u);  // a copy keeps the target's permissions
      if (c.source == *c.target) {
        EXPECT_EQ(after.st_ino, before.st_ino);  // not copied
      }
    }
    const std::vector<std::string> dots = dot_files("dst/" + folder);
    // The one dot file allowed is the target of .swap.gui, which the test itself wrote.
    EXPECT_EQ(dots.size(), std::string(c.name)[0] == '.' ? 1u : 0u);  // no temporary left
  }
}

TEST_F(AssetTest, SubfoldersAreSyncedButNeverCreated) {
  write("src/views/menu/list.gui", "new list");
  write("dst/views/menu/list.gui", "old list");
  write("src/views/fresh/item.gui", "item");
  write("src/views/top.gui", "new top");
  write("dst/views/top.gui", "old top");
  AssetSync sync(slots(host("src")), slots(host("dst")), realtime());
  // The menu folder is named itself and also lies below views, yet its file counts once: 2 for the
  // two files, not 3.
  EXPECT_EQ(sync.sync_changes({host("src/views/"), host("src/views/menu/")}), 2);
  EXPECT_EQ(read("dst/views/menu/list.gui"), "new list");
  EXPECT_EQ(read("dst/views/top.gui"), "new top");
  EXPECT_FALSE(std::filesystem::exists(host("dst/views/fresh")));
  // A source folder with no counterpart takes nothing.
  EXPECT_EQ(sync.sync_asset_dir(host("src/").size(), host("src/views/fresh/")), 0);
}

TEST_F(AssetTest, EveryAppsMonitorCountsACopyThatAnotherMadeButNotItsOwn) {
  write("src/face.gui", "v1");
  write("dst/face.gui", "v1");
  // Puts the target's time before the monitors' start, so that only the copy made below can count
  // as written since.
  set_mtime("dst/face.gui", shifted(realtime(), -60));
  // A second back: the file system's stamps come from a clock up to a tick behind ours, and a
  // copy made right after the start could otherwise carry an earlier stamp.
  const timespec started = shifted(realtime(), -1);
  AssetSync first(slots(host("src")), slots(host("dst")), started);
  AssetSync second(slots(host("src")), slots(host("dst")), started);
  const std::set<std::string> changed{host("src/")};

  write("src/face.gui", "v2");
  EXPECT_EQ(first.sync_changes(changed), 1);   // copies
  EXPECT_EQ(read("dst/face.gui"), "v2");
  EXPECT_EQ(second.sync_changes(changed), 1);  // finds it equal, but written since: reloads too

  // Saved again without a change: neither reloads, though the first's own copy is recent.
  write("src/face.gui", "v2");
  EXPECT_EQ(first.sync_changes(changed), 0);
  // The target's stamp is still later than started, so the second monitor must measure from its
  // last reload and not from its start, or it would count the same copy again.
  EXPECT_EQ(second.sync_changes(changed), 0);
}

TEST_F(AssetTest, SourceThatIsItsOwnTargetCountsFilesWrittenSinceTheLastReload) {
  const timespec since = realtime();
  write("res/old.gui", "old");
  set_mtime("res/old.gui", shifted(since, -10));
  // The target differs from the source by a trailing '/' only and must still be recognised as the
  // same folder.
  AssetSync sync(slots(host("res")), slots(host("res/")), since);
  EXPECT_EQ(sync.sync_asset_dir(host("res/").size(), host("res/")), 0);
  write("res/sub/new.gui", "new");
  set_mtime("res/sub/new.gui", shifted(since, 10));
  // The new file is found in a subfolder, so the search goes down from the folder it is given;
  // old.gui, ten seconds older than since, doesn't count.
  EXPECT_EQ(sync.sync_asset_dir(host("res/").size(), host("res/")), 1);
  EXPECT_EQ(read("res/sub/new.gui"), "new");  // nothing is copied
  EXPECT_EQ(dot_files("res").size(), 0u);
}

TEST_F(AssetTest, UnpairedOrMissingSourcesWatchNothing) {
  std::filesystem::create_directories(host("a"));
  std::filesystem::create_directories(host("b"));
  std::filesystem::create_directories(host("t"));
  // Two sources with one target leave the second without a partner, and then no monitor starts at
  // all, not even for the first pair.
  EXPECT_EQ(AssetMonitor::start(*m_app.context, (host("a") + ";" + host("b")).c_str(), host("t").c_str()),
            nullptr);
  EXPECT_TRUE(has_message("Error 22 Invalid path"));
  // Cleared because the earlier message also contains "Invalid path" and would satisfy the next
  // check.
  m_hooks.messages.clear();
  EXPECT_EQ(AssetMonitor::start(*m_app.context, host("none").c_str(), host("t").c_str()), nullptr);
  EXPECT_TRUE(has_message("Invalid path"));
  // Without RESOURCES_DIRECTORY nothing starts and nothing is reported.
  unsetenv("RESOURCES_DIRECTORY");
  m_hooks.messages.clear();
  EXPECT_EQ(start_asset_monitor(m_app.context), nullptr);
  EXPECT_TRUE(m_hooks.messages.empty());
  EXPECT_EQ(m_app.next_request(0), -1);
}

TEST_F(AssetTest, EditsInPlaceAndByRenameAreCopiedAndReloadAllViews) {
  write("src/main.gui", "<svg/>");
  write("dst/main.gui", "<svg old/>");
  write("src/img/icon.png", "png 1");
  write("dst/img/icon.png", "png 0");
  std::unique_ptr<AssetMonitor> monitor =
      AssetMonitor::start(*m_app.context, host("src").c_str(), host("dst").c_str());
  ASSERT_NE(monitor, nullptr);

  write("src/main.gui", "<svg new/>");
  // Code 2 is the request to reload all views. It is posted after the copy, so once it has arrived
  // the target can be read without a race.
  EXPECT_EQ(m_app.next_request(), 2);
  EXPECT_EQ(read("dst/main.gui"), "<svg new/>");

  save_by_rename("src/img/", "icon.png", "png 2");
  EXPECT_EQ(m_app.next_request(), 2);
  EXPECT_EQ(read("dst/img/icon.png"), "png 2");

  // Stopped first, so that no copy is under way while the target is searched for temporaries.
  monitor->stop();
  EXPECT_TRUE(dot_files("dst").empty());
}

TEST_F(AssetTest, NewFolderGetsAWatchOfItsOwn) {
  write("src/main.gui", "1");
  write("dst/main.gui", "0");
  std::unique_ptr<AssetMonitor> monitor =
      AssetMonitor::start(*m_app.context, host("src").c_str(), host("dst").c_str());
  ASSERT_NE(monitor, nullptr);
  // The folder is made while the monitor runs; a change beside it shows it has been seen.
  std::filesystem::create_directories(host("src/later"));
  // The counterpart is made by hand, because the monitor never creates target folders and would
  // otherwise have nothing to copy over.
  write("dst/later/deep.gui", "old");
  write("src/main.gui", "2");
  EXPECT_EQ(m_app.next_request(), 2);
  // Only the new folder's own watch sees this.
  write("src/later/deep.gui", "new");
  EXPECT_EQ(m_app.next_request(), 2);
  EXPECT_EQ(read("dst/later/deep.gui"), "new");
}

TEST_F(AssetTest, TwoQuickSavesGiveOneReload) {
  write("src/a.gui", "a0");
  write("dst/a.gui", "a");
  write("src/b.gui", "b0");
  write("dst/b.gui", "b");
  std::unique_ptr<AssetMonitor> monitor =
      AssetMonitor::start(*m_app.context, host("src").c_str(), host("dst").c_str());
  ASSERT_NE(monitor, nullptr);
  write("src/a.gui", "a1");
  write("src/b.gui", "b1");
  EXPECT_EQ(m_app.next_request(), 2);
  EXPECT_EQ(read("dst/a.gui"), "a1");
  EXPECT_EQ(read("dst/b.gui"), "b1");
  // After the stop nothing more is posted, so the empty queue below proves that both saves shared
  // one request.
  monitor->stop();
  monitor->stop();  // a second stop does nothing
  EXPECT_EQ(m_app.next_request(0), -1);
}

TEST_F(AssetTest, EveryAppReloadsAfterTheFirstMonitorCopied) {
  // Declared before the monitors and so destroyed after them; the second monitor needs this app's
  // context and queue until it ends.
  App other("appq_assets_2");
  write("src/face.gui", "v1");
  write("dst/face.gui", "v0");
  std::unique_ptr<AssetMonitor> first =
      AssetMonitor::start(*m_app.context, host("src").c_str(), host("dst").c_str());
  std::unique_ptr<AssetMonitor> second =
      AssetMonitor::start(*other.context, host("src").c_str(), host("dst").c_str());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Whichever monitor comes first copies the file; the other finds the files equal but the target
  // written since its last reload, and still asks its own app to reload.
  write("src/face.gui", "v2");
  EXPECT_EQ(m_app.next_request(), 2);
  EXPECT_EQ(other.next_request(), 2);
  EXPECT_EQ(read("dst/face.gui"), "v2");
  first->stop();
  second->stop();
  // Both monitors are stopped by now, so the empty queues show that each app got exactly one
  // request.
  EXPECT_EQ(m_app.next_request(0), -1);
  EXPECT_EQ(other.next_request(0), -1);
}

TEST_F(AssetTest, SourceThatIsItsOwnTargetReloadsOnAWrite) {
  write("res/view.gui", "1");
  std::unique_ptr<AssetMonitor> monitor =
      AssetMonitor::start(*m_app.context, host("res").c_str(), host("res").c_str());
  ASSERT_NE(monitor, nullptr);
  // With no copy to compare against, only the file's time tells that it changed. A stamp an hour
  // ahead is later than the monitor's start however coarse the file system's clock is.
  write_stamped("res/view.gui", "2", shifted(realtime(), 3600));
  EXPECT_EQ(m_app.next_request(), 2);
  EXPECT_EQ(read("res/view.gui"), "2");
}

TEST_F(AssetTest, TheLoopsStartReadsTheEnvironmentWithResourcesAsTheDefaultTarget) {
  write("watched/clock.gui", "new");
  write("Resources/clock.gui", "old");
  ASSERT_EQ(setenv("RESOURCES_DIRECTORY", host("watched").c_str(), 1), 0);
  // With no target in the environment the monitor falls back to Resources below the root.
  ASSERT_EQ(unsetenv("RESOURCES_TARGET"), 0);
  PlixAssetMonitor* monitor = start_asset_monitor(m_app.context);
  // The variable is read during the start, so it can go now; removing it before the assertion
  // keeps it from leaking into other tests if the start fails.
  unsetenv("RESOURCES_DIRECTORY");
  ASSERT_NE(monitor, nullptr);
  write("watched/clock.gui", "newer");
  EXPECT_EQ(m_app.next_request(), 2);
  EXPECT_EQ(read("Resources/clock.gui"), "newer");
  stop_asset_monitor(monitor);
  // Stopping a null monitor must be harmless, since the start returns null when no folder is
  // configured.
  stop_asset_monitor(nullptr);
}

}  // namespace
}  // namespace zv::plix::test
