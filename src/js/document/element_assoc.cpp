/*
 * Keeps one record for each wrapped element, tying a view and an element handle to the script
 * object. Wrapping first searches the records, then takes a handle, asks the registered callback
 * for a prototype and creates the object with the record as its native pointer. Lookups go the
 * other way, from object to record to the element's present address. All of this hangs on a state
 * block in an API slot, so initialisation and the prototype callback must come before the first
 * wrap. Releasing cuts the link from object to record before the record is destroyed.
 */
#include "js/document/element_assoc.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "js/api/api_slots.h"
#include "js/api/api_util.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_display.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/svgml/text_values.h"

namespace {

struct AssocState {
  // Held by unique_ptr because wrappers and callers keep plain pointers to the records, which must
  // stay put when the vector grows or closes a gap.
  std::vector<std::unique_ptr<ZvJsSvgAssoc>> records;
  JSValue (*class_of)(svgml* view, ElementOffset offset, uint32_t type_word) = nullptr;
};

// Records are owned by the slot; the object's release runs only at engine clean-up, after the
// take-down has cleared every pointer, so it has nothing to free.
const ZvJsNativeInfo assoc_info{"element", [](void*) {}};

// The event part's script-events byte, and its keyword that hands every event of the element
// to the app's element event callback.
constexpr uint32_t at_script_events = 27;
constexpr uint8_t script_events_all = 45;

AssocState* state() {
  return static_cast<AssocState*>(Zv_JsAPI_Slot_Get(kzv_js_slot_element_wrappers));
}

void release(ZvJsSvgAssoc& record) {
  // The handle is given back while the view pointer is still known; clearing both afterwards makes
  // a second release harmless.
  if (record.view != nullptr) (void)release_element_handle(record.view, record.handle);
  record.view = nullptr;
  record.handle = 0;
  if (!JS_IsUndefined(record.object)) {
    // A script may still hold the wrapper after this reference is dropped, so its native pointer
    // is cleared first and later member calls find no record.
    Zv_JsAPI_ClearNativeInfo(record.object, &assoc_info);
    JS_FreeValue(zv::js::api_context(), record.object);
    record.object = JS_UNDEFINED;
  }
}

}  // namespace

void Zv_JsAPI_SvgAssoc_Init() {
  void* block = Zv_JsAPI_Slot_Alloc(kzv_js_slot_element_wrappers, sizeof(AssocState));
  if (block != nullptr) new (block) AssocState();
}

void Zv_JsAPI_SvgAssoc_Deinit() {
  AssocState* s = state();
  if (s == nullptr) return;
  // Newest first, as they were made in reverse.
  for (auto it = s->records.rbegin(); it != s->records.rend(); ++it) release(**it);
  // The state was built in the slot's block with placement new, so its destructor is called by
  // hand before the block is freed.
  s->~AssocState();
  Zv_JsAPI_Slot_Free(kzv_js_slot_element_wrappers);
}

void Zv_JsAPI_SvgAssoc_SetClassOf(JSValue (*class_of)(svgml* view, ElementOffset offset,
                                                      uint32_t type_word)) {
  if (AssocState* s = state()) s->class_of = class_of;
}

ZvJsSvgAssoc* Zv_JsAPI_SvgAssoc_Get(JSValueConst value) {
  void* native = nullptr;
  if (!Zv_JsAPI_HasNativeInfo(value, &native, &assoc_info) || native == nullptr) return nullptr;
  auto* record = static_cast<ZvJsSvgAssoc*>(native);
  return record->view != nullptr ? record : nullptr;
}

uint8_t* Zv_JsAPI_SvgAssoc_Element(const ZvJsSvgAssoc* assoc, ElementOffset* out_offset) {
  if (assoc == nullptr || assoc->view == nullptr) return nullptr;
  ElementOffset offset = zv::plix::no_element;
  uint8_t* element = get_handle_element(assoc->view, assoc->handle, &offset);
  if (element == nullptr || offset == zv::plix::no_element) return nullptr;
  if (out_offset != nullptr) *out_offset = offset;
  return element;
}

