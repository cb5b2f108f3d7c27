/*
 * Gives access to the installed hook table, falling back to an all-null one, and reads single
 * settings through it in an open, get, close sequence.
 */
#include "plix/lib/plix_hooks.h"

namespace zv::plix {

namespace {

constinit const Hooks s_none{};

}  // namespace

void set_hooks(const Hooks& hooks) { Hooks::the() = hooks; }

const Hooks& hooks() {
  const Hooks* installed = Hooks::installed();
  return installed != nullptr ? *installed : s_none;
}

int32_t read_system_setting(uint32_t setting, void* buffer, uint16_t size, uint16_t* out_length) {
  const Hooks& h = hooks();
  if (h.settings_open == nullptr || h.settings_get == nullptr || h.settings_close == nullptr) {
    return 3;
  }
  const int32_t session = h.settings_open(k_settings_provider_system, 0);
  if (session <= 0) return 3;
  uint16_t length = 0;
  const int32_t status = h.settings_get(session, setting, buffer, size, &length);
  // Closed before either status is examined, so a failed read leaves no session open. The read's
  // error outranks the close's, and out_length is written only when both succeed.
  const int32_t closed = h.settings_close(session);
  if (status != 0) return status;
  if (closed != 0) return closed;
  if (out_length != nullptr) *out_length = length;
  return 0;
}

}  // namespace zv::plix
