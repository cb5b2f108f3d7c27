// The scientific module: element-wise arithmetic, reductions, strides and ranges over
// Float32Arrays. Inputs are read in place; every array result is one new Float32Array.
// Arithmetic runs in double on the 32-bit inputs (numbers given as operands are first
// narrowed to 32-bit floats) and array elements are stored back as 32-bit floats.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "js/api/api_args.h"
#include "js/api/api_slots.h"
#include "js/api/api_util.h"
#include "js/api/api_version.h"
#include "js/api/magic_strings.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"
#include "js/util/float_arrays.h"
#include "js/util/util_entries.h"

namespace zv::js {

namespace {

JSValue* scientific_module_slot() {
  return static_cast<JSValue*>(Zv_JsAPI_Slot_Get(kzv_js_slot_scientific));
}

JSValue invalid(const char* text) {
  return Zv_JsAPI_Error(kzv_js_type_error, "Invalid argument: %s", text);
}

// One operand of an element-wise operation: an array's elements or one number.
struct Operand {
  const float* data = nullptr;
  // Has a meaning only when is_array is true.
  size_t count = 0;
  float number = 0;
  bool is_array = false;

  // A number answers the same value for each index, which lets binary run one loop for array and
  // number operands alike.
  double at(size_t i) const { return is_array ? data[i] : number; }
};

bool read_operand(JSValueConst value, Operand* out) {
  float* data = nullptr;
  if (Zv_JsAPI_Float32ArrayData(value, &data, &out->count)) {
    out->data = data;
    out->is_array = true;
    return true;
  }
  if (!JS_IsNumber(value)) return false;
  double number = 0;
  (void)JS_ToFloat64(api_context(), &number, value);
  // Narrowing makes a number act as if it had come from a Float32Array: sub of [16777216] and
  // 16777217 gives 0, not -1, because 16777217 has no 32-bit form and becomes 16777216.
  out->number = static_cast<float>(number);
  return true;
}

enum class Binary { add, sub, mul, div };

// Operand order matters even when one side is a number: sub(10, [1, 2]) gives [9, 8], and div(1,
// [2, 4]) gives [0.5, 0.25].
template <Binary Op>
JSValue binary(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  if (argc != 2) return invalid("Expected exactly 2 arguments");
  Operand left;
  Operand right;
  if (!read_operand(argv[0], &left) || !read_operand(argv[1], &right)) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Argument is not a %s", "Float32Array or number");
  }
  // A number fits an array of any length, so lengths are compared only between two arrays. Two
  // empty arrays pass and give an empty result.
  if (left.is_array && right.is_array && left.count != right.count) {
    return invalid("Both array arguments must have the same length");
  }
  if (!left.is_array && !right.is_array) return invalid("Both arguments cannot be numbers");
  const size_t count = left.is_array ? left.count : right.count;
  float* out = nullptr;
  JSValue result = new_float32_array(count, &out);
  if (JS_IsException(result)) return result;
  for (size_t i = 0; i < count; ++i) {
    const double a = left.at(i);
    const double b = right.at(i);
    double value = 0;
    if constexpr (Op == Binary::add) value = a + b;
    if constexpr (Op == Binary::sub) value = a - b;
    if constexpr (Op == Binary::mul) value = a * b;
    if constexpr (Op == Binary::div) value = a / b;
    out[i] = static_cast<float>(value);
  }
  return result;
}

// The one Float32Array argument of a unary method or a reduction.
bool single_array(int argc, JSValueConst* argv, const float** data, size_t* count,
                  JSValue* error) {
  // On false the caller must return *error; on true *data points into the argument's own elements.
  if (argc != 1) {
    *error = invalid("Expected exactly 1 argument");
    return false;
  }
  float* elements = nullptr;
  if (!Zv_JsAPI_Float32ArrayData(argv[0], &elements, count)) {
    *error = Zv_JsAPI_Error(kzv_js_type_error, "Argument is not a %s", "Float32Array");
    return false;
  }
  *data = elements;
  return true;
}

enum class Unary { abs, square, sqrt };

template <Unary Op>
JSValue unary(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  const float* data = nullptr;
  size_t count = 0;
  JSValue error = JS_UNDEFINED;
  if (!single_array(argc, argv, &data, &count, &error)) return error;
  float* out = nullptr;
  JSValue result = new_float32_array(count, &out);
  if (JS_IsException(result)) return result;
  for (size_t i = 0; i < count; ++i) {
    const double x = data[i];
    double value = 0;
    if constexpr (Op == Unary::abs) value = std::fabs(x);
    if constexpr (Op == Unary::square) value = x * x;
    // A negative input gives NaN, not an error.
    if constexpr (Op == Unary::sqrt) value = std::sqrt(x);
    out[i] = static_cast<float>(value);
  }
  return result;
}

enum class Reduce { sum, mean, variance, std, min, max, argmin, argmax };

// The index of the first minimum (or maximum); the first NaN met is the answer.
template <bool Greater>
size_t best_index(const float* data, size_t count) {
  // A leading NaN must end the search here: as best_value it would fail every comparison and be
  // replaced by the next element. The 0 for an empty array is a placeholder that reduce avoids by
  // testing count first.
  if (count == 0 || std::isnan(data[0])) return 0;
  size_t best = 0;
  float best_value = data[0];
  for (size_t i = 1; i < count; ++i) {
    const float x = data[i];
    // One test per element: a NaN fails every comparison, so it lands here with the winners.
    if (Greater ? !(x <= best_value) : !(x >= best_value)) {
      // Equal values do not get here, so the first of them wins: the minimum of [3, 1, 1] is at
      // index 1.
      if (std::isnan(x)) return i;
      best = i;
      best_value = x;
    }
  }
  return best;
}

// Population variance: the divisor is count, not count - 1. For [1, 2, 3, 4] the mean is 2.5, the
// squares add up to 5 and the result is 1.25. count must not be 0.
double squared_deviation_mean(const float* data, size_t count) {
  // The mean is rounded to 32 bits before the deviations are taken; keeping it in double could
  // change the results of variance and std.
  const auto mean = static_cast<float>(sum_of(data, count) / static_cast<double>(count));
  double total = 0;
  for (size_t i = 0; i < count; ++i) {
    const double deviation = data[i] - static_cast<double>(mean);
    total += deviation * deviation;
  }
  return total / static_cast<double>(count);
}

// An empty array is not an error: mean, variance, std, argmin and argmax give NaN, min gives
// Infinity and max gives -Infinity.
template <Reduce Op>
JSValue reduce(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  const float* data = nullptr;
  size_t count = 0;
  JSValue error = JS_UNDEFINED;
  if (!single_array(argc, argv, &data, &count, &error)) return error;
  const double nan = std::nan("");
  const auto n = static_cast<double>(count);
  double value = 0;
  if constexpr (Op == Reduce::sum) value = sum_of(data, count);
  if constexpr (Op == Reduce::mean) value = count == 0 ? nan : sum_of(data, count) / n;
  if constexpr (Op == Reduce::variance) value = count == 0 ? nan : squared_deviation_mean(data, count);
  if constexpr (Op == Reduce::std) {
    value = count == 0 ? nan : std::sqrt(squared_deviation_mean(data, count));
  }
  if constexpr (Op == Reduce::argmin || Op == Reduce::argmax) {
    value = count == 0 ? nan : static_cast<double>(best_index<Op == Reduce::argmax>(data, count));
  }
  if constexpr (Op == Reduce::min) {
    value = count == 0 ? INFINITY : data[best_index<false>(data, count)];
  }
  if constexpr (Op == Reduce::max) {
    value = count == 0 ? -INFINITY : data[best_index<true>(data, count)];
  }
  return JS_NewFloat64(context, value);
}

// Copies every step-th element; a negative step starts at the last one and walks back. For length
// 5 and step -2, count is (5 + 1) / 2 = 3 and first is 4, so elements 4, 2 and 0 are taken.
JSValue stride(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  float* data = nullptr;
  size_t length = 0;
  if (argc < 1 || !Zv_JsAPI_Float32ArrayData(argv[0], &data, &length)) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Argument at index %u is not a %s", 0u,
                          "Float32Array");
  }
  int64_t step = 1;
  if (argc >= 2 && !JS_IsUndefined(argv[1])) {
    if (!JS_IsNumber(argv[1])) {
      return Zv_JsAPI_Error(kzv_js_type_error, "Argument at index %u is not a %s", 1u, "Number");
    }
    double given = 0;
    (void)JS_ToFloat64(api_context(), &given, argv[1]);
    const auto whole = static_cast<double>(length);
    // A step longer than the array takes its first element only, like one of its length.
    double truncated = std::isinf(given) ? std::copysign(whole, given) : std::trunc(given);
    // The test runs on the truncated value, so 0.5 is refused like 0; a zero step would divide by
    // zero below.
    if (std::isnan(given) || truncated == 0) {
      return Zv_JsAPI_Error(kzv_js_type_error, "Argument at index %u is invalid: %s", 1u,
                            "Stride value is invalid.");
    }
    // Bounding the step keeps the cast to int64_t in range without changing the result: for length
    // 3 and step 1000 the step becomes 4 and count is (3 + 3) / 4 = 1. With an empty array it
    // becomes 1 or -1, so the division still works.
    if (std::fabs(truncated) > whole) truncated = std::copysign(whole + 1, truncated);
    step = static_cast<int64_t>(truncated);
  }
  const auto magnitude = static_cast<size_t>(step < 0 ? -step : step);
  const size_t count = (length + magnitude - 1) / magnitude;
  float* out = nullptr;
  JSValue result = new_float32_array(count, &out);
  if (JS_IsException(result)) return result;
  // For an empty array and a negative step this is -1, but count is 0 then and nothing is read.
  const int64_t first = step < 0 ? static_cast<int64_t>(length) - 1 : 0;
  for (size_t k = 0; k < count; ++k) {
    out[k] = data[first + static_cast<int64_t>(k) * step];
  }
  return result;
}

