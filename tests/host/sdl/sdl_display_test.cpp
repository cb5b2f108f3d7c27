/*
 * Checks how the display hands out frames: streamed through the hooks on a flip, or copied into a
 * buffer for a screenshot. Pictures are drawn at window size, four times the display each way, and
 * the result is compared with the expected reduction. The fixture's hooks write into a record
 * reached through a static pointer. Screenshots add a second thread that blocks in the capture
 * until the test body has drawn and flipped. The remaining tests cover sharing and nesting of the
 * GL context, the frame tick switch and loading of GL functions.
 */
#include "host/sdl/sdl_display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "support/base/vos_test_support.h"
#include "support/host/gl_pattern.h"
#include "host/sdl/gl_functions.h"

namespace zv::sdl {
namespace {

constexpr uint32_t width = 348;
constexpr uint32_t height = 250;
// 348 * 250 * 4 = 348,000 bytes of RGBA.
constexpr size_t frame_bytes = size_t{width} * height * 4;

// What the control server's side of the stream saw. The hooks are plain functions, so the
// record is static; each test starts it afresh.
struct StreamRecord {
  uint32_t frame_state = 0;
  uint32_t frames = 0;
  std::vector<uint8_t> last;
};
StreamRecord* s_stream = nullptr;

uint32_t test_frame_state() { return s_stream->frame_state; }

void test_send_frame(const void* pixels, uint32_t length) {
  ++s_stream->frames;
  const auto* bytes = static_cast<const uint8_t*>(pixels);
  // Copies the pixels, since the test compares them after the flip has returned, and replaces the
  // previous frame.
  s_stream->last.assign(bytes, bytes + length);
}

// The UI glue's repaint request, as a screenshot makes it: the test's "GUI thread" (the test
// body) waits on this semaphore before it draws and flips.
ZvVosSemaphore* s_repaint_requested = nullptr;
PlixContext* s_repainted_context = nullptr;

void test_invalidate(PlixContext* context) {
  // Stored before the semaphore is put, so the test body sees the right context once its wait
  // ends.
  s_repainted_context = context;
  ASSERT_EQ(Zv_Vos_SemaphorePut(s_repaint_requested), kzv_ok);
}

class DisplayTest : public testing::Test {
 protected:
  void SetUp() override {
    // Must point at the record before a flip can call the hooks, which dereference it unchecked.
    s_stream = &m_stream;
    m_hooks.frame_state.store(test_frame_state);
    m_hooks.send_frame.store(test_send_frame);
    auto display = Display::create({"Velqor Simulator", width, height, true}, m_hooks);
    ASSERT_TRUE(display.ok()) << display.status();
    m_display = std::move(*display);
  }
  void TearDown() override { s_stream = nullptr; }

  // Draws with the context held, as a painter does.
  void paint(const test::Picture& picture) {
    GlContextGuard gl(*m_display);
    test::draw_picture(picture);
  }

  StreamRecord m_stream;
  // The display reads the hooks at run time, so tests can change them after creation. They are
  // declared before the display in order to outlive it.
  Hooks m_hooks;
  std::unique_ptr<Display> m_display;
};

TEST_F(DisplayTest, FlipStreamsTheReducedFrameOnlyWhileTheFrontEndAsksForFrames) {
  const test::Picture picture = test::random_picture(width * 4, height * 4, 11);
  struct Case {
    uint32_t frame_state;
    bool sent;
  };
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}}) {
    SCOPED_TRACE(testing::Message() << "frame state " << c.frame_state);
    // A fresh record each round makes the count cover this round's flip alone: no frame for states
    // 0 and 1, exactly one for state 2.
    m_stream = StreamRecord{c.frame_state, 0, {}};
    paint(picture);
    m_display->flip();
    ASSERT_EQ(m_stream.frames, c.sent ? 1u : 0u);
    if (c.sent) {
      ASSERT_EQ(m_stream.last.size(), frame_bytes);
      EXPECT_EQ(m_stream.last, test::expected_reduction(picture));
    }
  }
}

