// JPEG loads and conversions over libjpeg-turbo.
//
// Everything one decode needs lives in one plain work record (the decoder, our error
// handler and source manager, the job): the resource cache's load takes it from the glue, a
// conversion lives in memory its caller reserved. libjpeg reports errors through
// JpegWork::jump, which each decoding phase arms in `guarded`; that frame and every frame a
// longjmp can cross (the phases, the source manager's callbacks) hold only trivially
// destructible data, and the log lines and reports are made after the phase has returned.
//
// Input comes through glue_fread in chunks, bounded by the file's size: a read that delivers
// less than asked, or a request for bytes past the end, fails the decode (a truncated file is
// refused instead of being completed with a made-up end marker). Warnings that mean pixel
// data was lost or made up (bad codes, premature markers) fail it too.

#include "plix/cache/jpeg_loader.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

// libjpeg's headers need FILE and size_t first.
#include <jerror.h>
#include <jpeglib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/sys/assert.h"
#include "plix/cache/cache_loaders.h"
#include "plix/cache/resource_cache.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"

namespace {

constexpr size_t input_chunk = 4096;
constexpr uint32_t band_rows = 16;
constexpr size_t path_size = 256;
constexpr uint32_t running_magic = 0x4A504758;
// libjpeg's own working memory; a sequential image needs a few rows of MCUs, so this only
// stops a multi-scan file from asking for a whole coefficient image of the largest size.
constexpr long decoder_memory_limit = 64L * 1024 * 1024;
constexpr int status_continue = 11;

struct JpegWork {
  jpeg_decompress_struct decoder;
  jpeg_error_mgr errors;
  jpeg_source_mgr source;
  jmp_buf jump;
  uint32_t magic;     // running_magic while a conversion runs
  unsigned status;    // what a longjmp stands for
  int created;        // the decoder exists and must be destroyed
  PlixContext* context;
  FILE* input;               // null when reading memory
  const uint8_t* memory;
  uint64_t remaining;        // input bytes not yet handed to the decoder
  FILE* output;              // conversions only
  char output_path[path_size];
  char temp_path[path_size + 8];
  uint32_t format;
  uint32_t bytes_per_pixel;
  uint32_t width;
  uint32_t height;
  size_t stride;
  uint32_t row;              // the next image row to store
  uint8_t* pixels;           // a load: the whole image (the caller's); a conversion: one band
  JSAMPARRAY samples;        // band_rows rows of decoder output (the decoder's own pool)
  JOCTET chunk[input_chunk];
};

JpegWork& work_of(j_common_ptr decoder) { return *static_cast<JpegWork*>(decoder->client_data); }

// Leaves the decoder through the armed phase with `status`.
[[noreturn]] void fail(JpegWork& work, unsigned status) {
  if (work.status == 0) work.status = status;
  std::longjmp(work.jump, 1);
}

[[noreturn]] void on_error_exit(j_common_ptr decoder) { fail(work_of(decoder), kplix_jpeg_corrupt); }

void on_output_message(j_common_ptr) {}  // our own lines are logged by the callers

// Warnings that leave the pixels as the file meant them; any other one means data was lost or
// made up.
bool harmless(int code) {
  switch (code) {
    case JWRN_ADOBE_XFORM:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_JFIF_MAJOR:
    case JWRN_TOO_MUCH_DATA:
    case JWRN_BOGUS_ICC:
      return true;
    default:
      return false;
  }
}

void on_emit_message(j_common_ptr decoder, int level) {
  if (level < 0 && !harmless(decoder->err->msg_code)) fail(work_of(decoder), kplix_jpeg_corrupt);
}

void on_init_source(j_decompress_ptr) {}

boolean on_fill_input(j_decompress_ptr decoder) {
  JpegWork& work = work_of(reinterpret_cast<j_common_ptr>(decoder));
  if (work.remaining == 0) fail(work, kplix_jpeg_read_failed);
  const size_t wanted = work.remaining < input_chunk ? static_cast<size_t>(work.remaining) : input_chunk;
  if (work.input != nullptr) {
    if (glue_fread(work.context, work.chunk, 1, wanted, work.input) != wanted) {
      fail(work, kplix_jpeg_read_failed);
    }
    work.source.next_input_byte = work.chunk;
  } else {
    work.source.next_input_byte = work.memory;
    work.memory += wanted;
  }
  work.remaining -= wanted;
  work.source.bytes_in_buffer = wanted;
  return TRUE;
}

void on_skip_input(j_decompress_ptr decoder, long count) {
  if (count <= 0) return;
  jpeg_source_mgr& source = *decoder->src;
  size_t left = static_cast<size_t>(count);
  while (left > source.bytes_in_buffer) {
    left -= source.bytes_in_buffer;
    source.bytes_in_buffer = 0;
    static_cast<void>(on_fill_input(decoder));
  }
  source.next_input_byte += left;
  source.bytes_in_buffer -= left;
}

void on_term_source(j_decompress_ptr) {}

uint32_t bytes_per_pixel_of(uint32_t format) {
  switch (format) {
    case kplix_format_rgb565: return 2;
    case kplix_format_bgr888: return 3;
    case kplix_format_rgba8888: return 4;
    default: return 0;
  }
}

// r * 31 / 255 and g * 63 / 255 for every byte, as the high half of a 16-bit product (exact
// for 0..255; checked by the tests against the division).
constexpr uint32_t red_factor = 7968;
constexpr uint32_t green_factor = 16192;

constexpr uint16_t rgb565_of(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint16_t>((r * red_factor >> 16) << 11 | (g * green_factor >> 16) << 5 |
                               (b * red_factor >> 16));
}

// Colour rows come from the decoder as red, green, blue and a spare byte per pixel, so that
// four pixels fill 16 bytes.
constexpr int colour_components = 4;

#if defined(__SSE2__)
// Eight pixels at a time: the channels are taken apart in 32-bit lanes, packed to 16 bits and
// scaled with one high-half multiplication each.
uint32_t rgbx_to_rgb565_simd(const JSAMPLE* samples, uint8_t* row, uint32_t width) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128i red = _mm_set1_epi16(static_cast<short>(red_factor));
  const __m128i green = _mm_set1_epi16(static_cast<short>(green_factor));
  uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 4 * x));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 4 * x + 16));
    const __m128i r = _mm_packs_epi32(_mm_and_si128(low, byte), _mm_and_si128(high, byte));
    const __m128i g = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(low, 8), byte),
                                      _mm_and_si128(_mm_srli_epi32(high, 8), byte));
    const __m128i b = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(low, 16), byte),
                                      _mm_and_si128(_mm_srli_epi32(high, 16), byte));
    const __m128i pixels = _mm_or_si128(
        _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epu16(r, red), 11), _mm_slli_epi16(_mm_mulhi_epu16(g, green), 5)),
        _mm_mulhi_epu16(b, red));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * x), pixels);
  }
  return x;
}
#else
uint32_t rgbx_to_rgb565_simd(const JSAMPLE*, uint8_t*, uint32_t) { return 0; }
#endif

