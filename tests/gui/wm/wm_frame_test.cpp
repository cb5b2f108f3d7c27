// The window manager with its GUI loop on a thread of its own, owners of windows on theirs,
// and the real offscreen display: frames and ticks, which owners are asked to paint (golden
// frames, reduced 4 × 4), display states, snapshots on the recorder's surfaces, requests that
// wait for an app, and what reaches the accelerator.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/context/base_context.h"
#include "base/util/no_destructor.h"
#include "host/sdl/sdl_display.h"
#include "host/startup/host_context.h"
#include "support/host/gl_pattern.h"
#include "support/gui/wm_test_support.h"

namespace {

using namespace std::chrono_literals;
using zv::gui::test::FakeOwner;
using zv::gui::test::WmWorld;
using zv::test::eventually;

// Nearly every owner and thread here runs as this process id, and the tests also pass it as the
// caller when they ask the window manager about a window directly. The one exception is the test
// that drops an app's handles, which uses process id 7.
constexpr ZvProcessId sys = kzv_app_id_system;

// The program's one display, on a host context of the program's; never destroyed, since the
// display outlives the tests.
class DisplayEnvironment : public testing::Environment {
 public:
  // The statics are built on the first call, in order: the installer takes the host context, so
  // the context has to exist before it. The display is opened at 348 × 250, the size expect_frame
  // relies on when it indexes a frame.
  void SetUp() override {
    static zv::NoDestructor<zv::host::Context> s_host(zv::base::Context::the());
    static zv::NoDestructor<zv::host::Context::Install> s_installed(*s_host);
    ASSERT_EQ(Zv_ServiceSdl_Init("Velqor Simulator", 348, 250, 1), kzv_ok);
  }
};
// The initialiser of this variable does the work: it registers the environment before main runs,
// so the display is up before the first test. Nothing reads the pointer afterwards.
[[maybe_unused]] testing::Environment* const s_environment =
    testing::AddGlobalTestEnvironment(new DisplayEnvironment);  // gtest owns it

// One byte per channel; there is no alpha, and expect_frame does not compare the fourth byte of a
// pixel.
struct Colour {
  uint8_t r, g, b;
};

// An owner that answers a draw request by clearing the asked rectangle on the GL context.
FakeOwner::DrawHandler painter(Colour colour) {
  // The colour is captured by value because the handler runs long after painter() has returned.
  // The first bytes of the message data hold the asked rectangle, which is used as it comes, with
  // no window origin added.
  return [colour](FakeOwner&, const ZvWmMsg& message) {
    ZvWmRect rect{};
    std::memcpy(&rect, message.data, sizeof rect);
    Zv_ServiceSdl_GlAcquire();
    // Frames are compared after a 4 × 4 reduction, so one window pixel is a block of 4 × 4 on the
    // GL surface. A rectangle {100, 80, 200, 150} is cleared as 400, 320, 800, 600.
    zv::sdl::test::clear_rect(rect.x * 4u, rect.y * 4u, rect.w * 4u, rect.h * 4u, colour.r,
                              colour.g, colour.b, 1000);
    Zv_ServiceSdl_GlRelease();
    // The answer is sent only after the GL context has been released, because the GUI thread is
    // waiting for it and goes on with the frame as soon as it arrives.
    EXPECT_EQ(Zv_WM_AckMessage(&message), kzv_ok);
  };
}

size_t count(const std::vector<uint32_t>& kinds, uint32_t kind) {
  return static_cast<size_t>(std::count(kinds.begin(), kinds.end(), kind));
}

// The fixture starts the world in SetUp, before a test creates owners. Derived fixtures pass other
// time-outs through the constructor, since the configuration is handed over when the world is
// built.
class FrameTest : public testing::Test {
 protected:
  explicit FrameTest(zv::gui::WmConfig config = {}) : world(config) {}
  void SetUp() override {
    world.host.real_display.store(true);
    world.start();
  }
  zv::gui::WindowManager& wm() { return world.wm; }
  // Creates a window and makes it visible; a parent of 0 stands for the desktop. Nothing is
  // painted yet, so several windows can be shown and then appear together in one frame. The checks
  // are EXPECTs because a function that returns a value cannot use ASSERT.
  int32_t show(FakeOwner& owner, const char* name, ZvWmRect rect, int32_t parent = 0) {
    const int32_t window = owner.create(name, rect, parent != 0 ? parent : wm().desktop());
    EXPECT_GT(window, 0);
    EXPECT_EQ(owner.call([window] { return Zv_WM_SetVisible(window, true); }), kzv_ok);
    return window;
  }
  // One pass of the GUI loop after everything posted so far.
  void barrier() {
    // The counter is read before the message is sent. Read afterwards, it might already include
    // the pass the message caused, and the wait would run out.
    const uint32_t passes = wm().passes();
    ASSERT_EQ(Zv_Vos_MsgQueueSend(world.thread.queue(), 11, 1, 0, nullptr, 0), kzv_ok);
    ASSERT_TRUE(eventually([&] { return wm().passes() > passes; }));
  }
  // A frame tick, and the frame it lets through.
  void tick_frame() {
    // For use only when a frame is due, with something dirty and the gate open, because it waits
    // for a flip. Tests that expect no frame call frame_tick and then barrier instead. A failed
    // ASSERT leaves only this helper, and the test body carries on.
    const int flips = world.host.flips.load();
    ASSERT_EQ(wm().frame_tick(1), kzv_ok);
    ASSERT_TRUE(eventually([&] { return world.host.flips.load() > flips; }));
  }
  // The last frame against rectangles painted in order over black, per channel within 2.
  void expect_frame(const std::vector<std::pair<ZvWmRect, Colour>>& painted) {
    const std::vector<uint8_t> frame = world.host.last_frame();
    // Checked before any pixel is read, since the loops below index the whole 348 × 250 frame at
    // four bytes a pixel.
    ASSERT_EQ(frame.size(), 348u * 250u * 4u);
    int wrong = 0;
    for (int y = 0; y < 250; ++y) {
      for (int x = 0; x < 348; ++x) {
        // Each pixel starts black and takes the colour of the last rectangle that contains it, so
        // the list must run from bottom to top. Ground that a window has left is thereby checked
        // to be black again. Right and bottom edges are exclusive: {0, 0, 200, 150} ends at pixel
        // 199, 149.
        Colour expected{0, 0, 0};
        for (const auto& [rect, colour] : painted) {
          if (x >= rect.x && x < rect.x + rect.w && y >= rect.y && y < rect.y + rect.h) {
            expected = colour;
          }
        }
        // Rows follow each other without padding. Pixel 10, 2 starts at byte (2 × 348 + 10) × 4 =
        // 2824.
        const uint8_t* got = &frame[(static_cast<size_t>(y) * 348 + x) * 4];
        const bool near = std::abs(got[0] - expected.r) <= 2 &&
                          std::abs(got[1] - expected.g) <= 2 && std::abs(got[2] - expected.b) <= 2;
        // The counter goes up only for wrong pixels, because && stops at the first false operand.
        // Three of them are reported in detail; the rest show only in the total, which keeps a
        // wholly wrong frame from printing 87,000 failures.
        if (!near && ++wrong <= 3) {
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << int{got[0]} << ","
                        << int{got[1]} << "," << int{got[2]};
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  // Being a member of the fixture, the world outlives owners that are locals of a test body, and
  // also those held by a derived fixture, whose members are destroyed before the base's.
  WmWorld world;
};

constexpr Colour red{200, 0, 0};
constexpr Colour green{0, 180, 0};
constexpr Colour blue{0, 0, 220};
constexpr Colour yellow{230, 230, 0};

TEST_F(FrameTest, NoFrameWithoutATickAndTicksStopWhenNothingIsDirty) {
  // The desktop is dirty from the start: ticks are asked for, but nothing is drawn yet.
  barrier();
  EXPECT_TRUE(world.host.ticks.load());
  EXPECT_EQ(world.host.flips.load(), 0);
  tick_frame();
  // The flip can be seen before the pass that made it has ended, so one more pass is awaited
  // before looking at whether ticks are still wanted.
  barrier();
  EXPECT_FALSE(world.host.ticks.load());
  // A tick with nothing dirty draws nothing, and clears nothing: an idle display costs the
  // rasteriser no work.
  const int clears = world.host.clears.load();
  // frame_tick is used directly because no flip will follow. The barrier then gives the loop time
  // to handle the tick, so that the unchanged counts mean something.
  ASSERT_EQ(wm().frame_tick(1), kzv_ok);
  barrier();
  EXPECT_EQ(world.host.flips.load(), 1);
  EXPECT_FALSE(world.host.ticks.load());
  EXPECT_EQ(world.host.clears.load(), clears);
}

TEST_F(FrameTest, OverlappingWindowsArePaintedBottomToTop) {
  FakeOwner lower(sys, "appq_low", painter(red));
  FakeOwner upper(sys, "appq_up", painter(green));
  const ZvWmRect a{0, 0, 200, 150};
  const ZvWmRect b{100, 80, 200, 150};
  show(lower, "lower", a);
  show(upper, "upper", b);
  tick_frame();
  // The windows share the area from 100, 80 to 199, 149. Green must win there, as the window
  // created later lies on top.
  expect_frame({{a, red}, {b, green}});
  EXPECT_EQ(count(lower.kinds(), kzv_wm_msg_prepaint), 1u);
  EXPECT_EQ(count(upper.kinds(), kzv_wm_msg_draw), 1u);
}

TEST_F(FrameTest, AMovedParentTakesItsChildAlong) {
  FakeOwner parent_owner(sys, "appq_par", painter(blue));
  FakeOwner child_owner(sys, "appq_chd", painter(yellow));
  const int32_t parent = show(parent_owner, "parent", {20, 20, 150, 100});
  show(child_owner, "child", {10, 10, 50, 40}, parent);
  tick_frame();
  // The child's position is relative to its parent: 10, 10 inside a parent at 20, 20 is 30, 30 on
  // the screen. Moving the parent by 100, 50 puts the child at 130, 80.
  expect_frame({{{20, 20, 150, 100}, blue}, {{30, 30, 50, 40}, yellow}});
  ASSERT_EQ(parent_owner.call([parent] { return Zv_WM_MoveBy(parent, 100, 50); }), kzv_ok);
  tick_frame();
  expect_frame({{{120, 70, 150, 100}, blue}, {{130, 80, 50, 40}, yellow}});
  // The child was never invalidated itself; its second draw request comes from the parent's move
  // alone.
  EXPECT_EQ(count(child_owner.kinds(), kzv_wm_msg_draw), 2u);
}

TEST_F(FrameTest, AWindowUnderAnOpaqueFullScreenWindowIsNotAskedToDrawButUnderATranslucentOneIs) {
  FakeOwner under(sys, "appq_und", painter(red));
  FakeOwner over(sys, "appq_ovr", painter(green));
  show(under, "under", {50, 50, 100, 100});
  // The cover spans exactly the 348 × 250 screen, so no pixel of the lower window could be seen.
  const int32_t cover = show(over, "over", {0, 0, 348, 250});
  tick_frame();
  EXPECT_EQ(count(under.kinds(), kzv_wm_msg_draw), 0u);
  EXPECT_EQ(count(over.kinds(), kzv_wm_msg_draw), 1u);
  expect_frame({{{0, 0, 348, 250}, green}});
  // Blending: the window below shows through, so it is asked again; no frame shows blending.
  ASSERT_EQ(over.call([cover] { return Zv_WM_SetBlend(cover, true); }), kzv_ok);
  ASSERT_EQ(over.call([cover] { return Zv_WM_InvalidateWindow(cover, nullptr, 0); }), kzv_ok);
  tick_frame();
  // The painter clears with a solid colour, so the frame stays green either way. Only the count of
  // draw requests shows that the lower window has been asked.
  EXPECT_EQ(count(under.kinds(), kzv_wm_msg_draw), 1u);
  expect_frame({{{0, 0, 348, 250}, green}});
}

TEST_F(FrameTest, ExecuteRendersOnlyForTheWindowBeingPaintedWithItsOriginAndClip) {
  std::atomic<int32_t> inside{-1};
  std::atomic<int32_t> window{0};
  FakeOwner owner(sys, "appq_exe", [&](FakeOwner&, const ZvWmMsg& message) {
    inside.store(Zvpub_WM_Execute(window.load(), 77));
    EXPECT_EQ(Zv_WM_AckMessage(&message), kzv_ok);
  });
  // The handler needs the window's handle, which exists only after the owner has been built, hence
  // the atomic filled in here. No draw request can come before the tick below, so the handler does
  // not see the initial 0.
  window.store(show(owner, "exec", {40, 30, 100, 80}));
  const ZvWmRect clip{5, 6, 10, 10};
  ASSERT_EQ(owner.call([&] { return Zv_WM_SetPaintClip(window.load(), &clip); }), kzv_ok);
  // The same call that succeeds inside the draw handler is refused here, because no window is
  // being painted.
  EXPECT_EQ(Zvpub_WM_Execute(window.load(), 77), kzv_invalid_handle);
  tick_frame();
  EXPECT_EQ(inside.load(), kzv_ok);
  bool found = false;
  for (const auto& render : world.accel.renders()) {
    // The render is picked out by its origin, 40 being this window's x. The flag makes the test
    // fail if no such render was recorded, when the checks in the loop would not run at all.
    if (!render.origin || render.origin->x != 40) continue;
    found = true;
    EXPECT_EQ(render.origin->y, 30);
    ASSERT_TRUE(render.clip.has_value());
    // The clip was given relative to the window and arrives in screen coordinates: 40 + 5 = 45 and
    // 30 + 6 = 36. Its size is unchanged.
    EXPECT_EQ(render.clip->x, 45);
    EXPECT_EQ(render.clip->y, 36);
    EXPECT_EQ(render.clip->w, 10);
    EXPECT_EQ(render.clip->h, 10);
  }
  EXPECT_TRUE(found);
  // The desktop's own drawing is one fill of the asked rectangle with colour 255.
  bool filled = false;
  for (const auto& render : world.accel.renders()) {
    for (const auto& command : render.commands) {
      uint32_t kind = 1, colour = 0;
      std::memcpy(&kind, command.data(), 4);
      std::memcpy(&colour, command.data() + 20, 4);
      filled = filled || (command.size() == 48 && kind == 0 && colour == 255);
    }
  }
  EXPECT_TRUE(filled);
}

TEST_F(FrameTest, ATranslucentSurfaceIsComposedByTheAcceleratorWithItsAlpha) {
  FakeOwner owner(sys, "appq_alp");
  const int32_t window = show(owner, "alpha", {10, 20, 100, 50});
  const int32_t surface = world.accel.add_surface(128, 64, 0x40);
  ASSERT_EQ(owner.call([&] { return Zv_WM_SetSurface(window, surface); }), kzv_ok);
  ASSERT_EQ(owner.call([&] { return Zv_WM_SetAlpha(window, 128); }), kzv_ok);
  ASSERT_EQ(owner.call([&] { return Zv_WM_InvalidateWindow(window, nullptr, 0); }), kzv_ok);
  tick_frame();
  bool composed = false;
  for (const auto& render : world.accel.renders()) {
    for (const auto& bytes : render.commands) {
      // Other kinds of command are recorded too, and the size check keeps the memcpy below from
      // reading past a shorter one.
      if (bytes.size() != sizeof(ZvWmCopyCommand)) continue;
      ZvWmCopyCommand copy{};
      std::memcpy(&copy, bytes.data(), sizeof copy);
      if (copy.source != surface) continue;
      composed = true;
      EXPECT_EQ(render.target, 0);
      EXPECT_EQ(copy.kind, 1u);
      EXPECT_EQ(copy.first.x, 10);
      EXPECT_EQ(copy.first.y, 20);
      EXPECT_EQ(copy.first.w, 100);
      EXPECT_EQ(copy.first.h, 50);
      // Both rectangles are the window's place on the screen, 100 × 50 at 10, 20; the surface's
      // own size of 128 × 64 appears in neither.
      EXPECT_EQ(std::memcmp(&copy.first, &copy.second, sizeof copy.first), 0);
      EXPECT_EQ(copy.blend, 1u);
      EXPECT_EQ(copy.effect, 2u);
      EXPECT_EQ(copy.effect_parameter, 128);
      EXPECT_EQ(copy.five, 5u);
    }
  }
  EXPECT_TRUE(composed);
}

TEST_F(FrameTest, TheGateLetsOneFrameThroughPerOpening) {
  FakeOwner owner(sys, "appq_gat");
  const int32_t window = show(owner, "gated", {0, 0, 50, 50});
  tick_frame();
  ASSERT_EQ(wm().gate_system_draws(true), kzv_ok);
  const auto dirty = [&] {
    ASSERT_EQ(owner.call([&] { return Zv_WM_InvalidateWindow(window, nullptr, 0); }), kzv_ok);
  };
  dirty();
  tick_frame();
  dirty();
  ASSERT_EQ(wm().frame_tick(1), kzv_ok);
  barrier();
  // One flip came before the gate was set and one through its opening. The third tick is held back
  // although the window is dirty.
  EXPECT_EQ(world.host.flips.load(), 2);
  ASSERT_EQ(wm().gate_system_draws(true), kzv_ok);  // opens once more
  // No new invalidation is needed: the dirt from the tick that was held back is still there and is
  // drawn now.
  tick_frame();
  ASSERT_EQ(wm().gate_system_draws(false), kzv_ok);
  dirty();
  tick_frame();
  // With the gate off, frames flow freely again: one before the gate, two through its two openings
  // and this one make four.
  EXPECT_EQ(world.host.flips.load(), 4);
}

// A request to an app keeps "GUIQ" moving and "WM" free: the owner needs both to answer.
TEST_F(FrameTest, WhileItWaitsForAReplyTheGuiThreadReleasesWmAndDispatchesItsQueue) {
  std::atomic<bool> first{true};
  std::atomic<int32_t> window{0};
  std::atomic<bool> answered{false};
  FakeOwner owner(sys, "appq_dlk", [&](FakeOwner&, const ZvWmMsg& message) {
    // Only the first draw request goes through the checks. Later ones, such as those caused by the
    // invalidation made here, are answered at once.
    if (first.exchange(false)) {
      // Needs "WM".
      EXPECT_EQ(Zv_WM_InvalidateWindow(window.load(), nullptr, 500), kzv_ok);
      // Needs the GUI thread to dispatch its queue: a draw request to the desktop, whose fill
      // reaches the recorder.
      const size_t before = world.accel.renders().size();
      // The data is a rectangle of four 16-bit values, low byte first: x 0, y 0, width 10, height
      // 10.
      const ZvWmMsg desktop_draw{kzv_wm_msg_draw, static_cast<uint32_t>(Zv_WM_GetDesktopWindow()),
                                 0, {0, 0, 0, 0, 10, 0, 10, 0}, 0};
      EXPECT_EQ(Zv_Vos_MsgQueueSend(world.thread.queue(), kzv_msg_wm, 0, 0, &desktop_draw,
                                    sizeof desktop_draw),
                kzv_ok);
      // Waiting here, before the answer is sent, is the point of the test: the GUI thread must
      // handle the desktop's draw while it is still waiting for this owner.
      EXPECT_TRUE(eventually([&] { return world.accel.renders().size() > before; }));
    }
    answered.store(true);
    EXPECT_EQ(Zv_WM_AckMessage(&message), kzv_ok);
  });
  window.store(show(owner, "deadlock", {0, 0, 100, 100}));
  tick_frame();
  EXPECT_TRUE(answered.load());
}

class LongRequestTest : public FrameTest {
 protected:
  // The first value is how long, in milliseconds, a request to an app waits for its answer; the
  // second is how long a caller waits for a display state or a snapshot.
  LongRequestTest() : FrameTest(zv::gui::WmConfig{60'000, 30'000}) {}
};

TEST_F(LongRequestTest, ARequestWhoseWindowsHandleGoesMeanwhileEndsAtOnceWith7) {
  // An id of its own, so that the clean-up in the handler takes this app's handles and leaves
  // those owned by the system id.
  constexpr ZvProcessId app = 7;
  std::atomic<bool> dropped{false};
  FakeOwner owner(app, "appq_drop", [&](FakeOwner&, const ZvWmMsg&) {
    // The app's handles are cleaned up instead of an answer.
    EXPECT_EQ(Zv_Handle_CleanupHandlesForApp(app, wm().handle_table()), kzv_ok);
    dropped.store(true);
  });
  const int32_t window = owner.create("drop", {0, 0, 30, 30}, wm().desktop());
  ASSERT_GT(window, 0);
  ASSERT_EQ(owner.call([window] { return Zv_WM_SetVisible(window, true); }), kzv_ok);
  // The draw request is never answered, so this frame can only come in time if the loss of the
  // handle ends the wait.
  tick_frame();  // within the watchdog, far below the request's 60 s
  EXPECT_TRUE(dropped.load());
  barrier();
  EXPECT_FALSE(wm().is_window(window, sys));
  // Removed without a close message: its handle had gone already.
  EXPECT_EQ(count(owner.kinds(), kzv_wm_msg_close), 0u);
}

class LateReplyTest : public FrameTest {
 protected:
  LateReplyTest() : FrameTest(zv::gui::WmConfig{100, 30'000}) {}
};

// Draw 1 is kept without an answer until its request times out. During draw 2 the old answer is
// sent first, and the frame must not finish on it; only the answer to draw 2 may let it through.
TEST_F(LateReplyTest, AReplyAfterItsRequestTimedOutIsNeverTakenForTheNextOnes) {
  std::mutex mutex;
  std::vector<ZvWmMsg> held;
  std::atomic<int> draws{0};
  std::atomic<bool> stale_seen_first{false};
  FakeOwner owner(sys, "appq_late", [&](FakeOwner&, const ZvWmMsg& message) {
    const int draw = ++draws;
    if (draw == 1) {
      // No answer within the time-out.
      std::lock_guard<std::mutex> guard(mutex);
      held.push_back(message);
      return;
    }
    if (draw == 2) {
      const int flips = world.host.flips.load();
      ZvWmMsg stale{};
      {
        std::lock_guard<std::mutex> guard(mutex);
        stale = held.front();
      }
      EXPECT_EQ(Zv_WM_AckMessage(&stale), kzv_ok);
      // Whatever the GUI thread dispatches after the stale answer: a desktop draw.
      const size_t before = world.accel.renders().size();
      const ZvWmMsg probe{kzv_wm_msg_draw, static_cast<uint32_t>(Zv_WM_GetDesktopWindow()), 0,
                          {0, 0, 0, 0, 4, 0, 4, 0}, 0};
      EXPECT_EQ(Zv_Vos_MsgQueueSend(world.thread.queue(), kzv_msg_wm, 0, 0, &probe, sizeof probe),
                kzv_ok);
      // The probe was queued behind the stale answer, so once its fill is recorded the stale
      // answer has been dispatched as well. Only then does an unchanged flip count prove that it
      // was ignored.
      EXPECT_TRUE(eventually([&] { return world.accel.renders().size() > before; }));
      // The frame still waits for this request's own answer.
      stale_seen_first.store(world.host.flips.load() == flips);
    }
    EXPECT_EQ(Zv_WM_AckMessage(&message), kzv_ok);
  });
  const int32_t window = show(owner, "late", {0, 0, 80, 80});
  tick_frame();  // the first request gives up after 100 ms; the frame goes on
  EXPECT_EQ(draws.load(), 1);
  ASSERT_EQ(owner.call([&] { return Zv_WM_InvalidateWindow(window, nullptr, 0); }), kzv_ok);
  tick_frame();
  EXPECT_EQ(draws.load(), 2);
  EXPECT_TRUE(stale_seen_first.load());
}

// Display states, applied by the GUI thread while the caller waits.
class DisplayStateTest : public FrameTest {
 protected:
  void SetUp() override {
    // Set before the base class starts the GUI loop, so ticks come by themselves from the first
    // request on and the tests need not send them.
    world.host.auto_tick.store(true);
    FrameTest::SetUp();
  }
};

// Keeps the display-state messages in the order they arrived and drops draws and the rest. As the
// cases below show, 4 goes with turning off, 5 with turning on, 20 with entering always-on and 21
// with leaving it.
std::vector<uint32_t> state_kinds(FakeOwner& owner) {
  std::vector<uint32_t> kinds;
  for (uint32_t kind : owner.kinds()) {
    if (kind == 4 || kind == 5 || kind == 20 || kind == 21) kinds.push_back(kind);
  }
  return kinds;
}

TEST(DisplayStates, SequencesReachEachWindowAsTheirMessages) {
  struct Case {
    const char* name;
    std::vector<char> requests;  // 'f' off, 'n' on, 'a' always-on
    std::vector<ZvStatus> results;
    std::vector<uint32_t> visible;
    std::vector<uint32_t> hidden;
    std::vector<uint32_t> told;  // what the control server heard
  };
  // Hidden windows hear only of entering and leaving always-on, while a visible one also gets 4
  // and 5. For "always-on then on" the visible window sees 4, 20, 21, 5 and the hidden one 20, 21.
  // The control server is not told the 4 that precedes 20. Entering always-on answers
  // kzv_not_permitted even though its messages go out.
  const std::vector<Case> cases{
      {"off", {'f'}, {kzv_ok}, {4}, {}, {4}},
      {"off then on", {'f', 'n'}, {kzv_ok, kzv_ok}, {4, 5}, {}, {4, 5}},
      {"on while on", {'n'}, {kzv_wrong_state}, {}, {}, {}},
      {"off twice", {'f', 'f'}, {kzv_ok, kzv_wrong_state}, {4}, {}, {4}},
      {"always-on", {'a'}, {kzv_not_permitted}, {4, 20}, {20}, {20}},
      {"always-on then on", {'a', 'n'}, {kzv_not_permitted, kzv_ok}, {4, 20, 21, 5}, {20, 21},
       {20, 21, 5}},
      {"always-on then off", {'a', 'f'}, {kzv_not_permitted, kzv_ok}, {4, 20, 21, 4}, {20, 21},
       {20, 21, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a world of its own, so every sequence starts with the display on and an empty
    // record of applied states.
    WmWorld world;
    world.host.auto_tick.store(true);
    world.start();
    FakeOwner shown(sys, "appq_vis");
    FakeOwner hidden(sys, "appq_hid");
    const int32_t visible_window = shown.create("vis", {0, 0, 40, 40}, world.wm.desktop());
    ASSERT_EQ(shown.call([&] { return Zv_WM_SetVisible(visible_window, true); }), kzv_ok);
    ASSERT_GT(hidden.create("hid", {0, 0, 40, 40}, world.wm.desktop()), 0);
    // Being shown told the window so (5); a call behind that message lets the log be cleared.
    (void)shown.call([] { return 0; });
    shown.clear();
    for (size_t i = 0; i < c.requests.size(); ++i) {
      const char r = c.requests[i];
      const ZvStatus result = r == 'f'   ? world.wm.display_off()
                              : r == 'n' ? world.wm.display_on()
                                         : world.wm.enter_aod();
      EXPECT_EQ(result, c.results[i]) << i;
    }
    // The messages reach the owners on their own threads, so they may arrive after the request has
    // returned. The wait is for the number expected; the comparison below then checks kinds and
    // order.
    ASSERT_TRUE(eventually([&] { return state_kinds(shown).size() >= c.visible.size(); }));
    ASSERT_TRUE(eventually([&] { return state_kinds(hidden).size() >= c.hidden.size(); }));
    EXPECT_EQ(state_kinds(shown), c.visible);
    EXPECT_EQ(state_kinds(hidden), c.hidden);
    EXPECT_EQ(world.host.applied_states(), c.told);
    // The loop is stopped while both owners still exist. They are destroyed next and the world
    // last, in reverse order of declaration.
    world.stop();
  }
}

TEST_F(DisplayStateTest, TurningOnRepaintsEveryWindowAndASlideWhileOffOnlyNotifies) {
  FakeOwner owner(sys, "appq_rep", painter(red));
  const int32_t window = show(owner, "rep", {0, 0, 60, 60});
  ASSERT_TRUE(eventually([&] { return count(owner.kinds(), kzv_wm_msg_draw) >= 1; }));
  ASSERT_EQ(wm().display_off(), kzv_ok);
  EXPECT_EQ(owner.call([&] { return Zv_WM_SlideWindow(window, 500); }), kzv_ok);
  ASSERT_TRUE(eventually([&] { return owner.notices().size() == 1; }));
  // With the display off the slide does not run: the owner gets its notice straight away and the
  // slide timer is never armed.
  EXPECT_EQ(owner.notices()[0], 11);
  EXPECT_FALSE(world.slide_timer.armed.load());
  // Counted while the display is off, so that a later draw can be put down to turning it on; the
  // window is not invalidated by the test.
  const size_t draws = count(owner.kinds(), kzv_wm_msg_draw);
  ASSERT_EQ(wm().display_on(), kzv_ok);
  ASSERT_TRUE(eventually([&] { return count(owner.kinds(), kzv_wm_msg_draw) > draws; }));
  ASSERT_TRUE(eventually([&] { return world.host.flips.load() >= 2; }));
  expect_frame({{{0, 0, 60, 60}, red}});
}

TEST_F(FrameTest, ASecondRequestOfThePendingKindWaitsForItAndSharesItsResult) {
  std::atomic<int32_t> first{-1};
  std::atomic<int32_t> second{-1};
  zv::test::VosThread a(sys, [&] { first.store(wm().display_off()); });
  // The second thread starts only once the first is known to be waiting, so its request really
  // meets a pending one. No tick has been sent yet, which keeps the state from being applied in
  // between.
  ASSERT_TRUE(eventually([&] { return wm().display_waiters() == 1; }));
  zv::test::VosThread b(sys, [&] { second.store(wm().display_off()); });
  ASSERT_TRUE(eventually([&] { return wm().display_waiters() == 2; }));
  ASSERT_EQ(wm().frame_tick(1), kzv_ok);
  ASSERT_TRUE(a.join());
  ASSERT_TRUE(b.join());
  EXPECT_EQ(first.load(), kzv_ok);
  EXPECT_EQ(second.load(), kzv_ok);
}

class ShortWaitTest : public FrameTest {
 protected:
  // Requests to apps may take 60 s, so the held draw outlasts the test, while a wait for a display
  // state or snapshot ends after 100 ms.
  ShortWaitTest() : FrameTest(zv::gui::WmConfig{60'000, 100}) {}

  // Keeps the GUI thread inside a draw request until release(): nothing else is applied.
  void hold_gui_thread() {
    m_owner = std::make_unique<FakeOwner>(sys, "appq_hold", [this](FakeOwner&, const ZvWmMsg& m) {
      // The exchange returns false for the first request alone, which is stored without an answer.
      // Every later one is answered at once, so frames after release() are not held up.
      if (m_held.exchange(true)) {
        EXPECT_EQ(Zv_WM_AckMessage(&m), kzv_ok);
        return;
      }
      m_request = m;
      // Set after the request has been copied. Whoever sees this flag as true can read m_request
      // from another thread, as release() does.
      m_holding.store(true);
    });
    show(*m_owner, "hold", {0, 0, 20, 20});
    // Not tick_frame: the frame cannot flip while its draw request is held, so the wait is for the
    // handler to have the request.
    ASSERT_EQ(wm().frame_tick(1), kzv_ok);
    ASSERT_TRUE(eventually([this] { return m_holding.load(); }));
  }
  // Lets the held request be answered; from then on ticks come as soon as they are asked for.
  void release() {
    // Ticks are turned on before the answer goes out, so that work left pending during the hold is
    // applied without the test sending any.
    world.host.auto_tick.store(true);
    const int flips = world.host.flips.load();
    ZvWmMsg request = m_request;
    ASSERT_EQ(m_owner->call([&request] { return Zv_WM_AckMessage(&request); }), kzv_ok);
    ASSERT_TRUE(eventually([&] { return world.host.flips.load() > flips; }));
  }

  std::unique_ptr<FakeOwner> m_owner;
  std::atomic<bool> m_held{false};
  std::atomic<bool> m_holding{false};
  ZvWmMsg m_request{};
};

TEST_F(ShortWaitTest, ADisplayStateWaitThatRunsOutAnswers18AndTheRequestStaysPending) {
  hold_gui_thread();
  std::atomic<int32_t> off{-1};
  zv::test::VosThread waiting(sys, [&] { off.store(wm().display_off()); });
  ASSERT_TRUE(waiting.join());
  EXPECT_EQ(off.load(), kzv_not_permitted);
  // While the display is being turned off a snapshot is refused.
  const int32_t surface = world.accel.add_surface(348, 250, 0x40);
  std::atomic<int32_t> snapshot{-1};
  zv::test::VosThread refused(sys, [&] { snapshot.store(wm().request_snapshot(0, surface, 0, sys)); });
  ASSERT_TRUE(refused.join());
  EXPECT_EQ(snapshot.load(), kzv_not_permitted);
  release();
  // The loop then applies it: a later request finds the display off already.
  ASSERT_TRUE(eventually([&] { return (wm().flags() & 1u) != 0; }));
  zv::test::VosThread again(sys, [&] { off.store(wm().display_off()); });
  ASSERT_TRUE(again.join());
  // A fresh request is told that the display is off already, which shows that the one that timed
  // out was carried out and not dropped.
  EXPECT_EQ(off.load(), kzv_wrong_state);
}

TEST_F(ShortWaitTest, ASnapshotWaitThatRunsOutAnswers18AndItsLateCompletionAnswersNoLaterRequest) {
  hold_gui_thread();
  const int32_t surface = world.accel.add_surface(348, 250, 0x40);
  std::atomic<int32_t> result{-1};
  zv::test::VosThread waiting(sys, [&] { result.store(wm().request_snapshot(0, surface, 0, sys)); });
  ASSERT_TRUE(waiting.join());
  EXPECT_EQ(result.load(), kzv_not_permitted);
  // The snapshot is taken late, with nobody waiting; the next request waits for its own.
  release();
  // Counts the renders that went into this surface. One stands for the late snapshot and two for
  // the next as well, so a request answered by the earlier completion would be caught by the
  // count.
  const auto into_surface = [&] {
    size_t n = 0;
    for (const auto& render : world.accel.renders()) n += render.target == surface ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(eventually([&] { return into_surface() == 1; }));
  zv::test::VosThread next(sys, [&] { result.store(wm().request_snapshot(0, surface, 0, sys)); });
  ASSERT_TRUE(next.join());
  EXPECT_EQ(result.load(), kzv_ok);
  EXPECT_EQ(into_surface(), 2u);
}

TEST_F(FrameTest, SnapshotsOfAWindowAreDrawnAtTheOriginAndAnsweredToTheRequester) {
  FakeOwner owner(sys, "appq_snp");
  // Created but not shown: a hidden window can still be asked to draw for a snapshot, and it must
  // be hidden again afterwards.
  const int32_t window = owner.create("snap", {40, 30, 100, 80}, wm().desktop());
  const int32_t surface = world.accel.add_surface(348, 250, 0x40);
  // Uses up the dirt present from the start and, with the log cleared next, makes sure that the
  // messages examined below belong to the snapshot.
  tick_frame();
  owner.clear();
  EXPECT_EQ(wm().request_snapshot(window, 0, window, sys), kzv_invalid_param);
  // With a window given as requester the call returns at once and the result comes as a message.
  // With 0 in its place, as further down, the caller waits for the result.
  ASSERT_EQ(wm().request_snapshot(window, surface, window, sys), kzv_ok);
  // A second request while one is pending.
  EXPECT_EQ(wm().request_snapshot(window, surface, window, sys), kzv_not_permitted);
  tick_frame();
  ASSERT_TRUE(eventually([&] { return count(owner.kinds(), kzv_wm_msg_snapshot_done) == 1; }));
  ZvWmMsg done{};
  ZvWmMsg draw{};
  for (const ZvWmMsg& m : owner.messages()) {
    if (m.kind == kzv_wm_msg_snapshot_done) done = m;
    if (m.kind == kzv_wm_msg_draw) draw = m;
  }
  EXPECT_EQ(zv::gui::test::word(done, 0), static_cast<uint32_t>(window));
  EXPECT_EQ(zv::gui::test::word(done, 4), static_cast<uint32_t>(surface));
  EXPECT_EQ(done.data[8], 1);
  ZvWmRect asked{};
  std::memcpy(&asked, draw.data, sizeof asked);
  // The window is drawn at 0, 0 for the snapshot, although it lies at 40, 30. The rectangle read
  // back below shows that its position has been restored.
  EXPECT_EQ(asked.x, 0);
  EXPECT_EQ(asked.y, 0);
  EXPECT_EQ(asked.w, 100);
  EXPECT_EQ(asked.h, 80);
  ZvWmRect back{};
  ASSERT_EQ(wm().get_window_rect(window, &back, sys), kzv_ok);
  EXPECT_EQ(back.x, 40);
  EXPECT_EQ(back.y, 30);
  uint8_t visible = 1;
  ASSERT_EQ(wm().is_visible(window, false, &visible, sys), kzv_ok);
  EXPECT_EQ(visible, 0);
  // The whole screen into the surface, for a caller that waits: one copy from the shown frame.
  std::atomic<int32_t> whole{-1};
  zv::test::VosThread waiter(sys, [&] { whole.store(wm().request_snapshot(0, surface, 0, sys)); });
  // The tick is sent only once the loop has asked for one, which shows that the waiting thread's
  // request is in place. An earlier tick could pass with nothing to do.
  ASSERT_TRUE(eventually([&] { return world.host.ticks.load(); }));
  ASSERT_EQ(wm().frame_tick(1), kzv_ok);
  ASSERT_TRUE(waiter.join());
  EXPECT_EQ(whole.load(), kzv_ok);
  const auto renders = world.accel.renders();
  ASSERT_FALSE(renders.empty());
  EXPECT_EQ(renders.back().target, surface);
  ASSERT_EQ(renders.back().commands.size(), 1u);
  EXPECT_EQ(renders.back().commands[0].size(), 68u);
}

TEST_F(FrameTest, WithAFrameDelaySetFramesAreAtLeastThatFarApart) {
  FakeOwner owner(sys, "appq_dly");
  const int32_t window = show(owner, "delay", {0, 0, 20, 20});
  wm().set_frame_delay(50);
  for (int i = 0; i < 3; ++i) {
    // The first round also takes in the dirt left from showing the window, so three rounds make
    // exactly three frames.
    ASSERT_EQ(owner.call([&] { return Zv_WM_InvalidateWindow(window, nullptr, 0); }), kzv_ok);
    tick_frame();
  }
  barrier();
  std::vector<std::chrono::steady_clock::time_point> times;
  {
    times = world.host.flip_times;
  }
  ASSERT_EQ(times.size(), 3u);
  // Three frames give two gaps. Every round sends a single tick and still gets its flip, so a tick
  // that comes too early is put off and not lost.
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 50ms);
}

}  // namespace
