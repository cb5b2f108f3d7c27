#pragma once
// EventTarget: the global class whose prototype carries addEventListener,
// removeEventListener and dispatchEvent, and the same machinery for the API's native code.
// A target keeps its listeners in an own property "listeners": per event type an array of
// listener values in the order they were added. An event is any object whose "type" is a
// string. App thread only.

#include <cstdint>

#include "quickjs.h"

// The target's listeners array for the type (a new reference), or undefined; with `create`
// missing storage is made.
JSValue Zv_JsAPI_Events_GetListeners(JSValueConst target, JSValueConst type, bool create);
// As dispatchEvent: the type from the magic id, or for 0xFFFF from the event's "type"; the
// given listeners array (not undefined) instead of the target's. Undefined, or the TypeError
// for an event without a string type.
JSValue Zv_JsAPI_Events_Dispatch(JSValueConst target, JSValueConst event, uint16_t type_id,
                                 JSValueConst listeners);
// The given object (undefined: a new one) with "type" set to the type's name.
JSValue Zv_JsAPI_Events_CreateEvent(uint16_t type_id, JSValueConst object);
// Creates the event and dispatches it by its id.
void Zv_JsAPI_Events_Fire(JSValueConst target, uint16_t type_id, JSValueConst object);
// True when the target's array for the type exists and is not empty.
bool Zv_JsAPI_Events_HasListeners(JSValueConst target, uint16_t type_id);
// Calls the handler given (not undefined), or else the target's property of that id, with the
// target as `this` and the argument. A property that holds neither undefined, null nor a
// function writes "Found a non-function type in field: <name>" and calls nothing.
void Zv_JsAPI_Events_CallHandler(JSValueConst target, uint16_t property_id,
                                 JSValueConst argument, JSValueConst handler);
// The prototype of EventTarget (a new reference); without the API installed the app ends
// (undefined).
JSValue Zv_JsAPI_Events_GetPrototype();
void Zv_JsAPI_Events_Init();
void Zv_JsAPI_Events_Deinit();
