#include "base/sys/process_exit.h"

#include <unistd.h>

#include <cstdio>

namespace zv::sys {

void exit_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

}  // namespace zv::sys
