// The per-app engine context: its record and extra fields, the heap bound and the fatal path,
// garbage collection under the bound, the stop hook, promise jobs through message 97 and
// leaks at tear-down.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/codec/smo.h"
#include "js/api/api_util.h"
#include "js/jcontext/engine_heap.h"
#include "js/port/bramoport.h"
#include "support/js/js_fixture.h"

namespace zv::test {
namespace {

class EngineContext : public JsTest {};

TEST_F(EngineContext, PublishesItsRecordUiContextAndSmoAllocatorAsExtraFields) {
  start_engine();
  ASSERT_TRUE(m_app.run([&] {
    ZvJContext* record = Zv_JContext_Get();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Zv_Bramoport_GetExtra(0), record);
    EXPECT_EQ(jerry_port_get_current_context(), engine().context());
    EXPECT_EQ(Zv_JContext_GetUiContext(), m_ui);
    EXPECT_EQ(Zv_Bramoport_GetAppContext(),
              reinterpret_cast<ZvGuiAppContext*>(&m_app_record));
    ZvSmoAllocHooks* hooks = Zv_JContext_GetSmoHooks();
    ASSERT_NE(hooks, nullptr);
    EXPECT_EQ(Zv_Bramoport_GetExtra(2), hooks);
    // The pair allocates zero-filled blocks through the port.
    auto* block = static_cast<uint8_t*>(hooks->alloc(hooks, 64));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::count(block, block + 64, 0), 64);
    hooks->free(hooks, block);
    EXPECT_EQ(Zv_Bramoport_GetExtra(3), nullptr);  // index equal to the count
    EXPECT_FALSE(Zv_Bramoport_SetExtra(3, record));
    EXPECT_EQ(Zv_JContext_GetSlotAddress(34), nullptr);
    EXPECT_EQ(Zv_JContext_GetSlotAddress(0), &record->slots[0]);
  }));
  stop_engine();
  EXPECT_EQ(engine().leaked(), 0u);
  EXPECT_FALSE(engine().live());
}

class TinyHeap : public JsTest {
 protected:
  TinyHeap() : JsTest(js::EngineSettings{16 * 1024}) {}
};

TEST_F(TinyHeap, AHeapTooSmallForTheEngineEndsTheAppAndItsTearDownStillRuns) {
  testing::internal::CaptureStdout();
  start_engine(false);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Fatal Jerryscript Error: ERR_OUT_OF_MEMORY"), std::string::npos) << out;
  EXPECT_TRUE(m_js.port().fatal());
  EXPECT_EQ(eval("1").substr(0, 1), "!");
  stop_engine();
  EXPECT_FALSE(engine().live());
  EXPECT_EQ(engine().leaked(), 0u);
}

TEST(EngineFatalText, CodesHaveTheirTexts) {
  const struct {
    int32_t code;
    const char* text;
  } rows[] = {
      {10, "Fatal Jerryscript Error: ERR_OUT_OF_MEMORY"},
      {11, "Fatal Jerryscript Error: ERR_SYSCALL"},
      {12, "Fatal Jerryscript Error: ERR_REF_COUNT_LIMIT"},
      {120, "Fatal Jerryscript Error: ERR_FAILED_INTERNAL_ASSERTION"},
      {7, "Fatal Jerryscript Error: 7"},
  };
  for (const auto& row : rows) {
    char text[64];
    js::fatal_text(row.code, text);
    EXPECT_STREQ(text, row.text) << row.code;
  }
}

TEST_F(EngineContext, ARefusedAllocationEndsTheAppAndACatchCannotKeepItAlive) {
  start_engine();
  testing::internal::CaptureStdout();
  const std::string result = eval(
      "var keep = [];\n"
      "try { for (;;) keep.push(new Array(1000).fill(1)); }\n"
      "catch (e) { keep = null; for (;;) {} }\n");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result.substr(0, 1), "!");
  EXPECT_NE(out.find(":1:1> Fatal Jerryscript Error: ERR_OUT_OF_MEMORY\r\n"), std::string::npos)
      << out;
  EXPECT_TRUE(m_js.port().fatal());
  const auto requests = m_framework.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request, js::LauncherRequest::Close);
  EXPECT_EQ(requests[0].reason, js::close_reason_fatal);
  // Inert until its exit: script is refused, and the tear-down still returns all memory.
  EXPECT_EQ(eval("1 + 1").substr(0, 1), "!");
  stop_engine();
  EXPECT_EQ(engine().leaked(), 0u);
}

TEST_F(EngineContext, DeepRecursionEndsInAStackOverflowErrorTheAppCanCatch) {
  start_engine();
  EXPECT_EQ(eval("function r(n) { return r(n + 1) + 1; }\n"
                 "try { r(0); } catch (e) { String(e) }"),
            "InternalError: stack overflow");
  EXPECT_FALSE(m_js.port().fatal());
}

