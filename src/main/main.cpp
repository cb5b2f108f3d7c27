#include "base/sys/process_exit.h"
#include "main/startup.h"

int main(int argc, char** argv) {
  // Threads still run when start-up returns; end without running static destructors.
  zv::sys::exit_process(zv::startup::run(argc, argv));
}
