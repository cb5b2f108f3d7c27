#pragma once
// The switcher's stand-in, until the system apps are built: the system GUI app's descriptor
// with a home view of its own (resources/switcher/switcher_main.gui), its queue, the clock-face
// test from the bundle type, and the one duty that keeps the watch showing something: it
// launches the clock face at start and again whenever it ends, unless the stand-in closed it
// itself (a system swipe down closes the clock face to show the home view, the next one brings
// it back) or it was removed. A relaunch that waits behind an app that replaced the clock face
// is tried again at most four times until the clock face reaches the foreground.
//
// Everything but the link's calls runs on "GuiSystemApp", as the system app's hooks.

#include <atomic>
#include <cstdint>

#include "gui/app/gui_app.h"
#include "gui/support/switcher_link.h"

namespace zv::gui {

inline constexpr const char* switcher_home_view = "/mnt/sysassets/switcher/switcher_main.gui";
inline constexpr uint8_t bundle_type_clock_face = 0x11;
inline constexpr uint8_t bundle_type_clock_face_js = 0x13;

class SwitcherStandIn final : public SwitcherLink {
 public:
  static constexpr uint32_t most_attempts = 4;

  // `clock_face`: the app it keeps running; `bundle_type`: the registry's bundle type of an
  // app (0 with the type), replaceable by tests.
  using BundleType = ZvStatus (*)(uint32_t app_id, uint8_t* out_type);
  using Installed = bool (*)(uint32_t app_id);
  explicit SwitcherStandIn(uint32_t clock_face, BundleType bundle_type = nullptr,
                           Installed installed = nullptr);

  int32_t queue() override { return m_queue.load(); }
  bool is_app_clock(uint32_t app_id) override;
  const ZvGuiAppDescriptor* descriptor() override { return &m_descriptor; }

  // Read by tests.
  uint32_t attempts() const { return m_attempts.load(); }
  bool closed_clock() const { return m_closed_clock.load(); }
  uint32_t swipes() const { return m_swipes.load(); }

 private:
  static SwitcherStandIn& self();
  static void on_create(ZvGuiAppContext* app);
  static void on_destroy(ZvGuiAppContext* app);
  static uint32_t on_message(ZvGuiAppContext* app, uint16_t type, uint16_t subtype,
                             const void* payload);
  void on_notice(uint32_t app_id, uint32_t state);
  void on_swipe(uint16_t subtype);
  void launch_clock();

  uint32_t m_clock_face;
  BundleType m_bundle_type;
  Installed m_installed;
  ZvGuiAppDescriptor m_descriptor{};
  ZvGuiAppTranslationTable m_translations{};
  std::atomic<int32_t> m_queue{0};
  std::atomic<uint32_t> m_attempts{0};
  std::atomic<bool> m_closed_clock{false};
  std::atomic<uint32_t> m_swipes{0};
  uint32_t m_current = 127;  // the app the launcher last told of as running
};

}  // namespace zv::gui
