// Offscreen surfaces, images through the resource cache, and the screenshot writer.
//
// Surface ids grow with every allocation and live in slot id & 7; an id stays valid while its
// slot still holds it, so the renderer keeps the last eight cached subtrees without holding
// references between frames.
//
// The PNG writer keeps every object with a destructor out of the frame that libpng's error
// path long-jumps across: its buffers come from the glue and are freed by hand.

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "host/sdl/gl_functions.h"
#include "host/sdl/sdl_display.h"
#include "host/sdl/sdl_window.h"
#include "plix/cache/resource_cache.h"
#include "plix/gfx/gl_matrix.h"
#include "plix/gfx/frame_damage.h"
#include "plix/gfx/graphics.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"

using zv::sdl::gl;

namespace {

// Colour for drawing without a tint of its own: the hit-test rectangles and the surface quad pass
// it.
constexpr uint32_t opaque_white = 0xFFFFFFFFu;
// The one draw status that graphics_image answers with a reload and a second attempt; it returns
// the others at once.
constexpr int draw_bitmap_stale = 11;

// The mask works as a modulo because the slot count is a power of two: ids 5 and 13 both land in
// slot 5. The slot may hold another id, so current() has to confirm the match.
PlixSurfaceSlot& slot_of(PlixGraphics* graphics, int32_t id) {
  return graphics->surfaces[static_cast<size_t>(id) & (kplix_surface_slots - 1)];
}

// The sign is tested first because the mask would map -1 to slot 7. References play no part: a
// released slot stays current until graphics_new_slot gives it a new id.
bool current(PlixGraphics* graphics, int32_t id) {
  return id >= 0 && slot_of(graphics, id).id == id;
}

// Draws the entry's bitmap over the box: draw_bitmap's result, or 22 for an entry that the
// texture table cannot hold or that has no data.
int draw_entry(PlixGraphics* graphics, const PlixCacheEntry* entry, int32_t x, int32_t y,
               int32_t w, int32_t h, uint32_t colour, int32_t brightness) {
  // Only the upper bound is checked here; a negative index passes on to draw_bitmap.
  const int32_t index = cache_entry_index(entry);
  if (index >= static_cast<int32_t>(graphics->texture_count)) return glue_error(kplix_invalid);
  const uint8_t* data = cache_entry_data(entry);
  if (data == nullptr) return glue_error(kplix_invalid);
  const uint32_t width = cache_entry_width(entry);
  const uint32_t height = cache_entry_height(entry);
  // An empty image counts as drawn, so graphics_image neither fails nor retries.
  if (width == 0 || height == 0) return 0;
  return draw_bitmap(graphics, x, y, w, h, colour, brightness, index,
                     cache_entry_generation(entry), cache_entry_format(entry),
                     cache_entry_origin(entry), cache_entry_nine_patch(entry, 0),
                     cache_entry_nine_patch(entry, 1), cache_entry_nine_patch(entry, 2),
                     cache_entry_nine_patch(entry, 3), static_cast<int32_t>(width),
                     static_cast<int32_t>(height), cache_entry_length(entry), data);
}

// libpng's allocator: the context's image pool through the glue.
png_voidp png_allocate(png_structp png, png_alloc_size_t size) {
  // The memory pointer is the context that write_png_rows gave to png_create_write_struct_2.
  return glue_malloc(static_cast<PlixContext*>(png_get_mem_ptr(png)), kplix_pool_images, size);
}

void png_release(png_structp png, png_voidp block) {
  static_cast<void>(glue_free(static_cast<PlixContext*>(png_get_mem_ptr(png)), block));
}

// Writes width × height RGB rows taken from an RGBA frame whose rows are pitch bytes apart.
// No object with a destructor lives here: libpng's errors long-jump out of this frame.
int write_png_rows(PlixContext* context, FILE* file, const uint8_t* frame, size_t pitch,
                   uint32_t width, uint32_t height) {
  // With null error handlers libpng uses its defaults, which end in a long jump to the buffer set
  // below.
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr,
                                              context, png_allocate, png_release);
  // The failures in this function are returned unreported; write_screen_png_from passes them to
  // glue_error once.
  if (png == nullptr) return kplix_invalid;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return kplix_invalid;
  }
  // Allocated before setjmp, so the pointer does not change between setjmp and a jump back and
  // still has a defined value in the handler. A width of 320 needs 960 bytes, and size_t keeps the
  // product from wrapping at 32 bits.
  auto* row = static_cast<uint8_t*>(glue_malloc(context, kplix_pool_images, 3 * size_t{width}));
  if (row == nullptr) {
    png_destroy_write_struct(&png, &info);
    return kplix_invalid;
  }
  // The direct call returns 0 and goes on. An error in a later libpng call resumes here with a
  // non-zero value, and this branch then does the clean-up that the normal end would have done.
  if (setjmp(png_jmpbuf(png)) != 0) {
    static_cast<void>(glue_free(context, row));
    png_destroy_write_struct(&png, &info);
    return kplix_invalid;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) {
    // Steps by the frame's own pitch, since the picture may be narrower: with a pitch of 2560 and
    // a width of 320, row 2 starts at byte 5120 and only its first 1280 bytes are read.
    const uint8_t* source = frame + y * pitch;
    for (uint32_t x = 0; x < width; ++x) {
      // Alpha is dropped: pixel 2 goes from source bytes 8 to 10 into row bytes 6 to 8.
      row[3 * x] = source[4 * x];
      row[3 * x + 1] = source[4 * x + 1];
      row[3 * x + 2] = source[4 * x + 2];
    }
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  static_cast<void>(glue_free(context, row));
  return 0;
}

}  // namespace

