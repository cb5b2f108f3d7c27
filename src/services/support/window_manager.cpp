/*
 * Forwards display calls to a hook table that may be absent or only partly filled; a null entry is
 * treated like a null table.
 */
#include "services/support/window_manager.h"

namespace zv::services {

ZvStatus HookedWindowManager::display_on() {
  // The pointer is loaded once, so the null checks and the call use the same table even if
  // set_hooks() replaces it meanwhile.
  const WindowManagerHooks* hooks = m_hooks.load();
  return hooks != nullptr && hooks->display_on != nullptr ? hooks->display_on() : kzv_ok;
}

ZvStatus HookedWindowManager::display_off() {
  const WindowManagerHooks* hooks = m_hooks.load();
  return hooks != nullptr && hooks->display_off != nullptr ? hooks->display_off() : kzv_ok;
}

bool HookedWindowManager::is_aod_display() {
  const WindowManagerHooks* hooks = m_hooks.load();
  return hooks != nullptr && hooks->is_aod_display != nullptr && hooks->is_aod_display();
}

void HookedWindowManager::mark_display_timing(uint32_t step) {
  const WindowManagerHooks* hooks = m_hooks.load();
  if (hooks != nullptr && hooks->mark_display_timing != nullptr) hooks->mark_display_timing(step);
}

}  // namespace zv::services
