#pragma once
// A view loaded without the system around it: one thread makes a widget-library context (with
// a fresh app-record block), clears the frame as the window manager's pass does, loads the test
// apps' good view (the library paints a view into the frame once it is read) and flips the
// process's hidden display. The reference side of the app start benchmarks: gui_app_bench's
// BM_BareLoadPaintFlip and bare_view_serve for bench/startup/user_wait_bench.py.
//
// The frame is cleared first so that a run counts only when its own pixels reach the frame:
// a flip on the offscreen display keeps what the frame held.

#include <memory>
#include <optional>
#include <string>

#include "base/vos/thread.h"
#include "plix/startup/plix_library.h"

namespace zv::bench {

class BareView {
 public:
  // The view written into a temporary runtime tree, the library's hooks filled; ok() says
  // whether that worked. Opens the process's hidden display when it is not open yet.
  BareView();
  ~BareView();
  BareView(const BareView&) = delete;
  BareView& operator=(const BareView&) = delete;

  bool ok() const { return m_ok; }

  struct Run {
    double total_ms;    // from the context's creation to the flip
    double to_view_ms;  // to the view's first event
    double to_flip_ms;  // from that to the flip
    bool shown;         // the frame after the flip shows the view's pad
  };
  // One load, paint and flip; nothing when the view did not load.
  std::optional<Run> load_paint_flip();

 private:
  std::string m_root;
  ZvProcessId m_process = 0;
  std::unique_ptr<plix::Library> m_library;
  bool m_ok = false;
};

// The pad's colour at its centre in the frame the display holds, read back as the simulator
// streams frames (reduced 4 × 4, top row first), as 0xRRGGBB.
uint32_t pad_pixel();

}  // namespace zv::bench
