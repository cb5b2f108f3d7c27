// The widget-type table. The bindings of the tile list and of the product's buttons fill in
// their rows' functions; until then their elements are use elements like any other.

#include "js/document/svg_widgets.h"

#include "js/api/api_util.h"
#include "js/document/button_classes.h"
#include "js/document/element_assoc.h"
#include "js/document/svg_document.h"
#include "js/document/tile_list_classes.h"
#include "js/jcontext/js_value.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/svgml/text_values.h"

namespace {

// Links widget-type names to the functions that give their elements classes and list events.
// entry_of finds the row of an element by comparing its widget id with the id the view has for
// each row's name. The public functions then call through that row, and a null function means the
// type has nothing of that kind. InitClasses walks the rows in order, so a row whose classes build
// on another's must come after it.
constexpr ZvJsSvgWidgetType widget_types[] = {
    {"combo-button", &Zv_JsAPI_ComboButton_InitClass, &Zv_JsAPI_ComboButton_ClassOf, nullptr},
    {"tile-list", &prv_tile_list_create_classes, &prv_tile_list_class_of_list,
     &prv_tile_list_translate_event},
    {"tile-list-footer", nullptr, &prv_tile_list_class_of_item, nullptr},
    {"tile-list-header", nullptr, &prv_tile_list_class_of_item, nullptr},
    {"tile-list-item", &prv_tile_list_create_item_classes, &prv_tile_list_class_of_item, nullptr},
    {"square-button", &Zv_JsAPI_SquareButton_InitClass, &Zv_JsAPI_SquareButton_ClassOf, nullptr},
    // Toggle buttons are the views' "square-button-toggle" elements, the type the system apps
    // register.
    {"square-button-toggle", &Zv_JsAPI_ToggleButton_InitClass, &Zv_JsAPI_ToggleButton_ClassOf,
     nullptr},
};

// The element's widget-type id: its event part's, none (0) without one.
uint16_t widget_type_of(svgml* view, ElementOffset element) {
  // A missing view and a missing element both end as a null record, and so as type 0.
  const uint8_t* record = view != nullptr ? get_element_pointer(view, element) : nullptr;
  if (record == nullptr) return 0;
  // The widget field is read only when the class bit is set; without the bit the element has no
  // such part.
  if ((zv::plix::load_u32(record + zv::plix::at_type) & zv::plix::class_widget) == 0) return 0;
  return zv::plix::load_u16(record + zv::plix::at_widget);
}

// The first entry whose type the element has.
const ZvJsSvgWidgetType* entry_of(svgml* view, ElementOffset element) {
  const uint16_t type = widget_type_of(view, element);
  // 0 stands for no widget type, so it must not be compared with the rows.
  if (type == 0) return nullptr;
  for (const ZvJsSvgWidgetType& entry : widget_types) {
    const int32_t id = get_handler_id(view, entry.name);
    // The -1 of an unknown name is ruled out before the cast, which would turn it into 0xFFFF and
    // match an element with that id.
    if (id != -1 && static_cast<uint16_t>(id) == type) return &entry;
  }
  return nullptr;
}

}  // namespace

void Zv_JsAPI_SvgWidgets_InitClasses(JSValueConst parent_prototype, JSValueConst receiver) {
  for (const ZvJsSvgWidgetType& entry : widget_types) {
    // The footer and header rows have no set-up of their own and are skipped.
    if (entry.init_class != nullptr) entry.init_class(parent_prototype, receiver);
  }
}

uint16_t Zv_JsAPI_SvgWidgets_ClassOf(svgml* view, ElementOffset element) {
  const ZvJsSvgWidgetType* entry = entry_of(view, element);
  if (entry == nullptr || entry->class_of == nullptr) return kzv_js_svg_no_class;
  return entry->class_of(view, element);
}

JSValue Zv_JsAPI_SvgWidgets_ListEvent(ZvJsSvgAssoc* assoc, uint32_t code, int32_t value1,
                                      int32_t value2, int32_t value3) {
  ElementOffset offset = zv::plix::no_element;
  // Besides proving that the element still exists, this fills in the offset entry_of needs.
  if (Zv_JsAPI_SvgAssoc_Element(assoc, &offset) == nullptr) return JS_UNDEFINED;
  const ZvJsSvgWidgetType* entry = entry_of(assoc->view, offset);
  // The tile list is the only row with a list event; elements of other types give undefined.
  if (entry == nullptr || entry->list_event == nullptr) return JS_UNDEFINED;
  return entry->list_event(assoc, code, value1, value2, value3);
}

bool Zv_JsAPI_SvgWidgets_IsInstance(JSValueConst object, uint16_t class_name) {
  JSContext* context = zv::js::api_context();
  const JSValueConst prototype = Zv_JsAPI_SvgDocument_Prototype();
  if (!JS_IsObject(prototype)) return false;
  // The class is found by name as a property of the document prototype. The holder releases the
  // fetched value on return.
  zv::js::JsValue constructor(context, Zv_JsAPI_GetProp(prototype, class_name));
  // A missing class reads as something other than a function, so the answer is false and
  // InstanceOf is not asked.
  return JS_IsFunction(context, constructor.get()) &&
         Zv_JsAPI_InstanceOf(object, constructor.get());
}
