#include "appmgr/bundle/app_bundle.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/codec/json_reader.h"

namespace zv::appmgr {

namespace {

constexpr const char* manifest_name = "manifest.json";
constexpr const char* partial_list_name = ".partial.json";

}  // namespace

ZvStatus AppBundle::open(FilePtr file, uint64_t offset, uint64_t max_length) {
  close();
  ZvStatus status = m_reader.open(std::move(file), offset, max_length);
  if (status == kzv_ok || status == kzv_invalid_param || status == bundle_not_a_bundle) {
    return status;
  }
  return kzv_error;
}

void AppBundle::close() {
  m_reader.close();
  m_current = ZipEntry{};
  m_manifest.clear();
  m_manifest_cached = false;
}

bool AppBundle::assets_next(AssetEntry& out) {
  if (!is_open()) return false;
  while (m_reader.next_file(m_current) == kzv_ok) {
    if (m_current.name == partial_list_name) continue;
    out.size = m_current.uncompressed_size;
    out.name = m_current.name;
    out.entry = &m_current;
    return true;
  }
  return false;
}

ZvStatus AppBundle::asset_read(AssetEntry& asset, uint32_t position, std::span<uint8_t> out) {
  if (asset.entry == nullptr) return kzv_invalid_param;
  Result<uint32_t> got = m_reader.read(*asset.entry, position, out);
  if (got.status() == kzv_invalid_param) return kzv_invalid_param;
  return got.ok() && *got == out.size() ? kzv_ok : kzv_error;
}

ZvStatus AppBundle::load_manifest() {
  if (m_manifest_cached) return kzv_ok;
  if (!is_open()) return bundle_no_manifest;
  ZipEntry entry;
  m_reader.rewind();
  ZvStatus status;
  while ((status = m_reader.next_file(entry)) == kzv_ok && entry.name != manifest_name) {
  }
  if (status != kzv_ok) return bundle_no_manifest;
  if (entry.uncompressed_size > max_manifest_size) return kzv_error;
  std::string text(entry.uncompressed_size, '\0');
  Result<uint32_t> got =
      m_reader.read(entry, 0, std::span(reinterpret_cast<uint8_t*>(text.data()), text.size()));
  if (!got.ok() || *got != text.size()) return kzv_error;
  // The JSON reader stops at a NUL, so one inside the text would hide the members after it.
  if (text.find('\0') != std::string::npos) return kzv_error;
  m_manifest = std::move(text);
  m_manifest_cached = true;
  return kzv_ok;
}

ZvStatus AppBundle::manifest_value(const char* key, int32_t index, std::span<char> buffer) {
  if (key == nullptr || buffer.empty()) return kzv_invalid_param;
  ZvStatus status = load_manifest();
  if (status != kzv_ok) return status;
  int32_t json = Zvutil_Json_GetValue(m_manifest.c_str(), key, index, buffer.data(),
                                      static_cast<uint32_t>(buffer.size()));
  switch (json) {
    case kzv_json_ok:
    case kzv_json_bad_argument:  // cut to the buffer
      return buffer[0] == '\0' ? bundle_member_absent : kzv_ok;
    case kzv_json_key_absent:
      return bundle_member_absent;
    default:
      return bundle_member_malformed;
  }
}

Result<ZvUuid> AppBundle::uuid() {
  char text[kzv_uuid_text_size + 1] = {};
  ZvStatus status = manifest_value("uuid", -1, text);
  if (status != kzv_ok) return status;
  if (std::strlen(text) != kzv_uuid_text_size - 1) return bundle_member_malformed;
  for (size_t dash : {8, 13, 18, 23}) {
    if (text[dash] != '-') return bundle_member_malformed;
  }
  ZvUuid uuid{};
  if (Zvutil_Uuid_FromString(text, &uuid) != 1) return bundle_member_malformed;
  return uuid;
}

Result<uint64_t> AppBundle::build_id() {
  // Room past the 20 digits of the largest value, so that a longer text is seen whole enough
  // to be refused rather than cut into a number.
  char text[32] = {};
  ZvStatus status = manifest_value("buildId", -1, text);
  if (status != kzv_ok) return status;
  if (std::strlen(text) > 20) return bundle_member_malformed;
  // strtoull alone would take signs, spaces and a partial number.
  if (text[0] < '0' || text[0] > '9') return bundle_member_malformed;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 0);
  if (errno != 0 || end == nullptr || *end != '\0') return bundle_member_malformed;
  return static_cast<uint64_t>(value);
}

uint32_t AppBundle::bundle_type() {
  char text[32] = {};
  if (manifest_value("appType", -1, text) != kzv_ok) return bundle_type_app;
  if (std::strcmp(text, "app") == 0) return bundle_type_app;
  if (std::strcmp(text, "clockface") == 0) return bundle_type_clockface;
  return 0;
}

}  // namespace zv::appmgr
