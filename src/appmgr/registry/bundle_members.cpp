#include "appmgr/registry/bundle_members.h"

#include <cctype>
#include <cstring>

#include "base/codec/json_reader.h"
#include "base/sys/debug_log.h"

namespace zv::appmgr::members {

namespace {

constexpr ZvStatus kind_has_no_member = kzv_not_needed;

// The zip state of a bundle, or the status a member read answers without one.
Result<AppBundle*> zip_of(ZvAppBundle* bundle) {
  if (bundle == nullptr || bundle->kind == kzv_app_bundle_none) return kzv_error;
  if (bundle->kind != kzv_app_bundle_zip || bundle->zip == nullptr) return kind_has_no_member;
  return bundle->zip.get();
}

ZvStatus text_member(ZvAppBundle* bundle, const char* key, std::span<char> out) {
  auto zip = zip_of(bundle);
  if (!zip) return zip.status();
  return (*zip)->manifest_value(key, -1, out);
}

// "i18n" as text; 1,023 characters at most.
ZvStatus i18n_text(AppBundle& zip, std::span<char, 1024> out) {
  return zip.manifest_value("i18n", -1, out);
}

// The name of member n of the "i18n" object; false at its end. 3 for a malformed text or a
// name over 5 characters.
ZvStatus i18n_key(const char* text, uint32_t n, std::span<char, 6> out, bool& found) {
  found = false;
  char name[64] = {};
  const int32_t json = Zvutil_Json_GetKeyAt(text, n, name, sizeof name);
  if (json == kzv_json_index_past_end) return kzv_ok;
  if (json != kzv_json_ok || std::strlen(name) > 5) return kzv_error;
  std::memcpy(out.data(), name, std::strlen(name) + 1);
  found = true;
  return kzv_ok;
}

LocaleCode code_of(const char* name) {
  uint32_t code = 0;
  const size_t length = std::strlen(name);
  constexpr size_t positions[4] = {0, 1, 3, 4};
  for (size_t i = 0; i < 4; ++i) {
    const size_t at = positions[i];
    const unsigned char c =
        at < length ? static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(name[at])))
                    : 0;
    code = (code << 8) | (std::isprint(c) ? c : 0u);
  }
  return code;
}

}  // namespace

ZvStatus name(ZvAppBundle* bundle, std::span<char, 31> out) {
  return text_member(bundle, "name", out);
}

Result<ZvUuid> uuid(ZvAppBundle* bundle) {
  auto zip = zip_of(bundle);
  if (!zip) return zip.status();
  return (*zip)->uuid();
}

Result<ZvAppVersion> version(ZvAppBundle* bundle) {
  auto zip = zip_of(bundle);
  if (!zip) return zip.status();
  return ZvAppVersion{0, 0, 0};  // zip bundles carry a build id, not a version
}

Result<uint64_t> build_id(ZvAppBundle* bundle) {
  auto zip = zip_of(bundle);
  if (!zip) return zip.status();
  return (*zip)->build_id();
}

Result<uint32_t> bundle_type(ZvAppBundle* bundle) {
  auto zip = zip_of(bundle);
  if (!zip) return zip.status();
  return (*zip)->bundle_type();
}

Result<uint8_t> is_js(ZvAppBundle* bundle) {
  auto zip = zip_of(bundle);
  if (!zip) return zip.status();
  return static_cast<uint8_t>(1);
}

Result<uint8_t> supports_all_locales(ZvAppBundle* bundle) {
  auto zip = zip_of(bundle);
  if (!zip) return zip.status();
  return static_cast<uint8_t>(1);
}

