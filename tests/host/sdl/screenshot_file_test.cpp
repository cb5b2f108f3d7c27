/*
 * Checks that a screenshot taken from a hidden display lands on disk as a 10-byte header plus
 * packed RGB, and that failures leave no file. The capture blocks until a frame is flipped, so the
 * fixture runs the writer on a second thread while the test body plays the GUI thread: it waits
 * for the repaint request, draws, flips, then joins. File access is passed in as a pair of
 * functions, which lets the tests swap in failing ones. The header reader is tested separately on
 * temporary files, without a display.
 */
#include "host/sdl/screenshot_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/base/vos_test_support.h"
#include "support/host/gl_pattern.h"

namespace zv::sdl {
namespace {

namespace fs = std::filesystem;

// The invalidate hook is a plain function and cannot carry state, so it reaches the running
// fixture's semaphore through this pointer.
ZvVosSemaphore* s_repaint = nullptr;
void on_invalidate(PlixContext*) { ASSERT_EQ(Zv_Vos_SemaphorePut(s_repaint), kzv_ok); }

// File access that fails where a test wants it to.
std::vector<std::string> s_removed;
int record_remove(const char* path) {
  // The path is logged and then really deleted, so a test can check both the call and the missing
  // file.
  s_removed.emplace_back(path);
  return std::remove(path);
}
FILE* open_full_device(const char* path, const char* mode) {
  // Writes go to a device that is always full; the path itself is created empty so that the
  // test can see it removed.
  std::fclose(std::fopen(path, "wb"));
  // /dev/full opens normally and refuses the data. Because stdio buffers, the error may surface
  // only at a flush or close. Modes other than "wb" give null here.
  return std::strcmp(mode, "wb") == 0 ? std::fopen("/dev/full", "wb") : nullptr;
}
FILE* open_write_only(const char* path, const char* mode) {
  // Creating and writing succeed; only the later open for reading fails, so a finished file exists
  // when the error occurs.
  return std::strcmp(mode, "rb") == 0 ? nullptr : std::fopen(path, mode);
}

std::vector<uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ScreenshotFileTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Zv_Vos_SemaphoreCreate(&m_repaint, "repaint", 0), kzv_ok);
    // Set before the hook is stored, so the hook finds a live semaphore.
    s_repaint = &m_repaint;
    s_removed.clear();
    m_hooks.invalidate.store(on_invalidate);
    auto display = Display::create({"Velqor Simulator", 348, 250, true}, m_hooks);
    ASSERT_TRUE(display.ok());
    m_display = std::move(*display);
    // mkdtemp overwrites the X characters in place, so this must be a writable array, not a
    // pointer to a literal.
    char pattern[] = "/tmp/zv_screenshot_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_directory = pattern;
  }
  void TearDown() override {
    m_display.reset();
    fs::remove_all(m_directory);
    static_cast<void>(Zv_Vos_SemaphoreDelete(&m_repaint));
  }

  // Writes the file on a thread of its own, as the developer bridge does, and composes and
  // flips the picture once the capture has asked for a repaint.
  int32_t write(const FileAccess& files, const fs::path& path, FILE** out_file,
                const test::Picture& picture) {
    int32_t result = -1;
    const std::string text = path.string();
    zv::test::VosThread writer(
        112, [&] { result = write_screenshot_file(*m_display, files, text.c_str(), out_file); },
        "DBridge");
    // This is expected for the failing cases too: a file that cannot be created must not stop the
    // capture from asking for its repaint. EXPECT rather than ASSERT also lets the function go on
    // to flip and join.
    EXPECT_EQ(Zv_Vos_SemaphoreGet(&m_repaint, zv::test::watchdog_ms), kzv_ok);
    {
      // The context is held only while drawing and is given back before the flip.
      GlContextGuard gl(*m_display);
      test::draw_picture(picture);
    }
    m_display->flip();
    // The writer thread fills in result through a reference, so it must be joined before result is
    // read.
    EXPECT_TRUE(writer.join());
    return result;
  }

  ZvVosSemaphore m_repaint{};
  // Declared before the display, so it is destroyed after it: the display keeps using these hooks
  // after creation.
  Hooks m_hooks;
  std::unique_ptr<Display> m_display;
  fs::path m_directory;
};

const FileAccess host_files{std::fopen, record_remove};

