// Bitmaps through the texture table. Entry 0 is a scratch texture for everything drawn without
// an entry of its own (glyphs) and uploads every time, taking turns with a small ring of
// scratch textures of the graphics' own (the same pixels, fewer waits); the others belong to the resource
// cache's entries and upload only when the entry's generation changes. Textures only grow.
//
// Every caller's claim is checked before a byte is read or a buffer allocated: the data must
// hold the rows the size claims, and a bitmap larger than the GL's texture limit or 64 MB
// decoded is refused; the box is then drawn with the texture's previous content. Decoded
// pixels live in a buffer of the draw's own.

#include "plix/gfx/bitmap.h"

#include <algorithm>
#include <cstring>

#include "host/sdl/gl_functions.h"
#include "plix/gfx/gl_matrix.h"
#include "plix/gfx/frame_damage.h"
#include "plix/gfx/graphics.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"

using zv::sdl::gl;

namespace zv::plix {

// Turns stored bitmaps (plain, one-bit, six-bit or run-length coded) into texture content and
// draws them as one stretched quad or as a bordered box of up to nine. draw_bitmap picks and binds
// a texture entry, upload_bitmap has prepare_bitmap check and decode the pixels before it touches
// the texture, and draw_texture_quad draws from whatever texture is bound. Binding therefore has
// to come before uploads, filter changes and draws. The entry's width, height, internal format and
// content key describe the GL texture and must change together with it. The decoding functions
// make no GL calls.
bool format_supported(uint32_t format) {
  switch (format & format_conversion_mask) {
    case format_bits_lsb_alpha:
    case format_bits_rgb:
    case format_alpha8:
    case format_rgb888:
    case format_rgba8888:
    case format_rgb565:
    case format_bgra4444:
    case format_rgba5551:
    case format_bgr888:
    case format_bgra8888:
    case format_bgra1555:
    case format_six_bit:
    case format_rgba8888_int:
      return true;
    default:
      return false;
  }
}

// Walks the packets without copying. A header's low seven bits are the pixel count; with the top
// bit set one value follows for all of them, otherwise one value per pixel. At 2 bytes per pixel,
// 0x83 is followed by 2 bytes and 0x03 by 6, and both count 3 pixels.
size_t run_length_pixels(const uint8_t* data, size_t length, uint32_t bytes_per_pixel) {
  if (data == nullptr || bytes_per_pixel == 0) return 0;
  size_t pixels = 0;
  size_t at = 0;
  while (at < length) {
    const uint8_t header = data[at++];
    const size_t count = header & 0x7Fu;
    const size_t values = (header & 0x80u) != 0 ? 1 : count;
    // A packet whose values are cut off by the end of the data ends the walk and is not counted.
    // The subtraction cannot wrap, because at has moved past one header at most and is still no
    // larger than length.
    if (values * bytes_per_pixel > length - at) break;
    at += values * bytes_per_pixel;
    pixels += count;
  }
  return pixels;
}

// Reads the same packets as run_length_pixels, with a second bound: the output. Both limits are
// needed, since the stream may describe more or fewer pixels than the bitmap has.
size_t expand_run_length(const uint8_t* data, size_t length, uint32_t bytes_per_pixel,
                         uint8_t* out, size_t out_pixels) {
  if (data == nullptr || out == nullptr || bytes_per_pixel == 0) return 0;
  size_t written = 0;
  size_t at = 0;
  while (at < length && written < out_pixels) {
    const uint8_t header = data[at++];
    const size_t count = header & 0x7Fu;
    const bool run = (header & 0x80u) != 0;
    const size_t values = run ? 1 : count;
    if (values * bytes_per_pixel > length - at) break;
    // The last packet is cut to the room left: with 5 pixels free, a run of 100 writes 5, and the
    // loop then ends because the output is full.
    const size_t take = std::min(count, out_pixels - written);
    for (size_t i = 0; i < take; ++i) {
      // A run reads its single value again for each pixel, while a literal packet steps through
      // its values.
      const uint8_t* value = data + at + (run ? 0 : i * bytes_per_pixel);
      std::memcpy(out + (written + i) * bytes_per_pixel, value, bytes_per_pixel);
    }
    written += take;
    at += values * bytes_per_pixel;
  }
  return written;
}

// Three bytes hold four 6-bit channels, lowest bits first. For FF 00 00 the first channel is 63
// and widens to 255; the second takes the top two bits of the first byte, is 3 and widens to 12.
// The output must not overlap the input, because it grows faster than the input is consumed.
void expand_six_bit(const uint8_t* in, size_t pixels, uint8_t* out) {
  const auto widen = [](uint32_t c) { return static_cast<uint8_t>(c * 255 / 63); };
  for (size_t i = 0; i < pixels; ++i) {
    const uint32_t b0 = in[3 * i];
    const uint32_t b1 = in[3 * i + 1];
    const uint32_t b2 = in[3 * i + 2];
    out[4 * i] = widen(b0 & 63);
    out[4 * i + 1] = widen((b0 >> 6) | ((b1 << 2) & 63));
    out[4 * i + 2] = widen((b1 >> 4) | ((b2 << 4) & 63));
    out[4 * i + 3] = widen(b2 >> 2);
  }
}

// Pixel x is bit x % 8 of byte x / 8, so pixel 10 is bit 2 of the row's second byte. Output rows
// are tight, without the padding that stride covers on the input side.
void expand_bits(const uint8_t* in, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* row = in + y * stride;
    for (uint32_t x = 0; x < width; ++x) {
      out[size_t{y} * width + x] = ((row[x / 8] >> (x % 8)) & 1) != 0 ? 255 : 0;
    }
  }
}

