#pragma once
// What the numeric modules share: new Float32Arrays made by the engine, the double-precision
// sum they all use, and methods under names outside the API's name table. App thread only.

#include <cstddef>

#include "quickjs.h"

namespace zv::js {

// A new Float32Array of `count` zeroed elements and its storage in `out_data`; the engine's
// error (a RangeError for a length it cannot make) as JS_EXCEPTION.
JSValue new_float32_array(double count, float** out_data);

// The elements' sum, accumulated in double from 0.
inline double sum_of(const float* data, size_t count) {
  double total = 0;
  for (size_t i = 0; i < count; ++i) total += data[i];
  return total;
}

// A method on `object` as Zv_JsAPI_DefineFunction makes one, for a name given as text.
void define_named_function(JSValueConst object, const char* name, JSCFunction* function);

}  // namespace zv::js
