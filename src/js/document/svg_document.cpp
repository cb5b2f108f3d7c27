// The element classes, the wrappers' members and the document module.

#include "js/document/svg_document.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "js/api/api_args.h"
#include "js/api/api_console.h"
#include "js/api/api_slots.h"
#include "js/api/api_smo.h"
#include "js/api/api_steps.h"
#include "js/api/api_util.h"
#include "js/api/api_version.h"
#include "js/api/magic_strings.h"
#include "js/document/element_assoc.h"
#include "js/support/asset_paths.h"
#include "js/document/svg_events.h"
#include "js/document/svg_gradient.h"
#include "js/document/svg_members.h"
#include "js/document/svg_style.h"
#include "js/document/svg_use_widget.h"
#include "js/document/svg_widgets.h"
#include "js/globals/events.h"
#include "js/jcontext/jcontext.h"
#include "js/port/bramoport.h"
#include "plix/api/public_api.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/schema.h"
#include "plix/model/line_table.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/attribute_setting.h"
#include "plix/svgml/text_values.h"
#include "plix/viewload/view_list.h"
#include "plix/viewload/view_loader.h"
#include "plix/viewload/view_stack.h"

using zv::js::magic;
using zv::plix::load_u16;
using zv::plix::load_u32;
using zv::plix::no_element;

