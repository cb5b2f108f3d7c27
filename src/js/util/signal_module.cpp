// The scientific/signal module: LinearFilter, an IIR/FIR filter in transposed direct form II
// whose state persists between updates. Coefficients are normalised by a[0] once; arithmetic
// runs in double and the state and the output are stored as 32-bit floats.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "js/api/api_slots.h"
#include "js/api/api_util.h"
#include "js/api/magic_strings.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"
#include "js/util/float_arrays.h"
#include "js/util/util_entries.h"

// b and a hold n values each and z holds n - 1. n stays 0 until configure has succeeded, and
// filter_of refuses a filter with 0.
struct ZvJsLinearFilter {
  float* b;
  float* a;
  float* z;
  uint32_t n;
};

namespace zv::js {

namespace {

JSValue* signal_module_slot() {
  return static_cast<JSValue*>(Zv_JsAPI_Slot_Get(kzv_js_slot_signal));
}

// Serves as the release hook in filter_info; construct calls it directly only when no object took
// the filter.
void release_filter(void* native) {
  auto* filter = static_cast<ZvJsLinearFilter*>(native);
  if (filter == nullptr) return;
  Zv_Bramoport_Free(filter->b);
  filter->b = nullptr;
  Zv_Bramoport_Free(filter->a);
  filter->a = nullptr;
  Zv_Bramoport_Free(filter->z);
  filter->z = nullptr;
  Zv_Bramoport_Free(filter);
}

constexpr ZvJsNativeInfo filter_info = {"LinearFilter", &release_filter};

// The zeros matter: they pad the shorter coefficient list and are the starting state when no zi is
// given.
float* zeroed_floats(size_t count) {
  // One element at least, so that an empty state is still a block of its own.
  const size_t bytes = (count == 0 ? 1 : count) * sizeof(float);
  auto* block = static_cast<float*>(Zv_Bramoport_Malloc(bytes));
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

JSValue index_not(uint32_t index, const char* what) {
  return Zv_JsAPI_Error(kzv_js_type_error, "Argument at index %u is not a %s", index, what);
}

JSValue index_invalid(uint32_t index, const char* what) {
  return Zv_JsAPI_Error(kzv_js_type_error, "Argument at index %u is invalid: %s", index, what);
}

// The filter `this` carries. A filter whose construction did not finish has no coefficients
// and is refused like any other object.
ZvJsLinearFilter* filter_of(JSValueConst this_value) {
  void* native = nullptr;
  if (!Zv_JsAPI_HasNativeInfo(this_value, &native, &filter_info) || native == nullptr) {
    return nullptr;
  }
  auto* filter = static_cast<ZvJsLinearFilter*>(native);
  return filter->n == 0 || filter->b == nullptr || filter->a == nullptr || filter->z == nullptr
             ? nullptr
             : filter;
}

JSValue not_a_filter() {
  return Zv_JsAPI_Error(kzv_js_type_error, "Argument is not a %s", "LinearFilter");
}

// Fills the filter from the arguments; undefined, or the error to throw.
JSValue configure(ZvJsLinearFilter* filter, int argc, JSValueConst* argv) {
  float* b = nullptr;
  float* a = nullptr;
  size_t b_count = 0;
  size_t a_count = 0;
  if (argc < 1 || !Zv_JsAPI_Float32ArrayData(argv[0], &b, &b_count)) {
    return index_not(0, "Float32Array");
  }
  if (argc < 2 || !Zv_JsAPI_Float32ArrayData(argv[1], &a, &a_count)) {
    return index_not(1, "Float32Array");
  }
  // Every coefficient is divided by a[0], so it must exist and not be 0. NaN passes this test, as
  // it compares unequal to 0, and is caught by the next one.
  if (a_count == 0 || a[0] == 0) return index_invalid(1, "a[0] cannot be zero or empty");
  if (!std::isfinite(a[0])) return index_invalid(1, "a[0] must be finite");
  // a_count is at least 1 here, so n is too, and n - 1 below cannot wrap.
  const size_t n = b_count > a_count ? b_count : a_count;
  if (n > UINT32_MAX) return Zv_JsAPI_ErrorOutOfMemory("Couldn't create LinearFilter state");
  filter->b = zeroed_floats(n);
  filter->a = zeroed_floats(n);
  filter->z = zeroed_floats(n - 1);
  // On an error the blocks already made stay in the filter, which its object owns, so they are not
  // freed here.
  if (filter->b == nullptr || filter->a == nullptr || filter->z == nullptr) {
    return Zv_JsAPI_ErrorOutOfMemory("Couldn't create LinearFilter state");
  }
  // With b = [2] and a = [2, -1] the gain is 2 and n is 2: filter->b becomes [1, 0] and filter->a
  // becomes [1, -0.5]. filter->a[0] is always 1 afterwards, so update does not multiply by it.
  const double gain = a[0];
  for (size_t i = 0; i < b_count; ++i) filter->b[i] = static_cast<float>(b[i] / gain);
  for (size_t i = 0; i < a_count; ++i) filter->a[i] = static_cast<float>(a[i] / gain);
  if (argc > 2) {
    float* zi = nullptr;
    size_t zi_count = 0;
    if (!Zv_JsAPI_Float32ArrayData(argv[2], &zi, &zi_count)) return index_not(2, "Float32Array");
    // zi must match z in length and is copied as given, without division by the gain.
    if (zi_count != n - 1) return index_invalid(2, "zi has incorrect length");
    if (zi_count > 0) std::memcpy(filter->z, zi, zi_count * sizeof(float));
  }
  // Only a fully built filter counts as one.
  filter->n = static_cast<uint32_t>(n);
  return JS_UNDEFINED;
}

JSValue construct(JSContext* context, JSValueConst this_value, int argc, JSValueConst* argv) {
  if (!JS_IsObject(this_value)) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Constructor %s requires 'new'", "LinearFilter");
  }
  auto* filter = static_cast<ZvJsLinearFilter*>(Zv_Bramoport_Malloc(sizeof(ZvJsLinearFilter)));
  if (filter == nullptr) return Zv_JsAPI_ErrorOutOfMemory("Couldn't create LinearFilter");
  *filter = ZvJsLinearFilter{};
  // The object of the filter kind takes the prototype new.target gave `this`.
  JsValue prototype(context, JS_GetPrototype(context, this_value));
  JsValue object(context, Zv_JsAPI_CreateNativeObject(&filter_info, prototype.get(), filter));
  if (object.is_exception()) {
    // No object took the filter, so it must be freed here.
    release_filter(filter);
    return object.release();
  }
  // From here the object owns the filter; a failure below leaves it unreachable.
  JSValue error = configure(filter, argc, argv);
  if (JS_IsException(error)) return error;
  return object.release();
}

// Leaves z ready for the next call, so a signal fed in pieces gives the same output as in one
// array. With b = [1, 0], a = [1, -0.5] and zero state, input [1, 1] gives y = 1 and z[0] = 0.5,
// then y = 1 + 0.5 = 1.5 and z[0] = 0.75; the next call starts from 0.75.
JSValue update(JSContext*, JSValueConst this_value, int argc, JSValueConst* argv) {
  ZvJsLinearFilter* filter = filter_of(this_value);
  if (filter == nullptr) return not_a_filter();
  float* x = nullptr;
  size_t count = 0;
  if (argc < 1 || !Zv_JsAPI_Float32ArrayData(argv[0], &x, &count)) {
    return index_not(0, "Float32Array");
  }
  float* out = nullptr;
  // Allocated before the loop touches z, so a failure here leaves the state as it was.
  JSValue result = new_float32_array(static_cast<double>(count), &out);
  if (JS_IsException(result)) return result;
  const uint32_t n = filter->n;
  const float* b = filter->b;
  const float* a = filter->a;
  float* z = filter->z;
  for (size_t i = 0; i < count; ++i) {
    const double sample = x[i];
    // y stays in double for the feedback terms below; only the stored output is narrowed.
    double y = b[0] * sample;
    if (n > 1) y += z[0];
    // Going upwards reads z[j + 1] before it is overwritten. The bound is written as j + 2 < n
    // because n - 2 would wrap for n = 1.
    for (uint32_t j = 0; j + 2 < n; ++j) {
      z[j] = static_cast<float>(b[j + 1] * sample + z[j + 1] - a[j + 1] * y);
    }
    if (n > 1) z[n - 2] = static_cast<float>(b[n - 1] * sample - a[n - 1] * y);
    out[i] = static_cast<float>(y);
  }
  return result;
}

// Which picks b (0), a (1) or z (2). The result is a copy, so a script that writes into it does
// not change the filter. b and a come back divided by the gain and padded to n, not as they were
// passed in.
template <int Which>
JSValue copy_of(JSContext*, JSValueConst this_value, int, JSValueConst*) {
  ZvJsLinearFilter* filter = filter_of(this_value);
  if (filter == nullptr) return not_a_filter();
  const float* source = Which == 0 ? filter->b : Which == 1 ? filter->a : filter->z;
  const size_t count = Which == 2 ? filter->n - 1 : filter->n;
  float* out = nullptr;
  JSValue result = new_float32_array(static_cast<double>(count), &out);
  if (JS_IsException(result)) return result;
  if (count > 0) std::memcpy(out, source, count * sizeof(float));
  return result;
}

JSValue signal_nothing(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

}  // namespace

}  // namespace zv::js

using namespace zv::js;

void Zv_JsApi_Signal_Init(uint32_t) {
  auto* slot = static_cast<JSValue*>(Zv_JsAPI_Slot_Alloc(kzv_js_slot_signal, sizeof(JSValue)));
  if (slot == nullptr) return;
  *slot = JS_UNDEFINED;
  JSContext* context = api_context();
  JsValue prototype(context,
                    Zv_JsAPI_DefineHiddenClass(magic("scientific/signal"), &signal_nothing));
  if (!JS_IsObject(prototype.get())) return;
  // LinearFilter is defined on the module's prototype, so scripts reach it through the module
  // object.
  JsValue filter_prototype(
      context, Zv_JsAPI_DefineClass(prototype.get(), magic("LinearFilter"), &construct));
  if (!JS_IsObject(filter_prototype.get())) return;
  (void)Zv_JsAPI_DefineFunction(filter_prototype.get(), magic("update"), &update);
  Zv_JsAPI_DefineAccessor(filter_prototype.get(), magic("b"), &copy_of<0>, nullptr);
  Zv_JsAPI_DefineAccessor(filter_prototype.get(), magic("a"), &copy_of<1>, nullptr);
  Zv_JsAPI_DefineAccessor(filter_prototype.get(), magic("z"), &copy_of<2>, nullptr);
}

// The module object is built on the first call and then shared; each successful call adds a
// reference that the caller must free.
JSValue Zv_JsApi_Signal_Get(uint32_t) {
  JSValue* slot = signal_module_slot();
  if (!ZV_PORT_ASSERT(slot != nullptr)) return JS_UNDEFINED;
  if (JS_IsUndefined(*slot)) {
    JSValue made = Zv_JsAPI_ConstructHidden(magic("scientific/signal"), nullptr, 0);
    if (JS_IsException(made)) return made;
    *slot = made;
  }
  return JS_DupValue(api_context(), *slot);
}

// The slot's own reference must go before the slot that holds it.
void Zv_JsApi_Signal_Deinit(uint32_t) {
  JSValue* slot = signal_module_slot();
  if (slot != nullptr && !JS_IsUndefined(*slot)) {
    JS_FreeValue(api_context(), *slot);
    *slot = JS_UNDEFINED;
  }
  Zv_JsAPI_Slot_Free(kzv_js_slot_signal);
}
