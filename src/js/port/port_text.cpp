// The system text table of the port (see bramoport_text.h).

#include "js/port/bramoport_text.h"

#include <atomic>
#include <cstring>

#include "base/vos/lock.h"

namespace {

zv::vos::Lock s_lock;
// Read and written under s_lock; atomic as well, since the switcher's thread and every app's
// thread reach it.
std::atomic<const UifwkI18nTable*> s_table{nullptr};

// The length of the longest prefix of `text` that fits `limit` bytes without splitting a
// UTF-8 character.
size_t whole_characters(const char* text, size_t length, size_t limit) {
  if (length <= limit) return length;
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
  return cut;
}

}  // namespace

const UifwkI18nTable* Zv_Bramoport_SystemText_SetTable(const UifwkI18nTable* table) {
  zv::vos::LockGuard guard(s_lock);
  s_table.store(table);
  return table;
}

void Zv_JsPort_SetTextTable(const UifwkI18nTable* table) {
  (void)Zv_Bramoport_SystemText_SetTable(table);
}

void Zv_Bramoport_SystemText_Reload(void (*rewrite)(void* data), void* data) {
  if (rewrite == nullptr) return;
  zv::vos::LockGuard guard(s_lock);
  rewrite(data);
}

int32_t Zv_Bramoport_SystemText_GetId(const char* name) {
  if (name == nullptr) return -1;
  zv::vos::LockGuard guard(s_lock);
  const UifwkI18nTable* table = s_table.load();
  return table != nullptr ? Uifwk_I18n_GetTextId(table, name) : -1;
}

bool Zv_Bramoport_SystemText_Get(uint32_t id, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return false;
  buffer[0] = '\0';
  zv::vos::LockGuard guard(s_lock);
  const UifwkI18nTable* table = s_table.load();
  const char* text = table != nullptr ? Uifwk_I18n_FindText(table, id) : nullptr;
  if (text == nullptr) return false;
  const size_t length = whole_characters(text, std::strlen(text), size - 1);
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return true;
}

ZvStatus Zv_Bramoport_SystemText_GetMaxLength(uint32_t id, uint16_t* out_length) {
  if (out_length == nullptr) return kzv_invalid_param;
  zv::vos::LockGuard guard(s_lock);
  const UifwkI18nTable* table = s_table.load();
  if (table == nullptr) return kzv_invalid_param;
  return Uifwk_I18n_GetMaxLengthById(table, id, out_length) == kzv_ok ? kzv_ok
                                                                       : kzv_invalid_param;
}