namespace {

// These codes are compared with a record's type word after type_code_mask is applied, so bits
// outside the mask play no part.
constexpr uint32_t kind_text = 0x2F419, kind_textarea = 0x2F41B, kind_style = 0x16,
                   kind_symbol = 0x7418;
constexpr uint16_t attr_id = 0x830, attr_class = 0x80B;
// Unload is delivered to the document's listeners; enable and disable stand in for true and false
// when a script assigns to `animate`.
constexpr uint32_t code_unload = 36, code_enable = 26, code_disable = 27;

// The classes, parents first. Index 0 is Element.
enum ClassIndex : uint8_t {
  // The values index DocumentState::prototypes, and c_count gives that array's size. In class_rows
  // c_count also marks a class whose parent is the events prototype. A new class needs a place
  // before c_count and a row in class_rows, or its prototype stays undefined.
  c_element, c_graphics, c_animate, c_arc, c_gradient_arc, c_circle, c_group, c_image, c_line,
  c_rect, c_gradient_rect, c_text, c_textarea, c_svg, c_use, c_container, c_symbol, c_count
};

// One attribute property: the name, the attribute id and how the setter converts (none: read
// only).
struct AttributeRow {
  uint16_t name;
  uint16_t attribute;
  // For a read-only row this is not consulted, because registration passes no setter; hence the
  // zeros for `id` and `type`.
  uint32_t arg_type;
  bool writable;
};

// A row's position selects its accessor templates and its place in the shared function arrays.
// Classes refer to rows by name through row_of, so rows may be reordered freely.
constexpr AttributeRow attribute_rows[] = {
    {magic("id"), attr_id, 0, false},
    {magic("layer"), 0x232, kzv_js_arg_int32, true},
    {magic("x"), 0x75C, kzv_js_arg_int32, true},
    {magic("y"), 0x761, kzv_js_arg_int32, true},
    {magic("width"), 0x75A, kzv_js_arg_int32, true},
    {magic("height"), 0x72E, kzv_js_arg_int32, true},
    {magic("x1"), 0x75D, kzv_js_arg_int32, true},
    {magic("y1"), 0x762, kzv_js_arg_int32, true},
    {magic("x2"), 0x75E, kzv_js_arg_int32, true},
    {magic("y2"), 0x763, kzv_js_arg_int32, true},
    {magic("cx"), 0x70E, kzv_js_arg_int32, true},
    {magic("cy"), 0x70F, kzv_js_arg_int32, true},
    {magic("r"), 0x73D, kzv_js_arg_uint32, true},
    {magic("arcWidth"), 0x703, kzv_js_arg_int32, true},
    {magic("startAngle"), 0x248, kzv_js_arg_int32, true},
    {magic("sweepAngle"), 0x24B, kzv_js_arg_int32, true},
    {magic("letterSpacing"), 0x233, kzv_js_arg_int16, true},
    {magic("baseline"), 0x206, kzv_js_arg_int16, true},
    {magic("rows"), 0x242, kzv_js_arg_uint16, true},
    {magic("lineIncrement"), 0x234, kzv_js_arg_uint16, true},
    {magic("type"), 0x1455, 0, false},
};
constexpr size_t attribute_row_count = std::size(attribute_rows);

// Turns a name into its row at compile time: `id` gives 0 and `x` gives 2. A name without a row
// gives attribute_row_count, which is one past the last row, so names passed to register_named
// must be in the table.
constexpr size_t row_of(uint16_t name) {
  for (size_t i = 0; i < attribute_row_count; ++i) {
    if (attribute_rows[i].name == name) return i;
  }
  return attribute_row_count;
}

// Enumerated properties: their keyword codes, and the name used in the unexpected-value error.
struct EnumRow {
  uint16_t name;
  uint16_t attribute;
  const char* error_name;
  // Properties with two keywords fill the third place with a null text, which both enum accessors
  // test for before they use an entry.
  std::array<std::pair<const char*, uint8_t>, 3> keywords;
};
constexpr EnumRow enum_rows[] = {
    {magic("textAnchor"), 0x14E, "textAnchor", {{{"start", 70}, {"middle", 71}, {"end", 72}}}},
    {magic("displayAlign"), 0x113, "displayAlign",
     {{{"top", 73}, {"center", 74}, {"bottom", 75}}}},
    {magic("writingMode"), 0x15B, "writing mode", {{{"lr", 80}, {"rl", 81}, {nullptr, 0}}}},
    {magic("textOverflow"), 0x152, "text overflow",
     {{{"clip", 82}, {"ellipsis", 83}, {nullptr, 0}}}},
};

// Document state, slot 8.
struct DocumentState {
  // Undefined until the document module is first asked for; unload and key delivery treat that as
  // having no document to notify.
  JSValue document = JS_UNDEFINED;
  // Besides being the document's prototype, this is the object on which the element classes are
  // defined, and prototype_of looks up widget constructors here.
  JSValue prototype = JS_UNDEFINED;
  // One owned reference per class, indexed by ClassIndex. The text area's entry stays undefined
  // for apps below API 2.0.
  std::array<JSValue, c_count> prototypes{};
  JSValue keyboard_prototype = JS_UNDEFINED;
  ZvJsSvgMemberClasses members;
  ZvJsSvgStyleClass style;
  ZvJsSvgGradientClasses gradient;
  JSValue location_prototype = JS_UNDEFINED;
  // Made when `document.location` is first read, then handed out again on later reads.
  JSValue location = JS_UNDEFINED;
  bool replaced = false;   // a replaceSync since the last back handling
  bool unloading = false;  // the unload event is being delivered
  // Each attribute and enumerated row's accessor functions, made once and shared by every class
  // that carries the row: the app's heap pays for one pair per row, not one per class.
  std::array<JSValue, attribute_row_count> attribute_getters{};
  std::array<JSValue, attribute_row_count> attribute_setters{};
  std::array<JSValue, std::size(enum_rows)> enum_getters{};
  std::array<JSValue, std::size(enum_rows)> enum_setters{};
};

DocumentState* doc_state() {
  return static_cast<DocumentState*>(Zv_JsAPI_Slot_Get(kzv_js_slot_document));
}

bool api_at_least(uint16_t major, uint16_t minor) {
  // The third version part is fixed at 0, so a request for 5.1 means 5.1.0 as judged by the
  // version check.
  const ZvJsApiVersion version{major, minor, 0, {}};
  return Zv_JsAPI_Version_IsSupportedByApp(&version);
}

uint32_t kind_of_record(const uint8_t* record) {
  return load_u32(record + zv::plix::at_type) & zv::plix::type_code_mask;
}

// Picks the wrapper's class from the type code alone. Several codes can share a class, as 0x2741D
// and 0x7427 both give the use class, and a code without a case falls back to the plain Element
// class.
ClassIndex class_index_of(uint32_t type_word) {
  switch (type_word & zv::plix::type_code_mask) {
    case 0xF02: case 0xF03: case 0xF04: case 0xD1F: case 0xD24:
    case 0xF20: case 0xF21: case 0xF22: case 0xF23:
      return c_animate;
    case kind_symbol: return c_symbol;
    case 0x2741D: case 0x7427: return c_use;
    case 0x23406: return c_arc;
    case 0x23409: return c_circle;
    case 0x2340E: return c_image;
    case 0x23410: return c_line;
    case 0x23413: return c_rect;
    case 0x2740B: return c_group;
    case 0x27417: return c_svg;
    case kind_text: return c_text;
    // Apps below API 2.0 have no text area prototype, so for them the element takes the text
    // class; this test must agree with the one in Zv_JsAPI_Svg_Init.
    case kind_textarea: return api_at_least(2, 0) ? c_textarea : c_text;
    case 0x3340C: return c_gradient_arc;
    case 0x3340D: return c_gradient_rect;
    default: return c_element;
  }
}

// The prototype of a wrapper (a new reference): a use element of a custom widget type gets
// its widget's class.
JSValue prototype_of(svgml* view, ElementOffset offset, uint32_t type_word) {
  DocumentState* s = doc_state();
  if (s == nullptr) return JS_UNDEFINED;
  JSContext* context = zv::js::api_context();
  const ClassIndex index = class_index_of(type_word);
  if (index == c_use) {
    // A use element may belong to a widget with a class of its own. The name found here is looked
    // up on the document prototype, and its constructor's `prototype` becomes the wrapper's.
    const uint16_t name = Zv_JsAPI_SvgWidgets_ClassOf(view, offset);
    if (name != kzv_js_svg_no_class) {
      zv::js::JsValue constructor(context, Zv_JsAPI_GetProp(s->prototype, name));
      JSValue prototype = JS_IsFunction(context, constructor.get())
                              ? JS_GetPropertyStr(context, constructor.get(), "prototype")
                              : JS_UNDEFINED;
      // If a script has replaced the constructor or its prototype with something unusable, control
      // falls through to the ordinary use prototype below.
      if (JS_IsObject(prototype)) return prototype;
      JS_FreeValue(context, prototype);
    }
  }
  return JS_DupValue(context, s->prototypes[index]);
}

// Walks ------------------------------------------------------------------------------------

struct Range {
  svgml* view;
  ElementOffset begin;
  ElementOffset end;
};

// The elements of a range in store order.
template <typename Visit>
void walk(const Range& range, Visit&& visit) {
  // Records lie one after another, so adding a record's own length leads to the next, which may be
  // its first child. With begin 100 and a length of 24, the next visit is at 124.
  for (ElementOffset at = range.begin; at < range.end;) {
    const uint8_t* record = get_element_pointer(range.view, at);
    if (record == nullptr) return;
    const uint16_t own = load_u16(record + zv::plix::at_length);
    // A zero length would leave the position unchanged and loop for ever, so the walk ends there.
    if (own == 0) return;
    // A visitor returns true to go on and false to stop.
    if (!visit(at, record)) return;
    at += own;
  }
}

// The subtree below a wrapper's element, without the element itself.
bool subtree_of(const ZvJsSvgAssoc* assoc, Range* out, ElementOffset* out_offset) {
  // The range runs from behind the element's own record to the end of its total extent. An element
  // at 100 with length 24 and total 80 gives 124 up to 180; when total equals length the range is
  // empty.
  ElementOffset offset = 0;
  const uint8_t* record = Zv_JsAPI_SvgAssoc_Element(assoc, &offset);
  if (record == nullptr) return false;
  *out = {assoc->view, offset + load_u16(record + zv::plix::at_length),
          offset + load_u32(record + zv::plix::at_total)};
  // Callers that compare parents need the element's own offset, since children store that offset
  // as their parent.
  if (out_offset != nullptr) *out_offset = offset;
  return true;
}

// Views the library keeps out of scripts' sight (the widget definitions).
constexpr uint32_t view_hidden_from_scripts = 0x40;
// Views the document never resets (the read-only ones).
constexpr uint32_t view_kept = zv::plix::create_read_only;

// A view whose unload was asked for is on its way out: scripts no longer see it.
bool usable(const svgml* view) {
  // Three conditions must hold: the view is not hidden, it is neither closing nor finished, and it
  // has at least some element bytes between first and end.
  return (view->creation_flags & view_hidden_from_scripts) == 0 &&
         (view->state & (zv::plix::view_closing | zv::plix::view_finished)) == 0 &&
         view->first < view->end;
}

template <typename Fn>
void for_each_usable_view(Fn&& fn) {
  // Without a UI context the loop starts at null and visits nothing.
  PlixContext* ui = Zv_JContext_GetUiContext();
  for (svgml* view = ui != nullptr ? context_get_view_list(ui) : nullptr; view != nullptr;
       view = view->up) {
    // The step to the next view reads view->up after fn has returned, so a visitor must not
    // destroy the view it is given. Returning false ends the iteration.
    if (usable(view) && !fn(view)) return;
  }
}

// The argument as a string (its string form); false with the error value when missing.
bool string_argument(int argc, JSValueConst* argv, std::string* out, JSValue* error) {
  if (argc < 1) {
    *error = Zv_JsAPI_ErrorNotEnoughArguments();
    return false;
  }
  JSContext* context = zv::js::api_context();
  // Non-string values go through the engine's conversion, which can run script code and throw; in
  // that case the pending exception is what the caller returns.
  const char* text = JS_ToCString(context, argv[0]);
  if (text == nullptr) {
    *error = JS_EXCEPTION;
    return false;
  }
  *out = text;
  // The text has been copied into out by now. The copy ends at the first null character, as it is
  // made from a C string.
  JS_FreeCString(context, text);
  return true;
}

// Whether a class text holds the name as a whole space-separated word.
bool has_class_word(std::string_view classes, std::string_view name) {
  // An empty name would be found at position 0 of any text, so it is refused up front.
  if (name.empty()) return false;
  for (size_t at = 0; at + name.size() <= classes.size();) {
    const size_t found = classes.find(name, at);
    if (found == std::string_view::npos) return false;
    // A hit counts when bounded by spaces or the text's ends. Searching "bigrow row" for "row"
    // finds position 3, rejects it because `g` comes before, resumes at 4 and accepts position 7,
    // which ends the text.
    const bool starts = found == 0 || classes[found - 1] == ' ';
    const size_t after = found + name.size();
    const bool ends = after == classes.size() || classes[after] == ' ';
    if (starts && ends) return true;
    // Resuming one character further, not behind the whole hit, keeps overlapping candidates in
    // play.
    at = found + 1;
  }
  return false;
}

std::string_view name_attribute(svgml* view, const uint8_t* record, uint16_t attribute) {
  uint32_t value_type = 0;
  // The attribute holds a 16-bit name id, not the characters; the id is resolved against the
  // view's names. A missing attribute gives an empty view, which has_class_word does not match.
  const uint32_t position = get_attribute_offset(record, attribute, &value_type);
  if (position == no_element) return {};
  return get_name_string(view, load_u16(record + position));
}

// These tags are the ones getElementsByTagName understands. `use` and `mask` have separate codes
// here although their wrappers share a class, so a search for one does not return the other.
constexpr std::pair<std::string_view, uint32_t> tag_kinds[] = {
    {"arc", 0x23406}, {"circle", 0x23409}, {"gradientArc", 0x3340C}, {"gradientRect", 0x3340D},
    {"line", 0x23410}, {"rect", 0x23413}, {"image", 0x2340E}, {"text", kind_text},
    {"textarea", kind_textarea}, {"symbol", kind_symbol}, {"use", 0x2741D}, {"mask", 0x7427},
    {"svg", 0x27417}, {"g", 0x2740B},
};

enum class Search { by_class, by_type, by_tag };

// Appends the matching elements of the range to the array.
void collect(const Range& range, Search search, const std::string& name, JSValue array,
             uint32_t* count) {
  JSContext* context = zv::js::api_context();
  uint32_t tag_kind = 0;
  if (search == Search::by_tag) {
    for (const auto& [tag, kind] : tag_kinds) {
      if (tag == name) tag_kind = kind;
    }
    // An unknown tag leaves the array empty without walking the view.
    if (tag_kind == 0) return;
  }
  walk(range, [&](ElementOffset at, const uint8_t* record) {
    const uint32_t kind = kind_of_record(record);
    bool match = false;
    switch (search) {
      case Search::by_class:
        // Style records are passed over even when their class text would match, just as find_by_id
        // refuses them.
        match = kind != kind_style && has_class_word(name_attribute(range.view, record, attr_class), name);
        break;
      case Search::by_type: {
        const bool widget = (load_u32(record + zv::plix::at_type) & zv::plix::class_widget) != 0;
        // The type name comes from the widget id, which is read only from records flagged as
        // widgets; others use 0xFFFF in its place.
        const uint16_t type = widget ? load_u16(record + zv::plix::at_widget) : 0xFFFF;
        const char* type_name = handler_id_name(range.view, type);
        match = name == (type_name != nullptr ? type_name : "");
        break;
      }
      case Search::by_tag:
        match = kind == tag_kind;
        break;
    }
    if (match) {
      JSValue wrapper = Zv_JsAPI_SvgAssoc_ElementToJs(range.view, at);
      // The array takes over the wrapper's reference. An element that could not be wrapped is left
      // out and does not advance the count, so the array has no gaps.
      if (!JS_IsUndefined(wrapper)) JS_SetPropertyUint32(context, array, (*count)++, wrapper);
    }
    // The walk goes on after a match, since a search returns all matches in store order.
    return true;
  });
}

// getElementById below start (0: the whole view); 0x80000000 when absent.
ElementOffset find_by_id(svgml* view, ElementOffset start, const std::string& name) {
  ElementOffset found = find_element(view, start, 0, kplix_find_compare_start, 0, name.c_str());
  if (found == no_element) {
    // Symbols are looked for in a second pass with their kind given, and only when the first pass
    // found nothing, so another element with the same id is preferred to a symbol.
    found = find_element(view, start, 0, kplix_find_compare_start, kind_symbol, name.c_str());
  }
  if (found == no_element) return no_element;
  const uint8_t* record = get_element_pointer(view, found);
  // A hit on a style element counts as absent; the search is not resumed behind it.
  return record != nullptr && kind_of_record(record) != kind_style ? found : no_element;
}

// The converter's wrong-type error in its property form.
JSValue unexpected_type(JSValueConst value, const char* expected) {
  JSContext* context = zv::js::api_context();
  const char* text = JS_ToCString(context, value);
  // The value's text form is cut to 63 bytes to keep the message short, and is left empty when the
  // conversion fails.
  const std::string shown = text != nullptr ? std::string(text).substr(0, 63) : std::string();
  JS_FreeCString(context, text);
  return Zv_JsAPI_Error(kzv_js_type_error, "Cannot set property to '%s': Unexpected type. "
                        "Expected a %s", shown.c_str(), expected);
}

// Element members ---------------------------------------------------------------------------

#define ZV_ASSOC_OR_THROW(assoc)                                               \
  const ZvJsSvgAssoc* assoc = Zv_JsAPI_SvgAssoc_Get(this_val);                 \
  if (Zv_JsAPI_SvgAssoc_Element(assoc, nullptr) == nullptr) {                  \
    return Zv_JsAPI_SvgElement_NonexistentError();                              \
  }

// The macro throws for a released wrapper or a handle that no longer resolves, so the second
// lookup here can use the record without a null test. The root has no parent and yields undefined.
JSValue element_parent(JSContext*, JSValueConst this_val, int, JSValueConst*) {
  ZV_ASSOC_OR_THROW(assoc);
  const uint8_t* record = Zv_JsAPI_SvgAssoc_Element(assoc, nullptr);
  const ElementOffset parent = load_u32(record + zv::plix::at_parent);
  if (parent == no_element) return JS_UNDEFINED;
  return Zv_JsAPI_SvgAssoc_ElementToJs(assoc->view, parent);
}

// Children follow their parent in the store, so the first record in the subtree whose parent is
// this element is the first child. Deeper descendants name another parent. An element without
// children gives undefined.
JSValue element_first_child(JSContext*, JSValueConst this_val, int, JSValueConst*) {
  ZV_ASSOC_OR_THROW(assoc);
  Range range{};
  ElementOffset self = 0;
  (void)subtree_of(assoc, &range, &self);
  ElementOffset child = no_element;
  walk(range, [&](ElementOffset at, const uint8_t* record) {
    if (load_u32(record + zv::plix::at_parent) != self) return true;
    child = at;
    return false;
  });
  return child == no_element ? JS_UNDEFINED : Zv_JsAPI_SvgAssoc_ElementToJs(assoc->view, child);
}

// Walks forward from behind this element's own record, passing over its descendants because their
// parent differs, until a record with the same parent appears. The last child gives undefined.
JSValue element_next_sibling(JSContext*, JSValueConst this_val, int, JSValueConst*) {
  ZV_ASSOC_OR_THROW(assoc);
  ElementOffset self = 0;
  const uint8_t* record = Zv_JsAPI_SvgAssoc_Element(assoc, &self);
  const ElementOffset parent = load_u32(record + zv::plix::at_parent);
  ElementOffset end = assoc->view->end;
  if (parent != no_element) {
    const uint8_t* parent_record = get_element_pointer(assoc->view, parent);
    // The search stops at the parent's extent: a parent at 100 with total 80 ends it at 180. An
    // element without a parent searches to the end of the view.
    if (parent_record != nullptr) end = parent + load_u32(parent_record + zv::plix::at_total);
  }
  ElementOffset sibling = no_element;
  walk(Range{assoc->view, self + load_u16(record + zv::plix::at_length), end},
       [&](ElementOffset at, const uint8_t* r) {
         if (load_u32(r + zv::plix::at_parent) != parent) return true;
         sibling = at;
         return false;
       });
  return sibling == no_element ? JS_UNDEFINED
                               : Zv_JsAPI_SvgAssoc_ElementToJs(assoc->view, sibling);
}

// Builds a fresh array on each read, so a script's copy does not follow later insertions. Only
// direct children are taken, though the walk passes the whole subtree.
JSValue element_children(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  ZV_ASSOC_OR_THROW(assoc);
  Range range{};
  ElementOffset self = 0;
  (void)subtree_of(assoc, &range, &self);
  JSValue array = JS_NewArray(context);
  uint32_t count = 0;
  walk(range, [&](ElementOffset at, const uint8_t* record) {
    if (load_u32(record + zv::plix::at_parent) == self) {
      JS_SetPropertyUint32(context, array, count++,
                           Zv_JsAPI_SvgAssoc_ElementToJs(assoc->view, at));
    }
    return true;
  });
  return array;
}

// The two text codes differ in one bit: clearing 2 turns the text area's 0x2F41B into 0x2F419 and
// leaves 0x2F419 itself unchanged, so one comparison covers both.
bool is_text_kind(const uint8_t* record) { return (kind_of_record(record) & ~2u) == kind_text; }

JSValue text_only_error() {
  return Zv_JsAPI_Error(kzv_js_error, "text is only available for text(area) elements!");
}

JSValue element_get_text(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  ZV_ASSOC_OR_THROW(assoc);
  const uint8_t* record = Zv_JsAPI_SvgAssoc_Element(assoc, nullptr);
  if (!is_text_kind(record)) return text_only_error();
  const auto* text = reinterpret_cast<const char*>(record + zv::plix::text_buffer_position(record));
  const uint16_t length = load_u16(record + zv::plix::at_text_length);
  const uint16_t capacity = load_u16(record + zv::plix::at_text_capacity);
  // A stored length must be below the buffer's capacity; otherwise the text is given as empty, so
  // that bytes behind the buffer are not read.
  return JS_NewStringLen(context, text, length < capacity ? length : 0);
}

// The bytes of text that fit in limit bytes without cutting a UTF-8 sequence.
size_t utf8_fit(std::string_view text, size_t limit) {
  // Beyond this test the text is longer than limit, so reading the byte at limit below stays in
  // range.
  if (text.size() <= limit) return text.size();
  // Steps back while the byte at the cut is a continuation byte. For the bytes 61 C3 A9 and limit
  // 2, A9 sends the cut back to 1, so the two-byte character is dropped whole.
  size_t at = limit;
  while (at > 0 && (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// Text is truncated to the element's fixed buffer, not refused. Type and argument checks come
// before the conversion, whose C string is then freed on a single path ahead of the status test.
JSValue element_set_text(JSContext* context, JSValueConst this_val, int argc, JSValueConst* argv) {
  ZV_ASSOC_OR_THROW(assoc);
  ElementOffset offset = 0;
  const uint8_t* record = Zv_JsAPI_SvgAssoc_Element(assoc, &offset);
  if (!is_text_kind(record)) return text_only_error();
  if (argc < 1) return Zv_JsAPI_ErrorNotEnoughArguments();
  size_t length = 0;
  const char* text = JS_ToCStringLen(context, &length, argv[0]);
  if (text == nullptr) return JS_EXCEPTION;
  // Counts the terminator as well. Ten bytes need 11; with a capacity of 8 the warning is printed,
  // needed becomes 8 and at most 7 bytes are stored.
  size_t needed = length + 1;
  const int32_t capacity = get_text_capacity(assoc->view, offset);
  // A negative capacity sets no limit here; the text is passed on whole and set_text_content
  // reports the outcome through its status.
  if (capacity >= 0 && needed > static_cast<size_t>(capacity)) {
    Zv_JsAPI_ConsoleLine(3, "New element text larger than buffer! Consider increasing "
                            "text-length to avoid truncation.");
    needed = static_cast<size_t>(capacity);
  }
  // The test for zero keeps needed - 1 from wrapping round to a huge size when the buffer has no
  // capacity.
  const size_t fit = needed > 0 ? utf8_fit(std::string_view(text, length), needed - 1) : 0;
  const int status = set_text_content(assoc->view, offset, static_cast<int32_t>(fit), text);
  JS_FreeCString(context, text);
  // The overflow result kept in the record belongs to the old text, so it is reset, even if the
  // store reports an error.
  const_cast<ZvJsSvgAssoc*>(assoc)->state = 0;
  if (status != 0) return Zv_JsAPI_Error(kzv_js_error, "Cannot set text: error %d", status);
  // Drops the cached text layout and asks for a redraw; without it the old layout could stay in
  // use.
  Zv_JsAPI_SvgElement_Changed(assoc);
  return JS_UNDEFINED;
}

// Warns about the old name on every access, then does the same work as `text`.
JSValue element_get_inner_text(JSContext* context, JSValueConst this_val, int argc,
                               JSValueConst* argv) {
  Zv_JsAPI_Deprecated(".innerText", ".text", "1.1 BETA3");
  return element_get_text(context, this_val, argc, argv);
}
JSValue element_set_inner_text(JSContext* context, JSValueConst this_val, int argc,
                               JSValueConst* argv) {
  Zv_JsAPI_Deprecated(".innerText", ".text", "1.1 BETA3");
  return element_set_text(context, this_val, argc, argv);
}

JSValue element_get_by_id(JSContext*, JSValueConst this_val, int argc, JSValueConst* argv) {
  ZV_ASSOC_OR_THROW(assoc);
  std::string name;
  JSValue error = JS_UNDEFINED;
  if (!string_argument(argc, argv, &name, &error)) return error;
  ElementOffset self = 0;
  (void)Zv_JsAPI_SvgAssoc_Element(assoc, &self);
  const ElementOffset found = find_by_id(assoc->view, self, name);
  // An absent id gives null here, whereas the parent, child and sibling accessors give undefined.
  return found == no_element ? JS_NULL : Zv_JsAPI_SvgAssoc_ElementToJs(assoc->view, found);
}

// The search kind is a template argument because the engine calls a plain function pointer; each
// method name is bound to its own instance. The element itself is not among the results, only its
// subtree.
template <Search search>
JSValue element_search(JSContext* context, JSValueConst this_val, int argc, JSValueConst* argv) {
  ZV_ASSOC_OR_THROW(assoc);
  std::string name;
  JSValue error = JS_UNDEFINED;
  if (!string_argument(argc, argv, &name, &error)) return error;
  Range range{};
  (void)subtree_of(assoc, &range, nullptr);
  JSValue array = JS_NewArray(context);
  uint32_t count = 0;
  collect(range, search, name, array, &count);
  return array;
}

// Attribute accessors by row.
template <size_t row>
JSValue attribute_get(JSContext*, JSValueConst this_val, int, JSValueConst*) {
  return Zv_JsAPI_SvgProps_GetAsJs(this_val, attribute_rows[row].attribute);
}
template <size_t row>
JSValue attribute_set(JSContext*, JSValueConst this_val, int argc, JSValueConst* argv) {
  if (argc < 1) return Zv_JsAPI_ErrorNotEnoughArguments();
  // The row supplies both the attribute and the converter, so type errors arise in the shared
  // property code and not here.
  return Zv_JsAPI_SvgProps_SetFromJs(this_val, argv[0], attribute_rows[row].attribute,
                                     attribute_rows[row].arg_type);
}

template <size_t row>
JSValue enum_get(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  ZV_ASSOC_OR_THROW(assoc);
  int32_t value = 0;
  if (!Zv_JsAPI_SvgProps_Get(assoc, enum_rows[row].attribute, &value)) return JS_UNDEFINED;
  for (const auto& [text, code] : enum_rows[row].keywords) {
    // The low byte alone is compared with the codes: a stored 71 for textAnchor gives "middle". A
    // code without a keyword falls through to the error, which shows the full value in
    // hexadecimal.
    if (text != nullptr && static_cast<uint8_t>(value) == code) return JS_NewString(context, text);
  }
  return Zv_JsAPI_Error(kzv_js_error, "Unexpected value for %s:0x%x", enum_rows[row].error_name,
                        static_cast<uint32_t>(value));
}
template <size_t row>
JSValue enum_set(JSContext* context, JSValueConst this_val, int argc, JSValueConst* argv) {
  ZV_ASSOC_OR_THROW(assoc);
  if (argc < 1) return Zv_JsAPI_ErrorNotEnoughArguments();
  // Only real strings are matched. The number 70 is refused although it is the code of "start",
  // because no text is taken from it and code stays -1.
  const char* text = JS_IsString(argv[0]) ? JS_ToCString(context, argv[0]) : nullptr;
  int32_t code = -1;
  for (const auto& [keyword, value] : enum_rows[row].keywords) {
    if (text != nullptr && keyword != nullptr && std::strcmp(text, keyword) == 0) code = value;
  }
  std::string shown;
  if (code < 0) {
    // The message needs a text form of whatever was passed, including values that are not strings,
    // so the argument is converted again here.
    const char* any = JS_ToCString(context, argv[0]);
    shown = std::string(any != nullptr ? any : "").substr(0, 63);
    JS_FreeCString(context, any);
  }
  JS_FreeCString(context, text);
  if (code < 0) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Cannot set property to '%s'. Invalid value: %s",
                          shown.c_str(), "Invalid arg");
  }
  // The numeric code is stored, since the attribute holds a code and not the keyword's characters.
  return Zv_JsAPI_SvgProps_Set(assoc, code, true, enum_rows[row].attribute);
}

// Times in seconds, kept in milliseconds.
template <uint16_t attribute>
JSValue seconds_get(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  ZV_ASSOC_OR_THROW(assoc);
  int32_t value = 0;
  if (!Zv_JsAPI_SvgProps_Get(assoc, attribute, &value)) return JS_UNDEFINED;
  // Dividing by a floating-point 1000 keeps the fraction: 1500 milliseconds read back as 1.5
  // seconds.
  return JS_NewFloat64(context, value / 1000.0);
}
template <uint16_t attribute>
JSValue seconds_set(JSContext* context, JSValueConst this_val, int argc, JSValueConst* argv) {
  ZV_ASSOC_OR_THROW(assoc);
  if (argc < 1) return Zv_JsAPI_ErrorNotEnoughArguments();
  // Assigning undefined is not a type error: it takes a path of its own and passes false where a
  // real value passes true.
  if (JS_IsUndefined(argv[0])) return Zv_JsAPI_SvgProps_Set(assoc, 0, false, attribute);
  double seconds = 0;
  // The type is tested before the conversion, so a numeric string such as "2" is refused instead
  // of being converted silently.
  if (!JS_IsNumber(argv[0]) || JS_ToFloat64(context, &seconds, argv[0]) != 0) {
    return unexpected_type(argv[0], "Number");
  }
  // Any double: NaN and the out-of-range ones reach the converter's refusal.
  JSValue milliseconds = zv::js::number_value(context, seconds * 1000.0);
  // The scaled number goes through the common int32 converter, so 1.5 becomes 1500 and range
  // checks are the same as for other properties.
  JSValue result = Zv_JsAPI_SvgProps_SetFromJs(this_val, milliseconds, attribute,
                                               kzv_js_arg_int32);
  JS_FreeValue(context, milliseconds);
  return result;
}

// from, to and by: an animation keeps them in the storage of the attribute it animates, whose
// id its descriptor gives; the converter follows that storage.
struct AnimatedValue {
  uint16_t attribute;
  uint32_t arg_type;
};

// Finds which attribute and converter really stand behind `from`, `to` or `by`. For records that
// are not of the listed animation kinds, or that have no descriptor, the given number itself is
// used with the int32 converter.
AnimatedValue animated_value(const ZvJsSvgAssoc* assoc, uint16_t number) {
  const uint8_t* record = Zv_JsAPI_SvgAssoc_Element(assoc, nullptr);
  AnimatedValue result{number, kzv_js_arg_int32};
  if (record == nullptr) return result;
  switch (kind_of_record(record)) {
    case 0xF02: case 0xF03: case 0xF04: case 0xF05: case 0xF20: case 0xF21: case 0xF22:
    case 0xF23: case 0xD1F: case 0xD24: case 0xD25: case 0xD26:
      break;
    default:
      return result;
  }
  const PlixAttributeDescriptor descriptor = get_attribute_descriptor(record, number);
  if (descriptor == 0) return result;
  // The low 13 bits of the descriptor are the attribute id, the form that the property functions
  // take.
  result.attribute = static_cast<uint16_t>(descriptor & 0x1FFF);
  // Bits 8 to 12 select the converter. An id of 0x14E gives 1 and so int8; 0x75C gives 7, which
  // has no case and keeps int32.
  switch ((descriptor >> 8) & 0x1F) {
    case 1: result.arg_type = kzv_js_arg_int8; break;
    case 2: result.arg_type = kzv_js_arg_uint16; break;
    case 5: result.arg_type = kzv_js_arg_color; break;
    case 6: case 18: result.arg_type = kzv_js_arg_double; break;
    default: break;
  }
  return result;
}

// The target is worked out again on each read and write, as it depends on the descriptor found in
// that element's record.
template <uint16_t number>
JSValue animated_get(JSContext*, JSValueConst this_val, int, JSValueConst*) {
  ZV_ASSOC_OR_THROW(assoc);
  return Zv_JsAPI_SvgProps_GetAsJs(this_val, animated_value(assoc, number).attribute);
}
template <uint16_t number>
JSValue animated_set(JSContext*, JSValueConst this_val, int argc, JSValueConst* argv) {
  ZV_ASSOC_OR_THROW(assoc);
  if (argc < 1) return Zv_JsAPI_ErrorNotEnoughArguments();
  const AnimatedValue target = animated_value(assoc, number);
  return Zv_JsAPI_SvgProps_SetFromJs(this_val, argv[0], target.attribute, target.arg_type);
}

// An accessor as Zv_JsAPI_DefineAccessor defines one (enumerable, not configurable), named by
// its text.
void define_text_accessor(JSValueConst prototype, const char* name, JSCFunction* getter,
                          JSCFunction* setter) {
  JSContext* context = zv::js::api_context();
  const JSAtom atom = JS_NewAtom(context, name);
  // Defining the property takes over the references of both functions, so the atom is the one
  // thing left to free here.
  JSValue get = JS_NewCFunction2(context, getter, name, 0, JS_CFUNC_generic, 0);
  JSValue set = JS_NewCFunction2(context, setter, name, 1, JS_CFUNC_generic, 0);
  if (JS_DefinePropertyGetSet(context, prototype, atom, get, set, JS_PROP_ENUMERABLE) < 0) {
    (void)Zv_JsAPI_ReportIfError(JS_EXCEPTION);
    // A prototype without one of its accessors would be half built, so a failed definition ends
    // the app, as it does for the shared accessors.
    Zv_Bramoport_Fatal(__FILE__, __LINE__);
  }
  JS_FreeAtom(context, atom);
}

constexpr uint16_t attr_repeat_count = 0x240;
// The largest signed 16-bit value, 32767, is stored for "indefinite"; the getter turns it back
// into that word.
constexpr int32_t indefinite = 0x7FFF;

JSValue repeat_count_get(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  ZV_ASSOC_OR_THROW(assoc);
  int32_t value = 0;
  if (!Zv_JsAPI_SvgProps_Get(assoc, attr_repeat_count, &value)) return JS_UNDEFINED;
  return value == indefinite ? JS_NewString(context, "indefinite") : JS_NewInt32(context, value);
}
JSValue repeat_count_set(JSContext* context, JSValueConst this_val, int argc, JSValueConst* argv) {
  ZV_ASSOC_OR_THROW(assoc);
  if (argc < 1) return Zv_JsAPI_ErrorNotEnoughArguments();
  // Numbers and undefined go to the common int16 converter; strings are handled below, and other
  // types are refused.
  if (JS_IsNumber(argv[0]) || JS_IsUndefined(argv[0])) {
    return Zv_JsAPI_SvgProps_SetFromJs(this_val, argv[0], attr_repeat_count, kzv_js_arg_int16);
  }
  if (!JS_IsString(argv[0])) return unexpected_type(argv[0], "Number or string");
  const char* text = JS_ToCString(context, argv[0]);
  // The comparison is exact, so neither "Indefinite" nor a numeric string such as "3" is accepted.
  const bool ok = text != nullptr && std::strcmp(text, "indefinite") == 0;
  std::string shown = text != nullptr ? std::string(text).substr(0, 63) : std::string();
  JS_FreeCString(context, text);
  if (!ok) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Cannot set property to '%s'. Invalid value: %s",
                          shown.c_str(), "Expected 'indefinite'.");
  }
  return Zv_JsAPI_SvgProps_Set(assoc, indefinite, true, attr_repeat_count);
}

