/*
 * Gives script objects event listeners and lets native code fire events at them. The listeners
 * live on the target itself, in an object that maps each type to an array, so the only native
 * state is the prototype kept in a slot between init and deinit. Adding, removing and dispatching
 * all find the array through one lookup function. Native firing builds an event and ends in the
 * same dispatch as the script method, after a cheap test for targets without storage.
 */
#include "js/globals/events.h"

#include <cstdio>
#include <cstring>

#include "js/api/api_args.h"
#include "js/api/api_console.h"
#include "js/api/api_slots.h"
#include "js/api/api_util.h"
#include "js/api/magic_strings.h"
#include "js/engine/quickjs_extensions.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"

namespace zv::js {

namespace {

// Slot 9.
struct EventState {
  // An owned reference, freed in Zv_JsAPI_Events_Deinit; callers of Zv_JsAPI_Events_GetPrototype
  // get their own.
  JSValue prototype;
};

constexpr size_t field_name_bytes = 64;  // 63 and the terminator

EventState* events_state() {
  return static_cast<EventState*>(Zv_JsAPI_Slot_Get(kzv_js_slot_events));
}

// Listener values are compared as the same engine value.
bool same_value(JSValueConst a, JSValueConst b) {
  if (JS_VALUE_GET_TAG(a) != JS_VALUE_GET_TAG(b)) return false;
  // Identity, not content: two functions with the same source are different listeners.
  if (JS_VALUE_HAS_REF_COUNT(a)) return JS_VALUE_GET_PTR(a) == JS_VALUE_GET_PTR(b);
  // The tags are equal by now, so testing one side is enough. Other values without a reference
  // count compare as different, even two equal integers.
  return JS_IsUndefined(a) || JS_IsNull(a);
}

// Wraps the new reference, so every return path of the callers gives it back.
JsValue listener_array(JSValueConst target, JSValueConst type, bool create) {
  JSContext* context = api_context();
  return JsValue(context, Zv_JsAPI_Events_GetListeners(target, type, create));
}

// Appends the listener unless the array already holds it. With f and g present, adding f changes
// nothing and adding h writes index 2.
JSValue add_listener(JSContext* context, JSValueConst this_value, int argc, JSValueConst* argv) {
  JSValue type = JS_UNDEFINED;
  JSValue listener = JS_UNDEFINED;
  const ZvJsArgSpec specs[] = {{&type, kzv_js_arg_string, 0, 0, nullptr},
                               {&listener, kzv_js_arg_function, 0, 0, nullptr}};
  const JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 2, false);
  if (JS_IsException(error)) return error;
  JsValue array = listener_array(this_value, type, true);
  if (array.is_exception()) return array.release();
  // Reached with undefined, for instance when `this` is not an object: the call then does nothing
  // and throws nothing.
  if (!JS_IsObject(array.get())) return JS_UNDEFINED;
  JsValue length_value(context, Zv_JsAPI_GetProp(array.get(), magic("length")));
  uint32_t length = 0;
  if (JS_ToUint32(context, &length, length_value.get()) < 0) return JS_EXCEPTION;
  for (uint32_t i = 0; i < length; ++i) {
    JsValue entry(context, JS_GetPropertyUint32(context, array.get(), i));
    if (same_value(entry.get(), listener)) return JS_UNDEFINED;
  }
  // The setter consumes the value it is given, hence the duplicate.
  if (JS_SetPropertyUint32(context, array.get(), length, JS_DupValue(context, listener)) < 0) {
    return JS_EXCEPTION;
  }
  return JS_UNDEFINED;
}

// Looks the array up with create set, so removing from a target without listeners leaves an empty
// array behind. Zv_JsAPI_Events_HasListeners therefore tests the length and not just the array's
// presence.
JSValue remove_listener(JSContext* context, JSValueConst this_value, int argc,
                        JSValueConst* argv) {
  JSValue type = JS_UNDEFINED;
  JSValue listener = JS_UNDEFINED;
  const ZvJsArgSpec specs[] = {{&type, kzv_js_arg_string, 0, 0, nullptr},
                               {&listener, kzv_js_arg_function, 0, 0, nullptr}};
  const JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 2, false);
  if (JS_IsException(error)) return error;
  JsValue array = listener_array(this_value, type, true);
  if (array.is_exception()) return array.release();
  if (!JS_IsObject(array.get())) return JS_UNDEFINED;
  JsValue length_value(context, Zv_JsAPI_GetProp(array.get(), magic("length")));
  uint32_t length = 0;
  if (JS_ToUint32(context, &length, length_value.get()) < 0) return JS_EXCEPTION;
  for (uint32_t i = 0; i < length; ++i) {
    JsValue entry(context, JS_GetPropertyUint32(context, array.get(), i));
    if (same_value(entry.get(), listener)) {
      (void)Zv_JsAPI_ArraySplice(array.get(), i, 1);
      // One match is enough, since add_listener enters a function at most once per type. Going on
      // would also use a length that the splice has made stale.
      break;
    }
  }
  return JS_UNDEFINED;
}

