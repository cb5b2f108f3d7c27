/*
 * Builds the system around GUI apps for a test: a temporary file root, the widget library, a
 * window manager, an input router and a launcher, with a process manager that runs entry functions
 * on threads. One loop reads the system queue, so calls from the test and launcher events run on
 * the same thread in queue order. One mutex guards the entries, live counts, threads and seen
 * messages; it is let go before entries, stop hooks or the launcher run, since they may come back
 * for it. Teardown ends the apps first, then the loop, then the window manager.
 */
#include "support/gui/app_world.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/context/base_context.h"
#include "base/fs/vfs.h"
#include "base/fs/vfs_tree.h"
#include "base/msg_types.h"
#include "base/util/no_destructor.h"
#include "base/vos/msg_queue.h"
#include "base/vos/time.h"
#include "gui/app/app_record_hooks.h"
#include "gui/support/switcher_link.h"
#include "gui/wm/wm.h"
#include "host/sdl/sdl_display.h"
#include "host/startup/host_context.h"

namespace zv::gui::test {

namespace {

// Calls from the test share the launcher's queue, so they take their place among its messages; a
// message of this type with no payload ends the loop.
constexpr uint16_t world_call_type = 0x7F21;
constexpr uint16_t settle_type = 0x7F22;
constexpr uint16_t process_exit_notice = 54;
constexpr uint32_t heap_size = 1024 * 1024;

// Lives on the caller's stack and crosses the queue as a bare pointer, so the caller must stay
// until `done` has been put.
struct SystemCall {
  std::function<void()> function;
  ZvVosSemaphore done{};
};

// The three settings stubs ignore their arguments; the getter writes neither the value buffer nor
// the length.
int32_t fake_settings_open(uint32_t, int32_t) { return 7; }
int32_t fake_settings_get(int32_t, uint32_t, void*, uint16_t, uint16_t*) { return 3; }
int32_t fake_settings_close(int32_t) { return 0; }

}  // namespace

// Function-local statics run the set-up once, however many worlds are built, in this order:
// context, its installation, display. The status is kept, so a failed start fails later calls too
// instead of being tried again.
void ensure_display() {
  static NoDestructor<host::Context> s_host(base::Context::the());
  static NoDestructor<host::Context::Install> s_installed(*s_host);
  static const ZvStatus s_status = Zv_ServiceSdl_Init("Velqor Simulator", 348, 250, 1);
  ASSERT_EQ(s_status, kzv_ok);
}

// ---- App services -------------------------------------------------------------------------------

ZvStatus TestAppServices::register_key_client(int32_t) {
  // A refusal returns before the count, so `key_clients` stays the registrations granted minus
  // those given back.
  if (refuse_key_client.load()) return kzv_no_mem;
  key_clients.fetch_add(1);
  return kzv_ok;
}

ZvStatus TestAppServices::unregister_key_client(int32_t) {
  key_clients.fetch_sub(1);
  return kzv_ok;
}

int32_t TestAppServices::open_settings(int32_t) {
  settings_open.fetch_add(1);
  return 7;
}

void TestAppServices::close_settings(int32_t) { settings_open.fetch_sub(1); }

void TestAppServices::gl_acquire() {
  // The whole acquire call is timed, so an uncontended lock adds its small cost too. The atomic
  // add lets several app threads sum into one total.
  const auto start = std::chrono::steady_clock::now();
  Zv_ServiceSdl_GlAcquire();
  gl_wait_ns.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count());
}

void TestAppServices::gl_release() { Zv_ServiceSdl_GlRelease(); }

// Hands out a zeroed block of 1024 * 1024 = 1,048,576 bytes. The size is written and the block
// counted before the allocation, so both happen even when calloc returns null.
void* TestAppServices::heap_alloc(uint32_t* out_size) {
  heaps.fetch_add(1);
  *out_size = heap_size;
  return std::calloc(1, heap_size);
}

void TestAppServices::heap_free(void* heap) {
  heaps.fetch_sub(1);
  std::free(heap);
}

