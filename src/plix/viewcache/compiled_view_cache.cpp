/*
 * Saves a view's element store as one file and fills an empty store from such a file, falling back
 * to the markup parser. read_view_store drives a load: it resets the store, tries
 * read_compiled_view_file, and on a refusal resets again, runs parse_file and hands an error-free
 * result to save_view_cache. Saving goes through write_compiled, whose byte layout the reader
 * expects exactly, so the two must change together. mem.last_error links the halves: it is cleared
 * before the parse, and a nonzero value afterwards keeps the result out of the cache.
 */
#include "plix/viewcache/compiled_view_cache.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>

#include "base/fs/vfs.h"
#include "base/fs/vfs_tree.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/schema.h"
#include "plix/model/store_image.h"
#include "plix/svgml/svgml_parser.h"

using namespace zv::plix;

namespace {

constexpr uint32_t min_element_size = 24;  // a usable file holds more than one bare header

bool usable(const svgml* view) { return view != nullptr && view->mem != nullptr; }

bool write_all(PlixContext* context, FILE* file, const void* data, size_t size) {
  return size == 0 || glue_fwrite(context, data, 1, size, file) == size;
}

// Writes the file and tells whether every byte went out.
bool write_compiled(svgml* view, FILE* file) {
  const svgmlumem& mem = *view->mem;
  PlixContext* context = view->context;
  uint8_t header[store_image_header_size];
  store_u32(header, store_image_magic);
  store_u32(header + 4, schema_fingerprint());
  store_u32(header + 8, mem.rom_size + mem.ram_used);
  store_u32(header + 12, view->end - view->first);
  bool ok = write_all(context, file, header, sizeof header);
  // Once a write fails, ok stays false and the remaining writes are skipped, so a true result
  // means the complete file went out.
  for (const auto& buffer : mem.buffers) ok = ok && write_all(context, file, buffer->data, buffer->length);
  // ROM names go before RAM names because the reader puts the whole block back as one RAM name
  // area in this order.
  ok = ok && write_all(context, file, mem.rom_names, mem.rom_size);
  ok = ok && write_all(context, file, mem.ram_names.get(), mem.ram_used);
  return ok;
}

// The bytes left from the current position; -1 when a position cannot be read.
long remaining_bytes(PlixContext* context, FILE* file) {
  // Measures by seeking to the end and then back, so the caller's next read starts where it would
  // have without this call.
  const long at = glue_ftell(context, file);
  if (at < 0 || glue_fseek(context, file, 0, SEEK_END) != 0) return -1;
  const long end = glue_ftell(context, file);
  if (end < at || glue_fseek(context, file, at, SEEK_SET) != 0) return -1;
  return end - at;
}

bool ensure_cache_directory() {
  struct stat status {};
  if (zv_vfs_stat_checked(cache_directory, &status) == 0) return S_ISDIR(status.st_mode);
  // The errno test below belongs to this call, so nothing may come between the two.
  if (zv_vfs_mkdir_checked(cache_directory, 0755) == 0) return true;
  // The check passed and only a parent is missing (a fresh app area).
  return errno == ENOENT && zv_vfs_mkdir_r(cache_directory) == 0;
}

// Streams the view's file through the parser, from the resource cache or the file itself.
void parse_file(svgml* view) {
  MarkupFileSource source(view, view->mem->path);
  if (!source.found()) return;
  if (parse_svgml_begin(view) == 0) {
    // A failed feed that recorded no error of its own gets one here; otherwise the partial store
    // would pass for a complete parse and be cached.
    if (source.feed(view) == 0) static_cast<void>(parse_svgml_end_document(view));
    else if (view->mem->last_error == 0) view->mem->last_error = kplix_invalid;
    static_cast<void>(parse_svgml_free(view));
  }
}

}  // namespace

// For "/app/main.svgml#menu" without the directory, the first '/' becomes '#', the next one '-',
// and copying stops at the '#' of the path, giving "#app-main.svgml.cache".
int cache_file_name(PlixContext*, svgml* view, char* out, size_t size, int with_directory) {
  if (!usable(view) || out == nullptr || size == 0) return glue_error(kplix_invalid);
  std::string name = with_directory ? std::string(cache_directory) + "/" : std::string();
  const char* path = view->mem->path;
  if (std::strncmp(path, "http://", 7) == 0) path += 7;
  if (*path == ':' || *path == '\\' || *path == '.' || *path == '/') {
    name += '#';
    ++path;
  }
  for (; *path != '\0' && *path != '#'; ++path) {
    name += (*path == ':' || *path == '/' || *path == '\\') ? '-' : *path;
  }
  name += ".cache";
  std::memset(out, 0, size);
  if (name.size() >= size) return glue_error(kplix_does_not_fit);
  std::memcpy(out, name.data(), name.size());
  return kplix_ok;
}

int save_compiled_view(svgml* view, FILE* file) {
  if (!usable(view) || file == nullptr) return glue_error(kplix_invalid);
  static_cast<void>(write_compiled(view, file));
  return kplix_ok;
}