TEST_F(EngineContext, GarbageCyclesAreCollectedWithinTheHeapBound) {
  start_engine();
  EXPECT_EQ(eval("for (var i = 0; i < 20000; ++i) { var a = {}; var b = {a: a}; a.b = b; }\n"
                 "'done'"),
            "done");
  EXPECT_FALSE(m_js.port().fatal());
  EXPECT_LE(engine().heap()->used(), engine().heap()->limit());
}

// Collections seen from outside the engine: a self-referencing object of a class whose
// finalizer counts can be freed only by a collection; one such object is kept waiting.
int s_sentinels_freed = 0;

class CollectionCounter {
 public:
  explicit CollectionCounter(JSContext* context) : m_context(context) {
    static JSClassID id = 0;
    JS_NewClassID(&id);
    m_id = id;
    const JSClassDef sentinel{"Sentinel", [](JSRuntime*, JSValue) { ++s_sentinels_freed; },
                              nullptr, nullptr, nullptr};
    (void)JS_NewClass(JS_GetRuntime(context), m_id, &sentinel);
    s_sentinels_freed = 0;
  }
  // Re-arms after the waiting sentinel has gone: call it between allocations.
  void arm() {
    if (s_sentinels_freed != m_made) return;
    JSValue sentinel = JS_NewObjectClass(m_context, static_cast<int>(m_id));
    (void)JS_SetPropertyStr(m_context, sentinel, "self", JS_DupValue(m_context, sentinel));
    JS_FreeValue(m_context, sentinel);
    ++m_made;
  }
  int collections() const { return s_sentinels_freed; }

 private:
  JSContext* m_context;
  JSClassID m_id = 0;
  int m_made = 0;
};

TEST_F(EngineContext, AnAppHoldingALargeBufferDoesNotCollectAtEveryNewObject) {
  start_engine();
  // Live data past three quarters of the bound: seven eighths of it.
  const size_t limit = engine().heap()->limit();
  const size_t block = limit / 8 * 7 - engine().heap()->used();
  ASSERT_EQ(eval("var block = new ArrayBuffer(" + std::to_string(block) + "); block.byteLength"),
            std::to_string(block));
  ASSERT_GT(engine().heap()->used(), limit / 4 * 3);
  constexpr int objects = 2000;
  int collections = 0;
  ASSERT_TRUE(m_app.run([&] {
    JSContext* context = engine().context();
    CollectionCounter counter(context);
    for (int i = 0; i < objects; ++i) {
      counter.arm();
      JS_FreeValue(context, JS_NewObject(context));
    }
    collections = counter.collections();
    // Nothing but the sentinels is garbage: a collection per new object would be thousands.
    EXPECT_LE(collections, 10);
    // Garbage cycles are still collected within the bound, with the buffer kept.
    for (int i = 0; i < 20000; ++i) {
      counter.arm();
      JSValue a = JS_NewObject(context);
      JSValue b = JS_NewObject(context);
      (void)JS_SetPropertyStr(context, b, "a", JS_DupValue(context, a));
      (void)JS_SetPropertyStr(context, a, "b", b);
      JS_FreeValue(context, a);
    }
    collections = counter.collections() - collections;
  }));
  EXPECT_GT(collections, 10);
  EXPECT_EQ(eval("block.byteLength"), std::to_string(block));
  EXPECT_FALSE(m_js.port().fatal());
  EXPECT_LE(engine().heap()->used(), limit);
}

std::atomic<bool> s_loop_started{false};

