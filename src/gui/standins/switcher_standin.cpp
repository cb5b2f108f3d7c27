/*
 * Keeps a clock face running by reacting to the launcher's state notices and to swipes, which both
 * arrive in on_message. The constructor fills a descriptor of static hooks that find the object
 * through the installed link, so it must be installed before they run. on_create makes the first
 * launch; later on_notice relaunches after an app ends, and on_swipe closes the clock face or
 * brings it back. m_attempts limits the relaunches, and m_closed_clock tells a wanted close from
 * an end that calls for a relaunch.
 */
#include "gui/standins/switcher_standin.h"

#include <cstring>

#include "appmgr/registry/app_registry_api.h"
#include "base/msg_types.h"
#include "base/sys/debug_log.h"
#include "gui/launcher/launcher.h"
#include "host/system/app_heap.h"
#include "resources/text_ids.h"

namespace zv::gui {

namespace {

constexpr uint32_t standin_close_reason = 5;

void* allocate(uint32_t size) { return Zv_AppHeap_Malloc(size); }
void release(void* memory) { Zv_AppHeap_Free(memory); }

ZvStatus registry_bundle_type(uint32_t app_id, uint8_t* out_type) {
  return Zvsys_Appmgr_GetBundleType(app_id, out_type);
}

bool registry_installed(uint32_t app_id) {
  ZvUuid uuid{};
  return Zvsys_Appmgr_GetUuid(app_id, &uuid) == kzv_ok;
}

}  // namespace

SwitcherStandIn::SwitcherStandIn(uint32_t clock_face, BundleType bundle_type, Installed installed)
    : m_clock_face(clock_face),
      m_bundle_type(bundle_type != nullptr ? bundle_type : &registry_bundle_type),
      m_installed(installed != nullptr ? installed : &registry_installed) {
  m_translations = ZvGuiAppTranslationTable{
      text_table::largest_blob_size, 0,
      static_cast<uint32_t>(text_table::switcher_translations.size()),
      text_table::switcher_translations.data()};
  m_descriptor.main_gui = switcher_home_view;
  m_descriptor.on_create = &SwitcherStandIn::on_create;
  m_descriptor.on_destroy = &SwitcherStandIn::on_destroy;
  m_descriptor.on_message = &SwitcherStandIn::on_message;
  // Points into this object, so the descriptor can be used only while the object lives.
  m_descriptor.translations = &m_translations;
  m_descriptor.ctx_alloc = &allocate;
  m_descriptor.spare_fn = &release;
  m_descriptor.queue_depth = 15;
}

SwitcherStandIn& SwitcherStandIn::self() {
  // The cast holds only while a link is installed and that link is a SwitcherStandIn.
  return static_cast<SwitcherStandIn&>(*SwitcherLink::installed());
}

bool SwitcherStandIn::is_app_clock(uint32_t app_id) {
  uint8_t type = 0;
  // An app whose bundle type cannot be read is not taken for a clock face, so it is not launched
  // either.
  if (m_bundle_type(app_id, &type) != kzv_ok) return false;
  return type == bundle_type_clock_face || type == bundle_type_clock_face_js;
}

void SwitcherStandIn::on_create(ZvGuiAppContext* app) {
  SwitcherStandIn& s = self();
  s.m_queue.store(app->queue);
  // A new start forgets the earlier run, so neither used-up attempts nor an old close by swipe
  // holds back the launch.
  s.m_attempts.store(0);
  s.m_closed_clock.store(false);
  s.m_current = kzv_app_none;
  if (s.is_app_clock(s.m_clock_face)) s.launch_clock();
}

// With the queue at 0, Switcher_GetQueue fails again and no one is handed the ended app's queue.
void SwitcherStandIn::on_destroy(ZvGuiAppContext*) { self().m_queue.store(0); }

uint32_t SwitcherStandIn::on_message(ZvGuiAppContext*, uint16_t type, uint16_t subtype,
                                     const void* payload) {
  SwitcherStandIn& s = self();
  if (type == kzv_msg_launcher && subtype == kzv_launcher_state_notice && payload != nullptr) {
    uint32_t words[2] = {};
    // The payload is untyped bytes, so it is copied rather than cast; it must hold at least eight,
    // the app id and then the state.
    std::memcpy(words, payload, sizeof words);
    s.on_notice(words[0], words[1]);
    return kzv_gui_handled;
  }
  if (type == kzv_msg_swipe) {
    s.on_swipe(subtype);
    return kzv_gui_handled;
  }
  return kzv_gui_not_handled;
}

void SwitcherStandIn::launch_clock() {
  // Four launches take the counter from 0 to 4, and a fifth call stops here. The clock face
  // reaching the foreground, a swipe that brings it back or a new on_create sets it to 0 again.
  if (m_attempts.load() >= most_attempts) {
    Zv_DebugLog_Print(kzv_log_warning, "Switcher: app %u did not come back after %u launches",
                      static_cast<unsigned>(m_clock_face), static_cast<unsigned>(most_attempts));
    return;
  }
  m_attempts.fetch_add(1);
  const ZvStatus status = Zv_Gui_Launcher_LaunchApp(m_clock_face, 0, kzv_launch_switcher, 0,
                                                    nullptr);
  // 18: the launcher shuts down, and nothing is to run any more.
  if (status != kzv_ok && status != kzv_pending && status != kzv_not_permitted) {
    Zv_DebugLog_Print(kzv_log_warning, "Switcher: launching app %u gave %d",
                      static_cast<unsigned>(m_clock_face), static_cast<int>(status));
  }
}

void SwitcherStandIn::on_notice(uint32_t app_id, uint32_t state) {
  const bool ended =
      state == kzv_app_state_terminated || state == kzv_app_state_creation_failed;
  if (!ended) {
    m_current = app_id;
    if (app_id == m_clock_face && state == kzv_app_state_foreground) m_attempts.store(0);
    return;
  }
  if (app_id == m_current) m_current = kzv_app_none;
  // Something always runs: the clock face comes back when it, or an app that replaced it,
  // ends; not when the stand-in closed it or it is gone.
  if (m_closed_clock.load() || !m_installed(m_clock_face) || !is_app_clock(m_clock_face)) return;
  uint32_t current = 0;
  if (Zv_Gui_Launcher_GetCurrentApp(0, &current) == kzv_ok) return;  // another runs already
  launch_clock();
}

void SwitcherStandIn::on_swipe(uint16_t) {
  // One swipe per drag, found on a move (2) or on the finger-up (3).
  m_swipes.fetch_add(1);
  uint32_t current = 0;
  if (Zv_Gui_Launcher_GetCurrentApp(0, &current) == kzv_ok && current == m_clock_face) {
    // Set before the close is asked for, so that the notice of the clock face's end finds it set
    // and does not relaunch.
    m_closed_clock.store(true);
    (void)Zv_Gui_Launcher_CloseApp(current, standin_close_reason);
  } else if (m_closed_clock.exchange(false)) {
    // The exchange has already cleared the flag, so one close is answered by one relaunch; a swipe
    // over another app with no such close before it launches nothing.
    m_attempts.store(0);
    launch_clock();
  }
}

}  // namespace zv::gui
