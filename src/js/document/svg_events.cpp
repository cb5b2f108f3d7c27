/*
 * Turns the library's numeric element events into JavaScript events and runs the listeners and
 * handlers for them. The callback at the end picks the element an event belongs to, splits a click
 * into `mouseup` and `click`, and passes it to the dispatch step, which looks up the wrapper and
 * hands over to one of two delivery routines. One table ties event codes to type names, handler
 * names and the shape of the event object, and the send parser and the reset use the same table.
 * Because listeners may release or move the element they are called for, the wrapper object is
 * held with its own reference across script calls, and element offsets are looked up again
 * afterwards.
 */
#include "js/document/svg_events.h"

#include <cmath>
#include <cstring>
#include <string>

#include "js/api/api_console.h"
#include "js/api/api_util.h"
#include "js/api/api_version.h"
#include "js/api/magic_strings.h"
#include "js/document/element_assoc.h"
#include "js/document/svg_document.h"
#include "js/document/svg_widgets.h"
#include "js/globals/events.h"
#include "js/jcontext/js_value.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"

using zv::js::magic;

namespace {

// Decides what the event object carries: `k_pointer` gets screen coordinates, `k_key` is a
// KeyboardEvent whose default can be prevented, and `k_plain` and `k_state` start from an empty
// object. `k_list` objects are built by the widget code, and `k_none` is the answer for a code
// without a row.
enum EventKind : uint8_t { k_none, k_plain, k_pointer, k_state, k_key, k_list };

struct EventRow {
  // The library's event code; 0 is not used by any row, so it can stand for an unknown type.
  uint32_t code;
  // Magic string ids, not text: `type` is the event's name and `handler` the property with "on"
  // before it.
  uint16_t type;
  uint16_t handler;
  EventKind kind;
};

// Searched from the top by code or by name. A code without a row, such as 11, is dropped by the
// dispatch without reaching script.
constexpr EventRow event_rows[] = {
    {2, magic("keydown"), magic("onkeydown"), k_key},
    {3, magic("keyup"), magic("onkeyup"), k_key},
    {4, magic("keypress"), magic("onkeypress"), k_key},
    {5, magic("mousemove"), magic("onmousemove"), k_pointer},
    {6, magic("mousedown"), magic("onmousedown"), k_pointer},
    {7, magic("mouseup"), magic("onmouseup"), k_pointer},
    {8, magic("mouseover"), magic("onmouseover"), k_pointer},
    {9, magic("mouseout"), magic("onmouseout"), k_pointer},
    {10, magic("click"), magic("onclick"), k_pointer},
    {17, magic("activate"), magic("onactivate"), k_pointer},
    {20, magic("select"), magic("onselect"), k_state},
    {21, magic("unselect"), magic("onunselect"), k_state},
    {22, magic("highlight"), magic("onhighlight"), k_state},
    {23, magic("unhighlight"), magic("onunhighlight"), k_state},
    {24, magic("expand"), magic("onexpand"), k_state},
    {25, magic("collapse"), magic("oncollapse"), k_state},
    {26, magic("enable"), magic("onenable"), k_state},
    {27, magic("disable"), magic("ondisable"), k_state},
    {28, magic("listforward"), magic("onlistforward"), k_list},
    {29, magic("listbackward"), magic("onlistbackward"), k_list},
    {33, magic("beforeload"), magic("onbeforeload"), k_plain},
    {35, magic("load"), magic("onload"), k_plain},
    {36, magic("unload"), magic("onunload"), k_plain},
    {37, magic("reload"), magic("onreload"), k_plain},
    {42, magic("animationstart"), magic("onanimationstart"), k_plain},
    {43, magic("animationend"), magic("onanimationend"), k_plain},
    {44, magic("animationiteration"), magic("onanimationiteration"), k_plain},
};

// Code 55 has no row of its own: the state it sets travels in the third value and is one of the
// `k_state` codes.
constexpr uint32_t code_mouseup = 7, code_click = 10, code_activate = 17, code_beforeload = 33,
                   code_set_state = 55;
constexpr uint32_t kind_use = 0x2741D;

// Finds the row of an event, or null. For example, code 55 with a third value of 20 finds the
// `select` row, while code 10 finds `click` whatever the third value is.
const EventRow* events_row_of(uint32_t code, int32_t value3) {
  // Set-state carries the state event's own code.
  if (code == code_set_state) code = static_cast<uint32_t>(value3);
  for (const EventRow& row : event_rows) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

// Bits 12 to 14 are cleared before the comparison, so 0x1FBF and 0x0FBF (4031) both give "up".
// Null for other keys, which makes the event go out without a `key` property.
const char* key_name(int32_t key) {
  switch (key & ~0x7000) {
    case 4031: return "up";
    case 4030: return "down";
    case 27: return "back";
    default: return nullptr;
  }
}

// The shortcut key of an element with an event part (0x8000 for any other).
constexpr uint32_t at_shortcut = 22;
constexpr int32_t key_space = 32;
// The three key codes are consecutive, so the range from keydown to keypress (2 to 4) covers them
// all.
constexpr uint32_t code_keydown = 2, code_keypress = 4, code_longpress = 11;
constexpr int32_t longpress_end = 7;

// Takes the code as it stands, without resolving set-state: 55 gives `k_none` here, and a state
// event has to be asked for by its own code.
constexpr uint32_t kind_of_code(uint32_t code) {
  for (const EventRow& row : event_rows) {
    if (row.code == code) return row.kind;
  }
  return k_none;
}

JSValue invalid_event(const char* what) {
  return Zv_JsAPI_Error(kzv_js_type_error, "Argument at index %u is invalid: %s", 0u, what);
}

}  // namespace

// Compares the whole name, case included: "click" gives 10, "Click" gives 0.
uint32_t Zv_JsAPI_SvgEvents_CodeFromName(const char* name) {
  for (const EventRow& row : event_rows) {
    if (std::strcmp(Zv_JsAPI_MagicString_GetText(row.type), name) == 0) return row.code;
  }
  return 0;
}

// The reverse of `key_name`, giving the codes without the extra bits; a 0 from here turns back
// into no name on delivery.
int32_t Zv_JsAPI_SvgEvents_KeyFromName(const char* name) {
  if (std::strcmp(name, "up") == 0) return 4031;
  if (std::strcmp(name, "down") == 0) return 4030;
  if (std::strcmp(name, "back") == 0) return 27;
  return 0;
}

// The outputs are cleared first, so a failure leaves the code at 0. The type text is stored before
// the key and pointer fields are checked, so it may already be set when an error is returned. A
// type without a row succeeds with code 0, which tells the caller to use the script-only delivery.
JSValue Zv_JsAPI_SvgEvents_ParseForSend(JSValueConst event, std::string* out_type,
                                        uint32_t* out_code, int32_t out_values[3]) {
  JSContext* context = zv::js::api_context();
  *out_code = 0;
  out_values[0] = out_values[1] = out_values[2] = 0;
  zv::js::JsValue type(context, JS_IsObject(event) ? Zv_JsAPI_GetProp(event, magic("type"))
                                                   : JS_UNDEFINED);
  if (!JS_IsString(type.get())) return invalid_event("Event type field is not a string");
  const char* text = JS_ToCString(context, type.get());
  if (text == nullptr) return JS_EXCEPTION;
  *out_type = text;
  JS_FreeCString(context, text);
  const uint32_t code = Zv_JsAPI_SvgEvents_CodeFromName(out_type->c_str());
  switch (kind_of_code(code)) {
    case k_state:
      // State events are sent in the library's form: "select" becomes code 55 with the values 0,
      // 0, 20, which `events_row_of` resolves back to the `select` row.
      out_values[2] = static_cast<int32_t>(code);
      *out_code = code_set_state;
      return JS_UNDEFINED;
    case k_key: {
      zv::js::JsValue key(context, Zv_JsAPI_GetProp(event, magic("key")));
      if (!JS_IsString(key.get())) return invalid_event("Event key is not a string");
      const char* name = JS_ToCString(context, key.get());
      if (name == nullptr) return JS_EXCEPTION;
      // An unknown key name is not an error: the value is 0 and the event keeps its key code.
      out_values[0] = Zv_JsAPI_SvgEvents_KeyFromName(name);
      JS_FreeCString(context, name);
      break;
    }
    case k_pointer: {
      const uint16_t fields[2] = {magic("screenX"), magic("screenY")};
      const char* errors[2] = {"Event screenX field is not a number",
                               "Event screenY field is not a number"};
      for (int i = 0; i < 2; ++i) {
        zv::js::JsValue value(context, Zv_JsAPI_GetProp(event, fields[i]));
        if (!JS_IsNumber(value.get())) return invalid_event(errors[i]);
        double number = 0;
        (void)JS_ToFloat64(context, &number, value.get());
        // Rounds to the nearest integer with halves away from zero, so 12.5 becomes 13 and -12.5
        // becomes -13.
        out_values[i] = static_cast<int32_t>(std::lround(number));
      }
      out_values[2] = static_cast<int32_t>(0x80000000u);
      break;
    }
    default:
      break;
  }
  *out_code = code;
  return JS_UNDEFINED;
}

// The caller's event object is passed on as it is, without `CreateEvent`. Unlike `DeliverTo`, the
// handler is read after the listeners have run, so a handler that a listener installs or removes
// takes effect for this same event.
void Zv_JsAPI_SvgEvents_DeliverScriptOnly(JSValueConst target, JSValueConst event,
                                          const std::string& type) {
  JSContext* context = zv::js::api_context();
  // Keeps the target alive if a listener drops the last other reference; the handler is read from
  // it afterwards.
  zv::js::JsValue held(context, JS_DupValue(context, target));
  zv::js::JsValue type_value(context, JS_NewStringLen(context, type.data(), type.size()));
  zv::js::JsValue listeners(context,
                            Zv_JsAPI_Events_GetListeners(held.get(), type_value.get(), false));
  if (!JS_IsUndefined(listeners.get())) {
    zv::js::JsValue result(context,
                           Zv_JsAPI_Events_Dispatch(held.get(), event, 0xFFFF, listeners.get()));
    (void)Zv_JsAPI_ReportIfError(result.get());
    if (result.is_exception()) (void)result.release();
  }
  // The handler is named after the whole type, however long.
  const std::string name = "on" + type;
  zv::js::JsValue handler(context, JS_GetPropertyStr(context, held.get(), name.c_str()));
  // A missing or null handler is normal and ends quietly, which is also the state `Reset` leaves
  // behind. An exception from reading the property is reported first, so it does not stay pending
  // in the context.
  if (JS_IsUndefined(handler.get()) || JS_IsNull(handler.get()) || handler.is_exception()) {
    if (handler.is_exception()) (void)Zv_JsAPI_ReportIfError(JS_EXCEPTION);
    return;
  }
  if (!JS_IsFunction(context, handler.get())) {
    const std::string text = "Found a non-function type in field: " + name;
    Zv_JsAPI_ConsoleLine(kzv_js_console_error, text.c_str());
    return;
  }
  JSValueConst args[] = {event};
  Zv_JsAPI_CallAndRelease(handler.get(), held.get(), args, 1);
}

void Zv_JsAPI_SvgEvents_Reset(JSValueConst target) {
  // The set-state code is not in this list, so the 0 passed as third value below has no influence
  // on the lookup.
  constexpr uint32_t codes[] = {10, 17, 7, 6, 5, 8, 9, 2, 3, 4, 33, 35, 37, 36, 42, 43, 44, 28, 29};
  JSContext* context = zv::js::api_context();
  for (const uint32_t code : codes) {
    const EventRow* row = events_row_of(code, 0);
    if (row == nullptr) continue;
    zv::js::JsValue type(context, Zv_JsAPI_MagicString_ToValue(row->type));
    zv::js::JsValue listeners(context, Zv_JsAPI_Events_GetListeners(target, type.get(), false));
    // Emptied in place: a script holding the array sees it empty too.
    if (JS_IsArray(context, listeners.get()) > 0) {
      (void)JS_SetPropertyStr(context, listeners.get(), "length", JS_NewInt32(context, 0));
    }
    Zv_JsAPI_SetProp(target, row->handler, JS_NULL);
  }
}

bool Zv_JsAPI_SvgEvents_DeliverTo(JSValueConst target, uint32_t code, int32_t value1,
                                  int32_t value2, int32_t value3) {
  const EventRow* row = events_row_of(code, value3);
  // List events are refused because their object has to come from the widget code; `Dispatch`
  // sends them through `DeliverScriptOnly`.
  if (row == nullptr || row->kind == k_none || row->kind == k_list) return false;
  JSContext* context = zv::js::api_context();
  // Held for the whole delivery: a listener may release the target's association (its view
  // unloaded) or drop the last other reference to it.
  zv::js::JsValue held(context, JS_DupValue(context, target));
  zv::js::JsValue type(context, Zv_JsAPI_MagicString_ToValue(row->type));
  zv::js::JsValue listeners(context, Zv_JsAPI_Events_GetListeners(held.get(), type.get(), false));
  // Read before the listeners run, so a listener that replaces the handler changes the next event
  // and not this one.
  zv::js::JsValue handler(context, Zv_JsAPI_GetProp(held.get(), row->handler));
  // Nobody listens: no event object is made.
  if (!JS_IsFunction(context, handler.get()) &&
      !Zv_JsAPI_Events_HasListeners(held.get(), row->type)) {
    return false;
  }
  zv::js::JsValue object(context, row->kind == k_key
                                      ? Zv_JsAPI_SvgDocument_NewKeyboardEvent()
                                      : JS_NewObject(context));
  if (object.is_exception()) return false;
  if (row->kind == k_pointer) {
    Zv_JsAPI_SetProp(object.get(), magic("screenX"), JS_NewInt32(context, value1));
    Zv_JsAPI_SetProp(object.get(), magic("screenY"), JS_NewInt32(context, value2));
  } else if (row->kind == k_key) {
    // Other keys are still delivered, but their event has no `key` set here.
    if (const char* key = key_name(value1)) {
      Zv_JsAPI_SetProp(object.get(), magic("key"), JS_NewString(context, key));
    }
  }
  zv::js::JsValue event(context, Zv_JsAPI_Events_CreateEvent(row->type, object.get()));
  if (!JS_IsUndefined(listeners.get())) {
    zv::js::JsValue result(context, Zv_JsAPI_Events_Dispatch(held.get(), event.get(), row->type,
                                                             listeners.get()));
    (void)Zv_JsAPI_ReportIfError(result.get());
    if (result.is_exception()) (void)result.release();
  }
  // The handler as it was before the listeners ran.
  Zv_JsAPI_Events_CallHandler(held.get(), row->handler, event.get(), handler.get());
  // The result has meaning for key events alone; for other kinds it is false even when listeners
  // ran.
  return row->kind == k_key && Zv_JsAPI_SvgDocument_KeyPrevented(event.get());
}

void Zv_JsAPI_SvgEvents_Dispatch(svgml* view, ElementOffset offset, uint32_t code,
                                 int32_t value1, int32_t value2, int32_t value3) {
  const EventRow* row = events_row_of(code, value3);
  if (row == nullptr || row->kind == k_none) return;
  const ZvJsApiVersion v2{2, 0, 0, {}};
  // List events are for apps that support API 2.0; for older ones they end here, before the
  // wrapper is looked up.
  if (row->kind == k_list && !Zv_JsAPI_Version_IsSupportedByApp(&v2)) return;
  // Events of the system itself go to the document through the runner's key handling.
  if (view == nullptr || offset == 0xFFFFFFFFu) return;
  const uint8_t* record = get_element_pointer(view, offset);
  if (record == nullptr) return;
  JSContext* context = zv::js::api_context();
  ZvJsSvgAssoc* assoc = Zv_JsAPI_SvgAssoc_Find(view, offset);
  if (code == code_beforeload) {
    // The view's preload is the document's: scripts of newer apps hear it even when they
    // never touched the element it came from.
    const ZvJsApiVersion v5_2{5, 2, 0, {}};
    if (assoc == nullptr && !Zv_JsAPI_Version_IsSupportedByApp(&v5_2)) return;
    zv::js::JsValue document(context, Zv_JsAPI_SvgDocument_GetObject());
    if (!JS_IsUndefined(document.get())) {
      (void)Zv_JsAPI_SvgEvents_DeliverTo(document.get(), code, value1, value2, value3);
    }
    return;
  }
  // Elements that JavaScript never touched get no events.
  if (assoc == nullptr) return;
  // The state is stored before script runs, so listeners already find the new value in the
  // association. Only elements whose masked type equals `kind_use` keep it; a `select` on one
  // stores 20.
  if (code == code_set_state &&
      (zv::plix::load_u32(record + zv::plix::at_type) & zv::plix::type_code_mask) == kind_use) {
    assoc->state = static_cast<uint32_t>(value3);
  }
  // From here on the wrapper object is used for delivery, not `assoc`, since a listener may cause
  // the association to be released.
  zv::js::JsValue target(context, JS_DupValue(context, assoc->object));
  if (row->kind == k_list) {
    // The widget code chooses the event's type, so the name is read back from the object it made.
    // If it gives no object, or the type is not a string, nothing is delivered.
    zv::js::JsValue event(context,
                          Zv_JsAPI_SvgWidgets_ListEvent(assoc, code, value1, value2, value3));
    if (JS_IsObject(event.get())) {
      zv::js::JsValue type(context, Zv_JsAPI_GetProp(event.get(), magic("type")));
      const char* text = JS_IsString(type.get()) ? JS_ToCString(context, type.get()) : nullptr;
      if (text != nullptr) {
        const std::string name = text;
        JS_FreeCString(context, text);
        Zv_JsAPI_SvgEvents_DeliverScriptOnly(target.get(), event.get(), name);
      }
    }
    return;
  }
  (void)Zv_JsAPI_SvgEvents_DeliverTo(target.get(), code, value1, value2, value3);
}

// Returns 0 on every path, whatever the listeners did. The order of the checks matters: the space
// key and activation are settled before the `mouseup` rule and the click handling.
int Zv_JsAPI_SvgEvents_OnElementEvent(svgml* view, ElementOffset source, ElementOffset target,
                                      uint32_t code, int32_t value1, int32_t value2,
                                      int32_t value3) {
  // A target of 0xFFFFFFFE means there is no separate target, and the source element takes its
  // place.
  const ElementOffset element = target == 0xFFFFFFFEu ? source : target;
  if (code >= code_keydown && code <= code_keypress && value1 == key_space) {
    // The space key stands for the element's own shortcut, offered to the document.
    const uint8_t* record = view != nullptr ? get_element_pointer(view, element) : nullptr;
    if (record == nullptr) {
      (void)glue_error(kplix_invalid);
      return 0;
    }
    const uint32_t type_word = zv::plix::load_u32(record + zv::plix::at_type);
    // The shortcut field is read only when the type word has the widget class bit; other elements
    // offer 0x8000 instead.
    const int32_t shortcut = (type_word & zv::plix::class_widget) != 0
                                 ? zv::plix::load_u16(record + at_shortcut)
                                 : 0x8000;
    (void)Zv_JsAPI_SvgDocument_DispatchKey(shortcut, code);
    return 0;
  }
  const ZvJsApiVersion v5_1{5, 1, 0, {}};
  // Apps that support API 5.1 get `activate` on the source element. For older ones it falls
  // through and goes to the target chosen above.
  if (code == code_activate && Zv_JsAPI_Version_IsSupportedByApp(&v5_1)) {
    Zv_JsAPI_SvgEvents_Dispatch(view, source, code, value1, value2, value3);
    return 0;
  }
  // Dropped because the click or long press below produces its own `mouseup`; passing this one on
  // would make listeners hear it twice.
  if (code == code_mouseup) return 0;
  ElementOffset at = element;
  // A click gives `mouseup` and then `click`. A long press that ends (code 11 with third value 7)
  // gives `mouseup` alone, because code 11 has no row and the final dispatch drops it.
  if (code == code_click || (code == code_longpress && value3 == longpress_end)) {
    // Held across the mouseup listeners, which may move the element (an insertion before it)
    // or release it (its view unloaded): the click goes where the element is now, or nowhere.
    const ZvJsSvgAssoc* before = view != nullptr && get_element_pointer(view, element) != nullptr
                                     ? Zv_JsAPI_SvgAssoc_Find(view, element)
                                     : nullptr;
    JSContext* context = zv::js::api_context();
    zv::js::JsValue wrapper(context, before != nullptr ? JS_DupValue(context, before->object)
                                                       : JS_UNDEFINED);
    Zv_JsAPI_SvgEvents_Dispatch(view, element, code_mouseup, value1, value2, value3);
    // `before` is only tested for null here, never read, as the association may be gone by now.
    // The lookup goes through the held wrapper and updates `at`: if a listener's insertion moved
    // the element from offset 100 to 140, the click goes to 140.
    if (before != nullptr &&
        Zv_JsAPI_SvgAssoc_Element(Zv_JsAPI_SvgAssoc_Get(wrapper.get()), &at) == nullptr) {
      return 0;
    }
  }
  Zv_JsAPI_SvgEvents_Dispatch(view, at, code, value1, value2, value3);
  return 0;
}