// The class text, writable from API 5.1.0.
JSValue class_get(JSContext*, JSValueConst this_val, int, JSValueConst*) {
  return Zv_JsAPI_SvgProps_GetAsJs(this_val, attr_class);
}
JSValue class_set(JSContext* context, JSValueConst this_val, int argc, JSValueConst* argv) {
  ZV_ASSOC_OR_THROW(assoc);
  if (argc < 1) return Zv_JsAPI_ErrorNotEnoughArguments();
  if (!JS_IsString(argv[0])) return unexpected_type(argv[0], "String");
  const char* text = JS_ToCString(context, argv[0]);
  if (text == nullptr) return JS_EXCEPTION;
  // The class text is added to the view's names first, and the attribute then stores the 16-bit id
  // that comes back.
  const auto name = static_cast<uint16_t>(add_name_string(assoc->view, text));
  // Must be read before the C string is freed. It tells an empty class, for which id 0 is
  // accepted, from a failed addition of real text.
  const bool empty = text[0] == '\0';
  JS_FreeCString(context, text);
  if (name == 0 && !empty) return Zv_JsAPI_Error(kzv_js_error, "Cannot set class attribute error %d", 12);
  // Addressed by handle, so no element offset has to stay correct across the name's addition.
  const int status = set_element_attribute(assoc->view, assoc->handle, attr_class, &name);
  if (status != 0) return Zv_JsAPI_Error(kzv_js_error, "Cannot set class attribute error %d", status);
  Zv_JsAPI_SvgElement_Changed(assoc);
  return JS_UNDEFINED;
}

