/*
 * Keeps a per-app file of asset names and their hashes, reached through a record that owns one
 * open stdio stream. Open makes the record, SetEntry replaces or appends an entry, Prune compacts
 * the file, ReadNext walks it and Close frees the record. Entries vary in length and have no
 * index, so searching and pruning read from the first entry onwards. The calls share the stream's
 * position, so a walk with ReadNext loses its place when SetEntry or Prune runs in between.
 */
#include "appmgr/pkgmgr/asset_manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "appmgr/pkgmgr/asset_installer.h"
#include "base/fs/vfs.h"
#include "base/fs/vfs_tree.h"

namespace {

constexpr uint32_t format_size = 4;
constexpr uint32_t length_size = 2;
constexpr uint32_t path_size = 64;

void manifest_path(uint32_t app_id, char (&out)[path_size]) {
  // The largest id, 4294967295, gives 39 characters and a terminator, which fits the 64 bytes.
  std::snprintf(out, sizeof out, "/system/apps/%u/assets.manifest", app_id);
}

bool read_exact(FILE* file, void* buffer, size_t length) {
  return length == 0 || std::fread(buffer, 1, length, file) == length;
}

bool write_exact(FILE* file, const void* buffer, size_t length) {
  return length == 0 || std::fwrite(buffer, 1, length, file) == length;
}

void put16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t get16(const uint8_t* in) { return static_cast<uint16_t>(in[0] | (in[1] << 8)); }

// Reads the entry at the file's position: 0, 8 at the end of the file, 3 when it is damaged.
ZvStatus read_entry(FILE* file, uint16_t& length, char (&name)[kzv_asset_manifest_max_name + 1],
                    uint8_t* hash) {
  uint8_t word[length_size];
  const size_t got = std::fread(word, 1, sizeof word, file);
  // Only an end of file before the first length byte is a clean end; a single leftover byte counts
  // as damage.
  if (got == 0 && std::feof(file)) return kzv_no_app;
  if (got != sizeof word) return kzv_error;
  length = get16(word);
  // The range is checked before the name is read, because this length sizes the read into a
  // 127-byte buffer.
  if (length == 0 || length > kzv_asset_manifest_max_name) return kzv_error;
  if (!read_exact(file, name, length) || !read_exact(file, hash, kzv_asset_manifest_hash_size)) {
    return kzv_error;
  }
  name[length] = '\0';
  return kzv_ok;
}

// On success the position is left just after the format word, where the first entry starts. A file
// shorter than four bytes fails the read.
bool is_manifest(FILE* file) {
  uint8_t format[format_size] = {};
  return std::fseek(file, 0, SEEK_SET) == 0 && read_exact(file, format, sizeof format) &&
         format[0] == kzv_asset_manifest_format && format[1] == 0 && format[2] == 0 &&
         format[3] == 0;
}

}  // namespace

ZvStatus Zvsys_AppAssetManifest_Open(uint32_t app_id, ZvAppAssetManifest** out_manifest,
                                     bool create) {
  if (out_manifest == nullptr) return kzv_invalid_param;
  *out_manifest = nullptr;
  // The owner frees the record on every early return. The stream inside has no such owner, so it
  // is closed by hand before those returns.
  std::unique_ptr<ZvAppAssetManifest> manifest(new (std::nothrow) ZvAppAssetManifest{app_id,
                                                                                    nullptr, 0});
  if (manifest == nullptr) return kzv_no_mem;
  char path[path_size];
  manifest_path(app_id, path);
  if (FILE* file = zv_vfs_fopen(path, "r+b")) {
    if (is_manifest(file)) {
      manifest->file = file;
      *out_manifest = manifest.release();
      return kzv_ok;
    }
    std::fclose(file);
    if (!create) return kzv_error;
  } else if (!create) {
    return kzv_index_out_of_range;
  }
  // Reached for an absent file and for one that failed the format test. Both count as new, because
  // the "w+b" open below empties the file.
  manifest->created = 1;
  char folder[path_size];
  std::snprintf(folder, sizeof folder, "/system/apps/%u", app_id);
  (void)zv_vfs_mkdir_r(folder);
  manifest->file = zv_vfs_fopen(path, "w+b");
  if (manifest->file == nullptr) return kzv_error;
  const uint8_t format[format_size] = {kzv_asset_manifest_format, 0, 0, 0};
  // The flush makes a failure to store the format word come out of Open and not of a later call.
  if (!write_exact(manifest->file, format, sizeof format) || std::fflush(manifest->file) != 0) {
    std::fclose(manifest->file);
    return kzv_asset_short_write;
  }
  *out_manifest = manifest.release();
  return kzv_ok;
}

