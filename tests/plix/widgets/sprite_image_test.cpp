// Sprite images: frame numbers rewritten in the images' file names, the frames shown on the
// display, and the preload window filled at load and moved ahead while the animation runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <string>

#include "image_widgets_fixture.h"
#include "plix/anim/animation_engine.h"
#include "plix/cache/resource_cache.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/widgets/image_widgets.h"

namespace zv::plix::test {
namespace {

constexpr int32_t unset = static_cast<int32_t>(0x80000000u);

TEST(SetFrameNumber, RewritesTheLastFrameNumberOfTheFileName) {
  struct Case {
    const char* path;
    int32_t number;
    int result;
    const char* after;
  };
  const Case cases[] = {
      {"run_1.png", 12, 1, "run_12.png"},
      {"run_001.png", 12, 1, "run_012.png"},
      {"walk_07.png", 3, 1, "walk_03.png"},
      {"walk_07.png", 123, 1, "walk_123.png"},
      {"dir/walk_7.png", 0, 1, "dir/walk_0.png"},
      {"a_1.b_2.png", 9, 1, "a_1.b_9.png"},    // the last run that qualifies
      {"x_3.png.bak", 45, 1, "x_45.png.bak"},  // ".bak" follows letters: the run before
      {"run.png", 5, 0, "run.png"},
      {"run_.png", 5, 0, "run_.png"},
      {"run1.png", 5, 0, "run1.png"},
      {"anim_1/run.png", 5, 0, "anim_1/run.png"},  // a folder's number is not a frame
      {"run_1.png", -1, kplix_invalid, "run_1.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.number));
    char path[96] = {};
    std::strcpy(path, c.path);
    EXPECT_EQ(set_frame_number(path, c.number, sizeof path), c.result);
    EXPECT_STREQ(path, c.after);
  }
}

// The href field is 96 bytes: a number that would carry the path past it leaves the path
// and every byte after the field as they were.
TEST(SetFrameNumber, NeverWritesPastTheField) {
  struct Case {
    size_t name_length;  // of the whole path, terminator excluded
    int32_t number;
    int result;
  };
  // "…_1.png": a longer number adds its extra digits to the path.
  const Case cases[] = {{95, 7, 1},
                        {94, 12, 1},
                        {95, 12, kplix_invalid},
                        {90, 123456789, kplix_invalid},
                        {80, 2147483647, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.name_length) + " " + std::to_string(c.number));
    char field[96 + 8];
    std::memset(field, 'G', sizeof field);
    const std::string original = std::string(c.name_length - 6, 'p') + "_1.png";
    std::memcpy(field, original.c_str(), original.size() + 1);
    EXPECT_EQ(set_frame_number(field, c.number, 96), c.result);
    for (size_t i = 96; i < sizeof field; ++i) ASSERT_EQ(field[i], 'G') << i;
    if (c.result != 1) {
      EXPECT_EQ(std::string(field), original);
    } else {
      const std::string expected =
          std::string(c.name_length - 6, 'p') + "_" + std::to_string(c.number) + ".png";
      EXPECT_EQ(std::string(field), expected);
    }
  }
}

class SpriteImage : public WidgetTest {
 protected:
  // Solid 4 × 4 frame images run_<n>.png below folder (colours by frame), n padded to
  // width digits.
  void write_frames(int32_t first, int32_t last, const std::string& folder = "", int width = 1) {
    for (int32_t n = first; n <= last; ++n) {
      Frame png{4, 4, std::vector<uint8_t>(4 * 4 * 4, 0)};
      const uint32_t rgb = colour(n);
      for (size_t i = 0; i < 16; ++i) {
        png.rgba[i * 4] = static_cast<uint8_t>(rgb >> 16);
        png.rgba[i * 4 + 1] = static_cast<uint8_t>(rgb >> 8);
        png.rgba[i * 4 + 2] = static_cast<uint8_t>(rgb);
        png.rgba[i * 4 + 3] = 255;
      }
      const std::string dir = m_root + "/apps/clock/" + folder;
      std::filesystem::create_directories(dir);
      char name[32];
      std::snprintf(name, sizeof name, "run_%0*d.png", width, n);
      ASSERT_TRUE(write_png(dir + name, png));
    }
  }
  static uint32_t colour(int32_t n) { return n % 2 == 0 ? 0xFF0000u : 0x0000FFu; }