// Tries the ids after the last one until a slot without references turns up, so each slot is tried
// once. After id 12 that means 13 (slot 5) up to 20 (slot 4). The caller owns the first reference.
// Only the size is recorded here; graphics_set_target gives the texture its storage.
int32_t graphics_new_slot(PlixGraphics* graphics, int32_t width, int32_t height) {
  if (graphics == nullptr) {
    glue_error(kplix_invalid);
    return kplix_no_surface;
  }
  int32_t id = graphics->last_surface_id;
  for (uint32_t attempt = 0; attempt < kplix_surface_slots; ++attempt) {
    // Wrapping to 0 avoids signed overflow and keeps ids non-negative. INT32_MAX lies in slot 7
    // and 0 in slot 0, so the walk over the slots is unbroken.
    id = id == INT32_MAX ? 0 : id + 1;
    PlixSurfaceSlot& slot = slot_of(graphics, id);
    if (slot.references == 0) {
      slot.id = id;
      slot.references = 1;
      slot.width = width;
      slot.height = height;
      graphics->last_surface_id = id;
      return id;
    }
  }
  // The ids tried in vain are used up too, so the next call goes on from here, at the same slot as
  // this one did.
  graphics->last_surface_id = id;
  glue_error(kplix_busy);
  return kplix_no_surface;
}

// Also revives a slot whose count has dropped to 0, as long as its id has not been replaced. A
// stale id is an ordinary miss and is not reported.
int32_t graphics_acquire_slot(PlixGraphics* graphics, int32_t id) {
  if (graphics == nullptr || !current(graphics, id)) return kplix_no_surface;
  ++slot_of(graphics, id).references;
  return id;
}

int graphics_release_slot(PlixGraphics* graphics, int32_t id) {
  // Acquiring first checks the id and adds a reference, which the subtraction below takes off
  // together with the caller's.
  if (graphics == nullptr || graphics_acquire_slot(graphics, id) == kplix_no_surface) {
    return glue_error(kplix_invalid);
  }
  PlixSurfaceSlot& slot = slot_of(graphics, id);
  // One held reference goes 1, 2, 0. A slot that nobody held goes 0, 1, -1, which is set back to 0
  // and reported.
  slot.references = static_cast<int16_t>(slot.references - 2);
  if (slot.references < 0) {
    slot.references = 0;
    return glue_error(kplix_invalid);
  }
  return 0;
}

