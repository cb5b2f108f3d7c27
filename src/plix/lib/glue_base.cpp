// The glue's base services. Memory is the one place where the library's blocks meet the C
// heap: callers grow buffers with glue_realloc, so blocks must be realloc-able.

#include "plix/lib/glue_base.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "base/fs/vfs.h"
#include "base/sys/assert.h"
#include "base/vos/time.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_hooks.h"
#include "plix/lib/plix_status.h"
#include "plix/lib/plixlib.h"

namespace {

// Reports errors and supplies the library's memory, files, clock and thread registration, mostly
// as thin layers over the C library and the virtual file system. Failures found here go through
// glue_error, which passes them to glue_report_error for the console hook and also logs them. The
// allocation calls refuse a context without the right magic, while the file calls ignore theirs.
// The functions keep no state of their own; the frozen clock is read from the context.
constexpr uint32_t module_gui = 2;
constexpr size_t report_line_size = 128;  // 127 characters and the terminator

bool valid(const PlixContext* context) {
  return context != nullptr && context->magic == kplix_context_magic;
}

// Only view files carry a position: a name ending in ".gui", whatever its case.
bool is_view_file(const char* file) {
  if (file == nullptr) return false;
  const size_t length = std::strlen(file);
  // A name of four characters or fewer is compared whole, which keeps the pointer from starting
  // before the name.
  const char* tail = length <= 4 ? file : file + length - 4;
  return strcasecmp(tail, ".gui") == 0;
}

// Device files appear by their path below the file-system root.
const char* without_root(const char* text) {
  char root[kzv_vfs_path_size];
  // A failure in glue_get_root_path is itself reported through glue_error. That report has no
  // text, so it does not come back here and the two cannot call each other without end.
  if (glue_get_root_path(nullptr, root, sizeof root) != 0 || root[0] == '\0') return text;
  const size_t length = std::strlen(root);
  // The result points into the caller's text, nothing is copied: with root "/data", "/data/a.gui"
  // becomes "/a.gui".
  return std::strncmp(text, root, length) == 0 ? text + length : text;
}

}  // namespace

int glue_error(int code) {
  glue_report_error(__FILE__, __LINE__, code, "Critical glue error", nullptr, nullptr);
  ASSERT_LogData(module_gui, 0, "", 0, "", "Critical glue error", &code, sizeof code);
  return code;
}

// Code 22, message "Bad value", text "w" and where "rect" give "Error 22 Bad value 'w' in rect"; a
// longer line is cut at 127 characters. The code is returned unchanged, so callers can report and
// return in one statement.
int glue_report_error(const char* file, int line, int code, const char* message,
                      const char* text, const char* where) {
  if (message == nullptr) message = "";
  if (text != nullptr) text = without_root(text);
  char report[report_line_size];
  if (text != nullptr && where != nullptr) {
    std::snprintf(report, sizeof report, "Error %d %s '%s' in %s", code, message, text, where);
  } else if (text != nullptr) {
    std::snprintf(report, sizeof report, "Error %d %s '%s'", code, message, text);
  } else if (where != nullptr) {
    std::snprintf(report, sizeof report, "Error %d %s in %s", code, message, where);
  } else {
    std::snprintf(report, sizeof report, "Error %d %s", code, message);
  }

  const char* position = is_view_file(file) ? file : nullptr;
  const zv::plix::Hooks& hooks = zv::plix::hooks();
  if (hooks.console_message != nullptr) {
    zv::plix::ConsoleMessage console{};
    console.from_host = 0;
    console.file = position;
    console.line = position != nullptr && line > 0 ? static_cast<uint32_t>(line - 1) : 0;
    console.column = 0;
    console.kind = zv::plix::k_console_error;
    // The report lives on this function's stack, so the hook may use the text only during the
    // call.
    console.text = report;
    // Dropped unless the developer tools are connected; nothing to do about that here.
    static_cast<void>(hooks.console_message(console));
  }
  if (position != nullptr) print_error_line(position, line, code, message, text, where);
  return code;
}

void* glue_malloc(PlixContext* context, int, size_t size) {
  if (!valid(context)) {
    glue_error(kplix_invalid);
    return nullptr;
  }
  // One byte is asked for when the size is 0, so a null result means failure and not an empty
  // block.
  void* block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr) glue_error(kplix_no_memory);
  return block;
}

