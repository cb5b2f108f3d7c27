/*
 * Fills cache entries from files. load_into_entry takes the entry's old buffer away under the
 * cache lock, loads without the lock, and puts the result into the entry under the lock again. In
 * between it picks a loader by file extension, and load_file_by_type opens the file and runs that
 * loader. The loaders here take an open file or a block of memory and write to a PlixLoadOutput,
 * growing its buffer through reserve. That output owns the buffer until the entry takes it over;
 * when a load fails, load_into_entry frees it, not the loader.
 */
#include "plix/cache/cache_loaders.h"

#include <cerrno>
#include <cstring>

#include "plix/cache/resource_cache.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/lib/plixlib.h"

namespace {

// Counts the terminating zero, so the longest path has 255 characters.
constexpr size_t path_size = 256;
// The amount by which load_binary_file grows its buffer when a read fills it.
constexpr uint32_t binary_step = 20000;
constexpr uint32_t max_dimension = 65535;
// Entry lengths are 32-bit; a buffer never reaches 4 GiB.
constexpr uint64_t max_buffer = 0xFFFFFFF0u;

// Closes the loader's file on every path.
class [[nodiscard]] OpenFile {
 public:
  OpenFile(PlixContext* context, FILE* file) : m_context(context), m_file(file) {}
  ~OpenFile() {
    if (m_file != nullptr) static_cast<void>(glue_fclose(m_context, m_file));
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  FILE* get() const { return m_file; }

 private:
  PlixContext* m_context;
  FILE* m_file;
};

// Copied byte by byte because the header is a plain byte array, with no alignment promised for a
// 32-bit read.
uint32_t read_u32(const uint8_t* p) {
  uint32_t value = 0;
  std::memcpy(&value, p, sizeof value);  // the file is little-endian, like this host
  return value;
}

bool ends_with(const char* text, const char* suffix) {
  const size_t length = std::strlen(text);
  const size_t suffix_length = std::strlen(suffix);
  // The length test comes first; without it a short text would make the pointer start before the
  // text.
  return length >= suffix_length && std::strcmp(text + length - suffix_length, suffix) == 0;
}

// Makes sure out->buffer holds at least `size` bytes (pool `tag`): 0 or 12.
int reserve(PlixCache* cache, int tag, uint64_t size, PlixLoadOutput* out) {
  // Capacity is kept in 32 bits, so larger sizes are turned down before the casts below could cut
  // them.
  if (size > max_buffer) return kplix_invalid;
  if (out->buffer != nullptr && out->capacity >= size) return 0;
  // The output is changed only after the call succeeds, so on failure it still names the old block
  // for the caller to free. load_binary_file needs the bytes already read to survive the growth.
  void* grown = glue_realloc(cache->context, tag, out->buffer, static_cast<size_t>(size));
  if (grown == nullptr) return kplix_no_memory;
  out->buffer = static_cast<uint8_t*>(grown);
  out->capacity = static_cast<uint32_t>(size);
  return 0;
}

// load_txi_file lets through just these formats, so the bits per pixel taken from the format word
// are those of a known layout.
bool known_pixel_format(uint32_t format) {
  switch (format) {
    case kplix_format_gray8:
    case kplix_format_rgb565:
    case kplix_format_bgr888:
    case kplix_format_argb4444:
    case kplix_format_rgba8888:
    case kplix_format_rgba8888_b:
    case kplix_format_rgba8888_c:
      return true;
    default:
      return false;
  }
}

// A null result tells the loaders that the source is an open file instead.
const PlixMemorySource* memory_of(const void* source, int kind) {
  return kind == kplix_source_memory ? static_cast<const PlixMemorySource*>(source) : nullptr;
}

// The pixel value of the nine-patch marker at (x, y), and the marker of the format.
uint32_t pixel_at(const uint8_t* data, uint64_t stride, uint32_t bytes_per_pixel, uint32_t x,
                  uint32_t y) {
  // With a stride of 16 and 4 bytes per pixel, the pixel at (3, 2) starts at byte 2 * 16 + 3 * 4 =
  // 44.
  const uint8_t* p = data + y * stride + static_cast<uint64_t>(x) * bytes_per_pixel;
  // Starts at zero because narrow formats fill only the low bytes, and the rest must be zero for
  // the comparison with the marker. A pixel may have at most 4 bytes.
  uint32_t value = 0;
  std::memcpy(&value, p, bytes_per_pixel);
  return value;
}

// The marker is black, at full alpha where the format has alpha and plain zero where it has none.
bool marker_of(uint32_t format, uint32_t* out_marker) {
  switch (format) {
    case kplix_format_gray8:
    case kplix_format_rgb565:
    case kplix_format_bgr888: *out_marker = 0; return true;
    case kplix_format_argb4444: *out_marker = 0xF000; return true;
    case kplix_format_rgba8888:
    case kplix_format_rgba8888_b:
    case kplix_format_rgba8888_c: *out_marker = 0xFF000000u; return true;
    default: return false;
  }
}

// Margins along one edge: pixels before the marker run and after it. False when either is
// missing.
template <typename PixelAt>
bool margins_along(uint32_t count, uint32_t marker, PixelAt pixel, uint32_t* out_before,
                   uint32_t* out_after) {
  // Finds the first run of marker pixels. In a row of 10 with markers at 3 to 6, three pixels lie
  // before the run and three after it. A second run further on simply counts as part of the pixels
  // after.
  uint32_t i = 0;
  while (i < count && pixel(i) != marker) ++i;
  const uint32_t before = i;
  while (i < count && pixel(i) == marker) ++i;
  const uint32_t after = count - i;
  // Fails when the corner pixel is a marker, when the run reaches the end, or when there is no
  // marker at all.
  if (before < 1 || after < 1 || before == count) return false;
  *out_before = before;
  *out_after = after;
  return true;
}

// Stored margins (less one), or false for a format without a marker or a missing margin.
bool nine_patch_margins(const PlixLoadOutput& out, uint8_t margins[4]) {
  uint32_t marker = 0;
  if (!marker_of(out.format, &marker)) return false;
  const uint32_t bytes_per_pixel = ((out.format >> 16) & 0xFF) / 8;
  const uint64_t stride = image_stride(out.format, out.origin, out.width);
  // The stored picture has extra pixels at the left and top, counted by origin, so a width of 10
  // with an origin of 1 makes 11 columns.
  const uint32_t columns = out.origin + out.width;
  const uint32_t rows = out.origin + out.height;
  const uint8_t* data = out.buffer;
  uint32_t left = 0;
  uint32_t right = 0;
  uint32_t top = 0;
  uint32_t bottom = 0;
  // The top row gives the left and right margins, the first column the top and bottom ones.
  if (!margins_along(columns, marker,
                     [&](uint32_t x) { return pixel_at(data, stride, bytes_per_pixel, x, 0); },
                     &left, &right) ||
      !margins_along(rows, marker,
                     [&](uint32_t y) { return pixel_at(data, stride, bytes_per_pixel, 0, y); },
                     &top, &bottom)) {
    return false;
  }
  // Takes one off for the border pixel and caps the result to fit a byte: 3 becomes 2, and 400
  // becomes 255. margins_along has made sure of at least 1, so the subtraction cannot wrap.
  const auto stored = [](uint32_t margin) {
    return static_cast<uint8_t>(margin - 1 > 255 ? 255 : margin - 1);
  };
  // Stored in the order top, bottom, left, right.
  margins[0] = stored(top);
  margins[1] = stored(bottom);
  margins[2] = stored(left);
  margins[3] = stored(right);
  return true;
}

// The path a loader opens: absolute paths as they are, others below the file-system root.
// 0, or 7 when it does not fit.
int full_path(PlixContext* context, const char* path, char (&out)[path_size]) {
  // Web addresses, a leading slash or backslash, and a colon in second place, as after a drive
  // letter, count as absolute. The first character is tested before the second is read, so an
  // empty path is not read past its end.
  const bool absolute = std::strncmp(path, "http://", 7) == 0 ||
                        std::strncmp(path, "https://", 8) == 0 || path[0] == '/' ||
                        path[0] == '\\' || (path[0] != '\0' && path[1] == ':');
  out[0] = '\0';
  if (!absolute && glue_get_root_path(context, out, sizeof out) != 0) return kplix_does_not_fit;
  const size_t used = std::strlen(out);
  const size_t length = std::strlen(path);
  // An exact fit is refused, because the terminating zero needs a place too. Root and path are
  // joined with no separator in between.
  if (used + length >= sizeof out) return kplix_does_not_fit;
  std::memcpy(out + used, path, length + 1);
  return 0;
}

int append_suffix(const char* path, const char* suffix, char (&out)[path_size]) {
  const size_t length = std::strlen(path);
  const size_t suffix_length = std::strlen(suffix);
  if (length + suffix_length >= sizeof out) return kplix_does_not_fit;
  std::memcpy(out, path, length);
  std::memcpy(out + length, suffix, suffix_length + 1);
  return 0;
}

}  // namespace

// Bytes per row, rounded up to a multiple of 4. The bits per pixel sit in bits 16 to 23 of the
// format. For 24 bits, an origin of 1 and a width of 10: 11 * 24 = 264 bits, which take 9 words or
// 36 bytes.
uint64_t image_stride(uint32_t format, uint32_t origin, uint32_t width) {
  const uint64_t bits = (format >> 16) & 0xFF;
  return ((static_cast<uint64_t>(origin) + width) * bits + 31) / 32 * 4;
}

// The origin adds rows as well as columns: a height of 10 with an origin of 1 and a stride of 36
// takes 11 * 36 = 396 bytes. The 64-bit sum lets load_txi_file compare it with the header's length
// without wrapping.
uint64_t image_bytes(uint32_t format, uint32_t origin, uint32_t width, uint32_t height) {
  return image_stride(format, origin, width) * (static_cast<uint64_t>(origin) + height);
}

// The text is given a terminating zero that data_length does not count, so an empty file still has
// a one-byte buffer.
int load_text_file(PlixCache* cache, const void* source, int kind, PlixLoadOutput* out) {
  if (cache == nullptr || source == nullptr || out == nullptr) return kplix_invalid;
  out->format = kplix_format_text;
  out->origin = 0;
  out->width = 0;
  out->height = 0;
  if (const PlixMemorySource* memory = memory_of(source, kind)) {
    const uint64_t length = memory->length;
    if (const int status = reserve(cache, kplix_pool_text_files, length + 1, out)) return status;
    // An empty source may have no bytes pointer, and memcpy must not be given a null one even for
    // zero bytes.
    if (length != 0) std::memcpy(out->buffer, memory->bytes, static_cast<size_t>(length));
    out->buffer[length] = '\0';
    out->data_length = static_cast<uint32_t>(length);
    return 0;
  }
  FILE* file = static_cast<FILE*>(const_cast<void*>(source));
  const int64_t size = glue_file_size(cache->context, file);
  // Sizes at the limit are refused too, so adding one for the zero stays within it.
  if (size < 0 || static_cast<uint64_t>(size) >= max_buffer) return kplix_invalid;
  if (const int status = reserve(cache, kplix_pool_text_files, static_cast<uint64_t>(size) + 1, out)) {
    return status;
  }
  const size_t wanted = static_cast<size_t>(size);
  // The size was taken beforehand, so a shorter read means the text is incomplete and the load
  // fails.
  if (glue_fread(cache->context, out->buffer, 1, wanted, file) != wanted) return kplix_invalid;
  out->buffer[wanted] = '\0';
  out->data_length = static_cast<uint32_t>(wanted);
  return 0;
}

// Reads a file in steps without asking for its size first, and adds an uncounted terminating zero
// as the text loader does.
int load_binary_file(PlixCache* cache, const void* source, int kind, PlixLoadOutput* out) {
  if (cache == nullptr || source == nullptr || out == nullptr) return kplix_invalid;
  out->format = kplix_format_binary;
  out->origin = 0;
  out->width = 0;
  out->height = 0;
  if (const PlixMemorySource* memory = memory_of(source, kind)) {
    if (const int status = reserve(cache, kplix_pool_rows, memory->length + 1, out)) return status;
    if (memory->length != 0) std::memcpy(out->buffer, memory->bytes, memory->length);
    out->buffer[memory->length] = '\0';
    out->data_length = static_cast<uint32_t>(memory->length);
    return 0;
  }
  FILE* file = static_cast<FILE*>(const_cast<void*>(source));
  if (const int status = reserve(cache, kplix_pool_rows, binary_step, out)) return status;
  uint64_t total = 0;
  for (;;) {
    // One byte is held back for the zero. From a fresh buffer of 20000 the first read asks for
    // 19999 bytes, and after growing to 40000 the second asks for 20000. A reused larger buffer
    // gives a longer first read.
    const size_t space = static_cast<size_t>(out->capacity - 1 - total);
    const size_t got = glue_fread(cache->context, out->buffer + total, 1, space, file);
    total += got;
    // A read shorter than asked ends the loop. A file of exactly 19999 bytes fills the first read,
    // and the next one returns 0.
    if (got != space) break;
    // The read filled the free space: there may be more.
    if (const int status = reserve(cache, kplix_pool_rows, uint64_t{out->capacity} + binary_step, out)) {
      return status;
    }
  }
  out->buffer[total] = '\0';
  out->data_length = static_cast<uint32_t>(total);
  return 0;
}

// Checks the header completely before reserving memory, so a bad one costs no allocation, and sets
// the picture's fields only once the data has been read.
int load_txi_file(PlixCache* cache, const void* source, int kind, PlixLoadOutput* out) {
  if (cache == nullptr || source == nullptr || out == nullptr) return kplix_invalid;
  const PlixMemorySource* memory = memory_of(source, kind);
  FILE* file = memory == nullptr ? static_cast<FILE*>(const_cast<void*>(source)) : nullptr;
  uint8_t header[kplix_txi_header_size];
  if (memory != nullptr) {
    if (memory->length < sizeof header) return kplix_invalid;
    std::memcpy(header, memory->bytes, sizeof header);
  } else if (glue_fread(cache->context, header, 1, sizeof header, file) != sizeof header) {
    return kplix_invalid;
  }
  if (read_u32(header) != kplix_txi_magic || read_u32(header + 4) != kplix_txi_kind) {
    return kplix_invalid;
  }
  const uint32_t offset_word = read_u32(header + 12);
  const uint32_t format = read_u32(header + 16);
  const uint32_t origin = read_u32(header + 20);
  const uint32_t width = read_u32(header + 24);
  const uint32_t height = read_u32(header + 28);
  const uint32_t length = read_u32(header + 32);
  // The header decides how much is read and how the rows are walked: it must describe a real
  // picture whose rows all lie in the data, and the data must lie in the file.
  if (!known_pixel_format(format) || width < 1 || width > max_dimension || height < 1 ||
      height > max_dimension || origin > max_dimension ||
      length < image_bytes(format, origin, width, height)) {
    return kplix_invalid;
  }
  // An offset of 0 means the data follows the header directly.
  const uint64_t data_offset =
      offset_word == 0 || offset_word == kplix_txi_header_size ? kplix_txi_header_size : offset_word;
  if (memory != nullptr) {
    // The source is known to hold a header by now, so the subtraction cannot wrap.
    if (memory->length - sizeof header < length) return kplix_invalid;
  } else {
    const int64_t file_size = glue_file_size(cache->context, file);
    // Both values fit 32 bits and are added in 64, so a huge offset cannot wrap round to look
    // small.
    if (file_size < 0 || data_offset + length > static_cast<uint64_t>(file_size)) {
      return kplix_invalid;
    }
  }
  if (const int status = reserve(cache, kplix_pool_images, length, out)) return status;
  if (memory != nullptr) {
    std::memcpy(out->buffer, memory->bytes + sizeof header, length);
  } else {
    // Reading the header left the file at this position already, so a seek is needed only for
    // another offset.
    if (data_offset != kplix_txi_header_size &&
        glue_fseek(cache->context, file, static_cast<long>(data_offset), SEEK_SET) != 0) {
      return kplix_invalid;
    }
    // Cleared so that an old error is not blamed on this read. A file that merely ends early sets
    // none and is reported as invalid.
    errno = 0;
    if (glue_fread(cache->context, out->buffer, 1, length, file) != length) {
      const int error = glue_errno();
      return error != 0 ? error : kplix_invalid;
    }
  }
  out->format = format;
  out->origin = origin;
  out->width = width;
  out->height = height;
  out->data_length = length;
  return 0;
}

// Opens the path and runs the loader for the type. A report of 0 keeps a failed open silent, for
// files that need not exist; an unknown type is reported regardless.
int load_file_by_type(PlixCache* cache, const char* path, int type, int report,
                      PlixLoadOutput* out) {
  if (cache == nullptr || path == nullptr || out == nullptr) return glue_error(kplix_invalid);
  int (*loader)(PlixCache*, const void*, int, PlixLoadOutput*) = nullptr;
  switch (type) {
    case kplix_load_text: loader = load_text_file; break;
    case kplix_load_binary: loader = load_binary_file; break;
    case kplix_load_png: loader = load_png_file; break;
    case kplix_load_jpeg: loader = load_jpeg_file; break;
    case kplix_load_txi: loader = load_txi_file; break;
    default: break;
  }
  if (loader == nullptr) {
    return glue_report_error(__FILE__, __LINE__, kplix_invalid, "Invalid file type", path, nullptr);
  }
  // A closing or flushing cache opens no file.
  if (cache->state != kplix_cache_ready) return kplix_bad_state;
  errno = 0;
  OpenFile file(cache->context, glue_fopen(cache->context, path, "rb"));
  if (file.get() == nullptr) {
    // Falls back to "not found" when the system gives no reason, so a failed open cannot return 0
    // and pass for success.
    const int error = glue_errno() != 0 ? glue_errno() : kplix_not_found;
    // The state is read again because the cache may have begun to close during the open, and then
    // the failure is not worth a report.
    if (report != 0 && cache->state == kplix_cache_ready) {
      glue_report_error(__FILE__, __LINE__, error, "Invalid path", path, nullptr);
    }
    return error;
  }
  return loader(cache, file.get(), kplix_source_file, out);
}

int load_into_entry(PlixCacheEntry* entry, const char* path) {
  if (entry == nullptr || entry->cache == nullptr || path == nullptr) {
    return glue_error(kplix_invalid);
  }
  PlixCache* cache = entry->cache;
  PlixLoadOutput out{};
  {
    if (cache_lock(cache) != 0) return kplix_invalid;
    // The extra reference covers the time the load runs without the lock and is given back after
    // the lock is taken again.
    ++entry->references;
    // The entry's buffer is reused by the loader; its results are cleared meanwhile.
    if (entry->mapping != 0) {
      // Mapped data is not a buffer the loaders could grow, so it is released and the output
      // starts with none.
      static_cast<void>(glue_release_resource(cache->context, entry->mapping));
    } else {
      out.buffer = entry->data;
      out.capacity = entry->capacity;
    }
    // Must come before the capacity is set to zero, or the total would keep counting the old
    // buffer. The new capacity is added at the end.
    cache->total_bytes -= entry->capacity;
    // From here the output alone owns the old buffer. Others who look at the entry during the load
    // find it empty instead of half written.
    entry->data = nullptr;
    entry->capacity = 0;
    entry->mapping = 0;
    entry->format = 0;
    entry->origin = 0;
    entry->width = 0;
    entry->height = 0;
    entry->data_length = 0;
    std::memset(entry->nine_patch, 0, sizeof entry->nine_patch);
    static_cast<void>(cache_unlock(cache));
  }

  char full[path_size];
  int status = full_path(cache->context, path, full);
  if (status != 0) {
    glue_report_error(__FILE__, __LINE__, status, "Invalid path", path, nullptr);
  } else {
    // The last dot of the whole path decides, and case matters. "/a.b/c" yields ".b/c", which
    // matches nothing and is loaded as text, as is ".PNG".
    const char* dot = std::strrchr(full, '.');
    const char* extension = dot != nullptr ? dot : "";
    char companion[path_size];
    if (std::strcmp(extension, ".png") == 0) {
      // The texture info next to the picture, "x.png.txi" for "x.png", is tried first and
      // silently. On failure of any kind the picture itself is decoded, reusing whatever buffer
      // the first try left.
      status = append_suffix(full, ".txi", companion) == 0
                   ? load_file_by_type(cache, companion, kplix_load_txi, 0, &out)
                   : kplix_does_not_fit;
      if (status != 0) status = load_file_by_type(cache, full, kplix_load_png, 1, &out);
    } else if (std::strcmp(extension, ".bmp") == 0) {
      status = append_suffix(full, ".txi", companion) == 0
                   ? load_file_by_type(cache, companion, kplix_load_txi, 0, &out)
                   : kplix_does_not_fit;
      // A BMP file itself is not decoded: without its texture info it is an invalid type.
      if (status != 0) status = load_file_by_type(cache, full, 0, 1, &out);
    } else if (std::strcmp(extension, ".jpg") == 0 || std::strcmp(extension, ".jpeg") == 0) {
      status = load_file_by_type(cache, full, kplix_load_jpeg, 1, &out);
    } else if (std::strcmp(extension, ".txi") == 0) {
      status = load_file_by_type(cache, full, kplix_load_txi, 1, &out);
    } else if (std::strcmp(extension, ".ttf") == 0) {
      status = load_file_by_type(cache, full, kplix_load_binary, 1, &out);
    } else {
      status = load_file_by_type(cache, full, kplix_load_text, 1, &out);
    }
  }

  uint8_t margins[4] = {};
  // Files named as nine-patches must carry marker pixels. A bad one is reported, yet the load
  // still succeeds and the entry gets zero margins.
  if (status == 0 && out.buffer != nullptr && out.data_length > 0 && out.width > 0 &&
      out.height > 0 && (ends_with(path, ".9.png") || ends_with(path, ".9.png.txi")) &&
      !nine_patch_margins(out, margins)) {
    glue_report_error(__FILE__, __LINE__, kplix_invalid, "Invalid 9-patch file", path, nullptr);
    std::memset(margins, 0, sizeof margins);
  }

  if (cache_lock(cache) != 0) {
    // Without the lock the entry cannot take the buffer over, so it is freed here.
    glue_free(cache->context, out.buffer);
    return kplix_invalid;
  }
  if (entry->references > 0) --entry->references;
  entry->loading_mode = 0;
  // On failure the entry stays empty, as the first step left it, and its generation does not
  // change.
  if (status != 0) {
    static_cast<void>(cache_unlock(cache));
    glue_free(cache->context, out.buffer);
    return status;
  }
  ++entry->generation;
  entry->format = out.format;
  entry->origin = out.origin;
  std::memcpy(entry->nine_patch, margins, sizeof margins);
  // The entry keeps 16 bits; load_txi_file's limit of 65535 on both sides fits exactly.
  entry->width = static_cast<uint16_t>(out.width);
  entry->height = static_cast<uint16_t>(out.height);
  entry->data_length = out.data_length;
  entry->capacity = out.capacity;
  entry->mapping = 0;
  // Ownership of the buffer passes to the entry, so it must not be freed here any more.
  entry->data = out.buffer;
  // Counts the capacity and not the data length, to match what the next load of this entry
  // subtracts.
  cache->total_bytes += out.capacity;
  static_cast<void>(cache_unlock(cache));
  return 0;
}
