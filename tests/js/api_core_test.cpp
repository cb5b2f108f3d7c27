// The API core: magic strings, slots and versions, the installation and its take-down, the
// value helpers, error and notice texts, buffers, promises, native objects and lists.

#include <cstring>

#include "support/js/api_fixture.h"
#include "js/api/api_console.h"
#include "js/api/api_list.h"
#include "js/api/api_slots.h"
#include "js/api/api_version.h"
#include "js/api/magic_strings.h"
#include "js/port/bramoport.h"
#include "js/port/port.h"

namespace zv::test {
namespace {

using Lines = std::vector<std::string>;

// Tests the native side of the API and what scripts see of it. Scripts go in through run(), which
// returns their console lines, while native calls are made inside m_app.run() or lines_of(), where
// the helpers below may use the context. Errors follow one pattern: a call returns an exception
// value, then pending_error() takes the error out before the next check.
class ApiCore : public ApiTest {
 protected:
  void SetUp() override { start_engine(); }

  JSContext* context() { return engine().context(); }

  // The text of a value (the engine's conversion).
  std::string text_of(JSValueConst value) {
    // The value is only borrowed and stays with the caller. A failed conversion gives an empty
    // text, and the engine's copy is released before returning.
    const char* text = JS_ToCString(context(), value);
    std::string result = text != nullptr ? text : "";
    JS_FreeCString(context(), text);
    return result;
  }

  // A value of a script expression, made on the app's thread (the caller's thread must be it).
  js::JsValue value_of(const char* expression) {
    return engine().eval(expression, "app/values.js");
  }

