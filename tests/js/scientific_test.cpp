// The scientific and scientific/signal modules on the fake app thread: element-wise
// arithmetic, reductions, strides and ranges from tables of expressions and the texts they
// print, the argument errors, where results are rounded to 32-bit floats and where double
// precision (not anything wider) is kept, the name the variance has per API version, and
// LinearFilter's state across updates.

#include <string>
#include <vector>

#include "support/js/api_fixture.h"

namespace zv::test {
namespace {

using Lines = std::vector<std::string>;

// Feeds short expressions to the scientific modules and compares the printed text, error messages
// included. Each body runs behind this prelude, which loads both modules and defines F() to build
// operands, out() to print a value as a string, and fails() to print the error a function throws.
// run_body() joins the two and strips the source positions, so the tables hold bare results. Tests
// run at API 6 unless they restart the engine.
constexpr const char* scientific_prelude =
    "var sci = require('scientific');\n"
    "var signal = require('scientific/signal');\n"
    "function F(v) { return new Float32Array(v); }\n"
    "function out(v) { console.log(String(v)); }\n"
    "function fails(f) { try { f(); out('no error'); } catch (e) { out(e.name + ': ' + "
    "e.message); } }\n";

class Scientific : public ApiTest {
 protected:
  void SetUp() override { start_engine(true, api(6)); }