// On success the result points either into the caller's data or into buffer, so both must stay
// alive and unchanged until the pixels have been uploaded. The alignment handed back has to match
// the row layout of whichever was chosen.
int prepare_bitmap(uint32_t format, int32_t width, int32_t height, int32_t max_size,
                   uint32_t data_length, const uint8_t* data, std::vector<uint8_t>& buffer,
                   PreparedBitmap* out) {
  const uint32_t conversion = format & format_conversion_mask;
  if (!format_supported(format) || data == nullptr || data_length == 0) return 22;
  if (width <= 0 || height <= 0 || width > max_size || height > max_size) return 22;
  const size_t pixels = size_t(width) * size_t(height);
  const uint32_t bytes_per_pixel = format_bytes_per_pixel(format);
  const bool run_length = (format & format_run_length) != 0;
  const bool bits = conversion == format_bits_lsb_alpha || conversion == format_bits_rgb;
  const bool six_bit = conversion == format_six_bit;
  out->pixels = data;
  out->alignment = 4;
  if (run_length) {
    // The one-bit formats come out at 0 bytes per pixel, so packets of whole values cannot
    // describe them.
    if (bytes_per_pixel == 0 || bits) return 22;
    // The coded data cannot be checked against a row size, so the limit is on the decoded size,
    // taken before the buffer is allocated. For the 6-bit format it applies separately to the
    // packed and to the widened pixels.
    const size_t bytes = pixels * bytes_per_pixel;
    if (bytes > max_decoded_bytes || (six_bit && pixels * 4 > max_decoded_bytes)) return 22;
    // Pixels the data does not reach stay transparent; data beyond the bitmap is ignored.
    buffer.assign(bytes + (six_bit ? pixels * 4 : 0), 0);
    static_cast<void>(expand_run_length(data, data_length, bytes_per_pixel, buffer.data(), pixels));
    out->pixels = buffer.data();
    // Expanded rows follow each other without padding, so GL must not expect them to start on
    // 4-byte boundaries.
    out->alignment = 1;
    if (six_bit) {
      // The buffer holds both stages one after the other: a 10 × 10 bitmap has 300 packed bytes,
      // then 400 widened ones. It was sized for both at once, so no reallocation moves the source
      // during the widening.
      expand_six_bit(buffer.data(), pixels, buffer.data() + bytes);
      out->pixels = buffer.data() + bytes;
      out->alignment = 4;
    }
    return 0;
  }
  const size_t stride = format_row_stride(format, static_cast<uint32_t>(width));
  // Rows count with their padding, the last one included: 5 pixels of 24 bits take 15 bytes but
  // occupy 16. Formats that need no conversion are then uploaded straight from the caller's data,
  // whose padding is what an alignment of 4 describes.
  if (stride * size_t(height) > data_length) return 22;
  if (bits) {
    if (pixels > max_decoded_bytes) return 22;
    buffer.assign(pixels, 0);
    expand_bits(data, stride, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                buffer.data());
    out->pixels = buffer.data();
    out->alignment = 1;
  } else if (six_bit) {
    if (pixels * 4 > max_decoded_bytes) return 22;
    buffer.assign(pixels * 4, 0);
    // Stored rows of the 6-bit format are padded to 32 bits; widened ones are tight.
    for (int32_t y = 0; y < height; ++y) {
      expand_six_bit(data + size_t(y) * stride, size_t(width),
                     buffer.data() + size_t(y) * size_t(width) * 4);
    }
    out->pixels = buffer.data();
  }
  return 0;
}

}  // namespace zv::plix

