#include <cstdlib>

#include "base/sys/process_exit.h"
#include "main/startup.h"

int main(int argc, char** argv) {
  // Mesa's software rasteriser (llvmpipe, the usual driver here) starts a thread per core and
  // wakes each of them for every frame, however little of it changed: a clock face's frame a
  // second woke eight. Two draw a whole frame about as quickly on this display; a count the
  // user set wins. Set before the GL driver is loaded.
  setenv("LP_NUM_THREADS", "2", 0);
  // Threads still run when start-up returns; end without running static destructors.
  zv::sys::exit_process(zv::startup::run(argc, argv));
}
