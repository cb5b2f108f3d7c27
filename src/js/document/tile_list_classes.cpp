/*
 * Puts tile lists and their items before scripts as classes whose members check their arguments,
 * resolve the wrapper to a view and offset, and pass the call to the widget's operation table.
 * Class creation builds the prototypes; the class_of functions then choose a class name for an
 * element by whether its list is virtual. Calls mostly run from script to widget, but a virtual
 * list's length also hands the widget a callback, through which it later asks the script's
 * delegate for tiles. Widget events take another way back, turned into script event objects. A
 * change that the widget reports as done requests a redraw of the display.
 */
#include "js/document/tile_list_classes.h"

#include <cstddef>
#include <span>

#include "js/api/api_args.h"
#include "js/api/api_util.h"
#include "js/api/api_version.h"
#include "js/api/magic_strings.h"
#include "js/document/element_assoc.h"
#include "js/document/product_widgets.h"
#include "js/document/svg_widgets.h"
#include "js/globals/events.h"
#include "js/jcontext/jcontext.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_display.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/tree_queries.h"

// Named, so that the helpers meet no others when the library compiles files together.
namespace zv::js::tile_list_binding {
namespace {

// Option bits of the widget's calls.
constexpr uint32_t option_no_animation = 0x2;
// Set whenever the script gives no alignment, and on each remove and hide, which have no alignment
// to give.
constexpr uint32_t option_keep_position = 0x10000;
constexpr uint32_t option_no_redraw = 0x20000;
// The values the widget takes for the three alignment words; middle is also passed when no
// alignment was given, together with the keep-position bit.
constexpr int32_t align_top = 1, align_middle = 2, align_bottom = 3;

// The element kind that list_is_virtual searches for, and the byte offset in its record where the
// 32-bit value is read.
constexpr uint32_t kind_var = 0x2041E;
constexpr uint32_t at_var_value = 20;

constexpr uint32_t code_list_forward = 28, code_list_backward = 29;

// Null when no operations were handed in, so each user tests the result before calling through it.
const ZvJsTileListOps* ops() { return Zv_JsAPI_TileListOps(); }

// An element of one of the app's views, as the widget's calls take it.
struct Target {
  // The offset means something only within this view: two offsets may be compared or combined only
  // when their views are the same.
  svgml* view = nullptr;
  ElementOffset offset = 0;  // 0: none
};

// The element behind a wrapper now; false for an object that is no live wrapper.
bool target_of(JSValueConst value, Target* out) {
  // The offset is asked of the association at each call rather than remembered in the wrapper. The
  // output is written only on success, so after false it still holds its null view and zero
  // offset.
  const ZvJsSvgAssoc* assoc = Zv_JsAPI_SvgAssoc_Get(value);
  ElementOffset offset = zv::plix::no_element;
  if (Zv_JsAPI_SvgAssoc_Element(assoc, &offset) == nullptr) return false;
  *out = {assoc->view, offset};
  return true;
}

// Answered when a method is called on an object of the wrong class, for example an insert borrowed
// from a static list and applied to a virtual one.
JSValue illegal_invocation() { return Zv_JsAPI_Error(kzv_js_type_error, "Illegal invocation"); }

bool is_instance(JSValueConst value, uint16_t class_name) {
  return Zv_JsAPI_SvgWidgets_IsInstance(value, class_name);
}

bool is_list(JSValueConst value) {
  return is_instance(value, magic("TileList")) || is_instance(value, magic("VirtualTileList"));
}

bool is_item(JSValueConst value) {
  return is_instance(value, magic("TileListItem")) ||
         is_instance(value, magic("VirtualTileListItem"));
}

bool list_is_virtual(svgml* view, ElementOffset list) {
  // Both forms of "no element" are turned away before the search, so a caller may pass the 0 that
  // list_of gives for an element without a list.
  if (view == nullptr || list == 0 || list == zv::plix::no_element) return false;
  const ElementOffset found = find_element(view, list, 0, 0, kind_var, "virtual");
  if (found == zv::plix::no_element) return false;
  const uint8_t* record = zv::plix::checked_record(view, found);
  // Only the value 1 counts as virtual; a variable that is present with 0, 2 or -1 leaves the list
  // static.
  return record != nullptr && static_cast<int32_t>(zv::plix::load_u32(record + at_var_value)) == 1;
}

// The list that holds the element (an item, header or footer), 0 when none.
ElementOffset list_of(svgml* view, ElementOffset element) {
  const ZvJsTileListOps* o = ops();
  if (o == nullptr || view == nullptr || element == 0) return 0;
  // The operation fills in three results; the tile and index are received here only to satisfy it
  // and are dropped.
  ElementOffset list = 0, tile = 0;
  int32_t index = 0;
  if (o->get_list_of_element(view, &list, &tile, &index, element) != 0) return 0;
  // Folds the widget's "no element" into 0, so that callers have a single value to test.
  return list == zv::plix::no_element ? 0 : list;
}

// Options -------------------------------------------------------------------------------------

struct Options {
  // Tells a given "middle" from the default one, which the alignment value alone cannot: the first
  // scrolls to the middle, the second keeps the position.
  bool aligned = false;  // an alignment was given
  int32_t alignment = align_middle;
  uint32_t flags = 0;
};

// The alignment of an options object: none when it is no object or its `alignment` is
// undefined; undefined, or the error of any other value.
JSValue read_alignment(JSValueConst options, Options* out) {
  // Options left out, or given as a number or string, count as no options and raise no error.
  if (!JS_IsObject(options)) return JS_UNDEFINED;
  JsValue value(zv::js::api_context(), Zv_JsAPI_GetProp(options, magic("alignment")));
  if (JS_IsUndefined(value.get())) return JS_UNDEFINED;
  // The words are compared by their magic-string id rather than by their text; a value whose id is
  // none of the three gets the error below.
  const uint16_t id = Zv_JsAPI_MagicString_IdOf(value.get());
  if (id == magic("top")) {
    out->alignment = align_top;
  } else if (id == magic("middle")) {
    out->alignment = align_middle;
  } else if (id == magic("bottom")) {
    out->alignment = align_bottom;
  } else {
    return Zv_JsAPI_Error(kzv_js_error,
                          "options alignment is not one of 'top', 'middle', or 'bottom'");
  }
  // Set only once the word is known to be valid, so a caller never sees an alignment that was
  // refused.
  out->aligned = true;
  return JS_UNDEFINED;
}

// `animate` and `redraw` of an options object as option bits; both are read before an error
// is answered, and a wrong `redraw` is the one reported when both are wrong.
JSValue read_flags(JSValueConst options, Options* out) {
  if (!JS_IsObject(options)) return JS_UNDEFINED;
  JSContext* context = zv::js::api_context();
  // Each bit is a negative: only an explicit false sets it, while true and undefined leave it
  // clear. With both false the flags become 0x2 | 0x20000 = 0x20002.
  JsValue animate(context, Zv_JsAPI_GetProp(options, magic("animate")));
  JsValue redraw(context, Zv_JsAPI_GetProp(options, magic("redraw")));
  const char* wrong = nullptr;
  if (JS_IsBool(animate.get())) {
    if (!JS_ToBool(context, animate.get())) out->flags |= option_no_animation;
  } else if (!JS_IsUndefined(animate.get())) {
    wrong = "options animate is not a boolean";
  }
  if (JS_IsBool(redraw.get())) {
    if (!JS_ToBool(context, redraw.get())) out->flags |= option_no_redraw;
  } else if (!JS_IsUndefined(redraw.get())) {
    wrong = "options redraw is not a boolean";
  }
  // The text goes through "%s" so that it is taken as an argument and not as a format.
  return wrong != nullptr ? Zv_JsAPI_Error(kzv_js_type_error, "%s", wrong) : JS_UNDEFINED;
}

// Both, as insert and show read them: without an alignment the list keeps its position.
JSValue read_placement(JSValueConst options, Options* out) {
  // Alignment is checked first, so a wrong alignment is reported ahead of a wrong animate or
  // redraw.
  JSValue error = read_alignment(options, out);
  if (JS_IsException(error)) return error;
  error = read_flags(options, out);
  if (JS_IsException(error)) return error;
  // For example, {animate: false} gives 0x2 | 0x10000 = 0x10002, while adding alignment: "top"
  // gives 0x2 and alignment 1.
  if (!out->aligned) out->flags |= option_keep_position;
  return JS_UNDEFINED;
}

// The widget changed what the list shows: the app's window is drawn again.
void changed(int status) {
  // Zero is the widget's success; after a refused change there is nothing new to show and no
  // redraw is asked for.
  if (status == 0) Zv_Bramoport_Display_RequestRedraw();
}

// Arguments -----------------------------------------------------------------------------------

JSValue convert(int argc, JSValueConst* argv, ZvJsArgSpec* specs, size_t count) {
  return Zv_JsAPI_ConvertArgs(argc, argv, specs, count, false);
}

// List members --------------------------------------------------------------------------------

JSValue list_length_get(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  // Makes no class check because static and virtual lists share it. A wrapper whose element is
  // gone gets an error, but missing operations only give a length of 0.
  Target list;
  if (!target_of(this_val, &list)) return Zv_JsAPI_SvgElement_NonexistentError();
  const ZvJsTileListOps* o = ops();
  return JS_NewInt32(context, o != nullptr ? o->get_length(list.view, list.offset) : 0);
}

// One body serves both ends of the visible range: the end that is not wanted is passed as null,
// and a non-zero status becomes undefined rather than an index.
template <bool last>
JSValue list_visible_get(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  Target list;
  if (!target_of(this_val, &list)) return Zv_JsAPI_SvgElement_NonexistentError();
  const ZvJsTileListOps* o = ops();
  int32_t index = 0;
  if (o == nullptr || o->get_visible_range(list.view, list.offset, last ? nullptr : &index,
                                           last ? &index : nullptr) != 0) {
    return JS_UNDEFINED;
  }
  return JS_NewInt32(context, index);
}

// The content of an index of a virtual list, asked of the list's delegate while the widget
// lays the list out. The wrapper is found afresh (the widget may ask long after the length was
// set, and the wrapper may be gone by then); so is the delegate, which the app may replace.
struct TileRequest {
  // These values are borrowed from the owners in request_tile, so the request must not be used
  // after that function returns.
  JSValueConst list;
  JSValueConst configure;
  JSValueConst info;
};

// Called back from supply_tile with the tile that is to show the index. It runs the delegate's
// configureTile with the list as `this` and the tile's wrapper and the info as arguments, then
// answers 0 whatever the delegate did.
int configure_tile(svgml* view, ElementOffset tile, int32_t, void* data) {
  const auto* request = static_cast<const TileRequest*>(data);
  JSContext* context = zv::js::api_context();
  JsValue wrapper(context, Zv_JsAPI_SvgAssoc_ElementToJs(view, tile));
  JSValueConst args[] = {wrapper.get(), request->info};
  Zv_JsAPI_CallAndRelease(request->configure, request->list, args, 2);
  return 0;
}

// The widget's callback for one index: getTileInfo describes the content, its `type` names the
// pool, and supply_tile leads to configure_tile. Every path answers 0, including those that supply
// nothing, so the widget cannot tell an empty index from a filled one by the result.
int request_tile(svgml* view, ElementOffset list, int32_t index, void*) {
  const ZvJsTileListOps* o = ops();
  JSContext* context = zv::js::api_context();
  const ZvJsSvgAssoc* assoc = Zv_JsAPI_SvgAssoc_Find(view, list);
  if (o == nullptr || context == nullptr || assoc == nullptr) return 0;
  // A reference of its own keeps the list object alive while the delegate's code runs, even if
  // that code causes the wrapper to be released.
  JsValue object(context, JS_DupValue(context, assoc->object));
  JsValue delegate(context, Zv_JsAPI_GetProp(object.get(), magic("delegate")));
  if (JS_IsUndefined(delegate.get())) return 0;
  JsValue get_info(context, Zv_JsAPI_GetProp(delegate.get(), magic("getTileInfo")));
  JsValue configure(context, Zv_JsAPI_GetProp(delegate.get(), magic("configureTile")));
  // Both functions must be there before either is called; a delegate with only getTileInfo is not
  // asked at all.
  if (JS_IsUndefined(get_info.get()) || JS_IsUndefined(configure.get())) return 0;

  // An integer value owns no heap memory, so the argument needs no freeing after the call.
  JSValueConst argument = JS_NewInt32(context, index);
  JsValue info = Engine::the().call(get_info.get(), object.get(), std::span(&argument, 1));
  if (info.is_exception()) {
    // A delegate that cannot say leaves the index empty; the app hears nothing of it.
    (void)info.release();
    // Fetching the exception also clears it from the context; left pending, it could surface in
    // some later, unrelated call.
    JS_FreeValue(context, JS_GetException(context));
    return 0;
  }
  if (JS_IsUndefined(info.get())) return 0;
  JsValue type(context, Zv_JsAPI_GetProp(info.get(), magic("type")));
  if (JS_IsUndefined(type.get())) return 0;
  // The conversion can itself throw, for instance when `type` is an object whose toString fails;
  // the null result then leaves an exception to be cleared as above.
  const char* pool = JS_ToCString(context, type.get());
  if (pool == nullptr) {
    JS_FreeValue(context, JS_GetException(context));
    return 0;
  }
  // Built only when everything has been found, as supply_tile may call configure_tile before it
  // returns.
  TileRequest request{object.get(), configure.get(), info.get()};
  (void)o->supply_tile(view, list, index, pool, &configure_tile, &request);
  // The pool name has to last through supply_tile, so it is freed only here; the earlier exits
  // come before there is a name to free.
  JS_FreeCString(context, pool);
  return 0;
}

// Every wrapper of a materialised tile and of what it holds is released: the tiles go back to
// their pools and will show other indices, which the old wrappers must not name.
void release_loaded_tiles(const ZvJsTileListOps* o, svgml* view, ElementOffset list) {
  for (ElementOffset tile = o->get_first_item(view, list, nullptr);
       tile != 0 && tile != zv::plix::no_element; tile = o->get_next_item(view, list, tile)) {
    const uint8_t* record = zv::plix::checked_record(view, tile);
    if (!ZV_PORT_ASSERT(record != nullptr)) return;
    // The records of a tile lie one after another within its total size. With a tile at 100, an
    // own length of 24 and a total of 80, the walk starts at 124 and ends before 180.
    const ElementOffset end = tile + zv::plix::load_u32(record + zv::plix::at_total);
    ElementOffset at = tile + zv::plix::load_u16(record + zv::plix::at_length);
    while (at < end) {
      const uint8_t* inner = zv::plix::checked_record(view, at);
      if (inner == nullptr) break;
      const uint16_t own = zv::plix::load_u16(inner + zv::plix::at_length);
      Zv_JsAPI_SvgAssoc_ReleaseOne(Zv_JsAPI_SvgAssoc_Find(view, at));
      // A length of zero would keep the walk at the same record for ever.
      if (own == 0) break;
      // Steps by the record's own length, not its total, so the walk enters nested elements
      // instead of jumping over them: a record of length 16 at 124 leads to 140, which may be its
      // child.
      at += own;
    }
    Zv_JsAPI_SvgAssoc_ReleaseOne(Zv_JsAPI_SvgAssoc_Find(view, tile));
  }
}

JSValue list_length_set(JSContext*, JSValueConst this_val, int argc, JSValueConst* argv) {
  int32_t length = 0;
  ZvJsArgSpec spec{&length, kzv_js_arg_int32, 0, 0, nullptr};
  // Looks at no more than one argument. The value is converted before the element is looked up, so
  // a bad length is reported even for a list that is gone.
  JSValue error = Zv_JsAPI_ConvertArgs(argc > 0 ? 1 : 0, argv, &spec, 1, true);
  if (JS_IsException(error)) return error;
  Target list;
  if (!target_of(this_val, &list)) return Zv_JsAPI_SvgElement_NonexistentError();
  const ZvJsTileListOps* o = ops();
  if (o == nullptr) return JS_UNDEFINED;
  // Must come before the new length is set, because the walk finds the wrappers through the tiles
  // that are still loaded. Any length other than 0 leaves the wrappers alone.
  if (length == 0) release_loaded_tiles(o, list.view, list.offset);
  // The widget receives request_tile along with the length and calls it for the content of single
  // indices; no user data is passed, as the callback finds all it needs from the view and list.
  changed(o->set_virtual_length(list.view, list.offset, length, 0, &request_tile, nullptr));
  return JS_UNDEFINED;
}

// Checks go in a fixed order: argument types, the receiver's class, the item, then the options.
// The first failure is the one the script sees, and the widget is not called before all have
// passed.
JSValue list_insert(JSContext*, JSValueConst this_val, int argc, JSValueConst* argv) {
  JSValue item = JS_UNDEFINED, options = JS_UNDEFINED;
  int32_t index = 0;
  ZvJsArgSpec specs[] = {{&item, kzv_js_arg_any, 0, 0, nullptr},
                         {&index, kzv_js_arg_int32, 0, 0, nullptr},
                         {&options, kzv_js_arg_any, 1, 0, nullptr}};
  JSValue error = convert(argc, argv, specs, 3);
  if (JS_IsException(error)) return error;
  if (!is_instance(this_val, magic("TileList"))) return illegal_invocation();
  Target list, tile;
  // A list whose element is gone is no error here, but it is remembered rather than returned at
  // once, so a bad item or bad options are still reported.
  const bool listed = target_of(this_val, &list);
  // An element of another view has no meaning as an offset into the list's view.
  if (!target_of(item, &tile) || (listed && tile.view != list.view)) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Argument at index %u is invalid: %s", 0u,
                          "Invalid Item");
  }
  Options read;
  error = read_placement(options, &read);
  if (JS_IsException(error)) return error;
  const ZvJsTileListOps* o = ops();
  // By now the arguments are known to be good; with no list or no operations the insert quietly
  // does nothing.
  if (o == nullptr || !listed) return JS_UNDEFINED;
  changed(o->insert_item(list.view, list.offset, tile.offset, index, read.alignment, read.flags));
  return JS_UNDEFINED;
}