// Defines a row's accessor on a prototype with the row's shared functions, made at first use
// (a null `setter`: read only).
void define_shared_accessor(JSValueConst prototype, uint16_t name, JSValue& getter,
                            JSValue& setter, JSCFunction* get, JSCFunction* set) {
  JSContext* context = zv::js::api_context();
  const char* text = Zv_JsAPI_MagicString_GetText(name);
  // The first class that carries the row creates the function; later ones find it in the shared
  // array, which relies on unused entries being undefined.
  if (JS_IsUndefined(getter)) {
    getter = JS_NewCFunction2(context, get, text, 0, JS_CFUNC_generic, 0);
  }
  // For a read-only row the setter stays undefined, and the property is then defined without one.
  if (set != nullptr && JS_IsUndefined(setter)) {
    setter = JS_NewCFunction2(context, set, text, 1, JS_CFUNC_generic, 0);
  }
  // The definition consumes the references it is given, so duplicates are passed and the state
  // keeps its own until Zv_JsAPI_Svg_Deinit. A failure at any of these steps is fatal.
  if (JS_IsException(getter) || JS_IsException(setter) ||
      JS_DefinePropertyGetSet(context, prototype, zv::js::magic_atom(name),
                              JS_DupValue(context, getter), JS_DupValue(context, setter),
                              JS_PROP_ENUMERABLE) < 0) {
    (void)Zv_JsAPI_ReportIfError(JS_EXCEPTION);
    Zv_Bramoport_Fatal(__FILE__, __LINE__);
  }
}