using namespace zv::plix;

namespace {

// Clears up to four columns right of and four rows below the bitmap inside a larger texture,
// so that filtering at the bitmap's edges reads transparent pixels.
void clear_edges(const PlixTextureEntry& entry, int32_t width, int32_t height) {
  // One block of zeros serves every strip, so a strip may never need more than 1024 bytes. Four
  // columns of RGBA take 16 bytes a row and allow 64 rows at a time; a single column allows 256.
  static constexpr uint8_t zeros[1024] = {};
  const ZvGlFunctionTable& g = gl();
  // This alignment stays set on return; upload_bitmap sets its own afterwards.
  g.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (entry.width > width) {
    const int32_t columns = std::min(4, entry.width - width);
    const int32_t rows_per_strip = std::max(1, 1024 / (columns * 4));
    for (int32_t y = 0; y < height; y += rows_per_strip) {
      g.glTexSubImage2D(GL_TEXTURE_2D, 0, width, y, columns, std::min(rows_per_strip, height - y),
                        GL_RGBA, GL_UNSIGNED_BYTE, zeros);
    }
  }
  if (entry.height > height) {
    const int32_t rows = std::min(4, entry.height - height);
    const int32_t columns_per_strip = std::max(1, 1024 / (rows * 4));
    for (int32_t x = 0; x < width; x += columns_per_strip) {
      g.glTexSubImage2D(GL_TEXTURE_2D, 0, x, height, std::min(columns_per_strip, width - x), rows,
                        GL_RGBA, GL_UNSIGNED_BYTE, zeros);
    }
  }
}

// Prepares the pixels of a bitmap and uploads them into the entry's texture: 0, or the code
// reported (the texture then keeps what it held).
int upload_bitmap(PlixTextureEntry& entry, uint32_t format, int32_t width, int32_t height,
                  uint32_t data_length, const uint8_t* data) {
  // Works on the texture bound to GL_TEXTURE_2D, which the caller must have made the entry's own.
  const ZvGlFunctionTable& g = gl();
  GLint max_size = 0;
  g.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  std::vector<uint8_t> buffer;
  PreparedBitmap prepared;
  const int status =
      prepare_bitmap(format, width, height, max_size, data_length, data, buffer, &prepared);
  // Leaving here, before any change to the texture or the entry, is what keeps the earlier picture
  // drawable.
  if (status != 0) return glue_error(status);
  const PlixUpload upload = bitmap_upload_of(format);
  if (static_cast<uint32_t>(upload.internal_format) != entry.internal_format ||
      width > entry.width || height > entry.height) {
    // A texture never shrinks: a later, smaller picture uploads into its corner.
    const int32_t w = std::max(width, entry.width);
    // Each side grows on its own: a 200 × 50 texture given a 100 × 80 picture becomes 200 × 80.
    const int32_t h = std::max(height, entry.height);
    // New storage has undefined content, and reused storage still holds the previous picture
    // around a smaller one. Both are reasons for the edges to be cleared before each upload.
    g.glTexImage2D(GL_TEXTURE_2D, 0, upload.internal_format, w, h, 0, upload.format, upload.type,
                   nullptr);
    entry.internal_format = static_cast<uint32_t>(upload.internal_format);
    entry.width = w;
    entry.height = h;
  }
  clear_edges(entry, width, height);
  g.glPixelStorei(GL_UNPACK_ALIGNMENT, prepared.alignment);
  g.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, upload.format, upload.type,
                    prepared.pixels);
  // Back to GL's default, so that other uploads do not inherit this bitmap's alignment.
  g.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  return 0;
}

// Filters belong to the bound texture and stay with it until changed. Only the minification
// differs between callers; enlarged bitmaps always use the nearest pixel.
void set_filters(GLint minification) {
  const ZvGlFunctionTable& g = gl();
  g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minification);
  g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

}  // namespace

