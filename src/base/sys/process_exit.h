#pragma once
// Ends the process while other threads still run: nothing is joined, so no static destructor
// may run under a live thread. Standard output and error are flushed first.

namespace zv::sys {

[[noreturn]] void exit_process(int status);

}  // namespace zv::sys
