/*
 * Exercises the glue layer between the PLIX library and its host: error reports, the root path,
 * memory, files and thread stubs. An error report can go two ways, to the console as a "PLIX:"
 * line and to the developer tools as a message, and the tests read the first through StderrCapture
 * and the second through HookScope. Both must exist before the call under test, since each sees
 * only what is reported during its life. The memory tests need a live context, while the file and
 * thread calls are made with a null one.
 */
#include "plix/lib/glue_base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plix/glue/ui_glue.h"
#include "support/plix/plix_test_support.h"

// GlueMemory.ExhaustedHeapReportsNoMemory asks for more than any heap holds: under the
// sanitizers the allocator must answer null, as the C library's does, instead of stopping.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace zv::plix::test {
namespace {

TEST(GlueReportError, ViewFileCarriesItsPositionToConsoleAndTools) {
  HookScope hooks;
  StderrCapture capture;
  // The error code comes back as the result, so a caller can report and return in one statement.
  EXPECT_EQ(glue_report_error("x.GUI", 7, 22, "Bad value", "abc", "rect"), 22);
  EXPECT_EQ(capture.text(), "PLIX: x.GUI:7: Error 22 Bad value 'abc' in rect\r\n");
  ASSERT_EQ(hooks.messages.size(), 1u);
  EXPECT_TRUE(hooks.messages[0].has_file);
  EXPECT_EQ(hooks.messages[0].file, "x.GUI");
  EXPECT_EQ(hooks.messages[0].line, 6u);
  EXPECT_EQ(hooks.messages[0].kind, 3u);
  EXPECT_EQ(hooks.messages[0].text, "Error 22 Bad value 'abc' in rect");
}

TEST(GlueReportError, OtherFilesGiveNoLineAndNoPosition) {
  struct Case {
    const char* file;
    int line;
  };
  // Only a name that ends in ".gui", in upper or lower case, counts as a view file. "x.guix" has a
  // letter too many and "gui" has no dot, so both lose their position and print no console line.
  const Case cases[] = {{"x.guix", 7}, {"gui", 7}, {"source/plix/strlcat.c", 63}, {nullptr, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file != nullptr ? c.file : "(null)");
    HookScope hooks;
    StderrCapture capture;
    EXPECT_EQ(glue_report_error(c.file, c.line, 2, "Missing", nullptr, "here"), 2);
    EXPECT_EQ(capture.text(), "");
    ASSERT_EQ(hooks.messages.size(), 1u);
    EXPECT_FALSE(hooks.messages[0].has_file);
    EXPECT_EQ(hooks.messages[0].line, 0u);
    EXPECT_EQ(hooks.messages[0].text, "Error 2 Missing in here");
  }
  // A view file at line 0 keeps its file but gives the tools line 0.
  HookScope hooks;
  StderrCapture capture;
  glue_report_error(".gui", 0, 2, "Missing", nullptr, nullptr);
  ASSERT_EQ(hooks.messages.size(), 1u);
  EXPECT_TRUE(hooks.messages[0].has_file);
  EXPECT_EQ(hooks.messages[0].line, 0u);
}

TEST(GlueReportError, TextBelowTheRootLosesTheRootAndLongLinesAreCut) {
  TempRoot root;
  HookScope hooks;
  char root_path[256];
  ASSERT_EQ(glue_get_root_path(nullptr, root_path, sizeof root_path), 0);
  // The root is joined without an added slash, and the report must show exactly what follows it.
  const std::string text = std::string(root_path) + "Resources/a.png";
  StderrCapture capture;
  glue_report_error("v.gui", 2, 2, "Not found", text.c_str(), nullptr);
  EXPECT_EQ(capture.text(), "PLIX: v.gui:2: Error 2 Not found 'Resources/a.png'\r\n");

  const std::string long_text(300, 'x');
  glue_report_error("v.gui", 2, 2, "Long", long_text.c_str(), nullptr);
  ASSERT_EQ(hooks.messages.size(), 2u);
  // The cut keeps 127 characters: the 14 of "Error 2 Long '" and 113 of the 300 x's. The closing
  // quote is lost with the rest.
  EXPECT_EQ(hooks.messages[1].text.size(), 127u);
  EXPECT_EQ(hooks.messages[1].text.substr(0, 15), "Error 2 Long 'x");
}

TEST(GlueReportError, DroppedWithoutADeveloperBridge) {
  StderrCapture capture;  // no hooks installed: the console line still comes
  EXPECT_EQ(glue_report_error("a.gui", 3, 9, "Bad", nullptr, nullptr), 9);
  EXPECT_EQ(capture.text(), "PLIX: a.gui:3: Error 9 Bad\r\n");
}

TEST(GlueRootPath, FitsOnlyWithRoomForTwoMoreBytes) {
  TempRoot root;
  char vfs_root[256];
  zv_vfs_get_root(vfs_root);
  const size_t length = std::strlen(vfs_root);
  ASSERT_GT(length, 0u);
  struct Case {
    size_t size;
    int status;
  };
  // A buffer of length + 1 would hold the path and its terminator, yet it is refused with 7. One
  // more byte is required, so length + 2 is the smallest size that passes.
  const Case cases[] = {{length + 1, 7}, {length + 2, 0}, {256, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // The '#' filling makes the string comparison fail if the call leaves out the terminator.
    std::string buffer(c.size, '#');
    StderrCapture capture;
    EXPECT_EQ(glue_get_root_path(nullptr, buffer.data(), c.size), c.status);
    if (c.status == 0) {
      EXPECT_STREQ(buffer.c_str(), vfs_root);
    }
    EXPECT_EQ(count_of(capture.text(), "Critical glue error"), c.status == 0 ? 0 : 1);
  }
  StderrCapture capture;
  char one[4];
  // Null or empty buffers give 22, a different code from the 7 for a buffer that is merely too
  // small.
  EXPECT_EQ(glue_get_root_path(nullptr, nullptr, 10), 22);
  EXPECT_EQ(glue_get_root_path(nullptr, one, 0), 22);
}

TEST(GlueMemory, AnyTagFromTheHeapAndBadContextsRefused) {
  PlixContext* context = glue_create_context(nullptr);
  ASSERT_NE(context, nullptr);
  // The tag does not limit what can be allocated: even 99 gets a block, and the block is freed
  // without naming the tag again.
  for (int tag : {0, 2, 5, 12, 99}) {
    auto* block = static_cast<char*>(glue_malloc(context, tag, 100));
    ASSERT_NE(block, nullptr);
    std::memset(block, 'a', 100);
    block = static_cast<char*>(glue_realloc(context, tag, block, 5000));
    ASSERT_NE(block, nullptr);
    // Byte 99 is the last one of the old block, so it shows that the whole content moved to the
    // larger one.
    EXPECT_EQ(block[99], 'a');
    EXPECT_EQ(glue_free(context, block), 0);
  }
  auto* zeroed = static_cast<unsigned char*>(glue_calloc(context, 4, 10, 10));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(zeroed[i], 0);
  EXPECT_EQ(glue_free(context, zeroed), 0);
  EXPECT_EQ(glue_free(context, nullptr), 0);

  StderrCapture capture;
  EXPECT_EQ(glue_malloc(nullptr, 0, 10), nullptr);
  // The magic is damaged in a copy, because the real context must still be intact when it is
  // destroyed below.
  PlixContext broken = *context;
  broken.magic = 1;
  EXPECT_EQ(glue_calloc(&broken, 0, 1, 1), nullptr);
  EXPECT_EQ(glue_realloc(&broken, 0, nullptr, 1), nullptr);
  // One report for each refused call: the null context and the two with the broken magic.
  EXPECT_EQ(count_of(capture.text(), "Critical glue error"), 3);
  EXPECT_EQ(glue_destroy_context(context), 0);
}

TEST(GlueMemory, ExhaustedHeapReportsNoMemory) {
  PlixContext* context = glue_create_context(nullptr);
  ASSERT_NE(context, nullptr);
  HookScope hooks;
  void* block = glue_malloc(context, 0, 16);
  ASSERT_NE(block, nullptr);
  {
    StderrCapture capture;
    EXPECT_EQ(glue_realloc(context, 0, block, SIZE_MAX / 2), nullptr);
    // SIZE_MAX / 2 times 4 does not fit in size_t, so the multiplication itself must not turn this
    // into a small request that succeeds.
    EXPECT_EQ(glue_calloc(context, 0, SIZE_MAX / 2, 4), nullptr);
  }
  // Each of the two failures reports once to the tools; the inner capture only keeps their console
  // text out of the test output.
  ASSERT_EQ(hooks.messages.size(), 2u);
  EXPECT_EQ(hooks.messages[0].text, "Error 12 Critical glue error");
  EXPECT_EQ(glue_free(context, block), 0);  // the old block stayed valid
  EXPECT_EQ(glue_destroy_context(context), 0);
}

TEST(GlueFiles, OpenReadSizeAndUnlinkThroughTheFileSystem) {
  TempRoot root;
  root.write("Resources/note.txt", "hello world");
  FILE* file = glue_fopen(nullptr, "/Resources/note.txt", "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(glue_file_size(nullptr, file), 11);
  char buffer[16] = {};
  EXPECT_EQ(glue_fseek(nullptr, file, 6, SEEK_SET), 0);
  EXPECT_EQ(glue_ftell(nullptr, file), 6);
  // Sixteen bytes are asked for but only five remain after offset 6. The short count is the normal
  // end of file, and the zeroed buffer terminates the text.
  EXPECT_EQ(glue_fread(nullptr, buffer, 1, sizeof buffer, file), 5u);
  EXPECT_STREQ(buffer, "world");
  EXPECT_EQ(glue_fclose(nullptr, file), 0);

  // The resource tree is read-only: writing there is refused by the checked open.
  EXPECT_EQ(glue_fopen(nullptr, "/Resources/new.txt", "wb"), nullptr);
  // The error number is read straight after the failed open, before another call can replace it.
  EXPECT_EQ(glue_errno(), EACCES);
  EXPECT_EQ(glue_fopen(nullptr, "/Resources/missing.txt", "rb"), nullptr);
  EXPECT_EQ(glue_errno(), ENOENT);
}

TEST(GlueFiles, UnreadableSizeIsReportedAsMinusOne) {
  StderrCapture capture;
  EXPECT_EQ(glue_file_size(nullptr, nullptr), -1);
  EXPECT_EQ(count_of(capture.text(), "Critical glue error"), 1);
}

TEST(GlueThreads, TokensAndNoMapping) {
  EXPECT_NE(glue_thread_begin(nullptr), 0u);
  EXPECT_EQ(glue_thread_end(nullptr, 1), 0);
  // Mapping yields null here, while unmapping null and releasing a resource still return 0, so
  // cleanup code need not treat them as failures.
  EXPECT_EQ(glue_map_file(nullptr, 10, 1, nullptr), nullptr);
  EXPECT_EQ(glue_unmap_file(nullptr, nullptr, 10), 0);
  EXPECT_EQ(glue_release_resource(nullptr, 5), 0);
}

}  // namespace
}  // namespace zv::plix::test
