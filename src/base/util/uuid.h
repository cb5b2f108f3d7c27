#pragma once
// 128-bit ids of apps, records and bundles, their text form and the short-id mapping onto
// the maker's base UUID (xxxxxxxx-0000-4000-8000-000000d4e9a2).

#include <cstdint>

#include "base/status.h"

// Bytes in text order: byte 0 is the first two hex digits of the text form.
struct ZvUuid {
  uint8_t bytes[16];
};
static_assert(sizeof(ZvUuid) == 16);

// Text form: 36 characters and a NUL.
inline constexpr int kzv_uuid_text_size = 37;

// Writes the text form into `text` (37 bytes); a null uuid writes "(NULL PTR)"; a null text
// does nothing.
void Zvutil_Uuid_ToString(const ZvUuid* uuid, char* text);
// 1 on success, 0 on failure (the output is then all zero). Dashes are skipped anywhere;
// exactly 32 hex digits of either case are required.
int Zvutil_Uuid_FromString(const char* text, ZvUuid* uuid);
bool Zvutil_Uuid_Equal(const ZvUuid* a, const ZvUuid* b);
bool Zvutil_Uuid_IsNull(const ZvUuid* uuid);
bool Zvutil_Uuid_IsSet(const ZvUuid* uuid);
void Zvutil_Uuid_FromShortId(uint32_t short_id, ZvUuid* uuid);
// Stores the first four bytes as a big-endian number; always kzv_ok.
ZvStatus Zvutil_Uuid_GlobalToShort(const ZvUuid* uuid, uint32_t* short_id);

// The app registry's answers (it stands above the base and fills the seam at start-up):
// the UUID of an installed app or system process, and the app of a UUID. Without a registry
// both give kzv_not_found.
ZvStatus Zvutil_Uuid_FromLocalId(uint32_t local_id, ZvUuid* uuid);
ZvStatus Zvutil_Uuid_ToLocalId(const ZvUuid* uuid, uint32_t* local_id);

namespace zv::util {

struct UuidRegistry {
  ZvStatus (*from_local_id)(uint32_t local_id, ZvUuid* uuid);
  ZvStatus (*to_local_id)(const ZvUuid* uuid, uint32_t* local_id);
};
// Null removes the registry.
void set_uuid_registry(const UuidRegistry* registry);

}  // namespace zv::util