JSValue dispatch_event(JSContext*, JSValueConst this_value, int argc, JSValueConst* argv) {
  JSValue event = JS_UNDEFINED;
  const ZvJsArgSpec specs[] = {{&event, kzv_js_arg_any, 0, 0, nullptr}};
  const JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 1, false);
  if (JS_IsException(error)) return error;
  // magic_none makes the dispatch read the type from the event, and the undefined listeners make
  // it use the target's own array.
  return Zv_JsAPI_Events_Dispatch(this_value, event, magic_none, JS_UNDEFINED);
}

// The constructor does nothing: an instance is a plain object with the class's prototype.
JSValue construct_target(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

}  // namespace

}  // namespace zv::js

using zv::js::api_context;
using zv::js::JsValue;
using zv::js::magic;

// Two lookups: the target's storage object, then the array under the type. The result is the
// array, undefined when there is none, or an exception that the caller must pass on or report.
// Without create, nothing is added to the target.
JSValue Zv_JsAPI_Events_GetListeners(JSValueConst target, JSValueConst type, bool create) {
  JSContext* context = api_context();
  if (context == nullptr || !JS_IsObject(target)) return JS_UNDEFINED;
  const JSAtom storage_atom = zv::js::magic_atom(magic("listeners"));
  if (storage_atom == JS_ATOM_NULL) return JS_UNDEFINED;
  JSPropertyDescriptor descriptor{};
  // Only an own property counts. Found through the prototype chain, one storage object would be
  // shared by all targets with that prototype.
  const int own = JS_GetOwnProperty(context, &descriptor, target, storage_atom);
  if (own < 0) return JS_EXCEPTION;
  JsValue storage;
  if (own > 0) {
    storage = JsValue(context, descriptor.value);
    // The descriptor hands over references to its value, getter and setter. These two wrappers
    // exist only to release theirs.
    JsValue getter(context, descriptor.getter);
    JsValue setter(context, descriptor.setter);
  }
  // Covers a missing property and one that holds something other than an object; with create,
  // either is replaced by a fresh object.
  if (!JS_IsObject(storage.get())) {
    if (!create) return JS_UNDEFINED;
    storage = JsValue(context, JS_NewObject(context));
    // Defining the property consumes the value passed, so a duplicate goes in and the storage
    // stays usable below.
    if (storage.is_exception() ||
        JS_DefinePropertyValue(context, target, storage_atom, JS_DupValue(context, storage.get()),
                               JS_PROP_C_W_E) < 0) {
      return JS_EXCEPTION;
    }
  }
  // From here on the atom must be freed, so failures below are kept in the array variable instead
  // of returning early.
  const JSAtom type_atom = JS_ValueToAtom(context, type);
  if (type_atom == JS_ATOM_NULL) return JS_EXCEPTION;
  JsValue array(context, JS_GetProperty(context, storage.get(), type_atom));
  if (!JS_IsObject(array.get()) && create && !array.is_exception()) {
    array = JsValue(context, JS_NewArray(context));
    if (!array.is_exception() &&
        JS_SetProperty(context, storage.get(), type_atom, JS_DupValue(context, array.get())) < 0) {
      // Carries the failure past the freeing of the atom to the final return.
      array = JsValue(context, JS_EXCEPTION);
    }
  }
  JS_FreeAtom(context, type_atom);
  if (!JS_IsObject(array.get()) && !array.is_exception()) return JS_UNDEFINED;
  return array.release();
}

