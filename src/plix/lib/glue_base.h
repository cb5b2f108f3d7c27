#pragma once
// The base services of the UI glue that every part of the library uses: error reporting,
// memory, files, the clock, the file-system root and thread announcements. The rest of the
// glue (context life, locale, vibration) is plix/glue/ui_glue.h.
//
// Memory and error functions check the context (null or a wrong magic word: 22 reported,
// null or 22 returned). File functions ignore the context and return what the virtual file
// system and the standard file functions return.

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct PlixContext;

// Allocation kinds; this platform takes every block from the process heap whatever the tag.
enum PlixPool : int {
  kplix_pool_context = 0,
  kplix_pool_app_library = 1,
  kplix_pool_images = 2,
  kplix_pool_text_files = 3,
  kplix_pool_views = 4,
  kplix_pool_cache = 5,
  kplix_pool_app_state = 6,
  kplix_pool_glyph_caches = 7,
  kplix_pool_view_objects = 10,
  kplix_pool_buffer_headers = 11,
  kplix_pool_rows = 12,
};

// Errors
// The sink of every failure: reports "Critical glue error" with the code through
// glue_report_error and logs an assertion line with the code's bytes. Returns code.
int glue_error(int code);
// Publishes one error: a console message to the developer tools (with a position only for
// ".gui" files) and, for ".gui" files, a "PLIX: " line on standard error. Returns code.
int glue_report_error(const char* file, int line, int code, const char* message,
                      const char* text, const char* where);

// Memory: null (12 reported) when the heap is exhausted; realloc keeps the old block then.
void* glue_malloc(PlixContext* context, int tag, size_t size);
void* glue_calloc(PlixContext* context, int tag, size_t count, size_t size);
void* glue_realloc(PlixContext* context, int tag, void* block, size_t size);
// 0; a null block is allowed.
int glue_free(PlixContext* context, void* block);

// Files through the checked virtual file system (device paths).
FILE* glue_fopen(PlixContext* context, const char* path, const char* mode);
int glue_fclose(PlixContext* context, FILE* file);
size_t glue_fread(PlixContext* context, void* buffer, size_t item_size, size_t count, FILE* file);
size_t glue_fwrite(PlixContext* context, const void* data, size_t item_size, size_t count,
                   FILE* file);
int glue_fseek(PlixContext* context, FILE* file, long offset, int whence);
long glue_ftell(PlixContext* context, FILE* file);
int glue_errno();
int glue_unlink(PlixContext* context, const char* path);
// Renames within the checked file system (a file written under a temporary name takes its
// real one): 0, or -1 with errno.
int glue_rename(PlixContext* context, const char* from, const char* to);
// The file's size in bytes; -1 (reported) when it cannot be read.
int64_t glue_file_size(PlixContext* context, FILE* file);
// The host root of the virtual file system: 0; 7 when it does not fit in size - 2
// characters; 22 for no buffer or size 0 (both reported).
int glue_get_root_path(PlixContext* context, char* buffer, size_t size);
// No file is mapped on this platform: null, and 0 for the others.
void* glue_map_file(PlixContext* context, size_t length, int flags, FILE* file);
int glue_unmap_file(PlixContext* context, void* address, size_t length);
int glue_release_resource(PlixContext* context, intptr_t handle);

// Time in ms: the context's frozen clock while it is set, else the 32-bit system clock.
int64_t glue_get_time(PlixContext* context);

// Background-thread announcements: a non-zero token (0 is reported with 22), and 0.
uintptr_t glue_thread_begin(PlixContext* context);
int glue_thread_end(PlixContext* context, uintptr_t token);
