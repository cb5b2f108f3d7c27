#include "host/sdl/sdl_window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/sys/debug_log.h"
#include "host/sdl/frame_clear.h"
#include "host/sdl/frame_reduce.h"
#include "host/sdl/gl_functions.h"

namespace zv::sdl {

namespace {

// Destination rows per read-back band: 32 window rows, about 180 KB, stay in the L2 cache
// between the read and the reduction.
constexpr uint32_t read_back_band_rows = 8;

void* lookup_gl(const char* name) { return SDL_GL_GetProcAddress(name); }

// The offscreen driver when nobody will see the window or there is nothing to show it on,
// unless the user named a driver.
const char* choose_video_driver(bool hidden) {
  if (std::getenv("SDL_VIDEODRIVER") != nullptr) return nullptr;
  const bool has_display = std::getenv("DISPLAY") != nullptr ||
                           std::getenv("WAYLAND_DISPLAY") != nullptr;
  return hidden || !has_display ? "offscreen" : nullptr;
}

void request_gl_attributes() {
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_BUFFER_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

// Reading the frame must not disturb the painters' GL state: the read binds the default
// frame buffer's back buffer and plain packing, and puts back what it found.
class [[nodiscard]] ReadStateGuard {
 public:
  ReadStateGuard() {
    const ZvGlFunctionTable& g = gl();
    g.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_framebuffer);
    g.glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &m_pack_buffer);
    g.glGetIntegerv(GL_PACK_ALIGNMENT, &m_alignment);
    g.glGetIntegerv(GL_PACK_ROW_LENGTH, &m_row_length);
    g.glGetIntegerv(GL_PACK_SKIP_ROWS, &m_skip_rows);
    g.glGetIntegerv(GL_PACK_SKIP_PIXELS, &m_skip_pixels);
    g.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    g.glGetIntegerv(GL_READ_BUFFER, &m_read_buffer);
    g.glReadBuffer(GL_BACK);
    g.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    g.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    g.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    g.glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    g.glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  }
  ~ReadStateGuard() {
    const ZvGlFunctionTable& g = gl();
    g.glPixelStorei(GL_PACK_SKIP_PIXELS, m_skip_pixels);
    g.glPixelStorei(GL_PACK_SKIP_ROWS, m_skip_rows);
    g.glPixelStorei(GL_PACK_ROW_LENGTH, m_row_length);
    g.glPixelStorei(GL_PACK_ALIGNMENT, m_alignment);
    g.glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(m_pack_buffer));
    g.glReadBuffer(static_cast<GLenum>(m_read_buffer));
    g.glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(m_framebuffer));
  }
  ReadStateGuard(const ReadStateGuard&) = delete;
  ReadStateGuard& operator=(const ReadStateGuard&) = delete;

 private:
  GLint m_framebuffer = 0;
  GLint m_read_buffer = GL_BACK;
  GLint m_pack_buffer = 0;
  GLint m_alignment = 4;
  GLint m_row_length = 0;
  GLint m_skip_rows = 0;
  GLint m_skip_pixels = 0;
};

const char* gl_text(GLenum name) {
  const GLubyte* text = gl().glGetString(name);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "?";
}

}  // namespace

SdlWindow::Subsystems::~Subsystems() {
  if (flags != 0) SDL_QuitSubSystem(flags);
}

Result<std::unique_ptr<SdlWindow>> SdlWindow::create(const WindowConfig& config) {
  auto window = std::make_unique<SdlWindow>(Key{});
  const ZvStatus status = window->open(config);
  if (status != kzv_ok) return status;
  return window;
}

