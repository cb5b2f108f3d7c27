/*
 * Tests the service that passes key presses and pointer hovers on to the message queue of every
 * registered app. Input comes in by two ways: run_events sends SDL events through a real display
 * and event loop, whose hooks call forward_key and forward_hover, or a test calls on_key and
 * on_hover itself. SetUp points s_service at the new service before init installs those hooks,
 * since they go through it. The tests then drain the queues and decode the ZvWmMsg payloads.
 */
#include "host/sdl/key_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "host/sdl/sdl_event_loop.h"

namespace zv::key {
namespace {

// The display's callbacks are plain functions; they lead to the test's service.
KeyService* s_service = nullptr;
void forward_key(uint32_t state, uint32_t key_code, uint32_t modifiers) {
  s_service->on_key(state, key_code, modifiers);
}
ZvStatus forward_hover(uint32_t time_ms, uint16_t x, uint16_t y) {
  return s_service->on_hover(time_ms, x, y);
}

uint32_t s_shutdowns = 0;
ZvStatus launcher_shutdown() {
  ++s_shutdowns;
  return kzv_ok;
}

struct Received {
  // Type and subtype come from the queue's own envelope, while message is the payload copied out,
  // which has a kind of its own.
  uint16_t type;
  uint16_t subtype;
  ZvWmMsg message;
};

// A key event as one app's queue received it: kind, state, code, modifiers.
struct KeyWords {
  uint32_t kind, state, code, modifiers;
  bool operator==(const KeyWords&) const = default;
};
// Lets gtest show a failed comparison as four numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const KeyWords& k) {
  return out << "{" << k.kind << ", " << k.state << ", " << k.code << ", " << k.modifiers << "}";
}

KeyWords key_words(const ZvWmMsg& message) {
  // The message data begins with three 32-bit words: state, code, modifiers. Copying them with
  // memcpy avoids any demand on the alignment of data.
  uint32_t words[3];
  std::memcpy(words, message.data, sizeof words);
  return {message.kind, words[0], words[1], words[2]};
}

SDL_Event key_event(SDL_EventType type, SDL_Keycode sym, uint16_t mod) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}

class KeyServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    m_service = std::make_unique<KeyService>();
    s_service = m_service.get();
    s_shutdowns = 0;
    m_service->init(m_hooks, forward_key, forward_hover);
  }
  // The service is destroyed before the queues are deleted, so it never outlives the queues its
  // clients registered.
  void TearDown() override {
    m_service.reset();
    for (int32_t queue : m_queues) static_cast<void>(Zv_Vos_MsgQueueDelete(queue));
  }

  int32_t app_queue(uint16_t capacity = 20) {
    // The name comes from the number of queues held: appq1, then appq2. Names stay distinct only
    // while no entry is removed from m_queues before another queue is made.
    const std::string name = "appq" + std::to_string(m_queues.size() + 1);
    const int32_t queue = Zv_Vos_MsgQueueCreate(name.c_str(), capacity, sizeof(ZvWmMsg));
    EXPECT_GT(queue, 0);
    m_queues.push_back(queue);
    return queue;
  }

  // Everything waiting on a queue (without waiting for more).
  static std::vector<Received> drain(int32_t queue) {
    std::vector<Received> out;
    ZvVosQueueMsg message{};
    // With a wait of 0 the call returns at once on an empty queue, and any status other than
    // kzv_ok ends the loop.
    while (zv::vos::receive(queue, 0, message) == kzv_ok) {
      EXPECT_EQ(message.payload_length, sizeof(ZvWmMsg));
      Received received{message.type, message.subtype, {}};
      std::memcpy(&received.message, message.payload, sizeof(ZvWmMsg));
      out.push_back(received);
    }
    return out;
  }

  // Runs the real event loop over pushed SDL events.
  void run_events(const std::vector<SDL_Event>& events) {
    auto display = sdl::Display::create({"Velqor Simulator", 348, 250, true}, m_hooks);
    ASSERT_TRUE(display.ok());
    // Creating a window can queue events of its own; without the flush they would mix with the
    // ones pushed below.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (SDL_Event event : events) ASSERT_EQ(SDL_PushEvent(&event), 1);
    // The quit event ends loop.run(). It is pushed last because events are handled in order, so
    // those of the test come first.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    sdl::EventLoop loop(**display);
    EXPECT_EQ(loop.run(), kzv_ok);
  }

  // Shared between the display and the service: init stores the two callbacks here, deinit clears
  // them, and the display is created with the same object.
  sdl::Hooks m_hooks;
  std::unique_ptr<KeyService> m_service;
  std::vector<int32_t> m_queues;
};

