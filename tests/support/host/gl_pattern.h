#pragma once
// Test pictures drawn into the current GL context's back buffer, and the reduced frame that a
// picture must give, computed pixel by pixel as the floor of each block's mean.

#include <cstdint>
#include <vector>

namespace zv::sdl::test {

// A BGRA picture of the whole window, top row first.
struct Picture {
  uint32_t width = 0;  // window pixels
  uint32_t height = 0;
  std::vector<uint8_t> bgra;
};

// Random bytes (seeded), so that every block differs and channel order and orientation show.
Picture random_picture(uint32_t width, uint32_t height, uint32_t seed);

// Writes the picture into the back buffer with glDrawPixels (top row at the window's top).
void draw_picture(const Picture& picture);

// Clears the back buffer to one colour (0..255 per channel).
void clear_to(uint8_t red, uint8_t green, uint8_t blue);

// Clears a rectangle given in window pixels from the window's top-left corner.
void clear_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint8_t red,
                uint8_t green, uint8_t blue, uint32_t window_height);

// The expected reduced frame: width/4 × height/4 pixels of red, green, blue, 255, packed rows.
std::vector<uint8_t> expected_reduction(const Picture& picture);

}  // namespace zv::sdl::test