ZvStatus SdlWindow::open(const WindowConfig& config) {
  m_width = config.width;
  m_height = config.height;
  m_hidden = config.hidden;
  const size_t title_length = std::min(config.title.size(), m_title.size() - 1);
  std::memcpy(m_title.data(), config.title.data(), title_length);
  m_title[title_length] = '\0';

  if (const char* resources = std::getenv("RESOURCES_DIRECTORY")) {
    sys::raw_print("Resources Path: %s\n", resources);
  }

  if (SDL_InitSubSystem(SDL_INIT_TIMER) != 0) {
    sys::raw_print("Error initializing SDL:  %s\n", SDL_GetError());
    return kzv_error;
  }
  m_subsystems.flags |= SDL_INIT_TIMER;
  if (const char* driver = choose_video_driver(m_hidden)) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    sys::raw_print("Error initializing SDL video:  %s\n", SDL_GetError());
    return kzv_error;
  }
  m_subsystems.flags |= SDL_INIT_VIDEO;
  m_cursor.reset(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW));

  request_gl_attributes();
  // Created at its final size at once: the offscreen driver's surface keeps the size the
  // window was created with.
  const int window_width = static_cast<int>(m_width * frame_scale);
  const int window_height = static_cast<int>(m_height * frame_scale);
  uint32_t flags = SDL_WINDOW_OPENGL;
  if (m_hidden) flags |= SDL_WINDOW_HIDDEN;
  m_window.reset(SDL_CreateWindow(m_title.data(), SDL_WINDOWPOS_UNDEFINED,
                                  SDL_WINDOWPOS_UNDEFINED, window_width, window_height, flags));
  if (!m_window) {
    sys::raw_print("Error creating SDL window:  %s\n", SDL_GetError());
    return kzv_error;
  }
  m_context.reset(SDL_GL_CreateContext(m_window.get()));
  if (!m_context) {
    sys::raw_print("Error creating GL Context:  %s\n", SDL_GetError());
    return kzv_error;
  }
  note_gl_context_made();

  make_current();
  // SDL unloads the GL library with the last GL window, so the entry points are resolved for
  // each window; the process's one window makes that once per process.
  if (load_gl_functions(gl_mutable(), lookup_gl, SDL_GetError) != 0) {
    sys::raw_print("Error on load!!\n");
    m_gl_load_failed = true;
  }
  load_gl_optional_functions(lookup_gl);
  if (!m_gl_load_failed) {
    // A software renderer (llvmpipe) is the normal case without a GPU; it is only noted.
    Zv_DebugLog_Print(kzv_log_info, "sdl: video driver %s, OpenGL %s, %s", video_driver(),
                      gl_text(GL_RENDERER), gl_text(GL_VERSION));
  }
  SDL_SetWindowSize(m_window.get(), window_width, window_height);
  // The offscreen driver draws into a pixel buffer, which a swap leaves as it is: a painter may
  // keep what it left there across frames. A window's back buffer is the driver's after a swap.
  m_swap_keeps_buffer = std::string_view(video_driver()) == "offscreen";
  if (m_cursor) {
    SDL_SetCursor(m_cursor.get());
    SDL_ShowCursor(SDL_ENABLE);
  } else {
    SDL_ShowCursor(SDL_DISABLE);
  }
  release_current();

  m_read_back = ZeroedBytes(static_cast<size_t>(window_width) * read_back_band_rows *
                            frame_scale * frame_bytes_per_pixel);
  return kzv_ok;
}

SdlWindow::~SdlWindow() = default;

const char* SdlWindow::video_driver() const {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr ? driver : "none";
}

void SdlWindow::make_current() { SDL_GL_MakeCurrent(m_window.get(), m_context.get()); }

void SdlWindow::release_current() { SDL_GL_MakeCurrent(m_window.get(), nullptr); }

void SdlWindow::swap() {
  settle_frame_clear();
  SDL_GL_SwapWindow(m_window.get());
  if (!m_swap_keeps_buffer) static_cast<void>(note_window_buffer_write());
}

void SdlWindow::read_back_reduced(uint8_t* destination, size_t destination_pitch) {
  const GLsizei width = static_cast<GLsizei>(m_width * frame_scale);
  const GLsizei height = static_cast<GLsizei>(m_height * frame_scale);
  const ptrdiff_t pitch = static_cast<ptrdiff_t>(width) * frame_bytes_per_pixel;
  settle_frame_clear();
  const ZvGlFunctionTable& g = gl();
  g.glFlush();
  ReadStateGuard state;
  // Band by band from the top, so that each band is reduced while it is still in the cache.
  for (uint32_t first = 0; first < m_height; first += read_back_band_rows) {
    const uint32_t rows = std::min(read_back_band_rows, m_height - first);
    const GLsizei source_rows = static_cast<GLsizei>(rows * frame_scale);
    const GLint bottom = height - static_cast<GLint>(first * frame_scale) - source_rows;
    g.glReadPixels(0, bottom, width, source_rows, GL_BGRA, GL_UNSIGNED_BYTE, m_read_back.data());
    const uint8_t* top_row = m_read_back.data() + (source_rows - 1) * pitch;
    reduce_frame_4x4(top_row, -pitch, destination + first * destination_pitch, destination_pitch,
                     m_width, rows);
  }
}

void SdlWindow::fit_to_drawable() {
  int width = 0;
  int height = 0;
  SDL_GL_GetDrawableSize(m_window.get(), &width, &height);
  SDL_SetWindowSize(m_window.get(), width, height);
}

}  // namespace zv::sdl
