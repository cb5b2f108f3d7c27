#pragma once
// The sources of the graphics' 14 programs: three vertex shaders (basic, shaping, texture)
// and five fragment shaders (solid, gradient, image, alpha, surface), each in a clipped and an
// unclipped form. The dialect has no version line (attribute, varying, gl_FragColor,
// texture2D), so it compiles on desktop GL 2.1 and, through the GL_ES guard, on GLES 2.

#include <array>
#include <cstdint>

#include "plix/gfx/graphics.h"

namespace zv::plix {

struct ProgramSource {
  const char* vertex;
  const char* fragment;
};

// Row n is program n (0..6 clipped, 7..13 unclipped).
using ShaderSet = std::array<ProgramSource, kplix_program_count>;

const ShaderSet& builtin_shaders();

// create_graphics with other program sources (a test shows a failing compile with them).
PlixGraphics* create_graphics_with(PlixContext* context, int width, int height, int depth,
                                   int offset_x, int offset_y, const ShaderSet& shaders);

}  // namespace zv::plix
