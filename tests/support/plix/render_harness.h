#pragma once
// A harness for the widget library's drawing and loop: a fake GUI app framework (app record
// with its glue block, a window manager that answers the window's rectangle and logs repaint
// requests) over a real hidden display on SDL's offscreen driver (Mesa llvmpipe), a library
// context with its loop and cache, and views written into the clock app's area of a fresh
// temporary tree. Frames are read back from the frame being composed, reduced 4 × 4 as the
// simulator streams them, and compared with small PNG goldens within a few units.
//
// Set ZV_UPDATE_GOLDENS=1 to write the goldens a test compares with (then look at them).

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/plix/fake_app_framework.h"
#include "host/sdl/gl_functions.h"
#include "host/sdl/sdl_display.h"
#include "plix/dispatch/dispatch_hooks.h"
#include "plix/draw/display.h"
#include "plix/draw/text_seams.h"
#include "plix/gfx/graphics.h"
#include "plix/glue/glue_loop.h"
#include "plix/glue/ui_glue.h"
#include "plix/lib/plix_context.h"
#include "plix/loop/event_loop.h"
#include "plix/loop/loop_seams.h"
#include "plix/model/render_hooks.h"
#include "plix/render/render_clock.h"
#include "plix/viewload/view_list.h"
#include "plix/viewload/view_runtime.h"
#include "plix/startup/plix_library.h"
#include "support/plix/plix_test_support.h"
#include "support/test_paths.h"

namespace zv::plix::test {

// An RGBA frame of the display, top row first.
struct Frame {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;

  const uint8_t* at(uint32_t x, uint32_t y) const { return &rgba[(size_t{y} * width + x) * 4]; }
  // 0xRRGGBB of a pixel.
  uint32_t rgb(uint32_t x, uint32_t y) const {
    const uint8_t* p = at(x, y);
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
};

// Whether every channel of the pixel lies within tolerance of 0xRRGGBB.
inline bool near_rgb(const Frame& frame, uint32_t x, uint32_t y, uint32_t rgb,
                     int tolerance = 3) {
  const uint8_t* p = frame.at(x, y);
  const int want[3] = {static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF),
                       static_cast<int>(rgb & 0xFF)};
  for (int c = 0; c < 3; ++c) {
    if (std::abs(p[c] - want[c]) > tolerance) return false;
  }
  return true;
}

inline std::string hex(uint32_t rgb) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", rgb);
  return text;
}

// PNG files through libpng's simplified interface (RGBA, 8 bits).
inline bool read_png(const std::string& path, Frame* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  image.format = PNG_FORMAT_RGBA;
  out->width = image.width;
  out->height = image.height;
  out->rgba.assign(PNG_IMAGE_SIZE(image), 0);
  const bool ok = png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

inline bool write_png(const std::string& path, const Frame& frame) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = frame.width;
  image.height = frame.height;
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, frame.rgba.data(), 0, nullptr) != 0;
}

// The shared GL context of the harness's display, a clock the test sets.
class DisplayHost final : public GlueHost {
 public:
  explicit DisplayHost(sdl::Display& display) : m_display(display) {}
  uint32_t now_ms() override { return clock; }
  void gl_acquire() override { m_display.gl_acquire(); }
  void gl_acquire_for_paint() override { m_display.gl_acquire_deferring_clear(); }
  void gl_release() override { m_display.gl_release(); }
  void cancel_long_press(PlixContext&) override {}
  void reset_input(svgml&) override {}
  uint32_t clock = 1000;

 private:
  sdl::Display& m_display;
};

class RenderHarness : public testing::Test {
 protected:
  static constexpr int32_t width = 64;
  static constexpr int32_t height = 48;

