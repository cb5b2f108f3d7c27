#pragma once
// Widget-library element events delivered to the wrappers' listeners and handler properties.
// Only elements that JavaScript has touched (that have a wrapper) get events; a tap arrives as
// `mouseup` then `click`, the library's own `mouseup` being dropped. App thread only.

#include <cstdint>
#include <string>

#include "plix/model/view.h"
#include "quickjs.h"

// Delivers the event of that code to a target object: the listeners of its type in order, then
// its "on" + type handler property. Nothing is made when nobody listens. True when a key
// event's default was prevented.
bool Zv_JsAPI_SvgEvents_DeliverTo(JSValueConst target, uint32_t code, int32_t value1,
                                  int32_t value2, int32_t value3);

// Delivers one event of the library to the element's wrapper: the listeners of its type in
// order, then its "on" + type handler property.
void Zv_JsAPI_SvgEvents_Dispatch(svgml* view, ElementOffset offset, uint32_t code,
                                 int32_t value1, int32_t value2, int32_t value3);
// The library's event code of a type name ("click": 10), 0 for a name it does not know; the
// key code of a key name ("up", "down", "back"), 0 for any other.
uint32_t Zv_JsAPI_SvgEvents_CodeFromName(const char* name);
int32_t Zv_JsAPI_SvgEvents_KeyFromName(const char* name);
// Reads an event object for `sendEvent`: its type, the library's code (0 for a type the library
// does not know) and the three values. Undefined, or the TypeError naming the bad field.
JSValue Zv_JsAPI_SvgEvents_ParseForSend(JSValueConst event, std::string* out_type,
                                        uint32_t* out_code, int32_t out_values[3]);
// An event of a type the library does not know: the target's listeners of the type, then its
// "on" + type handler.
void Zv_JsAPI_SvgEvents_DeliverScriptOnly(JSValueConst target, JSValueConst event,
                                          const std::string& type);
// Empties the target's listeners and sets its handler properties to null for the element and
// document event types (not the state events).
void Zv_JsAPI_SvgEvents_Reset(JSValueConst target);
// The element event callback of the app's views: 0. A key event of the space key offers the
// element's shortcut to the document instead.
int Zv_JsAPI_SvgEvents_OnElementEvent(svgml* view, ElementOffset source, ElementOffset target,
                                      uint32_t code, int32_t value1, int32_t value2,
                                      int32_t value3);
