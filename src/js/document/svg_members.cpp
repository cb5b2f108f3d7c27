// Members of a few element classes beyond their attributes: `getBBox` with its DOMRect, the
// group transform of g elements with its translate, scale and rotate parts, and image paths.
//
// A transform part keeps its element's wrapper as a property under a symbol of its own (seen
// by the collector, so no cycle leaks) and looks the element up through it on each access: once
// the view is unloaded the wrapper has no element and the part refuses, never touching freed
// memory.

#include "js/document/svg_members.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "js/api/api_console.h"
#include "js/api/api_util.h"
#include "js/api/magic_strings.h"
#include "js/document/element_assoc.h"
#include "js/document/svg_document.h"
#include "js/support/asset_paths.h"
#include "js/jcontext/js_value.h"
#include "plix/geometry/element_geometry.h"
#include "plix/model/byte_order.h"
#include "plix/model/line_table.h"
#include "plix/model/view.h"

using zv::js::magic;

namespace {

// Implements script members that work on an element's record in the view: bounding boxes, group
// transforms, image paths, text overflow and child clipping. An accessor goes from the script
// object to its association and on to the record, and those tied to certain element kinds check
// the type code before they trust a byte offset. Setters write the record in place and then report
// the change. Transform parts take one step more, since they hold the element's wrapper under a
// private symbol. Init must run before the rectangle and transform code, which reads its
// prototypes and that symbol from shared state until Deinit clears it.
constexpr uint32_t kind_g = 0x2740B;
// The g element's transform words: translate x, y (lengths), rotation angle and its axis
// (16.16), scale x, y (16.16).
constexpr uint32_t at_translate_x = 60, at_translate_y = 64, at_rotation = 72,
                   at_rotation_axis = 76, at_scale_x = 88, at_scale_y = 92;
constexpr uint32_t members_unset_word = 0x80000000u;
// One in 16.16, where the upper half is the whole part and the lower half the fraction: 1.5 is
// 0x18000.
constexpr int32_t fixed_one = 0x10000;

ZvJsSvgMemberClasses* s_members_classes = nullptr;

// DOMRect ------------------------------------------------------------------------------------

struct Rect {
  // Width and height are signed and may be negative; rect_get then moves left or top instead of
  // right or bottom.
  int32_t x, y, width, height;
};

// Passed both when a rectangle is created and when its native pointer is read back, so the cast to
// Rect is made only on objects from new_rect. The script object owns the Rect, and the finaliser
// here deletes it.
const ZvJsNativeInfo rect_info{"DOMRect", [](void* native) { delete static_cast<Rect*>(native); }};

// Gives back a zeroed rectangle or an exception, which callers can return as it is.
JSValue new_rect() {
  auto* rect = new (std::nothrow) Rect{0, 0, 0, 0};
  if (rect == nullptr) return Zv_JsAPI_ErrorOutOfMemory("DOMRect");
  JSValue object = Zv_JsAPI_CreateNativeObject(&rect_info, s_members_classes->rect, rect);
  // Without an object there is no finaliser to delete the rectangle, so it is still owned here.
  if (JS_IsException(object)) delete rect;
  return object;
}

// Arguments are ignored, so a rectangle constructed by a script has all its sides at 0.
JSValue rect_constructor(JSContext*, JSValueConst, int, JSValueConst*) { return new_rect(); }

enum class Side { x, y, width, height, left, right, top, bottom };

// One body serves all eight properties; the side is a template argument, so each property has its
// own function to register. A receiver that is no rectangle gives undefined, not an error.
template <Side side>
JSValue rect_get(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  void* native = nullptr;
  if (!Zv_JsAPI_HasNativeInfo(this_val, &native, &rect_info) || native == nullptr) {
    return JS_UNDEFINED;
  }
  const Rect& r = *static_cast<const Rect*>(native);
  int64_t value = 0;
  switch (side) {
    case Side::x: value = r.x; break;
    case Side::y: value = r.y; break;
    case Side::width: value = r.width; break;
    case Side::height: value = r.height; break;
    // The smaller edge is left and the larger is right, whatever the sign of the width. With x 10
    // and width -4, left is 6 and right is 10; with width 4 they are 10 and 14. The sum is made in
    // 64 bits so that it cannot overflow.
    case Side::left: value = r.width < 0 ? int64_t{r.x} + r.width : r.x; break;
    case Side::right: value = r.width > 0 ? int64_t{r.x} + r.width : r.x; break;
    case Side::top: value = r.height < 0 ? int64_t{r.y} + r.height : r.y; break;
    case Side::bottom: value = r.height > 0 ? int64_t{r.y} + r.height : r.y; break;
  }
  // The test is on the low 32 bits, so it catches an unset field and also a sum that lands on the
  // same pattern: x 2147483647 with width 1 has no right edge and gives undefined.
  if (static_cast<int32_t>(value) == static_cast<int32_t>(members_unset_word)) return JS_UNDEFINED;
  return JS_NewInt32(context, static_cast<int32_t>(value));
}

JSValue element_get_bbox(JSContext*, JSValueConst this_val, int, JSValueConst*) {
  const ZvJsSvgAssoc* assoc = Zv_JsAPI_SvgAssoc_Get(this_val);
  ElementOffset offset = zv::plix::no_element;
  if (Zv_JsAPI_SvgAssoc_Element(assoc, &offset) == nullptr) {
    return Zv_JsAPI_SvgElement_NonexistentError();
  }
  JSValue object = new_rect();
  void* native = nullptr;
  // This also covers a failed new_rect: an exception carries no rectangle, so it is passed on to
  // the script here.
  if (!Zv_JsAPI_HasNativeInfo(object, &native, &rect_info) || native == nullptr) return object;
  Rect& r = *static_cast<Rect*>(native);
  // A failure is reported on the console only, and the script still receives a DOMRect.
  if (element_bounds(assoc->view, offset, &r.x, &r.y, &r.width, &r.height) != 0) {
    Zv_JsAPI_ConsoleLine(kzv_js_console_error, "Failed to calculate element bounding box");
  }
  return object;
}

// Transforms -------------------------------------------------------------------------------

// The g record behind a transform part, looked up anew; none when the part's element is gone
// or is no g element.
uint8_t* part_record(JSValueConst part, const ZvJsSvgAssoc** out_assoc) {
  JSContext* context = zv::js::api_context();
  if (!JS_IsObject(part)) return nullptr;
  // The key is private to these parts, so an object that has no such property ends in a null
  // record and the caller's TypeError.
  zv::js::JsValue wrapper(context, JS_GetProperty(context, part, s_members_classes->element_key));
  const ZvJsSvgAssoc* assoc = Zv_JsAPI_SvgAssoc_Get(wrapper.get());
  uint8_t* record = Zv_JsAPI_SvgAssoc_Element(assoc, nullptr);
  // The kind is checked along with the element because the transform offsets have their meaning
  // only in a g record; in another kind the same bytes hold something else.
  if (record == nullptr ||
      (zv::plix::load_u32(record + zv::plix::at_type) & zv::plix::type_code_mask) != kind_g) {
    return nullptr;
  }
  *out_assoc = assoc;
  return record;
}

JSValue improper_element() {
  return Zv_JsAPI_Error(kzv_js_type_error, "Improper backing SVG element for transform");
}

// Transform words left unset by the markup carry 8 in their top four bits.
bool fixed_unset(uint32_t value) {
  // The first test takes 0x80000000 to 0x8FFFFFFF; the second ignores bit 30 and so adds just
  // 0xC0000000. Ordinary negative numbers pass as set, such as -1, which is 0xFFFF0000. A number
  // from -32768 to just below -28672 falls in the first range and reads as unset.
  return (value >> 28) == 0x8 || (value & 0xBFFFFFFFu) == members_unset_word;
}

// Chooses how a word is encoded and what an unset one reads as: 0 for translate and rotate, 1 for
// scale.
enum class Part { translate, scale, rotate };

// Reads the word straight from the record on every access, so a change made elsewhere shows at
// once. The offset comes from the template and must fit the part, since the same bits mean pixels
// in one and 16.16 in another.
template <Part part, uint32_t at>
JSValue members_part_get(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  const ZvJsSvgAssoc* assoc = nullptr;
  const uint8_t* record = part_record(this_val, &assoc);
  if (record == nullptr) return improper_element();
  const uint32_t value = zv::plix::load_u32(record + at);
  switch (part) {
    case Part::translate:
      // A length with a unit (or none at all) has no pixel value here.
      if ((value >> 28) == 0x8 || (value & 0x0FFF0000u) != 0) return JS_NewInt32(context, 0);
      // The low 16 bits are a signed pixel count, so 0x0000FFF6 reads as -10.
      return JS_NewInt32(context, static_cast<int16_t>(value & 0xFFFF));
    case Part::scale:
      if (fixed_unset(value)) return JS_NewInt32(context, 1);
      return JS_NewFloat64(context, static_cast<int32_t>(value) / 65536.0);
    case Part::rotate:
      if (fixed_unset(value)) return JS_NewInt32(context, 0);
      return JS_NewFloat64(context, static_cast<int32_t>(value) / 65536.0);
  }
  return JS_UNDEFINED;
}

template <Part part, uint32_t at>
JSValue part_set(JSContext* context, JSValueConst this_val, int argc, JSValueConst* argv) {
  const ZvJsSvgAssoc* assoc = nullptr;
  uint8_t* record = part_record(this_val, &assoc);
  if (record == nullptr) return improper_element();
  // Strings and objects are refused, not converted. Conversion could run script, which might
  // unload the view while the record pointer is in use.
  if (argc < 1 || !JS_IsNumber(argv[0])) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Argument is not a %s", "Number");
  }
  double number = 0;
  (void)JS_ToFloat64(context, &number, argv[0]);
  // Casting a double that int32_t cannot hold is undefined behaviour, so NaN, infinities and
  // magnitudes from 2147483648 up become 0.
  const auto truncated = [](double v) {
    return std::isfinite(v) && std::fabs(v) < 2147483648.0 ? static_cast<int32_t>(v) : 0;
  };
  uint32_t value = 0;
  switch (part) {
    case Part::translate:
      // The 16-bit cast leaves the upper half zero, which marks a plain pixel length for the
      // getter: -10 is stored as 0x0000FFF6. Fractions are dropped, and values beyond 16 bits
      // signed wrap, so 40000 reads back as -25536.
      value = static_cast<uint16_t>(truncated(number));
      break;
    case Part::scale:
      // Scale 1.5 is stored as 98304. From 32768 up the product no longer fits and the stored
      // scale is 0.
      value = static_cast<uint32_t>(truncated(number * 65536.0));
      break;
    case Part::rotate: {
      // fmod keeps the sign of its input, so a negative remainder is lifted by a full turn: -90
      // becomes 270, stored as 17694720, and 450 becomes 90. An infinite angle turns into NaN here
      // and is stored as 0.
      double angle = std::fmod(number, 360.0);
      if (angle < 0) angle += 360.0;
      value = static_cast<uint32_t>(truncated(angle * 65536.0));
      // An angle needs an axis to turn about: the view's own, when none was given.
      if (fixed_unset(zv::plix::load_u32(record + at_rotation_axis + 8))) {
        // Only the third axis word is tested, but all three are written, giving the axis (0, 0,
        // 1). An axis set earlier is left alone.
        zv::plix::store_u32(record + at_rotation_axis, 0);
        zv::plix::store_u32(record + at_rotation_axis + 4, 0);
        zv::plix::store_u32(record + at_rotation_axis + 8, fixed_one);
      }
      break;
    }
  }
  zv::plix::store_u32(record + at, value);
  // Reported after the stores, so whoever reacts to the change finds the new words in place.
  Zv_JsAPI_SvgElement_Changed(assoc);
  return JS_UNDEFINED;
}

