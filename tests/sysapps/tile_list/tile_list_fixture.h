#pragma once
// Tile lists in a running widget-library loop on the offscreen display (64 × 48): views built
// from tile heights, the types registered on the context, touches and timers on the harness's
// frozen clock, the tiles' placed y, and a log of what the list sends its parent ("code" with
// the length, argument and data words where set).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plix/api/public_api.h"
#include "plix/dispatch/inherited_state.h"
#include "support/plix/input_fixture.h"
#include "sysapps/widgets/tile_list_widget.h"

namespace zv::sysapps::test {

inline constexpr int32_t none = static_cast<int32_t>(0x80000000u);

// A tile of that height; with `transform` its content sits in a "transform" group, so that it
// animates.
inline std::string tile(const std::string& id, int height, bool transform = false,
                        const char* type = "tile-list-item", int data_size = 128) {
  const std::string h = std::to_string(height);
  std::string content = "<svg width='64' height='" + h + "'><rect width='64' height='" + h +
                        "' fill='#336699'/></svg>";
  if (transform) content = "<g id='transform'>" + content + "</g>";
  return "<svg id='" + id + "' type='" + type + "' system-events='all' data-size='" +
         std::to_string(data_size) + "' width='64' height='" + h + "'>" + content + "</svg>";
}

// Tiles t0, t1, ... of these heights.
inline std::string tiles(const std::vector<int>& heights, bool transform = false,
                         const std::string& prefix = "t") {
  std::string out;
  for (size_t i = 0; i < heights.size(); ++i) {
    out += tile(prefix + std::to_string(i), heights[i], transform);
  }
  return out;
}

inline std::string var(const std::string& name, int value) {
  return "<var id='" + name + "' value='" + std::to_string(value) + "'/>";
}

inline std::string pool(const std::string& id, const std::string& body) {
  return "<svg id='" + id + "' type='tile-list-pool' data-size='16'>" + body + "</svg>";
}

inline std::string list(const std::string& body, const std::string& id = "list", int height = 48,
                        int data_size = 344) {
  return "<svg id='" + id + "' type='tile-list' system-events='all' pointer-events='monitor' " +
         "data-size='" + std::to_string(data_size) + "' width='64' height='" +
         std::to_string(height) + "'>" + body + "</svg>";
}

class TileListTest : public plix::test::InputTest {
 public:
  void SetUp() override {
    InputTest::SetUp();
    ASSERT_EQ(tile_list_widget_register(m_context), 0);
  }

  static int log_handler(svgml* view, ElementOffset element, void*, uint32_t, uint32_t,
                         int32_t code, intptr_t length, intptr_t argument, void* data) {
    auto& self = static_cast<TileListTest&>(*s_current);
    if (code != 20 && code != 28 && code != 29) return 0;
    std::string line = std::to_string(code) + "@" + self.id(view, element);
    const auto put = [&](char tag, int32_t v) {
      if (v != none) line += std::string(" ") + tag + std::to_string(v);
    };
    put('l', static_cast<int32_t>(length));
    put('a', static_cast<int32_t>(argument));
    put('d', static_cast<int32_t>(reinterpret_cast<intptr_t>(data)));
    self.m_events.push_back(line);
    return 0;
  }

  int start_markup(const std::string& body) {
    write("main.gui", "<svg id='root' width='64' height='48' system-events='all'>" + body +
                          "</svg>");
    return start_paths(nullptr, {device("main.gui")}, log_handler);
  }
  int start_list(const std::string& body) { return start_markup(list(body)); }

  ElementOffset list_element() { return element("list"); }
  int32_t y_of(const char* id) {
    int32_t x = 0, y = 0;
    EXPECT_EQ(get_container_position(top(), element(id), &x, &y), 0) << id;
    return y;
  }
  int32_t y_of(const std::string& id) { return y_of(id.c_str()); }
  void run_until(uint32_t t) {
    for (uint32_t now = m_host->clock + 10; now <= t; now += 10) at(now);
  }
  std::pair<int32_t, int32_t> visible() {
    int32_t first = -1, last = -1;
    EXPECT_EQ(tile_list_get_visible_range(top(), list_element(), &first, &last), 0);
    return {first, last};
  }
  std::vector<std::string> m_events;
};

}  // namespace zv::sysapps::test