int sign_of(double value) { return value > 0 ? 1 : value < 0 ? -1 : 0; }

JSValue range(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  double start = 0;
  double stop = 0;
  double step = 1;
  const ZvJsArgSpec specs[] = {{&start, kzv_js_arg_double, 0, 0, nullptr},
                               {&stop, kzv_js_arg_double, 1, 0, nullptr},
                               {&step, kzv_js_arg_double, 1, 0, nullptr}};
  if (JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 3, false); JS_IsException(error)) {
    return error;
  }
  // A lone argument is the end, not the start: range(3) gives 0, 1, 2.
  if (argc == 1) {
    stop = start;
    start = 0;
  }
  if (step == 0) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Argument at index %u is invalid: %s", 2u,
                          "Step argument must not be zero");
  }
  const double span = stop - start;
  const double quotient = span / step;
  // A step that points from start towards stop gives at least one element, even where the quotient
  // underflows to 0. Otherwise the minimum is 0: range(0, 5, -1) has quotient -5 and is empty.
  // range(0, 1, 0.3) has quotient 3.33, which rounds up to 4 elements: 0, 0.3, 0.6 and 0.9.
  const double floor_count = sign_of(step) == sign_of(span) ? 1 : 0;
  // NaN must survive the maximum: a NaN stop or step cannot give a length.
  const double count = std::isnan(quotient) ? quotient : std::ceil(std::max(floor_count, quotient));
  // A stop of Infinity with a step of 1 ends here, as its quotient is infinite.
  if (!std::isfinite(count)) return invalid("Cannot compute length");
  float* out = nullptr;
  JSValue result = new_float32_array(count, &out);
  if (JS_IsException(result)) return result;
  const auto elements = static_cast<size_t>(count);
  // Written apart from the loop because an infinite step times 0 would be NaN.
  if (elements > 0) out[0] = static_cast<float>(start);
  for (size_t i = 1; i < elements; ++i) {
    // Each element is computed from start, so rounding errors do not add up along the array.
    out[i] = static_cast<float>(start + step * static_cast<double>(i));
  }
  return result;
}

