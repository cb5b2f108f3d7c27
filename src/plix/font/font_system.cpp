/*
 * Backs FreeType with a byte pool and with files of the virtual file system. FontMemory builds a
 * memory record whose user pointer leads the allocation callbacks back to the pool and its refusal
 * count. The open function checks a file and stores it in the stream's descriptor, where the read
 * and close callbacks find it. Reads go through ft_fseek and ft_fread, which refuse a null file,
 * so a closed stream yields no bytes.
 */
#include "plix/font/font_system.h"

#include <sys/stat.h>

#include <cstring>

#include "base/fs/vfs.h"
#include "base/sys/assert.h"

namespace {

constexpr uint32_t module_gui = 2;

using MemoryState = zv::plix::FontMemory::State;

MemoryState& state_of(FT_Memory memory) { return *static_cast<MemoryState*>(memory->user); }

void* font_alloc(FT_Memory memory, long size) {
  ZV_VERIFY(size > 0);
  MemoryState& state = state_of(memory);
  // The pool takes 32-bit sizes: where long has 64 bits, a request of 0x100000010 bytes would
  // otherwise be cut to 16 and succeed.
  void* block = static_cast<unsigned long>(size) > 0xFFFFFFFFul
                    ? nullptr
                    : Zv_Vos_BytePoolAllocate(&state.pool, static_cast<uint32_t>(size));
  if (block == nullptr) ++state.refusals;
  return block;
}

void font_free(FT_Memory, void* block) { ZV_VERIFY(Zv_Vos_BytePoolRelease(block) == kzv_ok); }

void* font_realloc(FT_Memory memory, long current, long wanted, void* block) {
  if (block == nullptr) return font_alloc(memory, wanted);
  if (wanted == 0) {
    font_free(memory, block);
    return nullptr;
  }
  // Both blocks exist during the copy, so the pool needs room for the two together. When it has
  // none, the old block stays valid and with its owner.
  void* grown = font_alloc(memory, wanted);
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, block, static_cast<size_t>(current < wanted ? current : wanted));
  font_free(memory, block);
  return grown;
}

FILE* file_of(FT_Stream stream) { return static_cast<FILE*>(stream->descriptor.pointer); }

}  // namespace

namespace zv::plix {

FontMemory::FontMemory(uint32_t pool_size) {
  ZV_VERIFY(Zv_Vos_BytePoolCreate(&m_state.pool, "Font Pool", nullptr, pool_size) == kzv_ok);
  // The record points into this object, which must therefore stay at its address while FreeType
  // holds the record.
  m_record.user = &m_state;
  m_record.alloc = font_alloc;
  m_record.free = font_free;
  m_record.realloc = font_realloc;
}

FontMemory::~FontMemory() { ZV_VERIFY(Zv_Vos_BytePoolDelete(&m_state.pool) == kzv_ok); }

}  // namespace zv::plix

int zv_font_stream_open(FT_Stream stream, const char* path) {
  if (stream == nullptr) return 40;
  stream->base = nullptr;
  stream->pos = 0;
  stream->size = 0;
  // The callbacks stay null until the file has passed its checks, so a failed open leaves FreeType
  // no close callback to run on a file already closed here.
  stream->read = nullptr;
  stream->close = nullptr;
  stream->descriptor.pointer = nullptr;
  stream->pathname.pointer = const_cast<char*>(path);
  if (path == nullptr) return 1;
  FILE* file = zv_vfs_fopen(path, "rb");
  if (file == nullptr) return 1;
  struct stat status {};
  if (zv_vfs_fstat(fileno(file), &status) != 0 || status.st_size <= 0 ||
      !S_ISREG(status.st_mode)) {
    std::fclose(file);
    return 81;
  }
  stream->descriptor.pointer = file;
  stream->size = static_cast<unsigned long>(status.st_size);
  stream->read = zv_font_stream_read;
  stream->close = zv_font_stream_close;
  return 0;
}

unsigned long zv_font_stream_read(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                                  unsigned long count) {
  if (count == 0 && offset > stream->size) return 1;
  FILE* file = file_of(stream);
  // Sequential reads skip the seek: pos is FreeType's own record of where the last read ended, so
  // an equal offset is taken to mean that the file already stands there.
  if (offset != stream->pos && ft_fseek(file, static_cast<long>(offset), 0) != 0) return 0;
  if (count == 0) return 0;
  const uint32_t read = ft_fread(buffer, 1, static_cast<uint32_t>(count), file);
  return read;
}

void zv_font_stream_close(FT_Stream stream) {
  if (FILE* file = file_of(stream); file != nullptr) std::fclose(file);
  stream->descriptor.pointer = nullptr;
  stream->size = 0;
  stream->base = nullptr;
}

uint32_t ft_fread(void* buffer, uint32_t size, uint32_t count, FILE* file) {
  if (buffer == nullptr || file == nullptr) return 0;
  const uint64_t total = static_cast<uint64_t>(size) * count;
  if (total > 0xFFFFFFFFull) {
    ZV_ASSERT_LOG(module_gui, "false");
    return 0;
  }
  if (std::fread(buffer, 1, total, file) != total) {
    ZV_ASSERT_LOG(module_gui, "false");
    return 0;
  }
  return static_cast<uint32_t>(total);
}

int ft_fseek(FILE* file, long offset, int origin) {
  if (file == nullptr) return 1;
  int whence = SEEK_SET;
  // Origins 1 and 2 do not follow stdio, where SEEK_CUR is commonly 1 and SEEK_END 2, so a stdio
  // constant must not be passed in.
  switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_END; break;
    case 2: whence = SEEK_CUR; break;
    case 3:
      whence = SEEK_CUR;
      offset = -offset;
      break;
    default:
      ZV_Assert_Fatal(__FILE__, __LINE__, __func__, "seek origin",
                      reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  }
  if (std::fseek(file, offset, whence) != 0) {
    ZV_ASSERT_LOG(module_gui, "false");
    return 3;
  }
  return 0;
}