// Runs for an element's first read only. It checks that the element exists but not that it is a g
// element; the parts check that on each access.
JSValue group_transform_get(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  if (Zv_JsAPI_SvgAssoc_Element(Zv_JsAPI_SvgAssoc_Get(this_val), nullptr) == nullptr) {
    return Zv_JsAPI_SvgElement_NonexistentError();
  }
  // The wrapper class owns the half-built object, so the early returns below release it.
  zv::js::JsValue transform(context, JS_NewObjectProto(context, s_members_classes->transform));
  if (transform.is_exception()) return JS_EXCEPTION;
  const std::pair<uint16_t, JSValueConst> parts[] = {
      {magic("translate"), s_members_classes->translate},
      {magic("scale"), s_members_classes->scale},
      {magic("rotate"), s_members_classes->rotate}};
  // Each part holds the element's wrapper, not the transform object, so a script can keep a part
  // alone and still use it.
  for (const auto& [name, prototype] : parts) {
    zv::js::JsValue part(
        context, Zv_JsAPI_CreateHoldingObject(prototype, s_members_classes->element_key, this_val));
    if (part.is_exception()) return JS_EXCEPTION;
    Zv_JsAPI_DefineValue(transform.get(), name, part.get(), false);
  }
  // Later reads find the same object as the element's own property.
  Zv_JsAPI_DefineValue(this_val, magic("groupTransform"), transform.get(), false);
  // The element now has its own reference to the object; this one goes to the caller.
  return transform.release();
}

