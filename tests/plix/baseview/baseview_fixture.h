#pragma once
// Baseviews in a running loop on the offscreen display: a list view built from item heights,
// scripted touches on the frozen clock, the parts' placed coordinates, and one log of what
// reaches the application from the baseview and its parts ("code@id" with the argument and
// the data word where they are set).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plix/api/public_api.h"
#include "plix/baseview/baseview.h"
#include "plix/baseview/baseview_internal.h"
#include "plix/lib/plix_context.h"
#include "support/plix/input_fixture.h"

namespace zv::plix::test {

inline std::string item(const std::string& id, int extent, const std::string& extra = "",
                        const char* type = "baseview-item", bool horizontal = false) {
  const std::string w = horizontal ? std::to_string(extent) : "64";
  const std::string h = horizontal ? "48" : std::to_string(extent);
  return "<svg id='" + id + "' type='" + type + "' system-events='all' data-size='4' width='" + w +
         "' height='" + h + "' " + extra + "><rect width='" + w + "' height='" + h +
         "' fill='#336699'/></svg>";
}

// Items i0, i1, ... of these extents.
inline std::string items(const std::vector<int>& extents, bool horizontal = false) {
  std::string out;
  for (size_t i = 0; i < extents.size(); ++i) {
    out += item("i" + std::to_string(i), extents[i], "", "baseview-item", horizontal);
  }
  return out;
}

class BaseviewTest : public InputTest {
 public:
  static int list_handler(svgml* view, ElementOffset element, void*, uint32_t, uint32_t,
                          int32_t code, intptr_t, intptr_t argument, void* data) {
    auto& self = static_cast<BaseviewTest&>(*s_current);
    if (self.m_on_event) static_cast<void>(self.m_on_event(view, element, code, data));
    const bool logged = code == 17 || (code >= 20 && code <= 27) || code == 55;
    if (!logged) return 0;
    std::string line = std::to_string(code) + "@" + self.id(view, element);
    if (static_cast<int32_t>(argument) != zv::plix::unset) {
      line += " a" + std::to_string(static_cast<int32_t>(argument));
    }
    const auto word = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
    if (word != zv::plix::unset) line += " d" + std::to_string(word);
    self.m_events.push_back(line);
    return 0;
  }

  // A baseview "list" of the viewport extent and mode holding the body, in a 64 × 48 view.
  int start_list(const std::string& body, const std::string& mode = "", int viewport = 48,
                 const std::string& extra = "", bool horizontal = false) {
    const std::string size = horizontal ? "width='" + std::to_string(viewport) + "' height='48'"
                                        : "width='64' height='" + std::to_string(viewport) + "'";
    const std::string markup =
        "<svg id='root' width='64' height='48' system-events='all'>" + m_prelude +
        "<svg id='list' type='baseview' system-events='all' data-size='128' " + size +
        (mode.empty() ? "" : " mode='" + mode + "'") + " pointer-events='monitor' " + extra + ">" +
        body + "</svg></svg>";
    write("main.gui", markup);
    return start_paths(nullptr, {device("main.gui")}, list_handler);
  }

  ElementOffset list() { return element("list"); }
  // A part's placed coordinate along y (x for horizontal lists).
  int32_t y_of(const char* id, bool horizontal = false) {
    int32_t x = 0, y = 0;
    EXPECT_EQ(get_container_position(top(), element(id), &x, &y), 0) << id;
    return horizontal ? x : y;
  }
  std::vector<int32_t> ys(size_t count, bool horizontal = false) {
    std::vector<int32_t> out;
    for (size_t i = 0; i < count; ++i)
      out.push_back(y_of(("i" + std::to_string(i)).c_str(), horizontal));
    return out;
  }
  int32_t value() {
    int32_t v = -1;
    EXPECT_EQ(get_widget_value(top(), list(), &v), 0);
    return v;
  }
  baseview::BaseviewState& state() {
    baseview::BaseviewState* s = baseview::state_of(top(), list(), false);
    EXPECT_NE(s, nullptr);
    return *s;
  }
  baseview::Baseview handle() { return {top(), list(), m_context->frozen_clock, &state()}; }
  // Runs the glue timers every 10 ms up to t.
  void run_until(uint32_t t) {
    for (uint32_t now = m_host->clock + 10; now <= t; now += 10) at(now);
  }
  void drag(uint32_t t0, int x, int y0, int y1, int steps, uint32_t dt) {
    press(t0, x, y0);
    for (int i = 1; i <= steps; ++i)
      move(t0 + dt * static_cast<uint32_t>(i), x, y0 + (y1 - y0) * i / steps);
  }

  std::vector<std::string> m_events;
  std::vector<std::string> m_indicator;
  // Markup before the list in its view (definitions).
  std::string m_prelude;
};

}  // namespace zv::plix::test