  // The message of the error pending after an error value.
  std::string pending_error() {
    // Taking the exception clears it, so this works once for each failure. The result joins name
    // and message, as in "TypeError: Not enough arguments", so a test checks the error's class
    // together with its words.
    js::JsValue error(context(), JS_GetException(context()));
    js::JsValue name(context(), JS_GetPropertyStr(context(), error.get(), "name"));
    js::JsValue message(context(), JS_GetPropertyStr(context(), error.get(), "message"));
    return text_of(name.get()) + ": " + text_of(message.get());
  }
};

TEST_F(ApiCore, TheInstalledApiDefinesItsGlobalsAndHoldsItsSlots) {
  // (A call that spans lines is at the line where its arguments end.)
  EXPECT_EQ(run("console.log(typeof console.log, typeof setTimeout, typeof clearInterval,\n"
                "  typeof requestAnimationFrame, typeof EventTarget, typeof require);"),
            (Lines{"app/index.js:2:1> function", "app/index.js:2:1> function",
                   "app/index.js:2:1> function", "app/index.js:2:1> function",
                   "app/index.js:2:1> function", "app/index.js:2:1> function"}));
  ASSERT_TRUE(m_app.run([&] {
    // A sample of slots that must be filled once the API is installed; the number is printed
    // because the loop goes on after a failure.
    for (const uint32_t slot : {0u, 9u, 17u, 21u, 22u, 29u}) {
      EXPECT_NE(Zv_JsAPI_Slot_Get(slot), nullptr) << slot;
    }
    const ZvJsApiVersion version = Zv_JsAPI_GetVersion();
    // This is the version that the app was started for, not the runtime's own, which the
    // UnsupportedVersion test shows as 6.0.0.
    EXPECT_EQ(version.major, 1);
    EXPECT_TRUE(JS_IsObject(Zv_JsAPI_GetClassNamespace()));
  }));
}

TEST_F(ApiCore, TheTakeDownReleasesPendingTimersFramesAndListeners) {
  (void)run("var t = new EventTarget(); var keep = {big: new Array(100).fill(1)};\n"
            "t.addEventListener('x', function() { return keep; });\n"
            "setTimeout(function(a) { return a; }, 100000, keep);\n"
            "setInterval('keep', 5);\n"
            "requestAnimationFrame(function() { return keep; });");
  // The engine must be stopped before the leak count is read, because the take-down is what
  // releases these references.
  stop_engine();
  EXPECT_FALSE(engine().live());
  EXPECT_EQ(engine().leaked(), 0u);
}

TEST_F(ApiCore, MembersAreGatedByTheAppsVersion) {
  ASSERT_TRUE(m_app.run([&] {
    // The app runs as version 1.0.0, so a member is offered if it came with 1.0.0 and not if it
    // came with 1.0.1 or 3.0.0. A pre-release tag rules it out even when the numbers match, and so
    // does 0.0.0, although that is the lower version.
    const struct {
      ZvJsApiVersion since;
      bool offered;
    } rows[] = {
        {{1, 0, 0, {}}, true},
        {{1, 0, 1, {}}, false},
        {{3, 0, 0, {}}, false},
        {{1, 0, 0, {"beta"}}, false},
        {{0, 0, 0, {}}, false},
    };
    for (const auto& row : rows) {
      EXPECT_EQ(Zv_JsAPI_Version_IsSupportedByApp(&row.since), row.offered)
          << row.since.major << "." << row.since.minor << "." << row.since.patch;
    }
  }));
}

// Apps of versions this runtime does not implement end when the API is installed: a console
// error and a close request, never a stop of the simulator.
class UnsupportedVersion : public ApiTest,
                           public testing::WithParamInterface<std::pair<ZvJsApiVersion, const char*>> {};

TEST_P(UnsupportedVersion, EndsTheAppWithAConsoleError) {
  // Capture has to begin before the engine starts, because the message is printed while the API is
  // being installed.
  testing::internal::CaptureStdout();
  start_engine(true, GetParam().first);
  const std::string out = testing::internal::GetCapturedStdout();
  // The search starts at the position, so the script's file name in front of it is not checked.
  // The line ends in "\r\n", as the console writes it.
  EXPECT_NE(out.find(std::string(":1:1> API version ") + GetParam().second +
                     " is not supported by this runtime (6.0.0)\r\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(m_js.port().fatal());
  const auto requests = m_framework.requests();
  // An assertion, because the next line reads the first element. Exactly one request also shows
  // that the failed start doesn't ask to close twice.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].reason, js::close_reason_fatal);
  // After the fatal end even a trivial expression is answered with an error, which eval() marks
  // with "!".
  EXPECT_EQ(eval("1").substr(0, 1), "!");
  stop_engine();
  EXPECT_EQ(engine().leaked(), 0u);
}

// The cases are a higher major version, a higher patch, a pre-release of the very version that is
// supported, and 0.0.0. The text beside each is how the message must spell it, with the tag after
// a hyphen.
INSTANTIATE_TEST_SUITE_P(
    Versions, UnsupportedVersion,
    testing::Values(std::make_pair(ZvJsApiVersion{7, 0, 0, {}}, "7.0.0"),
                    std::make_pair(ZvJsApiVersion{6, 0, 1, {}}, "6.0.1"),
                    std::make_pair(ZvJsApiVersion{6, 0, 0, {"rc1"}}, "6.0.0-rc1"),
                    std::make_pair(ZvJsApiVersion{0, 0, 0, {}}, "0.0.0")));

TEST_F(ApiCore, MagicStringsAreTheEnginesStringsByTheirIds) {
  ASSERT_TRUE(m_app.run([&] {
    // Each row is checked in three directions: id to script value, id to C text, and value back to
    // id. The empty string has an id of its own, 637, so an empty text is not the same as no
    // match.
    const struct {
      uint16_t id;
      const char* text;
    } rows[] = {{0, "C"},          {11, "{"},   {635, "GradientOpacityConstructor"},
                {637, ""},         {638, "log"}, {js::magic("prototype"), "prototype"},
                {js::magic("console"), "console"}};
    for (const auto& row : rows) {
      js::JsValue value(context(), Zv_JsAPI_MagicString_ToValue(row.id));
      EXPECT_TRUE(JS_IsString(value.get())) << row.id;
      EXPECT_EQ(text_of(value.get()), row.text);
      EXPECT_STREQ(Zv_JsAPI_MagicString_GetText(row.id), row.text);
      EXPECT_EQ(Zv_JsAPI_MagicString_IdOf(value.get()), row.id);
    }
    // Strings made at run time with a table's characters, and values that name nothing.
    const struct {
      const char* expression;
      uint16_t id;
    } lookups[] = {
        {"'con' + 'sole'", js::magic("console")},
        {"['proto', 'type'].join('')", js::magic("prototype")},
        {"String.fromCharCode(123)", js::magic("{")},
        {"'scientific/' + 'signal'", js::magic("scientific/signal")},
        {"''", js::magic("")},
        {"'Console'", js::magic_none},
        {"'console\\u00e9'", js::magic_none},
        {"'x'.repeat(40)", js::magic_none},
        {"5", js::magic_none},
        {"({})", js::magic_none},
    };
    for (const auto& lookup : lookups) {
      js::JsValue value = value_of(lookup.expression);
      EXPECT_EQ(Zv_JsAPI_MagicString_IdOf(value.get()), lookup.id) << lookup.expression;
    }
  }));
  EXPECT_FALSE(m_js.port().fatal());
}

TEST_F(ApiCore, AnIdThatNamesNothingEndsTheApp) {
  // One id is a gap inside the range, between the valid 635 and 637, and the other is the total,
  // the first id past the end. A check against the upper bound alone would miss the gap.
  for (const uint16_t id : {uint16_t{636}, static_cast<uint16_t>(js::magic_total)}) {
    SCOPED_TRACE(id);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(m_app.run([&] {
      // The caller gets undefined and not an exception, so the fatal mark and the printed line are
      // the only signs of the mistake.
      EXPECT_TRUE(JS_IsUndefined(Zv_JsAPI_MagicString_ToValue(id)));
    }));
    const std::string out = testing::internal::GetCapturedStdout();
    char expected[32];
    // The id is printed in hex without padding: 636 appears as 0x27c.
    std::snprintf(expected, sizeof expected, "Invalid magic id: 0x%x\n", id);
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    EXPECT_TRUE(m_js.port().fatal());
  }
}

TEST_F(ApiCore, NumbersAndTextsConvertAsTheApiReadsThem) {
  ASSERT_TRUE(m_app.run([&] {
    // The columns differ on purpose. A delay is truncated, held between 0 and the 32-bit maximum,
    // and reads prefixes in text, so '010' is 8. The integer rounds halves away from zero, holds
    // at its limit and gives 0 for text. The loose form truncates and wraps modulo 2^32: -5 gives
    // 4294967291, and 1e12 leaves 3567587328. All three turn true into 0.
    const struct {
      const char* expression;
      uint32_t delay;
      int32_t integer;
      uint32_t loose;
    } rows[] = {
        {"-5", 0, -5, 4294967291u},
        {"'-5'", 0, 0, 4294967291u},
        {"2.9", 2, 3, 2},
        {"2.5", 2, 3, 2},
        {"-2.5", 0, -3, 4294967294u},
        {"'0x10'", 16, 0, 16},
        {"'010'", 8, 0, 8},
        {"'12px'", 12, 0, 12},
        {"NaN", 0, 0, 0},
        {"Infinity", 4294967295u, 2147483647, 0},
        {"1e12", 4294967295u, 2147483647, 3567587328u},
        {"true", 0, 0, 0},
        {"undefined", 0, 0, 0},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.expression);
      js::JsValue value = value_of(row.expression);
      EXPECT_EQ(Zv_JsAPI_ToDelay(value.get()), row.delay);
      EXPECT_EQ(Zv_JsAPI_ToInt(value.get()), row.integer);
      EXPECT_EQ(Zv_JsAPI_ToUint32Loose(value.get()), row.loose);
    }
  }));
}

TEST_F(ApiCore, TextsAreCutToTheirBuffers) {
  ASSERT_TRUE(m_app.run([&] {
    js::JsValue twenty = value_of("'abcdefghijklmnopqrst'");
    // Room for nine bytes and the terminator. With the ellipsis six characters of the text remain,
    // without it nine; the returned length is 9 both times.
    char buffer[10];
    EXPECT_EQ(Zv_JsAPI_ToStringTruncated(twenty.get(), buffer, sizeof buffer, true), 9u);
    EXPECT_STREQ(buffer, "abcdef...");
    EXPECT_EQ(Zv_JsAPI_ToStringTruncated(twenty.get(), buffer, sizeof buffer, false), 9u);
    EXPECT_STREQ(buffer, "abcdefghi");
    // Two-byte characters are never cut in half.
    js::JsValue accents = value_of("'\\u00e9'.repeat(10)");
    EXPECT_EQ(Zv_JsAPI_ToStringTruncated(accents.get(), buffer, sizeof buffer, true), 9u);
    EXPECT_STREQ(buffer, "\xC3\xA9\xC3\xA9\xC3\xA9...");
    js::JsValue number = value_of("42");
    EXPECT_EQ(Zv_JsAPI_ToStringBuffer(number.get(), buffer, sizeof buffer), 2u);
    EXPECT_STREQ(buffer, "42");
    // Unlike the truncating call, this one stores nothing but an empty text when the value doesn't
    // fit, and returns 0.
    EXPECT_EQ(Zv_JsAPI_ToStringBuffer(twenty.get(), buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
    // The copy belongs to the caller, who frees it with Zv_Bramoport_Free. Only strings are
    // copied: the number below gives a null pointer, and the error destination may be null.
    char* copy = Zv_JsAPI_StringDup(twenty.get(), nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "abcdefghijklmnopqrst");
    Zv_Bramoport_Free(copy);
    EXPECT_EQ(Zv_JsAPI_StringDup(number.get(), nullptr), nullptr);
  }));
}

TEST_F(ApiCore, AStringCopyThatCannotBeAllocatedIsARangeError) {
  ASSERT_TRUE(m_app.run([&] {
    js::Port& port = js::Port::the();
    // Kept so that the original source can be put back. The substitute fails every allocation but
    // keeps the original release function and user pointer, so blocks handed out earlier can still
    // be returned.
    const js::Port::BlockSource blocks = port.block_source();
    port.set_block_source({[](void*, size_t) -> void* { return nullptr; }, blocks.release,
                           blocks.user});
    js::JsValue text = value_of("'copy me'");
    JSValue error = JS_UNDEFINED;
    // The failure is reported twice: by the null result and by an exception value in the error
    // destination, with the RangeError pending in the engine.
    EXPECT_EQ(Zv_JsAPI_StringDup(text.get(), &error), nullptr);
    EXPECT_TRUE(JS_IsException(error));
    EXPECT_EQ(pending_error(), "RangeError: Out of memory: string copy");
    // Restored in the same visit to the app, before later work needs a block.
    port.set_block_source(blocks);
  }));
  EXPECT_FALSE(m_js.port().fatal());
}

TEST_F(ApiCore, BufferDataIsWhatAViewSees) {
  ASSERT_TRUE(m_app.run([&] {
    const struct {
      const char* expression;
      size_t offset;
      size_t length;
    } rows[] = {
        {"new Uint8Array(buffer, 4, 8)", 4, 8},
        {"new Uint16Array(buffer, 2, 3)", 2, 6},
        {"new DataView(buffer, 10, 5)", 10, 5},
        {"new Uint8Array(buffer).subarray(12)", 12, 4},
        {"buffer", 0, 16},
    };
    // Byte i holds the value i, so the bytes found show where a view begins. The var makes the
    // buffer global, so the expressions evaluated later can reach it.
    js::JsValue made = value_of("var buffer = new ArrayBuffer(16);\n"
                                "new Uint8Array(buffer).forEach(function(_, i, a) { a[i] = i; });");
    for (const auto& row : rows) {
      SCOPED_TRACE(row.expression);
      js::JsValue view = value_of(row.expression);
      uint8_t* data = nullptr;
      size_t length = 0;
      ASSERT_TRUE(Zv_JsAPI_GetBufferData(view.get(), &data, &length, nullptr));
      EXPECT_EQ(length, row.length);
      // The first byte equals the offset and the last equals offset + length - 1. For new
      // Uint16Array(buffer, 2, 3) the length is 6 bytes, not 3 elements, and the bytes run from 2
      // to 7.
      EXPECT_EQ(data[0], row.offset);
      EXPECT_EQ(data[length - 1], row.offset + row.length - 1);
    }
    js::JsValue other = value_of("[1, 2]");
    JSValue error = JS_UNDEFINED;
    // The data and length destinations may be null, and a plain array is refused although it has a
    // length and elements.
    EXPECT_FALSE(Zv_JsAPI_GetBufferData(other.get(), nullptr, nullptr, &error));
    EXPECT_EQ(pending_error(), "TypeError: Value is not an ArrayBuffer or ArrayBufferView");
    js::JsValue floats = value_of("new Float32Array([1.5, 2.5, 3.5]).subarray(1)");
    float* values = nullptr;
    size_t count = 0;
    ASSERT_TRUE(Zv_JsAPI_Float32ArrayData(floats.get(), &values, &count));
    // Counted in floats, not bytes. The subarray skips 1.5, so two values remain and the first is
    // 2.5.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(values[0], 2.5f);
    EXPECT_FALSE(Zv_JsAPI_Float32ArrayData(other.get(), &values, &count));
    js::JsValue typed = value_of("new Uint8Array(buffer, 3, 2)");
    const uint8_t* typed_data = Zv_JsAPI_TypedArrayData(typed.get());
    ASSERT_NE(typed_data, nullptr);
    EXPECT_EQ(typed_data[0], 3);
  }));
  EXPECT_FALSE(m_js.port().fatal());
}

TEST_F(ApiCore, ErrorValuesCarryTheApiTexts) {
  ASSERT_TRUE(m_app.run([&] {
    const struct {
      // A plain function pointer, so the lambdas in the rows can't capture anything; arguments are
      // written into their bodies.
      JSValue (*make)();
      const char* text;
    } rows[] = {
        {Zv_JsAPI_ErrorNotImplemented, "Error: Not implemented"},
        {Zv_JsAPI_ErrorNotEnoughArguments, "TypeError: Not enough arguments"},
        {[] { return Zv_JsAPI_ErrorOutOfMemory("timer"); }, "RangeError: Out of memory: timer"},
        {[] { return Zv_JsAPI_Error(kzv_js_type_error, "%s %d", "n", 5); }, "TypeError: n 5"},
    };
    for (const auto& row : rows) {
      EXPECT_TRUE(JS_IsException(row.make()));
      EXPECT_EQ(pending_error(), row.text);
    }
    // Messages are formatted into 100 bytes.
    EXPECT_TRUE(JS_IsException(Zv_JsAPI_Error(kzv_js_error, "%s", std::string(300, 'm').c_str())));
    // The 100 bytes include the terminator, so 99 of the 300 characters survive. The name in front
    // comes from the error object and doesn't count.
    EXPECT_EQ(pending_error(), "Error: " + std::string(99, 'm'));
  }));
}

TEST_F(ApiCore, NoticesAndUncaughtReportsReachTheConsole) {
  const Lines lines = lines_of([&] {
    Zv_JsAPI_Deprecated("oldName", "newName", "5.0.0");
    Zv_JsAPI_Deprecated(std::string(100, 'o').c_str(), "n", "5.0.0");
    Zv_JsAPI_NoPermission("heart-rate");
    // A real error is reported with its class, its position and a stack line. The plain object
    // further down has only a message, and the thrown 5 only its text, so both are called
    // "exception" and have no script position.
    js::JsValue error = value_of("new TypeError('x')");
    Zv_JsAPI_ReportUncaught(error.get());
    js::JsValue plain = value_of("({message: 'm'})");
    Zv_JsAPI_ReportUncaught(plain.get());
    js::JsValue thrown = engine().eval("throw 5", "app/values.js");
    // Returns true only for an exception value, which it also reports. The value 1 below gives
    // false and prints nothing.
    EXPECT_TRUE(Zv_JsAPI_ReportIfError(thrown.get()));
    js::JsValue fine = value_of("1");
    EXPECT_FALSE(Zv_JsAPI_ReportIfError(fine.get()));
    Zv_JsAPI_PrintValue(fine.get());
  });
  // Formatted into 127 bytes, then cut with its position to the console's 127 bytes.
  const std::string deprecated =
      "oldName is deprecated and has been replaced with newName in Velqor OS 5.0.0. oldName may "
      "be removed in a future release.";
  // The expected text can stop at "n": the position takes 12 of the 125 characters, which leaves
  // 113, so the line ends 13 characters after the run of "o".
  const std::string long_deprecated =
      std::string(100, 'o') + " is deprecated and has been replaced with n";
  EXPECT_EQ(lines,
            (Lines{("(null):0:0> " + deprecated).substr(0, 125),
                   ("(null):0:0> " + long_deprecated).substr(0, 125),
                   "(null):0:0> No permission to access the heart-rate API",
                   "app/values.js:1:1> Unhandled TypeError: x", "  at app/values.js:1:1",
                   "(null):0:0> Unhandled exception: m", "(null):0:0> Unhandled exception: 5",
                   "1"}));
}

TEST_F(ApiCore, SettlingAPromiseRunsItsReactionsThroughMessage97) {
  (void)run("var seen = [];");
  ASSERT_TRUE(m_app.run([&] {
    js::JsValue global(context(), JS_GetGlobalObject(context()));
    // One round settles by resolving and the other by rejecting, each with a fresh promise and a
    // reaction attached beforehand.
    for (const bool resolve : {true, false}) {
      js::JsValue promise(context(), Zv_JsAPI_CreatePromise());
      js::JsValue then = value_of(resolve ? "(function(v) { seen.push('resolved ' + v); })"
                                          : "(function(v) { seen.push('rejected ' + v); })");
      js::JsValue method(context(), JS_GetPropertyStr(context(), promise.get(),
                                                      resolve ? "then" : "catch"));
      JSValueConst args[] = {then.get()};
      // The call returns a second promise, whose reference the holder must release even though the
      // test has no use for it.
      js::JsValue chained(context(), JS_Call(context(), method.get(), promise.get(), 1, args));
      const JSValue value = JS_NewInt32(context(), resolve ? 1 : 2);
      EXPECT_TRUE(Zv_JsAPI_SettlePromise(promise.get(), value, resolve));
      // A promise settles once; a value that is no promise is refused.
      EXPECT_FALSE(Zv_JsAPI_ResolvePromise(promise.get(), value));
      EXPECT_FALSE(Zv_JsAPI_RejectPromise(global.get(), value));
    }
  }));
  ASSERT_TRUE(m_app.heartbeat());  // message 97 was posted before it
  // The reactions don't run inside the settling call but from a posted message, so the list may be
  // read only after the heartbeat. The order shows that they run in the order of settling.
  EXPECT_EQ(run("console.log(seen.join());"), (Lines{"app/index.js:1:1> resolved 1,rejected 2"}));
}

// The release callback adds one to the int that the native pointer refers to, so a count of 1
// proves that the state was released once and not twice.
constexpr ZvJsNativeInfo test_native{"TestNative", [](void* native) { ++*static_cast<int*>(native); }};

TEST_F(ApiCore, NativeObjectsReleaseTheirStateWhenCollected) {
  // Both counters are written by release callbacks, so they must outlive their objects. That is
  // why the engine is stopped inside the test, while these locals still exist.
  int released = 0;
  int other = 0;
  ASSERT_TRUE(m_app.run([&] {
    js::JsValue object(context(), Zv_JsAPI_CreateNativeObject(&test_native, JS_UNDEFINED, &released));
    ASSERT_TRUE(JS_IsObject(object.get()));
    void* native = nullptr;
    EXPECT_TRUE(Zv_JsAPI_HasNativeInfo(object.get(), &native, &test_native));
    EXPECT_EQ(native, &released);
    // A native object is recognized only under the info it was made with, so one native class
    // can't be taken for another.
    constexpr ZvJsNativeInfo another{"Another", nullptr};
    EXPECT_FALSE(Zv_JsAPI_HasNativeInfo(object.get(), &native, &another));
    js::JsValue plain = value_of("({})");
    EXPECT_FALSE(Zv_JsAPI_HasNativeInfo(plain.get(), &native, &test_native));
    // In a cycle: only the collector frees it.
    JS_SetPropertyStr(context(), object.get(), "self", JS_DupValue(context(), object.get()));
    js::JsValue kept(context(), Zv_JsAPI_CreateNativeObject(&test_native, JS_UNDEFINED, &other));
    js::JsValue global(context(), JS_GetGlobalObject(context()));
    // release() gives the holder's reference to the global object, which keeps this one reachable
    // through the collection below.
    JS_SetPropertyStr(context(), global.get(), "kept", kept.release());
  }));
  // A separate visit, so that the holders from the first one are gone and the cycle is all that
  // keeps the first object alive.
  ASSERT_TRUE(m_app.run([&] { engine().collect(); }));
  EXPECT_EQ(released, 1);
  EXPECT_EQ(other, 0);
  stop_engine();  // the engine's end finalizes what is still alive
  EXPECT_EQ(other, 1);
  EXPECT_EQ(engine().leaked(), 0u);
}

// The node must stay the first member: the list sees only nodes, and the casts back to Item rely
// on both having the same address.
struct Item {
  ZvJsListNode node;
  int key;
};

TEST(ApiList, SortedInsertKeepsEqualKeysInOrderAndForEachMayFreeTheCurrentNode) {
  Item items[] = {{{nullptr}, 5}, {{nullptr}, 3}, {{nullptr}, 5}, {{nullptr}, 1}, {{nullptr}, 3}};
  ZvJsListNode* list = nullptr;
  // Negative when the new item goes before the existing one: ascending keys.
  const ZvJsListCompare compare = [](const ZvJsListNode* existing, const ZvJsListNode* node) {
    return reinterpret_cast<const Item*>(node)->key - reinterpret_cast<const Item*>(existing)->key;
  };
  for (Item& item : items) Zv_JsAPI_List_InsertSorted(&list, &item.node, compare, true);
  std::vector<const Item*> order;
  for (ZvJsListNode* node = list; node != nullptr; node = Zv_JsAPI_List_Next(node)) {
    order.push_back(reinterpret_cast<const Item*>(node));
  }
  // The keys 5, 3, 5, 1, 3 end up as 1, 3, 3, 5, 5. Equal keys stay in the order of insertion, so
  // items[1] comes before items[4], and items[0] before items[2].
  EXPECT_EQ(order, (std::vector<const Item*>{&items[3], &items[1], &items[4], &items[0], &items[2]}));
  EXPECT_EQ(Zv_JsAPI_List_Count(list), 5u);
  EXPECT_EQ(Zv_JsAPI_List_Nth(list, 2), &items[4].node);
  // Positions count from 0, so 5 is one past the last of five nodes and gives a null pointer.
  EXPECT_EQ(Zv_JsAPI_List_Nth(list, 5), nullptr);
  int wanted = 5;
  EXPECT_EQ(Zv_JsAPI_List_Find(
                list,
                [](const ZvJsListNode* node, void* data) {
                  return reinterpret_cast<const Item*>(node)->key == *static_cast<int*>(data);
                },
                &wanted),
            &items[0].node);

  // A walk that unlinks each node it visits (and clears its link) still visits every one.
  struct Walk {
    // The address of the head, not the head itself, because removing the first node has to change
    // the caller's pointer.
    ZvJsListNode** list;
    int visited;
  } walk{&list, 0};
  EXPECT_TRUE(Zv_JsAPI_List_ForEach(
      list,
      [](ZvJsListNode* node, void* data) {
        auto* w = static_cast<Walk*>(data);
        // Removal clears the node's link, so the walk must have read the next node before it made
        // this call. Returning true lets it go on.
        Zv_JsAPI_List_Remove(w->list, node);
        ++w->visited;
        return true;
      },
      &walk));
  EXPECT_EQ(walk.visited, 5);
  EXPECT_EQ(list, nullptr);

  Zv_JsAPI_List_Prepend(&list, &items[0].node);
  // Append gets the head by value and can't set it, so the list is given its first node by the
  // prepend above.
  Zv_JsAPI_List_Append(list, &items[1].node);
  Zv_JsAPI_List_Remove(&list, &items[2].node);  // not in the list: nothing
  EXPECT_EQ(Zv_JsAPI_List_Count(list), 2u);
  EXPECT_EQ(Zv_JsAPI_List_Next(list), &items[1].node);
}

}  // namespace
}  // namespace zv::test
