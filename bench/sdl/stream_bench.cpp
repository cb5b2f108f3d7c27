// Frames streamed to a front end at the event loop's 33 ms tick, with a picture that changes
// every frame: the frame rate reached and the CPU it costs.
//
// BM_StreamAtTick stops at the control server's send hook, which copies the frame once as the
// websocket layer does. BM_StreamToFrontEnd goes through the real control server and
// websocket layer to a front end on loopback, whose own reading is left out of the CPU figure.
//
// Arg 0: the front end does not ask for frames (a flip only presents); arg 1: it does (each
// flip also reads back, reduces and sends). The difference is the cost of streaming.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "base/runtime/init_tracking.h"
#include "base/vos/msg_queue.h"
#include "base/vos/sync.h"
#include "base/vos/thread.h"
#include "host/sdl/gl_functions.h"
#include "host/sdl/sdl_display.h"
#include "host/sdl/sdl_event_loop.h"
#include "host/simcontrol/sim_control.h"
#include "host/ws/websocket.h"
#include "support/host/control_server_threads.h"
#include "support/host/raw_ws_peer.h"

namespace {

using namespace zv::sdl;

constexpr uint32_t run_ms = 3000;

Display* s_display = nullptr;
uint32_t s_frame_state = 0;
uint32_t s_frames_sent = 0;
uint32_t s_frames_drawn = 0;
std::vector<uint8_t> s_sent(348'000);
void (*s_scissor)(GLint, GLint, GLsizei, GLsizei) = nullptr;

uint32_t frame_state() { return s_frame_state; }

void send_frame(const void* pixels, uint32_t length) {
  std::memcpy(s_sent.data(), pixels, length);
  ++s_frames_sent;
}

// The GUI's part, kept small: a background and a square that moves with every frame.
void draw_and_flip(uint32_t) {
  {
    GlContextGuard context(*s_display);
    const ZvGlFunctionTable& g = gl();
    const float shade = static_cast<float>(s_frames_drawn % 64) / 64.0f;
    g.glClearColor(shade, 0.3f, 1.0f - shade, 1.0f);
    g.glClear(GL_COLOR_BUFFER_BIT);
    g.glEnable(GL_SCISSOR_TEST);
    s_scissor(static_cast<GLint>((s_frames_drawn * 16) % 1200), 400, 160, 160);
    g.glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    g.glClear(GL_COLOR_BUFFER_BIT);
    g.glDisable(GL_SCISSOR_TEST);
  }
  s_display->flip();
  ++s_frames_drawn;
}

Uint32 stop(Uint32, void*) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  return 0;
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_StreamAtTick(benchmark::State& state) {
  s_frames_sent = 0;
  Hooks hooks;
  hooks.frame_state.store(frame_state);
  hooks.send_frame.store(send_frame);
  hooks.frame.store(draw_and_flip);
  auto display = Display::create({"bench", 348, 250, true}, hooks);
  if (!display.ok()) {
    state.SkipWithError("no window");
    return;
  }
  s_display = display->get();
  s_scissor = reinterpret_cast<decltype(s_scissor)>(SDL_GL_GetProcAddress("glScissor"));
  s_frame_state = state.range(0) != 0 ? 2 : 1;
  for (auto _ : state) {
    s_frames_sent = 0;
    s_frames_drawn = 0;
    (*display)->set_frame_tick(false);  // idle: only the 33 ms ticks
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_AddTimer(run_ms, stop, nullptr);
    const double cpu_start = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    EventLoop loop(**display);
    static_cast<void>(loop.run());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                            .count();
    const double cpu = cpu_seconds() - cpu_start;
    state.SetIterationTime(wall);
    state.counters["fps_drawn"] = s_frames_drawn / wall;
    state.counters["fps_sent"] = s_frames_sent / wall;
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / s_frames_drawn;
  }
  s_display = nullptr;
}
BENCHMARK(BM_StreamAtTick)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);


// The front end: reads every frame until told to stop, and notes its own CPU time.
struct FrontEnd {
  zv::test::RawWsPeer peer;
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> frames{0};
  double cpu_seconds = 0;
  ZvVosSemaphore done{};
};

void read_frames(void* raw) {
  auto& front_end = *static_cast<FrontEnd*>(raw);
  while (!front_end.stop.load()) {
    const auto frame = front_end.peer.read_frame(std::chrono::milliseconds(100));
    if (frame && frame->opcode == 2 && frame->payload.size() == 348'000) ++front_end.frames;
  }
  timespec used{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  front_end.cpu_seconds = static_cast<double>(used.tv_sec) + used.tv_nsec / 1e9;
  static_cast<void>(Zv_Vos_SemaphorePut(&front_end.done));
}

void BM_StreamToFrontEnd(benchmark::State& state) {
  zv::test::ControlServerThreads server;
  const uint16_t port = server.port();
  FrontEnd front_end;
  if (port == 0 || !front_end.peer.connect(port, "/", std::chrono::seconds(10))) {
    state.SkipWithError("no control server");
    return;
  }
  if (state.range(0) != 0) {
    front_end.peer.send_text(R"({"jsonrpc":"2.0","method":"initialize","params":{},"id":0})");
    for (;;) {
      const auto text = front_end.peer.read_text(std::chrono::seconds(10));
      if (!text || text->find(R"("id":0)") != std::string::npos) break;
    }
  }
  Hooks hooks;
  hooks.frame_state.store(Zv_SimControl_GetFrameState);
  hooks.send_frame.store(Zv_SimControl_SendFrame);
  hooks.frame.store(draw_and_flip);
  auto display = Display::create({"bench", 348, 250, true}, hooks);
  if (!display.ok()) {
    state.SkipWithError("no window");
    return;
  }
  s_display = display->get();
  s_scissor = reinterpret_cast<decltype(s_scissor)>(SDL_GL_GetProcAddress("glScissor"));
  static_cast<void>(Zv_Vos_SemaphoreCreate(&front_end.done, "front end", 0));
  static const ZvVosThreadDef reader{0, "FrontEnd", read_frames, 0, 112, 1};
  ZvVosThread thread = 0;
  static_cast<void>(Zv_Vos_ThreadCreate(&reader, &front_end, &thread));
  for (auto _ : state) {
    s_frames_drawn = 0;
    (*display)->set_frame_tick(false);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_AddTimer(run_ms, stop, nullptr);
    const double cpu_start = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    EventLoop loop(**display);
    static_cast<void>(loop.run());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                            .count();
    front_end.stop.store(true);
    static_cast<void>(Zv_Vos_SemaphoreGet(&front_end.done, 10000));
    const double cpu = cpu_seconds() - cpu_start - front_end.cpu_seconds;
    state.SetIterationTime(wall);
    state.counters["fps_drawn"] = s_frames_drawn / wall;
    state.counters["fps_received"] = front_end.frames.load() / wall;
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / s_frames_drawn;
  }
  static_cast<void>(Zv_Vos_SemaphoreDelete(&front_end.done));
  s_display = nullptr;
}
BENCHMARK(BM_StreamToFrontEnd)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