ZvStatus Zvsys_AppAssetManifest_SetEntry(ZvAppAssetManifest* manifest, const char* name,
                                         const uint8_t* hash) {
  if (manifest == nullptr || manifest->file == nullptr || name == nullptr || hash == nullptr) {
    return kzv_invalid_param;
  }
  const size_t length = std::strlen(name);
  if (length == 0 || length > kzv_asset_manifest_max_name) return kzv_error;
  FILE* file = manifest->file;
  // A file that this open made is not searched; its entries go straight to the end.
  if (manifest->created == 0) {
    if (std::fseek(file, format_size, SEEK_SET) != 0) return kzv_error;
    for (;;) {
      uint16_t entry_length = 0;
      char entry_name[kzv_asset_manifest_max_name + 1];
      uint8_t entry_hash[kzv_asset_manifest_hash_size];
      if (read_entry(file, entry_length, entry_name, entry_hash) != kzv_ok) break;
      // Comparing the lengths first keeps "a.js" from matching the start of "a.json".
      if (entry_length == length && std::memcmp(entry_name, name, length) == 0) {
        // read_entry stopped just past the hash, so its start is 32 bytes back. The entry keeps
        // its size and nothing after it moves. C also requires a seek between reading and writing
        // the same stream.
        if (std::fseek(file, -static_cast<long>(kzv_asset_manifest_hash_size), SEEK_CUR) != 0 ||
            !write_exact(file, hash, kzv_asset_manifest_hash_size) || std::fflush(file) != 0) {
          return kzv_error;
        }
        return kzv_ok;
      }
    }
  }
  std::array<uint8_t, length_size + kzv_asset_manifest_max_name + kzv_asset_manifest_hash_size>
      entry{};
  put16(entry.data(), static_cast<uint16_t>(length));
  std::memcpy(entry.data() + length_size, name, length);
  std::memcpy(entry.data() + length_size + length, hash, kzv_asset_manifest_hash_size);
  // A 4-byte name makes an entry of 2 + 4 + 32 = 38 bytes.
  const size_t size = length_size + length + kzv_asset_manifest_hash_size;
  if (std::fseek(file, 0, SEEK_END) != 0 || !write_exact(file, entry.data(), size) ||
      std::fflush(file) != 0) {
    return kzv_asset_short_write;
  }
  return kzv_ok;
}

// Kept entries slide down over dropped ones within the same file. With entries of 38, 40 and 44
// bytes and the second one's asset gone, the third is read at 82 and written at 42, and the file
// is cut to 86 bytes. write_at never passes read_at, so an unread entry is not overwritten.
ZvStatus Zvsys_AppAssetManifest_Prune(ZvAppAssetManifest* manifest,
                                      const ZvPkgMgrBundleType* bundle_type) {
  if (manifest == nullptr || manifest->file == nullptr) return kzv_invalid_param;
  if (manifest->created != 0) return kzv_ok;
  FILE* file = manifest->file;
  long read_at = format_size;
  long write_at = format_size;
  for (;;) {
    if (std::fseek(file, read_at, SEEK_SET) != 0) return kzv_error;
    uint16_t length = 0;
    char name[kzv_asset_manifest_max_name + 1];
    uint8_t hash[kzv_asset_manifest_hash_size];
    ZvStatus status = read_entry(file, length, name, hash);
    if (status == kzv_no_app) break;
    if (status != kzv_ok) return kzv_error;
    const long size = static_cast<long>(length_size + length + kzv_asset_manifest_hash_size);
    read_at += size;
    char path[kzv_asset_path_size];
    status = Zvsys_PkgMgr_GetAssetPath(path, name, manifest->app_id, bundle_type);
    if (status != kzv_ok) return status;
    struct stat info {};
    // Any failed stat drops the entry: read_at has already moved on while write_at stays.
    if (zv_vfs_stat(path, &info) != 0) continue;
    // Until the first entry is dropped the two positions agree and nothing is rewritten.
    if (write_at != read_at - size) {
      uint8_t entry[length_size + kzv_asset_manifest_max_name + kzv_asset_manifest_hash_size];
      put16(entry, length);
      std::memcpy(entry + length_size, name, length);
      std::memcpy(entry + length_size + length, hash, kzv_asset_manifest_hash_size);
      if (std::fseek(file, write_at, SEEK_SET) != 0 ||
          !write_exact(file, entry, static_cast<size_t>(size))) {
        return kzv_error;
      }
    }
    write_at += size;
  }
  // The file is cut to the entries kept, then opened again so the record stays usable.
  std::fclose(file);
  // A failure from here on leaves the record without a stream; SetEntry, Prune and ReadNext then
  // return 1, and Close only frees the record.
  manifest->file = nullptr;
  char path[path_size];
  manifest_path(manifest->app_id, path);
  const int fd = zv_vfs_open(path, O_WRONLY);
  if (fd < 0) return kzv_error;
  const bool cut = ftruncate(fd, write_at) == 0;
  close(fd);
  if (!cut) return kzv_error;
  // The new stream stands at byte 0, so the next ReadNext seeks past the format word and starts at
  // the first entry.
  manifest->file = zv_vfs_fopen(path, "r+b");
  return manifest->file != nullptr ? kzv_ok : kzv_error;
}

ZvStatus Zvsys_AppAssetManifest_ReadNext(ZvAppAssetManifest* manifest, char* name,
                                         uint8_t* hash) {
  if (manifest == nullptr || manifest->file == nullptr || name == nullptr || hash == nullptr) {
    return kzv_invalid_param;
  }
  // A fresh open stands after the format word; later reads continue where the last ended.
  if (std::ftell(manifest->file) < static_cast<long>(format_size) &&
      std::fseek(manifest->file, format_size, SEEK_SET) != 0) {
    return kzv_error;
  }
  uint16_t length = 0;
  char entry_name[kzv_asset_manifest_max_name + 1];
  // The name goes through a local buffer and reaches the caller only on success. The hash is read
  // straight into the caller's array, which may be partly filled after a failure.
  ZvStatus status = read_entry(manifest->file, length, entry_name, hash);
  if (status != kzv_ok) return status;
  std::memcpy(name, entry_name, static_cast<size_t>(length) + 1);
  return kzv_ok;
}

void Zvsys_AppAssetManifest_Close(ZvAppAssetManifest* manifest) {
  if (manifest == nullptr) return;
  std::unique_ptr<ZvAppAssetManifest> owned(manifest);
  if (owned->file != nullptr) std::fclose(owned->file);
}

ZvStatus Zvsys_AppAssetManifest_Delete(uint32_t app_id) {
  char path[path_size];
  manifest_path(app_id, path);
  if (zv_vfs_remove(path) == 0 || errno == ENOENT) return kzv_ok;
  return kzv_error;
}