int read_compiled_view_file(svgml* view, FILE* file) {
  if (!usable(view) || file == nullptr) return glue_error(kplix_invalid);
  svgmlumem& mem = *view->mem;
  if (!mem.buffers.empty() || mem.compiled != nullptr || view->end != view->first) {
    return glue_error(kplix_invalid);
  }
  PlixContext* context = view->context;
  const long available = remaining_bytes(context, file);
  if (available < 0) return glue_error(kplix_invalid);
  uint8_t header[store_image_header_size];
  if (glue_fread(context, header, 1, sizeof header, file) != sizeof header ||
      load_u32(header) != store_image_magic || load_u32(header + 4) != schema_fingerprint() ||
      load_u32(header + 12) <= min_element_size) {
    return kplix_invalid;  // absent in effect: the caller parses
  }
  // Kept in 64 bits so that the sum of two 32-bit sizes from the file cannot wrap and slip under
  // the limit. With 1000 bytes left before a 16-byte header, names and elements together may take
  // at most 984.
  const uint64_t names_size = load_u32(header + 8);
  const uint64_t element_size = load_u32(header + 12);
  // Sizes come from the file: both must lie inside it before anything is allocated.
  if (names_size + element_size > static_cast<uint64_t>(available) - sizeof header ||
      names_size > max_names_size) {
    return glue_error(kplix_invalid);
  }
  const size_t image_size = sizeof header + element_size + names_size;
  std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[image_size]);
  if (image == nullptr) return glue_error(kplix_no_memory);
  std::memcpy(image.get(), header, sizeof header);
  if (glue_fread(context, image.get() + sizeof header, 1, image_size - sizeof header, file) !=
      image_size - sizeof header) {
    return glue_error(kplix_invalid);
  }
  // The image lives only for this call, so even a read-only view takes copies of the records.
  const uint32_t flags = view->creation_flags;
  view->creation_flags &= ~create_read_only;
  const int status = load_store_image(view, image.get(), image_size);
  // Restored before the status check, so that a refused image leaves the caller's flags unchanged
  // as well.
  view->creation_flags = flags;
  if (status != 0) return status;  // validated first: nothing kept, reported there
  // The image is freed on return, so the store must not keep pointers into it; the names are
  // copied into ram_names, which the store owns.
  mem.compiled = nullptr;
  mem.compiled_size = 0;
  mem.rom_names = nullptr;
  mem.rom_size = 0;
  if (names_size > 0) {
    mem.ram_names.reset(new (std::nothrow) uint8_t[names_size]);
    if (mem.ram_names == nullptr) {
      static_cast<void>(free_store(view));
      return glue_error(kplix_no_memory);
    }
    std::memcpy(mem.ram_names.get(), image.get() + sizeof header + element_size, names_size);
    mem.ram_capacity = static_cast<uint32_t>(names_size);
    mem.ram_used = static_cast<uint32_t>(names_size);
  }
  return kplix_ok;
}

int save_view_cache(svgml* view) {
  if (!usable(view)) return glue_error(kplix_invalid);
  char name[256];
  if (const int status = cache_file_name(view->context, view, name, sizeof name, 1);
      status != 0) {
    return status;
  }
  if (!ensure_cache_directory()) return kplix_ok;  // write errors are not reported
  const std::string part = std::string(name) + ".part";
  FILE* file = glue_fopen(view->context, part.c_str(), "wb");
  if (file == nullptr) return kplix_ok;
  const bool written = write_compiled(view, file);
  // Closes even after a failed write, and a failing close counts as a failed write because
  // buffered bytes may go out then.
  const bool closed = glue_fclose(view->context, file) == 0;
  // Evaluated left to right, so the rename is reached only after a full write and a good close; in
  // the other cases an existing cache file stays as it was.
  if (!written || !closed || zv_vfs_rename_checked(part.c_str(), name) != 0) {
    zv_vfs_unlink_checked(part.c_str());
  }
  return kplix_ok;
}

int read_view_store(svgml* view, uint32_t cache_flags) {
  if (!usable(view) || (cache_flags & ~(load_from_cache | load_animated)) != 0) {
    return glue_error(kplix_invalid);
  }
  // Checked before the reset, which would otherwise take the store away from under the running
  // parser.
  if (view->mem->parser != nullptr) return glue_error(kplix_busy);
  view->creation_flags |= cache_flags & load_animated;
  if (!test_debug_flag(view->context, debug_flag_read_cache)) cache_flags &= ~load_from_cache;
  static_cast<void>(reset_store(view));
  if (cache_flags & load_from_cache) {
    char name[256];
    if (cache_file_name(view->context, view, name, sizeof name, 1) == 0) {
      if (FILE* file = glue_fopen(view->context, name, "rb")) {
        const int status = read_compiled_view_file(view, file);
        glue_fclose(view->context, file);
        if (status == 0 && view->end > view->first) return kplix_ok;
        static_cast<void>(reset_store(view));  // refused: parse and rewrite
      }
    }
  }
  view->mem->last_error = 0;
  parse_file(view);
  // An empty store decides failure here, not last_error: a parse with an error that still produced
  // elements returns 0 but is not cached.
  if (view->end <= view->first) return glue_error(kplix_invalid);
  if (view->mem->last_error == 0) static_cast<void>(save_view_cache(view));
  return kplix_ok;
}