JSValue members_no_constructor(JSContext*, JSValueConst, int, JSValueConst*) {
  return JS_UNDEFINED;
}

// Image path ---------------------------------------------------------------------------------

constexpr uint32_t kind_image = 0x2340E, at_href = 72, href_size = 96;

// Serves both href and image. An element of another kind gives undefined, while one that is gone
// raises an error.
JSValue href_get(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  const uint8_t* record = Zv_JsAPI_SvgAssoc_Element(Zv_JsAPI_SvgAssoc_Get(this_val), nullptr);
  if (record == nullptr) return Zv_JsAPI_SvgElement_NonexistentError();
  if ((zv::plix::load_u32(record + zv::plix::at_type) & zv::plix::type_code_mask) != kind_image) {
    return JS_UNDEFINED;
  }
  const char* text = reinterpret_cast<const char*>(record + at_href);
  // The length is bounded by the field, so a path that fills it without a terminator is not read
  // past its end.
  return JS_NewStringLen(context, text, strnlen(text, href_size - 1));
}

JSValue href_set(JSContext* context, JSValueConst this_val, int argc, JSValueConst* argv) {
  const ZvJsSvgAssoc* assoc = Zv_JsAPI_SvgAssoc_Get(this_val);
  uint8_t* record = Zv_JsAPI_SvgAssoc_Element(assoc, nullptr);
  if (record == nullptr) return Zv_JsAPI_SvgElement_NonexistentError();
  if (argc < 1) return Zv_JsAPI_ErrorNotEnoughArguments();
  if (!JS_IsString(argv[0])) {
    // Turning a non-string into text may run script, but only the error message is built
    // afterwards and the record is not touched again. If the conversion fails, the message shows
    // an empty name.
    const char* shown = JS_ToCString(context, argv[0]);
    JSValue error =
        Zv_JsAPI_Error(kzv_js_type_error, "Cannot set property to '%s': Unexpected type. "
                       "Expected a %s", shown != nullptr ? shown : "", "String");
    if (shown != nullptr) JS_FreeCString(context, shown);
    return error;
  }
  // On an element of another kind a string is silently ignored, though a non-string has already
  // raised its error above.
  if ((zv::plix::load_u32(record + zv::plix::at_type) & zv::plix::type_code_mask) != kind_image) {
    return JS_UNDEFINED;
  }
  size_t length = 0;
  const char* text = JS_ToCStringLen(context, &length, argv[0]);
  if (text == nullptr) return JS_EXCEPTION;
  // Copied because the engine's buffer is freed on the next line, while the path is still needed
  // for the warnings and the store.
  const std::string path(text, length);
  JS_FreeCString(context, text);
  // The limit is in UTF-8 bytes, with one of the 96 kept for the terminator, so 48 two-byte
  // characters are already too long. A path that does not fit is refused whole, not cut.
  if (length > href_size - 1) {
    const std::string warning = "Image path of " + std::to_string(length) +
                                " bytes does not fit its 95; the image keeps its path";
    Zv_JsAPI_ConsoleLine(kzv_js_console_warn, warning.c_str());
    return JS_UNDEFINED;
  }
  // A script's path stays inside the app's own assets, as require's paths do.
  std::string_view folder = assoc->view->mem->path;
  if (folder.starts_with(zv::js::assets_root)) folder.remove_prefix(zv::js::assets_root.size());
  // What remains is the folder of the view's own file: "pages/home/main" gives "pages/home", and a
  // name without a slash gives an empty folder. The root is removed first so that the folder is
  // relative to it.
  const size_t slash = folder.find_last_of('/');
  folder = folder.substr(0, slash == std::string_view::npos ? 0 : slash);
  // The resolved path serves only for the check; what gets stored below is the path as the script
  // wrote it.
  const auto relative = zv::js::normalise_asset_path(folder, path);
  if (!relative || !zv::js::asset_path_is_confined(*relative)) {
    const std::string warning = "Image path '" + path +
                                "' lies outside the app's assets; the image keeps its path";
    Zv_JsAPI_ConsoleLine(kzv_js_console_warn, warning.c_str());
    return JS_UNDEFINED;
  }
  std::memcpy(record + at_href, path.data(), length);
  // At most 95 bytes were copied, so the terminator still falls inside the field.
  record[at_href + length] = 0;
  Zv_JsAPI_SvgElement_Changed(assoc);
  return JS_UNDEFINED;
}

