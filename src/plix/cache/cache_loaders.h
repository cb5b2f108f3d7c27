#pragma once
// The file loaders of the resource cache: the loader is chosen by the file's extension, a
// texture-info companion (".txi") is preferred for PNG and BMP images, the result goes into a
// buffer that the entry keeps and reuses, and the nine-patch margins of ".9.png" images are
// read from the picture's first row and column.
//
// Files are untrusted: headers are checked (sizes 1..65,535, known formats, data inside the
// file and covering every row) before anything is read into the buffer; failures give 22,
// 12 out of memory, 7 for a path that does not fit, or the file system's error number.

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct PlixCache;
struct PlixCacheEntry;

// Pixel format words: bits 16..23 give the bits per pixel.
inline constexpr uint32_t kplix_format_text = 1;
inline constexpr uint32_t kplix_format_binary = 2;
inline constexpr uint32_t kplix_format_gray8 = 0x80008;
inline constexpr uint32_t kplix_format_rgb565 = 0x1100565;
inline constexpr uint32_t kplix_format_bgr888 = 0x1180888;
inline constexpr uint32_t kplix_format_argb4444 = 0x1104444;
inline constexpr uint32_t kplix_format_rgba8888 = 0x208888;
inline constexpr uint32_t kplix_format_rgba8888_b = 0x1208888;
inline constexpr uint32_t kplix_format_rgba8888_c = 0x2208888;

// Loader type codes.
enum PlixLoaderType : int {
  kplix_load_text = 1,
  kplix_load_binary = 2,
  kplix_load_png = 4,
  kplix_load_jpeg = 5,
  kplix_load_txi = 6,
};

// Where a loader reads from.
enum PlixSourceKind : int {
  kplix_source_file = 1,    // source is a FILE*
  kplix_source_memory = 3,  // source is a PlixMemorySource*
};

struct PlixMemorySource {
  const uint8_t* bytes;
  size_t length;
};

// What a loader produces; capacity and buffer come in as the buffer to reuse and go out as the
// buffer holding the data (grown with glue_realloc when needed).
struct PlixLoadOutput {
  uint32_t format;
  uint32_t origin;
  uint32_t width;
  uint32_t height;
  uint32_t data_length;
  uint32_t capacity;
  uint8_t* buffer;
};

inline constexpr uint32_t kplix_txi_header_size = 40;
inline constexpr uint32_t kplix_txi_magic = 0x0A697874;
inline constexpr uint32_t kplix_txi_kind = 0x20000028;

// Loads the file of an entry that load_cache_entry has taken and referenced: 0 or an error.
int load_into_entry(PlixCacheEntry* entry, const char* path);
// Opens path ("rb") and runs the loader of the type; report 0 keeps failures quiet.
int load_file_by_type(PlixCache* cache, const char* path, int type, int report,
                      PlixLoadOutput* out);

int load_text_file(PlixCache* cache, const void* source, int kind, PlixLoadOutput* out);
int load_binary_file(PlixCache* cache, const void* source, int kind, PlixLoadOutput* out);
int load_txi_file(PlixCache* cache, const void* source, int kind, PlixLoadOutput* out);
int load_png_file(PlixCache* cache, const void* source, int kind, PlixLoadOutput* out);
// Baseline JPEG into RGB 5-6-5 (plix/cache/jpeg_loader.h).
int load_jpeg_file(PlixCache* cache, const void* source, int kind, PlixLoadOutput* out);

// Row stride in bytes and the bytes of all rows of an image, in 64 bits: 0 for a format
// without pixels.
uint64_t image_stride(uint32_t format, uint32_t origin, uint32_t width);
uint64_t image_bytes(uint32_t format, uint32_t origin, uint32_t width, uint32_t height);
