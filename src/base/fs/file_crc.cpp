/*
 * Computes a file's CRC-32 by feeding its blocks into a running checksum, storing the result only
 * after a complete read.
 */
#include "base/fs/file_crc.h"

#include <cstdio>

#include "base/fs/vfs.h"
#include "base/util/crc.h"

bool Zvutil_Crc32_File(const char* path, uint32_t* out_crc) {
  if (path == nullptr || out_crc == nullptr) return false;
  FILE* file = zv_vfs_fopen(path, "rb");
  if (file == nullptr) return false;
  uint8_t block[256];
  uint32_t crc = 0;
  bool first = true;
  size_t got = 0;
  do {
    got = std::fread(block, 1, sizeof block, file);
    crc = Zvutil_Crc32(crc, static_cast<uint32_t>(got), block, !first);
    first = false;
  } while (got == sizeof block);
  // A short block ends the loop at the end of the file and on a read error alike; this tells them
  // apart.
  const bool at_end = std::feof(file) != 0 && std::ferror(file) == 0;
  std::fclose(file);
  if (at_end) *out_crc = crc;
  return at_end;
}
