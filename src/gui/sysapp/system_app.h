#pragma once
// The system GUI app: the switcher, which also hosts the launcher (and later the popups), on
// its own thread "GuiSystemApp" (process 112). The thread waits for the start-up stages, sets
// up its files, creates the app from the switcher's descriptor (its queue raised to at least
// 50 messages, its creation starting the launcher on that queue), registers with the power
// manager, launches the built-in app unless it is a clock face (the switcher launches clock
// faces itself) and runs the app's loop, in which the launcher sees every message first. When
// the loop ends the launcher and the app are torn down and the process is asked to end
// through the main thread's event loop.
//
// Threads: launch, shutdown and is_running come from the GUI thread or the test console; the
// rest runs on "GuiSystemApp".

#include <atomic>
#include <cstdint>

#include "base/installable.h"
#include "base/status.h"
#include "base/vos/sync.h"
#include "base/vos/thread.h"
#include "gui/app/gui_app.h"

// 0; the GUI thread calls it once the window manager is ready.
ZvStatus Zv_Gui_SystemApp_Launch();
// 8 ended (or none ran); 259 still running when the time ran out (0: do not wait, negative: no
// limit); or the thread query's status.
ZvStatus Zv_Gui_SystemApp_Shutdown(int32_t timeout_ms);
// The thread query's status with *out_running; 1 for a null out; 8 (out 0) without a thread.
ZvStatus Zv_Gui_SystemApp_IsRunning(uint8_t* out_running);
// The test console's locale command, before and after the change: nothing to do.
void Zv_Gui_SystemApp_LocaleHook();

namespace zv::gui {

// What the system app uses outside the GUI shell, so that tests run it without a whole system.
class SystemAppNeighbours {
 public:
  virtual ~SystemAppNeighbours() = default;
  // The font manager with the fonts of the system locale (failure is fatal), and its end.
  virtual void init_fonts() = 0;
  virtual void destroy_fonts() = 0;
  // Blocks until every start-up stage is done.
  virtual void wait_for_startup() = 0;
  // The built-in app (the first record of the registry's built-in table) and whether it is
  // launched at start.
  virtual uint32_t builtin_app() = 0;
  virtual bool launch_builtin_at_start() = 0;
  // 0 with a non-zero group.
  virtual ZvStatus register_power_client(int32_t queue, int32_t* out_group) = 0;
  // Ends the process with status 0 (through the main thread's loop).
  virtual void end_process() = 0;
};

class SystemAppSystemNeighbours final : public SystemAppNeighbours {
 public:
  void init_fonts() override;
  void destroy_fonts() override;
  void wait_for_startup() override;
  uint32_t builtin_app() override;
  bool launch_builtin_at_start() override { return true; }
  ZvStatus register_power_client(int32_t queue, int32_t* out_group) override;
  void end_process() override;
};

class SystemApp : public Installable<SystemApp> {
 public:
  static constexpr int16_t least_queue_depth = 50;
  static constexpr uint32_t latency_threshold_ms = 100;

  explicit SystemApp(SystemAppNeighbours& neighbours);
  ~SystemApp();
  SystemApp(const SystemApp&) = delete;
  SystemApp& operator=(const SystemApp&) = delete;

  void launch();
  ZvStatus shutdown(int32_t timeout_ms);
  ZvStatus is_running(uint8_t* out_running);

  // The running app (null before creation and after tear-down); for tests.
  ZvGuiAppContext* app() const { return m_app.load(); }
  const ZvGuiAppDescriptor& descriptor() const { return m_descriptor; }
  // Blocks until the thread has ended (tests); false when it did not within the time.
  bool wait_ended(uint32_t timeout_ms);

 private:
  static void thread_body(void* self);
  static void on_create(ZvGuiAppContext* app);
  void run();
  void process_events(ZvGuiAppContext& app);

  SystemAppNeighbours& m_neighbours;
  std::atomic<ZvVosThread> m_thread{0};
  std::atomic<ZvGuiAppContext*> m_app{nullptr};
  ZvGuiAppDescriptor m_descriptor{};
  ZvGuiAppCallback m_saved_on_create = nullptr;
  int32_t m_power_group = 0;
  ZvVosEventFlags m_ended{};  // bit 0: the thread's body has returned
};

}  // namespace zv::gui
