#pragma once
// What the window manager uses of the services beside and below it, each as a small interface
// so that tests put their own in place: the display service of the simulator host (frame ticks,
// the frame buffer, presentation), the timers of the GUI queue, and the GUI loop's receive,
// through which a request that waits for an app keeps dispatching the GUI queue.

#include <cstdint>

#include "base/status.h"
#include "base/vos/msg_queue.h"
#include "base/vos/timers.h"

namespace zv::gui {

class WmHost {
 public:
  virtual ~WmHost() = default;
  virtual void display_init() = 0;
  virtual bool display_present() = 0;
  // Makes the display call the window manager's frame tick (WM_FrameTick).
  virtual void register_frame_callback() = 0;
  virtual void set_frame_ticks(bool enabled) = 0;
  virtual uint32_t draw_surface() = 0;
  virtual uint32_t shown_surface() = 0;
  // Clears the frame to opaque black before anything is drawn into it or read from it (the
  // display may leave the clear to a painter that covers the whole frame opaquely itself).
  virtual void clear_frame() = 0;
  // Presents the whole frame (streamed to the front end, a pending screenshot filled).
  virtual void flip() = 0;
  // Tells the front end's control server of an applied display state (the message kind that
  // the windows got: 4 off, 5 on, 20 always-on, 21 always-on left).
  virtual void display_state_applied(uint32_t kind) = 0;
};

// One timer of the GUI queue; each expiry posts type 13 with its subtype.
class WmTimer {
 public:
  virtual ~WmTimer() = default;
  virtual ZvStatus create(int32_t queue, uint16_t subtype) = 0;
  virtual ZvStatus start_once(uint32_t milliseconds) = 0;
  // Periodic, aligned to the clock (a period code of the vOS timers).
  virtual ZvStatus start_periodic(uint32_t period_code) = 0;
  virtual ZvStatus stop() = 0;
};

// Input routing, which the window manager drives: the drivers' callbacks are connected at
// init, touches and buttons are routed in the frame's preparation and again after painting
// (the GUI thread holding "WM"), and a touch in progress is cancelled when the display goes
// off or to always-on.
class WmInput {
 public:
  virtual ~WmInput() = default;
  virtual void connect() = 0;
  virtual void route_touches() = 0;
  virtual void route_buttons() = 0;
  virtual void reset_touch() = 0;
  virtual void display_turned_on() = 0;
};

// The next message of the GUI queue, for a wait inside a handler of the GUI loop: kzv_ok,
// kzv_timeout, or another failure of the receive.
class QueueReceiver {
 public:
  virtual ~QueueReceiver() = default;
  virtual ZvStatus receive(uint32_t timeout_ms, ZvVosQueueMsg& out) = 0;
};

// The simulator's: the SDL display service and the control server's display notice.
class SdlWmHost final : public WmHost {
 public:
  void display_init() override;
  bool display_present() override;
  void register_frame_callback() override;
  void set_frame_ticks(bool enabled) override;
  uint32_t draw_surface() override;
  uint32_t shown_surface() override;
  void clear_frame() override;
  void flip() override;
  void display_state_applied(uint32_t kind) override;
};

// A virtual-OS timer.
class VosWmTimer final : public WmTimer {
 public:
  ZvStatus create(int32_t queue, uint16_t subtype) override;
  ZvStatus start_once(uint32_t milliseconds) override;
  ZvStatus start_periodic(uint32_t period_code) override;
  ZvStatus stop() override;

 private:
  ZvTimerId m_id = ZVPUB_TIMERS_NULL_HANDLE;
};

}  // namespace zv::gui
