#pragma once
// The UI glue between the widget library and the system: a context's life, locale and system
// texts, vibration and the hooks that have no effect on this platform. The base services
// (errors, memory, files, time) are in plix/lib/glue_base.h, included here for callers.

#include <cstdint>

#include "base/i18n/system_texts.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"

inline constexpr uint32_t kplix_platform_block_size = 412;

// A zeroed context with the magic word and 32 element handles; null (12 reported) when memory
// runs out. The app framework attaches its record with context_set_platform.
PlixContext* glue_create_context(void* app_record);
// Destroys the context's resource cache (entries, mutexes and block) when it still has one,
// then frees the context: 0, or 22 for a bad context.
int glue_destroy_context(PlixContext* context);

// The locale code of the app owning the context ("enus" without an app record); 22 for a bad
// context.
uint32_t glue_get_locale(PlixContext* context);

// Plays the vibration pattern of a known name; an unknown name is logged with code 22, a null
// name does nothing.
void glue_vibrate(PlixContext* context, const char* pattern_name);

// Zeroes the glue's 412-byte platform block of an app record: 0, 22 for a bad context.
int glue_init_platform_state(PlixContext* context, void* block);
int glue_deinit_platform_state(void* block);
// Program start-up, once, before the virtual file system: installs the settings-backed locale
// reader of the string tables and the display's screenshot repaint.
void glue_global_init();
void glue_scan_args(PlixContext* context, int* argc, char** argv);
void glue_app_timeout(void* app_record);

namespace zv::plix {

// The locale code in system setting 1 ("enus" when no session opens, the read fails or the
// value is not 4 bytes); the session is closed on every path.
LocaleCode read_locale_setting();

}  // namespace zv::plix
