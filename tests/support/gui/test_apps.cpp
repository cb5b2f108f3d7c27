/*
 * Runs a scripted GUI app whose behaviour depends on its kind and records what the framework does
 * with it. The constructor fills a descriptor with static callbacks, `run` hands it to the
 * framework, and the callbacks reach their object through a thread-local pointer. Counters and
 * time stamps are atomics and the event list has a mutex, so a test can read them from another
 * thread. Two kinds block their own thread on a semaphore until `stop`: silent when it comes to
 * the foreground, flooding at its first filler message.
 */
#include "support/gui/test_apps.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "base/sys/assert.h"
#include "base/vos/msg_queue.h"
#include "plix/model/element_handles.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/attribute_setting.h"
#include "support/gui/app_world.h"

namespace zv::gui::test {

namespace {

constexpr int32_t event_mousedown = 6;

// Each test app runs wholly on its own thread: its callbacks find it here.
thread_local TestApp* t_app = nullptr;

void* allocate(uint32_t size) { return std::malloc(size); }
void release(void* memory) { std::free(memory); }

// Steady clock, so stamps taken on different threads can be subtracted; a single value means
// nothing by itself.
int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string hex_colour(uint32_t rgb) {
  // Room for '#', six digits and the terminator: 0x204060 gives "#204060". A value above 0xFFFFFF
  // would lose its last digits.
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", rgb);
  return text;
}

}  // namespace

std::string good_view_markup() {
  std::string markup = "<svg id='good' width='348' height='250' viewport-fill='#000000'>\n";
  markup += "  <rect id='back' x='0' y='0' width='348' height='250' fill='" +
            hex_colour(background_colour) + "'/>\n";
  // 18 tiles in two rows of nine.
  for (int i = 0; i < 18; ++i) {
    // Tile 10 is column 1 of row 1: x = 12 + 36 = 48, y = 20 + 56 = 76, colour 0x204060 + 10 *
    // 0x0A0804 = 0x849088. The last tile reaches 0xCAC8A4, so no colour channel carries into the
    // next.
    const int x = 12 + (i % 9) * 36;
    const int y = 20 + (i / 9) * 56;
    const uint32_t colour = 0x204060 + static_cast<uint32_t>(i) * 0x0A0804;
    markup += "  <rect id='t" + std::to_string(i) + "' x='" + std::to_string(x) + "' y='" +
              std::to_string(y) + "' width='30' height='44' fill='" + hex_colour(colour) +
              "'/>\n";
  }
  // The id matters: view_handler looks this element up as "pad" to recolour it.
  markup += "  <rect id='pad' x='" + std::to_string(pad_x) + "' y='" + std::to_string(pad_y) +
            "' width='" + std::to_string(pad_w) + "' height='" + std::to_string(pad_h) +
            "' fill='" + hex_colour(pad_colour) + "'/>\n";
  markup += "</svg>\n";
  return markup;
}

void write_test_views(const AppWorld& world) {
  world.write_asset("testapps/good.gui", good_view_markup());
}

TestApp::TestApp(TestAppKind kind) : m_kind(kind) {
  EXPECT_EQ(Zv_Vos_SemaphoreCreate(&m_stopped, "test app stop", 0), kzv_ok);
  // The failing kind differs only in this path, which names a view that write_test_views does not
  // write.
  m_descriptor.main_gui = kind == TestAppKind::failing ? missing_view_path : good_view_path;
  m_descriptor.view_handler = reinterpret_cast<PlixViewFunction>(&TestApp::view_handler);
  m_descriptor.on_create = &TestApp::on_create;
  m_descriptor.on_foreground = &TestApp::on_foreground;
  m_descriptor.on_background = &TestApp::on_background;
  m_descriptor.on_pause = &TestApp::on_pause;
  m_descriptor.on_resume = &TestApp::on_resume;
  m_descriptor.on_destroy = &TestApp::on_destroy;
  m_descriptor.on_pre_paint = &TestApp::on_pre_paint;
  m_descriptor.on_message = &TestApp::on_message;
  m_descriptor.on_language_changed = &TestApp::on_language_changed;
  m_descriptor.ctx_alloc = &allocate;
  m_descriptor.spare_fn = &release;
  // The silent app keeps every heartbeat it does not read.
  m_descriptor.queue_depth = kind == TestAppKind::silent ? 40 : 0;
}

// The app must have ended by now, since its callbacks may wait on this semaphore.
TestApp::~TestApp() { (void)Zv_Vos_SemaphoreDelete(&m_stopped); }

void TestApp::run() {
  t_app = this;
  Zv_Gui_App_RunApp(&m_descriptor);
  t_app = nullptr;
  // The context is cleared before `ended` is set, so a test that sees `ended` no longer finds a
  // context.
  m_context.store(nullptr);
  ended.store(true);
}

// A put that comes before the app waits is kept by the semaphore, so the later wait returns at
// once.
void TestApp::stop() { (void)Zv_Vos_SemaphorePut(&m_stopped); }

std::vector<std::pair<int32_t, intptr_t>> TestApp::events() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_events;
}