TEST_F(DisplayTest, SolidFrameArrivesAs348000BytesRepeatingItsColour) {
  m_stream.frame_state = 2;
  {
    GlContextGuard gl(*m_display);
    test::clear_to(0x12, 0x34, 0x56);
  }
  m_display->flip();
  ASSERT_EQ(m_stream.last.size(), 348'000u);
  for (size_t i = 0; i < m_stream.last.size(); i += 4) {
    // The fourth byte is alpha, 0xFF although clear_to is given three colours only. Comparing four
    // bytes leaves out the literal's terminator.
    ASSERT_EQ(0, std::memcmp(&m_stream.last[i], "\x12\x34\x56\xFF", 4)) << "pixel " << i / 4;
  }
}

TEST_F(DisplayTest, WithoutAControlServerAFlipOnlyPresents) {
  // With both hooks null the flip must still work; the untouched record shows that nothing was
  // sent.
  m_hooks.frame_state.store(nullptr);
  m_hooks.send_frame.store(nullptr);
  paint(test::random_picture(width * 4, height * 4, 3));
  m_display->flip();
  EXPECT_EQ(m_stream.frames, 0u);
}

TEST_F(DisplayTest, ScreenshotAsksForARepaintAndTakesTheNextFlipsFrame) {
  // Starts at zero, so a wait on it ends only after the invalidate hook has run.
  ZvVosSemaphore repaint{};
  ASSERT_EQ(Zv_Vos_SemaphoreCreate(&repaint, "repaint", 0), kzv_ok);
  s_repaint_requested = &repaint;
  m_hooks.invalidate.store(test_invalidate);
  // An arbitrary non-null value that is only compared, to show that the hook receives the context
  // set here.
  auto* const context = reinterpret_cast<PlixContext*>(uintptr_t{0x1234});
  m_display->set_redraw_context(context);

  const ScreenshotGeometry geometry = m_display->screenshot_geometry();
  EXPECT_EQ(geometry.width, width);
  EXPECT_EQ(geometry.height, height);
  EXPECT_EQ(geometry.pitch, width * 4);

  // A frame flipped before the request is not the screenshot.
  paint(test::random_picture(width * 4, height * 4, 1));
  m_display->flip();

  std::vector<uint8_t> shot(size_t{geometry.pitch} * geometry.height);
  // The capture blocks until a flip delivers a frame, so it needs its own thread; calling it here
  // would leave nobody to flip.
  zv::test::VosThread requester(112, [&] { m_display->capture_screenshot(shot.data()); },
                                "shot");
  // Waiting for the request before painting ensures that the next flip is the one the capture
  // takes.
  ASSERT_EQ(Zv_Vos_SemaphoreGet(&repaint, zv::test::watchdog_ms), kzv_ok);
  EXPECT_EQ(s_repainted_context, context);
  const test::Picture picture = test::random_picture(width * 4, height * 4, 2);
  paint(picture);
  m_display->flip();
  ASSERT_TRUE(requester.join());
  // Seed 2 must match; the frame from seed 1 was flipped before the request.
  EXPECT_EQ(shot, test::expected_reduction(picture));

  // The handshake is idle again: a second capture works the same way.
  zv::test::VosThread second(112, [&] { m_display->capture_screenshot(shot.data()); }, "shot2");
  ASSERT_EQ(Zv_Vos_SemaphoreGet(&repaint, zv::test::watchdog_ms), kzv_ok);
  {
    GlContextGuard gl(*m_display);
    test::clear_to(9, 8, 7);
  }
  m_display->flip();
  ASSERT_TRUE(second.join());
  // The buffer still held the first shot, so this pixel shows that the second capture wrote to it.
  EXPECT_EQ(0, std::memcmp(shot.data(), "\x09\x08\x07\xFF", 4));
  // The semaphore is local to this test, so the hook is removed before the semaphore is deleted.
  m_hooks.invalidate.store(nullptr);
  static_cast<void>(Zv_Vos_SemaphoreDelete(&repaint));
}

TEST_F(DisplayTest, APainterOnAnotherThreadDrawsIntoTheSharedContext) {
  m_stream.frame_state = 2;
  const test::Picture picture = test::random_picture(width * 4, height * 4, 5);
  // Painting must be complete when run_as returns, because the flip on this thread reads the
  // result.
  zv::test::run_as(112, [&] { paint(picture); });
  m_display->flip();
  EXPECT_EQ(m_stream.last, test::expected_reduction(picture));
}

TEST_F(DisplayTest, ANestedHoldKeepsTheContextCurrentUntilTheOutermostRelease) {
  m_stream.frame_state = 2;
  // Acquired by hand instead of with a guard, so that the context can be checked after the release
  // but within the test.
  m_display->gl_acquire();
  EXPECT_NE(SDL_GL_GetCurrentContext(), nullptr);
  m_display->flip();  // takes and gives back the context inside the painter's hold
  EXPECT_NE(SDL_GL_GetCurrentContext(), nullptr);
  test::clear_to(1, 2, 3);  // still draws
  m_display->gl_release();
  // Two holds were taken, the painter's and the one inside flip; only the end of the outer one
  // leaves this thread without a current context.
  EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
  m_display->flip();
  EXPECT_EQ(0, std::memcmp(m_stream.last.data(), "\x01\x02\x03\xFF", 4));
}

TEST_F(DisplayTest, FrameTicksStartEnabledAndFollowTheWindowManager) {
  EXPECT_TRUE(m_display->frame_tick_enabled());
  m_display->set_frame_tick(false);
  EXPECT_FALSE(m_display->frame_tick_enabled());
  m_display->set_frame_tick(true);
  EXPECT_TRUE(m_display->frame_tick_enabled());
  EXPECT_FALSE(m_display->quit());
}

// A driver that lacks an entry point: each missing name is printed and counted.
void* lookup_without_pixel_map(const char* name) {
  // Hides a single name and passes the others to SDL, so exactly one failure is expected.
  return std::strcmp(name, "glPixelMapfv") == 0 ? nullptr : SDL_GL_GetProcAddress(name);
}
const char* no_error_text() { return "not found"; }

TEST_F(DisplayTest, AMissingGlEntryPointIsPrintedByName) {
  // On some platforms GL entry points can be looked up only while a context is current.
  GlContextGuard gl(*m_display);
  ZvGlFunctionTable table{};
  testing::internal::CaptureStdout();
  const uint32_t missing = load_gl_functions(table, lookup_without_pixel_map, no_error_text);
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(missing, 1u);
  EXPECT_EQ(output, "Couldn't load GL function glPixelMapfv: not found\n");
  EXPECT_EQ(table.glPixelMapfv, nullptr);
  // One missing name must not stop the loading of the others.
  EXPECT_NE(table.glColorMask, nullptr);
}

}  // namespace
}  // namespace zv::sdl
