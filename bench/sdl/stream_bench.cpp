// Frames streamed to a front end at the event loop's 33 ms tick, with a picture that changes
// every frame: the frame rate reached and the CPU it costs. The frame goes as far as the
// control server's send hook, which copies it once as the websocket layer does.
//
// Arg 0: the front end does not ask for frames (a flip only presents); arg 1: it does (each
// flip also reads back, reduces and sends). The difference is the cost of streaming.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "host/sdl/gl_functions.h"
#include "host/sdl/sdl_display.h"
#include "host/sdl/sdl_event_loop.h"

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

}  // namespace
