/*
 * Checks a directory walk that calls back once per entry, joining the main resource root with an
 * overlay root laid over it. The tests write files into temporary trees, walk an app path and
 * compare the collected names, sizes and directory names. Entries arrive in one fixed order
 * whatever order the files were made in, and the callback's return value says whether to go on.
 */
#include "host/fs/filesystem_walk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/base/temp_tree.h"

namespace {

namespace fs = std::filesystem;

// Keeps its own copies of the strings, so the entries can be compared after the walk has ended.
struct Seen {
  std::string directory;
  std::string name;
  long size;
  bool is_directory;
};

// Returning true asks for the next entry; false would end the walk.
bool collect(const ZvFilesystemEntry* entry, void* user_data) {
  auto* seen = static_cast<std::vector<Seen>*>(user_data);
  EXPECT_EQ(entry->valid, 1);
  seen->push_back(Seen{entry->directory, entry->name, static_cast<long>(entry->status.st_size),
                       S_ISDIR(entry->status.st_mode)});
  return true;
}

std::vector<std::string> names_of(const std::vector<Seen>& seen) {
  std::vector<std::string> names;
  for (const Seen& s : seen) names.push_back(s.name);
  return names;
}

class FilesystemWalk : public zv::test::TempTree {};

TEST_F(FilesystemWalk, MergesBothRootsInOrderWithTheOverlayWinningTies) {
  const std::string overlay = extra_dir("zv_walk_overlay");
  zv_vfs_set_overlay_root(overlay.c_str());
  write_file(host("Resources/switchboard/a"), "main a");
  write_file(host("Resources/switchboard/b"), "main b");
  write_file(overlay + "/Resources/switchboard/b", "overlay b!");
  write_file(overlay + "/Resources/switchboard/c", "c");
  fs::create_directories(overlay + "/Resources/switchboard/sub");

  std::vector<Seen> seen;
  ASSERT_EQ(Zvutil_Filesystem_ForEachEntry("/system/switchboard", collect, &seen), 0);
  EXPECT_EQ(names_of(seen), (std::vector<std::string>{".", "..", "a", "b", "c", "sub"}));
  ASSERT_EQ(seen.size(), 6u);
  // "overlay b!" has 10 bytes and "main b" has 6, so the size shows which of the two files was
  // reported.
  EXPECT_EQ(seen[3].size, 10);  // the overlay's b
  EXPECT_TRUE(seen[5].is_directory);
  // The reported directory lacks the /system prefix of the path that was asked for.
  for (const Seen& s : seen) EXPECT_EQ(s.directory, "/switchboard");
}

TEST_F(FilesystemWalk, OneFixedCollation) {
  for (const char* name : {"b", "A", "a", "_x", "Z", "a1", "B"}) {
    write_file(host("apps/5/private/data/") + name, "x");
  }
  std::vector<Seen> seen;
  ASSERT_EQ(Zvutil_Filesystem_ForEachEntry("/private/data", collect, &seen), 0);
  // Letters sort without regard to case, with the capital first on a tie (A, a, a1, B, b), and the
  // underscore comes before them. Plain byte order would give A, B, Z, _x, a, a1, b.
  EXPECT_EQ(names_of(seen),
            (std::vector<std::string>{".", "..", "_x", "A", "a", "a1", "B", "b", "Z"}));
  EXPECT_EQ(seen[2].directory, "/private/data");
}

TEST_F(FilesystemWalk, MissingDirectoryIsEmptyAndStoppingEndsWithZero) {
  std::vector<Seen> seen;
  EXPECT_EQ(Zvutil_Filesystem_ForEachEntry("/private/data/none", collect, &seen), 0);
  EXPECT_TRUE(seen.empty());

  for (const char* name : {"1", "2", "3"}) write_file(host("apps/5/private/data/") + name, "x");
  int calls = 0;
  const auto stop_after_two = [](const ZvFilesystemEntry*, void* user_data) {
    // The first call returns true (1 < 2) and the second false, so two of the five entries,
    // counting the dot entries, are visited. The result is still 0, as after a full walk.
    return ++*static_cast<int*>(user_data) < 2;
  };
  EXPECT_EQ(Zvutil_Filesystem_ForEachEntry("/private/data", stop_after_two, &calls), 0);
  EXPECT_EQ(calls, 2);

  EXPECT_EQ(Zvutil_Filesystem_ForEachEntry(nullptr, collect, &seen), -1);
  EXPECT_EQ(Zvutil_Filesystem_ForEachEntry("/private/data", nullptr, &seen), -1);
}

}  // namespace