JSValue list_obtain_tile(JSContext*, JSValueConst this_val, int argc, JSValueConst* argv) {
  // The conversion allocates this text and the function owns it, so each way out frees it. It
  // starts as null so that the free after a failed conversion has a defined pointer.
  char* pool = nullptr;
  ZvJsArgSpec spec{&pool, kzv_js_arg_text, 0, 0, nullptr};
  JSValue error = convert(argc, argv, &spec, 1);
  if (JS_IsException(error)) {
    Zv_Bramoport_Free(pool);
    return error;
  }
  if (!is_instance(this_val, magic("TileList"))) {
    Zv_Bramoport_Free(pool);
    return illegal_invocation();
  }
  Target list;
  const ZvJsTileListOps* o = ops();
  ElementOffset tile = 0;
  if (o != nullptr && target_of(this_val, &list)) {
    tile = o->get_pool_tile(list.view, list.offset, pool);
  }
  Zv_Bramoport_Free(pool);
  // A script gets null for each kind of "no tile": missing operations, a list that is gone, or a
  // pool that gave none.
  if (tile == 0 || tile == zv::plix::no_element) return JS_NULL;
  JSValue wrapper = Zv_JsAPI_SvgAssoc_ElementToJs(list.view, tile);
  // An undefined wrapper is turned into null as well, so that the script has one value to test
  // for.
  return JS_IsUndefined(wrapper) ? JS_NULL : wrapper;
}

