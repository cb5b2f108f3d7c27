#pragma once
// The custom widget types that scripts see through classes of their own (the combo button,
// the tile list and its parts, the square buttons): which class a use element of such a type
// gets, who builds its list events, and the classes' set-up. An entry's functions come from
// the binding of its widget; an entry without them leaves its elements plain use elements.
// App thread only.

#include <cstdint>

#include "plix/model/view.h"
#include "quickjs.h"

struct ZvJsSvgAssoc;

inline constexpr uint16_t kzv_js_svg_no_class = 0xFFFF;

struct ZvJsSvgWidgetType {
  const char* name;  // the widget type's name in the view language
  // Defines the type's classes under the parent prototype, their constructors on the receiver.
  void (*init_class)(JSValueConst parent_prototype, JSValueConst receiver);
  // The class name (a magic-string id) an element of the type gets, or kzv_js_svg_no_class.
  uint16_t (*class_of)(svgml* view, ElementOffset element);
  // The event object of a list event (28, 29) of the element, or undefined.
  JSValue (*list_event)(ZvJsSvgAssoc* assoc, uint32_t code, int32_t value1, int32_t value2,
                        int32_t value3);
};

// Every entry's class set-up, in table order.
void Zv_JsAPI_SvgWidgets_InitClasses(JSValueConst parent_prototype, JSValueConst receiver);
// The class of the first entry whose type the element has; kzv_js_svg_no_class for none.
uint16_t Zv_JsAPI_SvgWidgets_ClassOf(svgml* view, ElementOffset element);
// The list event of the first entry whose type the element has; undefined for none.
JSValue Zv_JsAPI_SvgWidgets_ListEvent(ZvJsSvgAssoc* assoc, uint32_t code, int32_t value1,
                                      int32_t value2, int32_t value3);
// Whether the object is an instance of the document's class of that name.
bool Zv_JsAPI_SvgWidgets_IsInstance(JSValueConst object, uint16_t class_name);
