/*
 * Exercises the mapping of device paths such as /private/data/x onto host files below a temporary
 * root, and the file calls built on that mapping. A typical test lays out host files directly,
 * calls the zv_vfs functions with device paths, then looks at the host tree again, so a wrong
 * mapping cannot hide behind a matching wrong lookup. Expected results depend on the calling
 * process: tests start as app 5 with base directory /private/data/, and switch with act_as or
 * vfs_set_process_dirs. Calls ending in _checked are also held to the row's access and to the
 * limits between apps, and report a refusal as EACCES.
 */
#include "base/fs/vfs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "base/fs/filesystem_util.h"
#include "base/fs/vfs_tree.h"
#include "base/fs/xattr.h"
#include "base/fs/file_crc.h"
#include "base/util/crc.h"
#include "support/base/temp_tree.h"

namespace {

namespace fs = std::filesystem;
using zv::test::TempTree;

// Adds one helper to the temporary tree fixture. Comparing paths relative to m_root lets the
// expectations stay fixed strings although the root itself is a temporary directory.
class Vfs : public TempTree {
 protected:
  // The host path relative to the root, "" when the path maps nowhere.
  std::string mapped(const char* device_path, ZvVfsAccess* access = nullptr) {
    // Left uninitialised on purpose of the checks below: a refused mapping must itself write the
    // empty string, as nothing here does it beforehand.
    char host_path[kzv_vfs_path_size];
    // Starts as a value that differs from kzv_vfs_no_access, so the failure branch proves that
    // zv_vfs_map overwrote it.
    ZvVfsAccess seen = kzv_vfs_read_only;
    const int result = zv_vfs_map(device_path, host_path, &seen);
    if (access != nullptr) *access = seen;
    if (result != 0) {
      EXPECT_STREQ(host_path, "");
      EXPECT_EQ(seen, kzv_vfs_no_access);
      return "";
    }
    const std::string prefix = m_root + "/";
    // rfind with position 0 can match at the start and nowhere else, which makes this a "begins
    // with" test. The slash in the prefix keeps a sibling directory with a longer name from
    // passing.
    EXPECT_EQ(std::string(host_path).rfind(prefix, 0), 0u) << host_path;
    return std::string(host_path).substr(prefix.size());
  }
};

// Holds one device path for each mount row, followed by eight extra paths for normalisation and
// refusals. A new row in the mount table needs a new case here, or the count check fails.
TEST_F(Vfs, EveryMountRowMapsOntoItsHostDirectory) {
  struct Case {
    const char* device;
    const char* host;
    ZvVfsAccess access;
  };
  // Where two rows could match, the more specific one must win:
  // /private/data/Resources/fonts/h.ttf reaches the shared fonts, while /private/data/notes.txt
  // stays in the app's own directory. Likewise /mnt/assets/Resources/shared leaves the app's
  // assets that /mnt/assets/app.js maps into.
  const Case cases[] = {
      {"/system/cache/a.bin", "cache/a.bin", kzv_vfs_read_only},
      {"/system/staging/app_install.tmp", "staging/app_install.tmp", kzv_vfs_read_only},
      {"/system/switchboard/7", "Resources/switchboard/7", kzv_vfs_read_only},
      {"/system/apps/5/assets.manifest", "apps/5/assets.manifest", kzv_vfs_read_only},
      {"/system/approot/list.dat", "apps/list.dat", kzv_vfs_read_only},
      {"/system/service/exhist/exhist.cbor", "service/exhist/exhist.cbor", kzv_vfs_read_only},
      {"/mnt/sysassets/murvik_em_kv_112.bin", "Resources/murvik_em_kv_112.bin", kzv_vfs_read_only},
      {"/Resources/logo.png", "Resources/logo.png", kzv_vfs_read_only},
      {"/mnt/assets/Resources/shared/a.png", "Resources/shared/a.png", kzv_vfs_read_only},
      {"/mnt/assets/Resources/switcher/b.gui", "Resources/switcher/b.gui", kzv_vfs_read_only},
      {"/mnt/assets/Resources/popups/c.gui", "Resources/popups/c.gui", kzv_vfs_read_only},
      {"/mnt/assets/Resources/gps/d.bin", "Resources/gps/d.bin", kzv_vfs_read_only},
      {"/mnt/assets/Resources/research/e", "Resources/research/e", kzv_vfs_read_only},
      {"/mnt/assets/Resources/fwup/f", "Resources/fwup/f", kzv_vfs_read_only},
      {"/mnt/assets/Resources/fonts/g.ttf", "Resources/fonts/g.ttf", kzv_vfs_read_only},
      {"/private/data/Resources/fonts/h.ttf", "Resources/fonts/h.ttf", kzv_vfs_read_only},
      {"/mnt/assets/app.js", "apps/5/assets/app.js", kzv_vfs_read_only},
      {"/mnt/cache/app.snapshot", "apps/5/assets/cache/app.snapshot", kzv_vfs_read_write},
      {"/private/data/notes.txt", "apps/5/private/data/notes.txt", kzv_vfs_read_write},
      {"/transfer/t1", "apps/5/transfer/t1", kzv_vfs_read_only},
      {"/stage/s1", "apps/5/stage/s1", kzv_vfs_read_only},
      {"/pending/p1", "apps/5/pending/p1", kzv_vfs_read_write},
      {"/outgoing/stage/o1", "apps/5/outgoing/stage/o1", kzv_vfs_read_only},
      {"/outgoing/pending/o2", "apps/5/outgoing/pending/o2", kzv_vfs_read_write},
      // Normalisation and relative paths.
      {"notes.txt", "apps/5/private/data/notes.txt", kzv_vfs_read_write},
      {"sub/../notes.txt", "apps/5/private/data/notes.txt", kzv_vfs_read_write},
      {"\\private\\data\\\\x/./y/", "apps/5/private/data/x/y", kzv_vfs_read_write},
      {"/mnt/cache", "apps/5/assets/cache", kzv_vfs_read_write},
      // Escapes and paths outside the table.
      {"/private/data/../../etc", "", kzv_vfs_no_access},
      {"/mnt/assets/../../../etc/passwd", "", kzv_vfs_no_access},
      {"/etc/passwd", "", kzv_vfs_no_access},
      {"C:/Windows/win.ini", "", kzv_vfs_no_access},
  };
  // The last eight cases (four normalised paths, four refusals) are not rows of their own: 32
  // cases less 8 leaves 24 mount rows. Extra cases of that kind must raise the 8 as well.
  ASSERT_EQ(std::size(cases) - 8, static_cast<size_t>(kzv_vfs_mount_count));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    // Seeded with no access, so a mapped case passes only if the row's real access comes back.
    ZvVfsAccess access = kzv_vfs_no_access;
    EXPECT_EQ(mapped(c.device, &access), c.host);
    EXPECT_EQ(access, c.access);
  }
}