JSValue list_redraw(JSContext*, JSValueConst this_val, int, JSValueConst*) {
  if (!is_list(this_val)) return illegal_invocation();
  Target list;
  const ZvJsTileListOps* o = ops();
  // A list whose element is gone is passed over without an error, unlike in the length getter.
  if (o != nullptr && target_of(this_val, &list)) changed(o->redraw(list.view, list.offset));
  return JS_UNDEFINED;
}

// Virtual tiles are configured when the widget asks for them; there is nothing to update.
JSValue list_update_tile(JSContext*, JSValueConst this_val, int, JSValueConst*) {
  if (!is_instance(this_val, magic("VirtualTileList"))) return illegal_invocation();
  return JS_UNDEFINED;
}

// Item members --------------------------------------------------------------------------------

enum class ItemCall { remove, align, hide, show };

// The four item methods share one body so that their checks and order agree. Options are required
// for align and optional for the others, and remove accepts only items of static lists.
template <ItemCall call>
JSValue item_member(JSContext*, JSValueConst this_val, int argc, JSValueConst* argv) {
  JSValue options = JS_UNDEFINED;
  ZvJsArgSpec spec{&options, kzv_js_arg_any, call == ItemCall::align ? uint8_t{0} : uint8_t{1}, 0,
                   nullptr};
  JSValue error = convert(argc, argv, &spec, 1);
  if (JS_IsException(error)) return error;
  const bool allowed =
      call == ItemCall::remove ? is_instance(this_val, magic("TileListItem")) : is_item(this_val);
  if (!allowed) return illegal_invocation();
  Target item;
  // An item that is gone, or that no list holds, makes the call do nothing. This comes before the
  // options are read, so wrong options go unreported in that case.
  if (!target_of(this_val, &item)) return JS_UNDEFINED;
  const ElementOffset list = list_of(item.view, item.offset);
  if (list == 0) return JS_UNDEFINED;

  Options read;
  // Remove and hide do not look at alignment, so a wrong word there is ignored, while align and
  // show refuse it.
  if (call == ItemCall::align || call == ItemCall::show) {
    error = read_alignment(options, &read);
    if (JS_IsException(error)) return error;
  }
  error = read_flags(options, &read);
  if (JS_IsException(error)) return error;
  const ZvJsTileListOps* o = ops();
  switch (call) {
    case ItemCall::remove:
      // The position is kept whatever the options say: remove({animate: false}) passes 0x2 |
      // 0x10000 = 0x10002.
      changed(o->remove_item(item.view, list, item.offset, read.flags | option_keep_position));
      break;
    case ItemCall::align:
      // Tested only after the flags were read, so a wrong animate or redraw is reported before a
      // missing alignment.
      if (!read.aligned) return Zv_JsAPI_Error(kzv_js_error, "options has no alignment property");
      // A redraw of false is still checked for its type but then masked out, since scrolling has
      // to be seen: flags of 0x20002 reach the widget as 0x2.
      changed(o->scroll_to_item(item.view, list, item.offset, read.alignment,
                                read.flags & ~option_no_redraw));
      break;
    case ItemCall::hide:
      changed(o->hide_item(item.view, list, item.offset, read.flags | option_keep_position));
      break;
    case ItemCall::show:
      // The same rule as in read_placement: without an alignment the list stays where it is.
      if (!read.aligned) read.flags |= option_keep_position;
      changed(o->show_item(item.view, list, item.offset, read.alignment, read.flags));
      break;
  }
  return JS_UNDEFINED;
}

