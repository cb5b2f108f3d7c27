/*
 * Turns the stack text the engine wrote into an error back into frames, and uses them for the
 * script's position properties and for console reports. The path is error_frames, which fetches
 * the text, then parse_stack_text, which splits it; nothing is cached, so each read of a position
 * parses again. Conversions and lookups made for a report take any exception they raise off the
 * context and drop it, while the accessors hand theirs to the calling script.
 */
#include "js/jcontext/error_positions.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "js/engine/quickjs_extensions.h"
#include "js/jcontext/js_value.h"
#include "js/support/text_cut.h"

namespace zv::js {

namespace {

constexpr std::string_view frame_prefix = "  at ";
constexpr size_t uncaught_bytes = 127;

// Accepts only a text that is a decimal number from end to end: an empty text, trailing characters
// ("12a") and a value past 32 bits all give false.
bool parse_number(std::string_view digits, uint32_t& out) {
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
}

// "file:line:column" → frame; false for a frame whose position is unknown (an empty text).
bool parse_position(std::string_view text, ErrorFrame& frame) {
  // Searched from the right, because the file name may itself hold colons: "a:b.js:3:1" splits at
  // 8 and 6 into "a:b.js", 3 and 1. A colon at 0 is turned away first, as second - 1 would wrap
  // and search the whole text again.
  const size_t second = text.rfind(':');
  if (second == std::string_view::npos || second == 0) return false;
  const size_t first = text.rfind(':', second - 1);
  if (first == std::string_view::npos) return false;
  // A failure here can leave the line already written in the frame, so the caller must drop the
  // frame when the result is false.
  if (!parse_number(text.substr(first + 1, second - first - 1), frame.line) ||
      !parse_number(text.substr(second + 1), frame.column)) {
    return false;
  }
  frame.file = std::string(text.substr(0, first));
  return true;
}

std::string to_string(JSContext* context, JSValueConst value) {
  size_t length = 0;
  const char* text = JS_ToCStringLen(context, &length, value);
  if (text == nullptr) {
    // The conversion may have thrown; that error is not this report's.
    JsValue ignored(context, JS_GetException(context));
    return {};
  }
  std::string result(text, length);
  JS_FreeCString(context, text);
  return result;
}

// Gives an owned reference to the object, or the exception marker with a TypeError pending; the
// accessors return that marker to the engine as it is.
JsValue this_error(JSContext* context, JSValueConst this_value) {
  if (!JS_IsObject(this_value)) {
    return JsValue(context, JS_ThrowTypeError(context, "Argument 'this' is not an object."));
  }
  return JsValue(context, JS_DupValue(context, this_value));
}

// Getter magic: 0 lineNumber, 1 columnNumber, 2 fileName.
JSValue position_getter(JSContext* context, JSValueConst this_value, int, JSValueConst*,
                        int magic) {
  JsValue error = this_error(context, this_value);
  if (error.is_exception()) return error.release();
  const std::vector<ErrorFrame> frames = error_frames(context, error.get());
  // A read on Error.prototype itself or on an object without a stack text ends here as undefined,
  // not as an error.
  if (frames.empty()) return JS_UNDEFINED;
  switch (magic) {
    case 0:
      return JS_NewUint32(context, frames.front().line);
    case 1:
      return JS_NewUint32(context, frames.front().column);
    default:
      return JS_NewStringLen(context, frames.front().file.data(), frames.front().file.size());
  }
}

constexpr const char* position_names[] = {"lineNumber", "columnNumber", "fileName"};

JSValue position_setter(JSContext* context, JSValueConst this_value, int argc, JSValueConst* argv,
                        int magic) {
  JsValue error = this_error(context, this_value);
  if (error.is_exception()) return error.release();
  // The define call below takes over the reference it is given, even when it fails, while argv
  // stays the caller's; hence the duplicate.
  const JSValue value = argc > 0 ? JS_DupValue(context, argv[0]) : JS_UNDEFINED;
  // Defined on the object rather than set: an ordinary set would find the accessor on the
  // prototype and call this setter again without end. The own property then hides the getter for
  // this one error.
  if (JS_DefinePropertyValueStr(context, error.get(), position_names[magic], value,
                                JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE) < 0) {
    return JS_EXCEPTION;
  }
  return JS_UNDEFINED;
}

}  // namespace

std::vector<ErrorFrame> parse_stack_text(std::string_view stack) {
  std::vector<ErrorFrame> frames;
  while (!stack.empty()) {
    const size_t end = stack.find('\n');
    std::string_view line = stack.substr(0, end);
    stack = end == std::string_view::npos ? std::string_view() : stack.substr(end + 1);
    // Lines without the prefix, such as a message's, are passed over, and so are frames whose
    // position does not parse; the rest keep their order, innermost first.
    if (line.substr(0, frame_prefix.size()) != frame_prefix) continue;
    ErrorFrame frame;
    if (parse_position(line.substr(frame_prefix.size()), frame)) frames.push_back(std::move(frame));
  }
  return frames;
}

std::vector<ErrorFrame> error_frames(JSContext* context, JSValueConst error) {
  if (!JS_IsObject(error)) return {};
  // The engine's own property, read without running a getter of the script's.
  JSPropertyDescriptor descriptor;
  const JSAtom stack_atom = JS_NewAtom(context, "stack");
  const int found = JS_GetOwnProperty(context, &descriptor, error, stack_atom);
  JS_FreeAtom(context, stack_atom);
  if (found < 0) {
    JsValue ignored(context, JS_GetException(context));
    return {};
  }
  // Nothing was found, so the descriptor was not filled and there is nothing to free.
  if (found == 0) return {};
  // A filled descriptor hands over references to all three values; the wrappers free them on each
  // return below. If script made "stack" an accessor, the value is undefined and the error counts
  // as having no frames.
  JsValue value(context, descriptor.value);
  JsValue getter(context, descriptor.getter);
  JsValue setter(context, descriptor.setter);
  if (!JS_IsString(value.get())) return {};
  return parse_stack_text(to_string(context, value.get()));
}

// The inverse of parse_stack_text: app/index.js, 3 and 1 give "  at app/index.js:3:1", which
// parses back to the same frame.
std::string backtrace_text(const std::vector<ErrorFrame>& frames) {
  std::string text;
  for (const ErrorFrame& frame : frames) {
    if (!text.empty()) text += '\n';
    text += "  at ";
    text += frame.file;
    text += ':';
    text += std::to_string(frame.line);
    text += ':';
    text += std::to_string(frame.column);
  }
  return text;
}

bool install_error_accessors(JSContext* context) {
  JsValue global(context, JS_GetGlobalObject(context));
  JsValue error_class(context, JS_GetPropertyStr(context, global.get(), "Error"));
  JsValue prototype(context, JS_GetPropertyStr(context, error_class.get(), "prototype"));
  if (!JS_IsObject(prototype.get())) return false;
  // The magic number is both the index into position_names and the case in position_getter, so the
  // two must keep the same order.
  for (int magic = 0; magic < 3; ++magic) {
    const JSAtom atom = JS_NewAtom(context, position_names[magic]);
    const JSValue getter = JS_NewCFunctionMagic(context, position_getter, position_names[magic],
                                                0, JS_CFUNC_generic_magic, magic);
    const JSValue setter = JS_NewCFunctionMagic(context, position_setter, position_names[magic],
                                                1, JS_CFUNC_generic_magic, magic);
    // The getter and setter now belong to the property, also on failure, so only the atom is freed
    // here.
    const int defined = JS_DefinePropertyGetSet(context, prototype.get(), atom, getter, setter,
                                                JS_PROP_CONFIGURABLE);
    JS_FreeAtom(context, atom);
    if (defined < 0) return false;
  }
  return true;
}

ConsoleBacktrace::ConsoleBacktrace(const std::vector<ErrorFrame>& frames) {
  for (const ErrorFrame& frame : frames) {
    m_names.push_back(frame.file.c_str());
    m_lines.push_back(frame.line > 0 ? frame.line - 1 : 0);
    m_columns.push_back(frame.column > 0 ? frame.column - 1 : 0);
  }
  // The array pointers are taken only after the loop, since push_back may move the arrays while
  // they grow.
  m_backtrace = ZvBramoportBacktrace{static_cast<uint32_t>(m_names.size()), m_names.data(),
                                     m_lines.data(), m_columns.data()};
}

// A TypeError with the message "x" gives "Unhandled TypeError: x", and a thrown 5 gives "Unhandled
// exception: 5". Reading name and message can run the script's getters; one that throws counts as
// a missing property, so the name becomes "exception" or the message part is left out.
std::string format_uncaught(JSContext* context, JSValueConst value) {
  std::string text;
  if (JS_IsObject(value)) {
    JsValue name(context, JS_GetPropertyStr(context, value, "name"));
    if (name.is_exception()) JsValue ignored(context, JS_GetException(context));
    text = "Unhandled ";
    text += JS_IsUndefined(name.get()) || name.is_exception() ? std::string("exception")
                                                              : to_string(context, name.get());
    JsValue message(context, JS_GetPropertyStr(context, value, "message"));
    if (message.is_exception()) JsValue ignored(context, JS_GetException(context));
    if (!JS_IsUndefined(message.get()) && !message.is_exception()) {
      text += ": ";
      text += to_string(context, message.get());
    }
  } else {
    text = "Unhandled exception: " + to_string(context, value);
  }
  text.resize(utf8_prefix_length(text, uncaught_bytes));
  return text;
}

void console_line_here(JSContext* context, int32_t level, const char* text) {
  JSValue name_value = JS_UNDEFINED;
  uint32_t line = 0;
  uint32_t column = 0;
  // Index 0 is the innermost frame. The name comes back as a reference to free, which the wrapper
  // below does.
  if (context != nullptr &&
      zv_qjs_frame_position(context, 0, &name_value, &line, &column) != 0) {
    JsValue name(context, name_value);
    const std::string file = to_string(context, name.get());
    Zv_Bramoport_Console_Message(level, file.c_str(), line - 1, column - 1, true, text);
    return;
  }
  // Without a position the line and column are 0, one below the first (they wrap).
  Zv_Bramoport_Console_Message(level, "(null)", UINT32_MAX, UINT32_MAX, true, text);
}

void report_uncaught(JSContext* context, JSValueConst error) {
  const std::string text = format_uncaught(context, error);
  const std::vector<ErrorFrame> frames = error_frames(context, error);
  // Typical for a thrown value that is no object, such as a number or a string: it carries no
  // stack text.
  if (frames.empty()) {
    console_line_here(context, 4, text.c_str());
    return;
  }
  // It borrows the file names from frames, so both must stay in scope until the trace call
  // returns.
  const ConsoleBacktrace backtrace(frames);
  Zv_Bramoport_Console_Trace(2, backtrace.get(), true, text.c_str());
}

}  // namespace zv::js
