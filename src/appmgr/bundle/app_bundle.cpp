#include "appmgr/bundle/app_bundle.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "appmgr/bundle/entry_name.h"
#include "base/codec/json_reader.h"
#include "base/i18n/locale_codes.h"
#include "base/util/text_util.h"

namespace zv::appmgr {

namespace {

constexpr const char* manifest_name = "manifest.json";
constexpr const char* partial_list_name = ".partial.json";
constexpr uint32_t partial_window = 1528;
constexpr uint32_t max_delete_path = 126;

struct PartialWalk {
  ZipReader* reader;
  ZipEntry* entry;
  uint32_t position;
  AppBundle::PartialDeleteVisit visit;
  void* user;
  ZvStatus result;
};

int32_t fill_partial(char* destination, uint32_t room, void* context) {
  auto* walk = static_cast<PartialWalk*>(context);
  uint32_t piece = std::min(room, walk->entry->uncompressed_size - walk->position);
  if (piece == 0) return 0;
  Result<uint32_t> got = walk->reader->read(
      *walk->entry, walk->position, std::span(reinterpret_cast<uint8_t*>(destination), piece));
  if (!got.ok() || *got != piece) return -1;
  walk->position += piece;
  return static_cast<int32_t>(piece);
}

// The JSON type of each manifest member the system reads (the first byte of its value): a
// value of another type is refused, never turned into text ("name":["a"] is no name).
struct MemberType {
  std::string_view key;
  char first;
};
constexpr MemberType member_types[] = {
    {"name", '"'},     {"uuid", '"'},      {"buildId", '"'},
    {"appType", '"'},  {"iconFile", '"'},  {"wipeColor", '"'},
    {"i18n", '{'},     {"requestedPermissions", '['},
};

// A copy cut to its buffer may end inside a UTF-8 character: the cut moves back to the
// character's start, so what is stored and shown stays valid text.
void trim_partial_character(std::span<char> buffer) {
  const size_t length = strnlen(buffer.data(), buffer.size());
  size_t start = length;
  while (start > 0 && length - start < 3 &&
         (static_cast<unsigned char>(buffer[start - 1]) & 0xC0) == 0x80) {
    --start;
  }
  if (start == 0) return;
  const auto lead = static_cast<unsigned char>(buffer[start - 1]);
  if (lead < 0xC0) return;  // ASCII: the text ends on a whole character
  const uint8_t needed = Zvutil_Utf8_SequenceLength(lead);
  if (length - (start - 1) < needed) buffer[start - 1] = '\0';
}

bool visit_partial(const char* path, void* context) {
  auto* walk = static_cast<PartialWalk*>(context);
  if (!is_safe_entry_name(path, EntryKind::File)) {
    walk->result = bundle_unsupported;
    return false;
  }
  walk->result = walk->visit(path, walk->user);
  return walk->result == kzv_ok;
}

}  // namespace

ZvStatus AppBundle::open(FilePtr file, uint64_t offset, uint64_t max_length) {
  close();
  if (file == nullptr || max_length > max_bundle_length) return kzv_invalid_param;
  // Whatever makes the directory unreadable, the bundle is refused the same way.
  ZvStatus status = m_reader.open(std::move(file), offset, max_length);
  return status == kzv_ok || status == bundle_not_a_bundle ? status : kzv_error;
}

void AppBundle::close() {
  m_reader.close();
  m_walk_status = kzv_ok;
  m_current = ZipEntry{};
  m_manifest.clear();
  m_manifest_cached = false;
}

bool AppBundle::assets_next(AssetEntry& out) {
  if (!is_open()) return false;
  while ((m_walk_status = m_reader.next_file(m_current)) == kzv_ok) {
    if (m_current.name == partial_list_name) continue;
    out.size = m_current.uncompressed_size;
    out.name = m_current.name;
    out.entry = &m_current;
    return true;
  }
  return false;
}

ZvStatus AppBundle::asset_read(AssetEntry& asset, uint32_t position, std::span<uint8_t> out) {
  return asset_read(asset.entry, position, out);
}

ZvStatus AppBundle::asset_read(ZipEntry* entry, uint32_t position, std::span<uint8_t> out) {
  if (entry == nullptr) return kzv_invalid_param;
  Result<uint32_t> got = m_reader.read(*entry, position, out);
  if (got.status() == kzv_invalid_param) return kzv_invalid_param;
  return got.ok() && *got == out.size() ? kzv_ok : kzv_error;
}

ZvStatus AppBundle::load_manifest() {
  if (m_manifest_cached) return kzv_ok;
  if (!is_open()) return bundle_file_missing;
  ZipEntry entry;
  m_reader.rewind();
  ZvStatus status;
  while ((status = m_reader.next_file(entry)) == kzv_ok && entry.name != manifest_name) {
  }
  if (status != kzv_ok) return bundle_file_missing;
  if (entry.uncompressed_size > max_manifest_size) return kzv_error;
  std::string text(entry.uncompressed_size, '\0');
  Result<uint32_t> got =
      m_reader.read(entry, 0, std::span(reinterpret_cast<uint8_t*>(text.data()), text.size()));
  if (!got.ok() || *got != text.size()) return kzv_error;
  // The JSON reader stops at a NUL, so one inside the text would hide the members after it.
  if (text.find('\0') != std::string::npos) return kzv_error;
  // Names and texts from here reach peers and the app list: the manifest must be text.
  if (!util::is_valid_utf8(text)) return kzv_error;
  m_manifest = std::move(text);
  m_manifest_cached = true;
  return kzv_ok;
}

bool AppBundle::manifest_member_has_wrong_type(const char* key) {
  if (key == nullptr || load_manifest() != kzv_ok) return false;
  for (const MemberType& type : member_types) {
    if (type.key != key) continue;
    const codec::JsonFound found = codec::json_find_member(m_manifest.c_str(), key, -1);
    return found.status == kzv_json_ok && *found.value != type.first;
  }
  return false;
}

ZvStatus AppBundle::manifest_value(const char* key, int32_t index, std::span<char> buffer) {
  if (key == nullptr || buffer.empty()) return kzv_invalid_param;
  ZvStatus status = load_manifest();
  if (status != kzv_ok) return status;
  if (manifest_member_has_wrong_type(key)) return bundle_member_malformed;
  // Only the manifest's own members count: a "name" inside "i18n" is not the app's name.
  int32_t json = Zvutil_Json_GetMember(m_manifest.c_str(),
                                       static_cast<uint32_t>(m_manifest.size()), key, index,
                                       buffer.data(), static_cast<uint32_t>(buffer.size()),
                                       nullptr);
  switch (json) {
    case kzv_json_ok:
      return buffer[0] == '\0' ? bundle_member_absent : kzv_ok;
    case kzv_json_bad_argument:  // cut to the buffer
      trim_partial_character(buffer);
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
  // A type that is not a text names no type this system knows.
  if (manifest_member_has_wrong_type("appType")) return 0;
  if (manifest_value("appType", -1, text) != kzv_ok) return bundle_type_app;
  if (std::strcmp(text, "app") == 0) return bundle_type_app;
  if (std::strcmp(text, "clockface") == 0) return bundle_type_clockface;
  return 0;
}

namespace {

constexpr uint32_t i18n_size = 1024;
constexpr uint32_t locale_entry_size = 64;
constexpr uint32_t max_locale_name = 5;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_locale_name(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
  }
  return *a == *b;
}

// The member of the i18n object whose name matches `wanted` without regard to case.
bool find_locale_member(const char* i18n, const char* wanted, char (&name)[max_locale_name + 1]) {
  for (uint32_t n = 0;; ++n) {
    int32_t json = Zvutil_Json_GetKeyAt(i18n, n, name, sizeof name);
    if (json == kzv_json_bad_argument) continue;  // longer than any locale name
    if (json != kzv_json_ok) return false;
    if (same_locale_name(name, wanted)) return true;
  }
}

}  // namespace

ZvStatus AppBundle::display_name(LocaleCode locale, std::span<char> buffer) {
  if (buffer.empty()) return kzv_invalid_param;
  std::string i18n(i18n_size, '\0');
  if (manifest_value("i18n", -1, i18n) != kzv_ok) return name_into(buffer);
  char text[6] = {};
  if (Uifwk_I18n_LocaleToString(locale, text) != kzv_ok) return name_into(buffer);
  text[2] = '-';
  char member[max_locale_name + 1] = {};
  bool found = find_locale_member(i18n.c_str(), text, member);
  if (!found) {
    text[2] = '\0';
    found = find_locale_member(i18n.c_str(), text, member);
  }
  if (!found) return name_into(buffer);
  char entry[locale_entry_size] = {};
  if (Zvutil_Json_GetMember(i18n.c_str(), static_cast<uint32_t>(std::strlen(i18n.c_str())),
                            member, -1, entry, sizeof entry, nullptr) != kzv_json_ok) {
    return name_into(buffer);
  }
  const codec::JsonFound shown = codec::json_find_member(entry, "name", -1);
  if (shown.status != kzv_json_ok || *shown.value != '"') return name_into(buffer);
  std::fill(buffer.begin(), buffer.end(), '\0');
  int32_t json = Zvutil_Json_GetMember(entry, static_cast<uint32_t>(std::strlen(entry)), "name",
                                       -1, buffer.data(), static_cast<uint32_t>(buffer.size()),
                                       nullptr);
  if ((json != kzv_json_ok && json != kzv_json_bad_argument) || buffer[0] == '\0') {
    return name_into(buffer);
  }
  if (json == kzv_json_bad_argument) trim_partial_character(buffer);
  return buffer[0] == '\0' ? name_into(buffer) : kzv_ok;
}

ZvStatus AppBundle::name_into(std::span<char> buffer) {
  return manifest_value("name", -1, buffer);
}

Result<uint32_t> AppBundle::locale_count() {
  std::string i18n(i18n_size, '\0');
  ZvStatus status = manifest_value("i18n", -1, i18n);
  if (status != kzv_ok) return status;
  char name[max_locale_name + 1] = {};
  for (uint32_t n = 0;; ++n) {
    int32_t json = Zvutil_Json_GetKeyAt(i18n.c_str(), n, name, sizeof name);
    if (json == kzv_json_index_past_end) return n;
    if (json != kzv_json_ok) return kzv_error;
  }
}

ZvStatus AppBundle::locales(uint32_t expected, std::span<uint32_t> codes) {
  Result<uint32_t> count = locale_count();
  if (!count.ok()) return count.status() == bundle_member_absent ? bundle_file_missing
                                                                 : count.status();
  if (*count != expected || codes.size() < expected) return kzv_error;
  if (expected == 0) return kzv_ok;
  std::string i18n(i18n_size, '\0');
  if (manifest_value("i18n", -1, i18n) != kzv_ok) return bundle_file_missing;
  for (uint32_t n = 0; n < expected; ++n) {
    char name[max_locale_name + 1] = {};
    // The count above read the same names, so a name that cannot be read now is a fault of
    // this reader, not of the bundle.
    if (Zvutil_Json_GetKeyAt(i18n.c_str(), n, name, sizeof name) != kzv_json_ok) {
      return kzv_error;
    }
    const size_t length = std::strlen(name);
    auto at = [&](size_t i) -> uint32_t {
      if (i >= length) return 0;
      char c = lower(name[i]);
      return c > 0x20 && c < 0x7f ? static_cast<uint8_t>(c) : 0;
    };
    codes[n] = (at(0) << 24) | (at(1) << 16) | (at(3) << 8) | at(4);
  }
  return kzv_ok;
}

ZvStatus AppBundle::for_each_partial_delete(PartialDeleteVisit visit, void* user) {
  if (!is_open()) return bundle_file_missing;
  ZipEntry entry;
  m_reader.rewind();
  ZvStatus status;
  while ((status = m_reader.next_file(entry)) == kzv_ok && entry.name != partial_list_name) {
  }
  if (status == bundle_end_of_directory) return bundle_file_missing;
  if (status != kzv_ok) return kzv_error;
  if (visit == nullptr) return kzv_ok;

  // The list may be longer than the window: the array is streamed through it.
  std::string window(partial_window + 1, '\0');
  PartialWalk walk{&m_reader, &entry, 0, visit, user, kzv_ok};
  int32_t filled = fill_partial(window.data(), partial_window, &walk);
  if (filled < 0) return kzv_error;
  window[static_cast<size_t>(filled)] = '\0';
  const char* value = nullptr;
  if (Zvutil_Json_FindValue(window.c_str(), "delete", -1, &value) != kzv_json_ok ||
      *value != '[') {
    return bundle_member_malformed;
  }
  char element[max_delete_path + 1] = {};
  int32_t streamed = Zvutil_Json_StreamArray(
      window.data(), partial_window, static_cast<uint32_t>(filled), element, sizeof element,
      static_cast<uint32_t>(value - window.data()) + 1, fill_partial, &walk, visit_partial, &walk);
  if (streamed != kzv_json_ok) return kzv_error;
  return walk.result;
}

}  // namespace zv::appmgr