// Expands to one definition per row, in the order of the pack. The row number is part of each
// accessor's type, so the functions need no data to find their attribute.
template <size_t... rows>
void register_attributes(JSValueConst prototype, std::index_sequence<rows...>) {
  DocumentState* s = doc_state();
  (define_shared_accessor(prototype, attribute_rows[rows].name, s->attribute_getters[rows],
                          s->attribute_setters[rows], &attribute_get<rows>,
                          attribute_rows[rows].writable ? &attribute_set<rows> : nullptr),
   ...);
}

// The attribute rows a class carries, by name.
template <uint16_t... names>
void register_named(JSValueConst prototype) {
  // The names become row numbers at compile time, so no table search happens while classes are
  // being set up.
  register_attributes(prototype, std::index_sequence<row_of(names)...>{});
}

template <size_t... rows>
void register_enums(JSValueConst prototype, std::index_sequence<rows...>) {
  DocumentState* s = doc_state();
  (define_shared_accessor(prototype, enum_rows[rows].name, s->enum_getters[rows],
                          s->enum_setters[rows], &enum_get<rows>, &enum_set<rows>),
   ...);
}

// Events ---------------------------------------------------------------------------------

JSValue element_send_event(JSContext* context, JSValueConst this_val, int argc,
                           JSValueConst* argv) {
  // Just the association is tested here, as script-only events need no element; the element is
  // looked up further down, when there is a library event to send.
  ZvJsSvgAssoc* assoc = Zv_JsAPI_SvgAssoc_Get(this_val);
  if (assoc == nullptr) return Zv_JsAPI_SvgElement_NonexistentError();
  const JSValueConst event = argc > 0 ? argv[0] : JS_UNDEFINED;
  std::string type;
  uint32_t code = 0;
  int32_t values[3] = {};
  JSValue parsed = Zv_JsAPI_SvgEvents_ParseForSend(event, &type, &code, values);
  // Anything but undefined is the parser's error and is returned as it stands.
  if (!JS_IsUndefined(parsed)) return parsed;
  // An event without a library code is known to scripts alone, so it goes straight to the
  // listeners and not through the view.
  if (code == 0) {
    Zv_JsAPI_SvgEvents_DeliverScriptOnly(this_val, event, type);
    return JS_UNDEFINED;
  }
  ElementOffset offset = no_element;
  if (Zv_JsAPI_SvgAssoc_Element(assoc, &offset) == nullptr) {
    return Zv_JsAPI_SvgElement_NonexistentError();
  }
  // From the application to the element, now; its listeners hear it through the library.
  svgml* view = assoc->view;
  // The 64-bit time is sent as two halves, low first: 0x100000005 goes as 5 and 1. The third event
  // value travels in the pointer argument, widened as unsigned, so -1 arrives as 0xFFFFFFFF.
  const auto now = static_cast<uint64_t>(glue_get_time(view->context));
  (void)send_event(view, zv::plix::application_endpoint, offset,
                   static_cast<uint32_t>(now & 0xFFFFFFFFu), static_cast<uint32_t>(now >> 32),
                   static_cast<int32_t>(code), values[0], values[1],
                   reinterpret_cast<void*>(uintptr_t{static_cast<uint32_t>(values[2])}));
  (void)context;
  return JS_UNDEFINED;
}

// Animations ---------------------------------------------------------------------------------

// Begins the animations of the element's subtree that start on the event, now.
void begin_animations(const ZvJsSvgAssoc* assoc, uint32_t code) {
  ElementOffset offset = no_element;
  // Code 0 means that the name stands for no library event, so there is nothing to start.
  if (code == 0 || Zv_JsAPI_SvgAssoc_Element(assoc, &offset) == nullptr) return;
  // The library names a view's root as element 0.
  (void)animate_widget(assoc->view, offset == assoc->view->first ? 0 : offset,
                       static_cast<int32_t>(code), 0);
}

// The function that `animate` gives: its element's wrapper is its data.
JSValue animate_call(JSContext* context, JSValueConst, int argc, JSValueConst* argv, int,
                     JSValue* data) {
  // The function may be called long after `animate` was read, so the wrapper in its data is
  // checked again at each call.
  const ZvJsSvgAssoc* assoc = Zv_JsAPI_SvgAssoc_Get(data[0]);
  if (Zv_JsAPI_SvgAssoc_Element(assoc, nullptr) == nullptr) {
    return Zv_JsAPI_SvgElement_NonexistentError();
  }
  // A call without a string is ignored and does not throw; so is a name without an event code, by
  // way of begin_animations.
  if (argc < 1 || !JS_IsString(argv[0])) return JS_UNDEFINED;
  const char* name = JS_ToCString(context, argv[0]);
  if (name == nullptr) return JS_EXCEPTION;
  const uint32_t code = Zv_JsAPI_SvgEvents_CodeFromName(name);
  JS_FreeCString(context, name);
  begin_animations(assoc, code);
  return JS_UNDEFINED;
}

JSValue element_animate_get(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  ZV_ASSOC_OR_THROW(assoc);
  // The new function holds a reference to the wrapper, which makes `var a = e.animate;
  // a('enable')` work without a receiver. Each read creates another function, so two reads do not
  // compare equal.
  JSValueConst data[] = {this_val};
  return JS_NewCFunctionData(context, &animate_call, 1, 0, 1, data);
}

JSValue element_animate_set(JSContext* context, JSValueConst this_val, int argc,
                            JSValueConst* argv) {
  ZV_ASSOC_OR_THROW(assoc);
  Zv_JsAPI_Deprecated(".animate = true", ".animate('enable')", "1.1 BETA3");
  // Any truthy value counts as true. Failed conversions give a negative result, which counts as
  // false.
  const bool on = argc > 0 && JS_ToBool(context, argv[0]) > 0;
  begin_animations(assoc, on ? code_enable : code_disable);
  return JS_UNDEFINED;
}

#undef ZV_ASSOC_OR_THROW

