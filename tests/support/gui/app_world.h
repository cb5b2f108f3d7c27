#pragma once
// GUI apps as the system runs them, in one test program: the window manager with its GUI loop
// on a thread of its own over the real offscreen display, the widget library with the app
// record's hooks, the app framework's neighbours (key service, settings, GL lock, heaps), and
// a real launcher on a system queue whose loop runs on a thread of process 112. The launcher's
// process manager is the world's: it starts a native test app (test_apps.h) on a vOS thread of
// the app's process id and posts the exit notice when that thread's body returns; its tick is
// posted by the test (a clock the test controls). The switcher's queue is a plain queue the
// test reads the launcher's notices from.
//
// Views are written into a fresh temporary root ("/mnt/sysassets/..." is its "Resources/").

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/app/gui_app.h"
#include "gui/input/input_router.h"
#include "gui/launcher/launcher.h"
#include "plix/startup/plix_library.h"
#include "support/base/vos_test_support.h"
#include "support/gui/queue_drain.h"
#include "support/gui/wm_test_support.h"

namespace zv::gui::test {

// The program's one display (created once, never destroyed: it outlives the tests).
void ensure_display();


class TestAppServices final : public AppServices {
 public:
  ZvStatus register_key_client(int32_t queue) override;
  ZvStatus unregister_key_client(int32_t queue) override;
  int32_t open_settings(int32_t queue) override;
  void close_settings(int32_t handle) override;
  void gl_acquire() override;
  void gl_release() override;
  void* heap_alloc(uint32_t* out_size) override;
  void heap_free(void* heap) override;
  ZvStatus debug_element_arg(const void* payload, uint32_t which, char* out,
                             uint32_t size) override;
  ZvStatus debug_result(const void* result, size_t size) override;
  // The debug commands' answers so far, as 32-bit words.
  std::vector<std::vector<uint32_t>> debug_results();

  std::atomic<bool> refuse_key_client{false};
  std::atomic<int> key_clients{0};
  std::atomic<int> settings_open{0};
  std::atomic<int> heaps{0};
  // How long apps waited for the display's GL context in all (ns), for the benchmarks.
  std::atomic<int64_t> gl_wait_ns{0};
  std::string debug_id;  // the element id a debug command finds (empty: none stored)

 private:
  std::mutex m_mutex;
  std::vector<std::vector<uint32_t>> m_results;
};

// The launcher's neighbours: a clock the test sets, no real timer, the world's processes.
class WorldLauncherNeighbours final : public LauncherNeighbours {
 public:
  using Starter = std::function<ZvStatus(uint32_t app_id)>;
  explicit WorldLauncherNeighbours(Starter start, std::function<void(uint32_t)> stop)
      : m_start(std::move(start)), m_stop(std::move(stop)) {}

  uint32_t now_ms() override { return now.load(); }
  uint32_t now_seconds() override { return now.load() / 1000; }
  ZvStatus create_timer(int32_t) override { return kzv_ok; }
  ZvStatus start_timer(uint32_t) override { return kzv_ok; }
  ZvStatus delete_timer() override { return kzv_ok; }
  ZvStatus register_exit_listener(int32_t) override { return kzv_ok; }
  ZvStatus unregister_exit_listener(int32_t) override { return kzv_ok; }
  ZvStatus create_process(uint32_t app_id, const char* const* argv,
                          uint16_t* out_process) override;
  void stop_process(uint32_t app_id) override;
  ZvStatus delete_window(int32_t window) override;
  ZvStatus uuid(uint32_t app_id, ZvUuid* out) override;
  ZvStatus local_id(const ZvUuid& uuid, uint32_t* out) override;
  bool is_js_app(uint32_t) override { return false; }
  // The installed switcher's queue, else the world's plain one.
  int32_t switcher_queue() override;
  void control_notice(uint32_t app_id, uint32_t state) override;
  void app_launched(uint32_t) override {}
  void app_state_changed(uint32_t, uint32_t) override {}
  void event_log(uint32_t, const void*, uint32_t) override {}
  bool bridge_connected() override { return connected.load(); }
  void bridge_console(const char* text) override;
  void bridge_app_closed(uint32_t) override {}

  std::vector<std::pair<uint32_t, uint32_t>> control();
  std::vector<std::string> console();