ZvStatus display_name(ZvAppBundle* bundle, LocaleCode locale, std::span<char, 31> out) {
  auto zip = zip_of(bundle);
  if (!zip) return zip.status();
  char i18n[1024] = {};
  if (i18n_text(**zip, i18n) != kzv_ok) return name(bundle, out);
  char wanted[6] = {static_cast<char>(locale >> 24), static_cast<char>(locale >> 16), '-',
                    static_cast<char>(locale >> 8), static_cast<char>(locale), '\0'};
  // Member names are matched without regard to case ("en-US" for enus).
  const char* chosen = nullptr;
  char key[6] = {};
  for (uint32_t n = 0;; ++n) {
    bool found = false;
    if (i18n_key(i18n, n, key, found) != kzv_ok || !found) break;
    if (strcasecmp(key, wanted) == 0) {
      chosen = wanted;
      break;
    }
  }
  char language[3] = {wanted[0], wanted[1], '\0'};
  char member[64] = {};
  char actual[6] = {};
  for (uint32_t n = 0;; ++n) {
    bool found = false;
    if (i18n_key(i18n, n, key, found) != kzv_ok || !found) break;
    if ((chosen != nullptr && strcasecmp(key, wanted) == 0) ||
        (chosen == nullptr && strcasecmp(key, language) == 0)) {
      std::memcpy(actual, key, sizeof actual);
      break;
    }
  }
  if (actual[0] == '\0') return name(bundle, out);
  if (Zvutil_Json_GetValue(i18n, actual, -1, member, sizeof member) != kzv_json_ok) {
    return name(bundle, out);
  }
  const int32_t json = Zvutil_Json_GetValue(member, "name", -1, out.data(),
                                            static_cast<uint32_t>(out.size()));
  if ((json != kzv_json_ok && json != kzv_json_bad_argument) || out[0] == '\0') {
    return name(bundle, out);
  }
  return kzv_ok;
}

Result<uint32_t> locale_count(ZvAppBundle* bundle) {
  auto zip = zip_of(bundle);
  if (!zip) return zip.status();
  char i18n[1024] = {};
  const ZvStatus status = i18n_text(**zip, i18n);
  if (status != kzv_ok) return status;
  uint32_t count = 0;
  char key[6] = {};
  for (;; ++count) {
    bool found = false;
    const ZvStatus step = i18n_key(i18n, count, key, found);
    if (step != kzv_ok) return step;
    if (!found) return count;
  }
}

ZvStatus locales(ZvAppBundle* bundle, std::span<LocaleCode> out) {
  auto count = locale_count(bundle);
  if (!count) return count.status() == kzv_kv_key_not_found ? static_cast<ZvStatus>(14)
                                                            : count.status();
  if (*count != out.size()) return kzv_error;
  char i18n[1024] = {};
  if (i18n_text(**zip_of(bundle), i18n) != kzv_ok) return kzv_error;
  char key[6] = {};
  for (uint32_t n = 0; n < out.size(); ++n) {
    bool found = false;
    if (i18n_key(i18n, n, key, found) != kzv_ok || !found) return kzv_error;
    out[n] = code_of(key);
  }
  return kzv_ok;
}

Result<uint32_t> api_requirements(ZvAppBundle* bundle, std::span<ZvAppApiRequirement, 20> out) {
  auto zip = zip_of(bundle);
  if (!zip) return zip.status();
  for (ZvAppApiRequirement& entry : out) entry = {};
  return 0u;
}

ZvStatus permissions(ZvAppBundle* bundle, ZvAppPermissions& system, ZvAppNamedPermissions& named) {
  auto zip = zip_of(bundle);
  if (!zip) return zip.status();
  uint32_t ids[kzv_permission_max_named] = {};
  uint32_t count = 0;
  for (int32_t index = 0; count < kzv_permission_max_named; ++index) {
    char text[31] = {};
    if ((*zip)->manifest_value("requestedPermissions", index, text) != kzv_ok) break;
    const uint32_t id = Zvsys_Permission_FromName(text);
    if (id != 0) ids[count++] = id;
  }
  Zvsys_Permission_BuildSets(count, ids, &system, &named);
  if (!Zvsys_Permission_CheckSystem(&system, true) || !Zvsys_Permission_CheckNamed(&named, true)) {
    Zv_DebugLog_Print(kzv_log_error, "Permissions requested are invalid for 3rd party apps!");
    return kzv_error;
  }
  return kzv_ok;
}

ZvStatus stores(ZvAppBundle* bundle, StoreList& out) {
  out = {};
  ZvAppPermissions system{};
  ZvAppNamedPermissions named{};
  const ZvStatus status = permissions(bundle, system, named);
  if (status != kzv_ok) return status;
  // The exercise permission brings the exercise store along.
  if (Zvsys_Permission_HasNamed(&named, 8)) out.requests[out.count++] = {901, 282, 111000, 37};
  return kzv_ok;
}

ZvStatus icon_file(ZvAppBundle* bundle, std::span<char, 128> out) {
  return text_member(bundle, "iconFile", out);
}

ZvStatus wipe_color(ZvAppBundle* bundle, std::span<char, 8> out) {
  return text_member(bundle, "wipeColor", out);
}

}  // namespace zv::appmgr::members
