// The display service with the real control server: a front end on loopback asks for frames
// and drives the touch screen and the buttons.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/context/base_context.h"
#include "base/runtime/init_tracking.h"
#include "base/util/no_destructor.h"
#include "base/vos/msg_queue.h"
#include "base/vos/thread.h"
#include "support/host/gl_pattern.h"
#include "gui/context/gui_wiring.h"
#include "host/sdl/button_driver.h"
#include "host/sdl/frame_clear.h"
#include "host/sdl/sdl_display.h"
#include "host/simcontrol/sim_control.h"
#include "host/startup/host_context.h"
#include "host/startup/host_wiring.h"
#include "host/ws/websocket.h"
#include "support/host/control_server_threads.h"
#include "support/host/raw_ws_peer.h"

namespace {

using namespace std::chrono_literals;
using zv::test::RawWsPeer;

constexpr auto s_watchdog = 10s;

// The program's one display, on a host context of the program's, with the hooks that take
// its frames to the control server's entry points: these reach each test's own server.
class FrameStreamEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // Never destroyed: the display outlives the tests.
    static zv::NoDestructor<zv::host::Context> s_host(zv::base::Context::the());
    static zv::NoDestructor<zv::host::Context::Install> s_installed(*s_host);
    zv::host::wire_host_modules(*s_host);
    ASSERT_EQ(Zv_ServiceSdl_Init("Velqor Simulator", 348, 250, 1), kzv_ok);
  }
};
[[maybe_unused]] testing::Environment* const s_environment =
    testing::AddGlobalTestEnvironment(new FrameStreamEnvironment);  // gtest owns it

void paint_solid(uint8_t red, uint8_t green, uint8_t blue) {
  Zv_ServiceSdl_GlAcquire();
  zv::sdl::test::clear_to(red, green, blue);
  Zv_ServiceSdl_GlRelease();
}

// Each test has a control server of its own.
class FrameStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.up());
    ASSERT_TRUE(m_front_end.connect(m_server.port(), "/", s_watchdog));
  }

  std::string call(const std::string& method, const std::string& params) {
    const std::string request = R"({"jsonrpc":"2.0","method":")" + method + R"(","params":)" +
                                params + R"(,"id":)" + std::to_string(++m_id) + "}";
    EXPECT_TRUE(m_front_end.send_text(request));
    return m_front_end.read_text(s_watchdog).value_or("(no answer)");
  }
  std::string null_result() const {
    return R"({"jsonrpc":"2.0","result":null,"id":)" + std::to_string(m_id) + "}";
  }
  // "initialize", reading past the notifications that follow it up to its answer.
  void initialize() {
    EXPECT_TRUE(m_front_end.send_text(R"({"jsonrpc":"2.0","method":"initialize","params":{},"id":0})"));
    for (;;) {
      const auto text = m_front_end.read_text(s_watchdog);
      ASSERT_TRUE(text.has_value());
      if (text->find(R"("id":0)") != std::string::npos) break;
    }
    ASSERT_EQ(Zv_SimControl_GetFrameState(), kzv_simcontrol_frames_streamed);
  }

  // With the window manager's "input.touch", which hands touches to the display's touch hook.
  zv::test::ControlServerThreads m_server{zv::test::ControlServerThreads::Start::Listen,
                                          zv::gui::fill_control_hooks};
  RawWsPeer m_front_end;
  int m_id = 0;
};