TEST_F(Vfs, PerAppRowsFollowTheCallingProcess) {
  EXPECT_EQ(mapped("/mnt/assets/app.js"), "apps/5/assets/app.js");
  EXPECT_EQ(mapped("/mnt/assets/Resources/shared/a.png"), "Resources/shared/a.png");
  // After the switch the same device path must follow the new process, while the shared resource
  // row stays where it was.
  act_as(17);
  EXPECT_EQ(mapped("/mnt/assets/app.js"), "apps/17/assets/app.js");
  EXPECT_EQ(mapped("/mnt/assets/Resources/shared/a.png"), "Resources/shared/a.png");
  // The base directory is given without a trailing slash here, and the join must still put one
  // between it and the file name.
  zv::fs::vfs_set_process_dirs(17, "apps/17/", "/mnt/cache");
  EXPECT_EQ(mapped("x.snapshot"), "apps/17/assets/cache/x.snapshot");
}

// A host path below the root loses the root and is then read as if it stood under /mnt/assets. So
// root/app.js becomes /mnt/assets/app.js and ends in apps/5/assets/app.js, not in a file directly
// under the root.
TEST_F(Vfs, HostPathInsideTheTreeIsTakenThroughMntAssets) {
  const std::string inside = m_root + "/Resources/shared/a.png";
  EXPECT_EQ(mapped(inside.c_str()), "Resources/shared/a.png");
  const std::string app_file = m_root + "/app.js";
  EXPECT_EQ(mapped(app_file.c_str()), "apps/5/assets/app.js");
}

TEST_F(Vfs, ResolveMakesAbsoluteAndNormalises) {
  struct Case {
    const char* path;
    const char* resolved;
  };
  // Resolving works on the text of the path alone and does not ask whether a mount row exists,
  // hence /etc is a valid result here although mapping it fails. Going up from the top stays at
  // the top: /../x gives /x.
  const Case cases[] = {
      {"notes.txt", "/private/data/notes.txt"},
      {"/a//b/./c/../d/", "/a/b/d"},
      {"/../x", "/x"},
      {"/private/data/../../etc", "/etc"},
      {"a\\b", "/private/data/a/b"},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char out[kzv_vfs_path_size];
    ASSERT_EQ(zv_vfs_resolve(c.path, out), 0);
    EXPECT_STREQ(out, c.resolved);
  }
  // A join that would not fit leaves the path as it was.
  const std::string long_name(250, 'n');
  // The base /private/data/ has 14 characters, so 14 + 250 = 264 would exceed the 255 that fit.
  // The call still returns 0 and the name stays relative.
  char out[kzv_vfs_path_size];
  ASSERT_EQ(zv_vfs_resolve(long_name.c_str(), out), 0);
  EXPECT_EQ(std::string(out), long_name);
}

