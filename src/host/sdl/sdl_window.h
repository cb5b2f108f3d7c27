#pragma once
// The desktop window that stands for the watch's display panel: SDL's video and timer
// subsystems, one OpenGL window at four times the watch display's size, its GL context and
// arrow cursor, and the read-back of a composed frame.
//
// The window knows nothing of locks: the display service (sdl_display.h) decides which thread
// holds the context. Creation runs on the main thread before any other thread exists.
//
// Headless, or with no display server at all, SDL's "offscreen" video driver is used: it gives
// a real GL context through EGL with no window system. A driver named in SDL_VIDEODRIVER wins.

#include <SDL.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/util/zeroed_bytes.h"

namespace zv::sdl {

struct WindowConfig {
  std::string_view title;  // at most 80 bytes are kept
  uint32_t width = 0;      // the watch display in pixels; the window is four times each
  uint32_t height = 0;
  bool hidden = false;
};

class SdlWindow {
 public:
  // Brings SDL up and creates the window and its context; the context is current on no thread
  // afterwards. Failures print their console line and give kzv_error.
  static Result<std::unique_ptr<SdlWindow>> create(const WindowConfig& config);

  // Only create() makes windows; the key keeps the constructor usable by make_unique.
  struct Key {
    explicit Key() = default;
  };
  explicit SdlWindow(Key) {}

  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // True when an entry point of the GL table could not be resolved at this creation.
  bool gl_load_failed() const { return m_gl_load_failed; }

  void make_current();
  void release_current();
  // Presents the frame. An owed frame clear is drawn first, as it belongs to this frame.
  void swap();

  // Reads the back buffer (the frame being composed) and reduces it 4 × 4 into `destination`,
  // width × height pixels whose rows are `destination_pitch` bytes apart. Needs the context.
  void read_back_reduced(uint8_t* destination, size_t destination_pitch);

  // After a desktop resize: the window takes its drawable size; the display size stays.
  void fit_to_drawable();

  SDL_Window* handle() const { return m_window.get(); }
  uint32_t display_width() const { return m_width; }
  uint32_t display_height() const { return m_height; }
  const char* title() const { return m_title.data(); }
  const char* video_driver() const;

 private:
  struct WindowDeleter {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
  };
  struct ContextDeleter {
    void operator()(void* context) const { SDL_GL_DeleteContext(context); }
  };
  struct CursorDeleter {
    void operator()(SDL_Cursor* cursor) const { SDL_FreeCursor(cursor); }
  };
  // Quits the SDL subsystems that this window brought up, after its other members are gone.
  class Subsystems {
   public:
    Subsystems() = default;
    ~Subsystems();
    Subsystems(const Subsystems&) = delete;
    Subsystems& operator=(const Subsystems&) = delete;
    uint32_t flags = 0;
  };

  ZvStatus open(const WindowConfig& config);

  Subsystems m_subsystems;  // first: destroyed last
  std::array<char, 81> m_title{};
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  bool m_hidden = false;
  bool m_gl_load_failed = false;
  bool m_swap_keeps_buffer = false;
  std::unique_ptr<SDL_Cursor, CursorDeleter> m_cursor;
  std::unique_ptr<SDL_Window, WindowDeleter> m_window;
  std::unique_ptr<void, ContextDeleter> m_context;
  // The read-back surface: one band of window rows as GL gives them (bottom row first).
  ZeroedBytes m_read_back;
};

}  // namespace zv::sdl