// Classes -------------------------------------------------------------------------------------

// Wrappers are made straight from a class's prototype, so the members live there.
JSValue no_element_constructor(JSContext*, JSValueConst, int, JSValueConst*) {
  return JS_UNDEFINED;
}

// The caller owns the returned prototype and must free it; the creators below do so by holding it
// in a JsValue.
JSValue define_class(JSValueConst parent_prototype, JSValueConst receiver, uint16_t name) {
  JSValue prototype = Zv_JsAPI_DefineClass(receiver, name, &no_element_constructor);
  Zv_JsAPI_SetPrototype(prototype, parent_prototype);
  return prototype;
}

// Every app gets these classes and few use them: the engine makes a method's function object
// the first time the method is read, and until then it costs the app's heap one property.
JSCFunctionListEntry method(uint16_t name, JSCFunction* function, uint8_t length) {
  // Fields not set below stay zero. The engine reads the union member that cproto names, so cproto
  // and the generic function pointer must be changed together.
  JSCFunctionListEntry entry{};
  entry.name = zv::js::magic_text(name).data();
  entry.prop_flags = JS_PROP_C_W_E;
  entry.def_type = JS_DEF_CFUNC;
  entry.u.func.length = length;
  entry.u.func.cproto = JS_CFUNC_generic;
  entry.u.func.cfunc.generic = function;
  return entry;
}

