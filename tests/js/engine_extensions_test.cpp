// Our engine extensions: frame queries, error positions and the backtrace text, the heap walk
// with its reference kinds, block sizes, bytecode and the job count.

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "js/engine/quickjs_extensions.h"
#include "js/jcontext/engine_heap.h"
#include "js/jcontext/error_positions.h"
#include "support/js/js_fixture.h"

namespace zv::test {
namespace {

// Checks the engine extensions from two sides: scripts are evaluated and the text they end with is
// compared, or native functions are called directly from lambdas handed to m_app.run. SetUp starts
// an engine for each test and its globals last until the test ends, so a later eval can read what
// an earlier one left behind. The frame tests add a native probe as a script global, and HeapWalk
// builds on the same fixture to turn raw block addresses into named edges.
class EngineExtensions : public JsTest {
 protected:
  void SetUp() override { start_engine(); }

  // Installs a native global `frames()` answering "count|file:line:col|..." of the caller.
  void install_frame_probe() {
    ASSERT_TRUE(m_app.run([&] {
      JSContext* context = engine().context();
      js::JsValue global(context, JS_GetGlobalObject(context));
      auto probe = [](JSContext* ctx, JSValueConst, int, JSValueConst*) -> JSValue {
        std::string text = std::to_string(jerry_get_frame_count());
        // The loop runs until a position is refused and doesn't use the count, so a count that
        // disagrees with the positions shows up in the text.
        for (uint32_t i = 0;; ++i) {
          JSValue name = JS_UNDEFINED;
          uint32_t line = 0;
          uint32_t column = 0;
          if (!jerry_get_frame_position(i, &name, &line, &column)) break;
          const char* file = JS_ToCString(ctx, name);
          text += "|" + std::string(file) + ":" + std::to_string(line) + ":" +
                  std::to_string(column);
          JS_FreeCString(ctx, file);
          JS_FreeValue(ctx, name);
        }
        return JS_NewString(ctx, text.c_str());
      };
      // JS_SetPropertyStr takes over the reference to the new function, so the function must not
      // be freed here.
      JS_SetPropertyStr(context, global.get(), "frames",
                        JS_NewCFunction(context, probe, "frames", 0));
    }));
  }
};

TEST_F(EngineExtensions, CallFromGlobalCodeGivesTwoFramesCalleeFirst) {
  install_frame_probe();
  EXPECT_EQ(eval("function f() {\n  return frames();\n}\nf();\n"),
            "2|app/index.js:2:1|app/index.js:4:1");
  // Evaluated code without a file of its own names the evaluating frame's file.
  EXPECT_EQ(eval("frames()", "<input>"), "1|<input>:1:1");
  // A function on one line keeps no line table of its own: its first line stands.
  EXPECT_EQ(eval("\nfunction g() { return frames(); } g()", "b.js"), "2|b.js:2:1|b.js:2:1");
}

// With no script running, index 0 is already past the end. The refused call must leave line at its
// preset 7 and accept null for the outputs the caller doesn't want.
TEST_F(EngineExtensions, FramePositionPastTheLastFrameIsRefused) {
  ASSERT_TRUE(m_app.run([&] {
    EXPECT_EQ(jerry_get_frame_count(), 0u);  // no script runs
    uint32_t line = 7;
    EXPECT_FALSE(jerry_get_frame_position(0, nullptr, &line, nullptr));
    EXPECT_EQ(line, 7u);
  }));
}

TEST_F(EngineExtensions, ErrorsCarryTheirPositionAsNonEnumerableAccessors) {
  const std::string script =
      "var e;\n"
      "function make() { return new Error('x'); }\n"
      "  e = make();\n";
  EXPECT_EQ(eval(script + "[e.lineNumber, e.columnNumber, e.fileName].join()"),
            "2,1,app/index.js");
  EXPECT_EQ(eval("Object.keys(e).length"), "0");
  // A plain assignment that created a new property would make it enumerable. Here 42 ends up on e
  // itself as a non-enumerable property, so the key count stays 0.
  EXPECT_EQ(eval("e.lineNumber = 42; [e.lineNumber, Object.keys(e).length, "
                 "Object.getOwnPropertyDescriptor(e, 'lineNumber').enumerable].join()"),
            "42,0,false");
  // Errors the engine throws itself carry them too.
  EXPECT_EQ(eval("try { null.x } catch (t) { [t.name, t.lineNumber, t.fileName].join() }",
                 "app/other.js"),
            "TypeError,1,app/other.js");
  // The accessor lives on Error.prototype and can be called on something else. A receiver that is
  // no object gets a TypeError, which eval's result shows with a leading exclamation mark.
  EXPECT_EQ(eval("Object.getOwnPropertyDescriptor(Error.prototype, 'lineNumber').get.call(5)"),
            "!TypeError: Argument 'this' is not an object.");
  EXPECT_EQ(eval("String(Error.prototype.lineNumber)"), "undefined");
}

TEST_F(EngineExtensions, BacktraceTextListsTheFramesInnermostFirst) {
  ASSERT_TRUE(m_app.run([&] {
    js::JsValue error = engine().eval(
        "function inner() { throw new Error('boom'); }\nfunction outer() {\n  inner();\n}\n"
        "outer();",
        "app/index.js");
    ASSERT_TRUE(error.is_exception());
    JSContext* context = engine().context();
    // JS_GetException takes the pending exception out of the context and hands over its reference,
    // so it is fetched once and then used for both texts.
    js::JsValue value(context, JS_GetException(context));
    EXPECT_EQ(js::backtrace_text(js::error_frames(context, value.get())),
              "  at app/index.js:1:1\n  at app/index.js:3:1\n  at app/index.js:5:1");
    EXPECT_EQ(js::format_uncaught(context, value.get()), "Unhandled Error: boom");
    js::JsValue number(context, JS_NewInt32(context, 5));
    EXPECT_EQ(js::format_uncaught(context, number.get()), "Unhandled exception: 5");
  }));
}

TEST_F(EngineExtensions, AnErrorsStackHasOneLinePerScriptFrameInnermostFirst) {
  const struct {
    const char* name;
    const char* script;
    const char* stack;
  } cases[] = {
      {"made by a function", "function make() {\n  return new Error('x');\n}\nmake().stack",
       "  at app/index.js:2:1\n  at app/index.js:4:1"},
      // Code that never leaves its first line still has that line.
      {"thrown by the engine on one line",
       "\nvar f = () => { null.x; };\ntry { f(); } catch (e) { e.stack }",
       "  at app/index.js:2:1\n  at app/index.js:3:1"},
      {"through a native call", "function y() { return new Error('y').stack; }\n[1].map(y)[0]",
       "  at app/index.js:1:1\n  at app/index.js:2:1"},
      {"a syntax error of evaluated text",
       "try { eval('1;\\n(') } catch (e) { e.stack }", "  at <input>:2:1\n  at app/index.js:1:1"},
      {"a text of the script's own", "var e = new Error('z'); e.stack = 'mine'; e.stack", "mine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(eval(c.script), c.stack);
  }
}

// Three of the six lines survive. Dropped are the one with nothing after "at", the one without
// "at" and the one with its position in parentheses. The colon in c:/x.js stays with the file
// name.
TEST(EngineStackText, FramesWithoutAPositionAndForeignLinesAreSkipped) {
  const auto frames = js::parse_stack_text(
      "  at a.js:3:1\n  at \nnot a frame\n  at c:/x.js:7:2\n    at f (b.js:4)\n"
      "  at b.js:10:1");
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1].file, "c:/x.js");
  EXPECT_EQ(frames[1].column, 2u);
  EXPECT_EQ(js::backtrace_text(frames), "  at a.js:3:1\n  at c:/x.js:7:2\n  at b.js:10:1");
  EXPECT_TRUE(js::parse_stack_text("").empty());
}

// One heap walk as (parent label, block label, block kind, reference kind, name) rows; labels
// name the objects the fixture stored under globals of the same name.
struct Edge {
  std::string parent;
  std::string block;
  int block_kind;
  int ref_kind;
  std::string name;
  // std::set needs this order. It compares all five fields, so references between the same blocks
  // with different kinds or names stay apart while exact repeats merge. A new field has to join
  // both sides.
  bool operator<(const Edge& o) const {
    return std::tie(parent, block, block_kind, ref_kind, name) <
           std::tie(o.parent, o.block, o.block_kind, o.ref_kind, o.name);
  }
};

// Turns a heap walk into comparable rows. Objects get their names by address before the walk
// starts, property storage gets its owner's name while it runs, and a block without a name reads
// "?".
class HeapWalk : public EngineExtensions {
 protected:
  std::set<Edge> walk(const std::vector<std::string>& labels) {
    std::set<Edge> edges;
    EXPECT_TRUE(m_app.run([&] {
      JSContext* context = engine().context();
      js::JsValue global(context, JS_GetGlobalObject(context));
      struct State {
        JSRuntime* runtime;
        std::map<const void*, std::string> names;
        std::set<Edge>* edges;
        std::map<const void*, const void*> pairs;  // property storage → its object
      } state{engine().runtime(), {}, &edges, {}};
      // These references keep the labelled objects alive until the walk is over, so an address in
      // names can't pass to another block meanwhile.
      std::vector<js::JsValue> held;
      for (const std::string& label : labels) {
        held.emplace_back(context, JS_GetPropertyStr(context, global.get(), label.c_str()));
        state.names[JS_VALUE_GET_PTR(held.back().get())] = label;
      }
      // Object.prototype and Function.prototype by name, too.
      js::JsValue object_class(context, JS_GetPropertyStr(context, global.get(), "Object"));
      held.emplace_back(context, JS_GetPropertyStr(context, object_class.get(), "prototype"));
      state.names[JS_VALUE_GET_PTR(held.back().get())] = "Object.prototype";
      auto callback = [](void* user, const void* parent, const void* block, int block_kind,
                         int ref_kind, ZvQjsStringRef name) {
        auto& s = *static_cast<State*>(user);
        // Noted before any label is made, so the edge from holder to its storage already reads
        // "holder.pairs". Edges starting at the storage read the same only if the walk reports the
        // owner's edge first.
        if (block_kind == kzv_qjs_block_property_pair) s.pairs[block] = parent;
        auto label = [&](const void* p, int kind) -> std::string {
          if (p == nullptr) return "-";
          // Strings are told by kind, ahead of the address lookups, because their pointer bits are
          // read as a string reference.
          if (kind == kzv_qjs_block_string) {
            char text[64];
            zv_qjs_string_ref_text(s.runtime, reinterpret_cast<ZvQjsStringRef>(p), text,
                                   sizeof text);
            return std::string("'") + text + "'";
          }
          if (auto it = s.names.find(p); it != s.names.end()) return it->second;
          if (auto it = s.pairs.find(p); it != s.pairs.end()) {
            auto owner = s.names.find(it->second);
            return owner != s.names.end() ? owner->second + ".pairs" : "?";
          }
          return "?";
        };
        std::string name_text;
        if (name != 0) {
          char text[64];
          zv_qjs_string_ref_text(s.runtime, name, text, sizeof text);
          name_text = text;
        }
        // The walk passes no kind for the parent, so it is worked out here: storage noted earlier
        // is a property pair, and the rest pass as objects.
        const int parent_kind = s.pairs.count(parent) ? kzv_qjs_block_property_pair
                                                      : kzv_qjs_block_object;
        s.edges->insert({label(parent, parent_kind), label(block, block_kind), block_kind,
                         ref_kind, name_text});
      };
      jerry_walk_heap(callback, &state);
    }));
    return edges;
  }
};

TEST_F(HeapWalk, ReportsTheFixturesReferencesWithTheirKinds) {
  // The final 'ok' shows that the script ran to its end. The promise never settles, which keeps
  // reaction registered on it; a settled promise would have moved it to the job queue.
  ASSERT_EQ(eval("var target = function target() {};\n"
                 "var child = {};\n"
                 "var holder = { child: child, get only() { return 1; } };\n"
                 "var bound = target.bind(child);\n"
                 "var boundArgs = target.bind(null, child);\n"
                 "var map = new Map([[child, holder]]);\n"
                 "var promise = new Promise(function () {});\n"
                 "var reaction = function reaction() {}; promise.then(reaction);\n"
                 "var buffer = new ArrayBuffer(8); var view = new Uint8Array(buffer);\n"
                 "var list = [child];\n"
                 "'ok'"),
            "ok");
  const std::set<Edge> edges = walk({"target", "child", "holder", "bound", "boundArgs", "map",
                                     "promise", "reaction", "buffer", "view", "list"});
  // Kinds appear as bare numbers, block kind before reference kind. bind(child) makes child the
  // bound this, kind 4, while bind(null, child) makes it a bound argument, kind 5. The map's key
  // and value share kind 14, and an array element carries its index as the name, here "0".
  const std::vector<Edge> expected = {
      {"-", "holder", 1, 0, ""},
      {"holder", "Object.prototype", 1, 2, ""},
      {"holder", "holder.pairs", 3, 0, ""},
      {"holder.pairs", "'child'", 2, 8, ""},
      {"holder.pairs", "child", 1, 7, "child"},
      {"holder.pairs", "'only'", 2, 8, ""},
      {"bound", "target", 1, 3, ""},
      {"bound", "child", 1, 4, ""},
      {"boundArgs", "child", 1, 5, ""},
      {"map", "child", 1, 14, ""},
      {"map", "holder", 1, 14, ""},
      {"promise", "reaction", 1, 12, ""},
      {"view", "buffer", 1, 6, ""},
      {"list", "child", 1, 7, "0"},
  };
  // The walk may report further edges without failing the test; just these must be present.
  for (const Edge& edge : expected) {
    EXPECT_TRUE(edges.count(edge)) << edge.parent << " -> " << edge.block << " kinds "
                                   << edge.block_kind << "/" << edge.ref_kind << " " << edge.name;
  }
  // The getter-only accessor has a getter and no setter.
  int getters = 0;
  int setters = 0;
  // The getter function has no label and reads "?", so its edge is found by parent and name, and
  // the reference kind tells getter from setter.
  for (const Edge& edge : edges) {
    if (edge.parent == "holder.pairs" && edge.name == "only") {
      getters += edge.ref_kind == kzv_qjs_ref_getter;
      setters += edge.ref_kind == kzv_qjs_ref_setter;
    }
  }
  EXPECT_EQ(getters, 1);
  EXPECT_EQ(setters, 0);
}

TEST_F(HeapWalk, ScriptFunctionsLeadToTheirCodeLineTableAndFile) {
  // f has to span several lines: a function on one line keeps no line table, and the check for a
  // position table would fail.
  ASSERT_EQ(eval("var counter = 0;\nfunction f() {\n  var x = 1;\n  return counter + x;\n}\n'ok'"),
            "ok");
  struct Seen {
    std::set<int> from_function;
    std::set<int> from_code;
    const void* function = nullptr;
    const void* code = nullptr;
    std::string file;
    JSRuntime* runtime = nullptr;
  } seen;
  ASSERT_TRUE(m_app.run([&] {
    JSContext* context = engine().context();
    js::JsValue global(context, JS_GetGlobalObject(context));
    js::JsValue f(context, JS_GetPropertyStr(context, global.get(), "f"));
    seen.function = JS_VALUE_GET_PTR(f.get());
    seen.runtime = engine().runtime();
    // The walk is read in one pass, so the edge from f to its compiled code has to arrive before
    // the code's own edges, or those go unnoticed.
    jerry_walk_heap(
        [](void* user, const void* parent, const void* block, int block_kind, int,
           ZvQjsStringRef) {
          auto& s = *static_cast<Seen*>(user);
          // Some edges have a null parent, and code is null until it is found. Without the null
          // tests such edges would match it and count as references of f's code.
          if (parent != nullptr && parent == s.function) {
            s.from_function.insert(block_kind);
            if (block_kind == kzv_qjs_block_compiled_code) s.code = block;
          } else if (parent != nullptr && parent == s.code) {
            s.from_code.insert(block_kind);
            if (block_kind == kzv_qjs_block_string) {
              char text[64];
              zv_qjs_string_ref_text(s.runtime, reinterpret_cast<ZvQjsStringRef>(block), text,
                                     sizeof text);
              s.file = text;
            }
          }
        },
        &seen);
  }));
  EXPECT_TRUE(seen.from_function.count(kzv_qjs_block_compiled_code));
  EXPECT_TRUE(seen.from_code.count(kzv_qjs_block_position_table));
  EXPECT_EQ(seen.file, "app/index.js");
}

TEST_F(EngineExtensions, BlockSizesComeFromTheHeap) {
  ASSERT_TRUE(m_app.run([&] {
    JSContext* context = engine().context();
    void* block = js_malloc(context, 24);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(jmem_heap_get_block_size(block), 24u);
    js_free(context, block);
    void* larger = js_malloc(context, 40);
    EXPECT_EQ(jmem_heap_get_block_size(larger), 40u);
    // An address inside a block and an immediate reference start no block.
    EXPECT_EQ(jmem_heap_get_block_size(static_cast<char*>(larger) + 16), 0u);
    EXPECT_EQ(jmem_heap_get_block_size(reinterpret_cast<const void*>(uintptr_t{0x21})), 0u);
    js_free(context, larger);
  }));
}

TEST_F(EngineExtensions, BytecodeWrittenAndReadBackRunsWithItsPositions) {
  ASSERT_TRUE(m_app.run([&] {
    std::vector<uint8_t> bytecode;
    // The second line's value is the line number of an Error made there, so the 2 read below shows
    // that positions survive the trip through bytecode.
    ASSERT_TRUE(engine().compile_to_bytecode("var answer = 6 * 7;\nnew Error('here').lineNumber",
                                             "app/main.js", bytecode));
    EXPECT_GT(bytecode.size(), 0u);
    js::JsValue result = engine().run_bytecode(bytecode);
    int32_t line = 0;
    ASSERT_EQ(JS_ToInt32(engine().context(), &line, result.get()), 0);
    EXPECT_EQ(line, 2);
  }));
  EXPECT_EQ(eval("answer"), "42");
}

// About `bytes` of functions, loops, objects and strings, as an app's script has them.
std::string app_script(size_t bytes) {
  std::string source = "var results = [];\n";
  char block[256];
  // Whole blocks are added until the size is reached, so no function is cut and the result runs
  // over by less than one block. The counter keeps the function names apart.
  for (int i = 0; source.size() < bytes; ++i) {
    std::snprintf(block, sizeof block,
                  "function step%d(count) {\n"
                  "  var total = 0;\n"
                  "  for (var i = 0; i < count; i++) { total += i; }\n"
                  "  return { id: %d, label: 'step ' + %d, total: total };\n"
                  "}\n"
                  "results.push(step%d(4).label);\n",
                  i, i, i, i);
    source += block;
  }
  return source;
}

// The default heap (this fixture's) holds a 20 KB script's bytecode but not its compiler's
// work: the compile runs outside the bound, the bytecode within it.
TEST_F(EngineExtensions, ATwentyKilobyteScriptCompilesAndRunsInTheDefaultHeap) {
  const std::string source = app_script(20 * 1024);
  ASSERT_TRUE(m_app.run([&] {
    std::vector<uint8_t> bytecode;
    ASSERT_TRUE(engine().compile_to_bytecode(source, "app/index.js", bytecode));
    js::JsValue result = engine().run_bytecode(bytecode);
    EXPECT_FALSE(result.is_exception());
    EXPECT_LE(engine().heap()->used(), engine().heap()->limit());
    EXPECT_EQ(engine().heap()->refused(), 0u);
  }));
  // A block takes about 180 bytes, so 20 KB give a little over 110 results and index 100 exists. A
  // shorter script or longer blocks would break this check.
  EXPECT_EQ(eval("results.length > 100 && results[100]"), "step 100");
}

// The bound refusing the parser of a script evaluated from native code ends the app; the
// engine's error path, with no script frame to take the trace from, then still has the room
// it needs for its error objects instead of recursing until the stack ends.
TEST_F(EngineExtensions, RunningOutOfHeapWhileParsingEndsTheAppNotTheProcess) {
  const std::string source = app_script(64 * 1024);
  ASSERT_TRUE(m_app.run([&] {
    js::JsValue result = engine().eval(source, "app/index.js");
    EXPECT_TRUE(result.is_exception());
    EXPECT_GT(engine().heap()->refused(), 0u);
    // Once the bound has refused, usage may stand above the limit, but by no more than the
    // reserve.
    EXPECT_LE(engine().heap()->used(),
              engine().heap()->limit() + js::EngineHeap::fatal_reserve_bytes);
  }));
  EXPECT_TRUE(m_js.port().fatal());
}

TEST_F(EngineExtensions, PendingJobsAreCounted) {
  ASSERT_TRUE(m_app.run([&] {
    EXPECT_EQ(zv_qjs_pending_job_count(engine().runtime()), 0u);
    js::JsValue ignored = engine().eval(
        "Promise.resolve().then(()=>0); Promise.resolve().then(()=>0); 0", "app/index.js");
    // A then on a resolved promise queues its job at once, and this eval doesn't run the queue, so
    // both jobs are still waiting.
    EXPECT_EQ(zv_qjs_pending_job_count(engine().runtime()), 2u);
  }));
}

}  // namespace
}  // namespace zv::test
