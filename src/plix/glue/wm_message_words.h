#pragma once
// Reading the words of a window-manager message and the watch buttons as the library's keys:
// shared by the glue's own loop and the GUI shell's app dispatch, which decode the same
// messages.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/sdl/key_service.h"

namespace zv::plix {

// The three watch buttons, pressed (8, 9, 10) and released (64, 65, 66), as the library's keys.
struct ButtonKey {
  uint32_t press;
  uint32_t release;
  uint32_t key;
};
inline constexpr ButtonKey button_keys[] = {{8, 64, 4031}, {9, 65, 27}, {10, 66, 4030}};

inline uint32_t word_at(const ZvWmMsg& message, size_t offset) {
  uint32_t word = 0;
  std::memcpy(&word, message.data + offset, sizeof word);
  return word;
}

inline int16_t half_at(const ZvWmMsg& message, size_t offset) {
  int16_t half = 0;
  std::memcpy(&half, message.data + offset, sizeof half);
  return half;
}

}  // namespace zv::plix