ZvStatus TestAppServices::debug_element_arg(const void*, uint32_t which, char* out,
                                            uint32_t size) {
  if (which != 0 || debug_id.empty()) return kzv_index_out_of_range;
  // The terminator must fit as well: "pad" needs 3 + 1 = 4 bytes, so a size of 3 gives kzv_no_mem
  // and leaves `out` untouched.
  if (debug_id.size() + 1 > size) return kzv_no_mem;
  std::memcpy(out, debug_id.c_str(), debug_id.size() + 1);
  return kzv_ok;
}

ZvStatus TestAppServices::debug_result(const void* result, size_t size) {
  // Only whole words are kept: 10 bytes give 10 / 4 = 2 words and the last two bytes are dropped.
  // Below four bytes `result` is not read, yet an empty entry is still recorded.
  std::vector<uint32_t> words(size / 4);
  if (size >= 4) std::memcpy(words.data(), result, words.size() * 4);
  std::lock_guard<std::mutex> guard(m_mutex);
  m_results.push_back(std::move(words));
  return kzv_ok;
}

std::vector<std::vector<uint32_t>> TestAppServices::debug_results() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_results;
}

// ---- Launcher neighbours -------------------------------------------------------------------------

ZvStatus WorldLauncherNeighbours::create_process(uint32_t app_id, const char* const*,
                                                 uint16_t* out_process) {
  const ZvStatus status = m_start(app_id);
  // The process handle is the app id itself, the same number that the exit notice in start_process
  // carries. On failure `out_process` is left as it was.
  if (status == kzv_ok) *out_process = static_cast<uint16_t>(app_id);
  return status;
}

void WorldLauncherNeighbours::stop_process(uint32_t app_id) { m_stop(app_id); }

ZvStatus WorldLauncherNeighbours::delete_window(int32_t window) {
  return window > 0 ? Zv_WM_DeleteWindow(window) : kzv_invalid_handle;
}

// The id goes into byte 0 with the rest zero, and local_id reads it back: app 42 gives bytes[0] =
// 42, then 42 again. Ids 1 to 111 fit in that byte; 0 and 112 are not found.
ZvStatus WorldLauncherNeighbours::uuid(uint32_t app_id, ZvUuid* out) {
  if (app_id == 0 || app_id > 111) return kzv_not_found;
  *out = ZvUuid{};
  out->bytes[0] = static_cast<uint8_t>(app_id);
  return kzv_ok;
}

ZvStatus WorldLauncherNeighbours::local_id(const ZvUuid& uuid, uint32_t* out) {
  *out = uuid.bytes[0];
  // `out` has been written even for an id out of range, so only the status tells whether it can be
  // used.
  return *out != 0 && *out <= 111 ? kzv_ok : kzv_not_found;
}

// Asked afresh on each call, so a switcher installed later takes over from the stored queue with
// no update here.
int32_t WorldLauncherNeighbours::switcher_queue() {
  int32_t queue = 0;
  if (Switcher_GetQueue(&queue) == kzv_ok && queue > 0) return queue;
  return switcher.load();
}

void WorldLauncherNeighbours::control_notice(uint32_t app_id, uint32_t state) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_control.emplace_back(app_id, state);
}

// Keeps its own copy of the text, which must not be null.
void WorldLauncherNeighbours::bridge_console(const char* text) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_console.emplace_back(text);
}

std::vector<std::pair<uint32_t, uint32_t>> WorldLauncherNeighbours::control() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_control;
}

std::vector<std::string> WorldLauncherNeighbours::console() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_console;
}

// ---- The world ---------------------------------------------------------------------------------

uint32_t WorldInputServices::now_ms() { return Zv_Vos_TimeGetMs(); }

ZvStatus WorldInputServices::post_swipe(int32_t queue, uint16_t subtype, int32_t x, int32_t y) {
  const int32_t words[2] = {x, y};
  return Zv_Vos_MsgQueueSend(queue, kzv_msg_swipe, subtype, Zv_Vos_TimeGetMs(), words,
                             sizeof words);
}

