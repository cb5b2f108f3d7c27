// The app start's reference for bench/startup/user_wait_bench.py, served one run at a time so
// that the driver can interleave it with the simulator's launches: a line "go" on standard
// input loads the test apps' good view without the system around it (bare_view.h) and answers
// "run <milliseconds> <1 when the frame showed the view, else 0>"; the first line is "ready"
// once the display is open and a first, untimed run is done (the process's first use of the
// GL driver and the library, which the simulator pays at its start). With "--markup" it
// prints the view's markup and the pad's centre and colour ("pad <x> <y> <rrggbb>") instead.
#include <cstdio>
#include <iostream>
#include <string>

#include "bare_view.h"
#include "base/context/base_context.h"
#include "base/util/no_destructor.h"
#include "support/gui/test_apps.h"

int main(int argc, char** argv) {
  namespace test = zv::gui::test;
  if (argc > 1 && std::string(argv[1]) == "--markup") {
    std::printf("pad %d %d %06x\n%s", test::pad_x + test::pad_w / 2, test::pad_y + test::pad_h / 2,
                static_cast<unsigned>(test::pad_colour), test::good_view_markup().c_str());
    return 0;
  }
  // Never destroyed: the display's threads may still use it after main returns.
  static zv::NoDestructor<zv::base::Context> s_base;
  zv::bench::BareView bare;
  if (!bare.ok() || !bare.load_paint_flip()) {
    std::fprintf(stderr, "the view did not load\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    if (line != "go") continue;
    const auto run = bare.load_paint_flip();
    std::printf("run %.3f %d\n", run ? run->total_ms : -1.0, run && run->shown ? 1 : 0);
    std::fflush(stdout);
  }
  return 0;
}