void* glue_calloc(PlixContext* context, int, size_t count, size_t size) {
  if (!valid(context)) {
    glue_error(kplix_invalid);
    return nullptr;
  }
  // The product is left to std::calloc and not worked out here, where it could overflow unnoticed.
  void* block = count == 0 || size == 0 ? std::calloc(1, 1) : std::calloc(count, size);
  if (block == nullptr) glue_error(kplix_no_memory);
  return block;
}

void* glue_realloc(PlixContext* context, int, void* block, size_t size) {
  if (!valid(context)) {
    glue_error(kplix_invalid);
    return nullptr;
  }
  // On failure the old block stays valid and still belongs to the caller, who must not overwrite
  // the only pointer to it with the null result. Size 0 keeps a one-byte block instead of freeing.
  void* grown = std::realloc(block, size != 0 ? size : 1);
  if (grown == nullptr) glue_error(kplix_no_memory);
  return grown;
}

// The context is not checked, so a block can still be freed without a valid one. Null is accepted,
// as std::free does nothing with it.
int glue_free(PlixContext*, void* block) {
  std::free(block);
  return 0;
}

FILE* glue_fopen(PlixContext*, const char* path, const char* mode) {
  return zv_vfs_fopen_checked(path, mode);
}

int glue_fclose(PlixContext*, FILE* file) { return std::fclose(file); }

size_t glue_fread(PlixContext*, void* buffer, size_t item_size, size_t count, FILE* file) {
  return std::fread(buffer, item_size, count, file);
}

size_t glue_fwrite(PlixContext*, const void* data, size_t item_size, size_t count, FILE* file) {
  return std::fwrite(data, item_size, count, file);
}

int glue_fseek(PlixContext*, FILE* file, long offset, int whence) {
  return std::fseek(file, offset, whence);
}

long glue_ftell(PlixContext*, FILE* file) { return std::ftell(file); }

// Read it right after the failed call, since later library calls may change the value.
int glue_errno() { return errno; }

int glue_unlink(PlixContext*, const char* path) { return zv_vfs_unlink(path); }

int glue_rename(PlixContext*, const char* from, const char* to) {
  return zv_vfs_rename_checked(from, to);
}

int64_t glue_file_size(PlixContext*, FILE* file) {
  // The glue's files come from the virtual file system, not the public file API (which
  // refuses descriptors it did not open), so the size comes from the same layer.
  struct stat status {};
  // Asking the descriptor leaves the stream's position where it was.
  if (file == nullptr || zv_vfs_fstat(fileno(file), &status) != 0) {
    glue_error(-1);
    return -1;
  }
  return static_cast<int64_t>(status.st_size);
}

int glue_get_root_path(PlixContext*, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return glue_error(kplix_invalid);
  // Clearing the whole buffer supplies the terminator and makes the test of the last but one byte
  // below meaningful.
  std::memset(buffer, 0, size);
  char root[kzv_vfs_path_size];
  // Without this return, size - 2 would wrap for a size of 1 and index far outside the buffer.
  zv_vfs_get_root(root);
  // A copy that only just fits is taken as cut: at most size - 2 characters count.
  if (size < 2) return glue_error(kplix_does_not_fit);
  const size_t length = std::min(strnlen(root, sizeof root), size - 1);
  std::memcpy(buffer, root, length);
  // With size 8, a root of 6 characters passes; one of 7 fills byte 6 and is refused, with the
  // copied text left in the buffer.
  if (buffer[size - 2] != '\0') return glue_error(kplix_does_not_fit);
  return 0;
}

// No file is ever mapped, so glue_unmap_file has nothing to undo and just reports success.
void* glue_map_file(PlixContext*, size_t, int, FILE*) { return nullptr; }

int glue_unmap_file(PlixContext*, void*, size_t) { return 0; }

int glue_release_resource(PlixContext*, intptr_t) { return 0; }

int64_t glue_get_time(PlixContext* context) {
  // 0 means the clock is running, so it cannot serve as a frozen time. While frozen, each call
  // returns the same value until the context's clock is stepped or resumed.
  if (context != nullptr && context->frozen_clock != 0) return context->frozen_clock;
  return static_cast<int64_t>(Zv_Vos_TimeGetMs());
}

uintptr_t glue_thread_begin(PlixContext*) {
  const int token = platform_thread_begin();
  // 0 is the failure value: it is reported and still returned, so the caller has to test for it.
  if (token == 0) glue_error(kplix_invalid);
  return static_cast<uintptr_t>(token);
}

int glue_thread_end(PlixContext*, uintptr_t) {
  const int status = platform_thread_end();
  if (status != 0) glue_error(status);
  return status;
}
