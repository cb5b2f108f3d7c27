#pragma once
// The compiled view cache. Parsing markup is the slow part of opening a view, so after a
// parse the element store (records, then names) is saved under "/mnt/cache/"; a later load
// with the cache flag and debug flag 10 reads it instead. The file is outside input: its
// sizes are checked against the file before anything is allocated and the store it gives
// passes the element model's image validator; anything refused is parsed again and the file
// rewritten.
//
// File (words unsigned 32-bit little-endian): magic "gui\0", schema fingerprint, names size
// N (ROM then RAM name bytes), element size E; E record bytes; N name bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "plix/lib/plix_context.h"
#include "plix/model/view.h"

namespace zv::plix {

inline constexpr uint32_t load_from_cache = 0x20000;
inline constexpr uint32_t load_animated = 0x40000;
inline constexpr int debug_flag_read_cache = 10;
inline constexpr const char* cache_directory = "/mnt/cache";

}  // namespace zv::plix

// The cache file name of the view's path: with_directory puts "/mnt/cache/" first; a leading
// "http://" is skipped; a first ':', '\\', '.' or '/' becomes '#'; the path up to its '#'
// follows with ':', '/' and '\\' as '-'; then ".cache". The rest of out is zeroed. 0, or 7
// (reported) when the name does not fit size bytes, 22 for a bad argument.
int cache_file_name(PlixContext* context, svgml* view, char* out, size_t size,
                    int with_directory);
// Writes the header, the records of every buffer in chain order, the ROM and the RAM names.
// Write errors are not reported (a partial file is refused when read): 0, 22 for a bad view.
int save_compiled_view(svgml* view, FILE* file);
// Fills an empty view from an open compiled file: 0; 22 without a report for a short header,
// another magic or fingerprint or E <= 24; otherwise 22 (sizes past the file, a short read,
// bytes the image validator refuses) or 12, reported, with the store left empty. A view that
// already has records or a compiled image gives 22.
int read_compiled_view_file(svgml* view, FILE* file);
// Saves the view under its cache name, through a temporary file renamed into place so that a
// reader never sees a half-written file; "/mnt/cache" is created when missing. 0, or the
// name's error.
int save_view_cache(svgml* view);
// Fills an empty view's store: from its compiled file when cache_flags has 0x20000 and debug
// flag 10 is set (a refused file is ignored), else by parsing the file in 20,000-byte chunks.
// After a parse without error that produced elements the compiled file is (re)written,
// whatever the flags. 0; 22 for other flags or when no elements were read, 16 when the view
// is being parsed.
int read_view_store(svgml* view, uint32_t cache_flags);
