/*
 * Defines the three button classes and binds the combo button's four animation methods to the
 * operation table that the system apps supply. A script call passes from the method through the
 * wrapper's association to the view and the element's current offset, and from there to the table;
 * without a table, or without the entry needed, the call does nothing. The class set-ups have an
 * order: the toggle button looks up `SquareButton` on the receiver, so the square button must have
 * been defined there first.
 */
#include "js/document/button_classes.h"

#include "js/api/api_console.h"
#include "js/api/api_util.h"
#include "js/api/magic_strings.h"
#include "js/document/element_assoc.h"
#include "js/document/product_widgets.h"
#include "js/document/svg_widgets.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"

namespace {

using zv::js::magic;

JSValue button_constructor(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

// The association of a combo button's wrapper, or none.
ZvJsSvgAssoc* combo_button_of(JSValueConst this_value) {
  // A released wrapper and a live wrapper of another element class both end as null, so the
  // methods cannot be borrowed for a different widget with `call`.
  ZvJsSvgAssoc* assoc = Zv_JsAPI_SvgAssoc_Get(this_value);
  if (assoc == nullptr || !Zv_JsAPI_SvgWidgets_IsInstance(this_value, magic("ComboButton"))) {
    return nullptr;
  }
  return assoc;
}

enum class ComboCall { show, hide, enable, disable };

// One template serves the four methods: C picks the table entry at compile time and supplies its
// flag. For example `hide` calls show_hide with show false and animated true, while `disable`
// calls enable_disable with enable false.
template <ComboCall C>
JSValue combo_method(JSContext*, JSValueConst this_value, int argc, JSValueConst*) {
  constexpr bool visibility = C == ComboCall::show || C == ComboCall::hide;
  // Options are not taken yet: the animation runs as without them.
  if (argc > 0) {
    Zv_JsAPI_ConsoleLine(kzv_js_console_warn, visibility ? "ComboButtonShowHideOptions NYI"
                                                         : "ComboButtonEnableDisableOptions NYI");
  }
  ZvJsSvgAssoc* assoc = combo_button_of(this_value);
  if (assoc == nullptr) return Zv_JsAPI_Error(kzv_js_type_error, "Illegal invocation");
  if (!ZV_PORT_ASSERT(assoc->view != nullptr)) return JS_UNDEFINED;
  ElementOffset offset = 0;
  // If the handle no longer resolves, the operation is still called, with offset 0, which the
  // table's contract reads as no element.
  if (Zv_JsAPI_SvgAssoc_Element(assoc, &offset) == nullptr) offset = 0;
  // The widget's result is not the script's concern.
  if (const ZvJsComboButtonOps* ops = Zv_JsAPI_ComboButtonOps()) {
    if (visibility && ops->show_hide != nullptr) {
      static_cast<void>(ops->show_hide(assoc->view, offset, C == ComboCall::show, true));
    } else if (!visibility && ops->enable_disable != nullptr) {
      static_cast<void>(ops->enable_disable(assoc->view, offset, C == ComboCall::enable));
    }
  }
  return JS_UNDEFINED;
}

// The class under the parent prototype; its prototype (a new reference).
JSValue define_button_class(uint16_t name, JSValueConst parent_prototype, JSValueConst receiver) {
  // The new prototype belongs to the caller, who must free it or hand it to a JsValue.
  JSValue prototype = Zv_JsAPI_DefineClass(receiver, name, &button_constructor);
  Zv_JsAPI_SetPrototype(prototype, parent_prototype);
  return prototype;
}

}  // namespace

void Zv_JsAPI_ComboButton_InitClass(JSValueConst parent_prototype, JSValueConst receiver) {
  zv::js::JsValue prototype(zv::js::api_context(),
                            define_button_class(magic("ComboButton"), parent_prototype, receiver));
  (void)Zv_JsAPI_DefineFunction(prototype.get(), magic("show"), &combo_method<ComboCall::show>);
  (void)Zv_JsAPI_DefineFunction(prototype.get(), magic("hide"), &combo_method<ComboCall::hide>);
  (void)Zv_JsAPI_DefineFunction(prototype.get(), magic("enable"), &combo_method<ComboCall::enable>);
  (void)Zv_JsAPI_DefineFunction(prototype.get(), magic("disable"),
                                &combo_method<ComboCall::disable>);
}

void Zv_JsAPI_SquareButton_InitClass(JSValueConst parent_prototype, JSValueConst receiver) {
  // The prototype is not needed further here, so the reference that define_button_class returns is
  // dropped at once.
  JS_FreeValue(zv::js::api_context(),
               define_button_class(magic("SquareButton"), parent_prototype, receiver));
}

void Zv_JsAPI_ToggleButton_InitClass(JSValueConst, JSValueConst receiver) {
  JSContext* context = zv::js::api_context();
  zv::js::JsValue square(context, Zv_JsAPI_GetProp(receiver, magic("SquareButton")));
  // If the receiver holds no `SquareButton` constructor, undefined is passed on as the parent in
  // place of a prototype.
  zv::js::JsValue square_prototype(context,
                                   JS_IsFunction(context, square.get())
                                       ? JS_GetPropertyStr(context, square.get(), "prototype")
                                       : JS_UNDEFINED);
  JS_FreeValue(context,
               define_button_class(magic("ToggleButton"), square_prototype.get(), receiver));
}

uint16_t Zv_JsAPI_ComboButton_ClassOf(svgml*, ElementOffset) { return magic("ComboButton"); }
uint16_t Zv_JsAPI_SquareButton_ClassOf(svgml*, ElementOffset) { return magic("SquareButton"); }
uint16_t Zv_JsAPI_ToggleButton_ClassOf(svgml*, ElementOffset) { return magic("ToggleButton"); }
