#pragma once
// The start-up benchmarks' bare references open the same hidden window and OpenGL context as
// the simulator: SDL's offscreen driver (unless SDL_VIDEODRIVER names another), the same
// attributes and the same size, the context current. Null (the reason printed) on failure.
#include <SDL.h>

#include <cstdio>

inline SDL_Window* open_bare_window(SDL_GLContext* context) {
  if (SDL_getenv("SDL_VIDEODRIVER") == nullptr) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return nullptr;
  }
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_BUFFER_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_Window* window =
      SDL_CreateWindow("Velqor Simulator", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                       348 * 4, 250 * 4, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  *context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
  if (*context == nullptr) {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    if (window != nullptr) SDL_DestroyWindow(window);
    return nullptr;
  }
  SDL_GL_MakeCurrent(window, *context);
  return window;
}