  void SetUp() override {
    m_started = false;
    std::string pattern = (std::filesystem::temp_directory_path() / "zv_render.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = std::filesystem::canonical(pattern).string();
    enter_clock_app_area(m_root);
    m_wm.rect = WindowRect{0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
    m_app.window = m_wm.known_window;
    m_library.connect_parts();
    auto display = sdl::Display::create({"Render test", width, height, true}, m_sdl_hooks);
    ASSERT_TRUE(display.ok()) << display.status();
    m_display = std::move(*display);
    m_host = std::make_unique<DisplayHost>(*m_display);
    m_context = glue_create_context(&m_app);
    ASSERT_NE(m_context, nullptr);
    ASSERT_EQ(context_set_platform(m_context, &m_app), 0);
    ASSERT_EQ(context_set_property(m_context, 13, 64), 0);
    ASSERT_EQ(init_event_loop(m_context, &m_placeholder), 0);
  }

  void TearDown() override {
    if (m_context != nullptr) {
      if (m_started) {
        sdl::GlContextGuard gl(*m_display);
        EXPECT_EQ(glue_exit(m_context, 0), 0);
      } else {
        sdl::GlContextGuard gl(*m_display);
        EXPECT_EQ(loop_on_exit(m_context, 0), 0);
      }
      EXPECT_EQ(glue_destroy_context(m_context), 0);
      m_context = nullptr;
    }
    m_host.reset();
    m_display.reset();
    set_frame_clock(nullptr);
    zv::fs::vfs_set_process_dirs(kzv_app_id_system, nullptr, nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

  // A file of the app's area, by its name below "/system/apps/clock/".
  void write(const std::string& name, const std::string& text) const {
    const std::filesystem::path path = m_root + "/apps/clock/" + name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  void write_bytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::filesystem::path path = m_root + "/apps/clock/" + name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static std::string device(const std::string& name) { return "/system/apps/clock/" + name; }

  // Starts the loop with a view of that markup (the app framework holds the GL context).
  int start(const std::string& markup, const std::string& name = "main.gui") {
    write(name, markup);
    return start_paths(nullptr, {device(name)});
  }
  // Starts the loop with the definitions path (null: none) and these view paths, the
  // application handler and its data.
  int start_paths(const char* definitions, const std::vector<std::string>& paths,
                  PlixAppHandler handler = nullptr, void* handler_data = nullptr) {
    std::vector<const char*> views;
    for (const std::string& p : paths) views.push_back(p.c_str());
    sdl::GlContextGuard gl(*m_display);
    const int status = start_event_loop_with(
        m_placeholder, "test", width, height, static_cast<int>(0x80000000u), 0, 0, handler_data,
        reinterpret_cast<PlixViewFunction>(handler), nullptr, nullptr, definitions, views);
    m_started = true;
    return status;
  }

  // Graphics and a display on the context without starting the loop (depth 16: the
  // perspective projection the loop uses; 0: orthographic).
  void make_graphics(int depth = 16) {
    sdl::GlContextGuard gl(*m_display);
    ASSERT_NE(create_graphics(m_context, width, height, depth, 0, 0, 0), nullptr);
    ASSERT_NE(create_display(m_context, width, height, depth, 0, 0), nullptr);
  }

  // Clears the screen to black, runs the drawing under the GL lock and reads the frame back.
  template <typename Draw>
  Frame draw(Draw&& drawing) {
    {
      sdl::GlContextGuard gl(*m_display);
      static_cast<void>(display_reset(display()));
      static_cast<void>(graphics_set_target(graphics(), -1, 0));
      static_cast<void>(graphics_clear(graphics(), 0xFF000000u));
      drawing(graphics(), display());
    }
    return read_frame();
  }

  GlueLoop glue() { return GlueLoop(*m_context, m_app.glue, &m_app, *m_host); }

  // Paints through the glue (which takes the GL lock) and reads the frame back before any
  // swap.
  Frame frame() {
    EXPECT_EQ(glue().paint(), 0);
    return read_frame();
  }
  Frame read_frame() {
    Frame f;
    f.width = width;
    f.height = height;
    f.rgba.assign(size_t{width} * height * 4, 0);
    sdl::GlContextGuard gl(*m_display);
    m_display->window().read_back_reduced(f.rgba.data(), size_t{width} * 4);
    return f;
  }

  // The window's buffer at its full size (four window pixels a display pixel), bottom row
  // first, as the paint left it.
  std::vector<uint8_t> read_window() {
    std::vector<uint8_t> pixels(size_t{4 * width} * 4 * height * 4, 0);
    sdl::GlContextGuard gl(*m_display);
    const ZvGlFunctionTable& g = sdl::gl();
    g.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g.glReadBuffer(GL_BACK);
    g.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    g.glReadPixels(0, 0, 4 * width, 4 * height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }

  // Compares the frame with the named golden (within tolerance per channel); with
  // ZV_UPDATE_GOLDENS set, writes it instead.
  void expect_golden(const Frame& frame, const std::string& name, int tolerance = 4) {
    const std::string path = zv::test::source_dir() + "/" + ZV_RENDER_GOLDEN_DIR + "/" + name + ".png";
    if (std::getenv("ZV_UPDATE_GOLDENS") != nullptr) {
      ASSERT_TRUE(write_png(path, frame)) << path;
      return;
    }
    Frame golden;
    ASSERT_TRUE(read_png(path, &golden)) << path;
    ASSERT_EQ(golden.width, frame.width);
    ASSERT_EQ(golden.height, frame.height);
    int wrong = 0;
    std::string first;
    for (uint32_t y = 0; y < frame.height; ++y) {
      for (uint32_t x = 0; x < frame.width; ++x) {
        if (near_rgb(frame, x, y, golden.rgb(x, y), tolerance)) continue;
        if (wrong++ == 0) {
          first = "(" + std::to_string(x) + "," + std::to_string(y) + ") " +
                  hex(frame.rgb(x, y)) + " instead of " + hex(golden.rgb(x, y));
        }
      }
    }
    EXPECT_EQ(wrong, 0) << name << ": first at " << first;
  }

  svgml* top() const { return top_view(m_context); }
  PlixDisplay* display() const { return static_cast<PlixDisplay*>(m_context->display); }
  PlixGraphics* graphics() const { return static_cast<PlixGraphics*>(m_context->graphics); }
  sdl::Display& host_display() { return *m_display; }

  std::string m_root;
  Library m_library;  // first: the harness's tables, installed over the test program's
  HookScope m_hooks;  // then: the window manager's hooks extend its table
  FakeWindowManager m_wm;
  FakeAppRecord m_app;
  sdl::Hooks m_sdl_hooks;
  std::unique_ptr<sdl::Display> m_display;
  std::unique_ptr<DisplayHost> m_host;
  PlixContext* m_context = nullptr;
  svgml* m_placeholder = nullptr;
  bool m_started = false;
};

}  // namespace zv::plix::test