AppWorld::AppWorld(bool with_system_loop)
    : m_neighbours([this](uint32_t app_id) { return start_process(app_id); },
                   [this](uint32_t app_id) {
                     Entry stop;
                     {
                       // The hook is copied under the lock and called after it, so it can call
                       // back into the world, for instance processes_alive, without deadlocking on
                       // m_mutex.
                       std::lock_guard<std::mutex> guard(m_mutex);
                       const auto found = m_stops.find(app_id);
                       if (found != m_stops.end()) stop = found->second;
                     }
                     if (stop) stop(app_id);
                   }) {
  ensure_display();
  // mkdtemp replaces the six X characters in place, so it needs a string it can write to;
  // canonical then resolves symbolic links in the path.
  std::string pattern = (std::filesystem::temp_directory_path() / "zv_apps.XXXXXX").string();
  EXPECT_NE(mkdtemp(pattern.data()), nullptr);
  m_root = std::filesystem::canonical(pattern).string();
  fs::vfs_set_main_root(m_root.c_str());
  zv_vfs_set_overlay_root(nullptr);
  std::filesystem::create_directories(m_root + "/Resources");

  plix::Hooks& hooks = m_library.system_hooks();
  hooks.settings_open = &fake_settings_open;
  hooks.settings_get = &fake_settings_get;
  hooks.settings_close = &fake_settings_close;
  fill_app_record_hooks(hooks);
  m_library.connect_parts();

  // The window manager's clock and delayed repaints run in real time, as the apps' timers do.
  m_wm = std::make_unique<WmWorld>(WmConfig{}, true);
  m_wm->host.real_display.store(true);
  // Frames follow as the window manager asks for ticks, as the display's loop gives them.
  m_wm->host.auto_tick.store(true);
  m_input_windows = std::make_unique<WmInputWindows>(m_wm->wm);
  m_input = std::make_unique<InputRouter>(*m_input_windows, m_input_services);
  m_input_installed = std::make_unique<InputRouter::Install>(*m_input);
  // The router is attached before the window manager starts, so the GUI thread finds it in place
  // from the beginning.
  m_wm->wm.set_input(m_input.get());
  m_wm->start();

  m_system_queue = Zv_Vos_MsgQueueCreate("appsys", 60, 48);
  m_switcher_queue = Zv_Vos_MsgQueueCreate("appsw", 100, 24);
  EXPECT_GT(m_system_queue, 0);
  EXPECT_GT(m_switcher_queue, 0);
  m_neighbours.switcher.store(m_switcher_queue);
  m_input_services.switcher.store(m_switcher_queue);
  // From here on the world would have a loop reading m_system_queue; without one, settle and
  // on_system_thread have nobody to answer them, which is why tick skips settle in that case.
  if (!with_system_loop) return;
  bool initialised = false;
  m_system_thread = std::make_unique<zv::test::VosThread>(
      kzv_app_id_system,
      [this, &initialised] {
        initialised = m_launcher.init(m_system_queue) == kzv_ok;
        system_loop();
      },
      "GuiSystemApp");
  // The loop takes its first message only after init has returned, so once settle is back
  // `initialised` has been written and the thread no longer touches this local.
  settle();
  EXPECT_TRUE(initialised);
}

AppWorld::~AppWorld() {
  if (m_system_thread != nullptr) {
    // Apps still running are closed through their windows, as the launcher's shutdown does.
    (void)m_launcher.shutdown();
    settle();
    // At most 12 ticks of 1000 ms: the launcher's clock moves up to 12 seconds without that much
    // real waiting, and the ticks stop early once no app thread is alive.
    for (int i = 0; i < 12 && processes_alive() > 0; ++i) tick();
    EXPECT_TRUE(wait_processes_ended());
    // Deinit runs on the thread that ran init, and before the end message, after which a call
    // would find no loop to run it.
    on_system_thread([this] { EXPECT_EQ(m_launcher.deinit(), kzv_ok); });
    EXPECT_EQ(Zv_Vos_MsgQueueSend(m_system_queue, world_call_type, 0, 0, nullptr, 0), kzv_ok);
    EXPECT_TRUE(m_system_thread->join());
  }
  EXPECT_TRUE(wait_processes_ended());
  {
    // Thread objects are destroyed under the lock only after the wait above has seen a count of
    // zero: a body that still had to lower its count would need this same mutex.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_processes.clear();
  }
  m_wm.reset();
  (void)Zv_Vos_MsgQueueDelete(m_system_queue);
  (void)Zv_Vos_MsgQueueDelete(m_switcher_queue);
  fs::vfs_set_process_dirs(kzv_app_id_system, nullptr, nullptr);
  // The error_code overload reports a failed removal without throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_root, ignored);
}

