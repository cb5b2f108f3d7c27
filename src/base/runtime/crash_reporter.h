#pragma once
// The crash-report client. When ZV_CRASHREPORTER_SERVER_PIPE names a crash server (a Unix
// socket here), fatal signals — the abort of a fatal assertion above all — write a crash
// report (signal, backtrace and the custom entries "ver" and "prod") to that server, or to a
// file named in the log when the server cannot be reached, and the process exits with
// status 1. Without the variable nothing is installed.

#include <string>

void Zv_CrashReporter_Start();

namespace zv::sys {

inline constexpr const char* crash_product_name = "Velqor Simulator";
inline constexpr const char* crash_build_tag = "d2b0f0bc9f";

// "%u.%u.%u.%u-sim-%s" of the firmware version and the build tag.
std::string crash_version_text();

}  // namespace zv::sys