// The font catalogue names its files "./Resources/fonts/...": they must be found both by the
// system app before its directories are set (no base directory) and with "/private/data/".
TEST_F(Vfs, RelativeFontPathsReachTheFontsFolderWithAnyBaseDirectory) {
  // With the base /private/data/ the name becomes /private/data/Resources/fonts/Face.ttf, which
  // has a mount row of its own. Without a base it has to be found from the relative name itself,
  // whether or not an app root is set.
  const struct {
    const char* app_root;
    const char* base;
  } processes[] = {{"", ""}, {"apps/clock/", ""}, {"apps/clock/", "/private/data/"}};
  write_file(host("Resources/fonts/Face.ttf"), "face");
  for (const auto& p : processes) {
    SCOPED_TRACE(std::string("base \"") + p.base + "\"");
    // The directories belong to a process id, so they are stored for the system app before the
    // calling thread is made to act as it.
    zv::fs::vfs_set_process_dirs(kzv_app_id_system, p.app_root, p.base);
    Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
    EXPECT_EQ(mapped("./Resources/fonts/Face.ttf"), "Resources/fonts/Face.ttf");
    FILE* file = zv_vfs_fopen("./Resources/fonts/Face.ttf", "rb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  // Without a base directory a relative path that names no mount row still maps nowhere.
  zv::fs::vfs_set_process_dirs(kzv_app_id_system, "", "");
  // The call above clears the base directory that the last loop round left behind; with it still
  // set, this name would map into private data.
  EXPECT_EQ(mapped("notes.txt"), "");
}

TEST_F(Vfs, ResolveRefusesAPathLongerThanItsBuffer) {
  // 255 characters fit; one more would come back cut, naming another file.
  const std::string longest = "/" + std::string(254, 'n');
  char out[kzv_vfs_path_size];
  ASSERT_EQ(zv_vfs_resolve(longest.c_str(), out), 0);
  EXPECT_EQ(std::string(out), longest);
  const std::string too_long = longest + "x";
  // Unlike a relative name whose join does not fit, an absolute path that is too long is an error,
  // and the buffer is emptied so that no cut path can be used by mistake.
  EXPECT_EQ(zv_vfs_resolve(too_long.c_str(), out), -1);
  EXPECT_STREQ(out, "");
}

TEST_F(Vfs, LinksLeadingOutOfTheTreeAreRefused) {
  const std::string outside = extra_dir("zv_outside");
  write_file(outside + "/secret", "s");
  fs::create_directories(host("apps/5/private/data"));
  // The path text stays inside /private/data, so only following the link on the host can show that
  // it leads elsewhere.
  fs::create_directory_symlink(outside, host("apps/5/private/data/link"));
  EXPECT_EQ(mapped("/private/data/link/secret"), "");
  // Opening has to refuse as well, since the file behind the link exists and could be read.
  EXPECT_EQ(zv_vfs_fopen("/private/data/link/secret", "r"), nullptr);
  // A neighbour whose name only begins like the directory's is outside it too.
  write_file(host("apps/5/private/data_x/secret"), "s");
  // The target .../private/data_x starts with the text .../private/data, so a plain prefix
  // comparison would accept it. The containment check has to compare up to a path separator.
  fs::create_directory_symlink(host("apps/5/private/data_x"), host("apps/5/private/data/next"));
  EXPECT_EQ(mapped("/private/data/next/secret"), "");

  // A mount directory that is itself a link (a resource tree kept elsewhere) still serves.
  const std::string resources = extra_dir("zv_resources");
  write_file(resources + "/shared/a.png", "png");
  fs::create_directory_symlink(resources, host("Resources"));
  // The mapped path keeps the name Resources under the root instead of the link's target, even
  // though the containment check must allow for that target.
  EXPECT_EQ(mapped("/mnt/assets/Resources/shared/a.png"), "Resources/shared/a.png");
  FILE* file = zv_vfs_fopen("/mnt/assets/Resources/shared/a.png", "r");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
}

TEST_F(Vfs, InitTakesTheWorkingDirectoryAndCreatesTheMountDirectories) {
  char saved[PATH_MAX];
  // The working directory belongs to the whole test process, so it is saved here and put back at
  // the end for the tests that follow.
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(m_root.c_str()), 0);
  Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
  zv_vfs_init(nullptr, nullptr);
  char root[kzv_vfs_path_size];
  zv_vfs_get_root(root);
  // The root comes back with a trailing slash. getcwd reports a path without symbolic links, so
  // this comparison also needs m_root in that form.
  EXPECT_EQ(std::string(root), m_root + "/");
  for (const char* dir : {"cache", "staging", "Resources/switchboard", "apps", "Resources/shared",
                          "Resources/fonts", "Resources/fwup"}) {
    EXPECT_TRUE(fs::is_directory(host(dir))) << dir;
  }
  // Without an app root, initialising makes the shared directories but none for this app.
  EXPECT_FALSE(fs::exists(host("apps/112")));

  // Initialising again with an app root adds the per-app directories and also records both values
  // for the calling process, which the mapping below relies on.
  zv_vfs_init("apps/112/", "/private/data/");
  for (const char* dir : {"apps/112/assets/cache", "apps/112/private/data", "apps/112/transfer",
                          "apps/112/outgoing/pending"}) {
    EXPECT_TRUE(fs::is_directory(host(dir))) << dir;
  }
  EXPECT_EQ(mapped("/private/data/x"), "apps/112/private/data/x");
  ASSERT_EQ(chdir(saved), 0);
}

// Every app's process thread initialises the tree as it starts, while others map paths: the
// sanitizer presets see a root rewritten under a reader or two writers at once.
TEST_F(Vfs, ProcessThreadsInitialisingAtOnceLeaveTheRootReadable) {
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(m_root.c_str()), 0);
  Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
  // A first call before the threads start gives the readers a valid root from their first round,
  // whichever thread runs first.
  zv_vfs_init(nullptr, nullptr);
  // Holds the threads back until they have been created, so their rounds overlap instead of
  // running one after another.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&go, i, this] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < 50; ++round) {
        // Even numbers write and odd numbers read: four threads set the root again while four map
        // through it. The root they write is the same, so a reader has one correct answer at any
        // moment.
        if (i % 2 == 0) {
          zv_vfs_init(nullptr, nullptr);
        } else {
          EXPECT_EQ(mapped("/system/cache/a.bin"), "cache/a.bin");
        }
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  char root[kzv_vfs_path_size];
  zv_vfs_get_root(root);
  EXPECT_EQ(std::string(root), m_root + "/");
  ASSERT_EQ(chdir(saved), 0);
}

TEST_F(Vfs, OverlayServesWhatTheMainTreeLacks) {
  const std::string overlay = extra_dir("zv_overlay");
  // The overlay is a second tree with the same layout. Reads look in the main tree first and turn
  // to the overlay when the file is not there.
  zv_vfs_set_overlay_root(overlay.c_str());
  write_file(host("Resources/shared/both.txt"), "main");
  write_file(overlay + "/Resources/shared/both.txt", "overlay");
  write_file(overlay + "/Resources/shared/only.txt", "overlay only");

  const auto read_device = [](const char* path) {
    FILE* file = zv_vfs_fopen(path, "rb");
    // A marker instead of an empty string keeps a file that could not be opened apart from one
    // that is empty.
    if (file == nullptr) return std::string("<none>");
    char buffer[64] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    return std::string(buffer, n);
  };
  // Both trees hold this file, and the content shows which one was served.
  EXPECT_EQ(read_device("/mnt/assets/Resources/shared/both.txt"), "main");
  EXPECT_EQ(read_device("/mnt/assets/Resources/shared/only.txt"), "overlay only");

  // A file being created lands in the overlay tree.
  fs::create_directories(overlay + "/apps/5/private/data");
  // The parent directory was made in the overlay just before because opening a file for writing is
  // not expected to create directories.
  FILE* created = zv_vfs_fopen("/private/data/new.txt", "wb");
  ASSERT_NE(created, nullptr);
  std::fclose(created);
  EXPECT_TRUE(fs::exists(overlay + "/apps/5/private/data/new.txt"));

  char host_path[kzv_vfs_path_size];
  ZvVfsAccess access = kzv_vfs_no_access;
  // The second argument picks one tree and switches off the fallback: 0 is the main tree, where
  // this file is missing, and 1 is the overlay, where it exists.
  EXPECT_EQ(zv_vfs_access_root("/mnt/assets/Resources/shared/only.txt", 0, R_OK, host_path,
                               &access),
            -1);
  EXPECT_EQ(zv_vfs_access_root("/mnt/assets/Resources/shared/only.txt", 1, R_OK, host_path,
                               &access),
            0);
  EXPECT_EQ(std::string(host_path), overlay + "/Resources/shared/only.txt");
  EXPECT_EQ(access, kzv_vfs_read_only);
}