  std::atomic<uint32_t> now{10'000};
  std::atomic<int32_t> switcher{0};
  std::atomic<bool> connected{false};

 private:
  Starter m_start;
  std::function<void(uint32_t)> m_stop;
  std::mutex m_mutex;
  std::vector<std::pair<uint32_t, uint32_t>> m_control;
  std::vector<std::string> m_console;
};

// The input router's services: a clock, no idle policy, the world's switcher queue.
class WorldInputServices final : public InputServices {
 public:
  void connect_drivers() override {}
  uint32_t now_ms() override;
  void user_touched() override {}
  void button_pressed() override {}
  void touched() override {}
  void large_object() override {}
  void quickview() override {}
  void wrist_up() override {}
  void wrist_down() override {}
  void double_tap() override {}
  int32_t switcher_queue() override { return switcher.load(); }
  ZvStatus post_swipe(int32_t queue, uint16_t subtype, int32_t x, int32_t y) override;

  std::atomic<int32_t> switcher{0};
};

class AppWorld {
 public:
  // The entry a process of the app id runs (its thread's body).
  using Entry = std::function<void(uint32_t app_id)>;

  // `system_loop`: the launcher runs on the world's own system queue; without it a system GUI
  // app of the test's binds the launcher to its queue.
  explicit AppWorld(bool system_loop = true);
  ~AppWorld();
  AppWorld(const AppWorld&) = delete;
  AppWorld& operator=(const AppWorld&) = delete;

  // Writes a file below the root's "Resources/" (device path "/mnt/sysassets/" + name).
  void write_asset(const std::string& name, const std::string& content) const;
  const std::string& root() const { return m_root; }

  // What a process of this app id runs when the launcher starts it, and its stop hook.
  void set_entry(uint32_t app_id, Entry entry, Entry stop = {});
  // Runs the app's entry on a thread of its process, as the process manager would; the exit
  // notice follows when it returns.
  ZvStatus start_process(uint32_t app_id);
  // Whether a thread of that process still runs; the number of app threads alive.
  bool process_alive(uint32_t app_id);
  int processes_alive();
  int most_processes_alive() const { return m_most_alive.load(); }
  // Waits until every app thread has ended.
  bool wait_processes_ended();

  // A touch (1 down, 2 up, 4 move) or a button code through the input router, routed at the
  // next frame (which this does not wait for).
  void touch(uint32_t type, int x, int y);
  void button(uint32_t code);

  // A launcher tick after `ms` more of the clock, handled before this returns (with the
  // world's system loop; else only posted).
  void tick(uint32_t ms = 1000);
  // Runs the call on the system loop's thread, between two of its messages.
  void on_system_thread(std::function<void()> call);
  // Waits until the system loop has handled everything posted to it so far.
  void settle();
  // A frame of the whole display after every change so far, presented before this returns.
  void frame();

  // The states the switcher was told of (notice 101), in order, since the last call.
  std::vector<uint32_t> switcher_states();

  Launcher& launcher() { return m_launcher; }
  InputRouter& input() { return *m_input; }
  WorldLauncherNeighbours& neighbours() { return m_neighbours; }
  TestAppServices& services() { return m_services; }
  WmWorld& wm() { return *m_wm; }
  int32_t system_queue() const { return m_system_queue; }
  // The plain queue standing for the switcher's (launcher notices, system swipes).
  int32_t switcher_queue() const { return m_switcher_queue; }
  // Everything the system loop saw, for the tests of the requests apps send.
  std::vector<QueueMessage> system_messages();

 private:
  void system_loop();

  std::string m_root;
  plix::Library m_library;
  TestAppServices m_services;
  AppServices::Install m_services_installed{m_services};
  std::unique_ptr<WmWorld> m_wm;
  std::unique_ptr<WmInputWindows> m_input_windows;
  WorldInputServices m_input_services;
  std::unique_ptr<InputRouter> m_input;
  std::unique_ptr<InputRouter::Install> m_input_installed;
  WorldLauncherNeighbours m_neighbours;
  Launcher m_launcher{m_neighbours};
  Launcher::Install m_launcher_installed{m_launcher};
  int32_t m_system_queue = 0;
  int32_t m_switcher_queue = 0;
  std::unique_ptr<zv::test::VosThread> m_system_thread;
  std::mutex m_mutex;
  std::map<uint32_t, Entry> m_entries;
  std::map<uint32_t, Entry> m_stops;
  std::map<uint32_t, int> m_alive;
  std::vector<std::unique_ptr<zv::test::VosThread>> m_processes;
  std::vector<QueueMessage> m_seen;
  std::atomic<int> m_most_alive{0};
  std::atomic<uint32_t> m_handled{0};
};

}  // namespace zv::gui::test