// One decoded row (gray bytes, or red, green, blue and a spare byte) into a stored row; the
// row's padding is zeroed.
void store_row(const JpegWork& work, const JSAMPLE* samples, uint8_t* row) {
  const bool gray = work.decoder.output_components == 1;
  const uint32_t width = work.width;
  if (work.format == kplix_format_rgb565) {
    uint32_t x = gray ? 0 : rgbx_to_rgb565_simd(samples, row, width);
    for (; x < width; ++x) {
      const JSAMPLE* p = gray ? samples + x : samples + colour_components * x;
      const uint16_t pixel = gray ? rgb565_of(p[0], p[0], p[0]) : rgb565_of(p[0], p[1], p[2]);
      std::memcpy(row + 2 * x, &pixel, sizeof pixel);
    }
  } else {
    for (uint32_t x = 0; x < width; ++x) {
      const JSAMPLE* p = gray ? samples + x : samples + colour_components * x;
      static_cast<void>(jpeg_store_pixel(row + size_t{x} * work.bytes_per_pixel, work.format, p[0],
                                         p[gray ? 0 : 1], p[gray ? 0 : 2]));
    }
  }
  const size_t used = size_t{width} * work.bytes_per_pixel;
  std::memset(row + used, 0, work.stride - used);
}

// --- Decoding phases: each runs under `guarded`; a libjpeg error ends it with a longjmp.