// Text overflow ------------------------------------------------------------------------------

constexpr uint32_t members_kind_textarea = 0x2F41B;
constexpr uint16_t attr_rows = 0x242;
// Handed to the measuring when the element has no rows value to read.
constexpr int16_t no_row_limit = static_cast<int16_t>(0x8000);

// Whether the element's text is longer than what its box shows; kept as the wrapper's last
// overflow result.
JSValue text_overflowing_get(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  ZvJsSvgAssoc* assoc = Zv_JsAPI_SvgAssoc_Get(this_val);
  ElementOffset offset = zv::plix::no_element;
  const uint8_t* record = Zv_JsAPI_SvgAssoc_Element(assoc, &offset);
  if (record == nullptr) return Zv_JsAPI_SvgElement_NonexistentError();
  const uint32_t kind = zv::plix::load_u32(record + zv::plix::at_type) & zv::plix::type_code_mask;
  const int32_t length = zv::plix::load_u16(record + zv::plix::at_text_length);
  // Starts at the full length, and failed measurements put it back there, so text that cannot be
  // measured counts as not overflowing.
  int32_t fitting = length;
  if (kind == members_kind_textarea) {
    int32_t rows = no_row_limit;
    if (!Zv_JsAPI_SvgProps_Get(assoc, attr_rows, &rows)) rows = no_row_limit;
    int32_t width = 0, height = 0;
    // Width and height are required outputs that go unused; only the fitting count matters here.
    if (measure_text_area(assoc->view, offset, &width, &height, &fitting,
                          static_cast<int32_t>(zv::plix::no_element),
                          static_cast<int16_t>(rows)) != 0) {
      fitting = length;
    }
  } else if (measure_text_element(assoc->view, offset, nullptr, nullptr, nullptr, nullptr,
                                  &fitting) != 0) {
    fitting = length;
  }
  // With a length of 20 and 12 fitting the answer is true; when the two are equal it is false.
  const bool overflowing = fitting < length;
  assoc->state = overflowing ? 1 : 0;
  return JS_NewBool(context, overflowing);
}

