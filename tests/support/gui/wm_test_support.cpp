/*
 * Supplies the moving parts for window manager tests: a one-shot timer thread, a display host that
 * can flip and read back the real frame, a GUI loop on its own thread, and window owners that log
 * and answer messages. Requests reach an owner through its queue; its loop logs each full message
 * under a mutex, then acknowledges it or hands a draw to the test's handler. Tests run code as the
 * owner by posting a pointer through that same queue. The accessors return copies taken under the
 * lock, so a test may read while the threads run.
 */
#include "support/gui/wm_test_support.h"

#include "base/vos/time.h"
#include "host/sdl/frame_clear.h"
#include "host/sdl/sdl_display.h"

namespace zv::gui::test {

namespace {

constexpr uint16_t call_type = 0x7F01;
constexpr uint16_t stop_type = 0x7F02;

struct Call {
  std::function<int32_t()> function;
  int32_t result = 0;
  ZvVosSemaphore done{};
};

}  // namespace

// The thread starts inside the constructor, so m_thread must stay the last member declared: loop()
// uses the mutex, the condition and m_due at once.
ThreadTimer::ThreadTimer() : m_thread([this] { loop(); }) {}

ThreadTimer::~ThreadTimer() {
  {
    // Set under the mutex, so loop() cannot miss the wake between its check of m_ending and its
    // wait.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_ending = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

ZvStatus ThreadTimer::create(int32_t queue, uint16_t subtype) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_queue = queue;
  m_subtype = subtype;
  return kzv_ok;
}

ZvStatus ThreadTimer::start_once(uint32_t ms) {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  }
  m_changed.notify_all();
  return kzv_ok;
}

ZvStatus ThreadTimer::stop() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_due.reset();
  }
  m_changed.notify_all();
  return kzv_ok;
}

void ThreadTimer::loop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_ending) {
    if (!m_due) {
      m_changed.wait(lock);
      continue;
    }
    // A wake without a timeout may mean a new due time, a stop or the end, so everything is looked
    // at again. After a timeout the next line still checks, because stop() or start_once() may
    // have taken the mutex first.
    if (m_changed.wait_until(lock, *m_due) != std::cv_status::timeout) continue;
    if (!m_due || std::chrono::steady_clock::now() < *m_due) continue;
    // Cleared before the send, so each start fires once; a start_once() made while the mutex is
    // released for the send sets a new due time, which the next pass honours.
    m_due.reset();
    const int32_t queue = m_queue;
    const uint16_t subtype = m_subtype;
    lock.unlock();
    (void)Zv_Vos_MsgQueueSend(queue, kzv_msg_timer, subtype, 0, nullptr, 0);
    lock.lock();
  }
}

uint32_t VosClock::now_ms() { return Zv_Vos_TimeGetMs(); }

void FakeHost::clear_frame() {
  clears.fetch_add(1);
  // As the simulator's host does: owed, and drawn by the next holder of the GL context, or by
  // the widget library's paint before its first draw unless it covers the whole frame.
  if (real_display.load()) sdl::owe_frame_clear();
}

void FakeHost::flip() {
  if (real_display.load() && !read_back.load()) {
    Zv_ServiceSdl_Flip();
  } else if (real_display.load()) {
    sdl::Display* display = sdl::Display::installed();
    std::vector<uint8_t> pixels(size_t{kzv_wm_display_width} * kzv_wm_display_height * 4);
    {
      sdl::GlContextGuard gl(*display);
      display->window().read_back_reduced(pixels.data(), size_t{kzv_wm_display_width} * 4);
    }
    Zv_ServiceSdl_Flip();
    std::lock_guard<std::mutex> guard(m_mutex);
    frame = std::move(pixels);
  }
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    flip_times.push_back(std::chrono::steady_clock::now());
  }
  // Counted last, so a test that waits for this count finds the flip's time, and the frame if one
  // was read back, already stored.
  flips.fetch_add(1);
}

void WmWorld::start() {
  m_loop = std::make_unique<zv::test::VosThread>(kzv_app_id_system, [this] {
    // A failed open leaves the lambda with m_open still false, so the wait in start() fails as
    // well.
    ASSERT_GT(thread.open(), 0);
    m_open.store(true);
    thread.run_loop();
  }, "GUI");
  ASSERT_TRUE(zv::test::eventually([this] { return m_open.load(); }));
}

void WmWorld::stop() {
  if (m_loop == nullptr) return;
  thread.stop();
  EXPECT_TRUE(m_loop->join());
  m_loop.reset();
}