TEST_F(KeyServiceTest, EveryRegisteredAppReceivesKeysFromTheWindow) {
  const int32_t first = app_queue();
  const int32_t second = app_queue();
  ASSERT_EQ(m_service->register_client(first), kzv_ok);
  ASSERT_EQ(m_service->register_client(second), kzv_ok);
  run_events({key_event(SDL_KEYDOWN, SDLK_a, KMOD_LSHIFT), key_event(SDL_KEYUP, SDLK_a, KMOD_LSHIFT),
              key_event(SDL_KEYDOWN, SDLK_PAGEDOWN, KMOD_NONE)});
  for (const int32_t queue : {first, second}) {
    SCOPED_TRACE(testing::Message() << "queue " << queue);
    const std::vector<Received> received = drain(queue);
    ASSERT_EQ(received.size(), 3u);
    // The letter arrives as its character code 97, with state 9 for the press and 65 for the
    // release, and left Shift as modifiers 1. Page Down arrives as 3926, which is not SDL's own
    // key code, so codes are translated on the way.
    const KeyWords expected[] = {{15, 9, 97, 1}, {15, 65, 97, 1}, {15, 9, 3926, 0}};
    for (size_t i = 0; i < received.size(); ++i) {
      EXPECT_EQ(received[i].type, kzv_msg_wm);
      EXPECT_EQ(received[i].subtype, key_subtype);
      EXPECT_EQ(received[i].message.target, 0u);
      EXPECT_EQ(received[i].message.source, 0u);
      EXPECT_EQ(key_words(received[i].message), expected[i]);
    }
  }
}

TEST_F(KeyServiceTest, PointerHoverReachesEveryAppAsATouchOfKind512) {
  const int32_t first = app_queue();
  const int32_t second = app_queue();
  ASSERT_EQ(m_service->register_client(first), kzv_ok);
  ASSERT_EQ(m_service->register_client(second), kzv_ok);
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  // Apps get a quarter of the window position with the fraction dropped: 403 / 4 = 100.75 becomes
  // 100, and 101 / 4 = 25.25 becomes 25.
  motion.motion.x = 403;
  motion.motion.y = 101;
  run_events({motion});
  for (const int32_t queue : {first, second}) {
    const std::vector<Received> received = drain(queue);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].type, kzv_msg_wm);
    EXPECT_EQ(received[0].subtype, hover_subtype);
    EXPECT_EQ(received[0].message.kind, kzv_wm_msg_touch);
    uint16_t xy[2];
    uint32_t kind_and_time[2];
    // The data holds x and y as 16-bit values, followed at offset 4 by the touch kind and the time
    // as 32-bit words.
    std::memcpy(xy, received[0].message.data, sizeof xy);
    std::memcpy(kind_and_time, received[0].message.data + 4, sizeof kind_and_time);
    EXPECT_EQ(xy[0], 100);
    EXPECT_EQ(xy[1], 25);
    EXPECT_EQ(kind_and_time[0], kzv_touch_kind_hover);
    // The time differs from run to run, so the check is only that it was filled in.
    EXPECT_NE(kind_and_time[1], 0u);
  }
}