// Clipping of containers -----------------------------------------------------------------

// The overflow keyword of the container kinds: hidden (children clipped) or visible.
constexpr uint32_t at_overflow = 59;
// The byte runs opposite to the script's boolean: clipChildren true is stored as 0, false as 1.
constexpr uint8_t overflow_hidden = 0, overflow_visible = 1;

// A null result means either no element or a kind outside the list. Callers test for the element
// first, so that a lost element raises an error and an unsuitable kind gives undefined.
uint8_t* container_record(const ZvJsSvgAssoc* assoc) {
  uint8_t* record = Zv_JsAPI_SvgAssoc_Element(assoc, nullptr);
  if (record == nullptr) return nullptr;
  switch (zv::plix::load_u32(record + zv::plix::at_type) & zv::plix::type_code_mask) {
    // The overflow offset is used for these six kinds alone; a code added here must have its
    // overflow byte at that same offset.
    case 0x7412: case 0x7418: case 0x7427: case 0x27408: case 0x27417: case 0x2741D:
      return record;
    default:
      return nullptr;
  }
}

JSValue clip_children_get(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  const ZvJsSvgAssoc* assoc = Zv_JsAPI_SvgAssoc_Get(this_val);
  if (Zv_JsAPI_SvgAssoc_Element(assoc, nullptr) == nullptr) {
    return Zv_JsAPI_SvgElement_NonexistentError();
  }
  const uint8_t* record = container_record(assoc);
  if (record == nullptr) return JS_UNDEFINED;
  // A byte that is neither keyword reads as undefined, not as a guess at one of the two.
  switch (record[at_overflow]) {
    case overflow_hidden: return JS_NewBool(context, true);
    case overflow_visible: return JS_NewBool(context, false);
    default: return JS_UNDEFINED;
  }
}

