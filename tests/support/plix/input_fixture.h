#pragma once
// Scripted input through the glue into a running loop on a real offscreen display: touches,
// moves, hovers and keys at times of the harness's clock, glue timers fired by running them.
// The application handler logs every event an element or the application receives as
// "code@id phase" (pointer events) or "code@id key" (keys), "id" being APP for the
// application itself.

#include <string>
#include <vector>

#include "plix/dispatch/event_dispatch.h"
#include "plix/input/input_handling.h"
#include "plix/model/tree_queries.h"
#include "support/plix/render_harness.h"

namespace zv::plix::test {

class InputTest : public RenderHarness {
 public:
  void SetUp() override {
    RenderHarness::SetUp();
    s_current = this;
  }
  void TearDown() override {
    RenderHarness::TearDown();
    s_current = nullptr;
  }

  static int app_handler(svgml* view, ElementOffset element, void*, uint32_t, uint32_t,
                         int32_t code, intptr_t length, intptr_t argument, void* data) {
    InputTest& self = *s_current;
    if (self.m_on_event) {
      if (const int status = self.m_on_event(view, element, code, data); status >= 0) {
        self.record(view, element, code, length, argument, data);
        return status;
      }
    }
    self.record(view, element, code, length, argument, data);
    return 0;
  }

  void record(svgml* view, ElementOffset element, int32_t code, intptr_t length, intptr_t,
              void* data) {
    // Lifecycle and drawing noise stays out of the log.
    if (code == 33 || code == 35 || code == 36 || code == 37 || code == 1 || code == 18 ||
        code == 19 || (code >= 42 && code <= 44)) {
      if (code == 18 || code == 19) m_focus_log.push_back(std::to_string(code) + "@" + id(view, element));
      return;
    }
    std::string line = std::to_string(code) + "@" + id(view, element);
    if (code >= 2 && code <= 4) {
      line += " " + hex(static_cast<uint32_t>(length));
    } else if (code >= 5 && code <= 11) {
      const auto phase = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
      if (code != 8 && code != 9 && code != 10) line += " " + std::to_string(phase);
    }
    m_log.push_back(line);
  }

  std::string id(svgml* view, ElementOffset element) {
    if (element == application_endpoint || element == system_endpoint) return "APP";
    const char* name = element_id_string(view, element);
    return name != nullptr && name[0] != '\0' ? name : "?";
  }

  int start_view(const std::string& markup) {
    write("main.gui", markup);
    return start_paths(nullptr, {device("main.gui")}, app_handler);
  }

  // The clock moves to t, then the due glue timers fire. The library sets its glue timers on
  // the context's clock, which the test holds (a held clock runs every armed timer, and each
  // gesture timer checks its own deadline).
  void at(uint32_t t) {
    m_host->clock = t;
    m_context->frozen_clock = t;
    EXPECT_EQ(glue().run_timers(), 0);
  }
  // Input moves the clock without running timers: a timer runs only where a script says so.
  void clock(uint32_t t) {
    m_host->clock = t;
    m_context->frozen_clock = t;
  }
  void press(uint32_t t, int x, int y) {
    clock(t);
    EXPECT_EQ(glue().touch(t, x, y), 0);
  }
  void move(uint32_t t, int x, int y) { press(t, x, y); }
  void release(uint32_t t, int x, int y) {
    clock(t);
    EXPECT_EQ(glue().touch_up(t, x, y), 0);
  }
  void hover(uint32_t t, int x, int y) {
    clock(t);
    EXPECT_EQ(glue().hover(t, x, y), 0);
  }
  void key(uint32_t t, bool down, uint32_t code, uintptr_t data = 0) {
    clock(t);
    EXPECT_EQ(glue().key(down, code, data), 0);
  }

  ElementOffset element(const char* name) { return find_element(top(), 0, 0, 0, 0, name); }
  ElementOffset focused() { return top()->mem->input_state[0]; }

  std::vector<std::string> m_log;
  std::vector<std::string> m_focus_log;
  // Runs first for every event; a result of 0 or more is the handler's.
  std::function<int(svgml*, ElementOffset, int32_t, void*)> m_on_event;
  static inline InputTest* s_current = nullptr;
};

}  // namespace zv::plix::test
