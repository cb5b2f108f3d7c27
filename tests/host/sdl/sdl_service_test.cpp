// The display service as start-up and the other services reach it: through its exported
// calls on the process's one display.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "support/host/gl_pattern.h"
#include "host/sdl/frame_clear.h"
#include "host/sdl/key_service.h"
#include "host/sdl/sdl_display.h"
#include "host/sdl/sdl_event_loop.h"
#include "host/startup/host_context.h"
#include "base/util/no_destructor.h"
#include "base/context/base_context.h"

namespace {

// The program's host context, which owns its one display: built before the tests, never
// destroyed, so the display the first test brings up stays for the others.
class HostEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    static zv::NoDestructor<zv::host::Context> s_host(zv::base::Context::the());
    static zv::NoDestructor<zv::host::Context::Install> s_installed(*s_host);
  }
};
[[maybe_unused]] testing::Environment* const s_environment =
    testing::AddGlobalTestEnvironment(new HostEnvironment);  // gtest owns it

// Start-up's order: the key service first (it installs its callbacks), then the display,
// which the first test to need it brings up for the process. The key service goes again at
// the end of the test.
class StartUp {
 public:
  StartUp() {
    m_key_service = Zv_ServiceKey_Init() == kzv_ok;
    m_display = Zv_ServiceSdl_Init("Velqor Simulator", 348, 250, 1) == kzv_ok;
    if (m_display) zv::key::KeyService::the().set_display(zv::sdl::Display::installed());
  }
  ~StartUp() {
    if (m_key_service) (void)Zv_ServiceKey_Deinit();
  }
  StartUp(const StartUp&) = delete;
  StartUp& operator=(const StartUp&) = delete;
  bool up() const { return m_key_service && m_display; }
  // Ends the key service before the test does.
  ZvStatus deinit_key_service() {
    m_key_service = false;
    return Zv_ServiceKey_Deinit();
  }

 private:
  bool m_key_service = false;
  bool m_display = false;
};

// First, while no display exists: a video driver that cannot start.
TEST(ServiceSdl, InitThatCannotStartVideoPrintsWhyAndGivesStatus3) {
  if (zv::sdl::Display::installed() != nullptr) GTEST_SKIP() << "the display is already up";
  const char* previous = std::getenv("SDL_VIDEODRIVER");
  const std::string saved = previous != nullptr ? previous : "";
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  testing::internal::CaptureStdout();
  const ZvStatus status = Zv_ServiceSdl_Init("Velqor Simulator", 348, 250, 1);
  const std::string output = testing::internal::GetCapturedStdout();
  if (previous != nullptr) {
    setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
  } else {
    unsetenv("SDL_VIDEODRIVER");
  }
  EXPECT_EQ(status, kzv_error);
  EXPECT_EQ(output, "Error initializing SDL video:  no-such-driver not available\n");
  EXPECT_EQ(zv::sdl::Display::installed(), nullptr);
}

std::vector<uint8_t> s_frame;
uint32_t streaming() { return 2; }
void keep_frame(const void* pixels, uint32_t length) {
  const auto* bytes = static_cast<const uint8_t*>(pixels);
  s_frame.assign(bytes, bytes + length);
}

TEST(ServiceSdl, InitMakesAHiddenWindowFourTimesTheDisplay) {
  const StartUp start_up;
  ASSERT_TRUE(start_up.up());
  zv::sdl::Display* display = zv::sdl::Display::installed();
  ASSERT_NE(display, nullptr);
  SDL_Window* window = display->window().handle();
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window, &width, &height);
  EXPECT_EQ(width, 1392);
  EXPECT_EQ(height, 1000);
  EXPECT_STREQ(SDL_GetWindowTitle(window), "Velqor Simulator");
  EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN);
  EXPECT_EQ(Zv_ServiceSdl_IsDisplayPresent(), 1);
  EXPECT_EQ(Zv_ServiceSdl_GetDrawSurface(), 0u);
  EXPECT_EQ(Zv_ServiceSdl_GetShownSurface(), 0u);
  uint32_t geometry[3] = {};
  Zv_ServiceSdl_GetScreenshotGeometry(&geometry[0], &geometry[1], &geometry[2]);
  EXPECT_EQ(geometry[0], 348u);
  EXPECT_EQ(geometry[1], 250u);
  EXPECT_EQ(geometry[2], 1392u);
  // The key service's callbacks are in place.
  EXPECT_NE(zv::sdl::Hooks::the().key.load(), nullptr);
  EXPECT_NE(zv::sdl::Hooks::the().hover.load(), nullptr);
}