JSValue clip_children_set(JSContext* context, JSValueConst this_val, int argc,
                          JSValueConst* argv) {
  const ZvJsSvgAssoc* assoc = Zv_JsAPI_SvgAssoc_Get(this_val);
  if (Zv_JsAPI_SvgAssoc_Element(assoc, nullptr) == nullptr) {
    return Zv_JsAPI_SvgElement_NonexistentError();
  }
  uint8_t* record = container_record(assoc);
  if (record == nullptr) return JS_UNDEFINED;
  const JSValueConst value = argc > 0 ? argv[0] : JS_UNDEFINED;
  // There is no conversion to boolean: 1 and "true" raise a TypeError. A missing argument counts
  // as undefined and gets its own wording in the message.
  if (!JS_IsBool(value)) {
    const char* shown = JS_ToCString(context, value);
    // Caps the part of the message that a script controls at 63 bytes.
    const std::string text = std::string(shown != nullptr ? shown : "").substr(0, 63);
    JS_FreeCString(context, shown);
    return Zv_JsAPI_Error(kzv_js_type_error,
                          "Cannot set property to '%s': Unexpected type. Expected a %s",
                          text.c_str(),
                          JS_IsUndefined(value) ? "inherited clipChildren not yet implemented"
                                                : "boolean expected");
  }
  record[at_overflow] = JS_ToBool(context, value) != 0 ? overflow_hidden : overflow_visible;
  Zv_JsAPI_SvgElement_Changed(assoc);
  return JS_UNDEFINED;
}

}  // namespace

// These accessors use no prototypes or key from the shared state, so this may run before or after
// Zv_JsAPI_SvgMembers_Init.
void Zv_JsAPI_SvgMembers_InitText(JSValueConst text_prototype,
                                  JSValueConst container_prototype) {
  Zv_JsAPI_DefineAccessor(text_prototype, magic("textOverflowing"), &text_overflowing_get,
                          nullptr);
  Zv_JsAPI_DefineAccessor(container_prototype, magic("clipChildren"), &clip_children_get,
                          &clip_children_set);
}