// The engine keeps pointers to the entries: they live as long as the program.
const JSCFunctionListEntry tile_list_methods[] = {
    method(magic("insert"), &list_insert, 3),
    method(magic("obtainTile"), &list_obtain_tile, 1),
    method(magic("redraw"), &list_redraw, 0),
};
// Has no insert or obtainTile: the content of a virtual list comes from its delegate, and both
// functions would refuse such a list anyway.
const JSCFunctionListEntry virtual_tile_list_methods[] = {
    method(magic("updateTile"), &list_update_tile, 1),
    method(magic("redraw"), &list_redraw, 0),
};
const JSCFunctionListEntry tile_list_item_methods[] = {
    method(magic("remove"), &item_member<ItemCall::remove>, 1),
    method(magic("align"), &item_member<ItemCall::align>, 1),
    method(magic("hide"), &item_member<ItemCall::hide>, 1),
    method(magic("show"), &item_member<ItemCall::show>, 1),
};
// Remove is left out, matching the class check in item_member, which accepts it on static items
// only.
const JSCFunctionListEntry virtual_item_methods[] = {
    method(magic("align"), &item_member<ItemCall::align>, 1),
};
// Items of virtual lists lost hide and show with API 4.0.0.
const JSCFunctionListEntry virtual_item_methods_before_4[] = {
    method(magic("hide"), &item_member<ItemCall::hide>, 1),
    method(magic("show"), &item_member<ItemCall::show>, 1),
};