int graphics_set_target(PlixGraphics* graphics, int32_t id, int clear) {
  if (graphics == nullptr) return glue_error(kplix_invalid);
  if (graphics->hit_mode != 0) return 0;
  if (graphics->measuring != 0) {
    graphics_refuse_measure(graphics);
    return 0;
  }
  const ZvGlFunctionTable& g = gl();
  const int32_t w = graphics->width;
  const int32_t h = graphics->height;
  if (id == -1) {
    g.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The window is drawn at 4 pixels per unit and a surface at 8: a width of 320 gives viewports
    // of 1280 and 2560.
    g.glViewport(0, 0, 4 * w, 4 * h);
  } else {
    // Being current is not enough: graphics_new_slot may hand an unreferenced slot to someone
    // else, so the target must be held.
    if (!current(graphics, id) || slot_of(graphics, id).references < 1) {
      return glue_error(kplix_invalid);
    }
    PlixSurfaceSlot& slot = slot_of(graphics, id);
    // One framebuffer serves all the slots, so the slot's texture is attached anew at each switch.
    g.glBindFramebuffer(GL_FRAMEBUFFER, graphics->framebuffer);
    g.glActiveTexture(GL_TEXTURE0);
    g.glBindTexture(GL_TEXTURE_2D, slot.texture);
    // Storage is remade only when the size differs from the last one. A reused slot of equal size
    // keeps its old pixels, so the caller must ask for a clear to lose them.
    if ((slot.width > 0 && slot.width != slot.texture_width) ||
        (slot.height > 0 && slot.height != slot.texture_height)) {
      g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8 * slot.width, 8 * slot.height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
      slot.texture_width = slot.width;
      slot.texture_height = slot.height;
    }
    g.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, slot.texture,
                             0);
    // The viewport keeps the full graphics size, and the offset lines up the top edges, as GL
    // counts y from the bottom. With h = 240 and a slot height of 40, it starts at -1600, is 1920
    // high and ends at 320, the surface's top.
    g.glViewport(0, 8 * (slot.height - h), 8 * w, 8 * h);
  }
  if (clear != 0) {
    // Alpha 0 leaves the parts that nothing is drawn on transparent. The viewport does not limit
    // glClear.
    g.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    g.glClear(GL_COLOR_BUFFER_BIT);
  }
  return 0;
}

int graphics_draw_slot(PlixGraphics* graphics, int32_t id) {
  if (graphics == nullptr || !current(graphics, id)) return glue_error(kplix_invalid);
  PlixSurfaceSlot& slot = slot_of(graphics, id);
  // Comes before the reference check because a hit test needs only the slot's size, not its
  // pixels.
  if (graphics->hit_mode != 0) {
    return graphics_fill_rect(graphics, 0, 0, 0, 0, slot.width, slot.height, opaque_white,
                              kplix_one);
  }
  if (slot.references < 1) return glue_error(kplix_invalid);
  if (graphics->measuring != 0) {
    graphics_refuse_measure(graphics);
    return 0;
  }
  const ZvGlFunctionTable& g = gl();
  g.glActiveTexture(GL_TEXTURE0);
  g.glBindTexture(GL_TEXTURE_2D, slot.texture);
  const auto w = static_cast<float>(slot.width);
  const auto h = static_cast<float>(slot.height);
  float model[16];
  matrix_identity(model);
  // For a slot of 100 × 40 the shift is 50 and 20 and the scale 100 and 40, which takes -0.5..0.5
  // to 0..100 and 0..40.
  matrix_translate(model, w / 2.0f, h / 2.0f, 0.0f);
  matrix_scale(model, w, h, 1.0f);
  graphics_draw_buffer(graphics, graphics_program(graphics, kplix_program_surface),
                       graphics_paint(opaque_white, kplix_one), graphics_modelview(graphics),
                       model, kplix_buffer_texture_quad);
  return 0;
}