void Zv_JsAPI_SvgMembers_Init(ZvJsSvgMemberClasses* classes, JSValueConst document_prototype,
                              JSValueConst graphics_prototype, JSValueConst group_prototype,
                              JSValueConst image_prototype) {
  // Two names for one path: both read and write the same bytes in the record.
  Zv_JsAPI_DefineAccessor(image_prototype, magic("href"), &href_get, &href_set);
  Zv_JsAPI_DefineAccessor(image_prototype, magic("image"), &href_get, &href_set);
  s_members_classes = classes;
  JSContext* context = zv::js::api_context();
  classes->rect = Zv_JsAPI_DefineClass(document_prototype, magic("DOMRect"), &rect_constructor);
  Zv_JsAPI_DefineAccessor(classes->rect, magic("x"), &rect_get<Side::x>, nullptr);
  Zv_JsAPI_DefineAccessor(classes->rect, magic("y"), &rect_get<Side::y>, nullptr);
  Zv_JsAPI_DefineAccessor(classes->rect, magic("width"), &rect_get<Side::width>, nullptr);
  Zv_JsAPI_DefineAccessor(classes->rect, magic("height"), &rect_get<Side::height>, nullptr);
  Zv_JsAPI_DefineAccessor(classes->rect, magic("left"), &rect_get<Side::left>, nullptr);
  Zv_JsAPI_DefineAccessor(classes->rect, magic("right"), &rect_get<Side::right>, nullptr);
  Zv_JsAPI_DefineAccessor(classes->rect, magic("top"), &rect_get<Side::top>, nullptr);
  Zv_JsAPI_DefineAccessor(classes->rect, magic("bottom"), &rect_get<Side::bottom>, nullptr);
  (void)Zv_JsAPI_DefineFunction(graphics_prototype, magic("getBBox"), &element_get_bbox);

  // The symbol under which a part keeps its element: a fresh Symbol, reachable by no name.
  zv::js::JsValue global(context, JS_GetGlobalObject(context));
  zv::js::JsValue symbol_function(context, JS_GetPropertyStr(context, global.get(), "Symbol"));
  zv::js::JsValue description(context, JS_NewString(context, "element"));
  JSValueConst args[] = {description.get()};
  // Symbol is called as a plain function because it throws when used with new. It is looked up on
  // the global object, so the built-in must still be there when Init runs.
  zv::js::JsValue symbol(context, JS_Call(context, symbol_function.get(), JS_UNDEFINED, 1, args));
  // The atom holds the symbol once the local values are released. It is owned by the class table
  // and freed in Deinit.
  classes->element_key = JS_ValueToAtom(context, symbol.get());

  classes->transform = Zv_JsAPI_DefineHiddenClass(magic("Transform"), &members_no_constructor);
  classes->translate = Zv_JsAPI_DefineHiddenClass(magic("Translate"), &members_no_constructor);
  classes->scale = Zv_JsAPI_DefineHiddenClass(magic("Scale"), &members_no_constructor);
  classes->rotate = Zv_JsAPI_DefineHiddenClass(magic("Rotate"), &members_no_constructor);
  // The getter and setter of a property must be given the same part and offset, or a value written
  // would be read back from another word or in another encoding.
  Zv_JsAPI_DefineAccessor(classes->translate, magic("x"),
                          &members_part_get<Part::translate, at_translate_x>,
                          &part_set<Part::translate, at_translate_x>);
  Zv_JsAPI_DefineAccessor(classes->translate, magic("y"),
                          &members_part_get<Part::translate, at_translate_y>,
                          &part_set<Part::translate, at_translate_y>);
  Zv_JsAPI_DefineAccessor(classes->scale, magic("x"), &members_part_get<Part::scale, at_scale_x>,
                          &part_set<Part::scale, at_scale_x>);
  Zv_JsAPI_DefineAccessor(classes->scale, magic("y"), &members_part_get<Part::scale, at_scale_y>,
                          &part_set<Part::scale, at_scale_y>);
  Zv_JsAPI_DefineAccessor(classes->rotate, magic("angle"),
                          &members_part_get<Part::rotate, at_rotation>,
                          &part_set<Part::rotate, at_rotation>);
  // Only a getter on the prototype; the property it defines on the element hides it afterwards.
  Zv_JsAPI_DefineAccessor(group_prototype, magic("groupTransform"), &group_transform_get,
                          nullptr);
}

// Afterwards the rectangle constructor, the transform getter and the parts have no state to read,
// so no script may reach them until Init has run again.
void Zv_JsAPI_SvgMembers_Deinit(ZvJsSvgMemberClasses* classes) {
  JSContext* context = zv::js::api_context();
  for (JSValue* value : {&classes->rect, &classes->transform, &classes->translate,
                         &classes->scale, &classes->rotate}) {
    JS_FreeValue(context, *value);
    *value = JS_UNDEFINED;
  }
  // Init created this atom, so it is released here; the guard covers a table that never got a key.
  if (classes->element_key != JS_ATOM_NULL) JS_FreeAtom(context, classes->element_key);
  classes->element_key = JS_ATOM_NULL;
  s_members_classes = nullptr;
}