// Appending ----------------------------------------------------------------------------------

// A copy of the child's element (of any view) as the last child of parent in view: the copy's
// wrapper, or none when the library refuses.
ZvJsSvgAssoc* append_copy(svgml* view, ElementOffset parent, const ZvJsSvgAssoc* child) {
  ElementOffset source = no_element;
  // Nothing is inserted into a missing or read-only view, nor from a child whose handle no longer
  // resolves; the caller turns all of these into one error.
  if (view == nullptr || (view->creation_flags & zv::plix::create_read_only) != 0 ||
      Zv_JsAPI_SvgAssoc_Element(child, &source) == nullptr) {
    return nullptr;
  }
  const zv::plix::MutableScope edit(view);
  // Both ends are held by handle during the insertion, because it can move records, and the source
  // may lie in the same view as the parent.
  const ElementHandle parent_handle = acquire_element_handle(view, parent);
  const ElementHandle source_handle = acquire_element_handle(child->view, source);
  ZvJsSvgAssoc* result = nullptr;
  if (parent_handle != 0 && source_handle != 0) {
    const ElementHandle copy =
        insert_element(view, parent_handle, parent_handle, "", child->view, source_handle);
    ElementOffset at = no_element;
    if (copy != 0 && get_handle_element(view, copy, &at) != nullptr) {
      // Inserting returns a handle, so it is resolved to an offset for the wrap. The wrapper takes
      // a handle of its own, and the one from the insertion can be given back below.
      result = Zv_JsAPI_SvgAssoc_Wrap(view, at);
    }
    if (copy != 0) (void)release_element_handle(view, copy);
  }
  // Released through the child's view, which may differ from the view that receives the copy.
  if (source_handle != 0) (void)release_element_handle(child->view, source_handle);
  if (parent_handle != 0) (void)release_element_handle(view, parent_handle);
  if (result != nullptr) Zv_JsAPI_SvgElement_Changed(result);
  return result;
}

// appendChild's argument checks and result, for an element or the document's root.
JSValue append_child(svgml* view, ElementOffset parent, int argc, JSValueConst* argv) {
  // Exactly one argument is required: both `appendChild()` and a call with two children throw.
  if (argc != 1) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Method expects only one argument.");
  }
  const ZvJsSvgAssoc* child = Zv_JsAPI_SvgAssoc_Get(argv[0]);
  if (child == nullptr) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Argument at index %u is invalid: %s", 0u,
                          "Could not find child element to append.");
  }
  ZvJsSvgAssoc* copy = append_copy(view, parent, child);
  if (copy == nullptr) return Zv_JsAPI_Error(kzv_js_error, "Failed to append child element.");
  // The returned wrapper stands for the copy, not for the argument. The passed child stays where
  // it is, so scripts must use the result to change what was added.
  return JS_DupValue(zv::js::api_context(), copy->object);
}

JSValue element_append_child(JSContext*, JSValueConst this_val, int argc, JSValueConst* argv) {
  ZvJsSvgAssoc* assoc = Zv_JsAPI_SvgAssoc_Get(this_val);
  ElementOffset offset = no_element;
  if (Zv_JsAPI_SvgAssoc_Element(assoc, &offset) == nullptr) {
    return Zv_JsAPI_SvgElement_NonexistentError();
  }
  return append_child(assoc->view, offset, argc, argv);
}

// Appends to the root of the topmost usable view. Without a view the argument checks still come
// first, and then the append fails.
JSValue document_append_child(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  svgml* view = Zv_JsAPI_SvgDocument_GetView();
  return append_child(view, view != nullptr ? view->first : no_element, argc, argv);
}

// The class constructors do nothing: an object made with `new` has no element behind it.
JSValue no_element_constructor(JSContext*, JSValueConst, int, JSValueConst*) {
  return JS_UNDEFINED;
}

struct ClassRow {
  ClassIndex index;
  uint16_t name;
  ClassIndex parent;  // c_count: EventTarget
};
// A parent's row must come before its children's, since set-up reads the parent's prototype while
// defining the child. For example, text stands before text area, and use before container.
constexpr ClassRow class_rows[] = {
    {c_element, magic("Element"), c_count},
    {c_graphics, magic("GraphicsElement"), c_element},
    {c_animate, magic("AnimateElement"), c_graphics},
    {c_arc, magic("ArcElement"), c_graphics},
    {c_gradient_arc, magic("GradientArcElement"), c_graphics},
    {c_circle, magic("CircleElement"), c_graphics},
    {c_group, magic("GroupElement"), c_graphics},
    {c_image, magic("ImageElement"), c_graphics},
    {c_line, magic("LineElement"), c_graphics},
    {c_rect, magic("RectElement"), c_graphics},
    {c_gradient_rect, magic("GradientRectElement"), c_graphics},
    {c_text, magic("TextElement"), c_graphics},
    {c_textarea, magic("TextAreaElement"), c_text},
    {c_svg, magic("SVGElement"), c_graphics},
    {c_use, magic("UseElement"), c_graphics},
    {c_container, magic("ContainerElement"), c_use},
    {c_symbol, magic("SymbolElement"), c_element},
};

void define_element_members(JSValueConst prototype) {
  Zv_JsAPI_DefineAccessor(prototype, magic("parent"), &element_parent, nullptr);
  Zv_JsAPI_DefineAccessor(prototype, magic("firstChild"), &element_first_child, nullptr);
  Zv_JsAPI_DefineAccessor(prototype, magic("nextSibling"), &element_next_sibling, nullptr);
  // Members that arrived with a later API version are left off the prototype for older apps, so a
  // script can test for their presence.
  if (api_at_least(5, 1)) {
    Zv_JsAPI_DefineAccessor(prototype, magic("children"), &element_children, nullptr);
  }
  Zv_JsAPI_DefineAccessor(prototype, magic("text"), &element_get_text, &element_set_text);
  // `textContent` is a second name for the same pair of functions as `text`, without the
  // deprecation notice that `innerText` gives.
  Zv_JsAPI_DefineAccessor(prototype, magic("textContent"), &element_get_text, &element_set_text);
  Zv_JsAPI_DefineAccessor(prototype, magic("innerText"), &element_get_inner_text,
                          &element_set_inner_text);
  (void)Zv_JsAPI_DefineFunction(prototype, magic("getElementById"), &element_get_by_id);
  (void)Zv_JsAPI_DefineFunction(prototype, magic("getElementsByClassName"),
                                &element_search<Search::by_class>);
  (void)Zv_JsAPI_DefineFunction(prototype, magic("getElementsByTypeName"),
                                &element_search<Search::by_type>);
  (void)Zv_JsAPI_DefineFunction(prototype, magic("getElementsByTagName"),
                                &element_search<Search::by_tag>);
  (void)Zv_JsAPI_DefineFunction(prototype, magic("sendEvent"), &element_send_event);
  Zv_JsAPI_DefineAccessor(prototype, magic("animate"), &element_animate_get,
                          &element_animate_set);
  if (api_at_least(5, 2)) {
    (void)Zv_JsAPI_DefineFunction(prototype, magic("appendChild"), &element_append_child);
  }
  register_named<magic("id"), magic("type"), magic("layer")>(prototype);
  Zv_JsAPI_DefineAccessor(prototype, magic("class"), &class_get,
                          api_at_least(5, 1) ? &class_set : nullptr);
}

void register_class_attributes(DocumentState* s) {
  auto& p = s->prototypes;
  // The four position and size properties are shared by many classes; the circle and line classes
  // are not in the list below and get their own coordinates.
  constexpr auto box = [](JSValueConst prototype) {
    register_named<magic("x"), magic("y"), magic("width"), magic("height")>(prototype);
  };
  for (ClassIndex index : {c_image, c_rect, c_gradient_rect, c_svg, c_use, c_container,
                           c_symbol, c_arc, c_text, c_textarea}) {
    // The text area's prototype is undefined for apps below API 2.0, and defining on it would
    // fail, so missing prototypes are skipped.
    if (!JS_IsUndefined(p[index])) box(p[index]);
  }
  register_named<magic("arcWidth"), magic("startAngle"), magic("sweepAngle")>(p[c_arc]);
  register_named<magic("cx"), magic("cy"), magic("r")>(p[c_circle]);
  // The attribute id is the template argument, giving each duration property its own pair of
  // functions that convert between seconds and milliseconds.
  Zv_JsAPI_DefineAccessor(p[c_animate], magic("dur"), &seconds_get<0xA14>, &seconds_set<0xA14>);
  Zv_JsAPI_DefineAccessor(p[c_animate], magic("repeatDur"), &seconds_get<0xA41>,
                          &seconds_set<0xA41>);
  Zv_JsAPI_DefineAccessor(p[c_animate], magic("repeatCount"), &repeat_count_get,
                          &repeat_count_set);
  // "from" is no name of the API's table: its accessor is defined by its text.
  define_text_accessor(p[c_animate], "from", &animated_get<0x20>, &animated_set<0x20>);
  Zv_JsAPI_DefineAccessor(p[c_animate], magic("to"), &animated_get<0x53>, &animated_set<0x53>);
  Zv_JsAPI_DefineAccessor(p[c_animate], magic("by"), &animated_get<0x09>, &animated_set<0x09>);
  register_named<magic("x1"), magic("y1"), magic("x2"), magic("y2")>(p[c_line]);
  for (ClassIndex index : {c_text, c_textarea}) {
    if (JS_IsUndefined(p[index])) continue;
    register_named<magic("letterSpacing"), magic("baseline"), magic("rows"),
                   magic("lineIncrement")>(p[index]);
    // All enumerated rows are defined on both text classes; other classes carry none of them.
    register_enums(p[index], std::make_index_sequence<std::size(enum_rows)>{});
  }
}

