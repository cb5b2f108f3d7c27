// Arbitrary values as scripts hand them to the element API: `sendEvent`'s parse of an event
// object (its type, key and screen fields as the input's text) and the text forms of the
// attribute, style, gradient and use-widget setters on wrappers of every element kind. One
// engine with the API installed and one view serve every input. Nothing may abort or make a
// sanitizer report, and no input may leave anything behind in the engine.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "js/api/api_smo.h"
#include "js/api/api_util.h"
#include "js/document/element_assoc.h"
#include "js/document/svg_document.h"
#include "js/document/svg_events.h"
#include "js/jcontext/jcontext.h"
#include "js/jcontext/js_value.h"
#include "js_app_stack.h"
#include "plix/lib/plix_context.h"
#include "plix/model/element_store.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/svgml_parser.h"

namespace {

using namespace zv;

fuzz::JsAppStack* stack = nullptr;
svgml* view = nullptr;
std::vector<ElementOffset> elements;

constexpr const char* markup =
    "<svg id='root' width='348' height='250'>"
    "<rect id='r' x='1' y='2' width='3' height='4'>"
    "<animate id='an' attributeName='x' from='0' to='10' dur='2s'/></rect>"
    "<g id='g'><text id='t' text-length='16'>text</text></g>"
    "<line id='l' x1='1' y1='2' x2='3' y2='4'/>"
    "<image id='i' width='4' height='4'/>"
    "<textarea id='ta' width='40' height='20'>area</textarea>"
    "<gradientRect id='gr' width='4' height='4'/>"
    "<svg id='inner' width='4' height='4'/>"
    "</svg>";

// Properties whose setters take the value's text form, on the wrapper itself or on the
// objects it hands out.
constexpr const char* element_properties[] = {
    "x", "y", "width", "r", "layer", "rows", "textAnchor", "displayAlign", "writingMode",
    "textOverflow", "dur", "repeatDur", "repeatCount", "class", "text", "href", "x1"};
constexpr const char* style_properties[] = {
    "display", "opacity", "fillOpacity", "fill", "visibility", "fontFamily", "fontSize",
    "fontWeight", "textDecoration", "strokeWidth"};
constexpr const char* gradient_properties[] = {"type", "x1", "y2"};
constexpr const char* colour_properties[] = {"c1", "c4"};
constexpr const char* opacity_properties[] = {"o1", "o3"};
constexpr const char* event_types[] = {"click", "keydown", "select", "mouseup", "custom"};

void settle(JSContext* context, int result) {
  if (result < 0) JS_FreeValue(context, JS_GetException(context));
}

void set_all(JSContext* context, JSValueConst object, const char* const* names, size_t count,
             JSValueConst value) {
  if (!JS_IsObject(object)) return;
  for (size_t i = 0; i < count; ++i) {
    settle(context, JS_SetPropertyStr(context, object, names[i], JS_DupValue(context, value)));
  }
}

JSValue property(JSContext* context, JSValueConst object, const char* name) {
  JSValue value = JS_GetPropertyStr(context, object, name);
  if (JS_IsException(value)) {
    JS_FreeValue(context, JS_GetException(context));
    return JS_UNDEFINED;
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  stack = fuzz::make_in_scratch_folder("js_elements", [] {
    PlixContext* ui = Zv_JContext_GetUiContext();
    view = create_view(ui, "/mnt/assets/resources/index.gui", 348, 250, 0, nullptr, nullptr,
                       nullptr, nullptr, nullptr);
    if (view == nullptr || parse_svgml_begin(view) != 0 ||
        parse_svgml_text(view, static_cast<int32_t>(std::char_traits<char>::length(markup)),
                         markup) != 0 ||
        parse_svgml_end_document(view) != 0 || parse_svgml_free(view) != 0) {
      std::abort();
    }
  });
  for (const char* id : {"root", "r", "an", "g", "t", "l", "i", "ta", "gr", "inner"}) {
    const ElementOffset at = find_element(view, 0, 0, kplix_find_compare_start, 0, id);
    if (at == zv::plix::no_element) std::abort();
    elements.push_back(at);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JSContext* context = stack->js.engine().context();
  const std::string text(reinterpret_cast<const char*>(data), size);
  js::JsValue value(context, JS_NewStringLen(context, text.data(), text.size()));
  // The same text as a number where the input reads as one.
  double number = 0;
  js::JsValue numeric(context, JS_ToFloat64(context, &number, value.get()) == 0
                                   ? js::number_value(context, number)
                                   : JS_UNDEFINED);

  // sendEvent's parse: the input as the type, the key and the screen fields.
  for (const char* type : event_types) {
    js::JsValue event(context, JS_NewObject(context));
    settle(context, JS_SetPropertyStr(context, event.get(), "type", JS_NewString(context, type)));
    settle(context, JS_SetPropertyStr(context, event.get(), "key", JS_DupValue(context, value.get())));
    settle(context, JS_SetPropertyStr(context, event.get(), "screenX",
                                      JS_DupValue(context, numeric.get())));
    settle(context, JS_SetPropertyStr(context, event.get(), "screenY",
                                      JS_DupValue(context, numeric.get())));
    for (js::JsValue* candidate : {&event, &value}) {
      std::string parsed_type;
      uint32_t code = 0;
      int32_t values[3] = {};
      JSValue result = Zv_JsAPI_SvgEvents_ParseForSend(candidate->get(), &parsed_type, &code,
                                                       values);
      if (JS_IsException(result)) JS_FreeValue(context, JS_GetException(context));
    }
  }
  js::JsValue typed(context, JS_NewObject(context));
  settle(context, JS_SetPropertyStr(context, typed.get(), "type", JS_DupValue(context, value.get())));
  std::string parsed_type;
  uint32_t code = 0;
  int32_t values[3] = {};
  JSValue result = Zv_JsAPI_SvgEvents_ParseForSend(typed.get(), &parsed_type, &code, values);
  if (JS_IsException(result)) JS_FreeValue(context, JS_GetException(context));

  // Every setter's text form, and the number where there is one, on every kind.
  for (const ElementOffset at : elements) {
    js::JsValue wrapper(context, Zv_JsAPI_SvgAssoc_ElementToJs(view, at));
    for (js::JsValue* assigned : {&value, &numeric}) {
      set_all(context, wrapper.get(), element_properties, std::size(element_properties),
              assigned->get());
      js::JsValue style(context, property(context, wrapper.get(), "style"));
      set_all(context, style.get(), style_properties, std::size(style_properties),
              assigned->get());
      js::JsValue gradient(context, property(context, wrapper.get(), "gradient"));
      set_all(context, gradient.get(), gradient_properties, std::size(gradient_properties),
              assigned->get());
      if (JS_IsObject(gradient.get())) {
        js::JsValue colours(context, property(context, gradient.get(), "colors"));
        set_all(context, colours.get(), colour_properties, std::size(colour_properties),
                assigned->get());
        js::JsValue opacity(context, property(context, gradient.get(), "opacity"));
        set_all(context, opacity.get(), opacity_properties, std::size(opacity_properties),
                assigned->get());
      }
    }
  }
  Zv_JContext_RunJobs();
  return 0;
}
