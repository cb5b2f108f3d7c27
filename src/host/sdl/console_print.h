#pragma once
// The display service's own console lines ("Error creating SDL window:  ...\n"): printed as
// given, without the logger's prefix, through the logger's raw print.

namespace zv::sdl {

[[gnu::format(printf, 1, 2)]] void console_print(const char* format, ...);

}  // namespace zv::sdl
