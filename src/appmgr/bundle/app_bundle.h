#pragma once
// A zip app bundle: its asset walk (the partial-update list ".partial.json" is never an asset)
// and the members of its "manifest.json", read once and kept until the bundle is closed.
// Looking up the manifest restarts any asset walk of the bundle.

#include <cstdint>
#include <span>
#include <string>

#include "appmgr/bundle/zip_reader.h"
#include "base/i18n/locale_codes.h"
#include "base/result.h"
#include "base/status.h"
#include "base/util/uuid.h"

namespace zv::appmgr {

// Statuses of the manifest readers besides 0, 2 (no memory) and 3 (manifest too large or
// unreadable).
// No "manifest.json" (or the walk to it failed), or no partial-update list.
inline constexpr ZvStatus bundle_file_missing = static_cast<ZvStatus>(14);
inline constexpr ZvStatus bundle_member_absent = kzv_kv_key_not_found;  // absent or empty
inline constexpr ZvStatus bundle_member_malformed = static_cast<ZvStatus>(3106);

inline constexpr uint32_t max_manifest_size = 1024;
inline constexpr uint32_t bundle_type_app = 18;
inline constexpr uint32_t bundle_type_clockface = 19;

struct AssetEntry {
  uint32_t size = 0;
  std::string name;  // whole, at most 259 bytes
  ZipEntry* entry = nullptr;  // the bundle's current entry
};

class AppBundle {
 public:
  // 0; 1 for no file or a maximum over 128 MiB; 3 for an unreadable file or directory; 7 when
  // the file is no zip.
  ZvStatus open(FilePtr file, uint64_t offset, uint64_t max_length);
  void close();
  bool is_open() const { return m_reader.is_open(); }
  uint32_t entry_count() const { return m_reader.file_count(); }
  uint64_t total_size() const { return m_reader.total_uncompressed_size(); }
  // The open file and the bundle's place in it, for copying the bundle whole.
  FILE* file() const { return m_reader.file(); }
  uint64_t offset() const { return m_reader.offset(); }
  uint64_t length() const { return m_reader.length(); }

  void assets_begin() { m_reader.rewind(); }
  // Releases the inflater until the next deflated read.
  void assets_end() { m_reader.release_inflater(); }
  // The next asset; false at the end or when the walk fails.
  bool assets_next(AssetEntry& out);
  // Whether the last walk ended on a damaged entry rather than at the directory's end.
  bool walk_failed() const { return m_walk_status != kzv_ok && m_walk_status != bundle_end_of_directory; }
  // Exactly out.size() bytes from `position` of the asset: 0; 1 when the range is not inside
  // the entry; 3 when the data cannot be read whole.
  ZvStatus asset_read(AssetEntry& asset, uint32_t position, std::span<uint8_t> out);
  ZvStatus asset_read(ZipEntry* entry, uint32_t position, std::span<uint8_t> out);

  // A manifest member as text, cut to the buffer on a character boundary: 0, 2, 3, 14, 768,
  // 3106 (also for a member the system reads whose value has another JSON type).
  ZvStatus manifest_value(const char* key, int32_t index, std::span<char> buffer);
  // Whether a member the system reads is present with a value of another JSON type than the
  // one it is read as ("requestedPermissions" an array, "i18n" an object, the rest strings).
  bool manifest_member_has_wrong_type(const char* key);
  // "name" in a 31-byte buffer.
  ZvStatus name(std::span<char, 31> buffer) { return manifest_value("name", -1, buffer); }
  // "uuid" in 8-4-4-4-12 form; 3106 for any other text.
  Result<ZvUuid> uuid();
  // "buildId": decimal, hexadecimal after "0x" or octal after a leading 0, the whole text;
  // 3106 otherwise or when it does not fit 64 bits.
  Result<uint64_t> build_id();
  // "appType": "app" or absent or unreadable 18, "clockface" 19, any other text 0.
  uint32_t bundle_type();

  // The display name for a locale: the "name" of the "i18n" member for the locale ("en-US"
  // for en_us, matched without regard to case), else of its language alone ("en"), else the
  // top-level "name". The statuses of `name`.
  ZvStatus display_name(LocaleCode locale, std::span<char> buffer);
  // The number of member names of "i18n": its read status (768 without one); 3 for a name
  // longer than 5 characters or malformed text.
  Result<uint32_t> locale_count();
  // The packed codes of the "i18n" members (c0 c1 c3 c4, lower case, non-printable 0): 0;
  // 3 when the count is not `expected`; 14 without a readable "i18n".
  ZvStatus locales(uint32_t expected, std::span<uint32_t> codes);

  // Hands each path of the partial-update list's "delete" array to `visit`; a non-zero answer
  // stops the walk and is the result. A path that could leave the assets folder stops it with
  // 11 before `visit` sees it. Without `visit`, 0 tells that the bundle is partial.
  // 0; 2; 3 when the walk or the list cannot be read (also a path over 126 bytes); 11; 14 for
  // no list; 3106 when the list has no "delete" array.
  using PartialDeleteVisit = ZvStatus (*)(const char* path, void* user);
  ZvStatus for_each_partial_delete(PartialDeleteVisit visit, void* user);

 private:
  ZvStatus load_manifest();
  ZvStatus name_into(std::span<char> buffer);

  ZipReader m_reader;
  ZipEntry m_current;
  ZvStatus m_walk_status = kzv_ok;
  std::string m_manifest;
  bool m_manifest_cached = false;
};

}  // namespace zv::appmgr