int graphics_image(PlixGraphics* graphics, int32_t x, int32_t y, int32_t w, int32_t h,
                   uint32_t colour, int32_t brightness, int mode, const char* path,
                   uint32_t* cache_reference) {
  if (graphics == nullptr) return glue_error(kplix_invalid);
  if (graphics->hit_mode != 0) {
    static_cast<void>(graphics_fill_rect(graphics, x, y, 0, 0, w, h, opaque_white, kplix_one));
    return 0;
  }
  if (graphics->measuring != 0) {
    graphics_refuse_measure(graphics);
    return 0;
  }
  PlixCache* cache = context_get_cache(graphics->context);
  if (cache == nullptr) return glue_error(kplix_invalid);
  // Both 0 and 0x80000000 mean that no reference has been stored yet, so the path is used.
  bool by_reference = cache_reference != nullptr && *cache_reference != 0 &&
                      *cache_reference != 0x80000000u;
  for (int attempt = 0; attempt < 2; ++attempt) {
    PlixCacheEntry* entry = nullptr;
    if (by_reference) {
      // The low byte is the table and the rest the position in it: 0x0503 is position 5 of table
      // 3. The write below packs it the same way.
      entry = cache_table_entry(cache, static_cast<int>(*cache_reference & 0xFF),
                                static_cast<int>(*cache_reference >> 8));
    } else if (path != nullptr) {
      entry = load_cache_entry(cache, path, mode);
    }
    // Also the end for a call with neither a usable reference nor a path. This result is not
    // reported.
    if (entry == nullptr) return kplix_not_found;
    const int32_t index = cache_entry_index(entry);
    // Only indexes -1 to -255 can be kept as a reference: -5 in table 3 is stored as 0x0503. For
    // other entries the caller's word stays as it was.
    if (cache_reference != nullptr && index < 0 && index >= -255) {
      *cache_reference = (cache_entry_table(entry) & 0xFF) | static_cast<uint32_t>(-index) << 8;
    }
    const int status = draw_entry(graphics, entry, x, y, w, h, colour, brightness);
    // The entry is held until the draw is over because its data pointer was in use; it is released
    // whatever the status.
    static_cast<void>(cache_release_entry(cache, entry));
    if (status != draw_bitmap_stale) return status;
    // The second attempt goes by path to pick up the reloaded entry instead of the stored
    // reference. Without a path it finds nothing and ends as not found.
    if (path != nullptr) static_cast<void>(cache_reload_path(cache, path));
    by_reference = false;
  }
  return kplix_not_found;
}

// Reads back the whole display, then writes the part that the graphics size and the display share.
// The file stays open and remains the caller's.
int write_screen_png_from(PlixGraphics* graphics, zv::sdl::SdlWindow& window, FILE* file) {
  if (graphics == nullptr || file == nullptr) return glue_error(kplix_invalid);
  const uint32_t frame_width = window.display_width();
  const uint32_t frame_height = window.display_height();
  const uint32_t width = std::min<uint32_t>(static_cast<uint32_t>(graphics->width), frame_width);
  const uint32_t height =
      std::min<uint32_t>(static_cast<uint32_t>(graphics->height), frame_height);
  if (width == 0 || height == 0) return glue_error(kplix_invalid);
  // Pitch and buffer follow the full display, not the cropped size, because the read-back fills
  // complete rows.
  const size_t pitch = size_t{frame_width} * 4;
  auto* frame = static_cast<uint8_t*>(
      glue_malloc(graphics->context, kplix_pool_images, pitch * frame_height));
  if (frame == nullptr) return glue_error(kplix_invalid);
  // The default framebuffer's back buffer holds the frame being composed; a hidden window's
  // front buffer would only be black.
  gl().glBindFramebuffer(GL_FRAMEBUFFER, 0);
  window.read_back_reduced(frame, pitch);
  const int status = write_png_rows(graphics->context, file, frame, pitch, width, height);
  // Reached after a libpng error too, since write_png_rows catches the jump itself and returns a
  // status.
  static_cast<void>(glue_free(graphics->context, frame));
  return status == 0 ? 0 : glue_error(status);
}

int write_screen_png(PlixGraphics* graphics, FILE* file) {
  zv::sdl::Display* display = zv::sdl::Display::installed();
  if (display == nullptr) return glue_error(kplix_invalid);
  return write_screen_png_from(graphics, display->window(), file);
}