ZvJsSvgAssoc* Zv_JsAPI_SvgAssoc_Find(svgml* view, ElementOffset offset) {
  AssocState* s = state();
  if (s == nullptr || view == nullptr) return nullptr;
  for (const auto& record : s->records) {
    // The handle is resolved again on each comparison, since an element's offset can have changed
    // since it was wrapped. The cost grows with the number of records.
    if (record->view == view && get_handle_offset(view, record->handle) == offset) {
      return record.get();
    }
  }
  return nullptr;
}

ZvJsSvgAssoc* Zv_JsAPI_SvgAssoc_Wrap(svgml* view, ElementOffset offset) {
  AssocState* s = state();
  if (view == nullptr || offset == zv::plix::no_element || offset == 0) return nullptr;
  if (!Zv_Bramoport_Assert(s != nullptr && s->class_of != nullptr, "element wrappers", __FILE__,
                           __LINE__)) {
    return nullptr;
  }
  // Returning the existing record keeps wrapper identity: two lookups of one element give scripts
  // the same object.
  if (ZvJsSvgAssoc* found = Zv_JsAPI_SvgAssoc_Find(view, offset)) return found;
  uint8_t* element = get_element_pointer(view, offset);
  if (element == nullptr) return nullptr;
  // A loop handle: the plain ones are given back at the library's next loop entry.
  const ElementHandle handle = acquire_loop_handle(view, offset);
  if (handle == 0) return nullptr;
  // The object stays undefined until creation succeeds. On failure the unique_ptr frees the
  // record, and the handle just taken is released by hand.
  auto record = std::make_unique<ZvJsSvgAssoc>(ZvJsSvgAssoc{view, handle, JS_UNDEFINED, 0});
  const uint32_t type_word = zv::plix::load_u32(element + zv::plix::at_type);
  zv::js::JsValue prototype(zv::js::api_context(), s->class_of(view, offset, type_word));
  JSValue object = Zv_JsAPI_CreateNativeObject(&assoc_info, prototype.get(), record.get());
  if (JS_IsException(object)) {
    (void)release_element_handle(view, handle);
    return nullptr;
  }
  record->object = object;
  // Only elements with an event part can take events at all.
  if ((type_word & zv::plix::class_widget) != 0) element[at_script_events] = script_events_all;
  s->records.push_back(std::move(record));
  return s->records.back().get();
}

JSValue Zv_JsAPI_SvgAssoc_ElementToJs(svgml* view, ElementOffset offset) {
  ZvJsSvgAssoc* record = Zv_JsAPI_SvgAssoc_Wrap(view, offset);
  if (record == nullptr) return JS_UNDEFINED;
  // The record keeps its own reference; the caller receives a second one to free.
  return JS_DupValue(zv::js::api_context(), record->object);
}

void Zv_JsAPI_SvgAssoc_ReleaseView(svgml* view) {
  AssocState* s = state();
  if (s == nullptr) return;
  for (auto& record : s->records) {
    if (record->view == view) release(*record);
  }
  // release leaves the object undefined, and stored records otherwise have one, so this removes
  // just the records released above.
  std::erase_if(s->records, [](const auto& r) { return JS_IsUndefined(r->object); });
}

void Zv_JsAPI_SvgAssoc_ReleaseOne(ZvJsSvgAssoc* assoc) {
  AssocState* s = state();
  if (s == nullptr || assoc == nullptr) return;
  // The pointer is compared with the stored records before it is used, so one that is no longer
  // listed is ignored.
  const auto found = std::find_if(s->records.begin(), s->records.end(),
                                  [&](const auto& r) { return r.get() == assoc; });
  if (found == s->records.end()) return;
  release(**found);
  s->records.erase(found);
}

void Zv_JsAPI_SvgElement_Changed(const ZvJsSvgAssoc* assoc) {
  ElementOffset offset = 0;
  // The redraw below is requested even when the element no longer resolves; only the text layout
  // step needs its offset.
  if (Zv_JsAPI_SvgAssoc_Element(assoc, &offset) != nullptr) {
    zv::plix::invalidate_text_layout(assoc->view, offset);
  }
  Zv_Bramoport_Display_RequestRedraw();
}

JSValue Zv_JsAPI_SvgElement_NonexistentError() {
  return Zv_JsAPI_Error(kzv_js_error, "Tried to operate on a nonexistent element.");
}
