#pragma once
// The fuzz build's stand-in for base/sys/assert.h, holding only what the codecs use.
// clang 14 with libstdc++ 12 has no std::source_location, which the real header needs.
// FIXME: drop this once base/sys/assert.h builds with clang 14.

#include <cstdio>
#include <cstdlib>

#define ZV_VERIFY(expr) \
  ((expr) ? static_cast<void>(0) \
          : (std::fprintf(stderr, "ZV_VERIFY failed: %s\n", #expr), std::abort()))