// Calls the listeners in array order with the target as `this`. Their results are not collected:
// the return value is undefined, or an exception when the type or the array cannot be had.
JSValue Zv_JsAPI_Events_Dispatch(JSValueConst target, JSValueConst event, uint16_t type_id,
                                 JSValueConst listeners) {
  JSContext* context = api_context();
  if (context == nullptr) return JS_UNDEFINED;
  JsValue type(context, type_id != zv::js::magic_none ? Zv_JsAPI_MagicString_ToValue(type_id)
                                                      : Zv_JsAPI_GetProp(event, magic("type")));
  if (!JS_IsString(type.get())) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Invalid argument: %s",
                          "Event does not have a string type field");
  }
  // Both branches yield a reference owned here, so the caller's array is released once and stays
  // the caller's.
  JsValue array(context, JS_IsUndefined(listeners)
                             ? Zv_JsAPI_Events_GetListeners(target, type.get(), false)
                             : JS_DupValue(context, listeners));
  if (array.is_exception()) return array.release();
  if (!JS_IsObject(array.get())) return JS_UNDEFINED;
  // The length once: a listener that removes entries shifts the later ones, and those added
  // meanwhile wait for the next dispatch.
  JsValue length_value(context, Zv_JsAPI_GetProp(array.get(), magic("length")));
  uint32_t length = 0;
  if (JS_ToUint32(context, &length, length_value.get()) < 0) return JS_EXCEPTION;
  for (uint32_t i = 0; i < length; ++i) {
    JsValue listener(context, JS_GetPropertyUint32(context, array.get(), i));
    // An entry that cannot be read is reported and passed over, so the later listeners still get
    // the event.
    if (listener.is_exception()) {
      (void)Zv_JsAPI_ReportIfError(JS_EXCEPTION);
      continue;
    }
    JSValueConst args[] = {event};
    Zv_JsAPI_CallAndRelease(listener.get(), target, args, 1);
  }
  return JS_UNDEFINED;
}

// A given object is changed in place and returned as a further reference, not copied. The caller
// frees the result in either case.
JSValue Zv_JsAPI_Events_CreateEvent(uint16_t type_id, JSValueConst object) {
  JSContext* context = api_context();
  JsValue event(context, JS_IsUndefined(object) ? JS_NewObject(context)
                                                : JS_DupValue(context, object));
  if (event.is_exception()) return event.release();
  JsValue type(context, Zv_JsAPI_MagicString_ToValue(type_id));
  Zv_JsAPI_SetProp(event.get(), magic("type"), type.get());
  return event.release();
}

// For native callers, which have no script to throw to: failures are reported here and go no
// further.
void Zv_JsAPI_Events_Fire(JSValueConst target, uint16_t type_id, JSValueConst object) {
  JSContext* context = api_context();
  JsValue event(context, Zv_JsAPI_Events_CreateEvent(type_id, object));
  if (event.is_exception()) {
    (void)Zv_JsAPI_ReportIfError(JS_EXCEPTION);
    return;
  }
  // A target that never had a listener has no storage to look in (most never do): the event
  // keeps its "type", which a handler holding it sees, and nothing else would happen.
  JSValueConst storage = JS_UNDEFINED;
  // Only the result 0 takes the short way out; any other goes on to the dispatch, which does the
  // full lookup.
  if (zv_qjs_own_data_property(target, zv::js::magic_atom(magic("listeners")), &storage) == 0) {
    return;
  }
  JsValue result(context, Zv_JsAPI_Events_Dispatch(target, event.get(), type_id, JS_UNDEFINED));
  (void)Zv_JsAPI_ReportIfError(result.get());
}

