#pragma once
// What the font manager gives FreeType: memory from a byte pool of its own ("Font Pool") and
// file streams over the virtual file system, so that FreeType never allocates from the heap
// or opens a file by itself.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYSTEM_H
// FreeType's configuration maps these names onto the C library's; here they name our own
// stream helpers.
#undef ft_fread
#undef ft_fseek

#include <cstdint>
#include <cstdio>

#include "base/vos/pools.h"

// The pool's size for a 32-bit build; 64-bit FreeType structures need about twice that.
inline constexpr uint32_t kzv_font_pool_size_32bit = 277504;
inline constexpr uint32_t kzv_font_pool_size_default = 2 * kzv_font_pool_size_32bit;

namespace zv::plix {

// The byte pool and the memory record FreeType allocates through. A request of 0 bytes and a
// failed release are fatal; an exhausted pool gives null. FreeType does not report every
// refusal as out of memory (a table it takes for optional is silently left out), so refusals
// are counted: a call during which one happened is treated as out of memory by the manager.
class FontMemory {
 public:
  explicit FontMemory(uint32_t pool_size);
  ~FontMemory();
  FontMemory(const FontMemory&) = delete;
  FontMemory& operator=(const FontMemory&) = delete;

  FT_Memory record() { return &m_record; }
  uint32_t in_use() const { return m_state.pool.in_use; }
  uint32_t limit() const { return m_state.pool.limit; }
  // Allocations the pool refused so far.
  uint32_t refusals() const { return m_state.refusals; }

  struct State {
    ZvVosBytePool pool;
    uint32_t refusals;
  };

 private:
  State m_state{};
  FT_MemoryRec_ m_record{};
};

}  // namespace zv::plix

// Opens a face's file for FreeType through the virtual file system: 0; 40 for a null stream,
// 1 for a null path or a file that cannot be opened, 81 for an empty file or one whose size
// cannot be read.
int zv_font_stream_open(FT_Stream stream, const char* path);
// The stream's read callback: the bytes read; with a count of 0, 0 (or 1 for an offset past
// the end).
unsigned long zv_font_stream_read(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                                  unsigned long count);
void zv_font_stream_close(FT_Stream stream);

// size × count bytes, or 0 for a null buffer or file, a product that overflows 32 bits or a
// short read (both logged).
uint32_t ft_fread(void* buffer, uint32_t size, uint32_t count, FILE* file);
// Origins: 0 from the start, 1 from the end, 2 forward and 3 backward from the current
// position. 0; 1 for a null file; 3 (logged) when the seek fails; another origin is fatal.
int ft_fseek(FILE* file, long offset, int origin);
