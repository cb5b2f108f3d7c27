#pragma once
// Shared body of the stand-ins that hold the place of threads whose subsystem is not built
// yet (standin_*.cpp, one file per subsystem, each deleted when its subsystem lands).

#include <cstdint>

namespace zv::startup {

// Reports the thread's start-up stage (when it has one) and waits for ever.
[[noreturn]] void standin_report_and_wait(int32_t stage);

inline constexpr int32_t no_stage = -1;

}  // namespace zv::startup