// The count is taken from the array's type, so adding a row to a table needs no change elsewhere.
template <size_t count>
void define_methods(JSValueConst prototype, const JSCFunctionListEntry (&entries)[count]) {
  JS_SetPropertyFunctionList(zv::js::api_context(), prototype, entries, static_cast<int>(count));
}

// An accessor (enumerable, not configurable) with functions made elsewhere.
void define_accessor(JSValueConst prototype, uint16_t name, JSValueConst getter,
                     JSValueConst setter) {
  JSContext* context = zv::js::api_context();
  // The engine takes over the getter and setter it is given, hence the duplicates: the caller
  // keeps its own references and can use the same getter for a second class.
  if (JS_DefinePropertyGetSet(context, prototype, zv::js::magic_atom(name),
                              JS_DupValue(context, getter), JS_DupValue(context, setter),
                              JS_PROP_ENUMERABLE) < 0) {
    (void)Zv_JsAPI_ReportIfError(JS_EXCEPTION);
  }
}

}  // namespace

// The shared length functions are made first; if either fails, the error is reported and neither
// list class is defined.
void create_classes(JSValueConst parent_prototype, JSValueConst receiver) {
  JSContext* context = zv::js::api_context();
  // Both lists read their length with the same function.
  JsValue length_get(context,
                     JS_NewCFunction2(context, &list_length_get, "length", 0, JS_CFUNC_generic, 0));
  JsValue length_set(context,
                     JS_NewCFunction2(context, &list_length_set, "length", 1, JS_CFUNC_generic, 0));
  if (length_get.is_exception() || length_set.is_exception()) {
    (void)Zv_JsAPI_ReportIfError(JS_EXCEPTION);
    return;
  }

  JsValue list(context, define_class(parent_prototype, receiver, magic("TileList")));
  // With no setter the length of a static list is read-only; only the virtual class below gets
  // one.
  define_accessor(list.get(), magic("length"), length_get.get(), JS_UNDEFINED);
  define_methods(list.get(), tile_list_methods);

  JsValue virtual_list(context, define_class(parent_prototype, receiver, magic("VirtualTileList")));
  define_accessor(virtual_list.get(), magic("length"), length_get.get(), length_set.get());
  Zv_JsAPI_DefineAccessor(virtual_list.get(), magic("firstVisibleTile"), &list_visible_get<false>,
                          nullptr);
  Zv_JsAPI_DefineAccessor(virtual_list.get(), magic("lastVisibleTile"), &list_visible_get<true>,
                          nullptr);
  define_methods(virtual_list.get(), virtual_tile_list_methods);
}

