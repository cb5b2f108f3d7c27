/*
 * Ties the GUI thread's single queue to the window manager: one wildcard route takes every
 * message, and the drain hook starts the window manager's pass.
 */
#include "gui/thread/gui_thread.h"

#include "base/sys/assert.h"

namespace zv::gui {

const std::array<vos::Route, 1> GuiThread::s_routes{{
    vos::route<&GuiThread::on_message>(vos::any, vos::any),
}};

GuiThread::GuiThread(vos::QueueTable& queues, WindowManager& wm)
    : m_wm(wm),
      m_loop(queues,
             vos::ServiceLoopConfig{"GUIQ", gui_queue_capacity,
                                    static_cast<uint8_t>(sizeof(ZvWmMsg)), kzv_app_id_system,
                                    nullptr, &GuiThread::after_drain},
             s_routes, this) {}

int32_t GuiThread::open() {
  const int32_t queue = m_loop.open();
  ZV_VERIFY(queue > 0);
  // Set before init, so a handler that waits for an app's reply already has a loop to receive
  // from.
  m_wm.set_receiver(this);
  ZV_VERIFY(m_wm.init(queue, Zv_Vos_ThreadGetCurrent()) == kzv_ok);
  return queue;
}

void GuiThread::on_message(const ZvVosQueueMsg& message) {
  (void)m_wm.process_message(message.type, message.subtype, message.value, message.payload);
}

// The owner is the `this` given to m_loop in the constructor.
void GuiThread::after_drain(void* owner) { static_cast<GuiThread*>(owner)->m_wm.loop_pass(); }

}  // namespace zv::gui
