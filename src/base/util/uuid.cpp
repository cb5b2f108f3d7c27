/*
 * Converts 16-byte ids to and from text, tests them, and maps 32-bit short ids onto a fixed base.
 * Byte order is the same throughout: byte 0 comes first in the text and is the top byte of a short
 * id. Local ids are not resolved here: those two functions forward to callbacks in a registry
 * reached through an atomic pointer, and answer kzv_not_found while it is missing.
 */
#include "base/util/uuid.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/util/text_util.h"

namespace {

constexpr uint8_t s_base_tail[12] = {0x00, 0x00, 0x40, 0x00, 0x80, 0x00,
                                     0x00, 0x00, 0x00, 0xd4, 0xe9, 0xa2};

}  // namespace

void Zvutil_Uuid_ToString(const ZvUuid* uuid, char* text) {
  if (text == nullptr) return;
  if (uuid == nullptr) {
    std::snprintf(text, kzv_uuid_text_size, "(NULL PTR)");
    return;
  }
  static constexpr char digits[] = "0123456789abcdef";
  char* out = text;
  for (int i = 0; i < 16; ++i) {
    *out++ = digits[uuid->bytes[i] >> 4];
    *out++ = digits[uuid->bytes[i] & 0x0F];
    // Dashes after 4, 6, 8 and 10 bytes give the 8-4-4-4-12 grouping.
    if (i == 3 || i == 5 || i == 7 || i == 9) *out++ = '-';
  }
  *out = '\0';
}

int Zvutil_Uuid_FromString(const char* text, ZvUuid* uuid) {
  if (uuid == nullptr) return 0;
  // Cleared first so that each later failure return leaves zeros; digits collect in parsed and are
  // copied only when complete.
  std::memset(uuid, 0, sizeof *uuid);
  if (text == nullptr || text[0] == '\0') return 0;
  ZvUuid parsed{};
  int digit_count = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '-') continue;
    const int value = zv::util::hex_digit_value(*p);
    // The count is tested before byte is computed, so a 33rd digit fails instead of indexing
    // bytes[16].
    if (value < 0 || digit_count == 32) return 0;
    const int byte = digit_count / 2;
    parsed.bytes[byte] = static_cast<uint8_t>(digit_count % 2 == 0 ? value << 4
                                                                   : parsed.bytes[byte] | value);
    ++digit_count;
  }
  if (digit_count != 32) return 0;
  *uuid = parsed;
  return 1;
}

bool Zvutil_Uuid_Equal(const ZvUuid* a, const ZvUuid* b) {
  return a != nullptr && b != nullptr && std::memcmp(a->bytes, b->bytes, 16) == 0;
}

bool Zvutil_Uuid_IsNull(const ZvUuid* uuid) {
  if (uuid == nullptr) return true;
  for (uint8_t byte : uuid->bytes) {
    if (byte != 0) return false;
  }
  return true;
}

bool Zvutil_Uuid_IsSet(const ZvUuid* uuid) { return !Zvutil_Uuid_IsNull(uuid); }

void Zvutil_Uuid_FromShortId(uint32_t short_id, ZvUuid* uuid) {
  if (uuid == nullptr) return;
  uuid->bytes[0] = static_cast<uint8_t>(short_id >> 24);
  uuid->bytes[1] = static_cast<uint8_t>(short_id >> 16);
  uuid->bytes[2] = static_cast<uint8_t>(short_id >> 8);
  uuid->bytes[3] = static_cast<uint8_t>(short_id);
  std::memcpy(uuid->bytes + 4, s_base_tail, sizeof s_base_tail);
}

// Bytes 4 to 15 are not compared with the base, so a UUID off the base also yields a number, but
// Zvutil_Uuid_FromShortId will not restore it.
ZvStatus Zvutil_Uuid_GlobalToShort(const ZvUuid* uuid, uint32_t* short_id) {
  if (uuid == nullptr || short_id == nullptr) return kzv_invalid_param;
  *short_id = (static_cast<uint32_t>(uuid->bytes[0]) << 24) |
              (static_cast<uint32_t>(uuid->bytes[1]) << 16) |
              (static_cast<uint32_t>(uuid->bytes[2]) << 8) | uuid->bytes[3];
  return kzv_ok;
}

namespace {

std::atomic<const zv::util::UuidRegistry*> s_registry{nullptr};

}  // namespace

// Keeps only the pointer, so the registry must outlive its use, including calls under way when it
// is replaced.
void zv::util::set_uuid_registry(const UuidRegistry* registry) { s_registry.store(registry); }

ZvStatus Zvutil_Uuid_FromLocalId(uint32_t local_id, ZvUuid* uuid) {
  // Loaded once so that the null check and the call use the same registry even if it is replaced
  // in between.
  const zv::util::UuidRegistry* registry = s_registry.load();
  if (registry == nullptr || registry->from_local_id == nullptr) return kzv_not_found;
  return registry->from_local_id(local_id, uuid);
}

ZvStatus Zvutil_Uuid_ToLocalId(const ZvUuid* uuid, uint32_t* local_id) {
  const zv::util::UuidRegistry* registry = s_registry.load();
  if (registry == nullptr || registry->to_local_id == nullptr) return kzv_not_found;
  return registry->to_local_id(uuid, local_id);
}