using Phase = unsigned (*)(JpegWork& work);

// Arms the jump for one phase. Only plain data lives in this frame.
unsigned guarded(JpegWork& work, Phase phase) {
  if (setjmp(work.jump) != 0) return work.status != 0 ? work.status : unsigned{kplix_jpeg_corrupt};
  return phase(work);
}

unsigned phase_read_header(JpegWork& work) {
  jpeg_decompress_struct& decoder = work.decoder;
  decoder.err = jpeg_std_error(&work.errors);
  work.errors.error_exit = on_error_exit;
  work.errors.output_message = on_output_message;
  work.errors.emit_message = on_emit_message;
  decoder.client_data = &work;  // kept by the create; the error handler finds the work by it
  // Destroying a decoder whose creation failed half way is safe: the record starts zeroed.
  work.created = 1;
  jpeg_create_decompress(&decoder);
  decoder.mem->max_memory_to_use = decoder_memory_limit;
  work.source.init_source = on_init_source;
  work.source.fill_input_buffer = on_fill_input;
  work.source.skip_input_data = on_skip_input;
  work.source.resync_to_restart = jpeg_resync_to_restart;
  work.source.term_source = on_term_source;
  work.source.bytes_in_buffer = 0;
  work.source.next_input_byte = nullptr;
  decoder.src = &work.source;
  static_cast<void>(jpeg_read_header(&decoder, TRUE));
  if (decoder.progressive_mode) return kplix_jpeg_progressive;
  if (decoder.image_width < 1 || decoder.image_width > kplix_jpeg_max_dimension ||
      decoder.image_height < 1 || decoder.image_height > kplix_jpeg_max_dimension) {
    return kplix_jpeg_too_large;
  }
  if (decoder.num_components == 1) {
    decoder.out_color_space = JCS_GRAYSCALE;
  } else if (decoder.num_components == 3) {
    decoder.out_color_space = JCS_EXT_RGBX;
  } else {
    return kplix_jpeg_unsupported;
  }
  return 0;
}

unsigned phase_start(JpegWork& work) {
  jpeg_decompress_struct& decoder = work.decoder;
  static_cast<void>(jpeg_start_decompress(&decoder));
  work.samples = (*decoder.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&decoder), JPOOL_IMAGE,
                                             decoder.output_width * decoder.output_components,
                                             band_rows);
  return 0;
}

// Where image row `row` is stored: a load keeps the whole image, a conversion one band.
uint8_t* stored_row(const JpegWork& work, uint32_t row) {
  return work.pixels + (work.output != nullptr ? row % band_rows : row) * work.stride;
}

// Decodes up to a band of rows; each is stored while the decoder's output is still in the
// cache. The number of rows (band_rows at most, so never one of the statuses).
unsigned phase_band(JpegWork& work) {
  jpeg_decompress_struct& decoder = work.decoder;
  uint32_t produced = 0;
  while (produced < band_rows && decoder.output_scanline < decoder.output_height) {
    const JDIMENSION got = jpeg_read_scanlines(&decoder, work.samples, band_rows - produced);
    if (got == 0) return kplix_jpeg_corrupt;  // our source never suspends
    for (JDIMENSION i = 0; i < got; ++i) store_row(work, work.samples[i], stored_row(work, work.row + i));
    work.row += got;
    produced += got;
  }
  return produced;
}

unsigned phase_finish(JpegWork& work) {
  static_cast<void>(jpeg_finish_decompress(&work.decoder));
  return 0;
}