// Document members -------------------------------------------------------------------------

JSValue document_get_by_id(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  std::string name;
  JSValue error = JS_UNDEFINED;
  if (!string_argument(argc, argv, &name, &error)) return error;
  JSValue result = JS_NULL;
  // Views are searched in list order and the first hit ends the search, so if two views use the
  // same id, the view lower in the list wins.
  for_each_usable_view([&](svgml* view) {
    const ElementOffset found = find_by_id(view, 0, name);
    if (found == no_element) return true;
    result = Zv_JsAPI_SvgAssoc_ElementToJs(view, found);
    return false;
  });
  return result;
}

template <Search search>
JSValue document_search(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  std::string name;
  JSValue error = JS_UNDEFINED;
  if (!string_argument(argc, argv, &name, &error)) return error;
  JSValue array = JS_NewArray(context);
  uint32_t count = 0;
  for_each_usable_view([&](svgml* view) {
    // Results of several views share one array and one counter: matches of the first view come
    // first, each view's in store order.
    collect(Range{view, view->first, view->end}, search, name, array, &count);
    return true;
  });
  return array;
}

// Keyboard events ----------------------------------------------------------------------------

// The event's default-prevented marker: one byte of its own, freed with the object.
const ZvJsNativeInfo keyboard_info{"KeyboardEvent",
                                   [](void* native) { delete static_cast<uint8_t*>(native); }};

JSValue keyboard_prevent_default(JSContext*, JSValueConst this_val, int, JSValueConst*) {
  void* native = nullptr;
  // The marker set here is what Zv_JsAPI_SvgDocument_KeyPrevented reads once the listeners have
  // run.
  if (Zv_JsAPI_HasNativeInfo(this_val, &native, &keyboard_info) && native != nullptr) {
    *static_cast<uint8_t*>(native) = 1;
    return JS_UNDEFINED;
  }
  char text[128];
  (void)std::snprintf(text, sizeof text,
                      "TypeError: Illegal invocation. '%s' called on an object that does not "
                      "implement interface Event",
                      "preventDefault");
  // A wrong receiver is reported in the trace and the call returns undefined; no exception reaches
  // the script.
  Zv_JsAPI_TraceHere(0, text);
  return JS_UNDEFINED;
}

// The unload notice to the document, never nested.
void dispatch_unload(DocumentState* s) {
  // A listener can cause another unload while this one is being delivered; the flag stops the
  // nested notice. Without a document object there is nobody to tell.
  if (s->unloading || JS_IsUndefined(s->document)) return;
  s->unloading = true;
  JSContext* context = zv::js::api_context();
  // An extra reference keeps the document alive while its listeners run.
  zv::js::JsValue document(context, JS_DupValue(context, s->document));
  (void)Zv_JsAPI_SvgEvents_DeliverTo(document.get(), code_unload, 0, 0, 0);
  s->unloading = false;
}

// Compares pointers and does not read through wanted, which may have been unloaded in the
// meantime. A view that is closing counts as gone, since the iteration skips it.
bool on_view_list(svgml* wanted) {
  bool found = false;
  for_each_usable_view([&](svgml* view) {
    found = view == wanted;
    return !found;
  });
  return found;
}

// Replacing the view ---------------------------------------------------------------------------

JSValue load_error(const std::string& path, int status) {
  return Zv_JsAPI_Error(kzv_js_error, "Cannot load svgml '%s': error %d", path.c_str(), status);
}

JSValue document_replace_sync(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  std::string path;
  JSValue error = JS_UNDEFINED;
  if (!string_argument(argc, argv, &path, &error)) return error;
  DocumentState* s = doc_state();
  if (!ZV_PORT_ASSERT(s != nullptr)) return JS_UNDEFINED;
  // Raised before the load is tried. Zv_JsAPI_SvgDocument_Back reads it after its unload notice
  // and then leaves the unloading to this function.
  s->replaced = true;
  svgml* view = Zv_JsAPI_SvgDocument_GetView();
  // The old view's registrations go, whether the new view loads or not.
  if (!JS_IsUndefined(s->document)) Zv_JsAPI_SvgEvents_Reset(s->document);
  if (view == nullptr) return load_error(path, kplix_invalid);
  // A script's path stays inside the app's own assets, as require's paths do; relative ones
  // start at the view's folder.
  std::string_view folder = view->mem->path;
  // The root prefix is removed so that the folder is relative to the assets, as the path
  // normaliser expects. For `resources/pages/a.svgml` the last slash is at 15 and the folder
  // becomes `resources/pages`; without a slash it is empty.
  if (folder.starts_with(zv::js::assets_root)) folder.remove_prefix(zv::js::assets_root.size());
  folder = folder.substr(0, folder.find_last_of('/') == std::string_view::npos
                                ? 0
                                : folder.find_last_of('/'));
  const auto relative = zv::js::normalise_asset_path(folder, path);
  // Confinement is tested on the normalised path, after `..` parts have had their effect; testing
  // the script's raw text would not show where it ends up.
  if (!relative || !zv::js::asset_path_is_confined(*relative)) {
    return load_error(path, kplix_invalid);
  }
  const std::string device = std::string(zv::js::assets_root) + *relative;
  const int status = load_view(view, nullptr, nullptr, device.c_str(), 0);
  if (status != 0) return load_error(path, status);
  // The old view goes only after the new one has loaded, so a failed load leaves the app with a
  // view.
  Zv_JsAPI_SvgDocument_UnloadView(view);
  return JS_UNDEFINED;
}

// A Location owns nothing; its native pointer only marks its kind.
const ZvJsNativeInfo location_info{"Location", [](void*) {}};
// Its address serves as the non-null native pointer of the Location object, and its value is not
// used. Being static, it needs no release.
uint8_t location_marker = 0;

JSValue document_location(JSContext* context, JSValueConst, int, JSValueConst*) {
  DocumentState* s = doc_state();
  if (s == nullptr) return JS_UNDEFINED;
  if (JS_IsUndefined(s->location)) {
    s->location = Zv_JsAPI_CreateNativeObject(&location_info, s->location_prototype,
                                              &location_marker);
    if (JS_IsException(s->location)) {
      // The failed value is not kept, so a later read tries again instead of returning a stored
      // exception.
      s->location = JS_UNDEFINED;
      return JS_EXCEPTION;
    }
  }
  return JS_DupValue(context, s->location);
}

// The path is read from the current topmost view at each call, so a Location kept by a script
// follows replaceSync.
JSValue location_pathname(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  void* native = nullptr;
  if (!Zv_JsAPI_HasNativeInfo(this_val, &native, &location_info)) return JS_UNDEFINED;
  svgml* view = Zv_JsAPI_SvgDocument_GetView();
  if (view == nullptr || view->mem->path[0] == '\0') return JS_UNDEFINED;
  // The length is bounded by the size of the path field, so a path that fills it without a
  // terminator is not read past its end.
  return JS_NewStringLen(context, view->mem->path,
                         strnlen(view->mem->path, sizeof view->mem->path));
}

}  // namespace

JSValue Zv_JsAPI_SvgDocument_NewKeyboardEvent() {
  DocumentState* s = doc_state();
  // Without document state a plain object is returned; it has no marker, so KeyPrevented reports
  // false for it.
  if (s == nullptr) return JS_NewObject(zv::js::api_context());
  auto* marker = new (std::nothrow) uint8_t(0);
  if (marker == nullptr) return Zv_JsAPI_ErrorOutOfMemory("KeyboardEvent");
  JSValue event = Zv_JsAPI_CreateNativeObject(&keyboard_info, s->keyboard_prototype, marker);
  // On success the event owns the marker and its release function deletes it. On failure no object
  // took it over, so it is deleted here.
  if (JS_IsException(event)) delete marker;
  return event;
}

bool Zv_JsAPI_SvgDocument_KeyPrevented(JSValueConst event) {
  void* native = nullptr;
  return Zv_JsAPI_HasNativeInfo(event, &native, &keyboard_info) && native != nullptr &&
         *static_cast<uint8_t*>(native) != 0;
}

bool Zv_JsAPI_SvgDocument_DispatchKey(int32_t key, uint32_t code) {
  // The space key is the shortcut of no element.
  if (key == 32) return false;
  DocumentState* s = doc_state();
  // A document that no script asked for cannot have listeners, so the key is reported as not
  // handled.
  if (s == nullptr || JS_IsUndefined(s->document)) return false;
  JSContext* context = zv::js::api_context();
  zv::js::JsValue document(context, JS_DupValue(context, s->document));
  return Zv_JsAPI_SvgEvents_DeliverTo(document.get(), code, key, 0, 0);
}

bool Zv_JsAPI_SvgDocument_HasView() {
  bool found = false;
  for_each_usable_view([&](svgml* view) {
    // A borrowed view does not count as one of the app's own; the iteration goes on until an
    // unborrowed view turns up.
    found = (view->state & zv::plix::view_borrowed) == 0;
    return !found;
  });
  return found;
}

bool Zv_JsAPI_SvgDocument_Back() {
  DocumentState* s = doc_state();
  if (s != nullptr) {
    if (svgml* view = Zv_JsAPI_SvgDocument_GetView()) {
      // Cleared just before the notice, so that afterwards it tells whether a listener called
      // replaceSync and not whether an earlier call did.
      s->replaced = false;
      dispatch_unload(s);
      // An unload listener that replaced the view keeps the new one.
      if (!s->replaced && on_view_list(view)) Zv_JsAPI_SvgDocument_UnloadView(view);
    }
  }
  // The result tells whether a view is left after the step back; false means that no usable view
  // remains except borrowed ones.
  return Zv_JsAPI_SvgDocument_HasView();
}