TEST_F(Vfs, AccessRootSelectorErrors) {
  char host_path[kzv_vfs_path_size];
  errno = 0;
  // No overlay has been set in this test, so selecting it gives ENOTDIR, while a selector outside
  // 0 and 1 gives EINVAL. Callers can tell the two failures apart.
  EXPECT_EQ(zv_vfs_access_root("/private/data", 1, R_OK, host_path, nullptr), -1);
  EXPECT_EQ(errno, ENOTDIR);
  errno = 0;
  EXPECT_EQ(zv_vfs_access_root("/private/data", 2, R_OK, host_path, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  // Selecting the main tree tests the real directory, so it must exist before the next call can
  // succeed.
  fs::create_directories(host("apps/5/private/data"));
  EXPECT_EQ(zv_vfs_access_root("/private/data", 0, R_OK, host_path, nullptr), 0);
}

TEST_F(Vfs, CheckedOperationsEnforceTheRowAccess) {
  write_file(host("apps/5/assets/app.js"), "code");
  fs::create_directories(host("apps/5/private/data"));

  errno = 0;
  // The refusal must come before the file is opened, because mode "w" empties a file on opening;
  // the content check below shows that it did.
  EXPECT_EQ(zv_vfs_fopen_checked("/mnt/assets/app.js", "w"), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(read_file(host("apps/5/assets/app.js")), "code");
  // "r+" neither creates nor truncates, yet it allows writing, so a read-only row refuses it too.
  EXPECT_EQ(zv_vfs_fopen_checked("/mnt/assets/app.js", "r+"), nullptr);
  FILE* file = zv_vfs_fopen_checked("/mnt/assets/app.js", "r");
  ASSERT_NE(file, nullptr);
  std::fclose(file);

  // Creates n.txt, which the open cases and the renames below depend on.
  file = zv_vfs_fopen_checked("/private/data/n.txt", "w+");
  ASSERT_NE(file, nullptr);
  std::fclose(file);

  struct OpenCase {
    const char* path;
    int flags;
    bool allowed;
  };
  // The writable cases pass no O_CREAT and rely on n.txt being there already. The unmapped
  // /etc/passwd must fail with EACCES like a forbidden write, even for reading.
  const OpenCase opens[] = {
      {"/mnt/assets/app.js", O_RDONLY, true},
      {"/mnt/assets/app.js", O_WRONLY, false},
      {"/mnt/assets/app.js", O_RDWR, false},
      {"/private/data/n.txt", O_RDWR, true},
      {"/private/data/n.txt", O_WRONLY | O_APPEND, true},
      {"/etc/passwd", O_RDONLY, false},
  };
  for (const OpenCase& c : opens) {
    SCOPED_TRACE(testing::Message() << c.path << " flags " << c.flags);
    errno = 0;
    const int fd = zv_vfs_open_checked(c.path, c.flags);
    EXPECT_EQ(fd >= 0, c.allowed);
    if (fd >= 0) close(fd);
    if (!c.allowed) {
      EXPECT_EQ(errno, EACCES);
    }
  }

  EXPECT_EQ(zv_vfs_mkdir_checked("/mnt/assets/sub", 0777), -1);
  EXPECT_EQ(zv_vfs_mkdir_checked("/private/data/sub", 0777), 0);
  EXPECT_EQ(zv_vfs_rmdir_checked("/private/data/sub"), 0);
  // A rename needs write access at both ends: this one fails on its target, the next on its
  // source. Since n.txt is still in place, the third rename can succeed.
  EXPECT_EQ(zv_vfs_rename_checked("/private/data/n.txt", "/mnt/assets/n.txt"), -1);
  EXPECT_EQ(zv_vfs_rename_checked("/mnt/assets/app.js", "/private/data/app.js"), -1);
  EXPECT_EQ(zv_vfs_rename_checked("/private/data/n.txt", "/private/data/m.txt"), 0);
  struct stat status {};
  EXPECT_EQ(zv_vfs_stat_checked("/private/data/m.txt", &status), 0);
  // Asking about a file in a read-only row is allowed; deleting it, just below, is not.
  EXPECT_EQ(zv_vfs_access_checked("/mnt/assets/app.js", F_OK), 0);
  EXPECT_EQ(zv_vfs_unlink_checked("/mnt/assets/app.js"), -1);
  EXPECT_EQ(zv_vfs_remove_checked("/private/data/m.txt"), 0);
  EXPECT_FALSE(fs::exists(host("apps/5/private/data/m.txt")));
}

// A row's own directory is the mount point: an app may empty it, not take it away.
TEST_F(Vfs, CheckedRemovalAndRenameLeaveTheMountDirectories) {
  struct Case {
    const char* name;
    std::function<int()> call;
  };
  // The dot-dot case shows that the check looks at the normalised path: /pending/x/.. is /pending
  // itself, although x does not exist. The rename cases cover a mount directory as source and as
  // target.
  const Case cases[] = {
      {"rmdir", [] { return zv_vfs_rmdir_checked("/private/data/"); }},
      {"rmdir dot-dot", [] { return zv_vfs_rmdir_checked("/pending/x/.."); }},
      {"remove", [] { return zv_vfs_remove_checked("/pending"); }},
      {"unlink", [] { return zv_vfs_unlink_checked("/pending"); }},
      {"rename away", [] { return zv_vfs_rename_checked("/pending", "/private/data/p"); }},
      {"rename onto", [] { return zv_vfs_rename_checked("/mnt/cache/d", "/pending"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilds the tree for each case, so one wrong removal cannot affect the next. The mount
    // directories are empty because the host would then allow rmdir and a rename onto them,
    // leaving the mount check as the thing that refuses.
    fs::remove_all(host("apps/5"));
    fs::create_directories(host("apps/5/private/data"));  // empty mount directories
    fs::create_directories(host("apps/5/pending"));
    fs::create_directories(host("apps/5/assets/cache/d"));
    errno = 0;
    EXPECT_EQ(c.call(), -1);
    // The error code matters for unlink in particular: the host refuses that on a directory
    // anyway, but EACCES is the answer expected from the mount check.
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(fs::is_directory(host("apps/5/private/data")));
    EXPECT_TRUE(fs::is_directory(host("apps/5/pending")));
  }
  // One level below the mount point the same operations are allowed. The directory d is still
  // there from the last round, whose rename was refused.
  EXPECT_EQ(zv_vfs_rename_checked("/mnt/cache/d", "/pending/d"), 0);
  EXPECT_EQ(zv_vfs_rmdir_checked("/pending/d"), 0);
}

// Opening for reading with create or truncate changes the file system: a read-only row must
// refuse it, or an app could empty shared resources or leave files among them.
TEST_F(Vfs, ReadOnlyRowsRefuseOpensThatCreateOrTruncate) {
  write_file(host("apps/5/assets/app.js"), "code");
  write_file(host("Resources/shared/a.png"), "png");
  fs::create_directories(host("apps/5/private/data"));
  struct Case {
    const char* path;
    int flags;
    bool allowed;
  };
  // O_RDONLY alone would pass on these rows, so the check must look at the other flags besides the
  // access mode. Order counts in the last two cases: the first creates new.txt, the second
  // truncates it.
  const Case cases[] = {
      {"/mnt/assets/app.js", O_RDONLY | O_TRUNC, false},
      {"/mnt/assets/Resources/shared/a.png", O_RDONLY | O_TRUNC, false},
      {"/mnt/assets/new.js", O_RDONLY | O_CREAT, false},
      {"/mnt/sysassets/new.bin", O_RDONLY | O_CREAT, false},
      {"/private/data/new.txt", O_RDONLY | O_CREAT, true},
      {"/private/data/new.txt", O_RDONLY | O_TRUNC, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path << " flags " << c.flags);
    errno = 0;
    const int fd = zv_vfs_open_checked(c.path, c.flags, 0644);
    EXPECT_EQ(fd >= 0, c.allowed);
    if (fd >= 0) close(fd);
    if (!c.allowed) {
      EXPECT_EQ(errno, EACCES);
    }
  }
  // Error codes alone would not show a file that was emptied or created before the refusal, so the
  // host tree is checked directly.
  EXPECT_EQ(read_file(host("apps/5/assets/app.js")), "code");
  EXPECT_EQ(read_file(host("Resources/shared/a.png")), "png");
  EXPECT_FALSE(fs::exists(host("apps/5/assets/new.js")));
  EXPECT_FALSE(fs::exists(host("Resources/new.bin")));
}

TEST_F(Vfs, AppsAreKeptOutOfOtherAppsAndSystemAreas) {
  write_file(host("apps/5/assets/app.js"), "mine");
  write_file(host("apps/6/assets/app.js"), "theirs");
  // App 50 is there because its number begins with 5: comparing apps/5 as a bare prefix would let
  // app 5 into apps/50.
  write_file(host("apps/50/assets/app.js"), "other");
  write_file(host("staging/app_install.tmp"), "bundle");
  write_file(host("Resources/murvik_em_kv_112.bin"), "system");
  write_file(host("Resources/murvik_em_kv_5.bin"), "own");
  write_file(host("Resources/murvik_em_kv_6.bin"), "theirs");
  write_file(host("Resources/shared/a.png"), "shared");

  struct Case {
    const char* path;
    bool allowed_for_app;
  };
  // Several cases reach the same areas by other rows: /system/approot/6 is apps/6 again, and
  // /Resources holds the same files as /mnt/sysassets. Among the numbered files in Resources, app
  // 5 may open the one with its own number.
  const Case cases[] = {
      {"/system/apps/5/assets/app.js", true},
      {"/system/apps/6/assets/app.js", false},
      {"/system/apps/50/assets/app.js", false},
      {"/system/approot/6/assets/app.js", false},
      {"/system/staging/app_install.tmp", false},
      {"/mnt/sysassets/murvik_em_kv_112.bin", false},
      {"/mnt/sysassets/murvik_em_kv_6.bin", false},
      {"/Resources/murvik_em_kv_112.bin", false},
      {"/mnt/sysassets/murvik_em_kv_5.bin", true},
      {"/mnt/assets/Resources/shared/a.png", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Has to be set in every round, because the round ends as the system app.
    act_as(5);
    errno = 0;
    FILE* file = zv_vfs_fopen_checked(c.path, "r");
    EXPECT_EQ(file != nullptr, c.allowed_for_app);
    if (file != nullptr) std::fclose(file);
    if (!c.allowed_for_app) {
      EXPECT_EQ(errno, EACCES);
    }
    struct stat status {};
    // Reading a file's details is refused along with its content.
    EXPECT_EQ(zv_vfs_stat_checked(c.path, &status) == 0, c.allowed_for_app);

    act_as(kzv_app_id_system);  // system processes are not restricted
    file = zv_vfs_fopen_checked(c.path, "r");
    // The same path opens for the system app, which proves that the file exists and that the
    // refusal above was about the caller and not a missing file.
    EXPECT_NE(file, nullptr);
    if (file != nullptr) std::fclose(file);
  }
  act_as(5);
  // Listing follows the same rule as opening: foreign and system directories are closed, the app's
  // own is open.
  EXPECT_EQ(zv_vfs_opendir_checked("/system/staging"), nullptr);
  EXPECT_EQ(zv_vfs_opendir_checked("/system/apps/6"), nullptr);
  DIR* apps = zv_vfs_opendir_checked("/system/apps/5");
  ASSERT_NE(apps, nullptr);
  closedir(apps);
}

// A link inside the app's own directory that leads into another app's is judged by where it
// leads, not by the name it was reached through.
TEST_F(Vfs, LinksDoNotCarryAnAppIntoAnotherAppsDirectory) {
  write_file(host("apps/6/private/data/secret"), "theirs");
  write_file(host("apps/5/assets/app.js"), "mine");
  // From apps/5/assets, ../../6 leads to apps/6. That is still inside apps, the host directory of
  // the /system/apps row, so the row's own containment check cannot catch it and the limit between
  // apps must.
  fs::create_directory_symlink("../../6", host("apps/5/assets/peek"));
  // A link that stays in the app's directory, to show that links as such are not forbidden.
  fs::create_directory_symlink(".", host("apps/5/assets/here"));
  act_as(5);
  const char* const refused[] = {"/system/apps/5/assets/peek/private/data/secret",
                                 "/system/apps/5/assets/peek/private/data"};
  for (const char* path : refused) {
    SCOPED_TRACE(path);
    errno = 0;
    struct stat status {};
    EXPECT_EQ(zv_vfs_stat_checked(path, &status), -1);
    EXPECT_EQ(errno, EACCES);
  }
  EXPECT_EQ(zv_vfs_fopen_checked(refused[0], "r"), nullptr);
  FILE* file = zv_vfs_fopen_checked("/system/apps/5/assets/here/app.js", "r");
  EXPECT_NE(file, nullptr);
  if (file != nullptr) std::fclose(file);
  act_as(kzv_app_id_system);
  // Shows that the link itself works, so app 5 was refused for where it leads.
  file = zv_vfs_fopen_checked(refused[0], "r");
  EXPECT_NE(file, nullptr);
  if (file != nullptr) std::fclose(file);
}

TEST_F(Vfs, XattrsLiveInSideFilesAndGoWithTheFile) {
  write_file(host("apps/5/private/data/x/file"), "content");
  const uint16_t id = 0x1234;
  // The trailing slash must not become part of the name: the attribute belongs in x.xattr beside
  // x, not inside x. The result is the number of bytes written.
  EXPECT_EQ(Zv_Xattr_Set("/private/data/x/", "version", &id, sizeof id), 2);
  // The value is stored as it lies in memory, so 0x1234 appears as the bytes 34 12 on a
  // little-endian machine.
  EXPECT_EQ(read_file(host("apps/5/private/data/x.xattr/version")), std::string("\x34\x12", 2));
  uint16_t back = 0;
  EXPECT_EQ(Zv_Xattr_Get("/private/data/x", "version", &back, sizeof back), 2);
  EXPECT_EQ(back, id);
  EXPECT_EQ(Zv_Xattr_Get("/private/data/x", "missing", &back, sizeof back), -1);
  const std::string too_long(250, 'a');
  // 14 + 250 = 264 characters are more than a path may have, so the call fails instead of writing
  // under a shortened name.
  EXPECT_EQ(Zv_Xattr_Set(("/private/data/" + too_long).c_str(), "version", &id, 2), -1);

  write_file(host("apps/5/private/data/y.txt"), "y");
  ASSERT_EQ(Zv_Xattr_Set("/private/data/y.txt", "a", "1", 1), 1);
  ASSERT_EQ(Zv_Xattr_Set("/private/data/y.txt", "b", "2", 1), 1);
  // Removing the file must take the whole attribute directory with it, here with two attributes in
  // it.
  EXPECT_EQ(zv_vfs_remove("/private/data/y.txt"), 0);
  EXPECT_FALSE(fs::exists(host("apps/5/private/data/y.txt")));
  EXPECT_FALSE(fs::exists(host("apps/5/private/data/y.txt.xattr")));
}

// Attributes belong to the file, not to its name: a renamed file keeps them, the file it
// replaced takes its own away, and a new file under the old name starts without any.
TEST_F(Vfs, RenameTakesTheAttributesAlong) {
  write_file(host("apps/5/private/data/a"), "a");
  write_file(host("apps/5/private/data/b"), "b");
  const uint16_t id_a = 1;
  const uint16_t id_b = 2;
  ASSERT_EQ(Zv_Xattr_Set("/private/data/a", "version", &id_a, 2), 2);
  ASSERT_EQ(Zv_Xattr_Set("/private/data/b", "version", &id_b, 2), 2);
  // The target gets an attribute that the source lacks. It would survive if the two sets were
  // merged instead of replaced.
  ASSERT_EQ(Zv_Xattr_Set("/private/data/b", "other", &id_b, 2), 2);

  EXPECT_EQ(zv_vfs_rename_checked("/private/data/a", "/private/data/b"), 0);
  uint16_t back = 0;
  EXPECT_EQ(Zv_Xattr_Get("/private/data/b", "version", &back, 2), 2);
  EXPECT_EQ(back, id_a);
  EXPECT_EQ(Zv_Xattr_Get("/private/data/b", "other", &back, 2), -1);
  // Written straight to the host, past the vfs calls, so any attribute found under the old name
  // would have to be a leftover.
  write_file(host("apps/5/private/data/a"), "new");
  EXPECT_EQ(Zv_Xattr_Get("/private/data/a", "version", &back, 2), -1);

  // A rename onto the same file changes nothing.
  EXPECT_EQ(zv_vfs_rename("/private/data/b", "/private/data/./b"), 0);
  // Treating this as an ordinary rename would first drop the target's attributes, which here are
  // the source's own.
  EXPECT_EQ(Zv_Xattr_Get("/private/data/b", "version", &back, 2), 2);
  EXPECT_EQ(back, id_a);

  // The target lies in another mount row, so the attributes have to move between two host
  // directories; the target directory must exist first.
  fs::create_directories(host("apps/5/pending"));
  EXPECT_EQ(zv_vfs_rename("/private/data/b", "/pending/c"), 0);
  EXPECT_EQ(Zv_Xattr_Get("/pending/c", "version", &back, 2), 2);
  EXPECT_EQ(back, id_a);
  EXPECT_FALSE(fs::exists(host("apps/5/private/data/b.xattr")));
}

// A removal that fails leaves the path where it was, and its attributes with it.
TEST_F(Vfs, AFailedRemovalKeepsTheAttributes) {
  write_file(host("apps/5/private/data/d/sub/f"), "f");
  write_file(host("apps/5/private/data/d/keep"), "k");
  const uint16_t id = 0x0102;
  ASSERT_EQ(Zv_Xattr_Set("/private/data/d", "version", &id, sizeof id), 2);
  struct Case {
    const char* name;
    int (*remove)(const char*);
  };
  // The directory d is not empty, so rmdir and remove fail on it, and unlink fails because it is a
  // directory. The plain and the checked forms must both keep the attributes.
  const Case cases[] = {
      {"rmdir", zv_vfs_rmdir},   {"rmdir_checked", zv_vfs_rmdir_checked},
      {"remove", zv_vfs_remove}, {"remove_checked", zv_vfs_remove_checked},
      {"unlink", zv_vfs_unlink}, {"unlink_checked", zv_vfs_unlink_checked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The attributes may go only once the removal has succeeded. Deleting them first would lose
    // them here although d remains.
    EXPECT_EQ(c.remove("/private/data/d"), -1);
    uint16_t back = 0;
    EXPECT_EQ(Zv_Xattr_Get("/private/data/d", "version", &back, sizeof back), 2);
    EXPECT_EQ(back, id);
  }
  // The parent that still holds "keep" stays, attributes and all.
  EXPECT_EQ(zv_vfs_rm_parents("/private/data/d/sub/f"), 3);
  // Starts from zero again, so the value must really be read after the parents' removal has
  // stopped at d.
  uint16_t back = 0;
  EXPECT_EQ(Zv_Xattr_Get("/private/data/d", "version", &back, sizeof back), 2);
}

// A side file that cannot be written whole (the disk is full) is a failure, not a count of
// bytes that never reached the file.
TEST_F(Vfs, XattrWriteThatDoesNotReachTheFileFails) {
  fs::create_directories(host("apps/5/private/data"));
  const uint16_t id = 0x1234;
  {
    // The limit lasts for this block. The same call succeeds right after it, so the failure comes
    // from the limit and leaves nothing that blocks a second attempt.
    zv::test::FileSizeLimit full(1);
    EXPECT_EQ(Zv_Xattr_Set("/private/data/f", "version", &id, sizeof id), -1);
  }
  EXPECT_EQ(Zv_Xattr_Set("/private/data/f", "version", &id, sizeof id), 2);
}

TEST_F(Vfs, TreeHelpers) {
  EXPECT_EQ(zv_vfs_mkdir_r("/private/data/a/b/c"), 0);
  EXPECT_TRUE(fs::is_directory(host("apps/5/private/data/a/b/c")));
  // A null path is reported by the result 1, without touching the tree.
  EXPECT_EQ(zv_vfs_mkdir_r(nullptr), 1);

  write_file(host("apps/5/private/data/a/b/c/f1"), "1");
  write_file(host("apps/5/private/data/a/b/f2"), "2");
  EXPECT_EQ(zv_vfs_rm_r("/private/data/a"), 0);
  EXPECT_FALSE(fs::exists(host("apps/5/private/data/a")));
  EXPECT_TRUE(fs::is_directory(host("apps/5/private/data")));
  // A path that does not exist counts as already removed and gives 0.
  EXPECT_EQ(zv_vfs_rm_r("/private/data/never"), 0);

  // Parents go while they are empty, never the mount directory itself.
  write_file(host("apps/5/private/data/p/q/r.txt"), "r");
  write_file(host("apps/5/private/data/p/keep.txt"), "k");
  // The file goes first, then q, which is now empty; p stops the climb and gives the result 3.
  EXPECT_EQ(zv_vfs_rm_parents("/private/data/p/q/r.txt"), 3);  // p still holds keep.txt
  EXPECT_FALSE(fs::exists(host("apps/5/private/data/p/q")));
  EXPECT_TRUE(fs::exists(host("apps/5/private/data/p/keep.txt")));
  // With keep.txt gone p is empty and goes too. The climb ends at the mount directory with 0,
  // although that directory is empty as well.
  EXPECT_EQ(zv_vfs_rm_parents("/private/data/p/keep.txt"), 0);
  EXPECT_FALSE(fs::exists(host("apps/5/private/data/p")));
  EXPECT_TRUE(fs::is_directory(host("apps/5/private/data")));
  EXPECT_EQ(zv_vfs_rm_parents(""), 7);
  EXPECT_EQ(zv_vfs_rm_parents(nullptr), 1);
  // An empty path and one too long for the path buffer share the result 7, while a null pointer
  // gives 1.
  EXPECT_EQ(zv_vfs_rm_parents(std::string(260, 'x').c_str()), 7);
}

TEST_F(Vfs, CopyFile) {
  write_file(host("apps/5/private/data/empty"), "");
  // There are no bytes to copy, so the target must be created by opening it and not by the first
  // write.
  EXPECT_EQ(zv_vfs_copy_file("/private/data/empty", "/private/data/empty2"), 0);
  EXPECT_TRUE(fs::exists(host("apps/5/private/data/empty2")));
  EXPECT_EQ(fs::file_size(host("apps/5/private/data/empty2")), 0u);

  std::string big(1300, '\0');
  // Multiplying by 13 runs through all 256 byte values, zero included, so a copy that treats the
  // data as text would show. The 1300 bytes are no multiple of 256 or 512, which leaves a shorter
  // last piece at such block sizes.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13);
  write_file(host("apps/5/private/data/big"), big);
  // The directory behind /mnt/cache does not exist yet, and copying does not create it. The result
  // tells a bad target from a bad source.
  EXPECT_EQ(zv_vfs_copy_file("/private/data/big", "/mnt/cache/big"), kzv_vfs_copy_target_error);
  fs::create_directories(host("apps/5/assets/cache"));
  EXPECT_EQ(zv_vfs_copy_file("/private/data/big", "/mnt/cache/big"), 0);
  EXPECT_EQ(read_file(host("apps/5/assets/cache/big")), big);
  EXPECT_EQ(zv_vfs_copy_file("/private/data/missing", "/mnt/cache/x"), kzv_vfs_copy_source_error);
}

// Copying a file onto itself, by the same or another path, keeps its content instead of
// truncating it before it is read.
TEST_F(Vfs, CopyOntoItselfKeepsTheFile) {
  write_file(host("apps/5/private/data/same"), "content");
  EXPECT_EQ(zv_vfs_copy_file("/private/data/same", "/private/data/same"), 0);
  // Another spelling of the same file: comparing the two arguments as given would miss it. The
  // directory x does not exist and disappears when the path is normalised.
  EXPECT_EQ(zv_vfs_copy_file("/private/data/same", "/private/data/./x/../same"), 0);
  EXPECT_EQ(zv_vfs_copy_checked("/private/data/same", "/private/data/same"), 0);
  EXPECT_EQ(read_file(host("apps/5/private/data/same")), "content");
}

TEST_F(Vfs, FileSystemUtilities) {
  // Creates the directories above the last part of the path, but not file.txt itself.
  EXPECT_EQ(Zvutil_Filesystem_EnsureParentDir("/private/data/d1/d2/file.txt"), 0);
  EXPECT_TRUE(fs::is_directory(host("apps/5/private/data/d1/d2")));
  // A bare name has no directory part to create, and this is an error of its own, distinct from
  // the null pointer below.
  EXPECT_EQ(Zvutil_Filesystem_EnsureParentDir("file.txt"), kzv_invalid_handle);
  EXPECT_EQ(Zvutil_Filesystem_EnsureParentDir(nullptr), kzv_invalid_param);

  write_file(host("apps/5/private/data/d1/sized"), std::string(777, 'z'));
  uint32_t size = 0;
  EXPECT_EQ(Zvutil_Filesystem_GetFileSize("/private/data/d1/sized", &size), 0);
  EXPECT_EQ(size, 777u);
  EXPECT_TRUE(Zvutil_Filesystem_Exists("/private/data/d1/sized"));
  FILE* stream = zv_vfs_fopen("/private/data/d1/sized", "rb");
  ASSERT_NE(stream, nullptr);
  // Reset so that the size must come from the stream and not from the earlier call by path.
  size = 0;
  EXPECT_EQ(Zvutil_Filesystem_GetStreamSize(stream, &size), 0);
  EXPECT_EQ(size, 777u);
  std::fclose(stream);
  // Success is 1 here, unlike zv_vfs_remove, which returns 0.
  EXPECT_EQ(Zvutil_Filesystem_Remove("/private/data/d1/sized"), 1);
  EXPECT_FALSE(Zvutil_Filesystem_Exists("/private/data/d1/sized"));
}

TEST_F(Vfs, FileCrc32ReadsTheWholeFile) {
  // The lengths cover nothing, one short of 256, exactly 256, and 600 = 256 + 256 + 88, where
  // reading in blocks could drop or repeat the end.
  for (size_t length : {size_t{0}, size_t{255}, size_t{256}, size_t{600}}) {
    SCOPED_TRACE(length);
    std::string content(length, '\0');
    // The pattern contains zero bytes, for example at index 73, where 73 * 7 + 1 = 512 wraps to 0.
    // Stopping at a zero would give a different sum.
    for (size_t i = 0; i < length; ++i) content[i] = static_cast<char>(i * 7 + 1);
    write_file(host("apps/5/private/data/crc.bin"), content);
    uint32_t crc = 0;
    ASSERT_TRUE(Zvutil_Crc32_File("/private/data/crc.bin", &crc));
    // The reference is computed over the whole content in one call, so the sum of the file must
    // not depend on how it was read.
    EXPECT_EQ(crc, Zvutil_Crc32(0, static_cast<uint32_t>(length), content.data(), false));
  }
  uint32_t crc = 0;
  EXPECT_FALSE(Zvutil_Crc32_File("/private/data/missing.bin", &crc));
  EXPECT_FALSE(Zvutil_Crc32_File(nullptr, &crc));
}

TEST_F(Vfs, FstatClearsTheRecordOnFailure) {
  struct stat status;
  // Fills the record with a pattern first, so a size of zero afterwards can only come from the
  // failed call clearing it.
  std::memset(&status, 0xAB, sizeof status);
  EXPECT_EQ(zv_vfs_fstat(-1, &status), -1);
  EXPECT_EQ(status.st_size, 0);
}

TEST_F(Vfs, ProcessDirectoriesChangeWholeUnderConcurrentMapping) {
  // One thread keeps switching process 7 between two app roots while another maps through
  // them: every mapping must use one whole record, never a mix of the two.
  act_as(7);
  // Tells the mapping loop that the writer has finished; being atomic, it can be read while the
  // writer sets it.
  std::atomic<bool> done{false};
  std::thread writer([&done] {
    for (int i = 0; i < 20000; ++i) {
      if (i % 2 == 0) {
        zv::fs::vfs_set_process_dirs(7, "apps/7/", "/private/data/");
      } else {
        zv::fs::vfs_set_process_dirs(7, "apps/777777/", "/mnt/cache/");
      }
    }
    done = true;
  });
  int mixed = 0;
  int mappings = 0;
  // Runs for as long as the writer does and makes at least 100 mappings even if the writer
  // finishes first.
  while (!done || mappings < 100) {
    char out[kzv_vfs_path_size];
    ASSERT_EQ(zv_vfs_map("x", out, nullptr), 0);
    // Cuts off the root and the slash after it.
    const std::string relative = std::string(out).substr(m_root.size() + 1);
    // The two records differ in both app root and base directory, so a mix is visible:
    // apps/7/assets/cache/x would join the first root with the second base.
    if (relative != "apps/7/private/data/x" && relative != "apps/777777/assets/cache/x") ++mixed;
    ++mappings;
  }
  writer.join();
  EXPECT_EQ(mixed, 0);
}

using VfsDeathTest = Vfs;

// A per-app row cannot be mapped without an app root, and this stops the program instead of
// returning -1 like an unknown path. EXPECT_DEATH runs the block in a child process, so the
// settings for process 9 do not reach other tests.
TEST_F(VfsDeathTest, PerAppRowWithoutAnAppRootIsFatal) {
  EXPECT_DEATH(
      {
        zv::fs::vfs_set_process_dirs(9, nullptr, nullptr);
        Zv_Vos_ProcessSetDefaultId(9);
        char out[kzv_vfs_path_size];
        static_cast<void>(zv_vfs_map("/private/data/x", out, nullptr));
      },
      "Calling ZV_Assert_Fatal");
}

}  // namespace