void create_item_classes(JSValueConst parent_prototype, JSValueConst receiver) {
  JSContext* context = zv::js::api_context();
  JsValue item(context, define_class(parent_prototype, receiver, magic("TileListItem")));
  define_methods(item.get(), tile_list_item_methods);

  JsValue virtual_item(context,
                       define_class(parent_prototype, receiver, magic("VirtualTileListItem")));
  define_methods(virtual_item.get(), virtual_item_methods);
  const ZvJsApiVersion v4{4, 0, 0, {}};
  // Adds to the same prototype rather than replacing its methods: an app without 4.0.0 support
  // sees align, hide and show, one with it sees align alone.
  if (!Zv_JsAPI_Version_IsSupportedByApp(&v4)) {
    define_methods(virtual_item.get(), virtual_item_methods_before_4);
  }
}

uint16_t class_of_list(svgml* view, ElementOffset element) {
  return list_is_virtual(view, element) ? magic("VirtualTileList") : magic("TileList");
}

uint16_t class_of_item(svgml* view, ElementOffset element) {
  // An element that no list holds gives list 0, which counts as not virtual, so it falls back to
  // the static item class.
  return list_is_virtual(view, list_of(view, element)) ? magic("VirtualTileListItem")
                                                       : magic("TileListItem");
}