TEST_F(KeyServiceTest, WithNoAppRegisteredAKeyIsDroppedWithoutError) {
  // A failed send is reported on stderr, as the full-queue test below shows, so empty output means
  // that no send failed.
  testing::internal::CaptureStderr();
  m_service->on_key(9, 'q', 0);
  EXPECT_EQ(m_service->on_hover(5, 1, 2), kzv_ok);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(KeyServiceTest, WindowCloseAsksTheLauncherToShutDownInsteadOfSendingAKey) {
  const int32_t queue = app_queue();
  ASSERT_EQ(m_service->register_client(queue), kzv_ok);
  m_service->set_launcher_shutdown(launcher_shutdown);
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  run_events({close});
  // Exactly one: the SDL_QUIT that run_events adds at the end must not ask the launcher a second
  // time.
  EXPECT_EQ(s_shutdowns, 1u);
  EXPECT_TRUE(drain(queue).empty());
}

TEST_F(KeyServiceTest, WindowCloseWithNoLauncherEndsTheEventLoop) {
  auto display = sdl::Display::create({"Velqor Simulator", 348, 250, true}, m_hooks);
  ASSERT_TRUE(display.ok());
  m_service->set_display(display->get());
  // Goes straight to the service without running the loop: with no launcher set, code 0xDEAD must
  // mark the display as quit.
  m_service->on_key(0, 0xDEAD, 0);
  EXPECT_TRUE((*display)->quit());
  // The display is destroyed when this test returns, before TearDown destroys the service, so the
  // service must let go of the pointer here.
  m_service->set_display(nullptr);
}

TEST_F(KeyServiceTest, AQueueThatCannotTakeAKeyLosesItAndTheOthersStillGetIt) {
  // Room for one message: 'a' fills it, and 'b' and 'c' are lost to this queue alone, while the
  // other one takes all three.
  const int32_t small = app_queue(1);
  const int32_t roomy = app_queue();
  ASSERT_EQ(m_service->register_client(small), kzv_ok);
  ASSERT_EQ(m_service->register_client(roomy), kzv_ok);
  testing::internal::CaptureStderr();
  m_service->on_key(9, 'a', 0);
  m_service->on_key(9, 'b', 0);  // the small queue is full now
  m_service->on_key(9, 'c', 0);
  const std::string reports = testing::internal::GetCapturedStderr();
  // The report is only logged; the process goes on, and the remaining clients still get the key.
  EXPECT_NE(reports.find("ASSERT_Log: Type: 2 "), std::string::npos) << reports;
  // Draining also makes the room that 'd' needs further down.
  const std::vector<Received> lost_some = drain(small);
  ASSERT_EQ(lost_some.size(), 1u);
  EXPECT_EQ(key_words(lost_some[0].message).code, uint32_t{'a'});
  EXPECT_EQ(drain(roomy).size(), 3u);
  // Once it has room again, the small queue gets the next key.
  m_service->on_key(9, 'd', 0);
  const std::vector<Received> later = drain(small);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(key_words(later[0].message).code, uint32_t{'d'});
}

TEST_F(KeyServiceTest, AnAppThatLeavesFreesItsSlotAndAVanishedQueueCostsOnlyItsOwnKeys) {
  std::vector<int32_t> queues;
  // Takes client_slots registrations, so the newcomer depends on the slot that queues[0] gives up.
  for (uint16_t i = 0; i < client_slots; ++i) {
    queues.push_back(app_queue());
    ASSERT_EQ(m_service->register_client(queues.back()), kzv_ok);
  }
  ASSERT_EQ(m_service->unregister_client(queues[0]), kzv_ok);
  const int32_t newcomer = app_queue();
  ASSERT_EQ(m_service->register_client(newcomer), kzv_ok);
  // A queue deleted without leaving: sends to it fail and are reported, the rest go on.
  ASSERT_EQ(Zv_Vos_MsgQueueDelete(queues[1]), kzv_ok);
  // Forgets the handle, so that TearDown does not delete the same queue twice.
  m_queues.erase(std::find(m_queues.begin(), m_queues.end(), queues[1]));
  testing::internal::CaptureStderr();
  m_service->on_key(9, 'k', 0);
  const std::string reports = testing::internal::GetCapturedStderr();
  EXPECT_NE(reports.find("ASSERT_Log: Type: 2 "), std::string::npos) << reports;
  EXPECT_TRUE(drain(queues[0]).empty());
  EXPECT_EQ(drain(newcomer).size(), 1u);
  // Starts at 2, because queues[0] has left and queues[1] no longer exists.
  for (size_t i = 2; i < queues.size(); ++i) EXPECT_EQ(drain(queues[i]).size(), 1u);
}

TEST_F(KeyServiceTest, DeinitRemovesTheCallbacksAndEveryClient) {
  const int32_t queue = app_queue();
  ASSERT_EQ(m_service->register_client(queue), kzv_ok);
  EXPECT_EQ(m_hooks.key.load(), forward_key);
  EXPECT_EQ(m_hooks.hover.load(), forward_hover);
  m_service->deinit();
  EXPECT_EQ(m_hooks.key.load(), nullptr);
  EXPECT_EQ(m_hooks.hover.load(), nullptr);
  // The queue's channels are closed: a new service can take it again.
  m_service->init(m_hooks, forward_key, forward_hover);
  ASSERT_EQ(m_service->register_client(queue), kzv_ok);
  m_service->on_key(9, 'z', 0);
  // A single copy shows that the registration from before deinit did not survive beside the new
  // one.
  EXPECT_EQ(drain(queue).size(), 1u);
}

}  // namespace
}  // namespace zv::key