TEST(ServiceSdl, ClearFrameLeavesOpaqueBlackForTheNextFlip) {
  const StartUp start_up;
  ASSERT_TRUE(start_up.up());
  Zv_ServiceSdl_GlAcquire();
  zv::sdl::test::draw_picture(zv::sdl::test::random_picture(1392, 1000, 8));
  Zv_ServiceSdl_GlRelease();
  Zv_DisplayDriver_ClearFrame();
  zv::sdl::Hooks::the().frame_state.store(streaming);
  zv::sdl::Hooks::the().send_frame.store(keep_frame);
  Zv_ServiceSdl_Flip();
  zv::sdl::Hooks::the().frame_state.store(nullptr);
  zv::sdl::Hooks::the().send_frame.store(nullptr);
  ASSERT_EQ(s_frame.size(), 348'000u);
  for (size_t i = 0; i < s_frame.size(); i += 4) {
    ASSERT_EQ(0, std::memcmp(&s_frame[i], "\0\0\0\xFF", 4)) << "pixel " << i / 4;
  }
}

uint32_t s_ticks = 0;
void on_frame(uint32_t) { ++s_ticks; }

// Last: the loop ends the way the window's close ends it while no launcher runs, and the
// display stays quitting afterwards.
TEST(ServiceSdl, EventLoopCarriesKeysToRegisteredAppsUntilTheWindowCloses) {
  StartUp start_up;
  ASSERT_TRUE(start_up.up());
  const int32_t queue = Zv_Vos_MsgQueueCreate("appq6f", 20, sizeof(ZvWmMsg));
  ASSERT_GT(queue, 0);
  ASSERT_EQ(Zv_ServiceKey_RegisterClient(queue), kzv_ok);
  ASSERT_EQ(Zv_ServiceSdl_RegisterFrameCallback(on_frame), kzv_ok);
  Zv_ServiceSdl_DisableFrameTick(1);
  Zv_ServiceSdl_EnableFrameTick(0);  // only 1 acts
  EXPECT_FALSE(zv::sdl::Display::installed()->frame_tick_enabled());
  Zv_ServiceSdl_EnableFrameTick(1);
  EXPECT_TRUE(zv::sdl::Display::installed()->frame_tick_enabled());

  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_q;
  ASSERT_EQ(SDL_PushEvent(&key), 1);
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  ASSERT_EQ(SDL_PushEvent(&close), 1);
  EXPECT_EQ(Zv_ServiceSdl_RunEventLoop(), kzv_ok);
  EXPECT_TRUE(zv::sdl::Display::installed()->quit());
  EXPECT_GE(s_ticks, 3u);  // after each event, and the quiet one that ended the loop

  ZvVosQueueMsg message{};
  ASSERT_EQ(zv::vos::receive(queue, 0, message), kzv_ok);
  EXPECT_EQ(message.type, kzv_msg_wm);
  uint32_t words[3];
  std::memcpy(words, message.payload + 12, sizeof words);
  EXPECT_EQ(words[0], 9u);
  EXPECT_EQ(words[1], uint32_t{'q'});
  EXPECT_EQ(zv::vos::receive(queue, 0, message), kzv_queue_empty);  // the close sent no key

  ASSERT_EQ(start_up.deinit_key_service(), kzv_ok);
  EXPECT_EQ(zv::sdl::Hooks::the().key.load(), nullptr);
  static_cast<void>(Zv_Vos_MsgQueueDelete(queue));
}

}  // namespace
