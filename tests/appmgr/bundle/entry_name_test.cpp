/*
 * Checks is_safe_entry_name against a table of entry names, each judged as a file or as a
 * directory.
 */
#include "appmgr/bundle/entry_name.h"

#include <gtest/gtest.h>

#include <string>

namespace zv::appmgr {
namespace {

TEST(EntryName, OnlyNamesThatStayInsideTheAssetsFolderAreSafe) {
  struct Case {
    std::string name;
    EntryKind kind;
    bool safe;
  };
  // Slash and backslash both separate parts. A part that is exactly ".." is refused wherever it
  // stands, but "..hidden" is an ordinary name. A colon matters only as the second character,
  // where it reads as a drive. One trailing slash is right for a directory and wrong for a file.
  // Names may have up to 259 bytes. The last row gives its length, 3, because the literal would
  // otherwise end at the zero byte.
  const Case cases[] = {
      {"manifest.json", EntryKind::File, true},
      {"img/logo.png", EntryKind::File, true},
      {"img\\logo.png", EntryKind::File, true},
      {"img/", EntryKind::Directory, true},
      {"a/./b", EntryKind::File, true},
      {"..hidden", EntryKind::File, true},
      {"name..", EntryKind::File, true},
      {"ab:c", EntryKind::File, true},
      {"a:b", EntryKind::File, false},
      {std::string(259, 'a'), EntryKind::File, true},
      {std::string(260, 'a'), EntryKind::File, false},
      {"", EntryKind::File, false},
      {"/", EntryKind::Directory, false},
      {"/etc/passwd", EntryKind::File, false},
      {"\\evil", EntryKind::File, false},
      {"..", EntryKind::File, false},
      {"../evil", EntryKind::File, false},
      {"a/../../evil", EntryKind::File, false},
      {"a\\..\\..\\evil", EntryKind::File, false},
      {"a/..", EntryKind::File, false},
      {"../", EntryKind::Directory, false},
      {"a//b", EntryKind::File, false},
      {"a/", EntryKind::File, false},
      {"a//", EntryKind::Directory, false},
      {"C:", EntryKind::File, false},
      {"C:evil", EntryKind::File, false},
      {"c:\\windows\\evil", EntryKind::File, false},
      {std::string("a\0b", 3), EntryKind::File, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_safe_entry_name(c.name, c.kind), c.safe);
  }
}

}  // namespace
}  // namespace zv::appmgr
