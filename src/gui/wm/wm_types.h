#pragma once
// The window manager's records: rectangles, the window record with its live state and the
// per-frame copy the GUI thread composes from, the message kinds and the context's flag bits.

#include <cstdint>

#include "base/vos/thread.h"
#include "host/sdl/key_service.h"
#include "host/stubs/sim_stubs.h"

// A rectangle in display pixels; empty when w or h is 0.
struct ZvWmRect {
  int16_t x;
  int16_t y;
  uint16_t w;
  uint16_t h;
};

struct ZvWmPoint {
  int16_t x;
  int16_t y;
};

struct ZvWmWindow;

// The state of a window that any thread changes under "WM" (`data`), and its copy for one
// frame (`frame`), which only the GUI thread reads while it composes.
struct ZvWmWindowState {
  ZvWmRect rect;       // screen coordinates
  ZvWmRect clipRect;   // rect within the parent's clipRect
  ZvWmRect dirtyRect;  // valid while the dirty flag is set
  uint32_t focusState;
  uint8_t flags;
  uint8_t alpha;
  int32_t surface;
  ZvWmWindow* firstChild;
  ZvWmWindow* lastChild;
  ZvWmWindow* nextSibling;  // the sibling above
  ZvWmWindow* prevSibling;  // the sibling below
  ZvWmWindow* parent;
};

struct ZvWmWindow {
  uint16_t serial;
  int32_t handle;  // 0 once deleted from the table
  char name[10];
  uintptr_t userData;  // an app stores its widget-library context here
  int32_t ownerQueue;
  ZvVosThread ownerThread;
  ZvProcessId ownerProcess;
  ZvWmWindow* nextCreated;
  ZvWmWindow* prevCreated;
  ZvWmWindowState data;
  ZvWmWindowState frame;
  uint8_t paintClipSet;
  ZvWmRect paintClip;  // relative to the window
  void* manager;  // the window manager that keeps the record (the handle's destructor needs it)
};

// Window flags (ZvWmWindowState::flags).
inline constexpr uint8_t kzv_wm_flag_deleted = 0x01;
inline constexpr uint8_t kzv_wm_flag_enabled = 0x02;
inline constexpr uint8_t kzv_wm_flag_dirty = 0x04;
inline constexpr uint8_t kzv_wm_flag_visible = 0x08;
inline constexpr uint8_t kzv_wm_flag_always_on_top = 0x10;
inline constexpr uint8_t kzv_wm_flag_system = 0x20;
inline constexpr uint8_t kzv_wm_flag_covered = 0x40;
inline constexpr uint8_t kzv_wm_flag_blend = 0x80;

// Window-manager message kinds (ZvWmMsg::kind).
enum ZvWmMsgType : uint32_t {
  kzv_wm_msg_draw = 0,
  kzv_wm_msg_draw_done = 1,
  kzv_wm_msg_prepaint = 2,
  kzv_wm_msg_prepaint_done = 3,
  kzv_wm_msg_pause = 4,
  kzv_wm_msg_resume = 5,
  kzv_wm_msg_window_deleted = 7,
  kzv_wm_msg_close = 8,
  kzv_wm_msg_button = 14,
  kzv_wm_msg_focus = 16,
  kzv_wm_msg_input_reply = 18,
  kzv_wm_msg_snapshot_done = 19,
  kzv_wm_msg_aod_enter = 20,
  kzv_wm_msg_aod_exit = 21,
  kzv_wm_msg_ui_event = 4096,
};
// kzv_wm_msg_touch (13) and kzv_wm_msg_key (15) come with the key service's record; a touch's
// kinds are in host/support/touch_kinds.h.

// "WM Flags" bits.
inline constexpr uint32_t kzv_wm_flag_display_off = 1u << 0;
inline constexpr uint32_t kzv_wm_flag_frame_done = 1u << 1;
inline constexpr uint32_t kzv_wm_flag_frame_presented = 1u << 2;
inline constexpr uint32_t kzv_wm_flag_snapshot_taken = 1u << 3;
inline constexpr uint32_t kzv_wm_flag_touch_enabled = 1u << 4;
inline constexpr uint32_t kzv_wm_flag_aod = 1u << 5;
inline constexpr uint32_t kzv_wm_flag_state_applied = 1u << 6;

// The copy command that the window manager builds itself (68 bytes, little-endian).
struct ZvWmCopyCommand {
  uint32_t kind;  // 1
  ZvGfxRect first;
  ZvGfxRect second;  // the same rectangle again
  int32_t source;
  uint32_t zero;
  uint32_t blend;
  uint32_t effect;  // 0 none, 1 with an option byte, 2 global alpha
  uint8_t effect_parameter;
  uint8_t zero_a[3];
  uint32_t five;
  uint8_t zero_b[24];
};
static_assert(sizeof(ZvWmCopyCommand) == 68);

inline constexpr uint16_t kzv_wm_display_width = 348;
inline constexpr uint16_t kzv_wm_display_height = 250;
inline constexpr int kzv_wm_max_windows = 6;
inline constexpr int kzv_wm_timing_marks = 14;