TEST_F(FrameStreamTest, AfterInitializeEachFlipReachesTheFrontEndAsOneBinaryFrame) {
  // Connected but not yet initialised: a flip sends nothing, so the next message the front end
  // reads is the answer to its request.
  paint_solid(1, 1, 1);
  Zv_ServiceSdl_Flip();
  EXPECT_NE(call("no.such", "{}").find("Method Not Found"), std::string::npos);

  initialize();
  struct Colour {
    uint8_t red, green, blue;
  };
  for (const Colour colour : {Colour{0x20, 0x40, 0x80}, Colour{0xFF, 0x00, 0x7F}}) {
    SCOPED_TRACE(testing::Message() << int{colour.red} << "," << int{colour.green} << ","
                                    << int{colour.blue});
    paint_solid(colour.red, colour.green, colour.blue);
    Zv_ServiceSdl_Flip();
    const auto frame = m_front_end.read_frame(s_watchdog);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->opcode, 2);
    ASSERT_EQ(frame->payload.size(), 348'000u);
    std::string expected;
    for (int i = 0; i < 348 * 250; ++i) {
      expected += {static_cast<char>(colour.red), static_cast<char>(colour.green),
                   static_cast<char>(colour.blue), '\xFF'};
    }
    EXPECT_EQ(frame->payload, expected);
  }
  // The display driver's clear gives a black frame.
  Zv_DisplayDriver_ClearFrame();
  Zv_ServiceSdl_Flip();
  const auto black = m_front_end.read_frame(s_watchdog);
  ASSERT_TRUE(black.has_value());
  EXPECT_EQ(black->payload.substr(0, 8), std::string("\0\0\0\xFF\0\0\0\xFF", 8));
}

struct Touch {
  uint8_t kind;
  uint16_t x, y;
  bool operator==(const Touch&) const = default;
};
std::vector<Touch> s_touches;
int32_t on_touch(ZvTouchSample* sample, uint32_t, uint32_t, uint32_t) {
  s_touches.push_back(
      {static_cast<uint8_t>(sample->flags & kzv_touch_sample_mask), sample->x, sample->y});
  return 0;
}

TEST_F(FrameStreamTest, InputTouchReachesTheWindowManagersTouchHook) {
  s_touches.clear();
  ASSERT_EQ(Zv_ServiceSdl_RegisterTouchCallback(on_touch), kzv_ok);
  for (const char* state : {"down", "move", "up"}) {
    const std::string answer = call(
        "input.touch", std::string(R"({"state":")") + state + R"(","location":{"x":"100","y":"25"}})");
    EXPECT_EQ(answer, null_result());
  }
  const std::vector<Touch> expected{{0x20, 100, 25}, {0x40, 100, 25}, {0x60, 100, 25}};
  EXPECT_EQ(s_touches, expected);
  ASSERT_EQ(Zv_ServiceSdl_RegisterTouchCallback(nullptr), kzv_ok);
}

std::vector<std::pair<uint32_t, uint32_t>> s_interrupts;
void on_interrupt(uint32_t button, uint32_t pressed) { s_interrupts.emplace_back(button, pressed); }

TEST_F(FrameStreamTest, InputButtonPressesAndReleasesTheSimulatedButton) {
  static_cast<void>(Zv_DriversButton_Init());
  s_interrupts.clear();
  Zv_DriversButton_SetIrqCallback(on_interrupt);
  struct Case {
    const char* button;
    uint32_t number;
  };
  for (const Case c : {Case{"up", 0}, Case{"back", 1}, Case{"down", 2}}) {
    SCOPED_TRACE(c.button);
    const std::string params = std::string(R"({"button":")") + c.button + R"(","pressed":)";
    const std::string pressed = call("input.button", params + R"("true"})");
    EXPECT_EQ(pressed, null_result());
    EXPECT_EQ(Zv_DriversButton_ReadPin(c.number), 0);
    const std::string released = call("input.button", params + R"("false"})");
    EXPECT_EQ(released, null_result());
    EXPECT_EQ(Zv_DriversButton_ReadPin(c.number), 1);
  }
  const std::vector<std::pair<uint32_t, uint32_t>> expected{{0, 1}, {0, 0}, {1, 1},
                                                            {1, 0}, {2, 1}, {2, 0}};
  EXPECT_EQ(s_interrupts, expected);
  static_cast<void>(Zv_DriversButton_Init());
}

}  // namespace
