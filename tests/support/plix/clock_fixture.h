#pragma once
// Clock and text widgets in a running loop on the frozen clock: the wall-clock seam pinned to
// a second the test sets, TZ pinned (and tzset called, since glibc's localtime_r does not
// re-read it), English system texts installed for month names and AM/PM. Parts' texts are
// read straight from their text records.

#include <cstdlib>
#include <optional>
#include <string>

#include "plix/input/loop_input.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/line_table.h"
#include "plix/svgml/text_values.h"
#include "support/plix/input_fixture.h"
#include "support/plix/text_fixture.h"

namespace zv::plix::test {

class ClockTest : public InputTest {
 public:
  void SetUp() override {
    InputTest::SetUp();
    const char* tz = std::getenv("TZ");
    m_saved_tz = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
    pin_tz("UTC0");
    s_wall = 0;
    set_screenshot_seams({[] { return s_wall; }, nullptr});
    m_hooks.use_texts(english_ids(), english_texts());
  }
  void TearDown() override {
    InputTest::TearDown();
    set_screenshot_seams({});
    if (m_saved_tz) {
      setenv("TZ", m_saved_tz->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  static void pin_tz(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  // The wall clock: seconds since 1970.
  static void wall(int64_t seconds) { s_wall = seconds; }
  // 2026-03-05 (a Thursday) at h:m:s UTC.
  static int64_t utc(int h, int m, int s) { return 1772668800 + h * 3600 + m * 60 + s; }

  // The text of the element's own text, or of its child named "text".
  std::string text(const char* id) {
    svgml* v = top();
    ElementOffset at = element(id);
    uint8_t* r = checked_record(v, at);
    if (r == nullptr) return "<none>";
    if (text_buffer_position(r) == 0) {
      at = find_element(v, at, 0, 0, 0, "text");
      r = checked_record(v, at);
      if (r == nullptr) return "<no text>";
    }
    const auto length = static_cast<int16_t>(load_u16(r + at_text_length));
    return std::string(reinterpret_cast<const char*>(r + text_buffer_position(r)),
                       length > 0 ? static_cast<size_t>(length) : 0);
  }
  uint32_t word_at(const char* id, uint32_t offset) {
    const uint8_t* r = checked_record(top(), element(id));
    return r != nullptr ? load_u32(r + offset) : 0xDEADu;
  }
  // A group's rotation in degrees (16.16 stored).
  double rotation(const char* id) {
    return static_cast<int32_t>(word_at(id, 72)) / 65536.0;
  }
  int send(const char* target, int32_t code, intptr_t length, intptr_t argument, void* data) {
    return send_event(top(), application_endpoint, element(target), m_host->clock, 0, code,
                      length, argument, data);
  }
  int count(const std::string& line) const {
    int n = 0;
    for (const std::string& l : m_log) n += l == line ? 1 : 0;
    return n;
  }
  // The due time of the element's pending timer, or -1.
  int64_t timer_due(const char* id) {
    PlixLoop* loop = static_cast<PlixLoop*>(m_context->loop);
    for (const PlixElementTimer& t : loop->element_timers) {
      if (t.view == top() && t.target == element(id)) return t.due;
    }
    return -1;
  }

 private:
  static inline int64_t s_wall = 0;
  std::optional<std::string> m_saved_tz;
};

inline void* data_word(intptr_t v) { return reinterpret_cast<void*>(v); }
inline constexpr intptr_t unset_value = static_cast<int32_t>(0x80000000u);

}  // namespace zv::plix::test
