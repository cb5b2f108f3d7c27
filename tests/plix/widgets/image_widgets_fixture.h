#pragma once
// The fixture of the sprite, progress-bar and scroll-indicator tests: a running view on the
// offscreen display, events sent from the application inside a loop entry (so that the
// animations they start get their wake-ups), and readers of element fields.

#include <cstring>
#include <string>

#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/timed_record.h"
#include "support/plix/input_fixture.h"

namespace zv::plix::test {

inline constexpr int32_t unset_word = static_cast<int32_t>(0x80000000u);

class WidgetTest : public InputTest {
 protected:
  // The event sent from the application to the element, inside a loop entry at time t (the
  // clock moves there first): the handler's result.
  int send_at(uint32_t t, const char* target, int32_t code, void* data,
              intptr_t length = unset_word, intptr_t argument = unset_word) {
    clock(t);
    struct Call {
      svgml* view;
      ElementOffset target;
      int32_t code;
      intptr_t length;
      intptr_t argument;
      void* data;
      int result;
    } call{top(), element(target), code, length, argument, data, -1};
    const auto send = [](PlixContext*, int64_t time, void* argument) {
      Call& c = *static_cast<Call*>(argument);
      c.result = send_event(c.view, application_endpoint, c.target, static_cast<uint32_t>(time),
                            static_cast<uint32_t>(static_cast<uint64_t>(time) >> 32), c.code,
                            c.length, c.argument, c.data);
      return 0;
    };
    EXPECT_EQ(loop_on_call(m_context, t, send, &call), 0);
    return call.result;
  }
  int send_value(uint32_t t, const char* target, intptr_t value) {
    return send_at(t, target, 56, reinterpret_cast<void*>(value));
  }

  // The element's record; a missing element fails the test and reads as zeros.
  uint8_t* record_of(const char* id) {
    uint8_t* r = checked_record(top(), element(id));
    if (r != nullptr) return r;
    ADD_FAILURE() << "no element " << id;
    static uint8_t zeros[512];
    std::memset(zeros, 0, sizeof zeros);
    return zeros;
  }
  uint32_t word(const char* id, uint32_t at) { return load_u32(record_of(id) + at); }
  int16_t half(const char* id, uint32_t at) {
    return static_cast<int16_t>(load_u16(record_of(id) + at));
  }
  uint8_t animation_state(const char* id) { return record_of(id)[timed::at_state]; }
};

// A length of that many percent of the parent.
constexpr uint32_t percent(int32_t p) { return (static_cast<uint32_t>(p) & 0xFFF) << 16; }

}  // namespace zv::plix::test
