#pragma once
// Views with buttons driven by scripted input: the application's log of the notifications
// (activate, select, unselect, change, setstate, setvalue: "code@id data") and of the keys
// that reach it ("code@id key" in hex).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/inherited_state.h"
#include "plix/model/element_store.h"
#include "support/plix/input_fixture.h"

namespace zv::plix::test {

using Lines = std::vector<std::string>;
inline constexpr intptr_t unset_word = static_cast<int32_t>(0x80000000u);

class ButtonTest : public InputTest {
 public:
  void SetUp() override {
    InputTest::SetUp();
    m_events.clear();
    m_on_event = [this](svgml* view, ElementOffset at, int32_t code, void* data) {
      if (code >= 2 && code <= 4) {
        char key[16];
        std::snprintf(key, sizeof key, "%X", *static_cast<int32_t*>(data));
        m_events.push_back(std::to_string(code) + "@" + id(view, at) + " " + key);
      } else if (code == 17 || code == 20 || code == 21 || code == 52 || code == 55 || code == 56) {
        const auto word = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
        m_events.push_back(std::to_string(code) + "@" + id(view, at) + " " + std::to_string(word));
      }
      return -1;
    };
  }

  // An event from the application to the element, at the clock's time.
  int send(const char* target, int32_t code, intptr_t length, intptr_t argument, void* data) {
    const uint32_t t = m_host->clock;
    return send_event(top(), application_endpoint, element(target), t, 0, code, length, argument,
                      data);
  }
  int set_value(const char* target, int32_t value, intptr_t argument = 0) {
    return send(target, 56, unset_word, argument,
                reinterpret_cast<void*>(static_cast<intptr_t>(value)));
  }
  int32_t value_of(const char* target) {
    int32_t value = -12345;
    EXPECT_EQ(send(target, 57, unset_word, unset_word, &value), 0);
    return value;
  }
  // Runs the glue timers that fall due up to `to`, each at its own time, as a running clock
  // would (timers armed meanwhile included), and leaves the clock at `to`.
  void advance(uint32_t to) {
    for (;;) {
      PlixGlueTimer* next = nullptr;
      for (PlixGlueTimer& s : m_app.glue.timers) {
        if (s.callback != nullptr && s.due <= to && (next == nullptr || s.due < next->due)) {
          next = &s;
        }
      }
      if (next == nullptr) break;
      const auto t = std::max<uint32_t>(m_host->clock, static_cast<uint32_t>(next->due));
      clock(t);
      const PlixGlueTimerCallback callback = next->callback;
      const uint64_t argument = next->argument;
      next->callback = nullptr;
      static_cast<void>(callback(m_context, t, argument));
    }
    clock(to);
  }
  void tap(uint32_t t, int x, int y) {
    press(t, x, y);
    release(t + 10, x, y);
  }
  void focus(const char* target) {
    ASSERT_EQ(set_focus_element(top(), element(target), 1, 0, static_cast<int32_t>(unset_word),
                                static_cast<int32_t>(unset_word), kplix_data_unset),
              0);
  }
  // The word stored at the attribute's position in the element's record.
  uint32_t record_word(const char* target, uint32_t position) {
    const uint8_t* r = checked_record(top(), element(target));
    uint32_t v = 0;
    std::memcpy(&v, r + position, 4);
    return v;
  }

  std::vector<std::string> m_events;
};

}  // namespace zv::plix::test
