/*
 * Gives the widget library its contexts and some system services: locale, vibration by name and
 * the start-up hooks. A context passes valid() from creation until glue_destroy_context clears its
 * magic word, and the calls that use one check it first. Locale codes come by two routes: the
 * app's hook for a context, or the system setting through the reader that glue_global_init
 * installs for the string tables.
 */
#include "plix/glue/ui_glue.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/sdl/sdl_display.h"
#include "host/stubs/sim_stubs.h"
#include "plix/cache/resource_cache.h"
#include "plix/glue/glue_loop.h"
#include "plix/lib/plix_hooks.h"
#include "plix/lib/plix_status.h"
#include "plix/lib/plixlib.h"

namespace {

bool valid(const PlixContext* context) {
  return context != nullptr && context->magic == kplix_context_magic;
}

struct VibraPattern {
  std::string_view name;
  uint32_t pattern;
};

// Sorted by name for the binary search.
constexpr std::array<VibraPattern, 12> vibra_patterns{{
    {"vibe-alert", 3},
    {"vibe-breathe-in", 9},
    {"vibe-breathe-out", 10},
    {"vibe-bump", 11},
    {"vibe-celebration-long", 1},
    {"vibe-celebration-short", 0},
    {"vibe-confirmation", 7},
    {"vibe-confirmation-max", 8},
    {"vibe-nudge", 4},
    {"vibe-nudge-max", 5},
    {"vibe-ping", 6},
    {"vibe-ring", 2},
}};
// The binary search in glue_vibrate needs this order, so a misplaced entry stops the build. A name
// sorts before its own extensions, as vibe-nudge before vibe-nudge-max.
static_assert(std::is_sorted(vibra_patterns.begin(), vibra_patterns.end(),
                             [](const VibraPattern& a, const VibraPattern& b) {
                               return a.name < b.name;
                             }));

}  // namespace

PlixContext* glue_create_context(void*) {
  // The context is the first block of an app, so it cannot come through glue_calloc, which
  // wants a context.
  auto* context = static_cast<PlixContext*>(std::calloc(1, sizeof(PlixContext)));
  if (context == nullptr) {
    glue_error(kplix_no_memory);
    return nullptr;
  }
  // The rest of the block stays zero, so platform and cache start as null, which the locale and
  // destroy calls take as not attached.
  context->magic = kplix_context_magic;
  context->handle_count = kplix_default_handle_count;
  return context;
}

int glue_destroy_context(PlixContext* context) {
  if (!valid(context)) return glue_error(kplix_invalid);
  // The cache's entries and mutexes go with it, not only its block.
  if (context->cache != nullptr) static_cast<void>(destroy_cache(context->cache));
  context->cache = nullptr;
  // A screenshot must not repaint through a context that is gone.
  if (zv::sdl::Display* display = zv::sdl::Display::installed()) {
    display->forget_redraw_context(context);
  }
  context->magic = 0;
  std::free(context);
  return 0;
}

uint32_t glue_get_locale(PlixContext* context) {
  if (!valid(context)) return static_cast<uint32_t>(glue_error(kplix_invalid));
  const zv::plix::Hooks& hooks = zv::plix::hooks();
  // A context without an attached app, or a program without the hook, still gets a usable locale
  // instead of an error.
  if (context->platform == nullptr || hooks.app_locale == nullptr) return kzv_locale_en_us;
  return hooks.app_locale(context->platform);
}

void glue_vibrate(PlixContext*, const char* pattern_name) {
  if (pattern_name == nullptr) return;
  const std::string_view name(pattern_name);
  const auto found = std::lower_bound(
      vibra_patterns.begin(), vibra_patterns.end(), name,
      [](const VibraPattern& entry, std::string_view key) { return entry.name < key; });
  // lower_bound gives the first entry not less than the name, so equality must still be tested:
  // "vibe-pin" lands on vibe-ping and is reported as missing.
  if (found == vibra_patterns.end() || found->name != name) {
    print_error_line(__FILE_NAME__, __LINE__, kplix_invalid, "Missing vibra pattern ", pattern_name,
                     nullptr);
    return;
  }
  static_cast<void>(Zv_ServiceVibra_Play(found->pattern));
}

int glue_init_platform_state(PlixContext* context, void* block) {
  if (!valid(context)) return glue_error(kplix_invalid);
  // A null block is accepted and still gives 0; any other must have room for the full platform
  // block size.
  if (block != nullptr) std::memset(block, 0, kplix_platform_block_size);
  return 0;
}

int glue_deinit_platform_state(void*) { return 0; }

void glue_global_init() {
  zv::i18n::set_locale_reader(&zv::plix::read_locale_setting);
  // A screenshot asks for a repaint, so that a frame comes even when nothing changes.
  zv::sdl::Hooks::the().invalidate.store(&zv::plix::screenshot_repaint);
}

void glue_scan_args(PlixContext*, int*, char**) {}

void glue_app_timeout(void*) {}

namespace zv::plix {

LocaleCode read_locale_setting() {
  uint32_t value = 0;
  uint16_t length = 0;
  const int32_t status = read_system_setting(k_setting_locale, &value, sizeof value, &length);
  // A value of another length would fill only part of the word, so it counts as a failed read.
  return status == 0 && length == sizeof value ? value : kzv_locale_en_us;
}

}  // namespace zv::plix
