/*
 * Resolves localisation ids through the translation table in the app's UI framework part, which is
 * reached from the context's platform record by a hook. Both calls narrow their lengths to the 16
 * bits the lookup takes and check the range first; failure is -1 for the text and 0 for the
 * maximum length.
 */
#include "plix/i18n/i18n_text.h"

#include <limits>

#include "base/i18n/string_table.h"
#include "plix/font/ui_framework.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_hooks.h"

namespace {

// Null for a bad context, an app not attached or a hook not set, so callers need one test.
ZvGuiMurvikCtx* ui_framework_of(PlixContext* context) {
  if (context == nullptr || context_check(context) != 0 || context->platform == nullptr) {
    return nullptr;
  }
  const auto part = zv::plix::hooks().app_ui_framework;
  return part != nullptr ? part(context->platform) : nullptr;
}

constexpr int32_t max_u16 = std::numeric_limits<uint16_t>::max();

}  // namespace

int32_t glue_i18n_text(PlixContext* context, int32_t length, int32_t size, char* buffer) {
  ZvGuiMurvikCtx* framework = ui_framework_of(context);
  if (framework == nullptr || buffer == nullptr) return -1;
  // The lookup treats a length beyond its buffer as fatal: a text that cannot be resolved in
  // its own buffer is a failed lookup here.
  if (length < 0 || size <= 0 || length > size || length > max_u16) return -1;
  // A larger buffer is offered as 65535 bytes, since a plain cast would wrap 65536 to 0.
  const auto buffer_size = static_cast<uint16_t>(size > max_u16 ? max_u16 : size);
  auto inout = static_cast<uint16_t>(length);
  const auto* table = static_cast<const UifwkI18nTable*>(framework->translations);
  if (Uifwk_I18n_GetText(table, &inout, buffer_size, buffer) != kzv_ok) return -1;
  return inout;
}

int32_t glue_i18n_max_length(PlixContext* context, int32_t length, const char* text) {
  ZvGuiMurvikCtx* framework = ui_framework_of(context);
  if (framework == nullptr || text == nullptr || length < 0 || length > max_u16) return 0;
  auto inout = static_cast<uint16_t>(length);
  const auto* table = static_cast<const UifwkI18nTable*>(framework->translations);
  if (Uifwk_I18n_GetTextMaxLength(table, &inout, text) != kzv_ok) return 0;
  return inout;
}
