#pragma once
// The GUI thread's loop: "GUIQ" (also the desktop's queue) on the one service loop, every
// message handed to the window manager's dispatcher, and the window manager's pass (display
// state, removals, the frame) each time the queue has been drained. A request that waits for
// an app receives from the same queue inside the loop's handler, so what else arrives is still
// dispatched meanwhile.

#include <array>
#include <cstdint>

#include "base/vos/service_loop.h"
#include "gui/wm/window_manager.h"

// The thread "GUI" of program start-up.
void Zv_Gui_RunThread(void* argument);
// The time the GUI thread rests after each frame it draws (0: none); the firmware-update
// popup sets 50 while an update runs.
void Zv_Gui_SetFrameDelay(uint32_t ms);
// The package manager's asset installer calls it as its percentage grows; it does nothing.
void Zv_Gui_InstallProgressHook();

namespace zv::gui {

inline constexpr uint16_t gui_queue_capacity = 20;

class GuiThread final : public QueueReceiver {
 public:
  GuiThread(vos::QueueTable& queues, WindowManager& wm);
  GuiThread(const GuiThread&) = delete;
  GuiThread& operator=(const GuiThread&) = delete;

  // On the GUI thread: creates "GUIQ" and initialises the window manager with it (both
  // fatal on failure); the queue's handle.
  int32_t open();
  // Runs the loop until stop().
  void run_loop() { m_loop.run(); }
  void stop() { m_loop.stop(); }
  void join() { m_loop.join(); }
  int32_t queue() const { return m_loop.queue(); }

  ZvStatus receive(uint32_t timeout_ms, ZvVosQueueMsg& out) override {
    return m_loop.receive_for(timeout_ms, out);
  }

 private:
  void on_message(const ZvVosQueueMsg& message);
  static void after_drain(void* owner);

  static const std::array<vos::Route, 1> s_routes;
  WindowManager& m_wm;
  vos::ServiceLoop m_loop;
};

}  // namespace zv::gui