void destroy_decoder(JpegWork& work) {
  if (work.created != 0) jpeg_destroy_decompress(&work.decoder);
  work.created = 0;
}

// Prepares the work record for the input (a file or memory) and reads the image's header.
// 0, a decoder status, or 22 for an output format of another kind.
int decode_start(JpegWork& work, PlixContext* context, FILE* input, const PlixMemorySource* memory,
                 uint32_t format) {
  work.context = context;
  work.format = format;
  work.bytes_per_pixel = bytes_per_pixel_of(format);
  if (work.bytes_per_pixel == 0) {
    log_line("You passed an invalid output format to the JPEG decoder");
    return kplix_invalid;
  }
  if (input != nullptr) {
    const int64_t size = glue_file_size(context, input);
    if (size < 0) return kplix_invalid;
    work.input = input;
    work.remaining = static_cast<uint64_t>(size);
  } else {
    work.memory = memory->bytes;
    work.remaining = memory->length;
  }
  unsigned status = guarded(work, phase_read_header);
  if (status == 0) status = guarded(work, phase_start);
  if (status != 0) {
    log_line("jpeg_decode_init() failed with status %u", status);
    if (status == kplix_jpeg_progressive) {
      log_line("Progressive JPEG files are not supported.");
      glue_report_error(__FILE__, __LINE__, kplix_invalid, "Progressive jpeg files are not supported.",
                        nullptr, nullptr);
    }
    return kplix_invalid;
  }
  work.width = work.decoder.output_width;
  work.height = work.decoder.output_height;
  // Both sides are capped at 8192, so the image stays far below size_t's range.
  work.stride = static_cast<size_t>(image_stride(format, 0, work.width));
  return 0;
}

// Decodes and stores the next band: the number of rows (0 once the image is complete), or
// -22 when decoding failed.
int decode_band(JpegWork& work) {
  if (work.decoder.output_scanline >= work.decoder.output_height) return 0;
  const unsigned produced = guarded(work, phase_band);
  if (produced == 0 || produced > band_rows) {
    log_line("jpeg_decode_mcu() failed with status %u", produced == 0 ? unsigned{kplix_jpeg_corrupt} : produced);
    return -kplix_invalid;
  }
  return static_cast<int>(produced);
}

int decode_finish(JpegWork& work) {
  const unsigned status = guarded(work, phase_finish);
  if (status != 0) {
    log_line("jpeg_decode_mcu() failed with status %u", status);
    return kplix_invalid;
  }
  return 0;
}

// --- Conversions

JpegWork* running(void* work) {
  auto* job = static_cast<JpegWork*>(work);
  return job != nullptr && job->magic == running_magic ? job : nullptr;
}

// The temporary file beside the output: the same folder, "." + name + ".part".
bool make_temp_path(const char* output, char (&out)[path_size + 8]) {
  const char* slash = std::strrchr(output, '/');
  const size_t folder = slash != nullptr ? static_cast<size_t>(slash - output) + 1 : 0;
  const int written = std::snprintf(out, sizeof out, "%.*s.%s.part", static_cast<int>(folder), output,
                                    output + folder);
  return written > 0 && static_cast<size_t>(written) < sizeof out;
}

// Ends a conversion that failed: nothing is left behind. Returns `status`.
int convert_failed(JpegWork& work, int status) {
  destroy_decoder(work);
  if (work.input != nullptr) static_cast<void>(glue_fclose(work.context, work.input));
  if (work.output != nullptr) static_cast<void>(glue_fclose(work.context, work.output));
  if (work.temp_path[0] != '\0') static_cast<void>(glue_unlink(work.context, work.temp_path));
  glue_free(work.context, work.pixels);
  work.input = nullptr;
  work.output = nullptr;
  work.pixels = nullptr;
  work.magic = 0;
  glue_report_error(__FILE__, __LINE__, status, "jpeg_save_to_file returned Non-zero", nullptr, nullptr);
  return status;
}