void AppWorld::system_loop() {
  uint8_t payload[48];
  for (;;) {
    uint16_t type = 0, subtype = 0;
    uint32_t value = 0;
    uint8_t length = 0;
    // process_event gets no length, so the zero fill makes the bytes after a short payload read as
    // zero and not as remains of the previous message.
    std::memset(payload, 0, sizeof payload);
    if (Zv_Vos_MsgQueueReceive(m_system_queue, kzv_wait_forever, &type, &subtype, &value,
                               payload, sizeof payload, &length) != kzv_ok) {
      return;
    }
    if (type == world_call_type) {
      SystemCall* call = nullptr;
      if (length == 0) return;  // the world's end
      std::memcpy(&call, payload, sizeof call);
      call->function();
      (void)Zv_Vos_SemaphorePut(&call->done);
      continue;
    }
    if (type != settle_type) {
      {
        // Messages are recorded before the launcher handles them. The lock ends with this block
        // because process_event can lead to start_process, which takes the same mutex.
        std::lock_guard<std::mutex> guard(m_mutex);
        QueueMessage seen{type, subtype, {}};
        // Only whole words are recorded: a length of 10 gives the words at 0 and 4 and leaves out
        // the last two bytes.
        for (uint8_t at = 0; at + 4 <= length; at += 4) {
          uint32_t word = 0;
          std::memcpy(&word, payload + at, 4);
          seen.words.push_back(word);
        }
        m_seen.push_back(seen);
      }
      (void)m_launcher.process_event(type, subtype, payload);
    }
    m_handled.fetch_add(1);
  }
}

// Must not be called on the system thread itself, which would then wait for its own loop until the
// watchdog time runs out.
void AppWorld::on_system_thread(std::function<void()> call) {
  SystemCall pending{std::move(call)};
  ASSERT_EQ(Zv_Vos_SemaphoreCreate(&pending.done, "world call", 0), kzv_ok);
  SystemCall* pointer = &pending;
  ASSERT_EQ(Zv_Vos_MsgQueueSend(m_system_queue, world_call_type, 0, 0, &pointer, sizeof pointer),
            kzv_ok);
  EXPECT_EQ(Zv_Vos_SemaphoreGet(&pending.done, zv::test::watchdog_ms), kzv_ok);
  (void)Zv_Vos_SemaphoreDelete(&pending.done);
}

// An empty call is enough: it queues behind the messages posted earlier, so its return shows that
// they were handled.
void AppWorld::settle() { on_system_thread([] {}); }

void AppWorld::tick(uint32_t ms) {
  // The clock moves before the tick is posted, so the launcher reads the new time: from 10,000 ms,
  // tick(1000) makes now_ms 11,000 and now_seconds 11.
  m_neighbours.now.fetch_add(ms);
  // The value is the vOS clock, as the timer service stamps it (the system app measures the
  // tick's latency with it).
  ASSERT_EQ(Zv_Vos_MsgQueueSend(m_launcher.queue(), kzv_msg_timer, kzv_launcher_tick,
                                Zv_Vos_TimeGetMs(), nullptr, 0),
            kzv_ok);
  if (m_system_thread != nullptr) settle();
}