  int from_app(const char* target, int32_t code, void* data) {
    return send_event(top(), application_endpoint, element(target), 0, 0, code, unset, unset, data);
  }
  int set_value(const char* target, intptr_t value) {
    return from_app(target, 56, reinterpret_cast<void*>(value));
  }
  std::string href(const char* id) {
    char text[97] = {};
    std::memcpy(text, checked_record(top(), element(id)) + 72, 96);
    return text;
  }
  uint32_t image_reference(const char* id) {
    return load_u32(checked_record(top(), element(id)) + 64);
  }
  // The sprite's pair {shown, preloaded}.
  std::pair<int32_t, int32_t> pair(const char* id) {
    const uint8_t* r = checked_record(top(), element(id));
    return {static_cast<int32_t>(load_u32(r + 104)), static_cast<int32_t>(load_u32(r + 108))};
  }
  // The frame numbers of the run_<n>.png files of the folder that the resource cache holds
  // with their pixels.
  std::set<int32_t> cached_frames(const std::string& folder = "") {
    std::set<int32_t> frames;
    const std::string where = "/clock/" + folder;
    const PlixCache* cache = context_get_cache(m_context);
    for (uint32_t i = 1; i < cache->count; ++i) {
      const PlixCacheEntry& e = cache->entries[i];
      if (e.path == nullptr || e.data == nullptr) continue;
      const std::string path(e.path);
      const size_t name = path.rfind('/') + 1;
      if (name < where.size() || path.compare(name - where.size(), where.size(), where) != 0) {
        continue;
      }
      int32_t n = -1;
      if (std::sscanf(path.c_str() + name, "run_%d.png", &n) == 1) frames.insert(n);
    }
    return frames;
  }
  // Begins the animation inside the loop at time t, as an event would.
  void begin_animation(uint32_t t, const char* id) {
    clock(t);
    struct Call {
      svgml* view;
      ElementOffset animation;
    } call{top(), element(id)};
    const auto begin = [](PlixContext*, int64_t time, void* argument) {
      const Call& c = *static_cast<Call*>(argument);
      return trigger_animations(c.view, c.animation, time, 0, 0);
    };
    ASSERT_EQ(loop_on_call(m_context, t, begin, &call), 0);
  }
  bool reported(const std::string& text) {
    return std::any_of(
        m_hooks.messages.begin(), m_hooks.messages.end(),
        [&](const RecordedMessage& m) { return m.text.find(text) != std::string::npos; });
  }
};

std::string sprite_view(const std::string& sprite_attributes, const std::string& body) {
  return "<svg id='root' width='64' height='48' viewport-fill='black'>"
         "<svg id='sprite' type='sprite-image' system-events='all' data-size='8' x='0' y='0' "
         "width='16' "
         "height='16' " +
         sprite_attributes + ">" + body + "</svg></svg>";
}

TEST_F(SpriteImage, SettingTheValueRewritesEveryImagesFrameNumber) {
  ASSERT_EQ(start_view(sprite_view("",
                                   "<image id='a' href='run_1.png'/>"
                                   "<g><image id='b' href='run_001.png'/></g>"
                                   "<image id='c' href='run.png'/>")),
            0);
  store_u32(checked_record(top(), element("a")) + 64, 5);  // a cached rendering to drop
  store_u32(checked_record(top(), element("c")) + 64, 6);
  EXPECT_EQ(set_value("sprite", 12), 0);
  EXPECT_EQ(href("a"), "run_12.png");
  EXPECT_EQ(href("b"), "run_012.png");
  EXPECT_EQ(href("c"), "run.png");
  EXPECT_TRUE(reported("Invalid file name syntax 'run.png'"));
  EXPECT_EQ(image_reference("a"), 0x80000000u);
  EXPECT_EQ(image_reference("c"), 6u);
  EXPECT_EQ(pair("sprite").first, 12);
  int32_t value = 0;
  EXPECT_EQ(from_app("sprite", 57, &value), 0);
  EXPECT_EQ(value, 12);
  // The frame already shown: the paths and the renderer's references stay.
  store_u32(checked_record(top(), element("a")) + 64, 5);
  m_hooks.messages.clear();
  EXPECT_EQ(set_value("sprite", 12), 0);
  EXPECT_EQ(image_reference("a"), 5u);
  EXPECT_FALSE(reported("Invalid file name syntax"));
}

TEST_F(SpriteImage, ANumberThatDoesNotFitTheHrefLeavesIt) {
  const std::string long_name = std::string(88, 'f') + "_1.png";  // 94 bytes
  ASSERT_EQ(start_view(sprite_view("", "<image id='a' href='" + long_name +
                                           "'/>"
                                           "<image id='b' href='run_1.png'/>")),
            0);
  EXPECT_EQ(set_value("sprite", 12), 0);  // one more byte: still fits with its terminator
  EXPECT_EQ(href("a"), std::string(88, 'f') + "_12.png");
  EXPECT_EQ(set_value("sprite", 123), 0);
  EXPECT_EQ(href("a"), std::string(88, 'f') + "_12.png");
  EXPECT_EQ(href("b"), "run_123.png");  // the other images still change
  // A negative frame is refused the same way.
  m_hooks.messages.clear();
  EXPECT_EQ(set_value("sprite", -3), 0);
  EXPECT_EQ(href("a"), std::string(88, 'f') + "_12.png");
  EXPECT_EQ(href("b"), "run_123.png");
  EXPECT_TRUE(reported("Error 22"));
}

TEST_F(SpriteImage, TheShownFrameIsDrawn) {
  write_frames(0, 1);
  ASSERT_EQ(start_view(sprite_view("value='0'",
                                   "<image id='a' width='16' height='16' "
                                   "href='run_0.png'/>")),
            0);
  EXPECT_TRUE(near_rgb(frame(), 8, 8, colour(0)));
  EXPECT_EQ(set_value("sprite", 1), 0);
  const Frame f = frame();
  EXPECT_TRUE(near_rgb(f, 8, 8, colour(1)));
  EXPECT_TRUE(near_rgb(f, 30, 8, 0x000000));
}

TEST_F(SpriteImage, ASpriteWithoutRoomForItsFramesRefusesEveryEvent) {
  ASSERT_EQ(start_view("<svg id='root' width='64' height='48'>"
                       "<svg id='small' type='sprite-image' data-size='4'>"
                       "<image id='a' href='run_1.png'/></svg>"
                       "<g id='group' type='sprite-image'><image id='b' href='run_1.png'/></g>"
                       "</svg>"),
            0);
  for (const char* id : {"small", "group"}) {
    for (const int32_t code : {5, 56, 57, 20, 35}) {
      SCOPED_TRACE(std::string(id) + " " + std::to_string(code));
      int32_t word = 0;
      void* data = code == 57 ? static_cast<void*>(&word) : reinterpret_cast<void*>(intptr_t{3});
      EXPECT_EQ(from_app(id, code, data), kplix_invalid);
    }
  }
  EXPECT_EQ(href("a"), "run_1.png");
  EXPECT_EQ(href("b"), "run_1.png");
}

TEST_F(SpriteImage, TheLoadPreloadsTheFirstFramesOfTheOneSpriteAnimation) {
  struct Case {
    const char* name;
    const char* mode;
    std::string animations;
    std::set<int32_t> cached;
    int32_t preloaded;
  };
  const auto animation = [](const char* id, int from, int to) {
    return "<animate id='" + std::string(id) + "' attributeName='value' from='" +
           std::to_string(from) + "' to='" + std::to_string(to) + "' dur='1s' begin='activate'/>";
  };
  const Case cases[] = {
      {"counting up", "3", animation("sprite-animation", 0, 10), {0, 1, 2}, 2},
      {"counting down", "2", animation("sprite-animation-back", 10, 0), {9, 10}, 9},
      {"more frames than the animation", "30", animation("sprite-animation", 4, 6), {4, 5, 6}, 6},
      {"two animations",
       "3",
       animation("sprite-animation-1", 0, 10) + animation("sprite-animation-2", 0, 10),
       {},
       unset},
      {"another id", "3", animation("walk", 0, 10), {}, unset},
      {"a group named like it beside it",
       "3",
       "<g id='sprite-animation-frame'/>" + animation("sprite-animation", 5, 9),
       {5, 6, 7},
       7},
      {"no mode", "0", animation("sprite-animation", 0, 10), {}, unset},
      {"negative mode", "-2", animation("sprite-animation", 0, 10), {}, unset},
  };
  // One sprite per case, each with its frames in a folder of its own. The images name a frame
  // that has no file, so that only the preload loads frames.
  std::string sprites;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string folder = "c" + std::to_string(i) + "/";
    write_frames(0, 10, folder, 2);
    sprites += "<svg id='s" + std::to_string(i) +
               "' type='sprite-image' system-events='all' data-size='8' mode='" + cases[i].mode +
               "'><image load='async' href='" + folder + "run_20.png'/>" + cases[i].animations +
               "</svg>";
  }
  ASSERT_EQ(start_view("<svg id='root' width='64' height='48'>" + sprites + "</svg>"), 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string id = "s" + std::to_string(i);
    EXPECT_EQ(cached_frames("c" + std::to_string(i) + "/"), c.cached);
    EXPECT_EQ(pair(id.c_str()), std::make_pair(unset, c.preloaded));
  }
  EXPECT_EQ(load_u32(checked_record(top(), element("s7")) + 76), 0u);  // the negative mode
}

// The preload resolves the href against the view's folder into a path of its own size, so
// an href that nearly fills its field still preloads from a folder deeper than 96 bytes.
TEST_F(SpriteImage, ThePreloadResolvesLongPathsWholly) {
  // Synchronous images are loaded by the view's load: the preload alone loads these.
  const std::string folder = std::string(70, 'd') + "/";
  write_frames(0, 2, folder, 2);
  ASSERT_EQ(
      start_view(sprite_view("mode='2'", "<image id='a' load='async' href='" + folder +
                                             "run_20.png'/>"
                                             "<animate id='sprite-animation' attributeName='value' "
                                             "from='0' to='2' dur='1s' begin='activate'/>")),
      0);
  EXPECT_EQ(cached_frames(folder), (std::set<int32_t>{0, 1}));
}

TEST_F(SpriteImage, TheRunningAnimationPreloadsOneFrameAheadPerTimer) {
  write_frames(0, 10, "", 2);
  clock(1000);
  ASSERT_EQ(start_view(sprite_view("mode='3'",
                                   "<image id='a' load='async' href='run_20.png'/>"
                                   "<animate id='sprite-animation' attributeName='value' "
                                   "from='0' to='10' dur='1000ms' begin='activate'/>")),
            0);
  EXPECT_EQ(cached_frames(), (std::set<int32_t>{0, 1, 2}));
  begin_animation(2000, "sprite-animation");
  // The start shows frame 0 and arms the look-ahead; the next frame comes 10 ms later,
  // outside the event that changed the frame.
  EXPECT_EQ(pair("sprite"), std::make_pair(0, 2));
  EXPECT_EQ(href("a"), "run_00.png");
  EXPECT_EQ(cached_frames(), (std::set<int32_t>{0, 1, 2}));
  at(2010);
  EXPECT_EQ(cached_frames(), (std::set<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(pair("sprite"), std::make_pair(0, 3));
  // Frame 1 (shown from 100 ms in, 150 ms here), and one more ahead 10 ms later.
  at(2150);
  EXPECT_EQ(pair("sprite"), std::make_pair(1, 3));
  EXPECT_EQ(href("a"), "run_01.png");
  EXPECT_EQ(cached_frames(), (std::set<int32_t>{0, 1, 2, 3}));
  at(2160);
  EXPECT_EQ(cached_frames(), (std::set<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(pair("sprite"), std::make_pair(1, 4));
  // A reload starts the window over from the animation's first frame, then shows the value.
  EXPECT_EQ(send_at(2170, "sprite", 37, reinterpret_cast<void*>(intptr_t{1})), 0);
  EXPECT_EQ(pair("sprite"), std::make_pair(1, 2));
}

}  // namespace
}  // namespace zv::plix::test