void put_u32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }  // little-endian host

bool write_header(JpegWork& work) {
  const uint64_t length = uint64_t{work.stride} * work.height;
  uint8_t header[kplix_txi_header_size];
  put_u32(header, kplix_txi_magic);
  put_u32(header + 4, kplix_txi_kind);
  put_u32(header + 8, static_cast<uint32_t>(length));
  put_u32(header + 12, 0);
  put_u32(header + 16, work.format);
  put_u32(header + 20, 0);
  put_u32(header + 24, work.width);
  put_u32(header + 28, work.height);
  put_u32(header + 32, static_cast<uint32_t>(length));
  put_u32(header + 36, 0xDEADBEEF);
  return glue_fwrite(work.context, header, 1, sizeof header, work.output) == sizeof header;
}

}  // namespace

int jpeg_store_pixel(uint8_t* pixel, uint32_t format, uint8_t r, uint8_t g, uint8_t b) {
  if (pixel == nullptr) return kplix_invalid;
  switch (format) {
    case kplix_format_rgb565: {
      const uint16_t value = rgb565_of(r, g, b);
      std::memcpy(pixel, &value, sizeof value);
      return 0;
    }
    case kplix_format_bgr888:
      pixel[0] = b;
      pixel[1] = g;
      pixel[2] = r;
      return 0;
    case kplix_format_rgba8888:
      pixel[0] = r;
      pixel[1] = g;
      pixel[2] = b;
      pixel[3] = 255;
      return 0;
    default:
      log_line("You passed an invalid output format to the JPEG decoder");
      return kplix_invalid;
  }
}

int load_jpeg_file(PlixCache* cache, const void* source, int kind, PlixLoadOutput* out) {
  if (cache == nullptr || source == nullptr || out == nullptr) return kplix_invalid;
  PlixContext* context = cache->context;
  auto* work = static_cast<JpegWork*>(glue_calloc(context, kplix_pool_images, 1, sizeof(JpegWork)));
  if (work == nullptr) return kplix_no_memory;
  FILE* file = kind == kplix_source_memory ? nullptr : static_cast<FILE*>(const_cast<void*>(source));
  const auto* memory = kind == kplix_source_memory ? static_cast<const PlixMemorySource*>(source) : nullptr;
  int status = decode_start(*work, context, file, memory, kplix_format_rgb565);
  if (status == 0) {
    const uint64_t bytes = uint64_t{work->stride} * work->height;
    if (out->buffer == nullptr || out->capacity < bytes) {
      void* grown = glue_realloc(context, kplix_pool_images, out->buffer, static_cast<size_t>(bytes));
      if (grown == nullptr) {
        status = kplix_no_memory;
      } else {
        out->buffer = static_cast<uint8_t*>(grown);
        out->capacity = static_cast<uint32_t>(bytes);
      }
    }
  }
  work->pixels = out->buffer;
  int rows = status == 0 ? 1 : 0;
  while (rows > 0) {
    rows = decode_band(*work);
    if (rows < 0) status = -rows;
  }
  if (status == 0) status = decode_finish(*work);
  destroy_decoder(*work);
  if (status != 0) {
    glue_report_error(__FILE__, __LINE__, status, "jpeg_save_to_file returned Non-zero", nullptr, nullptr);
  } else {
    out->format = kplix_format_rgb565;
    out->origin = 0;
    out->width = work->width;
    out->height = work->height;
    out->data_length = static_cast<uint32_t>(uint64_t{work->stride} * work->height);
  }
  glue_free(context, work);
  return status;
}

size_t jpeg_work_size() { return sizeof(JpegWork); }