void AppWorld::touch(uint32_t type, int x, int y) {
  // Finger 23, as the simulator's own injection uses.
  ZvTouchSample sample{0, static_cast<uint8_t>(23 | touch_sample_bits(type)),
                       static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
  ASSERT_EQ(m_input->touch_callback(&sample, 0, 0, Zv_Vos_TimeGetMs()), kzv_ok);
}

void AppWorld::button(uint32_t code) { ASSERT_EQ(m_input->button_callback(code), 0); }

// Waits twice: for a higher pass count after a message to the GUI thread, then for a higher flip
// count after a full repaint. Each count is read before the step that raises it, so a quick GUI
// thread cannot finish unnoticed and leave the wait hanging.
void AppWorld::frame() {
  WindowManager& wm = m_wm->wm;
  const uint32_t passes = wm.passes();
  ASSERT_EQ(Zv_Vos_MsgQueueSend(m_wm->thread.queue(), 11, 1, 0, nullptr, 0), kzv_ok);
  ASSERT_TRUE(zv::test::eventually([&] { return wm.passes() > passes; }));
  // The whole display is repainted, whether or not anything changed.
  const int flips = m_wm->host.flips.load();
  ASSERT_EQ(Zv_WM_InvalidateWindow(Zv_WM_GetDesktopWindow(), nullptr, 0), kzv_ok);
  ASSERT_EQ(wm.frame_tick(1), kzv_ok);
  ASSERT_TRUE(zv::test::eventually([&] { return m_wm->host.flips.load() > flips; }));
}

// Empties the queue, so swipes and other messages waiting there are dropped as well.
std::vector<uint32_t> AppWorld::switcher_states() {
  std::vector<uint32_t> states;
  for (const QueueMessage& m : drain_queue(m_switcher_queue)) {
    if (m.type == kzv_msg_launcher && m.subtype == kzv_launcher_state_notice) {
      // The state is the notice's second word; `at` throws if a notice is shorter, where plain
      // indexing would read past the end.
      states.push_back(m.words.at(1));
    }
  }
  return states;
}

std::vector<QueueMessage> AppWorld::system_messages() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_seen;
}

void AppWorld::write_asset(const std::string& name, const std::string& content) const {
  const std::filesystem::path path = m_root + "/Resources/" + name;
  std::filesystem::create_directories(path.parent_path());
  // An existing file is replaced. The temporary stream closes at the end of this statement, so the
  // content is written out before the call returns.
  std::ofstream(path, std::ios::binary) << content;
}

// Affects later starts only, because a running process holds its own copy of the entry. Leaving
// out `stop` replaces an earlier hook with an empty one.
void AppWorld::set_entry(uint32_t app_id, Entry entry, Entry stop) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_entries[app_id] = std::move(entry);
  m_stops[app_id] = std::move(stop);
}

ZvStatus AppWorld::start_process(uint32_t app_id) {
  std::lock_guard<std::mutex> guard(m_mutex);
  const auto found = m_entries.find(app_id);
  if (found == m_entries.end()) return kzv_not_found;
  const Entry entry = found->second;
  // Counted before the thread exists. A body that returns at once has to wait for this mutex
  // before it can lower the count, so the count never drops below zero.
  ++m_alive[app_id];
  int total = 0;
  for (const auto& [id, count] : m_alive) total += count;
  // The held mutex makes this load and store one step; the atomic serves the getter, which reads
  // without the lock. With two threads alive, this start makes the total 3.
  if (total > m_most_alive.load()) m_most_alive.store(total);
  m_processes.push_back(std::make_unique<zv::test::VosThread>(
      static_cast<ZvProcessId>(app_id),
      [this, app_id, entry] {
        // The app's own folders, as its installation leaves them.
        const std::string app_root = "apps/" + std::to_string(app_id) + "/";
        fs::vfs_set_process_dirs(app_id, app_root.c_str(), "/private/data/");
        EXPECT_EQ(zv_vfs_mkdir_r("/private/data"), 0);
        entry(app_id);
        {
          // The count falls before the notice goes out, so whoever reacts to the notice already
          // sees the lower count. A count of zero therefore does not prove that the notice has
          // been posted.
          std::lock_guard<std::mutex> guard(m_mutex);
          --m_alive[app_id];
        }
        // The process manager's exit notice: the handle, no cause.
        const uint32_t words[1] = {app_id};
        EXPECT_EQ(Zv_Vos_MsgQueueSend(m_launcher.queue(), process_exit_notice, 0, 0, words,
                                      sizeof words),
                  kzv_ok);
      },
      "app"));
  return kzv_ok;
}

bool AppWorld::process_alive(uint32_t app_id) {
  std::lock_guard<std::mutex> guard(m_mutex);
  const auto found = m_alive.find(app_id);
  return found != m_alive.end() && found->second > 0;
}

int AppWorld::processes_alive() {
  std::lock_guard<std::mutex> guard(m_mutex);
  int total = 0;
  for (const auto& [id, count] : m_alive) total += count;
  return total;
}

bool AppWorld::wait_processes_ended() {
  // The lock is taken anew for each check and not held between them, since the ending threads need
  // it to lower their counts.
  return zv::test::eventually([this] { return processes_alive() == 0; });
}

}  // namespace zv::gui::test