TEST_F(EngineContext, TheStopHookEndsAnEndlessLoop) {
  start_engine();
  ASSERT_TRUE(m_app.run([&] {
    JSContext* context = engine().context();
    js::JsValue global(context, JS_GetGlobalObject(context));
    auto started = [](JSContext*, JSValueConst, int, JSValueConst*) -> JSValue {
      s_loop_started = true;
      return JS_UNDEFINED;
    };
    JS_SetPropertyStr(context, global.get(), "started",
                      JS_NewCFunction(context, started, "started", 0));
  }));
  s_loop_started = false;
  std::thread stopper([&] {
    // The launcher's stop comes while the script runs.
    const auto deadline = std::chrono::steady_clock::now() + js_watchdog;
    while (!s_loop_started && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    m_js.request_stop();
  });
  const std::string result = eval("started(); while (true) {}");
  stopper.join();
  EXPECT_EQ(result, "!InternalError: interrupted");
  EXPECT_TRUE(m_app.heartbeat());
}

TEST_F(EngineContext, AnErrorUnwindingACallIsReportedOnlyWhileTheAppIsNotStopping) {
  start_engine();
  // Once the app is stopping (a fatal error, the launcher's stop), what unwinds a call is the
  // stop itself: neither report path says anything more.
  for (const bool stopping : {false, true}) {
    SCOPED_TRACE(stopping);
    if (stopping) m_js.request_stop();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(m_app.run([&] {
      js::JsValue first = engine().eval("null.x", "app/index.js");
      EXPECT_TRUE(engine().report_if_error(first));
      js::JsValue second = engine().eval("undefined.y", "app/index.js");
      EXPECT_TRUE(Zv_JsAPI_ReportIfError(second.get()));
    }));
    const std::string out = testing::internal::GetCapturedStdout();
    size_t reports = 0;
    for (size_t at = out.find("Unhandled"); at != std::string::npos;
         at = out.find("Unhandled", at + 1)) {
      ++reports;
    }
    EXPECT_EQ(reports, stopping ? 0u : 2u) << out;
  }
}

TEST_F(EngineContext, EndlessPromiseChainsLeaveRoomForOtherMessages) {
  start_engine();
  EXPECT_EQ(eval("var turns = 0; function f() { ++turns; Promise.resolve().then(f); } f(); 0"),
            "0");
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(m_app.heartbeat());
  EXPECT_GE(m_app.promise_messages(), 1u);
}

TEST_F(EngineContext, JobsQueuedWhileMessage97WaitsPostNothingMore) {
  start_engine();
  ASSERT_TRUE(m_app.run([&] {
    auto* flag = static_cast<uint8_t*>(*Zv_JContext_GetSlotAddress(kzv_jcontext_slot_promise));
    js::JsValue first = engine().eval("var n = 0; Promise.resolve().then(()=>++n); 0", "a.js");
    EXPECT_EQ(*flag, 1);  // posted
    js::JsValue second = engine().eval("Promise.resolve().then(()=>++n); 0", "a.js");
    EXPECT_EQ(*flag, 1);  // rides on the message that waits
  }));
  ASSERT_TRUE(m_app.heartbeat());  // message 97 came before it
  EXPECT_EQ(eval("n"), "2");
  EXPECT_EQ(m_app.promise_messages(), 1u);
}

TEST_F(EngineContext, WithoutThePromiseSlotNothingIsPosted) {
  start_engine(false);
  EXPECT_EQ(eval("Promise.resolve().then(()=>0); 0"), "0");
  ASSERT_TRUE(m_app.heartbeat());
  EXPECT_EQ(m_app.promise_messages(), 0u);
}

TEST_F(EngineContext, AValueHeldPastTheTearDownIsCountedAndItsMemoryReturned) {
  start_engine();
  ASSERT_TRUE(m_app.run([&] {
    js::JsValue object = engine().eval("({a: [1, 2, 3]})", "a.js");
    (void)object.release();  // a reference nobody frees
  }));
  stop_engine();
  EXPECT_GT(engine().leaked(), 0u);
  EXPECT_FALSE(engine().live());
}

// The port allocator's stand-in: zero-filled blocks, counted.
struct CountingSource {
  int live = 0;
  int taken = 0;
  static void* allocate(void* user, size_t size) {
    auto* self = static_cast<CountingSource*>(user);
    ++self->live;
    ++self->taken;
    return std::calloc(1, size);
  }
  static void release(void* user, void* block) {
    --static_cast<CountingSource*>(user)->live;
    std::free(block);
  }
};

TEST(EngineHeap, BlocksGivenBackComeAgainZeroFilledAndAllReturnToThePortAtTheEnd) {
  CountingSource source;
  JSMallocState state{};
  {
    js::EngineHeap heap({&CountingSource::allocate, &CountingSource::release, &source}, 1 << 16,
                        nullptr, nullptr);
    auto* first = static_cast<uint8_t*>(heap.allocate(&state, 40));
    ASSERT_NE(first, nullptr);
    std::memset(first, 0xFF, 40);
    heap.release(&state, first);
    EXPECT_EQ(heap.count(), 0u);
    EXPECT_EQ(heap.used(), 0u);
#if !defined(__SANITIZE_ADDRESS__)
    // Kept, not freed: the heap no longer counts it as one of its blocks. (Under the address
    // sanitizer every block goes back at once, and reading it would be a use after free.)
    EXPECT_EQ(heap.block_size(first), 0u);
#endif
    auto* second = static_cast<uint8_t*>(heap.allocate(&state, 40));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::count(second, second + 40, 0), 40);
    EXPECT_EQ(heap.block_size(second), 40u);
    EXPECT_EQ(heap.count(), 1u);
    EXPECT_EQ(heap.used(), 32u + 48u);
    EXPECT_EQ(state.malloc_count, 1u);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(source.taken, 1);  // the first block again
#endif
    // A large block goes back to the port at once.
    void* large = heap.allocate(&state, 4096);
    ASSERT_NE(large, nullptr);
    const int live_with_large = source.live;
    heap.release(&state, large);
    EXPECT_EQ(source.live, live_with_large - 1);
    for (int i = 0; i < 100; ++i) heap.release(&state, heap.allocate(&state, 16 * (i % 9) + 8));
    heap.release(&state, second);
    EXPECT_EQ(heap.count(), 0u);
  }
  EXPECT_EQ(source.live, 0);
}