TestApp& TestApp::of(ZvGuiAppContext*) {
  ZV_VERIFY(t_app != nullptr);
  return *t_app;
}

void TestApp::on_create(ZvGuiAppContext* app) {
  TestApp& self = of(app);
  self.m_context.store(app);
  // Stamped before the count goes up, so a test that sees the new count can read the time.
  self.create_ns.store(now_ns());
  self.creates.fetch_add(1);
  if (self.during_create) self.during_create(app);
  if (self.m_kind != TestAppKind::flooding) return;
  // Sends to its own queue until a send is refused; the refused one is not counted.
  while (Zv_Vos_MsgQueueSend(app->queue, filler_type, 0, 0, nullptr, 0) == kzv_ok) {
    self.fillers_queued.fetch_add(1);
  }
}

void TestApp::on_foreground(ZvGuiAppContext* app) {
  TestApp& self = of(app);
  self.foregrounds.fetch_add(1);
  // Blocking inside the callback keeps the app's loop from reading further messages until `stop`.
  if (self.m_kind == TestAppKind::silent) (void)Zv_Vos_SemaphoreGet(&self.m_stopped, kzv_wait_forever);
}

void TestApp::on_background(ZvGuiAppContext* app) { of(app).backgrounds.fetch_add(1); }
void TestApp::on_pause(ZvGuiAppContext* app) { of(app).pauses.fetch_add(1); }
void TestApp::on_resume(ZvGuiAppContext* app) { of(app).resumes.fetch_add(1); }
void TestApp::on_destroy(ZvGuiAppContext* app) { of(app).destroys.fetch_add(1); }
// The exchange succeeds only while the stamp is still 0, so later paints leave the first time in
// place.
void TestApp::on_pre_paint(ZvGuiAppContext* app) {
  int64_t none = 0;
  (void)of(app).first_pre_paint_ns.compare_exchange_strong(none, now_ns());
}
void TestApp::on_language_changed(ZvGuiAppContext* app) { of(app).language_changes.fetch_add(1); }

uint32_t TestApp::on_message(ZvGuiAppContext* app, uint16_t type, uint16_t, const void*) {
  if (type == call_type) {
    TestApp& self = of(app);
    // The call runs on the app's thread and is counted afterwards, so a higher count means that it
    // has finished.
    if (self.on_call) self.on_call(app);
    self.calls_handled.fetch_add(1);
    return kzv_gui_handled;
  }
  if (type != filler_type) return kzv_gui_not_handled;
  TestApp& self = of(app);
  // fetch_add returns the old value, so only the first filler refills the queue and blocks; later
  // ones are just counted.
  if (self.fillers_handled.fetch_add(1) == 0) {
    // Full again, whatever else the queue held before the fillers.
    while (Zv_Vos_MsgQueueSend(app->queue, filler_type, 0, 0, nullptr, 0) == kzv_ok) {
      self.fillers_queued.fetch_add(1);
    }
    // Set after the refill has been refused, so a test that sees it knows the queue was full.
    self.blocked.store(true);
    (void)Zv_Vos_SemaphoreGet(&self.m_stopped, kzv_wait_forever);
    self.blocked.store(false);
  }
  return kzv_gui_handled;
}

int TestApp::view_handler(svgml* view, ElementOffset, void*, uint32_t, uint32_t, int32_t code,
                          intptr_t length, intptr_t, void*) {
  TestApp* self = t_app;
  if (self == nullptr) return 0;
  {
    std::lock_guard<std::mutex> guard(self->m_mutex);
    self->m_events.emplace_back(code, length);
  }
  int64_t none = 0;
  (void)self->first_event_ns.compare_exchange_strong(none, now_ns());
  // Other events have been recorded by now and are answered with 0; a mouse-down with a view is
  // answered with 1, even if the pad could not be changed.
  if (code != event_mousedown || view == nullptr) return 0;
  self->last_touch_ns.store(now_ns());
  const ElementOffset pad = find_element(view, 0, 0, 0, 0, "pad");
  const ElementHandle handle = acquire_element_handle(view, pad);
  // A touch is counted only if the new fill was accepted, and the handle is released either way.
  // The position is not checked here.
  if (handle != 0) {
    const std::string colour = hex_colour(pad_touched_colour);
    if (set_attribute_from_text(view, handle, zv::plix::attribute_number("fill"), colour.c_str(), -1) == 0) {
      self->touches_on_pad.fetch_add(1);
    }
    (void)release_element_handle(view, handle);
  }
  return 1;
}

}  // namespace zv::gui::test