JSValueConst Zv_JsAPI_SvgDocument_Prototype() {
  DocumentState* s = doc_state();
  // Borrowed: no reference is added, so callers must not free it or keep it beyond
  // Zv_JsAPI_Svg_Deinit.
  return s != nullptr ? s->prototype : JS_UNDEFINED;
}

// The iteration follows the `up` links, so the last usable view visited is the topmost. Null means
// that there is none.
svgml* Zv_JsAPI_SvgDocument_GetView() {
  svgml* top = nullptr;
  for_each_usable_view([&](svgml* view) {
    top = view;
    return true;
  });
  return top;
}

void Zv_JsAPI_SvgDocument_UnloadView(svgml* view) {
  // Wrappers are released first because giving back their handles needs the view, which the next
  // call asks the library to unload.
  Zv_JsAPI_SvgAssoc_ReleaseView(view);
  const int status = unload_view(view, 0);
  (void)ZV_PORT_ASSERT(status == 0);
}

JSValue Zv_JsAPI_SvgDocument_ModuleGet(uint32_t) {
  DocumentState* s = doc_state();
  if (!ZV_PORT_ASSERT(s != nullptr)) return JS_UNDEFINED;
  JSContext* context = zv::js::api_context();
  // The document object is created on the first request and shared afterwards, so the view reset
  // below is asked for at most once per created object.
  if (JS_IsUndefined(s->document)) {
    s->document = JS_NewObjectProto(context, s->prototype);
    if (JS_IsException(s->document)) {
      s->document = JS_UNDEFINED;
      return JS_EXCEPTION;
    }
    // Newer apps see their view's preparation again: the library resets the view at its
    // loop's next pass, and the view's preload reaches the document as `beforeload`.
    svgml* view = Zv_JsAPI_SvgDocument_GetView();
    if (api_at_least(5, 2) && view != nullptr && (view->creation_flags & view_kept) == 0) {
      (void)request_view_reset(view);
    }
  }
  return JS_DupValue(context, s->document);
}

JSValue Zv_JsAPI_SvgDocument_GetObject() {
  DocumentState* s = doc_state();
  // Unlike ModuleGet this does not create the document; before the module was first loaded the
  // result is undefined.
  return s != nullptr ? JS_DupValue(zv::js::api_context(), s->document) : JS_UNDEFINED;
}

void Zv_JsAPI_Svg_Init() {
  void* block = Zv_JsAPI_Slot_Alloc(kzv_js_slot_document, sizeof(DocumentState));
  if (block == nullptr) return;
  auto* s = new (block) DocumentState();
  // Zero-initialised JSValues are not undefined but read as the integer 0. Without these fills the
  // JS_IsUndefined tests would take unused entries for existing prototypes or functions.
  s->prototypes.fill(JS_UNDEFINED);
  for (auto* shared : {&s->attribute_getters, &s->attribute_setters}) shared->fill(JS_UNDEFINED);
  for (auto* shared : {&s->enum_getters, &s->enum_setters}) shared->fill(JS_UNDEFINED);
  JSContext* context = zv::js::api_context();
  // Held for the whole set-up, because both the document prototype and the Element class inherit
  // from the events prototype.
  zv::js::JsValue events(context, Zv_JsAPI_Events_GetPrototype());
  s->prototype = Zv_JsAPI_DefineHiddenClass(magic("Document"), &no_element_constructor);
  Zv_JsAPI_SetPrototype(s->prototype, events.get());
  (void)Zv_JsAPI_DefineFunction(s->prototype, magic("getElementById"), &document_get_by_id);
  (void)Zv_JsAPI_DefineFunction(s->prototype, magic("getElementsByClassName"),
                                &document_search<Search::by_class>);
  (void)Zv_JsAPI_DefineFunction(s->prototype, magic("getElementsByTypeName"),
                                &document_search<Search::by_type>);
  (void)Zv_JsAPI_DefineFunction(s->prototype, magic("getElementsByTagName"),
                                &document_search<Search::by_tag>);
  // For apps below 5.0 `location_prototype` stays undefined, which is harmless because the
  // accessor that would use it is not defined either.
  if (api_at_least(5, 0)) {
    (void)Zv_JsAPI_DefineFunction(s->prototype, magic("replaceSync"), &document_replace_sync);
    Zv_JsAPI_DefineAccessor(s->prototype, magic("location"), &document_location, nullptr);
    s->location_prototype = Zv_JsAPI_DefineHiddenClass(magic("Location"), &no_element_constructor);
    Zv_JsAPI_DefineAccessor(s->location_prototype, magic("pathname"), &location_pathname,
                            nullptr);
  }
  if (api_at_least(5, 2)) {
    (void)Zv_JsAPI_DefineFunction(s->prototype, magic("appendChild"), &document_append_child);
  }
  Zv_JsAPI_SetProp(s->prototype, magic("onkeypress"), JS_NULL);
  s->keyboard_prototype = Zv_JsAPI_DefineHiddenClass(magic("KeyboardEvent"),
                                                     &no_element_constructor);
  (void)Zv_JsAPI_DefineFunction(s->keyboard_prototype, magic("preventDefault"),
                                &keyboard_prevent_default);

  // The association state must exist before prototype_of can be registered in it, and no element
  // can be wrapped until both are done.
  Zv_JsAPI_SvgAssoc_Init();
  Zv_JsAPI_SvgAssoc_SetClassOf(&prototype_of);
  for (const ClassRow& row : class_rows) {
    // The text area's row is skipped for older apps, leaving its prototype undefined; the later
    // steps that touch it test for that.
    if (row.index == c_textarea && !api_at_least(2, 0)) continue;
    // Defined on the document prototype, so scripts reach a class as a property of the document.
    // The returned prototype is an owned reference that moves into the state.
    JSValue prototype = Zv_JsAPI_DefineClass(s->prototype, row.name, &no_element_constructor);
    Zv_JsAPI_SetPrototype(prototype, row.parent == c_count ? events.get()
                                                           : JSValueConst(s->prototypes[row.parent]));
    s->prototypes[row.index] = prototype;
  }
  define_element_members(s->prototypes[c_element]);
  register_class_attributes(s);
  // Must come before the style and gradient set-ups, which both take the element_key that it fills
  // in members.
  Zv_JsAPI_SvgMembers_Init(&s->members, s->prototype, s->prototypes[c_graphics],
                           s->prototypes[c_group], s->prototypes[c_image]);
  Zv_JsAPI_SvgMembers_InitText(s->prototypes[c_text], s->prototypes[c_container]);
  Zv_JsAPI_SvgUseWidget_Init(s->prototypes[c_use]);
  // Widget classes derive from the container prototype and are defined on the document prototype,
  // where prototype_of later looks them up by name.
  Zv_JsAPI_SvgWidgets_InitClasses(s->prototypes[c_container], s->prototype);
  Zv_JsAPI_SvgStyle_Init(&s->style, s->members.element_key);
  Zv_JsAPI_SvgGradient_Init(&s->gradient, s->members.element_key);
  Zv_JsAPI_SvgGradient_AddProperty(s->prototypes[c_gradient_arc]);
  Zv_JsAPI_SvgGradient_AddProperty(s->prototypes[c_gradient_rect]);
  // Only the classes whose elements carry presentation fields have `style`; the gradient,
  // animation and symbol classes do not.
  for (const ClassIndex styled : {c_arc, c_circle, c_group, c_image, c_line, c_rect, c_svg,
                                  c_text, c_textarea, c_use, c_container}) {
    // Same version test as for the class itself: without it an undefined prototype would be given
    // the property.
    if (styled == c_textarea && !api_at_least(2, 0)) continue;
    Zv_JsAPI_SvgStyle_AddTo(s->prototypes[styled]);
  }
}

// Undoes Zv_JsAPI_Svg_Init, and returns at once when there is no state.
void Zv_JsAPI_Svg_Deinit() {
  DocumentState* s = doc_state();
  if (s == nullptr) return;
  // Wrappers are cut off from their elements first, while the views' handles can still be given
  // back and before the prototypes lose their references here.
  Zv_JsAPI_SvgAssoc_Deinit();
  Zv_JsAPI_SvgStyle_Deinit(&s->style);
  Zv_JsAPI_SvgGradient_Deinit(&s->gradient);
  Zv_JsAPI_SvgMembers_Deinit(&s->members);
  JSContext* context = zv::js::api_context();
  JS_FreeValue(context, s->document);
  JS_FreeValue(context, s->prototype);
  JS_FreeValue(context, s->keyboard_prototype);
  JS_FreeValue(context, s->location);
  JS_FreeValue(context, s->location_prototype);
  for (JSValue& prototype : s->prototypes) JS_FreeValue(context, prototype);
  for (auto* shared : {&s->attribute_getters, &s->attribute_setters}) {
    // These are the state's own references; accessors already defined on prototypes hold others.
    // Entries of rows that no class used are undefined, and freeing those does nothing.
    for (JSValue& function : *shared) JS_FreeValue(context, function);
  }
  for (auto* shared : {&s->enum_getters, &s->enum_setters}) {
    for (JSValue& function : *shared) JS_FreeValue(context, function);
  }
  // The state was built in the slot's block with placement new, so it is destroyed by hand before
  // the slot is freed.
  s->~DocumentState();
  Zv_JsAPI_Slot_Free(kzv_js_slot_document);
}