JSValue scientific_nothing(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

}  // namespace

}  // namespace zv::js

using namespace zv::js;

// Must run before Get. The slot holds undefined at first, which Get takes as a module object not
// built yet; only the prototype is made here.
void Zv_JsApi_Scientific_Init(uint32_t) {
  auto* slot = static_cast<JSValue*>(Zv_JsAPI_Slot_Alloc(kzv_js_slot_scientific, sizeof(JSValue)));
  if (slot == nullptr) return;
  *slot = JS_UNDEFINED;
  JSContext* context = api_context();
  JsValue prototype(context, Zv_JsAPI_DefineHiddenClass(magic("Scientific"), &scientific_nothing));
  if (!JS_IsObject(prototype.get())) return;
  const JSValueConst target = prototype.get();
  (void)Zv_JsAPI_DefineFunction(target, magic("add"), &binary<Binary::add>);
  (void)Zv_JsAPI_DefineFunction(target, magic("sub"), &binary<Binary::sub>);
  (void)Zv_JsAPI_DefineFunction(target, magic("mul"), &binary<Binary::mul>);
  (void)Zv_JsAPI_DefineFunction(target, magic("div"), &binary<Binary::div>);
  (void)Zv_JsAPI_DefineFunction(target, magic("square"), &unary<Unary::square>);
  (void)Zv_JsAPI_DefineFunction(target, magic("sum"), &reduce<Reduce::sum>);
  (void)Zv_JsAPI_DefineFunction(target, magic("mean"), &reduce<Reduce::mean>);
  (void)Zv_JsAPI_DefineFunction(target, magic("std"), &reduce<Reduce::std>);
  (void)Zv_JsAPI_DefineFunction(target, magic("argmin"), &reduce<Reduce::argmin>);
  (void)Zv_JsAPI_DefineFunction(target, magic("argmax"), &reduce<Reduce::argmax>);
  (void)Zv_JsAPI_DefineFunction(target, magic("stride"), &stride);
  (void)Zv_JsAPI_DefineFunction(target, magic("range"), &range);
  // The variance took its full name with 5.1.0; older apps keep `var`.
  const ZvJsApiVersion full_name{5, 1, 0, {}};
  const uint16_t variance_name =
      Zv_JsAPI_Version_IsSupportedByApp(&full_name) ? magic("variance") : magic("var");
  (void)Zv_JsAPI_DefineFunction(target, variance_name, &reduce<Reduce::variance>);
  // Names the API's table does not hold.
  define_named_function(target, "abs", &unary<Unary::abs>);
  define_named_function(target, "sqrt", &unary<Unary::sqrt>);
  define_named_function(target, "min", &reduce<Reduce::min>);
  define_named_function(target, "max", &reduce<Reduce::max>);
}

// Builds the object on the first call and keeps it in the slot, so later calls give the same
// object. A failed construction is not stored, and the next call tries again.
JSValue Zv_JsApi_Scientific_Get(uint32_t) {
  JSValue* slot = scientific_module_slot();
  if (!ZV_PORT_ASSERT(slot != nullptr)) return JS_UNDEFINED;
  if (JS_IsUndefined(*slot)) {
    JSValue made = Zv_JsAPI_ConstructHidden(magic("Scientific"), nullptr, 0);
    if (JS_IsException(made)) return made;
    *slot = made;
  }
  // The slot keeps its own reference; the caller gets another one and must free it.
  return JS_DupValue(api_context(), *slot);
}

void Zv_JsApi_Scientific_Deinit(uint32_t) {
  JSValue* slot = scientific_module_slot();
  if (slot != nullptr && !JS_IsUndefined(*slot)) {
    JS_FreeValue(api_context(), *slot);
    *slot = JS_UNDEFINED;
  }
  Zv_JsAPI_Slot_Free(kzv_js_slot_scientific);
}
