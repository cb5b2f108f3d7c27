#pragma once
// The host's one raw print: lines printed as given, without the logger's prefix (banners,
// SDL's error lines, the wallet's debug lines, progress lines), through the logger's raw
// print so they stay in order with its lines.

namespace zv::host {

[[gnu::format(printf, 1, 2)]] void raw_print(const char* format, ...);

}  // namespace zv::host
