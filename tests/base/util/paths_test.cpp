/*
 * Checks path functions that mostly write into caller-supplied buffers of a stated size. Several
 * cases use sizes just below and exactly at what the result and its NUL need, and the codes for
 * bad arguments, a missing slash and lack of room are told apart. Some refused calls are also
 * checked for leaving the buffer as it was.
 */
#include "base/util/paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Paths, DirectoryAndFileNameParts) {
  char buffer[16];
  ASSERT_EQ(Zvutil_Path_GetDirectory("/a/b/c.txt", buffer, sizeof buffer), kzv_ok);
  EXPECT_STREQ(buffer, "/a/b/");
  // A path without a slash has no directory part, which gets a code of its own, apart from bad
  // arguments.
  EXPECT_EQ(Zvutil_Path_GetDirectory("c.txt", buffer, sizeof buffer), kzv_invalid_handle);
  EXPECT_EQ(Zvutil_Path_GetDirectory(nullptr, buffer, sizeof buffer), kzv_invalid_param);
  EXPECT_EQ(Zvutil_Path_GetDirectory("/a/b/c.txt", buffer, 0), kzv_invalid_param);

  std::strcpy(buffer, "keep");
  EXPECT_EQ(Zvutil_Path_GetDirectory("/a/b/c.txt", buffer, 5), kzv_no_mem);  // "/a/b/" + NUL
  EXPECT_STREQ(buffer, "keep");
  EXPECT_EQ(Zvutil_Path_GetDirectory("/a/b/c.txt", buffer, 6), kzv_ok);

  ASSERT_EQ(Zvutil_Path_ReplaceFileName("/a/b/c.txt", buffer, sizeof buffer, "d.bin"), kzv_ok);
  EXPECT_STREQ(buffer, "/a/b/d.bin");
  ASSERT_EQ(Zvutil_Path_ReplaceFileName("/a/b/c.txt", buffer, sizeof buffer, nullptr), kzv_ok);
  EXPECT_STREQ(buffer, "/a/b/");
  // "/a/b/d.bin" is 10 characters, so with its NUL it needs 11 bytes.
  EXPECT_EQ(Zvutil_Path_ReplaceFileName("/a/b/c.txt", buffer, 10, "d.bin"), kzv_no_mem);

  // An array, not a literal, because the call edits it in place. The slash goes too, unlike with
  // GetDirectory.
  char path[] = "/a/b/c.txt";
  ASSERT_EQ(Zvutil_Path_StripFileName(path), kzv_ok);
  EXPECT_STREQ(path, "/a/b");
  const char* name = nullptr;
  ASSERT_EQ(Zvutil_Path_GetFileName("/a/b/c.txt", &name), kzv_ok);
  EXPECT_STREQ(name, "c.txt");
  EXPECT_EQ(Zvutil_Path_GetFileName("c.txt", &name), kzv_invalid_handle);
}

TEST(Paths, EqualIgnoresOneTrailingSlash) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Just one slash is forgiven, and the root's slash counts: "/" does not equal the empty path.
  const Case cases[] = {
      {"/a/b/", "/a/b", true}, {"/", "/", true},     {"/a/b//", "/a/b", false},
      {"/a/c", "/a/b", false}, {"a/", "a", true},    {"/", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(Zvutil_Path_Equal(c.a, c.b), c.equal);
  }
  EXPECT_FALSE(Zvutil_Path_Equal(nullptr, "/"));
}

TEST(Paths, JoinUsesExactlyOneSeparator) {
  struct Case {
    const char* destination;
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {"/a/", "/b", "/a/b"}, {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"},
      {"/a", "/b", "/a/b"},  {"", "b", "b"},      {"/a", "", "/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.destination) + " + " + c.source);
    char buffer[300];
    std::strcpy(buffer, c.destination);
    // The source length passed includes the NUL, and the result is built in the destination
    // buffer.
    ASSERT_EQ(zv_path_join(buffer, sizeof buffer, c.source, std::strlen(c.source) + 1), 0);
    EXPECT_STREQ(buffer, c.expected);
  }
}

TEST(Paths, JoinRefusesOversizeParts) {
  char buffer[300] = "/a";
  const std::string long_part(260, 'x');
  // Code 1 is for a refused argument, here a source of 261 bytes with its NUL. Code 2 is for a
  // joined result that is too long, which 260 characters are even though the buffer has 300 bytes.
  EXPECT_EQ(zv_path_join(buffer, sizeof buffer, long_part.c_str(), long_part.size() + 1), 1);
  const std::string fits(257, 'y');  // "/a" + "/" + 257 = 260 characters
  EXPECT_EQ(zv_path_join(buffer, sizeof buffer, fits.c_str(), fits.size() + 1), 2);
  EXPECT_STREQ(buffer, "/a");
  char small[5] = "/a";
  EXPECT_EQ(zv_path_join(small, sizeof small, "bc", 3), 2);  // "/a/bc" needs 6 bytes
  EXPECT_EQ(zv_path_join(small, sizeof small, "b", 2), 0);
  EXPECT_STREQ(small, "/a/b");
  EXPECT_EQ(zv_path_join(nullptr, 4, "b", 2), 1);
}

TEST(Paths, FixSeparators) {
  char path[] = "a\\b\\c";
  EXPECT_EQ(zv_path_fix_separators(path, 5), 0);
  EXPECT_STREQ(path, "a/b/c");
  char short_path[] = "a\\b";
  // Length 8 runs past the terminator of a 3-character text, so the result is not 0.
  EXPECT_EQ(zv_path_fix_separators(short_path, 8), 3);
}

}  // namespace
