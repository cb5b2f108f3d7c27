/*
 * Opens hidden SDL windows and checks them from outside: size, title and flags through SDL, pixels
 * and state through the GL table that gl() returns. Each test makes its own window with
 * SdlWindow::create, which gives either a window or a status. The tests that draw or read pixels
 * make the context current first and release it at the end, since GL calls act on the current
 * context.
 */
#include "host/sdl/sdl_window.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "support/host/gl_pattern.h"
#include "host/sdl/gl_functions.h"

namespace zv::sdl {
namespace {

// The window is four times this size each way, so 348 by 250 opens as 1392 by 1000. Tests below
// repeat these numbers in their buffer sizes and coordinates and have to change with them.
constexpr WindowConfig watch_window{"Velqor Simulator", 348, 250, true};

TEST(SdlWindow, HiddenWindowIsFourTimesTheDisplayWithItsTitleOnTheOffscreenDriver) {
  auto window = SdlWindow::create(watch_window);
  ASSERT_TRUE(window.ok()) << window.status();
  SdlWindow& w = **window;
  EXPECT_STREQ(w.video_driver(), "offscreen");
  EXPECT_FALSE(w.gl_load_failed());
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(w.handle(), &width, &height);
  EXPECT_EQ(width, 1392);
  EXPECT_EQ(height, 1000);
  EXPECT_STREQ(SDL_GetWindowTitle(w.handle()), "Velqor Simulator");
  EXPECT_TRUE(SDL_GetWindowFlags(w.handle()) & SDL_WINDOW_HIDDEN);
}

TEST(SdlWindow, EveryGlEntryPointIsResolved) {
  auto window = SdlWindow::create(watch_window);
  ASSERT_TRUE(window.ok());
  // Walking the table as an array of pointers works only while its members are all function
  // pointers; anything else would be compared as raw pointer bits.
  const auto* entries = reinterpret_cast<void* const*>(&gl());
  for (size_t i = 0; i < sizeof(ZvGlFunctionTable) / sizeof(void*); ++i) {
    EXPECT_NE(entries[i], nullptr) << "entry " << i;
  }
}

TEST(SdlWindow, TitleIsCutToEightyBytes) {
  const std::string long_title(100, 't');
  auto window = SdlWindow::create({long_title, 348, 250, true});
  ASSERT_TRUE(window.ok());
  EXPECT_EQ(std::string(SDL_GetWindowTitle((*window)->handle())), std::string(80, 't'));
}

TEST(SdlWindow, ReadBackReducesTheComposedBackBufferTopRowFirst) {
  auto window = SdlWindow::create(watch_window);
  ASSERT_TRUE(window.ok());
  SdlWindow& w = **window;
  w.make_current();
  const test::Picture picture = test::random_picture(1392, 1000, 7);
  test::draw_picture(picture);
  std::vector<uint8_t> reduced(348 * 250 * 4);
  w.read_back_reduced(reduced.data(), 348 * 4);
  EXPECT_EQ(reduced, test::expected_reduction(picture));

  // A solid clear gives that colour everywhere, alpha 255.
  test::clear_to(0x30, 0x60, 0x90);
  w.read_back_reduced(reduced.data(), 348 * 4);
  for (size_t i = 0; i < reduced.size(); i += 4) {
    ASSERT_EQ(reduced[i + 0], 0x30);
    ASSERT_EQ(reduced[i + 1], 0x60);
    ASSERT_EQ(reduced[i + 2], 0x90);
    ASSERT_EQ(reduced[i + 3], 0xFF);
  }

  // The window's top-left block lands in the first destination pixel, its bottom-right block
  // in the last one.
  test::clear_to(0, 0, 0);
  // Each rectangle covers exactly one 4 by 4 block. 1388 / 4 = 347 and 996 / 4 = 249 are the last
  // column and row of the reduced picture, so a flipped or shifted read-back would put the colours
  // in other pixels.
  test::clear_rect(0, 0, 4, 4, 200, 0, 0, 1000);
  test::clear_rect(1388, 996, 4, 4, 0, 0, 200, 1000);
  w.read_back_reduced(reduced.data(), 348 * 4);
  const std::array<uint8_t, 4> first{reduced[0], reduced[1], reduced[2], reduced[3]};
  const size_t last_at = reduced.size() - 4;
  const std::array<uint8_t, 4> last{reduced[last_at], reduced[last_at + 1], reduced[last_at + 2],
                                    reduced[last_at + 3]};
  EXPECT_EQ(first, (std::array<uint8_t, 4>{200, 0, 0, 255}));
  EXPECT_EQ(last, (std::array<uint8_t, 4>{0, 0, 200, 255}));
  EXPECT_EQ(reduced[4], 0);  // the second block stayed black
  w.release_current();
}

TEST(SdlWindow, ReadBackLeavesThePaintersPackingStateAsItFoundIt) {
  auto window = SdlWindow::create(watch_window);
  ASSERT_TRUE(window.ok());
  SdlWindow& w = **window;
  w.make_current();
  const ZvGlFunctionTable& g = gl();
  // These values differ from GL's defaults of 4 for alignment and 0 for row length, so a read-back
  // that reset the state instead of restoring it would fail here.
  g.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  g.glPixelStorei(GL_PACK_ROW_LENGTH, 17);
  g.glReadBuffer(GL_FRONT);
  std::vector<uint8_t> reduced(348 * 250 * 4);
  w.read_back_reduced(reduced.data(), 348 * 4);
  GLint alignment = 0;
  GLint row_length = 0;
  GLint read_buffer = 0;
  g.glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  g.glGetIntegerv(GL_PACK_ROW_LENGTH, &row_length);
  g.glGetIntegerv(GL_READ_BUFFER, &read_buffer);
  EXPECT_EQ(alignment, 1);
  EXPECT_EQ(row_length, 17);
  EXPECT_EQ(read_buffer, GL_FRONT);
  EXPECT_EQ(g.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  w.release_current();
}

TEST(SdlWindow, VideoFailurePrintsItsMessageAndGivesStatus3) {
  const char* previous = std::getenv("SDL_VIDEODRIVER");
  // The text is copied because setenv may invalidate what getenv returned; afterwards the old
  // pointer is only compared with null.
  const std::string saved = previous != nullptr ? previous : "";
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  testing::internal::CaptureStdout();
  auto window = SdlWindow::create(watch_window);
  const std::string output = testing::internal::GetCapturedStdout();
  // The environment is put back before the assertions, because a failing ASSERT returns at once
  // and later tests would inherit the broken driver.
  if (previous != nullptr) {
    setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
  } else {
    unsetenv("SDL_VIDEODRIVER");
  }
  ASSERT_FALSE(window.ok());
  EXPECT_EQ(window.status(), kzv_error);
  EXPECT_EQ(output.rfind("Error initializing SDL video:  ", 0), 0u) << output;
}

}  // namespace
}  // namespace zv::sdl