// A lookup that fails is reported and counts as no listeners.
bool Zv_JsAPI_Events_HasListeners(JSValueConst target, uint16_t type_id) {
  // Asked before every sensor delivery, and most targets never had a listener: without the
  // own storage property there is none to find.
  JSValueConst storage = JS_UNDEFINED;
  if (zv_qjs_own_data_property(target, zv::js::magic_atom(magic("listeners")), &storage) == 0) {
    return false;
  }
  JSContext* context = api_context();
  JsValue type(context, Zv_JsAPI_MagicString_ToValue(type_id));
  JsValue array(context, Zv_JsAPI_Events_GetListeners(target, type.get(), false));
  if (array.is_exception()) {
    (void)Zv_JsAPI_ReportIfError(JS_EXCEPTION);
    return false;
  }
  if (!JS_IsObject(array.get())) return false;
  JsValue length_value(context, Zv_JsAPI_GetProp(array.get(), magic("length")));
  uint32_t length = 0;
  // The array stays after its last listener is removed, so an empty one has to answer false.
  return JS_ToUint32(context, &length, length_value.get()) == 0 && length > 0;
}

// A handler passed in wins over the property, which is then not read at all.
void Zv_JsAPI_Events_CallHandler(JSValueConst target, uint16_t property_id,
                                 JSValueConst argument, JSValueConst handler) {
  JSContext* context = api_context();
  JsValue function(context, JS_IsUndefined(handler) ? Zv_JsAPI_GetProp(target, property_id)
                                                    : JS_DupValue(context, handler));
  // An unset handler is the normal case and stays silent; only a value of the wrong type is worth
  // a console line.
  if (JS_IsUndefined(function.get()) || JS_IsNull(function.get())) return;
  if (!JS_IsFunction(context, function.get())) {
    char name[zv::js::field_name_bytes] = {};
    // Appends to a zeroed buffer, so the name is cut at 63 bytes and always terminated.
    std::strncat(name, Zv_JsAPI_MagicString_GetText(property_id), sizeof name - 1);
    // The fixed words take 36 bytes, so with a name of 63 and the terminator the longest text is
    // 100 of the 104 bytes.
    char text[zv::js::field_name_bytes + 40];
    std::snprintf(text, sizeof text, "Found a non-function type in field: %s", name);
    Zv_JsAPI_ConsoleLine(kzv_js_console_error, text);
    return;
  }
  JSValueConst args[] = {argument};
  Zv_JsAPI_CallAndRelease(function.get(), target, args, 1);
}

// Needs Zv_JsAPI_Events_Init to have run. The caller owns the returned reference and must free it.
JSValue Zv_JsAPI_Events_GetPrototype() {
  zv::js::EventState* events = zv::js::events_state();
  if (!ZV_PORT_ASSERT(events != nullptr)) return JS_UNDEFINED;
  return JS_DupValue(api_context(), events->prototype);
}

// The slot comes first, because the prototype reference needs a place to live until shutdown.
// Without the slot, no EventTarget is defined.
void Zv_JsAPI_Events_Init() {
  auto* events = static_cast<zv::js::EventState*>(
      Zv_JsAPI_Slot_Alloc(kzv_js_slot_events, sizeof(zv::js::EventState)));
  if (events == nullptr) return;
  events->prototype = Zv_JsAPI_DefineGlobalClass(magic("EventTarget"), zv::js::construct_target);
  (void)Zv_JsAPI_DefineFunction(events->prototype, magic("addEventListener"),
                                zv::js::add_listener);
  (void)Zv_JsAPI_DefineFunction(events->prototype, magic("removeEventListener"),
                                zv::js::remove_listener);
  (void)Zv_JsAPI_DefineFunction(events->prototype, magic("dispatchEvent"),
                                zv::js::dispatch_event);
}

// The prototype is released before the slot, whose memory holds the reference.
void Zv_JsAPI_Events_Deinit() {
  zv::js::EventState* events = zv::js::events_state();
  if (!ZV_PORT_ASSERT(events != nullptr)) return;
  JS_FreeValue(api_context(), events->prototype);
  Zv_JsAPI_Slot_Free(kzv_js_slot_events);
}
