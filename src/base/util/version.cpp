/*
 * Reports the firmware version and parses, compares and prints API versions. The firmware
 * functions take their numbers from in_force, which picks the override if one is set and the
 * built-in record otherwise, so an override shows in the structs, the texts and the separate
 * outputs alike. The API version functions work only on the records passed to them and a fixed
 * current version; the support check builds on the comparison and its reversed sign.
 */
#include "base/util/version.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/sys/assert.h"

namespace {

constexpr ZvVersion s_built_in{255, 1, 1207};

// The override packed into one word so that readers on any thread see a whole record:
// bit 48 set, then minor, patch and build in 16-bit fields.
constexpr uint64_t s_override_set = uint64_t{1} << 48;
std::atomic<uint64_t> s_override{0};

// The set bit tells an override of 0.0.0 from no override. For example, 255.1.1207 packs to
// 0x100FF000104B7.
uint64_t pack(const ZvVersion& v) {
  return s_override_set | (uint64_t{v.minor} << 32) | (uint64_t{v.patch} << 16) | v.build;
}

ZvVersion in_force() {
  const uint64_t packed = s_override.load(std::memory_order_acquire);
  if ((packed & s_override_set) == 0) return s_built_in;
  // Each narrowing cast drops the fields above its own, and for minor also the set bit.
  return ZvVersion{static_cast<uint16_t>(packed >> 32), static_cast<uint16_t>(packed >> 16),
                   static_cast<uint16_t>(packed)};
}

// snprintf returns the length the whole text needs, without the NUL, so a length equal to size was
// already cut: "255.1.1207" has 10 characters and needs size 11.
bool fitted(int length, size_t size) {
  return length > 0 && static_cast<size_t>(length) < size;
}

}  // namespace

void Zvutil_Version_Init(ZvVersion* record) {
  ZV_VERIFY(record != nullptr);
  *record = in_force();
}

void Zvutil_Version_Set(const ZvVersion* record) {
  s_override.store(record == nullptr ? 0 : pack(*record), std::memory_order_release);
}

bool Zvutil_Version_ToString(char* buffer, size_t size) {
  ZV_VERIFY(buffer != nullptr);
  const ZvVersion v = in_force();
  return fitted(std::snprintf(buffer, size, "%u.%u.%u", unsigned{v.minor}, unsigned{v.patch},
                              unsigned{v.build}),
                size);
}

bool Zvutil_Version_ToStringFull(char* buffer, size_t size) {
  ZV_VERIFY(buffer != nullptr);
  const ZvVersion v = in_force();
  return fitted(std::snprintf(buffer, size, "%u.%u.%u.%u", unsigned{kzv_firmware_major},
                              unsigned{v.minor}, unsigned{v.patch}, unsigned{v.build}),
                size);
}

ZvStatus Zvpub_SysInfo_GetFirmwareVersion(uint16_t* major, uint16_t* minor, uint16_t* patch,
                                          uint16_t* build) {
  if (major == nullptr && minor == nullptr && patch == nullptr && build == nullptr) {
    return kzv_invalid_param;
  }
  // One snapshot serves all the outputs, so they cannot mix numbers from two overrides.
  const ZvVersion v = in_force();
  if (major != nullptr) *major = kzv_firmware_major;
  if (minor != nullptr) *minor = v.minor;
  if (patch != nullptr) *patch = v.patch;
  if (build != nullptr) *build = v.build;
  return kzv_ok;
}

ZvJsApiVersion Zv_JsAPI_Version_GetCurrent() { return ZvJsApiVersion{6, 0, 0, {}}; }

int Zv_JsAPI_Version_Compare(const ZvJsApiVersion* a, const ZvJsApiVersion* b) {
  if (a == nullptr || b == nullptr) return 0;
  const uint16_t left[3] = {a->major, a->minor, a->patch};
  const uint16_t right[3] = {b->major, b->minor, b->patch};
  for (int i = 0; i < 3; ++i) {
    if (left[i] > right[i]) return -1;
    if (left[i] < right[i]) return 1;
  }
  return 0;
}

bool Zv_JsAPI_Version_IsSupportedBy(const ZvJsApiVersion* v, const ZvJsApiVersion* w) {
  if (v == nullptr || w == nullptr) return false;
  const auto is_zero = [](const ZvJsApiVersion* x) {
    return x->major == 0 && x->minor == 0 && x->patch == 0;
  };
  if (is_zero(v) || is_zero(w)) return false;
  if (std::strncmp(v->pre_release, w->pre_release, sizeof v->pre_release) != 0) return false;
  // Zero or more means v is equal or older: 5.2.0 against 6.0.0 compares as 1 and passes.
  return Zv_JsAPI_Version_Compare(v, w) >= 0;
}

int Zv_JsAPI_Version_Parse(const char* text, ZvJsApiVersion* out) {
  if (text == nullptr || out == nullptr) return 0;
  if (std::strcmp(text, "*") == 0) {
    *out = Zv_JsAPI_Version_GetCurrent();
    return 1;
  }
  int major = 0;
  int minor = 0;
  int patch = 0;
  int consumed = 0;
  // %n is not counted in the result, so 3 means that all the numbers were read and consumed is
  // set: 5 for "6.0.0-beta", leaving "-beta".
  if (std::sscanf(text, "%d.%d.%d%n", &major, &minor, &patch, &consumed) < 3) return 0;
  const char* rest = text + consumed;
  size_t pre_length = 0;
  if (*rest != '\0') {
    if (*rest != '-') return 0;
    ++rest;
    pre_length = std::strlen(rest);
    // Fifteen characters leave room for the NUL in the 16-byte field; a bare dash, as in "6.0.0-",
    // is refused. *out is still untouched here.
    if (pre_length == 0 || pre_length > 15) return 0;
  }
  *out = ZvJsApiVersion{};
  out->major = static_cast<uint16_t>(major);
  out->minor = static_cast<uint16_t>(minor);
  out->patch = static_cast<uint16_t>(patch);
  std::memcpy(out->pre_release, rest, pre_length);
  out->pre_release[pre_length] = '\0';
  return 1;
}

void Zv_JsAPI_Version_ToString(const ZvJsApiVersion* version, char* buffer) {
  if (version == nullptr || buffer == nullptr) return;
  const bool has_pre = version->pre_release[0] != '\0';
  std::snprintf(buffer, kzv_js_api_version_text_size, "%hu.%hu.%hu%s%.15s", version->major,
                version->minor, version->patch, has_pre ? "-" : "", has_pre ? version->pre_release : "");
}