int jpeg_convert_begin(void* work_memory, PlixContext* context, const char* jpeg_path,
                       const char* output_path) {
  if (work_memory == nullptr || context == nullptr || jpeg_path == nullptr || output_path == nullptr ||
      reinterpret_cast<uintptr_t>(work_memory) % alignof(JpegWork) != 0) {
    return glue_error(kplix_invalid);
  }
  std::memset(work_memory, 0, sizeof(JpegWork));
  JpegWork& work = *static_cast<JpegWork*>(work_memory);
  work.context = context;
  if (std::strlen(output_path) >= path_size || !make_temp_path(output_path, work.temp_path)) {
    work.temp_path[0] = '\0';
    return convert_failed(work, kplix_invalid);
  }
  std::memcpy(work.output_path, output_path, std::strlen(output_path) + 1);
  work.input = glue_fopen(context, jpeg_path, "rb");
  if (work.input == nullptr) {
    work.temp_path[0] = '\0';  // nothing was made yet
    return convert_failed(work, kplix_invalid);
  }
  work.output = glue_fopen(context, work.temp_path, "wb");
  if (work.output == nullptr) {
    work.temp_path[0] = '\0';
    return convert_failed(work, kplix_invalid);
  }
  if (const int status = decode_start(work, context, work.input, nullptr, kplix_format_rgb565)) {
    return convert_failed(work, status);
  }
  work.pixels = static_cast<uint8_t*>(glue_malloc(context, kplix_pool_images, work.stride * band_rows));
  if (work.pixels == nullptr) return convert_failed(work, kplix_no_memory);
  // The header goes first: the size of the data is known from the image's header, and the
  // file only takes its name once the data behind it is complete.
  if (!write_header(work)) return convert_failed(work, kplix_invalid);
  work.magic = running_magic;
  return status_continue;
}

int jpeg_convert_step(void* work_memory) {
  JpegWork* job = running(work_memory);
  if (job == nullptr) {
    glue_report_error(__FILE__, __LINE__, kplix_invalid, "jpeg_save_to_file returned Non-zero", nullptr,
                      nullptr);
    return kplix_invalid;
  }
  JpegWork& work = *job;
  const int rows = decode_band(work);
  if (rows < 0) return convert_failed(work, -rows);
  if (rows > 0) {
    const size_t bytes = static_cast<size_t>(rows) * work.stride;
    if (glue_fwrite(work.context, work.pixels, 1, bytes, work.output) != bytes) {
      return convert_failed(work, kplix_invalid);
    }
  }
  if (work.row < work.height) return status_continue;
  if (const int status = decode_finish(work)) return convert_failed(work, status);
  destroy_decoder(work);
  static_cast<void>(glue_fclose(work.context, work.input));
  work.input = nullptr;
  FILE* output = work.output;
  work.output = nullptr;
  if (glue_fclose(work.context, output) != 0 ||
      glue_rename(work.context, work.temp_path, work.output_path) != 0) {
    // The temporary file may still be there; convert_failed removes it.
    return convert_failed(work, kplix_invalid);
  }
  glue_free(work.context, work.pixels);
  work.pixels = nullptr;
  work.magic = 0;
  return 0;
}

int jpeg_convert_abort(void* work_memory) {
  JpegWork* job = running(work_memory);
  if (job == nullptr) return kplix_invalid;
  JpegWork& work = *job;
  destroy_decoder(work);
  if (work.input != nullptr) static_cast<void>(glue_fclose(work.context, work.input));
  if (work.output != nullptr) static_cast<void>(glue_fclose(work.context, work.output));
  static_cast<void>(glue_unlink(work.context, work.temp_path));
  glue_free(work.context, work.pixels);
  std::memset(&work, 0, sizeof work);
  return 0;
}

int jpeg_convert_to_txi(PlixContext* context, const char* jpeg_path, const char* output_path) {
  void* work = glue_malloc(context, kplix_pool_images, jpeg_work_size());
  if (work == nullptr) {
    glue_report_error(__FILE__, __LINE__, kplix_no_memory, "jpeg_save_to_file returned Non-zero", nullptr,
                      nullptr);
    return kplix_no_memory;
  }
  int status = jpeg_convert_begin(work, context, jpeg_path, output_path);
  while (status == status_continue) status = jpeg_convert_step(work);
  glue_free(context, work);
  return status;
}
