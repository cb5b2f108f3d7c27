#pragma once
// JPEG images for the widget library: the resource cache's loader (type 5, through
// load_jpeg_file in cache_loaders.h) and the conversion of a JPEG file into a texture-info
// (".txi") file, in one call or one band of rows per step so that a caller can spread it over
// several turns of its loop. Both decode with libjpeg-turbo, one decoder per load or
// conversion, into 16-bit RGB 5-6-5 (white 0xFFFF, (128, 128, 128) 0x7BEF).
//
// JPEG files are untrusted. Progressive files are refused; images are at most 8192 x 8192;
// a corrupt or truncated file (a short read is a failure, never a made-up end marker) gives
// 22. The decoder's errors come back through our own handler by longjmp: the frames it jumps
// across hold plain data only.
//
// Log lines: "jpeg_decode_init() failed with status %u" (with "Progressive JPEG files are not
// supported." for a progressive file), "jpeg_decode_mcu() failed with status %u"; a failed
// load or conversion reports "jpeg_save_to_file returned Non-zero".

#include <cstddef>
#include <cstdint>

struct PlixContext;

// The decoder's statuses in the log lines.
enum PlixJpegStatus : unsigned {
  kplix_jpeg_read_failed = 33,   // the file ended early or could not be read
  kplix_jpeg_corrupt = 34,       // the decoder refused the data
  kplix_jpeg_too_large = 35,     // wider or taller than 8192 pixels, or empty
  kplix_jpeg_unsupported = 36,   // neither gray nor three colour components
  kplix_jpeg_progressive = 37,
};

inline constexpr uint32_t kplix_jpeg_max_dimension = 8192;

// Stores one pixel of (r, g, b) in the format: 0x1100565 (r * 31 / 255 << 11 | g * 63 / 255
// << 5 | b * 31 / 255), 0x1180888 (bytes b, g, r) or 0x208888 (bytes r, g, b, 255). 0, or 22
// for another format ("You passed an invalid output format to the JPEG decoder" logged).
int jpeg_store_pixel(uint8_t* pixel, uint32_t format, uint8_t r, uint8_t g, uint8_t b);

// The bytes a caller reserves for a conversion's work record (suitably aligned, as from
// glue_malloc).
size_t jpeg_work_size();
// Opens the JPEG and starts decoding it for output_path: 11 while rows remain (call
// jpeg_convert_step), else the final result as jpeg_convert_step gives it. 22 for null
// arguments, a misaligned work record, files that cannot be opened or a refused image; 12 out
// of memory. The file appears at output_path only once it is complete.
int jpeg_convert_begin(void* work, PlixContext* context, const char* jpeg_path,
                       const char* output_path);
// Decodes the next band of rows: 11 while more remain; 0 once the texture-info file is
// written; 22 when decoding or writing failed (no output file is left) or the work record is
// not a running conversion.
int jpeg_convert_step(void* work);
// Gives up a running conversion: closes and removes what it made. 0; 22 when the work record
// is not a running conversion.
int jpeg_convert_abort(void* work);
// begin and steps in one call, with a work record of its own: 0, 22 or 12.
int jpeg_convert_to_txi(PlixContext* context, const char* jpeg_path, const char* output_path);