TEST_F(ScreenshotFileTest, FileHoldsTheHeaderAndThePresentedFrameAsPackedRgb) {
  // The window is four times the display each way: 348 * 4 = 1392 and 250 * 4 = 1000.
  const test::Picture picture = test::random_picture(1392, 1000, 21);
  const fs::path path = m_directory / "screenshot.bin";
  FILE* reopened = nullptr;
  ASSERT_EQ(write(host_files, path, &reopened, picture), kzv_screenshot_ok);
  ASSERT_NE(reopened, nullptr);

  const std::vector<uint8_t> bytes = file_bytes(path);
  // 348 * 250 pixels * 3 bytes = 261,000, plus the 10 header bytes.
  ASSERT_EQ(bytes.size(), 261'010u);
  // After four magic bytes come three little-endian 16-bit values: 0x015C = 348, 0x00FA = 250 and
  // 0x0018 = 24 bits per pixel.
  const std::vector<uint8_t> header{0xED, 0xFE, 0xCE, 0xFA, 0x5C, 0x01, 0xFA, 0x00, 0x18, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10), header);
  const std::vector<uint8_t> rgba = test::expected_reduction(picture);
  std::vector<uint8_t> rgb;
  // Keeps three bytes of each four-byte pixel, dropping alpha, which the file does not store.
  for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
  EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), bytes.begin() + 10));

  // The handed-back file reads from its start.
  uint16_t width = 0;
  uint16_t height = 0;
  EXPECT_EQ(Zv_Screenshot_ReadHeader(reopened, &width, &height), 0);
  EXPECT_EQ(width, 348);
  EXPECT_EQ(height, 250);
  std::array<uint8_t, 3> first_pixel{};
  // Reading the header must leave the position at byte 10, where the first pixel starts.
  ASSERT_EQ(std::fread(first_pixel.data(), 1, 3, reopened), 3u);
  EXPECT_EQ(first_pixel, (std::array<uint8_t, 3>{rgba[0], rgba[1], rgba[2]}));
  std::fclose(reopened);
  EXPECT_TRUE(s_removed.empty());
}

TEST_F(ScreenshotFileTest, FailuresGiveTheirStatusAndLeaveNoFileBehind) {
  struct Case {
    const char* name;
    FileAccess files;
    const char* file;
    bool reopen;
    int32_t expected;
    bool removed;
  };
  const Case cases[] = {
      {"no directory to create the file in", host_files, "missing/shot.bin", false,
       kzv_screenshot_cannot_create, false},
      {"every write fails", {open_full_device, record_remove}, "full.bin", false,
       kzv_screenshot_write_failed, true},
      {"the written file cannot be reopened", {open_write_only, record_remove}, "once.bin", true,
       kzv_screenshot_write_failed, true},
      {"without a file system", {}, "none.bin", false, kzv_screenshot_cannot_create, false},
  };
  const test::Picture picture = test::random_picture(1392, 1000, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s_removed.clear();
    const fs::path path = m_directory / c.file;
    // A non-null marker that is never dereferenced. It shows that a failed reopen really writes
    // null to the caller's pointer.
    FILE* reopened = reinterpret_cast<FILE*>(uintptr_t{1});
    EXPECT_EQ(write(c.files, path, c.reopen ? &reopened : nullptr, picture), c.expected);
    if (c.reopen) {
      EXPECT_EQ(reopened, nullptr);
    }
    EXPECT_FALSE(fs::exists(path));
    // Comparing the whole list also catches a second removal, or one for a file that was never
    // created.
    EXPECT_EQ(s_removed, c.removed ? std::vector<std::string>{path.string()}
                                   : std::vector<std::string>{});
  }
}

TEST(ScreenshotHeader, OnlyAWellFormedHeaderIsAccepted) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t expected;
  };
  const std::vector<uint8_t> good{0xED, 0xFE, 0xCE, 0xFA, 0x5C, 0x01, 0xFA, 0x00, 0x18, 0x00};
  // Changes one byte in a copy of the good header. Width 348 has two non-zero bytes, so the "width
  // 0" row must also clear byte 5, or 0x0100 = 256 would remain; the high byte of 250 is already
  // zero.
  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> bytes = good;
    bytes[at] = value;
    return bytes;
  };
  const Case cases[] = {
      {"348 x 250 at 24 bits", good, 0},
      {"depth 32", with(8, 0x20), 1},
      {"width 0", [&] { auto b = with(4, 0); b[5] = 0; return b; }(), 1},
      {"height 0", with(6, 0), 1},
      {"wrong magic", with(0, 0xEE), 1},
      {"short read", std::vector<uint8_t>(good.begin(), good.begin() + 9), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), file);
    // Moves back to the start; C also requires a reposition or flush between writing and reading
    // the same stream.
    std::rewind(file);
    uint16_t width = 0;
    uint16_t height = 0;
    EXPECT_EQ(Zv_Screenshot_ReadHeader(file, &width, &height), c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(width, 348);
      EXPECT_EQ(height, 250);
    }
    std::fclose(file);
  }
  uint16_t width = 0;
  uint16_t height = 0;
  EXPECT_EQ(Zv_Screenshot_ReadHeader(nullptr, &width, &height), 1);
}

}  // namespace
}  // namespace zv::sdl
