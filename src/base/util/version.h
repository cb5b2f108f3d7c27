#pragma once
// The firmware version (a fixed major number and three 16-bit numbers that can be overridden
// at run time) and the JavaScript API version records that apps declare.

#include <cstddef>
#include <cstdint>

#include "base/status.h"

// Minor, patch and build of the firmware; the major number is kzv_firmware_major.
struct ZvVersion {
  uint16_t minor;
  uint16_t patch;
  uint16_t build;
};
static_assert(sizeof(ZvVersion) == 6);

inline constexpr uint16_t kzv_firmware_major = 27;

// Copies the override when set, else the built-in 255.1.1207. A null record is fatal.
void Zvutil_Version_Init(ZvVersion* record);
// Sets the override to a copy of `record`; null clears it.
void Zvutil_Version_Set(const ZvVersion* record);
// "%u.%u.%u" of the record in force; true when the text fit. A null buffer is fatal.
bool Zvutil_Version_ToString(char* buffer, size_t size);
// "%u.%u.%u.%u" with the major number first; same result rule.
bool Zvutil_Version_ToStringFull(char* buffer, size_t size);
// 0 with the non-null outputs filled; kzv_invalid_param when all four are null.
ZvStatus Zvpub_SysInfo_GetFirmwareVersion(uint16_t* major, uint16_t* minor, uint16_t* patch,
                                          uint16_t* build);

// An app's API version; all zero means "none".
struct ZvJsApiVersion {
  uint16_t major;
  uint16_t minor;
  uint16_t patch;
  char pre_release[16];  // NUL-terminated, empty for a release
};

inline constexpr size_t kzv_js_api_version_text_size = 32;

// The system's API version, 6.0.0.
ZvJsApiVersion Zv_JsAPI_Version_GetCurrent();
// -1 when a is newer than b, 1 when a is older, 0 when equal (pre-release not compared).
int Zv_JsAPI_Version_Compare(const ZvJsApiVersion* a, const ZvJsApiVersion* b);
// True when neither is 0.0.0, the pre-release texts are byte-equal and v is not newer than w.
bool Zv_JsAPI_Version_IsSupportedBy(const ZvJsApiVersion* v, const ZvJsApiVersion* w);
// "*" is the current version; otherwise "%d.%d.%d" optionally followed by "-" and 1 to 15
// characters. 1 on success, 0 on failure.
int Zv_JsAPI_Version_Parse(const char* text, ZvJsApiVersion* out);
// "major.minor.patch[-pre]" into a 32-byte buffer.
void Zv_JsAPI_Version_ToString(const ZvJsApiVersion* version, char* buffer);