// Describes the pixels as prepare_bitmap leaves them, not as they were stored: one-bit formats are
// a byte per pixel by then, and the 6-bit format four bytes. The two must be changed together.
PlixUpload bitmap_upload_of(uint32_t format) {
  switch (format & format_conversion_mask) {
    case format_bits_lsb_alpha: return {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE};
    // A luminance source gives red, green and blue the same value, so one expanded byte yields
    // black or white.
    case format_bits_rgb: return {GL_RGB, GL_LUMINANCE, GL_UNSIGNED_BYTE};
    case format_alpha8: return {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE};
    case format_rgb888: return {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE};
    case format_rgba8888: return {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE};
    case format_rgb565: return {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
    case format_bgra4444: return {GL_RGBA, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
    case format_rgba5551: return {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1};
    case format_bgr888: return {GL_RGB, GL_BGR, GL_UNSIGNED_BYTE};
    case format_bgra8888: return {GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE};
    case format_bgra1555: return {GL_RGBA, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
    case format_six_bit: return {GL_RGBA, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8};
    case format_rgba8888_int: return {GL_RGBA, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8};
    default: return {0, 0, 0};
  }
}

// Samples the texture currently bound; the source rectangle is in texels and the texture size must
// be that of the whole texture, not of the bitmap in its corner.
int draw_texture_quad(PlixGraphics* graphics, uint32_t colour, int32_t brightness,
                      uint32_t format, int32_t x, int32_t y, int32_t width, int32_t height,
                      int32_t source_x, int32_t source_y, int32_t source_width,
                      int32_t source_height, int32_t texture_width, int32_t texture_height) {
  if (graphics == nullptr || texture_width <= 0 || texture_height <= 0) {
    return glue_error(kplix_invalid);
  }
  PlixPaint paint = graphics_paint(colour, brightness);
  const auto tw = static_cast<float>(texture_width);
  const auto th = static_cast<float>(texture_height);
  // Maps the quad's 0 to 1 coordinates onto the source rectangle. A 64-texel source at x 32 in a
  // texture 256 wide gets scale 0.25 and offset 0.125, and so covers 0.125 to 0.375.
  paint.texture_transform[0] = static_cast<float>(source_width) / tw;
  paint.texture_transform[4] = static_cast<float>(source_height) / th;
  paint.texture_transform[6] = static_cast<float>(source_x) / tw;
  paint.texture_transform[7] = static_cast<float>(source_y) / th;
  const auto fw = static_cast<float>(width);
  const auto fh = static_cast<float>(height);
  float model[16];
  matrix_identity(model);
  // The shape is a unit square about the origin, so it is moved to the box's centre: x 10 and
  // width 20 give centre 20, and the scaled square spans 10 to 30.
  matrix_translate(model, static_cast<float>(x) + fw / 2.0f, static_cast<float>(y) + fh / 2.0f,
                   0.0f);
  matrix_scale(model, fw, fh, 1.0f);
  const uint32_t conversion = format & format_conversion_mask;
  const uint32_t program = conversion == format_bits_lsb_alpha || conversion == format_alpha8
                               ? kplix_program_alpha
                               : kplix_program_image;
  graphics_draw_buffer(graphics, graphics_program(graphics, program), paint,
                       graphics_modelview(graphics), model, kplix_buffer_texture_quad);
  return 0;
}

int draw_bitmap(PlixGraphics* graphics, int32_t x, int32_t y, int32_t width, int32_t height,
                uint32_t colour, int32_t brightness, int32_t texture_index, uint32_t content_key,
                uint32_t format, uint32_t origin, uint8_t top, uint8_t bottom, uint8_t left,
                uint8_t right, int32_t bitmap_width, int32_t bitmap_height, uint32_t data_length,
                const uint8_t* data) {
  if (graphics == nullptr || graphics->textures == nullptr) return glue_error(kplix_invalid);
  // In hit mode the whole box is filled, whatever the bitmap's pixels are, and no texture is
  // touched.
  if (graphics->hit_mode != 0) {
    return graphics_fill_rect(graphics, x, y, 0, 0, width, height, 0xFFFFFFFFu, kplix_one);
  }
  // A bitmap's texture may be refilled from other data under the same key.
  if (graphics->measuring != 0) {
    // The refusal makes graphics_end_measure return false, so no plan is made from this frame's
    // records. Returning here also leaves the scratch turn and the textures as they were.
    graphics_refuse_measure(graphics);
    return 0;
  }
  // Only the upper end is tested, because a negative index is a valid request for a scratch
  // texture.
  if (texture_index >= static_cast<int32_t>(graphics->texture_count)) {
    return glue_error(kplix_invalid);
  }
  PlixTextureEntry* chosen = &graphics->textures[texture_index < 0 ? 0 : texture_index];
  if (texture_index < 0) {
    // Turn 0 is table entry 0 and turn n is scratch_ring[n - 1], so the ring needs one texture
    // fewer than kplix_scratch_ring.
    const uint32_t turn = graphics->scratch_next++ % kplix_scratch_ring;
    if (turn != 0) chosen = &graphics->scratch_ring[turn - 1];
  }
  PlixTextureEntry& entry = *chosen;
  // The caller's key is ignored for scratch textures; each use counts up the entry's own.
  if (texture_index < 0) content_key = ++entry.content_key;
  const ZvGlFunctionTable& g = gl();
  g.glActiveTexture(GL_TEXTURE0);
  if (entry.texture == 0) {
    g.glGenTextures(1, &entry.texture);
    g.glBindTexture(GL_TEXTURE_2D, entry.texture);
    // GL's default minification filter expects mipmaps, and only level 0 is uploaded here, so
    // without this the texture would be incomplete.
    set_filters(GL_LINEAR);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    entry.content_key = content_key + 1;  // nothing uploaded yet
  } else {
    g.glBindTexture(GL_TEXTURE_2D, entry.texture);
  }

  // The bitmap's measures include its origin offset.
  const int64_t full_width = int64_t{bitmap_width} + origin;
  // Added in 64 bits, so a large origin cannot wrap the sum; sizes that no longer fit are refused
  // below before they are narrowed.
  const int64_t full_height = int64_t{bitmap_height} + origin;
  int status = 0;
  if (texture_index < 0 || entry.content_key != content_key || entry.internal_format == 0) {
    if (full_width > INT32_MAX || full_height > INT32_MAX) {
      status = glue_error(kplix_invalid);
    } else {
      status = upload_bitmap(entry, format, static_cast<int32_t>(full_width),
                             static_cast<int32_t>(full_height), data_length, data);
    }
    // The key is taken over only after a successful upload, so a failed one is tried again at the
    // next draw instead of passing for current.
    if (status == 0) entry.content_key = content_key;
  }
  // No upload has ever given this texture storage, so there is no earlier content to fall back on.
  if (entry.width <= 0 || entry.height <= 0) return status;

  // After a refused upload the texture may be smaller than the claimed bitmap; a claim of 300 over
  // a texture 256 wide samples 256.
  const auto bw = static_cast<int32_t>(std::min<int64_t>(full_width, entry.width));
  const auto bh = static_cast<int32_t>(std::min<int64_t>(full_height, entry.height));
  if (top == 0 && bottom == 0 && left == 0 && right == 0) {
    // The upload's status is returned rather than the draw's, so the caller learns of a refused
    // bitmap even though the old content was drawn.
    static_cast<void>(draw_texture_quad(graphics, colour, brightness, format, x, y, width, height,
                                        0, 0, bw, bh, entry.width, entry.height));
    return status;
  }
  const int32_t L = left, R = right, T = top, B = bottom;
  // Borders keep their size and only the parts between them stretch. With left and right of 10
  // each, a box 15 wide has no room for both, and nothing is drawn.
  if (width < L + R || height < T + B) return status;
  // Nearest filtering reads one texel per sample, so a piece does not blend in texels of its
  // neighbour at the seams.
  set_filters(GL_NEAREST);
  const int32_t W = width, H = height, w = bw, h = bh;
  // Each row is a box x, y, width, height and then its source in the same order: corners, edges,
  // centre. Sources leave out the bitmap's outermost pixel on each side. With w 32, W 100 and side
  // borders of 10, the top edge takes 10 texels from x 11 and stretches them over 80.
  const int32_t quads[9][8] = {
      {x, y, L, T, 1, 1, L, T},
      {x + W - R, y, R, T, w - R - 1, 1, R, T},
      {x, y + H - B, L, B, 1, h - B - 1, L, B},
      {x + W - R, y + H - B, R, B, w - R - 1, h - B - 1, R, B},
      {x + L, y, W - L - R, T, L + 1, 1, w - L - R - 2, T},
      {x, y + T, L, H - T - B, 1, T + 1, L, h - T - B - 2},
      {x + W - R, y + T, R, H - T - B, w - R - 1, T + 1, R, h - T - B - 2},
      {x + L, y + H - B, W - L - R, B, L + 1, h - B - 1, w - L - R - 2, B},
      {x + L, y + T, W - L - R, H - T - B, L + 1, T + 1, w - L - R - 2, h - T - B - 2},
  };
  for (const auto& q : quads) {
    // A border of 0, or a box exactly as large as its borders, leaves pieces without area.
    if (q[2] <= 0 || q[3] <= 0) continue;
    static_cast<void>(draw_texture_quad(graphics, colour, brightness, format, q[0], q[1], q[2],
                                        q[3], q[4], q[5], q[6], q[7], entry.width, entry.height));
  }
  // The linear filter is otherwise set only when the texture is created, so it has to be put back
  // for later draws of the same entry.
  set_filters(GL_LINEAR);
  return status;
}