FakeOwner::FakeOwner(ZvProcessId process, const std::string& queue_name, DrawHandler on_draw)
    : m_process(process), m_on_draw(std::move(on_draw)) {
  // The queue must exist before the thread, whose loop receives from it at once; the destructor
  // joins the thread before deleting the queue for the same reason.
  m_queue = Zv_Vos_MsgQueueCreate(queue_name.c_str(), 20, sizeof(ZvWmMsg) + 8);
  EXPECT_GT(m_queue, 0);
  m_thread = std::make_unique<zv::test::VosThread>(process, [this] { loop(); }, "owner");
}

FakeOwner::~FakeOwner() {
  EXPECT_EQ(Zv_Vos_MsgQueueSend(m_queue, stop_type, 0, 0, nullptr, 0), kzv_ok);
  EXPECT_TRUE(m_thread->join());
  (void)Zv_Vos_MsgQueueDelete(m_queue);
}

void FakeOwner::loop() {
  for (;;) {
    ZvVosQueueMsg in{};
    if (zv::vos::receive(m_queue, kzv_wait_forever, in) != kzv_ok) return;
    if (in.type == stop_type) return;
    if (in.type == call_type) {
      Call* call = nullptr;
      std::memcpy(&call, in.payload, sizeof call);
      call->result = call->function();
      (void)Zv_Vos_SemaphorePut(&call->done);
      continue;
    }
    if (in.type != kzv_msg_wm) continue;
    if (in.payload_length < sizeof(ZvWmMsg)) {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_notices.push_back(in.subtype);
      continue;
    }
    ZvWmMsg message{};
    std::memcpy(&message, in.payload, sizeof message);
    {
      // Logged before the answer, so a test released by the answer finds the message here. The
      // lock ends before m_on_draw runs, which may therefore call messages() or kinds() itself.
      std::lock_guard<std::mutex> guard(m_mutex);
      m_messages.push_back(message);
    }
    if (message.kind == kzv_wm_msg_draw && m_on_draw) {
      m_on_draw(*this, message);
    } else {
      EXPECT_EQ(Zv_WM_AckMessage(&message), kzv_ok);
    }
  }
}

// Only the address of the local Call travels through the queue; loop() stores the result before it
// puts the semaphore. Not for use on the owner's own thread, which would wait for a message only
// it can read.
int32_t FakeOwner::call(std::function<int32_t()> function) {
  Call call{std::move(function)};
  EXPECT_EQ(Zv_Vos_SemaphoreCreate(&call.done, "owner call", 0), kzv_ok);
  Call* pointer = &call;
  EXPECT_EQ(Zv_Vos_MsgQueueSend(m_queue, call_type, 0, 0, &pointer, sizeof pointer), kzv_ok);
  EXPECT_EQ(Zv_Vos_SemaphoreGet(&call.done, zv::test::watchdog_ms), kzv_ok);
  (void)Zv_Vos_SemaphoreDelete(&call.done);
  return call.result;
}

int32_t FakeOwner::create(const char* name, ZvWmRect rect, int32_t parent, bool system) {
  const int32_t queue = m_queue;
  return call([=] { return Zv_WM_CreateWindowEx(name, &rect, parent, queue, system ? 1 : 0); });
}

std::vector<uint32_t> FakeOwner::kinds() {
  std::lock_guard<std::mutex> guard(m_mutex);
  std::vector<uint32_t> kinds;
  for (const ZvWmMsg& message : m_messages) kinds.push_back(message.kind);
  return kinds;
}

std::vector<ZvWmMsg> FakeOwner::messages() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_messages;
}

std::vector<uint16_t> FakeOwner::notices() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_notices;
}

void FakeOwner::clear() {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_messages.clear();
  m_notices.clear();
}

// Everything waiting is consumed: messages of other types or with short payloads are dropped, and
// nothing is acknowledged.
std::vector<ZvWmMsg> drain(int32_t queue) {
  std::vector<ZvWmMsg> messages;
  for (;;) {
    ZvVosQueueMsg in{};
    if (zv::vos::receive(queue, 0, in) != kzv_ok) return messages;
    ZvWmMsg message{};
    if (in.type == kzv_msg_wm && in.payload_length >= sizeof message) {
      std::memcpy(&message, in.payload, sizeof message);
      messages.push_back(message);
    }
  }
}

// Copies bytes, so the offset need not be aligned; offset 4 reads bytes 4 to 7, which must lie
// within the message's data.
uint32_t word(const ZvWmMsg& message, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, message.data + offset, sizeof value);
  return value;
}

}  // namespace zv::gui::test
