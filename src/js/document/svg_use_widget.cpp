// Use-widget properties. The widget answers through its handler: a widget that does not
// answer leaves the preset results (an empty text, no value, the unset mode).

#include "js/document/svg_use_widget.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "js/api/api_args.h"
#include "js/api/api_console.h"
#include "js/api/api_util.h"
#include "js/api/magic_strings.h"
#include "js/document/element_assoc.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_display.h"
#include "plix/api/public_api.h"

using zv::js::magic;

namespace {

// Connects script properties of a use element to the widget it places. Each accessor resolves the
// wrapper to a view and an element offset, then passes them to a library call whose result is
// ignored, so a getter returns whatever its preset local holds afterwards. The text, image, value
// and mode setters convert first, resolve the element second and finish by asking for a redraw;
// state and highlight resolve first and ask for none.
constexpr int32_t unset_value = static_cast<int32_t>(0x80000000u);
// Bytes in the buffers handed to the library, terminator included, so a script sees at most 95
// bytes of a text.
constexpr int32_t text_size = 96;
// The same codes as the "highlighted" and "unhighlighted" rows below; the two places must stay in
// step.
constexpr int32_t state_highlighted = 22, state_unhighlighted = 23;

// Used in both directions, by state_get from code to name and by state_set from name to code. No
// code may be 0, because state_set takes 0 for an unknown name.
constexpr std::array<std::pair<const char*, int32_t>, 8> state_names{{
    {"selected", 20},
    {"unselected", 21},
    {"highlighted", 22},
    {"unhighlighted", 23},
    {"expanded", 24},
    {"collapsed", 25},
    {"enabled", 26},
    {"disabled", 27},
}};

// The wrapper's view and element offset now; false when its element is gone.
bool target_of(JSValueConst this_val, const ZvJsSvgAssoc** out_assoc, ElementOffset* out_offset) {
  const ZvJsSvgAssoc* assoc = Zv_JsAPI_SvgAssoc_Get(this_val);
  // The lookup that proves the element is still there also fills in its offset, so the two belong
  // to the same moment.
  if (Zv_JsAPI_SvgAssoc_Element(assoc, out_offset) == nullptr) return false;
  *out_assoc = assoc;
  return true;
}

// Declares the two named locals in the calling function and returns from it when the element is
// gone. It relies on a parameter called this_val and must be used as a statement of its own.
#define ZV_TARGET_OR_THROW(assoc, offset)                       \
  const ZvJsSvgAssoc* assoc = nullptr;                          \
  ElementOffset offset = zv::plix::no_element;                  \
  if (!target_of(this_val, &assoc, &offset)) {                  \
    return Zv_JsAPI_SvgElement_NonexistentError();              \
  }

// The assigned value through the converter in setter mode.
JSValue use_widget_convert(int argc, JSValueConst* argv, void* destination, uint32_t type) {
  // A call without arguments is converted as if undefined had been assigned.
  JSValueConst value = argc > 0 ? argv[0] : JS_UNDEFINED;
  ZvJsArgSpec spec{destination, type, 0, 0, nullptr};
  return Zv_JsAPI_ConvertArgs(1, &value, &spec, 1, true);
}

JSValue text_get(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  ZV_TARGET_OR_THROW(assoc, offset);
  char buffer[text_size] = {};
  int32_t length = 0;
  (void)get_widget_text(assoc->view, offset, text_size, &length, buffer);
  // The search for the terminator stops after 95 bytes, so the read stays inside the buffer even
  // when all 96 are filled.
  return JS_NewStringLen(context, buffer, strnlen(buffer, sizeof buffer - 1));
}

JSValue image_get(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  ZV_TARGET_OR_THROW(assoc, offset);
  char buffer[text_size] = {};
  (void)get_widget_image(assoc->view, offset, text_size, buffer);
  return JS_NewStringLen(context, buffer, strnlen(buffer, sizeof buffer - 1));
}

// text and image: a new text of any value's string form.
template <bool image>
JSValue text_set(JSContext*, JSValueConst this_val, int argc, JSValueConst* argv) {
  // Starts as null so that the error path below has a defined pointer to free when the conversion
  // never allocated a text.
  char* text = nullptr;
  JSValue error = use_widget_convert(argc, argv, &text, kzv_js_arg_text);
  if (JS_IsException(error)) {
    Zv_Bramoport_Free(text);
    return error;
  }
  const ZvJsSvgAssoc* assoc = nullptr;
  ElementOffset offset = zv::plix::no_element;
  // Resolved after the conversion, because taking a value's string form can run script code, and
  // that code may change what the wrapper refers to. The text is ours by now and has to be freed
  // on this path too.
  if (!target_of(this_val, &assoc, &offset)) {
    Zv_Bramoport_Free(text);
    return Zv_JsAPI_SvgElement_NonexistentError();
  }
  if (image) {
    (void)set_widget_image(assoc->view, offset, text);
  } else {
    (void)set_widget_text(assoc->view, offset, unset_value, text);
  }
  Zv_Bramoport_Free(text);
  Zv_Bramoport_Display_RequestRedraw();
  return JS_UNDEFINED;
}

template <bool mode>
JSValue number_get(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  ZV_TARGET_OR_THROW(assoc, offset);
  int32_t value = unset_value;
  // A mode is returned as it is, so an unanswered one reads as -2147483648; an unanswered value
  // becomes undefined below.
  if (mode) {
    (void)get_widget_mode(assoc->view, offset, &value);
    return JS_NewInt32(context, value);
  }
  (void)get_widget_value(assoc->view, offset, &value);
  return value == unset_value ? JS_UNDEFINED : JS_NewInt32(context, value);
}

template <bool mode>
JSValue number_set(JSContext*, JSValueConst this_val, int argc, JSValueConst* argv) {
  int32_t value = 0;
  // Converted before the element is looked up, so a refused value raises its own error even when
  // the element is gone.
  JSValue error = use_widget_convert(argc, argv, &value, kzv_js_arg_int32);
  if (JS_IsException(error)) return error;
  ZV_TARGET_OR_THROW(assoc, offset);
  if (mode) {
    (void)set_widget_mode(assoc->view, offset, value, 0);
  } else {
    (void)set_widget_value(assoc->view, offset, value, 0);
  }
  Zv_Bramoport_Display_RequestRedraw();
  return JS_UNDEFINED;
}

// The state the widget last reported back to its element, not the one last asked for.
JSValue state_get(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  ZV_TARGET_OR_THROW(assoc, offset);
  // A reported code outside the table ends the loop without a match and reads as undefined.
  for (const auto& [name, code] : state_names) {
    if (static_cast<int32_t>(assoc->state) == code) return JS_NewString(context, name);
  }
  return JS_UNDEFINED;
}

JSValue state_set(JSContext* context, JSValueConst this_val, int argc, JSValueConst* argv) {
  ZV_TARGET_OR_THROW(assoc, offset);
  // Anything but a string is ignored without an error, unlike the other setters, which go through
  // the converter.
  if (argc < 1 || !JS_IsString(argv[0])) return JS_UNDEFINED;
  const char* text = JS_ToCString(context, argv[0]);
  if (text == nullptr) return JS_EXCEPTION;
  int32_t state = 0;
  for (const auto& [name, code] : state_names) {
    // The comparison is exact, case included: "expanded" gives 24, "Expanded" leaves 0. The names
    // differ from each other, so the loop needs no early exit.
    if (std::strcmp(text, name) == 0) state = code;
  }
  JS_FreeCString(context, text);
  // An unknown name sends nothing to the widget and raises no error.
  if (state != 0) (void)set_widget_state(assoc->view, offset, state, 0);
  return JS_UNDEFINED;
}

// The property can be written but not read; a read gets the not-implemented error whatever the
// receiver is.
JSValue highlight_get(JSContext*, JSValueConst, int, JSValueConst*) {
  return Zv_JsAPI_ErrorNotImplemented();
}

JSValue highlight_set(JSContext*, JSValueConst this_val, int argc, JSValueConst* argv) {
  ZV_TARGET_OR_THROW(assoc, offset);
  // Warned before the value is looked at: a refused value is warned about too.
  Zv_JsAPI_Deprecated(".highlight = true", ".state('highlight')", "1.1 BETA3");
  // True is sent as state 22 and false as 23, the same codes `state` uses.
  uint8_t on = 0;
  JSValue error = use_widget_convert(argc, argv, &on, kzv_js_arg_bool);
  if (JS_IsException(error)) return error;
  (void)set_widget_state(assoc->view, offset, on != 0 ? state_highlighted : state_unhighlighted,
                         0);
  return JS_UNDEFINED;
}

#undef ZV_TARGET_OR_THROW

}  // namespace

// The template flags choose the target: true means the image in text_set and the mode in the
// number accessors.
void Zv_JsAPI_SvgUseWidget_Init(JSValueConst prototype) {
  Zv_JsAPI_DefineAccessor(prototype, magic("text"), &text_get, &text_set<false>);
  Zv_JsAPI_DefineAccessor(prototype, magic("image"), &image_get, &text_set<true>);
  Zv_JsAPI_DefineAccessor(prototype, magic("value"), &number_get<false>, &number_set<false>);
  Zv_JsAPI_DefineAccessor(prototype, magic("mode"), &number_get<true>, &number_set<true>);
  Zv_JsAPI_DefineAccessor(prototype, magic("state"), &state_get, &state_set);
  Zv_JsAPI_DefineAccessor(prototype, magic("highlight"), &highlight_get, &highlight_set);
}