int s_refusals = 0;

TEST(EngineHeap, PortBlocksShareTheBoundLeaveTheEngineRoomAndAreRefusedQuietly) {
  CountingSource source;
  JSMallocState state{};
  s_refusals = 0;
  {
    constexpr size_t limit = 64 * 1024;
    js::EngineHeap heap({&CountingSource::allocate, &CountingSource::release, &source}, limit,
                        [](void*) { ++s_refusals; }, nullptr);
    std::vector<void*> blocks;
    while (void* block = heap.allocate_port(1000)) blocks.push_back(block);
    // A quarter of the bound (at most 16 KiB) stays the engine's.
    EXPECT_EQ(heap.port_count(), blocks.size());
    EXPECT_LE(heap.used(), limit - limit / 4);
    EXPECT_GT(heap.used(), limit - limit / 4 - 1100);
    EXPECT_EQ(s_refusals, 0);  // a port block's refusal is its caller's to report
    // The engine gets what is left; its own refusal takes the fatal path.
    void* engine_block = heap.allocate(&state, 8 * 1024);
    ASSERT_NE(engine_block, nullptr);
    EXPECT_EQ(heap.allocate(&state, 16 * 1024), nullptr);
    EXPECT_EQ(s_refusals, 1);
    EXPECT_EQ(state.malloc_size, heap.used());
    // The heap walk never takes a port block for one of the engine's.
    EXPECT_EQ(heap.block_size(blocks[0]), 0u);
    EXPECT_EQ(heap.block_size(engine_block), 8u * 1024);
    // Zero-filled, and given back they make room again.
    const auto* bytes = static_cast<const uint8_t*>(blocks.back());
    EXPECT_EQ(std::count(bytes, bytes + 1000, 0), 1000);
    for (size_t i = 0; i + 1 < blocks.size(); ++i) heap.release_port(blocks[i]);
    EXPECT_EQ(heap.port_count(), 1u);
    EXPECT_NE(heap.allocate_port(20 * 1000), nullptr);
    // The last blocks of each kind are never given back: the heap returns them at its end.
  }
  EXPECT_EQ(source.live, 0);
}

TEST(EngineHeap, BlocksAskedForWithinTheGuardedStacksReserveAreRefused) {
  CountingSource source;
  JSMallocState state{};
  s_refusals = 0;
  js::EngineHeap heap({&CountingSource::allocate, &CountingSource::release, &source}, 1 << 20,
                      [](void*) { ++s_refusals; }, nullptr);
  const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // This thread's frames all lie in the reserve of a stack that ends just below them...
  heap.guard_stack(frame - 64 * 1024, frame + 64 * 1024, 256 * 1024);
  EXPECT_EQ(heap.allocate_port(16), nullptr);
  EXPECT_EQ(heap.allocate(&state, 16), nullptr);
  EXPECT_EQ(s_refusals, 1);
  EXPECT_TRUE(heap.stack_exhausted());
  // ...and above the reserve of one that ends further down.
  heap.guard_stack(frame - 1024 * 1024, frame + 64 * 1024, 256 * 1024);
  void* block = heap.allocate(&state, 16);
  EXPECT_NE(block, nullptr);
  heap.release(&state, block);
}

TEST_F(EngineContext, PortBlocksTheAppLeavesAreCountedAndReturnedWithItsHeap) {
  start_engine();
  ASSERT_TRUE(m_app.run([] { EXPECT_NE(Zv_Bramoport_Malloc(100), nullptr); }));
  testing::internal::CaptureStdout();
  stop_engine();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(engine().port_leaked(), 1u);
  EXPECT_NE(out.find("JavaScript app ended with 1 port blocks still held"), std::string::npos)
      << out;
  // The next app's blocks come from its own heap, bounded as the first's were.
  restart_engine(ZvJsApiVersion{1, 0, 0, {}});
  ASSERT_TRUE(m_app.run([&] {
    EXPECT_EQ(Zv_Bramoport_Malloc(engine().heap()->limit()), nullptr);
    EXPECT_FALSE(m_js.port().fatal());
  }));
}

}  // namespace
}  // namespace zv::test
