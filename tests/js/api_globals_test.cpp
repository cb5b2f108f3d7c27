// The globals every app gets: console, EventTarget, the timers on a clock the test moves, and
// animation frames at pre-paint. Each case runs a fixture script on the app's thread and
// compares the console lines it printed.

#include "support/js/api_fixture.h"
#include "js/api/magic_strings.h"
#include "js/globals/events.h"
#include "js/port/bramoport.h"
#include "js/port/port.h"

namespace zv::test {
namespace {

using Lines = std::vector<std::string>;

// One row of a table test: a fixture script and the exact console lines it must print, in order.
// An empty printed means that nothing may come out while the script itself runs; what its timers
// print later shows up in a later expire().
struct ScriptCase {
  const char* name;
  const char* source;
  Lines printed;
};

// The engine starts once per test, not once per script, so globals, timers and frame requests made
// by one run() are still there for the next. Timer output is collected by expire() and animation
// frame output by pre_paint(), while advance() moves the clock that decides which timers are due.
class ApiGlobals : public ApiTest {
 protected:
  void SetUp() override { start_engine(); }

  // Rows run in order on the same engine, so a row sees what earlier rows left behind, such as
  // timers still armed. Adding or moving a row can therefore change what later rows, or checks
  // after the table, expect.
  void run_table(const std::vector<ScriptCase>& cases) {
    for (const ScriptCase& row : cases) {
      // Puts the row's name into a failure, since all rows fail at the same line below. EXPECT_EQ
      // lets the remaining rows run after a mismatch.
      SCOPED_TRACE(row.name);
      EXPECT_EQ(run(row.source), row.printed);
    }
  }
};

TEST_F(ApiGlobals, ConsoleWritesALinePerArgumentAtTheScriptsPosition) {
  run_table({
      {"two arguments", "console.log('a', 1)", {"app/index.js:1:1> a", "app/index.js:1:1> 1"}},
      {"the levels", "console.info('i');\nconsole.warn('w');\nconsole.error('e')",
       {"app/index.js:1:1> i", "app/index.js:2:1> w", "app/index.js:3:1> e"}},
      {"an object as its text", "console.log({})", {"app/index.js:1:1> [object Object]"}},
      {"no argument", "console.log()", {}},
      {"inside a function", "function f() {\n  console.log('in f');\n}\nf();",
       {"app/index.js:2:1> in f"}},
      {"a trace lists the frames without a text",
       "function f() {\n  console.trace('ignored');\n}\nf();",
       {"  at app/index.js:2:1", "  at app/index.js:4:1"}},
  });
}

// The TypeErrors are reported at the script's position and followed by their frames. A thrown
// number brings neither, so its report starts with (null):0:0 and no frame line follows. The
// argument index counts from 0: index 1 is the listener. As the rows share an engine, they also
// show that an uncaught error leaves it able to run the next script.
TEST_F(ApiGlobals, UncaughtErrorsAreReportedWithTheirFrames) {
  run_table({
      {"too few arguments", "setTimeout();",
       {"app/index.js:1:1> Unhandled TypeError: Not enough arguments", "  at app/index.js:1:1"}},
      {"a thrown number", "throw 5;", {"(null):0:0> Unhandled exception: 5"}},
      {"an event without a type", "new EventTarget().dispatchEvent({});",
       {"app/index.js:1:1> Unhandled TypeError: Invalid argument: Event does not have a string "
        "type field",
        "  at app/index.js:1:1"}},
      {"a wrong listener", "new EventTarget().addEventListener('x', 5);",
       {"app/index.js:1:1> Unhandled TypeError: Argument at index 1 is not a Function",
        "  at app/index.js:1:1"}},
  });
}

TEST_F(ApiGlobals, EventTargetKeepsOneEntryPerFunctionAndCallsEachListener) {
  run_table({
      {"added twice, called once",
       "var t = new EventTarget(); var n = 0; function f() { n++; }\n"
       "t.addEventListener('x', f); t.addEventListener('x', f);\n"
       "t.dispatchEvent({type: 'x'}); console.log(n);",
       {"app/index.js:3:1> 1"}},
      {"removed once, none left",
       "var t = new EventTarget(); var n = 0; function f() { n++; }\n"
       "t.addEventListener('x', f); t.addEventListener('x', f); t.removeEventListener('x', f);\n"
       "t.dispatchEvent({type: 'x'}); console.log(n, t.listeners.x.length);",
       {"app/index.js:3:1> 0", "app/index.js:3:1> 0"}},
      {"the target as this, the event as argument",
       "var t = new EventTarget(); var e = {type: 'x'};\n"
       "t.addEventListener('x', function(event) { console.log(this === t, event === e); });\n"
       "t.dispatchEvent(e);",
       {"app/index.js:2:1> true", "app/index.js:2:1> true"}},
      {"a throwing listener does not stop the next",
       "var t = new EventTarget();\n"
       "t.addEventListener('x', function() {\n  throw new Error('first');\n});\n"
       "t.addEventListener('x', function() { console.log('second'); });\n"
       "t.dispatchEvent({type: 'x'});",
       {"app/index.js:3:1> Unhandled Error: first", "  at app/index.js:3:1",
        "  at app/index.js:6:1", "app/index.js:5:1> second"}},
      {"removing a type never used leaves an empty array",
       "var t = new EventTarget(); t.removeEventListener('y', function() {});\n"
       "console.log(t.listeners.y.length);",
       {"app/index.js:2:1> 0"}},
      {"classes inherit the methods",
       "var t = new EventTarget();\n"
       "console.log(typeof t.addEventListener, Object.getPrototypeOf(t) === EventTarget.prototype);",
       {"app/index.js:2:1> function", "app/index.js:2:1> true"}},
  });
}

TEST_F(ApiGlobals, NativeHandlersAndEventsReachTheScript) {
  (void)run(
      "var t = new EventTarget(); t.onreading = 5;\n"
      "var u = new EventTarget(); u.onreading = function(a) { console.log('handler', a); };\n"
      "u.addEventListener('reading', function(e) { console.log('listener', e.type); });");
  // The output here is caused by native calls instead of a script, so lines_of() collects it
  // around the lambda.
  const Lines lines = lines_of([&] {
    JSContext* context = engine().context();
    js::JsValue global(context, JS_GetGlobalObject(context));
    js::JsValue t(context, JS_GetPropertyStr(context, global.get(), "t"));
    js::JsValue u(context, JS_GetPropertyStr(context, global.get(), "u"));
    // A QuickJS int32 value is not reference counted, so it can be passed to both calls with
    // nothing to duplicate or free.
    const JSValue seven = JS_NewInt32(context, 7);
    // The field holds 5, so the call prints a message and goes on. No script is running at this
    // point, which is why the message has the position (null):0:0.
    Zv_JsAPI_Events_CallHandler(t.get(), js::magic("onreading"), seven, JS_UNDEFINED);
    Zv_JsAPI_Events_CallHandler(u.get(), js::magic("onreading"), seven, JS_UNDEFINED);
    EXPECT_TRUE(Zv_JsAPI_Events_HasListeners(u.get(), js::magic("reading")));
    // t has its onreading field set, yet that does not count as a listener.
    EXPECT_FALSE(Zv_JsAPI_Events_HasListeners(t.get(), js::magic("reading")));
    // u.onreading is a function too, but 'handler' is expected once, from CallHandler above:
    // firing reaches the functions added with addEventListener and not the field. Although the
    // event passed is undefined, the listener receives an object whose type is 'reading'.
    Zv_JsAPI_Events_Fire(u.get(), js::magic("reading"), JS_UNDEFINED);
  });
  EXPECT_EQ(lines, (Lines{"(null):0:0> Found a non-function type in field: onreading",
                          "app/index.js:2:1> handler", "app/index.js:2:1> 7",
                          "app/index.js:3:1> listener", "app/index.js:3:1> reading"}));
  EXPECT_FALSE(m_js.port().fatal());
}

// At 9 only a, due at 5, has come up. At 10 both b and c are due, and b goes first because it was
// made first. At 11 the last one runs, so a timer is due as soon as the clock reaches its time
// exactly.
TEST_F(ApiGlobals, TimersRunInDueOrderAndCreationOrderOnTies) {
  EXPECT_EQ(run("setTimeout(function() { console.log('b'); }, 10);\n"
                "setTimeout(function() { console.log('a'); }, 5);\n"
                "setTimeout(function() { console.log('c'); }, 10);\n"
                "setTimeout(function() { console.log('later'); }, 11);"),
            Lines{});
  advance(9);
  EXPECT_EQ(expire(), (Lines{"app/index.js:2:1> a"}));
  advance(1);
  EXPECT_EQ(expire(), (Lines{"app/index.js:1:1> b", "app/index.js:3:1> c"}));
  advance(1);
  EXPECT_EQ(expire(), (Lines{"app/index.js:4:1> later"}));
  // The clock has not moved since the last pass: a timeout that has run must not run again.
  EXPECT_EQ(expire(), Lines{});
}

// All three are due at 5 and belong to one pass. The second is already due when the pass begins,
// so the pass has to notice a clear made by a callback it has just run.
TEST_F(ApiGlobals, ATimerClearedEarlierInThePassDoesNotRun) {
  (void)run("var second;\n"
            "setTimeout(function() { console.log('first'); clearTimeout(second); }, 5);\n"
            "second = setTimeout(function() { console.log('second'); }, 5);\n"
            "setTimeout(function() { console.log('third'); }, 5);");
  advance(5);
  EXPECT_EQ(expire(), (Lines{"app/index.js:2:1> first", "app/index.js:4:1> third"}));
}

// The first delay, for example, is 36: 7 * 1103515245 + 12345 leaves 1282168116 modulo 2147483648,
// and that modulo 40 is 36. The expected order is worked out from the recorded delays, so it holds
// for whatever the sequence gives. The index goes in as a timer argument because the callbacks
// would otherwise share one var i, which is 120 by the time they run.
TEST_F(ApiGlobals, ManyTimersInAnyOrderRunByDueTimeAndCreationAndClearsHold) {
  // Delays from a fixed sequence, many of them equal; every third timer is cleared, some
  // before the pass and some by an earlier callback in it; an interval clears itself.
  EXPECT_EQ(run("var ran = [], made = [], seed = 7;\n"
            "for (var i = 0; i < 120; i++) {\n"
            "  seed = (seed * 1103515245 + 12345) % 2147483648;\n"
            "  var delay = seed % 40;\n"
            "  made.push({i: i, delay: delay,\n"
            "             id: setTimeout(function(i) { ran.push(i); }, delay, i)});\n"
            "}\n"
            "for (var j = 0; j < 60; j += 3) clearTimeout(made[j].id);\n"
            "setTimeout(function() { for (var k = 60; k < 120; k += 3) clearTimeout(made[k].id); },"
            " 0);\n"
            "var ticks = 0, self = setInterval(function() {\n"
            "  if (++ticks == 2) clearInterval(self);\n"
            "}, 1);"),
            Lines{});
  // Beyond the longest possible delay, 39, so the first pass finds all remaining timeouts due
  // together and has to order them itself.
  advance(100);
  // The interval needs the three passes: it ticks at 100, ticks again at 101 and clears itself,
  // and the pass at 102 would raise ticks to 3 if the clear had not held.
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_EQ(expire(), Lines{});
    advance(1);
  }
  // The timers cleared in the pass that were due with the clearing one, and made before it,
  // had run already.
  EXPECT_EQ(run("var expected = made.filter(function(t) { return t.i % 3 != 0 || t.delay == 0 &&"
                " t.i >= 60; });\n"
                "expected.sort(function(a, b) { return a.delay - b.delay || a.i - b.i; });\n"
                "console.log(ticks + ' ' + (JSON.stringify(expected.map(function(t) {"
                " return t.i; })) == JSON.stringify(ran)) + ' ' + (ran.length > 60));"),
            (Lines{"app/index.js:3:1> 2 true true"}));
}

// stop(): the launcher's stop, as it comes while the app runs.
TEST_F(ApiGlobals, TheLaunchersStopEndsAPassOfTimersThatEachArmMore) {
  // Gives scripts a global stop(). JS_SetPropertyStr takes over the reference to the new function,
  // so it is not freed here.
  ASSERT_TRUE(m_app.run([&] {
    JSContext* context = engine().context();
    js::JsValue global(context, JS_GetGlobalObject(context));
    JS_SetPropertyStr(context, global.get(), "stop",
                      JS_NewCFunction(
                          context,
                          [](JSContext*, JSValueConst, int, JSValueConst*) -> JSValue {
                            // The lambda must convert to a plain C function pointer and so can
                            // capture nothing; it reaches the port through Port::the().
                            js::Port::the().request_stop();
                            return JS_UNDEFINED;
                          },
                          "stop", 0));
  }));
  // The clock stands still: every timer armed is due in the pass that runs it.
  (void)run("var n = 0;\n"
            "function f() {\n"
            "  for (var i = 0; i < 50; i++) setTimeout(f, 0);\n"
            "  if (++n == 1000) stop();\n"
            "}\n"
            "f();");
  // f runs once directly and 999 times from timers, arming 50000 in all, so without the stop the
  // pass would keep finding another due timer. That n is exactly 1000 afterwards shows that no
  // callback started after the request.
  EXPECT_EQ(expire(), Lines{});
  // Comes before the next run(), which has to execute a script after the stop in order to read n.
  m_js.port().clear_end_states();
  EXPECT_EQ(run("console.log(n)"), (Lines{"app/index.js:1:1> 1000"}));
}

// The first tick starts at 100 and ends at 130, so the next is due at 230. Counting from the start
// of the callback would make it due at 200, and the pass at 229 would already print it.
TEST_F(ApiGlobals, AnIntervalIsRescheduledFromTheEndOfItsCallback) {
  // busy(ms): the callback takes that long on the timers' clock.
  ASSERT_TRUE(m_app.run([&] {
    JSContext* context = engine().context();
    js::JsValue global(context, JS_GetGlobalObject(context));
    JS_SetPropertyStr(context, global.get(), "busy",
                      JS_NewCFunction(
                          context,
                          [](JSContext* c, JSValueConst, int, JSValueConst* argv) -> JSValue {
                            // The length 1 given to JS_NewCFunction makes QuickJS fill in a
                            // missing argument with undefined, so argv[0] can be read even for a
                            // bare busy().
                            uint32_t ms = 0;
                            (void)JS_ToUint32(c, &ms, argv[0]);
                            // Moves the same clock the test moves, but in the middle of a pass,
                            // while the interval's callback is still running.
                            advance(ms);
                            return JS_UNDEFINED;
                          },
                          "busy", 1));
  }));
  (void)run("var n = 0;\n"
            "var id = setInterval(function() { n++; console.log('tick ' + n); busy(30); }, 100);");
  advance(100);
  EXPECT_EQ(expire(), (Lines{"app/index.js:2:1> tick 1"}));
  advance(99);  // 30 ms of callback and 99: one short of the next
  EXPECT_EQ(expire(), Lines{});
  advance(1);
  EXPECT_EQ(expire(), (Lines{"app/index.js:2:1> tick 2"}));
  (void)run("clearInterval(id);");
  advance(1000);
  EXPECT_EQ(expire(), Lines{});
}

// The first row must stay first, as it expects the ids 1 and 2. Rows that only arm timers print
// nothing in the table; their output is checked by the passes after it.
TEST_F(ApiGlobals, TimerArgumentsDelaysAndIds) {
  run_table({
      {"ids count from 1; a callback of another kind gives 0",
       "console.log(setTimeout(function() {}), setInterval('1', 5), setTimeout(5));",
       {"app/index.js:1:1> 1", "app/index.js:1:1> 2", "app/index.js:1:1> 0"}},
      {"extra arguments reach the callback",
       "setTimeout(function(a, b) { console.log(a + b); }, 0, 2, 3);", {}},
      {"a string is run as global code", "setTimeout(\"console.log('code')\", -5);", {}},
      {"a hexadecimal delay", "setTimeout(function() { console.log('sixteen'); }, '0x10');", {}},
      {"unknown and non-number ids clear nothing",
       "clearTimeout(999); clearTimeout('1'); clearTimeout();", {}},
  });
  // The first row's interval (id 2) goes before it runs; the others are due now but the last.
  (void)run("clearInterval(2);");
  // The delay -5 counts as 0, since the string timer does not overtake the earlier one that prints
  // 5. Its code reports its position as <eval> and not as the script's path.
  EXPECT_EQ(expire(), (Lines{"app/index.js:1:1> 5", "<eval>:1:1> code"}));
  // '0x10' is read as 16: nothing may run at 15, and the timer runs at 16.
  advance(15);
  EXPECT_EQ(expire(), Lines{});
  advance(1);
  EXPECT_EQ(expire(), (Lines{"app/index.js:1:1> sixteen"}));
}

// Both timers are due at 1, so the report and 'after' come from the same pass: the exception ends
// its own callback and not the pass.
TEST_F(ApiGlobals, AThrowingTimerIsReportedAndTheOthersStillRun) {
  (void)run("setTimeout(function() {\n  throw new TypeError('late');\n}, 1);\n"
            "setTimeout(function() { console.log('after'); }, 1);");
  advance(1);
  EXPECT_EQ(expire(), (Lines{"app/index.js:2:1> Unhandled TypeError: late",
                             "  at app/index.js:2:1", "app/index.js:4:1> after"}));
}

// Failing to record a timer gives undefined, unlike a callback of the wrong kind, which gives 0.
// The script goes on without an exception, and the port does not become fatal.
TEST_F(ApiGlobals, ATimerThatCannotBeRecordedGivesUndefined) {
  ASSERT_TRUE(m_app.run([] {
    // The port's blocks are refused from here on (the engine's own come from its heap).
    js::Port& port = js::Port::the();
    // Only the allocating function is replaced. The release function and user pointer are carried
    // over so that blocks handed out earlier can still be given back.
    port.set_block_source({[](void*, size_t) -> void* { return nullptr; },
                           port.block_source().release, port.block_source().user});
  }));
  EXPECT_EQ(run("console.log(setTimeout(function() { console.log('never'); }, 0));"),
            (Lines{"app/index.js:1:1> undefined"}));
  EXPECT_EQ(expire(), Lines{});
  EXPECT_FALSE(m_js.port().fatal());
}

// The second request for f gets its own id, 3, but keeps f's first place, so g runs before f and f
// runs once. The time passed to f is a number of milliseconds on the scale of Date.now(), checked
// to within a minute.
TEST_F(ApiGlobals, AnimationFramesRunOnceAtPrePaintMostRecentFirst) {
  EXPECT_EQ(run("function f(t) { console.log('f', typeof t, Math.abs(t - Date.now()) < 60000); }\n"
                "function g() { console.log('g'); requestAnimationFrame(g2); }\n"
                "function g2() { console.log('g2'); }\n"
                "var a = requestAnimationFrame(f); var b = requestAnimationFrame(g);\n"
                "var c = requestAnimationFrame(f);\n"
                "console.log(a, b, c);"),
            (Lines{"app/index.js:6:1> 1", "app/index.js:6:1> 2", "app/index.js:6:1> 3"}));
  // The requests alone must have asked the framework for a redraw, before any pre-paint.
  EXPECT_FALSE(m_framework.redraws.empty());
  // g was the most recent new request; f's second request reused its first.
  EXPECT_EQ(pre_paint(), (Lines{"app/index.js:2:1> g", "app/index.js:1:1> f",
                                "app/index.js:1:1> number", "app/index.js:1:1> true"}));
  // g2, requested during the run, waits for the next pre-paint; f and g ran once.
  EXPECT_EQ(pre_paint(), (Lines{"app/index.js:3:1> g2"}));
  EXPECT_EQ(pre_paint(), Lines{});
}

// The second script cancels an id whose request is already gone. If ids were handed out again,
// that call could hit the new request for g, which must still run.
TEST_F(ApiGlobals, ACancelledFrameDoesNotRunAndAStaleIdCancelsNothing) {
  (void)run("function f() { console.log('f'); }\nfunction g() { console.log('g'); }\n"
            "var id = requestAnimationFrame(f); requestAnimationFrame(g); cancelAnimationFrame(id);");
  EXPECT_EQ(pre_paint(), (Lines{"app/index.js:2:1> g"}));
  (void)run("var again = requestAnimationFrame(g); cancelAnimationFrame(id);\n"
            "cancelAnimationFrame('x');");
  EXPECT_EQ(pre_paint(), (Lines{"app/index.js:2:1> g"}));
}

}  // namespace
}  // namespace zv::test