// The caller owns the returned event. The result may also be undefined, when there is nothing to
// translate, or an exception.
JSValue translate_event(ZvJsSvgAssoc* assoc, uint32_t code, int32_t first, int32_t middle,
                        int32_t last) {
  if (code != code_list_forward && code != code_list_backward) return JS_UNDEFINED;
  if (assoc == nullptr || !is_list(assoc->object)) return JS_UNDEFINED;
  JSContext* context = zv::js::api_context();
  JsValue event(
      context,
      Zv_JsAPI_Events_CreateEvent(
          code == code_list_forward ? magic("listforward") : magic("listbackward"), JS_UNDEFINED));
  // Hands the exception on to the caller before any property is set on what is not an object.
  if (event.is_exception()) return event.release();
  Zv_JsAPI_SetProp(event.get(), magic("first"), JS_NewInt32(context, first));
  Zv_JsAPI_SetProp(event.get(), magic("middle"), JS_NewInt32(context, middle));
  Zv_JsAPI_SetProp(event.get(), magic("last"), JS_NewInt32(context, last));
  return event.release();
}

}  // namespace zv::js::tile_list_binding

// The functions from here on stand outside the namespace to match the header's declarations; they
// pass arguments and results through unchanged.
void prv_tile_list_create_classes(JSValueConst parent_prototype, JSValueConst receiver) {
  zv::js::tile_list_binding::create_classes(parent_prototype, receiver);
}

void prv_tile_list_create_item_classes(JSValueConst parent_prototype, JSValueConst receiver) {
  zv::js::tile_list_binding::create_item_classes(parent_prototype, receiver);
}

uint16_t prv_tile_list_class_of_list(svgml* view, ElementOffset element) {
  return zv::js::tile_list_binding::class_of_list(view, element);
}

uint16_t prv_tile_list_class_of_item(svgml* view, ElementOffset element) {
  return zv::js::tile_list_binding::class_of_item(view, element);
}

JSValue prv_tile_list_translate_event(ZvJsSvgAssoc* assoc, uint32_t code, int32_t first,
                                      int32_t middle, int32_t last) {
  return zv::js::tile_list_binding::translate_event(assoc, code, first, middle, last);
}