  // Removes the position before the first "> ": "app/index.js:1:1> 2,3,4" has its mark at 16 and
  // is kept from 18 on. A "> " later in the printed text stays. When nothing was printed after the
  // mark, the result is an empty string, which the rows for empty arrays expect.
  Lines run_body(const std::string& body) {
    Lines lines = run(std::string(scientific_prelude) + body);
    for (std::string& line : lines) {
      const size_t mark = line.find("> ");
      if (mark != std::string::npos && line.starts_with("app/")) line = line.substr(mark + 2);
    }
    return lines;
  }
};

// The printed text is what String() makes of the value, so an array shows as its elements joined
// by commas and an empty one as "". For errors it is the name, a colon and the message.
struct Row {
  const char* expression;
  const char* printed;
};

// Variance divides by the number of elements: for 1, 2, 3, 4 the squared deviations sum to 5,
// giving 1.25. Equal extremes report the first index, and a NaN wins both min and argmin. A
// negative stride starts from the last element, and a fraction is cut off, so 2.9 steps by 2.
// Ranges leave out their stop, and the default step does not turn negative, so range(5, 0) is
// empty.
TEST_F(Scientific, MethodsGiveTheirResults) {
  const Row rows[] = {
      {"sci.add(F([1, 2, 3]), 1)", "2,3,4"},
      {"sci.sub(10, F([1, 2, 3]))", "9,8,7"},
      {"sci.mul(F([1, 2, 3]), F([4, 5, 6]))", "4,10,18"},
      {"sci.div(F([1, 4]), 2)", "0.5,2"},
      {"sci.add(F([]), 3)", ""},
      {"sci.abs(F([-1.5, 2]))", "1.5,2"},
      {"sci.square(F([-3]))", "9"},
      {"sci.sqrt(F([4, -1]))", "2,NaN"},
      {"sci.sum(F([1, 2, 3.5]))", "6.5"},
      {"sci.mean(F([1, 2, 3, 4]))", "2.5"},
      {"sci.variance(F([1, 2, 3, 4]))", "1.25"},
      {"sci.std(F([1, 2, 3, 4])) === Math.sqrt(1.25)", "true"},
      {"[sci.mean(F([])), sci.variance(F([])), sci.std(F([]))]", "NaN,NaN,NaN"},
      {"[sci.sum(F([])), sci.min(F([])), sci.max(F([]))]", "0,Infinity,-Infinity"},
      {"[sci.argmin(F([])), sci.argmax(F([]))]", "NaN,NaN"},
      {"sci.argmax(F([1, 3, 3]))", "1"},
      {"sci.argmin(F([2, NaN, 0]))", "1"},
      {"[sci.min(F([2, NaN, 0])), sci.min(F([2, -1, 0])), sci.max(F([2, 7, 7]))]",
       "NaN,-1,7"},
      {"sci.stride(F([0, 1, 2, 3, 4]), 2)", "0,2,4"},
      {"sci.stride(F([0, 1, 2, 3, 4]), -2)", "4,2,0"},
      {"sci.stride(F([0, 1, 2, 3, 4]), 2.9)", "0,2,4"},
      {"sci.stride(F([0, 1, 2, 3, 4]), Infinity)", "0"},
      {"sci.stride(F([0, 1, 2, 3, 4]), -Infinity)", "4"},
      {"sci.stride(F([0, 1, 2, 3, 4]), 1e300)", "0"},
      {"sci.stride(F([0, 1, 2]))", "0,1,2"},
      {"sci.stride(F([]), 3)", ""},
      {"sci.range(5)", "0,1,2,3,4"},
      {"sci.range(0, 1, 0.25)", "0,0.25,0.5,0.75"},
      {"sci.range(5, 0)", ""},
      {"sci.range(5, 0, -2)", "5,3,1"},
      {"sci.range(2, 2)", ""},
      {"sci.range(0, 0.5, 1)", "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expression);
    EXPECT_EQ(run_body(std::string("out(") + row.expression + ");"), Lines{row.printed});
  }
}

// Strings are not converted to numbers, and plain or 64-bit arrays do not pass for Float32Array. A
// stride of 0.5 is invalid although 2.9 is accepted, since cutting the fraction off leaves 0. An
// infinite stride is refused for an empty array, though it works on one with elements. In range(),
// a length that is NaN or infinite gives the module's TypeError, while one that is finite but too
// large gives a RangeError.
TEST_F(Scientific, BadArgumentsThrowTheirErrors) {
  const Row rows[] = {
      {"sci.add(1, 2)", "TypeError: Invalid argument: Both arguments cannot be numbers"},
      {"sci.add(F([1, 2]), F([1, 2, 3]))",
       "TypeError: Invalid argument: Both array arguments must have the same length"},
      {"sci.add(F([1]), 1, 2)", "TypeError: Invalid argument: Expected exactly 2 arguments"},
      {"sci.mul(F([1]), '2')", "TypeError: Argument is not a Float32Array or number"},
      {"sci.sub(new Float64Array([1]), 1)", "TypeError: Argument is not a Float32Array or number"},
      {"sci.sqrt()", "TypeError: Invalid argument: Expected exactly 1 argument"},
      {"sci.sum([1, 2])", "TypeError: Argument is not a Float32Array"},
      {"sci.stride([1])", "TypeError: Argument at index 0 is not a Float32Array"},
      {"sci.stride(F([1, 2]), 0.5)",
       "TypeError: Argument at index 1 is invalid: Stride value is invalid."},
      {"sci.stride(F([1, 2]), NaN)",
       "TypeError: Argument at index 1 is invalid: Stride value is invalid."},
      {"sci.stride(F([]), Infinity)",
       "TypeError: Argument at index 1 is invalid: Stride value is invalid."},
      {"sci.stride(F([1]), '2')", "TypeError: Argument at index 1 is not a Number"},
      {"sci.range(0, 4, 0)",
       "TypeError: Argument at index 2 is invalid: Step argument must not be zero"},
      {"sci.range(0, NaN)", "TypeError: Invalid argument: Cannot compute length"},
      {"sci.range(0, 1, NaN)", "TypeError: Invalid argument: Cannot compute length"},
      {"sci.range(0, Infinity)", "TypeError: Invalid argument: Cannot compute length"},
      {"sci.range(0, 1e300, 1)", "RangeError: invalid array index"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expression);
    // The expression is wrapped in a function so that it runs inside the try of fails(). A row
    // that does not throw prints "no error" and so cannot match.
    EXPECT_EQ(run_body(std::string("fails(function() { return ") + row.expression + "; });"),
              Lines{row.printed});
  }
}

// Operand numbers and stored elements are 32-bit floats; sums and the operations themselves
// run in double, neither in float nor in anything wider (the 80-bit format would keep
// 2^53 + 2 below).
TEST_F(Scientific, RoundsTo32BitFloatsAndComputesInDouble) {
  // For the first line, count in steps of 2^-23, the spacing of floats just above 1. The element
  // is 0.375 of a step and the number exceeds 1 by 0.25. Narrowing drops the 0.25, and 0.375
  // rounds down to 1; kept whole, the sum of 0.625 would round up. In the third, 2^24 + 1 is no
  // float and would fall back to 2^24 at each addition, where double reaches 16777218.
  EXPECT_EQ(run_body(
                // The number operand is narrowed first: 1 + 2^-25 becomes 1, and 1 + 0.75 ulp
                // rounds back to 1 (with the number kept whole it would round up).
                "out(sci.add(F([3 * Math.pow(2, -26)]), 1 + Math.pow(2, -25))[0] === 1);\n"
                // Elements are read as the floats they hold.
                "out(sci.sum(F([0.1])) === Math.fround(0.1));\n"
                // Sums in double: float accumulation would stop at 2^24.
                "out(sci.sum(F([16777216, 1, 1])));\n"
                // ...and not wider: 2^53 + 1 + 1 stays 2^53 in double.
                "out(sci.sum(F([Math.pow(2, 53), 1, 1])) === Math.pow(2, 53));\n"
                // The variance's mean is a float before the deviations are summed.
                "var m = Math.fround(1 / 3);\n"
                "var v = sci.variance(F([0, 0, 1]));\n"
                "out(v === (m * m + m * m + (1 - m) * (1 - m)) / 3 && v !== 2 / 9);\n"
                // Range elements: start + step * i in double, then a float.
                "out(sci.range(0, 1, 0.1)[3] === Math.fround(0.1 * 3));"),
            (Lines{"true", "true", "16777218", "true", "true", "true"}));
}

// Asking for the type of both names shows that the old one goes away in 5.1 when the new one
// arrives.
TEST_F(Scientific, VarianceIsNamedVarBeforeApi5Point1) {
  const struct {
    ZvJsApiVersion version;
    const char* printed;
  } rows[] = {{api(5, 0), "function,undefined"}, {api(5, 1), "undefined,function"}};
  for (const auto& row : rows) {
    restart_engine(row.version);
    EXPECT_EQ(run_body("out([typeof sci.var, typeof sci.variance]);\n"),
              Lines{row.printed});
  }
  // At API 3 the module is absent. The prelude loads it outside any try and would throw before the
  // body ran, so this calls run() directly, and the expected line keeps its source position.
  restart_engine(api(3));
  EXPECT_EQ(run("try { require('scientific'); } catch (e) { console.log(e.message); }"),
            Lines{"app/index.js:1:1> Cannot find module 'scientific'"});
}

// Coefficients are divided by a[0]: b = 1 with a = 2 is shown as 0.5 and 1. The state z has one
// element fewer than the longer coefficient array, so that filter has none. The moving sum ends
// its first update holding 3, which the next update gives out for an input of 0. The pole starts
// from 2: outputs are 2, 1 and 4 + 0.5, and half of 4.5 remains as its state.
TEST_F(Scientific, LinearFilterKeepsItsStateAcrossUpdates) {
  EXPECT_EQ(run_body("var half = new signal.LinearFilter(F([1]), F([2]));\n"
                     "out(half.update(F([2, 4, -6]))); out(half.b); out(half.a);\n"
                     "out(half.z.length);\n"
                     "var moving = new signal.LinearFilter(F([1, 1]), F([1]));\n"
                     "out(moving.update(F([1, 2, 3]))); out(moving.z);\n"
                     "out(moving.update(F([0])));\n"
                     // A first-order low-pass y = x + 0.5 y[-1], started from its state.
                     "var pole = new signal.LinearFilter(F([1]), F([1, -0.5]), F([2]));\n"
                     "out(pole.update(F([0, 0, 4]))); out(pole.z);\n"
                     // Three coefficients use the middle state too.
                     "var three = new signal.LinearFilter(F([1, 2, 3]), F([1]));\n"
                     "out(three.update(F([1, 0, 0, 0])));\n"
                     "out(half instanceof signal.LinearFilter);"),
            (Lines{"1,2,-3", "0.5", "1", "0", "1,3,5", "3", "3", "2,1,4.5", "2.25", "1,2,3,0",
                   "true"}));
}

// Everything is divided by a[0], so it must exist, be finite and not be zero. With two b
// coefficients and one a, the initial state needs one element, and two are refused. Passing
// undefined for it is an error, unlike leaving it out. The method and the getter of z check their
// receiver, and the prototype itself does not count as a filter.
TEST_F(Scientific, LinearFilterRefusesBadArgumentsAndOtherObjects) {
  const Row rows[] = {
      {"new signal.LinearFilter([1], F([1]))",
       "TypeError: Argument at index 0 is not a Float32Array"},
      {"new signal.LinearFilter(F([1]))", "TypeError: Argument at index 1 is not a Float32Array"},
      {"new signal.LinearFilter(F([1]), F([0, 1]))",
       "TypeError: Argument at index 1 is invalid: a[0] cannot be zero or empty"},
      {"new signal.LinearFilter(F([1]), F([]))",
       "TypeError: Argument at index 1 is invalid: a[0] cannot be zero or empty"},
      {"new signal.LinearFilter(F([1]), F([Infinity]))",
       "TypeError: Argument at index 1 is invalid: a[0] must be finite"},
      {"new signal.LinearFilter(F([1, 1]), F([1]), F([0, 0]))",
       "TypeError: Argument at index 2 is invalid: zi has incorrect length"},
      {"new signal.LinearFilter(F([1, 1]), F([1]), undefined)",
       "TypeError: Argument at index 2 is not a Float32Array"},
      {"new signal.LinearFilter(F([1]), F([1])).update([1])",
       "TypeError: Argument at index 0 is not a Float32Array"},
      {"signal.LinearFilter.prototype.update.call({}, F([1]))",
       "TypeError: Argument is not a LinearFilter"},
      {"signal.LinearFilter.prototype.update.call(signal.LinearFilter.prototype, F([1]))",
       "TypeError: Argument is not a LinearFilter"},
      {"Object.getOwnPropertyDescriptor(signal.LinearFilter.prototype, 'z').get.call({})",
       "TypeError: Argument is not a LinearFilter"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expression);
    EXPECT_EQ(run_body(std::string("fails(function() { return ") + row.expression + "; });"),
              Lines{row.printed});
  }
}

}  // namespace
}  // namespace zv::test
