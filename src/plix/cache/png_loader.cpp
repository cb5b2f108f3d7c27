// The PNG loader over libpng's progressive reader, fed in 256-byte pieces. libpng reports
// errors by longjmp back to the frame that called setjmp: everything that frame and the
// callbacks hold is plain data (no destructors to skip), and every allocation goes through the
// glue.

#include <png.h>

#include <cstring>

#include "plix/cache/cache_loaders.h"
#include "plix/cache/resource_cache.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"

namespace {

// Size of the stack chunk and the largest piece handed to libpng at once.
constexpr size_t feed_size = 256;
// Cache entries keep width and height in 16 bits, so a larger image could not be described.
constexpr uint32_t max_dimension = 65535;

// Shared by the reader loop and the libpng callbacks. It lives in load_png_file's frame, outside
// the frame that calls setjmp, so what the callbacks store here is still valid after a longjmp.
struct PngState {
  PlixCache* cache;
  PlixLoadOutput* out;
  int status;  // what a longjmp returns (0: the reader's own failure, 22)
  uint32_t width;
  uint32_t height;
  uint32_t format;
  uint64_t stride;
  int started;
  int done;
};

PngState& state_of(png_structp png) { return *static_cast<PngState*>(png_get_progressive_ptr(png)); }

// Never returns: png_error calls on_error, which jumps back to the setjmp in run_reader. Callers
// may rely on nothing after it being executed.
[[noreturn]] void fail(png_structp png, int status) {
  PngState& state = state_of(png);
  if (state.status == 0) state.status = status;
  png_error(png, "refused");
}

// Drops libpng's message and must jump, since libpng does not expect its error handler to return.
void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void on_warning(png_structp, png_const_charp) {}

png_voidp on_malloc(png_structp png, png_alloc_size_t size) {
  return glue_malloc(static_cast<PlixContext*>(png_get_mem_ptr(png)), kplix_pool_images, size);
}

void on_free(png_structp png, png_voidp block) {
  glue_free(static_cast<PlixContext*>(png_get_mem_ptr(png)), block);
}

// Runs once the header chunks are read. The transformations have to be requested before
// png_read_update_info, which fixes the row layout that the stride check then measures.
void on_info(png_structp png, png_infop info) {
  PngState& state = state_of(png);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, nullptr, nullptr, nullptr);
  if (width < 1 || width > max_dimension || height < 1 || height > max_dimension) {
    fail(png, kplix_invalid);
  }
  const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if ((color_type & PNG_COLOR_MASK_COLOR) == 0) {
    // Gray, with or without alpha: 8-bit gray composited on black.
    if (bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (has_trns) png_set_tRNS_to_alpha(png);
    png_color_16 black{};
    // Compositing also removes the alpha channel, leaving one byte per pixel: gray 200 with alpha
    // 128 becomes about 100.
    png_set_background(png, &black, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    state.format = kplix_format_gray8;
  } else {
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (has_trns) {
      png_set_tRNS_to_alpha(png);
    } else if ((color_type & PNG_COLOR_MASK_ALPHA) == 0) {
      // Rows without any transparency get an opaque fourth byte: (10, 20, 30) is stored as 10, 20,
      // 30, 255. Palette images without tRNS come here too.
      png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    state.format = kplix_format_rgba8888;
  }
  if (bit_depth == 16) png_set_strip_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  state.width = width;
  state.height = height;
  state.stride = image_stride(state.format, 0, width);
  // on_row lets libpng write a whole transformed row into one stride, so a longer row would run
  // into the next one.
  if (png_get_rowbytes(png, info) > state.stride) fail(png, kplix_invalid);
  const uint64_t bytes = state.stride * height;
  PlixLoadOutput& out = *state.out;
  if (out.buffer == nullptr || out.capacity < bytes) {
    void* grown = glue_realloc(state.cache->context, kplix_pool_images, out.buffer,
                               static_cast<size_t>(bytes));
    if (grown == nullptr) fail(png, kplix_no_memory);
    out.buffer = static_cast<uint8_t*>(grown);
    out.capacity = static_cast<uint32_t>(bytes);
  }
  // The buffer may hold an earlier image, and interlaced passes are merged into what is already
  // there.
  std::memset(out.buffer, 0, static_cast<size_t>(bytes));
  state.started = 1;
}

void on_row(png_structp png, png_bytep row, png_uint_32 row_number, int) {
  PngState& state = state_of(png);
  if (row == nullptr) return;  // an interlace pass that leaves this row as it is
  if (state.started == 0 || row_number >= state.height) fail(png, kplix_invalid);
  // Merges the pixels of this pass into the stored row; for an image without interlacing it copies
  // the whole row.
  png_progressive_combine_row(png, state.out->buffer + row_number * state.stride, row);
}

void on_end(png_structp png, png_infop) { state_of(png).done = 1; }

// Feeds the reader; libpng's errors land back here. Only plain data lives in this frame.
int run_reader(png_structp png, png_infop info, PngState* state, const void* source, int kind) {
  // A longjmp arrives here a second time. Only the state pointer, which is not changed after
  // setjmp, is used then; locals changed since, such as offset, would have no reliable value.
  if (setjmp(png_jmpbuf(png)) != 0) return state->status != 0 ? state->status : kplix_invalid;
  png_set_progressive_read_fn(png, state, on_info, on_row, on_end);
  if (kind == kplix_source_memory) {
    const auto* memory = static_cast<const PlixMemorySource*>(source);
    size_t offset = 0;
    while (state->done == 0 && offset < memory->length) {
      // A 600-byte source is fed as 256, 256 and 88 bytes.
      const size_t piece = memory->length - offset < feed_size ? memory->length - offset : feed_size;
      png_process_data(png, info, const_cast<png_bytep>(memory->bytes + offset), piece);
      offset += piece;
    }
  } else {
    FILE* file = static_cast<FILE*>(const_cast<void*>(source));
    png_byte chunk[feed_size];
    while (state->done == 0) {
      const size_t got = glue_fread(state->cache->context, chunk, 1, sizeof chunk, file);
      // End of file and a read error both stop the loop; whether on_end has run decides the
      // result.
      if (got == 0) break;
      png_process_data(png, info, chunk, got);
    }
  }
  // A file that ends before the image does is refused rather than shown half empty.
  return state->done != 0 ? 0 : kplix_invalid;
}

}  // namespace

// The description in out is written only on success, but on_info may already have replaced its
// buffer and capacity, so after a failure the caller still has to look after that buffer.
int load_png_file(PlixCache* cache, const void* source, int kind, PlixLoadOutput* out) {
  if (cache == nullptr || source == nullptr || out == nullptr) return kplix_invalid;
  PngState state{cache, out, 0, 0, 0, 0, 0, 0, 0};
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning,
                                             cache->context, on_malloc, on_free);
  if (png == nullptr) return kplix_no_memory;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return kplix_no_memory;
  }
  const int status = run_reader(png, info, &state, source, kind);
  // Reached after success and failure alike, because run_reader turns every longjmp into a return
  // value.
  png_destroy_read_struct(&png, &info, nullptr);
  if (status != 0) return status;
  out->format = state.format;
  out->origin = 0;
  out->width = state.width;
  out->height = state.height;
  out->data_length = static_cast<uint32_t>(state.stride * state.height);
  return 0;
}
